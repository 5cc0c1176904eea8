#include "sim/SimMemory.h"

#include "core/model/DeviceImage.h"

namespace dsptuner::sim {

static_assert(kParamMemorySize == kDeviceImageSize);
static_assert(kEqMemorySize == kEqImageSize);

// The processor leaves the factory with the same image the tool holds before it has read one.
ParamMemory FactoryParamMemory() {
    ParamModel model;
    LoadDefaultImage(model);
    return model.image;
}

SettingsBlock FactorySettings() {
    SettingsBlock settings{};
    settings[5] = 99;  // microphone volume ceiling
    settings[6] = 99;  // music volume ceiling
    return settings;
}

std::optional<RecordLocation> FindRecord(std::span<const uint8_t, kParamMemorySize> memory,
                                         uint8_t group, uint8_t param) {
    size_t at = kParamAreaOffset;
    while (at + 3 <= memory.size()) {
        const uint8_t count = memory[at + 2];
        const size_t end = at + 3 + 4 * size_t{count};
        if (count == 0 || end > memory.size()) {
            return std::nullopt;
        }
        if (memory[at] == group && memory[at + 1] == param) {
            return RecordLocation{at + 3, count};
        }
        at = end;
    }
    return std::nullopt;
}

}  // namespace dsptuner::sim
