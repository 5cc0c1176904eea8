#include "core/model/SyncEngine.h"

#include <algorithm>
#include <condition_variable>

#include "core/Device.h"
#include "core/common/Trace.h"
#include "core/link/SendPrimitives.h"
#include "core/link/Transport.h"
#include "core/model/Identity.h"

namespace dsptuner {
namespace {

int BlockAddress(int block) {
    return block * kImageBlockSize;
}
int BlockLength(int block) {
    return block == kImageBlockCount - 1 ? kLastImageBlockSize : kImageBlockSize;
}

// The block whose address and length these are, or -1.
int BlockAt(int address, int length) {
    if (address % kImageBlockSize != 0 || address / kImageBlockSize >= kImageBlockCount) {
        return -1;
    }
    const int block = address / kImageBlockSize;
    return length == BlockLength(block) ? block : -1;
}

// A processor that answers neither its name nor its version within this many tries is taken
// as not answering at all; one lost answer in a thousand tries is no longer a refusal.
constexpr int kIdentityAttempts = 3;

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
            return "the processor did not answer its identity requests";
        case SyncOutcome::BlocksMissing:
            return "the processor did not answer every block";
        case SyncOutcome::Cancelled:
            return "the synchronisation was cancelled";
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
            target->engine->startReadAll();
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

bool SyncEngine::start(SyncKind kind) {
    std::lock_guard lock(m_startMutex);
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
    m_running = true;
    {
        std::lock_guard idle(m_idleMutex);
        ++m_active;
    }
    m_kind = kind;
    m_outcome = SyncOutcome::Running;
    // Whichever way it goes, the processor's memory is replaced under the edit history.
    m_device.history.clear();
    m_thread = std::thread([this, kind] { run(kind); });
    return true;
}

void SyncEngine::stop() {
    std::lock_guard lock(m_startMutex);
    m_cancel = true;
    { std::lock_guard answers(m_answerMutex); }
    m_answerCv.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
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
    const uint8_t message[] = {48, static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address & 0xFF),
                               static_cast<uint8_t>(BlockLength(block))};
    return request(message, InFlight{48, block});
}

bool SyncEngine::writeBlock(int block, const std::array<uint8_t, kDeviceImageSize>& image) {
    const int address = BlockAddress(block);
    const int length = BlockLength(block);
    std::array<uint8_t, 4 + kImageBlockSize> message{};
    message[0] = 49;
    message[1] = static_cast<uint8_t>(address >> 8);
    message[2] = static_cast<uint8_t>(address & 0xFF);
    message[3] = static_cast<uint8_t>(length);
    std::copy_n(image.begin() + address, length, message.begin() + 4);
    {
        std::lock_guard lock(m_answerMutex);
        m_blocksWritten.set(block);
    }
    return request(std::span<const uint8_t>(message.data(), 4 + static_cast<size_t>(length)),
                   InFlight{49, block});
}

template <class Done>
bool SyncEngine::waitFor(Done&& done, std::chrono::milliseconds timeout) {
    // A link that closes or a stop does not signal the condition: look again in short steps.
    constexpr auto kStep = std::chrono::milliseconds(20);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_answerMutex);
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (m_cancel || !linkOpen() || now >= deadline) {
            return false;
        }
        m_answerCv.wait_for(lock,
                            std::min<std::chrono::steady_clock::duration>(deadline - now, kStep));
    }
    return true;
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
            case 48:
                return;  // collectBlock has it
            case 49: {
                // An acknowledgement that names its block counts for that block, if it was
                // written; one that names nothing (length 0) answers the write in flight.
                int block = -1;
                if (length >= 5 && message[4] != 0) {
                    block = BlockAt(message[2] * 256 + message[3], message[4]);
                    if (block < 0 || !m_blocksWritten.test(block)) {
                        return;
                    }
                } else if (m_inFlight.command == 49) {
                    block = m_inFlight.block;
                } else {
                    return;
                }
                m_blocksAcked.set(block);
                if (m_inFlight.command == 49 && m_inFlight.block == block) {
                    m_inFlightAnswered = true;
                }
                break;
            }
            case 50:
                if (m_inFlight.command != 50) {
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
    if (length < 5 || !m_running || m_kind != SyncKind::ReadAll) {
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
        if (m_inFlight.command == 48 && m_inFlight.block == block) {
            m_inFlightAnswered = true;
        }
    }
    m_answerCv.notify_all();
}

void SyncEngine::clearStatus() {
    std::lock_guard lock(m_device.mirrorMutex);
    m_device.mirrors.statusBlock.fill(0);
}

// Strictly request, answer, request from here on: edits still in the queue go out and are
// answered first, then queued mode goes off. Asked once more after the switch, for an edit
// queued in the moment between.
void SyncEngine::beginTransfer() {
    {
        std::lock_guard lock(m_answerMutex);
        m_inFlight = {};
        m_inFlightAnswered = false;
        m_answeredCommands.reset();
        m_blocksRead.reset();
        m_blocksWritten.reset();
        m_blocksAcked.reset();
        m_endAcked = false;
    }
    if (Transport* transport = m_device.transport()) {
        if (!transport->waitQueueDrained(m_timing.drainWait)) {
            Trace("SyncEngine: queued edits still unanswered after %lld ms\n",
                  static_cast<long long>(m_timing.drainWait.count()));
        }
        m_device.queuedMode = false;
        transport->waitQueueDrained(m_timing.drainWait);
    } else {
        m_device.queuedMode = false;
    }
}

void SyncEngine::run(SyncKind kind) {
    clearStatus();
    m_device.statusPollAllowed = false;
    std::this_thread::sleep_for(m_timing.startDelay);

    const SyncOutcome outcome = kind == SyncKind::ReadAll    ? readAll()
                                : kind == SyncKind::WriteAll ? writeAll()
                                                             : identityOnly();
    m_outcome = outcome;
    if (outcome != SyncOutcome::Completed) {
        Trace("SyncEngine: %s\n", DescribeSyncOutcome(outcome));
    }

    clearStatus();
    m_device.statusPollAllowed = true;
    Trace(kind == SyncKind::ReadAll ? "End thread: Delay Read SynchronizeData\n"
                                    : "End thread: SynchronizeWriteThreadProc\n");
    m_running = false;
    // Posted once the engine takes requests again: whoever acts on it (a mode store, the next
    // transfer) finds it idle.
    m_device.post(Event::SyncFinished, static_cast<int>(kind),
                  outcome == SyncOutcome::Completed ? 1 : 0);
    {
        std::lock_guard lock(m_idleMutex);
        --m_active;
    }
    m_idleCv.notify_all();
}

SyncOutcome SyncEngine::identityOnly() {
    beginTransfer();
    const SyncOutcome outcome = identityStep();
    m_device.queuedMode = true;
    return outcome;
}

SyncOutcome SyncEngine::readAll() {
    beginTransfer();
    if (const SyncOutcome identity = identityStep(); identity != SyncOutcome::Completed) {
        return identity;
    }

    request({7});
    if (!linkOpen()) {
        return SyncOutcome::LinkLost;
    }
    return readImage();
}

SyncOutcome SyncEngine::identityStep() {
    // Every read-all judges the identity it is told now: a processor that does not answer must
    // not pass on the identity of the one before it (another connection, another model).
    {
        std::lock_guard lock(m_device.mirrorMutex);
        ResetIdentityFields(m_device.mirrors.identity);
    }
    auto identity = [this] {
        std::lock_guard lock(m_device.mirrorMutex);
        return m_device.mirrors.identity;
    };
    auto askIdentity = [this](bool name, bool version, bool texts) {
        if (name) {
            request({128});
        }
        if (version) {
            request({127});
        }
        if (texts) {
            request({129});
            request({126});
        }
        return linkOpen() && !m_cancel;
    };

    if (!askIdentity(true, true, true)) {
        return m_cancel ? SyncOutcome::Cancelled : SyncOutcome::LinkLost;
    }
    // Only an answer counts: the name and version reset above are no answer, and judging them
    // would refuse a supported processor whose answer was lost on the way.
    for (int attempt = 1; attempt < kIdentityAttempts && !(answered(128) && answered(127));
         ++attempt) {
        Trace("SyncEngine: identity unanswered, asking again\n");
        if (!askIdentity(!answered(128), !answered(127), false)) {
            return m_cancel ? SyncOutcome::Cancelled : SyncOutcome::LinkLost;
        }
    }
    if (!answered(128) || !answered(127)) {
        return SyncOutcome::NoAnswer;
    }
    Identity id = identity();
    if (!IsSupportedModel(id) && id.commVersion != kRequiredCommVersion) {
        // The processor's own tools ask an unsupported processor a second time.
        if (!askIdentity(true, true, true)) {
            return m_cancel ? SyncOutcome::Cancelled : SyncOutcome::LinkLost;
        }
        id = identity();
    }
    if (!IdentityOk(id)) {
        return SyncOutcome::IdentityRefused;
    }
    return SyncOutcome::Completed;
}

SyncOutcome SyncEngine::readImage() {
    for (int block = 0; block < kImageBlockCount && !m_cancel && linkOpen(); ++block) {
        requestBlock(block);
    }
    // Blocks lost on the way are asked for once more before the image is judged.
    for (int block = 0; block < kImageBlockCount && !m_cancel && linkOpen(); ++block) {
        bool arrived;
        {
            std::lock_guard lock(m_answerMutex);
            arrived = m_blocksRead.test(block);
        }
        if (!arrived) {
            Trace("SyncEngine: block %d missing, asking again\n", block);
            requestBlock(block);
        }
    }
    const bool allRead = waitFor([this] { return m_blocksRead.all(); }, m_timing.ackWait);
    if (m_cancel) {
        return SyncOutcome::Cancelled;
    }
    request({146});
    if (!linkOpen()) {
        return SyncOutcome::LinkLost;
    }
    if (!allRead) {
        std::lock_guard lock(m_answerMutex);
        Trace("SyncEngine: %zu of %d blocks arrived\n", m_blocksRead.count(), kImageBlockCount);
        // The image keeps what it had: applying now would hand stale bytes to the pages and, on
        // the next save, to a preset.
        return SyncOutcome::BlocksMissing;
    }
    {
        std::lock_guard answers(m_answerMutex);
        std::lock_guard lock(m_device.mirrorMutex);
        m_device.mirrors.model.image = m_readBuffer;
        ApplyDeviceImage(m_device.mirrors.model);
        m_device.history.clear();
        // The table asked for next belongs to this processor: until its answer is whole, the
        // one in the mirror (maybe another processor's) must not be written back.
        m_device.mirrors.remoteKeysComplete = false;
    }
    request({98});
    m_device.parametersChanged = false;
    m_device.queuedMode = true;
    std::this_thread::sleep_for(m_timing.settleDelay);
    return SyncOutcome::Completed;
}

SyncOutcome SyncEngine::writeAll() {
    beginTransfer();
    std::array<uint8_t, kDeviceImageSize> image;
    {
        std::lock_guard lock(m_device.mirrorMutex);
        image = m_device.mirrors.model.image;
    }
    for (int block = 0; block < kImageBlockCount && !m_cancel && linkOpen(); ++block) {
        writeBlock(block, image);
    }
    // Writing a block again is harmless (the same bytes to the same place), so a block whose
    // acknowledgement was lost gets one more chance, as a lost block of a read-all does.
    for (int block = 0; block < kImageBlockCount && !m_cancel && linkOpen(); ++block) {
        bool acknowledged;
        {
            std::lock_guard lock(m_answerMutex);
            acknowledged = m_blocksAcked.test(block);
        }
        if (!acknowledged) {
            Trace("SyncEngine: block %d unacknowledged, writing it again\n", block);
            writeBlock(block, image);
        }
    }
    const bool allAcked = waitFor([this] { return m_blocksAcked.all(); }, m_timing.ackWait);
    if (!m_cancel && linkOpen() && !request({50})) {
        request({50});
    }

    m_device.queuedMode = true;
    std::this_thread::sleep_for(m_timing.settleDelay);
    if (m_cancel) {
        return SyncOutcome::Cancelled;
    }
    if (!linkOpen()) {
        return SyncOutcome::LinkLost;
    }
    {
        std::lock_guard lock(m_answerMutex);
        if (!allAcked || !m_endAcked) {
            Trace("SyncEngine: %zu of %d blocks and %s acknowledged\n", m_blocksAcked.count(),
                  kImageBlockCount, m_endAcked ? "the end" : "not the end");
            return SyncOutcome::BlocksMissing;
        }
    }
    m_device.parametersChanged = false;
    return SyncOutcome::Completed;
}

}  // namespace dsptuner
