// venue as a command: the file's own operations (list, add, remove), its errors with the line,
// and a venue operation on five simulated rooms (one faulty) with its exit status, per-room
// JSON and progress lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/RunInProcess.h"
#include "sim/SimVenue.h"

namespace dsptuner::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using clitest::Cli;
using clitest::Result;

// Every test works in a directory of its own, named after the process id and the test, so that
// test processes running in parallel do not share a venue file. SetUp makes the directory but not
// venue.json: the first "add" on a path with no file must succeed, and the tests build on that.
class CliVenue : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("cli_venue_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a directory left by an earlier run may exist; rooms in
        // it would break the checks on what "list" prints.
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = (dir / "venue.json").string();
    }
    void TearDown() override {
        // The simulated rooms go before the files. The error_code overload keeps a failed delete
        // from throwing out of TearDown.
        sims.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
    std::string file;
    std::unique_ptr<sim::SimVenue> sims;
};

TEST_F(CliVenue, AddListAndRemoveRooms) {
    Result r =
        Cli({"venue", file, "add", "Room 1", "192.168.1.21", "--tag", "floor 1", "--tag", "vip"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Cli({"venue", file, "add", "包厢 2", "192.168.1.22:30304"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A second room at the same address is refused, and the file keeps its two rooms.
    r = Cli({"venue", file, "add", "Room 3", "192.168.1.21:30303"});
    // Room 1 was stored without a port, yet the same host with :30303 clashes with it: addresses
    // are compared with the default port 30303 filled in, not as text.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("address of an earlier room"), std::string::npos) << r.err;
    r = Cli({"venue", file, "add", "Room/3", "192.168.1.23"});
    // A slash in a room name is a usage error (2), while a clash with the file's contents above is
    // a failure (1). Room names turn into file names, as in R1.mode in the last test.
    EXPECT_EQ(r.status, 2);

    r = Cli({"venue", file, "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Addresses are listed as they were typed, without the default port, and a room without tags
    // gets no brackets. The count of two also shows that both refused adds left nothing behind.
    EXPECT_EQ(r.out, "Room 1  192.168.1.21  [floor 1, vip]\n包厢 2  192.168.1.22:30304\n2 rooms\n");

    r = Cli({"venue", file, "remove", "Room 1"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Removing the same room again fails, so a script can tell that nothing was removed.
    r = Cli({"venue", file, "remove", "Room 1"});
    EXPECT_EQ(r.status, 1);
    r = Cli({"--json", "venue", file, "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    ASSERT_EQ(json["rooms"].size(), 1u);
    EXPECT_EQ(json["rooms"][0]["address"], "192.168.1.22:30304");
}

TEST_F(CliVenue, FileErrorsNameTheLineAndWrongCommandLinesAreUsageErrors) {
    std::ofstream(file) << "{\n  \"rooms\": [\n    {\"name\": \"A\", \"address\": \"1.2.3.4\"},\n"
                           "    {\"name\": \"A\", \"address\": \"1.2.3.5\"}\n  ]\n}\n";
    Result r = Cli({"venue", file, "info"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(file + ":4: a second room is named \"A\""), std::string::npos) << r.err;

    // The file still has its duplicate, which alone would give status 1. Status 2 shows that the
    // unknown operation takes precedence over the file's error.
    r = Cli({"venue", file, "frobnicate"});
    EXPECT_EQ(r.status, 2);
    // --tcp picks a single processor, while venue takes its targets from the file, so the two
    // cannot be combined.
    r = Cli({"--tcp", "127.0.0.1", "venue", file, "list"});
    EXPECT_EQ(r.status, 2);
}

TEST_F(CliVenue, AnOperationOnFiveRoomsWithOneFaulty) {
    sim::SimVenueOptions options;
    options.rooms = 5;
    options.portBase = 0;
    // Faulty rooms are counted from 1: room 3 here is R3, index 2 in the loops and JSON arrays
    // below.
    options.faulty = {3};
    options.host.closeAfterReplies = 3;
    sims = std::make_unique<sim::SimVenue>(options);
    std::string error;
    ASSERT_TRUE(sims->start(&error)) << error;
    // R1 and R2 are tagged "front", R3 to R5 "back". The faulty R3 is thus outside "front", which
    // the write-all below needs for its status 0.
    for (int i = 0; i < 5; ++i) {
        const Result r =
            Cli({"venue", file, "add", "R" + std::to_string(i + 1),
                 "127.0.0.1:" + std::to_string(sims->port(i)), "--tag", i < 2 ? "front" : "back"});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Two jobs for five rooms make the rooms take turns. The JSON must still list them in file
    // order, since the loop below finds the failed one by its index.
    Result r = Cli(
        {"--json", "venue", file, "read-all", "--out", (dir / "reads").string(), "--jobs", "2"});
    // One failed room is enough for status 1, but the JSON on stdout is still complete and covers
    // all five.
    EXPECT_EQ(r.status, 1) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    ASSERT_EQ(json["rooms"].size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(json["rooms"][i]["status"], i == 2 ? "failed" : "ok") << json["rooms"][i];
    }
    EXPECT_EQ(json["summary"]["ok"], 4);
    EXPECT_EQ(json["summary"]["failed"], 1);
    // Progress goes to stderr, which is why stdout parses as JSON above.
    EXPECT_NE(r.err.find("venue read-all: 5/5 done, 1 failed\n"), std::string::npos) << r.err;
    // Later steps use this file as their preset, so read-all has to run first.
    EXPECT_TRUE(fs::exists(dir / "reads" / "R1.mode"));

    // The rooms tagged "front" are both healthy: status 0.
    r = Cli({"venue", file, "write-all", (dir / "reads" / "R1.mode").string(), "--only", "front",
             "--store", "M2"});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("write-all: 2 of 2 rooms ok, 0 failed, 0 skipped"), std::string::npos)
        << r.out;
    // Slots are indexed from 0, so M2 is modeSlot(1). The preset was read from R1, and R2's slot
    // must now equal R1's current parameters.
    EXPECT_EQ(sims->processor(1).modeSlot(1), sims->processor(0).paramMemory());

    // --only takes room names as well as tags, separated by commas. R2 matches because of the
    // write-all above; R3 is the faulty room and brings the status to 1.
    r = Cli({"venue", file, "diff", (dir / "reads" / "R1.mode").string(), "--only", "R2,R3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("R2 (127.0.0.1:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("same as the preset"), std::string::npos) << r.out;

    // Every other operation: the faulty room fails, the four others succeed, status 1.
    std::ofstream(dir / "filters.txt") << "Filter 1: ON PK Fc 1000 Hz Gain -3.0 dB Q 1.41\n";
    // The order matters: restore reads the directory that backup has just filled.
    const std::vector<std::vector<std::string>> operations = {
        {"info"},
        {"set", "4", "12", "9"},
        {"eq-import", "6", (dir / "filters.txt").string()},
        {"backup", (dir / "backups").string()},
        {"restore", (dir / "backups").string()},
    };
    for (const auto& operation : operations) {
        std::vector<std::string> args = {"--json", "venue", file};
        args.insert(args.end(), operation.begin(), operation.end());
        r = Cli(args);
        EXPECT_EQ(r.status, 1) << operation[0] << ": " << r.err;
        const auto result = nlohmann::json::parse(r.out);
        ASSERT_EQ(result["rooms"].size(), 5u) << operation[0];
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(result["rooms"][i]["status"], i == 2 ? "failed" : "ok")
                << operation[0] << ": " << result["rooms"][i];
        }
    }
    // R5 got no write-all, but R1 was given only its own settings back. After the same set,
    // eq-import and restore, both must hold the same parameters.
    EXPECT_EQ(sims->processor(4).paramMemory(), sims->processor(0).paramMemory());

    // A filter that matches no room is a usage error, whereas an unreadable preset is a failure
    // found before any connection is made.
    r = Cli({"venue", file, "info", "--only", "nowhere"});
    EXPECT_EQ(r.status, 2);
    r = Cli({"venue", file, "write-all", (dir / "missing.mode").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no room was contacted"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace dsptuner::cli
