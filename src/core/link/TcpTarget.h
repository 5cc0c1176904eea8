#pragma once

// HOST[:PORT] as the user types it, read by one rule wherever a network target is given: the
// connection dialog, the application's --tcp and the command line's --tcp. HOST is a dotted
// IPv4 address (1 to 3 decimal digits per part, each at most 255) or "localhost", which stands
// for 127.0.0.1. Names are never resolved: a dead name server would hang the caller. Spaces
// around the parts are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dsptuner {

enum class TcpTargetError {
    None,
    BadPort,  // a ":" followed by something that is not a port 1..65535
    NoHost,   // nothing before the port, or more than one ":"
    BadHost,  // neither dotted IPv4 nor "localhost"
};

struct TcpTarget {
    std::string address;           // dotted IPv4 without leading zeros; empty on error
    std::optional<uint16_t> port;  // when the text named one
    TcpTargetError error = TcpTargetError::None;
    explicit operator bool() const { return error == TcpTargetError::None; }
};

TcpTarget ParseTcpTarget(std::string_view text);

// The address alone: dotted IPv4 or "localhost", normalised; nothing when it is neither.
std::optional<std::string> ParseTcpHost(std::string_view text);

}  // namespace dsptuner
