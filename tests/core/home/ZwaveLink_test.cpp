// The Z-Wave link against a recording transport: what it sends, and what the controller's frames
// and the memory replies do to the node table, the mirror and the events. Hostile frames for
// every bound the handlers keep.

#include "core/home/ZwaveLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "core/Device.h"
#include "core/link/Dispatcher.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::RecordedEvent;
using ByteVector = std::vector<uint8_t>;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

ZwaveTiming FastTiming() {
    ZwaveTiming t;
    t.ackDelay = 0ms;
    t.replyTimeout = 200ms;
    t.commandWait = 300ms;
    t.nodeListWait = 200ms;
    t.setDefaultWait = 200ms;
    t.readAllStartDelay = 0ms;
    t.readAllSceneDelay = 0ms;
    t.endDelay = 0ms;
    t.sceneStepDelay = 0ms;
    return t;
}

RecordedEvent Zwave(int w, int l) {
    return {Event::ZwaveEvent, w, l};
}

class ZwaveLinkTest : public ::testing::Test {
protected:
    ZwaveLinkTest() { device.setTransport(&transport); }

    // A frame from the controller as the processor hands it over: channel, 18, length, frame.
    void receiveFrame(uint8_t type, const ByteVector& data) {
        const ZwaveFrameBytes frame = BuildZwaveFrame(type, data);
        ByteVector m{0x80, 18, static_cast<uint8_t>(frame.length)};
        m.insert(m.end(), frame.bytes.begin(), frame.bytes.begin() + frame.length);
        Dispatch(device, m.data(), m.size());
    }
    void receiveSerial(const char* serialHex) {
        ByteVector m{0x80, 18};
        const ByteVector serial = Bytes(serialHex);
        m.push_back(static_cast<uint8_t>(serial.size()));
        m.insert(m.end(), serial.begin(), serial.end());
        Dispatch(device, m.data(), m.size());
    }
    void receive(const ByteVector& commandAndData) {
        ByteVector m{0x81};
        m.insert(m.end(), commandAndData.begin(), commandAndData.end());
        Dispatch(device, m.data(), m.size());
    }
    // The node list response with this bitmask length byte and these bitmask bytes.
    void receiveNodeList(uint8_t declared, const ByteVector& mask) {
        ByteVector data{0x02, 5, 0x08, declared};
        data.insert(data.end(), mask.begin(), mask.end());
        receiveFrame(kZwaveResponse, data);
    }
    // Serial API bytes of every pass-through message sent (USB form: 18, length, bytes).
    std::vector<ByteVector> serialSent() const {
        std::vector<ByteVector> out;
        for (const auto& m : transport.messages()) {
            if (m.channel == 0x80 && m.bytes.size() >= 2 && m.bytes[0] == 18) {
                out.emplace_back(m.bytes.begin() + 2, m.bytes.end());
            }
        }
        return out;
    }
    std::vector<RecordedEvent> zwaveEvents() const {
        std::vector<RecordedEvent> out;
        for (const auto& e : events.events()) {
            if (e.event == Event::ZwaveEvent || e.event == Event::ZwaveProgress) {
                out.push_back(e);
            }
        }
        return out;
    }
    void clearAll() {
        transport.clear();
        events.clear();
    }

    test::RecordingEventSink events;
    Device device{&events};
    test::RecordingTransport transport;
    ZwaveLink link{device, FastTiming()};
};

TEST_F(ZwaveLinkTest, SetNodeLevelPicksTheCallbackByValue) {
    receiveNodeList(29, {0x1F});  // nodes 1..5
    clearAll();

    EXPECT_GT(link.SetNodeLevel(5, 255), 0);
    EXPECT_GT(link.SetNodeLevel(5, 130), 0);
    const auto sent = transport.messages();
    ASSERT_EQ(sent.size(), 2u);
    // USB form: 18, frame length 12, the frame. Not waiting, on the Z-Wave channel.
    EXPECT_EQ(sent[0].bytes, Bytes("12 0C 01 0A 00 13 05 03 20 01 FF 25 43 58"));
    EXPECT_EQ(sent[1].bytes, Bytes("12 0C 01 0A 00 13 05 03 20 01 82 25 44 22"));
    EXPECT_FALSE(sent[0].wait);
    EXPECT_EQ(sent[0].channel, 0x80);
    EXPECT_EQ(link.nodeTable()[5].level, 130);

    // On TCP the frame goes alone; the transport adds the channel byte.
    device.tcpMode = true;
    transport.clear();
    link.SetNodeLevel(5, 0);
    ASSERT_EQ(transport.sent().size(), 1u);
    EXPECT_EQ(transport.sent()[0], Bytes("01 0A 00 13 05 03 20 01 00 25 43 A7"));
}

TEST_F(ZwaveLinkTest, LevelForAMissingNodeSendsNothingAndCountsAsDone) {
    receiveNodeList(29, {0x03});
    clearAll();
    for (const int node : {0, 3, 233, -1, 1000}) {
        EXPECT_EQ(link.SetNodeLevel(node, 50), 0) << node;
    }
    EXPECT_EQ(link.SetNodeLevel(2, 256), 0);
    EXPECT_TRUE(link.commandDone());
    EXPECT_TRUE(transport.sent().empty());
    EXPECT_EQ(link.StartZwaveOperation(kFuncSendData, 0, 50), 0);
}

TEST_F(ZwaveLinkTest, OperationsSendTheirRequests) {
    link.StartZwaveOperation(kFuncAddNode, 0, 0);
    link.StartZwaveOperation(kFuncRemoveNode, 0, 0);
    link.StopZwaveOperation(kFuncAddNode);
    link.StopZwaveOperation(kFuncSendData);  // the abort of a level command in flight
    device.replyEvent.reset();
    link.RemoveStop();
    EXPECT_TRUE(device.replyEvent.isSignalled());
    EXPECT_EQ(serialSent(),
              (std::vector<ByteVector>{Bytes("01 05 00 4A 01 30 81"), Bytes("01 05 00 4B 01 09 B9"),
                                       Bytes("01 05 00 4A 05 00 B5"), Bytes("01 03 00 16 EA"),
                                       Bytes("01 05 00 4B 05 00 B4")}));
}

TEST_F(ZwaveLinkTest, NodeListSetsOnlyTheBitsThatArePresent) {
    const struct {
        uint8_t declared;
        ByteVector mask;
        std::vector<int> sockets;
        bool controller;
    } cases[] = {
        {29, {0x03, 0x00}, {2}, true},         // nodes 1 and 2: only 2 is a socket
        {0xFF, {0x06}, {2, 3}, false},         // says 255 bytes, holds one
        {2, {0x00, 0x80, 0xFF}, {16}, false},  // the third byte lies past the length
        {29, ByteVector(29, 0xFF), {}, true},  // all 232
        {40, ByteVector(40, 0xFF), {}, true},  // more than 29 bytes: node 232 at most
        {0, {0xFF}, {}, false},
    };
    for (const auto& c : cases) {
        receiveNodeList(c.declared, c.mask);
        EXPECT_TRUE(link.initDataReceived());
        EXPECT_EQ(link.nodeExists(kControllerNodeId), c.controller);
        if (c.mask.size() >= 29 && c.declared >= 29) {
            EXPECT_EQ(link.sockets().size(), 231u);
            EXPECT_TRUE(link.nodeExists(232));
        } else {
            EXPECT_EQ(link.sockets(), c.sockets) << int(c.declared);
        }
    }
    // The list is a response; the same bytes as a request change nothing.
    receiveNodeList(29, {0x03});
    receiveFrame(kZwaveRequest, {0x02, 5, 0x08, 29, 0xFF});
    EXPECT_EQ(link.sockets(), (std::vector<int>{2}));
}

TEST_F(ZwaveLinkTest, EveryGoodFrameIsAcknowledgedAndOnlyThose) {
    receiveFrame(kZwaveRequest, {0x13, 0x43, 0x00});
    EXPECT_EQ(serialSent(), (std::vector<ByteVector>{{0x06}}));

    transport.clear();
    receiveSerial("01 05 00 13 43 00 A8");  // bad checksum: NAK, nothing acted on
    EXPECT_EQ(serialSent(), (std::vector<ByteVector>{{0x15}}));

    clearAll();
    for (const char* hostile :
         {"06", "15", "18", "01 FF 00 13 43", "01 02 00 FD", "01", "7E 05 00 13 43 00 A9", ""}) {
        receiveSerial(hostile);
    }
    Dispatch(device, Bytes("80 12").data(), 2);  // no Serial API byte at all
    EXPECT_TRUE(transport.sent().empty());
    EXPECT_TRUE(zwaveEvents().empty());
}

TEST_F(ZwaveLinkTest, SendDataCallbacksComeFromRequestsOnly) {
    const struct {
        uint8_t type;
        uint8_t callback;
        uint8_t status;
        bool done;
        std::vector<RecordedEvent> events;
    } cases[] = {
        {kZwaveRequest, 0x43, 0, true, {Zwave(0x13, 0x43 << 16)}},
        {kZwaveRequest, 0x44, 0, false, {Zwave(0x13, 0x44 << 16)}},  // the node reports next
        {kZwaveRequest, 0x43, 1, true, {Zwave(0x13, 0x43 << 16 | 1)}},
        {kZwaveRequest, 0x44, 1, true, {Zwave(0x13, 0x44 << 16 | 1)}},
        // Any other failing status ends the command too, reported as a failure.
        {kZwaveRequest, 0x43, 2, true, {Zwave(0x13, 0x43 << 16 | 1)}},
        {kZwaveRequest, 0x44, 0xFF, true, {Zwave(0x13, 0x44 << 16 | 1)}},
        // The response only says the request was taken.
        {kZwaveResponse, 0x01, 0, false, {}},
        {kZwaveResponse, 0x00, 0, false, {}},
    };
    for (const auto& c : cases) {
        clearAll();
        ZwaveLink fresh(device, FastTiming());  // takes the hooks over; command-done clear
        receiveFrame(c.type, {0x13, c.callback, c.status});
        EXPECT_EQ(fresh.commandDone(), c.done) << int(c.callback) << "/" << int(c.status);
        EXPECT_EQ(zwaveEvents(), c.events) << int(c.callback) << "/" << int(c.status);
    }
    // A callback cut short (no status byte) is not a callback.
    clearAll();
    ZwaveLink fresh(device, FastTiming());
    receiveFrame(kZwaveRequest, {0x13, 0x43});
    EXPECT_FALSE(fresh.commandDone());
    EXPECT_TRUE(zwaveEvents().empty());
    EXPECT_EQ(serialSent(), (std::vector<ByteVector>{{0x06}}));
}

TEST_F(ZwaveLinkTest, NodeReportsAreBoundedByTheirFrame) {
    receiveNodeList(29, {0x0F});
    clearAll();
    // rxStatus, node, command length 3, Basic Report 60.
    receiveFrame(kZwaveRequest, {0x04, 0x00, 3, 3, 0x20, 0x03, 60});
    EXPECT_EQ(link.nodeTable()[3].level, 60);
    EXPECT_TRUE(link.commandDone());
    EXPECT_EQ(zwaveEvents(), (std::vector<RecordedEvent>{Zwave(4, 3 << 16 | 60)}));

    clearAll();
    const NodeTable before = link.nodeTable();
    const std::vector<ByteVector> hostile = {
        {0x04, 0x00, 3, 0xFF, 0x20, 0x03, 61},  // command length 0xFF
        {0x04, 0x00, 3, 4, 0x20, 0x03, 62},     // one byte more than the frame holds
        {0x04, 0x00, 3, 0, 0x20},               // no command at all
        {0x04, 0x00, 255, 1, 63},               // node 255
        {0x04, 0x00, 0, 1, 64},                 // node 0
        {0x04, 0x00, 233, 1, 65},
        {0x04, 0x00},  // cut short
    };
    for (const ByteVector& data : hostile) {
        receiveFrame(kZwaveRequest, data);
    }
    const NodeTable after = link.nodeTable();
    EXPECT_TRUE(std::equal(
        before.begin(), before.end(), after.begin(),
        [](const NodeEntry& a, const NodeEntry& b) { return a.id == b.id && a.level == b.level; }));
    EXPECT_TRUE(zwaveEvents().empty());
    // Every one of them was still a good frame, so each was acknowledged.
    EXPECT_EQ(serialSent().size(), hostile.size());
}

TEST_F(ZwaveLinkTest, AddedNodeTakesTheTemplateAndInclusionEnds) {
    receiveNodeList(29, {0x03});
    link.setNewNodeTemplate({2, u"Lamp"});
    clearAll();

    receiveFrame(kZwaveRequest, {0x4A, 0x30, 1, 0, 0});
    receiveFrame(kZwaveRequest, {0x4A, 0x30, 2, 0, 0});
    receiveFrame(kZwaveRequest, {0x4A, 0x30, 3, 7, 0});  // adding: no event
    receiveFrame(kZwaveRequest, {0x4A, 0x30, 5, 7, 0});
    EXPECT_TRUE(link.nodeExists(7));
    EXPECT_EQ(link.nodeRecord(7), (NodeRecord{2, u"Lamp"}));
    EXPECT_EQ(zwaveEvents(), (std::vector<RecordedEvent>{Zwave(0x4A, 1), Zwave(0x4A, 2),
                                                         Zwave(0x4A, 7 << 16 | 5)}));
    // ACK for each of the four, then the stop right after "protocol done".
    const auto sent = serialSent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent.back(), Bytes("01 05 00 4A 05 00 B5"));

    clearAll();
    receiveFrame(kZwaveRequest, {0x4A, 0x30, 7, 0, 0});  // failed: stopped as well
    EXPECT_EQ(zwaveEvents(), (std::vector<RecordedEvent>{Zwave(0x4A, 7)}));
    EXPECT_EQ(serialSent().back(), Bytes("01 05 00 4A 05 00 B5"));
}

TEST_F(ZwaveLinkTest, AddReportWithABadNodeIdWritesNothing) {
    link.setNewNodeTemplate({1, u"X"});
    for (const uint8_t id : {255, 0, 1, 233}) {
        clearAll();
        const ZwaveImage before = link.image();
        receiveFrame(kZwaveRequest, {0x4A, 0x30, 5, id, 0});
        EXPECT_EQ(link.image().bytes, before.bytes) << int(id);
        EXPECT_EQ(link.sockets(), std::vector<int>{}) << int(id);
        // Reported as a failed inclusion, and the controller is told to stop.
        EXPECT_EQ(zwaveEvents(), (std::vector<RecordedEvent>{Zwave(0x4A, 7)})) << int(id);
        EXPECT_EQ(serialSent().back(), Bytes("01 05 00 4A 05 00 B5"));
    }
    clearAll();
    receiveFrame(kZwaveRequest, {0x4A, 0x30, 5});  // no node id byte at all
    EXPECT_EQ(zwaveEvents(), (std::vector<RecordedEvent>{Zwave(0x4A, 7)}));
}

TEST_F(ZwaveLinkTest, RemovalClearsTheNodeAndAFailureEndsRemoveMode) {
    receiveNodeList(29, {0x07});
    clearAll();
    receiveFrame(kZwaveRequest, {0x4B, 0x09, 1, 0, 0});
    receiveFrame(kZwaveRequest, {0x4B, 0x09, 6, 3, 0});
    EXPECT_FALSE(link.nodeExists(3));
    EXPECT_TRUE(link.nodeExists(2));
    receiveFrame(kZwaveRequest, {0x4B, 0x09, 6, 0, 0});    // in no network
    receiveFrame(kZwaveRequest, {0x4B, 0x09, 6, 255, 0});  // hostile id: nothing cleared
    EXPECT_TRUE(link.nodeExists(2));
    EXPECT_EQ(zwaveEvents(), (std::vector<RecordedEvent>{Zwave(0x4B, 1), Zwave(0x4B, 3 << 16 | 6),
                                                         Zwave(0x4B, 6), Zwave(0x4B, 6)}));
    // Success leaves the stop to whoever drives the sequence; only ACKs went out.
    EXPECT_EQ(serialSent().size(), 4u);

    clearAll();
    receiveFrame(kZwaveRequest, {0x4B, 0x09, 7, 0, 0});
    EXPECT_EQ(zwaveEvents(), (std::vector<RecordedEvent>{Zwave(0x4B, 7)}));
    EXPECT_EQ(serialSent().back(), Bytes("01 05 00 4B 05 00 B4"));
}

TEST_F(ZwaveLinkTest, SetDefaultCallbackIsReported) {
    receiveFrame(kZwaveRequest, {0x42, 0x02});
    EXPECT_TRUE(link.commandDone());
    EXPECT_EQ(zwaveEvents(), (std::vector<RecordedEvent>{Zwave(0x42, 0)}));
}

TEST_F(ZwaveLinkTest, MemoryRepliesStayInsideTheirRecord) {
    // 20, address 6530, 56 bytes: scene 0 at 6524.
    ByteVector reply{20, 0x19, 0x82, 56};
    reply.insert(reply.end(), 56, 0xA1);
    receive(reply);
    ZwaveImage image = link.image();
    EXPECT_EQ(image.bytes[6523], 0);
    EXPECT_EQ(image.bytes[6524], 0xA1);
    EXPECT_EQ(image.bytes[6579], 0xA1);
    EXPECT_EQ(image.bytes[6580], 0);
    EXPECT_EQ(link.scene(0).size(), 28u);

    // Says 56, carries 10, into node record 4 (address 112 + 5).
    reply = {20, 0x00, 117, 56};
    reply.insert(reply.end(), 10, 0xB2);
    receive(reply);
    image = link.image();
    EXPECT_EQ(std::count(image.bytes.begin(), image.bytes.end(), 0xB2), 10);
    EXPECT_EQ(image.bytes[112], 0xB2);

    // Length 0xFF with a full USB report behind it: cut at the node record's end.
    reply = {20, 0x00, 140, 0xFF};
    reply.insert(reply.end(), 56, 0xC3);
    receive(reply);
    image = link.image();
    EXPECT_EQ(std::count(image.bytes.begin(), image.bytes.end(), 0xC3), 28);

    // Outside the memory, or too short to say where: nothing.
    const ZwaveImage before = link.image();
    reply = {20, 0x1A, 0xCC, 56};  // 6860
    reply.insert(reply.end(), 56, 0xD4);
    receive(reply);
    receive({20, 0xFF, 0xFF, 56, 1, 2, 3});
    receive({20, 0x00});
    receive({20});
    EXPECT_EQ(link.image().bytes, before.bytes);
}

TEST_F(ZwaveLinkTest, RecordsAreWrittenWithCommandNineteen) {
    const std::vector<SceneCommand> scene = {{2, 255}, {240, 2}, {3, 40}};
    EXPECT_GT(link.StoreScene(1, scene), 0);
    EXPECT_GT(link.StoreNodeRecord(6, {2, u"Lamp"}), 0);
    const auto sent = transport.messages();
    ASSERT_EQ(sent.size(), 2u);
    ByteVector sceneWrite = Bytes("13 19 B4 38 02 FF F0 02 03 28");  // 6580
    sceneWrite.resize(4 + 56, 0);
    EXPECT_EQ(sent[0].bytes, sceneWrite);
    EXPECT_TRUE(sent[0].wait);
    ByteVector nodeWrite = Bytes("13 00 A8 1C 02 00 00 00 4C 00 61 00 6D 00 70 00");  // 168
    nodeWrite.resize(4 + 28, 0);
    EXPECT_EQ(sent[1].bytes, nodeWrite);
    EXPECT_EQ(link.scene(1), scene);

    const std::vector<SceneCommand> tooMany(29, SceneCommand{2, 1});
    EXPECT_EQ(link.StoreScene(1, tooMany), 0);
    EXPECT_EQ(link.StoreScene(6, scene), 0);
    EXPECT_EQ(link.scene(1), scene);
    EXPECT_EQ(transport.sent().size(), 2u);
}

// ---- Workers against a controller that never answers ---------------------------------------

TEST_F(ZwaveLinkTest, SceneWhoseFirstTargetIsZeroOnlyBeginsAndEnds) {
    ByteVector reply{20, 0x19, 0x7C, 56};  // scene 0: first target 0, then garbage
    reply.insert(reply.end(), 56, 0);
    reply[4 + 2] = 2;
    reply[4 + 3] = 99;
    receive(reply);
    clearAll();
    ASSERT_TRUE(link.RunScene(0));
    ASSERT_TRUE(link.waitIdle(5s));
    EXPECT_EQ(zwaveEvents(), (std::vector<RecordedEvent>{{Event::ZwaveProgress, 1, 0},
                                                         {Event::ZwaveProgress, 1, 1}}));
    EXPECT_TRUE(transport.sent().empty());
    EXPECT_EQ(link.lastOutcome(), ZwaveOutcome::Completed);
}

TEST_F(ZwaveLinkTest, SceneSkipsTargetsThatAreNoNodeAndStepsThatNeedNoAnswer) {
    receiveNodeList(29, {0x03});
    link.StoreScene(2, std::vector<SceneCommand>{{1, 5}, {233, 5}, {254, 1}, {9, 40}, {241, 1}});
    clearAll();
    ASSERT_TRUE(link.RunScene(2));
    ASSERT_TRUE(link.waitIdle(5s));
    // Node 9 does not exist: no frame and no wait for it.
    EXPECT_TRUE(transport.sent().empty());
    EXPECT_EQ(link.lastOutcome(), ZwaveOutcome::Completed);
}

TEST_F(ZwaveLinkTest, ASceneStopsInsideAWaitAndASecondWorkerIsRefused) {
    link.StoreScene(3, std::vector<SceneCommand>{{240, 200}});
    clearAll();
    ASSERT_TRUE(link.RunScene(3));
    EXPECT_TRUE(link.workerRunning());
    EXPECT_FALSE(link.RunScene(3));
    EXPECT_FALSE(link.StartZwaveReadAll());
    EXPECT_FALSE(link.StartZwaveReset());
    ASSERT_TRUE(WaitUntil([&] { return events.count(Event::ZwaveProgress) == 1; }));

    const auto before = std::chrono::steady_clock::now();
    link.stopWorker();
    // Far inside the 200 s the step would wait.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_FALSE(link.workerRunning());
    EXPECT_EQ(link.lastOutcome(), ZwaveOutcome::Stopped);
    EXPECT_EQ(zwaveEvents().back(), (RecordedEvent{Event::ZwaveProgress, 1, 1}));
    EXPECT_TRUE(link.RunScene(0));  // free again
    link.stopWorker();
}

TEST_F(ZwaveLinkTest, AKeyCommandInASceneWaitsForTheNodesReport) {
    ZwaveTiming timing = FastTiming();
    timing.commandWait = 20s;        // the test feeds the answers; the scene must not give up first
    ZwaveLink link(device, timing);  // takes the hooks over
    receiveNodeList(29, {0x1F});     // node 5 exists
    link.StoreScene(4, std::vector<SceneCommand>{{5, 130}, {5, 255}});
    clearAll();
    auto levelFrames = [&] {
        size_t n = 0;
        for (const auto& bytes : serialSent()) {
            n += bytes.size() > 4 && bytes[3] == kFuncSendData;
        }
        return n;
    };
    ASSERT_TRUE(link.RunScene(4));
    ASSERT_TRUE(WaitUntil([&] { return levelFrames() == 1; }));
    EXPECT_EQ(serialSent()[0], Bytes("01 0A 00 13 05 03 20 01 82 25 44 22"));

    // Delivered, but a key is done only when the infrared node says so.
    receiveFrame(kZwaveRequest, {0x13, kKeyCallbackId, 0});
    EXPECT_FALSE(link.commandDone());
    EXPECT_EQ(levelFrames(), 1u);
    receiveFrame(kZwaveRequest, {0x04, 0, 5, 3, 0x20, 0x03, 6});  // "遥控按键发射成功"
    ASSERT_TRUE(WaitUntil([&] { return levelFrames() == 2; }));
    receiveFrame(kZwaveRequest, {0x13, kLevelCallbackId, 0});
    ASSERT_TRUE(link.waitIdle(5s));
    EXPECT_EQ(link.lastOutcome(), ZwaveOutcome::Completed);
    const SceneRunReport report = link.lastSceneReport();
    EXPECT_EQ(report.commands, 2);
    EXPECT_EQ(report.confirmed, 2);
    EXPECT_EQ(report.timedOut, 0);
}

TEST_F(ZwaveLinkTest, ReadAllWithoutANodeListFailsAndRestoresTheLinkMode) {
    ASSERT_TRUE(link.StartZwaveReadAll());
    ASSERT_TRUE(link.waitIdle(5s));
    EXPECT_EQ(link.lastOutcome(), ZwaveOutcome::NoNodeList);
    EXPECT_FALSE(link.synchronised());
    EXPECT_TRUE(device.queuedMode);
    EXPECT_EQ(zwaveEvents(), (std::vector<RecordedEvent>{{Event::ZwaveProgress, 8, 1}}));
    EXPECT_EQ(serialSent(), (std::vector<ByteVector>{Bytes("01 03 00 02 FE")}));
}

TEST_F(ZwaveLinkTest, ResetWithoutConfirmationChangesNothing) {
    link.StoreScene(0, std::vector<SceneCommand>{{2, 255}});
    clearAll();
    ASSERT_TRUE(link.StartZwaveReset());
    ASSERT_TRUE(link.waitIdle(5s));
    EXPECT_EQ(link.lastOutcome(), ZwaveOutcome::NotConfirmed);
    EXPECT_EQ(link.scene(0), (std::vector<SceneCommand>{{2, 255}}));
    // The set-default request went out, and nothing else: no scene was cleared.
    EXPECT_EQ(serialSent(), (std::vector<ByteVector>{Bytes("01 04 00 42 02 BB")}));
    EXPECT_EQ(transport.sent().size(), 1u);
    EXPECT_EQ(zwaveEvents(), (std::vector<RecordedEvent>{{Event::ZwaveProgress, 8, 1}}));
}

TEST_F(ZwaveLinkTest, DestroyingTheLinkStopsItsWorker) {
    auto other = std::make_unique<ZwaveLink>(device, FastTiming());
    other->StoreScene(3, std::vector<SceneCommand>{{240, 200}});
    ASSERT_TRUE(other->RunScene(3));
    other.reset();  // joins; the test would hang here otherwise
    SUCCEED();
}

}  // namespace
}  // namespace dsptuner
