#pragma once

// The processor's four modes M1..M4: what each operation sends. The questions that may come
// before them ("Setting changed ! Are you sure load mode...") are the user interface's; these
// only act. Every index is clamped to 0..3 and becomes the current mode only when the command was
// actually sent, so a question answered No, or a command that reached no link, leaves the current
// mode (and, for a store, the parameters-changed flag) as it was.

namespace dsptuner {

class Device;

inline int ClampModeIndex(int mode) {
    return mode < 0 ? 0 : mode > 3 ? 3 : mode;
}

// Each takes its turn from the device's LinkScheduler and is refused (false, nothing sent, with a
// trace; LinkScheduler::busyMessage says why) while another transfer holds the link.
//
// Command 5: the processor loads the mode and answers 5 or 6, which starts a read-all.
// Clears the status block and stops status polling first; edits made until that read-all ends
// are held and applied on top of the mode's image. Returns false without a link.
bool LoadDeviceMode(Device& device, int mode);
// Command 6: the factory settings of the mode, answered like a load.
bool RecallFactoryMode(Device& device, int mode);
// Command 4: store the working settings into the mode; clears the parameters-changed flag.
bool StoreDeviceMode(Device& device, int mode);
// Command 3, then 20 ms later command 4, for a preset whose name chose a mode.
bool StoreFileIntoMode(Device& device, int mode);

}  // namespace dsptuner
