#pragma once

// The simulated processor: its memories and its answer to every command of the link, with no
// transport of its own. A TCP host (SimTcpHost) or a USB endpoint (SimUsbEndpoint) feeds it the
// messages it receives and carries its answers back; tests can also drive it directly.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/link/LinkFrame.h"  // kChannelProcessor, kChannelZwave
#include "sim/SimMemory.h"

namespace dsptuner::sim {

// Where the processor's answers go. Implemented by the TCP host, the USB endpoint and tests.
class SimLink {
public:
    virtual ~SimLink() = default;
    // One answer: `message` is the command byte and its data (no channel byte); `channel` is the
    // TCP channel byte it travels with (0x81, or 0x80 for a Z-Wave pass-through frame).
    // Called with the processor's lock held, from the thread that handed in the request or from
    // the processor's timer thread: queue the bytes and return; never call back into the
    // processor and never block.
    virtual void deliver(uint8_t channel, std::span<const uint8_t> message) = 0;
};

// The home-automation side: Z-Wave pass-through frames (channel 0x80), command 18 (the same on
// USB), and the home-automation memory commands 19 and 20 all come here. Without a handler the
// processor answers none of them. Called with the processor's lock held (same rules as
// SimLink::deliver for `reply`).
class SimZwaveHandler {
public:
    virtual ~SimZwaveHandler() = default;
    virtual void handle(uint8_t channel, std::span<const uint8_t> message, HomeMemory& memory,
                        SimLink& reply) = 0;
    // The link is going away (SimProcessor::detach, processor's lock held): a handler that
    // answers later must forget it.
    virtual void detach(SimLink& /*link*/) {}
};

struct SimIdentity {
    std::string moduleName = "NX830";
    std::string mcuVersion = "2017-06-12";
    std::string dspVersion = "2017-05-20";
    int commVersion = 20;
};

struct SimProcessorOptions {
    SimIdentity identity;
    // How long after command 96 the simulated user presses the key on the remote. Zero: only
    // pressRemoteKey() presses it.
    std::chrono::milliseconds learnDelay{1500};
    uint8_t remoteCommonCode = 0x5A;  // the code the simulated remote sends before every key
    uint8_t inputFormat = 0;          // low nibble of status byte 7: 0 "STEREO" .. 8
};

// Faults of the write path and of the processor's own mode switches. Each fires once (the first
// message that matches), so a retry finds the processor well again.
struct SimFaults {
    bool bareWriteAcks = false;  // answer 49 with the command byte alone, naming no block
    // The first 49 to this address: its acknowledgement is held back and sent just before the
    // processor handles the next message it receives (late, but in order). -1: none.
    int lateAckAddress = -1;
    // The first 49 to this address is neither stored nor answered (lost on the way). -1: none.
    int lostWriteAddress = -1;
    // The first 48 at this address: before answering it, the processor loads mode
    // `modeSwitchTo` as if its remote's Mode key were pressed and sends 5 with the index
    // unasked. -1: none.
    int modeSwitchAtRead = -1;
    int modeSwitchTo = 1;
    // That switch's 5 is lost on the way: the PC is not told (only asking 7 shows it).
    bool modeSwitchUnannounced = false;
    // The first request with this command byte goes unanswered (a lost answer). -1: none.
    int loseFirstAnswerTo = -1;
};

// Error codes of reply 10 (code, then two bytes naming the request: group and param for
// command 9, otherwise the command and its first data byte).
enum class SimError : uint8_t {
    UnknownParameter = 0x01,  // command 9 to a group outside 1..14
    CountMismatch = 0x02,     // command 9 with a value count other than the record's
    Malformed = 0x03,         // the message is shorter than its command needs
    OutOfRange = 0x04,        // block address or length outside the memory
    UnknownCommand = 0x05,
    BadArgument = 0x06,  // mode index outside 0..3, key outside 1..25, reset without 0xAA
};

struct SimLogEntry {
    uint8_t channel = kChannelProcessor;
    std::vector<uint8_t> message;  // as received: command byte first (USB: all 60 bytes)
    std::chrono::steady_clock::time_point at;
    uint8_t command() const { return message.empty() ? 0 : message[0]; }
};

// Thread-safe: every member may be called from any thread. It must outlive every host and
// endpoint that feeds it (they detach themselves when they stop or close).
class SimProcessor {
public:
    explicit SimProcessor(SimProcessorOptions options = {});
    ~SimProcessor();
    SimProcessor(const SimProcessor&) = delete;
    SimProcessor& operator=(const SimProcessor&) = delete;

    // One message from the PC (`message` is the command byte and its data; extra trailing
    // bytes, such as a USB report's zero fill, are ignored). Answers go to `from`, at once or,
    // for a learned remote key, later. Any bytes are safe.
    void handle(SimLink& from, uint8_t channel, std::span<const uint8_t> message);
    // The link is going away: nothing more will be delivered to it (a pending key learning
    // started from it is cancelled). Returns after any delivery in progress has finished.
    void detach(SimLink& link);

    // --- Observability: every message handed to handle(), in order.
    std::vector<SimLogEntry> log() const;
    std::vector<uint8_t> commandLog() const;  // just the command bytes
    void clearLog();
    // Waits until the log holds at least `count` entries; false on time-out.
    bool waitForLog(size_t count, std::chrono::milliseconds timeout) const;
    // Waits until a message with this command has been logged; false on time-out.
    bool waitForCommand(uint8_t command, std::chrono::milliseconds timeout) const;
    // Called with every message as it is logged, on the thread that delivered it, outside the
    // processor's lock. Set it before any host or endpoint feeds the processor.
    void setObserver(std::function<void(const SimLogEntry&)> observer) {
        m_observer = std::move(observer);
    }

    // --- State, for tests and tools.
    ParamMemory paramMemory() const;  // the working memory; its first 1420 bytes are the EQ memory
    void setParamMemory(const ParamMemory& memory);
    std::array<uint8_t, kEqMemorySize> eqMemory() const;
    ParamMemory modeSlot(int mode) const;     // mode 0..3 (clamped)
    ParamMemory factorySlot(int mode) const;  // mode 0..3 (clamped)
    void setFactorySlot(int mode, const ParamMemory& memory);
    int currentMode() const;
    SettingsBlock settings() const;
    RemoteTable remoteTable() const;
    void setRemoteTable(const RemoteTable& table);
    HomeMemory homeMemory() const;
    void setHomeMemory(const HomeMemory& memory);
    StatusBlock statusBlock();  // what the next command 14 would answer (advances the meters)
    SimIdentity identity() const;
    void setIdentity(const SimIdentity& identity);

    // --- Controls.
    int learningKey() const;  // the key being learned (1..25), 0 when none
    // The simulated user presses a key on the remote. While a key is being learned this answers
    // 96 (common code, key, `code`) and returns true; otherwise nothing happens.
    bool pressRemoteKey(uint8_t code);
    void setLearnDelay(std::chrono::milliseconds delay);
    void setInputFormat(uint8_t format);
    void setZwaveHandler(std::unique_ptr<SimZwaveHandler> handler);
    void setFaults(const SimFaults& faults);

    // The code the simulated remote sends for key k when the learning delay runs out.
    static uint8_t AutoKeyCode(int key) { return static_cast<uint8_t>(0x40 + key); }

private:
    void reply(SimLink& to, std::span<const uint8_t> message);
    void replyError(SimLink& to, SimError error, uint8_t first, uint8_t second);
    void handleLocked(SimLink& from, uint8_t channel, std::span<const uint8_t> m);
    void handleSetParam(SimLink& from, std::span<const uint8_t> m);
    void handleBlockRead(SimLink& from, std::span<const uint8_t> m, size_t memorySize);
    void handleBlockWrite(SimLink& from, std::span<const uint8_t> m, size_t memorySize);
    void handleModeCommand(SimLink& from, std::span<const uint8_t> m);
    void handleReset(SimLink& from, std::span<const uint8_t> m);
    void sendIdentityText(SimLink& to, uint8_t command, const std::string& text);
    bool pressKeyLocked(uint8_t code);
    StatusBlock buildStatusLocked();
    void factoryResetLocked();
    void timerThreadProc();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_logChanged;
    std::condition_variable m_timerWake;

    SimProcessorOptions m_options;
    ParamMemory m_memory{};
    std::array<ParamMemory, kModeCount> m_slots{};
    std::array<ParamMemory, kModeCount> m_factory{};
    int m_currentMode = 0;
    SettingsBlock m_settings{};
    RemoteTable m_remote{};
    HomeMemory m_home{};
    std::unique_ptr<SimZwaveHandler> m_zwave;
    SimFaults m_faults;
    std::vector<uint8_t> m_lateAck;  // a held acknowledgement, sent before the next answer

    int m_learningKey = 0;
    SimLink* m_learningLink = nullptr;
    std::chrono::steady_clock::time_point m_learnDeadline{};

    std::chrono::steady_clock::time_point m_start;
    uint32_t m_statusRequests = 0;

    std::vector<SimLogEntry> m_log;
    std::function<void(const SimLogEntry&)> m_observer;

    bool m_stopping = false;
    std::thread m_timer;  // presses the remote key when the learning delay runs out
};

}  // namespace dsptuner::sim
