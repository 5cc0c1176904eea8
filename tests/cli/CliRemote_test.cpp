// The remote commands run in process against the simulated processor on loopback TCP: the file
// they write or read, the bytes the processor receives, and how learning ends (a key, a time-out
// that gives the learning up with command 97).

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Cli.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"

namespace dsptuner::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Each test runs RunCli in process against a simulated processor behind a loopback host, then
// looks at three things: the command's result, the files on disk and the processor's own state and
// message log. The fixture's start builds a new processor and host, cli puts the address in front
// of the arguments, and received picks the logged messages of one command. In these tests command
// 99 carries a whole remote table to the processor and 97 gives up learning, so the presence or
// absence of either shows what a command really did.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// A missing file gives an empty result instead of an exception, so the comparison with the
// expected bytes is what fails.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stream closes when the function returns, so the bytes are on disk before the command under
// test opens the file.
void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Every byte says where it sits, the carried bytes 26..29 included.
sim::RemoteTable Numbered(uint8_t base) {
    sim::RemoteTable table{};
    for (size_t i = 0; i < table.size(); ++i) {
        // The cast wraps past 255. With base 0x40, entry 7 is 0x47 and the last of the 30 entries
        // is 0x5D, so a shifted or swapped byte shows up in a comparison.
        table[i] = static_cast<uint8_t>(base + i);
    }
    return table;
}

class CliRemote : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/dsptuner-cli-remote-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        // Called last in SetUp, so a failed ASSERT inside start counts as a SetUp failure and
        // gtest skips the test body.
        start(0ms);
    }
    void TearDown() override {
        host.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Can be called again within a test to replace the pair from SetUp. The log and the table then
    // start afresh, and the port may change. With a delay of 0 the simulator does not answer
    // learning by itself: a test has to press a key or let the command time out.
    void start(std::chrono::milliseconds learnDelay) {
        // The old host was built on *processor, so it has to go before the assignment below
        // destroys that processor.
        host.reset();
        sim::SimProcessorOptions options;
        options.learnDelay = learnDelay;
        processor = std::make_unique<sim::SimProcessor>(options);
        sim::SimHostOptions hostOptions;
        hostOptions.port = 0;
        host = std::make_unique<sim::SimTcpHost>(*processor, hostOptions);
        std::string error;
        ASSERT_TRUE(host->start(&error)) << error;
    }

    Result cli(std::vector<std::string> args) {
        // The global option has to stand before the subcommand. args is a copy, so the caller's
        // list is unchanged, and the port is read on each call because start may have replaced the
        // host.
        args.insert(args.begin(), {"--tcp", "127.0.0.1:" + std::to_string(host->port())});
        // The views point into the strings of args, so args must not change from here until RunCli
        // returns.
        const std::vector<std::string_view> views(args.begin(), args.end());
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunCli(views, out, err);
        return {status, out.str(), err.str()};
    }

    // Returns the messages in log order, each with the command byte at index 0, so the data starts
    // at index 1.
    std::vector<Bytes> received(uint8_t command) const {
        std::vector<Bytes> out;
        for (const sim::SimLogEntry& entry : processor->log()) {
            if (entry.command() == command) {
                out.push_back(entry.message);
            }
        }
        return out;
    }

    fs::path dir;
    std::unique_ptr<sim::SimProcessor> processor;
    std::unique_ptr<sim::SimTcpHost> host;
};

TEST_F(CliRemote, SaveWritesAllThirtyBytesOfTheProcessorsTableUnderTheRemoName) {
    processor->setRemoteTable(Numbered(0x40));
    const Result r = cli({"remote", "save", (dir / "keys.txt").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const sim::RemoteTable expected = Numbered(0x40);
    EXPECT_EQ(ReadFile(dir / "keys.remo"), Bytes(expected.begin(), expected.end()));
    // The given name ends in .txt, but the command replaces the extension; no file may appear
    // under the original name.
    EXPECT_FALSE(fs::exists(dir / "keys.txt"));
    EXPECT_NE(r.out.find("keys.remo"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("40 41 42"), std::string::npos) << r.out;
    // Saving only reads from the processor, so no table may be sent back.
    EXPECT_TRUE(received(99).empty());
}

TEST_F(CliRemote, ShortFileIsLaidOverTheProcessorsTable) {
    processor->setRemoteTable(Numbered(0x40));
    WriteFile(dir / "ten.remo", Bytes(10, 0x0A));
    const Result r = cli({"--json", "remote", "load", (dir / "ten.remo").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    sim::RemoteTable expected = Numbered(0x40);
    // The file covers entries 0 to 9. Entries 10 to 29 must keep the processor's values 0x4A to
    // 0x5D, so the command has to read the table before it writes.
    std::fill_n(expected.begin(), 10, 0x0A);
    EXPECT_EQ(processor->remoteTable(), expected);
    const auto writes = received(99);
    ASSERT_EQ(writes.size(), 1u);
    // Skips the command byte and compares the whole table with what was sent, not just the ten
    // bytes from the file.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), writes[0].begin() + 1));
    EXPECT_NE(r.out.find("\"bytes\":10"), std::string::npos) << r.out;
}

TEST_F(CliRemote, FilesThatAreNoRemoteFileAreRefusedBeforeConnecting) {
    WriteFile(dir / "empty.remo", {});
    // One byte more than the 30 of a full table.
    WriteFile(dir / "long.remo", Bytes(31, 1));
    for (const char* name : {"empty.remo", "long.remo", "missing.remo"}) {
        const Result r = cli({"remote", "load", (dir / name).string()});
        EXPECT_EQ(r.status, 1) << name;
        // Exactly one newline: the error has to fit on a single line, and the check below wants
        // the file name in it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    }
    EXPECT_TRUE(processor->log().empty());
    EXPECT_EQ(processor->remoteTable(), sim::RemoteTable{});
}

TEST_F(CliRemote, LearnPrintsTheCodeOfThePressedKey) {
    // Plays the person at the remote. It waits until the processor is learning key 7, since a
    // press must not come before the request. The loop ends after about 10 s even if learning
    // never starts, well inside the command's 20 s limit.
    std::thread presser([this] {
        for (int i = 0; i < 1000 && processor->learningKey() != 7; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        processor->pressRemoteKey(0x0A);
    });
    const Result r = cli({"remote", "learn", "7", "--timeout", "20"});
    // Joined before the first ASSERT: a fatal failure returns from the test, and destroying a
    // thread that is still joinable ends the whole program.
    presser.join();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Key 7 (Right): 0A (remote code 5A)\n");
    // Matched letter for letter against the prompt on the error stream; the result line above uses
    // a different spelling.
    EXPECT_NE(r.err.find("Learning key:Rgith"), std::string::npos) << r.err;
    EXPECT_EQ(processor->remoteTable()[7], 0x0A);
    EXPECT_TRUE(received(97).empty());
    // Stored as the window's Apply stores it: the whole table, with the new code in place.
    const auto stores = received(99);
    ASSERT_EQ(stores.size(), 1u);
    ASSERT_EQ(stores[0].size(), 31u);
    EXPECT_EQ(stores[0][1], 0x5A);      // the remote's common code
    // Offset 1 skips the command byte and 7 is the key's index in the table, the same entry
    // checked through remoteTable above.
    EXPECT_EQ(stores[0][1 + 7], 0x0A);  // key 7
}

TEST_F(CliRemote, LearnAnsweredByTheSimulatorsOwnDelay) {
    // Replaces the silent simulator from SetUp with one that answers learning after 300 ms, so no
    // second thread is needed.
    start(300ms);
    const Result r = cli({"--json", "remote", "learn", "25"});
    ASSERT_EQ(r.status, 0) << r.err;
    const int code = sim::SimProcessor::AutoKeyCode(25);
    EXPECT_NE(r.out.find("\"key\":25"), std::string::npos) << r.out;
    // JSON gives the code as a decimal number, whereas the plain output prints it in hexadecimal.
    EXPECT_NE(r.out.find("\"code\":" + std::to_string(code)), std::string::npos) << r.out;
}

TEST_F(CliRemote, LearnTimeOutGivesTheLearningUp) {
    // No key is pressed and the simulator's delay is 0, so the command can end only through its 1
    // s limit.
    const Result r = cli({"remote", "learn", "3", "--timeout", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("given up"), std::string::npos) << r.err;
    EXPECT_EQ(received(97).size(), 1u);
    // 0 means that no key is being learned, so the processor has left learning mode and not just
    // the command.
    EXPECT_EQ(processor->learningKey(), 0);
    EXPECT_EQ(processor->remoteTable(), sim::RemoteTable{});
    EXPECT_TRUE(received(99).empty());
}

TEST_F(CliRemote, UsageErrors) {
    // Keys run from 1 to 25: 0 and 26 are refused here, while the test with the simulator's own
    // delay accepts 25. The time-out must be a whole number above zero.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"remote", "learn", "0"},
                                               {"remote", "learn", "26"},
                                               {"remote", "learn", "7", "--timeout", "0"},
                                               {"remote", "learn", "7", "--timeout", "1.5"},
                                               {"remote", "save"}}) {
        EXPECT_EQ(cli(args).status, 2) << args.back();
    }
    // Bad arguments have to be found before a message goes out, so the log stays empty after all
    // five attempts.
    EXPECT_TRUE(processor->log().empty());
}

}  // namespace
}  // namespace dsptuner::cli
