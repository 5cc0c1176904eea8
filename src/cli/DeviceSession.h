#pragma once

// One device command's connection to the processor: the Device, its transport (TCP or USB), the
// synchronisation engine, and a record of the events and replies that arrived, so a command can
// wait for exactly the answer it needs. Every wait is bounded; a failure is thrown as a
// CommandFailure with a one-line reason. The destructor closes the link with the disconnect
// notice, so every way out of a command (success, failure, exception) ends the same way.
//
// Thread model: the session is used from the command's thread only. The receive thread posts
// events and replies into the two logs (guarded by their own mutexes); the sync engine's worker
// thread posts SyncFinished.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "core/Device.h"
#include "core/common/Events.h"

namespace dsptuner {
class HidBackend;
class SyncEngine;
class TcpTransport;
class UsbTransport;
}  // namespace dsptuner

namespace dsptuner::cli {

struct SessionTiming {
    // How long a whole read-all or write-all may take before the command gives up. The
    // application's synchronisation dialog uses the same 30 s.
    std::chrono::milliseconds syncLimit{30000};
    // How long the processor may take to answer a single request (the link's own reply time-out
    // is 2 s; a queued send may first wait behind one unanswered message).
    std::chrono::milliseconds answerLimit{5000};
};

struct PostedEvent {
    Event event;
    int w;
    int l;
};

// Everything the core posted, in order.
class EventLog : public EventSink {
public:
    void post(Event event, int w, int l) override;
    size_t size() const;
    bool contains(Event event) const;
    // The first event of this kind at position `from` or later, waiting at most `timeout`.
    std::optional<PostedEvent> waitFor(Event event, size_t from, std::chrono::milliseconds timeout);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<PostedEvent> m_events;
};

// Every message the processor sent: command byte first (the channel or report byte dropped).
class ReplyLog {
public:
    using Reply = std::vector<uint8_t>;
    void add(const uint8_t* message, size_t length);
    size_t size() const;
    // The first reply at position `from` or later that `match` accepts, waiting at most
    // `timeout` or until `stop` says the wait is pointless (checked every few milliseconds).
    std::optional<Reply> waitFor(size_t from, const std::function<bool(const Reply&)>& match,
                                 std::chrono::milliseconds timeout,
                                 const std::function<bool()>& stop);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Reply> m_replies;
};

class DeviceSession {
public:
    explicit DeviceSession(const GlobalOptions& global, SessionTiming timing = {});
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Opens the link named on the command line. Throws CommandFailure: refused, timed out,
    // no USB device, no permission.
    void connect();
    // The read-all's identity step (128, 127, 129, 126, an unanswered name or version asked
    // again): returns the identity the processor told, supported or not. Throws when the link
    // fails or the processor never answers its name or version.
    Identity readIdentity();
    // The read-all of the synchronisation engine, waited for. Throws when it did not complete:
    // the host is busy or fell silent, the link was lost, the processor is not supported
    // (with the processor's own mismatch text), blocks are missing, or it took too long.
    void readAll();
    // The write-all of the DeviceImage now in the mirrors. Throws unless every block and the
    // end of the write were acknowledged.
    void writeAll();
    // Waits for a read-all that the processor starts by itself (reply 5 or 6 to a mode load or
    // recall): first the reply `command`, then the read-all it triggers.
    void awaitReload(uint8_t command, size_t repliesFrom, size_t eventsFrom);
    // Waits for a reply that `match` accepts among those after position `from`, or for the
    // processor's refusal (reply 10). Throws with `what` in the reason when neither comes, the
    // link fails, or the processor refused.
    ReplyLog::Reply awaitReply(size_t from,
                               const std::function<bool(const ReplyLog::Reply&)>& match,
                               const std::string& what);

    // As awaitReply, but waits at most `timeout` and gives up early when `stop` says so; nothing
    // when neither the reply nor a refusal came (the caller tells why). Throws when the link
    // was lost or the processor refused.
    std::optional<ReplyLog::Reply> awaitReplyUntil(
        size_t from, const std::function<bool(const ReplyLog::Reply&)>& match,
        const std::string& what, std::chrono::milliseconds timeout,
        const std::function<bool()>& stop);

    // Disconnect with notice (after letting a queued message go out). Safe to call twice.
    void close();

    Device& device() { return *m_device; }
    // Everything the core posted during the session (Z-Wave progress, synchronisation ends).
    EventLog& events() { return m_events; }
    // The session's synchronisation engine (installed on the device), for jobs that drive it
    // themselves (backup and restore).
    SyncEngine& sync() { return *m_sync; }
    Identity identity() const;
    bool linkOpen() const;
    size_t replyCount() const { return m_replies.size(); }
    size_t eventCount() const { return m_events.size(); }

private:
    std::string linkLostReason(const char* during) const;
    void closeLink();
    void awaitSync(int kind, size_t eventsFrom, const char* what);

    const GlobalOptions& m_global;
    const SessionTiming m_timing;
    EventLog m_events;
    ReplyLog m_replies;
    std::unique_ptr<Device> m_device;
    std::unique_ptr<HidBackend> m_hidBackend;
    std::unique_ptr<TcpTransport> m_tcp;
    std::unique_ptr<UsbTransport> m_usb;
    // Last: destroyed first, after the link threads that call into it have been joined.
    std::unique_ptr<SyncEngine> m_sync;
};

}  // namespace dsptuner::cli
