#pragma once

// Reports HID interfaces arriving and going away (Linux: a libudev monitor on the hidraw
// subsystem), with the device path the HID backend uses, so the application can open the
// processor when it is plugged in and close the link when it is pulled.
//
// The callback runs on the monitor's own thread: it must hand the event on (post it to the user
// interface) and not call stop(). start() and stop() may be called from any other thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct pollfd;

namespace dsptuner {

struct HotplugEvent {
    enum class Action { Arrived, Removed };
    Action action = Action::Arrived;
    std::string path;  // e.g. "/dev/hidraw3"; compare with UsbTransport::devicePath
    // Taken from the HID parent when the system still knows it (always on arrival); 0 otherwise.
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

// Reads the vendor and product from a HID_ID property ("0003:00002010:00001031").
bool ParseHidId(const char* text, uint16_t& vendorId, uint16_t& productId);

class HotplugMonitor {
public:
    using Callback = std::function<void(const HotplugEvent&)>;

    explicit HotplugMonitor(Callback callback);
    virtual ~HotplugMonitor();
    HotplugMonitor(const HotplugMonitor&) = delete;
    HotplugMonitor& operator=(const HotplugMonitor&) = delete;

    // Starts watching. False (with a trace) when the system offers no monitor; the application
    // then works without hot-plug. True when already running. A monitor whose thread ended on
    // its own (its wait failed) is reaped and started afresh.
    bool start();
    // Wakes the monitor thread and joins it. Safe to call when not running.
    void stop();
    // True while the monitor thread watches; false once it ended, whether by stop() or because
    // its wait failed, so the owner can tell a dead monitor and start it again.
    bool running() const { return m_running.load(); }

protected:
    // The wait the monitor thread blocks in: poll() on `count` descriptors. Tests override it to
    // make the wait fail; a subclass that does must call stop() in its own destructor.
    virtual int waitForEvents(::pollfd* fds, unsigned long count);

private:
    void MonitorThreadProc();
    void releaseLocked();  // joins an ended thread and frees the monitor; m_mutex held

    Callback m_callback;
    std::mutex m_mutex;  // serialises start and stop
    std::atomic<bool> m_running{false};
    int m_wakeFd = -1;  // eventfd: written by stop to wake the poll
    void* m_udev = nullptr;
    void* m_monitor = nullptr;
    std::thread m_thread;
};

}  // namespace dsptuner
