/*
 * Builds command, block and parameter messages and passes them to SendLinkMessage, the one exit to
 * the transport. There the link and the length are checked first, then the scheduler may keep an
 * edit back, and only what it declines is sent at once.
 */
#include "core/link/SendPrimitives.h"

#include <array>
#include <cstring>

#include "core/Device.h"
#include "core/common/Trace.h"
#include "core/link/LinkFrame.h"
#include "core/link/Transport.h"

namespace dsptuner {

int SendLinkMessage(Device& device, const uint8_t* bytes, size_t length, bool wait) {
    Transport* transport = device.transport();
    // Comes before the scheduler is asked, so with no link open an edit is refused, not held.
    if (transport == nullptr || !transport->isConnected()) {
        return 0;
    }
    // hold() cuts a message to kMaxLinkMessage, so an overlong one has to be stopped before it
    // gets there.
    if (bytes == nullptr || length == 0 || length > kMaxLinkMessage) {
        Trace("SendLinkMessage: refused a message of %zu bytes\n", length);
        return 0;
    }
    // An edit made while a transfer holds the link waits in the scheduler, not on the caller.
    if (device.scheduler.hold(bytes, length)) {
        // A held edit reports its full length, so the caller cannot tell it from a sent one.
        return static_cast<int>(length);
    }
    return transport->sendMessage(bytes, length, wait, kChannelProcessor);
}

int SendCommandBytes(Device& device, std::initializer_list<uint8_t> bytes) {
    return SendLinkMessage(device, bytes.begin(), bytes.size(), true);
}

int WriteBlock(Device& device, uint8_t command, uint16_t address, std::span<const uint8_t> data) {
    if (data.size() > kMaxBlockData) {
        Trace("WriteBlock: %zu bytes exceed one block\n", data.size());
        return 0;
    }
    std::array<uint8_t, kMaxLinkMessage> message{};
    message[0] = command;
    // High byte first: address 0x0123 goes out as 0x01, 0x23.
    message[1] = static_cast<uint8_t>(address >> 8);
    message[2] = static_cast<uint8_t>(address & 0xFF);
    message[3] = static_cast<uint8_t>(data.size());
    std::memcpy(message.data() + 4, data.data(), data.size());
    return SendLinkMessage(device, message.data(), data.size() + 4, true);
}

int SetParamValues(Device& device, uint8_t group, uint8_t param,
                   std::span<const uint8_t> valueBytes) {
    const size_t count = valueBytes.size() / 4;
    // The division rounds down: 6 bytes give a count of 1, and only the remainder test refuses
    // them.
    if (valueBytes.size() % 4 != 0 || count == 0 || count > kMaxParamValues) {
        Trace("SetParamValues: %zu value bytes do not make a parameter record\n",
              valueBytes.size());
        return 0;
    }
    std::array<uint8_t, kMaxLinkMessage> message{};
    message[0] = CommandByte(LinkCommand::SetParam);
    message[1] = 0;
    message[2] = group;
    message[3] = param;
    // Counts values, not bytes: 8 value bytes give 2 here and a 13-byte message.
    message[4] = static_cast<uint8_t>(count);
    std::memcpy(message.data() + 5, valueBytes.data(), valueBytes.size());
    return SendLinkMessage(device, message.data(), valueBytes.size() + 5, true);
}

}  // namespace dsptuner
