/*
 * Edits, compares and copies the settings of output channels, and applies an edit to all channels
 * linked with the one being edited. A channel's speaker position decides its pair; if that pair's
 * flag is set, OutputLinkSet returns each channel carrying either position, and the SetOutput
 * functions write to them one by one. Functions taking a ParamModel rely on the caller holding
 * mirrorMutex, while those taking a Device lock it briefly to read and release it before calling
 * the parameter writers.
 */
#include "core/model/Outputs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/Device.h"
#include "core/model/ParamWrites.h"

namespace dsptuner {
namespace {

bool ValidChannel(int channel) {
    return channel >= 0 && channel < static_cast<int>(kOutputChannelCount);
}

// Single-value parameters compared and copied, in the order the copy writes them.
constexpr int kCopiedSingleValues[] = {outparam::kSendDirect,     outparam::kSendDirect + 1,
                                       outparam::kSendDirect + 2, outparam::kSendDirect + 3,
                                       outparam::kEqBypass,       outparam::kDelayOff};

// Compares the stored bytes rather than decoded values, so two records count as the same only if
// they match bit for bit.
bool SameRecord(const ParamModel& model, int a, int b, int param) {
    const auto ra = RecordValues(model, OutputGroup(a), param);
    const auto rb = RecordValues(model, OutputGroup(b), param);
    return ra.size() == rb.size() && std::equal(ra.begin(), ra.end(), rb.begin());
}

bool SameBand(const ParamModel& model, int a, int b, int band) {
    const auto pa = EqBandAddress(OutputEqSet(a), band);
    const auto pb = EqBandAddress(OutputEqSet(b), band);
    return pa && pb &&
           std::memcmp(model.eq.data() + *pa, model.eq.data() + *pb, kEqBandRecordSize) == 0;
}

// Copies one record of `src` to `dst` verbatim, with its model value.
void CopyRecord(Device& device, int src, int dst, int param) {
    // Bytes and value are taken under one lock so that they belong to the same state, and kept in
    // locals because the lock must be released before SetParamRaw takes the device.
    std::vector<uint8_t> bytes;
    std::optional<double> value;
    {
        std::lock_guard lock(device.mirrorMutex);
        const auto record = RecordValues(device.mirrors.model, OutputGroup(src), param);
        bytes.assign(record.begin(), record.end());
        value = device.mirrors.model.value(OutputGroup(src), param);
    }
    // An empty record means the source has nothing to copy, so the destination is left alone.
    if (bytes.empty()) {
        return;
    }
    SetParamRaw(device, OutputGroup(dst), param, bytes);
    if (value) {
        std::lock_guard lock(device.mirrorMutex);
        device.mirrors.model.setValue(OutputGroup(dst), param, *value);
    }
}

}  // namespace

// Nonzero means linked: a byte of 7 reads as true and goes back as 1 through EncodePairLinks. If
// the option is shorter than the flags, the remaining ones keep their initial state.
PairLinkFlags DecodePairLinks(std::span<const uint8_t> option) {
    PairLinkFlags flags;
    for (size_t i = 0; i < flags.linked.size() && i < option.size(); ++i) {
        flags.linked[i] = option[i] != 0;
    }
    return flags;
}

// Stops at the shorter of the two, so option bytes beyond the flags keep their contents.
void EncodePairLinks(const PairLinkFlags& flags, std::span<uint8_t> option) {
    for (size_t i = 0; i < flags.linked.size() && i < option.size(); ++i) {
        option[i] = flags.linked[i] ? 1 : 0;
    }
}

bool ValidPosition(int position) {
    return position >= 0 && position < kSpeakerPositionCount;
}

// Positions 4 and 5 belong to no pair, and neither does a value out of range, such as the -1
// ChannelPosition returns.
std::optional<PairLink> PairOfPosition(int position) {
    switch (position) {
        case 0:
        case 1:
            return PairLink::Front;
        case 2:
        case 3:
            return PairLink::Side;
        case 6:
        case 7:
            return PairLink::Back;
        default:
            return std::nullopt;
    }
}

// The two positions of a pair are an even number and the odd one after it, so 2 gives 3 and 7
// gives 6. The pair test must come first, since parity alone would also pair 4 with 5.
int PairPartner(int position) {
    if (!PairOfPosition(position)) {
        return -1;
    }
    return position % 2 == 0 ? position + 1 : position - 1;
}

// Back leaves the switch and shares the final return, so every path returns a pair.
std::array<int, 2> PairPositions(PairLink pair) {
    switch (pair) {
        case PairLink::Front:
            return {0, 1};
        case PairLink::Side:
            return {2, 3};
        case PairLink::Back:
            break;
    }
    return {6, 7};
}

// Returns -1 both for an invalid channel and for one whose position has no value in the model;
// callers treat either as unpaired.
int ChannelPosition(const ParamModel& model, int channel) {
    if (!ValidChannel(channel)) {
        return -1;
    }
    return SaturatingInt(model.value(OutputGroup(channel), outparam::kPosition).value_or(-1));
}

// An invalid channel gives an empty set, so loops over it write nothing. An unpaired or unlinked
// channel gives itself alone. With Front linked and the channel at position 1, the set is each
// channel at position 0 or 1, including itself.
std::vector<int> LinkedChannels(const ParamModel& model, int channel, const PairLinkFlags& flags) {
    if (!ValidChannel(channel)) {
        return {};
    }
    const int position = ChannelPosition(model, channel);
    const auto pair = PairOfPosition(position);
    if (!pair || !flags[*pair]) {
        return {channel};
    }
    return ChannelsOfPair(model, *pair);
}

// Several channels may carry the same position and all are kept: if only channels 0, 1 and 2 hold
// positions 0, 1 and 0 of the front pair, the result is 0, 1, 2.
std::vector<int> ChannelsOfPair(const ParamModel& model, PairLink pair) {
    std::vector<int> channels;
    const auto positions = PairPositions(pair);
    for (int c = 0; c < static_cast<int>(kOutputChannelCount); ++c) {
        const int p = ChannelPosition(model, c);
        if (p == positions[0] || p == positions[1]) {
            channels.push_back(c);
        }
    }
    return channels;
}

// The index is not stored as such but recovered from the frequency of band 13, which must equal a
// table entry exactly. 0 therefore means either the first pair or no match.
int HfDelayIndex(const ParamModel& model, int channel) {
    const auto band = ReadEqBand(model, OutputEqSet(channel), 13);
    for (int pair = 0; band && pair < kHfDelayPairCount; ++pair) {
        if (band->frequencyHz == HfDelayLowHz(pair)) {
            return pair;
        }
    }
    return 0;
}

// Covers the same items CopyChannelSettings copies, so a setting added to one must be added to the
// other. The speaker position is not among them: channels at different positions can be equal.
bool ChannelSettingsEqual(const ParamModel& model, int a, int b) {
    if (!ValidChannel(a) || !ValidChannel(b)) {
        return false;
    }
    for (int param : kCopiedSingleValues) {
        if (!SameRecord(model, a, b, param)) {
            return false;
        }
    }
    if (model.delayModes[static_cast<size_t>(a)] != model.delayModes[static_cast<size_t>(b)] ||
        HfDelayIndex(model, a) != HfDelayIndex(model, b) ||
        !SameRecord(model, a, b, outparam::kDelayTime) ||
        !SameRecord(model, a, b, outparam::kCompressor) ||
        !SameRecord(model, a, b, outparam::kCompressorOff)) {
        return false;
    }
    for (int band = 0; band < kChannelEditorBands; ++band) {
        if (!SameBand(model, a, b, band)) {
            return false;
        }
    }
    return true;
}

// Writes only what differs, so copying between equal channels sends nothing. Each step compares
// again just before it writes, and therefore sees what earlier steps changed in the destination.
void CopyChannelSettings(Device& device, int src, int dst) {
    if (!ValidChannel(src) || !ValidChannel(dst) || src == dst) {
        return;
    }
    // The lock ends when the helper returns, leaving the mutex free for the write that follows.
    auto differs = [&](auto&& same) {
        std::lock_guard lock(device.mirrorMutex);
        return !same(device.mirrors.model);
    };
    for (int param : kCopiedSingleValues) {
        if (differs([&](const ParamModel& m) { return SameRecord(m, src, dst, param); })) {
            CopyRecord(device, src, dst, param);
        }
    }
    // Index and mode are compared under one lock, so both differences refer to the state before
    // either write.
    int srcIndex = 0, srcMode = 0;
    bool indexDiffers = false, modeDiffers = false;
    {
        std::lock_guard lock(device.mirrorMutex);
        const ParamModel& m = device.mirrors.model;
        srcIndex = HfDelayIndex(m, src);
        srcMode = m.delayModes[static_cast<size_t>(src)];
        indexDiffers = srcIndex != HfDelayIndex(m, dst);
        modeDiffers = srcMode != m.delayModes[static_cast<size_t>(dst)];
    }
    if (indexDiffers) {
        SetHfDelayCrossover(device, dst, srcIndex);
    }
    if (modeDiffers) {
        SetDelayMode(device, dst, srcMode);
    }
    // Compared after the crossover and mode writes, so the source is matched against whatever
    // those left in the destination's delay record.
    if (differs(
            [&](const ParamModel& m) { return SameRecord(m, src, dst, outparam::kDelayTime); })) {
        CopyRecord(device, src, dst, outparam::kDelayTime);
    }
    if (differs(
            [&](const ParamModel& m) { return SameRecord(m, src, dst, outparam::kCompressor); })) {
        CopyRecord(device, src, dst, outparam::kCompressor);
        // CopyRecord carries over the bytes and the single value only. The compressor settings are
        // also held decoded per channel and must follow, or the model would go on reporting the
        // old ones.
        std::lock_guard lock(device.mirrorMutex);
        device.mirrors.model.compressors[static_cast<size_t>(dst)] =
            device.mirrors.model.compressors[static_cast<size_t>(src)];
    }
    if (differs([&](const ParamModel& m) {
            return SameRecord(m, src, dst, outparam::kCompressorOff);
        })) {
        CopyRecord(device, src, dst, outparam::kCompressorOff);
    }
    for (int band = 0; band < kChannelEditorBands; ++band) {
        // The record is copied to a local because the lock has to end before SetEqBandRecord; for
        // an equal band, continue releases it as well.
        EqBandRecord record{};
        {
            std::lock_guard lock(device.mirrorMutex);
            const ParamModel& m = device.mirrors.model;
            if (SameBand(m, src, dst, band)) {
                continue;
            }
            const auto address = EqBandAddress(OutputEqSet(src), band);
            std::memcpy(record.data(), m.eq.data() + *address, record.size());
        }
        SetEqBandRecord(device, OutputEqSet(dst), band, record);
    }
}

CompressorPositions CompressorSliderPositions(const CompressorSettings& stored) {
    CompressorPositions p;
    p.threshold = std::clamp(SaturatingInt(stored.threshold), -60, 0);
    p.ratio = std::clamp(SaturatingInt(stored.ratio * 10.0), 10, 300);
    p.attack = std::clamp(SaturatingInt(stored.attackMs), 1, 100);
    p.release = std::clamp(SaturatingInt(stored.releaseMs), 1, 1000);
    return p;
}

CompressorSettings CompressorWithMoved(const CompressorSettings& stored, CompressorControl moved,
                                       int position) {
    // The values not moved go out again as stored, but only as numbers the sliders can show:
    // a NaN threshold or ratio from a damaged record must not reach the processor.
    CompressorSettings out;
    out.threshold = static_cast<float>(
        FiniteInRange(stored.threshold, kCompressorThresholdMinDb, kCompressorThresholdMaxDb));
    out.ratio = FiniteInRange(stored.ratio, kCompressorRatioMin, kCompressorRatioMax);
    out.attackMs = SaturatingInt(
        FiniteInRange(stored.attackMs, kCompressorAttackMinMs, kCompressorAttackMaxMs));
    out.releaseMs = SaturatingInt(
        FiniteInRange(stored.releaseMs, kCompressorReleaseMinMs, kCompressorReleaseMaxMs));
    // The moved value replaces the stored one in slider units, so position 25 on the ratio slider
    // becomes 2.5. It is not clamped here: the caller passes a position within the slider's range.
    switch (moved) {
        case CompressorControl::Threshold:
            out.threshold = static_cast<float>(position);
            break;
        case CompressorControl::Ratio:
            out.ratio = position / 10.0;
            break;
        case CompressorControl::Attack:
            out.attackMs = position;
            break;
        case CompressorControl::Release:
            out.releaseMs = position;
            break;
    }
    return out;
}

void SetParamForChannels(Device& device, std::span<const int> channels, int param, double value) {
    for (int c : channels) {
        SetParam(device, OutputGroup(c), param, value);
    }
}

void SetCompressorForChannels(Device& device, std::span<const int> channels,
                              const CompressorSettings& s) {
    for (int c : channels) {
        SetCompressor(device, c, s.threshold, s.ratio, s.attackMs, s.releaseMs);
    }
}

PairLinkFlags PairLinks(Device& device) {
    std::lock_guard lock(device.mirrorMutex);
    return device.mirrors.pairLinks;
}

void SetPairLinks(Device& device, const PairLinkFlags& flags) {
    std::lock_guard lock(device.mirrorMutex);
    device.mirrors.pairLinks = flags;
}

// The set is returned by value, so callers loop over it without the lock, and a link changed
// meanwhile does not alter a running edit.
std::vector<int> OutputLinkSet(Device& device, int channel) {
    std::lock_guard lock(device.mirrorMutex);
    return LinkedChannels(device.mirrors.model, channel, device.mirrors.pairLinks);
}

void SetOutputParam(Device& device, int channel, int param, double value) {
    SetParamForChannels(device, OutputLinkSet(device, channel), param, value);
}

void SetOutputCompressor(Device& device, int channel, const CompressorSettings& settings) {
    SetCompressorForChannels(device, OutputLinkSet(device, channel), settings);
}

void SetOutputDelayMode(Device& device, int channel, int mode) {
    for (int c : OutputLinkSet(device, channel)) {
        SetDelayMode(device, c, mode);
    }
}

void SetOutputHfDelayCrossover(Device& device, int channel, int pair) {
    for (int c : OutputLinkSet(device, channel)) {
        SetHfDelayCrossover(device, c, pair);
    }
}

void SetOutputEqBand(Device& device, int channel, int band, int type, double frequencyHz,
                     double gainDb, double q) {
    for (int c : OutputLinkSet(device, channel)) {
        SetEqBand(device, OutputEqSet(c), band, type, frequencyHz, gainDb, q);
    }
}

void ResetOutputEq(Device& device, int channel) {
    for (int c : OutputLinkSet(device, channel)) {
        // The reset is chosen for each channel by its own position, because a subwoofer channel
        // takes a different one.
        int position;
        {
            std::lock_guard lock(device.mirrorMutex);
            position = ChannelPosition(device.mirrors.model, c);
        }
        if (position == kPositionSub) {
            ResetEqSetSub(device, OutputEqSet(c));
        } else {
            ResetEqSet(device, OutputEqSet(c));
        }
    }
}

// std::clamp would let a NaN through, as comparisons with it are false, so it becomes 0 first. An
// infinity also becomes 0 before clamping, not the nearest limit.
double ClampDelayMs(double ms) {
    if (!std::isfinite(ms)) {
        ms = 0.0;
    }
    return std::clamp(ms, kMinDelayMs, kMaxDelayMs);
}

// Clamped before rounding to tenths: if the limits admit it, 3.14 becomes 31.4, then 31, and is
// shown as 3.1.
double DelayShownMs(double storedMs) {
    return std::round(ClampDelayMs(storedMs) * 10.0) / 10.0;
}

// Compares the encoded form, so two delays that encode to the same bytes count as equal. A record
// too short to compare counts as different.
bool DelayDiffers(const ParamModel& model, int channel, double ms) {
    const auto record = RecordValues(model, OutputGroup(channel), outparam::kDelayTime);
    if (record.size() < 4) {
        return true;
    }
    const WireValue wire = EncodeValue(Encoding::Delay, ms);
    return !std::equal(wire.begin(), wire.end(), record.begin());
}

}  // namespace dsptuner
