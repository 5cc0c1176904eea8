/*
 * Takes one received message, picks a case by its command byte and either writes the reply data
 * into the mirrors held in Device or hands the message to a hook. Copies are cut to what the
 * message carries and what the target holds, and mirror writes are made under mirrorMutex. After
 * the case the observer sees the message, and replyEvent is set last, so a thread woken by it
 * finds the mirrors already updated. Mode load and factory recall take their own path: they set
 * the event first, then call the observer and startDelayedReadAll, and return.
 */
#include "core/link/Dispatcher.h"

#include <algorithm>
#include <cstring>

#include "core/Device.h"
#include "core/common/Trace.h"
#include "core/link/LinkCommand.h"

namespace dsptuner {
namespace {

// Copies a zero-ended text from the message into a fixed field, keeping at most size - 1
// characters so the field always ends in a zero.
template <size_t N>
void CopyText(std::array<char, N>& field, const uint8_t* text, size_t available) {
    // Clearing the whole field first means a shorter text leaves no tail of a longer earlier one.
    field.fill(0);
    const size_t limit = std::min(available, N - 1);
    for (size_t i = 0; i < limit && text[i] != 0; ++i) {
        field[i] = static_cast<char>(text[i]);
    }
}

// Copies the data of a block reply (addr hi, addr lo, length, data) into a mirror, cut at the
// end of the message and at the end of the mirror. Returns the number of bytes copied.
size_t CopyBlock(uint8_t* mirror, size_t mirrorSize, size_t address, const uint8_t* message,
                 size_t length) {
    // A length of 5 is the header alone. The address test must come before the subtraction below,
    // which would wrap to a huge size for an address past the mirror.
    if (length <= 5 || address >= mirrorSize) {
        return 0;
    }
    const size_t declared = message[4];
    const size_t carried = length - 5;
    // The smallest of the three wins: a 15-byte message that declares 32 data bytes carries only
    // 10, so at most 10 are copied, fewer if the mirror ends sooner.
    const size_t count = std::min({declared, carried, mirrorSize - address});
    std::memcpy(mirror + address, message + 5, count);
    return count;
}

void HandleEqData(Device& device, const uint8_t* message, size_t length) {
    if (length < 5) {
        return;
    }
    // The address is sent high byte first: bytes 5 and 78 give 5 * 256 + 78 = 1358.
    const size_t address = message[2] * 256 + message[3];
    std::lock_guard lock(device.mirrorMutex);
    auto& eq = device.mirrors.model.eq;
    if (address < kEqBandAreaSize) {
        // Two 0xFF data bytes clear the whole band area, not just the block at this address. Both
        // must be present in the message, hence the minimum length of 7.
        if (length >= 7 && message[5] == 0xFF && message[6] == 0xFF) {
            // The processor's way of saying its band memory is blank.
            std::fill(eq.begin(), eq.begin() + kEqBandAreaSize, 0);
        } else {
            CopyBlock(eq.data(), eq.size(), address, message, length);
        }
        return;
    }
    // Beyond the band area only blocks that start exactly at one of these three offsets are
    // stored; a reply for another address leaves the mirror as it was.
    if (address == kLocationLevelsOffset || address == kLocationBlockOffset ||
        address == kBassBoostOffset) {
        CopyBlock(eq.data(), eq.size(), address, message, length);
        // Decoding runs under the same lock as the copy, so other holders of mirrorMutex don't see
        // new raw bytes beside old decoded values.
        if (address == kLocationBlockOffset) {
            DecodeLocationBlock(device.mirrors.model);
        }
    }
}

}  // namespace

void Dispatch(Device& device, const uint8_t* message, size_t length) {
    if (message == nullptr || length < 2) {
        return;
    }
    const uint8_t command = message[1];
    const uint8_t* data = message + 2;
    const size_t dataLength = length - 2;

    switch (command) {
        case CommandByte(LinkCommand::ModeLoad):
        case CommandByte(LinkCommand::FactoryRecall):
            // The waiter is released before the observer and the hook run. The return below skips
            // the common ending, so the observer isn't called twice for one message.
            device.replyEvent.set();
            Trace("Start thread:SynchronizeData\n");
            if (device.hooks.observer) {
                device.hooks.observer(message, length);
            }
            if (device.hooks.startDelayedReadAll) {
                device.hooks.startDelayedReadAll();
            }
            return;
        case CommandByte(LinkCommand::CurrentMode):
            // Mode indexes run from 0 to 3; a larger value or an empty answer keeps the previous
            // mode.
            if (dataLength >= 1 && data[0] <= 3) {
                device.currentMode = data[0];
            }
            break;
        case CommandByte(LinkCommand::SetParam):
            device.parametersChanged = true;
            break;
        case CommandByte(LinkCommand::ParamError):
            // Reported once per run; the user interface shows it, never this thread.
            if (dataLength >= 1 && data[0] != 0 && !device.parameterErrorShown.exchange(true)) {
                const int first = dataLength >= 2 ? data[1] : 0;
                const int second = dataLength >= 3 ? data[2] : 0;
                // The two detail bytes are packed into one number, first byte high: 2 and 5 become
                // 0x0205 = 517. A byte the message lacks counts as 0.
                device.post(Event::ParameterError, data[0], first << 8 | second);
            }
            break;
        case CommandByte(LinkCommand::Status): {
            std::lock_guard lock(device.mirrorMutex);
            // A short reply replaces only the front of the block, and the rest keeps its earlier
            // values.
            const size_t count = std::min(dataLength, kStatusBlockSize);
            std::memcpy(device.mirrors.statusBlock.data(), data, count);
            if (count > 7) {
                // The high four bits hold the position shifted up by 5, so 0x50 gives 0 and the
                // possible results run from -5 to 10.
                device.mirrors.model.pitchPosition = (data[7] >> 4) - 5;
            }
            break;
        }
        case CommandByte(LinkCommand::ZwaveFrame):
            if (device.hooks.zwaveFrame) {
                device.hooks.zwaveFrame(message, length);
            }
            break;
        case CommandByte(LinkCommand::ZwaveRead):
            if (device.hooks.zwaveData) {
                device.hooks.zwaveData(message, length);
            }
            break;
        case CommandByte(LinkCommand::ImageRead):
            // An installed hook replaces the copy into the image mirror; the mirror is filled here
            // only when there is no hook.
            if (device.hooks.imageData) {
                device.hooks.imageData(message, length);
            } else if (length >= 5) {
                const size_t address = message[2] * 256 + message[3];
                std::lock_guard lock(device.mirrorMutex);
                auto& image = device.mirrors.model.image;
                CopyBlock(image.data(), image.size(), address, message, length);
            }
            break;
        case CommandByte(LinkCommand::LearnKey):
            // Only keys 1..25 exist: an answer naming any other byte (the common code, the
            // carried bytes 26..29, or past the table) is not a learned key and changes nothing.
            if (dataLength >= 3 && data[1] >= 1 && data[1] <= kLearnableRemoteKeys) {
                {
                    std::lock_guard lock(device.mirrorMutex);
                    auto& keys = device.mirrors.remoteKeys;
                    keys[0] = data[0];
                    // data[1] is the key number and data[2] its code, so an answer of 0, 7, 42
                    // stores 42 at index 7.
                    keys[data[1]] = data[2];
                }
                device.post(Event::RemoteKeyLearned, data[2], data[1]);
            } else if (dataLength >= 3) {
                Trace("Dispatch: learning answer for key %d ignored\n", data[1]);
            }
            break;
        case CommandByte(LinkCommand::RemoteRead): {
            std::lock_guard lock(device.mirrorMutex);
            const size_t count = std::min(dataLength, kRemoteKeyTableSize);
            std::memcpy(device.mirrors.remoteKeys.data(), data, count);
            // A short table clears the flag even if a full one was received before, since the
            // mirror then mixes new and old entries.
            device.mirrors.remoteKeysComplete = count == kRemoteKeyTableSize;
            if (count < kRemoteKeyTableSize) {
                Trace("Dispatch: remote key table reply holds %zu of %zu bytes\n", count,
                      kRemoteKeyTableSize);
            }
            break;
        }
        case CommandByte(LinkCommand::DspVersion): {
            std::lock_guard lock(device.mirrorMutex);
            CopyText(device.mirrors.identity.dspVersion, data, dataLength);
            break;
        }
        case CommandByte(LinkCommand::CommVersion):
            if (dataLength >= 1) {
                std::lock_guard lock(device.mirrorMutex);
                device.mirrors.identity.commVersion = data[0];
            }
            break;
        case CommandByte(LinkCommand::ModuleName): {
            std::lock_guard lock(device.mirrorMutex);
            CopyText(device.mirrors.identity.moduleName, data, dataLength);
            break;
        }
        case CommandByte(LinkCommand::McuVersion): {
            std::lock_guard lock(device.mirrorMutex);
            CopyText(device.mirrors.identity.mcuVersion, data, dataLength);
            break;
        }
        case CommandByte(LinkCommand::EqData):
            // HandleEqData locks mirrorMutex itself, so no lock is taken here.
            HandleEqData(device, message, length);
            break;
        case CommandByte(LinkCommand::SettingsRead): {
            std::lock_guard lock(device.mirrorMutex);
            const size_t count = std::min(dataLength, kDeviceSettingsSize);
            std::memcpy(device.mirrors.settings.data(), data, count);
            // Both copies receive the same bytes, so they agree over the range just read.
            std::memcpy(device.mirrors.settingsRead.data(), data, count);
            break;
        }
        default:
            break;
    }

    // The locks taken in the cases have been released by now, so the observer doesn't run under
    // mirrorMutex.
    if (device.hooks.observer) {
        device.hooks.observer(message, length);
    }
    // Unknown commands and replies whose data was ignored also get here, so the event says that a
    // message came, not that a mirror changed.
    device.replyEvent.set();
}

}  // namespace dsptuner
