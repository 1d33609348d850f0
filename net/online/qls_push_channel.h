// The online service's push channel: a TCP connection (ConnectTcp) with TLS on it (OpenSSL), the
// service's certificate and host name checked against a CA file or the system's store.
//
// The connect and the handshake wait (bounded by the time-out) on the calling thread; after that
// the channel never blocks: Read takes what has arrived, and what is queued is written as the
// socket takes it, in order. One thread uses a channel at a time.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/strings.h"

namespace zr {

// What a channel holds unsent before it refuses more.
constexpr size_t kQlsPushSendLimit = 1024 * 1024;

class QlsPushChannel {
public:
    QlsPushChannel();
    ~QlsPushChannel();
    QlsPushChannel(const QlsPushChannel&) = delete;
    QlsPushChannel& operator=(const QlsPushChannel&) = delete;

    // Connects to the address (network order) and port and makes the TLS handshake, checking the
    // certificate for the host name (or the dotted address it is). caFile: a PEM file on disk; empty
    // for the system's store. False with the reason; the channel is then closed.
    bool Connect(WStringView host, uint32_t address, int32_t port, const std::string& caFile, float timeoutSeconds,
                 std::string* reason);
    bool IsOpen() const { return ssl_ != nullptr; }
    void Close();

    enum class ReadResult { kOk, kClosed, kFailed };
    // Appends what has arrived to `into` (at most `limit` bytes this call); kClosed when the peer
    // closed the channel, kFailed on an error (reason given). Either way the channel is closed.
    ReadResult Read(std::string* into, size_t limit, std::string* reason);
    // Queues bytes behind what is queued and writes what the socket takes. False when the channel
    // is closed, the queue would pass its limit, or the write failed (reason given).
    bool Send(std::string_view bytes, std::string* reason);
    // Writes what is queued as far as the socket takes it; false on a failure.
    bool Flush(std::string* reason);
    size_t QueuedBytes() const { return out_.size(); }
    // The socket (for waiting on it), or -1.
    int Fd() const { return fd_; }

private:
    void* ctx_ = nullptr;  // SSL_CTX
    void* ssl_ = nullptr;  // SSL
    int fd_ = -1;
    std::string out_;
};

}  // namespace zr
