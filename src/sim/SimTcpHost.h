#pragma once

// The processor's network module: a TCP host that serves one client at a time with LinkFrames,
// sends heartbeats and expects them back, and injects faults on request. Runs on its own thread;
// start() and stop() may be called from a test or from main().

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/link/LinkFrame.h"
#include "sim/SimProcessor.h"

namespace dsptuner::sim {

struct SimHostOptions {
    std::string bindAddress = "127.0.0.1";  // dotted IPv4
    uint16_t port = 30303;                  // 0: any free port, see SimTcpHost::port()
    // Every answer leaves this long after its request arrived (order is kept).
    std::chrono::milliseconds latency{0};
    // "$HB$" every interval while a client is connected; 0: no heartbeats.
    std::chrono::milliseconds heartbeatInterval{1000};
    // A client that has not echoed a heartbeat for this long is dropped; 0: never. Counted from
    // the connection when no echo has come yet. Only meaningful with heartbeats on.
    std::chrono::milliseconds echoTimeout{10000};
    double dropRate = 0.0;     // share of answers never sent (0..1)
    double corruptRate = 0.0;  // share of answers sent with a wrong check byte (0..1)
    // Share of answers sent with a damaged length byte (0..1): the frame's other bytes are
    // right, so a client that trusts the length loses the frames behind it.
    double lengthDamageRate = 0.0;
    // Share of answers preceded by one stray start byte 0x55 (0..1), as a half frame left
    // over from a reconnect would leave.
    double strayRate = 0.0;
    // This long into each connection the host stops sending anything (answers and heartbeats)
    // but keeps the connection open and keeps reading; negative: never.
    std::chrono::milliseconds silentAfter{-1};
    // This long into each connection the host closes it; negative: never.
    std::chrono::milliseconds closeAfter{-1};
    // After this many answers on one connection the host closes it (a link lost in the middle
    // of a transfer); 0 or negative: never.
    int closeAfterReplies = 0;
    // Seed of the fault dice; 0 picks one at random (see SimTcpHost::seed()).
    uint64_t seed = 0;
};

struct SimHostStats {
    uint64_t clientsAccepted = 0;
    uint64_t clientsRefused = 0;  // told "ISCONNECTED" and closed
    uint64_t heartbeatsSent = 0;
    uint64_t heartbeatEchoes = 0;
    uint64_t repliesSent = 0;  // including corrupted ones
    uint64_t repliesDropped = 0;
    uint64_t repliesCorrupted = 0;
    uint64_t lengthsDamaged = 0;
    uint64_t strayBytes = 0;
    uint64_t badFrames = 0;  // frames from the client with a wrong check byte
};

class SimTcpHost : private SimLink, private TcpReceiveHandler {
public:
    SimTcpHost(SimProcessor& processor, SimHostOptions options = {});
    ~SimTcpHost() override;  // stops
    SimTcpHost(const SimTcpHost&) = delete;
    SimTcpHost& operator=(const SimTcpHost&) = delete;

    // Binds, listens and starts the host thread. False with a reason in `error` when the
    // address is not a dotted IPv4 address or the port cannot be bound.
    bool start(std::string* error = nullptr);
    // Closes the client and the listening socket and joins the thread. Safe to call twice.
    void stop();

    uint16_t port() const { return m_port.load(); }  // the bound port, valid after start()
    uint64_t seed() const { return m_seed; }

    // --- Controls (any thread).
    void setSilent(bool silent);  // stop or resume sending anything to the client
    // Answers to requests arriving from now on leave this long after them (order is kept).
    void setLatency(std::chrono::milliseconds latency);
    void closeClient();  // close the current connection now
    bool hasClient() const;
    // Waits until a client is (or is no longer) connected; false on time-out.
    bool waitForClient(bool connected, std::chrono::milliseconds timeout) const;
    SimHostStats stats() const;

private:
    struct Outgoing {
        std::chrono::steady_clock::time_point due;
        uint8_t channel;
        std::vector<uint8_t> message;
    };

    // SimLink: an answer from the processor.
    void deliver(uint8_t channel, std::span<const uint8_t> message) override;
    // TcpReceiveHandler: what the client sent.
    void onHeartbeat() override;
    void onHostBusy() override {}
    void onLinkAlive() override {}
    void onMessage(const uint8_t* message, size_t length) override;

    void threadProc();
    void acceptClients();
    void readClient();
    void dropClient();
    void serviceClient(std::chrono::steady_clock::time_point now);
    bool sendAll(const uint8_t* data, size_t length);
    void wake();
    void setHasClient(bool connected);
    std::chrono::steady_clock::time_point nextDeadline() const;

    SimProcessor& m_processor;
    SimHostOptions m_options;
    uint64_t m_seed;
    std::mt19937_64 m_random;  // host thread only

    int m_listenFd = -1;
    int m_clientFd = -1;  // host thread only
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::atomic<uint16_t> m_port{0};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_silent{false};
    std::atomic<int64_t> m_latencyMs{0};
    std::atomic<bool> m_closeRequested{false};

    // Connection state, host thread only.
    std::chrono::steady_clock::time_point m_connectedAt{};
    std::chrono::steady_clock::time_point m_nextHeartbeat{};
    std::chrono::steady_clock::time_point m_lastEcho{};
    int m_repliesThisConnection = 0;
    TcpReassembler m_reassembler{static_cast<TcpReceiveHandler&>(*this)};

    mutable std::mutex m_outMutex;  // guards m_outgoing
    std::deque<Outgoing> m_outgoing;

    mutable std::mutex m_stateMutex;  // guards m_hasClient and m_stats
    mutable std::condition_variable m_stateChanged;
    bool m_hasClient = false;
    SimHostStats m_stats;
};

}  // namespace dsptuner::sim
