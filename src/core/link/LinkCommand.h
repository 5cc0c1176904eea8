#pragma once

// The command bytes of the link, by name. The PC's requests and the processor's answers share
// their numbers (an answer carries the command it answers), so one list serves both directions.

#include <cstdint>

namespace dsptuner {

enum class LinkCommand : uint8_t {
    ModeSelect = 3,      // mode index; always followed 20 ms later by ModeStore
    ModeStore = 4,       // store the working settings into M1..M4
    ModeLoad = 5,        // load a mode; the processor answers 5 (or 6)
    FactoryRecall = 6,   // recall a mode's factory settings; answered like 5
    CurrentMode = 7,     // ask for the current mode index
    SetParam = 9,        // one parameter record
    ParamError = 10,     // answer only: a parameter error
    Status = 14,         // the 30-byte status block
    ZwaveFrame = 18,     // Z-Wave Serial API pass-through (USB)
    ZwaveWrite = 19,     // home-automation memory write
    ZwaveRead = 20,      // home-automation memory read and its answer
    ImageRead = 48,      // DeviceImage block read and its answer
    ImageWrite = 49,     // DeviceImage block write and its acknowledgement
    ImageWriteEnd = 50,  // end of a whole DeviceImage write
    LearnKey = 96,       // learn remote key k; answered when the key is pressed
    LearnCancel = 97,
    RemoteRead = 98,     // the 30-byte remote key table
    RemoteWrite = 99,    // write the remote key table
    MachineReset = 104,  // followed by kMachineResetGuard
    DspVersion = 126,
    CommVersion = 127,
    ModuleName = 128,
    McuVersion = 129,
    EqWrite = 133,  // EqImage bytes
    EqData = 134,   // answer only: EqImage bytes
    Disconnect = 138,
    SettingsWrite = 145,
    SettingsRead = 146,
};

// The one data byte MachineReset carries, so a stray 104 resets nothing.
inline constexpr uint8_t kMachineResetGuard = 0xAA;

constexpr uint8_t CommandByte(LinkCommand command) {
    return static_cast<uint8_t>(command);
}

constexpr bool Is(uint8_t byte, LinkCommand command) {
    return byte == CommandByte(command);
}

}  // namespace dsptuner
