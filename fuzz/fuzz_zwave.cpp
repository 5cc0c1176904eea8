// Feeds arbitrary Z-Wave traffic to the PC's frame and memory handlers (replies 18 and 20, through
// the dispatcher) and to the simulated controller. Each input is cut into messages: a header byte
// picks the command (18 or 20) and the length, the bytes after it are the message. Whatever the
// frames say, nothing may be read or written outside the node table, the mirror or the messages.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/Device.h"
#include "core/home/ZwaveLink.h"
#include "core/link/Dispatcher.h"
#include "core/link/Transport.h"
#include "sim/SimProcessor.h"
#include "sim/SimZwaveController.h"

namespace {

// A link that takes every message and sends nothing anywhere.
class NullTransport : public dsptuner::Transport {
public:
    bool isConnected() const override { return true; }
    int sendMessage(const uint8_t* message, size_t length, bool, uint8_t) override {
        if (message == nullptr || length == 0 || length > 60) {
            __builtin_trap();
        }
        return static_cast<int>(length);
    }
};

class DiscardingLink : public dsptuner::sim::SimLink {
public:
    void deliver(uint8_t, std::span<const uint8_t> message) override {
        if (message.empty() || message.size() > 60) {
            __builtin_trap();
        }
    }
};

dsptuner::sim::SimZwaveController& Controller() {
    // One controller for the whole run, as a real one keeps its state between frames.
    static auto* controller = new dsptuner::sim::SimZwaveController([] {
        dsptuner::sim::SimZwaveOptions options;
        options.callbackDelay = std::chrono::milliseconds(0);
        options.reportDelay = std::chrono::milliseconds(0);
        options.learnDelay = std::chrono::milliseconds(0);
        return options;
    }());
    return *controller;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsptuner::ZwaveTiming timing;
    timing.ackDelay = std::chrono::milliseconds(0);
    dsptuner::Device device;
    NullTransport transport;
    device.setTransport(&transport);
    device.tcpMode = size > 0 && (data[0] & 1);
    dsptuner::ZwaveLink link(device, timing);

    static DiscardingLink simLink;
    static dsptuner::sim::HomeMemory memory{};

    size_t offset = 1;
    while (offset < size) {
        const uint8_t header = data[offset++];
        const size_t length = std::min<size_t>(header & 0x3F, size - offset);
        // As the dispatcher sees it: channel byte or report id, command, the bytes.
        std::vector<uint8_t> message{0x80, static_cast<uint8_t>(header & 0x40 ? 20 : 18)};
        message.insert(message.end(), data + offset, data + offset + length);
        if (header & 0x80) {
            message.resize(61, 0);  // a USB report's zero fill
        }
        dsptuner::Dispatch(device, message.data(), message.size());

        // The same bytes from the PC's side, to the simulated controller.
        const uint8_t channel = header & 0x40 ? 0x81 : 0x80;
        Controller().handle(channel,
                            std::span<const uint8_t>(message.data() + 1, message.size() - 1),
                            memory, simLink);
        offset += length;
    }
    // Reading the mirror back walks every record a frame may have touched.
    for (int s = 0; s < dsptuner::kSceneCount; ++s) {
        (void)link.scene(s);
    }
    for (const int id : link.sockets()) {
        (void)link.nodeRecord(id);
    }
    return 0;
}
