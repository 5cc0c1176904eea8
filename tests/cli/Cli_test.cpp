/*
 * Runs the offline commands biquad and curve, the help texts and the usage errors in process,
 * without a processor. Each test passes a command line through Cli() to RunCli and checks the exit
 * status and the text caught from the two output streams. Numbers() turns printed text back into
 * doubles, which are compared with closed-form results or with ComputeBiquad. Usage errors must
 * leave stdout empty, and help must leave stderr empty.
 */
#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/dsp/BandCurve.h"

namespace dsptuner::cli {
namespace {

// What one run gave. The two streams are kept apart because the tests also check that nothing
// lands on the wrong one.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// The arguments are views, so the strings behind them must live until the call returns; literals
// do, and so do the named strings in the tests.
Result Cli(std::vector<std::string_view> args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunCli(args, out, err);
    return {status, out.str(), err.str()};
}

// Splits at any white space, so it reads both the single line of biquad and the one value per line
// of curve. std::stod throws if a word does not start with a number, which fails the test.
std::vector<double> Numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> values;
    std::string word;
    while (in >> word) {
        values.push_back(std::stod(word));
    }
    return values;
}

// Counts line ends, so a last line without its newline is not counted. A count of 1 therefore also
// shows that the output ends properly.
size_t Lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A Butterworth low-pass at fs/4 has closed-form coefficients: a1 = 0, a2 = 3 − 2√2,
// b0 = b2 = 1 − 1/√2, b1 = 2·b0.
TEST(CliBiquadTest, PrintsTheFiveCoefficientsInProcessorOrder) {
    // At the 48000 Hz sample rate, 12000 Hz is fs/4. The expected line is about 0, 0.1716, 0.2929,
    // 0.5858, 0.2929, in the order a1 a2 b0 b1 b2.
    const Result r = Cli({"biquad", "12", "0", "12000", "1"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Lines(r.out), 1u);
    const std::vector<double> c = Numbers(r.out);
    ASSERT_EQ(c.size(), 5u);
    const double b0 = 1.0 - std::sqrt(0.5);
    EXPECT_NEAR(c[0], 0.0, 1e-15);
    EXPECT_NEAR(c[1], 3.0 - 2.0 * std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(c[2], b0, 1e-15);
    EXPECT_NEAR(c[3], 2.0 * b0, 1e-15);
    EXPECT_NEAR(c[4], b0, 1e-15);
}

// Seventeen digits round-trip: a script gets exactly what the processor would be sent.
TEST(CliBiquadTest, PrintsEveryDigit) {
    const Result r = Cli({"biquad", "peq", "-4.5", "1234.5", "2.7"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    const Biquad b = ComputeBiquad(FilterType::Peaking, -4.5, 1234.5, 2.7);
    // Compared without a tolerance: a value printed with too few digits would read back as a
    // different double.
    EXPECT_EQ(Numbers(r.out), (std::vector<double>{b.a1, b.a2, b.b0, b.b1, b.b2}));
}

TEST(CliBiquadTest, LevelScalesAPeakingBand) {
    // Three runs of the same band: without a level, with "--level=3" and with "--level 3". Both
    // spellings of the option must give identical numbers.
    const std::vector<double> plain = Numbers(Cli({"biquad", "1", "6", "1000", "1"}).out);
    const std::vector<double> level =
        Numbers(Cli({"biquad", "1", "6", "1000", "1", "--level=3"}).out);
    const std::vector<double> spaced =
        Numbers(Cli({"biquad", "1", "6", "1000", "1", "--level", "3"}).out);
    ASSERT_EQ(level.size(), 5u);
    // Index 2 is b0. A level of 3 dB multiplies it by 10^(3/20), about 1.41, since a gain on the
    // whole band scales the b coefficients.
    EXPECT_NEAR(level[2] / plain[2], std::pow(10.0, 3.0 / 20.0), 1e-12);
    EXPECT_EQ(level, spaced);
}

// The same line in several spellings: type names, explicit signs, options after the command,
// "--" before negative numbers, and a TCP target that an offline command does not need.
TEST(CliBiquadTest, AcceptsEquivalentSpellings) {
    // The reference line itself has "-6" without "--" before it, so a negative number must not be
    // taken for an option. The others must print the very same text; "--level 0" is a factor of 1
    // and changes nothing.
    const std::string expected = Cli({"biquad", "1", "-6", "1000", "1.41"}).out;
    const std::vector<std::vector<std::string_view>> lines = {
        {"biquad", "PEQ", "-6", "1000", "1.41"},
        {"biquad", "peq", "-6.0", "1e3", "+1.41"},
        {"biquad", "--", "1", "-6", "1000", "1.41"},
        {"--tcp", "127.0.0.1:4000", "biquad", "1", "-6", "1000", "1.41"},
        {"--trace", "biquad", "1", "-6", "1000", "1.41", "--level", "0"},
    };
    for (const auto& line : lines) {
        const Result r = Cli(line);
        EXPECT_EQ(r.status, kExitSuccess) << r.err;
        EXPECT_EQ(r.out, expected) << line[1];
    }
}

TEST(CliBiquadTest, JsonCarriesInputsAndCoefficients) {
    // --json stands after the command here and before it in the curve test; both places are
    // accepted.
    const Result r = Cli({"biquad", "--json", "3", "2", "500", "0.7"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    const Biquad b = ComputeBiquad(FilterType::HighPass, 2.0, 500.0, 0.7);
    // The expected text uses FormatDouble for the coefficients, so it holds the same digits as the
    // output. Comparing whole strings also fixes the order of the keys and the level of 0 when
    // none is given.
    const std::string expected = std::string("{\"type\":3,\"gainDb\":2,\"frequencyHz\":500,") +
                                 "\"q\":0.7,\"levelDb\":0,\"sampleRateHz\":48000," +
                                 "\"a1\":" + FormatDouble(b.a1) + ",\"a2\":" + FormatDouble(b.a2) +
                                 ",\"b0\":" + FormatDouble(b.b0) + ",\"b1\":" + FormatDouble(b.b1) +
                                 ",\"b2\":" + FormatDouble(b.b2) + "}\n";
    EXPECT_EQ(r.out, expected);
}

TEST(CliCurveTest, PrintsFiveHundredTwelveValuesOfTheEditorAxis) {
    // Put a Butterworth corner exactly on point 256 (the axis' geometric middle): −3.01 dB there.
    const float middleHz = FrequencyAxis().pointFrequencyHz(256);
    const std::string freq = FormatFloat(middleHz);
    const Result r = Cli({"curve", "12", "0", freq, "1"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    const std::vector<double> values = Numbers(r.out);
    ASSERT_EQ(values.size(), 512u);
    EXPECT_EQ(Lines(r.out), 512u);
    // At the corner a Butterworth filter passes half the power: 10·log10(0.5) is −3.0103 dB. The
    // tolerance of 1e-4 leaves room for rounding of the frequency and the curve values.
    EXPECT_NEAR(values[256], 10.0 * std::log10(0.5), 1e-4);
    EXPECT_NEAR(values[0], 0.0, 0.01);  // far below the corner
    EXPECT_LT(values[511], -30.0);      // far above it
}

TEST(CliCurveTest, PeakingCentrePointReadsTheGain) {
    const Result r = Cli({"curve", "1", "+7.5", "1000", "25"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    const std::vector<double> values = Numbers(r.out);
    ASSERT_EQ(values.size(), 512u);
    // 1000 Hz lies at x = 512·log10(1000/18)/log10(23000/18) = 287.6 on a 512-pixel plot.
    EXPECT_EQ(values[287], 7.5);
    // From point 288 on the curve must be lower, so the peak is not drawn twice.
    EXPECT_LT(*std::max_element(values.begin() + 288, values.end()), 7.5);
}

TEST(CliCurveTest, JsonHasAxisFrequenciesAndValues) {
    const Result r = Cli({"--json", "curve", "ls", "6", "200", "0.7"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    // rfind with position 0 looks for a match at the start and nowhere else, so this is a "starts
    // with" check. "ls" is type 4.
    EXPECT_EQ(r.out.rfind("{\"type\":4,\"gainDb\":6,\"frequencyHz\":200,\"q\":0.7,"
                          "\"axis\":{\"minHz\":18,\"maxHz\":23000,\"points\":512},"
                          "\"frequenciesHz\":[18,",
                          0),
              0u);
    const size_t values = r.out.find("\"valuesDb\":[");
    ASSERT_NE(values, std::string::npos);
    const size_t end = r.out.find(']', values);
    // 512 values have 511 commas between them. The count stops at the closing bracket, and the
    // next check makes sure that just the end of the object follows it.
    EXPECT_EQ(std::count(r.out.begin() + values, r.out.begin() + end, ','), 511);
    EXPECT_EQ(r.out.substr(end), "]}\n");
}

TEST(CliUsageTest, MistakesExitTwoWithOneLineOnStderr) {
    struct Case {
        std::vector<std::string_view> args;
        std::string_view message;
    };
    // Some of these pass a simple number parser and need a check of their own: "nan" and "inf" are
    // refused, "1000Hz" has text after the number, and 1e308 is a finite gain whose coefficients
    // are not usable. The global options are checked even for an offline command, and "--usb --tcp
    // h biquad" reports the clash, not the missing TYPE.
    const Case cases[] = {
        {{}, "dsptuner-cli: no command given"},
        {{"frobnicate"}, "dsptuner-cli: unknown command 'frobnicate'"},
        {{"biquad", "1", "six", "1000", "1"}, "biquad: GAIN must be a number, got 'six'"},
        {{"biquad", "1", "6", "1000Hz", "1"}, "biquad: FREQ must be a number, got '1000Hz'"},
        {{"biquad", "1", "6", "1000"}, "biquad: missing Q"},
        {{"curve"}, "curve: missing TYPE"},
        {{"biquad", "1", "6", "1000", "1", "2"}, "biquad: unexpected argument '2'"},
        {{"biquad", "1", "6", "1000", "1", "--gain", "3"}, "biquad: unknown option '--gain'"},
        {{"curve", "1", "6", "1000", "1", "--level", "3"}, "curve: unknown option '--level'"},
        {{"biquad", "1", "6", "1000", "1", "--level"}, "biquad: --level needs a value DB"},
        {{"biquad", "1", "6", "1000", "1", "--level", "x"}, "biquad: --level must be a number"},
        {{"biquad", "256", "6", "1000", "1"}, "biquad: TYPE must be a type code 0-255"},
        {{"biquad", "notch", "6", "1000", "1"}, "biquad: TYPE must be a type code 0-255"},
        {{"biquad", "1", "nan", "1000", "1"}, "biquad: GAIN must be a number, got 'nan'"},
        {{"biquad", "1", "inf", "1000", "1"}, "biquad: GAIN must be a number, got 'inf'"},
        {{"biquad", "1", "6", "0", "1"}, "biquad: FREQ must be greater than 0 Hz"},
        {{"curve", "1", "6", "1000", "-1"}, "curve: Q must be greater than 0"},
        {{"biquad", "1", "1e308", "1000", "1"}, "biquad: these values give coefficients that"},
        {{"--tcp", "host:0", "biquad", "1", "6", "1000", "1"}, "--tcp: the port must be"},
        {{"--tcp", ":30303", "biquad", "1", "6", "1000", "1"}, "--tcp: expected HOST or HOST:PORT"},
        {{"biquad", "1", "6", "1000", "1", "--tcp"}, "--tcp needs a value"},
        {{"--usb", "--tcp", "h", "biquad"}, "--usb and --tcp exclude each other"},
        {{"-x", "biquad"}, "dsptuner-cli: unknown option '-x'"},
        {{"help", "nothing"}, "help: unknown command 'nothing'"},
    };
    for (const Case& c : cases) {
        const Result r = Cli(c.args);
        // Names the failing case by its error text, since all cases share the checks below.
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.status, kExitUsage);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos);
        // The message may stand anywhere in the line, but the program's name has to come first.
        EXPECT_EQ(r.err.rfind("dsptuner-cli: ", 0), 0u);
        EXPECT_EQ(Lines(r.err), 1u);
    }
}

TEST(CliHelpTest, GlobalAndPerCommandHelp) {
    struct Case {
        std::vector<std::string_view> args;
        std::vector<std::string_view> mentions;
    };
    // The mentions are fragments, so the help can be reworded around them. "curve -h 1" lacks most
    // of its arguments and still succeeds: a request for help comes before the check for missing
    // values.
    const Case cases[] = {
        {{"--help"},
         {"biquad TYPE GAIN FREQ Q [--level DB]", "curve TYPE GAIN FREQ Q", "--tcp HOST[:PORT]",
          "--usb", "--json", "--trace", "Exit status"}},
        {{"help"}, {"Usage: dsptuner-cli [--tcp HOST[:PORT] | --usb]"}},
        {{"biquad", "--help"},
         {"Usage: dsptuner-cli [global options] biquad TYPE GAIN FREQ Q [--level DB]",
          "a1 a2 b0 b1 b2", "18, 19", "allpass"}},
        {{"curve", "-h", "1"},
         {"Usage: dsptuner-cli [global options] curve TYPE GAIN FREQ Q", "512"}},
        {{"help", "curve"}, {"Usage: dsptuner-cli [global options] curve TYPE GAIN FREQ Q"}},
        {{"--version"}, {"dsptuner-cli "}},
    };
    for (const Case& c : cases) {
        const Result r = Cli(c.args);
        // Help that was asked for is a result, not an error: status 0 and text on stdout, where it
        // can be piped. With no command at all, the test above expects status 2 and one line on
        // stderr.
        EXPECT_EQ(r.status, kExitSuccess);
        EXPECT_EQ(r.err, "");
        for (std::string_view mention : c.mentions) {
            EXPECT_NE(r.out.find(mention), std::string::npos) << c.args[0] << ": " << mention;
        }
    }
}

}  // namespace
}  // namespace dsptuner::cli
