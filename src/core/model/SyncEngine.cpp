#include "core/model/SyncEngine.h"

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

bool SyncEngine::start(SyncKind kind) {
    std::lock_guard lock(m_startMutex);
    if (m_running) {
        // A mode reload answered while a transfer runs: the running one already reads (or
        // writes) everything, and two would interleave their requests.
        Trace("SyncEngine: a synchronisation is running, %s request ignored\n",
              kind == SyncKind::ReadAll ? "read-all" : "write-all");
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
    m_thread = std::thread([this, kind] { run(kind); });
    return true;
}

void SyncEngine::stop() {
    std::lock_guard lock(m_startMutex);
    m_cancel = true;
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

// A transfer's sends go out directly (queued mode is off), so a send that hands nothing to the
// wire means the link is gone, even where the transport keeps it nominally open (USB after a
// read error refuses every write until it is closed).
bool SyncEngine::send(std::initializer_list<uint8_t> bytes) {
    return noteSent(SendCommandBytes(m_device, bytes));
}

bool SyncEngine::noteSent(int result) {
    if (result <= 0) {
        m_sendFailed = true;
        return false;
    }
    return true;
}

bool SyncEngine::requestBlock(int block) {
    const int address = BlockAddress(block);
    return send({48, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF),
                 static_cast<uint8_t>(BlockLength(block))});
}

void SyncEngine::observe(const uint8_t* message, size_t length) {
    if (length < 2 || !m_running) {
        return;
    }
    std::lock_guard lock(m_blockMutex);
    switch (message[1]) {
        case 48: {
            if (length < 5) {
                return;
            }
            const int address = message[2] * 256 + message[3];
            const int carried = static_cast<int>(length) - 5;
            if (address % kImageBlockSize == 0 && address / kImageBlockSize < kImageBlockCount) {
                const int block = address / kImageBlockSize;
                if (message[4] >= BlockLength(block) && carried >= BlockLength(block)) {
                    m_blocksRead.set(block);
                }
            }
            break;
        }
        case 49:
            ++m_writeAcks;
            break;
        case 50:
            ++m_endAcks;
            break;
        default:
            break;
    }
}

void SyncEngine::clearStatus() {
    std::lock_guard lock(m_device.mirrorMutex);
    m_device.mirrors.statusBlock.fill(0);
}

// Waits for the answer to the request just sent, then leaves the reply event signalled so the
// next waiting send does not pay for this wait a second time. A link that closes meanwhile ends
// the wait at once: nothing more will be answered.
void SyncEngine::awaitLastAnswer() {
    constexpr auto kSlice = std::chrono::milliseconds(20);
    const auto deadline = std::chrono::steady_clock::now() + m_timing.ackWait;
    while (linkOpen() && !m_cancel) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        if (m_device.replyEvent.wait(std::min(left, kSlice))) {
            break;
        }
    }
    m_device.replyEvent.set();
}

void SyncEngine::run(SyncKind kind) {
    clearStatus();
    m_device.statusPollAllowed = false;
    std::this_thread::sleep_for(m_timing.startDelay);

    const SyncOutcome outcome = kind == SyncKind::ReadAll ? readAll() : writeAll();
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

SyncOutcome SyncEngine::readAll() {
    m_device.queuedMode = false;
    {
        std::lock_guard lock(m_blockMutex);
        m_blocksRead.reset();
    }
    // Every read-all judges the identity it is told now: a processor that does not answer must
    // not pass on the identity of the one before it (another connection, another model).
    {
        std::lock_guard lock(m_device.mirrorMutex);
        ResetIdentityFields(m_device.mirrors.identity);
    }

    auto askIdentity = [this] {
        send({128});
        send({127});
        if (!linkOpen()) {
            return false;
        }
        send({129});
        send({126});
        return linkOpen();
    };
    auto identity = [this] {
        std::lock_guard lock(m_device.mirrorMutex);
        return m_device.mirrors.identity;
    };

    if (!askIdentity()) {
        return SyncOutcome::LinkLost;
    }
    // The answers to 129 and 126 pace the next request; wait for the last before judging.
    awaitLastAnswer();
    Identity id = identity();
    if (!IsSupportedModel(id) && id.commVersion != kRequiredCommVersion) {
        if (!askIdentity()) {
            return SyncOutcome::LinkLost;
        }
        awaitLastAnswer();
        id = identity();
    }
    if (!IdentityOk(id)) {
        return SyncOutcome::IdentityRefused;
    }

    send({7});
    if (!linkOpen()) {
        return SyncOutcome::LinkLost;
    }

    // The replies land in the image as they come; a transfer that fails puts the old image back,
    // so the image never holds a mixture that the model, a page or a saved preset could see.
    std::array<uint8_t, kDeviceImageSize> before;
    {
        std::lock_guard lock(m_device.mirrorMutex);
        before = m_device.mirrors.model.image;
    }
    auto fail = [&](SyncOutcome outcome) {
        std::lock_guard lock(m_device.mirrorMutex);
        m_device.mirrors.model.image = before;
        return outcome;
    };

    for (int block = 0; block < kImageBlockCount && !m_cancel; ++block) {
        requestBlock(block);
    }
    // Blocks lost on the way are asked for once more before the image is judged.
    awaitLastAnswer();
    for (int block = 0; block < kImageBlockCount && !m_cancel && linkOpen(); ++block) {
        bool arrived;
        {
            std::lock_guard lock(m_blockMutex);
            arrived = m_blocksRead.test(block);
        }
        if (!arrived) {
            Trace("SyncEngine: block %d missing, asking again\n", block);
            requestBlock(block);
        }
    }
    // Its waiting send also waits for the answer to the last block asked for again.
    send({146});
    if (m_cancel) {
        return fail(SyncOutcome::Cancelled);
    }
    if (!linkOpen()) {
        return fail(SyncOutcome::LinkLost);
    }
    {
        std::lock_guard lock(m_blockMutex);
        if (!m_blocksRead.all()) {
            Trace("SyncEngine: %zu of %d blocks arrived\n", m_blocksRead.count(), kImageBlockCount);
            // Applying now would hand stale bytes to the pages and, on the next save, a preset.
            return fail(SyncOutcome::BlocksMissing);
        }
    }
    {
        std::lock_guard lock(m_device.mirrorMutex);
        ApplyDeviceImage(m_device.mirrors.model);
    }
    send({98});
    m_device.parametersChanged = false;
    m_device.queuedMode = true;
    std::this_thread::sleep_for(m_timing.settleDelay);
    return SyncOutcome::Completed;
}

SyncOutcome SyncEngine::writeAll() {
    m_device.queuedMode = false;
    {
        std::lock_guard lock(m_blockMutex);
        m_writeAcks = 0;
        m_endAcks = 0;
    }
    std::array<uint8_t, kDeviceImageSize> image;
    {
        std::lock_guard lock(m_device.mirrorMutex);
        image = m_device.mirrors.model.image;
    }
    bool allSent = true;
    for (int block = 0; block < kImageBlockCount; ++block) {
        if (m_cancel) {
            break;
        }
        const int address = BlockAddress(block);
        allSent &= noteSent(
            WriteBlock(m_device, 49, static_cast<uint16_t>(address),
                       std::span<const uint8_t>(image.data() + address, BlockLength(block))));
    }
    allSent &= send({50});
    awaitLastAnswer();

    m_device.queuedMode = true;
    std::this_thread::sleep_for(m_timing.settleDelay);
    if (m_cancel) {
        return SyncOutcome::Cancelled;
    }
    if (!linkOpen() || !allSent) {
        return SyncOutcome::LinkLost;
    }
    {
        std::lock_guard lock(m_blockMutex);
        if (m_writeAcks < kImageBlockCount || m_endAcks < 1) {
            Trace("SyncEngine: %d of %d blocks and %d end acknowledged\n", m_writeAcks,
                  kImageBlockCount, m_endAcks);
            return SyncOutcome::BlocksMissing;
        }
    }
    m_device.parametersChanged = false;
    return SyncOutcome::Completed;
}

}  // namespace dsptuner
