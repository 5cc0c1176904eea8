// The device commands run in process against the simulated processor on loopback TCP: what
// reaches the processor, what the command prints, and how every failure ends (one line, status
// 1, the link closed).

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

#include <nlohmann/json.hpp>

#include "cli/Cli.h"
#include "integration/sim_raw_client.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"

namespace dsptuner::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Runs command lines through RunCli with string streams for output and compares the exit status
// and text with what the simulated processor logged and now holds. A fixture owns one processor
// and the TCP host in front of it; start() replaces both, cli() performs one run, and
// commandsUntilDisconnect() is called after the run, before the processor's bytes are examined.
// Runs in one test share the processor, so its memory and command log carry over until start() or
// clearLog(). The host serves one client at a time, which is why cli() remembers whether its last
// run got a connection.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Counts newline characters, so a last line without a newline is not counted. An error text passes
// the one-line checks only if it holds exactly one newline.
size_t Lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Stream buffer iterators take each byte as it is, where formatted input would skip bytes that
// look like white space. A file that cannot be opened gives an empty vector, so callers check the
// size before they index into the result.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An existing file is truncated first, and the stream closes on return, so a command started next
// reads the complete new content.
void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The commands of a read-all that the processor accepts: identity, mode, 63 blocks, mode again,
// settings, remote keys.
Bytes ReadAllCommands() {
    // The list has 71 entries: 5 before the blocks, 63 block reads and 3 after them. Tests use
    // this length to find the log entry that follows a read-all.
    Bytes commands{128, 127, 129, 126, 7};
    commands.insert(commands.end(), 63, 48);
    commands.push_back(7);  // the mode asked again: the blocks are all one mode's
    commands.push_back(146);
    commands.push_back(98);
    return commands;
}

// Joins expected command sequences. A braced part such as {138} is a vector holding the one byte
// 138, not a vector of 138 bytes.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Each test gets its own temporary directory and a running host with default options. A test that
// needs another identity or a faulty host calls start() again, which discards the earlier
// processor with its memory and log.
class CliDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/dsptuner-cli-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        start();
    }
    void TearDown() override {
        // The host is stopped before the directory goes. The error_code overload keeps a failed
        // removal from throwing out of the teardown.
        host.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Replaces the processor and the host, and forces learnDelay and the port whatever the caller
    // passed. A failed ASSERT in here ends only this function; the calling test goes on unless it
    // checks for the failure itself.
    void start(sim::SimProcessorOptions processorOptions = {},
               sim::SimHostOptions hostOptions = {}) {
        // The host was built on *processor, so it has to be gone before the processor is replaced
        // below. The new host has had no client, so the flag is cleared as well.
        host.reset();
        m_lastRunConnected = false;
        processorOptions.learnDelay = 0ms;
        processor = std::make_unique<sim::SimProcessor>(processorOptions);
        // Port 0 lets the system choose a free port, so test processes can run side by side.
        // target() therefore asks the host for the number after it has started.
        hostOptions.port = 0;
        host = std::make_unique<sim::SimTcpHost>(*processor, hostOptions);
        std::string error;
        ASSERT_TRUE(host->start(&error)) << error;
    }

    std::string target() const { return "127.0.0.1:" + std::to_string(host->port()); }

    // Runs one command in this process and collects its status and both streams. With withTarget
    // false the arguments go through unchanged, for tests that name their own target or none; such
    // a run also skips the wait for the previous client to leave.
    Result cli(std::vector<std::string> args, bool withTarget = true) {
        if (withTarget) {
            // The host notices the previous run's close on its own thread; until it has, this
            // run would be turned away as a second client.
            if (m_lastRunConnected) {
                EXPECT_TRUE(host->waitForClient(false, 10000ms));
            }
            args.insert(args.begin(), {"--tcp", target()});
        }
        // A rise in the accepted count tells whether this run reached the host. Runs that end in a
        // usage error or are turned away must leave it unchanged, or the next call would wait for
        // a disconnect that has nothing to do with it.
        const uint64_t acceptedBefore = host ? host->stats().clientsAccepted : 0;
        // The views point into the strings of args, so they are made after the insert above, which
        // may move those strings. args lives until RunCli has returned.
        const std::vector<std::string_view> views(args.begin(), args.end());
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunCli(views, out, err);
        m_lastRunConnected = host && host->stats().clientsAccepted > acceptedBefore;
        return {status, out.str(), err.str()};
    }

    // The commands the processor received on this run, once the disconnect notice is in.
    Bytes commandsUntilDisconnect() {
        // The processor handles 138 on the host's side of the link, possibly after RunCli has
        // returned, so the log is read only after this wait. Nothing is cleared here: a test that
        // checks a second run on the same processor empties the log in between.
        EXPECT_TRUE(processor->waitForCommand(138, 3000ms));
        return processor->commandLog();
    }

    // Holds the preset files a test writes or expects.
    fs::path dir;
    // Declared before host, so that it is destroyed after it.
    std::unique_ptr<sim::SimProcessor> processor;
    std::unique_ptr<sim::SimTcpHost> host;
    // True when the last cli() call raised the host's accepted count.
    bool m_lastRunConnected = false;
};

// Value bytes of a record: the record at `offset` carries group, param, count, then values.
Bytes ValueBytes(const sim::ParamMemory& memory, size_t recordOffset, size_t count = 4) {
    // Skips the three bytes for group, param and count. For the music volume record at 1931 the
    // four value bytes are 1934 to 1937.
    return Bytes(memory.begin() + recordOffset + 3, memory.begin() + recordOffset + 3 + count);
}

// Offsets into the parameter memory. In a preset file the image starts at byte 60, so tests that
// edit a file add 60 to them.
constexpr size_t kMusicVolumeRecord = 1931;    // (4, 12)
constexpr size_t kSourceSelectionByte = 2017;  // lowest byte of (4, 23)

// info sends no mode or block request. It also succeeds for a processor that is not supported and
// reports the mismatch as data, where read-all fails on one.
TEST_F(CliDevice, InfoAsksTheFourIdentityRequestsOnly) {
    const Result r = cli({"info"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Module:                NX830\n"
              "MCU version:           2017-06-12\n"
              "DSP version:           2017-05-20\n"
              "Communication version: 20\n"
              "Supported:             yes\n");
    // Equality over the whole log also proves that nothing was sent between the last identity
    // request and the disconnect.
    EXPECT_EQ(commandsUntilDisconnect(), (Bytes{128, 127, 129, 126, 138}));

    sim::SimProcessorOptions options;
    options.identity = {"nx620", "2020-01-02", "2020-03-04", 19};
    start(options);
    const Result json = cli({"--json", "info"});
    ASSERT_EQ(json.status, kExitSuccess) << json.err;
    EXPECT_EQ(json.out,
              "{\"module\":\"nx620\",\"mcuVersion\":\"2020-01-02\",\"dspVersion\":\"2020-03-04\","
              "\"commVersion\":19,\"supported\":false,"
              "\"mismatch\":\"E:nx620_13 通信版本不匹配!\"}\n");
}

TEST_F(CliDevice, ALostIdentityAnswerIsAskedAgain) {
    // With this seed the host drops the answer to the first 128: the identity step asks again,
    // as the window's read-all does, instead of refusing a supported processor.
    sim::SimHostOptions hostOptions;
    // The seed and the rate belong together: another value for either can change which answers are
    // dropped, and the run may then no longer lose the one this test is about.
    hostOptions.dropRate = 0.3;
    hostOptions.seed = 141;
    start({}, hostOptions);
    const Result r = cli({"info"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_NE(r.out.find("Supported:             yes"), std::string::npos) << r.out;
    const Bytes commands = commandsUntilDisconnect();
    // A pass without losses sends 128 and 127 once each, which makes 2. A total of 3 or more means
    // at least one of them was repeated.
    EXPECT_GT(std::count(commands.begin(), commands.end(), 128) +
                  std::count(commands.begin(), commands.end(), 127),
              2)
        << "no identity request was asked twice";
}

TEST_F(CliDevice, JsonStaysValidUtf8WhateverTheIdentityHolds) {
    sim::SimProcessorOptions options;
    // The literals are split because a hex escape takes in every hex digit that follows: written
    // as one string, \xFF830 would be read as a single escape.
    options.identity = {
        "NX\xFF"
        "830\xC3",
        "2017-06-12", "2017-05-20", 20};
    start(options);
    const Result r = cli({"--json", "info"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    // With exceptions turned off, the parser returns a discarded value for invalid text, and the
    // next line can then show the output that failed.
    const auto document = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << r.out;
    // Each byte that is not UTF-8 became U+FFFD; the rest is kept.
    EXPECT_EQ(document["module"],
              "NX\xEF\xBF\xBD"
              "830\xEF\xBF\xBD");
    // The name with the stray bytes does not match NX830, although the version is 20.
    EXPECT_EQ(document["supported"], false);
}

TEST_F(CliDevice, ReadAllSavesWhatTheProcessorHolds) {
    // A working memory unlike the factory one, so the file shows it was read.
    sim::ParamMemory memory = processor->paramMemory();
    // The value bytes are overwritten in a copy of the memory, behind the record's three leading
    // bytes, and the copy is then handed back to the processor.
    const Bytes volume33 = {0x3E, 0xA8, 0xF5, 0xC6};  // float(0.33 + 1e-7): centi 33
    std::copy(volume33.begin(), volume33.end(), memory.begin() + kMusicVolumeRecord + 3);
    processor->setParamMemory(memory);

    const fs::path file = dir / "x.mode";
    const Result r = cli({"read-all", "--out", file.string()});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.out,
              "Read NX830 (MCU 2017-06-12, DSP 2017-05-20, communication version 20)\n"
              "Current mode: M1\n"
              "Parameter memory: 3518 bytes in 63 blocks\n"
              "Saved: " +
                  file.string() + "\n");
    EXPECT_EQ(commandsUntilDisconnect(), Concat({ReadAllCommands(), {138}}));

    const Bytes saved = ReadFile(file);
    // A preset is a 60-byte header followed by the 3518-byte image, 3578 bytes together.
    ASSERT_EQ(saved.size(), 3578u);
    // The first byte is the communication version, 0x14 = 20. The module name starts at byte 4: 4E
    // 58 38 33 30 spells NX830, and a zero ends it.
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 10),
              (Bytes{0x14, 0, 0, 0, 0x4E, 0x58, 0x38, 0x33, 0x30, 0}));
    // The image as the processor holds it; bytes 1420 and 1421 lie past the EQ mirror and are
    // written as zero.
    memory[1420] = 0;
    memory[1421] = 0;
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), saved.begin() + 60));
    EXPECT_FALSE(fs::exists(file.string() + ".part"));

    // Without --out the command still reads everything and reports it, but saves nothing.
    // currentMode counts from 1 here, while the simulator counts from 0.
    const Result json = cli({"--json", "read-all"});
    ASSERT_EQ(json.status, kExitSuccess) << json.err;
    EXPECT_EQ(json.out,
              "{\"module\":\"NX830\",\"mcuVersion\":\"2017-06-12\",\"dspVersion\":\"2017-05-20\","
              "\"commVersion\":20,\"currentMode\":1,\"imageBytes\":3518}\n");
}

TEST_F(CliDevice, GetPrintsTheDecodedModelValue) {
    // Each case is a complete run with its own connection to the same processor, so the cases
    // depend on cli() waiting for the previous client to leave.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The cases cover different layouts: a scaled float, a sample count, a plain code and a record
    // with several values. The raw field shows the value bytes in hex: 3e23d711 is the float 0.16
    // + 1e-7, printed as 16.
    const Case cases[] = {
        {{"get", "4", "12"}, "(4, 12) music volume: 16\n"},
        {{"get", "2", "11"}, "(2, 11) echo A time: 247 ms\n"},  // 11856 samples at 48 kHz
        {{"get", "5", "16"}, "(5, 16) output CH 1: speaker position code 0..7: 1\n"},
        {{"get", "4", "14"},
         "(4, 14) music input level control: limit 0 dB, ratio 4, attack 60 ms, release 600 ms\n"},
        {{"--json", "get", "4", "12"},
         "{\"group\":4,\"param\":12,\"name\":\"music volume\",\"layout\":\"centi\",\"value\":16,"
         "\"raw\":\"3e23d711\"}\n"},
    };
    for (const Case& c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, kExitSuccess) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(CliDevice, SetWritesOneParameterAndWaitsForItsAnswer) {
    // The old value in the output comes from the read-all that precedes the write, so the log
    // shows all 71 read commands before the single 9.
    const Result r = cli({"set", "4", "12", "20"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, "(4, 12) music volume: 16 -> 20\n");
    EXPECT_EQ(commandsUntilDisconnect(), Concat({ReadAllCommands(), {9, 138}}));
    // float(20 / 100 + 0.0000001), big-endian.
    EXPECT_EQ(ValueBytes(processor->paramMemory(), kMusicVolumeRecord),
              (Bytes{0x3E, 0x4C, 0xCC, 0xD4}));
    // The message itself: 9, 0, group, param, one value.
    const auto log = processor->log();
    const auto set = std::find_if(log.begin(), log.end(), [](auto& e) { return e.command() == 9; });
    // Without a match the iterator is end(), and the next line would dereference it.
    ASSERT_NE(set, log.end());
    EXPECT_EQ(set->message, (Bytes{9, 0, 4, 12, 1, 0x3E, 0x4C, 0xCC, 0xD4}));

    processor->clearLog();
    // 100 ms = 4800 samples, below the page's 160 ms: a technician's --force.
    const Result delay = cli({"set", "2", "11", "100", "--force"});
    ASSERT_EQ(delay.status, kExitSuccess) << delay.err;
    EXPECT_EQ(delay.out, "(2, 11) echo A time: 247 ms -> 100 ms\n");
    // The record of (2, 11) is at 1756, so its value is at 1759 to 1762. 100 ms × 48 samples =
    // 4800 = 0x12C0, stored as a big-endian integer.
    EXPECT_EQ(ValueBytes(processor->paramMemory(), 1756), (Bytes{0, 0, 0x12, 0xC0}));
}

TEST_F(CliDevice, EqWritesTheBandRecordAndCoefficients) {
    const Result r = cli({"eq", "6", "2", "peq", "1000", "-3", "1.41"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, "EQ set 6 (music) band 2: peq (type 1) 1000 Hz, -3 dB, Q 1.41\n");
    // One eq command sends 9 and then 133, in that order, after the full read-all.
    EXPECT_EQ(commandsUntilDisconnect(), Concat({ReadAllCommands(), {9, 133, 138}}));
    // Set 6 starts at 406, band 2 at 420: gain (−3 + 15) × 10 = 120, 1000 Hz, Q 1410, type 1.
    const auto eq = processor->eqMemory();
    // The record is 7 bytes: three big-endian 16-bit fields and the type. 0x0078 = 120, 0x03E8 =
    // 1000 and 0x0582 = 1410.
    EXPECT_EQ(Bytes(eq.begin() + 420, eq.begin() + 427),
              (Bytes{0x00, 0x78, 0x03, 0xE8, 0x05, 0x82, 0x01}));
}

// The three actions run one after the other on one processor. Store ends after its own command,
// while factory and load change the working memory and are followed by a second read-all.
TEST_F(CliDevice, ModeCommandsActAndReadTheProcessorAgain) {
    // mode store N sends 4, N-1 and the slot takes the working memory.
    Result r = cli({"mode", "store", "3"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, "Stored the working settings into M3\nCurrent mode: M3\n");
    EXPECT_EQ(commandsUntilDisconnect(), Concat({ReadAllCommands(), {4, 138}}));
    // The log began empty, so index 71 is the first message after the read-all. M3 goes out as 2,
    // because slots count from 0 on the wire and in the simulator.
    EXPECT_EQ(processor->log()[ReadAllCommands().size()].message, (Bytes{4, 2}));
    EXPECT_EQ(processor->modeSlot(2), processor->paramMemory());

    // A factory copy of M2 with another music volume: the recall loads it, and the read-all
    // that follows the answer 6 runs to its end before the command returns.
    sim::ParamMemory factory = processor->factorySlot(1);
    // The value ends at 1931 + 6 = 1937. Flipping its lowest bit is enough to make this slot
    // differ from the unchanged factory data, so the comparison at the end cannot pass by chance.
    factory[kMusicVolumeRecord + 6] ^= 0x01;
    processor->setFactorySlot(1, factory);
    processor->clearLog();
    r = cli({"mode", "factory", "2"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.out,
              "Recalled the factory settings of M2 and read the processor again\n"
              "Current mode: M2\n");
    // The first read-all belongs to connecting and the second to the recall. The 138 at the very
    // end shows that the command did not leave while the second one was still running.
    EXPECT_EQ(commandsUntilDisconnect(),
              Concat({ReadAllCommands(), {6}, ReadAllCommands(), {138}}));
    EXPECT_EQ(processor->paramMemory(), factory);

    processor->clearLog();
    r = cli({"--json", "mode", "load", "1"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, "{\"action\":\"load\",\"mode\":1,\"currentMode\":1}\n");
    EXPECT_EQ(commandsUntilDisconnect(),
              Concat({ReadAllCommands(), {5}, ReadAllCommands(), {138}}));
    // Index 0 is M1, the mode reported as 1 above.
    EXPECT_EQ(processor->currentMode(), 0);
}

// The preset travels with its music source corrected for the connected model, and the processor
// ends up holding the preset's image.
TEST_F(CliDevice, WriteAllSendsAPresetCorrectedForTheConnectedModel) {
    const fs::path file = dir / "concert.mode";
    // The preset starts as a real saved file, so its header and size are valid and only the bytes
    // changed below differ from what was read.
    ASSERT_EQ(cli({"read-all", "--out", file.string()}).status, kExitSuccess);
    Bytes preset = ReadFile(file);
    ASSERT_EQ(preset.size(), 3578u);
    // Music volume 33 and music source 7, which neither model below can play.
    const Bytes volume33 = {0x3E, 0xA8, 0xF5, 0xC6};
    // In the file the volume bytes are at 60 + 1931 + 3 = 1994 to 1997, and the source byte is at
    // 60 + 2017 = 2077.
    std::copy(volume33.begin(), volume33.end(), preset.begin() + 60 + kMusicVolumeRecord + 3);
    preset[60 + kSourceSelectionByte] = 7;
    WriteFile(file, preset);

    struct Case {
        std::string model;
        uint8_t source;
    };
    // The same file goes to both models. Its source 7 has to become 0 on the NX830 and 11 on the
    // NX620, so the correction depends on the connected processor and not on the header of the
    // file.
    for (const Case& c : {Case{"NX830", 0}, Case{"NX620", 11}}) {
        SCOPED_TRACE(c.model);
        sim::SimProcessorOptions options;
        options.identity.moduleName = c.model;
        // A new processor for each model starts with its own memory and an empty log, so nothing
        // written in the first round can satisfy the second.
        start(options);
        const Result r = cli({"write-all", file.string()});
        ASSERT_EQ(r.status, kExitSuccess) << r.err;
        EXPECT_NE(r.out.find("All 63 blocks and the end of the write were acknowledged"),
                  std::string::npos);
        EXPECT_NE(r.out.find("Music source 7 of the preset became " + std::to_string(c.source)),
                  std::string::npos);
        // Parentheses matter here: this is 63 bytes of value 49, one for each block, whereas
        // braces would make two bytes.
        Bytes writes(63, 49);
        EXPECT_EQ(commandsUntilDisconnect(), Concat({ReadAllCommands(), writes, {50, 138}}));
        // Read after the disconnect has been logged, so the writes and the closing 50 have already
        // been handled.
        const sim::ParamMemory memory = processor->paramMemory();
        EXPECT_EQ(ValueBytes(memory, kMusicVolumeRecord), volume33);
        EXPECT_EQ(memory[kSourceSelectionByte], c.source);
        // Everything else as in the file.
        Bytes expected(preset.begin() + 60, preset.end());
        // The source byte is the one permitted difference. With it adjusted, all 3518 bytes of the
        // image have to match.
        expected[kSourceSelectionByte] = c.source;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), memory.begin()));
    }
}

// A port nobody listens on: bound, then closed, so the number is free.
uint16_t ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0 and bind picks a free one. getsockname then fills in the
    // number, in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Checks the shape that run-time failures share: status for failure, nothing on the normal output,
// and one line on the error output that starts with the program name. The reason is matched as a
// substring, so a caller may give only part of it.
void ExpectOneLineFailure(const Result& r, const std::string& reason) {
    SCOPED_TRACE(r.err);
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 tries a match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.err.rfind("dsptuner-cli: ", 0), 0u);
    EXPECT_EQ(Lines(r.err), 1u);
    EXPECT_NE(r.err.find(reason), std::string::npos);
}

TEST_F(CliDevice, RefusedConnectionNamesItsErrorCode) {
    // Kept in a variable because the same text has to appear in the argument and in the expected
    // message. Error 111 is ECONNREFUSED as Linux numbers it.
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    ExpectOneLineFailure(
        cli({"--tcp", closed, "read-all"}, false),
        "read-all: cannot connect to " + closed + ": Connection refused (error 111)");
}

// A listener whose accept queue is full drops further connection requests, so a connect to it
// hangs like one to an unreachable address, without leaving loopback.
TEST_F(CliDevice, ConnectTimesOutInsteadOfHanging) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With a backlog of 0, Linux still keeps one finished connection waiting. Nothing here ever
    // calls accept, so that place stays taken once it is filled.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, because a connect that finds the queue full would otherwise hold up the
        // test itself. Two attempts are made so that the queue is full and not just at its limit.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    // Gives the loopback handshakes time to settle before the command tries to connect.
    std::this_thread::sleep_for(100ms);

    const std::string full = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const auto started = std::chrono::steady_clock::now();
    const Result r = cli({"--tcp", full, "info"}, false);
    const auto took = std::chrono::steady_clock::now() - started;
    ExpectOneLineFailure(r, "info: cannot connect to " + full +
                                ": no answer within 3 s (error 110, connection timed out)");
    // The command gives up after 3 s; the wider limit leaves room for a slow machine and still
    // catches a connect left to the system's own, much longer timeout. The fillers and the
    // listener stay open until the run is over, since closing them would free the queue.
    EXPECT_LT(took, 10s);
    for (const int fd : fillers) {
        ::close(fd);
    }
    ::close(listener);
}

TEST_F(CliDevice, UnsupportedProcessorIsRefusedAfterTheIdentityOnly) {
    struct Case {
        sim::SimIdentity identity;
        std::string reason;
        Bytes commands;
    };
    const Bytes identity = {128, 127, 129, 126};
    // The expected commands stop after 126, so no mode or block request goes to a processor that
    // is refused, yet the disconnect 138 is still sent.
    const Case cases[] = {
        // An unknown model with another version is asked twice.
        {{"XY1", "2017-06-12", "2017-05-20", 17},
         "read-all: E:XY1_11 机器型号不匹配! (this processor model is not supported)",
         Concat({identity, identity, {138}})},
        {{"XY1", "2017-06-12", "2017-05-20", 20},
         "read-all: E:XY1_14 机器型号不匹配! (this processor model is not supported)",
         Concat({identity, {138}})},
        {{"NX830", "2017-06-12", "2017-05-20", 19},
         "read-all: E:NX830_13 通信版本不匹配! (the processor speaks another communication",
         Concat({identity, {138}})},
    };
    for (const Case& c : cases) {
        sim::SimProcessorOptions options;
        options.identity = c.identity;
        // Starting again for each case empties the log, so the comparison sees the commands of
        // this run alone.
        start(options);
        const fs::path file = dir / "refused.mode";
        ExpectOneLineFailure(cli({"read-all", "--out", file.string()}), c.reason);
        EXPECT_EQ(commandsUntilDisconnect(), c.commands);
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(CliDevice, BusyHostIsReportedAsBusy) {
    simtest::RawClient first;
    ASSERT_TRUE(first.connect(host->port()));
    // The raw client's connect can return before the host has registered it. Without this wait the
    // command could take the free place and succeed.
    ASSERT_TRUE(host->waitForClient(true, 2000ms));
    ExpectOneLineFailure(cli({"read-all"}),
                         "read-all: the host already serves another client (it answered "
                         "ISCONNECTED)");
    ExpectOneLineFailure(cli({"info"}), "info: the host already serves another client");
    // Both runs were turned away and counted as refused. first stays in scope to the end of the
    // test and holds the only place.
    EXPECT_EQ(host->stats().clientsRefused, 2u);
}

TEST_F(CliDevice, LinkLostOrSilentMidTransferFailsWithoutSaving) {
    struct Case {
        sim::SimHostOptions host;
        std::string reason;
    };
    sim::SimHostOptions closing;
    // If each request gets one reply, identity and mode take 5, so the twentieth reply falls on
    // the fifteenth of the 63 blocks.
    closing.closeAfterReplies = 20;  // inside the block reads
    sim::SimHostOptions silent;
    silent.silentAfter =
        50ms;  // before the first request; the watchdog closes the link ~3.5 s later
    const Case cases[] = {
        {closing, "read-all: the link was lost during the read-all"},
        {silent, "read-all: the host fell silent during the read-all; the link was closed"},
    };
    for (const Case& c : cases) {
        start({}, c.host);
        const fs::path file = dir / "lost.mode";
        ExpectOneLineFailure(cli({"read-all", "--out", file.string()}), c.reason);
        // Neither case may leave a file under the requested name, not even one with the blocks
        // that did arrive.
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(CliDevice, BadPresetIsRefusedBeforeConnecting) {
    // Each file breaks one rule only: this one has the full size and version 17, while the next
    // has version 20 and too few bytes. Both messages open with the same words, so the part in
    // parentheses tells which check refused the file.
    Bytes version17(3578, 0);
    version17[0] = 17;
    WriteFile(dir / "v17.mode", version17);
    Bytes cut(1000, 0);
    cut[0] = 20;
    WriteFile(dir / "cut.mode", cut);
    struct Case {
        std::string file;
        std::string reason;
    };
    const Case cases[] = {
        {"v17.mode", "Mode file version not support! (" + (dir / "v17.mode").string() +
                         " has version 17; presets of version 20 are read)"},
        {"cut.mode", "Mode file version not support! (" + (dir / "cut.mode").string() +
                         " is cut off at 1000 bytes; a preset has 3578)"},
        {"missing.mode", "Can't open file: " + (dir / "missing.mode").string()},
    };
    for (const Case& c : cases) {
        ExpectOneLineFailure(cli({"write-all", (dir / c.file).string()}), "write-all: " + c.reason);
    }
    // The fixture's host was running and named in the arguments, so a count of 0 means that the
    // file was checked before any connection was tried.
    EXPECT_EQ(host->stats().clientsAccepted, 0u);
}

TEST_F(CliDevice, UsageErrorsExitTwoBeforeAnyConnection) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The cases cover missing arguments, text that is not a number, values outside a range,
    // parameters that do not exist or hold several values, and unknown subcommands. The 100
    // refused here for (2, 11) is the value that --force lets through in the set test.
    const Case cases[] = {
        {{"get", "4"}, "get: missing PARAM"},
        {{"get", "15", "1"}, "get: GROUP must be a whole number from 1 to 14, got '15'"},
        {{"get", "4", "99"}, "get: the processor has no parameter (4, 99)"},
        {{"set", "4", "14", "3"}, "set: (4, 14) music input level control is not a single value"},
        {{"set", "4", "11", "300"}, "set: VALUE of (4, 11) must be a whole number from 0 to 255"},
        {{"set", "4", "12", "16.5"}, "set: VALUE of (4, 12) must be a whole number"},
        {{"set", "4", "12", "loud"}, "set: VALUE must be a number, got 'loud'"},
        // The pages' ranges: what the encoding carries is not what the processor should hear.
        {{"set", "1", "14", "-2e9"}, "set: VALUE of (1, 14) must be from 0 to 99, got -2e9"},
        {{"set", "9", "18", "0.5"}, "set: VALUE of (9, 18) must be from 1.5 to 100 ms, got 0.5"},
        {{"set", "2", "11", "100"}, "must be from 160 to 260 ms, got 100 (--force sends it"},
        {{"set", "14", "0", "20000"}, "(14, 0) must be from 70 to 450 Hz"},
        {{"eq", "16", "0", "peq", "1000", "0", "1"}, "eq: SET must be a whole number from 0 to 15"},
        {{"eq", "6", "11", "peq", "1000", "0", "1"},
         "eq: BAND must be a whole number from 0 to 10"},
        {{"eq", "6", "0", "peq", "19", "0", "1"}, "eq: FREQ must be from 20 to 20000 Hz"},
        {{"eq", "6", "0", "peq", "1000", "16", "1"}, "eq: GAIN must be from -15 to +15 dB"},
        {{"eq", "6", "0", "peq", "1000", "0", "0"}, "eq: Q must be greater than 0"},
        {{"mode", "load", "0"}, "mode load: N must be a whole number from 1 to 4, got '0'"},
        {{"mode", "store", "5"}, "mode store: N must be a whole number from 1 to 4"},
        {{"mode", "save", "1"}, "unknown command 'mode save'; mode takes load, store, factory"},
        {{"mode"}, "mode needs one of load, store, factory"},
        {{"read-all", "--out"}, "read-all: --out needs a value FILE.mode"},
        {{"write-all"}, "write-all: missing FILE.mode"},
    };
    for (const Case& c : cases) {
        // cli() puts a valid target in front of the arguments, so the command itself is the only
        // thing that can be at fault.
        const Result r = cli(c.args);
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.status, kExitUsage);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Lines(r.err), 1u);
        EXPECT_NE(r.err.find(c.message), std::string::npos);
    }
    const Result noLink = cli({"info"}, false);
    EXPECT_EQ(noLink.status, kExitUsage);
    EXPECT_NE(noLink.err.find("info: needs --tcp HOST[:PORT] or --usb"), std::string::npos);
    // A name other than localhost is rejected as a usage error and is not looked up.
    const Result name = cli({"--tcp", "example.org", "info"}, false);
    EXPECT_EQ(name.status, kExitUsage);
    EXPECT_NE(name.err.find("--tcp: HOST must be an IPv4 address"), std::string::npos);
    // This has to stand before the localhost run below, which does connect and would raise the
    // count.
    EXPECT_EQ(host->stats().clientsAccepted, 0u);

    // localhost is the loopback address.
    const Result local = cli({"--tcp", "localhost:" + std::to_string(host->port()), "info"}, false);
    EXPECT_EQ(local.status, kExitSuccess) << local.err;
}

}  // namespace
}  // namespace dsptuner::cli
