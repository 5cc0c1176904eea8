// The zwave commands run in process against the simulated processor and its Z-Wave controller on
// loopback TCP: what they print, what reaches the controller, and how failures end.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "core/home/ZwaveImage.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"
#include "sim/SimZwaveController.h"

namespace dsptuner::cli {
namespace {

using namespace std::chrono_literals;

struct Result {
    int status;
    std::string out;
    std::string err;
};

// The fixture holds one simulated processor, the Z-Wave controller installed in it and a TCP host
// that serves it. Tests run commands through cli() and then look at both ends: the printed text,
// and the processor's memory or the controller's node levels.
class CliZwave : public ::testing::Test {
protected:
    void SetUp() override { start(true); }

    // Builds the whole simulation afresh, so a test can call it again to replace what SetUp made.
    // The old host goes first because it was built on the processor that is about to be replaced.
    // An ASSERT in here leaves just this function, not a test body that called it.
    void start(bool withController) {
        host.reset();
        sim::SimProcessorOptions options;
        // No learn delay and a button press after 20 ms keep add and remove quick, with nobody at
        // the socket.
        options.learnDelay = 0ms;
        processor = std::make_unique<sim::SimProcessor>(options);
        if (withController) {
            sim::SimZwaveOptions zwave;
            zwave.pressAfter = 20ms;
            controller = sim::InstallSimZwaveController(*processor, zwave);
        }
        sim::SimHostOptions hostOptions;
        // Port 0 lets the system pick a free port, which cli() then asks the host for.
        hostOptions.port = 0;
        host = std::make_unique<sim::SimTcpHost>(*processor, hostOptions);
        std::string error;
        ASSERT_TRUE(host->start(&error)) << error;
    }

    // Runs one command line as a user would type it, with the simulated host's address put in
    // front, so tests pass just the command and its own options. The wait is an EXPECT because
    // googletest's ASSERT macros need a function that returns void.
    Result cli(std::vector<std::string> args) {
        // One client at a time: the host must have seen the previous command leave.
        EXPECT_TRUE(host->waitForClient(false, 5000ms));
        args.insert(args.begin(), {"--tcp", "127.0.0.1:" + std::to_string(host->port())});
        // The views point into the strings of args, so they are made after the insert, which may
        // move those strings.
        const std::vector<std::string_view> views(args.begin(), args.end());
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunCli(views, out, err);
        return {status, out.str(), err.str()};
    }

    // Reads a scene back from a copy of the processor's memory. The span has a fixed size, so
    // exactly one record is decoded, and the returned vector does not depend on the copy.
    std::vector<SceneCommand> simScene(int s) const {
        const sim::HomeMemory m = processor->homeMemory();
        return DecodeScene(std::span<const uint8_t, kSceneRecordSize>(
            m.data() + SceneRecordAddress(s), kSceneRecordSize));
    }
    // Writes a scene as pairs of target and value. The record is zeroed first, so a short list is
    // followed by target 0, which ends the scene. The bytes must fit in kSceneRecordSize, as the
    // copy does not check their number.
    void setSimScene(int s, const std::vector<uint8_t>& bytes) {
        sim::HomeMemory m = processor->homeMemory();
        std::fill_n(m.begin() + SceneRecordAddress(s), kSceneRecordSize, 0);
        std::copy(bytes.begin(), bytes.end(), m.begin() + SceneRecordAddress(s));
        processor->setHomeMemory(m);
    }

    std::unique_ptr<sim::SimProcessor> processor;
    sim::SimZwaveController* controller = nullptr;
    // Declared after processor so that it is destroyed before it: the host was built with a
    // reference to the processor.
    std::unique_ptr<sim::SimTcpHost> host;
};

// The table shows a kind by name, the JSON by number and name: 1 is Switch and 2 is Knob. The
// exact comparison also fixes column widths and key order for scripts that read them.
TEST_F(CliZwave, NodesListsTheSockets) {
    const Result r = cli({"zwave", "nodes"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.out,
              "Node  Kind    Name\n"
              "2     Switch  Switch 1\n"
              "3     Knob    Dimmer 1\n"
              "4     Switch  IR remote\n");
    const Result json = cli({"--json", "zwave", "nodes"});
    ASSERT_EQ(json.status, kExitSuccess) << json.err;
    EXPECT_EQ(json.out,
              "{\"nodes\":[{\"id\":2,\"kind\":1,\"kindName\":\"Switch\",\"name\":\"Switch 1\"},"
              "{\"id\":3,\"kind\":2,\"kindName\":\"Knob\",\"name\":\"Dimmer 1\"},"
              "{\"id\":4,\"kind\":1,\"kindName\":\"Switch\",\"name\":\"IR remote\"}]}\n");
}

TEST_F(CliZwave, SceneShowEndsAtTheFirstEmptyTarget) {
    // The scene is called Karaoke, so the lower-case spelling shows that case does not count.
    // Below, scenes are also found by number ("0") and by exact name ("Movie").
    const Result karaoke = cli({"zwave", "scene", "show", "karaoke"});
    ASSERT_EQ(karaoke.status, kExitSuccess) << karaoke.err;
    EXPECT_EQ(karaoke.out,
              "Scene 2 (Karaoke, K歌): 4 commands\n"
              "  1. Switch 1 (node 2): on\n"
              "  2. Dimmer 1 (node 3): maximum\n"
              "  3. wait 1 s\n"
              "  4. IR remote (node 4): send remote key 2\n");

    // First target 0: nothing, whatever follows. Then a target that is no socket and a node
    // that is not in the network.
    setSimScene(0, {0, 0, 2, 255});
    // Three pairs: 233 is no socket, 9 at 50 is a node outside the network, and 254 is an HDMI
    // operation. All three are listed, as their targets are not 0; the zero after them ends the
    // list.
    setSimScene(1, {233, 5, 9, 50, 254, 0});
    Result r = cli({"zwave", "scene", "show", "0"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, "Scene 0 (TV, 电视): 0 commands\n");
    r = cli({"--json", "zwave", "scene", "show", "Movie"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.out,
              "{\"scene\":1,\"name\":\"Movie\",\"commands\":["
              "{\"target\":233,\"value\":5,\"kind\":\"invalid\",\"text\":\"target 233 is no "
              "socket: skipped when run\"},"
              "{\"target\":9,\"value\":50,\"kind\":\"level\",\"text\":\"node 9 (not in the "
              "network: skipped): level 50%\"},"
              "{\"target\":254,\"value\":0,\"kind\":\"hdmi\",\"text\":\"HDMI operation "
              "(nothing is sent)\"}]}\n");
}

TEST_F(CliZwave, LevelCommandsReachTheSocket) {
    Result r = cli({"zwave", "level", "3", "40"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, "Dimmer 1 (node 3): level 40%\n");
    EXPECT_EQ(controller->nodeLevel(3), 40);

    // "on" is sent as 255 and "off" as 0. The level is read from the controller as well, so the
    // printed text alone cannot pass the test.
    r = cli({"--json", "zwave", "on", "2"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, "{\"node\":2,\"name\":\"Switch 1\",\"value\":255,\"confirmed\":true}\n");
    EXPECT_EQ(controller->nodeLevel(2), 255);
    r = cli({"zwave", "off", "2"});
    EXPECT_EQ(r.out, "Switch 1 (node 2): off\n");
    EXPECT_EQ(controller->nodeLevel(2), 0);

    // 7 is a possible node number but not in this network. That takes a look at the processor's
    // list, hence a failure with the known sockets named, not a usage error as for 1 or 233 in the
    // next test.
    r = cli({"zwave", "on", "7"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, "dsptuner-cli: zwave on: there is no socket 7 (sockets: 2, 3, 4)\n");

    sim::SimZwaveFaults faults;
    faults.failStatus = 1;
    controller->setFaults(faults);
    r = cli({"zwave", "on", "2"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_NE(r.err.find("set timeout"), std::string::npos) << r.err;
}

TEST_F(CliZwave, WrongArgumentsAreUsageErrors) {
    // Several cases sit just past a limit: level 100 (a dimmer's maximum is 99), scene 6 (they run
    // from 0 to 5), and a name of 12 characters where 11 fit. "TVs" shows that a scene name must
    // match as a whole.
    const std::vector<std::vector<std::string>> cases = {
        {"zwave", "level", "3", "100"},
        {"zwave", "level", "3"},
        {"zwave", "on", "1"},
        {"zwave", "on", "233"},
        {"zwave", "off", "x"},
        {"zwave", "scene", "show", "6"},
        {"zwave", "scene", "run", "TVs"},
        {"zwave", "scene"},
        {"zwave"},
        {"zwave", "reset"},
        {"zwave", "add", "--kind", "lamp"},
        {"zwave", "add", "--name", "twelve chars"},
        {"zwave", "add", "--name", ""},
    };
    // Start from an empty log, so that anything found in it afterwards comes from these cases.
    processor->clearLog();
    for (const auto& args : cases) {
        const Result r = cli(args);
        EXPECT_EQ(r.status, kExitUsage) << args.back() << ": " << r.err;
    }
    // Refused before anything reached the processor.
    EXPECT_TRUE(processor->log().empty());
    EXPECT_NE(cli({"zwave", "scene"}).err.find("show, run"), std::string::npos);
    EXPECT_NE(cli({"zwave", "add", "--name", "twelve chars"}).err.find("at most 11 characters"),
              std::string::npos);
}

TEST_F(CliZwave, SceneRunReportsEveryCommand) {
    Result r = cli({"zwave", "scene", "run", "PowerON"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, "Scene 4 (PowerON) ran: 2 of 2 socket commands confirmed\n");
    // The scene turns the switch on (255) and the dimmer to its maximum, which is 99.
    EXPECT_EQ(controller->nodeLevel(2), 255);
    EXPECT_EQ(controller->nodeLevel(3), 99);

    sim::SimZwaveFaults faults;
    faults.failStatus = 2;
    controller->setFaults(faults);
    // The scene is chosen by number this time. All three commands count as failed, so the run does
    // not stop at the first failure, and the JSON is printed although the status reports one.
    r = cli({"--json", "zwave", "scene", "run", "5"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.out,
              "{\"scene\":5,\"name\":\"PowerOFF\",\"commands\":3,\"confirmed\":0,\"failed\":3,"
              "\"timedOut\":0}\n");
    EXPECT_NE(r.err.find("3 of 3 socket commands of the scene failed"), std::string::npos);
}

TEST_F(CliZwave, AddThenRemove) {
    Result r = cli({"zwave", "add", "--kind", "dimmer", "--name", "台灯"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, "Added 台灯 (Knob) as node 5\n");
    EXPECT_NE(r.err.find("Press and hold 3 second (second confirmation)"), std::string::npos);
    // The host has taken everything the command sent once it saw the command leave: the new
    // socket's record, and the stop that ended the inclusion.
    ASSERT_TRUE(host->waitForClient(false, 5000ms));
    // The expected record is encoded from kind 2, which is what "dimmer" stands for and prints as
    // Knob, and from the name as UTF-16. It must lie at the address for node 5, the first number
    // after the existing 2, 3 and 4.
    const sim::HomeMemory m = processor->homeMemory();
    const NodeRecordBytes expected = EncodeNodeRecord({2, u"台灯"});
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m.begin() + NodeRecordAddress(5)));
    EXPECT_FALSE(controller->adding());

    r = cli({"zwave", "nodes"});
    EXPECT_NE(r.out.find("5     Knob    台灯\n"), std::string::npos) << r.out;

    // remove takes no node number: the socket whose button is pressed decides, and the command
    // reports which one it was.
    r = cli({"--json", "zwave", "remove"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, "{\"node\":5}\n");
    ASSERT_TRUE(host->waitForClient(false, 5000ms));
    EXPECT_FALSE(controller->removing());

    // Without a name the first free proposal is taken.
    r = cli({"zwave", "add"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    // Node 5 is free again, but the new socket becomes 6: a removed number is not handed out at
    // once. Without --kind the socket is a Switch.
    EXPECT_EQ(r.out, "Added 开关1 (Switch) as node 6\n");
}

TEST_F(CliZwave, FailedRemovalEndsRemoveMode) {
    sim::SimZwaveFaults faults;
    faults.failStatus = 1;  // the press ends in status 7
    controller->setFaults(faults);
    const Result r = cli({"zwave", "remove"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_NE(r.err.find("Remove failed,please retry"), std::string::npos) << r.err;
    ASSERT_TRUE(host->waitForClient(false, 5000ms));
    // Even when the removal fails, the command has to end remove mode before it leaves; otherwise
    // the controller would go on waiting for a socket to remove.
    EXPECT_FALSE(controller->removing());
}

TEST_F(CliZwave, ResetNeedsTheControllersWord) {
    sim::SimZwaveFaults faults;
    faults.noCallback = true;
    controller->setFaults(faults);
    Result r = cli({"zwave", "reset", "--yes"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_NE(r.err.find("did not confirm the reset"), std::string::npos) << r.err;
    // Without the controller's confirmation the stored sockets and scenes must stay as they were,
    // or the processor would forget sockets that the controller still knows.
    EXPECT_EQ(processor->homeMemory(), sim::SimDefaultHomeMemory());

    // Default faults mean none, so the same command now gets its confirmation and clears the
    // scenes.
    controller->setFaults({});
    r = cli({"zwave", "reset", "--yes"});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, "The Z-Wave controller was reset: 0 sockets, six empty scenes\n");
    for (int s = 0; s < kSceneCount; ++s) {
        EXPECT_TRUE(simScene(s).empty()) << s;
    }
}

TEST_F(CliZwave, ProcessorWithoutAControllerFails) {
    // Replaces the simulation from SetUp with a processor that has no controller behind it.
    start(false);
    const Result r = cli({"zwave", "nodes"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_NE(r.err.find("同步失败！可能智能模块未就绪，请稍等片刻重试！"), std::string::npos)
        << r.err;
    // The request did reach the processor, so the failure above comes from the missing controller
    // and not from the connection.
    EXPECT_TRUE(processor->waitForCommand(138, 3000ms));
}

}  // namespace
}  // namespace dsptuner::cli
