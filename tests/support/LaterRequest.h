#pragma once

// For the window tests (Qt Test). Proving that a step sent nothing to the processor without
// waiting out a quiet period: requests
// go out on the one link in the order they were sent, so once a request sent after the step has
// reached the processor, anything the step had sent has reached it too.

#include <QtTest>
#include <cstddef>
#include <cstdint>

#include "core/link/LinkCommand.h"
#include "core/link/SendPrimitives.h"

namespace dsptuner::test {

// `count(command)` counts the requests of that command the processor has received. The marker
// asks for the current mode, which changes nothing on either side.
template <typename Count>
bool LaterRequestArrived(Device& device, Count count, int timeoutMs) {
    const uint8_t marker = CommandByte(LinkCommand::CurrentMode);
    const size_t before = count(marker);
    const uint8_t message[] = {marker};
    if (SendLinkMessage(device, message, sizeof message, false) <= 0) {
        return false;
    }
    return QTest::qWaitFor([&] { return count(marker) > before; }, timeoutMs);
}

}  // namespace dsptuner::test
