#pragma once

// The range of every single-value parameter a page edits, as that page's control allows it:
// what a command line `set`, a venue's `set` or any other writer that takes a number from outside
// checks before it sends. Parameters no page edits as a plain number have no range here; their
// encoding alone limits them.

#include <optional>
#include <string>

namespace dsptuner {

struct ParamRange {
    double minimum;
    double maximum;
    const char* unit;  // "", "%", "ms", "dB", "Hz"

    bool contains(double value) const { return value >= minimum && value <= maximum; }
};

// The range of (group, param) in the units SetParam takes (percent for a centi value,
// milliseconds for a delay, ...), or none. Output channels share one range per parameter.
std::optional<ParamRange> ParamValueRange(int group, int param);

// "0 to 100 %", "1.5 to 100 ms": the range as an error message words it.
std::string DescribeParamRange(const ParamRange& range);

}  // namespace dsptuner
