/*
 * Builds one processor with its own TCP host for each configured room and starts and stops them as
 * a group. The constructor settles each room's port, seed and faults before any socket is opened;
 * start() then brings the hosts up in room order and undoes everything if one fails. The accessors
 * take 0-based indexes, while the faulty list and error texts count rooms from 1.
 */
#include "sim/SimVenue.h"

#include <algorithm>

namespace dsptuner::sim {

struct SimVenue::Room {
    Room(const SimProcessorOptions& processorOptions, const SimHostOptions& hostOptions,
         const SimZwaveOptions& zwave)
        : processor(processorOptions), host(processor, hostOptions) {
        InstallSimZwaveController(processor, zwave);
    }
    // Declared before host, which keeps a reference to it: members are destroyed in reverse order,
    // so the host stops first.
    SimProcessor processor;
    SimTcpHost host;
    bool faulty = false;
};

SimHostOptions RoomHostOptions(const SimHostOptions& base, bool faulty) {
    if (faulty) {
        return base;
    }
    // Fault fields not copied below keep their defaults, which inject nothing. The port is left to
    // the constructor.
    SimHostOptions clean;
    clean.bindAddress = base.bindAddress;
    clean.latency = base.latency;
    clean.heartbeatInterval = base.heartbeatInterval;
    clean.echoTimeout = base.echoTimeout;
    clean.seed = base.seed;
    return clean;
}

SimVenue::SimVenue(SimVenueOptions options) : m_options(std::move(options)) {
    const bool everyRoomFaulty = m_options.faulty.empty();
    for (int i = 0; i < m_options.rooms; ++i) {
        const bool faulty =
            everyRoomFaulty || std::find(m_options.faulty.begin(), m_options.faulty.end(), i + 1) !=
                                   m_options.faulty.end();
        SimHostOptions host = RoomHostOptions(m_options.host, faulty);
        host.port = m_options.portBase == 0 ? 0 : static_cast<uint16_t>(m_options.portBase + i);
        // Each room's dice differ, yet a given seed repeats the whole venue.
        if (host.seed != 0) {
            // Seed 7 gives the rooms 7, 8, 9; seed 0 stays 0, so each host picks its own.
            host.seed += static_cast<uint64_t>(i);
        }
        m_rooms.push_back(std::make_unique<Room>(m_options.processor, host, m_options.zwave));
        m_rooms.back()->faulty = faulty;
    }
}

SimVenue::~SimVenue() {
    stop();
}

bool SimVenue::start(std::string* error) {
    for (size_t i = 0; i < m_rooms.size(); ++i) {
        std::string why;
        if (!m_rooms[i]->host.start(&why)) {
            if (error != nullptr) {
                *error = "room " + std::to_string(i + 1) + ": " + why;
            }
            stop();
            return false;
        }
    }
    return true;
}

void SimVenue::stop() {
    for (auto& room : m_rooms) {
        room->host.stop();
    }
}

uint16_t SimVenue::port(int room) const {
    // at() throws for an index out of range; a negative one becomes a huge size_t and throws too.
    return m_rooms.at(static_cast<size_t>(room))->host.port();
}

bool SimVenue::faulty(int room) const {
    return m_rooms.at(static_cast<size_t>(room))->faulty;
}

SimProcessor& SimVenue::processor(int room) {
    return m_rooms.at(static_cast<size_t>(room))->processor;
}

SimTcpHost& SimVenue::host(int room) {
    return m_rooms.at(static_cast<size_t>(room))->host;
}

}  // namespace dsptuner::sim
