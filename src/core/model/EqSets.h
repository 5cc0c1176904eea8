#pragma once

// The 16 EQ sets, one row each: where the set's band records lie, how many bands its editor
// shows, the processor parameters its coefficients go to, the bands of its flat reset (also the
// editor's default frequencies), and the names it goes by. Set 0/1 microphone A/B, 2/3 echo A/B,
// 4/5 reverb A/B, 6 music, 7..14 output channels 1..8, 15 recording.

#include <array>
#include <cstddef>
#include <span>

namespace dsptuner {

inline constexpr size_t kEqSetCount = 16;

struct EqSetInfo {
    size_t offset;         // of band 0 in the EqImage
    int slotCount;         // band records the set owns
    int editedBands;       // bands its EQ editor shows, and the bands re-sent after a copy into it
    int copyCount;         // records a copy may take from it (an output source always gives 13)
    int coefficientGroup;  // band b's coefficients are parameter (group, base + b)
    int coefficientBase;
    std::span<const int> resetFrequencies;  // flat reset, Q 1.41, PEQ, 0 dB
    const char* titleZh;                    // the curve editor's title
    const char* titleEn;
    const char* nameZh;  // in a preset comparison
    const char* nameEn;
};

namespace eqsets {
inline constexpr int kMicrophone[] = {25,   40,   63,   100,  160,  250,   400,  630,
                                      1000, 1600, 2500, 4000, 6300, 10000, 16000};
inline constexpr int kEffect[] = {50, 100, 200, 400, 800, 1600, 3200};
inline constexpr int kMusic[] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
inline constexpr int kOutput[] = {31,   62,   125,   250,   500,   1000, 2000,
                                  4000, 8000, 16000, 16000, 16000, 16000};
inline constexpr int kRecording[] = {50, 100, 200, 400, 800};
}  // namespace eqsets

// clang-format off
inline constexpr std::array<EqSetInfo, kEqSetCount> kEqSets = {{
    // offset slots edited copy group base reset list         editor title            comparison name
    {0,    15, 15, 15, 1,  18, eqsets::kMicrophone, "话筒A均衡", "Mic A EQ",    "话筒A",    "microphone A"},
    {105,  15, 15, 15, 1,  45, eqsets::kMicrophone, "话筒B均衡", "Mic B EQ",    "话筒B",    "microphone B"},
    {210,  7,  7,  7,  2,  0,  eqsets::kEffect,     "回声A均衡", "Echo A EQ",   "回声A",    "echo A"},
    {259,  7,  7,  7,  2,  14, eqsets::kEffect,     "回声B均衡", "Echo B EQ",   "回声B",    "echo B"},
    {308,  7,  7,  7,  3,  0,  eqsets::kEffect,     "混响A均衡", "Reverb A EQ", "混响A",    "reverb A"},
    {357,  7,  7,  7,  3,  12, eqsets::kEffect,     "混响B均衡", "Reverb B EQ", "混响B",    "reverb B"},
    {406,  11, 10, 10, 4,  0,  eqsets::kMusic,      "音乐均衡",  "Music EQ",    "音乐",     "music"},
    {483,  15, 13, 9,  5,  0,  eqsets::kOutput,     "通道1均衡", "CH1 EQ",      "通道1",    "output CH 1"},
    {588,  15, 13, 9,  6,  0,  eqsets::kOutput,     "通道2均衡", "CH2 EQ",      "通道2",    "output CH 2"},
    {693,  15, 13, 9,  7,  0,  eqsets::kOutput,     "通道3均衡", "CH3 EQ",      "通道3",    "output CH 3"},
    {798,  15, 13, 9,  8,  0,  eqsets::kOutput,     "通道4均衡", "CH4 EQ",      "通道4",    "output CH 4"},
    {903,  15, 13, 9,  9,  0,  eqsets::kOutput,     "通道5均衡", "CH5 EQ",      "通道5",    "output CH 5"},
    {1008, 15, 13, 9,  10, 0,  eqsets::kOutput,     "通道6均衡", "CH6 EQ",      "通道6",    "output CH 6"},
    {1113, 15, 13, 9,  11, 0,  eqsets::kOutput,     "通道7均衡", "CH7 EQ",      "通道7",    "output CH 7"},
    {1218, 15, 13, 9,  12, 0,  eqsets::kOutput,     "通道8均衡", "CH8 EQ",      "通道8",    "output CH 8"},
    {1323, 5,  5,  5,  13, 0,  eqsets::kRecording,  "录音均衡",  "Record EQ",   "录音输出", "recording"},
}};
// clang-format on

inline constexpr bool IsEqSet(int set) {
    return set >= 0 && set < static_cast<int>(kEqSetCount);
}

}  // namespace dsptuner
