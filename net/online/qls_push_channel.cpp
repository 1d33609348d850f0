/*
 * Runs a TLS client over a plain socket through a BIO of its own. Connect sets up socket, context,
 * session and name check before the handshake, and a failed Connect leaves ssl_ null, which the
 * other methods take as closed. When the socket has no data or no room, the BIO callbacks set a
 * retry flag, which OpenSSL reports as WANT_READ or WANT_WRITE. Connect then waits, while Read and
 * Flush return; bytes left in out_ move only with a later Send or Flush.
 */
#include "net/online/qls_push_channel.h"

#include <errno.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <cmath>
#include <mutex>

#include "net/sockets.h"

namespace zr {

namespace {

SSL* Ssl(void* p) {
    return static_cast<SSL*>(p);
}

// Empties the thread's OpenSSL error queue into the text, oldest entry first, so nothing stays
// behind to confuse a later SSL_get_error. With an empty queue the text is just what was passed
// in.
std::string OpenSslError(const char* what) {
    std::string text = what;
    unsigned long e = 0;
    while ((e = ERR_get_error()) != 0) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    return text;
}

// A socket BIO that sends with MSG_NOSIGNAL: a peer that has gone never raises SIGPIPE.
int BioWrite(BIO* bio, const char* data, int length) {
    // The data pointer holds the descriptor's number itself, put there by Connect; it must not be
    // dereferenced.
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    // A flag left from an earlier call would make a hard failure look like one worth retrying.
    BIO_clear_retry_flags(bio);
    const ssize_t n = send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int BioRead(BIO* bio, char* data, int length) {
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    const ssize_t n = recv(fd, data, static_cast<size_t>(length), 0);
    // A result of 0, the peer's end of stream, sets no retry flag, so it is not taken for a mere
    // lack of data.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

// The handshake flushes its BIO and fails if that does not succeed. Nothing is buffered here, so
// the answer is simply 1.
long BioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// OpenSSL refuses to read or write a BIO that is not marked as initialised. There is no destroy
// callback, so freeing the BIO leaves the socket open for Close.
int BioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

// Built on first use and shared by all channels for the life of the process; the static's
// initialiser runs once even if two threads arrive together.
BIO_METHOD* SocketMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zr push socket");
        BIO_meth_set_write(m, &BioWrite);
        BIO_meth_set_read(m, &BioRead);
        BIO_meth_set_ctrl(m, &BioControl);
        BIO_meth_set_create(m, &BioCreate);
        return m;
    }();
    return method;
}

// Waits for the socket as the TLS layer asks; false when the time is up.
bool WaitFor(int fd, int sslError, std::chrono::steady_clock::time_point end) {
    for (;;) {
        // Worked out anew on each pass, so a signal that interrupts poll does not extend the
        // deadline. Less than a whole millisecond left counts as time up.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, static_cast<short>(sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
        const int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        // An error or hang-up on the socket also counts as ready; the next SSL call then meets it.
        return r > 0;
    }
}

}  // namespace

QlsPushChannel::QlsPushChannel() = default;

QlsPushChannel::~QlsPushChannel() {
    Close();
}

// Copes with a connection that is only half set up. SSL_free also frees the BIO, which SSL_set_bio
// handed over, but not the socket, so that is closed separately. Unsent bytes are dropped.
void QlsPushChannel::Close() {
    if (ssl_) {
        SSL_free(Ssl(ssl_));
        ssl_ = nullptr;
    }
    if (ctx_) {
        SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
        ctx_ = nullptr;
    }
    if (fd_ >= 0) CloseSocket(fd_);
    out_.clear();
}

bool QlsPushChannel::Connect(WStringView host, uint32_t address, int32_t port, const std::string& caFile,
                             float timeoutSeconds, std::string* reason) {
    Close();
    ERR_clear_error();
    // Zero, negative, infinite and NaN time-outs become 10 seconds.
    const float limit = std::isfinite(timeoutSeconds) && timeoutSeconds > 0.0f ? timeoutSeconds : 10.0f;
    // The deadline is fixed before the TCP connect, so both stages share it: with a limit of 10
    // seconds, a connect that takes 4 leaves 6 for the handshake.
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<float>(limit));
    fd_ = ConnectTcp(address, port, limit);
    if (fd_ < 0) {
        *reason = "no connection";
        return false;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    ctx_ = ctx;
    if (!ctx) {
        *reason = OpenSslError("no TLS context");
        Close();
        return false;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Without this a client would carry on after a certificate chain that fails the check.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    const int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx)
                                      : SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr);
    if (loaded != 1) {
        *reason = OpenSslError(caFile.empty() ? "the system's certificates cannot be read"
                                              : ("the certificates of " + caFile + " cannot be read").c_str());
        Close();
        return false;
    }
    SSL* ssl = SSL_new(ctx);
    ssl_ = ssl;
    BIO* bio = ssl ? BIO_new(SocketMethod()) : nullptr;
    if (!bio) {
        *reason = OpenSslError("no TLS session");
        Close();
        return false;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd_)));
    SSL_set_bio(ssl, bio, bio);
    // out_ can grow and move between two tries of the same write, which OpenSSL otherwise rejects.
    // Partial writes let Flush drop what has gone out before the rest follows.
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const std::string name = ToUtf8(host);
    uint32_t dotted = 0;
    // A dotted address is compared with the certificate's IP entries and is not sent as server
    // name, since that extension carries host names only.
    if (ParseDottedAddress(host, &dotted)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl, name.c_str());
        SSL_set1_host(ssl, name.c_str());
    }
    for (;;) {
        const int r = SSL_connect(ssl);
        if (r == 1) break;
        const int e = SSL_get_error(ssl, r);
        if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && WaitFor(fd_, e, end)) continue;
        // Asked first, because a refused certificate otherwise shows only as a general handshake
        // failure.
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK)
            *reason = std::string("the service's certificate is refused: ") + X509_verify_cert_error_string(verify);
        else if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
            *reason = "the TLS handshake timed out";
        else
            *reason = OpenSslError("the TLS handshake failed");
        Close();
        return false;
    }
    return true;
}

QlsPushChannel::ReadResult QlsPushChannel::Read(std::string* into, size_t limit, std::string* reason) {
    if (!ssl_) {
        *reason = "not connected";
        return ReadResult::kFailed;
    }
    char buffer[16384];
    size_t taken = 0;
    while (taken < limit) {
        // With a limit of 20000, a full first read of 16384 leaves at most 3616 for the next.
        const int want = static_cast<int>(std::min(sizeof buffer, limit - taken));
        const int n = SSL_read(Ssl(ssl_), buffer, want);
        if (n > 0) {
            into->append(buffer, static_cast<size_t>(n));
            taken += static_cast<size_t>(n);
            continue;
        }
        const int e = SSL_get_error(Ssl(ssl_), n);
        // Nothing more to take for now; this is kOk even if no byte was appended.
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return ReadResult::kOk;
        if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && errno == 0)) {
            *reason = "the service closed the channel";
            Close();
            return ReadResult::kClosed;
        }
        *reason = e == SSL_ERROR_SYSCALL ? std::string("the channel failed (") + std::strerror(errno) + ")"
                                         : OpenSslError("the channel failed");
        Close();
        return ReadResult::kFailed;
    }
    // The limit was reached and more may be waiting, some of it already inside OpenSSL, where
    // polling Fd() does not show it.
    return ReadResult::kOk;
}

bool QlsPushChannel::Send(std::string_view bytes, std::string* reason) {
    if (!ssl_) {
        *reason = "not connected";
        return false;
    }
    // Checked before anything is appended, so refused bytes are left out whole and the channel
    // stays open. With 1000000 bytes queued, 48576 more still fit.
    if (out_.size() + bytes.size() > kQlsPushSendLimit) {
        *reason = "more than " + std::to_string(kQlsPushSendLimit) + " bytes wait to be sent";
        return false;
    }
    out_.append(bytes);
    return Flush(reason);
}

bool QlsPushChannel::Flush(std::string* reason) {
    while (ssl_ && !out_.empty()) {
        // SSL_get_error also looks at the thread's error queue, so an old entry could turn a plain
        // WANT_WRITE into a failure.
        ERR_clear_error();
        errno = 0;
        const int n = SSL_write(Ssl(ssl_), out_.data(), static_cast<int>(std::min<size_t>(out_.size(), 1 << 20)));
        if (n > 0) {
            // Only written bytes leave the front, so a retry offers the same bytes again, as
            // OpenSSL requires.
            out_.erase(0, static_cast<size_t>(n));
            continue;
        }
        const int e = SSL_get_error(Ssl(ssl_), n);
        // The rest stays queued; true means that the channel still works, not that out_ is empty.
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return true;
        *reason = e == SSL_ERROR_SYSCALL ? std::string("the channel failed (") + std::strerror(errno) + ")"
                                         : OpenSslError("the channel failed");
        Close();
        return false;
    }
    return ssl_ != nullptr;
}

}  // namespace zr
