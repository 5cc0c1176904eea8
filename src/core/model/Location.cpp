/*
 * Turns the listener and speaker positions in a room into one level per source, stores the levels
 * in the mirrored model and sends them to the processor. SendAllLocationLevels and
 * SendLocationLevel both end in SendLocationLevels, which maps sources to output channels, records
 * the edit and transmits. The mirror is touched only under mirrorMutex, which is released before
 * anything is sent. RoomGeometry converts between metres around the room's centre and pixels.
 */
#include "core/model/Location.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/Device.h"
#include "core/link/SendPrimitives.h"
#include "core/model/Outputs.h"
#include "core/model/ParamWrites.h"

namespace dsptuner {

int ClampRoomSize(int metres) {
    return std::clamp(metres, kMinRoomM, kMaxRoomM);
}

// Non-finite input becomes 0, the room's centre. Otherwise the value is limited, then rounded:
// 1.26 becomes 12.6, 13 and finally 1.3.
double RoundTenths(double metres) {
    if (!std::isfinite(metres)) {
        return 0.0;
    }
    const double tenths = std::round(std::clamp(metres, -kMaxCoordinateM, kMaxCoordinateM) * 10.0);
    return tenths / 10.0;
}

// The inner rounding comes first so that an infinite value lands at the centre and not on a wall.
// Half a room is a whole or half metre, so the outer rounding cannot push the result outside.
double ClampCoordinate(double metres, int roomSizeM) {
    const double half = ClampRoomSize(roomSizeM) / 2.0;
    return RoundTenths(std::clamp(RoundTenths(metres), -half, half));
}

// Points are rounded and held to the overall coordinate limit, but not to the walls of this room.
LocationValues SanitisedLocation(const LocationValues& values) {
    LocationValues out;
    out.roomWidthM = ClampRoomSize(values.roomWidthM);
    out.roomLengthM = ClampRoomSize(values.roomLengthM);
    out.listener = {RoundTenths(values.listener.x), RoundTenths(values.listener.y)};
    for (size_t j = 0; j < kLocationSourceCount; ++j) {
        out.sources[j] = {RoundTenths(values.sources[j].x), RoundTenths(values.sources[j].y)};
    }
    return out;
}

// The level falls 3 dB per metre: 3 dB at 0 m, 0 dB at 1 m, -12 dB at 5 m. The float steps affect
// the last bits, and SendLocationLevels compares levels exactly, so a change of precision can make
// unmoved levels count as changed.
float LocationLevel(const LocationPoint& listener, const LocationPoint& source) {
    const float dx = static_cast<float>(listener.x) - static_cast<float>(source.x);
    const float dy = static_cast<float>(listener.y) - static_cast<float>(source.y);
    const float sum = dx * dx + dy * dy;
    const auto d = static_cast<float>(std::sqrt(static_cast<double>(sum)));
    return static_cast<float>(3.0 - 3.0 * static_cast<double>(d));
}

// When several channels share a position, the lowest one wins. It reads the model without locking,
// so the caller holds the mutex if the model is shared.
int FirstChannelAt(const ParamModel& model, int position) {
    if (!ValidPosition(position)) {
        return -1;
    }
    for (int c = 0; c < static_cast<int>(kOutputChannelCount); ++c) {
        if (ChannelPosition(model, c) == position) {
            return c;
        }
    }
    return -1;
}

// Returns the channels that took a level, in the order of the input. Sources out of range or
// without a channel at their position are skipped.
std::vector<int> SendLocationLevels(Device& device,
                                    std::span<const std::pair<int, float>> sourceLevels) {
    std::vector<int> received;
    std::vector<std::pair<int, float>> changed;
    {
        std::lock_guard lock(device.mirrorMutex);
        ParamModel& model = device.mirrors.model;
        const auto levels = [&model] {
            const auto first = model.eq.begin() + kLocationLevelsOffset;
            return std::vector<uint8_t>(first, first + 4 * kOutputChannelCount);
        };
        const auto before = levels();
        for (const auto& [source, level] : sourceLevels) {
            if (source < 0 || source >= static_cast<int>(kLocationSourceCount)) {
                continue;
            }
            const int channel =
                FirstChannelAt(model, kSourcePositions[static_cast<size_t>(source)]);
            if (channel < 0) {
                continue;
            }
            // Must be read before the store below, or no level would ever count as changed.
            const float before = LocationLevelDb(model, static_cast<size_t>(channel));
            StoreLocationLevelDb(model, static_cast<size_t>(channel), level);
            received.push_back(channel);
            // A single source always sends its pair, as a one-by-one edit did; a whole sweep
            // only sends the pairs that moved.
            if (before != level || sourceLevels.size() == 1) {
                changed.emplace_back(channel, level);
            }
        }
        // One record spans the whole block, so a sweep over several sources is a single history
        // entry.
        device.history.recordEqBytes(kLocationLevelsOffset, before, levels());
    }
    if (received.empty()) {
        return received;
    }
    // Copied under a fresh lock, so the block carries what the mirror holds at this moment, and
    // the lock is not held during the transfer.
    std::array<uint8_t, 4 * kOutputChannelCount> block{};
    {
        std::lock_guard lock(device.mirrorMutex);
        std::copy_n(device.mirrors.model.eq.begin() + kLocationLevelsOffset, block.size(),
                    block.begin());
    }
    WriteBlock(device, CommandByte(LinkCommand::EqWrite),
               static_cast<uint16_t>(kLocationLevelsOffset), block);
    // The block above goes out even when no level moved; these gain pairs follow only for the
    // channels collected as changed.
    for (const auto& [channel, level] : changed) {
        SetParamRaw(device, OutputGroup(channel), outparam::kLocationGain,
                    EncodeGainPair(level, GainPairKind::Output));
    }
    return received;
}

int SendLocationLevel(Device& device, float level, int source) {
    const std::pair<int, float> one{source, level};
    const auto received = SendLocationLevels(device, std::span(&one, 1));
    return received.empty() ? -1 : received.front();
}

// The positions are copied inside their own lock scope, which ends before SendLocationLevels takes
// the same mutex.
std::vector<int> SendAllLocationLevels(Device& device) {
    LocationValues location;
    {
        std::lock_guard lock(device.mirrorMutex);
        location = SanitisedLocation(device.mirrors.model.location);
    }
    std::vector<std::pair<int, float>> levels;
    for (size_t j = 0; j < kLocationSourceCount; ++j) {
        levels.emplace_back(static_cast<int>(j),
                            LocationLevel(location.listener, location.sources[j]));
    }
    return SendLocationLevels(device, levels);
}

// Metres count upwards from the centre, pixels downwards from the top, hence the minus for y. With
// left 0, width 400 and w 4, x = 1 gives 100 * (2 + 1) = 300.
std::pair<double, double> RoomGeometry::toPixel(const LocationPoint& p) const {
    const double w = ClampRoomSize(roomWidthM);
    const double l = ClampRoomSize(roomLengthM);
    return {left + width / w * (w / 2.0 + p.x), top + height / l * (l / 2.0 - p.y)};
}

// Inverse of toPixel, to the nearest 0.1 m: pixel 300 in that example gives (300 - 200) * 4 / 400
// = 1. Points outside the drawing snap to its edge, and a drawing without extent yields 0 instead
// of a division by zero.
LocationPoint RoomGeometry::toMetres(double x, double y) const {
    const double w = ClampRoomSize(roomWidthM);
    const double l = ClampRoomSize(roomLengthM);
    x = std::clamp(x, left, left + width);
    y = std::clamp(y, top, top + height);
    const double cx = left + width / 2.0;
    const double cy = top + height / 2.0;
    const double mx = width > 0 ? (x - cx) * w / width : 0.0;
    const double my = height > 0 ? (cy - y) * l / height : 0.0;
    return {RoundTenths(mx), RoundTenths(my)};
}

}  // namespace dsptuner
