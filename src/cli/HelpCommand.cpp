/*
 * Answers the help command: with no name it prints the global help, otherwise it looks for an
 * exact command name first and then for a group, and it ends in a usage error if neither fits.
 */
#include <ostream>
#include <string>

#include "cli/CommandHandlers.h"
#include "cli/Help.h"

namespace dsptuner::cli {

int RunHelp(CommandContext& context) {
    if (!context.hasArgument(0)) {
        PrintGlobalHelp(context.out);
        return kExitSuccess;
    }
    // "help preset show" names a two-word command; "help preset" lists the group.
    std::string name(context.arguments[0]);
    if (context.hasArgument(1)) {
        name += ' ';
        name += context.arguments[1];
    }
    for (const CommandSpec& command : Commands()) {
        if (command.name == name) {
            PrintCommandHelp(command, context.out);
            return kExitSuccess;
        }
    }
    for (const CommandSpec& command : Commands()) {
        // A second word rules out the group listing, so "help preset nosuch" is an error.
        if (!context.hasArgument(1) && command.name.starts_with(name + ' ')) {
            PrintCommandGroupHelp(name, context.out);
            return kExitSuccess;
        }
    }
    context.usageError("unknown command '" + name + "'");
}

}  // namespace dsptuner::cli
