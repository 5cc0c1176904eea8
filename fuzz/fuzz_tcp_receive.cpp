// Feeds arbitrary reads to the TCP reassembly and the dispatcher. The first byte of each input
// cuts it into reads, so splits and glued frames are explored as well as the bytes themselves.

#include <cstddef>
#include <cstdint>

#include "core/Device.h"
#include "core/link/Dispatcher.h"
#include "core/link/LinkFrame.h"

namespace {

class Handler : public dsptuner::TcpReceiveHandler {
public:
    explicit Handler(dsptuner::Device& device) : m_device(device) {}
    void onHeartbeat() override {}
    void onHostBusy() override {}
    void onLinkAlive() override {}
    void onMessage(const uint8_t* message, size_t length) override {
        dsptuner::Dispatch(m_device, message, length);
    }

private:
    dsptuner::Device& m_device;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    dsptuner::Device device;
    Handler handler(device);
    dsptuner::TcpReassembler reassembler(handler);
    const size_t step = 1 + data[0] % 64;
    for (size_t offset = 1; offset < size; offset += step) {
        const size_t n = offset + step <= size ? step : size - offset;
        reassembler.accept(data + offset, n);
    }
    // USB reports go straight to the dispatcher, whatever their content.
    if (size > 61) {
        dsptuner::Dispatch(device, data + size - 61, 61);
    }
    return 0;
}
