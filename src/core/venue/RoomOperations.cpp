/*
 * Carries out one venue operation on one room over its own TCP link, and checks an operation's
 * input before it is used. PrepareVenueOperation validates the request and loads the shared preset
 * or filter list; RunRoomOperation then opens a RoomSession and Run takes it through connecting,
 * reading, changing and closing. The core's events and the processor's replies land in two growing
 * logs, and the room's thread waits on them: it notes a log's size, sends, and looks for a match
 * from that position on. A step that fails throws, and the exception's text becomes the room's
 * error while the result fields filled so far are kept.
 */
#include "core/venue/RoomOperations.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/Device.h"
#include "core/common/Events.h"
#include "core/link/LinkCommand.h"
#include "core/link/SendPrimitives.h"
#include "core/model/Compare.h"
#include "core/model/DeviceBackup.h"
#include "core/model/Encoding.h"
#include "core/model/Identity.h"
#include "core/model/ModeFile.h"
#include "core/model/Modes.h"
#include "core/model/ParamRanges.h"
#include "core/model/ParamTable.h"
#include "core/model/ParamWrites.h"
#include "core/model/WholeFile.h"

namespace dsptuner::venue {
namespace {

// A room's failure: caught in RunRoomOperation and reported as the room's one-line reason.
class RoomFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whole seconds read as seconds, the rest as milliseconds: 3000 gives "3 s", 1500 gives "1500 ms".
std::string Seconds(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// The text ends at the first zero byte or after N characters, so a field filled to its last byte
// needs no terminator.
template <size_t N>
std::string Text(const std::array<char, N>& field) {
    return std::string(field.data(), strnlen(field.data(), N));
}

// Everything the core posted for one room, waited on by the room's thread.
class RoomEvents : public EventSink {
public:
    void post(Event event, int w, int l) override {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back({event, w, l});
        }
        // Notified after the lock is released, so a woken waiter does not run straight into a
        // mutex still held here.
        m_changed.notify_all();
    }
    size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }
    // Looks through the whole session's log, not from a mark, so an event posted long before the
    // question still counts.
    bool contains(Event event) const {
        std::lock_guard lock(m_mutex);
        for (const Posted& p : m_events) {
            if (p.event == event) {
                return true;
            }
        }
        return false;
    }
    // The first SyncFinished of `kind` at `from` or later: its l (1 completed), or nothing.
    std::optional<int> waitSync(int kind, size_t from, std::chrono::milliseconds timeout) {
        // The condition is tested before the first sleep, so a finish posted between the caller's
        // size() and this call is found at once. Entries are never removed, which keeps `from`
        // valid as a position.
        std::unique_lock lock(m_mutex);
        std::optional<int> found;
        m_changed.wait_for(lock, timeout, [&] {
            for (size_t i = from; i < m_events.size(); ++i) {
                if (m_events[i].event == Event::SyncFinished && m_events[i].w == kind) {
                    found = m_events[i].l;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    struct Posted {
        Event event;
        int w;
        int l;
    };
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Posted> m_events;
};

using Reply = std::vector<uint8_t>;

// Log of the messages seen by the device's observer, each stored without its first byte, so r[0]
// is the command byte that the matchers compare.
class RoomReplies {
public:
    void add(const uint8_t* message, size_t length) {
        // A message of two bytes leaves a reply of one. Shorter ones are dropped, so r[0] exists
        // in every stored reply; matchers must still check the size before reading further.
        if (message == nullptr || length < 2) {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_replies.emplace_back(message + 1, message + length);
        }
        m_changed.notify_all();
    }
    size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_replies.size();
    }
    // Returns a copy of the first matching reply at `from` or later, or nothing at the deadline or
    // once `stop` says so. Both callbacks run with the log's mutex held, so they must not call
    // back into this object.
    std::optional<Reply> waitFor(size_t from, const std::function<bool(const Reply&)>& match,
                                 std::chrono::milliseconds timeout,
                                 const std::function<bool()>& stop) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(m_mutex);
        for (;;) {
            for (size_t i = from; i < m_replies.size(); ++i) {
                if (match(m_replies[i])) {
                    return m_replies[i];
                }
            }
            // Replies already looked at are not matched again on the next round. The max keeps a
            // mark that lies beyond the log's end from being pulled back.
            from = std::max(from, m_replies.size());
            const auto now = std::chrono::steady_clock::now();
            // Tested after the scan, so an answer that arrived just before the link closed or the
            // time ran out is still returned.
            if (now >= deadline || stop()) {
                return std::nullopt;
            }
            // A closed link is not announced here; look at it every few milliseconds.
            m_changed.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(20)));
        }
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Reply> m_replies;
};

// One room's link: the Device, its TCP transport and synchronisation engine, and the logs the
// waits read. Closes with the disconnect notice on every way out.
class RoomSession {
public:
    explicit RoomSession(const RoomTiming& timing)
        : m_timing(timing), m_device(std::make_unique<Device>(&m_events)) {
        ResetIdentity(*m_device);
        m_sync = std::make_unique<SyncEngine>(*m_device, timing.sync);
        // Taken after the engine was built, so an observer installed by then is kept and called
        // first. The reply log comes second: when it wakes the room's thread, that observer has
        // already handled the message.
        auto engineObserver = m_device->hooks.observer;
        m_device->hooks.observer = [engineObserver, this](const uint8_t* message, size_t length) {
            if (engineObserver) {
                engineObserver(message, length);
            }
            m_replies.add(message, length);
        };
    }
    // Also runs when an operation throws. The link is closed before the engine is stopped, and
    // only then are the members destroyed.
    ~RoomSession() {
        close();
        m_sync->stop();
    }
    RoomSession(const RoomSession&) = delete;
    RoomSession& operator=(const RoomSession&) = delete;

    // Failure is reported by exception, with the target and the system's error number. A timeout
    // gets its own wording because the configured limit tells the user more than the system's text
    // does.
    void connect(const VenueRoom& room) {
        m_device->tcpMode = true;
        m_tcp = std::make_unique<TcpTransport>(*m_device, m_timing.tcp);
        const ConnectResult result = m_tcp->Connect(room.host, room.port);
        if (!result) {
            const std::string target = room.host + ":" + std::to_string(room.port);
            if (result.error == ETIMEDOUT) {
                throw RoomFailure("cannot connect to " + target + ": no answer within " +
                                  Seconds(m_timing.tcp.connectTimeout) + " (error " +
                                  std::to_string(result.error) + ", connection timed out)");
            }
            throw RoomFailure("cannot connect to " + target + ": " + std::strerror(result.error) +
                              " (error " + std::to_string(result.error) + ")");
        }
    }

    // False as well before connect(), when the device may have no transport yet.
    bool linkOpen() const {
        const Transport* transport = m_device->transport();
        return transport != nullptr && transport->isConnected();
    }

    // Goes from the most specific cause to the least: a busy host, then a silent one, then a plain
    // loss. `during` names the step that was waiting and goes into the last two texts.
    std::string linkLostReason(const std::string& during) const {
        if (m_events.contains(Event::HostBusy)) {
            return "the host already serves another client (it answered ISCONNECTED)";
        }
        if (m_events.contains(Event::HostTimeout)) {
            return "the host fell silent during " + during + "; the link was closed";
        }
        return "the link was lost during " + during;
    }

    // The four identity requests and the current mode, without the 63 blocks: what `info`
    // needs, at a fraction of a read-all's time.
    void readIdentityAndMode() {
        // Marked before the first request, so an answer that comes in while later requests are
        // still being sent is not missed.
        const size_t from = m_replies.size();
        {
            // Each request waits for the answer before it; the turn puts queued sending back.
            LinkScheduler::Turn turn = m_device->scheduler.take(LinkJob::Request);
            for (const LinkCommand command :
                 {LinkCommand::ModuleName, LinkCommand::CommVersion, LinkCommand::McuVersion,
                  LinkCommand::DspVersion, LinkCommand::CurrentMode}) {
                SendCommandBytes(*m_device, {CommandByte(command)});
            }
        }
        // Only the answer to the last request is awaited. The requests are answered in turn, so
        // the identity answers come before it.
        awaitReply(
            from, [](const Reply& r) { return Is(r[0], LinkCommand::CurrentMode); },
            "the identity requests");
    }

    void readAll() { transfer(SyncKind::ReadAll, "the read-all"); }
    void writeAll() { transfer(SyncKind::WriteAll, "the write-all"); }

    // Waits for a reply that `match` accepts, or for an error reply, and throws on refusal,
    // silence or a lost link. `from` must be taken before the request is sent. An error reply is
    // not tied to a particular request: the first one after the mark counts as the refusal of
    // `what`.
    Reply awaitReply(size_t from, const std::function<bool(const Reply&)>& match,
                     const std::string& what) {
        const auto reply = m_replies.waitFor(
            from,
            [&match](const Reply& r) { return Is(r[0], LinkCommand::ParamError) || match(r); },
            m_timing.answerLimit, [this] { return !linkOpen(); });
        if (!reply) {
            // A closed link also ends the wait early, so it is checked first; otherwise a loss
            // after a few milliseconds would be reported as a full timeout.
            if (!linkOpen()) {
                throw RoomFailure(linkLostReason(what));
            }
            throw RoomFailure("the processor did not answer " + what + " within " +
                              Seconds(m_timing.answerLimit));
        }
        // A matcher that itself accepts the error reply gets it back as its answer. An error reply
        // with nothing after the command byte is reported as code 0.
        if (Is((*reply)[0], LinkCommand::ParamError) && !match(*reply)) {
            const int code = reply->size() > 1 ? (*reply)[1] : 0;
            throw RoomFailure("the processor refused " + what + " (error code " +
                              std::to_string(code) + ")");
        }
        return *reply;
    }

    // Run calls this after a finished operation and the destructor calls it again on every path. A
    // transfer still running gets a bounded time to end before the link goes down; m_tcp is null
    // when no connection was ever tried.
    void close() {
        if (m_sync->isRunning()) {
            m_sync->waitIdle(m_timing.answerLimit);
        }
        if (m_tcp) {
            m_tcp->Disconnect(true);
        }
    }

    Device& device() { return *m_device; }
    SyncEngine& sync() { return *m_sync; }
    size_t replyCount() const { return m_replies.size(); }
    Identity identity() const {
        return m_device->withMirrors([](const DeviceMirrors& m) { return m.identity; });
    }

private:
    // Starts a whole read or write and blocks until its finish event, turning each outcome but
    // completion into a RoomFailure. The event mark is taken before the start, so the finish of an
    // earlier transfer of the same kind is not mistaken for this one.
    void transfer(SyncKind kind, const std::string& what) {
        const size_t from = m_events.size();
        const bool started =
            kind == SyncKind::ReadAll ? m_sync->startReadAll() : m_sync->startWriteAll();
        if (!started) {
            throw RoomFailure("a synchronisation is already running");
        }
        const std::optional<int> finished =
            m_events.waitSync(static_cast<int>(kind), from, m_timing.transferLimit);
        if (!finished) {
            // Closing the link turns the rest of the transfer into no-ops: the engine ends now.
            if (m_tcp) {
                m_tcp->Disconnect(false);
            }
            m_sync->stop();
            throw RoomFailure(what + " did not finish within " + Seconds(m_timing.transferLimit));
        }
        // The finish event has been posted, but the engine gets time to come to rest before its
        // outcome is read or the caller starts another transfer.
        m_sync->waitIdle(m_timing.answerLimit);
        if (*finished == 1) {
            return;
        }
        // The identity can be refused for two reasons, so the text depends on the model: a
        // supported one means that the communication version differs. Missing blocks differ by
        // direction too, since a read-all then takes nothing over.
        switch (m_sync->lastOutcome()) {
            case SyncOutcome::IdentityRefused:
                throw RoomFailure(IdentityMismatchText(identity()) +
                                  (IsSupportedModel(identity())
                                       ? " (the processor speaks another communication version "
                                         "than 20)"
                                       : " (this processor model is not supported)"));
            case SyncOutcome::BlocksMissing:
                throw RoomFailure(kind == SyncKind::ReadAll
                                      ? "the processor did not answer every block of the "
                                        "read-all; nothing was taken over"
                                      : "the processor did not acknowledge every block of the "
                                        "write-all");
            case SyncOutcome::LinkLost:
                throw RoomFailure(linkLostReason(what));
            default:
                // For other outcomes the state of the link decides: if it is closed, the loss is
                // the more useful reason.
                if (!linkOpen()) {
                    throw RoomFailure(linkLostReason(what));
                }
                throw RoomFailure(what + " failed: " + DescribeSyncOutcome(m_sync->lastOutcome()));
        }
    }

    const RoomTiming m_timing;
    // Both logs are declared before the device and so outlive it: the device holds a pointer to
    // m_events, and its observer writes into m_replies.
    RoomEvents m_events;
    RoomReplies m_replies;
    std::unique_ptr<Device> m_device;
    std::unique_ptr<TcpTransport> m_tcp;
    // Last: destroyed first, after the link threads that call into it have been joined.
    std::unique_ptr<SyncEngine> m_sync;
};

// Called once an identity exchange has succeeded, since the reads before it throw otherwise. It
// fills the caller's result directly, so the identity is still reported when a later step fails.
void TakeIdentity(RoomSession& session, RoomResult& result) {
    const Identity id = session.identity();
    result.identified = true;
    result.module = Text(id.moduleName);
    result.mcuVersion = Text(id.mcuVersion);
    result.dspVersion = Text(id.dspVersion);
    result.commVersion = id.commVersion;
    result.supported = IdentityOk(id);
    result.currentMode = session.device().currentMode;
}

// Indexes count from 0 and names from 1: 0 is M1, 3 is M4.
std::string ModeName(int index) {
    return "M" + std::to_string(index + 1);
}

// Backup and restore both build their path here with the same extension, which is how a restore
// finds the room's own archive in the folder.
std::string InFolder(const std::string& folder, const VenueRoom& room, std::string_view ext) {
    return (std::filesystem::path(folder) / RoomFileName(room, ext)).string();
}

// The room was cancelled before it changed anything: skipped, not failed.
bool StopIfCancelled(const CancelFlag& cancel, RoomResult& result) {
    // True obliges the caller to return at once: the end of Run would overwrite Skipped with Ok.
    if (!cancel.cancelled()) {
        return false;
    }
    result.status = RoomStatus::Skipped;
    result.error = "cancelled; nothing was changed";
    return true;
}

std::vector<EqBand> SetBands(const ParamModel& model, int set) {
    std::vector<EqBand> bands;
    // The max keeps a negative count from turning into a huge unsigned size.
    bands.reserve(static_cast<size_t>(std::max(FilterImportBandCount(set), 0)));
    for (int b = 0; b < FilterImportBandCount(set); ++b) {
        // A band that cannot be read becomes a default one and is not left out, so position b in
        // the list stays band b of the set.
        bands.push_back(ReadEqBand(model, set, b).value_or(EqBand{}));
    }
    return bands;
}

DeviceJobTiming JobTiming(const RoomTiming& timing) {
    return DeviceJobTiming{timing.transferLimit, timing.answerLimit};
}

// Runs the operation on an unconnected session. Failures leave as exceptions; a cancel seen
// between steps returns with its own status. `result` is filled step by step, so after a failure
// it shows how far the room got.
void Run(RoomSession& session, const VenueRoom& room, const VenueOperation& op,
         const CancelFlag& cancel, const RoomTiming& timing, RoomResult& result) {
    session.connect(room);
    result.reached = true;
    // Takes no read-all, which would refuse an unsupported processor. Such a room therefore ends
    // Ok here, with the mismatch described in `done`. The session's destructor closes the link.
    if (op.kind == VenueOperationKind::Info) {
        session.readIdentityAndMode();
        TakeIdentity(session, result);
        result.done = result.supported ? "identified" : IdentityMismatchText(session.identity());
        result.status = RoomStatus::Ok;
        return;
    }
    // The other operations build on this read: it fills the mirrors that are saved, compared or
    // used as the starting point of an EQ import.
    session.readAll();
    TakeIdentity(session, result);
    Device& device = session.device();
    switch (op.kind) {
        case VenueOperationKind::Info:
            break;
        case VenueOperationKind::ReadAll: {
            const std::string path = InFolder(op.folder, room, ".mode");
            const ModeFileResult saved = WriteModeFile(device, path);
            if (!saved.ok()) {
                throw RoomFailure(DescribeModeFileError(saved, path));
            }
            result.file = path;
            result.done = "saved " + path;
            break;
        }
        case VenueOperationKind::WriteAll: {
            if (StopIfCancelled(cancel, result)) {
                return;
            }
            // Loads the preset into this room's own device, whose mirrors the write-all sends. It
            // has to follow the read-all, which fills the same mirrors from the processor.
            const ModeFileResult read = ReadModeFile(device, op.presetPath);
            if (!read.ok()) {
                throw RoomFailure(DescribeModeFileError(read, op.presetPath));
            }
            // From the first block on the processor is being changed: a failure now says so.
            result.written = true;
            // Caught only to add the warning about a partly written preset; it goes on as a
            // RoomFailure with the first reason in front.
            try {
                session.writeAll();
            } catch (const RoomFailure& e) {
                throw RoomFailure(std::string(e.what()) +
                                  "; the processor may hold part of the preset");
            }
            result.done = "wrote the preset";
            // -1 means that no store was asked for; 0 to 3 are M1 to M4.
            if (op.storeMode >= 0) {
                // A cancel here leaves a whole preset in the working memory, stored nowhere.
                if (cancel.cancelled()) {
                    result.status = RoomStatus::Failed;
                    result.error =
                        "cancelled after the write-all; the preset was not stored "
                        "into " +
                        ModeName(op.storeMode);
                    return;
                }
                // Marked before the store is sent, so that a quick answer counts. The answer must
                // repeat the mode's index: a store into M2 waits for a ModeStore reply whose next
                // byte is 1.
                const size_t from = session.replyCount();
                if (!StoreDeviceMode(device, op.storeMode)) {
                    throw RoomFailure("the link closed before the store into " +
                                      ModeName(op.storeMode) + " was sent");
                }
                const int index = op.storeMode;
                session.awaitReply(
                    from,
                    [index](const Reply& r) {
                        return r.size() >= 2 && Is(r[0], LinkCommand::ModeStore) && r[1] == index;
                    },
                    "the store into " + ModeName(index));
                result.done += " and stored it into " + ModeName(index);
            }
            break;
        }
        case VenueOperationKind::Backup: {
            DeviceArchive archive;
            const BackupResult backup = BackupDevice(
                device, session.sync(), archive,
                [&cancel](const DeviceJobProgress&) { return !cancel.cancelled(); },
                JobTiming(timing));
            // The archive exists only in memory up to here and is written to disk after a complete
            // backup, so a failed or cancelled one leaves no file behind. The added text warns
            // that the processor may have been left on another mode.
            if (!backup.ok) {
                throw RoomFailure(backup.error +
                                  (backup.restoredCurrent ? ""
                                                          : " (the processor may not be on the "
                                                            "mode it started on)") +
                                  "; nothing was saved");
            }
            const std::string path = InFolder(op.folder, room, ".dspbackup");
            if (const std::string error = WriteDeviceArchive(path, archive); !error.empty()) {
                throw RoomFailure(error);
            }
            result.file = path;
            result.done = "saved " + path;
            break;
        }
        case VenueOperationKind::Restore: {
            const std::string path = InFolder(op.folder, room, ".dspbackup");
            DeviceArchive archive;
            // Read before anything is sent, so a missing or bad archive ends the room with its
            // processor unchanged.
            if (const std::string error = ReadDeviceArchive(path, archive); !error.empty()) {
                throw RoomFailure(error + "; nothing was written");
            }
            if (StopIfCancelled(cancel, result)) {
                return;
            }
            const RestoreResult restore = RestoreDevice(
                device, session.sync(), archive,
                [&cancel](const DeviceJobProgress&) { return !cancel.cancelled(); },
                JobTiming(timing), op.allowOtherModel);
            // Worked out before the success check, so a restore that failed part-way is still
            // reported as having changed the processor.
            result.written = !restore.modesWritten.empty() || restore.settingsWritten ||
                             restore.remoteKeysWritten;
            if (!restore.ok) {
                throw RoomFailure(restore.error);
            }
            result.file = path;
            result.done = "restored " + path;
            break;
        }
        case VenueOperationKind::Diff: {
            // PrepareVenueOperation sets the reference; an operation run without that step ends
            // here.
            if (!op.reference) {
                throw RoomFailure("no reference preset was loaded");
            }
            // The comparison runs inside withMirrors, so the model is not copied first.
            // Differences are a finding and not a failure: the room ends Ok with, say, "1
            // difference" or "3 differences".
            result.differences = device.withMirrors(
                [&](const DeviceMirrors& m) { return CompareImages(m.model, *op.reference); });
            result.compared = true;
            const size_t n = result.differences.size();
            result.done = n == 0 ? "same as the preset"
                                 : std::to_string(n) + " difference" + (n == 1 ? "" : "s");
            break;
        }
        case VenueOperationKind::Set: {
            if (StopIfCancelled(cancel, result)) {
                return;
            }
            const size_t from = session.replyCount();
            // Set ahead of the send, because once the command is out, a lost link or a missing
            // answer no longer shows whether the value was taken.
            result.written = true;
            if (!SetParam(device, op.group, op.param, op.value)) {
                throw RoomFailure("the write could not be sent");
            }
            const int group = op.group;
            const int param = op.param;
            // The answer must name the same group and parameter, so a reply about another
            // parameter does not end the wait. The size is checked first because r[3] is read.
            session.awaitReply(
                from,
                [group, param](const Reply& r) {
                    return r.size() >= 4 && Is(r[0], LinkCommand::SetParam) && r[2] == group &&
                           r[3] == param;
                },
                "the write of (" + std::to_string(group) + ", " + std::to_string(param) + ")");
            result.done = "set";
            break;
        }
        case VenueOperationKind::EqImport: {
            if (StopIfCancelled(cancel, result)) {
                return;
            }
            const int set = op.set;
            // The set's present bands, as just read from the processor, are handed to the import
            // together with the filters, and the resulting list is written band by band from index
            // 0.
            const FilterImport import =
                ImportFilters(op.filters, set, device.withMirrors([set](const DeviceMirrors& m) {
                    return SetBands(m.model, set);
                }));
            const size_t from = session.replyCount();
            result.written = true;
            for (size_t b = 0; b < import.bands.size(); ++b) {
                const EqBand& band = import.bands[b];
                SetEqBand(device, set, static_cast<int>(b), band.type, band.frequencyHz,
                          band.gainDb, band.q);
            }
            // Each band's record follows its coefficients through the same queue: the last
            // band's record acknowledgement is the last answer of the import.
            if (!import.bands.empty()) {
                // With ten bands this is the address of band 9. The reply carries it high byte
                // first: 0x0123 matches r[1] = 0x01 and r[2] = 0x23. An empty list has no last
                // band, hence the check above.
                const size_t address =
                    *EqBandAddress(set, static_cast<int>(import.bands.size()) - 1);
                session.awaitReply(
                    from,
                    [address](const Reply& r) {
                        return r.size() >= 3 && Is(r[0], LinkCommand::EqWrite) &&
                               r[1] == (address >> 8) && r[2] == (address & 0xFF);
                    },
                    "the band writes of EQ set " + std::to_string(set));
            }
            result.done = "imported " + std::to_string(import.imported) + " filters into EQ set " +
                          std::to_string(set);
            break;
        }
    }
    // Reached by the cases that break out of the switch. Ok is set after the close, so a failure
    // up to that point cannot leave a room marked as done.
    session.close();
    result.status = RoomStatus::Ok;
}

}  // namespace

const char* VenueOperationName(VenueOperationKind kind) {
    // Indexed by the enum's value, so the names must stay in the order of the kinds, and a new
    // kind needs its name at the same position.
    static constexpr const char* kNames[] = {"info",    "read-all", "write-all", "backup",
                                             "restore", "diff",     "set",       "eq-import"};
    return kNames[static_cast<int>(kind)];
}

// Checks an operation without contacting a room and returns an empty string when it can run,
// otherwise the reason. It also fills `op.reference` or `op.filters`, which Run relies on.
std::string PrepareVenueOperation(VenueOperation& op) {
    namespace fs = std::filesystem;
    switch (op.kind) {
        case VenueOperationKind::Info:
            return {};
        case VenueOperationKind::ReadAll:
        case VenueOperationKind::Backup: {
            if (op.folder.empty()) {
                return "the folder name is empty";
            }
            std::error_code ec;
            fs::create_directories(op.folder, ec);
            // The folder's existence decides, not the error code of the creation, so a folder that
            // was already there passes.
            if (!fs::is_directory(op.folder, ec)) {
                return "cannot create the folder " + op.folder;
            }
            return {};
        }
        case VenueOperationKind::Restore: {
            std::error_code ec;
            // Unlike the saving operations, a restore does not create the folder, since the
            // archives must already be in it. A single room's missing archive shows up later as
            // that room's failure.
            if (!fs::is_directory(op.folder, ec)) {
                return op.folder + " is not a folder";
            }
            return {};
        }
        case VenueOperationKind::WriteAll:
        case VenueOperationKind::Diff: {
            if (op.storeMode < -1 || op.storeMode > 3) {
                return "the mode to store into must be M1..M4";
            }
            // The preset is read once here, so a bad file never touches any processor.
            auto scratch = std::make_unique<Device>();
            ResetIdentity(*scratch);
            const ModeFileResult read = ReadModeFile(*scratch, op.presetPath);
            if (!read.ok()) {
                return DescribeModeFileError(read, op.presetPath);
            }
            // Held as a shared constant model, so rooms running at the same time can compare
            // against one copy without locking.
            op.reference = std::make_shared<const ParamModel>(
                scratch->withMirrors([](const DeviceMirrors& m) { return m.model; }));
            return {};
        }
        case VenueOperationKind::Set: {
            const ParamEntry* entry = FindParam(op.group, op.param);
            if (FindParamRecord(op.group, op.param) == nullptr || entry == nullptr ||
                !entry->hasModelValue() || !entry->hasRecord()) {
                return "(" + std::to_string(op.group) + ", " + std::to_string(op.param) +
                       ") is not a single value the processor takes";
            }
            // Must come before the range checks: NaN compares false with any bound, so the delay
            // limits below would let it through.
            if (!std::isfinite(op.value)) {
                return "the value is not a number";
            }
            // As the single-processor set: an integer encoding must not round or clamp behind
            // the user's back.
            const std::string name =
                "(" + std::to_string(op.group) + ", " + std::to_string(op.param) + ")";
            const double v = op.value;
            switch (entry->encoding) {
                case Encoding::Byte:
                    // 12.5 is refused because its floor is 12, and 256 because it does not fit in
                    // one byte.
                    if (v != std::floor(v) || v < 0 || v > 255) {
                        return "the value of " + name + " must be a whole number from 0 to 255";
                    }
                    break;
                case Encoding::Centi:
                case Encoding::Tenk:
                    // The limit of 2e9 lies just under the largest signed 32-bit number,
                    // 2147483647.
                    if (v != std::floor(v) || std::fabs(v) > 2e9) {
                        return "the value of " + name + " must be a whole number";
                    }
                    break;
                case Encoding::Delay:
                    // Fractions are allowed here, so 1.5 ms passes.
                    if (v < 0 || v > 1e6) {
                        return "the value of " + name + " is a time in ms from 0 to 1000000";
                    }
                    break;
                default:
                    break;
            }
            // The pages' range, as the single-processor set checks it: one command must not put
            // a value no page could show into every room of a venue.
            if (const auto range = ParamValueRange(op.group, op.param);
                range && !range->contains(v)) {
                return "the value of " + name + " must be from " + DescribeParamRange(*range);
            }
            return {};
        }
        case VenueOperationKind::EqImport: {
            if (op.set < 0 || op.set >= static_cast<int>(kEqSetCount)) {
                return "SET must be from 0 to " + std::to_string(kEqSetCount - 1);
            }
            std::vector<uint8_t> bytes;
            const WholeFileResult read = ReadWholeFile(op.filterPath, kMaxFilterTextBytes, bytes);
            if (!read.ok()) {
                return DescribeWholeFileError(read, op.filterPath, kMaxFilterTextBytes);
            }
            FilterTextError error;
            // Emptied first, so preparing the same operation again does not add to the filters of
            // the earlier run.
            op.filters = FilterList{};
            if (!ReadFilterText(
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    op.filters, error)) {
                return op.filterPath + ": " + DescribeFilterTextError(error);
            }
            return {};
        }
    }
    return {};
}

RoomResult RunRoomOperation(const VenueRoom& room, const VenueOperation& operation,
                            const CancelFlag& cancel, const RoomTiming& timing) {
    RoomResult result;
    result.room = room.name;
    const auto start = std::chrono::steady_clock::now();
    try {
        // The session lives inside the try block, so its destructor has closed the link and
        // stopped the engine before the handler runs; the measured duration includes that time.
        RoomSession session(timing);
        Run(session, room, operation, cancel, timing, result);
    } catch (const std::exception& e) {
        result.status = RoomStatus::Failed;
        result.error = e.what();
    }
    result.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return result;
}

}  // namespace dsptuner::venue
