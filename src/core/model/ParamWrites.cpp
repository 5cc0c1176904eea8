/*
 * Each edit follows one path: under mirrorMutex the old bytes are copied, the new ones stored and
 * the change given to the history, and the messages go out after the lock is released. Table
 * parameters pass through SetParam or SetParamRaw, EQ bands through SetEqBand or SetEqBandRecord,
 * and the resets, copies, crossover and compressor edits are built on those. The lock is taken
 * anew inside the lower operations, so callers leave their own locked scope first. A true result
 * from SetParam, SetParamRaw or the band writes means the edit was accepted, not that it was sent.
 */
#include "core/model/ParamWrites.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/Device.h"
#include "core/common/Assert.h"
#include "core/common/Trace.h"
#include "core/dsp/FilterMath.h"
#include "core/link/SendPrimitives.h"
#include "core/model/DeviceImage.h"
#include "core/model/Encoding.h"
#include "core/model/ParamTable.h"

namespace dsptuner {
namespace {

constexpr double kResetQ = 1.41;
constexpr double kHfDelayQ = 0.707;

struct SubwooferBand {
    int frequencyHz;
    int type;
};
// The position in this table is the band number, so its thirteen entries fill bands 0 to 12. The
// four 100 Hz entries are separate bands: 9 has type 18, 10 has type 20, and 11 and 12 have type
// 1.
constexpr SubwooferBand kSubwooferReset[] = {
    {31, 1},   {62, 1},    {250, 1},  {500, 1},  {1000, 1}, {2000, 1}, {4000, 1},
    {8000, 1}, {16000, 1}, {100, 18}, {100, 20}, {100, 1},  {100, 1},
};

// Guards indexing into kEqSets. The test is made on the signed value, so a negative set is refused
// before it could turn into a huge index.
bool ValidSet(int set) {
    return set >= 0 && set < static_cast<int>(kEqSetCount);
}

// Packs the five coefficients as 4-byte values in the order a1, a2, b0, b1, b2, so b0 (i = 2)
// lands in bytes 8 to 11. The values stay double until this last step.
std::array<uint8_t, 20> CoefficientBytes(const Biquad& biquad) {
    // The processor's sections add the feedback terms, so a1 and a2 travel negated.
    const double values[5] = {-biquad.a1, -biquad.a2, biquad.b0, biquad.b1, biquad.b2};
    std::array<uint8_t, 20> bytes{};
    for (int i = 0; i < 5; ++i) {
        const WireValue wire = FloatWire(static_cast<float>(values[i]));
        std::copy(wire.begin(), wire.end(), bytes.begin() + static_cast<std::ptrdiff_t>(4 * i));
    }
    return bytes;
}

// The first `length` value bytes of the table entry's record: what a write of that many bytes
// replaces. Empty when the entry has no record that long (then the write stores nothing).
std::vector<uint8_t> TableRecordBytes(const ParamModel& model, int group, int param,
                                      size_t length) {
    const ParamEntry* e = FindParam(group, param);
    // Each value takes 4 bytes, so an entry with count 5 accepts a length up to 20. A shorter
    // write passes and yields just the leading bytes. The caller holds mirrorMutex while the image
    // is read.
    if (e == nullptr || !e->hasRecord() || length > 4 * size_t{e->count}) {
        return {};
    }
    const uint8_t* first = model.image.data() + e->valueOffset();
    return {first, first + length};
}

// Returns a copy, not a view, so a "before" taken here survives the store that follows. The range
// is not checked: the caller makes sure it lies inside the image and holds mirrorMutex.
std::vector<uint8_t> EqBytes(const ParamModel& model, size_t address, size_t length) {
    return {model.eq.begin() + static_cast<std::ptrdiff_t>(address),
            model.eq.begin() + static_cast<std::ptrdiff_t>(address + length)};
}

// Stores a band record and records what it replaced, with the coefficients sent along (empty
// when none were); Device::mirrorMutex held.
void StoreEqBandRecorded(Device& device, int set, int band, const EqBandRecord& record,
                         std::span<const uint8_t> coefficients) {
    ParamModel& model = device.mirrors.model;
    // Dereferenced without a test because SetEqBand and SetEqBandRecord both return early for a
    // set or band that has no address. A new caller must do the same.
    const size_t address = *EqBandAddress(set, band);
    // Has to come before StoreEqBand, which overwrites these bytes.
    const auto before = EqBytes(model, address, record.size());
    StoreEqBand(model, set, band, record);
    device.history.recordEqBytes(address, before, record, coefficients);
}

bool SendBlock(Device& device, uint16_t address, const uint8_t* bytes, size_t length) {
    return WriteBlock(device, CommandByte(LinkCommand::EqWrite), address,
                      std::span<const uint8_t>(bytes, length)) > 0;
}

// Copies `length` EqImage bytes at `address` under the lock and writes them with command 133.
bool SendEqBytes(Device& device, size_t address, size_t length) {
    // The buffer bounds the request: length may not exceed kMaxBlockData, and address + length
    // must stay inside the image. Copying first lets the send run without holding mirrorMutex.
    std::array<uint8_t, kMaxBlockData> bytes{};
    {
        std::lock_guard lock(device.mirrorMutex);
        std::copy_n(device.mirrors.model.eq.begin() + address, length, bytes.begin());
    }
    return SendBlock(device, static_cast<uint16_t>(address), bytes.data(), length);
}

bool SendRaw(Device& device, int group, int param, std::span<const uint8_t> values) {
    return SetParamValues(device, static_cast<uint8_t>(group), static_cast<uint8_t>(param),
                          values) > 0;
}

bool SetCompressorRecord(Device& device, int group, int param, const CompressorSettings& s) {
    const auto values = EncodeCompressor(s);
    return SetParamRaw(device, group, param, values);
}

}  // namespace

// StoreParam decides whether the edit counts: without an encoded value nothing is recorded or sent
// and the result is false. Otherwise the result is true whatever SendRaw returns, which keeps
// offline edits working.
bool SetParam(Device& device, int group, int param, double value) {
    std::optional<WireValue> wire;
    {
        std::lock_guard lock(device.mirrorMutex);
        // Read before StoreParam changes the image, otherwise undo would get the new bytes as the
        // old ones. One value is 4 bytes long.
        const auto before = TableRecordBytes(device.mirrors.model, group, param, 4);
        wire = StoreParam(device.mirrors.model, group, param, value);
        if (wire) {
            device.history.recordRecord(group, param, before, *wire);
        }
    }
    if (!wire) {
        return false;
    }
    SendRaw(device, group, param, *wire);
    return true;
}

bool SetParamRaw(Device& device, int group, int param, std::span<const uint8_t> values) {
    // Values are 4 bytes each: 20 bytes pass as five values, while 6 bytes or none are refused
    // before anything is stored or sent.
    if (values.empty() || values.size() % 4 != 0) {
        Trace("SetParamRaw: %zu bytes are not whole values\n", values.size());
        return false;
    }
    {
        std::lock_guard lock(device.mirrorMutex);
        const auto before = TableRecordBytes(device.mirrors.model, group, param, values.size());
        // The history gets an entry when the store succeeded. A parameter without a record leaves
        // nothing to undo here, yet its message still goes out below.
        if (StoreParamRaw(device.mirrors.model, group, param, values)) {
            device.history.recordRecord(group, param, before, values);
        }
    }
    SendRaw(device, group, param, values);
    return true;
}

bool SetPitch(Device& device, int position) {
    position = std::clamp(position, -5, 5);
    {
        std::lock_guard lock(device.mirrorMutex);
        // Takes the old position from the model, so it must run before the assignment below. It
        // records the clamped position, not the one the caller passed.
        device.history.recordPitch(device.mirrors.model.pitchPosition, position);
        device.mirrors.model.pitchPosition = position;
    }
    // Shifts the range to start at zero for the wire: -5 is sent as 0, 0 as 5 and +5 as 10.
    const WireValue wire = IntWire(position + 5);
    return SetParamRaw(device, 4, 21, wire);
}

// An out-of-range set is clamped to the nearest table entry, but the band is added unchecked.
// SetEqBand and SetEqBandRecord therefore validate both through EqBandAddress before they ask for
// the target.
CoefficientTarget EqBandCoefficientTarget(int set, int band) {
    const EqSetInfo& info = kEqSets[static_cast<size_t>(std::clamp(set, 0, 15))];
    return {info.coefficientGroup, info.coefficientBase + band};
}

bool SetEqBand(Device& device, int set, int band, int type, double frequencyHz, double gainDb,
               double q, double levelDb) {
    const auto address = EqBandAddress(set, band);
    if (!address) {
        Trace("SetEqBand: set %d band %d is outside the EQ memory\n", set, band);
        return false;
    }
    // Coefficients are computed from the frequency as passed, while the record gets it through
    // SaturatingTrunc. levelDb enters the coefficients alone: the record has no field for it, so
    // it cannot be recovered from the record later. Both sides use the low byte of type, so 257
    // acts as 1 in each.
    const Biquad biquad = ComputeBiquad(static_cast<FilterType>(type & 0xFF), gainDb, frequencyHz,
                                        q, levelDb, kSampleRateHz);
    const EqBandRecord record =
        EncodeEqBand({gainDb, SaturatingTrunc(frequencyHz), q, static_cast<uint8_t>(type)});
    const bool finite = IsFinite(biquad);
    const auto coefficients = CoefficientBytes(biquad);
    {
        std::lock_guard lock(device.mirrorMutex);
        // An empty span tells the history that no coefficients went out with this record, matching
        // the skipped send below.
        StoreEqBandRecorded(
            device, set, band, record,
            finite ? std::span<const uint8_t>(coefficients) : std::span<const uint8_t>());
    }
    // A degenerate band (Q 0 from a damaged preset) must not put NaN into the processor.
    if (finite) {
        const CoefficientTarget target = EqBandCoefficientTarget(set, band);
        SendRaw(device, target.group, target.param, coefficients);
    } else {
        Trace("SetEqBand: set %d band %d has no finite coefficients, only its record is sent\n",
              set, band);
    }
    // Sent even when the coefficients were skipped, so the processor's copy of the record follows
    // the mirror.
    SendBlock(device, static_cast<uint16_t>(*address), record.data(), record.size());
    return true;
}

bool SetEqBandRecord(Device& device, int set, int band, const EqBandRecord& record,
                     std::span<const uint8_t> coefficients) {
    const auto address = EqBandAddress(set, band);
    if (!address) {
        Trace("SetEqBandRecord: set %d band %d is outside the EQ memory\n", set, band);
        return false;
    }
    std::array<uint8_t, 20> bytes{};
    bool send = false;
    // Just an exact 20-byte run is taken as given. An empty span, the default, or one of another
    // length falls through to the computation.
    if (coefficients.size() == bytes.size()) {
        std::copy(coefficients.begin(), coefficients.end(), bytes.begin());
        send = true;
    } else {
        const EqBand b = DecodeEqBand(record.data());
        // The record carries no level, so 0.0 stands in. A band that was set with another levelDb
        // sounds the same again only if its old coefficients are passed in, which is why the copy
        // below collects them.
        const Biquad biquad = ComputeBiquad(static_cast<FilterType>(b.type), b.gainDb,
                                            b.frequencyHz, b.q, 0.0, kSampleRateHz);
        send = IsFinite(biquad);
        bytes = CoefficientBytes(biquad);
    }
    {
        std::lock_guard lock(device.mirrorMutex);
        StoreEqBandRecorded(device, set, band, record,
                            send ? std::span<const uint8_t>(bytes) : std::span<const uint8_t>());
    }
    if (send) {
        const CoefficientTarget target = EqBandCoefficientTarget(set, band);
        SendRaw(device, target.group, target.param, bytes);
    }
    SendBlock(device, static_cast<uint16_t>(*address), record.data(), record.size());
    return true;
}

void ResetEqSet(Device& device, int set) {
    if (!ValidSet(set)) {
        DSPTUNER_ASSERT(false && "ResetEqSet: no such EQ set");
        return;
    }
    // The length of this list sets how many bands are reset, and the index is the band number.
    // Each band passes through SetEqBand, so it is stored, recorded and sent on its own.
    const auto frequencies = kEqSets[static_cast<size_t>(set)].resetFrequencies;
    for (size_t band = 0; band < frequencies.size(); ++band) {
        SetEqBand(device, set, static_cast<int>(band), 1, frequencies[band], 0.0, kResetQ);
    }
}

void ResetEqSetSub(Device& device, int set) {
    // Other sets are left alone without a trace or an assertion, unlike in ResetEqSet.
    if (set < 7 || set > 14) {
        return;
    }
    // Runs from 0 to 12, so bands 13 and 14, which SetHfDelayCrossover writes for the same sets,
    // keep their crossover.
    int band = 0;
    for (const auto& b : kSubwooferReset) {
        SetEqBand(device, set, band++, b.type, b.frequencyHz, 0.0, kResetQ);
    }
}

// Output sets are 7 to 14, and as a source they give 13 records, which leaves out crossover bands
// 13 and 14. The final minimum keeps the copy inside the destination: with 10 slots there, 13
// becomes 10. An invalid set gives 0.
int EqCopyCount(int sourceSet, int destinationSet) {
    if (!ValidSet(sourceSet) || !ValidSet(destinationSet)) {
        return 0;
    }
    const bool outputSource = sourceSet >= 7 && sourceSet <= 14;
    const int count =
        outputSource ? 13
                     : std::min(kEqSets[sourceSet].copyCount, kEqSets[destinationSet].copyCount);
    return std::min(count, static_cast<int>(kEqSets[destinationSet].slotCount));
}

// Works in two phases: under the lock it copies the records and builds a list of what to send,
// then it releases the lock and replays the list through SetEqBandRecord, which locks for itself.
bool CopyEqSet(Device& device, int sourceSet, int destinationSet) {
    if (!ValidSet(sourceSet)) {
        Trace("KR_CopyEQ src over range");
        return false;
    }
    if (!ValidSet(destinationSet)) {
        Trace("KR_CopyEQ dst over range");
        return false;
    }
    const int count = EqCopyCount(sourceSet, destinationSet);
    struct Resend {
        EqBandRecord record;
        std::vector<uint8_t> coefficients;
    };
    std::vector<Resend> bands;
    {
        std::lock_guard lock(device.mirrorMutex);
        auto& eq = device.mirrors.model.eq;
        const size_t from = kEqSets[sourceSet].offset;
        const size_t to = kEqSets[destinationSet].offset;
        // The copy changes the records before the bands are re-sent: what they held before is
        // taken here, the re-sends below then only move each band's `after`.
        const auto before = EqBytes(device.mirrors.model, to, kEqBandRecordSize * count);
        // The coefficients the source bands sound with, taken before the copy may overwrite
        // them (same set); the destination's own bands past the copy keep theirs.
        std::vector<std::vector<uint8_t>> coefficients(kEqSets[destinationSet].editedBands);
        // Bands below the copy count take the source's coefficients, the rest the destination's
        // own. With a count of 13 and 15 edited bands, bands 0 to 12 look at the source and 13 and
        // 14 at the destination.
        for (int band = 0; band < kEqSets[destinationSet].editedBands; ++band) {
            const size_t offset = kEqBandRecordSize * static_cast<size_t>(band);
            coefficients[band] =
                device.history.bandCoefficients((band < count ? from : to) + offset);
        }
        std::copy_n(eq.begin() + from, 7 * count, eq.begin() + to);  // may overlap: same set
        for (int band = 0; band < count; ++band) {
            const size_t offset = kEqBandRecordSize * static_cast<size_t>(band);
            // Recorded one band at a time, the same unit StoreEqBandRecorded uses when the
            // re-sends record these bands again.
            device.history.recordEqBytes(to + offset,
                                         std::span(before).subspan(offset, kEqBandRecordSize),
                                         std::span(eq).subspan(to + offset, kEqBandRecordSize));
        }
        // Goes over the destination's edited bands rather than the copy count, so bands past the
        // copy are sent again too, with the records they already had.
        for (int band = 0; band < kEqSets[destinationSet].editedBands; ++band) {
            Resend r;
            const size_t offset = kEqBandRecordSize * static_cast<size_t>(band);
            std::copy_n(eq.begin() + static_cast<std::ptrdiff_t>(to + offset), kEqBandRecordSize,
                        r.record.begin());
            // If this is not exactly 20 bytes long, SetEqBandRecord computes the coefficients from
            // the copied record instead.
            r.coefficients = std::move(coefficients[band]);
            bands.push_back(std::move(r));
        }
    }
    for (size_t band = 0; band < bands.size(); ++band) {
        SetEqBandRecord(device, destinationSet, static_cast<int>(band), bands[band].record,
                        bands[band].coefficients);
    }
    return true;
}

bool SetCompressor(Device& device, int index, float threshold, double ratio, double attackMs,
                   double releaseMs) {
    if (index < 0 || index >= static_cast<int>(kCompressorCount)) {
        return false;
    }
    const CompressorSettings settings{threshold, ratio, attackMs, releaseMs};
    {
        std::lock_guard lock(device.mirrorMutex);
        device.mirrors.model.compressors[index] = settings;
    }
    // Channel compressors use groups 5 to 12, so index 3 goes to group 8, while index 8 has its
    // own group and parameter. The call stands outside the locked scope because SetParamRaw takes
    // mirrorMutex itself.
    return index < 8 ? SetCompressorRecord(device, 5 + index, 27, settings)
                     : SetCompressorRecord(device, 13, 10, settings);
}

bool SetMusicLevelControl(Device& device, float limitDb, double ratio, double attackMs,
                          double releaseMs) {
    const CompressorSettings settings{limitDb, ratio, attackMs, releaseMs};
    {
        std::lock_guard lock(device.mirrorMutex);
        device.mirrors.model.musicLevelControl = settings;
    }
    return SetCompressorRecord(device, 4, 14, settings);
}

// The mode must be in the model before the last call, because SetHfDelayCrossover reads it back to
// choose the filter types. The pair is recovered from band 13, so a mode change keeps the
// crossover frequency when it matches a pair and otherwise falls back to pair 0.
bool SetDelayMode(Device& device, int channel, int mode) {
    if (channel < 0 || channel >= static_cast<int>(kOutputChannelCount)) {
        return false;
    }
    mode = mode != 0 ? 1 : 0;
    {
        std::lock_guard lock(device.mirrorMutex);
        device.mirrors.model.delayModes[channel] = mode;
    }
    SetParamRaw(device, 5 + channel, 17, EncodeDelayMode(mode));
    return SetHfDelayCrossover(device, channel, FindHfDelayIndex(device, channel));
}

bool SetHfDelayCrossover(Device& device, int channel, int pair) {
    if (channel < 0 || channel >= static_cast<int>(kOutputChannelCount) || pair < 0 ||
        pair >= kHfDelayPairCount) {
        return false;
    }
    // Output channel 0 owns EQ set 7 and channel 7 owns set 14.
    const int set = channel + 7;
    int mode;
    {
        std::lock_guard lock(device.mirrorMutex);
        mode = device.mirrors.model.delayModes[channel];
    }
    // Both modes write the same two frequencies and differ just in filter type, so
    // FindHfDelayIndex can find the pair again in either mode. Pair 5, for example, puts band 13
    // at 1000 Hz and band 14 at 1500 Hz.
    if (mode == 0) {
        SetEqBand(device, set, 13, 3, HfDelayLowHz(pair), 0.0, kHfDelayQ);
        SetEqBand(device, set, 14, 2, HfDelayHighHz(pair), 0.0, kHfDelayQ);
    } else {
        SetEqBand(device, set, 13, 1, HfDelayLowHz(pair), 0.0, kHfDelayQ);
        SetEqBand(device, set, 14, 1, HfDelayHighHz(pair), 0.0, kHfDelayQ);
    }
    return true;
}

// The match is exact: a stored 1200 Hz gives pair 7, but 1250 Hz matches nothing and gives 0. A
// bad channel or an unreadable band also gives 0, so the caller cannot tell these from a real pair
// 0.
int FindHfDelayIndex(Device& device, int channel) {
    if (channel < 0 || channel >= static_cast<int>(kOutputChannelCount)) {
        return 0;
    }
    std::optional<EqBand> band;
    {
        std::lock_guard lock(device.mirrorMutex);
        band = ReadEqBand(device.mirrors.model, channel + 7, 13);
    }
    for (int pair = 0; band && pair < kHfDelayPairCount; ++pair) {
        if (band->frequencyHz == HfDelayLowHz(pair)) {
            return pair;
        }
    }
    return 0;
}

bool SetMicBassBoost(Device& device, double amountDb) {
    // Needed before the clamp: std::min would let NaN and negative infinity through to the stored
    // amount and the gains.
    if (!std::isfinite(amountDb)) {
        return false;
    }
    amountDb = std::min(amountDb, 0.0);
    int previous;
    {
        std::lock_guard lock(device.mirrorMutex);
        auto& model = device.mirrors.model;
        // Kept from before the model is overwritten, since the order of the gain writes below
        // depends on the direction of the change.
        previous = model.bassBoostDb;
        const auto before = EqBytes(model, kBassBoostOffset, 4);
        WriteBeFloat(model.eq.data() + kBassBoostOffset, static_cast<float>(amountDb));
        model.bassBoostDb = SaturatingTrunc(amountDb);
        // Recorded before the mute below exists, so this one entry stands for the whole operation.
        device.history.recordBassBoost(before, EqBytes(model, kBassBoostOffset, 4));
    }
    // Undone as a whole through this operation, so that the gains go out in the order the
    // direction of the undo asks for: the six writes below are not recorded one by one.
    EditHistory::Mute mute(device.history);
    SendEqBytes(device, kBassBoostOffset, 4);

    // The amount goes out in three forms: the gain g, its reciprocal and an encoded pair. Each of
    // the two parameter groups, 68/69/71 and 41/42/44, receives all three.
    const float g = GainPairG1(amountDb);
    const WireValue gain = FloatWire(g);
    const WireValue inverse = FloatWire(1.0f / g);
    const auto pair = EncodeGainPair(amountDb, GainPairKind::Microphone);

    // Every one of these six writes must reach the processor, in the order the direction of the
    // change asks for: the queue may not fold one into another while the sequence is on its way.
    device.coalescing = false;
    // Raising the amount, say from -6 to -3, sends the inverse first and the gain last. Lowering
    // it or leaving it equal sends the pair, then the gain, and the inverse last.
    if (amountDb > previous) {
        SetParamRaw(device, 1, 68, inverse);
        SetParamRaw(device, 1, 71, pair);
        SetParamRaw(device, 1, 69, gain);
        SetParamRaw(device, 1, 41, inverse);
        SetParamRaw(device, 1, 44, pair);
        SetParamRaw(device, 1, 42, gain);
    } else {
        SetParamRaw(device, 1, 71, pair);
        SetParamRaw(device, 1, 69, gain);
        SetParamRaw(device, 1, 68, inverse);
        SetParamRaw(device, 1, 44, pair);
        SetParamRaw(device, 1, 42, gain);
        SetParamRaw(device, 1, 41, inverse);
    }
    // Folding stays off for the whole device until this line, so an early return added between the
    // two assignments would leave it off.
    device.coalescing = true;
    return true;
}

bool SetFrequencyShift(Device& device, int microphone, int shiftHz) {
    if (microphone < 0 || microphone > 1) {
        return false;
    }
    {
        std::lock_guard lock(device.mirrorMutex);
        device.mirrors.model.frequencyShiftHz[microphone] = shiftHz;
    }
    const int base = microphone == 0 ? 38 : 65;  // coefficient, delay, off flag
    const FrequencyShifterWire wire = EncodeFrequencyShift(shiftHz);
    // The flag goes out in both cases. When it says off, the function ends here, and the
    // coefficient and delay keep their earlier values in the mirror and the processor.
    SetParamRaw(device, 1, base + 2, wire.flag);
    if (wire.off) {
        return true;
    }
    SetParamRaw(device, 1, base, wire.coefficient);
    SetParamRaw(device, 1, base + 1, wire.delay);
    return true;
}

// Encodes the location values held in the model into the image, so callers change the model first.
// The result tells whether the block was sent: the mirror and history are updated even when it is
// false.
bool WriteLocationBlock(Device& device) {
    {
        std::lock_guard lock(device.mirrorMutex);
        ParamModel& model = device.mirrors.model;
        const auto before = EqBytes(model, kLocationBlockOffset, kLocationBlockSize);
        StoreLocationBlock(model);
        device.history.recordEqBytes(kLocationBlockOffset, before,
                                     EqBytes(model, kLocationBlockOffset, kLocationBlockSize));
    }
    return SendEqBytes(device, kLocationBlockOffset, kLocationBlockSize);
}

bool ResetLocation(Device& device) {
    const auto pair = EncodeGainPair(0.0, GainPairKind::Output);
    {
        std::lock_guard lock(device.mirrorMutex);
        ParamModel& model = device.mirrors.model;
        const size_t length = 4 * kOutputChannelCount;
        const auto before = EqBytes(model, kLocationLevelsOffset, length);
        for (size_t channel = 0; channel < kOutputChannelCount; ++channel) {
            StoreLocationLevelDb(model, channel, 0.0f);
        }
        // All levels form one history entry, taken after the loop has written every channel.
        device.history.recordEqBytes(kLocationLevelsOffset, before,
                                     EqBytes(model, kLocationLevelsOffset, length));
    }
    // The eight levels are one 32-byte block: it goes out once, not once per channel.
    SendEqBytes(device, kLocationLevelsOffset, 4 * kOutputChannelCount);
    for (size_t channel = 0; channel < kOutputChannelCount; ++channel) {
        SetParamRaw(device, 5 + static_cast<int>(channel), 29, pair);
    }
    {
        std::lock_guard lock(device.mirrorMutex);
        // Must come before WriteLocationBlock, which builds its bytes from this value.
        device.mirrors.model.location = kDefaultLocation;
    }
    return WriteLocationBlock(device);
}

bool SetLocate(Device& device, int code) {
    // Locating sounds a speaker to find it: an action of the moment, not a setting to undo.
    EditHistory::Mute mute(device.history);
    // The code is stored in a single byte, so 300 becomes 255 instead of wrapping to 44, and the
    // same value goes to the parameter.
    const auto value = static_cast<uint8_t>(std::clamp(code, 0, 255));
    {
        std::lock_guard lock(device.mirrorMutex);
        device.mirrors.model.eq[kLocateCodeOffset] = value;
    }
    SendEqBytes(device, kLocateCodeOffset, 1);
    return SetParamRaw(device, 4, 38, IntWire(value));
}

}  // namespace dsptuner

namespace dsptuner {

bool WriteEqBytes(Device& device, size_t address, std::span<const uint8_t> bytes) {
    // The address is tested before the subtraction, so kEqImageSize - address cannot wrap below
    // zero. Comparing the size with the room left also avoids an overflow in address + size.
    if (bytes.empty() || bytes.size() > kMaxBlockData || address >= kEqImageSize ||
        bytes.size() > kEqImageSize - address) {
        Trace("WriteEqBytes: %zu bytes at %zu do not fit the EQ memory\n", bytes.size(), address);
        return false;
    }
    {
        std::lock_guard lock(device.mirrorMutex);
        ParamModel& model = device.mirrors.model;
        const auto before = EqBytes(model, address, bytes.size());
        std::copy(bytes.begin(), bytes.end(),
                  model.eq.begin() + static_cast<std::ptrdiff_t>(address));
        device.history.recordEqBytes(address, before, bytes);
        // Tests whether the written run touches the location block, bytes 1390 to 1409. Four bytes
        // at 1387 reach 1390 and count, while four at 1386 stop just short. The model's location
        // is then decoded again, or a later WriteLocationBlock would put the old values back over
        // these bytes.
        if (address < kLocationBlockOffset + kLocationBlockSize &&
            address + bytes.size() > kLocationBlockOffset) {
            DecodeLocationBlock(model);
        }
    }
    return SendEqBytes(device, address, bytes.size());
}

}  // namespace dsptuner
