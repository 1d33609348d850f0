// The HTTP front of the project's stand-in services (zrmaster, zronline): the HTTP library's request
// handling (routes are registered on Routes() as usual) behind an accept loop of this project's own
// that a few clients cannot starve.
//
// Connections are capped in all (MaxConnections) and per peer address (MaxPerAddress); one over
// either cap is closed at once. Each admitted connection has a thread of a pool sized for the cap,
// so an idle or slow connection holds its own thread and never another's. A connection must send a
// whole request (line, headers and body) within RequestTimeout of its first wait for it, and the TLS
// handshake must end within ReadTimeout; every read and write waits at most ReadTimeout or
// WriteTimeout; between requests a connection is kept KeepAliveTimeout, for at most
// KeepAliveMaxCount requests.
//
// Threads: Serve runs the accept loop on the calling thread; the pool's threads serve connections
// (route handlers run there, several at once). Stop may be called from any thread: it wakes every
// wait, Serve returns, and the pool's threads end with their connections. The destructor stops and
// joins everything.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace zr {

struct HttpServerLimits {
    int32_t maxConnections = 256;  // served at once; the pool has as many threads
    int32_t maxPerAddress = 32;    // of those, from one peer address
    double readTimeout = 5.0;      // seconds one read (or the whole TLS handshake) may wait
    double writeTimeout = 5.0;     // seconds one write may wait
    double keepAliveTimeout = 5.0; // seconds an idle connection waits for its next request
    double requestTimeout = 10.0;  // seconds a whole request may take to arrive
    int32_t keepAliveMaxCount = 100;

    // The command-line options, as the stand-ins' usage lines list them (HttpLimitsUsage).
    static const char* Usage();
    // Takes the option at argv[*i] (and its value, moving *i on) when it is one of the limits'.
    // Returns false when argv[*i] is no limit option; a limit option with a bad value sets *error.
    bool ParseOption(int argc, char** argv, int* i, std::string* error);
};

// A TLS server context for the certificate chain and key files (PEM), TLS 1.2 at least; null with
// the reason.
SSL_CTX* MakeTlsServerContext(const std::string& certFile, const std::string& keyFile, std::string* error);
// The TLS library's queued errors as one text (the queue is emptied).
std::string TlsErrorText();

class GuardedHttpServer : private httplib::Server {
public:
    // name: what its log lines start with ("zrmaster").
    GuardedHttpServer(std::string name, const HttpServerLimits& limits);
    ~GuardedHttpServer() override;
    GuardedHttpServer(const GuardedHttpServer&) = delete;
    GuardedHttpServer& operator=(const GuardedHttpServer&) = delete;

    // Where the routes go (Post, Get, the payload limit): the HTTP library's server object. Its own
    // listening calls are not used.
    httplib::Server& Routes() { return *this; }
    // Serves over TLS with the certificate and key; false with the reason.
    bool UseTls(const std::string& certFile, const std::string& keyFile, std::string* error);
    // Listens on the address (dotted IPv4) at the port (0: a free one); the port, or -1.
    int Bind(const std::string& address, int port);
    // Accepts and serves until Stop.
    void Serve();
    void Stop();

    const HttpServerLimits& Limits() const { return limits_; }

private:
    class Connection;
    // The pool thread's loop: takes admitted connections and serves each to its end.
    void PoolThread();
    void ServeConnection(Connection& c);
    void Admit(int fd, const std::string& address, int port);
    void Release(const std::string& address);
    void LogRefusals(bool force);

    std::string name_;
    HttpServerLimits limits_;
    SSL_CTX* tls_ = nullptr;
    int listener_ = -1;
    int stopFd_ = -1;
    std::atomic<bool> stopping_{false};

    std::mutex lock_;  // guards what follows
    std::map<std::string, int32_t> perAddress_;
    int32_t open_ = 0;
    std::deque<std::unique_ptr<Connection>> queue_;
    std::condition_variable wake_;
    std::vector<std::thread> pool_;

    int64_t refused_ = 0;  // the accept loop's alone
    double lastRefusalLog_ = 0.0;
};

}  // namespace zr
