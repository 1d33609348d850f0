// A raw client of the stand-in services' ports for the tests of their limits: one connection from a
// loopback address of its own choosing (127.x.y.z, as a client of another machine), plain or TLS
// (the server's certificate unchecked), that sends what it is given, streams a body that never
// ends, and reads HTTP replies. And the resident memory of a process.
#pragma once

#include <errno.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "tests/net/net_fixtures.h"
#include "tests/support/test_support.h"

namespace zr::test {

// The resident memory of the process in KiB (0 when it cannot be read).
inline int64_t ResidentKiB(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
    return 0;
}

class StandInConnection {
public:
    StandInConnection(const std::string& from, int32_t port, bool tls) {
        // The TLS library writes without MSG_NOSIGNAL: a server that cut the connection off must
        // not end the test.
        signal(SIGPIPE, SIG_IGN);
        fd_ = ConnectFrom(from.c_str(), port);
        if (fd_ < 0) return;
        // Every wait of a send or a read is short: the tests loop on their events.
        timeval wait{0, 200 * 1000};
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (!tls) return;
        ctx_ = SSL_CTX_new(TLS_client_method());
        ssl_ = ctx_ ? SSL_new(ctx_) : nullptr;
        if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) {
            Close();
            return;
        }
        const Deadline deadline(30.0);
        for (;;) {
            const int r = SSL_connect(ssl_);
            if (r == 1) break;
            const int e = SSL_get_error(ssl_, r);
            if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) || deadline.Passed()) {
                Close();
                return;
            }
        }
    }
    ~StandInConnection() { Close(); }
    StandInConnection(const StandInConnection&) = delete;
    StandInConnection& operator=(const StandInConnection&) = delete;

    bool IsOpen() const { return fd_ >= 0 && !closed_; }
    // Whether the server ended the connection (a send or a read found it closed or reset).
    bool ClosedByServer() const { return closed_; }
    int64_t Sent() const { return sent_; }

    // Sends all of the bytes; false once the server has ended the connection (or the time is out).
    bool Send(std::string_view bytes, double seconds = 30.0) {
        const Deadline deadline(seconds);
        size_t at = 0;
        while (at < bytes.size()) {
            if (closed_ || fd_ < 0 || deadline.Passed()) return false;
            // A TLS write that did not finish is repeated with the same bytes.
            const int n = Write(bytes.data() + at, std::min<size_t>(bytes.size() - at, 16384));
            if (n > 0) {
                at += static_cast<size_t>(n);
                sent_ += n;
            }
        }
        return true;
    }
    // Sends the request's start, then its body in pieces of `piece` bytes every `pause` seconds,
    // without end, until the server ends the connection or `limit` bytes have gone (false then, or
    // when the connection could not be made).
    bool StreamUntilCutOff(const std::string& start, size_t piece, double pause, int64_t limit, bool chunked,
                           const std::function<void()>& meanwhile = nullptr) {
        if (!IsOpen() || !Send(start)) return closed_;
        std::string body(piece, 'a');
        if (chunked) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece);
            body = size + body + "\r\n";
        }
        while (sent_ < limit) {
            if (!Send(body, 5.0)) return closed_;
            if (meanwhile) meanwhile();
            if (pause > 0) PeekClosed(static_cast<int>(pause * 1000));
            if (closed_) return true;
        }
        return false;
    }
    // Reads an HTTP reply (the status line's code, and the body of its Content-Length); false when
    // the connection ended first or the time ran out.
    bool ReadReply(int* status, std::string* body, double seconds = 30.0) {
        const Deadline deadline(seconds);
        for (;;) {
            const size_t end = in_.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t length = 0;
                const size_t at = in_.find("Content-Length: ");
                if (at != std::string::npos && at < end) length = std::strtoul(in_.c_str() + at + 16, nullptr, 10);
                if (in_.size() >= end + 4 + length) {
                    *status = std::atoi(in_.c_str() + 9);
                    *body = in_.substr(end + 4, length);
                    in_.erase(0, end + 4 + length);
                    return true;
                }
            }
            if (closed_ || fd_ < 0 || deadline.Passed()) return false;
            char buffer[16384];
            const int n = Read(buffer, sizeof buffer);
            if (n > 0) in_.append(buffer, static_cast<size_t>(n));
        }
    }
    // A POST of the form body to the script; the reply's status (0 when none came).
    int Post(const std::string& script, const std::string& body, std::string* reply = nullptr) {
        const std::string request = "POST " + script + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
                                    "application/x-www-form-urlencoded\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        std::string text;
        int status = 0;
        if (!Send(request) || !ReadReply(&status, &text)) return 0;
        if (reply) *reply = text;
        return status;
    }
    // Waits at most that long for the server to end the connection; whether it has.
    bool WaitForClose(double seconds) {
        const Deadline deadline(seconds);
        while (!closed_ && fd_ >= 0 && !deadline.Passed()) PeekClosed(100);
        return closed_;
    }

private:
    int Write(const char* data, size_t size) {
        if (ssl_) {
            ERR_clear_error();
            const int n = SSL_write(ssl_, data, static_cast<int>(size));
            if (n > 0) return n;
            const int e = SSL_get_error(ssl_, n);
            if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ ||
                (e == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
                return 0;
            closed_ = true;
            return -1;
        }
        const ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
        closed_ = true;
        return -1;
    }
    int Read(char* buffer, size_t size) {
        if (ssl_) {
            ERR_clear_error();
            const int n = SSL_read(ssl_, buffer, static_cast<int>(size));
            if (n > 0) return n;
            const int e = SSL_get_error(ssl_, n);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ||
                (e == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
                return 0;
            closed_ = true;
            return -1;
        }
        const ssize_t n = recv(fd_, buffer, size, 0);
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
        closed_ = true;
        return -1;
    }
    // Whether the server has ended the connection, waiting at most that long for a word from it
    // (what it says, a refusal, is kept for ReadReply).
    void PeekClosed(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return;
        char buffer[16384];
        const int n = Read(buffer, sizeof buffer);
        if (n > 0) in_.append(buffer, static_cast<size_t>(n));
        if (p.revents & (POLLHUP | POLLERR)) closed_ = true;
    }
    void Close() {
        if (ssl_) SSL_free(ssl_);
        if (ctx_) SSL_CTX_free(ctx_);
        if (fd_ >= 0) close(fd_);
        ssl_ = nullptr;
        ctx_ = nullptr;
        fd_ = -1;
    }

    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    bool closed_ = false;
    int64_t sent_ = 0;
    std::string in_;
};

// A burst of ordinary requests: 120 connections from six addresses, each posting a form of 12 KiB
// to the script at once, then reading its reply. The count of replies.
inline int PostBurst(int32_t port, bool tls, const std::string& script) {
    std::vector<std::unique_ptr<StandInConnection>> burst;
    const std::string body = "Filler=" + std::string(12 * 1024, 'a');
    const std::string request = "POST " + script + " HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    for (int i = 0; i < 120; ++i) {
        burst.push_back(std::make_unique<StandInConnection>("127.0.5." + std::to_string(1 + i % 6), port, tls));
        burst.back()->Send(request);
    }
    int replies = 0;
    for (auto& c : burst) {
        int status = 0;
        std::string text;
        replies += c->ReadReply(&status, &text);
    }
    return replies;
}

// Requests that never end, against a stand-in started with --request-timeout 2 on the port: bodies
// streamed as fast as the connection takes them (chunked, without a length, with a length of
// 100 GB) are cut off at the body limit, and one that trickles within the limit at the whole
// request's deadline; the server's memory meanwhile stays near where it was after a burst of
// ordinary requests, and after another such burst it is back there. The server says it cut them.
inline void ExpectEndlessRequestsCutOff(ChildProcess& server, int32_t port, bool tls, const std::string& script,
                                        size_t bodyLimit) {
    const std::string kind = tls ? "https" : "http";
    ASSERT_EQ(PostBurst(port, tls, script), 120) << kind;
    const int64_t start = ResidentKiB(server.Pid());
    ASSERT_GT(start, 0);
    int64_t peak = start;
    const auto watch = [&] { peak = std::max(peak, ResidentKiB(server.Pid())); };
    struct Case {
        const char* what;
        const char* header;  // beside Host
        bool chunked;
        size_t piece;
        double pause;
    };
    const Case cases[] = {
        {"a chunked body as fast as it goes", "Transfer-Encoding: chunked\r\n", true, 16384, 0.0},
        {"a body without a length", "", false, 16384, 0.0},
        {"a body of 100 GB by its length", "Content-Length: 100000000000\r\n", false, 16384, 0.0},
        {"a chunked body that trickles within the limit", "Transfer-Encoding: chunked\r\n", true, 64, 0.05},
    };
    int n = 0;
    for (const Case& c : cases) {
        StandInConnection attacker("127.0.6." + std::to_string(++n), port, tls);
        ASSERT_TRUE(attacker.IsOpen()) << kind << ": " << c.what;
        const std::string start = "POST " + script + " HTTP/1.1\r\nHost: localhost\r\n" + c.header + "\r\n";
        const int64_t limit = 64 * 1024 * 1024;
        EXPECT_TRUE(attacker.StreamUntilCutOff(start, c.piece, c.pause, limit, c.chunked, watch))
            << kind << ": " << c.what << " was not cut off after " << attacker.Sent() << " bytes";
        watch();
        if (c.pause > 0) {
            EXPECT_LT(attacker.Sent(), static_cast<int64_t>(bodyLimit)) << kind << ": " << c.what << ": the deadline cut it";
        }
    }
    EXPECT_LT(peak - start, 32 * 1024) << kind << ": the server's memory grew from " << start << " KiB to " << peak
                                       << " KiB while it read them";
    EXPECT_TRUE(server.WaitForOutput("request(s) cut off", kEventTimeout)) << server.Output();
    ASSERT_EQ(PostBurst(port, tls, script), 120) << kind;
    // Freed memory goes back once a second after a burst.
    int64_t now = ResidentKiB(server.Pid());
    const Deadline deadline(60.0);
    while (now > start + 8 * 1024 && !deadline.Passed()) {
        server.ReadOutput(0.2);
        now = ResidentKiB(server.Pid());
    }
    EXPECT_LE(now, start + 8 * 1024) << kind << ": the server's memory went from " << start << " KiB to " << now
                                      << " KiB (at most " << peak << " KiB meanwhile)";
}

}  // namespace zr::test
