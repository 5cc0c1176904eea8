// measure show and autoeq: on the shared measurements, into presets written here and into the
// simulated processor over loopback TCP.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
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

// These tests run the measure and autoeq commands in process and judge them by exit status, by
// text and JSON output, and by the bytes that end up in a preset file or in the simulated
// processor's EQ memory. A test that writes a fit takes the bands from the command's own JSON
// report, turns them into 7-byte records with Records, and compares those with the stored bytes at
// the address EqBandAddress gives. Exit status 2 marks a refused command line and 1 a file that
// cannot be used. The fixture gives each test its own temporary directory.
const fs::path kFixtures = fs::path(DSPTUNER_FIXTURE_DIR) / "measurements";

using clitest::Cli;
using clitest::Result;

// Opened in binary mode so that offsets into the string are file offsets; the preset comparison
// indexes the text by address.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The records the JSON output reports: the stored values are whole codes (gain in tenths from
// -15 dB, Q in thousandths), read back to bytes here without going through the encoder.
std::vector<std::vector<uint8_t>> Records(const nlohmann::json& json) {
    // Each record is three big-endian 16-bit codes and a type byte. For example -3 dB, 1000 Hz, Q
    // 1.41, type 1 gives codes 120, 1000 and 1410, so the bytes are 00 78 03 E8 05 82 01.
    std::vector<std::vector<uint8_t>> records;
    for (const auto& band : json["bands"]) {
        // Rounded, not truncated: the decimal values in the JSON are not exact in binary, and a
        // product just under a whole code would otherwise drop to the code below.
        const int gain = static_cast<int>(std::lround((band["gain_db"].get<double>() + 15.0) * 10));
        const int hz = band["frequency_hz"].get<int>();
        const int q = static_cast<int>(std::lround(band["q"].get<double>() * 1000));
        records.push_back({static_cast<uint8_t>(gain >> 8), static_cast<uint8_t>(gain),
                           static_cast<uint8_t>(hz >> 8), static_cast<uint8_t>(hz),
                           static_cast<uint8_t>(q >> 8), static_cast<uint8_t>(q),
                           band["type"].get<uint8_t>()});
    }
    return records;
}

class CliMeasure : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/dsptuner-measure-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failed cleanup there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
    const std::string sw = (kFixtures / "rta_sw.txt").string();
};

TEST_F(CliMeasure, ShowPrintsTheCurveAndItsFigures) {
    Result r = Cli({"measure", "show", sw, "--range", "22-120"});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match only at the start, so a result of 0 means that the output
    // begins with this text.
    EXPECT_EQ(r.out.rfind("# rta_sw: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("smoothing none"), std::string::npos);
    r = Cli({"--json", "measure", "show", sw, "--smooth", "1/6", "--range", "22-120"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["smoothing"], "1/6");
    EXPECT_EQ(json["points"].get<size_t>(), json["curve"].size());
    EXPECT_GT(json["points"].get<int>(), 200);
    EXPECT_EQ(json["has_phase"], false);

    // The impulse response in the WAV file yields phase, while the text measurement above reports
    // has_phase false. The smoothing checks below need one input of each sort.
    const Result ir = Cli({"--json", "measure", "show", (kFixtures / "w_L.wav").string()});
    ASSERT_EQ(ir.status, 0) << ir.err;
    EXPECT_EQ(nlohmann::json::parse(ir.out)["has_phase"], true);

    // Complex smoothing averages with the phase, so it differs from magnitude smoothing where
    // the phase turns; a file without phase falls back to magnitude and says so.
    const std::string wav = (kFixtures / "w_L.wav").string();
    const Result magnitude = Cli({"--json", "measure", "show", wav, "--smooth", "1/3"});
    const Result complex =
        Cli({"--json", "measure", "show", wav, "--smooth", "1/3", "--smooth-kind", "complex"});
    ASSERT_EQ(complex.status, 0) << complex.err;
    const nlohmann::json m = nlohmann::json::parse(magnitude.out);
    const nlohmann::json c = nlohmann::json::parse(complex.out);
    EXPECT_EQ(m["smoothing"], "1/3");
    EXPECT_EQ(c["smoothing"], "1/3 complex");
    // Labels alone could differ while the same curve is printed, so the curves themselves are
    // compared too.
    EXPECT_NE(m["curve"], c["curve"]);
    // The same request on the file without phase still succeeds, and the label lacks the word
    // complex.
    r = Cli({"--json", "measure", "show", sw, "--smooth", "1/6", "--smooth-kind", "complex"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["smoothing"], "1/6");
    EXPECT_EQ(Cli({"measure", "show", sw, "--smooth-kind", "phase"}).status, 2);
}

TEST_F(CliMeasure, ErrorsAreUsageOrFileFailures) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the command opens it. The third line falls from 1000 to 500 Hz, which is what the
    // message below reports.
    std::ofstream(dir / "bad.txt") << "20 70\n1000 71\n500 72\n";
    Result r = Cli({"measure", "show", (dir / "bad.txt").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 3: the frequency does not rise"), std::string::npos) << r.err;
    // The command line is complete here, so status 1 comes from the measurement file and not from
    // a missing option.
    r = Cli({"autoeq", (dir / "bad.txt").string(), "--set", "7"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Cli({"autoeq", sw}).status, 2);  // --set is required
    EXPECT_EQ(Cli({"autoeq", sw, "--set", "16"}).status, 2);
    EXPECT_EQ(Cli({"autoeq", sw, "--set", "7", "--range", "120-22"}).status, 2);
    EXPECT_EQ(Cli({"autoeq", sw, "--set", "7", "--max-boost", "20"}).status, 2);
    EXPECT_EQ(Cli({"autoeq", sw, "--set", "7", "--target", "tilt:x"}).status, 2);
    EXPECT_EQ(Cli({"autoeq", sw, "--set", "7", "--smooth", "1/5"}).status, 2);
    // A preset is named without --out. x.mode is not created by this test, yet the status is 2 and
    // not 1, so the arguments are judged before the file is looked for.
    EXPECT_EQ(Cli({"autoeq", sw, "--set", "7", "--preset", "x.mode"}).status, 2);
    EXPECT_EQ(Cli({"measure", "show", (dir / "missing.txt").string()}).status, 1);
}

TEST_F(CliMeasure, AutoEqPrintsBandsAndReportAndWritesAPresetExactly) {
    Result r = Cli({"--json", "autoeq", sw, "--set", "7", "--range", "22-120", "--max-boost", "4",
                    "--bands", "8"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json json = nlohmann::json::parse(r.out);
    for (const char* key :
         {"bands", "rms_before_db", "rms_after_db", "max_after_db", "range_hz", "ms"}) {
        EXPECT_TRUE(json.contains(key)) << key;
    }
    // All 13 bands are listed, not just the ones the fit uses: --bands 8 limits the fitted count,
    // which is checked separately below.
    EXPECT_EQ(json["bands"].size(), 13u);
    EXPECT_LT(json["rms_after_db"].get<double>(), json["rms_before_db"].get<double>());
    EXPECT_EQ(json["range_hz"][0].get<double>(), 22.0);
    int fitted = 0;
    for (const auto& band : json["bands"]) {
        // The small margin absorbs floating-point rounding, so a band sitting exactly at the 4 dB
        // limit still passes.
        EXPECT_LE(band["gain_db"].get<double>(), 4.0 + 1e-9);
        fitted += band["fitted"].get<bool>() ? 1 : 0;
    }
    EXPECT_LE(fitted, 8);
    EXPECT_EQ(json["written"], false);
    // Bands 11..13 of an output are band 10's crossover sections: listed, kept, never fitted.
    for (int b = 10; b <= 12; ++b) {
        EXPECT_EQ(json["bands"][b]["kept"], true) << b;
        EXPECT_EQ(json["bands"][b]["fitted"], false) << b;
    }

    // The plain output is a filter list with the report as comments.
    r = Cli({"autoeq", sw, "--set", "7", "--range", "22-120"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The figure belongs to this fixture over 22 to 120 Hz; another range or another measurement
    // file would change it.
    EXPECT_NE(r.out.find("# before: RMS 5.21 dB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Filter 1: ON "), std::string::npos);

    // Into a preset: the set's records are exactly the reported bands; nothing else changes.
    Device device;
    ResetIdentity(device);
    device.withMirrors([](DeviceMirrors& m) {
        std::strcpy(m.identity.moduleName.data(), "NX830");
        m.identity.commVersion = 20;
    });
    const fs::path in = dir / "in.mode";
    const fs::path out = dir / "out.mode";
    ASSERT_TRUE(WriteModeFile(device, in.string()).ok());
    // Input and output are separate files, so in.mode stays as the baseline for the byte
    // comparison.
    r = Cli({"--json", "autoeq", sw, "--set", "11", "--range", "22-120", "--preset", in.string(),
             "--out", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto records = Records(nlohmann::json::parse(r.out));
    const std::string before = ReadText(in);
    const std::string after = ReadText(out);
    // Fatal on purpose: the code below applies the same offsets to both files, which makes sense
    // only if their lengths agree.
    ASSERT_EQ(before.size(), after.size());
    for (size_t b = 0; b < records.size(); ++b) {
        // In the file the image follows the identity header, so a device address becomes a file
        // offset by adding the header size. EqBandAddress is dereferenced unchecked, so the set
        // and band given here must exist.
        const size_t at = kIdentityHeaderSize + *EqBandAddress(11, static_cast<int>(b));
        EXPECT_EQ(std::vector<uint8_t>(after.begin() + at, after.begin() + at + 7), records[b]);
    }
    const size_t first = kIdentityHeaderSize + *EqBandAddress(11, 0);
    // One past the 7-byte record of band 12, the last band of the 13 that autoeq reports.
    const size_t last = kIdentityHeaderSize + *EqBandAddress(11, 12) + 7;
    EXPECT_EQ(after.substr(0, first), before.substr(0, first));          // header and other sets
    EXPECT_EQ(after.substr(last + 2 * 7), before.substr(last + 2 * 7));  // bands 13, 14 and on
}

TEST_F(CliMeasure, AFitWrittenToTheProcessorReadsBackByteForByte) {
    sim::SimProcessorOptions options;
    options.learnDelay = 0ms;
    sim::SimProcessor processor(options);
    sim::SimHostOptions hostOptions;
    // Port 0 lets the system choose a free port, so parallel runs do not collide. The real number
    // is known only after start, which is why the target string is built below it.
    hostOptions.port = 0;
    sim::SimTcpHost host(processor, hostOptions);
    std::string error;
    ASSERT_TRUE(host.start(&error)) << error;
    const std::string target = "127.0.0.1:" + std::to_string(host.port());

    // Taken before the command runs, as the reference for bands 13 and 14 at the end of the test.
    const auto before = processor.eqMemory();
    const Result r =
        Cli({"--tcp", target, "--json", "autoeq", sw, "--set", "8", "--range", "22-120"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto records = Records(nlohmann::json::parse(r.out));
    ASSERT_EQ(records.size(), 13u);
    const auto memory = processor.eqMemory();
    for (size_t b = 0; b < records.size(); ++b) {
        // EQ memory has no identity header, so the address is used as the index directly, unlike
        // in the preset file.
        const size_t at = *EqBandAddress(8, static_cast<int>(b));
        EXPECT_EQ(std::vector<uint8_t>(memory.begin() + at, memory.begin() + at + 7), records[b])
            << "band " << b;
    }
    // The high-frequency-delay filters (bands 13 and 14) are never touched.
    for (const int b : {13, 14}) {
        // These bands are missing from the report, so they are compared with the earlier snapshot
        // instead of with records.
        const size_t at = *EqBandAddress(8, b);
        EXPECT_TRUE(std::equal(memory.begin() + at, memory.begin() + at + 7, before.begin() + at));
    }
}

}  // namespace
}  // namespace dsptuner::cli
