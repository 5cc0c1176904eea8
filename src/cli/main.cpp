#include <iostream>
#include <string_view>
#include <vector>

#include "cli/Cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = dsptuner::cli::RunCli(args, std::cout, std::cerr);
    std::cout.flush();
    if (!std::cout) {
        // A full disk or a closed pipe must not pass for success.
        std::cerr << "dsptuner-cli: could not write the output\n";
        return dsptuner::cli::kExitFailure;
    }
    return status;
}
