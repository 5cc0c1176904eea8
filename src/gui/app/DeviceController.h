#pragma once

// What the application shell asks of the device layer. The shell never touches the link, the
// mirrors or the parameter table itself: it calls this interface on the user-interface thread.
//
// `LinkController` is the implementation that drives the transports, the synchronisation
// engine, the parameter writes, the device modes and preset files; `OfflineController` keeps the
// model values in memory without a link, and the widget tests use a fake.

#include <QString>
#include <array>
#include <cstdint>
#include <functional>

namespace dsptuner {

class Device;

enum class LinkKind { None, Usb, Tcp };

enum class IdentityVerdict { Accepted, UnsupportedModel, WrongCommVersion };

// The result `connectTcp` reports when the new host answered the connect with its busy notice
// (it serves another client); every other failure is the socket layer's error code.
inline constexpr int kConnectHostBusy = -16;
// The result when the new host accepted the connection but did not answer the identity requests
// in time (the working link, if any, stays).
inline constexpr int kConnectNoAnswer = -17;

// Why the last preset file operation failed, for the message the user sees.
enum class PresetFileProblem {
    None,
    CannotOpen,    // the file could not be opened for reading
    WrongVersion,  // not a preset of the version this tool reads
    Damaged,       // the right version, but cut short: not a whole preset
    CannotWrite,   // creating, writing or replacing the file failed; the old file is intact
};
struct PresetFileResult {
    PresetFileProblem problem = PresetFileProblem::None;
    int systemError = 0;  // errno of a failed open or write
};

struct DeviceIdentityText {
    QString moduleName;  // "Unknown" before any device answered
    QString mcuVersion;
    QString dspVersion;
    int commVersion = 17;
};

// The value bytes of the raw pitch write (4, 21): 00 00 00 and the pitch + 5, so -5..+5 is 0..10.
inline std::array<uint8_t, 4> PitchValueBytes(int pitch) {
    const int clamped = pitch < -5 ? -5 : (pitch > 5 ? 5 : pitch);
    return {0, 0, 0, static_cast<uint8_t>(clamped + 5)};
}

class DeviceController {
public:
    virtual ~DeviceController() = default;

    // ---- link state ----
    virtual bool isConnected() const = 0;
    virtual LinkKind linkKind() const = 0;
    // "HOST:PORT" of the open network link; empty without one.
    virtual QString linkTarget() const { return QString(); }
    // Opens the USB device (start-up attempt, arrival). True when a link is open afterwards.
    virtual bool openUsb() = 0;
    // The first connection attempt after start-up: USB, unless the application was told to
    // start on a network link (the built-in simulated processor of --demo).
    virtual bool openFirstLink() { return openUsb(); }
    // The path of the open USB device, empty when none; a removal of any other device is ignored.
    virtual QString usbDevicePath() const { return {}; }
    // Connects over TCP off the user-interface thread (or with a bounded time-out) and calls
    // `done` on the user-interface thread with 1 on success or the socket layer's error code.
    // An open USB link stays open until the TCP link is up; a failed attempt leaves it as it was.
    virtual void connectTcp(const QString& address, int port, std::function<void(int)> done) = 0;
    // Closes the open link; `notice` sends the disconnect notice (command 138) first.
    virtual void closeLink(bool notice) = 0;
    // Whether the link that is down now was closed through `closeLink` (or never opened), as
    // opposed to lost: a receive error, a silent host, a device gone without a removal report.
    virtual bool linkClosedOnRequest() const { return true; }

    // ---- identity ----
    virtual DeviceIdentityText identity() const = 0;
    virtual IdentityVerdict checkIdentity() const = 0;
    // Hardware codes (microphone, music, CH12, CH34, CH56, CH78) for the About box.
    virtual std::array<int, 6> hardwareCodes() const = 0;

    // ---- model values and writes ----
    // The user-interface value of parameter (group, param).
    virtual int paramValue(int group, int param) const = 0;
    // Stores the model value, encodes it into the image and sends it (single-parameter write).
    virtual bool SetParam(int group, int param, int value) = 0;
    // Model pitch, -5..+5.
    virtual int pitch() const = 0;
    // Stores the pitch and writes (4, 21) as one raw value: 00 00 00 (pitch + 5).
    virtual bool writePitch(int pitch) = 0;
    // Microphone and music ceilings from the device settings; 99 until a device has answered.
    virtual int micCeiling() const = 0;
    virtual int musicCeiling() const = 0;

    // ---- modes ----
    virtual int currentMode() const = 0;
    virtual bool parametersChanged() const = 0;
    // Command 5 (the caller has already asked the user when parameters changed).
    virtual bool LoadDeviceMode(int slot) = 0;
    // Command 4; clears the parameters-changed flag and makes `slot` current.
    virtual bool StoreDeviceMode(int slot) = 0;
    // Command 3, then command 4 20 ms later; `slot` becomes current.
    virtual bool StoreFileIntoMode(int slot) = 0;

    // ---- preset files and synchronisation ----
    // Reads a ModeFile into the image and applies it; false (image unchanged) for a bad file.
    virtual bool loadModeFile(const QString& path) = 0;
    // Writes the current image as a ModeFile, safely (temporary file, then rename).
    virtual bool saveModeFile(const QString& path) = 0;
    // Why the last `loadModeFile` / `saveModeFile` failed (None after a success).
    virtual PresetFileResult lastPresetFileResult() const { return {}; }
    // Starts the read-all / write-all worker; its end arrives as event 1002. False when it did
    // not start (no link, or a transfer is running already): then no 1002 of it will come.
    virtual bool startReadAll() = 0;
    virtual bool startWriteAll() = 0;
    // Command 14 when polling is allowed (status poll timer).
    virtual void pollStatus() = 0;
    // Command 104 with 0xAA.
    virtual bool machineReset() = 0;

    // ---- pages ----
    // The Device whose model the processing pages read and edit through the core's operations;
    // null for a controller without one (the pages then stay empty).
    virtual Device* deviceModel() { return nullptr; }
};

}  // namespace dsptuner
