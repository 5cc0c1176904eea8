// predict and align: on the shared woofer impulse response and a synthetic partner written as a
// text export with phase, through presets written here and the simulated processor on loopback.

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
#include "core/dsp/Crossover.h"
#include "core/measure/Measurement.h"
#include "core/model/DeviceImage.h"
#include "core/model/Identity.h"
#include "core/model/ModeFile.h"
#include "core/model/Outputs.h"
#include "core/model/ParamWrites.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"

namespace dsptuner::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// These tests check align, which finds the delay and polarity that make two outputs add up at
// their crossover, and predict, which computes the result from stored settings. The suite setup
// makes the second measurement from the first with a known delay and inversion, so the right
// answer is known beforehand: 3 ms and inverted. Align's answer is checked in its report, then
// written to a preset or the simulated processor and read back through predict. The other tests
// cover missing phase data and incomplete command lines.
const fs::path kFixtures = fs::path(DSPTUNER_FIXTURE_DIR) / "measurements";

using clitest::Cli;
using clitest::Result;

// A Linkwitz-Riley 24 dB slope at `hz` on band 9 and its links of output `channel`.
void SetCrossover(Device& device, int channel, int hz, bool lowPass) {
    // The first section goes to band 9 and each further one to the next band, so the order in
    // which CrossoverSectionTypes lists them fixes where they land. Channel counts from 0.
    int band = 9;
    for (const FilterType type : CrossoverSectionTypes(1, lowPass)) {
        SetEqBand(device, OutputEqSet(channel), band++, static_cast<int>(type), hz, 0.0, 0.707);
    }
}

class CliSystem : public ::testing::Test {
protected:
    // Runs once, before the first test and before any per-test directory exists. That is why the
    // two measurement files have fixed names in the system's temporary directory, while the
    // fixture's dir is new for each test.
    static void SetUpTestSuite() {
        Measurement woofer;
        MeasurementError error;
        ASSERT_TRUE(LoadMeasurementFile(kFixtures / "w_L.ir-text.txt", woofer, error));
        // The same driver 3 ms later and wired inverted, as a measurement program exports it.
        Measurement partner = woofer;
        for (size_t i = 0; i < partner.size(); ++i) {
            // A delay of 3 ms turns the phase back by 360 * f * 0.003 degrees, and the inversion
            // adds 180. At 100 Hz a phase of 0 becomes 0 - 108 + 180 = 72. remainder then folds
            // the result into -180 to 180.
            double d = std::remainder(
                partner.phaseDeg[i] - 360.0 * partner.frequencyHz[i] * 0.003 + 180.0, 360.0);
            // Keeps the range open at -180. At 1000 Hz a phase of 0 gives 0 - 1080 + 180 = -900,
            // which remainder folds to -180 and this line turns into 180.
            partner.phaseDeg[i] = d <= -180.0 ? d + 360.0 : d;
        }
        Measurement w = woofer;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a test reads it.
        std::ofstream(PartnerPath()) << WriteMeasurementText(partner);
        std::ofstream(WooferPath()) << WriteMeasurementText(w);
    }
    static fs::path PartnerPath() { return fs::temp_directory_path() / "dsptuner-partner.txt"; }
    static fs::path WooferPath() { return fs::temp_directory_path() / "dsptuner-woofer.txt"; }

    void SetUp() override {
        char pattern[] = "/tmp/dsptuner-system-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A preset with output 1 low-passed and output 2 high-passed at 300 Hz.
    fs::path WritePreset() {
        Device device;
        ResetIdentity(device);
        // The default image and the identity are put in place first; the calls after this block
        // then change single settings on top of them.
        device.withMirrors([](DeviceMirrors& m) {
            LoadDefaultImage(m.model);
            ApplyDeviceImage(m.model);
            std::strcpy(m.identity.moduleName.data(), "NX830");
            m.identity.commVersion = 20;
        });
        // Channels count from 0 here, but the command line counts outputs from 1: channel 0 is the
        // woofer's output 1 and channel 1 the partner's output 2.
        SetCrossover(device, 0, 300, true);
        SetCrossover(device, 1, 300, false);
        SetDelayMode(device, 0, 1);
        SetDelayMode(device, 1, 1);
        SetParam(device, OutputGroup(0), outparam::kDelayOff, 1);
        SetParam(device, OutputGroup(1), outparam::kDelayOff, 1);
        SetParam(device, OutputGroup(1), outparam::kPhase, 100);
        const fs::path path = dir / "in.mode";
        // EXPECT is used because the function returns a path, and ASSERT works only in functions
        // that return void.
        EXPECT_TRUE(WriteModeFile(device, path.string()).ok());
        return path;
    }

    fs::path dir;
    // The argument form is output number, equals sign, measurement file.
    const std::string woofer = "1=" + WooferPath().string();
    const std::string partner = "2=" + PartnerPath().string();
};

TEST_F(CliSystem, AlignOfFlatOutputsPrintsTheNamedFields) {
    // Without a preset or a processor there are no stored crossovers to consult, so the frequency
    // has to come from --xover.
    const Result r =
        Cli({"align", "--output", woofer, "--output", partner, "--xover", "300", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["outputs"], nlohmann::json::array({1, 2}));
    EXPECT_DOUBLE_EQ(json["crossover_hz"].get<double>(), 300.0);
    // The partner arrives 3 ms later, so the earlier output 1 is the one to be delayed.
    EXPECT_EQ(json["delay"]["output"], 1);
    // The margin is one sample at 48 kHz, about 0.021 ms, because the delay is given in whole
    // samples.
    EXPECT_NEAR(json["delay"]["ms"].get<double>(), 3.0, 1.0 / 48.0);
    EXPECT_EQ(json["inverted"]["output"], 2);
    EXPECT_EQ(json["inverted"]["value"], true);
    EXPECT_GT(json["junction_loss_db"]["before"].get<double>(),
              json["junction_loss_db"]["after"].get<double>());
    // The delay and the inversion together must bring both outputs into phase at the crossover,
    // not merely reduce the loss.
    EXPECT_NEAR(json["phase_difference_deg"]["after"].get<double>(), 0.0, 5.0);
    EXPECT_TRUE(json.contains("runner_up"));
    EXPECT_EQ(json["written"], false);

    const Result text = Cli({"align", "--output", woofer, "--output", partner, "--xover", "300"});
    ASSERT_EQ(text.status, 0) << text.err;
    // 3 ms at 48 samples per ms are 144 samples.
    EXPECT_NE(text.out.find("delay CH 1 to 3.000 ms (144 samples), CH 2 inverted"),
              std::string::npos)
        << text.out;
}

TEST_F(CliSystem, AlignAppliedToAPresetThenPredictedAddsUp) {
    const fs::path in = WritePreset();
    const fs::path out = dir / "out.mode";
    // No --xover this time: the 300 Hz must be found in the preset's own filters. The result goes
    // to a second file, so in.mode can still serve below as the state before alignment.
    Result r = Cli({"align", "--preset", in.string(), "--output", woofer, "--output", partner,
                    "--apply", "--out", out.string(), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json aligned = nlohmann::json::parse(r.out);
    EXPECT_DOUBLE_EQ(aligned["crossover_hz"].get<double>(), 300.0);  // from the crossovers
    EXPECT_EQ(aligned["written"], true);

    r = Cli({"predict", "--preset", out.string(), "--output", woofer, "--output", partner, "--sum",
             "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json predicted = nlohmann::json::parse(r.out);
    EXPECT_NEAR(predicted["outputs"][0]["delay_ms"].get<double>(), 3.0, 1.0 / 48.0);
    EXPECT_EQ(predicted["outputs"][1]["inverted"], true);
    ASSERT_EQ(predicted["junctions"].size(), 1u);
    EXPECT_EQ(predicted["junctions"][0]["outputs"], nlohmann::json::array({1, 2}));
    // The same 0.5 dB limit is used from the other side for in.mode below, so the pair of checks
    // proves that the written settings made the difference.
    EXPECT_LT(predicted["junctions"][0]["loss_db"].get<double>(), 0.5);
    // The sum uses the same frequency grid as the outputs, with one magnitude for each frequency.
    EXPECT_EQ(predicted["frequencies_hz"].size(), predicted["sum"]["magnitude_db"].size());

    // Before the alignment the same junction cancels.
    r = Cli(
        {"predict", "--preset", in.string(), "--output", woofer, "--output", partner, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(nlohmann::json::parse(r.out)["junctions"][0]["loss_db"].get<double>(), 0.5);
}

TEST_F(CliSystem, RefusalsAndUsageErrors) {
    const std::string noPhase = "2=" + (kFixtures / "rta_w_L.txt").string();
    const fs::path in = WritePreset();
    // Outputs can be summed only if their phases are known, so a magnitude-only measurement is
    // refused with --sum. The status is 1 because the command line itself is valid.
    Result r =
        Cli({"predict", "--preset", in.string(), "--output", woofer, "--output", noPhase, "--sum"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no phase"), std::string::npos) << r.err;
    // Without --sum the phase-less output is shown.
    r = Cli({"predict", "--preset", in.string(), "--output", woofer, "--output", noPhase});
    EXPECT_EQ(r.status, 0) << r.err;
    // Align depends on phase throughout, so it refuses this file even though no sum is asked for.
    r = Cli({"align", "--output", woofer, "--output", noPhase, "--xover", "300"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no phase"), std::string::npos) << r.err;

    EXPECT_EQ(Cli({"align", "--output", woofer, "--output", partner}).status, 2);  // no --xover
    EXPECT_EQ(Cli({"align", "--output", woofer, "--xover", "300"}).status, 2);
    // Output 9 does not exist. The status is 2 and not 1 although x.txt is not created here, so
    // the number is checked before the file is opened.
    EXPECT_EQ(Cli({"align", "--output", "9=x.txt", "--output", partner, "--xover", "300"}).status,
              2);
    // The same output given twice leaves no pair to align.
    EXPECT_EQ(Cli({"align", "--output", woofer, "--output", "1=x.txt", "--xover", "300"}).status,
              2);
    // With neither a preset nor a processor, --apply has nowhere to write.
    EXPECT_EQ(
        Cli({"align", "--output", woofer, "--output", partner, "--xover", "300", "--apply"}).status,
        2);
    // A preset is there to read, but without --out there is no file for the changed copy, so this
    // is refused too.
    EXPECT_EQ(
        Cli({"align", "--preset", in.string(), "--output", woofer, "--output", partner, "--apply"})
            .status,
        2);
    EXPECT_EQ(Cli({"predict", "--output", woofer}).status, 2);  // no source
    // The arguments are fine and only the measurement is missing, hence status 1.
    r = Cli({"predict", "--preset", in.string(), "--output", "1=" + (dir / "none.txt").string()});
    EXPECT_EQ(r.status, 1);
}

TEST_F(CliSystem, AlignWritesTheDelayAndPhaseSwitchToTheProcessor) {
    sim::SimProcessorOptions options;
    options.learnDelay = 0ms;
    sim::SimProcessor processor(options);
    sim::SimHostOptions hostOptions;
    hostOptions.port = 0;
    // Declared after processor, so it is destroyed before the processor it was built on.
    sim::SimTcpHost host(processor, hostOptions);
    std::string error;
    ASSERT_TRUE(host.start(&error)) << error;
    const std::string target = "127.0.0.1:" + std::to_string(host.port());

    Result r = Cli({"--tcp", target, "--json", "align", "--output", woofer, "--output", partner,
                    "--xover", "300", "--apply"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["written"], true);
    // Read back through a fresh connection: what predict sees is what was written.
    r = Cli({"--tcp", target, "--json", "predict", "--output", woofer, "--output", partner});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json after = nlohmann::json::parse(r.out);
    // Turns the output number, which counts from 1, into an index into predict's array: output 1
    // is entry 0.
    const int delayed = json["delay"]["output"].get<int>() - 1;
    // Much tighter than the one-sample margin used elsewhere: both commands must describe the same
    // stored delay, so only floating-point rounding may separate them.
    EXPECT_NEAR(after["outputs"][delayed]["delay_ms"].get<double>(),
                json["delay"]["ms"].get<double>(), 1e-9);
    EXPECT_EQ(after["outputs"][1]["inverted"], json["inverted"]["value"]);
}

}  // namespace
}  // namespace dsptuner::cli
