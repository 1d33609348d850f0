/*
 * Creates, connects, waits on and closes IPv4 sockets, which callers hold as plain file
 * descriptors. Addresses pass between the functions as 32-bit values in network order, while ports
 * are in host order and are swapped only where a sockaddr_in is filled or read. A function that
 * creates a socket closes it again when a later step it checks fails and returns kInvalidSocket,
 * so the caller owns a descriptor only when it gets a valid one. No state is kept between calls.
 */
#include "net/sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "core/base/log.h"

namespace zr {

bool ParseDottedAddress(WStringView text, uint32_t* address) {
    // inet_pton wants all four decimal parts, so "10.1" is refused. The output is written only on
    // success.
    const std::string narrow = ToNarrowString(WideTrim(text));
    in_addr a{};
    if (narrow.empty() || inet_pton(AF_INET, narrow.c_str(), &a) != 1) return false;
    *address = a.s_addr;
    return true;
}

bool ResolveHost(WStringView host, uint32_t* address) {
    // A dotted address returns here without a lookup, which could block the calling thread while
    // the resolver waits.
    if (ParseDottedAddress(host, address)) return true;
    const std::string name = ToNarrowString(WideTrim(host));
    if (name.empty()) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
    bool found = false;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            *address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            found = true;
            break;
        }
    }
    freeaddrinfo(list);
    return found;
}

WString AddressText(uint32_t address) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&address);
    return FormatString("%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void SetNoDelay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int32_t BoundPort(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
}

void CloseSocket(int& fd) {
    if (fd >= 0) close(fd);
    fd = kInvalidSocket;
}

bool CloseSocketGracefully(int& fd) {
    if (fd < 0) return false;
    if (shutdown(fd, SHUT_WR) != 0) shutdown(fd, SHUT_RD);
    // On Linux, closing a TCP socket with unread input sends a reset, which can cost the peer the
    // last data sent to it, so the input is drained first. The cap of 256 reads of 4096 bytes (1
    // MiB) keeps a peer that goes on sending from holding the caller here.
    char scrap[4096];
    // The socket is non-blocking: this reads only what has already arrived.
    for (int i = 0; i < 256; ++i) {
        const ssize_t n = recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
        if (n <= 0 && !(n < 0 && errno == EINTR)) break;
    }
    const bool ok = close(fd) == 0;
    fd = kInvalidSocket;
    return ok;
}

int ConnectTcp(uint32_t address, int32_t port, float timeoutSeconds) {
    const WString where = FormatString("%s:%d", AddressText(address), port);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LogWarning("Network: no socket for ^1%s^7 (%s)", where, std::strerror(errno));
        return kInvalidSocket;
    }
    SetNonBlocking(fd);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) {
            LogWarning("Network: connecting to ^1%s^7 failed (%s)", where, std::strerror(errno));
            CloseSocket(fd);
            return kInvalidSocket;
        }
        using Clock = std::chrono::steady_clock;
        // A NaN, infinite, zero or negative time becomes 0, and poll then checks the socket
        // without waiting.
        const double limit = std::isfinite(timeoutSeconds) && timeoutSeconds > 0 ? timeoutSeconds : 0.0;
        // The end is fixed once, so a signal does not prolong the wait: interrupted 2 s into a 5 s
        // limit, poll is called again with about 3000 ms.
        const Clock::time_point end =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{fd, POLLOUT, 0};
            const int r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                LogWarning("Network: connecting to ^1%s^7 timed out after %g s", where, limit);
                CloseSocket(fd);
                return kInvalidSocket;
            }
            break;
        }
        // A writable socket only means that the attempt has ended. SO_ERROR tells how: 0 for a
        // connection, or an error such as ECONNREFUSED.
        int error = 0;
        socklen_t n = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &n) != 0) error = errno;
        if (error != 0) {
            LogWarning("Network: connecting to ^1%s^7 failed (%s)", where, std::strerror(error));
            CloseSocket(fd);
            return kInvalidSocket;
        }
    }
    SetNoDelay(fd);
    return fd;
}

int CreateServerSocket(WStringView address, int32_t port, SocketKind kind, bool broadcast) {
    uint32_t parsed = 0;
    if (!ParseDottedAddress(address, &parsed)) return kInvalidSocket;
    const bool stream = kind == SocketKind::kStream;
    int fd = socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) return kInvalidSocket;
    SetNonBlocking(fd);
    // Returns before the bind, so the port is not used here and BoundPort gives 0 until the system
    // assigns one, normally at the first send.
    if (!stream && broadcast) {
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        return fd;
    }
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    // A datagram socket ignores the parsed address, yet a text that does not parse has already
    // made the call fail.
    at.sin_addr.s_addr = stream ? parsed : htonl(INADDR_ANY);
    if (stream) {
        // A restarted server may bind its port again at once.
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        CloseSocket(fd);
        return kInvalidSocket;
    }
    if (stream) {
        if (listen(fd, SOMAXCONN) != 0) {
            CloseSocket(fd);
            return kInvalidSocket;
        }
        SetNoDelay(fd);
    }
    return fd;
}

int WaitForReadable(const std::vector<int>& fds, int timeoutMs) {
    std::vector<pollfd> list;
    for (int fd : fds)
        if (fd >= 0) list.push_back({fd, POLLIN, 0});
    // With nothing to watch this returns at once instead of sleeping for timeoutMs, so a caller
    // cannot count on it as a delay.
    if (list.empty()) return 0;
    for (;;) {
        const int r = poll(list.data(), list.size(), timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        return r < 0 ? 0 : r;
    }
}

}  // namespace zr
