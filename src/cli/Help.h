#pragma once

// Help texts, built from the command table so that a new row documents itself.

#include <iosfwd>
#include <string>
#include <string_view>

#include "cli/Cli.h"

namespace dsptuner::cli {

void PrintGlobalHelp(std::ostream& out);
void PrintCommandHelp(const CommandSpec& command, std::ostream& out);
// The usage lines of every command whose name begins with `prefix` and a space ("preset").
void PrintCommandGroupHelp(std::string_view prefix, std::ostream& out);

// "biquad TYPE GAIN FREQ Q [--level DB]"
std::string UsageLine(const CommandSpec& command);

}  // namespace dsptuner::cli
