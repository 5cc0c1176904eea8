#pragma once

// The TCP link to the processor's network module (the host): one client at a time, frames as in
// LinkFrame.h, a heartbeat the host sends and expects back, and a watchdog that declares a silent
// host dead. Three threads per open link: RecvThreadProc (reads, answers heartbeats, dispatches),
// NetWriteThreadProc (sends the SendQueue, one unanswered payload at a time) and
// NetTimeoutThreadProc (the watchdog).
//
// Thread safety: Connect and Disconnect are serialised with each other and may be called from any
// thread except the link's own threads (a call from a link thread only closes the link and leaves
// the joining to the next Connect, Disconnect or the destructor). sendMessage, Enqueue,
// NetSendSync and SendNow may be called from any thread. In queued mode (Device::queuedMode) no
// send ever waits on the link, so the user-interface thread never blocks on it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/link/LinkFrame.h"
#include "core/link/PacedWriter.h"
#include "core/link/SendQueue.h"
#include "core/link/Transport.h"

namespace dsptuner {

class Device;

inline constexpr uint16_t kDefaultHostPort = 30303;
inline constexpr const char* kDefaultHostAddress = "192.168.1.123";

struct TcpOptions {
    // An unreachable address fails after this long instead of the system's minutes.
    std::chrono::milliseconds connectTimeout{3000};
    // How long a waiting send, or the writer, waits for the answer to the previous message.
    std::chrono::milliseconds replyTimeout{2000};
    // Silence (no data, no heartbeat) after which the watchdog starts counting.
    std::chrono::milliseconds silenceLimit{3000};
    std::chrono::milliseconds watchdogPeriod{100};
    // The link closes when the stale-tick counter exceeds this.
    int staleTickLimit = 5;
    // How long Disconnect lets the writer empty the queue before the disconnect notice.
    std::chrono::milliseconds drainTimeout{2500};
};

// The outcome of Connect. `error` is the system's error code (errno) of the failure: EINVAL for
// an address that is not dotted IPv4, ETIMEDOUT when the connect time-out passed, ECONNREFUSED,
// EHOSTUNREACH and so on as the system reports them. 0 on success.
struct ConnectResult {
    bool connected = false;
    int error = 0;
    explicit operator bool() const { return connected; }
};

// Waits for a non-blocking connect on `fd` to finish. Returns 0 when it connected, ETIMEDOUT when
// `timeout` passed first, otherwise the error the connect ended with.
int AwaitSocketConnect(int fd, std::chrono::milliseconds timeout);

class TcpTransport : public Transport, private TcpReceiveHandler, private PacedWriter {
public:
    explicit TcpTransport(Device& device, TcpOptions options = {});
    ~TcpTransport() override;
    TcpTransport(const TcpTransport&) = delete;
    TcpTransport& operator=(const TcpTransport&) = delete;

    // Closes any previous link completely (threads joined, socket closed), then connects to
    // `address` (dotted IPv4) and `port`, bounded by the connect time-out. On success the link
    // becomes the device's transport and its threads run.
    ConnectResult Connect(const std::string& address, uint16_t port);

    // Lets the writer empty the queue (at most the drain time-out), sends the disconnect notice
    // (command 138, framed, directly on the socket) when `notify` is set and the link is open,
    // then closes the link and joins its threads. Also reclaims a link that its own threads
    // closed (receive error, watchdog). Safe to call when nothing is open.
    void Disconnect(bool notify);

    bool isConnected() const override { return m_connected.load(); }

    // Prefixes the channel byte; in queued mode puts the payload into the SendQueue (never
    // waits), otherwise sends it through NetSendSync (`wait`) or SendNow. Returns the bytes
    // queued or sent, 0 when nothing was.
    int sendMessage(const uint8_t* message, size_t length, bool wait, uint8_t channel) override;
    bool waitQueueDrained(std::chrono::milliseconds timeout) override;

    // Queues a payload (channel byte first) with the device's coalescing flag. False when the
    // link is closed or the payload does not fit.
    bool Enqueue(const uint8_t* payload, size_t length);
    // Waits for the reply event (at most the reply time-out), then frames and sends the payload
    // under the send lock. Returns the frame bytes sent, 0 when not connected.
    int NetSendSync(const uint8_t* payload, size_t length);
    // Frames and sends the payload at once. Returns the frame bytes sent, 0 when not connected.
    int SendNow(const uint8_t* payload, size_t length);

    // Link state, for the user interface and tests.
    bool awaitingReply() const { return m_awaitingReply.load(); }
    bool readThreadEnded() const { return m_readThreadEnd.load(); }
    int staleTicks() const { return m_staleTicks.load(); }
    std::chrono::steady_clock::time_point lastReceiveTime() const;
    // Messages (not heartbeats or busy notices) received since the last Connect: what tells a
    // host that answers requests from one that only accepted the connection.
    uint64_t messagesReceived() const { return m_messagesReceived.load(); }
    const SendQueue& queue() const { return m_queue; }

private:
    void RecvThreadProc();
    void NetWriteThreadProc();
    void NetTimeoutThreadProc();

    // TcpReceiveHandler, called on the receive thread.
    void onHeartbeat() override;
    void onHostBusy() override;
    void onLinkAlive() override;
    void onMessage(const uint8_t* message, size_t length) override;

    int sendFramed(const uint8_t* payload, size_t length);
    int sendRaw(const uint8_t* bytes, size_t length);
    // Closes the link from one of its own threads: clears the state and wakes the other threads,
    // leaving the joins and the close of the socket to stopAndReap. True for the caller that
    // actually closed it.
    bool abandonLink();
    // Stops the threads, joins them and closes the socket. Lifecycle lock held.
    void stopAndReap();
    void wakeLinkThreads();
    void clearStatusBlock();
    void drainQueue();
    bool onLinkThread() const;

    Device& m_device;
    const TcpOptions m_options;

    std::mutex m_lifecycleMutex;  // serialises Connect and Disconnect
    std::mutex m_sendMutex;       // the send lock: every write to the socket, and closing it
    std::atomic<int> m_fd{-1};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_readThreadEnd{false};  // g_bReadThreadEnd of this link
    std::atomic<int64_t> m_lastReceiveNs{0};
    std::atomic<int> m_staleTicks{0};
    std::atomic<uint64_t> m_messagesReceived{0};

    std::thread m_recvThread;
    std::thread m_writeThread;
    std::thread m_timeoutThread;
};

}  // namespace dsptuner
