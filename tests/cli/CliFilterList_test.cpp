// Filter lists in and out of an EQ set: offline on presets written here, and on the simulated
// processor over loopback TCP.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/RunInProcess.h"
#include "core/Device.h"
#include "core/model/DeviceImage.h"
#include "core/model/Identity.h"
#include "core/model/ModeFile.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"

namespace dsptuner::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using clitest::Cli;
using clitest::Result;

// Checks that a text list of filters can be imported into one EQ set and exported again, in a
// preset file and on a simulated processor. The fixture writes a base preset and a list; a test
// runs commands through Cli and then compares 7-byte band records, taken from the resulting file
// or from the processor's EQ memory, with bands encoded here. The preset test goes full circle,
// from import to export to import, to show that a list already rounded to stored values comes back
// unchanged.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before a command opens it. Binary mode keeps the line ends as written.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Band `band` of `set` as a 7-byte record from a preset file.
std::vector<uint8_t> PresetBand(const fs::path& path, int set, int band) {
    const std::string bytes = ReadText(path);
    // EqBandAddress counts from the start of the image, so the file's header is added. Its result
    // is dereferenced without a check, so set and band have to be valid ones.
    const size_t at = kIdentityHeaderSize + *EqBandAddress(set, band);
    return {bytes.begin() + static_cast<long>(at),
            bytes.begin() + static_cast<long>(at + kEqBandRecordSize)};
}

// The bytes come from the program's own encoder, so comparisons made with it show which values
// ended up in which band, not that the byte layout is right. EqBand is filled in the order gain,
// frequency, Q, type.
std::vector<uint8_t> Record(const EqBand& band) {
    const EqBandRecord r = EncodeEqBand(band);
    return {r.begin(), r.end()};
}

constexpr const char* kList =
    "Preamp: -2 dB\n"
    "Filter 1: ON PK Fc 63.4 Hz Gain -5.04 dB Q 4\n"
    "Filter 2: ON LSC Fc 80 Hz Gain 3 dB Q 0.7\n"
    "Filter 3: OFF PK Fc 500 Hz Gain 1 dB Q 1\n";

class CliFilterList : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/dsptuner-filterlist-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        // The base preset comes from a Device built in memory, with no processor involved. The
        // module name and version are set by hand so that the preset carries a supported identity.
        Device device;
        ResetIdentity(device);
        device.withMirrors([](DeviceMirrors& m) {
            std::strcpy(m.identity.moduleName.data(), "NX830");
            m.identity.commVersion = 20;
        });
        preset = dir / "base.mode";
        ASSERT_TRUE(WriteModeFile(device, preset.string()).ok());
        WriteText(dir / "list.txt", kList);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    fs::path dir;
    fs::path preset;
};

TEST_F(CliFilterList, PresetImportWritesANewPresetAndReportsEveryChange) {
    const fs::path out = dir / "new.mode";
    // Taken before the import, to prove later that the source file was only read.
    const std::string before = ReadText(preset);
    const Result r = Cli({"preset", "eq-import", preset.string(), "6", (dir / "list.txt").string(),
                          "--out", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("line 1: dropped: preamp -2.0 dB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("line 2: rounded: Fc 63.4 Hz stored as 63 Hz"), std::string::npos);
    EXPECT_NE(r.out.find("line 2: rounded: gain -5.04 dB stored as -5.0 dB"), std::string::npos);
    EXPECT_NE(r.out.find("line 4: dropped: the filter is switched off"), std::string::npos);
    // The report counts bands from 1, PresetBand from 0: the two active filters take indexes 0 and
    // 1, and indexes 2 to 9 become flat.
    EXPECT_NE(r.out.find("bands 3 to 10 set flat"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Saved: " + out.string()), std::string::npos);
    EXPECT_EQ(ReadText(preset), before);  // the source preset is untouched

    EXPECT_EQ(PresetBand(out, 6, 0), Record({-5.0, 63, 4.0, 1}));
    EXPECT_EQ(PresetBand(out, 6, 1), Record({3.0, 80, 0.7, 4}));
    // Flat means gain 0, Q 1.414 and type 1. The 125 Hz is what the base preset already had in
    // this band.
    EXPECT_EQ(PresetBand(out, 6, 2), Record({0.0, 125, 1.414, 1}));  // flat, frequency kept
    // The set has records for indexes 0 to 10, but the import fills ten bands, so the last record
    // must keep its bytes.
    EXPECT_EQ(PresetBand(out, 6, 10), PresetBand(preset, 6, 10));    // beyond the EQ's bands
    EXPECT_EQ(PresetBand(out, 0, 0), PresetBand(preset, 0, 0));      // other sets untouched
    // The new preset names the same processor and opens like any other.
    EXPECT_EQ(ReadText(out).substr(0, kIdentityHeaderSize),
              ReadText(preset).substr(0, kIdentityHeaderSize));

    // Exported again, it reads back as the same list of bands.
    const Result exported = Cli({"preset", "eq-export", out.string(), "6"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(exported.out.find("Filter 1: ON PK Fc 63 Hz Gain -5.0 dB Q 4.000\n"),
              std::string::npos)
        << exported.out;
    EXPECT_NE(exported.out.find("Filter 2: ON LSC Fc 80 Hz Gain 3.0 dB Q 0.700\n"),
              std::string::npos);
    WriteText(dir / "again.txt", exported.out);
    const fs::path again = dir / "again.mode";
    ASSERT_EQ(Cli({"preset", "eq-import", out.string(), "6", (dir / "again.txt").string(), "--out",
                   again.string()})
                  .status,
              0);
    // The first import already rounded 63.4 to 63 and -5.04 to -5.0, and the export prints those
    // stored values. Importing them again has nothing left to round, so the whole files have to be
    // identical.
    EXPECT_EQ(ReadText(again), ReadText(out));
}

TEST_F(CliFilterList, DryRunAndFailuresWriteNothing) {
    const fs::path out = dir / "new.mode";
    // A dry run needs no --out. It still reports the rounding, so the list was really converted
    // and only the saving was left out.
    Result r = Cli({"--json", "preset", "eq-import", preset.string(), "15",
                    (dir / "list.txt").string(), "--dry-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"written\":false"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"kind\":\"rounded\""), std::string::npos);
    EXPECT_FALSE(fs::exists(out));

    // The first filter is good and the second is not. One bad line refuses the whole list, so no
    // preset with half the filters appears.
    WriteText(dir / "bad.txt", "Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\nFilter 2: ON PK Fc x\n");
    r = Cli({"preset", "eq-import", preset.string(), "6", (dir / "bad.txt").string(), "--out",
             out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.txt: line 2: Fc 'x' is not a number"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));

    r = Cli({"preset", "eq-import", preset.string(), "6", (dir / "list.txt").string()});
    // Status 2 stands for a wrong command line: here neither --out nor --dry-run is given, and
    // below the set is 16 where 15 is the highest. An unreadable or faulty list ends with status
    // 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--out"), std::string::npos);
    r = Cli({"preset", "eq-import", preset.string(), "16", (dir / "list.txt").string(), "--out",
             out.string()});
    EXPECT_EQ(r.status, 2);
    r = Cli({"preset", "eq-import", preset.string(), "6", (dir / "missing.txt").string(), "--out",
             out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(CliFilterList, OnTheProcessorImportWritesTheBandsAndExportReadsThem) {
    sim::SimProcessorOptions options;
    options.learnDelay = 0ms;
    // Declared before the host that is built on it, so it is destroyed after the host.
    sim::SimProcessor processor(options);
    sim::SimHostOptions hostOptions;
    hostOptions.port = 0;
    sim::SimTcpHost host(processor, hostOptions);
    std::string error;
    ASSERT_TRUE(host.start(&error)) << error;
    const std::string target = "127.0.0.1:" + std::to_string(host.port());

    // auto makes this a copy, so later writes to the processor cannot change it.
    const auto before = processor.eqMemory();
    Result r =
        Cli({"--tcp", target, "eq", "import", "6", (dir / "list.txt").string(), "--dry-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Dry run"), std::string::npos);
    EXPECT_EQ(processor.eqMemory(), before);

    r = Cli({"--tcp", target, "eq", "import", "6", (dir / "list.txt").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The list has only two active filters; the other eight of the 10 bands are written flat.
    EXPECT_NE(r.out.find("Written to the processor: 10 bands"), std::string::npos) << r.out;
    const auto memory = processor.eqMemory();
    // eqMemory has no file header, so the band address is used as it is.
    const size_t at = *EqBandAddress(6, 0);
    EXPECT_EQ(std::vector<uint8_t>(memory.begin() + at, memory.begin() + at + 7),
              Record({-5.0, 63, 4.0, 1}));

    r = Cli({"--tcp", target, "eq", "export", "6", (dir / "out.txt").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadText(dir / "out.txt");
    EXPECT_NE(text.find("# EQ set 6 (music) of the NX830"), std::string::npos) << text;
    EXPECT_NE(text.find("Filter 1: ON PK Fc 63 Hz Gain -5.0 dB Q 4.000"), std::string::npos);
    // Flat bands are exported as well, as PK filters that are on, so the list always describes all
    // ten bands.
    EXPECT_NE(text.find("Filter 10: ON PK"), std::string::npos);

    // "eq" with numbers is still the single-band write.
    r = Cli({"--tcp", target, "eq", "6", "0", "peq", "100", "-3", "1.41"});
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace dsptuner::cli
