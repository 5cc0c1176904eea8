#include "core/home/ZwaveLink.h"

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

using Clock = std::chrono::steady_clock;

constexpr uint8_t kBasicCommandClass = 0x20;
constexpr uint8_t kBasicSet = 0x01;
// Acknowledge, auto route, explore.
constexpr uint8_t kTransmitOptions = 0x25;
constexpr uint8_t kAddAnyNode = 0x01;
constexpr uint8_t kRemoveAnyNode = 0x01;
constexpr uint8_t kInclusionStop = 0x05;
constexpr size_t kNodeListMaxBytes = 29;  // 29 x 8 = 232 node ids
// Index of a worker's waits: how often a wait looks at the link and the stop flag at the least.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

constexpr int SceneRecordIndex(int scene) {
    return kNodeTableSize + scene;
}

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
    return "unknown";
}

ZwaveLink::ZwaveLink(Device& device, ZwaveTiming timing)
    : m_device(device), m_timing(timing), m_hookTarget(std::make_shared<HookTarget>()) {
    m_hookTarget->link = this;
    // As the sync engine does: the hooks reach this object through a guarded pointer, so it can
    // be destroyed while a receive thread is inside a hook.
    m_device.hooks.zwaveFrame = [target = m_hookTarget](const uint8_t* message, size_t length) {
        std::lock_guard lock(target->mutex);
        if (target->link != nullptr) {
            target->link->handleFrameMessage(message, length);
        }
    };
    m_device.hooks.zwaveData = [target = m_hookTarget](const uint8_t* message, size_t length) {
        std::lock_guard lock(target->mutex);
        if (target->link != nullptr) {
            target->link->handleDataMessage(message, length);
        }
    };
}

ZwaveLink::~ZwaveLink() {
    {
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

int ZwaveLink::SendZwaveFrame(std::span<const uint8_t> data) {
    const ZwaveFrameBytes frame = BuildZwaveRequest(data);
    if (frame.length == 0) {
        Trace("SendZwaveFrame: %zu data bytes do not make a request\n", data.size());
        return 0;
    }
    return sendSerialBytes(frame.view());
}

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
        m_commandDone = true;
        return 0;
    }
    if (!nodeExists(node)) {
        m_commandDone = true;
        Trace("此ID不存在，跳过设置命令\n");
        return 0;
    }
    {
        std::lock_guard lock(m_mutex);
        m_nodes[node].level = static_cast<uint8_t>(value);
    }
    const uint8_t callback = value >= 128 && value <= 254 ? kKeyCallbackId : kLevelCallbackId;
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
    m_device.replyEvent.set();
    // With the callback byte 0: the controller leaves remove mode and calls nothing back.
    return StopZwaveOperation(kFuncRemoveNode);
}

int ZwaveLink::WriteNodeRecord(int node) {
    if (node < 0 || node > kMaxNodeId) {
        return 0;
    }
    NodeRecordBytes record;
    {
        std::lock_guard lock(m_mutex);
        const auto bytes = m_image.nodeRecordBytes(node);
        std::copy(bytes.begin(), bytes.end(), record.begin());
    }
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
    return WriteBlock(m_device, CommandByte(LinkCommand::ZwaveWrite),
                      static_cast<uint16_t>(SceneRecordAddress(scene)), record);
}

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
    m_template = {record.kind, FitNodeName(record.name)};
}

NodeRecord ZwaveLink::newNodeTemplate() const {
    std::lock_guard lock(m_mutex);
    return m_template;
}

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

// ---- State ----------------------------------------------------------------------------------

NodeTable ZwaveLink::nodeTable() const {
    std::lock_guard lock(m_mutex);
    return m_nodes;
}

bool ZwaveLink::nodeExists(int id) const {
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
    std::lock_guard lock(m_mutex);
    return m_image;
}

NodeRecord ZwaveLink::nodeRecord(int node) const {
    std::lock_guard lock(m_mutex);
    return m_image.nodeRecord(node);
}

std::vector<SceneCommand> ZwaveLink::scene(int scene) const {
    std::lock_guard lock(m_mutex);
    return m_image.scene(scene);
}

// ---- Workers ------------------------------------------------------------------------------

bool ZwaveLink::RunScene(int scene) {
    if (scene < 0 || scene >= kSceneCount) {
        Trace("RunScene: no scene %d\n", scene);
        return false;
    }
    return startWorker(ZwaveWorker::Scene, [this, scene] { return runScene(scene); });
}

bool ZwaveLink::StartZwaveReadAll() {
    return startWorker(ZwaveWorker::ReadAll, [this] { return runReadAllThread(); });
}

bool ZwaveLink::StartZwaveReset() {
    return startWorker(ZwaveWorker::Reset, [this] { return runResetThread(); });
}

bool ZwaveLink::startWorker(ZwaveWorker kind, std::function<ZwaveOutcome()> body) {
    std::lock_guard lock(m_startMutex);
    if (m_running) {
        // Two workers would interleave their requests and share the command-done flag.
        Trace("Z-Wave: an operation is running, the new one is refused\n");
        return false;
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_stop = false;
    m_running = true;
    m_worker = kind;
    m_outcome = ZwaveOutcome::Running;
    {
        std::lock_guard idle(m_idleMutex);
        ++m_active;
    }
    m_thread = std::thread([this, kind, body = std::move(body)] { runWorker(kind, body); });
    return true;
}

void ZwaveLink::runWorker(ZwaveWorker kind, const std::function<ZwaveOutcome()>& body) {
    const ZwaveOutcome outcome = body();
    m_outcome = outcome;
    m_running = false;
    // Posted once a new worker may start, so the event's handler can start one.
    if (kind == ZwaveWorker::Scene) {
        m_device.post(Event::ZwaveProgress, 1, 1);
    } else {
        m_device.post(Event::ZwaveProgress, 8, outcome == ZwaveOutcome::Completed ? 0 : 1);
    }
    {
        std::lock_guard lock(m_idleMutex);
        --m_active;
    }
    m_idleCv.notify_all();
}

void ZwaveLink::stopWorker() {
    std::lock_guard lock(m_startMutex);
    m_stop = true;
    wakeWorker();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool ZwaveLink::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_idleMutex);
    return m_idleCv.wait_for(lock, timeout, [this] { return m_active == 0; });
}

void ZwaveLink::wakeWorker() {
    { std::lock_guard lock(m_wakeMutex); }
    m_wakeCv.notify_all();
}

bool ZwaveLink::stopping() const {
    return m_stop || !linkOpen();
}

bool ZwaveLink::linkOpen() const {
    const Transport* transport = m_device.transport();
    return transport != nullptr && transport->isConnected();
}

ZwaveOutcome ZwaveLink::failure() const {
    return m_stop ? ZwaveOutcome::Stopped : ZwaveOutcome::LinkLost;
}

bool ZwaveLink::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(m_wakeMutex);
    for (;;) {
        if (done()) {
            return true;
        }
        if (stopping()) {
            return false;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        // The link closing is not announced here: look at it every slice.
        m_wakeCv.wait_until(lock, std::min(deadline, now + kWaitSlice));
    }
}

bool ZwaveLink::pause(std::chrono::milliseconds duration) {
    waitUntil([] { return false; }, duration);
    return !stopping();
}

bool ZwaveLink::sendPaced(std::span<const uint8_t> message) {
    const auto deadline = Clock::now() + m_timing.replyTimeout;
    while (!stopping()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            Trace("WaitForSingleObject Time Out \r\n ");
            break;
        }
        if (m_device.replyEvent.wait(std::min(left, std::chrono::milliseconds(kWaitSlice)))) {
            break;
        }
    }
    if (stopping()) {
        return false;
    }
    return SendLinkMessage(m_device, message.data(), message.size(), false) > 0;
}

bool ZwaveLink::awaitAnswer() {
    const auto deadline = Clock::now() + m_timing.replyTimeout;
    bool answered = false;
    while (!stopping()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        if (m_device.replyEvent.wait(std::min(left, std::chrono::milliseconds(kWaitSlice)))) {
            answered = true;
            break;
        }
    }
    // The next request need not wait for this answer a second time.
    m_device.replyEvent.set();
    return answered;
}

SceneRunReport ZwaveLink::lastSceneReport() const {
    std::lock_guard lock(m_reportMutex);
    return m_sceneReport;
}

void ZwaveLink::countSceneStep(int SceneRunReport::*counter) {
    std::lock_guard lock(m_reportMutex);
    ++(m_sceneReport.*counter);
}

ZwaveOutcome ZwaveLink::runScene(int scene) {
    {
        std::lock_guard lock(m_reportMutex);
        m_sceneReport = {};
    }
    m_device.post(Event::ZwaveProgress, 1, 0);
    const std::vector<SceneCommand> commands = this->scene(scene);
    for (const SceneCommand& command : commands) {
        if (stopping()) {
            return failure();
        }
        m_commandDone = false;
        switch (ClassifySceneCommand(command)) {
            case SceneStepKind::Invalid:
                Trace("RunScene: target %d is neither a node nor a step, skipped\n",
                      command.target);
                continue;
            case SceneStepKind::Wait:
                Trace("正在执行延时操作\n");
                if (!pause(command.value * m_timing.sceneSecond)) {
                    return failure();
                }
                break;
            case SceneStepKind::Hdmi:
                Trace("正在执行HDMI操作\n");
                break;
            case SceneStepKind::Level:
            case SceneStepKind::On:
            case SceneStepKind::RemoteKey: {
                m_commandFailed = false;
                if (SetNodeLevel(command.target, command.value) <= 0) {
                    break;  // no such node: nothing sent, nothing to wait for
                }
                countSceneStep(&SceneRunReport::commands);
                if (!waitUntil([this] { return m_commandDone.load(); }, m_timing.commandWait)) {
                    if (stopping()) {
                        // The command may still be on its way to the node: call it back.
                        if (m_stop && linkOpen()) {
                            AbortSendData();
                        }
                        return failure();
                    }
                    Trace("ZWAVE_LoadMode Time out!\n");
                    countSceneStep(&SceneRunReport::timedOut);
                    break;
                }
                bool failed = m_commandFailed;
                if (!failed && ClassifySceneCommand(command) == SceneStepKind::RemoteKey) {
                    const uint8_t report = nodeTable()[command.target].level;
                    failed = report == static_cast<uint8_t>(RemoteReport::CheckError) ||
                             report == static_cast<uint8_t>(RemoteReport::KeyTimeout) ||
                             report == static_cast<uint8_t>(RemoteReport::SendFailed);
                }
                countSceneStep(failed ? &SceneRunReport::failed : &SceneRunReport::confirmed);
                break;
            }
        }
        if (!pause(m_timing.sceneStepDelay)) {
            return failure();
        }
    }
    return ZwaveOutcome::Completed;
}

ZwaveOutcome ZwaveLink::requestNodeList() {
    m_initDataReceived = false;
    const uint8_t data[] = {kFuncGetInitData};
    if (SendZwaveFrame(data) <= 0) {
        return failure();
    }
    if (!waitUntil([this] { return m_initDataReceived.load(); }, m_timing.nodeListWait)) {
        return stopping() ? failure() : ZwaveOutcome::NoNodeList;
    }
    return ZwaveOutcome::Completed;
}

bool ZwaveLink::readRecord(size_t address, size_t size, int recordIndex) {
    const uint8_t request[] = {CommandByte(LinkCommand::ZwaveRead),
                               static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(size)};
    auto arrived = [this, recordIndex] {
        std::lock_guard lock(m_recordsMutex);
        return m_recordsRead.test(static_cast<size_t>(recordIndex));
    };
    // One more try for an answer lost on the way, as the parameter read-all does.
    for (int attempt = 0; attempt < 2 && !stopping(); ++attempt) {
        if (!sendPaced(request)) {
            return false;
        }
        if (waitUntil(arrived, m_timing.replyTimeout)) {
            return true;
        }
        if (!stopping()) {
            Trace("ZWAVE_ReadAll: no answer at address %zu\n", address);
        }
    }
    return false;
}

ZwaveOutcome ZwaveLink::readAllRecords() {
    Trace("ZWAVE_ReadAll\n");
    {
        std::lock_guard lock(m_recordsMutex);
        m_recordsRead.reset();
    }
    if (!pause(m_timing.readAllStartDelay)) {
        return failure();
    }
    bool complete = true;
    for (const int id : sockets()) {
        complete &= readRecord(NodeRecordAddress(id), kNodeRecordSize, id);
        if (stopping()) {
            return failure();
        }
    }
    if (!pause(m_timing.readAllSceneDelay)) {
        return failure();
    }
    for (int s = 0; s < kSceneCount; ++s) {
        complete &= readRecord(SceneRecordAddress(s), kSceneRecordSize, SceneRecordIndex(s));
        if (stopping()) {
            return failure();
        }
    }
    return complete ? ZwaveOutcome::Completed : ZwaveOutcome::AnswersMissing;
}

namespace {

// Bulk transfers wait for each answer: the link scheduler switches queued mode (and the status
// poll) off for them and puts both back for everyday editing when the last transfer ends, so a
// parameter read-all overlapping this one can never leave the link as this one found it.
constexpr std::chrono::milliseconds kTurnWait{30000};

}  // namespace

ZwaveOutcome ZwaveLink::runReadAllThread() {
    ZwaveOutcome outcome;
    {
        LinkScheduler::Turn turn = m_device.scheduler.take(LinkJob::ZwaveRead, kTurnWait, &m_stop);
        if (!turn) {
            return m_stop ? ZwaveOutcome::Stopped : ZwaveOutcome::Busy;
        }
        m_synchronised = false;
        outcome = requestNodeList();
        if (outcome == ZwaveOutcome::Completed && !nodeExists(kControllerNodeId)) {
            outcome = ZwaveOutcome::NoController;
        }
        if (outcome == ZwaveOutcome::Completed) {
            outcome = readAllRecords();
        }
        if (outcome == ZwaveOutcome::Completed) {
            m_synchronised = true;
            if (!pause(m_timing.endDelay)) {
                outcome = failure();
            }
        }
    }
    if (outcome != ZwaveOutcome::Completed) {
        Trace("SynchronizeReadZWAVEThreadProc: %s\n", DescribeZwaveOutcome(outcome));
    }
    Trace("End thread: SynchronizeReadZWAVEThreadProc\n");
    return outcome;
}

ZwaveOutcome ZwaveLink::runResetThread() {
    ZwaveOutcome outcome = ZwaveOutcome::Completed;
    {
        LinkScheduler::Turn turn = m_device.scheduler.take(LinkJob::ZwaveReset, kTurnWait, &m_stop);
        if (!turn) {
            return m_stop ? ZwaveOutcome::Stopped : ZwaveOutcome::Busy;
        }
        m_commandDone = false;
        m_setDefaultDone = false;
        const uint8_t setDefault[] = {kFuncSetDefault, kSetDefaultCallbackId};
        if (SendZwaveFrame(setDefault) <= 0) {
            outcome = failure();
        } else if (!waitUntil([this] { return m_setDefaultDone.load(); },
                              m_timing.setDefaultWait)) {
            // Without the controller's word the scenes stay: clearing them now would leave the
            // processor's scenes pointing at sockets the controller still knows, or the reverse.
            outcome = stopping() ? failure() : ZwaveOutcome::NotConfirmed;
        }
        if (outcome == ZwaveOutcome::Completed) {
            {
                std::lock_guard lock(m_mutex);
                for (int s = 0; s < kSceneCount; ++s) {
                    m_image.setSceneRecord(s, SceneRecordBytes{});
                }
            }
            bool answered = true;
            for (int s = 0; s < kSceneCount && !stopping(); ++s) {
                std::array<uint8_t, 4 + kSceneRecordSize> write{};
                const size_t address = SceneRecordAddress(s);
                write[0] = CommandByte(LinkCommand::ZwaveWrite);
                write[1] = static_cast<uint8_t>(address >> 8);
                write[2] = static_cast<uint8_t>(address & 0xFF);
                write[3] = static_cast<uint8_t>(kSceneRecordSize);
                answered &= sendPaced(write) && awaitAnswer();
            }
            if (stopping()) {
                outcome = failure();
            }
            if (outcome == ZwaveOutcome::Completed) {
                outcome = requestNodeList();
            }
            if (outcome == ZwaveOutcome::Completed) {
                outcome = readAllRecords();
            }
            if (outcome == ZwaveOutcome::Completed && !answered) {
                outcome = ZwaveOutcome::AnswersMissing;
            }
            m_synchronised = outcome == ZwaveOutcome::Completed;
            if (outcome == ZwaveOutcome::Completed && !pause(m_timing.endDelay)) {
                outcome = failure();
            }
        }
    }
    if (outcome != ZwaveOutcome::Completed) {
        Trace("SynchronizeResetThreadProc: %s\n", DescribeZwaveOutcome(outcome));
    }
    Trace("End thread: SynchronizeResetThreadProc\n");
    return outcome;
}

}  // namespace dsptuner
