// The command table. To add a command: write its handler (declared in CommandHandlers.h), its
// argument and option lists, and one row below; parsing, usage errors and help follow from it.

#include "cli/Cli.h"
#include "cli/CommandHandlers.h"

namespace dsptuner::cli {
namespace {

constexpr std::string_view kFilterTypesHelp = R"(Filter types (TYPE is a code or a name):
  1  peq      peaking: GAIN boost or cut at FREQ, width Q
  2  lp       2nd-order low-pass with Q
  3  hp       2nd-order high-pass with Q
  4  ls       low shelf: GAIN below FREQ, slope Q
  5  hs       high shelf: GAIN above FREQ, slope Q
  6, 7        Chebyshev low-/high-pass, 2nd order, 0.1 dB ripple up to FREQ
  8, 9        low-/high-pass, Q = 1/sqrt(3) (Bessel)
  10, 11      1st-order low-/high-pass
  12, 13      low-/high-pass, Q = 1/sqrt(2) (Butterworth)
  14, 15      low-/high-pass, Q = 1
  16, 17      low-/high-pass, Q = 0.5
  18, 19      low-/high-pass, Q = 1.3066
  20, 21      low-/high-pass, Q = 0.5412
  0  allpass  all-pass (so is every code from 22 to 255); GAIN is ignored
Codes 2-21 use GAIN as a flat level; codes 6-21 have their own Q and ignore the one given.
Every computation runs at the processor's 48000 Hz.
)";

constexpr ArgumentSpec kFilterArguments[] = {
    {"TYPE", "filter type: a code 0-255 or peq, lp, hp, ls, hs, allpass (see below)"},
    {"GAIN", "gain in dB (e.g. -6, +4.5)"},
    {"FREQ", "centre or corner frequency in Hz, greater than 0"},
    {"Q", "quality factor, greater than 0"},
};

constexpr OptionSpec kBiquadOptions[] = {
    {"--level", "DB",
     "flat level of peaking (10^(DB/20)) and all-pass (10^(DB/40)) sections; default 0"},
};

constexpr std::string_view kBiquadDetails =
    R"(Output: the five coefficients of the section, normalised so that a0 = 1,
  H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2),
on one line in the order the processor takes them, each with 17 significant digits:
  a1 a2 b0 b1 b2
With --json, one object: {"type", "gainDb", "frequencyHz", "q", "levelDb", "sampleRateHz",
"a1", "a2", "b0", "b1", "b2"}.
)";

constexpr std::string_view kCurveDetails =
    R"(Output: the magnitude response in dB at the 512 points of the EQ editor's axis, one value
per line with 9 significant digits (every digit of a float). Point i lies at
18 Hz * (23000/18)^(i/512), from 18 Hz up to just below 23000 Hz. For a peaking band the point
under the centre frequency reads GAIN exactly, as the editor draws it on a 512-pixel plot.
Values lie within +-300 dB.
With --json, one object: {"type", "gainDb", "frequencyHz", "q", "axis": {"minHz", "maxHz",
"points"}, "frequenciesHz": [512 numbers], "valuesDb": [512 numbers]}.
)";

constexpr std::string_view kBiquadHelp[] = {kBiquadDetails, kFilterTypesHelp};
constexpr std::string_view kCurveHelp[] = {kCurveDetails, kFilterTypesHelp};

constexpr ArgumentSpec kHelpArguments[] = {
    {"COMMAND", "the command to explain"},
};

// clang-format off
constexpr CommandSpec kCommands[] = {
    {"biquad", CommandGroup::Offline, "coefficients a1 a2 b0 b1 b2 of one band or section",
     kFilterArguments, 4, kBiquadOptions,
     kBiquadHelp, RunBiquad},
    {"curve", CommandGroup::Offline, "512 dB values of one band on the EQ editor's axis",
     kFilterArguments, 4, {},
     kCurveHelp, RunCurve},
    {"help", CommandGroup::Help, "show the help of every command, or of one",
     kHelpArguments, 0, {},
     {}, RunHelp},
};
// clang-format on

}  // namespace

std::span<const CommandSpec> Commands() {
    return kCommands;
}

}  // namespace dsptuner::cli
