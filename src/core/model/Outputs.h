#pragma once

// The eight speaker outputs as the pages see them: speaker positions, the three stereo pairs that
// can be linked, the link set of a channel, and the comparison and copy that make a pair equal.
//
// A linked pair must never drift apart, so every page that edits a channel's settings writes them
// to the whole link set; `ChannelSettingsEqual` and `CopyChannelSettings` work on the bytes that
// go to the processor, so a copy always leaves the two channels equal by that same comparison.
//
// Functions taking a ParamModel must be called with Device::mirrorMutex held; functions taking
// a Device take the lock themselves and must be called without it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/model/DeviceImage.h"
#include "core/model/Encoding.h"

namespace dsptuner {

class Device;

inline constexpr int kSpeakerPositionCount = 8;
inline constexpr int kPositionSub = 4;
inline constexpr int kPositionCentre = 5;
inline constexpr int kRecordingOutput = 8;  // compressor index of the recording output
inline constexpr int kChannelEditorBands = 13;

// Output channel parameters (group = channel + 5).
namespace outparam {
inline constexpr int kEqBypass = 15;
inline constexpr int kPosition = 16;
inline constexpr int kDelayMode = 17;
inline constexpr int kDelayTime = 18;
inline constexpr int kDelayOff = 19;
inline constexpr int kSendDirect = 20;  // 20..23: Direct, Reverb, Echo, Music
inline constexpr int kTrim = 24;
inline constexpr int kPhase = 25;
inline constexpr int kMute = 26;
inline constexpr int kCompressor = 27;
inline constexpr int kCompressorOff = 28;
inline constexpr int kLocationGain = 29;
}  // namespace outparam

inline constexpr int OutputGroup(int channel) {
    return channel + 5;
}
inline constexpr int OutputEqSet(int channel) {
    return channel + 7;
}

// The delay range the pages offer, in milliseconds.
inline constexpr double kMinDelayMs = 1.5;
inline constexpr double kMaxDelayMs = 100.0;

enum class PairLink : uint8_t { Front = 0, Side = 1, Back = 2 };
inline constexpr std::array<PairLink, 3> kPairLinks = {PairLink::Front, PairLink::Side,
                                                       PairLink::Back};

// The three link flags, kept as bytes 0..2 of the 8-byte "QtOption" setting.
struct PairLinkFlags {
    std::array<bool, 3> linked{true, true, true};
    bool operator[](PairLink pair) const { return linked[static_cast<size_t>(pair)]; }
    bool& operator[](PairLink pair) { return linked[static_cast<size_t>(pair)]; }
    bool operator==(const PairLinkFlags&) const = default;
};
// Bytes 0..2 (1 = linked); a shorter value leaves the missing flags linked.
PairLinkFlags DecodePairLinks(std::span<const uint8_t> option);
// Writes bytes 0..2 of `option` and leaves the rest alone.
void EncodePairLinks(const PairLinkFlags& flags, std::span<uint8_t> option);

bool ValidPosition(int position);
// The pair a position belongs to; none for SUB, CEN and codes outside 0..7.
std::optional<PairLink> PairOfPosition(int position);
// The other position of the pair; -1 for SUB, CEN and codes outside 0..7.
int PairPartner(int position);
// The two positions of a pair (left first).
std::array<int, 2> PairPositions(PairLink pair);

// The stored speaker position of a channel, as stored (it may lie outside 0..7).
int ChannelPosition(const ParamModel& model, int channel);

// `LinkedChannels`: the channel itself, and, when its position belongs to a pair whose flag is
// set, every channel carrying either position of the pair; in channel order.
std::vector<int> LinkedChannels(const ParamModel& model, int channel, const PairLinkFlags& flags);
// Every channel whose position belongs to `pair`, in channel order.
std::vector<int> ChannelsOfPair(const ParamModel& model, PairLink pair);

// The high-frequency delay pair index derived from band 13 of the channel's EQ set.
int HfDelayIndex(const ParamModel& model, int channel);

// `ChannelSettingsEqual`: sends, EQ bypass, delay mode, delay off, high-frequency delay index,
// delay time, compressor, compressor off and the 13 editor band records, compared as the bytes
// that go to the processor. Position, mute and phase are not compared.
bool ChannelSettingsEqual(const ParamModel& model, int a, int b);

// `CopyChannelSettings`: writes to `dst` every item in which it differs from `src`. Records and
// band records are copied verbatim, so the two channels compare equal afterwards.
void CopyChannelSettings(Device& device, int src, int dst);

// ---- Compressor sliders ----------------------------------------------------------------------

enum class CompressorControl { Threshold, Ratio, Attack, Release };

// The sliders' ranges, shared by every compressor layout (outputs, recording, music level).
inline constexpr double kCompressorThresholdMinDb = -60.0;
inline constexpr double kCompressorThresholdMaxDb = 0.0;
inline constexpr double kCompressorRatioMin = 1.0;
inline constexpr double kCompressorRatioMax = 30.0;
inline constexpr double kCompressorAttackMinMs = 1.0;
inline constexpr double kCompressorAttackMaxMs = 100.0;
inline constexpr double kCompressorReleaseMinMs = 1.0;
inline constexpr double kCompressorReleaseMaxMs = 1000.0;

struct CompressorPositions {
    int threshold = 0;  // dB, -60..0
    int ratio = 10;     // tenths, 10..300
    int attack = 1;     // ms, 1..100
    int release = 100;  // ms, 1..1000
    bool operator==(const CompressorPositions&) const = default;
};

// Slider positions of stored compressor values: rounded to nearest (a stored 29.99997 is 300),
// then clamped into the sliders' ranges.
CompressorPositions CompressorSliderPositions(const CompressorSettings& stored);

// The values a slider move sends: the stored values with the moved one replaced by its slider
// value. Attack and release travel as whole milliseconds, rounded from the stored floats; a
// stored value that is not finite or lies outside its slider's range is brought into it first.
CompressorSettings CompressorWithMoved(const CompressorSettings& stored, CompressorControl moved,
                                       int position);

// ---- Writes to a link set --------------------------------------------------------------------

// SetParam (channel + 5, param, value) for every channel of `channels`.
void SetParamForChannels(Device& device, std::span<const int> channels, int param, double value);
void SetCompressorForChannels(Device& device, std::span<const int> channels,
                              const CompressorSettings& settings);

// The pair-link flags the device holds (DeviceMirrors::pairLinks); the writes below follow them.
PairLinkFlags PairLinks(Device& device);
void SetPairLinks(Device& device, const PairLinkFlags& flags);
// `LinkedChannels` of `channel` under the device's own flags; empty for a channel outside 0..7.
std::vector<int> OutputLinkSet(Device& device, int channel);

// An edit of one output channel, written to its whole link set so a linked pair never drifts
// apart: the pages call these with the channel on screen and never expand the set themselves.
void SetOutputParam(Device& device, int channel, int param, double value);
void SetOutputCompressor(Device& device, int channel, const CompressorSettings& settings);
void SetOutputDelayMode(Device& device, int channel, int mode);
void SetOutputHfDelayCrossover(Device& device, int channel, int pair);
void SetOutputEqBand(Device& device, int channel, int band, int type, double frequencyHz,
                     double gainDb, double q);
// The flat reset, or the subwoofer reset for a channel placed at SUB, of every linked channel's
// EQ set.
void ResetOutputEq(Device& device, int channel);

// The delay time in milliseconds a slider/field value stands for, clamped to 1.5..100 ms; a value
// that is not a finite number reads as 0 and so becomes the minimum.
double ClampDelayMs(double ms);
// A stored delay as every page shows it: clamped as above, then rounded to the tenth of a
// millisecond (half away from zero), so a stored 1.396 ms reads "1.5ms" everywhere.
double DelayShownMs(double storedMs);
// Whether writing `ms` as the channel's delay would change what the processor holds.
bool DelayDiffers(const ParamModel& model, int channel, double ms);

}  // namespace dsptuner
