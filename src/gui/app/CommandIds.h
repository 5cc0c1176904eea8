#pragma once

// Command and control ids of the main window. They double as the control ids of the ribbon
// widgets and key the language routine and the tests.

namespace dsptuner::cmd {

// Application menu and accelerators.
inline constexpr int kOpen = 57601;
inline constexpr int kSave = 57603;
inline constexpr int kExit = 57665;
inline constexpr int kAbout = 57664;
inline constexpr int kRecentFirst = 57616;  // the recent documents, one id each

// Tab-row buttons.
inline constexpr int kConnectIp = 32938;
inline constexpr int kReadAgain = 32939;  // reads everything again over the open link
inline constexpr int kFeatures = 32887;
inline constexpr int kInputSource = 32922;
inline constexpr int kMachineReset = 32811;
inline constexpr int kRemoteLearning = 32812;
inline constexpr int kLanguageToggle = 32805;
inline constexpr int kHomeAutomation = 32771;
inline constexpr int kVenue = 32990;  // the Venue window (every room of a venue file)

// Mode and preset commands (Input; Output).
inline constexpr int kLoadModeIn = 32815;
inline constexpr int kLoadModeOut = 32900;
inline constexpr int kSaveModeIn = 32819;
inline constexpr int kSaveModeOut = 32904;
inline constexpr int kLoadModeItem0 = 32910;  // ..32913 = M1..M4
inline constexpr int kSaveModeItem0 = 32914;  // ..32917
inline constexpr int kLoadFileIn = 32827;
inline constexpr int kLoadFileOut = 32881;
inline constexpr int kSaveFileIn = 32828;
inline constexpr int kSaveFileOut = 32882;

// Noise gate and pitch (Input; Output).
inline constexpr int kNoiseGateLabelIn = 32842;
inline constexpr int kNoiseGateLabelOut = 32878;
inline constexpr int kNoiseGateIn = 32846;
inline constexpr int kNoiseGateOut = 32879;
inline constexpr int kPitchIn = 32841;
inline constexpr int kPitchOut = 32880;

// Status bar.
inline constexpr int kConnectionPane = 120;
inline constexpr int kModePane = 121;
inline constexpr int kEqBypass = 1121;
inline constexpr int kEqReset = 1122;

}  // namespace dsptuner::cmd
