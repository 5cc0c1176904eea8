// dsptuner-sim as a program: started with --port 0, spoken to, stopped with SIGTERM.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "integration/sim_raw_client.h"
#include "sim/SimCommandLine.h"

// Runs the built simulator as a child process and checks what can be seen from outside: its
// printed lines, its answers over TCP and its exit status. SimProcess spawns the child with stdout
// on a pipe, hands out its text by line or to the end, and reaps it. The serving tests first read
// the listening line, because the port is chosen at start and is known only from that text, then
// talk through a RawClient and stop the child with a signal. The usage tests only wait for the
// exit status.
extern char** environ;

using namespace simtest;

namespace {

// A child process with its stdout on a pipe. Killed at destruction if still running.
class SimProcess {
public:
    // The arguments are taken by value because argv points into these strings; the program path
    // must go in first, as a later insert could move them and leave the pointers stale.
    explicit SimProcess(std::vector<std::string> args) {
        args.insert(args.begin(), DSPTUNER_SIM_EXE);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int out[2];
        // On failure m_pid and m_out both keep -1, so started() is false and the destructor has
        // nothing to do.
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicate on stdout survives the exec, while both original pipe ends close there.
        // Together with the parent closing its own write end below, this makes the child's exit
        // show up as end of file on m_out.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // posix_spawn returns an error number instead of -1, and the pid is unspecified after a
        // failure, hence the reset.
        if (posix_spawn(&m_pid, DSPTUNER_SIM_EXE, &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
    }
    // The kill needs the wait after it, or the child would stay behind as a zombie. A child
    // already reaped by exited() has m_pid -1 and is skipped.
    ~SimProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) {
            ::close(m_out);
        }
    }

    bool started() const { return m_pid > 0; }

    // Everything the program printed until it closed stdout or the time-out passed.
    std::string readLine(std::chrono::milliseconds timeout) {
        // One deadline covers the whole loop, so output that trickles in cannot stretch the
        // time-out.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // A line left over from an earlier read is returned without polling: several lines can
        // arrive in one chunk, as when three rooms announce themselves.
        while (m_text.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd pfd{m_out, POLLIN, 0};
            // The test for time left comes before poll because a negative time-out would make poll
            // wait forever.
            if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char chunk[256];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            m_text.append(chunk, static_cast<size_t>(n));
        }
        const size_t end = m_text.find('\n');
        std::string line = m_text.substr(0, end);
        // With "a\nb" buffered, "a" is returned and "b" stays for the next call. Without a
        // newline, after a time-out or end of file, the partial text is returned and the buffer
        // emptied.
        m_text.erase(0, end == std::string::npos ? m_text.size() : end + 1);
        return line;
    }

    // Everything printed until the program closes stdout (or the time-out passes).
    std::string readToEnd(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd pfd{m_out, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char chunk[512];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            m_text.append(chunk, static_cast<size_t>(n));
        }
        // Includes whatever readLine left in the buffer, and leaves the buffer empty.
        return std::exchange(m_text, {});
    }

    void signal(int sig) { ::kill(m_pid, sig); }

    bool exited() {
        if (m_pid <= 0) {
            return true;
        }
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs. Once it is reaped its pid may be
        // reused, so m_pid is cleared and only the saved status is used from then on.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = status;
            m_pid = -1;
            return true;
        }
        return false;
    }

    // The exit status, or -1 when it did not exit within the time-out.
    int waitExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!exited()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                // The child is still running here; the destructor will kill it.
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        // Death by signal is reported the shell's way: an unhandled SIGTERM (15) gives 143, so an
        // expected 0 proves that the program handled the signal and exited by itself.
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_status = 0;
    std::string m_text;
};

TEST(SimExecutable, ServesOnAnEphemeralPortAndStopsCleanlyOnSigterm) {
    SimProcess sim({"--port", "0", "--heartbeat-ms", "50", "--model", "GA9.3"});
    ASSERT_TRUE(sim.started());
    const std::string line = sim.readLine(10000ms);
    const std::string prefix = "dsptuner-sim listening on 127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const int port = std::stoi(line.substr(prefix.size()));
    ASSERT_GT(port, 0);

    RawClient client;
    ASSERT_TRUE(client.connect(static_cast<uint16_t>(port)));
    const Bytes name = client.request({128});
    // After the first byte the answer must be the model text with its closing zero, six bytes for
    // GA9.3.
    EXPECT_EQ(std::string(name.begin() + 1, name.end()), std::string("GA9.3") + '\0');
    // The wait does two jobs: no unasked frame may arrive, and at one heartbeat every 50 ms there
    // is time for about four, of which one is enough.
    EXPECT_FALSE(client.readFrame(200ms));
    EXPECT_GE(client.heartbeats(), 1);

    sim.signal(SIGTERM);
    EXPECT_EQ(sim.waitExit(10000ms), 0);
    EXPECT_TRUE(client.waitClosed(2000ms));
}

TEST(SimExecutable, WarnsOnlyWhenOtherMachinesCanReachIt) {
    struct Case {
        const char* address;
        bool loopback;
    };
    for (const Case c :
         {Case{"127.0.0.1", true}, Case{"127.0.0.2", true}, Case{"127.255.1.9", true},
          Case{"0.0.0.0", false}, Case{"192.168.1.123", false}, Case{"128.0.0.1", false},
          Case{"example.org", false}}) {
        EXPECT_EQ(dsptuner::sim::IsLoopbackAddress(c.address), c.loopback) << c.address;
    }
}

TEST(SimExecutable, StopsOnSigintWithoutAClient) {
    SimProcess sim({"--port", "0"});
    ASSERT_TRUE(sim.started());
    // Waiting for the line makes sure the program is up before the signal is sent.
    ASSERT_NE(sim.readLine(10000ms).find("listening"), std::string::npos);
    sim.signal(SIGINT);
    EXPECT_EQ(sim.waitExit(10000ms), 0);
}

TEST(SimExecutable, HelpNamesEveryOption) {
    SimProcess sim({"--help"});
    ASSERT_TRUE(sim.started());
    // Reading to the end before waiting for the exit keeps the child from blocking on a full pipe.
    const std::string help = sim.readToEnd(10000ms);
    EXPECT_EQ(sim.waitExit(10000ms), 0);
    for (const char* option : {"--bind",
                               "--port",
                               "--model",
                               "--mcu-version",
                               "--dsp-version",
                               "--comm-version",
                               "--input-format",
                               "--learn-delay-ms",
                               "--latency-ms",
                               "--heartbeat-ms",
                               "--echo-timeout-ms",
                               "--drop-rate",
                               "--corrupt-rate",
                               "--damage-length-rate",
                               "--stray-rate",
                               "--silent-after-ms",
                               "--close-after-ms",
                               "--close-after-replies",
                               "--seed",
                               "--trace",
                               "--help"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

TEST(SimExecutable, UsageErrorsExitWithTwo) {
    // Covers an unknown option, a missing value, a port above 65535, rates outside 0 to 1, and
    // values that do not parse or are not accepted. Had one been accepted, the program would keep
    // serving and waitExit would give -1 instead of 2.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--nonsense"},
                                               {"--port", "70000"},
                                               {"--port"},
                                               {"--drop-rate", "1.5"},
                                               {"--stray-rate", "-0.1"},
                                               {"--damage-length-rate", "2"},
                                               {"--bind", "example.org"},
                                               {"--comm-version", "x20"},
                                               {"--close-after-replies", "0"}}) {
        SimProcess sim(args);
        ASSERT_TRUE(sim.started());
        EXPECT_EQ(sim.waitExit(10000ms), 2) << args[0];
    }
}

TEST(SimExecutable, ServesAVenueOfIndependentRoomsWithFaultsOnlyWhereAsked) {
    // The silence is asked for once but must affect only room 2, the one named by --faulty.
    // Heartbeats are off, so a frame can only be an answer.
    SimProcess sim({"--rooms", "3", "--port-base", "0", "--faulty", "2", "--silent-after-ms", "0",
                    "--heartbeat-ms", "0"});
    ASSERT_TRUE(sim.started());
    std::vector<int> ports;
    for (int i = 1; i <= 3; ++i) {
        const std::string line = sim.readLine(10000ms);
        const std::string prefix =
            "dsptuner-sim room " + std::to_string(i) + " listening on 127.0.0.1:";
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        // stoi stops at the first character that is not a digit, so text after the port does no
        // harm.
        ports.push_back(std::stoi(line.substr(prefix.size())));
        EXPECT_EQ(line.find("(faulty)") != std::string::npos, i == 2) << line;
    }
    // Rooms 1 and 3 answer at once on their own ports; room 2 keeps silent.
    for (const int i : {0, 2}) {
        RawClient client;
        ASSERT_TRUE(client.connect(static_cast<uint16_t>(ports[static_cast<size_t>(i)])));
        const Bytes name = client.request({128});
        EXPECT_EQ(std::string(name.begin() + 1, name.end()), std::string("NX830") + '\0');
    }
    RawClient silent;
    ASSERT_TRUE(silent.connect(static_cast<uint16_t>(ports[1])));
    silent.send({128});
    // Room 2 still accepts the connection; only its answer is missing.
    EXPECT_FALSE(silent.readFrame(300ms));
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.waitExit(10000ms), 0);

    // Ten rooms from port 65530 would run up to 65539, past the last valid port 65535. Each case
    // needs at least two arguments, since the failure message prints args[1].
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--faulty", "1"},
                                               {"--rooms", "2", "--faulty", "3"},
                                               {"--rooms", "0"},
                                               {"--rooms", "10", "--port-base", "65530"},
                                               {"--rooms", "2", "--faulty", "1,,2"}}) {
        SimProcess bad(args);
        ASSERT_TRUE(bad.started());
        EXPECT_EQ(bad.waitExit(10000ms), 2) << args[0] << " " << args[1];
    }
}

}  // namespace
