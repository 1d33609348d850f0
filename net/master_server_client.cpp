/*
 * Sends requests to a master server as HTTP POSTs and turns the replies into messages. Request
 * starts one transfer on curl's multi interface and does not wait for the reply; Read must be
 * called repeatedly to move it on. Arriving bytes pass through WriteCallback to FeedReply, which
 * queues each text between "<" and ">" in messages_; Read then gives the queued texts to
 * OnMessage, which decodes them and calls OnReply. A new Request abandons the transfer before it
 * along with its undelivered messages. Nothing here takes a lock, so one object's calls must not
 * overlap.
 */
#include "net/master_server_client.h"

#include <curl/curl.h>

#include <mutex>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "net/http_client_setup.h"
#include "net/net_settings.h"
#include "net/sockets.h"

namespace zr {

namespace {

// How long a first request waits for the HTTP client's set-up (on the main thread, after the
// start-up's first frame).
constexpr double kHttpSetupWaitSeconds = 10.0;

// 8-bit text byte for byte (the request is 8-bit; wider characters become '?').
std::string Narrow(WStringView text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text)
        out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace

// What one request needs for as long as curl works on it. curl keeps pointers to the body and the
// header list instead of copying them, so both must outlive the easy handle. The destructor frees
// only the list: the easy handle has to be cleaned up before, as EndTransfer and the failure path
// in Request do.
struct MasterServerClient::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    std::string url;
    bool done = false;

    ~Transfer() {
        if (headers) curl_slist_free_all(headers);
    }
};

MasterServerClient::MasterServerClient() {
    // Made on the main thread: the HTTP client is set up there (after the start-up's first frame).
    RequestHttpClientLibrary();
    // Plain http only when the configuration asks for it.
    tls_ = ConfigStore().Find(u"MasterServerTLS").GetInt(1) != 0;
    bool missing = false;
    caFile_ = CertificateFileSetting(u"MasterServerCAFile", &missing);
    if (missing)
        LogMessage("MasterServerClient: the certificate file ^1%s^7 is missing; no master server can be checked",
                   ConfigStore().Find(u"MasterServerCAFile").GetString(u""));
}

MasterServerClient::~MasterServerClient() {
    // The easy handle has to leave the multi handle before that is cleaned up.
    EndTransfer();
    if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

// Resolves the name only as a test: no connection is opened and the address is not kept. Request
// puts the name itself into the URL, so that with TLS the certificate is checked against the name.
bool MasterServerClient::Connect(WStringView host, int32_t port) {
    EndTransfer();
    host_ = WString(host);
    port_ = port;
    uint32_t address = 0;
    if (host_.empty() || port < 1 || port > 65535 || !ResolveHost(host_, &address)) {
        LogMessage("MasterServerClient: ^1%s:%d^7 cannot be reached", host_, port);
        return false;
    }
    return true;
}

void MasterServerClient::EndTransfer() {
    if (!transfer_) return;
    if (transfer_->easy) {
        // The order matters: out of the multi handle, then the easy handle's cleanup, and only
        // then the body and headers it points to.
        curl_multi_remove_handle(static_cast<CURLM*>(multi_), transfer_->easy);
        curl_easy_cleanup(transfer_->easy);
    }
    transfer_.reset();
    // Half a message left from this reply would otherwise run into the start of the next one.
    buffer_.clear();
}

// A finished transfer stays in place until the next Request or the destructor, so its presence
// alone does not mean busy.
bool MasterServerClient::IsBusy() const {
    return transfer_ && !transfer_->done;
}

size_t MasterServerClient::WriteCallback(char* data, size_t size, size_t count, void* self) {
    const size_t bytes = size * count;
    // Returning fewer bytes than were given makes curl end the transfer with CURLE_WRITE_ERROR.
    return static_cast<MasterServerClient*>(self)->FeedReply(data, bytes) ? bytes : 0;
}

// Messages may be split anywhere between calls; buffer_ holds the unfinished rest. From "ab<x
// 1><y" the text "x 1" is queued and "<y" waits for more bytes.
bool MasterServerClient::FeedReply(const char* bytes, size_t count) {
    size_t at = 0;
    while (at < count) {
        // At least 1, so the loop moves on: a buffer still full after the cutting has ended the
        // transfer below.
        const size_t room = static_cast<size_t>(kMasterReplyBufferSize) - buffer_.size();
        const size_t take = std::min(room, count - at);
        buffer_.append(bytes + at, take);
        at += take;
        // Cut the complete messages; the text before a "<" is not read.
        for (;;) {
            const size_t open = buffer_.find('<');
            if (open == std::string::npos) {
                buffer_.clear();
                break;
            }
            const size_t close = buffer_.find('>', open + 1);
            if (close == std::string::npos) {
                buffer_.erase(0, open);
                break;
            }
            // Each byte becomes one character of the same value. The step through unsigned char
            // keeps 0xE9 at 0x00E9 where a signed char would give 0xFFE9.
            WString text;
            text.reserve(close - open - 1);
            for (size_t i = open + 1; i < close; ++i)
                text.push_back(static_cast<char16_t>(static_cast<unsigned char>(buffer_[i])));
            messages_.push_back(std::move(text));
            buffer_.erase(0, close + 1);
        }
        if (buffer_.size() >= static_cast<size_t>(kMasterReplyBufferSize)) {
            LogMessage("MasterServerClient: a reply from %s holds %d bytes without a complete message; its "
                       "transfer ends",
                       host_, kMasterReplyBufferSize);
            buffer_.clear();
            return false;
        }
    }
    return true;
}

void MasterServerClient::Request(WStringView script, WStringView body) {
    EndTransfer();
    // Texts still queued from the request before must not be delivered as answers to this one.
    messages_.clear();
    if (host_.empty()) return;
    const std::string path = Narrow(script);
    const std::string host = Narrow(host_);
    auto t = std::make_unique<Transfer>();
    t->body = Narrow(body);
    t->url = (tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
    if (!tls_ && !toldPlain_) {
        LogMessage("MasterServerClient: requests to %s:%d go over plain http, unchecked and readable on the way "
                   "(MasterServerTLS 0)",
                   host_, port_);
        toldPlain_ = true;
    }
    // A text copy of the request, put together from the same parts; curl is not given it and
    // writes its own from the options below. It is set even when the request then fails to start.
    lastHead_ = "POST " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port_) +
                "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                std::to_string(t->body.size()) + "\r\n\r\n" + t->body;
    // The HTTP client's handles are made at the first request, not when the client is made (at
    // start-up); the library itself is set up on the main thread.
    if (!multi_) {
        if (!WaitForHttpClientLibrary(kHttpSetupWaitSeconds)) {
            LogMessage("MasterServerClient: the HTTP client is not set up; the request to %s is not sent", host_);
            return;
        }
        multi_ = curl_multi_init();
        if (!multi_) return;
    }
    t->easy = curl_easy_init();
    if (!t->easy) return;
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // curl keeps this pointer. The body stays where it is when t is moved into transfer_ below,
    // because only the pointer to the Transfer moves. The size is given separately, so a zero byte
    // does not end the body.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(t->body.size()));
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // Each request opens its own connection and closes it afterwards.
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &MasterServerClient::WriteCallback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    if (tls_) {
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile_.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile_.c_str());
    }
    // The head is the request line, Host (with the port), the content type and length: curl's
    // Accept and Expect lines go.
    const std::string hostLine = "Host: " + host + ":" + std::to_string(port_);
    t->headers = curl_slist_append(t->headers, hostLine.c_str());
    t->headers = curl_slist_append(t->headers, "Content-Type: application/x-www-form-urlencoded");
    t->headers = curl_slist_append(t->headers, "Accept:");
    t->headers = curl_slist_append(t->headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    if (curl_multi_add_handle(static_cast<CURLM*>(multi_), e) != CURLM_OK) {
        // The handle never joined the multi handle, so it is cleaned up directly, before t frees
        // the header list. transfer_ stays null and IsBusy reports false.
        curl_easy_cleanup(e);
        t->easy = nullptr;
        return;
    }
    transfer_ = std::move(t);
    // The request goes out now; the reply is read by Read.
    int running = 0;
    // This call may already bring reply bytes into messages_; they wait there, and the end of the
    // transfer is noticed only in Read.
    curl_multi_perform(static_cast<CURLM*>(multi_), &running);
}

void MasterServerClient::Read() {
    if (transfer_ && !transfer_->done) {
        int running = 0;
        curl_multi_perform(static_cast<CURLM*>(multi_), &running);
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(static_cast<CURLM*>(multi_), &left)) {
            if (m->msg != CURLMSG_DONE || !transfer_ || m->easy_handle != transfer_->easy) continue;
            transfer_->done = true;
            // A write error comes from FeedReply refusing the reply, which has logged its own
            // reason.
            if (m->data.result != CURLE_OK && m->data.result != CURLE_WRITE_ERROR)
                LogMessage("MasterServerClient: %s: %s", FromUtf8(transfer_->url),
                           FromUtf8(HttpFailureText(m->data.result, caFile_)));
        }
    }
    // Messages are delivered whether the transfer is running, finished or failed.
    while (!messages_.empty()) {
        // Taken out of the queue before the call: if handling it leads to a new Request, messages_
        // is cleared and the loop ends without touching this text.
        const WString text = std::move(messages_.front());
        messages_.pop_front();
        LogDetail("MasterServerClient: <%s>", text);
        OnMessage(text);
    }
}

// Returns early when the transfer has activity, but reads nothing itself: Read has to follow.
void MasterServerClient::Wait(int timeoutMs) {
    if (!IsBusy()) return;
    int ready = 0;
    curl_multi_poll(static_cast<CURLM*>(multi_), nullptr, 0, timeoutMs, &ready);
}

// Splits a message at its first blank into a token and a payload, in which "$" and two hex digits
// stand for one byte and "$Z" ends the data. "HOST a$41b$Zxx" gives the token "HOST" and the three
// bytes "aAb". Without a blank the payload is empty.
bool MasterServerClient::DecodeMessage(WStringView text, WString* token, std::vector<uint8_t>* payload) {
    const size_t blank = text.find(u' ');
    *token = WString(blank == WStringView::npos ? text : text.substr(0, blank));
    payload->clear();
    if (blank == WStringView::npos) return true;
    const WStringView rest = text.substr(blank + 1);
    for (size_t i = 0; i < rest.size(); ++i) {
        uint8_t byte = static_cast<uint8_t>(rest[i]);
        if (rest[i] == u'$') {
            if (i + 1 < rest.size() && rest[i + 1] == u'Z') break;
            // A "$" without two characters after it stands for itself; nothing past the text is read.
            if (i + 2 < rest.size()) {
                const int hi = HexDigitValue(rest[i + 1]);
                const int lo = HexDigitValue(rest[i + 2]);
                byte = hi >= 0 && lo >= 0 ? static_cast<uint8_t>(hi * 16 + lo) : static_cast<uint8_t>('$');
                i += 2;
            }
        }
        // A payload of exactly the limit passes; one byte more returns false, with the token set
        // and the payload holding the bytes up to the limit.
        if (payload->size() >= static_cast<size_t>(kMasterPayloadLimit)) return false;
        payload->push_back(byte);
    }
    return true;
}

void MasterServerClient::OnMessage(WStringView text) {
    WString token;
    std::vector<uint8_t> payload;
    if (!DecodeMessage(text, &token, &payload)) {
        LogMessage("MasterServerClient: the payload of ^1%s^7 is over %d bytes; refused", token, kMasterPayloadLimit);
        return;
    }
    // An empty payload is passed as a null pointer with size 0.
    OnReply(token, payload.empty() ? nullptr : payload.data(), static_cast<int32_t>(payload.size()));
}

// Like the two calls below, this goes through Request and so abandons a transfer still running:
// wait until IsBusy is false and call Read when the earlier reply matters. For gameId 7 the body
// is "GameID=7" and a line end, 10 bytes; GetHosts sends the same without the line end.
void MasterServerClient::CreateHost() {
    Request(u"/Game_CreateHost.php", FormatString("GameID=%d\r\n", gameId));
}

void MasterServerClient::DestroyHost() {
    Request(u"/Game_DestroyHost.php", u"");
}

void MasterServerClient::GetHosts() {
    Request(u"/Game_GetHosts.php", FormatString("GameID=%d", gameId));
}

}  // namespace zr
