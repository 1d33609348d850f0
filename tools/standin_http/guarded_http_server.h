// The HTTP front of the project's stand-in services (zrmaster, zronline): the HTTP library's request
// handling (routes are registered on Routes() as usual) behind an accept loop of this project's own
// that a few clients cannot starve.
//
// Connections are capped in all (MaxConnections) and per peer address (MaxPerAddress); one over
// either cap is closed at once. Each admitted connection has a thread of a pool sized for the cap,
// so an idle or slow connection holds its own thread and never another's. A connection must send a
// whole request (line, headers and body) within RequestTimeout of its first byte, however fast or
// slowly it streams, and the TLS handshake must end within ReadTimeout; every read and write waits
// at most ReadTimeout or WriteTimeout; between requests a connection is kept KeepAliveTimeout, for
// at most KeepAliveMaxCount requests. A request is read only up to its body limit (SetBodyLimit)
// and the room of its line and headers: a longer one, whatever its length says (or without one),
// is cut off as it arrives, before it is buffered. Requests cut off are counted and logged at most
// once a second, with the refused connections.
//
// Memory: large blocks are mapped on their own (and unmapped when freed), the threads share a few
// allocation arenas, and once a second after a burst of requests the memory freed is handed back
// to the system, so that a burst leaves the process about where it was.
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
    // The largest request body taken (default 64 KiB): a longer one is refused (413) or cut off
    // before it is read. Set it before Serve.
    void SetBodyLimit(size_t bytes);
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
    // Once a second, after requests have come: the freed memory goes back to the system.
    void ReturnFreedMemory(double now);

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

    size_t bodyLimit_ = 64 * 1024;
    int64_t refused_ = 0;  // the accept loop's alone
    double lastRefusalLog_ = 0.0;
    std::atomic<int64_t> cutOff_{0};         // requests cut off (time or length), not yet logged
    std::atomic<int64_t> bytesSinceTrim_{0};  // read since the freed memory last went back
    double lastTrim_ = 0.0;
};

}  // namespace zr
