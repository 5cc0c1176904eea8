// dsptuner-cli as a new user runs it: the built program against the built dsptuner-sim, started
// as separate processes on loopback, with the output file in the working directory.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "integration/sim_raw_client.h"

// Runs the command-line program and the simulator as child processes and judges them by exit
// status, captured output and the files they leave. Every test works in a fresh temporary
// directory, which is also the children's working directory, so a relative name such as x.mode can
// be read back there. A test starts a simulator, takes its port from the text it prints, then
// passes that address to client runs. Simulators live until the fixture is destroyed unless a test
// ends one sooner, so successive client runs meet the state earlier ones left.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, so pollers may call this at any time.
// Binary mode and the iterator pair keep zero bytes.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A program run in `dir` with stdout and stderr in files there. Killed at destruction if it is
// still running.
class Program {
public:
    Program(const std::string& exe, std::vector<std::string> args, const fs::path& dir,
            const std::string& name)
        : m_out(dir / (name + ".out")), m_err(dir / (name + ".err")) {
        args.insert(args.begin(), exe);
        // These pointers refer to the strings inside args, so args must not change between this
        // loop and the spawn.
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The directory changes in the child alone, before the program is loaded; a relative exe
        // would therefore be looked up from dir.
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        // Files rather than pipes: the child cannot block on a full pipe, and its output can be
        // read while it still runs. O_TRUNC means that reusing a name in the same directory loses
        // the earlier output.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        // After waitExit has collected the child m_pid is -1, so no signal goes to a number the
        // system may have reused. After a time-out it is still positive, and the child is killed
        // and collected here.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    std::string out() const { return ReadText(m_out); }
    std::string err() const { return ReadText(m_err); }

    // The exit status, or -1 when the program did not end within the time-out.
    int waitExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_pid > 0) {
            int status = 0;
            // WNOHANG returns 0 while the child runs, hence the polling. Looking before testing
            // the deadline gives even a zero time-out one check.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                // Death by signal is reported as 128 plus the signal number, as shells do: SIGKILL
                // (9) gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    // The port from "dsptuner-sim listening on 127.0.0.1:PORT", 0 if it never came.
    int listeningPort(std::chrono::milliseconds timeout) const {
        const std::string prefix = "dsptuner-sim listening on 127.0.0.1:";
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = out();
            const size_t at = text.find(prefix);
            // Waiting for the newline guards against a half-written line: "4123" of "41234\n"
            // would otherwise pass for the port. stoi then stops at the newline.
            if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
                return std::stoi(text.substr(at + prefix.size()));
            }
            std::this_thread::sleep_for(10ms);
        }
        return 0;
    }

private:
    // Positive exactly while there is a child still to be collected; -1 after a failed start or a
    // collected exit.
    pid_t m_pid = -1;
    fs::path m_out;
    fs::path m_err;
};

class CliExecutable : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(DSPTUNER_CLI_EXE).empty()) {
            GTEST_SKIP() << "dsptuner-cli is not built";
        }
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/dsptuner-cli-exe-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // Simulators may still be running here, since sims is destroyed after TearDown. The
        // error_code overload reports a failed removal without throwing.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Starts a simulator; returns its port (0 on failure).
    int startSim(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--port", "0"});
        // A slot emptied by reset() still counts in size(), so no two simulators of one test share
        // output file names.
        sims.push_back(std::make_unique<Program>(DSPTUNER_SIM_EXE, args, dir,
                                                 "sim" + std::to_string(sims.size())));
        return sims.back()->started() ? sims.back()->listeningPort(10000ms) : 0;
    }

    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    Run cli(const std::vector<std::string>& args) {
        Program program(DSPTUNER_CLI_EXE, args, dir, "cli" + std::to_string(runs++));
        // ASSERT_TRUE cannot be used in a function that returns a value. After a failed start
        // waitExit returns -1 at once, so the caller's status check fails too.
        EXPECT_TRUE(program.started());
        const int status = program.waitExit(60000ms);
        return {status, program.out(), program.err()};
    }

    fs::path dir;
    // Held by pointer so that growth of the vector does not copy a Program: a copy would share the
    // pid, and destroying the old one would kill the running simulator.
    std::vector<std::unique_ptr<Program>> sims;
    int runs = 0;
};

TEST_F(CliExecutable, ReadAllIntoAPresetAndShowIt) {
    const int port = startSim();
    ASSERT_GT(port, 0);
    const std::string target = "127.0.0.1:" + std::to_string(port);

    const Run read = cli({"--tcp", target, "read-all", "--out", "x.mode"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.err, "");
    EXPECT_NE(read.out.find("Read NX830"), std::string::npos);
    EXPECT_NE(read.out.find("Saved: x.mode\n"), std::string::npos);
    const std::string preset = ReadText(dir / "x.mode");
    ASSERT_EQ(preset.size(), 3578u);
    // The explicit length is needed because the literal contains zero bytes: 4 + 5 + 1 = 10.
    EXPECT_EQ(preset.substr(0, 10), std::string("\x14\0\0\0NX830\0", 10));

    const Run show = cli({"preset", "show", "x.mode"});
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("  (4, 12) music volume: 16\n"), std::string::npos);
    EXPECT_NE(show.out.find("  (2, 11) echo A time: 247 ms\n"), std::string::npos);

    // The preset goes back in, and the simulator stays usable for the next client.
    const Run write = cli({"--tcp", target, "write-all", "x.mode"});
    EXPECT_EQ(write.status, 0) << write.err;
    const Run info = cli({"--tcp", target, "--json", "info"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("\"supported\":true"), std::string::npos);
}

TEST_F(CliExecutable, EveryFailurePrintsOneLineAndExitsOne) {
    const int unsupported = startSim({"--model", "XY1"});
    const int busy = startSim();
    ASSERT_GT(unsupported, 0);
    ASSERT_GT(busy, 0);
    // Must outlive the loop below, as its open connection is what keeps this simulator busy.
    simtest::RawClient first;
    ASSERT_TRUE(first.connect(static_cast<uint16_t>(busy)));
    // Answered: the simulator has taken it as its client.
    ASSERT_FALSE(first.request({127}, 10000ms).empty());
    // A port nobody listens on: a finished simulator's.
    const int closed = startSim();
    ASSERT_GT(closed, 0);
    // The destructor kills the process and waits for it, so the port is closed before any client
    // tries it.
    sims.back().reset();
    {
        std::ofstream junk(dir / "junk.mode");
        junk << "not a preset";
    }

    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    auto at = [](int port) { return "127.0.0.1:" + std::to_string(port); };
    // Each reason is only the beginning of the expected line. The last case targets the busy
    // simulator yet expects the complaint about the file.
    const Case cases[] = {
        {{"--tcp", at(closed), "read-all", "--out", "x.mode"},
         "read-all: cannot connect to " + at(closed) + ": Connection refused (error 111)"},
        {{"--tcp", at(unsupported), "read-all", "--out", "x.mode"},
         "read-all: E:XY1_14 机器型号不匹配! (this processor model is not supported)"},
        {{"--tcp", at(busy), "read-all", "--out", "x.mode"},
         "read-all: the host already serves another client (it answered ISCONNECTED)"},
        {{"--tcp", at(busy), "write-all", "junk.mode"},
         "write-all: Mode file version not support! (junk.mode has version"},
    };
    for (const Case& c : cases) {
        const Run r = cli(c.args);
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // rfind with position 0 can match only at the start, so this is a "begins with" test.
        EXPECT_EQ(r.err.rfind("dsptuner-cli: " + c.reason, 0), 0u);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    }
    EXPECT_FALSE(fs::exists(dir / "x.mode"));
}

TEST_F(CliExecutable, RemoteLearnSaveAndLoadAgainstTheSimulator) {
    // The simulated user presses the key 300 ms after the learning request.
    const int port = startSim({"--learn-delay-ms", "300"});
    ASSERT_GT(port, 0);
    const std::string target = "127.0.0.1:" + std::to_string(port);

    const Run learn = cli({"--tcp", target, "remote", "learn", "7"});
    ASSERT_EQ(learn.status, 0) << learn.err;
    EXPECT_EQ(learn.out, "Key 7 (Right): 47 (remote code 5A)\n");

    const Run save = cli({"--tcp", target, "remote", "save", "keys.txt"});
    ASSERT_EQ(save.status, 0) << save.err;
    const std::string table = ReadText(dir / "keys.remo");
    ASSERT_EQ(table.size(), 30u);
    // The learned codes come back in a separate client run, so the simulator kept them: 5A at
    // index 0 and 47 at index 7, as printed above.
    EXPECT_EQ(table[0], '\x5A');
    EXPECT_EQ(table[7], '\x47');
    // The name given was keys.txt, but the table is saved with the extension replaced by .remo.
    EXPECT_FALSE(fs::exists(dir / "keys.txt"));

    {
        std::ofstream ten(dir / "ten.remo", std::ios::binary);
        ten << std::string(10, '\x0A');
    }
    // Index 7 now shows the file's 0A instead of the learned 47; index 10, past the file's end, is
    // still 00.
    const Run load = cli({"--tcp", target, "remote", "load", "ten.remo"});
    ASSERT_EQ(load.status, 0) << load.err;
    // Bytes 0..9 from the file, the learned rest from the processor.
    EXPECT_NE(load.out.find("0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 00"), std::string::npos) << load.out;
}

TEST_F(CliExecutable, RemoteLearnGivesUpOnCtrlC) {
    const int port = startSim({"--learn-delay-ms", "0"});  // nobody ever presses a key
    ASSERT_GT(port, 0);
    // Started directly because cli() would block until the exit, and this test must signal the
    // program while it runs.
    Program learn(DSPTUNER_CLI_EXE,
                  {"--tcp", "127.0.0.1:" + std::to_string(port), "remote", "learn", "12"}, dir,
                  "learn");
    ASSERT_TRUE(learn.started());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The prompt shows that learning is under way; a signal sent during start-up might simply end
    // the process, which waitExit would report as 130 (128 + 2) instead of 1.
    while (learn.err().find("press the key") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(learn.err().find("press the key"), std::string::npos) << learn.err();
    ASSERT_EQ(::kill(learn.pid(), SIGINT), 0);
    EXPECT_EQ(learn.waitExit(30000ms), 1);
    // Said only once the processor acknowledged the cancel (command 97).
    EXPECT_NE(learn.err().find("interrupted: the learning of key 12 was given up"),
              std::string::npos)
        << learn.err();
    EXPECT_EQ(learn.out(), "");
}

}  // namespace
