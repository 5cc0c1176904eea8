// The Z-Wave link end to end: ZwaveLink on the real transports against the simulated processor's
// Z-Wave controller, over loopback TCP and over the in-process HID backend.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "core/common/Trace.h"
#include "core/home/NodeInclusion.h"
#include "core/home/ZwaveLink.h"
#include "core/model/ParamWrites.h"
#include "integration/sync_rig.h"
#include "sim/SimZwaveController.h"

using namespace synctest;

namespace {

using test::RecordedEvent;

// The trace sink is a plain function without a context, so the captured lines live in globals. The
// lock lets link threads write while a test reads.
std::mutex g_traceMutex;
// Nothing empties this list, so Traced also finds lines that an earlier test in the same process
// captured.
std::vector<std::string> g_traces;

void CaptureTrace(const std::string& line) {
    std::lock_guard lock(g_traceMutex);
    g_traces.push_back(line);
}

bool Traced(const std::string& text) {
    std::lock_guard lock(g_traceMutex);
    return std::any_of(g_traces.begin(), g_traces.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

// Waits that only slow a passing test are cut to zero, while the limits on missing answers stay
// long enough for a busy machine.
ZwaveTiming TestTiming() {
    ZwaveTiming t;
    t.ackDelay = 0ms;
    t.commandWait = 3000ms;
    t.nodeListWait = 1500ms;
    t.setDefaultWait = 1000ms;
    t.endDelay = 0ms;
    t.sceneSecond = 50ms;  // a scene's "wait N seconds" takes N x 50 ms here
    return t;
}

// Records every event, and what the PC's mirror held when a read-all or reset reported its end.
class SnapshotSink : public EventSink {
public:
    // The copy is taken on the posting thread and before the event is recorded, so a test that
    // sees the end event also finds the copy filled. It calls back into the link from within the
    // link's own post.
    void post(Event event, int w, int l) override {
        // The pointer is null before SetUp has built the link and again once TearDown has begun.
        if (event == Event::ZwaveProgress && w == 8 && zwave != nullptr) {
            std::lock_guard lock(mutex);
            atEnd = zwave->image();
            socketsAtEnd = zwave->sockets();
        }
        events.post(event, w, l);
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
    // Searches all that was recorded since the last clear, so an event from before the call counts
    // too. Tests that need a fresh one clear the events first.
    bool waitFor(const RecordedEvent& wanted, std::chrono::milliseconds timeout = 5s) const {
        return WaitUntil(
            [&] {
                const auto all = events.events();
                return std::find(all.begin(), all.end(), wanted) != all.end();
            },
            timeout);
    }

    ZwaveLink* zwave = nullptr;
    test::RecordingEventSink events;
    // Guards atEnd and socketsAtEnd, which the posting thread writes; the recorded events are kept
    // apart in `events`.
    std::mutex mutex;
    ZwaveImage atEnd;
    std::vector<int> socketsAtEnd;
};

// The rig supplies the link and the processor, `controller` is the simulated Z-Wave side, and
// `zwave` is the PC side under test. Every test runs once per link kind, and checks usually
// compare the PC's mirror with the simulator's own memory.
class ZwaveSim : public ::testing::TestWithParam<LinkKind> {
protected:
    void SetUp() override {
        rig = std::make_unique<Rig>(GetParam());
        rig->device.tcpMode = GetParam() == LinkKind::Tcp;
        // From here on the device posts to `sink` and no longer to the rig's own recorder.
        // Rig::readAll and writeAll wait on that recorder, so tests here wait with waitIdle
        // instead.
        rig->device.setEvents(&sink);
        controller = sim::InstallSimZwaveController(rig->processor);
        zwave = std::make_unique<ZwaveLink>(rig->device, TestTiming());
        // Set before connecting, so no end event can pass without its snapshot.
        sink.zwave = zwave.get();
        ASSERT_TRUE(rig->connect());
    }
    void TearDown() override {
        // Cleared first, so an event posted while the link is torn down does not read from it. The
        // link then goes before the rig, whose device it refers to.
        sink.zwave = nullptr;
        zwave.reset();
        rig.reset();
    }

    ZwaveOutcome readAll() {
        EXPECT_TRUE(zwave->StartZwaveReadAll());
        // lastOutcome speaks of this read-all only once the worker is idle.
        EXPECT_TRUE(zwave->waitIdle(20s));
        return zwave->lastOutcome();
    }
    // Drives an add or remove to its end, pressing the socket's button when asked (`press`
    // node id; -1: leave the pressing to the simulator's own delay).
    NodeInclusion::Step drive(NodeInclusion& inclusion, int press) {
        size_t seen = sink.events.events().size();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto all = sink.events.events();
            for (; seen < all.size(); ++seen) {
                if (all[seen].event != Event::ZwaveEvent) {
                    continue;
                }
                // The events are fed in the order they were posted, on the test's thread, and only
                // ZwaveEvent ones: the inclusion moves on by the controller's reports alone.
                const auto step = inclusion.onEvent(all[seen].w, all[seen].l);
                if (step == NodeInclusion::Step::PressButton && press >= 0) {
                    // A socket being added has no id yet, so its press is made as node 0; in the
                    // other phases the press comes from the node the caller named.
                    controller->pressButton(
                        inclusion.phase() == NodeInclusion::Phase::Adding ? 0 : press);
                }
                if (inclusion.phase() == NodeInclusion::Phase::Finished) {
                    return step;
                }
            }
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "the inclusion did not finish";
        return NodeInclusion::Step::None;
    }
    sim::HomeMemory simMemory() const { return rig->processor.homeMemory(); }
    std::vector<SceneCommand> simScene(int s) const {
        const sim::HomeMemory m = simMemory();
        // The span has a fixed extent, so the literal 56 must equal kSceneRecordSize. The decoded
        // commands are returned by value and outlive the local memory copy.
        return DecodeScene(
            std::span<const uint8_t, kSceneRecordSize>(m.data() + SceneRecordAddress(s), 56));
    }

    // Declared before the rig and so destroyed after it, because the device keeps a pointer to it.
    SnapshotSink sink;
    std::unique_ptr<Rig> rig;
    // A plain pointer, not owned here; it is used only while the rig lives.
    sim::SimZwaveController* controller = nullptr;
    std::unique_ptr<ZwaveLink> zwave;
};

TEST_P(ZwaveSim, ReadAllFetchesNodesAndScenesBeforeItReportsTheEnd) {
    EXPECT_EQ(readAll(), ZwaveOutcome::Completed);
    EXPECT_TRUE(zwave->synchronised());
    EXPECT_TRUE(rig->device.queuedMode);

    // The first request is the node list, exactly as it travels on each link.
    const auto log = rig->processor.log();
    ASSERT_FALSE(log.empty());
    if (GetParam() == LinkKind::Tcp) {
        EXPECT_EQ(log[0].channel, 0x80);
        // The last byte is the frame's checksum: FF xor 03 xor 00 xor 02 gives FE.
        EXPECT_EQ(log[0].message, test::Bytes("01 03 00 02 FE"));
    } else {
        // Over USB the same five frame bytes follow three leading ones, and the report is filled
        // up with zeros to 61 bytes.
        Bytes report = test::Bytes("02 12 05 01 03 00 02 FE");
        report.resize(61, 0);
        EXPECT_EQ(rig->hid->writtenReports().at(0), report);
    }

    // Nodes 1..4 exist; 2, 3 and 4 are sockets, and their records and the scenes are mirrored.
    EXPECT_EQ(zwave->sockets(), (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(zwave->nodeExists(kControllerNodeId));
    EXPECT_EQ(zwave->nodeRecord(3), (NodeRecord{2, u"Dimmer 1"}));
    const sim::HomeMemory memory = simMemory();
    const ZwaveImage image = zwave->image();
    for (int id : {2, 3, 4}) {
        EXPECT_TRUE(std::equal(image.nodeRecordBytes(id).begin(), image.nodeRecordBytes(id).end(),
                               memory.begin() + NodeRecordAddress(id)));
    }
    EXPECT_TRUE(std::equal(image.bytes.begin() + kSceneBase, image.bytes.end(),
                           memory.begin() + kSceneBase));

    // Three node records and six scenes were asked for, each once; the end was reported after
    // the last answer had landed.
    int reads = 0;
    // Adds 1 for each request with command 20, so the total is 3 records + 6 scenes = 9. A
    // repeated or forgotten request would change it.
    for (const auto& entry : log) {
        reads += entry.command() == 20;
    }
    EXPECT_EQ(reads, 9);
    std::lock_guard lock(sink.mutex);
    // If the end had been reported early, the snapshot would lack the answers that came after it.
    EXPECT_EQ(sink.atEnd.bytes, image.bytes);
    EXPECT_EQ(sink.socketsAtEnd, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(sink.zwaveEvents().back(), (RecordedEvent{Event::ZwaveProgress, 8, 0}));
}

TEST_P(ZwaveSim, LevelCommandsReachTheSocketsAndTheirCallbacksComeBack) {
    ASSERT_EQ(readAll(), ZwaveOutcome::Completed);

    // Two level commands back to back in queued mode: both go out.
    zwave->SetNodeLevel(2, 255);
    zwave->SetNodeLevel(3, 60);
    // The node is in the upper 16 bits and its level in the lower: 3 << 16 | 60 is 196668.
    EXPECT_TRUE(sink.waitFor({Event::ZwaveEvent, 4, 3 << 16 | 60}));  // the dimmer reports
    EXPECT_TRUE(WaitUntil([&] { return controller->nodeLevel(2) == 255; }, 5s));
    EXPECT_EQ(controller->nodeLevel(3), 60);
    EXPECT_EQ(zwave->nodeTable()[3].level, 60);

    // A remote key: callback 0x44, and the command is done only when the node reports.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto e = sink.zwaveEvents();
            // Both callbacks must be in before the key is sent, so the later checks concern the
            // key command alone. A zero lower half means the command went through.
            return std::count(e.begin(), e.end(),
                              RecordedEvent{Event::ZwaveEvent, 0x13, kLevelCallbackId << 16}) == 2;
        },
        5s));
    // 130 is not a brightness but remote key 2, as 129 is key 1 in the scene test. The node
    // reports 6 for either key.
    zwave->SetNodeLevel(4, 130);
    EXPECT_TRUE(sink.waitFor({Event::ZwaveEvent, 0x13, kKeyCallbackId << 16}));
    EXPECT_TRUE(sink.waitFor({Event::ZwaveEvent, 4, 4 << 16 | 6}));  // key 2 sent
    EXPECT_TRUE(zwave->commandDone());

    // Every frame of the controller was acknowledged, none refused.
    const auto handshakes = controller->handshakes();
    EXPECT_FALSE(handshakes.empty());
    // 0x15 is NAK: the PC must not have refused a single frame.
    EXPECT_EQ(std::count(handshakes.begin(), handshakes.end(), 0x15), 0);
}

TEST_P(ZwaveSim, SceneRunsToItsEnd) {
    ASSERT_EQ(readAll(), ZwaveOutcome::Completed);
    // {240, 1} is a pause of one scene second, 50 ms with the test's timing, and {4, 129} presses
    // key 1 of node 4.
    const std::vector<SceneCommand> scene = {{2, 255}, {3, 30}, {240, 1}, {4, 129}, {254, 0}};
    ASSERT_GT(zwave->StoreScene(1, scene), 0);
    // The stored scene must have landed in the processor before the events are cleared and the run
    // begins.
    ASSERT_TRUE(WaitUntil([&] { return simScene(1) == scene; }, 5s));

    // Cleared so that the first event below is the start of this run and not a leftover of the
    // read-all.
    sink.events.clear();
    ASSERT_TRUE(zwave->RunScene(1));
    EXPECT_FALSE(zwave->RunScene(1));  // one at a time
    ASSERT_TRUE(zwave->waitIdle(20s));
    EXPECT_EQ(zwave->lastOutcome(), ZwaveOutcome::Completed);
    EXPECT_EQ(controller->nodeLevel(2), 255);
    EXPECT_EQ(controller->nodeLevel(3), 30);
    const auto events = sink.zwaveEvents();
    ASSERT_GE(events.size(), 2u);
    // A scene reports progress 1 twice, with 0 at its start and 1 at its end.
    EXPECT_EQ(events.front(), (RecordedEvent{Event::ZwaveProgress, 1, 0}));
    EXPECT_EQ(events.back(), (RecordedEvent{Event::ZwaveProgress, 1, 1}));
    EXPECT_TRUE(sink.waitFor({Event::ZwaveEvent, 4, 4 << 16 | 6}));  // key 1 was sent
}

TEST_P(ZwaveSim, SceneStoppedHalfWayLeavesTheRestUndone) {
    ASSERT_EQ(readAll(), ZwaveOutcome::Completed);
    // The pause lasts 200 x 50 ms = 10 s, so the stop arrives well before node 3 would get its
    // level.
    zwave->StoreScene(2, std::vector<SceneCommand>{{2, 255}, {240, 200}, {3, 77}});
    ASSERT_TRUE(zwave->RunScene(2));
    ASSERT_TRUE(WaitUntil([&] { return controller->nodeLevel(2) == 255; }, 5s));
    zwave->stopWorker();
    // Read without waiting, so stopWorker has to return with the worker already ended.
    EXPECT_EQ(zwave->lastOutcome(), ZwaveOutcome::Stopped);
    EXPECT_TRUE(sink.waitFor({Event::ZwaveProgress, 1, 1}));
    EXPECT_NE(controller->nodeLevel(3), 77);
    // Free for the next one.
    EXPECT_TRUE(zwave->RunScene(3));
    EXPECT_TRUE(zwave->waitIdle(20s));
}

TEST_P(ZwaveSim, SceneEndsWhenTheLinkCloses) {
    zwave->StoreScene(2, std::vector<SceneCommand>{{240, 200}});
    ASSERT_TRUE(zwave->RunScene(2));
    // The link may close only once the scene is running; otherwise the test would not reach the
    // pause.
    ASSERT_TRUE(sink.waitFor({Event::ZwaveProgress, 1, 0}));
    rig->disconnect(false);
    // The pause would take 10 s, so going idle within 5 s shows that the lost link ended the scene
    // and not the pause running out.
    EXPECT_TRUE(zwave->waitIdle(5s));
    EXPECT_EQ(zwave->lastOutcome(), ZwaveOutcome::LinkLost);
    EXPECT_TRUE(sink.waitFor({Event::ZwaveProgress, 1, 1}));
}

TEST_P(ZwaveSim, AddWithTemplateThenRemove) {
    ASSERT_EQ(readAll(), ZwaveOutcome::Completed);
    NodeInclusion inclusion(*zwave);

    // Adding: a removal first (the socket in hand belongs to no network: node 0), then the add.
    controller->setPressAfter(20ms);
    ASSERT_TRUE(inclusion.beginAdd({2, u"Lamp"}));
    // With -1 the test presses nothing: the simulator presses 20 ms after it is asked, for the
    // removal and again for the add.
    EXPECT_EQ(drive(inclusion, -1), NodeInclusion::Step::Added);
    const int added = inclusion.node();
    EXPECT_EQ(added, 5);
    EXPECT_TRUE(zwave->nodeExists(added));
    EXPECT_EQ(zwave->nodeRecord(added), (NodeRecord{2, u"Lamp"}));
    const NodeRecordBytes expected = EncodeNodeRecord({2, u"Lamp"});
    // The template's record travels to the processor on its own, so it may land a little after the
    // step says Added.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto m = simMemory();
            return std::equal(expected.begin(), expected.end(),
                              m.begin() + NodeRecordAddress(added));
        },
        5s));
    // The controller was told to end the inclusion.
    EXPECT_TRUE(WaitUntil([&] { return !controller->adding() && !controller->removing(); }, 5s));

    // Removing the socket just added, its button pressed by the test.
    controller->setPressAfter(0ms);
    ASSERT_TRUE(inclusion.beginRemove());
    // Automatic pressing is off by now, so the press has to come from the new node itself.
    EXPECT_EQ(drive(inclusion, added), NodeInclusion::Step::Removed);
    EXPECT_EQ(inclusion.node(), added);
    EXPECT_FALSE(zwave->nodeExists(added));
    EXPECT_TRUE(WaitUntil([&] { return !controller->removing(); }, 5s));
    // -1 is the level of a node the controller does not know.
    EXPECT_EQ(controller->nodeLevel(added), -1);
}

TEST_P(ZwaveSim, FailedInclusionIsEndedOnTheController) {
    ASSERT_EQ(readAll(), ZwaveOutcome::Completed);
    sim::SimZwaveFaults faults;
    faults.failStatus = 1;
    controller->setFaults(faults);
    NodeInclusion inclusion(*zwave);
    ASSERT_TRUE(inclusion.beginRemove());
    EXPECT_EQ(drive(inclusion, 2), NodeInclusion::Step::RemoveFailed);
    // A failure must also take the controller out of its removing state, or it would go on waiting
    // for a button.
    EXPECT_TRUE(WaitUntil([&] { return !controller->removing(); }, 5s));
    // The removal failed, so the PC must keep the node.
    EXPECT_TRUE(zwave->nodeExists(2));
}

TEST_P(ZwaveSim, ResetWithTheControllersConfirmation) {
    ASSERT_EQ(readAll(), ZwaveOutcome::Completed);
    sink.events.clear();
    ASSERT_TRUE(zwave->StartZwaveReset());
    ASSERT_TRUE(zwave->waitIdle(20s));
    EXPECT_EQ(zwave->lastOutcome(), ZwaveOutcome::Completed);
    EXPECT_TRUE(sink.waitFor({Event::ZwaveEvent, 0x42, 0}));
    // A reset ends with the same event as a read-all: progress 8, with 0 for success.
    EXPECT_EQ(sink.zwaveEvents().back(), (RecordedEvent{Event::ZwaveProgress, 8, 0}));
    for (int s = 0; s < kSceneCount; ++s) {
        // The scenes must be gone on both sides, in the processor's memory and in the PC's mirror.
        EXPECT_TRUE(simScene(s).empty()) << s;
        EXPECT_TRUE(zwave->scene(s).empty()) << s;
    }
    EXPECT_TRUE(zwave->sockets().empty());
    // A reset removes the sockets but not the controller's own node.
    EXPECT_TRUE(zwave->nodeExists(kControllerNodeId));
    EXPECT_TRUE(rig->device.queuedMode);
}

TEST_P(ZwaveSim, ResetWithoutConfirmationKeepsTheScenes) {
    ASSERT_EQ(readAll(), ZwaveOutcome::Completed);
    const auto scenesBefore = zwave->image();
    sim::SimZwaveFaults faults;
    faults.noCallback = true;
    controller->setFaults(faults);
    sink.events.clear();
    ASSERT_TRUE(zwave->StartZwaveReset());
    ASSERT_TRUE(zwave->waitIdle(20s));
    // The controller stays silent, so this outcome comes when setDefaultWait, 1000 ms here, has
    // run out.
    EXPECT_EQ(zwave->lastOutcome(), ZwaveOutcome::NotConfirmed);
    EXPECT_EQ(sink.zwaveEvents().back(), (RecordedEvent{Event::ZwaveProgress, 8, 1}));
    const sim::HomeMemory defaults = sim::SimDefaultHomeMemory();
    EXPECT_EQ(simMemory(), defaults);
    // Without the confirmation the PC may not assume that the scenes are gone, so its mirror must
    // stay as it was.
    EXPECT_EQ(zwave->image().bytes, scenesBefore.bytes);
    // The log reaches back to before the reset, so the read-all must not have sent command 19
    // either.
    for (const auto& entry : rig->processor.log()) {
        EXPECT_NE(entry.command(), 19);
    }
}

TEST_P(ZwaveSim, ControllerFaultsAreNeverTakenForAnswers) {
    struct Case {
        const char* name;
        sim::SimZwaveFaults faults;
        uint8_t pcHandshake;  // what the PC answers the controller's frames with; 0: nothing
    };
    sim::SimZwaveFaults badChecksum;
    badChecksum.badChecksum = true;
    sim::SimZwaveFaults nak;
    nak.ackByte = 0x15;
    sim::SimZwaveFaults can;
    can.ackByte = 0x18;
    const Case cases[] = {
        {"bad checksum", badChecksum, 0x15},
        {"NAK instead of ACK", nak, 0},
        {"CAN instead of ACK", can, 0},
    };
    // The cases share one link and no read-all succeeds before or between them, so the mirror must
    // still be empty after each one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->setFaults(c.faults);
        // The handshakes pile up over the cases; only those from this position on belong to the
        // present one.
        const size_t before = controller->handshakes().size();
        EXPECT_EQ(readAll(), ZwaveOutcome::NoNodeList);
        EXPECT_FALSE(zwave->synchronised());
        EXPECT_TRUE(zwave->sockets().empty());
        const auto handshakes = controller->handshakes();
        if (c.pcHandshake == 0) {
            EXPECT_EQ(handshakes.size(), before);
        } else {
            // all_of holds for an empty range, so this check makes sure there is something to look
            // at.
            ASSERT_GT(handshakes.size(), before);
            EXPECT_TRUE(std::all_of(handshakes.begin() + before, handshakes.end(),
                                    [&](uint8_t b) { return b == c.pcHandshake; }));
        }
    }
}

TEST_P(ZwaveSim, FailingCallbackEndsTheCommandAtOnce) {
    ASSERT_EQ(readAll(), ZwaveOutcome::Completed);
    sim::SimZwaveFaults faults;
    faults.failStatus = 2;
    controller->setFaults(faults);
    zwave->StoreScene(0, std::vector<SceneCommand>{{2, 255}, {3, 50}});
    sink.events.clear();
    // Tracing is captured only around the scene and switched off before the checks.
    SetTraceSink(CaptureTrace);
    ASSERT_TRUE(zwave->RunScene(0));
    ASSERT_TRUE(zwave->waitIdle(20s));
    SetTraceSink(nullptr);
    // This line would mean that a command had waited for its time-out instead of ending on the
    // failed callback.
    EXPECT_FALSE(Traced("ZWAVE_LoadMode Time out!"));
    // Both commands failed and were reported so; neither was left to the scene's wait.
    const auto events = sink.zwaveEvents();
    // The lower half is 1 for a failed command although the controller's status was 2. Two such
    // events show that the scene went on after its first failure.
    EXPECT_EQ(std::count(events.begin(), events.end(),
                         RecordedEvent{Event::ZwaveEvent, 0x13, kLevelCallbackId << 16 | 1}),
              2);
}

// The home window's memory read and a parameter read-all asked for at the same moment: one runs
// after the other, never interleaved; an edit made meanwhile neither waits nor is lost; and the
// link ends ready for everyday editing (queued sending, meters polled), whichever ended last.
TEST_P(ZwaveSim, AMemoryReadOverlappingAReadAllLeavesTheLinkReadyForEditing) {
    // Emptied so that the command log checked at the end holds only what this test caused.
    rig->processor.clearLog();
    ASSERT_TRUE(zwave->StartZwaveReadAll());
    ASSERT_TRUE(rig->engine->startReadAll());
    // The edit must fall while a transfer is under way, or it would prove nothing about
    // overlapping.
    ASSERT_TRUE(WaitUntil([&] { return rig->device.scheduler.busy(); }, 5s));
    ASSERT_TRUE(dsptuner::SetParam(rig->device, 1, 14, 41));
    EXPECT_TRUE(zwave->waitIdle(30s));
    EXPECT_TRUE(rig->engine->waitIdle(30s));
    EXPECT_EQ(zwave->lastOutcome(), ZwaveOutcome::Completed);
    EXPECT_EQ(rig->engine->lastOutcome(), SyncOutcome::Completed);
    EXPECT_TRUE(rig->device.queuedMode);
    EXPECT_TRUE(rig->device.statusPollAllowed);
    // The read-all replaces the mirror's values, so an edit made before its end could be
    // overwritten; 41 must survive.
    EXPECT_EQ(rig->model().value(1, 14), 41.0);
    ASSERT_TRUE(rig->processor.waitForCommand(9, 5s));
    // The two transfers' requests never interleave: the block reads form one run.
    const Bytes commands = rig->commands();
    const auto first = std::find(commands.begin(), commands.end(), 48);
    // base() of the reverse hit is one past the last block read. The span from first to last holds
    // nothing else exactly when its count of 48 equals its length; one foreign request among 63
    // reads would give 63 against 64.
    const auto last = std::find(commands.rbegin(), commands.rend(), 48).base();
    EXPECT_EQ(std::count(first, last, 48), last - first);
}

INSTANTIATE_TEST_SUITE_P(Links, ZwaveSim, ::testing::Values(LinkKind::Tcp, LinkKind::Usb),
                         [](const auto& info) { return LinkName(info.param); });

}  // namespace
