#pragma once

// The USB HID link: finds the processor (vendor 0x2010, product 0x1031) among the HID interfaces,
// reads its input reports on ReadUsbThreadProc and writes 61-byte output reports with
// WriteUsbData.
//
// Sends: in queued mode (Device::queuedMode, everything outside a bulk transfer) a message goes
// into the same coalescing SendQueue as on TCP and WriteUsbThreadProc writes it once the previous
// one was answered, so a caller (the user-interface thread) never waits on the device. With queued
// mode off (a bulk transfer) a waiting send keeps its strict request, answer, request: it waits
// for the reply event (at most the reply time-out) and writes.
//
// Thread safety: Connect, Disconnect and DeviceRemoved are serialised with each other and may be
// called from any thread but the link's own; the send calls may be called from any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/link/HidBackend.h"
#include "core/link/PacedWriter.h"
#include "core/link/SendQueue.h"
#include "core/link/Transport.h"

namespace dsptuner {

class Device;

inline constexpr int kMaxHidInterfaces = 128;  // the search looks at no more interfaces
inline constexpr const char* kUdevRuleName = "70-dsptuner.rules";

struct UsbOptions {
    std::chrono::milliseconds replyTimeout{2000};
    // Longest time a blocked read holds up Disconnect: closing a HID handle does not wake a read
    // on Linux, so the read thread wakes this often to look at its stop flag.
    std::chrono::milliseconds readWakeInterval{100};
    std::chrono::milliseconds drainTimeout{2500};
};

enum class UsbConnectStatus {
    Connected,
    AlreadyOpen,       // a USB link is open already; nothing changed
    NotFound,          // no interface with the processor's vendor and product number
    PermissionDenied,  // the processor is there, but this user may not open it (udev rule)
    OpenFailed,        // the processor is there, but opening it failed for another reason
};

struct UsbConnectResult {
    UsbConnectStatus status = UsbConnectStatus::NotFound;
    std::string devicePath;  // the opened device, or the one that could not be opened
    int error = 0;           // errno-style reason of an open failure
    bool ok() const { return status == UsbConnectStatus::Connected; }
};

// What to tell the user about a result, language 0 Chinese, 1 English. Empty for Connected.
// PermissionDenied names the udev rule and the device path.
std::string UsbConnectMessage(const UsbConnectResult& result, int language);

class UsbTransport : public Transport, private PacedWriter {
public:
    UsbTransport(Device& device, HidBackend& backend, UsbOptions options = {});
    ~UsbTransport() override;
    UsbTransport(const UsbTransport&) = delete;
    UsbTransport& operator=(const UsbTransport&) = delete;

    // Searches the first 128 HID interfaces for the processor and opens it; on success the link
    // becomes the device's transport and its threads run. Does nothing while a link is open.
    UsbConnectResult Connect();

    // Lets the writer empty the queue (at most the drain time-out), clears the status block,
    // sends command 138 as a waiting send when `notify` is set and the link is open, then
    // closes: threads joined, handle closed. Safe to call when nothing is open.
    void Disconnect(bool notify);

    // The system reports that the HID interface at `path` went away. Closes the link without
    // notice when it is ours (paths compared without regard to case). True when it was.
    bool DeviceRemoved(const std::string& path);

    // Writes one message as a 61-byte report (id 2, message, zero fill), after waiting for the
    // reply event when `wait` is set. Returns 61, or the bytes actually written (0 when not
    // connected or after a read error).
    int WriteUsbData(const uint8_t* message, size_t length, bool wait);

    bool isConnected() const override { return m_connected.load(); }
    // Queued mode: into the SendQueue, never waits. Otherwise WriteUsbData. `channel` plays no
    // part on the wire; Z-Wave traffic (channel 0x80 or command 18) is never coalesced.
    int sendMessage(const uint8_t* message, size_t length, bool wait, uint8_t channel) override;
    bool waitQueueDrained(std::chrono::milliseconds timeout) override;

    std::string devicePath() const;
    bool readThreadEnded() const { return m_readThreadEnd.load(); }  // g_bReadThreadEnd
    bool awaitingReply() const { return m_awaitingReply.load(); }
    const SendQueue& queue() const { return m_queue; }

private:
    void ReadUsbThreadProc();
    void WriteUsbThreadProc();

    int writeReport(const uint8_t* message, size_t length);
    void disconnectLocked(bool notify);
    void drainQueue();
    void stopAndReap();
    void clearStatusBlock();
    bool onLinkThread() const;

    Device& m_device;
    HidBackend& m_backend;
    const UsbOptions m_options;

    mutable std::mutex m_lifecycleMutex;  // serialises Connect, Disconnect and DeviceRemoved
    // The send lock: every report write, the trace of a received report, and closing the handle.
    std::mutex m_sendMutex;
    std::unique_ptr<HidDevice> m_hid;  // written under both locks, read under either
    std::string m_path;                // guarded by m_lifecycleMutex
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_readThreadEnd{false};

    std::thread m_readThread;
    std::thread m_writeThread;
};

}  // namespace dsptuner
