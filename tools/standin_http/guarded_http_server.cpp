/*
 * Feeds accepted sockets to the HTTP library's request parser through a stream with bounded waits.
 * Serve accepts on its caller's thread, Admit counts a socket against the caps and queues it, and
 * a pool thread takes it, does the TLS handshake if a context is set, serves its requests, closes
 * it and releases its place. One mutex guards the queue and the counts, while the byte and cut-off
 * counters are atomics raised by pool threads and read by the accept loop. Stop writes an eventfd
 * that every poll here also watches. Bind, and UseTls where wanted, must come before Serve.
 */
#include "tools/standin_http/guarded_http_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zr {

namespace {

using Clock = std::chrono::steady_clock;

// A request's line and headers: the room they may take beside the body.
constexpr size_t kHeaderRoom = 64 * 1024;
// Blocks from this size on are mapped on their own and unmapped when freed.
constexpr int kMapThreshold = 128 * 1024;
// The pool's threads share this many allocation arenas.
constexpr int kArenas = 4;
// Bytes read since the last return of freed memory that make a burst worth one.
constexpr int64_t kTrimAfterBytes = 256 * 1024;

// Seconds on the steady clock, so setting the system's time neither shortens nor stretches a
// deadline. Only differences between two values mean anything.
double Now() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Milliseconds from now until the time (at least 0), at most the cap.
int MillisecondsUntil(double until, double capSeconds) {
    // The extra millisecond rounds up: 2.5 s left under a cap of 5 gives 2501. Without it 0.4 ms
    // left would become 0, and a poll could end just before its deadline, so that read would not
    // see the deadline as passed.
    const double left = std::min(until - Now(), capSeconds);
    return left <= 0.0 ? 0 : static_cast<int>(left * 1000.0) + 1;
}

// IPv4 only. The text without the port is what Admit counts connections by, so a peer's
// connections from different ports share one count.
void AddressOf(const sockaddr_in& a, std::string* ip, int* port) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    *ip = text;
    *port = ntohs(a.sin_port);
}

// Leaves *out alone on failure. A null text (the option was the last argument) fails, and so does
// anything after the digits, as in "12x". An empty text parses as 0 and falls below a least of 1;
// a number too large for long is clamped by strtol and then exceeds 100000.
bool ParseCount(const char* text, int32_t least, int32_t* out) {
    char* end = nullptr;
    const long n = text ? std::strtol(text, &end, 10) : -1;
    if (!text || *end != 0 || n < least || n > 100000) return false;
    *out = static_cast<int32_t>(n);
    return true;
}

bool ParseSeconds(const char* text, double* out) {
    char* end = nullptr;
    const double s = text ? std::strtod(text, &end) : -1.0;
    // Written as !(s > 0.0) so that a NaN, for which each comparison is false, is refused too;
    // infinity fails the upper bound.
    if (!text || *end != 0 || !(s > 0.0) || s > 3600.0) return false;
    *out = s;
    return true;
}

}  // namespace

// ---- limits ------------------------------------------------------------------------------------------

const char* HttpServerLimits::Usage() {
    return "[--max-connections N] [--max-per-address N] [--read-timeout S] [--write-timeout S] "
           "[--keep-alive S] [--request-timeout S]";
}

// True means the option was recognised, not that its value was good, so the caller must look at
// *error as well. On success *i ends on the value: with "--read-timeout" at 3 and "2.5" at 4 it
// becomes 4, and the caller's own step then passes it. After a bad value *i stays on the option.
bool HttpServerLimits::ParseOption(int argc, char** argv, int* i, std::string* error) {
    const std::string a = argv[*i];
    const char* value = *i + 1 < argc ? argv[*i + 1] : nullptr;
    bool ok = true;
    if (a == "--max-connections")
        ok = ParseCount(value, 1, &maxConnections);
    else if (a == "--max-per-address")
        ok = ParseCount(value, 1, &maxPerAddress);
    else if (a == "--read-timeout")
        ok = ParseSeconds(value, &readTimeout);
    else if (a == "--write-timeout")
        ok = ParseSeconds(value, &writeTimeout);
    else if (a == "--keep-alive")
        ok = ParseSeconds(value, &keepAliveTimeout);
    else if (a == "--request-timeout")
        ok = ParseSeconds(value, &requestTimeout);
    else
        return false;
    // rfind with position 0 can match only at the start, which makes it a prefix test; it tells
    // the two count options from the four in seconds.
    if (!ok)
        *error = a + (a.rfind("--max", 0) == 0 ? " needs a count from 1 to 100000" : " needs seconds above 0, at most 3600");
    else
        ++*i;
    return true;
}

std::string TlsErrorText() {
    std::string text;
    unsigned long e = 0;
    // Each call removes the oldest queued error, so the text runs from the first cause to the
    // last, joined by "; ", and a second call returns an empty text.
    while ((e = ERR_get_error()) != 0) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof buffer);
        text += std::string(text.empty() ? "" : "; ") + buffer;
    }
    return text;
}

// The caller owns the returned context. The checks stop at the first failure, so a null context is
// not passed on, and the last one makes sure that the key belongs to the certificate.
SSL_CTX* MakeTlsServerContext(const std::string& certFile, const std::string& keyFile, std::string* error) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
        *error = "the certificate " + certFile + " or key " + keyFile + " cannot be used (" + TlsErrorText() + ")";
        if (ctx) SSL_CTX_free(ctx);
        return nullptr;
    }
    // Partial writes let SSL_write return once some of the data has gone, as send does. The moving
    // buffer mode accepts a retry of the same data from another address, which would otherwise be
    // an error.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return ctx;
}

// ---- one connection ----------------------------------------------------------------------------------

// A connection as the HTTP library's request handling reads and writes it: plain or TLS, every
// wait bounded by the limits, by the current request's deadline and by the server's stop.
class GuardedHttpServer::Connection : public httplib::Stream {
public:
    // Takes over the descriptor, which the destructor closes. The limits and the byte counter are
    // held by reference, so the server must outlive its connections.
    Connection(int fd, std::string address, int port, const HttpServerLimits& limits, int stopFd, size_t requestLimit,
               std::atomic<int64_t>& bytesRead)
        : fd_(fd),
          address_(std::move(address)),
          port_(port),
          limits_(limits),
          stopFd_(stopFd),
          requestLimit_(requestLimit),
          bytesRead_(bytesRead) {}
    ~Connection() override {
        if (ssl_) {
            // Tells the peer that the TLS stream ends here, which has to go out before the socket
            // closes. SSL_free does not close a descriptor given by SSL_set_fd, hence the close
            // below.
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
            // The pool thread serves other connections next: nothing of this one may stay in its
            // error queue (which the TLS layer reads to tell why a call stopped).
            ERR_clear_error();
        }
        if (fd_ >= 0) close(fd_);
    }

    const std::string& Address() const { return address_; }
    // The TLS handshake, within the read time-out; false when it fails or takes too long.
    bool Handshake(SSL_CTX* ctx) {
        ssl_ = SSL_new(ctx);
        if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) return false;
        SSL_set_accept_state(ssl_);
        // Taken once, before the loop: a peer that sends its handshake in small pieces gets no new
        // time with each piece.
        const double until = Now() + limits_.readTimeout;
        for (;;) {
            const int r = SSL_accept(ssl_);
            if (r == 1) return true;
            // The socket is non-blocking, so SSL_accept returns instead of waiting and names the
            // direction it needs. That can be either one, whatever the handshake is doing.
            const int e = SSL_get_error(ssl_, r);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                ERR_clear_error();
                return false;
            }
            if (!WaitFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, until, limits_.readTimeout)) return false;
        }
    }
    // Waits for the next request (data, or TLS data already read); false at the keep-alive's end.
    bool WaitForRequest() {
        // Bytes the TLS library has already decrypted no longer show on the socket. If two
        // requests came in one record, a poll for the second could wait out the whole keep-alive
        // time.
        if (ssl_ && SSL_pending(ssl_) > 0) return true;
        return WaitFor(POLLIN, Now() + limits_.keepAliveTimeout, limits_.keepAliveTimeout);
    }
    // The next request must have arrived by then, and be no longer than the limit.
    void StartRequest() {
        // Runs once WaitForRequest has seen data, so the idle time before a request does not count
        // against it.
        deadline_ = Now() + limits_.requestTimeout;
        requestBytes_ = 0;
        cutOff_ = false;
    }
    // Whether the current request ran out of its time or its length.
    bool CutOff() const { return cutOff_; }

    bool is_readable() const override {
        if (ssl_ && SSL_pending(ssl_) > 0) return true;
        return WaitFor(POLLIN, deadline_, limits_.readTimeout);
    }
    // Not tied to the request's deadline: an answer may still be written after the time for
    // receiving has run out.
    bool is_writable() const override { return WaitFor(POLLOUT, Now() + limits_.writeTimeout, limits_.writeTimeout); }

    ssize_t read(char* ptr, size_t size) override {
        if (size == 0) return 0;
        // A request that keeps streaming is held to its time and length as well as one that waits:
        // nothing more of it is read once either is spent.
        if (Now() >= deadline_ || requestBytes_ > requestLimit_) {
            cutOff_ = true;
            return -1;
        }
        // Allows one byte past the limit, so that a request of exactly the limit passes and a
        // longer one is noticed. With the default limits that is 131072 bytes: the 131073rd can be
        // read, and the next call cuts the request off. The check above keeps this difference at 1
        // or more, so n is not 0.
        const int n = static_cast<int>(std::min<size_t>({size, 1 << 20, requestLimit_ + 1 - requestBytes_}));
        for (;;) {
            if (ssl_) {
                const int r = SSL_read(ssl_, ptr, n);
                if (r > 0) return Counted(r);
                const int e = SSL_get_error(ssl_, r);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                    ERR_clear_error();
                    return -1;
                }
                // TLS may have to write before it can go on reading, so the wait follows what the
                // library asked for and not the call being made.
                if (!WaitFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline_, limits_.readTimeout)) {
                    // The wait also fails when the peer is silent for the read time-out or the
                    // server stops. Only a spent deadline counts as a cut-off: with 5 s and 10 s,
                    // a peer that falls silent right after its first byte fails at about 5 s and
                    // is not counted.
                    cutOff_ = Now() >= deadline_;
                    return -1;
                }
                continue;
            }
            const ssize_t r = recv(fd_, ptr, static_cast<size_t>(n), MSG_DONTWAIT);
            if (r > 0) return Counted(r);
            // The peer's orderly close is reported as a failure too, since no more of the request
            // can come.
            if (r == 0) return -1;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
            if (!WaitFor(POLLIN, deadline_, limits_.readTimeout)) {
                cutOff_ = Now() >= deadline_;
                return -1;
            }
        }
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (size == 0) return 0;
        // Takes at most 1 MiB a call and may take less; the return value says how much went, and
        // the caller sends the rest.
        const int n = static_cast<int>(std::min<size_t>(size, 1 << 20));
        for (;;) {
            if (ssl_) {
                const int r = SSL_write(ssl_, ptr, n);
                if (r > 0) return r;
                const int e = SSL_get_error(ssl_, r);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                    ERR_clear_error();
                    return -1;
                }
                if (!WaitFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, Now() + limits_.writeTimeout,
                             limits_.writeTimeout))
                    return -1;
                continue;
            }
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; the signal
            // raised otherwise would by default end the process.
            const ssize_t r = send(fd_, ptr, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r > 0) return r;
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
            if (!WaitFor(POLLOUT, Now() + limits_.writeTimeout, limits_.writeTimeout)) return -1;
        }
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = address_;
        port = port_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ip.clear();
        port = 0;
        if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) == 0) AddressOf(local, &ip, &port);
    }
    socket_t socket() const override { return fd_; }

private:
    // Both read paths return through here, so the request's length and the server's total for
    // memory trimming stay in step. Under TLS these are decrypted bytes.
    ssize_t Counted(ssize_t bytes) {
        requestBytes_ += static_cast<size_t>(bytes);
        bytesRead_ += bytes;
        return bytes;
    }
    // Waits for the event on the socket until the time, each wait at most cap seconds; false at the
    // time, at the server's stop, or when the connection failed.
    bool WaitFor(short event, double until, double cap) const {
        for (;;) {
            // Worked out anew on each round, so an interrupted poll does not push the end time
            // back.
            const int ms = MillisecondsUntil(until, cap);
            if (ms <= 0) return false;
            pollfd fds[2] = {{fd_, event, 0}, {stopFd_, POLLIN, 0}};
            const int r = poll(fds, 2, ms);
            if (r < 0 && errno == EINTR) continue;
            // The stop is tested before the socket: once the server stops, even a connection with
            // data waiting gets false.
            if (r <= 0 || (fds[1].revents & POLLIN)) return false;
            if (fds[0].revents & (POLLERR | POLLNVAL)) return false;
            // A hang-up counts as ready, because data may still be unread and the following read
            // or write then reports the end itself.
            if (fds[0].revents & (event | POLLHUP)) return true;
        }
    }

    int fd_;
    std::string address_;
    int port_;
    // Refers to the server's own copy of the limits.
    const HttpServerLimits& limits_;
    int stopFd_;
    SSL* ssl_ = nullptr;
    // Stays 0 until StartRequest, which must therefore come before the first read: read takes a
    // deadline of 0 as already passed.
    double deadline_ = 0.0;
    size_t requestLimit_;
    size_t requestBytes_ = 0;
    bool cutOff_ = false;
    std::atomic<int64_t>& bytesRead_;
};

// ---- the server --------------------------------------------------------------------------------------

GuardedHttpServer::GuardedHttpServer(std::string name, const HttpServerLimits& limits)
    : name_(std::move(name)), limits_(limits) {
    // If this fails the descriptor stays -1 and Serve returns at once, as no wait could be woken.
    stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Before the pool's threads exist: a fixed threshold (the allocator would otherwise raise it
    // after each large block freed, up to 32 MiB kept in its arenas) and a few shared arenas.
    mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    // Both mallopt settings hold for the whole process, not just for this server.
    mallopt(M_ARENA_MAX, kArenas);
    set_payload_max_length(bodyLimit_);
}

// Sets two limits: the library's own, and the one Admit hands to each new connection as its read
// limit. Connections already admitted keep theirs.
void GuardedHttpServer::SetBodyLimit(size_t bytes) {
    bodyLimit_ = bytes;
    set_payload_max_length(bytes);
}

GuardedHttpServer::~GuardedHttpServer() {
    // The order matters: pool threads poll stopFd_ and use tls_ until they are joined, so both are
    // released after that. The thread inside Serve is not joined here and must have left it
    // before.
    Stop();
    for (std::thread& t : pool_)
        if (t.joinable()) t.join();
    if (listener_ >= 0) close(listener_);
    if (stopFd_ >= 0) close(stopFd_);
    if (tls_) SSL_CTX_free(tls_);
}

bool GuardedHttpServer::UseTls(const std::string& certFile, const std::string& keyFile, std::string* error) {
    SSL_CTX* ctx = MakeTlsServerContext(certFile, keyFile, error);
    // A failed load keeps the context that was set before. Pool threads read tls_ without the
    // lock, so it must not change while they serve.
    if (!ctx) return false;
    if (tls_) SSL_CTX_free(tls_);
    tls_ = ctx;
    return true;
}

int GuardedHttpServer::Bind(const std::string& address, int port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton takes dotted addresses only, so a host name gives -1. The range check matters
    // because the cast above would turn port 65536 into 0, which asks for a free port.
    if (port < 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1) return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    socklen_t length = sizeof at;
    // getsockname overwrites the address with the bound one, which is how port 0 comes back as the
    // port the system chose.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        close(fd);
        return -1;
    }
    // The old listener is replaced only once the new one listens, so a failed Bind leaves it in
    // place.
    if (listener_ >= 0) close(listener_);
    listener_ = fd;
    return ntohs(at.sin_port);
}

void GuardedHttpServer::Serve() {
    if (listener_ < 0 || stopFd_ < 0) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Every admitted connection has a thread waiting for it.
        while (static_cast<int32_t>(pool_.size()) < limits_.maxConnections)
            pool_.emplace_back([this] { PoolThread(); });
    }
    while (!stopping_.load()) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        // Wakes at least once a second even without clients, so that counts still waiting get
        // logged and memory is trimmed after a burst has ended.
        const int r = poll(fds, 2, 1000);
        LogRefusals(false);
        ReturnFreedMemory(Now());
        if (r <= 0 || (fds[1].revents & POLLIN)) continue;
        // Takes every connection that is waiting; the non-blocking listener makes accept4 fail
        // once none is left.
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) break;
            std::string address;
            int port = 0;
            AddressOf(from, &address, &port);
            Admit(fd, address, port);
        }
    }
    // Forced, so that counts from the last second are not lost when the loop ends.
    LogRefusals(true);
}

void GuardedHttpServer::Admit(int fd, const std::string& address, int port) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Creates a zero entry for a new address. With the defaults, the 33rd connection from one
        // address or the 257th in all is refused.
        int32_t& mine = perAddress_[address];
        if (open_ < limits_.maxConnections && mine < limits_.maxPerAddress) {
            ++mine;
            ++open_;
            const int one = 1;
            // Small answers leave at once instead of waiting for earlier data to be acknowledged.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            queue_.push_back(std::make_unique<Connection>(fd, address, port, limits_, stopFd_,
                                                          bodyLimit_ + kHeaderRoom, bytesSinceTrim_));
            wake_.notify_one();
            return;
        }
        // An address refused because the server is full would otherwise leave its zero entry
        // behind, and the map would grow with each new one.
        if (mine == 0) perAddress_.erase(address);
    }
    // Over a cap: the connection goes at once (its peer sees the close).
    close(fd);
    ++refused_;
}

// Undoes one Admit and must run exactly once for each admitted connection. The entry goes with the
// address's last connection.
void GuardedHttpServer::Release(const std::string& address) {
    std::lock_guard<std::mutex> hold(lock_);
    --open_;
    auto it = perAddress_.find(address);
    if (it != perAddress_.end() && --it->second <= 0) perAddress_.erase(it);
}

void GuardedHttpServer::LogRefusals(bool force) {
    const double now = Now();
    if ((refused_ == 0 && cutOff_.load() == 0) || (!force && now - lastRefusalLog_ < 1.0)) return;
    if (refused_ > 0)
        std::printf("%s: %lld connection(s) refused: more than %d at once, or %d from one address\n", name_.c_str(),
                    static_cast<long long>(refused_), limits_.maxConnections, limits_.maxPerAddress);
    // exchange reads and clears in one step, so a cut-off that a pool thread counts meanwhile is
    // kept for the next line.
    if (const int64_t cut = cutOff_.exchange(0); cut > 0)
        std::printf("%s: %lld request(s) cut off: not whole within %g s, or longer than %zu bytes of body\n",
                    name_.c_str(), static_cast<long long>(cut), limits_.requestTimeout, bodyLimit_);
    std::fflush(stdout);
    refused_ = 0;
    lastRefusalLog_ = now;
}

void GuardedHttpServer::ReturnFreedMemory(double now) {
    // Trimming walks the allocator's heaps, so it waits for both a second since the last one and
    // 256 KiB of requests; an idle server skips it.
    if (now - lastTrim_ < 1.0 || bytesSinceTrim_.load() < kTrimAfterBytes) return;
    bytesSinceTrim_ = 0;
    lastTrim_ = now;
    malloc_trim(0);
}

void GuardedHttpServer::PoolThread() {
    for (;;) {
        std::unique_ptr<Connection> c;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [&] { return stopping_.load() || !queue_.empty(); });
            // Reached with an empty queue only when stopping. Connections still queued then are
            // taken one by one and closed unserved, so that their places are released too.
            if (queue_.empty()) return;
            c = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!stopping_.load()) ServeConnection(*c);
        // Copied because the connection is destroyed before Release. Closing first keeps the count
        // from falling while the socket is still open.
        const std::string address = c->Address();
        c.reset();
        Release(address);
    }
}

void GuardedHttpServer::ServeConnection(Connection& c) {
    if (tls_ && !c.Handshake(tls_)) return;
    for (int32_t served = 0; served < limits_.keepAliveMaxCount && !stopping_.load(); ++served) {
        if (!c.WaitForRequest()) return;
        c.StartRequest();
        bool closed = false;
        // Tells the library that this answer is the last, so that it can announce the close. With
        // 100 requests allowed this is true when served is 99.
        const bool last = served + 1 == limits_.keepAliveMaxCount;
        const bool answered = process_request(c, last, closed, nullptr);
        if (c.CutOff()) ++cutOff_;
        // After a cut-off the rest of the request may still be on its way and would be read as the
        // start of the next one, so the connection ends even if an answer was sent.
        if (!answered || closed || c.CutOff()) return;
    }
}

void GuardedHttpServer::Stop() {
    // Only the first call goes on; later ones return at once.
    if (stopping_.exchange(true)) return;
    const uint64_t one = 1;
    // The eventfd is not read anywhere here, so it stays readable and ends later waits as well as
    // current ones.
    if (stopFd_ >= 0) (void)!::write(stopFd_, &one, sizeof one);
    // A pool thread that found nothing to do just before stopping_ was set holds this lock until
    // it really waits. Taking the lock first makes sure the notification reaches it.
    std::lock_guard<std::mutex> hold(lock_);
    wake_.notify_all();
}

}  // namespace zr
