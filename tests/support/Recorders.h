#pragma once

// Test stand-ins: a transport that records every message instead of sending it, and an event
// sink that records every event.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/common/Events.h"
#include "core/link/Transport.h"

namespace dsptuner::test {

struct SentMessage {
    std::vector<uint8_t> bytes;
    bool wait = false;
    uint8_t channel = 0;
};

class RecordingTransport : public Transport {
public:
    bool connected = true;
    // Open, but every send hands nothing to the wire (as USB after a read error): returns 0.
    std::atomic<bool> refuseSends{false};

    bool isConnected() const override { return connected; }
    int sendMessage(const uint8_t* message, size_t length, bool wait, uint8_t channel) override;

    std::vector<SentMessage> messages() const;
    // The messages' bytes only, in order.
    std::vector<std::vector<uint8_t>> sent() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<SentMessage> m_messages;
};

struct RecordedEvent {
    Event event;
    int w;
    int l;
    bool operator==(const RecordedEvent&) const = default;
};

class RecordingEventSink : public EventSink {
public:
    void post(Event event, int w, int l) override;
    std::vector<RecordedEvent> events() const;
    size_t count(Event event) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedEvent> m_events;
};

// "55 03 81 0E" -> bytes; spaces optional.
std::vector<uint8_t> Bytes(const char* hex);

}  // namespace dsptuner::test
