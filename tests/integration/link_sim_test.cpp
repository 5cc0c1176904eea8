// The link's own behaviour against the simulated processor: the coalescing queue on the wire,
// the disconnect notice after the queue has drained, the heartbeat, the watchdog and the busy
// host.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "core/model/Modes.h"
#include "core/model/ParamWrites.h"
#include "integration/sync_rig.h"

using namespace synctest;

namespace {

// The microphone volume (1, 14) is centi-encoded: model value v travels as the float v / 100.
float WireFloat(const Bytes& message) {
    const uint32_t bits = uint32_t{message[5]} << 24 | uint32_t{message[6]} << 16 |
                          uint32_t{message[7]} << 8 | message[8];
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The values of the (1, 14) writes the processor received, in order, times 100.
std::vector<int> VolumeWrites(const sim::SimProcessor& processor) {
    std::vector<int> values;
    for (const auto& entry : processor.log()) {
        const Bytes& m = entry.message;
        if (m.size() >= 9 && m[0] == 9 && m[2] == 1 && m[3] == 14) {
            values.push_back(static_cast<int>(std::lround(WireFloat(m) * 100)));
        }
    }
    return values;
}

RigOptions Slow(std::chrono::milliseconds latency) {
    RigOptions options;
    options.host.latency = latency;
    options.usbLatency = latency;
    return options;
}

class LinkQueue : public ::testing::TestWithParam<LinkKind> {};

// Ten values dragged in while the first write is unanswered: coalescing keeps one waiting entry
// with the newest value; without it all ten wait and arrive in order.
TEST_P(LinkQueue, CoalescingOnAndOff) {
    for (const bool coalescing : {true, false}) {
        SCOPED_TRACE(coalescing ? "coalescing on" : "coalescing off");
        Rig rig(GetParam(), Slow(250ms));
        ASSERT_TRUE(rig.connect());
        ASSERT_TRUE(rig.device.queuedMode);  // edits outside a transfer go through the queue
        rig.device.coalescing = coalescing;

        ASSERT_TRUE(dsptuner::SetParam(rig.device, 1, 14, 10));
        ASSERT_TRUE(rig.processor.waitForLog(1, 2s));  // taken and sent; its answer is 250 ms out
        size_t peak = 0;
        for (int v = 11; v <= 20; ++v) {
            ASSERT_TRUE(dsptuner::SetParam(rig.device, 1, 14, v));
            peak = std::max(peak, rig.queue().size());
        }
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto values = VolumeWrites(rig.processor);
                return !values.empty() && values.back() == 20;
            },
            10s));
        if (coalescing) {
            EXPECT_EQ(peak, 1u);
            EXPECT_EQ(VolumeWrites(rig.processor), (std::vector<int>{10, 20}));
        } else {
            EXPECT_EQ(peak, 10u);
            EXPECT_EQ(VolumeWrites(rig.processor),
                      (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
        }
        EXPECT_EQ(rig.model().value(1, 14), 20.0);
    }
}

// A mode store queued just before the disconnect (the save at exit) still reaches the processor,
// before the notice.
TEST_P(LinkQueue, DisconnectDrainsTheQueueThenSendsTheNotice) {
    Rig rig(GetParam(), Slow(200ms));
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(dsptuner::SetParam(rig.device, 1, 14, 30));
    ASSERT_TRUE(rig.processor.waitForLog(1, 2s));
    ASSERT_TRUE(StoreDeviceMode(rig.device, 1));
    rig.disconnect(true);
    EXPECT_FALSE(rig.connected());

    ASSERT_TRUE(rig.processor.waitForLog(3, 2s));
    const auto log = rig.processor.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].command(), 9);
    EXPECT_EQ(Bytes(log[1].message.begin(), log[1].message.begin() + 2), (Bytes{4, 1}));
    EXPECT_EQ(log[2].command(), 138);
    if (GetParam() == LinkKind::Usb) {
        // The notice is the whole report 02 8A 00 ... 00.
        Bytes notice(61, 0);
        notice[0] = 0x02;
        notice[1] = 0x8A;
        const auto reports = rig.hid->writtenReports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), notice);
    } else {
        EXPECT_TRUE(rig.host->waitForClient(false, 2s));
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkQueue, ::testing::Values(LinkKind::Tcp, LinkKind::Usb),
                         [](const auto& info) { return LinkName(info.param); });

// The notice on the wire, byte for byte, seen by a bare listening socket.
TEST(LinkTcp, DisconnectNoticeIsTheFiveByteFrame) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);

    test::RecordingEventSink events;
    Device device(&events);
    TcpTransport transport(device);
    ASSERT_TRUE(transport.Connect("127.0.0.1", ntohs(address.sin_port)).connected);
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    transport.Disconnect(true);

    Bytes received;
    for (;;) {
        pollfd p{peer, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1) << "the link did not close";
        uint8_t buffer[64];
        const ssize_t n = recv(peer, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        received.insert(received.end(), buffer, buffer + n);
    }
    EXPECT_EQ(received, (Bytes{0x55, 0x03, 0x81, 0x8A, 0xF7}));
    close(peer);
    close(listener);
}

TEST(LinkTcp, HeartbeatKeepsAQuietLinkAlive) {
    RigOptions options;
    options.host.heartbeatInterval = 500ms;
    options.host.echoTimeout = 2s;
    Rig rig(LinkKind::Tcp, options);
    ASSERT_TRUE(rig.connect());
    // Eight echoes at 500 ms take 4 s, longer than the 3 s the watchdog allows a silent host;
    // only heartbeats travel.
    ASSERT_TRUE(WaitUntil([&] { return rig.host->stats().heartbeatEchoes >= 8; }, 30s));
    EXPECT_TRUE(rig.connected());
    EXPECT_TRUE(rig.host->hasClient());
    EXPECT_EQ(rig.events.count(Event::HostTimeout), 0u);
    EXPECT_TRUE(rig.commands().empty());
}

TEST(LinkTcp, SilentHostIsClosedOnceAboutASecondAfterThreeSeconds) {
    RigOptions options;
    options.host.silentAfter = 0ms;  // the host never sends anything, but keeps the connection
    Rig rig(LinkKind::Tcp, options);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(WaitUntil([&] { return !rig.connected(); }, 15s));
    const auto closedAfter = std::chrono::steady_clock::now() - start;
    EXPECT_GE(closedAfter, 3s);
    // About a second after the three; the bound leaves room for a loaded machine.
    EXPECT_LE(closedAfter, 6s);
    ASSERT_TRUE(WaitUntil([&] { return rig.events.count(Event::HostTimeout) >= 1; }, 5s));
    rig.disconnect(true);  // reclaims the closed link: no notice goes to a dead host
    // The link's threads are joined now, so no second event can come any more.
    EXPECT_EQ(rig.events.count(Event::HostTimeout), 1u);
    EXPECT_TRUE(rig.host->waitForClient(false, 5s));
}

TEST(LinkTcp, BusyHostIsReported) {
    Rig first(LinkKind::Tcp);
    ASSERT_EQ(first.connectAndReadAll(), SyncOutcome::Completed);

    test::RecordingEventSink events;
    Device second(&events);
    TcpTransport transport(second);
    ASSERT_TRUE(transport.Connect("127.0.0.1", first.host->port()).connected);
    ASSERT_TRUE(WaitUntil([&] { return events.count(Event::HostBusy) == 1; }, 3s));
    transport.Disconnect(false);
    EXPECT_EQ(first.host->stats().clientsRefused, 1u);

    // The first client is still served.
    first.processor.clearLog();
    EXPECT_EQ(first.readAll(), SyncOutcome::Completed);
}

}  // namespace
