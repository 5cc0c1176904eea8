#include "core/model/SyncEngine.h"

// The synchronisation engine's sequences as they run on its worker: the identity check, the
// read-all (identity, settings, remote keys, the image) and the write-all. Starting, stopping and
// the answers they wait for are in SyncEngine.cpp.

#include <algorithm>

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

// A processor that answers neither its name nor its version within this many tries is taken
// as not answering at all; one lost answer in a thousand tries is no longer a refusal.
constexpr int kIdentityAttempts = 3;

}  // namespace

SyncOutcome SyncEngine::identityOnly() {
    beginTransfer();
    return identityStep();
}

SyncOutcome SyncEngine::readAll() {
    beginTransfer();
    if (const SyncOutcome identity = identityStep(); identity != SyncOutcome::Completed) {
        return identity;
    }

    const std::optional<int> mode = askCurrentMode();
    if (m_superseded) {
        return SyncOutcome::Superseded;
    }
    if (!linkOpen()) {
        return SyncOutcome::LinkLost;
    }
    if (m_cancel) {
        return SyncOutcome::Cancelled;
    }
    if (!mode) {
        return SyncOutcome::NoAnswer;
    }
    return readImage(*mode);
}

std::optional<int> SyncEngine::askCurrentMode() {
    constexpr uint8_t kCurrentMode = CommandByte(LinkCommand::CurrentMode);
    for (int attempt = 0; attempt < kIdentityAttempts; ++attempt) {
        {
            std::lock_guard lock(m_answerMutex);
            m_answeredCommands.reset(kCurrentMode);
        }
        request({kCurrentMode});
        if (answered(kCurrentMode)) {
            return m_device.currentMode.load();
        }
        if (m_superseded || m_cancel || !linkOpen()) {
            break;
        }
        Trace("SyncEngine: current mode unanswered, asking again\n");
    }
    return std::nullopt;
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
    auto askIdentity = [this](bool name, bool version, bool mcu, bool dsp) {
        if (name) {
            request({CommandByte(LinkCommand::ModuleName)});
        }
        if (version) {
            request({CommandByte(LinkCommand::CommVersion)});
        }
        if (mcu) {
            request({CommandByte(LinkCommand::McuVersion)});
        }
        if (dsp) {
            request({CommandByte(LinkCommand::DspVersion)});
        }
        return linkOpen() && !m_cancel;
    };
    auto all = [this] {
        return answered(CommandByte(LinkCommand::ModuleName)) &&
               answered(CommandByte(LinkCommand::CommVersion)) &&
               answered(CommandByte(LinkCommand::McuVersion)) &&
               answered(CommandByte(LinkCommand::DspVersion));
    };

    if (!askIdentity(true, true, true, true)) {
        return m_cancel ? SyncOutcome::Cancelled : SyncOutcome::LinkLost;
    }
    // Only an answer counts: the fields reset above are no answer. Judging them would refuse a
    // supported processor whose answer was lost on the way, and placeholder version texts
    // would go into every preset header saved after this read-all.
    for (int attempt = 1; attempt < kIdentityAttempts && !all(); ++attempt) {
        Trace("SyncEngine: identity unanswered, asking again\n");
        if (!askIdentity(!answered(CommandByte(LinkCommand::ModuleName)),
                         !answered(CommandByte(LinkCommand::CommVersion)),
                         !answered(CommandByte(LinkCommand::McuVersion)),
                         !answered(CommandByte(LinkCommand::DspVersion)))) {
            return m_cancel ? SyncOutcome::Cancelled : SyncOutcome::LinkLost;
        }
    }
    if (!all()) {
        return SyncOutcome::NoAnswer;
    }
    Identity id = identity();
    if (!IsSupportedModel(id) && id.commVersion != kRequiredCommVersion) {
        // The processor's own tools ask an unsupported processor a second time.
        if (!askIdentity(true, true, true, true)) {
            return m_cancel ? SyncOutcome::Cancelled : SyncOutcome::LinkLost;
        }
        id = identity();
    }
    if (!IdentityOk(id)) {
        return SyncOutcome::IdentityRefused;
    }
    return SyncOutcome::Completed;
}

SyncOutcome SyncEngine::readImage(int mode) {
    for (int block = 0; block < kImageBlockCount && !interrupted() && linkOpen(); ++block) {
        requestBlock(block);
    }
    // Blocks lost on the way are asked for once more before the image is judged.
    for (int block = 0; block < kImageBlockCount && !interrupted() && linkOpen(); ++block) {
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
    if (m_superseded) {
        return SyncOutcome::Superseded;
    }
    if (allRead) {
        // A mode chosen on the processor is announced, but an announcement can be lost on the
        // way: the same mode asked again after the image is the proof that every block is one
        // mode's. Another one means the image is two modes' and is read afresh.
        const std::optional<int> after = askCurrentMode();
        if (m_cancel) {
            return SyncOutcome::Cancelled;
        }
        if (after && *after != mode) {
            Trace("SyncEngine: mode %d became %d during the read-all, reading again\n", mode,
                  *after);
            m_superseded = true;
        }
        if (m_superseded) {
            return SyncOutcome::Superseded;
        }
        if (!linkOpen()) {
            return SyncOutcome::LinkLost;
        }
        if (!after) {
            return SyncOutcome::NoAnswer;
        }
    }
    request({CommandByte(LinkCommand::SettingsRead)});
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
        if (m_superseded) {
            // Checked under the lock the blocks arrive under: no block of the new mode can
            // have slipped into a buffer that is then applied.
            return SyncOutcome::Superseded;
        }
        std::lock_guard lock(m_device.mirrorMutex);
        // Edits the user made meanwhile go on top: they are sent when the turn ends, so the
        // processor, the image and the page all end with the user's last change.
        m_device.scheduler.applyImage(m_device.mirrors, m_readBuffer);
        m_device.history.clear();
        // The table asked for next belongs to this processor: until its answer is whole, the
        // one in the mirror (maybe another processor's) must not be written back.
        m_device.mirrors.remoteKeysComplete = false;
    }
    request({CommandByte(LinkCommand::RemoteRead)});
    m_device.parametersChanged = m_device.scheduler.heldCount() > 0;
    return SyncOutcome::Completed;
}

bool SyncEngine::verifyBlock(int block) {
    const int address = BlockAddress(block);
    const uint8_t message[] = {
        CommandByte(LinkCommand::ImageRead), static_cast<uint8_t>(address >> 8),
        static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(BlockLength(block))};
    InFlight answer{CommandByte(LinkCommand::ImageRead), block};
    answer.verify = true;
    if (!request(message, answer)) {
        return false;
    }
    std::lock_guard lock(m_answerMutex);
    m_acksOutOfStep = false;
    return true;
}

SyncOutcome SyncEngine::writeAll() {
    beginTransfer();
    std::array<uint8_t, kDeviceImageSize> image;
    {
        std::lock_guard lock(m_device.mirrorMutex);
        image = m_device.mirrors.model.image;
    }
    {
        std::lock_guard lock(m_answerMutex);
        m_writeImage = image;
    }
    auto write = [&](int block) {
        bool inStep;
        {
            std::lock_guard lock(m_answerMutex);
            inStep = !m_acksOutOfStep;
        }
        if (inStep) {
            if (writeBlock(block, image)) {
                return;
            }
            if (interrupted() || !linkOpen()) {
                return;
            }
            Trace("SyncEngine: block %d unanswered, reading it back\n", block);
            std::lock_guard lock(m_answerMutex);
            m_acksOutOfStep = true;
        } else {
            // An acknowledgement now could be a late one of an earlier write: the read-back
            // behind this write is what tells.
            BlockWriteMessage message{};
            const size_t size = prepareBlockWrite(block, image, message);
            if (SendLinkMessage(m_device, message.data(), size, false) <= 0) {
                m_sendFailed = true;
                return;
            }
        }
        verifyBlock(block);
    };
    for (int block = 0; block < kImageBlockCount && !interrupted() && linkOpen(); ++block) {
        write(block);
    }
    // Writing a block again is harmless (the same bytes to the same place), so a block whose
    // write or acknowledgement was lost gets one more chance, as a lost block of a read-all does.
    for (int block = 0; block < kImageBlockCount && !interrupted() && linkOpen(); ++block) {
        bool acknowledged;
        {
            std::lock_guard lock(m_answerMutex);
            acknowledged = m_blocksAcked.test(block);
        }
        if (!acknowledged) {
            Trace("SyncEngine: block %d unacknowledged, writing it again\n", block);
            write(block);
        }
    }
    const bool allAcked = waitFor([this] { return m_blocksAcked.all(); }, m_timing.ackWait);
    if (!interrupted() && linkOpen() && !request({CommandByte(LinkCommand::ImageWriteEnd)})) {
        request({CommandByte(LinkCommand::ImageWriteEnd)});
    }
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
