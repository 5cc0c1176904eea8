#include <ostream>

#include "cli/CommandHandlers.h"
#include "cli/Help.h"

namespace dsptuner::cli {

int RunHelp(CommandContext& context) {
    if (!context.hasArgument(0)) {
        PrintGlobalHelp(context.out);
        return kExitSuccess;
    }
    for (const CommandSpec& command : Commands()) {
        if (command.name == context.arguments[0]) {
            PrintCommandHelp(command, context.out);
            return kExitSuccess;
        }
    }
    context.usageError("unknown command '" + std::string(context.arguments[0]) + "'");
}

}  // namespace dsptuner::cli
