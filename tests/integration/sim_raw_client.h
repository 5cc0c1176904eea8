#pragma once

// A deliberately small TCP client for the simulator tests. It frames and parses by hand instead
// of using the tool's codec or transports, so a bug shared by both sides cannot hide.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// 0x55, length (payload + 1), payload, 0xFF ^ length ^ payload bytes.
inline Bytes Frame(const Bytes& payload) {
    Bytes frame{0x55, static_cast<uint8_t>(payload.size() + 1)};
    uint8_t check = 0xFF ^ frame[1];
    for (uint8_t b : payload) {
        frame.push_back(b);
        check ^= b;
    }
    frame.push_back(check);
    return frame;
}

inline Bytes ToProcessor(const Bytes& message) {
    Bytes payload{0x81};
    payload.insert(payload.end(), message.begin(), message.end());
    return Frame(payload);
}

struct Received {
    uint8_t channel = 0;
    Bytes message;  // command byte first
    bool checkOk = true;
};

class RawClient {
public:
    RawClient() = default;
    ~RawClient() { disconnect(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connect(uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            return false;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    void disconnect() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    bool sendRaw(const Bytes& bytes) {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    bool send(const Bytes& message) { return sendRaw(ToProcessor(message)); }

    // The next frame, skipping (and counting) heartbeats, which are echoed when echo is on.
    // nullopt on time-out or when the host closed the connection (see closed()).
    std::optional<Received> readFrame(std::chrono::milliseconds timeout = 2000ms) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto frame = parse()) {
                return frame;
            }
            if (!fill(deadline)) {
                return std::nullopt;
            }
        }
    }

    // Sends a message and returns the message of the answer (checked frame), or empty.
    Bytes request(const Bytes& message, std::chrono::milliseconds timeout = 2000ms) {
        if (!send(message)) {
            return {};
        }
        auto frame = readFrame(timeout);
        return frame && frame->checkOk ? frame->message : Bytes{};
    }

    // Raw bytes until `count` have arrived, the host closes, or the time-out passes.
    Bytes readRaw(size_t count, std::chrono::milliseconds timeout = 2000ms) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_buffer.size() < count && fill(deadline)) {
        }
        Bytes out(m_buffer.begin(), m_buffer.begin() + std::min(count, m_buffer.size()));
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + out.size());
        return out;
    }

    // True once the host has closed the connection; waits up to `timeout` for it.
    bool waitClosed(std::chrono::milliseconds timeout = 2000ms) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_closed && fill(deadline)) {
            m_buffer.clear();
        }
        return m_closed;
    }

    bool closed() const { return m_closed; }
    int heartbeats() const { return m_heartbeats; }
    void setEcho(bool echo) { m_echo = echo; }

private:
    // Reads once, waiting until the deadline. False on time-out or close.
    bool fill(std::chrono::steady_clock::time_point deadline) {
        if (m_fd < 0 || m_closed) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd pfd{m_fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        uint8_t chunk[512];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            m_closed = true;
            return false;
        }
        m_buffer.insert(m_buffer.end(), chunk, chunk + n);
        return true;
    }

    std::optional<Received> parse() {
        static const Bytes kHb{'$', 'H', 'B', '$'};
        for (;;) {
            if (m_buffer.size() >= 4 && Bytes(m_buffer.begin(), m_buffer.begin() + 4) == kHb) {
                m_buffer.erase(m_buffer.begin(), m_buffer.begin() + 4);
                ++m_heartbeats;
                if (m_echo) {
                    sendRaw(kHb);
                }
                continue;
            }
            if (m_buffer.size() < 2 || m_buffer[0] != 0x55) {
                return std::nullopt;
            }
            const size_t length = m_buffer[1];
            if (m_buffer.size() < length + 2) {
                return std::nullopt;
            }
            uint8_t check = 0xFF ^ m_buffer[1];
            for (size_t i = 2; i <= length; ++i) {
                check ^= m_buffer[i];
            }
            Received frame;
            frame.checkOk = check == m_buffer[length + 1];
            frame.channel = m_buffer[2];
            frame.message.assign(m_buffer.begin() + 3, m_buffer.begin() + length + 1);
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + length + 2);
            return frame;
        }
    }

    int m_fd = -1;
    Bytes m_buffer;
    bool m_closed = false;
    bool m_echo = true;
    int m_heartbeats = 0;
};

}  // namespace simtest
