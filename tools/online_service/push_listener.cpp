/*
 * Accepts TLS connections, turns the XML they send into commands for the OnlineService and writes
 * the service's queued bytes back, all in one poll loop. Open must succeed before Run, as it makes
 * the context, the listening socket and the eventfd that Run needs. In a pass, Run accepts, lets
 * Service read and write, ticks the service and moves its outgoing bytes into the connections'
 * buffers. While Run is going, connections leave the map only through Drop at the end of a pass,
 * so references to them hold until then.
 */
#include "tools/online_service/push_listener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "net/sockets.h"
#include "tools/standin_http/guarded_http_server.h"

namespace zr::online {

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Owns its descriptor and SSL object, and is itself the sink its XML reader reports to. The reader
// is built on *this, so a Connection must stay at one address; the map holds it by unique_ptr.
struct PushListener::Connection : QlsXmlSink {
    ConnectionId id = 0;
    int fd = -1;
    SSL* ssl = nullptr;
    bool handshaken = false;
    bool closing = false;
    // The service closes it: what is queued for it is written first (its last word), then it goes.
    bool closeWhenWritten = false;
    std::string peer;
    std::string out;
    std::vector<QlsTag> commands;
    QlsXmlStream reader{*this, kServiceCommandLimit};

    ~Connection() {
        // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it and the
        // close below is needed.
        if (ssl) SSL_free(ssl);
        if (fd >= 0) close(fd);
    }
    void OnXmlStart(const QlsTag& tag, int32_t depth) override {
        // A command is taken at its start tag; elements nested in it and its end are ignored.
        if (depth == 1) commands.push_back(tag);
    }
    void OnXmlEnd(const WString&, int32_t) override {}
};

PushListener::PushListener(OnlineService& service) : service_(service) {}

PushListener::~PushListener() {
    connections_.clear();
    if (listener_ >= 0) close(listener_);
    if (wakeFd_ >= 0) close(wakeFd_);
    if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

bool PushListener::Open(const std::string& bindAddress, int32_t port, const std::string& certFile,
                        const std::string& keyFile, std::string* error) {
    ctx_ = MakeTlsServerContext(certFile, keyFile, error);
    if (!ctx_) return false;
    listener_ = CreateServerSocket(FromUtf8(bindAddress), port, SocketKind::kStream, false);
    if (listener_ < 0) {
        *error = "cannot listen on " + bindAddress + ":" + std::to_string(port);
        return false;
    }
    port_ = BoundPort(listener_);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    service_.SetWake([this] { Wake(); });
    return wakeFd_ >= 0;
}

// Adds one to the eventfd's counter, which ends the poll in Run; wakes that come before Run reads
// it merge into one.
void PushListener::Wake() {
    const uint64_t one = 1;
    if (wakeFd_ >= 0) (void)!write(wakeFd_, &one, sizeof one);
}

void PushListener::Run(const std::atomic<bool>& stop) {
    while (!stop.load()) {
        std::vector<pollfd> fds;
        fds.push_back({listener_, POLLIN, 0});
        fds.push_back({wakeFd_, POLLIN, 0});
        // order[i] belongs to fds[i + 2], after the listener and the eventfd. Connections accepted
        // in this pass have no entry and are first served in the last loop.
        std::vector<ConnectionId> order;
        for (auto& [id, c] : connections_) {
            short events = POLLIN;
            // POLLOUT is asked for only with bytes queued: an idle socket is nearly always
            // writable, and poll would keep returning at once.
            if (!c->out.empty()) events |= POLLOUT;
            fds.push_back({c->fd, events, 0});
            order.push_back(id);
        }
        poll(fds.data(), fds.size(), 100);
        const double now = Now();
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            (void)!read(wakeFd_, &count, sizeof count);
        }
        if (fds[0].revents & POLLIN) Accept(now);
        LogRefusals(now);
        for (size_t i = 0; i < order.size(); ++i) {
            auto it = connections_.find(order[i]);
            if (it == connections_.end()) continue;
            // An unfinished handshake is tried in every pass, since it may be waiting to write
            // while only POLLIN is polled.
            if (fds[i + 2].revents || !it->second->out.empty() || !it->second->handshaken)
                Service(*it->second, now);
        }
        service_.Tick(now);
        for (Outgoing& o : service_.TakeOutgoing()) {
            auto it = connections_.find(o.connection);
            if (it == connections_.end()) continue;
            if (o.close) {
                it->second->closeWhenWritten = true;
            } else if (it->second->out.size() + o.bytes.size() > 4 * kServiceCommandLimit * 16) {
                // 4 * 16 makes the limit 64 command limits. The bytes that would pass it are not
                // queued, so a peer that stops reading cannot grow the buffer without end.
                std::printf("zronline: a push connection that reads nothing is closed\n");
                it->second->closing = true;
            } else {
                it->second->out += o.bytes;
            }
        }
        std::vector<ConnectionId> gone;
        for (auto& [id, c] : connections_) {
            Service(*c, now);
            if (c->closing || c->fd < 0 || c->closeWhenWritten) gone.push_back(id);
        }
        for (ConnectionId id : gone) Drop(id);
    }
}

void PushListener::Accept(double now) {
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        auto mine = perAddress_.find(text);
        if (connections_.size() >= kPushConnectionLimit ||
            (mine != perAddress_.end() && mine->second >= maxPerAddress_)) {
            // Over a cap: the connection goes at once (its peer sees the close).
            close(fd);
            ++refused_;
            continue;
        }
        SetNoDelay(fd);
        auto c = std::make_unique<Connection>();
        c->id = nextId_++;
        c->fd = fd;
        c->peer = text;
        c->ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
        // The Connection already owns fd, so its destructor closes it here; the address has not
        // been counted yet.
        if (!c->ssl) continue;
        SSL_set_fd(c->ssl, fd);
        SSL_set_accept_state(c->ssl);
        ++perAddress_[c->peer];
        service_.OnPushOpened(c->id, c->peer, now);
        connections_[c->id] = std::move(c);
    }
}

void PushListener::Service(Connection& c, double now) {
    if (c.closing) return;
    if (!c.handshaken) {
        // SSL_get_error also looks at the thread's error queue, which the connections share; an
        // old entry could pass for this one's failure.
        ERR_clear_error();
        const int r = SSL_accept(c.ssl);
        if (r != 1) {
            const int e = SSL_get_error(c.ssl, r);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) c.closing = true;
            return;
        }
        c.handshaken = true;
    }
    // Read what has come.
    char buffer[16384];
    // Reads until OpenSSL wants more: bytes it has already decrypted are invisible to poll and
    // would otherwise wait for a later pass.
    for (;;) {
        ERR_clear_error();
        const int n = SSL_read(c.ssl, buffer, sizeof buffer);
        if (n > 0) {
            std::string error;
            if (!c.reader.Feed(std::string_view(buffer, static_cast<size_t>(n)), &error)) {
                std::printf("zronline: a push connection from %s sent what is not read (%s); closed\n",
                            c.peer.c_str(), error.c_str());
                std::fflush(stdout);
                c.closing = true;
                return;
            }
            std::vector<QlsTag> commands;
            commands.swap(c.commands);
            for (const QlsTag& command : commands) service_.OnPushCommand(c.id, command, now);
            continue;
        }
        const int e = SSL_get_error(c.ssl, n);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) break;
        c.closing = true;
        return;
    }
    // Write what is queued.
    while (!c.out.empty()) {
        ERR_clear_error();
        const int n = SSL_write(c.ssl, c.out.data(), static_cast<int>(c.out.size()));
        if (n > 0) {
            c.out.erase(0, static_cast<size_t>(n));
            continue;
        }
        const int e = SSL_get_error(c.ssl, n);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) c.closing = true;
        break;
    }
}

void PushListener::Drop(ConnectionId id) {
    service_.OnPushClosed(id);
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    auto mine = perAddress_.find(it->second->peer);
    // Pairs with the count in Accept. An address at zero is removed, so the map does not grow with
    // each address ever seen.
    if (mine != perAddress_.end() && --mine->second <= 0) perAddress_.erase(mine);
    connections_.erase(it);
}

void PushListener::LogRefusals(double now) {
    // Run calls this every pass, so refusals held back within the second are printed later as one
    // sum: 500 in the 0.3 s after a log line give one more line.
    if (refused_ == 0 || now - lastRefusalLog_ < 1.0) return;
    std::printf("zronline: %lld push connection(s) refused: more than %zu at once, or %d from one address\n",
                static_cast<long long>(refused_), kPushConnectionLimit, maxPerAddress_);
    std::fflush(stdout);
    refused_ = 0;
    lastRefusalLog_ = now;
}

}  // namespace zr::online
