/*
 * Turns user-typed text into a normalised IPv4 address and an optional port. ParseTcpTarget splits
 * at the last colon and checks the port first, then hands the trimmed host to ParseTcpHost, which
 * can also be called alone. Everything works on views into the caller's text until the result
 * string is built, and bad input comes back as an error value or nullopt.
 */
#include "core/link/TcpTarget.h"

#include <charconv>

namespace dsptuner {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> ParseTcpHost(std::string_view text) {
    text = Trim(text);
    if (EqualsIgnoringCase(text, "localhost")) {
        return std::string("127.0.0.1");
    }
    std::string address;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') {
                return std::nullopt;
            }
            text.remove_prefix(1);
            address += '.';
        }
        size_t digits = 0;
        while (digits < text.size() && IsDigit(text[digits])) {
            ++digits;
        }
        // Only plain decimal digits: from_chars alone would take a sign or more digits.
        if (digits == 0 || digits > 3) {
            return std::nullopt;
        }
        // At most three digits reach this point, so the value is 999 at most and the conversion
        // cannot overflow.
        unsigned value = 0;
        std::from_chars(text.data(), text.data() + digits, value);
        if (value > 255) {
            return std::nullopt;
        }
        address += std::to_string(value);
        text.remove_prefix(digits);
    }
    if (!text.empty()) {
        return std::nullopt;
    }
    return address;
}

TcpTarget ParseTcpTarget(std::string_view text) {
    TcpTarget target;
    std::string_view host = text;
    const size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        const std::string_view portText = Trim(text.substr(colon + 1));
        unsigned port = 0;
        const auto [end, error] =
            std::from_chars(portText.data(), portText.data() + portText.size(), port);
        const bool digitsOnly = !portText.empty() && IsDigit(portText.front());
        // The end check refuses trailing characters such as "80x", and the error check refuses
        // numbers too large for unsigned. Leading zeros pass: "0080" gives 80.
        if (!digitsOnly || error != std::errc() || end != portText.data() + portText.size() ||
            port == 0 || port > 65535) {
            target.error = TcpTargetError::BadPort;
            return target;
        }
        target.port = static_cast<uint16_t>(port);
    }
    host = Trim(host);
    // Splitting at the last colon leaves earlier ones in the host: "1:2:3" yields port 3 and host
    // "1:2", which is refused here. The port was already stored by then, so it is reset to keep
    // failed results without one.
    if (host.empty() || host.find(':') != std::string_view::npos) {
        target.error = TcpTargetError::NoHost;
        target.port.reset();
        return target;
    }
    std::optional<std::string> address = ParseTcpHost(host);
    if (!address) {
        target.error = TcpTargetError::BadHost;
        target.port.reset();
        return target;
    }
    target.address = std::move(*address);
    return target;
}

}  // namespace dsptuner
