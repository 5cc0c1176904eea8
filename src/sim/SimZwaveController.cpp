/*
 * Plays the Z-Wave controller behind the processor, together with the nodes in its room, and
 * serves reads and writes of the home memory. handle() is the entry: serial bytes are parsed,
 * logged and acknowledged, then dispatched by function, while memory commands are answered
 * directly. Frames with a delay go into m_pending, which a timer thread empties in order of due
 * time; an entry with a null link is no message but a timed button press. m_mutex guards all of
 * this state, is held during delivery to a link, and is expected to be held already by the methods
 * ending in Locked.
 */
#include "sim/SimZwaveController.h"

#include <algorithm>

#include "core/home/ZwaveFrame.h"
#include "core/home/ZwaveImage.h"
#include "core/link/LinkCommand.h"

namespace dsptuner::sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint8_t kErrorMalformed = 0x03;
constexpr uint8_t kErrorOutOfRange = 0x04;
constexpr uint8_t kBasicClass = 0x20;
constexpr uint8_t kBasicSet = 0x01;
constexpr uint8_t kBasicReport = 0x03;
constexpr uint8_t kModeAny = 0x01;
constexpr uint8_t kModeStop = 0x05;
constexpr uint8_t kStatusReady = 1;
constexpr uint8_t kStatusFound = 2;
constexpr uint8_t kStatusWorking = 3;  // adding or removing the slave
constexpr uint8_t kStatusProtocolDone = 5;
constexpr uint8_t kStatusDone = 6;
constexpr uint8_t kStatusFailed = 7;
constexpr uint8_t kNoAck = 1;  // transmit status: the node did not acknowledge
// Marks the queued frames that kFuncSendDataAbort takes back: the transmit callback and the node
// reports.
constexpr int kSendDataTag = 1;
// 29 bytes hold 232 bits, one for each node id from 1 to 232.
constexpr size_t kNodeMaskBytes = 29;

// Reads a missing byte as 0, so a handler can look at optional parameters of a short request
// without checking its size first.
uint8_t At(std::span<const uint8_t> m, size_t i) {
    return i < m.size() ? m[i] : 0;
}

}  // namespace

// Node ids 2 to 4 match the nodes the controller's constructor puts in the room; change both
// together, or the stored names and scenes refer to nodes that do not answer.
HomeMemory SimDefaultHomeMemory() {
    HomeMemory memory{};
    auto node = [&](int id, uint8_t kind, const char16_t* name) {
        const NodeRecordBytes record = EncodeNodeRecord({kind, name});
        std::copy(record.begin(), record.end(), memory.begin() + NodeRecordAddress(id));
    };
    node(2, 1, u"Switch 1");
    node(3, 2, u"Dimmer 1");
    node(4, 1, u"IR remote");
    // Indexed by scene number below without a check, so there must be at least kSceneCount
    // entries.
    const std::vector<std::vector<SceneCommand>> scenes = {
        {{2, 255}, {3, 40}, {4, 128}},            // TV
        {{3, 10}, {4, 129}},                      // Movie
        {{2, 255}, {3, 99}, {240, 1}, {4, 130}},  // Karaoke
        {{3, 60}},                                // Music
        {{2, 255}, {3, 99}},                      // PowerON
        {{3, 0}, {2, 0}, {4, 131}},               // PowerOFF
    };
    for (int s = 0; s < kSceneCount; ++s) {
        SceneRecordBytes record{};
        EncodeScene(scenes[s], record);
        std::copy(record.begin(), record.end(), memory.begin() + SceneRecordAddress(s));
    }
    return memory;
}

SimZwaveController::SimZwaveController(SimZwaveOptions options) : m_options(options) {
    m_room = {
        {SimNodeKind::Controller, 1, 0, {}},
        {SimNodeKind::Switch, 2, 0, {}},
        {SimNodeKind::Dimmer, 3, 0, {}},
        {SimNodeKind::Infrared, 4, 0, std::bitset<64>(0x0F)},  // keys 0..3 learned
        {SimNodeKind::Switch, 0, 0, {}},                       // the new socket in hand
    };
    // An index rather than an id, because the new socket has id 0 until it is added and gets its
    // id then.
    m_hand = m_room.size() - 1;
    // Started last: a timed press reads m_room and m_hand from that thread.
    m_timer = std::thread([this] { timerThreadProc(); });
}

// The flag is set under the lock so the timer thread cannot miss it between its test and its wait.
// Messages still pending are discarded, and the join ensures that the thread no longer uses the
// members when they go.
SimZwaveController::~SimZwaveController() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_timerWake.notify_all();
    m_timer.join();
}

void SimZwaveController::handle(uint8_t channel, std::span<const uint8_t> message,
                                HomeMemory& memory, SimLink& reply) {
    std::lock_guard lock(m_mutex);
    if (message.empty()) {
        return;
    }
    if (channel == kChannelZwave) {
        handleSerial(message, reply);
    } else if (message[0] == CommandByte(LinkCommand::ZwaveFrame)) {
        // USB: 18, length, Serial API bytes, then the report's zero fill.
        const auto rest = message.size() > 2 ? message.subspan(2) : std::span<const uint8_t>{};
        // The length byte cuts off the fill: 18, 1, 6, 0, 0 passes on the single byte 6. A length
        // larger than the report is reduced to the bytes present.
        handleSerial(rest.first(std::min<size_t>(At(message, 1), rest.size())), reply);
    } else if (message[0] == CommandByte(LinkCommand::ZwaveRead)) {
        handleMemoryRead(message, memory, reply);
    } else if (message[0] == CommandByte(LinkCommand::ZwaveWrite)) {
        handleMemoryWrite(message, memory, reply);
    }
    m_timerWake.notify_all();
}

// Queued entries hold plain pointers to the link, so they must go before the link does. The timer
// thread delivers under the same lock, so no timed delivery to this link is running or can follow
// once this returns. An inclusion it started stays open, but a press then has nobody to report to.
void SimZwaveController::detach(SimLink& link) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_pending, [&](const Pending& p) { return p.link == &link; });
    if (m_inclusionLink == &link) {
        m_inclusionLink = nullptr;
    }
}

void SimZwaveController::handleSerial(std::span<const uint8_t> bytes, SimLink& reply) {
    const ZwaveFrameView frame = ParseZwaveBytes(bytes);
    switch (frame.kind) {
        case ZwaveByteKind::Empty:
        case ZwaveByteKind::Malformed:
            return;
        case ZwaveByteKind::Ack:
        case ZwaveByteKind::Nak:
        case ZwaveByteKind::Can:
            // Handshake bytes are only logged for the tests; a NAK or CAN from the client causes
            // no repeat.
            m_handshakes.push_back(bytes[0]);
            m_changed.notify_all();
            return;
        case ZwaveByteKind::BadChecksum: {
            // A damaged frame gets a NAK and is not logged, so waitForRequests() does not count
            // it.
            const uint8_t nak = kZwaveNak;
            sendSerialLocked(reply, {&nak, 1});
            return;
        }
        case ZwaveByteKind::Frame:
            break;
    }
    // Logged as the function byte followed by its parameters, before the acknowledgement, so a
    // frame that the ackByte fault turns away still shows up in requests().
    std::vector<uint8_t> request{frame.function};
    request.insert(request.end(), frame.params.begin(), frame.params.end());
    m_requests.push_back(std::move(request));
    m_changed.notify_all();

    const uint8_t ack = m_options.faults.ackByte;
    sendSerialLocked(reply, {&ack, 1});
    // With another byte set as the fault, the client gets that byte and the request is not carried
    // out.
    if (ack != kZwaveAck || frame.type != kZwaveRequest) {
        return;
    }
    handleFrame(frame.function, frame.params, reply);
}

void SimZwaveController::handleFrame(uint8_t function, std::span<const uint8_t> params,
                                     SimLink& reply) {
    switch (function) {
        case kFuncGetInitData: {
            // Version, capabilities, bitmask length, the bitmask, chip type and version.
            std::vector<uint8_t> data{kFuncGetInitData, 5, 0x08, kNodeMaskBytes};
            data.resize(4 + kNodeMaskBytes, 0);
            for (const SimZwaveNode& node : m_room) {
                if (node.id >= 1 && node.id <= kMaxNodeId) {
                    // Bit 0 of the first mask byte is node 1: id 3 sets bit 2 of data[4], id 9
                    // sets bit 0 of data[5]. Nodes outside the network have id 0 and are left out.
                    data[4 + (node.id - 1) / 8] |= static_cast<uint8_t>(1 << ((node.id - 1) % 8));
                }
            }
            data.push_back(0x05);
            data.push_back(0x00);
            sendFrameLocked(reply, kZwaveResponse, data);
            return;
        }
        case kFuncSendData:
            handleSendData(params, reply);
            return;
        case kFuncSendDataAbort:
            // Drops callbacks and reports not yet delivered, whichever link they are for. A level
            // or learned key already changed by the command stays changed.
            std::erase_if(m_pending, [](const Pending& p) { return p.tag == kSendDataTag; });
            return;
        case kFuncSetDefault:
            handleSetDefault(params, reply);
            return;
        case kFuncAddNode:
        case kFuncRemoveNode:
            handleInclusion(function, params, reply);
            return;
        default:
            return;
    }
}

// Answers in up to three stages: the response at once, the transmit callback after callbackDelay,
// and a report from the node reportDelay after that. The node's state changes immediately, ahead
// of the delayed frames.
void SimZwaveController::handleSendData(std::span<const uint8_t> params, SimLink& reply) {
    // Node, command length n, n command bytes, transmit options, callback id.
    const int id = At(params, 0);
    const size_t length = At(params, 1);
    // For a three-byte command such as 3, 3, 0x20, 0x01, 40, options, callback the size must be at
    // least 2 + 3 + 2 = 7, and the callback id is params[6].
    const bool whole = params.size() >= 2 + length + 2;
    const uint8_t accepted[] = {kFuncSendData, static_cast<uint8_t>(whole ? 1 : 0)};
    sendFrameLocked(reply, kZwaveResponse, accepted);
    if (!whole) {
        return;
    }
    const uint8_t callback = params[2 + length + 1];
    SimZwaveNode* node = findLocked(id);
    uint8_t status = node != nullptr && node->kind != SimNodeKind::Controller ? 0 : kNoAck;
    // The fault replaces the real outcome, so even a node that exists reports failure and is left
    // unchanged.
    if (m_options.faults.failStatus != 0) {
        status = m_options.faults.failStatus;
    }
    if (callback != 0 && !m_options.faults.noCallback) {
        const uint8_t data[] = {kFuncSendData, callback, status};
        sendFrameLocked(reply, kZwaveRequest, data, m_options.callbackDelay, kSendDataTag);
    }
    // Past this test node is not null, since status 0 is given only to a node that was found and
    // is not the controller. A length of at least 3 also makes params[4] part of the command.
    if (status != 0 || length < 3 || params[2] != kBasicClass || params[3] != kBasicSet) {
        return;
    }
    const uint8_t value = params[4];
    const auto after = m_options.callbackDelay + m_options.reportDelay;
    switch (node->kind) {
        case SimNodeKind::Switch:
            // Any value but 0 counts as fully on, and unlike the dimmer the switch sends no
            // report.
            node->level = value == 0 ? 0 : 255;
            break;
        case SimNodeKind::Dimmer:
            // kLevelOn is stored as kMaxDimLevel; other values above that maximum are ignored
            // without a report, although the callback still says the transmission succeeded.
            if (value <= kMaxDimLevel || value == kLevelOn) {
                node->level = value == kLevelOn ? kMaxDimLevel : value;
                nodeReportLocked(reply, id, node->level, after);
            }
            break;
        case SimNodeKind::Infrared:
            // Learning reports 2 when it begins and 3 once learnDelay has passed. The key is
            // marked at once, so sending it in between already reports 6.
            if (value >= kRemoteLearnBase && value != kLevelOn) {
                const size_t key = value - kRemoteLearnBase;
                nodeReportLocked(reply, id, 2, after);
                node->learnedKeys.set(key);
                nodeReportLocked(reply, id, 3, after + m_options.learnDelay);
            } else if (value >= kRemoteKeyBase && value != kLevelOn) {
                const size_t key = value - kRemoteKeyBase;
                // 6 reports a key that has been learned, 7 one that has not.
                nodeReportLocked(reply, id, node->learnedKeys.test(key) ? 6 : 7, after);
            } else {
                node->level = value;
            }
            break;
        case SimNodeKind::Controller:
            break;
    }
}

void SimZwaveController::nodeReportLocked(SimLink& to, int id, uint8_t value, milliseconds after) {
    // ApplicationCommandHandler: receive status, node, command length, Basic Report value.
    const uint8_t data[] = {kFuncApplicationCommandHandler,
                            0,
                            static_cast<uint8_t>(id),
                            3,
                            kBasicClass,
                            kBasicReport,
                            value};
    // Shares the tag of the transmit callback, so an abort cancels the report along with it.
    sendFrameLocked(to, kZwaveRequest, data, after, kSendDataTag);
}

// Empties the network but keeps the controller itself, and numbering starts again at 2. Learned
// infrared keys and the home memory are not touched.
void SimZwaveController::handleSetDefault(std::span<const uint8_t> params, SimLink& reply) {
    for (SimZwaveNode& node : m_room) {
        if (node.kind != SimNodeKind::Controller) {
            node.id = 0;
            node.level = 0;
        }
    }
    m_nextId = 2;
    m_mode = Mode::Idle;
    // Null links are timed presses; one left over could otherwise fire in the next inclusion.
    std::erase_if(m_pending, [](const Pending& p) { return p.link == nullptr; });
    const uint8_t callback = At(params, 0);
    if (callback != 0 && !m_options.faults.noCallback) {
        const uint8_t data[] = {kFuncSetDefault, callback};
        sendFrameLocked(reply, kZwaveRequest, data, m_options.callbackDelay);
    }
}

void SimZwaveController::handleInclusion(uint8_t function, std::span<const uint8_t> params,
                                         SimLink& reply) {
    // Only the low four bits select the mode, so option bits above them are ignored: 0x81 is mode
    // 1.
    const uint8_t mode = At(params, 0) & 0x0F;
    const uint8_t callback = At(params, 1);  // 0 also when the stop comes without it
    if (mode == kModeStop) {
        m_mode = Mode::Idle;
        // Cancels the timed press only. Progress frames already queued for the client are still
        // sent, and may arrive before the answer to the stop.
        std::erase_if(m_pending, [](const Pending& p) { return p.link == nullptr; });
        if (callback != 0) {
            const uint8_t data[] = {function, callback, kStatusDone, 0, 0};
            sendFrameLocked(reply, kZwaveRequest, data, m_options.callbackDelay);
        }
        return;
    }
    if (mode != kModeAny) {
        return;
    }
    // A new start replaces the one in progress, including its callback id and link, and clearing
    // m_found allows another press.
    m_mode = function == kFuncAddNode ? Mode::Adding : Mode::Removing;
    m_inclusionCallback = callback;
    m_inclusionLink = &reply;
    m_found = false;
    if (callback != 0) {
        const uint8_t data[] = {function, callback, kStatusReady, 0, 0};
        sendFrameLocked(reply, kZwaveRequest, data, m_options.callbackDelay);
    }
    schedulePressLocked();
}

// Removes any earlier press first, so at most one is queued. With pressAfter at 0 or below nothing
// happens until pressButton() is called.
void SimZwaveController::schedulePressLocked() {
    std::erase_if(m_pending, [](const Pending& p) { return p.link == nullptr; });
    if (m_options.pressAfter.count() > 0) {
        scheduleLocked(m_options.pressAfter, nullptr, {});
    }
}

// Id 0 presses the socket in hand, any other id a node in the network. True means the press was
// taken, not that it succeeded: adding a node that already has an id still returns true, and the
// client gets kStatusFailed.
bool SimZwaveController::pressButton(int id) {
    std::lock_guard lock(m_mutex);
    SimZwaveNode* node = id == 0 ? handLocked() : findLocked(id);
    if (node == nullptr || m_mode == Mode::Idle || m_found) {
        return false;
    }
    pressLocked(node);
    m_timerWake.notify_all();
    return true;
}

// Reports the steps at multiples of callbackDelay: with 100 ms, found at 100, working at 200 and
// the end at 300. Adding ends in kStatusProtocolDone, with kStatusDone following only on the
// client's stop; removing ends in kStatusDone by itself. The mode stays open either way, but
// m_found blocks a second press.
void SimZwaveController::pressLocked(SimZwaveNode* node) {
    if (m_inclusionLink == nullptr || node == nullptr) {
        return;
    }
    m_found = true;
    SimLink& to = *m_inclusionLink;
    const uint8_t function = m_mode == Mode::Adding ? kFuncAddNode : kFuncRemoveNode;
    const uint8_t cb = m_inclusionCallback;
    const auto step = m_options.callbackDelay;
    auto progress = [&](uint8_t status, uint8_t id, int n) {
        const uint8_t data[] = {function, cb, status, id, 0};
        sendFrameLocked(to, kZwaveRequest, data, step * n);
    };
    progress(kStatusFound, 0, 1);
    // Only adding can be refused without the fault: the node already has an id, or the ids have
    // run out.
    const bool refused = m_options.faults.failStatus != 0 ||
                         (m_mode == Mode::Adding && (node->id != 0 || m_nextId > kMaxNodeId));
    if (refused) {
        progress(kStatusFailed, 0, 2);
        return;
    }
    if (m_mode == Mode::Adding) {
        // Ids are not reused after a removal; only kFuncSetDefault sets the counter back. The id
        // is in place before the client hears of it, so nodes() can be ahead of the frames.
        node->id = m_nextId++;
        node->level = 0;
        const uint8_t generic = node->kind == SimNodeKind::Dimmer ? 0x11 : 0x10;
        // The 3 counts the device class bytes after it, of which only the middle one depends on
        // the kind of node.
        const uint8_t working[] = {function, cb,   kStatusWorking, static_cast<uint8_t>(node->id),
                                   3,        0x04, generic,        0x01};
        sendFrameLocked(to, kZwaveRequest, working, step * 2);
        progress(kStatusProtocolDone, static_cast<uint8_t>(node->id), 3);
        return;
    }
    // Kept because the last frame must still name the id after the node has lost it.
    const uint8_t removed = static_cast<uint8_t>(node->id);
    progress(kStatusWorking, removed, 2);
    node->id = 0;
    node->level = 0;
    progress(kStatusDone, removed, 3);
}

void SimZwaveController::handleMemoryRead(std::span<const uint8_t> m, const HomeMemory& memory,
                                          SimLink& reply) {
    if (m.size() < 4) {
        const uint8_t error[] = {CommandByte(LinkCommand::ParamError), kErrorMalformed,
                                 CommandByte(LinkCommand::ZwaveRead), At(m, 1)};
        reply.deliver(kChannelProcessor, error);
        return;
    }
    // High byte first: 0x01, 0x20 is address 0x0120, or 288.
    const size_t address = size_t{m[1]} << 8 | m[2];
    size_t length = m[3];
    if (address >= kHomeMemorySize || length == 0 || length > kMaxBlock) {
        const uint8_t error[] = {CommandByte(LinkCommand::ParamError), kErrorOutOfRange, m[1],
                                 m[2]};
        reply.deliver(kChannelProcessor, error);
        return;
    }
    // A read across the end is shortened and the answer carries the shorter length: 16 bytes asked
    // for 4 before the end return 4. A write across the end is refused instead.
    length = std::min(length, kHomeMemorySize - address);
    std::vector<uint8_t> answer{CommandByte(LinkCommand::ZwaveRead), m[1], m[2],
                                static_cast<uint8_t>(length)};
    answer.insert(answer.end(), memory.begin() + address, memory.begin() + address + length);
    reply.deliver(kChannelProcessor, answer);
}

void SimZwaveController::handleMemoryWrite(std::span<const uint8_t> m, HomeMemory& memory,
                                           SimLink& reply) {
    // The second test reads m[3], so the size test before it must stay first.
    if (m.size() < 4 || m.size() < 4 + size_t{m[3]}) {
        const uint8_t error[] = {CommandByte(LinkCommand::ParamError), kErrorMalformed,
                                 CommandByte(LinkCommand::ZwaveWrite), At(m, 1)};
        reply.deliver(kChannelProcessor, error);
        return;
    }
    const size_t address = size_t{m[1]} << 8 | m[2];
    const size_t length = m[3];
    // Taken whole or not at all, as the parameter memory's block writes are.
    if (length == 0 || length > kMaxBlock || address + length > kHomeMemorySize) {
        const uint8_t error[] = {CommandByte(LinkCommand::ParamError), kErrorOutOfRange, m[1],
                                 m[2]};
        reply.deliver(kChannelProcessor, error);
        return;
    }
    std::copy_n(m.begin() + 4, length, memory.begin() + address);
    const uint8_t answer[] = {CommandByte(LinkCommand::ZwaveWrite), m[1], m[2],
                              static_cast<uint8_t>(length)};
    reply.deliver(kChannelProcessor, answer);
}

// Sends raw serial bytes at once, without a delay or checksum fault, so the acknowledgement goes
// out before any frame answering the same request.
void SimZwaveController::sendSerialLocked(SimLink& to, std::span<const uint8_t> serial) {
    std::vector<uint8_t> message{CommandByte(LinkCommand::ZwaveFrame),
                                 static_cast<uint8_t>(serial.size())};
    message.insert(message.end(), serial.begin(), serial.end());
    to.deliver(kChannelZwave, message);
}

// With no delay the link is called on the current thread before this returns; otherwise the timer
// thread calls it later. The checksum fault is applied here, so a queued frame keeps the state it
// was built with.
void SimZwaveController::sendFrameLocked(SimLink& to, uint8_t type, std::span<const uint8_t> data,
                                         milliseconds after, int tag) {
    ZwaveFrameBytes frame = BuildZwaveFrame(type, data);
    if (frame.length == 0) {
        return;
    }
    if (m_options.faults.badChecksum) {
        // The checksum is the last byte, and XOR with a nonzero value makes it differ from the
        // right one in every case.
        frame.bytes[frame.length - 1] ^= 0x5A;
    }
    std::vector<uint8_t> message{CommandByte(LinkCommand::ZwaveFrame),
                                 static_cast<uint8_t>(frame.length)};
    message.insert(message.end(), frame.bytes.begin(), frame.bytes.begin() + frame.length);
    if (after.count() <= 0) {
        to.deliver(kChannelZwave, message);
        return;
    }
    scheduleLocked(after, &to, std::move(message), tag);
}

void SimZwaveController::scheduleLocked(milliseconds after, SimLink* link, std::vector<uint8_t> m,
                                        int tag) {
    // The sequence number keeps frames with equal due times in the order they were queued.
    m_pending.push_back({Clock::now() + after, link, std::move(m), m_sequence++, tag});
    m_timerWake.notify_all();
}

SimZwaveNode* SimZwaveController::findLocked(int id) {
    // Id 0 must not match: it is shared by all nodes outside the network. The returned pointer
    // stays good because m_room is not resized after construction.
    if (id < 1 || id > kMaxNodeId) {
        return nullptr;
    }
    for (SimZwaveNode& node : m_room) {
        if (node.id == id) {
            return &node;
        }
    }
    return nullptr;
}

SimZwaveNode* SimZwaveController::handLocked() {
    return &m_room[m_hand];
}

// Holds the lock except while waiting. After each wait it starts over, since the list may have
// changed, an earlier entry may have come in, or the destructor may have set m_stopping.
void SimZwaveController::timerThreadProc() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_pending.empty()) {
            m_timerWake.wait(lock);
            continue;
        }
        // Earliest first; equal times in the order they were scheduled.
        auto next = std::min_element(
            m_pending.begin(), m_pending.end(), [](const Pending& a, const Pending& b) {
                return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
            });
        if (next->due > Clock::now()) {
            // A copy: the list may grow (and move) while this thread waits.
            const Clock::time_point due = next->due;
            m_timerWake.wait_until(lock, due);
            continue;
        }
        // Taken out before it is acted on, because a press queues new entries, which could
        // invalidate the iterator.
        Pending due = std::move(*next);
        m_pending.erase(next);
        if (due.link == nullptr) {
            // The press comes too late if the inclusion has been stopped or pressButton() was
            // quicker.
            if (m_mode != Mode::Idle && !m_found) {
                pressLocked(handLocked());
            }
        } else {
            due.link->deliver(kChannelZwave, due.message);
        }
    }
}

void SimZwaveController::setFaults(const SimZwaveFaults& faults) {
    std::lock_guard lock(m_mutex);
    m_options.faults = faults;
}

void SimZwaveController::setPressAfter(milliseconds delay) {
    std::lock_guard lock(m_mutex);
    // Used from the next inclusion on; a press already queued keeps its time.
    m_options.pressAfter = delay;
}

// Returns copies in order of id, the controller included, so the caller can look at them without
// the lock.
std::vector<SimZwaveNode> SimZwaveController::nodes() const {
    std::lock_guard lock(m_mutex);
    std::vector<SimZwaveNode> inNetwork;
    for (const SimZwaveNode& node : m_room) {
        if (node.id != 0) {
            inNetwork.push_back(node);
        }
    }
    std::sort(inNetwork.begin(), inNetwork.end(),
              [](const SimZwaveNode& a, const SimZwaveNode& b) { return a.id < b.id; });
    return inNetwork;
}

int SimZwaveController::nodeLevel(int id) const {
    std::lock_guard lock(m_mutex);
    for (const SimZwaveNode& node : m_room) {
        // Id 0 is excluded so that a node outside the network is not taken for a match; unknown
        // ids give -1.
        if (node.id == id && id != 0) {
            return node.level;
        }
    }
    return -1;
}

bool SimZwaveController::adding() const {
    std::lock_guard lock(m_mutex);
    return m_mode == Mode::Adding;
}

bool SimZwaveController::removing() const {
    std::lock_guard lock(m_mutex);
    return m_mode == Mode::Removing;
}

std::vector<std::vector<uint8_t>> SimZwaveController::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<uint8_t> SimZwaveController::handshakes() const {
    std::lock_guard lock(m_mutex);
    return m_handshakes;
}

// The count is the total logged so far, not the number of new ones: to wait for one more, pass
// requests().size() + 1. False when the time runs out first.
bool SimZwaveController::waitForRequests(size_t count, milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

bool SimZwaveController::waitForHandshakes(size_t count, milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_handshakes.size() >= count; });
}

// The processor owns the controller, so the returned pointer is valid only as long as the
// processor keeps it. The default home memory replaces what the processor held before.
SimZwaveController* InstallSimZwaveController(SimProcessor& processor, SimZwaveOptions options) {
    auto controller = std::make_unique<SimZwaveController>(options);
    SimZwaveController* raw = controller.get();
    processor.setZwaveHandler(std::move(controller));
    processor.setHomeMemory(SimDefaultHomeMemory());
    return raw;
}

}  // namespace dsptuner::sim
