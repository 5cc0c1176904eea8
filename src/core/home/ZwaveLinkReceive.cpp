#include "core/home/ZwaveLink.h"

// The receiving side of the Z-Wave link: the controller's frames and the home-automation memory
// answers, as the link's receive thread hands them over, turned into the mirrors and events.

#include <algorithm>
#include <cstring>

#include "core/Device.h"
#include "core/common/Trace.h"
#include "core/home/ZwaveLinkParts.h"

namespace dsptuner {
namespace {

constexpr size_t kNodeListMaxBytes = 29;  // 29 x 8 = 232 node ids

}  // namespace

// ---- Receiving ----------------------------------------------------------------------------

void ZwaveLink::handleFrameMessage(const uint8_t* message, size_t length) {
    const ZwaveFrameView frame = ParseZwaveBytes(PassThroughBytes(message, length));
    switch (frame.kind) {
        case ZwaveByteKind::Empty:
        case ZwaveByteKind::Ack:
            return;
        case ZwaveByteKind::Nak:
        case ZwaveByteKind::Can:
            // The controller refused our last frame. An ACK would tell it we took a frame it
            // never sent; nothing is resent either: the operation's own time-out reports it.
            Trace("Z-Wave controller answered %s\n",
                  frame.kind == ZwaveByteKind::Nak ? "NAK" : "CAN");
            return;
        case ZwaveByteKind::Malformed:
            Trace("Z-Wave frame malformed, ignored\n");
            return;
        case ZwaveByteKind::BadChecksum:
            Trace("Z-Wave frame checksum error\n");
            SendZwaveNak();
            return;
        case ZwaveByteKind::Frame:
            break;
    }
    SendZwaveAck();
    if (m_timing.ackDelay.count() > 0) {
        std::this_thread::sleep_for(m_timing.ackDelay);
    }
    actOnFrame(frame);
    wakeWorker();
}

void ZwaveLink::actOnFrame(const ZwaveFrameView& frame) {
    switch (frame.function) {
        case kFuncGetInitData:
            onNodeList(frame);
            return;
        case kFuncApplicationCommandHandler:
            onNodeReport(frame);
            return;
        case kFuncSendData:
            onSendDataCallback(frame);
            return;
        case kFuncSetDefault:
            if (frame.type != kZwaveRequest) {
                return;
            }
            m_device.post(Event::ZwaveEvent, kFuncSetDefault, 0);
            m_commandDone = true;
            m_setDefaultDone = true;
            return;
        case kFuncAddNode:
            onAddProgress(frame);
            return;
        case kFuncRemoveNode:
            onRemoveProgress(frame);
            return;
        default:
            return;
    }
}

void ZwaveLink::onNodeList(const ZwaveFrameView& frame) {
    if (frame.type != kZwaveResponse) {
        return;
    }
    // Parameters: version, capabilities, bitmask length, bitmask. The bitmask is read no further
    // than 29 bytes (node 232) and than the bytes the frame really holds.
    const size_t declared = frame.param(2);
    const size_t present = frame.params.size() > 3 ? frame.params.size() - 3 : 0;
    const size_t count = std::min({declared, present, kNodeListMaxBytes});
    {
        std::lock_guard lock(m_mutex);
        m_nodes = {};
        for (size_t i = 0; i < count; ++i) {
            const uint8_t bits = frame.params[3 + i];
            for (int j = 0; j < 8; ++j) {
                if (bits & (1 << j)) {
                    const int id = static_cast<int>(8 * i) + j + 1;
                    m_nodes[id].id = static_cast<uint8_t>(id);
                }
            }
        }
    }
    m_initDataReceived = true;
}

void ZwaveLink::onNodeReport(const ZwaveFrameView& frame) {
    if (frame.type != kZwaveRequest) {
        return;
    }
    // Parameters: receive status, source node, command length n, then the n command bytes; the
    // value is the command's last byte.
    const int node = frame.param(1);
    const size_t commandLength = frame.param(2);
    if (frame.params.size() < 3 || commandLength == 0 || 3 + commandLength > frame.params.size()) {
        Trace("Z-Wave node report: command length %zu does not fit the frame\n", commandLength);
        return;
    }
    if (!IsNodeId(node)) {
        Trace("Z-Wave node report from node %d ignored\n", node);
        return;
    }
    const uint8_t value = frame.params[2 + commandLength];
    {
        std::lock_guard lock(m_mutex);
        m_nodes[node].level = value;
    }
    m_device.post(Event::ZwaveEvent, kFuncApplicationCommandHandler, node << 16 | value);
    m_commandDone = true;
}

void ZwaveLink::onSendDataCallback(const ZwaveFrameView& frame) {
    // The response (TYPE 1) only says the controller took the request; the outcome comes in the
    // callback request.
    if (frame.type != kZwaveRequest || frame.params.size() < 2) {
        return;
    }
    const int callback = frame.params[0];
    const int status = frame.params[1];
    if (status == 0) {
        // A remote key is done when the infrared node reports, not when it got the command.
        if (callback != kKeyCallbackId) {
            m_commandDone = true;
        }
        m_device.post(Event::ZwaveEvent, kFuncSendData, callback << 16);
        return;
    }
    // Every status but 0 is the controller giving up on the command: waiting on for it would
    // only turn a reported failure into a time-out.
    Trace("Z-Wave send data failed, callback 0x%02X status %d\n", callback, status);
    m_commandFailed = true;
    m_commandDone = true;
    m_device.post(Event::ZwaveEvent, kFuncSendData, callback << 16 | 1);
}

void ZwaveLink::onAddProgress(const ZwaveFrameView& frame) {
    if (frame.type != kZwaveRequest || frame.params.size() < 2) {
        return;
    }
    // Parameters: callback id, status, node id, ...
    const int status = frame.params[1];
    switch (status) {
        case kInclusionReady:
        case kInclusionFound:
            m_device.post(Event::ZwaveEvent, kFuncAddNode, status);
            return;
        case kInclusionFailed:
            // The stop goes out before anyone hears of the end, so whoever closes the link on
            // the event cannot close it before the stop was queued.
            StopZwaveOperation(kFuncAddNode);
            m_device.post(Event::ZwaveEvent, kFuncAddNode, status);
            return;
        case kAddProtocolDone: {
            const int id = frame.param(2);
            if (!IsSocketId(id)) {
                // Nothing of it is taken; the controller is still told to end the inclusion.
                Trace("Z-Wave add: node id %d refused\n", id);
                StopZwaveOperation(kFuncAddNode);
                m_device.post(Event::ZwaveEvent, kFuncAddNode, kInclusionFailed);
                return;
            }
            {
                std::lock_guard lock(m_mutex);
                m_nodes[id].id = static_cast<uint8_t>(id);
                m_image.setNodeRecord(id, EncodeNodeRecord(m_template));
            }
            StopZwaveOperation(kFuncAddNode);
            m_device.post(Event::ZwaveEvent, kFuncAddNode, id << 16 | kAddProtocolDone);
            return;
        }
        default:
            return;
    }
}

void ZwaveLink::onRemoveProgress(const ZwaveFrameView& frame) {
    if (frame.type != kZwaveRequest || frame.params.size() < 2) {
        return;
    }
    const int status = frame.params[1];
    if (status == kRemoveDone) {
        int id = frame.param(2);
        Trace("REMOVE ID= %d\n", id);
        if (!IsNodeId(id)) {
            if (id != 0) {
                Trace("Z-Wave remove: node id %d refused\n", id);
            }
            id = 0;
        }
        if (id != 0) {
            std::lock_guard lock(m_mutex);
            m_nodes[id] = {};
        }
        m_device.post(Event::ZwaveEvent, kFuncRemoveNode, id << 16 | kRemoveDone);
        return;
    }
    if (status == kInclusionFailed) {
        StopZwaveOperation(kFuncRemoveNode);
    }
    m_device.post(Event::ZwaveEvent, kFuncRemoveNode, status);
}

void ZwaveLink::handleDataMessage(const uint8_t* message, size_t length) {
    if (message == nullptr || length < 5) {
        return;
    }
    const size_t address = message[2] * 256 + message[3];
    const size_t declared = message[4];
    const size_t carried = std::min(declared, length - 5);
    std::optional<ZwaveImage::Stored> stored;
    {
        std::lock_guard lock(m_mutex);
        stored = m_image.storeReadAnswer(address, {message + 5, carried});
    }
    if (!stored) {
        Trace("ZWaveReadMemFunc over range");
        return;
    }
    if (stored->copied == stored->recordSize) {
        const int index = stored->recordAddress < kSceneBase
                              ? static_cast<int>(stored->recordAddress / kNodeRecordSize)
                              : SceneRecordIndex(static_cast<int>(
                                    (stored->recordAddress - kSceneBase) / kSceneRecordSize));
        std::lock_guard lock(m_recordsMutex);
        m_recordsRead.set(static_cast<size_t>(index));
    }
    wakeWorker();
}

}  // namespace dsptuner
