#pragma once

// The handlers the command table points at. Each takes the parsed command line and returns the
// exit status; a wrong command line is reported by throwing UsageError (CommandContext helpers).

#include "cli/Cli.h"

namespace dsptuner::cli {

int RunHelp(CommandContext& context);
int RunBiquad(CommandContext& context);
int RunCurve(CommandContext& context);

}  // namespace dsptuner::cli
