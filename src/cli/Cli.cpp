/*
 * Turns a command line into one command run and an exit status. Run scans the tokens once from
 * left to right, sorting them into command words, positional arguments, global options and the
 * command's own options. It checks the result in full before building a CommandContext and calling
 * the command's run function. The context's accessors then convert the raw text on demand with the
 * parsers below. Anything wrong on the way is thrown, and RunCli turns the exception into a
 * message on the error stream and a status. The command found so far is kept in RunCli, so the
 * message can name it even after Run has been unwound.
 */
#include "cli/Cli.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "cli/Help.h"
#include "core/common/Trace.h"
#include "core/link/TcpTarget.h"

namespace dsptuner::cli {
namespace {

struct FilterTypeName {
    std::string_view name;
    FilterType type;
};
// ParseFilterType accepts these names in any letter case. The error text in
// CommandContext::filterType spells the same names out by hand, so a change here needs one there
// too.
constexpr FilterTypeName kFilterTypeNames[] = {
    {"allpass", FilterType::AllPass}, {"peq", FilterType::Peaking}, {"lp", FilterType::LowPass},
    {"hp", FilterType::HighPass},     {"ls", FilterType::LowShelf}, {"hs", FilterType::HighShelf},
};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // The four-iterator form of std::equal also compares lengths, so "l" does not match "lp". The
    // casts matter because std::tolower is undefined for negative char values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// "--name" and "-h" are options; "-6", "-.5" and a lone "-" are arguments, so negative gains
// need no "--" in front of them.
bool LooksLikeOption(std::string_view token) {
    if (token.size() < 2 || token[0] != '-') {
        return false;
    }
    // The second character decides: "-6" and "-.5" are arguments, while "-x" and also "-inf" count
    // as options.
    return token[1] == '-' ||
           !(std::isdigit(static_cast<unsigned char>(token[1])) || token[1] == '.');
}

std::string Quoted(std::string_view text) {
    std::string quoted(1, '\'');
    quoted.append(text);
    quoted += '\'';
    return quoted;
}

std::string HelpHint(const CommandSpec* command) {
    // A null command means the error came before any command was recognised, so the hint can point
    // no further than the global help.
    if (command == nullptr || command->group == CommandGroup::Help) {
        return " (see dsptuner-cli --help)";
    }
    return " (see dsptuner-cli " + std::string(command->name) + " --help)";
}

const CommandSpec* FindCommand(std::string_view name) {
    // Names of several words are matched whole, with a single space between the words. The result
    // points into the command table, so that table must outlive the run.
    for (const CommandSpec& command : Commands()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

// "preset" for "preset show" and "preset diff": a word that only begins command names.
bool IsCommandPrefix(std::string_view word) {
    for (const CommandSpec& command : Commands()) {
        // The length test comes first so that reading the character at word.size() stays in range.
        // Requiring a space there keeps "pre" from passing as the first word of "preset show".
        if (command.name.size() > word.size() && command.name.starts_with(word) &&
            command.name[word.size()] == ' ') {
            return true;
        }
    }
    return false;
}

// "show, diff" after "preset".
std::string CommandsAfter(std::string_view prefix) {
    std::string list;
    for (const CommandSpec& command : Commands()) {
        if (command.name.size() > prefix.size() && command.name.starts_with(prefix) &&
            command.name[prefix.size()] == ' ') {
            list += list.empty() ? "" : ", ";
            // Everything after the prefix and its space is listed, so a longer name contributes
            // all its remaining words.
            list.append(command.name.substr(prefix.size() + 1));
        }
    }
    return list;
}

const OptionSpec* FindOption(const CommandSpec& command, std::string_view name) {
    for (const OptionSpec& option : command.options) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// HOST[:PORT], read by the same rule as the application's connection dialog and --tcp.
void ReadTcpOption(std::string_view text, GlobalOptions& global) {
    // Each error case throws before global is touched, so host and port change only on a target
    // that parsed.
    const TcpTarget target = ParseTcpTarget(text);
    switch (target.error) {
        case TcpTargetError::None:
            break;
        case TcpTargetError::BadPort:
            throw UsageError("--tcp: the port must be a number from 1 to 65535, got " +
                             Quoted(text.substr(text.rfind(':') + 1)));
        case TcpTargetError::NoHost:
            throw UsageError("--tcp: expected HOST or HOST:PORT, got " + Quoted(text));
        case TcpTargetError::BadHost:
            // The link takes addresses only; resolving names would hang on a dead name server.
            throw UsageError(
                "--tcp: HOST must be an IPv4 address such as 192.168.1.123 or localhost, got " +
                Quoted(text.substr(0, text.rfind(':'))));
    }
    // When the text names no port, global.port keeps the value it already had.
    if (target.port) {
        global.port = *target.port;
    }
    global.host = target.address;
}

// Help and version are reported back rather than acted on, because the rest of the line, including
// a command after the option, has yet to be scanned.
struct GlobalOutcome {
    bool consumed = false;  // the token (and its value) was a global option
    bool help = false;
    bool version = false;
};

// Global options are accepted anywhere on the line, so `curve ... --json` works as well as
// `--json curve ...`.
GlobalOutcome TakeGlobalOption(std::span<const std::string_view> args, size_t& i,
                               GlobalOptions& global) {
    // The index is shared with the caller's loop: an option that takes its value from the next
    // token advances it, so the value is not scanned again as an argument.
    const std::string_view token = args[i];
    GlobalOutcome outcome{.consumed = true};
    if (token == "--json") {
        global.json = true;
    } else if (token == "--trace") {
        global.trace = true;
    } else if (token == "--usb") {
        // The link chosen so far is the only state needed to catch the conflict, so it is found in
        // either order, while repeating the same option is accepted.
        if (global.link == LinkKind::Tcp) {
            throw UsageError("--usb and --tcp exclude each other");
        }
        global.link = LinkKind::Usb;
    } else if (token == "--tcp" || token.starts_with("--tcp=")) {
        if (global.link == LinkKind::Usb) {
            throw UsageError("--usb and --tcp exclude each other");
        }
        std::string_view value;
        if (token == "--tcp") {
            if (i + 1 >= args.size()) {
                throw UsageError("--tcp needs a value HOST[:PORT]");
            }
            value = args[++i];
        } else {
            // Six is the length of "--tcp=".
            value = token.substr(6);
        }
        ReadTcpOption(value, global);
        global.link = LinkKind::Tcp;
    } else if (token == "--help" || token == "-h") {
        outcome.help = true;
    } else if (token == "--version") {
        outcome.version = true;
    } else {
        // The caller then tries the token as an option of the command.
        outcome.consumed = false;
    }
    return outcome;
}

int Run(std::span<const std::string_view> args, std::ostream& out, std::ostream& err,
        const CommandSpec*& command) {
    GlobalOptions global;
    bool help = false;
    bool version = false;
    bool endOfOptions = false;
    std::vector<std::string_view> arguments;
    std::vector<std::pair<std::string_view, std::string_view>> options;

    // The first words of a command of several words ("preset", "zwave scene"), until the last
    // one comes.
    std::string prefix;
    // Some branches advance the index themselves when they use up a second token, so each pass
    // starts at the first token not yet consumed.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view token = args[i];
        if (endOfOptions || !LooksLikeOption(token)) {
            if (command == nullptr && !prefix.empty()) {
                const std::string name = prefix + ' ' + std::string(token);
                command = FindCommand(name);
                if (command == nullptr && IsCommandPrefix(name)) {
                    // The prefix grows by one word per pass until the joined name is a command:
                    // for a command "a b c" it is "a", then "a b", and the third word completes
                    // it.
                    prefix = name;
                    continue;
                }
                if (command == nullptr) {
                    throw UsageError("unknown command " + Quoted(name) + "; " + prefix + " takes " +
                                     CommandsAfter(prefix));
                }
            } else if (command == nullptr) {
                command = FindCommand(token);
                // "eq" is a command of its own and the first word of "eq import": the second
                // word decides (the one-word command's first argument is never such a word).
                if (command != nullptr && IsCommandPrefix(token) && i + 1 < args.size()) {
                    // Only the very next token is looked at. With an option between the two words,
                    // the one-word command is chosen and the later word becomes its argument.
                    if (const CommandSpec* longer =
                            FindCommand(std::string(token) + ' ' + std::string(args[i + 1]))) {
                        command = longer;
                        ++i;
                        continue;
                    }
                }
                if (command == nullptr && IsCommandPrefix(token)) {
                    prefix = std::string(token);
                    continue;
                }
                if (command == nullptr) {
                    throw UsageError("unknown command " + Quoted(token));
                }
            } else {
                arguments.push_back(token);
            }
            continue;
        }
        // LooksLikeOption also accepts a bare "--", so it has to be caught here, before it could
        // be reported as an unknown option. A second one falls into the branch above and is an
        // ordinary argument.
        if (token == "--") {
            endOfOptions = true;
            continue;
        }
        // Global options are tried first, so a command option of the same name would not be
        // reached.
        const GlobalOutcome outcome = TakeGlobalOption(args, i, global);
        if (outcome.consumed) {
            help = help || outcome.help;
            version = version || outcome.version;
            continue;
        }
        // A command option, as "--name VALUE" or "--name=VALUE".
        const size_t equals = token.find('=');
        // Without an equals sign the position is npos and substr returns the whole token.
        const std::string_view name = token.substr(0, equals);
        // A command's options are known only once its name is complete, so they must follow it on
        // the line. Before that they are reported as unknown.
        const OptionSpec* option = command ? FindOption(*command, name) : nullptr;
        if (option == nullptr) {
            throw UsageError("unknown option " + Quoted(name));
        }
        std::string_view value;
        if (option->valueName.empty()) {
            if (equals != std::string_view::npos) {
                throw UsageError(std::string(name) + " takes no value");
            }
        } else if (equals != std::string_view::npos) {
            value = token.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next token is taken whatever it looks like, so a value may start with a dash.
            value = args[++i];
        } else {
            throw UsageError(std::string(name) + " needs a value " +
                             std::string(option->valueName));
        }
        // Repeated options are all kept, and CommandContext::option picks the last. An option
        // without a value is stored with an empty one, so its presence still shows.
        options.emplace_back(name, value);
    }

    // Version and help are answered before the checks below, so "--help" works without a link or
    // the required arguments. Errors found during the scan still come first.
    if (version) {
        out << "dsptuner-cli " << DSPTUNER_VERSION << '\n';
        return kExitSuccess;
    }
    if (help) {
        if (command != nullptr) {
            PrintCommandHelp(*command, out);
        } else if (!prefix.empty()) {
            PrintCommandGroupHelp(prefix, out);
        } else {
            PrintGlobalHelp(out);
        }
        return kExitSuccess;
    }
    // The prefix is not cleared when the command is found, so the null test is what tells an
    // unfinished name from a complete one.
    if (command == nullptr && !prefix.empty()) {
        throw UsageError(prefix + " needs one of " + CommandsAfter(prefix));
    }
    if (command == nullptr) {
        throw UsageError("no command given");
    }
    if (command->group == CommandGroup::Device && global.link == LinkKind::None) {
        throw UsageError("needs --tcp HOST[:PORT] or --usb to reach the processor");
    }
    // With two required arguments and one given, index 1 names the missing one. This relies on
    // requiredArguments not exceeding the number of arguments the command describes.
    if (arguments.size() < command->requiredArguments) {
        throw UsageError("missing " + std::string(command->arguments[arguments.size()].name));
    }
    if (arguments.size() > command->arguments.size()) {
        throw UsageError("unexpected argument " + Quoted(arguments[command->arguments.size()]));
    }
    if (global.trace) {
        SetTraceEnabled(true);
    }
    // The arguments and option values are views into the caller's text, which must stay alive
    // until the command returns.
    CommandContext context(global, *command, std::move(arguments), std::move(options), out, err);
    return command->run(context);
}

}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
    // std::from_chars accepts a minus sign but no plus, so one plus is removed here. The second
    // test refuses "+-5", which would otherwise read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "3dB". The finite check is needed because
    // from_chars also reads "inf" and "nan".
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> ParseInteger(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) {
            return std::nullopt;
        }
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "2.5" stops at the point and fails the end check; a number too large for int sets the error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool IsDottedIpv4(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (!text.starts_with('.')) {
                return false;
            }
            text.remove_prefix(1);
        }
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        const size_t digits = static_cast<size_t>(end - text.data());
        // The digit limit refuses "0001" although its value is in range. Reading into an unsigned
        // type refuses a minus sign.
        if (error != std::errc() || digits == 0 || digits > 3 || value > 255) {
            return false;
        }
        text.remove_prefix(digits);
    }
    // Text left after the fourth part, as in "1.2.3.4.5", makes the address invalid.
    return text.empty();
}

std::optional<FilterType> ParseFilterType(std::string_view text) {
    for (const FilterTypeName& entry : kFilterTypeNames) {
        if (EqualsIgnoringCase(text, entry.name)) {
            return entry.type;
        }
    }
    // Anything that is not a name is read as a decimal code. Codes up to 255 pass whether or not
    // the table names them, so callers must cope with unnamed values.
    unsigned code = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || code > 255) {
        return std::nullopt;
    }
    return static_cast<FilterType>(code);
}

std::string FormatDouble(double value) {
    char text[32];
    // Seventeen significant digits are enough for any finite double to read back as the same
    // value; 0.1 is written as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string FormatFloat(float value) {
    char text[32];
    // Nine significant digits do the same for a float, so 0.1f is written as 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

double CommandContext::number(size_t index) const {
    const std::string_view name = command.arguments[index].name;
    // The index must belong to an argument that was given. Run guarantees this for the required
    // ones; for an optional one the caller has to check first.
    const std::optional<double> value = ParseNumber(arguments[index]);
    if (!value) {
        usageError(std::string(name) + " must be a number, got " + Quoted(arguments[index]));
    }
    return *value;
}

FilterType CommandContext::filterType(size_t index) const {
    const std::optional<FilterType> type = ParseFilterType(arguments[index]);
    if (!type) {
        usageError(std::string(command.arguments[index].name) +
                   " must be a type code 0-255 or one of peq, lp, hp, ls, hs, allpass, got " +
                   Quoted(arguments[index]));
    }
    return *type;
}

std::optional<std::string_view> CommandContext::option(std::string_view name) const {
    std::optional<std::string_view> found;
    for (const auto& [optionName, value] : options) {
        if (optionName == name) {
            // The search goes on after a match, so the last of several repeated options wins.
            found = value;
        }
    }
    return found;
}

std::optional<double> CommandContext::optionNumber(std::string_view name) const {
    const std::optional<std::string_view> text = option(name);
    if (!text) {
        // An empty result means the option was absent; a value that is not a number throws
        // instead.
        return std::nullopt;
    }
    const std::optional<double> value = ParseNumber(*text);
    if (!value) {
        usageError(std::string(name) + " must be a number, got " + Quoted(*text));
    }
    return value;
}

int CommandContext::integer(size_t index, int min, int max) const {
    const std::optional<int> value = ParseInteger(arguments[index]);
    // Both limits are inclusive.
    if (!value || *value < min || *value > max) {
        usageError(std::string(command.arguments[index].name) + " must be a whole number from " +
                   std::to_string(min) + " to " + std::to_string(max) + ", got " +
                   Quoted(arguments[index]));
    }
    return *value;
}

void CommandContext::usageError(const std::string& message) const {
    // This must throw: the accessors above dereference their optional right after calling it.
    throw UsageError(message);
}

int RunCli(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    // Declared outside the try block so that the handlers can still read what Run stored in it.
    const CommandSpec* command = nullptr;
    try {
        return Run(args, out, err, command);
    } catch (const UsageError& error) {
        // A missing argument of "preset show" is reported as "dsptuner-cli: preset show: missing
        // ...", followed by the hint to that command's help.
        err << "dsptuner-cli: " << (command ? std::string(command->name) + ": " : std::string())
            << error.what() << HelpHint(command) << '\n';
        return kExitUsage;
    } catch (const CommandFailure& failure) {
        std::string reason = failure.what();
        // Line breaks become spaces so that a failure stays on one line of the error stream.
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        err << "dsptuner-cli: " << (command ? std::string(command->name) + ": " : std::string())
            << reason << '\n';
        return kExitFailure;
    } catch (const std::exception& error) {
        // Nothing may escape to the shell as an abort; an unexpected failure is a failure.
        err << "dsptuner-cli: " << error.what() << '\n';
        return kExitFailure;
    }
}

}  // namespace dsptuner::cli
