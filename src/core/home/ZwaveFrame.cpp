#include "core/home/ZwaveFrame.h"

#include <algorithm>
#include <cstring>

#include "core/link/LinkCommand.h"

namespace dsptuner {

uint8_t ZwaveChecksum(std::span<const uint8_t> bytes) {
    uint8_t check = 0xFF;
    for (const uint8_t b : bytes) {
        check ^= b;
    }
    return check;
}

ZwaveFrameBytes BuildZwaveFrame(uint8_t type, std::span<const uint8_t> data) {
    ZwaveFrameBytes frame;
    if (data.empty() || data.size() > kMaxZwaveData) {
        return frame;
    }
    frame.bytes[0] = kZwaveSof;
    frame.bytes[1] = static_cast<uint8_t>(data.size() + 2);
    frame.bytes[2] = type;
    std::memcpy(frame.bytes.data() + 3, data.data(), data.size());
    const size_t checked = data.size() + 2;  // LEN, TYPE, data
    frame.bytes[3 + data.size()] = ZwaveChecksum({frame.bytes.data() + 1, checked});
    frame.length = data.size() + 4;
    return frame;
}

ZwaveFrameBytes BuildZwaveRequest(std::span<const uint8_t> data) {
    return BuildZwaveFrame(kZwaveRequest, data);
}

ZwaveFrameView ParseZwaveBytes(std::span<const uint8_t> bytes) {
    ZwaveFrameView view;
    if (bytes.empty()) {
        return view;
    }
    switch (bytes[0]) {
        case kZwaveAck:
            view.kind = ZwaveByteKind::Ack;
            return view;
        case kZwaveNak:
            view.kind = ZwaveByteKind::Nak;
            return view;
        case kZwaveCan:
            view.kind = ZwaveByteKind::Can;
            return view;
        case kZwaveSof:
            break;
        default:
            view.kind = ZwaveByteKind::Malformed;
            return view;
    }
    // SOF, LEN, then LEN bytes: TYPE, FUNC, params, CHK. The smallest frame has no params.
    view.kind = ZwaveByteKind::Malformed;
    if (bytes.size() < 2) {
        return view;
    }
    const size_t len = bytes[1];
    if (len < 3 || 2 + len > bytes.size()) {
        return view;
    }
    const std::span<const uint8_t> checked = bytes.subspan(1, len);  // LEN .. last param
    if (ZwaveChecksum(checked) != bytes[1 + len]) {
        view.kind = ZwaveByteKind::BadChecksum;
        return view;
    }
    view.kind = ZwaveByteKind::Frame;
    view.type = bytes[2];
    view.function = bytes[3];
    view.params = bytes.subspan(4, len - 3);
    return view;
}

PassThroughMessage WrapPassThrough(std::span<const uint8_t> serialBytes, bool tcp) {
    PassThroughMessage message;
    if (serialBytes.empty() || serialBytes.size() > kMaxZwaveFrame) {
        return message;
    }
    if (tcp) {
        std::memcpy(message.bytes.data(), serialBytes.data(), serialBytes.size());
        message.length = serialBytes.size();
        return message;
    }
    // The pass-through command (USB; on TCP only the answers carry it).
    message.bytes[0] = CommandByte(LinkCommand::ZwaveFrame);
    message.bytes[1] = static_cast<uint8_t>(serialBytes.size());
    std::memcpy(message.bytes.data() + 2, serialBytes.data(), serialBytes.size());
    message.length = serialBytes.size() + 2;
    return message;
}

std::span<const uint8_t> PassThroughBytes(const uint8_t* message, size_t length) {
    // Index 2's length is not trusted: only the bytes the message really carries are looked at,
    // and the frame's own LEN decides how many of them belong to it.
    if (message == nullptr || length < 4) {
        return {};
    }
    return {message + 3, length - 3};
}

}  // namespace dsptuner
