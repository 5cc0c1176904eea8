#pragma once

// The PC's copy of the processor's parameter memory (DeviceImage) and EQ band memory (EqImage),
// and the model values the user interface works with.

#include <array>
#include <cstddef>
#include <cstdint>

namespace dsptuner {

inline constexpr size_t kDeviceImageSize = 3518;
inline constexpr size_t kEqBandAreaSize = 1358;
inline constexpr size_t kEqImageSize = 1420;  // band area plus extension bytes 1358..1419
inline constexpr size_t kLocationLevelsOffset = 1358;
inline constexpr size_t kLocationBlockOffset = 1390;
inline constexpr size_t kLocationBlockSize = 20;
inline constexpr size_t kBassBoostOffset = 1410;
inline constexpr size_t kLocateCodeOffset = 1414;

struct ParamModel {
    std::array<uint8_t, kDeviceImageSize> image{};
    std::array<uint8_t, kEqImageSize> eq{};
    int pitchPosition = 0;  // -5..+5
};

// Decodes the location block at EqImage 1390 into the model's location values.
void DecodeLocationBlock(ParamModel& model);

}  // namespace dsptuner
