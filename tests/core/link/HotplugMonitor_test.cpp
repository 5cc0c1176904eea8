/*
 * Checks the parsing of HID id strings and the life cycle of the hotplug monitor's thread: start,
 * stop, restart, and a loop that ends by itself. The thread tests need a udev monitor and are
 * skipped where start() fails. A subclass overrides the wait to inject one failure into the loop.
 */
#include "core/link/HotplugMonitor.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace dsptuner {
namespace {

TEST(HotplugMonitorTest, ReadsVendorAndProductFromTheHidId) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t vendor;
        uint16_t product;
    } cases[] = {
        {"0003:00002010:00001031", true, 0x2010, 0x1031},
        {"0005:0000046D:0000B33D", true, 0x046D, 0xB33D},
        {"0003:00012010:00001031", false, 0, 0},  // wider than 16 bits
        {"0003:2010", false, 0, 0},
        {"0003:00002010:00001031x", false, 0, 0},
        {"", false, 0, 0},
        {nullptr, false, 0, 0},
    };
    for (const auto& c : cases) {
        uint16_t vendor = 0;
        uint16_t product = 0;
        // Streaming a null char pointer is not allowed, hence the substitute text.
        EXPECT_EQ(ParseHidId(c.text, vendor, product), c.ok) << (c.text ? c.text : "null");
        EXPECT_EQ(vendor, c.vendor);
        EXPECT_EQ(product, c.product);
    }
}

// Without a udev daemon nothing ever arrives: what matters is that a monitor blocked in its wait
// is woken and joined by stop, repeatedly.
TEST(HotplugMonitorTest, StopWakesAndJoinsTheMonitorThread) {
    int calls = 0;
    HotplugMonitor monitor([&](const HotplugEvent&) { ++calls; });
    for (int round = 0; round < 3; ++round) {
        if (!monitor.start()) {
            GTEST_SKIP() << "no udev monitor on this machine";
        }
        EXPECT_TRUE(monitor.running());
        EXPECT_TRUE(monitor.start());  // already running
        monitor.stop();
        EXPECT_FALSE(monitor.running());
    }
    // Stopping a monitor that is already stopped must do no harm.
    monitor.stop();
    EXPECT_EQ(calls, 0);
}

// A monitor whose wait fails once, as a broken netlink socket would make it.
class FailingOnceMonitor : public HotplugMonitor {
public:
    using HotplugMonitor::HotplugMonitor;
    // The monitor thread calls the override below and uses failuresLeft, so it has to be stopped
    // before this part of the object is destroyed; the base destructor would be too late.
    ~FailingOnceMonitor() override { stop(); }
    std::atomic<int> failuresLeft{1};

protected:
    int waitForEvents(pollfd* fds, unsigned long count) override {
        // fetch_sub returns the old value: 1 makes the first wait fail, then 0 and below pass on
        // to the real wait, also after a restart.
        if (failuresLeft.fetch_sub(1) > 0) {
            errno = EIO;
            return -1;
        }
        return HotplugMonitor::waitForEvents(fds, count);
    }
};

TEST(HotplugMonitorTest, AMonitorWhoseLoopEndedSaysSoAndStartsAgain) {
    FailingOnceMonitor monitor([](const HotplugEvent&) {});
    if (!monitor.start()) {
        GTEST_SKIP() << "no udev monitor on this machine";
    }
    // The loop ends on its own thread some time after start(), so its end is polled for up to ten
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (monitor.running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Must be fatal: start() also returns true on a running monitor, so the restart below would
    // prove nothing.
    ASSERT_FALSE(monitor.running()) << "the loop ended, the monitor must not claim to watch";
    ASSERT_TRUE(monitor.start());
    EXPECT_TRUE(monitor.running());
    monitor.stop();
    EXPECT_FALSE(monitor.running());
}

}  // namespace
}  // namespace dsptuner
