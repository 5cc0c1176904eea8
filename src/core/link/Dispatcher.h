#pragma once

#include <cstddef>
#include <cstdint>

namespace dsptuner {

class Device;

inline constexpr size_t kLocationAreaReplyAddress = 1358;

// Handles one received message on the receive thread. `message[0]` is the channel byte or report
// id (ignored), `message[1]` the command, data from `message[2]`; `length` counts them all.
// Only the bytes the message carries are used: a short reply never copies stale bytes, and a
// length field inside a reply is never trusted past the end of the message.
void Dispatch(Device& device, const uint8_t* message, size_t length);

}  // namespace dsptuner
