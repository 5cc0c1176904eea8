// Feeds arbitrary bytes to the simulated processor the way its TCP host does (through the frame
// reassembly) and, read as 60-byte messages, the way its USB endpoint does. Whatever arrives, it
// must answer without reading or writing outside its memories.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/link/LinkFrame.h"
#include "sim/SimProcessor.h"

namespace {

using dsptuner::sim::SimLink;
using dsptuner::sim::SimProcessor;

class DiscardingLink : public SimLink {
public:
    void deliver(uint8_t, std::span<const uint8_t> message) override {
        // Every answer must fit one message.
        if (message.empty() || message.size() > dsptuner::kMaxLinkMessage) {
            __builtin_trap();
        }
    }
};

class Feeder : public dsptuner::TcpReceiveHandler {
public:
    Feeder(SimProcessor& processor, SimLink& link) : m_processor(processor), m_link(link) {}
    void onHeartbeat() override {}
    void onHostBusy() override {}
    void onLinkAlive() override {}
    void onMessage(const uint8_t* message, size_t length) override {
        m_processor.handle(m_link, message[0], std::span<const uint8_t>(message + 1, length - 1));
    }

private:
    SimProcessor& m_processor;
    SimLink& m_link;
};

SimProcessor& Processor() {
    // One processor for the whole run: its state carries over, as it would on a real link.
    static SimProcessor* processor = [] {
        dsptuner::sim::SimProcessorOptions options;
        options.learnDelay = std::chrono::milliseconds(0);
        return new SimProcessor(options);
    }();
    return *processor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SimProcessor& processor = Processor();
    DiscardingLink link;
    Feeder feeder(processor, link);
    dsptuner::TcpReassembler reassembler(feeder);
    reassembler.accept(data, size);

    for (size_t at = 0; at < size; at += dsptuner::kMaxLinkMessage) {
        uint8_t message[dsptuner::kMaxLinkMessage] = {};
        const size_t n = std::min(size - at, dsptuner::kMaxLinkMessage);
        std::copy_n(data + at, n, message);
        processor.handle(link, dsptuner::kChannelProcessor, message);
    }
    processor.detach(link);
    processor.clearLog();
    return 0;
}
