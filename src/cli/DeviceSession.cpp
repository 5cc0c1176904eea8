/*
 * Turns the asynchronous traffic of a link and of the synchronisation engine into blocking calls
 * that return a result or throw CommandFailure. The device posts events into one log, and a hook
 * set by the constructor copies incoming messages into the other. Both logs only grow, so a
 * position in them marks a moment in time. A caller notes the size first, then sends its request
 * or starts a transfer, and waits from that position: an early answer is not missed and an older
 * one is not mistaken for it. Failures are worded from the recorded events, the link state and the
 * engine's last outcome.
 */
#include "cli/DeviceSession.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/link/HidapiBackend.h"
#include "core/link/LinkCommand.h"
#include "core/link/SendPrimitives.h"
#include "core/link/TcpTransport.h"
#include "core/link/UsbTransport.h"
#include "core/model/Identity.h"
#include "core/model/SyncEngine.h"

namespace dsptuner::cli {
namespace {

// Reply 10: error code, then what it refers to.
constexpr uint8_t kRefusal = CommandByte(LinkCommand::ParamError);

// Whole seconds print as seconds and everything else stays in milliseconds, so no digits are lost:
// 5000 gives "5 s", 1500 gives "1500 ms".
std::string Seconds(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

// ---- EventLog ---------------------------------------------------------------------------------

void EventLog::post(Event event, int w, int l) {
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({event, w, l});
    }
    // Notified after the lock is released, so a woken waiter does not run straight into a mutex
    // still held here.
    m_changed.notify_all();
}

// The size is also the position of the next event, so a value taken before a request excludes
// everything older.
size_t EventLog::size() const {
    std::lock_guard lock(m_mutex);
    return m_events.size();
}

// Searches the whole session without a start position: once posted, an event counts until the log
// is destroyed.
bool EventLog::contains(Event event) const {
    std::lock_guard lock(m_mutex);
    for (const PostedEvent& posted : m_events) {
        if (posted.event == event) {
            return true;
        }
    }
    return false;
}

std::optional<PostedEvent> EventLog::waitFor(Event event, size_t from,
                                             std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // A copy, not a pointer into the vector, because another post may reallocate the vector once
    // the lock is released.
    std::optional<PostedEvent> found;
    // The predicate runs under the lock, first before any sleep and once more at the time-out. An
    // event already logged therefore returns at once, and `found` stays empty exactly when nothing
    // matched, so the result of wait_for is not needed.
    m_changed.wait_for(lock, timeout, [&] {
        for (size_t i = from; i < m_events.size(); ++i) {
            if (m_events[i].event == event) {
                found = m_events[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

// ---- ReplyLog ---------------------------------------------------------------------------------

void ReplyLog::add(const uint8_t* message, size_t length) {
    // Dropping the first byte must leave at least the command byte. Waiters read r[0] without a
    // check and rely on this.
    if (message == nullptr || length < 2) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // Copies the bytes, so the caller may reuse its buffer. A message {1, 10, 4} is stored as
        // {10, 4}.
        m_replies.emplace_back(message + 1, message + length);
    }
    m_changed.notify_all();
}

size_t ReplyLog::size() const {
    std::lock_guard lock(m_mutex);
    return m_replies.size();
}

// `match` and `stop` are called with m_mutex held, and the mutex is not recursive: neither may
// call size(), add() or waitFor() on this log, or the thread deadlocks.
std::optional<ReplyLog::Reply> ReplyLog::waitFor(size_t from,
                                                 const std::function<bool(const Reply&)>& match,
                                                 std::chrono::milliseconds timeout,
                                                 const std::function<bool()>& stop) {
    // Fixed once, so a stream of replies that do not match cannot prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The scan comes before the deadline and `stop` checks, so a reply already logged is
        // returned even if the link has closed since or the timeout is zero.
        for (size_t i = from; i < m_replies.size(); ++i) {
            if (match(m_replies[i])) {
                return m_replies[i];
            }
        }
        // Replies already rejected are not offered to `match` again. The max keeps a `from` beyond
        // the end of the log from moving back.
        from = std::max(from, m_replies.size());
        const auto now = std::chrono::steady_clock::now();
        // An empty `stop` is allowed; then only the deadline ends the wait.
        if (now >= deadline || (stop && stop())) {
            return std::nullopt;
        }
        // The link closing is not announced here; look at it every few milliseconds.
        m_changed.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(20)));
    }
}

// ---- DeviceSession ----------------------------------------------------------------------------

DeviceSession::DeviceSession(const GlobalOptions& global, SessionTiming timing)
    : m_global(global), m_timing(timing), m_device(std::make_unique<Device>(&m_events)) {
    // A fresh identity ("Unknown", version 17) and the factory image: nothing of an earlier
    // processor, and a processor that never answers is refused as unknown.
    ResetIdentity(*m_device);
    m_sync = std::make_unique<SyncEngine>(*m_device);
    // The engine watches replies to count blocks; the session watches them too, to wait for the
    // answer a command needs. Installed before any link thread exists.
    auto engineObserver = m_device->hooks.observer;
    // The earlier observer runs first, so when a waiting command wakes up on a reply, the engine
    // has already seen it. The lambda captures `this`, so the session must outlive every thread
    // that can call the hook.
    m_device->hooks.observer = [engineObserver, this](const uint8_t* message, size_t length) {
        if (engineObserver) {
            engineObserver(message, length);
        }
        m_replies.add(message, length);
    };
}

// The order matters: close() gives a running transfer a bounded time to finish and then drops the
// link, so an engine still busy has no answers left to wait for when stop() is called.
DeviceSession::~DeviceSession() {
    close();
    m_sync->stop();
}

void DeviceSession::connect() {
    // Z-Wave pass-through is wrapped differently on each link.
    m_device->tcpMode = m_global.link == LinkKind::Tcp;
    if (m_global.link == LinkKind::Tcp) {
        m_tcp = std::make_unique<TcpTransport>(*m_device);
        const ConnectResult result = m_tcp->Connect(m_global.host, m_global.port);
        if (!result) {
            const std::string target = m_global.host + ":" + std::to_string(m_global.port);
            // The time-out gets its own text to name the limit that ran out. That limit is read
            // from a default TcpOptions, as no options are passed to the transport here.
            if (result.error == ETIMEDOUT) {
                throw CommandFailure("cannot connect to " + target + ": no answer within " +
                                     Seconds(TcpOptions{}.connectTimeout) + " (error " +
                                     std::to_string(result.error) + ", connection timed out)");
            }
            throw CommandFailure("cannot connect to " + target + ": " +
                                 std::strerror(result.error) + " (error " +
                                 std::to_string(result.error) + ")");
        }
        return;
    }
    // Created first because the transport is built on it. It is also declared before m_usb, so it
    // is destroyed after it.
    m_hidBackend = std::make_unique<HidapiBackend>();
    m_usb = std::make_unique<UsbTransport>(*m_device, *m_hidBackend);
    const UsbConnectResult result = m_usb->Connect();
    if (!result.ok()) {
        throw CommandFailure(UsbConnectMessage(result, 1));
    }
}

// Asks the device for its current transport instead of looking at m_tcp or m_usb, so the answer
// works for both links; no transport counts as closed.
bool DeviceSession::linkOpen() const {
    const Transport* transport = m_device->transport();
    return transport != nullptr && transport->isConnected();
}

Identity DeviceSession::identity() const {
    return m_device->withMirrors([](const DeviceMirrors& m) { return m.identity; });
}

// The causes the host itself revealed come before the general one. `during` is put into the
// sentence as it is, so it needs its article: "the read-all" gives "the link was lost during the
// read-all".
std::string DeviceSession::linkLostReason(const char* during) const {
    if (m_events.contains(Event::HostBusy)) {
        return "the host already serves another client (it answered ISCONNECTED)";
    }
    if (m_events.contains(Event::HostTimeout)) {
        return std::string("the host fell silent during ") + during + "; the link was closed";
    }
    return std::string("the link was lost during ") + during;
}

// A refused identity is a normal end here, since awaitSync returns for it when the kind is
// Identity. The caller must check the model itself.
Identity DeviceSession::readIdentity() {
    // The read-all's own identity step, retries included: one lost answer must not turn a
    // supported processor away, nor pass the reset identity off as the processor's.
    const size_t from = m_events.size();
    if (!m_sync->startIdentityCheck()) {
        throw CommandFailure("a synchronisation is already running");
    }
    awaitSync(static_cast<int>(SyncKind::Identity), from, "the identity requests");
    return identity();
}

void DeviceSession::readAll() {
    // Taken before the start: a very short transfer may post SyncFinished before awaitSync begins
    // to wait.
    const size_t from = m_events.size();
    if (!m_sync->startReadAll()) {
        throw CommandFailure("a synchronisation is already running");
    }
    awaitSync(static_cast<int>(SyncKind::ReadAll), from, "the read-all");
}

void DeviceSession::writeAll() {
    const size_t from = m_events.size();
    if (!m_sync->startWriteAll()) {
        throw CommandFailure("a synchronisation is already running");
    }
    awaitSync(static_cast<int>(SyncKind::WriteAll), from, "the write-all");
}

// Both positions must be taken before the mode load or recall is sent, since the reply and even
// the end of the read-all may be logged before this call. The two waits have separate limits: with
// the default timing, up to 5 s for the reply and then up to 30 s for the read-all.
void DeviceSession::awaitReload(uint8_t command, size_t repliesFrom, size_t eventsFrom) {
    awaitReply(
        repliesFrom,
        [](const ReplyLog::Reply& r) {
            return Is(r[0], LinkCommand::ModeLoad) || Is(r[0], LinkCommand::FactoryRecall);
        },
        command == 5 ? "the mode load" : "the factory recall");
    awaitSync(static_cast<int>(SyncKind::ReadAll), eventsFrom, "the read-all after the reload");
}

// SyncFinished carries the kind of transfer in `w` and success as 1 in `l`. For any other `l` the
// reason comes from the engine's last outcome.
void DeviceSession::awaitSync(int kind, size_t eventsFrom, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + m_timing.syncLimit;
    std::optional<PostedEvent> finished;
    while (!finished) {
        // Recomputed on each pass, so the end of another kind of transfer does not restart the
        // limit. The cast drops fractions, so less than 1 ms left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        auto posted = m_events.waitFor(Event::SyncFinished, eventsFrom, left);
        if (!posted) {
            break;
        }
        if (posted->w == kind) {
            finished = posted;
        }
        eventsFrom = m_events.size();
    }
    if (!finished) {
        // Closing the link turns every remaining request of the transfer into a no-op, so the
        // engine's thread ends at once.
        closeLink();
        m_sync->stop();
        throw CommandFailure(std::string(what) + " did not finish within " +
                             Seconds(m_timing.syncLimit));
    }
    // The worker thread posts SyncFinished itself and may still be winding down. Waiting for it
    // lets the next start find the engine idle.
    m_sync->waitIdle(m_timing.answerLimit);
    if (finished->l == 1) {
        return;
    }
    switch (m_sync->lastOutcome()) {
        case SyncOutcome::IdentityRefused:
            if (kind == static_cast<int>(SyncKind::Identity)) {
                return;  // the caller judges the identity it was told
            }
            // The processor's own text, then what it means for a reader without Chinese.
            throw CommandFailure(
                IdentityMismatchText(identity()) +
                (IsSupportedModel(identity())
                     ? " (the processor speaks another communication version than 20)"
                     : " (this processor model is not supported)"));
        case SyncOutcome::BlocksMissing:
            throw CommandFailure(kind == static_cast<int>(SyncKind::ReadAll)
                                     ? "the processor did not answer every block of the read-all; "
                                       "nothing was taken over"
                                     : "the processor did not acknowledge every block of the "
                                       "write-all");
        case SyncOutcome::LinkLost:
            throw CommandFailure(linkLostReason(what));
        // The link may have dropped while the engine recorded some other outcome, so it is checked
        // first and the cause is reported rather than its consequence.
        default:
            if (!linkOpen()) {
                throw CommandFailure(linkLostReason(what));
            }
            throw CommandFailure(std::string(what) +
                                 " failed: " + DescribeSyncOutcome(m_sync->lastOutcome()));
    }
}

// Any refusal logged after `from` ends the wait and is taken as the answer to this request, so
// `from` must be noted after earlier requests have been settled.
ReplyLog::Reply DeviceSession::awaitReply(size_t from,
                                          const std::function<bool(const ReplyLog::Reply&)>& match,
                                          const std::string& what) {
    const auto reply = m_replies.waitFor(
        from, [&match](const ReplyLog::Reply& r) { return r[0] == kRefusal || match(r); },
        m_timing.answerLimit, [this] { return !linkOpen(); });
    if (!reply) {
        // Checked before blaming the processor: a closed link also ends the wait without a reply.
        if (!linkOpen()) {
            throw CommandFailure(linkLostReason(what.c_str()));
        }
        throw CommandFailure("the processor did not answer " + what + " within " +
                             Seconds(m_timing.answerLimit));
    }
    // A `match` that accepts reply 10 itself gets it back as an ordinary reply. Otherwise the
    // second byte is the code: {10, 4} reports error code 4, and a bare {10} reports 0.
    if ((*reply)[0] == kRefusal && !match(*reply)) {
        const int code = reply->size() > 1 ? (*reply)[1] : 0;
        throw CommandFailure("the processor refused " + what + " (error code " +
                             std::to_string(code) + ")");
    }
    return *reply;
}

std::optional<ReplyLog::Reply> DeviceSession::awaitReplyUntil(
    size_t from, const std::function<bool(const ReplyLog::Reply&)>& match, const std::string& what,
    std::chrono::milliseconds timeout, const std::function<bool()>& stop) {
    const auto reply = m_replies.waitFor(
        from, [&match](const ReplyLog::Reply& r) { return r[0] == kRefusal || match(r); }, timeout,
        [this, &stop] { return !linkOpen() || (stop && stop()); });
    // Time-out, `stop` and a lost link all arrive here as an empty reply. Only the lost link
    // throws; the caller has to tell the other two apart.
    if (!reply) {
        if (!linkOpen()) {
            throw CommandFailure(linkLostReason(what.c_str()));
        }
        return std::nullopt;
    }
    if ((*reply)[0] == kRefusal && !match(*reply)) {
        const int code = reply->size() > 1 ? (*reply)[1] : 0;
        throw CommandFailure("the processor refused " + what + " (error code " +
                             std::to_string(code) + ")");
    }
    return reply;
}

// A running transfer first gets up to answerLimit to end, because closing the link under it would
// make its remaining requests fail.
void DeviceSession::close() {
    if (m_sync->isRunning()) {
        m_sync->waitIdle(m_timing.answerLimit);
    }
    closeLink();
}

// connect() creates at most one of the two transports, and neither exists if it was not called,
// hence the separate checks.
void DeviceSession::closeLink() {
    // Disconnect lets the queue empty first, so an edit queued just before still goes out.
    if (m_tcp) {
        m_tcp->Disconnect(true);
    }
    if (m_usb) {
        m_usb->Disconnect(true);
    }
}

}  // namespace dsptuner::cli
