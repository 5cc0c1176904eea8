#pragma once

// Sizes, addresses and factory contents of the simulated processor's memories.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace dsptuner::sim {

inline constexpr size_t kParamMemorySize = 3518;  // the processor's parameter memory
inline constexpr size_t kEqMemorySize = 1420;     // band area plus extension bytes 1358..1419
inline constexpr size_t kParamAreaOffset = 1422;  // first ParamRecord
inline constexpr size_t kSettingsSize = 14;
inline constexpr size_t kRemoteTableSize = 30;
inline constexpr size_t kHomeMemorySize = 6860;
inline constexpr size_t kStatusSize = 30;
inline constexpr size_t kModeCount = 4;
inline constexpr size_t kMaxBlock = 56;  // data bytes in one block read or write
inline constexpr int kRemoteKeyCount = 25;

using ParamMemory = std::array<uint8_t, kParamMemorySize>;
using SettingsBlock = std::array<uint8_t, kSettingsSize>;
using RemoteTable = std::array<uint8_t, kRemoteTableSize>;
using HomeMemory = std::array<uint8_t, kHomeMemorySize>;
using StatusBlock = std::array<uint8_t, kStatusSize>;

// The parameter memory a new processor leaves the factory with. Its first kEqMemorySize bytes
// are the factory EQ memory.
ParamMemory FactoryParamMemory();

// Ceilings 99, everything else zero.
SettingsBlock FactorySettings();

// Where a record's values live in the parameter area, found by walking the records from
// kParamAreaOffset. The walk stops at the first record that would run past the end of the memory
// (the memory can hold anything a block write put there), so a damaged area hides the records
// behind the damage instead of sending a write astray.
struct RecordLocation {
    size_t valueOffset;  // first value byte
    uint8_t count;       // number of 4-byte values
};
std::optional<RecordLocation> FindRecord(std::span<const uint8_t, kParamMemorySize> memory,
                                         uint8_t group, uint8_t param);

}  // namespace dsptuner::sim
