// Venue files: what the reader accepts, what it refuses and on which line, the writer's round
// trip, and the selection of rooms by name or tag.

#include "core/venue/VenueFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace dsptuner::venue {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGood = R"({
  "format": "dsptuner-venue",
  "version": 1,
  "name": "Golden Voice KTV",
  "rooms": [
    {"name": "Room 101", "address": "192.168.1.21", "tags": ["floor 1", "vip"]},
    {"name": "包厢 102", "address": "192.168.1.22:30304"},
    {"name": "Room 201", "address": "10.0.0.5", "tags": ["floor 2"]}
  ]
}
)";

TEST(VenueFile, ReadsRoomsWithAddressesTagsAndLines) {
    Venue venue;
    VenueError error;
    ASSERT_TRUE(ParseVenue(kGood, venue, error)) << error.message;
    EXPECT_EQ(venue.name, "Golden Voice KTV");
    ASSERT_EQ(venue.rooms.size(), 3u);
    EXPECT_EQ(venue.rooms[0].name, "Room 101");
    EXPECT_EQ(venue.rooms[0].host, "192.168.1.21");
    // The address gives no port, so the default applies.
    EXPECT_EQ(venue.rooms[0].port, 30303);
    EXPECT_EQ(venue.rooms[0].tags, (std::vector<std::string>{"floor 1", "vip"}));
    EXPECT_EQ(venue.rooms[0].line, 6);
    EXPECT_EQ(venue.rooms[1].name, "包厢 102");
    EXPECT_EQ(venue.rooms[1].port, 30304);
    // Host and port are put together again in the form in which the file gave them.
    EXPECT_EQ(venue.rooms[1].address(), "192.168.1.22:30304");
    EXPECT_EQ(venue.rooms[2].line, 8);
}

// Each bad venue is refused whole, with the line of the fault and words that say what it is.
TEST(VenueFile, RefusesBadVenuesNamingTheLine) {
    struct Case {
        const char* text;
        // Counted from 1; 0 means that no position is known.
        int line;
        // A piece of the expected message, so the wording around it may change without breaking
        // the test.
        const char* words;
    };
    const Case cases[] = {
        {"{\n \"rooms\": [\n  {\"name\": \"A\", \"address\": \"1.2.3.4\"}\n  {\"name\": \"B\"}\n]}",
         4, "syntax error"},
        {"{\"rooms\": [\n{\"name\": \"A\", \"address\": \"1.2.3.4\"},\n{\"name\": \"a\", "
         "\"address\": \"1.2.3.5\"}\n]}",
         3, "second room is named"},
        {"{\"rooms\": [\n{\"name\": \"A\", \"address\": \"1.2.3.4\"},\n{\"name\": \"B\", "
         "\"address\": \"1.2.3.4:30303\"}\n]}",
         3, "address of an earlier room"},
        {"{\"rooms\": [\n{\"name\": \"A\", \"address\": \"1.2.3.4\"},\n\n{\"name\": \"B\", "
         "\"adress\": \"1.2.3.5\"}]}",
         4, "unknown key \"adress\""},
        {"{\"rooms\": [\n{\"name\": \"A\", \"address\": \"1.2.3.256\"}]}", 2,
         "not an IPv4 address"},
        {"{\"rooms\": [\n{\"name\": \"A\", \"address\": \"1.2.3.4:0\"}]}", 2, "port"},
        {"{\"rooms\": [\n{\"name\": \"A\", \"address\": \"1.2.3.4:70000\"}]}", 2, "port"},
        {"{\"rooms\": [\n{\"name\": \"A\", \"address\": \"kroom.local\"}]}", 2,
         "not an IPv4 address"},
        {"{\"rooms\": [\n{\"name\": \"../etc\", \"address\": \"1.2.3.4\"}]}", 2, "'/'"},
        {"{\"rooms\": [\n{\"name\": \"..\", \"address\": \"1.2.3.4\"}]}", 2, "dot"},
        {"{\"rooms\": [\n{\"name\": \"\", \"address\": \"1.2.3.4\"}]}", 2, "empty"},
        {"{\"rooms\": [\n{\"name\": \"A\\u0001\", \"address\": \"1.2.3.4\"}]}", 2,
         "control character"},
        {"{\"rooms\": [\n{\"name\": \"A\", \"address\": \"1.2.3.4\", \"tags\": [\"a,b\"]}]}", 2,
         "','"},
        {"{\"rooms\": [\n{\"name\": \"A\", \"address\": \"1.2.3.4\", \"tags\": \"vip\"}]}", 2,
         "must be a list"},
        {"{\"rooms\": [\n  \"A\"\n]}", 2, "must be an object"},
        {"{\"rooms\": {}}", 1, "no \"rooms\" list"},
        {"[1, 2]", 1, "one JSON object"},
        {"{\"format\": \"other\", \"rooms\": []}", 1, "\"format\""},
        {"{\"version\": 2, \"rooms\": []}", 1, "version"},
        {"", 1, "not a venue file"},
        // A number no type can hold: the library throws no parse error and names no position.
        {"{\"rooms\": [],\n \"version\": 1E1111311211111}", 0, "not a venue file"},
    };
    for (const Case& c : cases) {
        Venue venue;
        // A marker: a refused text must leave the caller's venue as it was, not half filled.
        venue.name = "untouched";
        VenueError error;
        EXPECT_FALSE(ParseVenue(c.text, venue, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text << "\n" << error.message;
        EXPECT_NE(error.message.find(c.words), std::string::npos) << error.message;
        EXPECT_EQ(venue.name, "untouched");
    }
}

TEST(VenueFile, WritesOneRoomALineAndReadsItBack) {
    Venue venue;
    ASSERT_TRUE([&] {
        VenueError e;
        return ParseVenue(kGood, venue, e);
    }());
    // The text is parsed again instead of being compared letter by letter, so the test holds the
    // content and the line of each room, not the spacing.
    const std::string text = EncodeVenue(venue);
    Venue again;
    VenueError error;
    ASSERT_TRUE(ParseVenue(text, again, error)) << error.message << "\n" << text;
    ASSERT_EQ(again.rooms.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(again.rooms[i].name, venue.rooms[i].name);
        // One comparison covers both host and port, including a default port that the writer may
        // or may not spell out.
        EXPECT_EQ(again.rooms[i].address(), venue.rooms[i].address());
        EXPECT_EQ(again.rooms[i].tags, venue.rooms[i].tags);
        // The header takes five lines; room i is on line 6 + i.
        EXPECT_EQ(again.rooms[i].line, static_cast<int>(6 + i));
    }
    EXPECT_EQ(again.name, venue.name);

    // A venue without rooms must still be written with its list, because the reader refuses a text
    // that has none.
    Venue empty;
    ASSERT_TRUE(ParseVenue(EncodeVenue(empty), again, error)) << error.message;
    // The variable still held three rooms from above, so this also shows that parsing replaces the
    // old rooms and does not add to them.
    EXPECT_TRUE(again.rooms.empty());
}

TEST(VenueFile, AFailedOrRefusedSaveKeepsTheOldFile) {
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("venue_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "v.json").string();
    Venue venue;
    // The fields are name, host, port, tags and line; the line is 0 because this room was not read
    // from a file.
    venue.rooms.push_back({"A", "127.0.0.1", 30303, {}, 0});
    VenueError error;
    ASSERT_TRUE(WriteVenueFile(path, venue, error)) << error.message;
    venue.rooms.push_back({"a", "127.0.0.2", 30303, {}, 0});  // a duplicate name
    // "a" differs from "A" only in case, which the reader would refuse, so the writer has to
    // refuse it before it touches the file on disk.
    EXPECT_FALSE(WriteVenueFile(path, venue, error));
    Venue read;
    ASSERT_TRUE(ReadVenueFile(path, read, error)) << error.message;
    // One room means that the file from the first save is still there and still whole.
    EXPECT_EQ(read.rooms.size(), 1u);

    EXPECT_FALSE(ReadVenueFile((dir / "missing.json").string(), read, error));
    // A file that cannot be opened has no line to point at, so the description has to name the
    // file instead.
    EXPECT_EQ(error.line, 0);
    EXPECT_NE(DescribeVenueError(error, "missing.json").find("missing.json"), std::string::npos);
    fs::remove_all(dir);
}

TEST(VenueFile, SelectsRoomsByNameOrTagInFileOrder) {
    Venue venue;
    VenueError error;
    ASSERT_TRUE(ParseVenue(kGood, venue, error));
    std::vector<std::string> unmatched;
    // Reduces the rooms to their names, so a failed comparison is about names and their order
    // alone.
    auto names = [](const std::vector<VenueRoom>& rooms) {
        std::vector<std::string> n;
        for (const auto& r : rooms) {
            n.push_back(r.name);
        }
        return n;
    };
    // An empty selection means all rooms, not none.
    EXPECT_EQ(names(SelectRooms(venue, {}, &unmatched)).size(), 3u);
    // "floor 2" is asked for first, yet Room 101 comes first: the order is that of the file. "room
    // 101" also shows that case does not matter.
    EXPECT_EQ(names(SelectRooms(venue, {"floor 2", "room 101"}, &unmatched)),
              (std::vector<std::string>{"Room 101", "Room 201"}));
    EXPECT_TRUE(unmatched.empty());
    // A word that matches nothing does not spoil the selection. The rooms found are returned, and
    // the word is handed back for the caller to report.
    EXPECT_EQ(names(SelectRooms(venue, {"vip", "nowhere"}, &unmatched)),
              (std::vector<std::string>{"Room 101"}));
    EXPECT_EQ(unmatched, (std::vector<std::string>{"nowhere"}));
}

}  // namespace
}  // namespace dsptuner::venue
