#pragma once

// Venue files: the rooms of a venue, each with its own processor on the network. A JSON file
// (docs/venue-format.md) that an installer can edit by hand and other tools can write:
//
//   {
//     "format": "dsptuner-venue",
//     "version": 1,
//     "name": "Golden Voice KTV",
//     "rooms": [
//       {"name": "Room 101", "address": "192.168.1.21", "tags": ["floor 1", "vip"]},
//       {"name": "包厢 102", "address": "192.168.1.22:30303"}
//     ]
//   }
//
// The writer puts one room on a line, so a line number names a room. The reader checks
// everything and refuses the whole file at the first fault with the line it is on: a bad field,
// an unknown key (a misspelt "adress" must not silently drop the address), a duplicate name or
// address. Room names become file names of the presets and archives a venue operation saves, so
// a name may not hold a path separator or any character a file system refuses, and names that
// differ only in the case of ASCII letters count as duplicates (one folder on a case-blind disk).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dsptuner::venue {

inline constexpr uint16_t kDefaultRoomPort = 30303;
inline constexpr size_t kMaxVenueFileBytes = size_t{4} * 1024 * 1024;
inline constexpr size_t kMaxRoomNameBytes = 64;
inline constexpr size_t kMaxTagBytes = 32;
inline constexpr size_t kMaxRooms = 4096;
inline constexpr size_t kMaxTagsPerRoom = 16;

struct VenueRoom {
    std::string name;  // UTF-8, any language
    std::string host;  // dotted IPv4
    uint16_t port = kDefaultRoomPort;
    std::vector<std::string> tags;
    int line = 0;  // where the room was read from (0: not from a file)

    std::string address() const;  // "host" or "host:port" when the port is not the default
};

struct Venue {
    std::string name;
    std::vector<VenueRoom> rooms;
};

struct VenueError {
    int line = 0;  // 1-based; 0 when the fault is not on one line (an unreadable file)
    std::string message;
};

// "FILE:LINE: message" (or "FILE: message" without a line).
std::string DescribeVenueError(const VenueError& error, const std::string& path);

// Any bytes are safe. On failure `venue` is left as it was.
bool ParseVenue(std::string_view text, Venue& venue, VenueError& error);
std::string EncodeVenue(const Venue& venue);

// The file forms. The writer checks the venue as the reader would and goes through
// WriteFileAtomically: a refused or failed save keeps the old file.
bool ReadVenueFile(const std::string& path, Venue& venue, VenueError& error);
bool WriteVenueFile(const std::string& path, const Venue& venue, VenueError& error);

// Field checks the reader applies, for callers that add rooms ("" when fine, else why not).
std::string CheckRoomName(std::string_view name);
std::string CheckTag(std::string_view tag);
// "192.168.1.20" or "192.168.1.20:30303". False with a reason when it is not that.
bool ParseRoomAddress(std::string_view text, std::string& host, uint16_t& port, std::string& error);
// The whole venue as the reader checks it: every room, duplicates. Line numbers of the rooms
// are used in the message.
bool CheckVenue(const Venue& venue, VenueError& error);

// The rooms a selection names: each item is a room name or a tag; empty selects every room.
// Items that match nothing are returned in `unmatched`. Keeps the file's order.
std::vector<VenueRoom> SelectRooms(const Venue& venue, const std::vector<std::string>& only,
                                   std::vector<std::string>* unmatched = nullptr);

// The file name a room's saved preset or archive takes in a folder (the name itself, which
// CheckRoomName keeps safe, plus the extension).
std::string RoomFileName(const VenueRoom& room, std::string_view extension);

}  // namespace dsptuner::venue
