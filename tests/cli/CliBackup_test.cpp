// backup and restore as commands, against simulated processors on loopback TCP.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/RunInProcess.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"

namespace dsptuner::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using clitest::Cli;
using clitest::Result;

// Discards the answers, so a test can pass messages straight to a processor without a TCP
// connection.
class NullLink : public sim::SimLink {
public:
    void deliver(uint8_t, std::span<const uint8_t>) override {}
};

// One processor served on loopback TCP. The host is built on a reference to the processor, so
// processor is declared first and destroyed last.
struct SimHost {
    explicit SimHost(std::string model = "NX830") {
        sim::SimProcessorOptions options;
        options.learnDelay = 0ms;
        options.identity.moduleName = std::move(model);
        processor = std::make_unique<sim::SimProcessor>(options);
        sim::SimHostOptions hostOptions;
        // Port 0 lets the system pick a free port, so several hosts can run at once; target()
        // reads the real number back.
        hostOptions.port = 0;
        host = std::make_unique<sim::SimTcpHost>(*processor, hostOptions);
        std::string error;
        // An ASSERT macro contains a return statement that a constructor does not allow, so a
        // failed start is recorded here and the test carries on.
        EXPECT_TRUE(host->start(&error)) << error;
    }
    std::string target() const { return "127.0.0.1:" + std::to_string(host->port()); }
    std::unique_ptr<sim::SimProcessor> processor;
    std::unique_ptr<sim::SimTcpHost> host;
};

class CliBackup : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, which is why this is a writable array and
        // why dir is assigned only after the call.
        char pattern[] = "/tmp/dsptuner-backup-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The error_code overload reports a failed removal without throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// Fills a source processor with recognisable contents, backs it up, restores onto a fresh one and
// compares the two simulators directly, not just the command output. It ends with the model check.
TEST_F(CliBackup, BackupThenRestoreOntoAnotherProcessor) {
    SimHost source;
    NullLink link;
    for (uint8_t m = 0; m < 4; ++m) {
        sim::ParamMemory memory = sim::FactoryParamMemory();
        // Byte 2000 holds 1, 2, 3 and 4 in turn, so the slots differ and a restore that swapped
        // two of them would fail the comparison below.
        memory[2000] = static_cast<uint8_t>(m + 1);
        source.processor->setParamMemory(memory);
        const uint8_t store[] = {4, m};
        source.processor->handle(link, kChannelProcessor, store);
    }
    // The first three bytes are set and the other 28 are zero. The result is compared later
    // through remoteTable().
    uint8_t remote[31] = {99, 0x5A, 0x41};
    source.processor->handle(link, kChannelProcessor, remote);
    // Selects mode index 1, so the checks below can tell that backup leaves the current mode as it
    // was and that restore carries it over.
    const uint8_t load[] = {5, 1};
    source.processor->handle(link, kChannelProcessor, load);

    const std::string file = (dir / "old.dspbackup").string();
    Result r = Cli({"--tcp", source.target(), "backup", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("backup: [1/7] reading M1\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sound switches"), std::string::npos);
    EXPECT_NE(r.out.find("Saved " + file), std::string::npos) << r.out;
    // Pins the exact archive length, so a format change that alters the size must update this
    // number.
    EXPECT_EQ(fs::file_size(file), 14216u);
    EXPECT_EQ(source.processor->currentMode(), 1);

    SimHost target;
    r = Cli({"--tcp", target.target(), "restore", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("restore: [2/11] storing into M1\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("wrote and stored M1, M2, M3, M4"), std::string::npos) << r.out;
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(target.processor->modeSlot(m), source.processor->modeSlot(m)) << m;
    }
    EXPECT_EQ(target.processor->remoteTable(), source.processor->remoteTable());
    EXPECT_EQ(target.processor->currentMode(), 1);

    // Another model is refused before anything is written, unless allowed.
    SimHost other("NX620");
    r = Cli({"--tcp", other.target(), "restore", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    // Slot 0 still equals the factory memory, which backs up the message with the processor's own
    // state.
    EXPECT_EQ(other.processor->modeSlot(0), sim::FactoryParamMemory());
    // The same file and processor as the refused attempt, so the flag alone accounts for the
    // different result.
    r = Cli({"--tcp", other.target(), "restore", file, "--allow-other-model"});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(CliBackup, ACorruptArchiveNeverReachesTheProcessor) {
    SimHost source;
    const std::string file = (dir / "b.dspbackup").string();
    ASSERT_EQ(Cli({"--tcp", source.target(), "backup", file}).status, 0);
    {
        // Opening with both in and out keeps the existing contents, so one byte at offset 3000 is
        // overwritten and the length stays the same: the damage has to be found from the contents.
        // The inner block closes the stream, which puts the byte in the file before restore reads
        // it.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(3000);
        f.put('\x7f');
    }
    SimHost target;
    const Result r = Cli({"--tcp", target.target(), "restore", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_TRUE(target.processor->commandLog().empty());  // not even connected

    // Without --tcp the command line itself is rejected, with status 2 instead of the 1 given for
    // a damaged archive.
    const Result usage = Cli({"restore", file});
    EXPECT_EQ(usage.status, 2);
}

TEST_F(CliBackup, DiffNamesWhatTheProcessorAndAPresetDifferIn) {
    SimHost source;
    const std::string preset = (dir / "same.mode").string();
    // The preset is taken from the processor itself, so the first diff must find nothing; it then
    // serves as the baseline for the change below.
    ASSERT_EQ(Cli({"--tcp", source.target(), "read-all", "--out", preset}).status, 0);
    Result r = Cli({"--tcp", source.target(), "diff", preset});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("the processor holds the preset's parameters"), std::string::npos)
        << r.out;

    ASSERT_EQ(Cli({"--tcp", source.target(), "set", "4", "12", "30"}).status, 0);
    r = Cli({"--tcp", source.target(), "diff", preset});
    ASSERT_EQ(r.status, 0) << r.err;
    // The processor's value comes first and the preset's second: 30 was just set, while 16 was
    // saved before the change.
    EXPECT_NE(r.out.find("(4, 12) music volume: 30 -> 16\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 difference\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace dsptuner::cli
