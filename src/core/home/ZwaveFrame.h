#pragma once

// Z-Wave Serial API frames as the controller module inside the processor speaks them, and how
// they travel through the processor: built, checked and parsed here, with no link and no state.
//
//   frame: SOF 0x01, LEN, TYPE, FUNC, params..., CHK
//     LEN counts the bytes after itself, checksum included (n + 2 for n data bytes FUNC...);
//     TYPE 0x00 request, 0x01 response; CHK = 0xFF ^ LEN ^ TYPE ^ every data byte.
//   single bytes: ACK 0x06, NAK 0x15 (bad checksum), CAN 0x18 (frame dropped).
//
// Pass-through on the link: USB carries command 18, the frame length, then the frame; TCP carries
// the frame alone behind the Z-Wave channel byte 0x80 (the transport adds the channel byte). The
// processor's answers come back as command 18 on both transports: message index 2 holds a
// length, index 3 the first Serial API byte.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dsptuner {

inline constexpr uint8_t kZwaveSof = 0x01;
inline constexpr uint8_t kZwaveAck = 0x06;
inline constexpr uint8_t kZwaveNak = 0x15;
inline constexpr uint8_t kZwaveCan = 0x18;
inline constexpr uint8_t kZwaveRequest = 0x00;
inline constexpr uint8_t kZwaveResponse = 0x01;

// Serial API functions the tool uses.
inline constexpr uint8_t kFuncGetInitData = 0x02;                // node list
inline constexpr uint8_t kFuncApplicationCommandHandler = 0x04;  // a node reports
inline constexpr uint8_t kFuncSendData = 0x13;
inline constexpr uint8_t kFuncSendDataAbort = 0x16;
inline constexpr uint8_t kFuncSetDefault = 0x42;
inline constexpr uint8_t kFuncAddNode = 0x4A;
inline constexpr uint8_t kFuncRemoveNode = 0x4B;

// The longest function-and-parameter part a request may have: on USB the message is 18, the
// frame length and the frame (n + 4 bytes), and a link message holds at most 60 bytes.
inline constexpr size_t kMaxZwaveData = 54;
inline constexpr size_t kMaxZwaveFrame = kMaxZwaveData + 4;

// 0xFF XOR every byte of `bytes` (LEN, TYPE and the data, as they stand in the frame).
uint8_t ZwaveChecksum(std::span<const uint8_t> bytes);

struct ZwaveFrameBytes {
    std::array<uint8_t, kMaxZwaveFrame> bytes{};
    size_t length = 0;  // 0: nothing was built
    std::span<const uint8_t> view() const { return {bytes.data(), length}; }
};

// The request frame for `data` (function id first, 1..kMaxZwaveData bytes): 01, n + 2, 00, data,
// checksum. Empty (length 0) for data that is empty or too long.
ZwaveFrameBytes BuildZwaveRequest(std::span<const uint8_t> data);
// The same with an explicit TYPE, for the simulated controller's responses.
ZwaveFrameBytes BuildZwaveFrame(uint8_t type, std::span<const uint8_t> data);

// What a run of Serial API bytes turned out to be.
enum class ZwaveByteKind {
    Empty,        // nothing there
    Ack,          // 0x06
    Nak,          // 0x15
    Can,          // 0x18
    Frame,        // a well-formed frame: SOF, LEN that fits, correct checksum
    BadChecksum,  // SOF and LEN fit, the checksum does not: answer NAK, act on nothing
    Malformed,    // SOF with a LEN that is too small or runs past the bytes, or another byte
};

struct ZwaveFrameView {
    ZwaveByteKind kind = ZwaveByteKind::Empty;
    uint8_t type = 0;
    uint8_t function = 0;
    std::span<const uint8_t> params;  // the bytes between the function id and the checksum

    // Parameter i, or `fallback` when the frame is shorter: every index into outside bytes is
    // bounded by the frame it came in.
    uint8_t param(size_t i, uint8_t fallback = 0) const {
        return i < params.size() ? params[i] : fallback;
    }
};

// Looks at `bytes` (the first byte is the Serial API byte: ACK, NAK, CAN or SOF). Trailing bytes
// after a frame (a USB report's zero fill) are ignored. The view's spans point into `bytes`.
ZwaveFrameView ParseZwaveBytes(std::span<const uint8_t> bytes);

// The link message that carries Serial API bytes (a frame, or one ACK/NAK byte) to the
// controller: on USB 18, length, bytes; on TCP the bytes themselves (channel 0x80 is added by the
// transport). Empty when the bytes do not fit one message.
struct PassThroughMessage {
    std::array<uint8_t, kMaxZwaveFrame + 2> bytes{};
    size_t length = 0;
    std::span<const uint8_t> view() const { return {bytes.data(), length}; }
};
PassThroughMessage WrapPassThrough(std::span<const uint8_t> serialBytes, bool tcp);

// The Serial API bytes inside a received command-18 message (`message[1]` is 18, index 2 the
// length, index 3 the first Serial API byte), bounded by the message's own length. Empty for a
// message too short to hold any.
std::span<const uint8_t> PassThroughBytes(const uint8_t* message, size_t length);

}  // namespace dsptuner
