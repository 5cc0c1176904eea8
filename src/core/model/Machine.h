#pragma once

// The processor as a whole machine rather than its parameters: the status block it is polled
// for, the device settings block, and the reset. Each sends through the send primitives, so
// without a link nothing goes out and the operation reports false.

namespace dsptuner {

class Device;

// Asks for the 30-byte status block, but only while polling is allowed and the link is in
// queued sending: outside queued sending a send waits for the processor, and a poll must never
// hold its caller. Returns whether the request went out.
bool RequestStatus(Device& device);

// Command 104 with its guard byte. After it the processor must be restarted by hand.
bool ResetMachine(Device& device);

// Writes the settings block as edited (command 145). Once it is sent (or held for the end of a
// transfer, which sends it then) the edited copy is also the copy as last read, so the settings
// dialog no longer counts it as a change. Returns false, changing nothing, without a link.
bool WriteDeviceSettings(Device& device);

}  // namespace dsptuner
