#pragma once

// The room model of the location page: a room of whole metres, a listener and eight speaker
// sources placed in it, and the level each source's output channel gets from its distance to the
// listener (`LocationLevel`, sent with `SendLocationLevel`).
//
// Coordinates have one rounding everywhere: to tenths of a metre, half away from zero, which is
// exactly what the location block can hold, so the panel, the model, the level, the fields and
// the stored byte never disagree. Room sizes and coordinates that come from a device or a preset
// are clamped before any geometry: a width byte of 0 never reaches a division.
//
// Functions taking a ParamModel must be called with Device::mirrorMutex held; functions taking
// a Device take the lock themselves.

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "core/model/DeviceImage.h"
#include "core/model/Encoding.h"

namespace dsptuner {

class Device;

inline constexpr int kMinRoomM = 1;
inline constexpr int kMaxRoomM = 10;
// The largest magnitude the 7 bits of a coordinate byte hold.
inline constexpr double kMaxCoordinateM = 12.7;
inline constexpr int kLocateNothing = 8;

// The speaker position fed by each source (source j = panel item j + 1): L, CEN, R, SBL, SUB,
// SBR, SL, SR.
inline constexpr std::array<int, kLocationSourceCount> kSourcePositions = {0, 5, 1, 6, 4, 7, 2, 3};

// 1..10; anything else is clamped.
int ClampRoomSize(int metres);
// To tenths, half away from zero; a value that is not finite reads as 0; the result saturates
// at +-12.7 m, so its coordinate byte never overflows.
double RoundTenths(double metres);
// RoundTenths, then clamped to +-size/2 (size clamped to 1..10 first).
double ClampCoordinate(double metres, int roomSizeM);

// Room sizes clamped and every coordinate rounded: what the pages and the panel work with.
LocationValues SanitisedLocation(const LocationValues& values);

// `LocationLevel`: 3 - 3 d dB, d the listener-to-source distance in metres; the differences,
// squares and sum in single precision, the root and the level in double precision, the result
// rounded to single.
float LocationLevel(const LocationPoint& listener, const LocationPoint& source);

// The first output channel (in channel order) carrying `position`, or -1.
int FirstChannelAt(const ParamModel& model, int position);

// `SendLocationLevel` for several sources at once: each source's level is stored as the location
// level of the first channel carrying its speaker position; the 32-byte level block then goes to
// the processor once, followed by the gain pairs of the channels whose level changed. A source
// whose position no channel carries is skipped. Returns the channels that received a level.
std::vector<int> SendLocationLevels(Device& device,
                                    std::span<const std::pair<int, float>> sourceLevels);
// One source: SendLocationLevels with a single entry.
int SendLocationLevel(Device& device, float level, int source);
// The level of every source from the model's (sanitised) listener and sources, sent at once.
std::vector<int> SendAllLocationLevels(Device& device);

// Pixel geometry of the room panel: an inner rectangle (left, top, width, height) holding a room
// of width x length metres, X across (left negative) and Y along (front positive, at the top).
struct RoomGeometry {
    double left = 0, top = 0, width = 1, height = 1;
    int roomWidthM = 4, roomLengthM = 4;

    // Where a point in metres is drawn.
    std::pair<double, double> toPixel(const LocationPoint& p) const;
    // The point in metres under a pixel, the pixel clamped to the inner rectangle and the result
    // rounded to tenths.
    LocationPoint toMetres(double x, double y) const;
};

}  // namespace dsptuner
