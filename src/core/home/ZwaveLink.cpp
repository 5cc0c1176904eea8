/*
 * Turns level changes, add and remove requests and record edits into messages for the processor.
 * Controller requests pass through SendZwaveFrame, which frames them, and then sendSerialBytes,
 * which wraps them for the link; single-byte acknowledgements enter at the second stage. Record
 * edits take another path: they change the mirror under m_mutex first, and the write then sends a
 * copy of what the mirror holds. The mutex is not recursive and is released before anything is
 * sent, so helpers that lock it are called outside a locked block.
 */
#include "core/home/ZwaveLink.h"

// The Z-Wave link's construction, its sends (Serial API requests and home-automation memory
// writes) and its mirrors' accessors. Receiving is in ZwaveLinkReceive.cpp, the workers in
// ZwaveLinkWorkers.cpp.

#include <algorithm>
#include <array>
#include <cstring>

#include "core/Device.h"
#include "core/common/Trace.h"
#include "core/link/LinkCommand.h"
#include "core/link/LinkFrame.h"
#include "core/link/SendPrimitives.h"
#include "core/link/Transport.h"

namespace dsptuner {
namespace {

constexpr uint8_t kBasicCommandClass = 0x20;
constexpr uint8_t kBasicSet = 0x01;
// Acknowledge, auto route, explore.
constexpr uint8_t kTransmitOptions = 0x25;
constexpr uint8_t kAddAnyNode = 0x01;
constexpr uint8_t kRemoveAnyNode = 0x01;
// Shared by both inclusion functions: StopZwaveOperation puts it behind either function id.
constexpr uint8_t kInclusionStop = 0x05;

}  // namespace

const char* DescribeZwaveOutcome(ZwaveOutcome outcome) {
    switch (outcome) {
        case ZwaveOutcome::None:
            return "no Z-Wave operation has run";
        case ZwaveOutcome::Running:
            return "a Z-Wave operation is running";
        case ZwaveOutcome::Completed:
            return "completed";
        case ZwaveOutcome::NoNodeList:
            return "the Z-Wave controller did not send its node list";
        case ZwaveOutcome::NoController:
            return "the processor reports no Z-Wave controller";
        case ZwaveOutcome::AnswersMissing:
            return "the processor did not answer every request";
        case ZwaveOutcome::NotConfirmed:
            return "the Z-Wave controller did not confirm the reset; nothing was changed";
        case ZwaveOutcome::Stopped:
            return "stopped";
        case ZwaveOutcome::LinkLost:
            return "the link closed";
        case ZwaveOutcome::Busy:
            return "another transfer held the link";
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return "unknown";
}

ZwaveLink::ZwaveLink(Device& device, ZwaveTiming timing)
    : m_device(device), m_timing(timing), m_hookTarget(std::make_shared<HookTarget>()) {
    m_hookTarget->link = this;
    // As the sync engine does: the hooks reach this object through a guarded pointer, so it can
    // be destroyed while a receive thread is inside a hook.
    m_device.hooks.zwaveFrame = [target = m_hookTarget](const uint8_t* message, size_t length) {
        // Held for the whole handler call, which is what makes the destructor wait for a hook in
        // progress. A handler must therefore not destroy this object: the same thread would lock
        // the mutex twice.
        std::lock_guard lock(target->mutex);
        if (target->link != nullptr) {
            target->link->handleFrameMessage(message, length);
        }
    };
    // Shares its target, and so its mutex, with the frame hook: the two handlers never run at the
    // same time through these hooks.
    m_device.hooks.zwaveData = [target = m_hookTarget](const uint8_t* message, size_t length) {
        std::lock_guard lock(target->mutex);
        if (target->link != nullptr) {
            target->link->handleDataMessage(message, length);
        }
    };
}

ZwaveLink::~ZwaveLink() {
    {
        // Once the pointer is null, the hooks left in the device do nothing; their shared
        // ownership keeps the target alive. The lock ends before stopWorker(), so joining the
        // worker does not hold up a receive thread entering a hook.
        std::lock_guard lock(m_hookTarget->mutex);
        m_hookTarget->link = nullptr;
    }
    stopWorker();
}

// ---- Sending ------------------------------------------------------------------------------

int ZwaveLink::sendSerialBytes(std::span<const uint8_t> bytes) {
    const PassThroughMessage message = WrapPassThrough(bytes, m_device.tcpMode);
    if (message.length == 0) {
        Trace("SendZwaveFrame: %zu bytes do not fit one message\n", bytes.size());
        return 0;
    }
    Transport* transport = m_device.transport();
    if (transport == nullptr || !transport->isConnected()) {
        return 0;
    }
    return transport->sendMessage(message.bytes.data(), message.length, false, kChannelZwave);
}

// `data` starts with the function id, followed by its parameters. An empty frame marks data that
// cannot form a request, and nothing is sent.
int ZwaveLink::SendZwaveFrame(std::span<const uint8_t> data) {
    const ZwaveFrameBytes frame = BuildZwaveRequest(data);
    if (frame.length == 0) {
        Trace("SendZwaveFrame: %zu data bytes do not make a request\n", data.size());
        return 0;
    }
    return sendSerialBytes(frame.view());
}

// A lone byte, not a request, so it skips BuildZwaveRequest.
int ZwaveLink::SendZwaveAck() {
    const uint8_t ack = kZwaveAck;
    return sendSerialBytes({&ack, 1});
}

int ZwaveLink::SendZwaveNak() {
    const uint8_t nak = kZwaveNak;
    return sendSerialBytes({&nak, 1});
}

int ZwaveLink::SetNodeLevel(int node, int value) {
    if (value < 0 || value > 255) {
        Trace("SetNodeLevel: value %d is not a level\n", value);
        // No callback will follow a command that was not sent, so it is marked done at once.
        m_commandDone = true;
        return 0;
    }
    // Also bounds the index below: only ids 1..232 pass, so m_nodes[node] is in range and the cast
    // of node to a byte loses nothing.
    if (!nodeExists(node)) {
        m_commandDone = true;
        Trace("此ID不存在，跳过设置命令\n");
        return 0;
    }
    {
        std::lock_guard lock(m_mutex);
        m_nodes[node].level = static_cast<uint8_t>(value);
    }
    // Values 128..254 are remote keys, answered by a node report; 255 is plain "on" and belongs
    // with the levels. So 99 and 255 use 0x43, while 130 uses 0x44.
    const uint8_t callback = value >= 128 && value <= 254 ? kKeyCallbackId : kLevelCallbackId;
    // The 3 counts the command bytes after it: class, command and value. Level 99 for node 5 gives
    // 13 05 03 20 01 63 25 43.
    const uint8_t data[] = {kFuncSendData,
                            static_cast<uint8_t>(node),
                            3,
                            kBasicCommandClass,
                            kBasicSet,
                            static_cast<uint8_t>(value),
                            kTransmitOptions,
                            callback};
    return SendZwaveFrame(data);
}

// Only the send-data case uses `node` and `value`; adding and removing address any node.
int ZwaveLink::StartZwaveOperation(uint8_t function, int node, int value) {
    switch (function) {
        case kFuncSendData:
            return node != 0 ? SetNodeLevel(node, value) : 0;
        case kFuncAddNode: {
            const uint8_t data[] = {kFuncAddNode, kAddAnyNode, kAddCallbackId};
            return SendZwaveFrame(data);
        }
        case kFuncRemoveNode: {
            const uint8_t data[] = {kFuncRemoveNode, kRemoveAnyNode, kRemoveCallbackId};
            return SendZwaveFrame(data);
        }
        default:
            Trace("StartZwaveOperation: function 0x%02X is not an operation\n", function);
            return 0;
    }
}

int ZwaveLink::StopZwaveOperation(uint8_t function) {
    switch (function) {
        case kFuncAddNode:
        case kFuncRemoveNode: {
            const uint8_t data[] = {function, kInclusionStop, 0x00};
            return SendZwaveFrame(data);
        }
        case kFuncSendData:
            return AbortSendData();
        default:
            return 0;
    }
}

int ZwaveLink::AbortSendData() {
    const uint8_t data[] = {kFuncSendDataAbort};
    return SendZwaveFrame(data);
}

int ZwaveLink::RemoveStop() {
    // Comes before the request, so a thread waiting on the reply event is released first.
    m_device.replyEvent.set();
    // With the callback byte 0: the controller leaves remove mode and calls nothing back.
    return StopZwaveOperation(kFuncRemoveNode);
}

int ZwaveLink::WriteNodeRecord(int node) {
    if (node < 0 || node > kMaxNodeId) {
        return 0;
    }
    // Copied out so that the waiting send below runs without m_mutex, which other threads need to
    // reach the mirrors.
    NodeRecordBytes record;
    {
        std::lock_guard lock(m_mutex);
        const auto bytes = m_image.nodeRecordBytes(node);
        std::copy(bytes.begin(), bytes.end(), record.begin());
    }
    // Node 5 is written at 28 x 5 = 140. The last record, node 232, starts at 6496 and ends where
    // the scenes begin, so the address fits 16 bits.
    return WriteBlock(m_device, CommandByte(LinkCommand::ZwaveWrite),
                      static_cast<uint16_t>(NodeRecordAddress(node)), record);
}

int ZwaveLink::WriteSceneRecord(int scene) {
    if (scene < 0 || scene >= kSceneCount) {
        return 0;
    }
    SceneRecordBytes record;
    {
        std::lock_guard lock(m_mutex);
        const auto bytes = m_image.sceneRecordBytes(scene);
        std::copy(bytes.begin(), bytes.end(), record.begin());
    }
    // Scene 2 is written at 6524 + 56 x 2 = 6636.
    return WriteBlock(m_device, CommandByte(LinkCommand::ZwaveWrite),
                      static_cast<uint16_t>(SceneRecordAddress(scene)), record);
}

// The mirror has to change first, because WriteNodeRecord takes its bytes from there. It locks
// again, so an edit made by another thread in between is what goes out.
int ZwaveLink::StoreNodeRecord(int node, const NodeRecord& record) {
    if (node < 0 || node > kMaxNodeId) {
        return 0;
    }
    {
        std::lock_guard lock(m_mutex);
        m_image.setNodeRecord(node, EncodeNodeRecord(record));
    }
    return WriteNodeRecord(node);
}

int ZwaveLink::StoreScene(int scene, std::span<const SceneCommand> commands) {
    SceneRecordBytes record;
    // The record is encoded before the mirror is touched, so refused commands leave the stored
    // scene as it was. An empty list is accepted and clears the scene.
    if (scene < 0 || scene >= kSceneCount || !EncodeScene(commands, record)) {
        return 0;
    }
    {
        std::lock_guard lock(m_mutex);
        m_image.setSceneRecord(scene, record);
    }
    return WriteSceneRecord(scene);
}

void ZwaveLink::setNewNodeTemplate(const NodeRecord& record) {
    std::lock_guard lock(m_mutex);
    // Cut on the way in, so newNodeTemplate() returns a name that a node record can hold.
    m_template = {record.kind, FitNodeName(record.name)};
}

NodeRecord ZwaveLink::newNodeTemplate() const {
    std::lock_guard lock(m_mutex);
    return m_template;
}

// ---- State ----------------------------------------------------------------------------------

NodeTable ZwaveLink::nodeTable() const {
    std::lock_guard lock(m_mutex);
    return m_nodes;
}

bool ZwaveLink::nodeExists(int id) const {
    // Must precede the array access. Id 1 passes, so the controller counts as a node here,
    // although sockets() leaves it out.
    if (!IsNodeId(id)) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    return m_nodes[id].id != 0;
}

std::vector<int> ZwaveLink::sockets() const {
    std::lock_guard lock(m_mutex);
    return ExistingSockets(m_nodes);
}

ZwaveImage ZwaveLink::image() const {
    // The caller gets its own copy of all 6860 bytes and can read it without locking; later
    // changes do not show in it.
    std::lock_guard lock(m_mutex);
    return m_image;
}

NodeRecord ZwaveLink::nodeRecord(int node) const {
    // Decoding happens under the lock, so a record being replaced is never read half old and half
    // new.
    std::lock_guard lock(m_mutex);
    return m_image.nodeRecord(node);
}

std::vector<SceneCommand> ZwaveLink::scene(int scene) const {
    std::lock_guard lock(m_mutex);
    return m_image.scene(scene);
}

}  // namespace dsptuner
