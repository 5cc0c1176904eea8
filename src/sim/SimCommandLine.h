#pragma once

// The command line of dsptuner-sim, parsed apart from main() so it can be tested.

#include <string>
#include <vector>

#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"
#include "sim/SimZwaveController.h"

namespace dsptuner::sim {

struct SimCommandLine {
    SimProcessorOptions processor;
    SimHostOptions host;
    // The Z-Wave controller. The program presses the socket's button 3 s into an add or remove
    // unless told otherwise, so the tool's add and remove work without a test to press it.
    SimZwaveOptions zwave = [] {
        SimZwaveOptions o;
        o.pressAfter = std::chrono::milliseconds(3000);
        return o;
    }();
    bool trace = false;
    // --rooms N: N independent processors (a venue) on ports portBase..portBase+N-1; 0: one
    // processor on --port. `faulty` (1-based) limits the faults to those rooms.
    int rooms = 0;
    int portBase = -1;  // -1: the --port value
    std::vector<int> faulty;
    // Where every received message is written as a line of hex bytes ("" = nowhere).
    std::string logPath;
};

enum class ParseOutcome { Run, Help, Error };

// `args` without the program name. On Error, `error` says which option and why.
ParseOutcome ParseSimCommandLine(const std::vector<std::string>& args, SimCommandLine& out,
                                 std::string& error);

std::string SimUsageText();

// Whether `address` (dotted IPv4) is on the loopback network 127.0.0.0/8, which no other machine
// can reach; anything else, or text that is not an address, is not.
bool IsLoopbackAddress(const std::string& address);

}  // namespace dsptuner::sim
