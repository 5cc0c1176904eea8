/*
 * Runs the TCP transport against a real socket on loopback and checks the bytes that arrive, the
 * events posted and the trace lines its threads leave. A fake host accepts one connection on its
 * own thread, collects what comes in and, when told to, answers each complete frame, which lets
 * the next queued write go out. Tests wait on the host's condition variable for bytes and for the
 * close, and poll for changes inside the transport. The host is declared before the transport in
 * each test, so the transport is destroyed first.
 */
#include "core/link/TcpTransport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "core/Device.h"
#include "core/common/Trace.h"
#include "core/link/SendPrimitives.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Bytes;

// A network host on 127.0.0.1 with an ephemeral port: accepts one client, records what it sends
// and lets the test speak for the host. With `answer` set it answers every frame with a frame
// carrying the same command, as the processor does.
class FakeHost {
public:
    // The address leaves the port at 0, so the kernel picks a free one and getsockname reads it
    // back. The thread starts last, when the listener and m_port are settled.
    FakeHost() {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(m_listener, 4) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ADD_FAILURE() << "cannot listen on loopback";
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The shutdowns wake the thread from accept4 or recv so that join can return. The descriptors
    // are closed only after the join; closed earlier, their numbers could be reused while the
    // thread still used them.
    ~FakeHost() {
        shutdown(m_listener, SHUT_RDWR);
        const int client = m_client.load();
        if (client >= 0) {
            shutdown(client, SHUT_RDWR);
        }
        m_thread.join();
        close(m_listener);
        if (client >= 0) {
            close(client);
        }
    }

    uint16_t port() const { return m_port; }
    std::atomic<bool> answer{false};

    void send(const std::vector<uint8_t>& bytes) {
        // A client's connect can complete before serve() has accepted it, so wait until there is a
        // descriptor to write to.
        ASSERT_TRUE(waitFor([&] { return m_client.load() >= 0; }));
        // The leading :: is needed because the member functions named send hide the socket call.
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program.
        ASSERT_EQ(::send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    void send(const char* text) { send(std::vector<uint8_t>(text, text + std::strlen(text))); }
    // Closes our side of the connection, as a host that goes away.
    void hangUp() {
        ASSERT_TRUE(waitFor([&] { return m_client.load() >= 0; }));
        // Only shut down, not closed: serve() may still be in recv on this descriptor, and the
        // destructor closes it.
        shutdown(m_client.load(), SHUT_RDWR);
    }

    std::vector<uint8_t> received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    bool waitForBytes(size_t count, std::chrono::milliseconds timeout = 10s) {
        return waitFor([&] { return m_received.size() >= count; }, timeout);
    }
    bool waitForClose(std::chrono::milliseconds timeout = 10s) {
        return waitFor([&] { return m_closed; }, timeout);
    }

private:
    template <class Predicate>
    bool waitFor(Predicate done, std::chrono::milliseconds timeout = 10s) {
        // The predicate runs with m_mutex held, so it may read m_received and m_closed directly
        // but must not call received(), which locks the same mutex. On a time-out the result is
        // the predicate's last value.
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, done);
    }

    // Serves a single client until recv reports an end or an error, whichever side caused it.
    // Bytes are kept in arrival order, and parsed marks how far they have been split into frames.
    void serve() {
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            return;
        }
        {
            // Set under the mutex so that a waiter cannot test the predicate, miss this change and
            // then sleep through the notification.
            std::lock_guard lock(m_mutex);
            m_client = client;
        }
        m_cv.notify_all();
        size_t parsed = 0;
        uint8_t buffer[512];
        for (;;) {
            // Received without the lock, so the test can read the record or send while this thread
            // blocks.
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            std::lock_guard lock(m_mutex);
            if (n <= 0) {
                m_closed = true;
                m_cv.notify_all();
                return;
            }
            m_received.insert(m_received.end(), buffer, buffer + n);
            // Answer complete frames in order; heartbeats echoed to us are passed over.
            while (parsed < m_received.size()) {
                // A heartbeat is four bytes without a length or check byte. If fewer have arrived,
                // the test below breaks out and the rest is awaited.
                if (m_received[parsed] == '$' && parsed + 4 <= m_received.size()) {
                    parsed += 4;
                    continue;
                }
                // The length byte counts all that follows it, check included, so a frame takes L +
                // 2 bytes: 55 03 81 0E 73 has L = 3 and is five bytes long. An incomplete frame
                // stays unparsed until a later recv completes it.
                if (m_received[parsed] != 0x55 || parsed + 2 > m_received.size() ||
                    parsed + m_received[parsed + 1] + 2 > m_received.size()) {
                    break;
                }
                const uint8_t command = m_received[parsed + 3];
                parsed += m_received[parsed + 1] + 2;
                // Looked up per frame. A frame parsed while answer is false is passed over for
                // good; setting the flag later does not answer it.
                if (answer) {
                    // The check is FF XORed with every byte after the 55. For command 09: FF ^ 03
                    // ^ 81 ^ 09 = 74.
                    const uint8_t reply[5] = {0x55, 0x03, 0x81, command,
                                              static_cast<uint8_t>(0xFF ^ 0x03 ^ 0x81 ^ command)};
                    ::send(client, reply, sizeof reply, MSG_NOSIGNAL);
                }
            }
            m_cv.notify_all();
        }
    }

    int m_listener = -1;
    uint16_t m_port = 0;
    // -1 until a client is accepted. Atomic because the destructor, send() and hangUp() also read
    // it without the mutex.
    std::atomic<int> m_client{-1};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Guarded by m_mutex, as is m_closed.
    std::vector<uint8_t> m_received;
    bool m_closed = false;
    std::thread m_thread;
};

// A port on loopback with nobody listening.
uint16_t UnusedPort() {
    // The socket is bound but never listens, so a connect to its port is refused. Nothing reserves
    // the port after the close, so callers use it at once.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// Polls every 5 ms for conditions that signal no condition variable. The predicate runs on the
// test's thread without a lock, so what it reads must be safe to share with the transport's
// threads.
template <class Predicate>
bool Eventually(Predicate done, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Trace lines of the test, for the thread-end lines.
std::mutex g_traceMutex;
// Guarded by g_traceMutex, since lines can come from the transport's threads while a test counts
// them.
std::vector<std::string> g_traces;
void CollectTrace(const std::string& line) {
    std::lock_guard lock(g_traceMutex);
    g_traces.push_back(line);
}
// Counts lines that contain the text, not occurrences within a line.
size_t TraceCount(const std::string& text) {
    std::lock_guard lock(g_traceMutex);
    size_t n = 0;
    for (const auto& line : g_traces) {
        n += line.find(text) != std::string::npos;
    }
    return n;
}

class TcpTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard lock(g_traceMutex);
            // The list outlives each test, and the tests compare exact counts, so lines of an
            // earlier test must go.
            g_traces.clear();
        }
        SetTraceSink(&CollectTrace);
    }
    void TearDown() override { SetTraceSink(nullptr); }

    // Declared before device, which keeps a pointer to it, so that it is destroyed after device.
    test::RecordingEventSink events;
    Device device{&events};
};

TEST_F(TcpTransportTest, DisconnectSendsTheNoticeThenClosesAndClearsTheStatus) {
    FakeHost host;
    TcpTransport tcp(device);
    const ConnectResult result = tcp.Connect("127.0.0.1", host.port());
    ASSERT_TRUE(result.connected);
    EXPECT_EQ(result.error, 0);
    EXPECT_TRUE(tcp.isConnected());
    EXPECT_EQ(device.transport(), &tcp);

    // A status reply fills the status block: 55, L = 33, 81 0E, 30 bytes, check.
    std::vector<uint8_t> payload{0x81, 0x0E};
    payload.resize(32, 0x42);
    std::vector<uint8_t> frame{0x55, 33};
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The check covers the length byte and the payload but not the leading 55.
    uint8_t check = 0xFF ^ 33;
    for (uint8_t b : payload) {
        check ^= b;
    }
    frame.push_back(check);
    host.send(frame);
    // Index 29 is the last of the 30 status bytes, filled with 42 above; once it is non-zero the
    // reply has been taken in, and the 0 expected after Disconnect means something.
    ASSERT_TRUE(Eventually(
        [&] { return device.withMirrors([](DeviceMirrors& m) { return m.statusBlock[29]; }); }));

    tcp.Disconnect(true);
    EXPECT_FALSE(tcp.isConnected());
    ASSERT_TRUE(host.waitForClose());
    EXPECT_EQ(host.received(), Bytes("55 03 81 8A F7"));
    EXPECT_EQ(device.withMirrors([](DeviceMirrors& m) { return m.statusBlock[29]; }), 0);
    // Counted without waiting: all three threads must have ended by the time Disconnect returns.
    EXPECT_EQ(TraceCount("End thread: "), 3u);
    EXPECT_EQ(SendCommandBytes(device, {0x0E}), 0);
    tcp.Disconnect(true);  // nothing open: nothing happens
}

TEST_F(TcpTransportTest, HeartbeatIsAnsweredAndBusyHostIsPosted) {
    FakeHost host;
    TcpTransport tcp(device);
    ASSERT_TRUE(tcp.Connect("127.0.0.1", host.port()).connected);
    host.send("$HB$");
    ASSERT_TRUE(host.waitForBytes(4));
    // The heartbeat comes back as the same four bytes, without a frame around them.
    EXPECT_EQ(host.received(), Bytes("24 48 42 24"));

    host.send("ISCONNECTED");
    ASSERT_TRUE(Eventually([&] { return events.count(Event::HostBusy) == 1; }));
    tcp.Disconnect(false);
    EXPECT_EQ(host.received(), Bytes("24 48 42 24"));  // no notice without notify
}

TEST_F(TcpTransportTest, QueuedWritesAreCoalescedAndPacedByReplies) {
    FakeHost host;
    TcpTransport tcp(device);
    ASSERT_TRUE(tcp.Connect("127.0.0.1", host.port()).connected);
    ASSERT_TRUE(device.queuedMode);

    const uint8_t v1[4] = {0, 0, 0, 1};
    const uint8_t v2[4] = {0, 0, 0, 2};
    const uint8_t v3[4] = {0, 0, 0, 3};
    const uint8_t other[4] = {0, 0, 0, 9};
    // Queued mode reports the length of the queued payload: the channel byte 81 plus nine bytes of
    // message.
    EXPECT_EQ(SetParamValues(device, 1, 14, v1), 10);
    const size_t frame = 13;  // 55, L, 81, 9 bytes of message, check
    ASSERT_TRUE(host.waitForBytes(frame));
    EXPECT_TRUE(tcp.awaitingReply());
    // The host has not answered: these wait in the queue, the two values of 1/14 as one.
    SetParamValues(device, 1, 14, v2);
    SetParamValues(device, 2, 3, other);
    SetParamValues(device, 1, 14, v3);
    // That nothing is sent cannot be waited for, so give a premature frame time to show up.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(host.received().size(), frame);
    EXPECT_EQ(tcp.queue().size(), 2u);

    // Set before the hand-made answer below. That answer releases the second frame, and if the
    // host passed over it unanswered, the third would be left waiting for its reply.
    host.answer = true;
    host.send(Bytes("55 03 81 09 74"));  // the answer to the first
    ASSERT_TRUE(host.waitForBytes(3 * frame));
    const auto bytes = host.received();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + frame),
              Bytes("55 0B 81 09 00 01 0E 01 00000001 73"));
    // The value 3 took the place of 2 in the queue, so parameter 1/14 still goes ahead of 2/3,
    // although 3 was written last.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + frame, bytes.begin() + 2 * frame),
              Bytes("55 0B 81 09 00 01 0E 01 00000003 71"));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 2 * frame, bytes.end()),
              Bytes("55 0B 81 09 00 02 03 01 00000009 75"));
    tcp.Disconnect(false);
}

TEST_F(TcpTransportTest, DirectSendsGoOutAtOnceOutsideQueuedMode) {
    FakeHost host;
    host.answer = true;
    TcpTransport tcp(device);
    ASSERT_TRUE(tcp.Connect("127.0.0.1", host.port()).connected);
    device.queuedMode = false;
    // A bulk transfer: request, answer, request.
    EXPECT_EQ(SendCommandBytes(device, {0x30, 0x00, 0x00, 0x38}), 8);
    EXPECT_EQ(SendCommandBytes(device, {0x30, 0x00, 0x38, 0x38}), 8);
    ASSERT_TRUE(host.waitForBytes(16));
    EXPECT_EQ(host.received(), Bytes("55 06 81 30 00 00 38 70  55 06 81 30 00 38 38 48"));
    EXPECT_TRUE(tcp.queue().empty());
    tcp.Disconnect(false);
}

TEST_F(TcpTransportTest, DisconnectDeliversQueuedWritesBeforeTheNotice) {
    FakeHost host;
    // The second write waits for the reply to the first, so the host has to answer for both to be
    // delivered.
    host.answer = true;
    TcpTransport tcp(device);
    ASSERT_TRUE(tcp.Connect("127.0.0.1", host.port()).connected);
    SendCommandBytes(device, {0x03, 0x01});
    SendCommandBytes(device, {0x04, 0x01});  // store into M2, just before exit
    tcp.Disconnect(true);
    ASSERT_TRUE(host.waitForClose());
    EXPECT_EQ(host.received(), Bytes("55 04 81 03 01 78  55 04 81 04 01 7F  55 03 81 8A F7"));
}

TEST_F(TcpTransportTest, SilentHostIsClosedOnceAfterThreeSeconds) {
    FakeHost host;
    TcpTransport tcp(device);
    ASSERT_TRUE(tcp.Connect("127.0.0.1", host.port()).connected);
    const auto start = Clock::now();
    ASSERT_TRUE(Eventually([&] { return !tcp.isConnected(); }, 10s));
    const auto silent = Clock::now() - start;
    EXPECT_GT(silent, 3000ms);
    // About a second after the silence limit; the bound leaves room for a loaded machine.
    EXPECT_LT(silent, 6000ms);
    ASSERT_TRUE(host.waitForClose());
    // The link can read as closed a moment before the event is posted, hence a second wait.
    ASSERT_TRUE(Eventually([&] { return events.count(Event::HostTimeout) >= 1; }));
    // The user interface closes what is left on the event; nothing more is posted.
    tcp.Disconnect(false);
    EXPECT_EQ(events.count(Event::HostTimeout), 1u);
    // The watchdog thread ends once, even though it closed the link itself and Disconnect was
    // called afterwards.
    EXPECT_EQ(TraceCount("End thread: NetTimeoutThreadProc"), 1u);
}

TEST_F(TcpTransportTest, HeartbeatsKeepTheWatchdogQuiet) {
    FakeHost host;
    TcpOptions options;
    // Ten times the heartbeat period, so a stalled test thread on a loaded machine does not
    // pass for a silent host.
    options.silenceLimit = 1000ms;
    options.staleTickLimit = 2;
    options.watchdogPeriod = 20ms;
    TcpTransport tcp(device, options);
    ASSERT_TRUE(tcp.Connect("127.0.0.1", host.port()).connected);
    // Fifteen rounds of 100 ms last at least 1.5 s, longer than the 1 s limit, so the link
    // survives only if heartbeats restart the silence count.
    for (int i = 0; i < 15; ++i) {
        host.send("$HB$");
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(tcp.isConnected());
    EXPECT_EQ(events.count(Event::HostTimeout), 0u);
    // Once the heartbeats stop, the watchdog closes the link and says so.
    ASSERT_TRUE(Eventually([&] { return events.count(Event::HostTimeout) == 1; }));
    // Checked without waiting: the link must already be closed when the event is posted.
    EXPECT_FALSE(tcp.isConnected());
}

TEST_F(TcpTransportTest, AHostThatHangsUpClosesTheLinkQuietly) {
    FakeHost host;
    TcpTransport tcp(device);
    ASSERT_TRUE(tcp.Connect("127.0.0.1", host.port()).connected);
    // Switched on first, so that finding it off below shows the hang-up cleared it.
    device.statusPollAllowed = true;
    host.hangUp();
    ASSERT_TRUE(Eventually([&] { return !tcp.isConnected(); }));
    EXPECT_TRUE(tcp.readThreadEnded());
    EXPECT_FALSE(device.statusPollAllowed);
    // Neither a time-out nor a busy host is reported; a trace line is the only notice of the
    // hang-up.
    EXPECT_TRUE(events.events().empty());
    EXPECT_EQ(TraceCount("NetRecv Error"), 1u);
    tcp.Disconnect(true);  // reclaims the threads; the link is gone, so no notice
    EXPECT_EQ(TraceCount("End thread: "), 3u);
}

TEST_F(TcpTransportTest, ReconnectClosesTheOldLinkCompletelyFirst) {
    FakeHost first;
    FakeHost second;
    TcpTransport tcp(device);
    ASSERT_TRUE(tcp.Connect("127.0.0.1", first.port()).connected);
    SendCommandBytes(device, {0x0E});  // left unanswered in the old link
    ASSERT_TRUE(first.waitForBytes(5));
    // Held in the queue, since the host never answers the command before it. This gives the
    // reconnect both a pending reply and a waiting write to clear away.
    SendCommandBytes(device, {0x07});

    ASSERT_TRUE(tcp.Connect("127.0.0.1", second.port()).connected);
    // All three old threads ended before Connect returned, and the old socket is closed.
    EXPECT_EQ(TraceCount("End thread: "), 3u);
    ASSERT_TRUE(first.waitForClose());
    EXPECT_TRUE(tcp.queue().empty());
    // A wait carried over from the old link would hold back the first queued write of the new one.
    EXPECT_FALSE(tcp.awaitingReply());

    // The new link works and nothing of the old one reached it.
    second.send("$HB$");
    ASSERT_TRUE(second.waitForBytes(4));
    SendCommandBytes(device, {0x0E});
    // Nine bytes are the echoed heartbeat, four, plus one five-byte frame. Anything left over from
    // the old link would show in the comparison below.
    ASSERT_TRUE(second.waitForBytes(9));
    EXPECT_EQ(second.received(), Bytes("24 48 42 24  55 03 81 0E 73"));
    EXPECT_TRUE(tcp.isConnected());
    tcp.Disconnect(false);
}

TEST_F(TcpTransportTest, FailedConnectsReportTheirErrorCode) {
    TcpTransport tcp(device);
    const ConnectResult refused = tcp.Connect("127.0.0.1", UnusedPort());
    EXPECT_FALSE(refused.connected);
    EXPECT_EQ(refused.error, ECONNREFUSED);
    EXPECT_FALSE(tcp.isConnected());

    // The last number is above 255, so the text is no IPv4 address, and the code differs from that
    // of a refused connection.
    const ConnectResult bad = tcp.Connect("192.168.1.300", 30303);
    EXPECT_FALSE(bad.connected);
    EXPECT_EQ(bad.error, EINVAL);

    // However short the time-out, a failure is a failure with a code, never a success.
    TcpOptions hurried;
    hurried.connectTimeout = 0ms;
    TcpTransport quick(device, hurried);
    const ConnectResult fast = quick.Connect("127.0.0.1", UnusedPort());
    EXPECT_FALSE(fast.connected);
    // Loopback may refuse before the zero time-out is noticed, so either code is right.
    EXPECT_TRUE(fast.error == ECONNREFUSED || fast.error == ETIMEDOUT) << fast.error;
}

TEST(AwaitSocketConnectTest, TimesOutOnADescriptorThatNeverBecomesWritable) {
    // A pipe whose buffer is full never polls writable: it stands in for a connect to a host
    // that never answers.
    int fds[2];
    // O_NONBLOCK is what ends the filling loop: once the pipe is full, write fails with EAGAIN
    // instead of blocking for ever.
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    std::vector<uint8_t> chunk(65536, 0);
    while (write(fds[1], chunk.data(), chunk.size()) > 0) {
    }
    const auto start = Clock::now();
    EXPECT_EQ(AwaitSocketConnect(fds[1], 50ms), ETIMEDOUT);
    // Rules out an early return that merely reports the time-out code.
    EXPECT_GE(Clock::now() - start, 50ms);
    close(fds[0]);
    close(fds[1]);
}

TEST(AwaitSocketConnectTest, ReportsTheOutcomeOfANonBlockingConnect) {
    FakeHost host;
    for (const bool listening : {true, false}) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(listening ? host.port() : UnusedPort());
        const int rc = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Only EINPROGRESS leaves an outcome to wait for. A loopback connect may also succeed or
        // be refused at once, and then rc or errno already holds the answer.
        const int error = rc == 0 ? 0 : errno == EINPROGRESS ? AwaitSocketConnect(fd, 2s) : errno;
        EXPECT_EQ(error, listening ? 0 : ECONNREFUSED);
        close(fd);
    }
}

}  // namespace
}  // namespace dsptuner
