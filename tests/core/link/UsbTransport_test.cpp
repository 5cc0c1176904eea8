/*
 * Exercises UsbTransport without hardware: each test fills a FakeHidBackend with device paths and
 * ids, ties a transport to a Device and calls Connect. Sends made through the Device turn up in
 * the fake endpoint's list of writes as 61-byte reports, and answers travel back through its
 * responder or through pushInput. Those answers pace the link, so a test without a responder sees
 * later reports held back. Reading and queued writing run beside the test thread, which is why the
 * tests poll or wait with a limit before they look at results.
 */
#include "core/link/UsbTransport.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "FakeHid.h"
#include "core/Device.h"
#include "core/link/SendPrimitives.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::FakeHidBackend;
using test::FakeHidEndpoint;

// Both ids must match for the search to accept an interface; a device that shares just the vendor
// is passed over.
constexpr uint16_t kVendor = 0x2010;
constexpr uint16_t kProduct = 0x1031;

// A 61-byte report: report id, then the bytes given, zero fill.
std::vector<uint8_t> Report(uint8_t id, const std::vector<uint8_t>& bytes) {
    // One byte goes to the id, so at most 60 payload bytes fit; the copy below does not check
    // this.
    std::vector<uint8_t> report(61, 0);
    report[0] = id;
    std::copy(bytes.begin(), bytes.end(), report.begin() + 1);
    return report;
}

// The processor's habit: every report is answered with a report carrying the same command.
std::vector<uint8_t> EchoCommand(const std::vector<uint8_t>& out) {
    // out[0] is the report id, so the command sits in out[1]. Answers carry id 1, while the
    // reports written by the transport carry id 2.
    return Report(1, {out[1]});
}

// Short times keep the tests quick, but replyTimeout must stay well above the 100 ms pause in the
// queued test, or a lapsed wait could let a second report out there.
UsbOptions FastOptions() {
    UsbOptions options;
    options.replyTimeout = 300ms;
    options.readWakeInterval = 20ms;
    options.drainTimeout = 1000ms;
    return options;
}

TEST(UsbTransportTest, SearchSkipsForeignInterfacesAndOpensTheProcessor) {
    FakeHidBackend backend;
    backend.addDevice("/dev/hidraw0", 0x046D, 0xC52B);   // a mouse
    backend.addDevice("/dev/hidraw1", kVendor, 0x9999);  // same vendor, other product
    auto endpoint = backend.addDevice("/dev/hidraw2", kVendor, kProduct);
    Device device;
    UsbTransport usb(device, backend, FastOptions());

    const UsbConnectResult result = usb.Connect();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.devicePath, "/dev/hidraw2");
    EXPECT_EQ(usb.devicePath(), "/dev/hidraw2");
    // The two foreign interfaces are ruled out by their ids alone, without being opened.
    EXPECT_EQ(backend.opened, std::vector<std::string>{"/dev/hidraw2"});
    EXPECT_TRUE(usb.isConnected());
    EXPECT_EQ(device.transport(), &usb);
    // A second Connect on an open link changes nothing, and the single close counted below fits
    // that.
    EXPECT_EQ(usb.Connect().status, UsbConnectStatus::AlreadyOpen);
    usb.Disconnect(false);
    EXPECT_EQ(endpoint->closeCount(), 1);
    EXPECT_FALSE(usb.isConnected());
}

TEST(UsbTransportTest, OnlyTheFirst128InterfacesAreSearched) {
    // Positions count from 0. With 127 foreign interfaces in front the processor is the 128th and
    // is found; with 128 in front it is the 129th and lies past the limit.
    for (const int position : {127, 128}) {
        FakeHidBackend backend;
        for (int i = 0; i < position; ++i) {
            backend.addDevice("/dev/hidraw" + std::to_string(i), 0x1234, 0x0001);
        }
        backend.addDevice("/dev/hidraw" + std::to_string(position), kVendor, kProduct);
        Device device;
        UsbTransport usb(device, backend, FastOptions());
        const UsbConnectResult result = usb.Connect();
        EXPECT_EQ(result.ok(), position == 127) << position;
        if (position == 128) {
            EXPECT_EQ(result.status, UsbConnectStatus::NotFound);
            EXPECT_TRUE(backend.opened.empty());
            EXPECT_EQ(UsbConnectMessage(result, 1), "No USB device found.");
        }
    }
}

TEST(UsbTransportTest, ALockedDeviceIsReportedWithTheUdevRule) {
    FakeHidBackend backend;
    backend.addDevice("/dev/hidraw4", kVendor, kProduct);
    // The fake refuses to open this path with the given errno, so the id match succeeds and the
    // open fails.
    backend.openErrors["/dev/hidraw4"] = EACCES;
    Device device;
    UsbTransport usb(device, backend, FastOptions());

    const UsbConnectResult result = usb.Connect();
    EXPECT_EQ(result.status, UsbConnectStatus::PermissionDenied);
    // The path is filled in even on failure, because the message has to name the device that could
    // not be opened.
    EXPECT_EQ(result.devicePath, "/dev/hidraw4");
    EXPECT_FALSE(usb.isConnected());
    for (int language : {0, 1}) {
        const std::string text = UsbConnectMessage(result, language);
        EXPECT_NE(text.find("70-dsptuner.rules"), std::string::npos) << text;
        EXPECT_NE(text.find("/dev/hidraw4"), std::string::npos) << text;
    }

    // Another failure is not mistaken for a permission problem.
    backend.openErrors["/dev/hidraw4"] = EBUSY;
    // The same transport is used again: a failed Connect leaves it ready for another try.
    EXPECT_EQ(usb.Connect().status, UsbConnectStatus::OpenFailed);
}

TEST(UsbTransportTest, BulkSendsWaitForTheAnswerAndRepliesReachTheDispatcher) {
    FakeHidBackend backend;
    auto endpoint = backend.addDevice("/dev/hidraw0", kVendor, kProduct);
    endpoint->responder = [](const std::vector<uint8_t>& out) {
        if (out[1] == 0x0E) {  // status request: a status block with a level and the pitch
            return Report(1, {0x0E, 0x11, 0, 0, 0, 0, 0, 0, 0x70});
        }
        return EchoCommand(out);
    };
    Device device;
    UsbTransport usb(device, backend, FastOptions());
    ASSERT_TRUE(usb.Connect().ok());
    // Queued mode is on by default. Switched off, a send goes through the transport within the
    // call, and its result is the length of the whole report, 61, not of the one payload byte.
    device.queuedMode = false;

    EXPECT_EQ(SendCommandBytes(device, {0x0E}), 61);
    EXPECT_EQ(SendCommandBytes(device, {0x07}), 61);
    ASSERT_TRUE(endpoint->waitForWrites(2, 10s));
    const auto writes = endpoint->writes();
    EXPECT_EQ(writes[0], Report(2, {0x0E}));
    EXPECT_EQ(writes[1], Report(2, {0x07}));
    // The answer's 0x0E is the command and is not stored; the byte after it, 0x11, becomes
    // statusBlock[0]. No wait comes before this check, so the answer must have been dispatched by
    // the time both sends have returned.
    EXPECT_EQ(device.withMirrors([](DeviceMirrors& m) { return m.statusBlock[0]; }), 0x11);

    usb.Disconnect(true);
    // The disconnect notice, report 02 8A 00 ... 00, went out before the handle closed.
    ASSERT_EQ(endpoint->writes().size(), 3u);
    EXPECT_EQ(endpoint->writes().back(), Report(2, {0x8A}));
    EXPECT_EQ(endpoint->closeCount(), 1);
    // Disconnecting also clears the mirrored state, so values of a closed link do not linger.
    EXPECT_EQ(device.withMirrors([](DeviceMirrors& m) { return m.statusBlock[0]; }), 0);
}

TEST(UsbTransportTest, WritesAreRefusedAfterAReadError) {
    FakeHidBackend backend;
    auto endpoint = backend.addDevice("/dev/hidraw0", kVendor, kProduct);
    Device device;
    // Set to true first, so that finding it false later proves the read error cleared it.
    device.statusPollAllowed = true;
    UsbTransport usb(device, backend, FastOptions());
    ASSERT_TRUE(usb.Connect().ok());

    endpoint->failReads();
    // Waits in steps of 5 ms, about a second at most, for the read thread to notice the error and
    // end.
    for (int i = 0; i < 200 && !usb.readThreadEnded(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(usb.readThreadEnded());
    EXPECT_FALSE(device.statusPollAllowed);
    EXPECT_TRUE(usb.isConnected());  // nominally open until removed or closed

    const uint8_t command = 0x0E;
    EXPECT_EQ(usb.WriteUsbData(&command, 1, false), 0);
    EXPECT_EQ(SendCommandBytes(device, {0x0E}), 0);  // queued mode refuses as well
    EXPECT_TRUE(endpoint->writes().empty());

    // The removal of that device still closes the link, matched without regard to case.
    EXPECT_FALSE(usb.DeviceRemoved("/dev/hidraw1"));
    EXPECT_TRUE(usb.isConnected());
    EXPECT_TRUE(usb.DeviceRemoved("/DEV/HIDRAW0"));
    EXPECT_FALSE(usb.isConnected());
    EXPECT_EQ(endpoint->closeCount(), 1);
    EXPECT_TRUE(endpoint->writes().empty());  // removal sends no notice
    // The link is already closed, so even the right path no longer matches.
    EXPECT_FALSE(usb.DeviceRemoved("/dev/hidraw0"));
}

TEST(UsbTransportTest, QueuedSendsNeverBlockTheCallerAndArePacedByAnswers) {
    FakeHidBackend backend;
    auto endpoint = backend.addDevice("/dev/hidraw0", kVendor, kProduct);
    endpoint->setHoldWrites(true);  // the device takes its time with the first report
    Device device;
    UsbTransport usb(device, backend, FastOptions());
    ASSERT_TRUE(usb.Connect().ok());
    ASSERT_TRUE(device.queuedMode);

    // The writer takes a first edit and hangs in the device's write, holding the send lock.
    const uint8_t zero[4] = {0, 0, 0, 0};
    ASSERT_GT(SetParamValues(device, 1, 14, zero), 0);
    // An empty queue shows that the writer has taken the first edit. Without this wait the dragged
    // values could replace it while still queued, and the first report would not carry zero.
    for (int i = 0; i < 200 && !usb.queue().empty(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(usb.queue().empty());

    // The user-interface thread drags a slider: 100 values of one parameter, one other edit.
    auto ui = std::async(std::launch::async, [&] {
        int queued = 0;
        for (uint8_t v = 1; v <= 100; ++v) {
            // The value's last byte is the lowest, so the final step, 100, appears as 00000064 in
            // the report.
            const uint8_t value[4] = {0, 0, 0, v};
            queued += SetParamValues(device, 1, 14, value) > 0;
        }
        const uint8_t other[4] = {0, 0, 0, 7};
        queued += SetParamValues(device, 2, 3, other) > 0;
        return queued;
    });
    ASSERT_EQ(ui.wait_for(5s), std::future_status::ready) << "a queued send blocked its caller";
    // All 101 calls are accepted, yet they end in two reports, because a newer value of the same
    // parameter replaces the one still queued.
    EXPECT_EQ(ui.get(), 101);

    endpoint->setHoldWrites(false);
    ASSERT_TRUE(endpoint->waitForWrites(1, 10s));
    // Nothing more goes out until the device answers.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(endpoint->writes().size(), 1u);
    EXPECT_EQ(endpoint->writes()[0], Report(2, Bytes("09 00 01 0E 01 00000000")));

    // The responder must be in place before the first answer is pushed. That answer releases the
    // second report, whose echo then releases the third.
    endpoint->responder = EchoCommand;
    // The first report was written while no responder was set, so its answer is supplied by hand.
    endpoint->pushInput(Report(1, {0x09}));
    ASSERT_TRUE(endpoint->waitForWrites(3, 10s));
    const auto writes = endpoint->writes();
    ASSERT_EQ(writes.size(), 3u);
    // The dragged value arrives as its newest state, the other edit after it.
    EXPECT_EQ(writes[1], Report(2, Bytes("09 00 01 0E 01 00000064")));
    EXPECT_EQ(writes[2], Report(2, Bytes("09 00 02 03 01 00000007")));
    usb.Disconnect(false);
}

TEST(UsbTransportTest, DisconnectDeliversQueuedWritesBeforeTheNotice) {
    FakeHidBackend backend;
    auto endpoint = backend.addDevice("/dev/hidraw0", kVendor, kProduct);
    endpoint->responder = EchoCommand;
    Device device;
    UsbTransport usb(device, backend, FastOptions());
    ASSERT_TRUE(usb.Connect().ok());

    EXPECT_GT(SendCommandBytes(device, {0x04, 0x02}), 0);  // store into M3, just before exit
    // Nothing waits between the queued send and this call, so Disconnect itself has to let the
    // queue drain before it sends the notice and returns.
    usb.Disconnect(true);
    const auto writes = endpoint->writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], Report(2, {0x04, 0x02}));
    EXPECT_EQ(writes[1], Report(2, {0x8A}));
}

}  // namespace
}  // namespace dsptuner
