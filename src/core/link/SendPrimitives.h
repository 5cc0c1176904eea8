#pragma once

// The transport-neutral ways to send. Each does nothing and returns 0 when no link is open;
// otherwise it returns what the transport reports (bytes sent or queued).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "core/link/LinkCommand.h"

namespace dsptuner {

class Device;

inline constexpr size_t kMaxBlockData = 56;    // so a block message never exceeds 60 bytes
inline constexpr size_t kMaxParamValues = 13;  // 5 header bytes + 13 x 4 value bytes

// One short command, as a waiting send.
int SendCommandBytes(Device& device, std::initializer_list<uint8_t> bytes);

// The general primitive: one message, waiting or not.
int SendLinkMessage(Device& device, const uint8_t* bytes, size_t length, bool wait);

// cmd, addr hi, addr lo, length, data (length at most 56), as a waiting send. 49 writes the
// DeviceImage, 133 the EqImage, 19 the home-automation memory.
int WriteBlock(Device& device, uint8_t command, uint16_t address, std::span<const uint8_t> data);

// Command 9: 9, 0, group, param, n, then n big-endian 4-byte values as prepared by the caller
// (`valueBytes` holds 4 x n bytes), as a waiting send.
int SetParamValues(Device& device, uint8_t group, uint8_t param,
                   std::span<const uint8_t> valueBytes);

}  // namespace dsptuner
