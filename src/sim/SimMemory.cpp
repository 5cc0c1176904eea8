#include "sim/SimMemory.h"

#include <algorithm>

namespace dsptuner::sim {

namespace {

// Runs of records: group, first param, last param, values per record. The parameter area is
// these runs back to back; it ends exactly at the end of the memory.
struct RecordRun {
    uint8_t group, firstParam, lastParam, count;
};

constexpr RecordRun kGroupRuns[] = {
    {1, 4, 17, 1},  {1, 33, 43, 1}, {1, 44, 44, 6}, {1, 60, 70, 1}, {1, 71, 71, 6},
    {2, 7, 13, 1},  {2, 21, 29, 1}, {3, 7, 11, 1},  {3, 19, 25, 1}, {4, 11, 13, 1},
    {4, 14, 14, 7}, {4, 15, 17, 1}, {4, 21, 37, 1}, {4, 39, 40, 1},
};
// Every output channel group (5..12) holds the same records.
constexpr RecordRun kOutputRuns[] = {
    {0, 15, 16, 1}, {0, 17, 17, 2}, {0, 18, 26, 1}, {0, 27, 27, 7}, {0, 28, 28, 1}, {0, 29, 29, 6},
};
constexpr RecordRun kTailRuns[] = {
    {13, 5, 9, 1},
    {13, 10, 10, 7},
    {13, 11, 12, 1},
    {14, 0, 11, 1},
};

size_t WriteRun(ParamMemory& memory, size_t at, const RecordRun& run, uint8_t group) {
    for (int param = run.firstParam; param <= run.lastParam; ++param) {
        memory[at] = group;
        memory[at + 1] = static_cast<uint8_t>(param);
        memory[at + 2] = run.count;
        at += 3 + 4 * size_t{run.count};
    }
    return at;
}

}  // namespace

// Stand-in until the model's factory-default image is available: the record layout with zero
// values, the pitch at its centre and the location block's reset bytes.
ParamMemory FactoryParamMemory() {
    ParamMemory memory{};
    size_t at = kParamAreaOffset;
    for (const RecordRun& run : kGroupRuns) {
        at = WriteRun(memory, at, run, run.group);
    }
    for (uint8_t group = 5; group <= 12; ++group) {
        for (const RecordRun& run : kOutputRuns) {
            at = WriteRun(memory, at, run, group);
        }
    }
    for (const RecordRun& run : kTailRuns) {
        at = WriteRun(memory, at, run, run.group);
    }
    if (auto pitch = FindRecord(memory, 4, 21)) {
        memory[pitch->valueOffset + 3] = 5;
    }
    constexpr uint8_t kLocationReset[20] = {0x04, 0x04, 0x00, 0x00, 0x8A, 0x0A, 0x00,
                                            0x0A, 0x0A, 0x0A, 0x8A, 0x8A, 0x00, 0x8A,
                                            0x0A, 0x8A, 0x85, 0x00, 0x05, 0x00};
    std::copy(std::begin(kLocationReset), std::end(kLocationReset), memory.begin() + 1390);
    return memory;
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
