// Hostile clients of the stand-in services' HTTP ports: idle connections that never say a word, and
// slow ones that begin a request (or, over TLS, a handshake record) and then trickle it a byte at a
// time without ever finishing it. Each comes from a loopback address of its own range (127.0.0.x),
// as clients of other machines would.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/net/net_fixtures.h"

namespace zr::test {

class HttpFlood {
public:
    HttpFlood(int32_t port, bool tls) : port_(port), tls_(tls) {}
    ~HttpFlood() {
        for (int fd : idle_)
            if (fd >= 0) close(fd);
        for (int fd : slow_)
            if (fd >= 0) close(fd);
    }
    HttpFlood(const HttpFlood&) = delete;
    HttpFlood& operator=(const HttpFlood&) = delete;

    // count connections, spread over the addresses 127.0.0.first .. first+addresses-1. False when
    // one could not connect.
    bool OpenIdle(int count, int first, int addresses) { return Open(&idle_, count, first, addresses, false); }
    bool OpenSlow(int count, int first, int addresses) { return Open(&slow_, count, first, addresses, true); }
    // One more byte on every slow connection (one the server closed takes nothing).
    void Trickle() {
        const char byte = tls_ ? '\0' : 'a';
        for (int fd : slow_)
            if (fd >= 0) (void)!send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

private:
    bool Open(std::vector<int>* into, int count, int first, int addresses, bool slow) {
        // A request whose header never ends, or a handshake record of 16 KiB that never fills.
        static const std::string kHttpStart = "POST /Game_GetHosts.php HTTP/1.1\r\nHost: stand-in\r\nX-Slow: ";
        static const std::string kTlsStart("\x16\x03\x01\x40\x00", 5);
        for (int i = 0; i < count; ++i) {
            const std::string from = "127.0.0." + std::to_string(first + i % addresses);
            const int fd = ConnectFrom(from.c_str(), port_);
            if (fd < 0) return false;
            into->push_back(fd);
            if (!slow) continue;
            const std::string& start = tls_ ? kTlsStart : kHttpStart;
            (void)!send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        }
        return true;
    }

    int32_t port_;
    bool tls_;
    std::vector<int> idle_;
    std::vector<int> slow_;
};

}  // namespace zr::test
