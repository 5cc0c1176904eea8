// The simulator's command line: the input split at NUL bytes into arguments. Parsing never
// throws; an error always says why, and a run is only allowed with a usable configuration.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/SimCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (size_t i = 0; i < size && args.size() < 16; ++i) {
        if (data[i] == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    args.push_back(current);
    dsptuner::sim::SimCommandLine parsed;
    std::string error;
    const auto outcome = dsptuner::sim::ParseSimCommandLine(args, parsed, error);
    if (outcome == dsptuner::sim::ParseOutcome::Error && error.empty()) {
        std::abort();
    }
    return 0;
}
