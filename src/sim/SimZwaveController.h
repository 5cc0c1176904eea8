#pragma once

// The simulated processor's Z-Wave controller module and home-automation memory: the Serial API
// answers the tool relies on, for a small room of sockets.
//
//   node 1  the controller
//   node 2  a switching socket ("Switch 1")
//   node 3  a dimming socket ("Dimmer 1"): reports its level after every level command
//   node 4  an infrared node ("IR remote"): value 192 + k learns key k (reports 2, then 3 when
//           the simulated remote's key arrives), value 128 + k sends it (reports 6, or 7 for a
//           key never learned)
//   in the user's hand: a new switching socket, in no network, that add and remove act on when
//   its button is pressed (pressButton(), or by itself after the press delay).
//
// Requests it answers: node list (0x02), send data (0x13: response, callback, node reports),
// send-data abort (0x16), set default (0x42), add node (0x4A) and remove node (0x4B) with their
// progress callbacks and their stop forms (with or without the callback byte). Every frame is
// acknowledged first; a frame with a bad checksum is answered with NAK. Commands 19 and 20 read
// and write the home-automation memory in blocks of at most 56 bytes.
//
// Answers travel as command 18 (18, length, Serial API bytes) on the Z-Wave channel: on TCP the
// payload is 0x80, 18, ...; on USB the input report is id, 18, .... One frame or ACK per message.
//
// Thread safety: every member may be called from any thread. Delayed answers (callbacks, reports,
// the button press) come from the controller's own timer thread; they go to the link that sent
// the request, and never to one that has detached.

#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "sim/SimProcessor.h"

namespace dsptuner::sim {

struct SimZwaveFaults {
    bool noCallback = false;   // send data and set default are never called back
    uint8_t failStatus = 0;    // non-zero: send-data callbacks carry this status, and add and
                               // remove end with status 7 (failed) when the button is pressed
    uint8_t ackByte = 0x06;    // what answers each frame: 0x06 ACK, 0x15 NAK or 0x18 CAN; the
                               // controller acts only on frames it acknowledged
    bool badChecksum = false;  // every frame the controller sends has a wrong checksum
};

struct SimZwaveOptions {
    // After add or remove mode begins, the button of the socket in hand is pressed by itself
    // this long later; 0: only pressButton() presses it.
    std::chrono::milliseconds pressAfter{0};
    std::chrono::milliseconds callbackDelay{5};  // between a request and its callback
    std::chrono::milliseconds reportDelay{5};    // between a callback and the node's report
    // How long the infrared node waits for the simulated remote's key while learning.
    std::chrono::milliseconds learnDelay{300};
    SimZwaveFaults faults;
};

enum class SimNodeKind { Controller, Switch, Dimmer, Infrared };

struct SimZwaveNode {
    SimNodeKind kind = SimNodeKind::Switch;
    int id = 0;         // 0: in no network
    uint8_t level = 0;  // 0 off, 1..99, 255 on (switching socket)
    std::bitset<64> learnedKeys;
};

// The memory the simulated processor starts with: records for nodes 2..4 and six scenes.
HomeMemory SimDefaultHomeMemory();

class SimZwaveController : public SimZwaveHandler {
public:
    explicit SimZwaveController(SimZwaveOptions options = {});
    ~SimZwaveController() override;

    void handle(uint8_t channel, std::span<const uint8_t> message, HomeMemory& memory,
                SimLink& reply) override;
    void detach(SimLink& link) override;

    // --- Controls and observation, for tests and tools.
    // The user presses the button of a socket: node id `id`, or 0 for the socket in hand. While
    // the controller adds or removes this drives the inclusion; true when it did.
    bool pressButton(int id = 0);
    void setFaults(const SimZwaveFaults& faults);
    void setPressAfter(std::chrono::milliseconds delay);
    std::vector<SimZwaveNode> nodes() const;  // the nodes in the network, by id
    int nodeLevel(int id) const;              // -1 when no such node
    bool adding() const;
    bool removing() const;
    // Serial API frames (function and parameters) the controller took, in order, and the
    // single bytes (ACK 0x06, NAK 0x15) it received from the PC.
    std::vector<std::vector<uint8_t>> requests() const;
    std::vector<uint8_t> handshakes() const;
    // Waits until `count` requests have been taken, or a time-out; false on time-out.
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    bool waitForHandshakes(size_t count, std::chrono::milliseconds timeout) const;

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        SimLink* link;  // null: the button press
        std::vector<uint8_t> message;
        uint64_t sequence;
        int tag;  // what cancels it: 1 send data, 0 anything else
    };
    enum class Mode { Idle, Adding, Removing };

    void handleSerial(std::span<const uint8_t> bytes, SimLink& reply);
    void handleFrame(uint8_t function, std::span<const uint8_t> params, SimLink& reply);
    void handleSendData(std::span<const uint8_t> params, SimLink& reply);
    void handleInclusion(uint8_t function, std::span<const uint8_t> params, SimLink& reply);
    void handleSetDefault(std::span<const uint8_t> params, SimLink& reply);
    void handleMemoryRead(std::span<const uint8_t> m, const HomeMemory& memory, SimLink& reply);
    void handleMemoryWrite(std::span<const uint8_t> m, HomeMemory& memory, SimLink& reply);
    void pressLocked(SimZwaveNode* node);
    void nodeReportLocked(SimLink& to, int id, uint8_t value, std::chrono::milliseconds after);

    // Serial bytes wrapped as command 18, now or later.
    void sendSerialLocked(SimLink& to, std::span<const uint8_t> serial);
    void sendFrameLocked(SimLink& to, uint8_t type, std::span<const uint8_t> data,
                         std::chrono::milliseconds after = {}, int tag = 0);
    void scheduleLocked(std::chrono::milliseconds after, SimLink* link, std::vector<uint8_t> m,
                        int tag = 0);
    void schedulePressLocked();
    SimZwaveNode* findLocked(int id);
    SimZwaveNode* handLocked();
    void timerThreadProc();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;  // requests or handshakes grew
    std::condition_variable m_timerWake;
    SimZwaveOptions m_options;
    std::vector<SimZwaveNode> m_room;  // every device, in the network or not; [0] the controller
    size_t m_hand = 0;                 // index of the socket in the user's hand
    int m_nextId = 5;
    Mode m_mode = Mode::Idle;
    uint8_t m_inclusionCallback = 0;
    SimLink* m_inclusionLink = nullptr;
    bool m_found = false;  // the button was pressed in this add or remove
    std::vector<Pending> m_pending;
    uint64_t m_sequence = 0;
    std::vector<std::vector<uint8_t>> m_requests;
    std::vector<uint8_t> m_handshakes;
    bool m_stopping = false;
    std::thread m_timer;
};

// Gives `processor` a controller with `options` and the default home-automation memory. The
// processor owns the controller; the pointer stays valid as long as the processor and its
// handler do.
SimZwaveController* InstallSimZwaveController(SimProcessor& processor,
                                              SimZwaveOptions options = {});

}  // namespace dsptuner::sim
