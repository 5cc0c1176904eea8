/*
 * Watches udev for hidraw nodes on a thread of its own and passes arrivals and removals to the
 * callback. start() builds the udev monitor and an eventfd, then launches the thread, which polls
 * both; stop() writes to the eventfd and joins. If the wait or the socket fails, the thread ends
 * by itself and clears m_running, but its resources stay until the next start() or stop() releases
 * them. Those two hold m_mutex throughout, while the thread never takes it.
 */
#include "core/link/HotplugMonitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/common/Trace.h"

namespace dsptuner {

bool ParseHidId(const char* text, uint16_t& vendorId, uint16_t& productId) {
    if (text == nullptr) {
        return false;
    }
    unsigned bus = 0;
    unsigned vendor = 0;
    unsigned product = 0;
    char tail = 0;
    // The trailing %c catches leftover text: a clean id converts exactly 3 fields, while
    // "0003:2010:1031x" converts 4 and is refused. The outputs are written only on success.
    if (std::sscanf(text, "%x:%x:%x%c", &bus, &vendor, &product, &tail) != 3 || vendor > 0xFFFF ||
        product > 0xFFFF) {
        return false;
    }
    vendorId = static_cast<uint16_t>(vendor);
    productId = static_cast<uint16_t>(product);
    return true;
}

HotplugMonitor::HotplugMonitor(Callback callback) : m_callback(std::move(callback)) {}

HotplugMonitor::~HotplugMonitor() {
    stop();
}

bool HotplugMonitor::start() {
    std::lock_guard lock(m_mutex);
    if (m_running) {
        return true;
    }
    // A thread that ended on its own still has to be joined and its monitor freed.
    releaseLocked();
    udev* u = udev_new();
    if (u == nullptr) {
        Trace("HotplugMonitor: udev_new failed\n");
        return false;
    }
    // The "udev" source delivers events after udev has processed its rules, so a node's
    // permissions are normally in place when its arrival is reported.
    udev_monitor* monitor = udev_monitor_new_from_netlink(u, "udev");
    if (monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        Trace("HotplugMonitor: cannot watch hidraw devices\n");
        if (monitor != nullptr) {
            udev_monitor_unref(monitor);
        }
        udev_unref(u);
        return false;
    }
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        Trace("HotplugMonitor: eventfd failed, error %d\n", errno);
        udev_monitor_unref(monitor);
        udev_unref(u);
        return false;
    }
    // The members are set only once every step has succeeded, so the failure paths above free just
    // their locals. They must be set before the thread starts, because it reads them; setting
    // m_running later could overwrite the false of a thread that ended at once.
    m_udev = u;
    m_monitor = monitor;
    m_wakeFd = wakeFd;
    m_running = true;
    m_thread = std::thread(&HotplugMonitor::MonitorThreadProc, this);
    return true;
}

void HotplugMonitor::stop() {
    std::lock_guard lock(m_mutex);
    // A thread that ended by itself is still joinable, so its resources are released here too.
    if (!m_thread.joinable()) {
        return;
    }
    const uint64_t one = 1;
    // The eventfd stays readable until it is read, so a wake sent while the thread is inside the
    // callback is still seen at its next poll.
    if (write(m_wakeFd, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
        Trace("HotplugMonitor: wake failed, error %d\n", errno);
    }
    releaseLocked();
}

void HotplugMonitor::releaseLocked() {
    // The join comes first because the thread uses the descriptor and the monitor until it ends.
    // Each member is reset after release, so a second call does nothing.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_wakeFd >= 0) {
        close(m_wakeFd);
        m_wakeFd = -1;
    }
    if (m_monitor != nullptr) {
        udev_monitor_unref(static_cast<udev_monitor*>(m_monitor));
        m_monitor = nullptr;
    }
    if (m_udev != nullptr) {
        udev_unref(static_cast<udev*>(m_udev));
        m_udev = nullptr;
    }
    m_running = false;
}

int HotplugMonitor::waitForEvents(pollfd* fds, unsigned long count) {
    return poll(fds, static_cast<nfds_t>(count), -1);
}

void HotplugMonitor::MonitorThreadProc() {
    auto* monitor = static_cast<udev_monitor*>(m_monitor);
    pollfd fds[2] = {{udev_monitor_get_fd(monitor), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    for (;;) {
        if (waitForEvents(fds, 2) < 0) {
            if (errno == EINTR) {
                continue;
            }
            Trace("HotplugMonitor: poll failed, error %d\n", errno);
            break;
        }
        // The wake is checked before the monitor, so a stop takes effect even when device events
        // are waiting.
        if (fds[1].revents != 0) {
            break;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            // The monitor socket is broken: waiting on it again would only spin.
            Trace("HotplugMonitor: the monitor socket failed\n");
            break;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        udev_device* device = udev_monitor_receive_device(monitor);
        if (device == nullptr) {
            continue;
        }
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        // Other actions, such as "change", are dropped, as are events without a device node.
        if (action != nullptr && node != nullptr &&
            (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) {
            HotplugEvent event;
            event.action = std::strcmp(action, "add") == 0 ? HotplugEvent::Action::Arrived
                                                           : HotplugEvent::Action::Removed;
            event.path = node;
            // The parent belongs to the child device and must not be released separately.
            if (udev_device* hid =
                    udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr)) {
                // The result can be ignored: a missing or malformed property leaves both ids at 0.
                ParseHidId(udev_device_get_property_value(hid, "HID_ID"), event.vendorId,
                           event.productId);
            }
            m_callback(event);
        }
        // The action and node strings belong to the device, so it is released only after their
        // last use.
        udev_device_unref(device);
    }
    // Seen by running() and start(): a monitor that stopped watching says so.
    m_running = false;
}

}  // namespace dsptuner
