#pragma once

// How a LinkMessage travels: wrapped in a LinkFrame on TCP, in a 61-byte report on USB, and how
// the TCP byte stream is cut back into messages.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dsptuner {

inline constexpr size_t kMaxLinkMessage = 60;  // the payload room of one USB report
inline constexpr size_t kUsbReportSize = 61;
inline constexpr uint8_t kUsbOutputReportId = 2;
inline constexpr uint8_t kFrameStart = 0x55;
inline constexpr size_t kTcpBufferSize = 260;
// The length byte counts the payload and the check byte, so a longer payload cannot be framed.
inline constexpr size_t kMaxTcpPayload = 255 - 1;
// The longest frame this link ever carries: channel byte, a whole LinkMessage and the check byte.
// A length byte above it cannot belong to a frame of ours.
inline constexpr size_t kMaxFrameLengthByte = 1 + kMaxLinkMessage + 1;
inline constexpr uint8_t kChannelProcessor = 0x81;
inline constexpr uint8_t kChannelZwave = 0x80;

inline constexpr std::array<uint8_t, 4> kHeartbeat{'$', 'H', 'B', '$'};
inline constexpr std::array<uint8_t, 11> kBusyNotice{'I', 'S', 'C', 'O', 'N', 'N',
                                                     'E', 'C', 'T', 'E', 'D'};

// 0xFF XOR the length byte XOR every payload byte.
uint8_t FrameCheckByte(uint8_t lengthByte, std::span<const uint8_t> payload);

// Writes the frame for `payload` (channel byte then message, at most kMaxTcpPayload bytes) into
// `out` and returns its length (payload + 3), or 0 when the payload is empty or too long.
size_t EncodeTcpFrame(std::span<const uint8_t> payload, std::array<uint8_t, kTcpBufferSize>& out);

// Report id 2, the message, zero fill. Returns false (and leaves `out` zeroed) for a message
// that is empty or longer than kMaxLinkMessage.
bool EncodeUsbReport(std::span<const uint8_t> message, std::array<uint8_t, kUsbReportSize>& out);

// What the reassembler hands on. All calls come from the receive thread, in stream order.
class TcpReceiveHandler {
public:
    virtual ~TcpReceiveHandler() = default;
    // A heartbeat arrived: answer it with the same four bytes.
    virtual void onHeartbeat() = 0;
    // The host serves another client; the rest of the read is dropped.
    virtual void onHostBusy() = 0;
    // A read carried stream data or a heartbeat: the link is alive.
    virtual void onLinkAlive() = 0;
    // One good frame: `message[0]` is the channel byte, `message[1]` the command.
    virtual void onMessage(const uint8_t* message, size_t length) = 0;
};

// Cuts the TCP byte stream into frames. Between frames it also recognises the heartbeat and the
// busy notice wherever they begin, because TCP keeps no message boundaries: a heartbeat can arrive
// glued behind a frame. Bytes that cannot start anything (line noise, a half frame left over from
// a reconnect) are skipped up to the next start byte rather than left to block every later frame.
// A start byte is only trusted as far as its frame proves good: a length byte no frame of this
// link can have, or a check byte that does not match, costs that one byte and the parse starts
// again behind it, so good frames inside a bogus span (a stray 0x55, a damaged length byte) are
// still found.
// Not thread-safe: one receive thread owns it.
class TcpReassembler {
public:
    explicit TcpReassembler(TcpReceiveHandler& handler) : m_handler(handler) {}

    // Feeds the bytes of one read (any length; reads longer than the buffer are taken in pieces).
    void accept(const uint8_t* data, size_t length);
    void reset();

    size_t buffered() const { return m_fill; }
    bool inFrame() const { return m_inFrame; }
    // Frames with a good check byte seen so far, dispatched or not; for tests and statistics.
    uint64_t goodFrames() const { return m_goodFrames; }
    uint64_t badFrames() const { return m_badFrames; }

private:
    void append(const uint8_t* data, size_t length);
    void parse();
    void consume(size_t count);

    TcpReceiveHandler& m_handler;
    std::array<uint8_t, kTcpBufferSize> m_buffer{};
    size_t m_fill = 0;
    bool m_inFrame = false;
    uint64_t m_goodFrames = 0;
    uint64_t m_badFrames = 0;
};

// Formats "Read:"/"Write:" report traces: `prefix` then each byte as "%02X ".
void TraceReportBytes(const char* prefix, const uint8_t* bytes, size_t count);

}  // namespace dsptuner
