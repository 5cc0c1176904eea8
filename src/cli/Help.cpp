/*
 * Prints the help texts, formatting the rows that Commands() returns and adding two fixed blocks
 * on global options and exit status. UsageLine turns one row into its usage line, and all three
 * printers go through it, so a command looks the same in the global list, in its group's list and
 * on its own page. The two-column lists are laid out by PrintColumns, whose callers first measure
 * the widest left cell. No state is kept between calls.
 */
#include "cli/Help.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>

namespace dsptuner::cli {
namespace {

struct GroupTitle {
    CommandGroup group;
    std::string_view title;
};
// The order of the rows is the order of the sections in the global help. A command whose group has
// no row here is left out of that listing.
constexpr GroupTitle kGroupTitles[] = {
    {CommandGroup::Offline, "Offline commands (no processor needed):"},
    {CommandGroup::Device, "Device commands (need --tcp or --usb):"},
    {CommandGroup::Venue, "Venue commands (every room of a venue file, in parallel):"},
    {CommandGroup::Help, "Help:"},
};

constexpr std::string_view kGlobalOptions = R"(Global options (before or after the command):
  --tcp HOST[:PORT]  reach the processor over TCP (port 30303 unless given)
  --usb              reach the processor over USB
  --json             print machine-readable JSON instead of plain text
  --trace            print the link's trace lines on stderr (or set DSPTUNER_TRACE=1)
  -h, --help         show this help; with a command, that command's help
  --version          print the version
)";

constexpr std::string_view kExitStatus =
    "Exit status: 0 success, 1 device or file failure, 2 usage error (one line on stderr).\n";

void PrintColumns(std::ostream& out, std::string_view left, std::string_view right, size_t width) {
    out << "  " << left;
    // The test keeps the unsigned subtraction from wrapping. A left cell wider than the column is
    // printed in full: with width 10, a 6-character cell gets 4 spaces of padding plus the 2 that
    // separate the columns.
    if (left.size() < width) {
        out << std::string(width - left.size(), ' ');
    }
    out << "  " << right << '\n';
}

}  // namespace

std::string UsageLine(const CommandSpec& command) {
    std::string line(command.name);
    for (size_t i = 0; i < command.arguments.size(); ++i) {
        // Arguments go by position: those before requiredArguments are plain, the rest bracketed.
        // With two arguments and one required, the line reads "NAME A [B]".
        const bool optional = i >= command.requiredArguments;
        line += optional ? " [" : " ";
        line += command.arguments[i].name;
        line += optional ? "]" : "";
    }
    for (const OptionSpec& option : command.options) {
        line += " [";
        line += option.name;
        if (!option.valueName.empty()) {
            line += ' ';
            line += option.valueName;
        }
        line += "]";
    }
    return line;
}

void PrintGlobalHelp(std::ostream& out) {
    out << "Usage: dsptuner-cli [--tcp HOST[:PORT] | --usb] [--json] [--trace] COMMAND [ARGS]\n\n"
        << "The dsptuner core from the command line: filter math and processor control.\n";
    // The width is measured over all commands, not group by group, so the summaries line up across
    // the sections.
    size_t width = 0;
    for (const CommandSpec& command : Commands()) {
        width = std::max(width, UsageLine(command).size());
    }
    for (const GroupTitle& group : kGroupTitles) {
        bool any = false;
        for (const CommandSpec& command : Commands()) {
            if (command.group != group.group) {
                continue;
            }
            // The title waits for the first matching command, so a group without commands leaves
            // no bare heading.
            if (!any) {
                out << '\n' << group.title << '\n';
                any = true;
            }
            PrintColumns(out, UsageLine(command), command.summary, width);
        }
    }
    out << '\n' << kGlobalOptions << '\n' << kExitStatus;
}

void PrintCommandGroupHelp(std::string_view prefix, std::ostream& out) {
    out << "Usage:\n";
    for (const CommandSpec& command : Commands()) {
        // The length test makes the index at prefix.size() valid. Asking for a space there lets
        // "preset" match "preset show" but not "presets".
        if (command.name.size() > prefix.size() && command.name.starts_with(prefix) &&
            command.name[prefix.size()] == ' ') {
            out << "  dsptuner-cli [global options] " << UsageLine(command) << "\n      "
                << command.summary << '\n';
        }
    }
    out << "\nSee dsptuner-cli " << prefix << " ACTION --help for one of them.\n";
}

void PrintCommandHelp(const CommandSpec& command, std::ostream& out) {
    std::string summary(command.summary);
    if (!summary.empty()) {
        // toupper is undefined for negative values other than EOF, hence the cast to unsigned
        // char. The full stop is added below, so summaries in the table go without one.
        summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    }
    out << "Usage: dsptuner-cli [global options] " << UsageLine(command) << "\n\n"
        << summary << ".\n";
    // One width serves both lists, so arguments and options line up. An option counts its name, a
    // space and its value: "--level DB" is 7 + 1 + 2 = 10.
    size_t width = 0;
    for (const ArgumentSpec& argument : command.arguments) {
        width = std::max(width, argument.name.size());
    }
    for (const OptionSpec& option : command.options) {
        width = std::max(width, option.name.size() + 1 + option.valueName.size());
    }
    if (!command.arguments.empty()) {
        out << "\nArguments:\n";
        for (const ArgumentSpec& argument : command.arguments) {
            PrintColumns(out, argument.name, argument.help, width);
        }
    }
    if (!command.options.empty()) {
        out << "\nOptions:\n";
        for (const OptionSpec& option : command.options) {
            std::string left(option.name);
            if (!option.valueName.empty()) {
                left += ' ';
                left += option.valueName;
            }
            PrintColumns(out, left, option.help, width);
        }
    }
    // Only a newline ahead is added, so a paragraph must end in its own newline for a blank line
    // to follow it.
    for (const std::string_view paragraph : command.details) {
        out << '\n' << paragraph;
    }
    out << '\n' << kGlobalOptions << '\n' << kExitStatus;
}

}  // namespace dsptuner::cli
