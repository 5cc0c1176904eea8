#include "core/link/LinkFrame.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/common/Trace.h"

namespace dsptuner {

uint8_t FrameCheckByte(uint8_t lengthByte, std::span<const uint8_t> payload) {
    uint8_t check = 0xFF ^ lengthByte;
    for (uint8_t b : payload) {
        check ^= b;
    }
    return check;
}

size_t EncodeTcpFrame(std::span<const uint8_t> payload, std::array<uint8_t, kTcpBufferSize>& out) {
    if (payload.empty() || payload.size() > kMaxTcpPayload) {
        return 0;
    }
    const auto lengthByte = static_cast<uint8_t>(payload.size() + 1);
    out[0] = kFrameStart;
    out[1] = lengthByte;
    std::copy(payload.begin(), payload.end(), out.begin() + 2);
    out[payload.size() + 2] = FrameCheckByte(lengthByte, payload);
    return payload.size() + 3;
}

bool EncodeUsbReport(std::span<const uint8_t> message, std::array<uint8_t, kUsbReportSize>& out) {
    out.fill(0);
    if (message.empty() || message.size() > kMaxLinkMessage) {
        return false;
    }
    out[0] = kUsbOutputReportId;
    std::copy(message.begin(), message.end(), out.begin() + 1);
    return true;
}

void TcpReassembler::reset() {
    m_fill = 0;
    m_inFrame = false;
}

void TcpReassembler::accept(const uint8_t* data, size_t length) {
    // Taken in pieces that fit behind what is buffered, so a read longer than the free room
    // loses nothing; only a buffer that is full and still cannot parse is dropped (append).
    while (length > 0) {
        const size_t room = kTcpBufferSize - m_fill;
        const size_t piece = std::min(length, room > 0 ? room : kTcpBufferSize);
        append(data, piece);
        data += piece;
        length -= piece;
    }
}

void TcpReassembler::append(const uint8_t* data, size_t length) {
    // A read that cannot fit means the buffer holds something that will never complete: start
    // afresh rather than overrun it. The frame state goes with the bytes it described.
    if (m_fill + length > kTcpBufferSize) {
        reset();
    }
    std::memcpy(m_buffer.data() + m_fill, data, length);
    m_fill += length;
    m_handler.onLinkAlive();
    parse();
}

void TcpReassembler::consume(size_t count) {
    count = std::min(count, m_fill);
    std::memmove(m_buffer.data(), m_buffer.data() + count, m_fill - count);
    m_fill -= count;
}

namespace {

// How far `buffer` matches the start of `token`: -1 no match, 0 partial (wait), 1 complete.
template <size_t N>
int MatchToken(const uint8_t* buffer, size_t fill, const std::array<uint8_t, N>& token) {
    const size_t n = std::min(fill, N);
    if (std::memcmp(buffer, token.data(), n) != 0) {
        return -1;
    }
    return n == N ? 1 : 0;
}

}  // namespace

void TcpReassembler::parse() {
    while (m_fill > 0) {
        if (m_buffer[0] == kFrameStart) {
            if (m_fill < 2) {
                m_inFrame = true;
                return;
            }
            const size_t lengthByte = m_buffer[1];
            if (lengthByte == 0 || lengthByte > kMaxFrameLengthByte) {
                // A frame holds at least its check byte and at most one message, so this start
                // byte was noise (a stray 0x55 reads the next frame's start as its length).
                m_inFrame = false;
                consume(1);
                continue;
            }
            const size_t frameLength = lengthByte + 2;
            if (m_fill < frameLength) {
                m_inFrame = true;
                return;
            }
            const std::span<const uint8_t> payload(m_buffer.data() + 2, lengthByte - 1);
            m_inFrame = false;
            if (FrameCheckByte(static_cast<uint8_t>(lengthByte), payload) !=
                m_buffer[lengthByte + 1]) {
                ++m_badFrames;
                Trace("ProcessRxBuf Checksum error\n ");
                // The span may hold good frames behind a false start (a damaged length byte
                // stretches it over them): give up only the start byte and look again.
                consume(1);
                continue;
            }
            ++m_goodFrames;
            // The handler may not keep the pointer, so the frame is consumed afterwards.
            if (payload.size() >= 2) {
                m_handler.onMessage(payload.data(), payload.size());
            }
            consume(frameLength);
            continue;
        }

        m_inFrame = false;
        if (m_buffer[0] == kHeartbeat[0]) {
            const int match = MatchToken(m_buffer.data(), m_fill, kHeartbeat);
            if (match == 0) {
                return;
            }
            if (match == 1) {
                consume(kHeartbeat.size());
                m_handler.onHeartbeat();
                continue;
            }
        } else if (m_buffer[0] == kBusyNotice[0]) {
            const int match = MatchToken(m_buffer.data(), m_fill, kBusyNotice);
            if (match == 0) {
                return;
            }
            if (match == 1) {
                // The host closes on us after this; whatever followed it is not ours to parse.
                reset();
                m_handler.onHostBusy();
                return;
            }
        }

        // Not the start of anything we know: skip to the next byte that could begin a frame or
        // a token, so one stray byte never holds back the frames behind it.
        size_t skip = 1;
        while (skip < m_fill && m_buffer[skip] != kFrameStart && m_buffer[skip] != kHeartbeat[0] &&
               m_buffer[skip] != kBusyNotice[0]) {
            ++skip;
        }
        consume(skip);
    }
}

void TraceReportBytes(const char* prefix, const uint8_t* bytes, size_t count) {
    if (!TraceEnabled()) {
        return;
    }
    std::string line = prefix;
    char hex[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
        line += hex;
    }
    Trace("%s\n", line.c_str());
}

}  // namespace dsptuner
