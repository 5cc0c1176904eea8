// The network target as typed in the connection dialog, after --tcp of the application and of
// the command line: one rule for all three.

#include "core/link/TcpTarget.h"

#include <gtest/gtest.h>

namespace dsptuner {
namespace {

// One input and what the parser must report for it; a refused row expects an empty address as well
// as its error.
struct TargetCase {
    const char* text;
    const char* address;  // "" when refused
    int port;             // 0 when none was named
    TcpTargetError error;
};

TEST(TcpTarget, ReadsAddressesPortsAndLocalhostByOneRule) {
    const TargetCase cases[] = {
        {"192.168.1.123", "192.168.1.123", 0, TcpTargetError::None},
        {"localhost", "127.0.0.1", 0, TcpTargetError::None},
        {"LocalHost:4000", "127.0.0.1", 4000, TcpTargetError::None},
        {" 10.0.0.2 : 30303 ", "10.0.0.2", 30303, TcpTargetError::None},
        {"127.000.0.01", "127.0.0.1", 0, TcpTargetError::None},
        {"1.2.3.4:65535", "1.2.3.4", 65535, TcpTargetError::None},
        {"1.2.3.4:0", "", 0, TcpTargetError::BadPort},
        {"1.2.3.4:65536", "", 0, TcpTargetError::BadPort},
        {"1.2.3.4:+80", "", 0, TcpTargetError::BadPort},
        {"1.2.3.4:http", "", 0, TcpTargetError::BadPort},
        {":30303", "", 0, TcpTargetError::NoHost},
        {"1.2.3.4:80:90", "", 0, TcpTargetError::NoHost},
        {"::1:80", "", 0, TcpTargetError::NoHost},
        {"", "", 0, TcpTargetError::NoHost},
        {"127.0.0.256", "", 0, TcpTargetError::BadHost},
        {"127.1", "", 0, TcpTargetError::BadHost},
        {"-1.2.3.4", "", 0, TcpTargetError::BadHost},
        {"1.2.3.4x", "", 0, TcpTargetError::BadHost},
        {"0x7f.0.0.1", "", 0, TcpTargetError::BadHost},
        {"1234.0.0.1", "", 0, TcpTargetError::BadHost},
        {"example.com", "", 0, TcpTargetError::BadHost},
        {"localhost.", "", 0, TcpTargetError::BadHost},
    };
    for (const TargetCase& c : cases) {
        // Puts the input into each failure message, since the rows share the same three checks.
        SCOPED_TRACE(c.text);
        const TcpTarget target = ParseTcpTarget(c.text);
        EXPECT_EQ(target.error, c.error);
        EXPECT_EQ(target.address, c.address);
        // Port 0 is refused, so in an accepted row 0 can only mean that no port was named.
        EXPECT_EQ(target.port.value_or(0), c.port);
    }
}

}  // namespace
}  // namespace dsptuner
