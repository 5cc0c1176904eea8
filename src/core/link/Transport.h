#pragma once

// What every transport (TCP, USB, or a test's recording stand-in) offers the send primitives.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace dsptuner {

class Transport {
public:
    virtual ~Transport() = default;

    virtual bool isConnected() const = 0;

    // Sends one LinkMessage (command byte first, at most 60 bytes). `wait`: pace on the reply
    // event so requests go out one at a time (a bulk transfer's request, answer, request); the
    // transport may instead queue the message when the link is in queued mode. `channel`: the TCP
    // channel byte, 0x81 for the processor or 0x80 for a Z-Wave pass-through frame.
    // Returns the number of bytes handed to the wire or queued, 0 when nothing was sent.
    virtual int sendMessage(const uint8_t* message, size_t length, bool wait, uint8_t channel) = 0;

    // Waits, at most `timeout`, until every payload queued so far has gone out and the last one
    // was answered (or its reply time-out passed). True when nothing is left in flight, also when
    // the link is closed. A bulk transfer calls it before it switches queued mode off, so its
    // first request never overtakes an edit still on its way. A transport without a queue has
    // nothing in flight.
    virtual bool waitQueueDrained(std::chrono::milliseconds timeout) {
        (void)timeout;
        return true;
    }
};

}  // namespace dsptuner
