#include "core/link/TcpTransport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "core/Device.h"
#include "core/common/Trace.h"
#include "core/link/Dispatcher.h"
#include "core/link/LinkCommand.h"

namespace dsptuner {
namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The link whose thread is running here, so Connect and Disconnect can tell that a link thread
// (through a hook or an event sink) is calling them and must not join itself.
thread_local const TcpTransport* t_linkOfThisThread = nullptr;

}  // namespace

int AwaitSocketConnect(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Rounded up, so the wait never ends before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (ready == 0) {
            if (Clock::now() < deadline) {
                continue;
            }
            return ETIMEDOUT;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
            return errno;
        }
        return error;
    }
}

TcpTransport::TcpTransport(Device& device, TcpOptions options)
    : m_device(device), m_options(options) {}

TcpTransport::~TcpTransport() {
    std::lock_guard lifecycle(m_lifecycleMutex);
    stopAndReap();
}

ConnectResult TcpTransport::Connect(const std::string& address, uint16_t port) {
    if (onLinkThread()) {
        return {false, EDEADLK};
    }
    std::lock_guard lifecycle(m_lifecycleMutex);
    // A new link never shares anything with the old one: its threads are gone before the new
    // socket exists, so an old receive thread can never act on the new link.
    stopAndReap();
    m_queue.clear();
    m_staleTicks = 0;
    m_awaitingReply = false;
    m_readThreadEnd = false;
    m_device.replyEvent.set();  // the first waiting send goes out at once

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
        Trace("Connect: '%s' is not an IPv4 address\n", address.c_str());
        return {false, EINVAL};
    }

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        const int error = errno;
        Trace("Socket() error:%d", error);
        return {false, error};
    }
    int error = 0;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        error = errno == EINPROGRESS ? AwaitSocketConnect(fd, m_options.connectTimeout) : errno;
    }
    if (error == 0) {
        // The threads use blocking calls; shutdown() is what wakes them.
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            error = errno;
        }
    }
    if (error != 0) {
        Trace("Connect %s:%u failed, error %d (%s)\n", address.c_str(), port, error,
              std::strerror(error));
        close(fd);
        return {false, error};
    }
    // Frames are tiny and each one is waited for: send them at once rather than batch them.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    m_fd = fd;
    m_stop = false;
    m_lastReceiveNs = NowNs();
    m_messagesReceived = 0;
    m_connected = true;
    m_device.setTransport(this);
    m_recvThread = std::thread(&TcpTransport::RecvThreadProc, this);
    m_writeThread = std::thread(&TcpTransport::NetWriteThreadProc, this);
    m_timeoutThread = std::thread(&TcpTransport::NetTimeoutThreadProc, this);
    return {true, 0};
}

void TcpTransport::Disconnect(bool notify) {
    if (onLinkThread()) {
        // A link thread cannot join itself; close now, reclaim later.
        abandonLink();
        return;
    }
    std::lock_guard lifecycle(m_lifecycleMutex);
    if (m_connected) {
        drainQueue();
        if (notify) {
            const uint8_t payload[2] = {kChannelProcessor, CommandByte(LinkCommand::Disconnect)};
            sendFramed(payload, sizeof payload);
        }
    }
    stopAndReap();
}

void TcpTransport::drainQueue() {
    // A store queued just before the disconnect (a mode save at exit) must still reach the host.
    std::unique_lock lock(m_wakeMutex);
    m_wakeCv.wait_for(lock, m_options.drainTimeout,
                      [this] { return (m_queue.empty() && !m_writerBusy) || !m_connected; });
}

bool TcpTransport::abandonLink() {
    if (!m_connected.exchange(false)) {
        return false;
    }
    clearStatusBlock();
    m_queue.clear();
    m_staleTicks = 0;
    wakeLinkThreads();
    return true;
}

void TcpTransport::wakeLinkThreads() {
    m_stop = true;
    const int fd = m_fd.load();
    if (fd >= 0) {
        // Closing a socket does not wake a blocked recv on Linux; shutting it down does.
        shutdown(fd, SHUT_RDWR);
    }
    notifyWake();
    m_queue.wakeAll();
    m_device.replyEvent.set();  // no sender stays blocked on a link that is gone
}

void TcpTransport::stopAndReap() {
    m_connected = false;
    wakeLinkThreads();
    for (std::thread* t : {&m_recvThread, &m_writeThread, &m_timeoutThread}) {
        if (t->joinable()) {
            t->join();
        }
    }
    {
        std::lock_guard sendLock(m_sendMutex);
        const int fd = m_fd.exchange(-1);
        if (fd >= 0) {
            close(fd);
        }
    }
    clearStatusBlock();
    m_queue.clear();
    m_staleTicks = 0;
    m_awaitingReply = false;
    m_writerBusy = false;
}

void TcpTransport::clearStatusBlock() {
    m_device.withMirrors([](DeviceMirrors& m) { m.statusBlock.fill(0); });
}

bool TcpTransport::onLinkThread() const {
    return t_linkOfThisThread == this;
}

std::chrono::steady_clock::time_point TcpTransport::lastReceiveTime() const {
    return Clock::time_point(std::chrono::nanoseconds(m_lastReceiveNs.load()));
}

bool TcpTransport::waitQueueDrained(std::chrono::milliseconds timeout) {
    return waitQueueDrainedFor(timeout, m_options.replyTimeout, [this] { return !m_connected; });
}

int TcpTransport::sendMessage(const uint8_t* message, size_t length, bool wait, uint8_t channel) {
    if (!m_connected || message == nullptr || length == 0 || length > kMaxLinkMessage) {
        return 0;
    }
    std::array<uint8_t, kMaxLinkMessage + 1> payload{};
    payload[0] = channel;
    std::memcpy(payload.data() + 1, message, length);
    const size_t payloadLength = length + 1;
    if (m_device.queuedMode) {
        return Enqueue(payload.data(), payloadLength) ? static_cast<int>(payloadLength) : 0;
    }
    return wait ? NetSendSync(payload.data(), payloadLength)
                : SendNow(payload.data(), payloadLength);
}

bool TcpTransport::Enqueue(const uint8_t* payload, size_t length) {
    if (!m_connected) {
        return false;
    }
    return m_queue.enqueue(payload, length, m_device.coalescing);
}

int TcpTransport::NetSendSync(const uint8_t* payload, size_t length) {
    if (!m_connected) {
        return 0;
    }
    if (!m_device.replyEvent.wait(m_options.replyTimeout)) {
        Trace("NetSendSync WaitObject Time Out \r\n ");
    }
    return sendFramed(payload, length);
}

int TcpTransport::SendNow(const uint8_t* payload, size_t length) {
    return sendFramed(payload, length);
}

int TcpTransport::sendFramed(const uint8_t* payload, size_t length) {
    // Each sender frames into its own buffer.
    std::array<uint8_t, kTcpBufferSize> frame{};
    const size_t frameLength = EncodeTcpFrame({payload, length}, frame);
    if (frameLength == 0) {
        return 0;
    }
    return sendRaw(frame.data(), frameLength);
}

int TcpTransport::sendRaw(const uint8_t* bytes, size_t length) {
    std::lock_guard sendLock(m_sendMutex);
    const int fd = m_fd.load();
    if (!m_connected || fd < 0) {
        return 0;
    }
    size_t sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL: a host that went away is an error code, not a SIGPIPE.
        const ssize_t n = send(fd, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            Trace("NetSend Error %d\n", errno);
            break;
        }
        sent += static_cast<size_t>(n);
    }
    return static_cast<int>(sent);
}

void TcpTransport::RecvThreadProc() {
    t_linkOfThisThread = this;
    m_readThreadEnd = false;
    TcpReassembler reassembler(*this);
    std::array<uint8_t, kTcpBufferSize> buffer{};
    const int fd = m_fd.load();
    while (!m_stop) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            Trace("NetRecv Error \n");
            m_device.statusPollAllowed = false;
            m_readThreadEnd = true;
            m_device.replyEvent.set();
            break;
        }
        reassembler.accept(buffer.data(), static_cast<size_t>(n));
    }
    // The user interface is not told of a receive error; it sees the connected flag cleared.
    abandonLink();
    Trace("End thread: RecvThreadProc \n");
}

void TcpTransport::NetWriteThreadProc() {
    t_linkOfThisThread = this;
    runPacedWriter(m_options.replyTimeout, [this] {
        if (auto entry = m_queue.takeFront()) {
            m_awaitingReply = PayloadExpectsAnswer(entry->data(), entry->length);
            sendFramed(entry->data(), entry->length);
        }
    });
    Trace("End thread: NetWriteThreadProc \n");
}

void TcpTransport::NetTimeoutThreadProc() {
    t_linkOfThisThread = this;
    const auto silenceNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(m_options.silenceLimit).count();
    while (!m_stop) {
        {
            std::unique_lock lock(m_wakeMutex);
            m_wakeCv.wait_for(lock, m_options.watchdogPeriod, [this] { return m_stop.load(); });
        }
        if (m_stop) {
            break;
        }
        if (NowNs() - m_lastReceiveNs.load() <= silenceNs) {
            continue;
        }
        // The counter restarts on every read that carries data, so it only climbs through
        // unbroken silence: closed about staleTickLimit periods after the silence limit.
        if (++m_staleTicks > m_options.staleTickLimit) {
            if (abandonLink()) {
                Trace("NetTimeoutThreadProc: host silent, link closed\n");
                m_device.post(Event::HostTimeout);
            }
            break;
        }
    }
    Trace("End thread: NetTimeoutThreadProc \n");
}

void TcpTransport::onHeartbeat() {
    m_lastReceiveNs = NowNs();
    m_staleTicks = 0;
    sendRaw(kHeartbeat.data(), kHeartbeat.size());
}

void TcpTransport::onHostBusy() {
    // The user interface closes the link and tells the user.
    m_device.post(Event::HostBusy);
}

void TcpTransport::onLinkAlive() {
    m_lastReceiveNs = NowNs();
    m_staleTicks = 0;
}

void TcpTransport::onMessage(const uint8_t* message, size_t length) {
    ++m_messagesReceived;
    Dispatch(m_device, message, length);
    m_awaitingReply = false;
    notifyWake();
}

}  // namespace dsptuner
