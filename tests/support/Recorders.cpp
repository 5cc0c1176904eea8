/*
 * Records sent messages and posted events in order, each recorder under its own mutex, so one
 * thread can record while another reads. Readers get copies made under the lock, which later
 * records or a clear() leave unchanged. Bytes() builds byte vectors from hex text in the same form
 * that sent() returns.
 */
#include "support/Recorders.h"

#include <cctype>
#include <stdexcept>

namespace dsptuner::test {

int RecordingTransport::sendMessage(const uint8_t* message, size_t length, bool wait,
                                    uint8_t channel) {
    // A refused message is not recorded, so it is absent from messages() and sent(). The flag is
    // atomic because it is read before the lock is taken.
    if (refuseSends) {
        return 0;
    }
    std::lock_guard lock(m_mutex);
    m_messages.push_back({std::vector<uint8_t>(message, message + length), wait, channel});
    return static_cast<int>(length);
}

std::vector<SentMessage> RecordingTransport::messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<std::vector<uint8_t>> RecordingTransport::sent() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : m_messages) {
        out.push_back(m.bytes);
    }
    return out;
}

void RecordingTransport::clear() {
    std::lock_guard lock(m_mutex);
    m_messages.clear();
}

void RecordingEventSink::post(Event event, int w, int l) {
    std::lock_guard lock(m_mutex);
    m_events.push_back({event, w, l});
}

std::vector<RecordedEvent> RecordingEventSink::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

size_t RecordingEventSink::count(Event event) const {
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const auto& e : m_events) {
        n += e.event == event;
    }
    return n;
}

void RecordingEventSink::clear() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

std::vector<uint8_t> Bytes(const char* hex) {
    std::vector<uint8_t> out;
    // First digit of an unfinished pair, or -1 when none is waiting. Whitespace leaves it alone,
    // so "8 1" still gives one byte: 8 << 4 | 1 = 129.
    int high = -1;
    for (const char* p = hex; *p; ++p) {
        if (std::isspace(static_cast<unsigned char>(*p))) {
            continue;
        }
        const int digit = std::isdigit(static_cast<unsigned char>(*p))
                              ? *p - '0'
                              : std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10;
        // One range check covers both sides: 'g' gives 16 and ':' gives -29.
        if (digit < 0 || digit > 15) {
            throw std::invalid_argument("Bytes: not a hex digit");
        }
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) {
        throw std::invalid_argument("Bytes: odd number of hex digits");
    }
    return out;
}

}  // namespace dsptuner::test
