// The transport of every client of the online service: form posts to the service's scripts over
// https on a worker thread of its own, a TLS push channel on which the service sends what it has to
// say unasked, and the routing of what arrives (replies and pushes) to the derived class's handlers.
//
// Settings (read by Connect):
//   QLS_Address   "host/prefix" of the service (empty, the default: no service)
//   QLS_Port      the https port (default 443)
//   QLS_PushPort  the push channel's port (default 1050)
//   QLS_CAFile    the certificates the service's is checked against (a data file; empty: the
//                 system's store); the host name is checked always
//
// Requests: one at a time, in the order queued, each "https://host:port" + prefix + script with a
// UTF-8 form body; one libcurl handle per worker, reused (10 s to connect, 30 s a request). A failed
// request (no connection, a time-out, a refused certificate, an HTTP error status, a reply over
// 1 MiB) gives no reply: it is logged and handed to OnRequestFailed. Bodies over 1 MiB are not sent.
// Every body, reply and push command is logged at detail level with its secrets masked.
//
// Replies are read whole, each as one document (qls_xml.h); a reply that is not well formed is
// logged and dropped alone. The push channel is one stream; an error on it, its close, or an
// element over 1 MiB is logged, and 5 s later (of Update time) the channel connects again and
// sends its connect command first.
//
// Routing: a top-level element names its reply (its key); the derived class says which keys it
// handles. A handled element and everything nested in it reach OnElementStart (and OnElementEnd)
// with that key; an unknown key is logged ("Received unknown QLS message: %s") and its whole
// element passed over; an element named "Root" is passed over silently.
//
// Threads: the worker only moves requests and replies; everything else (Update, the handlers, the
// push channel) belongs to the thread that calls Update. QueueRequest may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/format.h"
#include "core/base/strings.h"
#include "net/online/qls_push_channel.h"
#include "net/online/qls_text.h"
#include "net/online/qls_xml.h"

namespace zr {

constexpr int32_t kQlsDefaultPort = 443;
// The longest text field a reply's attribute gives.
constexpr size_t kQlsFieldLimit = 63;
constexpr int32_t kQlsDefaultPushPort = 1050;
// The keep-alive: a ping after this long without an answered one, then every kQlsPingRetry.
constexpr float kQlsKeepAliveSeconds = 200.0f;
constexpr float kQlsPingRetrySeconds = 5.0f;
constexpr float kQlsPushReconnectSeconds = 5.0f;
constexpr long kQlsConnectTimeoutSeconds = 10;
constexpr long kQlsRequestTimeoutSeconds = 30;

// The service's settings as the configuration holds them now.
struct QlsSettings {
    WString host;
    WString prefix;  // "" or "/..."
    int32_t port = kQlsDefaultPort;
    int32_t pushPort = kQlsDefaultPushPort;
    std::string caFile;  // on disk; empty: the system's store
    // QLS_Address is set and names a usable host and prefix.
    bool configured = false;

    static QlsSettings FromConfig();
    // "host/prefix": the host is the text before the first "/", the prefix the rest from that "/"
    // on (the whole text and no prefix without one). False when the host is no host name or dotted
    // address, or the prefix holds anything but letters, digits, "-._~/".
    static bool SplitAddress(WStringView address, WString* host, WString* prefix);
};

// "host:port" of a game server (the service's ServerURL): split at the last ':'; false when the
// host is no host name or the port no port.
bool SplitServerAddress(WStringView url, WString* host, int32_t* port);

// The certificate file that QLS_CAFile names, as a path on disk: the setting is a data path
// ("Online\\ca.pem": relative to the working folder, "\\" for "/", any case) resolved as the file
// layer resolves it. Empty when the setting is unset (the system's store is used). A file that is
// missing is logged and still named, so that nothing is trusted rather than everything. Every
// client of the service (requests, push channel, update download) checks it against this file.
std::string QlsCAFileFromConfig();

struct QlsRequest {
    WString script;
    std::string body;  // as sent: UTF-8, values percent-encoded
};

// One element as the handlers see it: the key it is routed by (its top-level element's name), its
// own name, and its attributes, decoded.
struct QlsElement {
    WString key;
    WString name;
    std::vector<QlsAttribute> attributes;

    // The first attribute whose name equals the given one ignoring case, else the default.
    WString GetAttribute(WStringView attribute, WStringView fallback = WStringView()) const;
    // As a number (saturating; 0 when missing or no number).
    int32_t GetInt(WStringView attribute) const;
    // As GetAttribute, cut to a field's 63 characters.
    WString GetField(WStringView attribute) const;
    bool Is(const char* elementName) const { return StringEqualsNoCase(name, elementName); }
};

class QlsConnection : private QlsXmlSink {
public:
    QlsConnection();
    // Stops the worker (a request under way is cut off, the queue dropped) and closes the channel.
    virtual ~QlsConnection();
    QlsConnection(const QlsConnection&) = delete;
    QlsConnection& operator=(const QlsConnection&) = delete;

    // The keep-alive, then Poll.
    virtual void Update(float dt);

    // ---- what the derived class handles ------------------------------------------------------------
    virtual bool HandlesKey(WStringView key) const = 0;
    virtual void OnElementStart(const QlsElement& element) = 0;
    virtual void OnElementEnd(const QlsElement& element) {}
    // A request that got no reply; the base logs it: at the default level the first time its reason
    // is seen (since the service last answered a request of any connection), at the detail level
    // after that.
    virtual void OnRequestFailed(const WString& script, const std::string& reason);
    // The session id the keep-alive's ping names.
    virtual int32_t KeepAliveSessionId() const { return 0; }

    // ---- requests ------------------------------------------------------------------------------------
    // Reads the settings and starts the worker; false (logged) when the address is not usable (the
    // worker is not started; requests then stay queued, unsent).
    bool Connect(WStringView address);
    bool Connect(const QlsSettings& settings);
    // Appends a request (body already encoded). From any thread.
    void QueueRequest(WStringView script, std::string body);
    // The body formatted from an 8-bit format; text arguments are percent-encoded first.
    template <class... A>
    void QueueRequestFormat(WStringView script, const char* format, const A&... a) {
        QueueRequest(script, ToUtf8(FormatString(format, qls_detail::FormArg(a)...)));
    }
    // Drops the first queued request of the script (ignoring case) that the worker has not taken.
    void RemoveQueuedRequest(WStringView script);
    // The queued requests, oldest first (not those under way).
    std::vector<QlsRequest> QueuedRequests() const;
    // Requests queued or under way.
    bool HasPendingRequests() const;
    // Waits at most timeoutMs until every queued request has been sent and answered (or has
    // failed); false when some are left (or the worker has ended with some left). From any thread.
    bool WaitUntilSent(int timeoutMs);

    // ---- the push channel ---------------------------------------------------------------------------
    // Connects it and sends the connect command first (again after every reconnect). False (logged
    // "Failed connecting to server") when it cannot be connected; "Connected to server" else.
    bool OpenPushChannel(WString connectCommand);
    // Sends a command (formatted from an 8-bit format; text arguments escaped as XML attribute
    // values). While the channel is down (between reconnects) commands wait and go after the
    // connect command; without a channel at all they are dropped (logged).
    template <class... A>
    void SendPushCommand(const char* format, const A&... a) {
        SendPushText(FormatString(format, qls_detail::AttributeArg(a)...));
    }
    void SendPushText(const WString& command);
    void ClosePushChannel();
    bool PushChannelOpen() const { return push_.IsOpen(); }

    // ---- the frame ------------------------------------------------------------------------------------
    // Hands the finished replies (and failures) to the handlers in order, then reads the push
    // channel until nothing more is waiting.
    void Poll();
    void ResetKeepAlive() { keepAlive_ = 0.0f; }
    float GetKeepAlive() const { return keepAlive_; }
    // Waits at most timeoutMs until a reply is ready or the push channel has something.
    void WaitForActivity(int timeoutMs);

    // What the worker and the channel hand in: one reply's bytes, and push bytes.
    void HandleReply(const WString& script, std::string_view bytes);
    void HandlePushBytes(std::string_view bytes);

    // ---- retiring ------------------------------------------------------------------------------------
    // The connection is no longer used: the push channel closes; the worker sends what is queued
    // (their replies are not read) and ends.
    void Retire();
    // The worker has ended (or never started).
    bool WorkerFinished() const;
    // Ends the worker now (a request under way is cut off) and joins it.
    void StopWorker();

    const QlsSettings& GetSettings() const { return settings_; }

protected:
    // The element stack of what is being read: the top-level element's record first.
    const std::vector<QlsElement>& ElementStack() const { return *stack_; }

private:
    struct Reply {
        WString script;
        std::string body;
        bool failed = false;
        std::string reason;
    };
    // Routing of one source (a reply, or the push stream).
    struct Route {
        std::vector<QlsElement> stack;
        int32_t skipDepth = 0;  // > 0: inside an element passed over, at that depth
    };

    void OnXmlStart(const QlsTag& tag, int32_t depth) override;
    void OnXmlEnd(const WString& name, int32_t depth) override;
    void RouteStart(Route& route, const QlsTag& tag, int32_t depth);
    void RouteEnd(Route& route, int32_t depth);
    void WorkerMain();
    void ReadPush();
    void PushFailed(const std::string& reason);
    bool ConnectPush();
    void RestartStreamIfAsked();

    QlsSettings settings_;
    uint32_t hostAddress_ = 0xFFFFFFFFu;
    float keepAlive_ = 0.0f;

    // Requests and replies: guarded by lock_.
    mutable std::mutex lock_;
    std::condition_variable wake_;      // the worker: a request or the end
    std::condition_variable replied_;   // WaitForActivity: a reply
    std::deque<QlsRequest> requests_;
    std::deque<Reply> replies_;
    bool busy_ = false;        // a request is under way
    bool finishing_ = false;   // send the queue, then end
    std::atomic<bool> stop_{false};
    std::atomic<bool> workerDone_{true};
    std::thread worker_;

    // The push channel and its stream (Update's thread).
    QlsPushChannel push_;
    QlsXmlStream stream_;
    Route pushRoute_;
    Route* route_ = nullptr;
    std::vector<QlsElement>* stack_ = nullptr;
    WString connectCommand_;
    bool pushWanted_ = false;   // reconnect when it drops
    bool restartStream_ = false;  // a new connection: a fresh stream before the next bytes
    float reconnectIn_ = 0.0f;
    std::string pendingPush_;   // commands waiting for a reconnect
};

}  // namespace zr
