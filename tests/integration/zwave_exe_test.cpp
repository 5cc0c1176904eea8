// The zwave commands as a user runs them: the built dsptuner-cli against the built dsptuner-sim,
// whose simulated user presses the socket's button by itself (--zwave-press-after-ms).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration to the program. It is handed to posix_spawn so that the children
// inherit this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that does not exist yet gives an empty string, so a caller may poll before the child has
// written anything.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A program with stdout and stderr in files of `dir`; killed at destruction if still running.
class Program {
public:
    // Output goes to files rather than pipes: a child never blocks on a full pipe that nobody
    // drains, and its text can be read both while it runs and after it ends.
    Program(const std::string& exe, std::vector<std::string> args, const fs::path& dir,
            const std::string& name)
        : m_out(dir / (name + ".out")), m_err(dir / (name + ".err")) {
        // posix_spawn does not add the program's name itself, so it goes in as argument 0. `args`
        // must not change after this, because argv points into its strings.
        args.insert(args.begin(), exe);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawn returns an error number and may leave the pid unspecified on failure, hence
        // the explicit -1.
        if (posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        // The pid is positive only while the child has not been collected. The wait after the
        // signal leaves no zombie and no one still writing into the directory; it counts on the
        // child ending on SIGTERM.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Turns false again once waitExit has collected the child, so ask before waiting.
    bool started() const { return m_pid > 0; }
    std::string out() const { return ReadText(m_out); }
    std::string err() const { return ReadText(m_err); }

    // Gives the exit code, or 128 plus the signal number for a killed child, such as 143 for
    // SIGTERM (15). On a time-out it gives -1 and the child runs on until the destructor ends it;
    // -1 is also the answer when there is no child to wait for.
    int waitExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_pid > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // A collected pid may be given to another process, so it is dropped at once and
                // the destructor cannot signal a stranger.
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    int listeningPort(std::chrono::milliseconds timeout) const {
        const std::string prefix = "dsptuner-sim listening on 127.0.0.1:";
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = out();
            const size_t at = text.find(prefix);
            // The line counts only once its newline is there. The file may be read in the middle
            // of a write, and port 54321 could otherwise be taken for 543.
            if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
                return std::stoi(text.substr(at + prefix.size()));
            }
            std::this_thread::sleep_for(10ms);
        }
        return 0;
    }

private:
    pid_t m_pid = -1;
    fs::path m_out;
    fs::path m_err;
};

// One simulator lives for the whole test while each command is a new cli process, so what one
// command changes is still there for the next.
class ZwaveExecutables : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(DSPTUNER_CLI_EXE).empty()) {
            GTEST_SKIP() << "dsptuner-cli is not built";
        }
        // A writable array, since mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/dsptuner-zwave-exe-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The simulator writes its output into this directory, so it ends first. This also runs
        // after a skipped SetUp, when there is neither a simulator nor a directory.
        sim.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::string startSim(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", "0"});
        sim = std::make_unique<Program>(DSPTUNER_SIM_EXE, args, dir, "sim");
        const int port = sim->started() ? sim->listeningPort(10000ms) : 0;
        // An empty string means the simulator did not start or named no port in time; each test
        // checks for it before going on.
        return port > 0 ? "127.0.0.1:" + std::to_string(port) : "";
    }

    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    Run cli(std::vector<std::string> args) {
        // Only a run that reports ISCONNECTED is repeated, so an add or remove that got through is
        // not done twice. Attempts count from 0 to 20, which makes at most 21 runs, and the last
        // one is returned as it is.
        for (int attempt = 0;; ++attempt) {
            // A fresh number for each attempt keeps the output files of different runs apart.
            Program program(DSPTUNER_CLI_EXE, args, dir, "cli" + std::to_string(runs++));
            EXPECT_TRUE(program.started());
            const int status = program.waitExit(60000ms);
            Run run{status, program.out(), program.err()};
            // The simulator serves one client at a time; the previous command's may still be
            // on its way out when the next one knocks.
            if (run.err.find("ISCONNECTED") == std::string::npos || attempt == 20) {
                return run;
            }
            std::this_thread::sleep_for(50ms);
        }
    }

    fs::path dir;
    std::unique_ptr<Program> sim;
    int runs = 0;
};

TEST_F(ZwaveExecutables, AddLevelSceneAndRemoveAgainstTheSimulator) {
    // Add and remove wait for a button press that no one here makes, so the simulator presses by
    // itself after 100 ms.
    const std::string target = startSim({"--zwave-press-after-ms", "100"});
    ASSERT_FALSE(target.empty());

    Run r = cli({"--tcp", target, "zwave", "add", "--kind", "dimmer", "--name", "Lamp"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The simulator starts with nodes 1 to 4, so 5 is the first free id.
    EXPECT_EQ(r.out, "Added Lamp (Knob) as node 5\n");

    r = cli({"--tcp", target, "zwave", "level", "5", "35"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Lamp (node 5): level 35%\n");

    r = cli({"--tcp", target, "--json", "zwave", "scene", "run", "TV"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"scene\":0,\"name\":\"TV\",\"commands\":3,\"confirmed\":3,\"failed\":0,"
              "\"timedOut\":0}\n");

    r = cli({"--tcp", target, "zwave", "remove"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Removed node 5\n");

    // A new process asks the simulator afresh, so this shows that the removal took effect there.
    r = cli({"--tcp", target, "zwave", "nodes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Lamp"), std::string::npos) << r.out;
}

TEST_F(ZwaveExecutables, ControllerWithBadChecksumsIsReportedNotBelieved) {
    const std::string target = startSim({"--zwave-bad-checksum"});
    ASSERT_FALSE(target.empty());
    const Run r = cli({"--tcp", target, "zwave", "nodes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("同步失败！可能智能模块未就绪"), std::string::npos) << r.err;
    // The failure goes to stderr alone; nothing of the rejected node list may reach stdout.
    EXPECT_EQ(r.out, "");
}

TEST_F(ZwaveExecutables, SimulatorOptionsAreCheckedAndDescribed) {
    Program help(DSPTUNER_SIM_EXE, {"--help"}, dir, "help");
    ASSERT_EQ(help.waitExit(10000ms), 0);
    for (const char* option : {"--zwave-press-after-ms", "--zwave-no-callback",
                               "--zwave-fail-status", "--zwave-ack", "--zwave-bad-checksum"}) {
        EXPECT_NE(help.out().find(option), std::string::npos) << option;
    }
    int n = 0;
    // Bad arguments must end with status 2, apart from the 1 of a command that failed. 0 and 256
    // lie just outside 1 to 255, and the last case lacks its value altogether.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--zwave-ack", "maybe"},
                                               {"--zwave-fail-status", "0"},
                                               {"--zwave-fail-status", "256"},
                                               {"--zwave-press-after-ms", "-1"},
                                               {"--zwave-press-after-ms"}}) {
        Program bad(DSPTUNER_SIM_EXE, args, dir, "bad" + std::to_string(n++));
        EXPECT_EQ(bad.waitExit(10000ms), 2) << args[0];
    }
}

}  // namespace
