#pragma once

// dsptuner-cli: the core from the command line. Commands are rows of a table (Commands.cpp):
// a name, the arguments and options it takes, its help text and a handler. RunCli parses the
// global options, finds the row, checks the argument count and options against it, and calls
// the handler with a CommandContext. A new command (device commands such as info, get, set,
// mode, preset, remote) is one new row and one handler; nothing else changes.
//
// Exit status: 0 success, 1 a device or file failure (one line on stderr), 2 a usage error
// (one line on stderr). Help goes to stdout with status 0.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dsp/FilterMath.h"

namespace dsptuner::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // the device or a file failed
inline constexpr int kExitUsage = 2;    // the command line was wrong
inline constexpr uint16_t kDefaultTcpPort = 30303;

enum class LinkKind { None, Tcp, Usb };

// Options valid before or after any command.
struct GlobalOptions {
    LinkKind link = LinkKind::None;  // --tcp or --usb; device commands need one
    std::string host;                // --tcp HOST[:PORT]
    uint16_t port = kDefaultTcpPort;
    bool json = false;   // --json: machine-readable output
    bool trace = false;  // --trace: link trace lines on stderr
};

struct ArgumentSpec {
    std::string_view name;  // as shown in usage lines: TYPE, FILE.mode
    std::string_view help;
};

struct OptionSpec {
    std::string_view name;       // "--level"
    std::string_view valueName;  // "DB"; empty for a flag
    std::string_view help;
};

enum class CommandGroup { Help, Offline, Device, Venue };

class CommandContext;

struct CommandSpec {
    std::string_view name;
    CommandGroup group;
    std::string_view summary;  // one line for the command list
    std::span<const ArgumentSpec> arguments;
    size_t requiredArguments;  // the first N are required, the rest optional
    std::span<const OptionSpec> options;
    std::span<const std::string_view> details;  // further help paragraphs: output, notes
    int (*run)(CommandContext& context);
};

// Every command, in the order the help lists them. A name may be two words ("preset show"):
// the command line then gives them as two tokens.
std::span<const CommandSpec> Commands();

// Thrown by argument helpers and handlers for a wrong command line; RunCli prints it as one line
// and exits with kExitUsage. It never leaves RunCli.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a handler gets: the parsed command line and the output streams.
class CommandContext {
public:
    CommandContext(const GlobalOptions& global, const CommandSpec& command,
                   std::vector<std::string_view> arguments,
                   std::vector<std::pair<std::string_view, std::string_view>> options,
                   std::ostream& out, std::ostream& err)
        : global(global),
          command(command),
          arguments(std::move(arguments)),
          options(std::move(options)),
          out(out),
          err(err) {}

    const GlobalOptions& global;
    const CommandSpec& command;
    std::vector<std::string_view> arguments;  // positionals, count already checked
    std::vector<std::pair<std::string_view, std::string_view>> options;  // name, value
    std::ostream& out;
    std::ostream& err;

    bool hasArgument(size_t index) const { return index < arguments.size(); }
    // Argument `index` as a finite number ("+6", "-3.5", "1e3"); UsageError otherwise.
    double number(size_t index) const;
    // Argument `index` as a filter type: a code 0-255 or a name (peq, lp, hp, ls, hs, allpass).
    FilterType filterType(size_t index) const;
    // The value of an option if it was given (the last one wins).
    std::optional<std::string_view> option(std::string_view name) const;
    std::optional<double> optionNumber(std::string_view name) const;
    // Argument `index` as a whole number from `min` to `max`; UsageError otherwise.
    int integer(size_t index, int min, int max) const;

    // Throws a UsageError; RunCli prints it after the program and command name.
    [[noreturn]] void usageError(const std::string& message) const;
};

// Thrown by handlers for a device or file failure; RunCli prints it as one line after the program
// and command name and exits with kExitFailure. Line breaks in the text are folded into spaces.
class CommandFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs one command line (without the program name). Never throws.
int RunCli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

// Parsing helpers shared by commands.
std::optional<double> ParseNumber(std::string_view text);
std::optional<FilterType> ParseFilterType(std::string_view text);
std::optional<int> ParseInteger(std::string_view text);
// A dotted IPv4 address (four numbers 0-255), the only form the TCP link takes.
bool IsDottedIpv4(std::string_view text);

// Full-precision number formatting: %.17g for doubles, %.9g for floats (both round-trip).
std::string FormatDouble(double value);
std::string FormatFloat(float value);

}  // namespace dsptuner::cli
