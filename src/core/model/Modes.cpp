#include "core/model/Modes.h"

#include <chrono>
#include <thread>

#include "core/Device.h"
#include "core/link/LinkCommand.h"
#include "core/link/SendPrimitives.h"
#include "core/link/Transport.h"

namespace dsptuner {
namespace {

bool LinkOpen(Device& device) {
    Transport* transport = device.transport();
    return transport != nullptr && transport->isConnected();
}

// The index becomes the current mode only once the command is on its way: a command that
// reached no link changed nothing on the processor, so the highlighted mode must not move.
bool SendMode(Device& device, LinkCommand command, int mode) {
    if (SendCommandBytes(device, {CommandByte(command), static_cast<uint8_t>(mode)}) <= 0) {
        return false;
    }
    device.currentMode = mode;
    return true;
}

bool SendModeReload(Device& device, LinkCommand command, int mode) {
    if (!LinkOpen(device)) {
        return false;
    }
    mode = ClampModeIndex(mode);
    // Goes through the queue behind the edits already made (they reach the old mode first, as
    // the user made them before the load); status polling stops with the turn.
    LinkScheduler::Turn turn = device.scheduler.take(LinkJob::ModeLoad);
    if (!turn) {
        return false;
    }
    {
        std::lock_guard lock(device.mirrorMutex);
        device.mirrors.statusBlock.fill(0);
    }
    // The processor switches its whole memory: nothing recorded before applies to it.
    device.history.clear();
    // Lets a status request already on its way be answered before the processor reloads.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!SendMode(device, command, mode)) {
        return false;
    }
    // Edits from now on would reach the old mode just before the processor drops it: they are
    // held for the read-all the answer starts, and applied on top of what it reads.
    device.scheduler.expectReload();
    return true;
}

}  // namespace

bool LoadDeviceMode(Device& device, int mode) {
    return SendModeReload(device, LinkCommand::ModeLoad, mode);
}

bool RecallFactoryMode(Device& device, int mode) {
    return SendModeReload(device, LinkCommand::FactoryRecall, mode);
}

bool StoreDeviceMode(Device& device, int mode) {
    if (!LinkOpen(device)) {
        return false;
    }
    mode = ClampModeIndex(mode);
    LinkScheduler::Turn turn = device.scheduler.take(LinkJob::ModeStore);
    if (!turn) {
        return false;
    }
    if (!SendMode(device, LinkCommand::ModeStore, mode)) {
        return false;
    }
    device.parametersChanged = false;
    return true;
}

bool StoreFileIntoMode(Device& device, int mode) {
    if (!LinkOpen(device)) {
        return false;
    }
    mode = ClampModeIndex(mode);
    LinkScheduler::Turn turn = device.scheduler.take(LinkJob::ModeStore);
    if (!turn) {
        return false;
    }
    if (!SendMode(device, LinkCommand::ModeSelect, mode)) {
        return false;
    }
    // The processor needs the pause between taking the index and storing into it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return StoreDeviceMode(device, mode);
}

}  // namespace dsptuner
