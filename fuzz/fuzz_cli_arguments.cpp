// The command line's argument parsing: the input is split at NUL bytes into tokens and given to
// the offline commands that take numbers and filter types (biquad, curve), to the --tcp target
// parser ahead of `help` (which connects nowhere), and to the number, integer, filter-type and
// address parsers directly. Every run must end with a status (0, 1 or 2) and never throw.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Cli.h"

namespace {

int Run(const std::vector<std::string_view>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = dsptuner::cli::RunCli(args, out, err);
    if (status < 0 || status > 2) {
        std::abort();
    }
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> tokens;
    size_t start = 0;
    for (size_t i = 0; i <= text.size() && tokens.size() < 8; ++i) {
        if (i == text.size() || text[i] == '\0') {
            tokens.emplace_back(text.data() + start, i - start);
            start = i + 1;
        }
    }
    for (const std::string_view token : tokens) {
        if (const auto number = dsptuner::cli::ParseNumber(token);
            number && !std::isfinite(*number)) {
            std::abort();  // commands rely on a parsed number being finite
        }
        (void)dsptuner::cli::ParseInteger(token);
        (void)dsptuner::cli::ParseFilterType(token);
        (void)dsptuner::cli::IsDottedIpv4(token);
    }

    const std::string_view first = tokens.empty() ? std::string_view() : tokens[0];
    Run({"--tcp", first, "help", "biquad"});
    for (const char* command : {"biquad", "curve"}) {
        std::vector<std::string_view> args{command};
        args.insert(args.end(), tokens.begin(), tokens.end());
        Run(args);
        args.insert(args.begin(), "--json");
        Run(args);
    }
    return 0;
}
