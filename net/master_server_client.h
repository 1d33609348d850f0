// The client of the master server: form-encoded HTTP/1.1 POST requests whose replies carry short
// tagged messages. A base class: the host list (CreateHost, DestroyHost, GetHosts) is its own; the
// highscore table and the update check derive from it and replace OnReply or OnMessage.
//
// Requests go through libcurl's multi interface, one connection per request (a new request ends
// the reading of the previous reply); Read, called by the owner once a frame, moves the transfer on
// without blocking and hands each complete message to OnMessage. The request's head is the
// request line, "Host: host:port" (the port always written), the content type and length; curl's
// own Accept and Expect lines are not sent. Requests go over https, the certificate and host name
// checked against MasterServerCAFile (a data file; unset: the system's store); only
// MasterServerTLS 0 (or SetTls(false)) sends them over plain http, which the first such request
// logs.
//
// Replies: the status line and headers are not read. Every stretch of the body from a "<" to the
// next ">" is one message: a token, then optionally a blank and a payload in which "$" and two
// hexadecimal digits stand for one byte and "$Z" ends the payload. A reply that holds 16 KiB
// without a complete message ends its transfer (logged); a payload of more than 4,096 bytes is
// refused (logged). Replies are logged at detail level only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/base/strings.h"

namespace zr {

// What a reply may hold without a complete message.
constexpr int32_t kMasterReplyBufferSize = 16384;
// The largest decoded payload.
constexpr int32_t kMasterPayloadLimit = 4096;

class MasterServerClient {
public:
    MasterServerClient();
    virtual ~MasterServerClient();
    MasterServerClient(const MasterServerClient&) = delete;
    MasterServerClient& operator=(const MasterServerClient&) = delete;

    // One message of a reply: splits token and payload, decodes the payload and calls OnReply (a
    // payload over the limit is refused with a log line).
    virtual void OnMessage(WStringView text);
    // What the owner does with a reply; the base ignores it.
    virtual void OnReply(WStringView token, const uint8_t* payload, int32_t length) {}

    // Stores the server's host and port and ends any transfer; false when the host cannot be
    // resolved.
    bool Connect(WStringView host, int32_t port);
    // Sends one request (script path, form body) on a connection of its own; nothing is sent when
    // no host is set.
    void Request(WStringView script, WStringView body);
    // Moves the transfer on and hands each complete message to OnMessage; never blocks.
    void Read();
    // Waits at most timeoutMs until the transfer's connection has something (a thread of its own,
    // or a test, waits here between Reads).
    void Wait(int timeoutMs);
    // The host list: "/Game_CreateHost.php" with "GameID=%d\r\n", "/Game_DestroyHost.php" with an
    // empty body, "/Game_GetHosts.php" with "GameID=%d".
    void CreateHost();
    void DestroyHost();
    void GetHosts();

    int32_t gameId = 0;

    const WString& GetHost() const { return host_; }
    int32_t GetPort() const { return port_; }
    // A request is being sent or its reply read.
    bool IsBusy() const;
    // The request's head and body as built for the last Request (what the server reads).
    const std::string& LastRequestHead() const { return lastHead_; }
    // Reply bytes as they arrive (the transfer hands them here): complete messages are kept for the
    // next Read. False when 16 KiB are held without a complete message (the transfer ends).
    bool FeedReply(const char* bytes, size_t count);
    // Splits a message and decodes its payload as OnMessage does: false when the payload is over
    // the limit.
    static bool DecodeMessage(WStringView text, WString* token, std::vector<uint8_t>* payload);

protected:
    // https for the requests from now on (default: on, unless the configuration's MasterServerTLS
    // is 0).
    void SetTls(bool on) { tls_ = on; }
    bool UsesTls() const { return tls_; }
    // The certificates the server's is checked against (empty: the system's store).
    void SetCaFile(const std::string& file) { caFile_ = file; }

private:
    struct Transfer;
    void EndTransfer();
    static size_t WriteCallback(char* data, size_t size, size_t count, void* self);

    WString host_;
    int32_t port_ = 0;
    bool tls_ = true;
    bool toldPlain_ = false;
    std::string caFile_;
    std::string buffer_;
    std::deque<WString> messages_;
    std::string lastHead_;
    void* multi_ = nullptr;
    std::unique_ptr<Transfer> transfer_;
};

}  // namespace zr
