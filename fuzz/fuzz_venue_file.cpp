// Reads arbitrary bytes as a venue file, as the command line and the Venue window do with a file
// a user picked. An accepted venue must pass the writer's own check, and what the writer makes
// of it must read back to the same rooms; a refused one must name a line inside the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/venue/VenueFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dsptuner::venue;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Venue venue;
    VenueError error;
    if (!ParseVenue(text, venue, error)) {
        const long lines = 1 + std::count(text.begin(), text.end(), '\n');
        if (error.line < 0 || error.line > lines || error.message.empty()) {
            std::abort();
        }
        return 0;
    }
    if (!CheckVenue(venue, error)) {
        std::abort();
    }
    Venue again;
    if (!ParseVenue(EncodeVenue(venue), again, error) || again.rooms.size() != venue.rooms.size() ||
        again.name != venue.name) {
        std::abort();
    }
    for (size_t i = 0; i < venue.rooms.size(); ++i) {
        const VenueRoom& a = venue.rooms[i];
        const VenueRoom& b = again.rooms[i];
        if (a.name != b.name || a.host != b.host || a.port != b.port || a.tags != b.tags ||
            a.line < 0) {
            std::abort();
        }
        (void)RoomFileName(a, ".mode");
    }
    (void)SelectRooms(venue, {"vip", "Room 1"});
    return 0;
}
