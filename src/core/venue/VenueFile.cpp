/*
 * Turns the text of a venue file into a checked list of rooms and back, and picks the rooms a
 * command names. Reading goes from ReadVenueFile through ParseVenue, which checks the JSON shape,
 * has ParseRoom fill one room at a time, and finishes with CheckVenue for the rules that span
 * rooms. Writing runs the same CheckVenue before EncodeVenue, so a venue assembled in memory meets
 * the same room rules as a parsed one. Failures travel as a false return plus a VenueError, whose
 * line is 0 when no line is known.
 */
#include "core/venue/VenueFile.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <set>

#include "core/model/WholeFile.h"

namespace dsptuner::venue {
namespace {

// ParseVenue compares against these two, but EncodeVenue and the error messages spell the same
// values out as literals, so a change here has to be made there too.
constexpr std::string_view kFormatName = "dsptuner-venue";
constexpr int kFormatVersion = 1;

// Line numbers start at 1: offset 2 in "a\nb" has one newline before it and gives 2. The clamp
// covers a parse error reported past the last character.
int LineAt(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// The offsets where each element of the top-level "rooms" array begins. Only called on text
// the JSON parser accepted, so strings and nesting are well formed; the library keeps no
// positions, and a message that names the room's line is what a hand-editor needs.
std::vector<size_t> RoomOffsets(std::string_view text) {
    // Walks the characters once, tracking nesting depth: the root object is depth 1, the rooms
    // array depth 2, a room's own members depth 3. For {"rooms":[{"name":"A"},{"name":"B"}]} the
    // result is 10 and 23, the opening braces of the two rooms.
    std::vector<size_t> offsets;
    int depth = 0;
    bool inRooms = false;  // inside the top-level "rooms" array
    bool expectValue = false;
    std::string lastKey;
    std::string current;
    bool lastWasKeyCandidate = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // A string: find its end, honouring escapes.
            size_t j = i + 1;
            current.clear();
            while (j < text.size() && text[j] != '"') {
                if (text[j] == '\\') {
                    ++j;
                }
                if (j < text.size()) {
                    current.push_back(text[j]);
                }
                ++j;
            }
            // ParseRoom rejects an element that is a bare string, but it still needs an offset, or
            // the lines of the rooms after it would shift by one.
            if (inRooms && depth == 2 && expectValue) {
                offsets.push_back(i);
                expectValue = false;
            }
            // At depth 1 a string may be a key or a value; only a colon coming next settles it,
            // and any other token except whitespace drops the candidate.
            lastWasKeyCandidate = depth == 1;
            // Leaves i on the closing quote, which the loop's own increment then steps over.
            i = j;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        if (c == ':') {
            if (lastWasKeyCandidate) {
                lastKey = current;
            }
            lastWasKeyCandidate = false;
            continue;
        }
        lastWasKeyCandidate = false;
        if (c == ',') {
            if (inRooms && depth == 2) {
                expectValue = true;
            }
            continue;
        }
        // Tested before the depth changes, so a room's opening brace is still seen at depth 2. The
        // ']' exception keeps an empty array from yielding an offset.
        if (inRooms && depth == 2 && expectValue && c != ']') {
            offsets.push_back(i);
            expectValue = false;
        }
        if (c == '{' || c == '[') {
            ++depth;
            if (depth == 2 && c == '[' && lastKey == "rooms") {
                inRooms = true;
                expectValue = true;
            }
        } else if (c == '}' || c == ']') {
            if (depth == 2 && inRooms) {
                inRooms = false;
            }
            --depth;
            if (depth == 1) {
                lastKey.clear();
            }
        }
    }
    return offsets;
}

// Decodes each sequence and tests the resulting code point, not just the byte pattern. The bytes
// C3 A9 give 0x03, then 0x03 << 6 | 0x29 = 0xE9, which is accepted as a two-byte character.
bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so a sequence cut off by the end of the
        // text is refused before the loop below reads past it.
        if (i + extra >= s.size()) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (d & 0x3F);
        }
        // Smallest code point that needs 1, 2 or 3 continuation bytes. Anything lower is an
        // overlong form: C0 80 decodes to 0 and is refused. Surrogates and values above 0x10FFFF
        // are refused as well.
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Returns "" when the text passes, else the reason. The order matters: front() and back() need a
// non-empty text, and the messages that quote the text come only after its length, encoding and
// control characters have passed.
std::string CheckText(std::string_view text, std::string_view what, size_t maxBytes,
                      std::string_view forbidden) {
    if (text.empty()) {
        return std::string(what) + " is empty";
    }
    if (text.size() > maxBytes) {
        return std::string(what) + " is longer than " + std::to_string(maxBytes) + " bytes";
    }
    if (!ValidUtf8(text)) {
        return std::string(what) + " is not valid UTF-8";
    }
    for (const char c : text) {
        // The cast keeps bytes from 0x80 up, which are negative where char is signed, from
        // counting as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return std::string(what) + " holds a control character";
        }
        if (forbidden.find(c) != std::string_view::npos) {
            return std::string(what) + " \"" + std::string(text) + "\" holds '" + c +
                   "', which is not allowed";
        }
    }
    if (text.front() == ' ' || text.back() == ' ') {
        return std::string(what) + " \"" + std::string(text) + "\" begins or ends with a space";
    }
    return {};
}

// Works byte by byte with tolower, so in the default "C" locale only A-Z change and accented
// letters must match exactly.
std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

// Returns false so that a caller can record the error and leave in a single return statement.
bool Fail(VenueError& error, int line, std::string message) {
    error.line = line;
    error.message = std::move(message);
    return false;
}

bool ParseRoom(const nlohmann::json& item, int line, VenueRoom& room, VenueError& error) {
    if (!item.is_object()) {
        return Fail(error, line, "a room must be an object with \"name\" and \"address\"");
    }
    // Unknown keys are looked for first, so a misspelled "adress" is reported by its own name and
    // not as a missing address.
    for (const auto& [key, value] : item.items()) {
        if (key != "name" && key != "address" && key != "tags") {
            return Fail(error, line,
                        "unknown key \"" + key + "\" (a room has \"name\", \"address\", \"tags\")");
        }
    }
    const auto name = item.find("name");
    if (name == item.end() || !name->is_string()) {
        return Fail(error, line, "the room has no \"name\" text");
    }
    room.name = name->get<std::string>();
    if (std::string why = CheckRoomName(room.name); !why.empty()) {
        return Fail(error, line, why);
    }
    const auto address = item.find("address");
    if (address == item.end() || !address->is_string()) {
        return Fail(error, line, "room \"" + room.name + "\" has no \"address\" text");
    }
    std::string why;
    if (!ParseRoomAddress(address->get<std::string>(), room.host, room.port, why)) {
        return Fail(error, line, "room \"" + room.name + "\": " + why);
    }
    if (const auto tags = item.find("tags"); tags != item.end()) {
        if (!tags->is_array()) {
            return Fail(error, line, "the \"tags\" of room \"" + room.name + "\" must be a list");
        }
        if (tags->size() > kMaxTagsPerRoom) {
            return Fail(error, line,
                        "room \"" + room.name + "\" has more than " +
                            std::to_string(kMaxTagsPerRoom) + " tags");
        }
        for (const auto& tag : *tags) {
            if (!tag.is_string()) {
                return Fail(error, line, "a tag of room \"" + room.name + "\" is not text");
            }
            room.tags.push_back(tag.get<std::string>());
            if (std::string bad = CheckTag(room.tags.back()); !bad.empty()) {
                return Fail(error, line, bad);
            }
        }
    }
    // Kept in the room so that CheckVenue, which no longer has the file text, can still point at
    // the line.
    room.line = line;
    return true;
}

}  // namespace

std::string VenueRoom::address() const {
    // The default port is left out; ParseRoomAddress fills it in again when the text has no colon,
    // so host and port survive a write and a read.
    return port == kDefaultRoomPort ? host : host + ":" + std::to_string(port);
}

std::string DescribeVenueError(const VenueError& error, const std::string& path) {
    return error.line > 0 ? path + ":" + std::to_string(error.line) + ": " + error.message
                          : path + ": " + error.message;
}

// The name becomes a file name in RoomFileName, hence the ban on path separators and the other
// characters Windows refuses in file names.
std::string CheckRoomName(std::string_view name) {
    if (std::string why = CheckText(name, "the room name", kMaxRoomNameBytes, "/\\:*?\"<>|");
        !why.empty()) {
        return why;
    }
    // CheckText has already refused an empty name, so front() and back() are valid here.
    if (name.front() == '.' || name.back() == '.') {
        return "the room name \"" + std::string(name) + "\" begins or ends with a dot";
    }
    return {};
}

std::string CheckTag(std::string_view tag) {
    // A comma would split the tag in a --only list.
    return CheckText(tag, "the tag", kMaxTagBytes, ",");
}

bool ParseRoomAddress(std::string_view text, std::string& host, uint16_t& port,
                      std::string& error) {
    std::string_view hostPart = text;
    uint16_t parsedPort = kDefaultRoomPort;
    if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
        hostPart = text.substr(0, colon);
        const std::string_view portPart = text.substr(colon + 1);
        unsigned value = 0;
        // Five digits at most keep value at 99999 or less, so the sum below cannot overflow before
        // the range test. A second colon lands in this part and fails as a non-digit.
        if (portPart.empty() || portPart.size() > 5) {
            error = "the port of \"" + std::string(text) + "\" is not a number from 1 to 65535";
            return false;
        }
        for (const char c : portPart) {
            if (c < '0' || c > '9') {
                error = "the port of \"" + std::string(text) + "\" is not a number from 1 to 65535";
                return false;
            }
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value < 1 || value > 65535) {
            error = "the port of \"" + std::string(text) + "\" is not a number from 1 to 65535";
            return false;
        }
        parsedPort = static_cast<uint16_t>(value);
    }
    // Four numbers 0-255, as the TCP link takes them.
    int parts = 0;
    size_t i = 0;
    bool ok = !hostPart.empty();
    // The <= lets the loop run once more after a trailing dot: "1.2.3." then finds a part with no
    // digits and fails.
    while (ok && i <= hostPart.size()) {
        size_t digits = 0;
        unsigned value = 0;
        // Reads up to four digits so that an overlong part such as "1234" is seen as four digits
        // and refused, not split after the third.
        while (i < hostPart.size() && hostPart[i] >= '0' && hostPart[i] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(hostPart[i] - '0');
            ++i;
            ++digits;
        }
        ok = digits > 0 && digits <= 3 && value <= 255;
        ++parts;
        if (i == hostPart.size()) {
            break;
        }
        // A part that does not end the text must be followed by a dot, and no dot may follow the
        // fourth part, so "1.2.3.4.5" stops here.
        ok = ok && hostPart[i] == '.' && parts < 4;
        ++i;
    }
    // Catches addresses that ended too early: "1.2.3" leaves the loop with ok still true but parts
    // at 3.
    if (!ok || parts != 4) {
        error = "\"" + std::string(text) +
                "\" is not an IPv4 address with an optional port (192.168.1.20 or "
                "192.168.1.20:30303)";
        return false;
    }
    host = std::string(hostPart);
    port = parsedPort;
    return true;
}

// Repeats the checks on single rooms because WriteVenueFile passes venues that never went through
// ParseRoom, then adds the rules that need the whole list: no two rooms share a name or a host and
// port.
bool CheckVenue(const Venue& venue, VenueError& error) {
    if (venue.rooms.size() > kMaxRooms) {
        return Fail(error, 0, "more than " + std::to_string(kMaxRooms) + " rooms");
    }
    std::set<std::string> names;
    std::set<std::pair<std::string, uint16_t>> addresses;
    for (const VenueRoom& room : venue.rooms) {
        if (std::string why = CheckRoomName(room.name); !why.empty()) {
            return Fail(error, room.line, why);
        }
        std::string host;
        uint16_t port = 0;
        std::string why;
        if (room.host.find(':') != std::string::npos ||
            !ParseRoomAddress(room.host, host, port, why) || room.port == 0) {
            return Fail(error, room.line,
                        "room \"" + room.name + "\": \"" + room.host + "\" is not an IPv4 address");
        }
        for (const std::string& tag : room.tags) {
            if (std::string bad = CheckTag(tag); !bad.empty()) {
                return Fail(error, room.line, bad);
            }
        }
        // Compared without case because SelectRooms matches names that way; "Hall" and "hall"
        // would both answer to one name.
        if (!names.insert(Folded(room.name)).second) {
            return Fail(error, room.line, "a second room is named \"" + room.name + "\"");
        }
        if (!addresses.insert({room.host, room.port}).second) {
            return Fail(error, room.line,
                        "room \"" + room.name + "\" has the address of an earlier room (" +
                            room.address() + ")");
        }
    }
    return true;
}

// Fills a local venue and moves it out only after CheckVenue passes, so the caller's venue is
// unchanged on failure.
bool ParseVenue(std::string_view text, Venue& venue, VenueError& error) {
    if (text.size() > kMaxVenueFileBytes) {
        return Fail(error, 0, "larger than " + std::to_string(kMaxVenueFileBytes) + " bytes");
    }
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& e) {
        // The library's text after its own prefix: "syntax error while parsing ...".
        std::string what = e.what();
        if (const size_t at = what.find(": "); at != std::string::npos) {
            what = what.substr(at + 2);
        }
        // The parser counts bytes from 1 and LineAt takes an offset from 0.
        const size_t byte = e.byte > 0 ? e.byte - 1 : 0;
        return Fail(error, LineAt(text, byte), "not a venue file: " + what);
    } catch (const nlohmann::json::exception& e) {
        // A number too large for any type, and the like: the library names no position.
        std::string what = e.what();
        if (const size_t at = what.find("] "); at != std::string::npos) {
            what = what.substr(at + 2);
        }
        return Fail(error, 0, "not a venue file: " + what);
    }
    if (!root.is_object()) {
        return Fail(error, 1, "not a venue file: the file must hold one JSON object");
    }
    for (const auto& [key, value] : root.items()) {
        if (key != "format" && key != "version" && key != "name" && key != "rooms") {
            return Fail(error, 1,
                        "unknown key \"" + key +
                            "\" (a venue has \"format\", \"version\", \"name\", \"rooms\")");
        }
    }
    // "format" and "version" may both be missing, but when present they must match exactly; a
    // version written as 1.0 is not an integer and is refused.
    if (const auto format = root.find("format");
        format != root.end() && (!format->is_string() || *format != kFormatName)) {
        return Fail(error, 1, "not a venue file: \"format\" is not \"dsptuner-venue\"");
    }
    if (const auto version = root.find("version");
        version != root.end() && (!version->is_number_integer() || *version != kFormatVersion)) {
        return Fail(error, 1, "venue file version not supported (this tool reads version 1)");
    }
    Venue parsed;
    if (const auto name = root.find("name"); name != root.end()) {
        if (!name->is_string()) {
            return Fail(error, 1, "the venue \"name\" must be text");
        }
        parsed.name = name->get<std::string>();
        if (parsed.name.size() > 256 || !ValidUtf8(parsed.name)) {
            return Fail(error, 1, "the venue \"name\" is longer than 256 bytes or not UTF-8");
        }
    }
    const auto rooms = root.find("rooms");
    if (rooms == root.end() || !rooms->is_array()) {
        return Fail(error, 1, "the venue has no \"rooms\" list");
    }
    if (rooms->size() > kMaxRooms) {
        return Fail(error, 1, "more than " + std::to_string(kMaxRooms) + " rooms");
    }
    const std::vector<size_t> offsets = RoomOffsets(text);
    for (size_t i = 0; i < rooms->size(); ++i) {
        // Falls back to 0, meaning no line, when the scan found fewer elements than the parser
        // did.
        const int line = i < offsets.size() ? LineAt(text, offsets[i]) : 0;
        VenueRoom room;
        if (!ParseRoom((*rooms)[i], line, room, error)) {
            return false;
        }
        parsed.rooms.push_back(std::move(room));
    }
    if (!CheckVenue(parsed, error)) {
        return false;
    }
    venue = std::move(parsed);
    return true;
}

std::string EncodeVenue(const Venue& venue) {
    // The replace handler writes U+FFFD for invalid UTF-8, where the default handler would throw.
    std::string text =
        "{\n  \"format\": \"dsptuner-venue\",\n  \"version\": 1,\n  \"name\": " +
        nlohmann::json(venue.name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
        ",\n  \"rooms\": [";
    for (size_t i = 0; i < venue.rooms.size(); ++i) {
        const VenueRoom& room = venue.rooms[i];
        // The ordered type keeps name, address, tags in the order they are set here; the plain
        // json type would sort the keys.
        nlohmann::ordered_json item;
        item["name"] = room.name;
        item["address"] = room.address();
        if (!room.tags.empty()) {
            item["tags"] = room.tags;
        }
        // One room a line, so a reader's line number names the room.
        text += (i == 0 ? "\n    " : ",\n    ") +
                item.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    text += venue.rooms.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return text;
}

bool ReadVenueFile(const std::string& path, Venue& venue, VenueError& error) {
    std::vector<uint8_t> bytes;
    const WholeFileResult read = ReadWholeFile(path, kMaxVenueFileBytes, bytes);
    if (!read.ok()) {
        return Fail(error, 0, DescribeWholeFileError(read, path, kMaxVenueFileBytes));
    }
    return ParseVenue(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      venue, error);
}

bool WriteVenueFile(const std::string& path, const Venue& venue, VenueError& error) {
    // Checked before the file is opened, so a venue that breaks a rule leaves an existing file as
    // it was.
    if (!CheckVenue(venue, error)) {
        return false;
    }
    const std::string text = EncodeVenue(venue);
    const WholeFileResult written =
        WriteWholeFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (!written.ok()) {
        return Fail(error, 0, DescribeWholeFileError(written, path));
    }
    return true;
}

// Returns copies in venue order, each room once however many entries match it. An entry matches a
// room's name without regard to case, or one of its tags exactly.
std::vector<VenueRoom> SelectRooms(const Venue& venue, const std::vector<std::string>& only,
                                   std::vector<std::string>* unmatched) {
    // No entries means no filter: every room is taken, and unmatched is not touched.
    if (only.empty()) {
        return venue.rooms;
    }
    std::vector<bool> used(only.size(), false);
    std::vector<VenueRoom> selected;
    for (const VenueRoom& room : venue.rooms) {
        bool take = false;
        // Runs through all entries even after a match, so that each entry that fits some room is
        // marked used and stays out of unmatched.
        for (size_t i = 0; i < only.size(); ++i) {
            const bool match =
                Folded(only[i]) == Folded(room.name) ||
                std::find(room.tags.begin(), room.tags.end(), only[i]) != room.tags.end();
            if (match) {
                used[i] = true;
                take = true;
            }
        }
        if (take) {
            selected.push_back(room);
        }
    }
    if (unmatched != nullptr) {
        unmatched->clear();
        for (size_t i = 0; i < only.size(); ++i) {
            if (!used[i]) {
                unmatched->push_back(only[i]);
            }
        }
    }
    return selected;
}

// Adds no escaping of its own; it relies on the room's name having passed CheckRoomName.
std::string RoomFileName(const VenueRoom& room, std::string_view extension) {
    return room.name + std::string(extension);
}

}  // namespace dsptuner::venue
