#pragma once

// Every edit a page makes becomes, through these operations, three things at once: the new model
// value (what the page shows), new bytes in the DeviceImage or EqImage mirror (what a save or a
// write-all carries), and the messages to the processor (what the user hears at once). They
// change the model even without a link, so a preset can be edited offline; without a link the
// messages are simply not sent.
//
// Called from the user-interface thread. On TCP, and on USB outside a bulk transfer, the sends
// only enqueue: a dragged control never waits on the link.

#include <array>
#include <cstdint>
#include <span>

namespace dsptuner {

class Device;

// The ordinary single-value write. Does nothing at all when (group, param) has no table entry,
// no encoding, no model value or no record; returns whether it wrote.
bool SetParam(Device& device, int group, int param, double value);

// Writes already-encoded 4-byte values (4 x n bytes). The record in the image is updated when
// the parameter has one; the message is sent in every case.
bool SetParamRaw(Device& device, int group, int param, std::span<const uint8_t> values);

// The music pitch (-5..+5): its record is carried as read and only the processor is told.
bool SetPitch(Device& device, int position);

// One EQ band: the five coefficients to the band's coefficient parameter (command 9) and the
// 7-byte band record into the EqImage mirror and to the processor (command 133). `type` is the
// band record's filter type code. Returns false for a set or band outside the memory.
bool SetEqBand(Device& device, int set, int band, int type, double frequencyHz, double gainDb,
               double q, double levelDb = 0.0);

// Writes a band record as it is (no re-encoding of its fields): the record into the EqImage and
// to the processor, and with it `coefficients` (20 bytes) when given, else the coefficients
// computed from the record's decoded values. A copy between sets and undo use it, so the
// destination ends up with exactly the bytes it is given.
bool SetEqBandRecord(Device& device, int set, int band, const std::array<uint8_t, 7>& record,
                     std::span<const uint8_t> coefficients = {});

// The coefficient parameter of band `band` of `set`: (group, base + band).
struct CoefficientTarget {
    int group;
    int param;
};
CoefficientTarget EqBandCoefficientTarget(int set, int band);

void ResetEqSet(Device& device, int set);     // flat reset
void ResetEqSetSub(Device& device, int set);  // subwoofer reset of an output set (7..14)

// Copies band records from one set to another inside the EqImage mirror and re-sends the whole
// destination as bytes: every record as it stands (none is re-encoded), with the coefficients
// last sent for its source band when known. Sets outside 0..15 are refused with a trace.
bool CopyEqSet(Device& device, int sourceSet, int destinationSet);
// Records a copy moves from `sourceSet` into `destinationSet`.
int EqCopyCount(int sourceSet, int destinationSet);

// index 0..7: output channel 1..8 (5 + index, 27); 8: the recording compressor (13, 10).
bool SetCompressor(Device& device, int index, float threshold, double ratio, double attackMs,
                   double releaseMs);
// The music input level control (4, 14), in the compressor layout with the limit first.
bool SetMusicLevelControl(Device& device, float limitDb, double ratio, double attackMs,
                          double releaseMs);

inline constexpr int kHfDelayPairCount = 26;
inline constexpr int HfDelayLowHz(int pair) {
    return 500 + 100 * pair;
}
inline constexpr int HfDelayHighHz(int pair) {
    return 1000 + 100 * pair;
}

// mode 0: high-frequency delay, non-zero: whole-channel delay.
bool SetDelayMode(Device& device, int channel, int mode);
bool SetHfDelayCrossover(Device& device, int channel, int pair);
// The first pair whose low frequency equals band 13's stored frequency, or 0.
int FindHfDelayIndex(Device& device, int channel);

// The microphone bass boost amount (0 or negative dB) and the six gains that follow it.
bool SetMicBassBoost(Device& device, double amountDb);

// microphone 0 = A, 1 = B; 1 Hz means off.
bool SetFrequencyShift(Device& device, int microphone, int shiftHz);

// The location block from the model values, whole (command 133 at 1390, 20 bytes).
bool WriteLocationBlock(Device& device);
// Levels to 0 dB, the gain pairs to 0 dB and the factory location block.
bool ResetLocation(Device& device);
// The locate code (EqImage 1414) and parameter (4, 38).
bool SetLocate(Device& device, int code);

// Stores bytes of the EqImage extension (location levels, location block) and writes them with
// command 133 at their address, as the location edits do. Refused (false, nothing written) for a
// run outside the EQ memory or longer than one block.
bool WriteEqBytes(Device& device, size_t address, std::span<const uint8_t> bytes);

}  // namespace dsptuner
