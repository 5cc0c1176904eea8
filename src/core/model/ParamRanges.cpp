#include "core/model/ParamRanges.h"

#include <cstdio>

#include "core/model/Outputs.h"
#include "core/model/ParamTable.h"

namespace dsptuner {
namespace {

struct RangeRow {
    int group;  // 0: every output channel (groups 5..12)
    int firstParam;
    int lastParam;
    ParamRange range;
};

constexpr ParamRange kSwitch{0, 1, ""};
constexpr ParamRange kPercent{0, 100, "%"};
constexpr ParamRange kVolume{0, 99, ""};  // the control surface's volume sliders
constexpr ParamRange kPredelay{2, 200, "ms"};

// The pages' own ranges, group by group.
constexpr RangeRow kRanges[] = {
    // Microphones: input volumes and noise gates, ducking, the two volumes and their mutes,
    // the EQ bypasses and the shares of the inputs in each channel.
    {1, 4, 11, kPercent},
    {1, 12, 12, kSwitch},
    {1, 13, 13, kPercent},
    {1, 14, 14, kVolume},
    {1, 15, 15, kPercent},
    {1, 16, 16, kVolume},
    {1, 17, 17, kPercent},
    {1, 33, 33, kSwitch},
    {1, 34, 37, kPercent},
    {1, 43, 43, kSwitch},
    {1, 60, 60, kSwitch},
    {1, 61, 64, kPercent},
    {1, 70, 70, kSwitch},
    // Echo A (7..13) and B (21..27), the echo volume and mute.
    {2, 7, 8, kSwitch},
    {2, 9, 9, kPercent},
    {2, 10, 10, kPredelay},
    {2, 11, 11, {160, 260, "ms"}},
    {2, 12, 12, {40, 100, "%"}},
    {2, 13, 13, {20, 90, "%"}},
    {2, 21, 22, kSwitch},
    {2, 23, 23, kPercent},
    {2, 24, 24, kPredelay},
    {2, 25, 25, {160, 260, "ms"}},
    {2, 26, 26, {40, 100, "%"}},
    {2, 27, 27, {20, 90, "%"}},
    {2, 28, 28, kVolume},
    {2, 29, 29, kPercent},
    // Reverb A (7..11) and B (19..23), the reverb volume and mute.
    {3, 7, 7, kSwitch},
    {3, 8, 8, kPercent},
    {3, 9, 9, kPredelay},
    {3, 10, 11, kPercent},
    {3, 19, 19, kSwitch},
    {3, 20, 20, kPercent},
    {3, 21, 21, kPredelay},
    {3, 22, 23, kPercent},
    {3, 24, 24, kVolume},
    {3, 25, 25, kPercent},
    // Music: EQ bypass, volume, mute, the automatic level switch, noise gate, source and its
    // levels, the bass delay and gain.
    {4, 11, 11, kSwitch},
    {4, 12, 12, kVolume},
    {4, 13, 13, kPercent},
    {4, 15, 15, kSwitch},
    {4, 22, 22, kPercent},
    {4, 23, 23, {0, 13, ""}},
    {4, 24, 37, kPercent},
    {4, 39, 39, {0, 20, "ms"}},
    {4, 40, 40, {0, 300, "%"}},
    // Every output channel.
    {0, 15, 15, kSwitch},
    {0, 16, 16, {0, 7, ""}},
    {0, 18, 18, {kMinDelayMs, kMaxDelayMs, "ms"}},
    {0, 19, 19, kSwitch},
    {0, 20, 23, kPercent},
    {0, 25, 25, {-100, 100, "%"}},
    {0, 26, 26, kPercent},
    {0, 28, 28, kSwitch},
    // Recording output.
    {13, 5, 5, kSwitch},
    {13, 6, 9, kPercent},
    {13, 11, 11, kSwitch},
    {13, 12, 12, kPercent},
    // Exciter.
    {14, 0, 0, {70, 450, "Hz"}},
    {14, 1, 1, {0, 12, "dB"}},
    {14, 2, 2, {800, 5000, "Hz"}},
    {14, 3, 3, {0, 12, "dB"}},
    {14, 4, 4, {3200, 18000, "Hz"}},
    {14, 5, 5, {0, 12, "dB"}},
    {14, 6, 9, kPercent},
    {14, 10, 11, kSwitch},
};

bool IsOutputGroup(int group) {
    return group >= static_cast<int>(kOutputGroupFirst) &&
           group < static_cast<int>(kOutputGroupFirst + kOutputChannelCount);
}

}  // namespace

std::optional<ParamRange> ParamValueRange(int group, int param) {
    const int rowGroup = IsOutputGroup(group) ? 0 : group;
    for (const RangeRow& row : kRanges) {
        if (row.group == rowGroup && param >= row.firstParam && param <= row.lastParam) {
            return row.range;
        }
    }
    return std::nullopt;
}

std::string DescribeParamRange(const ParamRange& range) {
    char text[80];
    std::snprintf(text, sizeof text, "%g to %g%s%s", range.minimum, range.maximum,
                  *range.unit != '\0' && *range.unit != '%' ? " " : "", range.unit);
    return text;
}

}  // namespace dsptuner
