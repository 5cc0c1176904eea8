#pragma once

// The microphone and effects page's tables, shared by its two source files: the effect rows
// and their parameters, the three subjects the page edits, the input controls' parameters and
// control ids.

#include <QColor>
#include <QRgb>

#include "gui/pages/MicEffectsPage.h"

namespace dsptuner::mic_effects {

inline constexpr int kDialogId = 313;

enum class RowKind { Percent, Milliseconds, ReverbTime, Shift };

struct EffectRow {
    const char* zh;
    const char* en;
    int groupA, paramA;
    int groupB, paramB;
    int minimum, maximum;
    RowKind kind;
};

// Reverb time rows write the same value to two parameters: the second is param + 1.
inline const EffectRow kRows[MicEffectsPage::kEffectRows] = {
    {"混响电平", "Reverb Level", 3, 8, 3, 20, 0, 100, RowKind::Percent},
    {"混响预延时", "Reverb Predelay", 3, 9, 3, 21, 2, 200, RowKind::Milliseconds},
    {"混响时长", "Reverb Time", 3, 10, 3, 22, 0, 100, RowKind::ReverbTime},
    {"回声电平", "Echo Level", 2, 9, 2, 23, 0, 100, RowKind::Percent},
    {"回声预延时", "Echo Predelay", 2, 10, 2, 24, 2, 200, RowKind::Milliseconds},
    {"回声间隔", "Echo Time", 2, 11, 2, 25, 160, 260, RowKind::Milliseconds},
    {"回声起始音量", "Echo Start Vol", 2, 12, 2, 26, 40, 100, RowKind::Percent},
    {"回声衰减比例", "Echo Vol Decay", 2, 13, 2, 27, 20, 90, RowKind::Percent},
    {"话筒移频", "Shift Frequency", 0, 0, 0, 0, 1, 8, RowKind::Shift},
};

struct Subject {
    int eqSet;
    int bypassGroup, bypassParam;
    QRgb previewColour;
    QColor bandListText;
    QColor paramListText;
};

inline const Subject kSubjects[3] = {
    {0, 1, 33, 0xFF00C8FF, QColor(0, 200, 255), QColor(0, 200, 255)},
    {1, 1, 60, 0xFF00DC00, QColor(0, 220, 0), QColor(0, 255, 0)},
    {6, 4, 11, 0xFF646464, QColor(255, 200, 0), QColor(0, 255, 0)},
};

inline const QColor kListBackground(20, 20, 20);

inline const char* const kFormats[] = {"STEREO",   "AC3",    "DTS",    "DTS-CD",      "E-AC3",
                                       "DOLBY-HD", "DTS-HR", "DTS-HD", "LPCM MultiCh"};

// Input i's noise gate, volume and mode parameters (group 1).
inline constexpr int kGateParam[2] = {8, 9};
inline constexpr int kVolumeParam[2] = {4, 5};
inline constexpr int kModeParamA[2] = {34, 35};
inline constexpr int kModeParamB[2] = {61, 62};

inline constexpr int kGateSliderIds[2] = {1052, 1053};
inline constexpr int kGateTextIds[2] = {1152, 1154};
inline constexpr int kVolumeSliderIds[2] = {1056, 1057};
inline constexpr int kVolumeTextIds[2] = {1160, 1162};
inline constexpr int kModeIds[4] = {1190, 1191, 1192, 1193};
inline constexpr int kMeterIds[MicEffectsPage::kMeterCount] = {1170, 1171, 1172, 1173, 1168, 1169};

}  // namespace dsptuner::mic_effects
