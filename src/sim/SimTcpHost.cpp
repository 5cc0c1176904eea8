/*
 * Runs a one-client TCP server in front of a SimProcessor on its own thread. start() binds the
 * listener and launches threadProc, which sleeps in poll until a socket, the wake pipe or the
 * nearest timed event needs attention. Received bytes go through the reassembler, and onMessage
 * hands requests to the processor; its answers return through deliver(), which queues them with a
 * due time for serviceClient to frame, optionally damage, and send. The client socket and its
 * timing fields are worked by the host thread, so other threads set a flag or queue an item and
 * then call wake(). m_outMutex guards the queue, while m_stateMutex guards the statistics and the
 * connected flag.
 */
#include "sim/SimTcpHost.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/common/Trace.h"

namespace dsptuner::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Resets the caller's variable to -1, so a second call does nothing. Without that, a repeated
// close could hit an unrelated descriptor to which the kernel has since given the same number.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

SimTcpHost::SimTcpHost(SimProcessor& processor, SimHostOptions options)
    : m_processor(processor), m_options(std::move(options)) {
    // The | 1 applies only to the random value and keeps it from being 0, which in the options
    // means "pick a seed". m_seed keeps the number in use so that a run can be repeated.
    m_seed = m_options.seed != 0 ? m_options.seed : std::random_device{}() | 1ULL;
    m_random.seed(m_seed);
    m_latencyMs = m_options.latency.count();
    // Rates are probabilities compared with a throw in [0, 1), so 1.5 becomes 1.0 and always
    // fires, and -0.2 becomes 0 and never does.
    m_options.dropRate = std::clamp(m_options.dropRate, 0.0, 1.0);
    m_options.corruptRate = std::clamp(m_options.corruptRate, 0.0, 1.0);
    m_options.lengthDamageRate = std::clamp(m_options.lengthDamageRate, 0.0, 1.0);
    m_options.strayRate = std::clamp(m_options.strayRate, 0.0, 1.0);
}

// A std::thread that is still joinable when destroyed ends the program, so the thread must be
// joined here if nobody called stop().
SimTcpHost::~SimTcpHost() {
    stop();
}

bool SimTcpHost::start(std::string* error) {
    // Shared exit for a failed step: reports the reason if the caller asked for it and closes what
    // earlier steps had opened.
    auto fail = [&](const std::string& reason) {
        if (error) {
            *error = reason;
        }
        CloseFd(m_listenFd);
        CloseFd(m_wakeRead);
        CloseFd(m_wakeWrite);
        return false;
    };
    if (m_thread.joinable()) {
        return fail("already running");
    }

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_options.port);
    // inet_pton takes only numeric addresses, so a host name such as "localhost" is refused here.
    if (::inet_pton(AF_INET, m_options.bindAddress.c_str(), &address.sin_addr) != 1) {
        return fail("not an IPv4 address: " + m_options.bindAddress);
    }

    // Non-blocking, because acceptClients keeps accepting until the call fails; a blocking
    // listener would hang the host thread once no connection was waiting.
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0) {
        return fail(std::string("socket: ") + std::strerror(errno));
    }
    // Lets a restarted host bind the same port while connections of the previous run are still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail("cannot bind " + m_options.bindAddress + ":" + std::to_string(m_options.port) +
                    ": " + std::strerror(errno));
    }
    if (::listen(m_listenFd, 4) != 0) {
        return fail(std::string("listen: ") + std::strerror(errno));
    }
    // Port 0 in the options lets the kernel choose a free port, so the real number has to be read
    // back from the socket.
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    m_port = ntohs(bound.sin_port);

    int pipeFds[2];
    // Both ends are non-blocking: wake() must not stall on a full pipe, and the drain loop in
    // threadProc relies on read failing once the pipe is empty.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];

    // Cleared before the thread starts, since an earlier stop() leaves it set and the loop would
    // end at once.
    m_stop = false;
    m_thread = std::thread([this] { threadProc(); });
    return true;
}

void SimTcpHost::stop() {
    if (!m_thread.joinable()) {
        return;
    }
    // The flag is set before the wake-up so that the loop sees it when poll returns. The
    // descriptors are closed only after the join, because the thread polls them until it ends.
    m_stop = true;
    wake();
    m_thread.join();
    CloseFd(m_listenFd);
    CloseFd(m_wakeRead);
    CloseFd(m_wakeWrite);
}

void SimTcpHost::wake() {
    const uint8_t byte = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] ssize_t ignored = ::write(m_wakeWrite, &byte, 1);
}

void SimTcpHost::setSilent(bool silent) {
    // Silence affects only what is sent: requests are still read and handled, and their answers
    // are discarded when they fall due.
    m_silent = silent;
    wake();
}

void SimTcpHost::setLatency(std::chrono::milliseconds latency) {
    // Applies to answers queued from now on; those already waiting keep their due time. Negative
    // values count as no delay.
    m_latencyMs = std::max<int64_t>(latency.count(), 0);
}

void SimTcpHost::closeClient() {
    // Only a request: the host thread does the closing, so the socket cannot vanish while that
    // thread is using it.
    m_closeRequested = true;
    wake();
}

bool SimTcpHost::hasClient() const {
    std::lock_guard lock(m_stateMutex);
    return m_hasClient;
}

bool SimTcpHost::waitForClient(bool connected, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_stateMutex);
    // Returns at once if the state already matches; the predicate also absorbs spurious wake-ups.
    return m_stateChanged.wait_for(lock, timeout, [&] { return m_hasClient == connected; });
}

SimHostStats SimTcpHost::stats() const {
    std::lock_guard lock(m_stateMutex);
    return m_stats;
}

void SimTcpHost::setHasClient(bool connected) {
    {
        std::lock_guard lock(m_stateMutex);
        m_hasClient = connected;
        if (connected) {
            ++m_stats.clientsAccepted;
        }
    }
    m_stateChanged.notify_all();
}

// Runs with the processor's lock held, so it only queues and wakes the host thread; sending here
// could block the processor.
void SimTcpHost::deliver(uint8_t channel, std::span<const uint8_t> message) {
    {
        std::lock_guard lock(m_outMutex);
        // The queue stays in arrival order even if the latency is lowered. An answer queued at 0
        // ms with 200 ms latency is due at 200; one queued at 10 ms with 50 ms latency is due at
        // 60 but still waits behind it.
        m_outgoing.push_back({Clock::now() + std::chrono::milliseconds(m_latencyMs.load()),
                              channel,
                              {message.begin(), message.end()}});
    }
    wake();
}

void SimTcpHost::onHeartbeat() {
    // Restarts the echo time-out, which nextDeadline and serviceClient both measure from this
    // moment.
    m_lastEcho = Clock::now();
    std::lock_guard lock(m_stateMutex);
    ++m_stats.heartbeatEchoes;
}

// Needs a length of at least 1, for the channel byte; a length of exactly 1 gives the processor an
// empty message.
void SimTcpHost::onMessage(const uint8_t* message, size_t length) {
    // message[0] is the channel byte, the command follows.
    m_processor.handle(*this, message[0], std::span<const uint8_t>(message + 1, length - 1));
}

void SimTcpHost::threadProc() {
    while (!m_stop) {
        const auto deadline = nextDeadline();
        const auto now = Clock::now();
        int timeoutMs = -1;
        if (deadline != Clock::time_point::max()) {
            // Rounded up, because 2.3 ms cut to 2 would wake the loop early and make it spin until
            // the deadline. A passed deadline gives 0, and a distant one is capped at a minute,
            // after which the loop simply works it out again.
            timeoutMs = static_cast<int>(std::clamp<int64_t>(
                std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count(), 0, 60000));
        }

        // The client comes last so that it can be left out through the count when nobody is
        // connected.
        pollfd fds[3] = {{m_wakeRead, POLLIN, 0}, {m_listenFd, POLLIN, 0}, {m_clientFd, POLLIN, 0}};
        const nfds_t count = m_clientFd >= 0 ? 3 : 2;
        const int ready = ::poll(fds, count, timeoutMs);
        // An interrupted poll is not an error: the descriptor checks are skipped, but the timed
        // work below still runs.
        if (ready < 0 && errno != EINTR) {
            Trace("dsptuner-sim: poll failed: %s\n", std::strerror(errno));
            break;
        }
        if (ready > 0) {
            if (fds[0].revents & POLLIN) {
                uint8_t drain[64];
                // Empties the pipe, since a byte left in it would make every later poll return
                // immediately.
                while (::read(m_wakeRead, drain, sizeof drain) > 0) {
                }
            }
            // The client first: one that has just closed its end is gone before a newcomer is
            // judged, as the network module sees a closed connection before the next one.
            if (count == 3 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
                readClient();
            }
            if (fds[1].revents & POLLIN) {
                acceptClients();
            }
        }
        // exchange reads and clears the request in one step, so one closeClient() call cannot also
        // close a later connection.
        if (m_closeRequested.exchange(false)) {
            dropClient();
        }
        if (m_clientFd >= 0) {
            // Runs on every pass, whatever ended the poll, with a fresh time because reading and
            // accepting may have taken a while.
            serviceClient(Clock::now());
        }
    }
    dropClient();
}

// Finds the earliest moment at which serviceClient has something to do, or max() when only a
// descriptor can wake the loop. A new timed action there needs its deadline here, or it will
// happen late.
Clock::time_point SimTcpHost::nextDeadline() const {
    if (m_clientFd < 0) {
        return Clock::time_point::max();
    }
    auto deadline = Clock::time_point::max();
    {
        std::lock_guard lock(m_outMutex);
        if (!m_outgoing.empty()) {
            // Looking at the front is enough, because a later answer cannot leave before it.
            deadline = m_outgoing.front().due;
        }
    }
    if (m_options.heartbeatInterval.count() > 0) {
        deadline = std::min(deadline, m_nextHeartbeat);
        if (m_options.echoTimeout.count() > 0) {
            deadline = std::min(deadline, m_lastEcho + m_options.echoTimeout);
        }
    }
    // Only a moment still ahead is a deadline; one already passed would make poll spin.
    if (m_options.silentAfter.count() >= 0 &&
        Clock::now() < m_connectedAt + m_options.silentAfter) {
        deadline = std::min(deadline, m_connectedAt + m_options.silentAfter);
    }
    if (m_options.closeAfter.count() >= 0) {
        // Needs no check for a moment already passed, because serviceClient then drops the client
        // in the same pass.
        deadline = std::min(deadline, m_connectedAt + m_options.closeAfter);
    }
    return deadline;
}

void SimTcpHost::acceptClients() {
    for (;;) {
        // The accepted socket is left blocking, so sendAll can wait for room, limited by the send
        // time-out set below.
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;  // EAGAIN: no more waiting; anything else: try again at the next poll
        }
        if (m_clientFd >= 0) {
            // The connected client may have closed its end since the last poll: take what it
            // left (its end of stream included) before the newcomer is judged.
            for (int reads = 0; reads < 8 && m_clientFd >= 0; ++reads) {
                pollfd client{m_clientFd, POLLIN, 0};
                if (::poll(&client, 1, 0) <= 0 ||
                    !(client.revents & (POLLIN | POLLHUP | POLLERR))) {
                    break;
                }
                // At most eight reads, so a client that keeps sending cannot hold up the loop.
                readClient();
            }
        }
        if (m_clientFd >= 0) {
            // One client at a time, like the real network module: the newcomer is told and
            // turned away; the connected client is not disturbed.
            {
                std::lock_guard lock(m_stateMutex);
                ++m_stats.clientsRefused;
            }
            ::send(fd, kBusyNotice.data(), kBusyNotice.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        // Sends small frames at once instead of letting TCP hold them back to join them with later
        // data.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A client that stops reading must not wedge the host thread in send().
        const timeval sendTimeout{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        m_clientFd = fd;
        const auto now = Clock::now();
        // Everything counted or timed per connection starts afresh, so that the previous client's
        // echo time, reply count or half-received frame does not affect this one. The first
        // heartbeat is due one full interval from now.
        m_connectedAt = now;
        m_lastEcho = now;
        m_nextHeartbeat = now + m_options.heartbeatInterval;
        m_repliesThisConnection = 0;
        m_reassembler.reset();
        setHasClient(true);
    }
}

void SimTcpHost::readClient() {
    uint8_t buffer[kTcpBufferSize];
    // One read per call; if more is waiting, the next poll reports the socket again.
    const ssize_t received = ::recv(m_clientFd, buffer, sizeof buffer, 0);
    if (received > 0) {
        // The reassembler keeps a running count, so only the growth is added: from 3 to 5 adds 2
        // to the statistics.
        const uint64_t badBefore = m_reassembler.badFrames();
        m_reassembler.accept(buffer, static_cast<size_t>(received));
        if (m_reassembler.badFrames() != badBefore) {
            std::lock_guard lock(m_stateMutex);
            m_stats.badFrames += m_reassembler.badFrames() - badBefore;
        }
        return;
    }
    if (received < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    dropClient();  // orderly close or a reset
}

void SimTcpHost::dropClient() {
    if (m_clientFd < 0) {
        return;
    }
    CloseFd(m_clientFd);
    // After detach no answer can be queued for this connection any more, so clearing the queue
    // afterwards keeps a late answer from reaching the next client.
    m_processor.detach(*this);
    {
        // Locked only after detach has returned. deliver() takes this mutex while the processor's
        // lock is held, so holding it across detach could deadlock.
        std::lock_guard lock(m_outMutex);
        m_outgoing.clear();
    }
    m_reassembler.reset();
    setHasClient(false);
}

// send may take only part of the data: if 12 of 20 bytes go out, the loop continues with the other
// 8. MSG_NOSIGNAL turns a closed peer into an error instead of a fatal signal. After false, part
// of a frame may already be out, so callers drop the connection.
bool SimTcpHost::sendAll(const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t sent = ::send(m_clientFd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

void SimTcpHost::serviceClient(Clock::time_point now) {
    const auto since = now - m_connectedAt;
    if (m_options.closeAfter.count() >= 0 && since >= m_options.closeAfter) {
        dropClient();
        return;
    }
    const bool silent =
        m_silent || (m_options.silentAfter.count() >= 0 && since >= m_options.silentAfter);

    if (m_options.heartbeatInterval.count() > 0) {
        if (now >= m_nextHeartbeat) {
            // Counted from now rather than from the missed moment, so a delayed loop does not send
            // a burst: with a 1000 ms interval, a heartbeat due at 5000 but served at 5030 is
            // followed by one at 6030. It advances during silence too, or the passed deadline
            // would make poll spin.
            m_nextHeartbeat = now + m_options.heartbeatInterval;
            if (!silent) {
                {
                    std::lock_guard lock(m_stateMutex);
                    ++m_stats.heartbeatsSent;
                }
                if (!sendAll(kHeartbeat.data(), kHeartbeat.size())) {
                    dropClient();
                    return;
                }
            }
        }
        if (silent) {
            // A silent host sends no heartbeats, so it cannot expect echoes either.
            m_lastEcho = now;
        } else if (m_options.echoTimeout.count() > 0 && now - m_lastEcho >= m_options.echoTimeout) {
            Trace("dsptuner-sim: no heartbeat echo for %lld ms, closing the client\n",
                  static_cast<long long>(m_options.echoTimeout.count()));
            dropClient();
            return;
        }
    }

    for (;;) {
        Outgoing item;
        {
            // Held only to take one item, so deliver() does not wait behind a slow send. Answers
            // falling due after `now` are left for the next pass.
            std::lock_guard lock(m_outMutex);
            if (m_outgoing.empty() || m_outgoing.front().due > now) {
                break;
            }
            item = std::move(m_outgoing.front());
            m_outgoing.pop_front();
        }
        if (silent) {
            continue;
        }
        std::uniform_real_distribution<double> dice(0.0, 1.0);
        // A dropped answer throws no further dice and does not count towards closeAfterReplies.
        if (m_options.dropRate > 0 && dice(m_random) < m_options.dropRate) {
            std::lock_guard lock(m_stateMutex);
            ++m_stats.repliesDropped;
            continue;
        }
        std::vector<uint8_t> payload;
        payload.reserve(item.message.size() + 1);
        payload.push_back(item.channel);
        payload.insert(payload.end(), item.message.begin(), item.message.end());
        std::array<uint8_t, kTcpBufferSize> frame;
        const size_t frameLength = EncodeTcpFrame(payload, frame);
        if (frameLength == 0) {
            continue;  // cannot happen for the processor's own answers
        }
        const bool corrupt = m_options.corruptRate > 0 && dice(m_random) < m_options.corruptRate;
        if (corrupt) {
            // XOR with a nonzero value always changes the byte, for example 0x00 to 0x5A, while
            // the frame keeps its size.
            frame[frameLength - 1] ^= 0x5A;
        }
        // The dice for the newer faults are only thrown when they are asked for, so a seed gives
        // the same drops and corruptions as before they existed.
        const bool damageLength =
            m_options.lengthDamageRate > 0 && dice(m_random) < m_options.lengthDamageRate;
        if (damageLength) {
            // Starts at 1 because XOR with 0 would leave the byte as it was, yet the damage would
            // be counted.
            std::uniform_int_distribution<int> flip(1, 255);
            frame[1] ^= static_cast<uint8_t>(flip(m_random));
        }
        const bool stray = m_options.strayRate > 0 && dice(m_random) < m_options.strayRate;
        {
            // Counted before the bytes leave, so a client that has the answer sees it counted.
            std::lock_guard lock(m_stateMutex);
            // Damaged answers count as sent, and one answer can add to several fault counters,
            // since the faults are drawn independently.
            ++m_stats.repliesSent;
            if (corrupt) {
                ++m_stats.repliesCorrupted;
            }
            if (damageLength) {
                ++m_stats.lengthsDamaged;
            }
            if (stray) {
                ++m_stats.strayBytes;
            }
        }
        if (stray && !sendAll(&kFrameStart, 1)) {
            dropClient();
            return;
        }
        if (!sendAll(frame.data(), frameLength)) {
            dropClient();
            return;
        }
        // With a limit of 3 the client is dropped right after the third frame, and dropClient
        // discards whatever is still queued.
        if (m_options.closeAfterReplies > 0 &&
            ++m_repliesThisConnection >= m_options.closeAfterReplies) {
            dropClient();
            return;
        }
    }
}

}  // namespace dsptuner::sim
