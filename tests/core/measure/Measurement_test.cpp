/*
 * Checks the path of a measurement from file to curve: text, impulse text and WAV readers fill a
 * Measurement with rising frequencies, levels and optional phase, and the smoothing, target and
 * level functions then work on it. Real curves come from the fixture folder through Load, while
 * Synthetic makes curves whose right answers are known beforehand. The refusal tests feed broken
 * input and compare the line number and some words of the error. A reader that fails must leave
 * the caller's Measurement as it was.
 */
#include "core/measure/Measurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace dsptuner {
namespace {

// DSPTUNER_FIXTURE_DIR is a macro that the build has to define as a string.
const std::filesystem::path kFixtures =
    std::filesystem::path(DSPTUNER_FIXTURE_DIR) / "measurements";

// Uses EXPECT because ASSERT cannot return from a function with a result. After a failed load the
// test goes on with whatever m holds, so callers assert the size before they index.
Measurement Load(const std::string& name) {
    Measurement m;
    MeasurementError error;
    EXPECT_TRUE(LoadMeasurementFile(kFixtures / name, m, error)) << DescribeMeasurementError(error);
    return m;
}

TEST(MeasurementText, ReadsEverySharedRtaCurve) {
    for (const char* name :
         {"rta_sw.txt", "rta_w_L.txt", "rta_m_L.txt", "rta_c.txt", "rta_tw_L.txt"}) {
        SCOPED_TRACE(name);
        const Measurement m = Load(name);
        ASSERT_EQ(m.size(), 1286u);  // 96 points per octave, 4.4 Hz to 24 kHz
        EXPECT_FALSE(m.hasPhase());
        EXPECT_NEAR(m.frequencyHz.front(), 4.3945, 1e-9);
        EXPECT_GT(m.frequencyHz.back(), 23000.0);
        // The name is the file name without its four-character extension: "rta_sw.txt" gives
        // "rta_sw".
        EXPECT_EQ(m.name, std::string(name).substr(0, std::string(name).size() - 4));
        // Strictly rising frequencies are a rule of the type; equal neighbours would fail here
        // too.
        for (size_t i = 1; i < m.size(); ++i) {
            ASSERT_GT(m.frequencyHz[i], m.frequencyHz[i - 1]);
        }
    }
    // The subwoofer file's first point, as written.
    EXPECT_NEAR(Load("rta_sw.txt").magnitudeDb.front(), 57.607, 1e-9);
}

TEST(MeasurementText, AcceptsTheCommonTextForms) {
    struct Case {
        const char* what;
        const char* text;
        bool phase;
    };
    // The comma has two meanings. In "20,70.5,-10" it separates columns, but in "20;70,5" the
    // semicolon does that and the comma is the decimal mark, giving 70.5.
    const Case cases[] = {
        {"export as text, tabs, phase",
         "* Measurement data measured by a program\n* Freq(Hz)\tSPL(dB)\tPhase(degrees)\n"
         "20.000\t70.5\t-10.0\n1000.0\t72.25\t45.0\n20000\t68.0\t190.0\n",
         true},
        {"spaces and # comments", "# title\n# freq spl\n20  70.5\n1000   72.25\n20000 68\n", false},
        {"commas", "* c\n20,70.5,-10\n1000,72.25,45\n20000,68,190\n", true},
        {"semicolons with decimal commas", "20;70,5\n1000;72,25\n20000;68\n", false},
        {"FRD", "* FRD\n20 70.5 -10\n1000 72.25 45\n20000 68 190\r\n", true},
        {"CSV with a header", "frequency,spl,phase\n20,70.5,-10\n1000,72.25,45\n20000,68,190\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Measurement m;
        MeasurementError error;
        ASSERT_TRUE(ReadMeasurementText(c.text, m, error)) << DescribeMeasurementError(error);
        // Title, comment and header lines do not count as points, so each form yields the same
        // three.
        ASSERT_EQ(m.size(), 3u);
        EXPECT_DOUBLE_EQ(m.frequencyHz[1], 1000.0);
        EXPECT_DOUBLE_EQ(m.magnitudeDb[0], 70.5);
        EXPECT_DOUBLE_EQ(m.magnitudeDb[1], 72.25);
        EXPECT_EQ(m.hasPhase(), c.phase);
        // The texts with a third column end in a phase of 190 degrees, and 190 - 360 = -170.
        if (c.phase) {
            EXPECT_DOUBLE_EQ(m.phaseDeg[2], -170.0);  // wrapped into -180..180
        }
    }
}

TEST(MeasurementText, RefusesBrokenFilesNamingTheLine) {
    struct Case {
        const char* what;
        // A std::string, since the binary case contains a NUL and passes its length: six bytes of
        // "20 70\n" and four more make 10.
        std::string text;
        int line;
        const char* words;
    };
    // The first data line fixes the column count: after "20 70 1" a row of two is refused. One
    // header line is accepted before the data, a second one is not.
    const Case cases[] = {
        {"truncated last line", "* x\n20\t70\n1000\t71\n2000\t", 4, "2 columns expected"},
        {"wrong column count", "20 70 1\n1000 71\n", 2, "3 columns expected, found 2"},
        {"too many columns", "20 70 1 2\n", 1, "2 or 3 columns"},
        {"falling frequency", "20 70\n1000 71\n500 72\n", 3, "does not rise"},
        {"repeated frequency", "20 70\n20 71\n", 2, "does not rise"},
        {"NaN", "20 70\n1000 nan\n2000 71\n", 2, "not a finite number"},
        {"zero frequency", "0 70\n1000 71\n", 1, "greater than 0"},
        {"text after data", "20 70\nhello world\n", 2, "not a data line"},
        {"two headers", "a b\nc d\n20 70\n", 2, "not a data line"},
        {"empty", "", 0, "no data lines"},
        {"comments only", "* a\n# b\n\n", 0, "no data lines"},
        {"one point", "20 70\n", 0, "only one data line"},
        {"binary", std::string("20 70\n\x01\x02\0\x03", 10), 2, "binary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Measurement m;
        // A marker that a failed read must not overwrite.
        m.name = "kept";
        MeasurementError error;
        EXPECT_FALSE(ReadMeasurementText(c.text, m, error));
        EXPECT_EQ(error.line, c.line);
        EXPECT_NE(error.message.find(c.words), std::string::npos) << error.message;
        EXPECT_EQ(m.name, "kept");  // nothing half-read reaches the caller
    }
}

TEST(ImpulseResponse, TextAndWavGiveTheSameMagnitude) {
    const Measurement text = Load("w_L.ir-text.txt");
    const Measurement wav = Load("w_L.wav");
    ASSERT_TRUE(text.hasPhase());
    // The loop compares by index, so both files must give the same number of points.
    ASSERT_EQ(text.size(), wav.size());
    int compared = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const double f = text.frequencyHz[i];
        if (f < 20.0 || f > 20000.0) {
            continue;
        }
        ++compared;
        // The text export carries a data offset of 120 dB; the WAV is relative to full scale.
        ASSERT_NEAR(text.magnitudeDb[i] - 120.0, wav.magnitudeDb[i], 0.05) << f << " Hz";
    }
    // Guards the loop itself: if the range check skipped nearly every point, the comparison above
    // would pass without proving much.
    EXPECT_GT(compared, 900);
    // A woofer measured in a car: loud in its band, far down at the top.
    EXPECT_GT(MeanLevelDb(text, 50, 200), MeanLevelDb(text, 10000, 20000) + 10.0);
}

TEST(ImpulseResponse, RefusesBrokenImpulseTexts) {
    const std::string header =
        "* IR\n0.5 // Peak value before normalisation\n4 // Response length\n"
        "1.0E-5 // Sample interval (seconds)\n0.0 // Start time (seconds)\n* Data start\n";
    struct Case {
        const char* what;
        std::string text;
        int line;
        const char* words;
    };
    const Case cases[] = {
        {"truncated", header + "0.1\n0.2\n", 8, "response length says 4"},
        {"bad sample", header + "0.1\nx\n", 8, "one sample per line"},
        {"NaN sample", header + "0.1\nnan\n", 8, "not a finite number"},
        {"header without name", "* IR\n0.5\n* Data start\n0.1\n", 2, "// name"},
        {"no data start", "* IR\n1e-5 // Sample interval\n", 0, "Data start"},
        {"no interval", "* IR\n* Data start\n0.1\n", 0, "sample interval"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Measurement m;
        MeasurementError error;
        EXPECT_FALSE(ReadImpulseText(c.text, m, error));
        EXPECT_EQ(error.line, c.line);
        EXPECT_NE(error.message.find(c.words), std::string::npos) << error.message;
    }
}

TEST(ImpulseResponse, RefusesBrokenWavFiles) {
    std::ifstream in(kFixtures / "w_L.wav", std::ios::binary);
    // The empty braces make the end-of-stream iterator, so the whole file is read; binary mode
    // keeps its bytes untranslated.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // Also protects the begin() + 44 and begin() + 12 below, which would run past the end if the
    // file had not opened.
    ASSERT_GT(bytes.size(), 1000u);
    Measurement m;
    MeasurementError error;
    std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 44);
    EXPECT_FALSE(ReadImpulseWav(header, m, error));  // a header and no samples
    // The first 12 bytes keep the RIFF and WAVE marks, so the refusal has to come from what
    // follows, 188 bytes of 0x55 where chunks should be.
    std::vector<uint8_t> garbage(bytes.begin(), bytes.begin() + 12);
    garbage.resize(200, 0x55);
    EXPECT_FALSE(ReadImpulseWav(garbage, m, error));
    EXPECT_FALSE(error.message.empty());
    EXPECT_FALSE(ReadMeasurementBytes(std::vector<uint8_t>{0, 1, 2, 3, 0, 0}, "x", m, error));
    EXPECT_NE(error.message.find("binary"), std::string::npos);
}

TEST(MeasurementFile, ReadsAFileWithANonAsciiName) {
    const auto dir = std::filesystem::temp_directory_path() / "dsptuner-measure-测量";
    std::filesystem::create_directories(dir);
    const auto path = dir / u8"客厅 ü.txt";
    // Overwriting lets the test run again after a run that stopped before the folder was removed.
    std::filesystem::copy_file(kFixtures / "rta_c.txt", path,
                               std::filesystem::copy_options::overwrite_existing);
    Measurement m;
    MeasurementError error;
    ASSERT_TRUE(LoadMeasurementFile(path, m, error)) << DescribeMeasurementError(error);
    EXPECT_EQ(m.name, "客厅 ü");
    EXPECT_EQ(m.size(), 1286u);
    std::filesystem::remove_all(dir);
    // The file is gone now, and the failed load must leave the name from the earlier success in m.
    EXPECT_FALSE(LoadMeasurementFile(path, m, error));
    EXPECT_EQ(m.name, "客厅 ü");
}

// Builds a curve at 80 dB with 96 points per octave over ten octaves, from 20 Hz to 20 * 1024 =
// 20480 Hz. A bell 0.02 octaves in standard deviation is added at notchHz: notchDb of -20 gives a
// dip to about 60 dB, and 0 gives a flat line.
Measurement Synthetic(double notchHz, double notchDb) {
    Measurement m;
    for (int k = 0; k <= 96 * 10; ++k) {
        const double f = 20.0 * std::pow(2.0, k / 96.0);
        m.frequencyHz.push_back(f);
        const double octaves = std::log2(f / notchHz);
        m.magnitudeDb.push_back(80.0 + notchDb * std::exp(-octaves * octaves / (2 * 0.02 * 0.02)));
    }
    return m;
}

TEST(Smoothing, WidensWithTheFractionAndKeepsAFlatLineFlat) {
    const Measurement flat = Synthetic(1000.0, 0.0);
    const Measurement notch = Synthetic(1000.0, -20.0);
    const auto at1k = [](const Measurement& m) { return ResampleDb(m, std::vector{1000.0})[0]; };
    double previous = at1k(notch);
    EXPECT_NEAR(previous, 60.0, 0.5);  // 1000 Hz lies between two points
    // The fractions must run from narrow to wide, as each depth is compared with the one before
    // it.
    for (const char* text : {"1/48", "1/24", "1/12", "1/6", "1/3"}) {
        SCOPED_TRACE(text);
        const std::optional<double> fraction = ParseSmoothing(text);
        ASSERT_TRUE(fraction);
        const double depth = at1k(Smooth(notch, *fraction));
        EXPECT_GT(depth, previous);  // a wider average fills the notch more
        previous = depth;
        // Checks the points at both ends too, where the averaging window has fewer neighbours: the
        // level must not sag there.
        for (const double v : Smooth(flat, *fraction).magnitudeDb) {
            ASSERT_NEAR(v, 80.0, 1e-9);
        }
    }
    // "none" is a valid choice that parses to 0, unlike unknown text, which gives no value.
    EXPECT_EQ(ParseSmoothing("none"), 0.0);
    EXPECT_FALSE(ParseSmoothing("1/5"));
    EXPECT_FALSE(ParseSmoothing("x"));
}

TEST(Smoothing, ComplexSmoothingCancelsOppositePhases) {
    Measurement m;
    for (int k = 0; k < 200; ++k) {
        m.frequencyHz.push_back(100.0 * std::pow(2.0, k / 96.0));
        m.magnitudeDb.push_back(0.0);
        // Neighbours have equal size and opposite sign, +1 and -1, so a complex average nearly
        // cancels. A result below -20 dB means less than a tenth of the amplitude is left, while
        // averaging magnitudes ignores the sign and stays at 0 dB.
        m.phaseDeg.push_back(k % 2 == 0 ? 0.0 : 180.0);
    }
    const Measurement complex = Smooth(m, 1.0 / 6.0, SmoothingKind::Complex);
    const Measurement magnitude = Smooth(m, 1.0 / 6.0, SmoothingKind::Magnitude);
    // Point 100 lies in the middle, far from the ends; a sixth of an octave spans 16 points.
    EXPECT_LT(complex.magnitudeDb[100], -20.0);
    EXPECT_NEAR(magnitude.magnitudeDb[100], 0.0, 1e-9);
}

TEST(Targets, LevelShapeAndAlignment) {
    const Measurement m = Load("rta_m_L.txt");
    const double mean = MeanLevelDb(m, 150, 8000);
    std::string message;
    // One octave apart, so a tilt of -1 dB per octave must show as exactly 1 dB between
    // neighbours.
    const std::vector<double> at = {250.0, 500.0, 1000.0};
    const auto flat = TargetCurveDb(*ParseTargetSpec("flat", message), m, 150, 8000, at);
    for (const double v : flat) {
        EXPECT_NEAR(v, mean, 1e-9);
    }
    const auto tilt = TargetCurveDb(*ParseTargetSpec("tilt:-1", message), m, 150, 8000, at);
    EXPECT_NEAR(tilt[0] - tilt[1], 1.0, 1e-9);
    EXPECT_NEAR(tilt[1] - tilt[2], 1.0, 1e-9);
    const std::vector<double> bass = {25.0, 2000.0};
    // The 6 dB lift belongs to the bass below 80 Hz. 25 Hz lies well under that and 2000 Hz well
    // over it, and the 0.3 dB tolerance leaves room for a gradual transition.
    const auto house = TargetCurveDb(*ParseTargetSpec("tilt:0,6@80", message), m, 20, 8000, bass);
    EXPECT_NEAR(house[0] - house[1], 6.0, 0.3);
    // A target file is placed like the others: its mean over the range is the measurement's.
    Target file;
    file.kind = Target::Kind::File;
    // The file's own level of 80 dB must drop out, leaving the measurement's mean.
    file.curve = Synthetic(1000.0, 0.0);
    const auto fromFile = TargetCurveDb(file, m, 150, 8000, at);
    EXPECT_NEAR(fromFile[0], mean, 1e-6);
    // "tilt:-1,6" lacks the frequency that a bass lift needs. "tilt:-1,6@5" and "tilt:99" have an
    // accepted form, so it is their values that are refused.
    for (const char* bad : {"tilt:", "tilt:x", "tilt:-1,6", "tilt:-1,6@5", "tilt:99", "flat2"}) {
        EXPECT_FALSE(ParseTargetSpec(bad, message)) << bad;
    }
    // The level is set by the mean over the given range, so measuring that same range again must
    // return 75.
    EXPECT_NEAR(MeanLevelDb(AlignLevel(m, 150, 8000, 75.0), 150, 8000), 75.0, 1e-9);
}

}  // namespace
}  // namespace dsptuner
