/*
 * Builds three short link messages and hands them to the send primitives, taking a result above
 * zero as sent. The settings write also keeps the edited and last-read copies in step under
 * mirrorMutex.
 */
#include "core/model/Machine.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "core/Device.h"
#include "core/link/LinkCommand.h"
#include "core/link/SendPrimitives.h"

namespace dsptuner {

bool RequestStatus(Device& device) {
    if (!device.statusPollAllowed || !device.queuedMode) {
        return false;
    }
    return SendCommandBytes(device, {CommandByte(LinkCommand::Status)}) > 0;
}

bool ResetMachine(Device& device) {
    return SendCommandBytes(device, {CommandByte(LinkCommand::MachineReset), kMachineResetGuard}) >
           0;
}

bool WriteDeviceSettings(Device& device) {
    std::array<uint8_t, 1 + kDeviceSettingsSize> message{CommandByte(LinkCommand::SettingsWrite)};
    {
        std::lock_guard lock(device.mirrorMutex);
        std::copy(device.mirrors.settings.begin(), device.mirrors.settings.end(),
                  message.begin() + 1);
    }
    // Sent from the local copy with the mutex released, so the bytes recorded below as last read
    // are the ones sent, even if the mirror was edited meanwhile.
    if (SendLinkMessage(device, message.data(), message.size(), true) <= 0) {
        return false;
    }
    std::lock_guard lock(device.mirrorMutex);
    std::copy(message.begin() + 1, message.end(), device.mirrors.settingsRead.begin());
    return true;
}

}  // namespace dsptuner
