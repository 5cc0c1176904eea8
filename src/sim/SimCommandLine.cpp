/*
 * Turns the simulator's arguments into a SimCommandLine, or into a request for help or an error
 * text. ParseSimCommandLine() walks the arguments once: flags are set directly, and an option with
 * a value is looked up in a table whose entry checks the text and stores it in `out`. Rules that
 * join several options, such as the port range of many rooms, are checked after the walk, so the
 * order of the options does not matter to them. `out` is filled as the walk goes, so its contents
 * count only when the outcome is Run.
 */
#include "sim/SimCommandLine.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>

namespace dsptuner::sim {

namespace {

// The limit equals what SimProcessor::sendIdentityText() can send: 1 command byte + 58 + 1 zero =
// 60 bytes, so an accepted text is not cut there.
constexpr size_t kMaxIdentityText = 58;  // command byte, text and its zero fill one message

// Takes the whole text or nothing: from_chars() stops at the first character that is no digit, and
// the comparison with `end` then refuses "30x". An empty text, a leading space or a plus sign
// fails too. `value` may have been overwritten even when the range check refuses it.
bool ParseInt(const std::string& text, long long low, long long high, long long& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && value >= low && value <= high;
}

bool ParseUnsigned64(const std::string& text, uint64_t& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

bool ParseRate(const std::string& text, double& value) {
    // strtod() consumes nothing of an empty text, so `end` would equal the end of the text and the
    // empty value would pass as 0.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // A trailing rest such as in "0.5x" leaves `end` short of the text's end. NaN, which strtod()
    // can read, fails both range comparisons and is refused.
    return end == text.c_str() + text.size() && value >= 0.0 && value <= 1.0;
}

}  // namespace

std::string SimUsageText() {
    // The defaults and ranges quoted in this text are not derived from the option table or the
    // structs; a change there has to be repeated here by hand.
    return R"(Usage: dsptuner-sim [OPTIONS]

A simulated processor for dsptuner: it answers the tool's commands over TCP, one client at a
time, exactly as the processor's network module does. Start it, then connect dsptuner (or
dsptuner-cli --tcp HOST:PORT) to the address it prints. Stop it with Ctrl+C.

Network:
  --bind ADDR              IPv4 address to listen on (default 127.0.0.1). An address outside
                           127.0.0.0/8 lets other machines on the network reach the simulator.
  --port N                 TCP port (default 30303); 0 picks a free port. The address in use is
                           printed on stdout as "dsptuner-sim listening on ADDR:PORT".
  --heartbeat-ms N         send "$HB$" every N ms to a connected client (default 1000; 0 = never)
  --echo-timeout-ms N      close a client that has not echoed a heartbeat for N ms
                           (default 10000; 0 = never)

Identity:
  --model NAME             module name answered to command 128 (default NX830)
  --mcu-version TEXT       MCU version text, command 129 (default 2017-06-12)
  --dsp-version TEXT       DSP version text, command 126 (default 2017-05-20)
  --comm-version N         communication version, command 127, 0..255 (default 20; the tool
                           accepts only 20)
  --input-format N         input signal format in the status block, 0..8 (0 STEREO, 1 AC3,
                           2 DTS, 3 DTS-CD, 4 E-AC3, 5 DOLBY-HD, 6 DTS-HR, 7 DTS-HD,
                           8 LPCM MultiCh; default 0)
  --learn-delay-ms N       while a remote key is being learned, "press" it after N ms
                           (default 1500; 0 = never)

Faults (each connection starts afresh):
  --latency-ms N           delay every answer by N ms (order is kept; default 0)
  --drop-rate P            leave out a share P (0..1) of the answers (default 0)
  --corrupt-rate P         send a share P (0..1) of the answers with a wrong check byte
  --damage-length-rate P   send a share P (0..1) of the answers with a damaged length byte
  --stray-rate P           put one stray start byte 0x55 before a share P (0..1) of the
                           answers
  --silent-after-ms N      N ms into a connection stop sending anything (answers and
                           heartbeats) but keep the connection open
  --close-after-ms N       N ms into a connection close it
  --close-after-replies N  close a connection after its N-th answer (N >= 1), e.g. in the
                           middle of a read-all
  --seed N                 seed of the fault dice (default: a random seed, printed on stderr
                           when a rate is set)

Z-Wave controller (a switching socket 2, a dimming socket 3, an infrared node 4):
  --zwave-press-after-ms N  press the socket's button N ms after the tool starts adding or
                           removing a socket (default 3000; 0 = never)
  --zwave-no-callback      never call back send data and set default (the tool's waits time out)
  --zwave-fail-status N    send-data callbacks carry status N (1..255) and adding or removing
                           fails when the button is pressed
  --zwave-ack WORD         answer every frame with ack (default), nak or can; the controller
                           acts only on frames it answered with ack
  --zwave-bad-checksum     every frame the controller sends has a wrong checksum

Many rooms (a venue on one machine):
  --rooms N                serve N independent processors (1..1000), each with its own memory,
                           on ports P..P+N-1; each prints "dsptuner-sim room I listening on
                           ADDR:PORT" on stdout
  --port-base P            the first port P (default: the --port value; 0 picks free ports)
  --faulty I,J,...         apply the fault options (all but --latency-ms) only to these rooms,
                           numbered from 1; without it they apply to every room

Other:
  --trace                  write trace lines on stderr (also DSPTUNER_TRACE=1)
  --log FILE               write every message received to FILE as it arrives, one line each:
                           the channel byte, then the message in hex ("81 09 04 0C ...")
  --help                   show this text

Exit status: 0 after SIGINT or SIGTERM, 1 when the port cannot be opened, 2 on a usage error.
)";
}

ParseOutcome ParseSimCommandLine(const std::vector<std::string>& args, SimCommandLine& out,
                                 std::string& error) {
    using std::chrono::milliseconds;
    auto millis = [](long long value) { return milliseconds(value); };
    constexpr long long kMaxMs = 24LL * 3600 * 1000;

    // Options taking a value: each parser returns false when the value is not acceptable.
    struct ValueOption {
        const char* name;
        // Completes both error messages: "--port needs a port number 0..65535" when the value is
        // missing and "--port: 'x' is not a port number 0..65535" when it is refused.
        const char* expects;
        std::function<bool(const std::string&)> apply;
    };
    // Scratch value shared by the number options. Each lambda converts it to its field's type
    // right after ParseInt() has filled it, so nothing carries over to the next option.
    long long n = 0;
    // The lambdas hold references to `out` and `n`, so the table must not outlive this call. In
    // the number options the comma expression stores the value and yields true; the bare
    // assignment would yield the value itself, and a valid 0 would count as refused.
    const ValueOption valueOptions[] = {
        {"--bind", "a dotted IPv4 address",
         [&](const std::string& v) {
             in_addr parsed{};
             out.host.bindAddress = v;
             // inet_pton() returns 1 only for a complete dotted IPv4 address, so host names are
             // refused. The text is stored before the test, so after an Error `out` can hold the
             // refused address.
             return ::inet_pton(AF_INET, v.c_str(), &parsed) == 1;
         }},
        {"--port", "a port number 0..65535",
         [&](const std::string& v) {
             return ParseInt(v, 0, 65535, n) && (out.host.port = static_cast<uint16_t>(n), true);
         }},
        {"--model", "a name of 1..58 characters",
         [&](const std::string& v) {
             out.processor.identity.moduleName = v;
             return !v.empty() && v.size() <= kMaxIdentityText;
         }},
        {"--mcu-version", "a text of at most 58 characters",
         [&](const std::string& v) {
             out.processor.identity.mcuVersion = v;
             return v.size() <= kMaxIdentityText;
         }},
        {"--dsp-version", "a text of at most 58 characters",
         [&](const std::string& v) {
             out.processor.identity.dspVersion = v;
             return v.size() <= kMaxIdentityText;
         }},
        {"--comm-version", "a number 0..255",
         [&](const std::string& v) {
             return ParseInt(v, 0, 255, n) &&
                    (out.processor.identity.commVersion = static_cast<int>(n), true);
         }},
        {"--input-format", "a number 0..15",
         [&](const std::string& v) {
             return ParseInt(v, 0, 15, n) &&
                    (out.processor.inputFormat = static_cast<uint8_t>(n), true);
         }},
        {"--learn-delay-ms", "milliseconds",
         [&](const std::string& v) {
             return ParseInt(v, 0, kMaxMs, n) && (out.processor.learnDelay = millis(n), true);
         }},
        {"--latency-ms", "milliseconds",
         [&](const std::string& v) {
             return ParseInt(v, 0, kMaxMs, n) && (out.host.latency = millis(n), true);
         }},
        {"--heartbeat-ms", "milliseconds",
         [&](const std::string& v) {
             return ParseInt(v, 0, kMaxMs, n) && (out.host.heartbeatInterval = millis(n), true);
         }},
        {"--echo-timeout-ms", "milliseconds",
         [&](const std::string& v) {
             return ParseInt(v, 0, kMaxMs, n) && (out.host.echoTimeout = millis(n), true);
         }},
        {"--drop-rate", "a share 0..1",
         [&](const std::string& v) { return ParseRate(v, out.host.dropRate); }},
        {"--corrupt-rate", "a share 0..1",
         [&](const std::string& v) { return ParseRate(v, out.host.corruptRate); }},
        {"--damage-length-rate", "a share 0..1",
         [&](const std::string& v) { return ParseRate(v, out.host.lengthDamageRate); }},
        {"--stray-rate", "a share 0..1",
         [&](const std::string& v) { return ParseRate(v, out.host.strayRate); }},
        {"--silent-after-ms", "milliseconds",
         [&](const std::string& v) {
             return ParseInt(v, 0, kMaxMs, n) && (out.host.silentAfter = millis(n), true);
         }},
        {"--close-after-ms", "milliseconds",
         [&](const std::string& v) {
             return ParseInt(v, 0, kMaxMs, n) && (out.host.closeAfter = millis(n), true);
         }},
        {"--close-after-replies", "a count of at least 1",
         [&](const std::string& v) {
             return ParseInt(v, 1, 1'000'000'000, n) &&
                    (out.host.closeAfterReplies = static_cast<int>(n), true);
         }},
        {"--zwave-press-after-ms", "milliseconds",
         [&](const std::string& v) {
             return ParseInt(v, 0, kMaxMs, n) && (out.zwave.pressAfter = millis(n), true);
         }},
        {"--zwave-fail-status", "a status 1..255",
         [&](const std::string& v) {
             return ParseInt(v, 1, 255, n) &&
                    (out.zwave.faults.failStatus = static_cast<uint8_t>(n), true);
         }},
        {"--zwave-ack", "ack, nak or can",
         [&](const std::string& v) {
             const uint8_t bytes[] = {0x06, 0x15, 0x18};
             const char* names[] = {"ack", "nak", "can"};
             // The two arrays belong together by index: "nak" is at 1 and selects 0x15. The
             // comparison is exact, so "NAK" is refused.
             for (int k = 0; k < 3; ++k) {
                 if (v == names[k]) {
                     out.zwave.faults.ackByte = bytes[k];
                     return true;
                 }
             }
             return false;
         }},
        {"--rooms", "a count 1..1000",
         [&](const std::string& v) {
             return ParseInt(v, 1, 1000, n) && (out.rooms = static_cast<int>(n), true);
         }},
        {"--port-base", "a port number 0..65535",
         [&](const std::string& v) {
             // 0 is a value of its own here (free ports), which is why -1 and not 0 marks an
             // option that was not given.
             return ParseInt(v, 0, 65535, n) && (out.portBase = static_cast<int>(n), true);
         }},
        {"--faulty", "a list of room numbers such as 3,7",
         [&](const std::string& v) {
             out.faulty.clear();
             size_t start = 0;
             // The `<=` gives an empty text, or the place after a last comma, one more round,
             // whose empty piece ParseInt() refuses. For "3,7" the pieces start at 0 and 2, then
             // `start` becomes 4 and exceeds the size 3, which ends the loop with rooms 3 and 7.
             while (start <= v.size()) {
                 const size_t comma = std::min(v.find(',', start), v.size());
                 if (!ParseInt(v.substr(start, comma - start), 1, 1000, n)) {
                     return false;
                 }
                 out.faulty.push_back(static_cast<int>(n));
                 start = comma + 1;
             }
             return !out.faulty.empty();
         }},
        {"--log", "a file name", [&](const std::string& v) { return !(out.logPath = v).empty(); }},
        {"--seed", "a number 1..2^64-1",
         [&](const std::string& v) { return ParseUnsigned64(v, out.host.seed) && out.host.seed; }},
    };

    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // Help ends the parse at once: later arguments are not looked at, but an error in an
        // earlier one has already been returned.
        if (arg == "--help" || arg == "-h") {
            return ParseOutcome::Help;
        }
        // Flags are compared before any "=" is split off, so "--trace=1" does not match here and
        // ends as an unknown option.
        if (arg == "--trace") {
            out.trace = true;
            continue;
        }
        if (arg == "--zwave-no-callback") {
            out.zwave.faults.noCallback = true;
            continue;
        }
        if (arg == "--zwave-bad-checksum") {
            out.zwave.faults.badChecksum = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        // Only the first "=" splits, so "--log=a=b" gives the file name "a=b". `hasValue` is kept
        // apart from the text because "--mcu-version=" gives an empty value on purpose, and the
        // next argument must not be taken in its place.
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            hasValue = true;
        }
        const ValueOption* option = nullptr;
        for (const ValueOption& candidate : valueOptions) {
            if (arg == candidate.name) {
                option = &candidate;
            }
        }
        if (option == nullptr) {
            error = "unknown option '" + arg + "' (see --help)";
            return ParseOutcome::Error;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                error = std::string(option->name) + " needs " + option->expects;
                return ParseOutcome::Error;
            }
            // The next argument is taken as the value even when it looks like an option: "--model
            // --trace" sets the module name to "--trace". The increment keeps the loop from
            // reading it again.
            value = args[++i];
        }
        if (!option->apply(value)) {
            error = std::string(option->name) + ": '" + value + "' is not " + option->expects;
            return ParseOutcome::Error;
        }
    }
    // Checked after the loop, since --rooms may come after the options that need it. A `portBase`
    // of 0 counts as given.
    if (out.rooms == 0 && (out.portBase >= 0 || !out.faulty.empty())) {
        error = "--port-base and --faulty need --rooms";
        return ParseOutcome::Error;
    }
    if (out.rooms > 0) {
        const int base = out.portBase >= 0 ? out.portBase : out.host.port;
        // The last port is base + rooms - 1: 65036 with 500 rooms ends at 65535 and is accepted,
        // 65037 is not. A base of 0 skips the test, as each room then gets a free port.
        if (base != 0 && base + out.rooms - 1 > 65535) {
            error = "--rooms " + std::to_string(out.rooms) + " from port " + std::to_string(base) +
                    " goes past port 65535";
            return ParseOutcome::Error;
        }
        for (const int room : out.faulty) {
            if (room > out.rooms) {
                error = "--faulty: there is no room " + std::to_string(room) + " of " +
                        std::to_string(out.rooms);
                return ParseOutcome::Error;
            }
        }
        if (!out.logPath.empty()) {
            error = "--log serves one processor; it cannot be used with --rooms";
            return ParseOutcome::Error;
        }
    }
    return ParseOutcome::Run;
}

bool IsLoopbackAddress(const std::string& address) {
    in_addr parsed{};
    // Text that is no dotted address, a host name such as "localhost" included, counts as not
    // loopback.
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
        return false;
    }
    return (ntohl(parsed.s_addr) >> 24) == 127;
}

}  // namespace dsptuner::sim
