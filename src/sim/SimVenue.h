#pragma once

// Many simulated processors in one process: the rooms of a venue, each with its own memory and
// its own TCP host on 127.0.0.1 (or the bind address), on ports base..base+N-1 (or free ports
// when the base is 0). The reply latency applies to every room; the other faults apply to every
// room, or only to the rooms listed as faulty when that list is not empty.

#include <memory>
#include <string>
#include <vector>

#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"
#include "sim/SimZwaveController.h"

namespace dsptuner::sim {

struct SimVenueOptions {
    int rooms = 1;
    uint16_t portBase = 30303;  // 0: free ports
    std::vector<int> faulty;    // 1-based room numbers; empty: the faults go to every room
    SimProcessorOptions processor;
    SimHostOptions host;  // its port is ignored
    SimZwaveOptions zwave;
};

class SimVenue {
public:
    explicit SimVenue(SimVenueOptions options);
    ~SimVenue();  // stops
    SimVenue(const SimVenue&) = delete;
    SimVenue& operator=(const SimVenue&) = delete;

    // Starts every room; on a failure (a port in use) stops those already started and says
    // which room failed in `error`.
    bool start(std::string* error = nullptr);
    void stop();

    int size() const { return static_cast<int>(m_rooms.size()); }
    uint16_t port(int room) const;  // 0-based room index
    bool faulty(int room) const;
    SimProcessor& processor(int room);
    SimTcpHost& host(int room);

private:
    struct Room;
    SimVenueOptions m_options;
    std::vector<std::unique_ptr<Room>> m_rooms;
};

// The host options of one room: the latency always, the faults only for a faulty room.
SimHostOptions RoomHostOptions(const SimHostOptions& base, bool faulty);

}  // namespace dsptuner::sim
