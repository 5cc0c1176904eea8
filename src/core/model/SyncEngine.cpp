#include "core/model/SyncEngine.h"

#include <algorithm>
#include <condition_variable>

#include "core/Device.h"
#include "core/common/Trace.h"
#include "core/link/LinkCommand.h"
#include "core/link/SendPrimitives.h"
#include "core/link/Transport.h"
#include "core/model/Identity.h"
#include "core/model/SyncEngineParts.h"

namespace dsptuner {
namespace {

using sync_parts::BlockAddress;
using sync_parts::BlockLength;

// The block whose address and length these are, or -1.
int BlockAt(int address, int length) {
    if (address % kImageBlockSize != 0 || address / kImageBlockSize >= kImageBlockCount) {
        return -1;
    }
    const int block = address / kImageBlockSize;
    return length == BlockLength(block) ? block : -1;
}

}  // namespace

const char* DescribeSyncOutcome(SyncOutcome outcome) {
    switch (outcome) {
        case SyncOutcome::None:
            return "no synchronisation has run";
        case SyncOutcome::Running:
            return "synchronisation running";
        case SyncOutcome::Completed:
            return "synchronisation completed";
        case SyncOutcome::LinkLost:
            return "the link closed during the synchronisation";
        case SyncOutcome::IdentityRefused:
            return "the processor's model or communication version is not supported";
        case SyncOutcome::NoAnswer:
            return "the processor did not answer its identity or current-mode requests";
        case SyncOutcome::BlocksMissing:
            return "the processor did not answer every block";
        case SyncOutcome::Cancelled:
            return "the synchronisation was cancelled";
        case SyncOutcome::Superseded:
            return "the processor loaded another mode during the read-all";
        case SyncOutcome::Busy:
            return "another transfer held the link";
    }
    return "unknown";
}

SyncEngine::SyncEngine(Device& device) : SyncEngine(device, Timing{}) {}

SyncEngine::SyncEngine(Device& device, Timing timing)
    : m_device(device), m_timing(timing), m_hookTarget(std::make_shared<HookTarget>()) {
    m_hookTarget->engine = this;
    // The hooks reach the engine through a guarded pointer, never directly: the receive thread
    // may be inside one while the engine is destroyed, and the hooks themselves are never
    // reassigned once the link runs.
    m_device.hooks.startDelayedReadAll = [target = m_hookTarget] {
        std::lock_guard lock(target->mutex);
        if (target->engine != nullptr) {
            target->engine->modeAnswered();
        }
    };
    m_device.hooks.observer = [target = m_hookTarget](const uint8_t* message, size_t length) {
        std::lock_guard lock(target->mutex);
        if (target->engine != nullptr) {
            target->engine->observe(message, length);
        }
    };
    m_device.hooks.imageData = [target = m_hookTarget](const uint8_t* message, size_t length) {
        std::lock_guard lock(target->mutex);
        if (target->engine != nullptr) {
            target->engine->collectBlock(message, length);
        }
    };
}

SyncEngine::~SyncEngine() {
    m_cancel = true;
    {
        // Waits for a hook call in progress; later ones find no engine.
        std::lock_guard lock(m_hookTarget->mutex);
        m_hookTarget->engine = nullptr;
    }
    stop();
}

bool SyncEngine::startReadAll() {
    return start(SyncKind::ReadAll);
}
bool SyncEngine::startWriteAll() {
    return start(SyncKind::WriteAll);
}
bool SyncEngine::startIdentityCheck() {
    return start(SyncKind::Identity);
}

void SyncEngine::postStarted(SyncKind kind) {
    // Whoever started it, the user sees a transfer run: one the processor caused (a mode chosen
    // on its remote) would otherwise read the whole memory under pages the user goes on editing.
    // A read-all inside a backup or restore is that job's own step: its dialog covers it.
    const std::optional<LinkJob> job = m_device.scheduler.running();
    const bool ownJob =
        !job || *job == LinkJob::ReadAll || *job == LinkJob::WriteAll || *job == LinkJob::ModeLoad;
    if (kind != SyncKind::Identity && ownJob) {
        m_device.post(Event::SyncStarted, static_cast<int>(kind), 0);
    }
}

void SyncEngine::modeAnswered() {
    std::lock_guard lock(m_startMutex);
    if (!m_running) {
        startLocked(SyncKind::ReadAll);
    } else if (m_kind == SyncKind::ReadAll) {
        // The image being read is half the old mode's: never applied, read afresh.
        Trace("SyncEngine: mode answer during the read-all, reading again\n");
        m_superseded = true;
        { std::lock_guard answers(m_answerMutex); }
        m_answerCv.notify_all();
    } else {
        m_readAllNext = true;
    }
}

bool SyncEngine::start(SyncKind kind) {
    std::lock_guard lock(m_startMutex);
    return startLocked(kind);
}

bool SyncEngine::startLocked(SyncKind kind) {
    if (m_running) {
        // A mode reload answered while a transfer runs: the running one already reads (or
        // writes) everything, and two would interleave their requests.
        Trace("SyncEngine: a synchronisation is running, %s request ignored\n",
              kind == SyncKind::ReadAll    ? "read-all"
              : kind == SyncKind::WriteAll ? "write-all"
                                           : "identity");
        return false;
    }
    if (m_thread.joinable()) {
        m_thread.join();  // the previous transfer has finished; reap its thread
    }
    m_cancel = false;
    m_sendFailed = false;
    m_superseded = false;
    m_readAllNext = false;
    m_running = true;
    {
        std::lock_guard idle(m_idleMutex);
        ++m_active;
    }
    m_kind = kind;
    m_outcome = SyncOutcome::Running;
    // Whichever way it goes, the processor's memory is replaced under the edit history.
    m_device.history.clear();
    // Told before the thread runs: its SyncFinished must never overtake this.
    postStarted(kind);
    m_thread = std::thread([this, kind] { run(kind); });
    return true;
}

void SyncEngine::stop() {
    std::thread thread;
    {
        // The thread takes the start lock once more at its end: it is joined outside it.
        std::lock_guard lock(m_startMutex);
        m_cancel = true;
        thread = std::move(m_thread);
    }
    { std::lock_guard answers(m_answerMutex); }
    m_answerCv.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

bool SyncEngine::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_idleMutex);
    return m_idleCv.wait_for(lock, timeout, [this] { return m_active == 0; });
}

bool SyncEngine::linkOpen() const {
    Transport* transport = m_device.transport();
    return transport != nullptr && transport->isConnected() && !m_sendFailed;
}

bool SyncEngine::request(std::span<const uint8_t> message, InFlight answer) {
    {
        std::lock_guard lock(m_answerMutex);
        m_inFlight = answer;
        m_inFlightAnswered = false;
    }
    // Queued mode is off, so this goes straight to the wire. The engine paces itself on the
    // matched answer below, not on the reply event, which any message at all would signal.
    const int sent = SendLinkMessage(m_device, message.data(), message.size(), false);
    bool ok = false;
    if (sent > 0) {
        ok = waitFor([this] { return m_inFlightAnswered; }, m_timing.ackWait);
    } else {
        // A send that hands nothing to the wire means the link is gone, even where the transport
        // keeps it nominally open (USB after a read error refuses every write until closed).
        m_sendFailed = true;
    }
    std::lock_guard lock(m_answerMutex);
    m_inFlight = {};
    return ok;
}

bool SyncEngine::request(std::initializer_list<uint8_t> bytes) {
    return request(std::span<const uint8_t>(bytes.begin(), bytes.size()),
                   InFlight{*bytes.begin(), -1});
}

bool SyncEngine::requestBlock(int block) {
    const int address = BlockAddress(block);
    const uint8_t message[] = {
        CommandByte(LinkCommand::ImageRead), static_cast<uint8_t>(address >> 8),
        static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(BlockLength(block))};
    return request(message, InFlight{CommandByte(LinkCommand::ImageRead), block});
}

size_t SyncEngine::prepareBlockWrite(int block, const std::array<uint8_t, kDeviceImageSize>& image,
                                     BlockWriteMessage& message) {
    const int address = BlockAddress(block);
    const int length = BlockLength(block);
    message[0] = CommandByte(LinkCommand::ImageWrite);
    message[1] = static_cast<uint8_t>(address >> 8);
    message[2] = static_cast<uint8_t>(address & 0xFF);
    message[3] = static_cast<uint8_t>(length);
    std::copy_n(image.begin() + address, length, message.begin() + 4);
    {
        std::lock_guard lock(m_answerMutex);
        m_blocksWritten.set(block);
    }
    return 4 + static_cast<size_t>(length);
}

bool SyncEngine::writeBlock(int block, const std::array<uint8_t, kDeviceImageSize>& image) {
    BlockWriteMessage message{};
    const size_t size = prepareBlockWrite(block, image, message);
    return request(std::span<const uint8_t>(message.data(), size),
                   InFlight{CommandByte(LinkCommand::ImageWrite), block});
}

bool SyncEngine::answered(uint8_t command) {
    std::lock_guard lock(m_answerMutex);
    return m_answeredCommands.test(command);
}

// Counts what answers this transfer's requests. Runs on the receive thread for every message.
void SyncEngine::observe(const uint8_t* message, size_t length) {
    if (length < 2 || !m_running) {
        return;
    }
    const uint8_t command = message[1];
    {
        std::lock_guard lock(m_answerMutex);
        switch (command) {
            case CommandByte(LinkCommand::ImageRead):
                return;  // collectBlock has it
            case CommandByte(LinkCommand::ImageWrite): {
                // An acknowledgement that names its block counts for that block, if it was
                // written; one that names nothing (length 0) answers the write in flight.
                int block = -1;
                if (length >= 5 && message[4] != 0) {
                    block = BlockAt(message[2] * 256 + message[3], message[4]);
                    if (block < 0 || !m_blocksWritten.test(block)) {
                        return;
                    }
                } else if (m_inFlight.command == CommandByte(LinkCommand::ImageWrite) &&
                           !m_acksOutOfStep) {
                    block = m_inFlight.block;
                } else {
                    // Nothing in step for it to answer: a late acknowledgement of an earlier
                    // write would otherwise count the block in flight as written.
                    return;
                }
                m_blocksAcked.set(block);
                if (m_inFlight.command == CommandByte(LinkCommand::ImageWrite) &&
                    m_inFlight.block == block) {
                    m_inFlightAnswered = true;
                }
                break;
            }
            case CommandByte(LinkCommand::ImageWriteEnd):
                if (m_inFlight.command != CommandByte(LinkCommand::ImageWriteEnd)) {
                    return;  // an end that was not asked for is no acknowledgement
                }
                m_endAcked = true;
                m_inFlightAnswered = true;
                break;
            default:
                m_answeredCommands.set(command);
                if (m_inFlight.command == command) {
                    m_inFlightAnswered = true;
                }
                break;
        }
    }
    m_answerCv.notify_all();
}

// Reply 48 during a read-all: the block goes into the engine's buffer, never into the image.
// Outside a read-all (a reply that comes after the transfer gave up) it is dropped.
void SyncEngine::collectBlock(const uint8_t* message, size_t length) {
    if (length < 5 || !m_running) {
        return;
    }
    if (m_kind == SyncKind::WriteAll) {
        std::lock_guard lock(m_answerMutex);
        if (m_inFlight.command != CommandByte(LinkCommand::ImageRead) || !m_inFlight.verify) {
            return;
        }
        const int block = m_inFlight.block;
        const int address = BlockAddress(block);
        const size_t needed = static_cast<size_t>(BlockLength(block));
        if (message[2] * 256 + message[3] != address) {
            return;
        }
        if (message[4] >= needed && length - 5 >= needed &&
            std::equal(message + 5, message + 5 + needed, m_writeImage.begin() + address)) {
            m_blocksAcked.set(block);
        }
        m_inFlightAnswered = true;
        m_answerCv.notify_all();
        return;
    }
    if (m_kind != SyncKind::ReadAll) {
        return;
    }
    const int address = message[2] * 256 + message[3];
    if (address % kImageBlockSize != 0 || address / kImageBlockSize >= kImageBlockCount) {
        return;
    }
    const int block = address / kImageBlockSize;
    const size_t needed = static_cast<size_t>(BlockLength(block));
    if (message[4] < needed || length - 5 < needed) {
        return;
    }
    {
        std::lock_guard lock(m_answerMutex);
        std::copy_n(message + 5, needed, m_readBuffer.begin() + address);
        m_blocksRead.set(block);
        if (m_inFlight.command == CommandByte(LinkCommand::ImageRead) &&
            m_inFlight.block == block) {
            m_inFlightAnswered = true;
        }
    }
    m_answerCv.notify_all();
}

void SyncEngine::clearStatus() {
    std::lock_guard lock(m_device.mirrorMutex);
    m_device.mirrors.statusBlock.fill(0);
}

// A transfer's own bookkeeping starts clean; the link itself was switched by the scheduler.
void SyncEngine::beginTransfer() {
    std::lock_guard lock(m_answerMutex);
    m_inFlight = {};
    m_inFlightAnswered = false;
    m_answeredCommands.reset();
    m_blocksRead.reset();
    m_blocksWritten.reset();
    m_blocksAcked.reset();
    m_endAcked = false;
    m_acksOutOfStep = false;
}

namespace {

LinkJob JobOf(SyncKind kind) {
    switch (kind) {
        case SyncKind::ReadAll:
            return LinkJob::ReadAll;
        case SyncKind::WriteAll:
            return LinkJob::WriteAll;
        case SyncKind::Identity:
            return LinkJob::Identity;
    }
    return LinkJob::ReadAll;
}

}  // namespace

void SyncEngine::run(SyncKind kind) {
    SyncOutcome outcome = runOne(kind);
    for (;;) {
        {
            // Under the start lock, so a mode answer arriving now either is seen here or finds
            // the engine idle and starts a read-all of its own.
            std::lock_guard lock(m_startMutex);
            if (m_cancel || (!m_superseded && !m_readAllNext)) {
                m_superseded = false;
                m_readAllNext = false;
                m_outcome = outcome;
                m_running = false;
                break;
            }
        }
        if (kind == SyncKind::ReadAll) {
            // Whatever the superseded read-all got, the processor now holds another mode.
            m_superseded = false;
            m_readAllNext = false;
            outcome = runOne(kind);
            continue;
        }
        // A mode was loaded on the processor while this transfer ran: its result is told, then
        // the new mode is read.
        m_readAllNext = false;
        m_device.post(Event::SyncFinished, static_cast<int>(kind),
                      outcome == SyncOutcome::Completed ? 1 : 0);
        kind = SyncKind::ReadAll;
        m_kind = kind;
        m_outcome = SyncOutcome::Running;
        postStarted(kind);
        outcome = runOne(kind);
    }
    // Posted once the engine takes requests again: whoever acts on it (a mode store, the next
    // transfer) finds it idle and the link back in queued mode.
    m_device.post(Event::SyncFinished, static_cast<int>(kind),
                  outcome == SyncOutcome::Completed ? 1 : 0);
    {
        std::lock_guard lock(m_idleMutex);
        --m_active;
    }
    m_idleCv.notify_all();
}

SyncOutcome SyncEngine::runOne(SyncKind kind) {
    SyncOutcome outcome = SyncOutcome::Busy;
    {
        LinkScheduler::Turn turn =
            m_device.scheduler.take(JobOf(kind), m_timing.turnWait, &m_cancel);
        if (turn) {
            clearStatus();
            std::this_thread::sleep_for(m_timing.startDelay);
            outcome = kind == SyncKind::ReadAll    ? readAll()
                      : kind == SyncKind::WriteAll ? writeAll()
                                                   : identityOnly();
            if (outcome == SyncOutcome::Completed) {
                std::this_thread::sleep_for(m_timing.settleDelay);
            }
            clearStatus();
        } else if (m_cancel) {
            outcome = SyncOutcome::Cancelled;
        }
        // The turn ends here: queued mode and polling come back, held edits go out.
    }
    if (outcome != SyncOutcome::Completed) {
        Trace("SyncEngine: %s\n", DescribeSyncOutcome(outcome));
    }
    Trace(kind == SyncKind::ReadAll ? "End thread: Delay Read SynchronizeData\n"
                                    : "End thread: SynchronizeWriteThreadProc\n");
    return outcome;
}

}  // namespace dsptuner
