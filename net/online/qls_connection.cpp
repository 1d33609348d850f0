/*
 * Carries form posts and a TLS push stream between a service and the handlers of a derived class.
 * QueueRequest puts requests in a queue under lock_; WorkerMain posts them one by one with libcurl
 * and leaves each outcome in replies_, which Poll empties on the caller's thread. Replies and push
 * bytes are both turned into element events and pass through RouteStart and RouteEnd, each source
 * with its own Route, while stack_ points at the one being read. Connect must come before requests
 * are sent or a push channel is opened, and Update must keep running for pings, reconnects and
 * handlers to happen.
 */
#include "net/online/qls_connection.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/file_paths.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/base/threads.h"
#include "net/http_client_setup.h"
#include "net/net_settings.h"
#include "net/sockets.h"

namespace zr {

namespace {

// The longest a request made at start-up waits for the first frame.
constexpr double kStartupWaitSeconds = 10.0;

// The reasons of failed requests logged at the default level since the service last answered. A
// service that cannot be reached fails every request the same way (the update question at each
// start, the keep-alive every few seconds): that is news once, and detail after.
struct FailureNotices {
    std::mutex lock;
    std::vector<std::string> shown;
};

// One list for the whole process, made at first use, so that several connections failing the same
// way share one notice.
FailureNotices& Notices() {
    static FailureNotices notices;
    return notices;
}

// True the first time the reason is seen since the last answer.
bool IsNewFailure(const std::string& reason) {
    // Reasons are compared by their exact text: "HTTP status 500" and "HTTP status 503" are two
    // pieces of news, the same status from two scripts is one.
    FailureNotices& n = Notices();
    std::lock_guard<std::mutex> hold(n.lock);
    if (std::find(n.shown.begin(), n.shown.end(), reason) != n.shown.end()) return false;
    n.shown.push_back(reason);
    return true;
}

void ForgetFailures() {
    FailureNotices& n = Notices();
    std::lock_guard<std::mutex> hold(n.lock);
    n.shown.clear();
}

// The characters a URL path can hold without escaping. Empty text passes, which lets an address
// without a prefix through; QueueRequest tests for an empty script itself.
bool IsPathText(WStringView text) {
    for (char16_t c : text) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                        c == u'-' || c == u'.' || c == u'_' || c == u'~' || c == u'/';
        if (!ok) return false;
    }
    return true;
}

int32_t ReadPort(const char16_t* key, int32_t fallback) {
    const TextValue& v = ConfigStore().Find(key);
    if (!v.IsPresent()) return fallback;
    int32_t port = 0;
    if (!TryParseInt(WideTrim(v.GetText()), &port) || port < 1 || port > 65535) {
        LogWarning("QLS: %s ^1%s^7 is not a port from 1 to 65535; %d is used", WString(key), v.GetText(), fallback);
        return fallback;
    }
    return port;
}

// What a log line shows of a text that came from outside: masked and cut short.
std::string LoggedText(std::string_view text, size_t limit = 4096) {
    std::string masked = MaskQlsSecrets(text.substr(0, std::min(text.size(), limit)));
    // Judged by the length before masking, so the mark shows a cut even when masking changed the
    // length.
    if (text.size() > limit) masked += " ...";
    return masked;
}

// The transfer's reply: what the write callback gathers, up to the limit.
struct Body {
    std::string bytes;
    bool tooLarge = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    // A reply of exactly the limit is still taken. Returning fewer bytes than were offered makes
    // libcurl end the transfer with a write error, and tooLarge tells WorkerMain the real reason.
    if (body->bytes.size() + n > kQlsMessageLimit) {
        body->tooLarge = true;
        return 0;
    }
    body->bytes.append(data, n);
    return n;
}

// A result other than 0 makes libcurl abandon the transfer. The pointer is the connection's stop_,
// which is how StopWorker cuts off a request under way instead of waiting for its time-out.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

}  // namespace

// ---- settings -----------------------------------------------------------------------------------

bool SplitServerAddress(WStringView url, WString* host, int32_t* port) {
    // The last colon splits, so "a:b:80" gives the host "a:b", which then still has to pass the
    // host name test.
    const size_t colon = url.rfind(u':');
    if (colon == WStringView::npos) return false;
    *host = WString(url.substr(0, colon));
    // The host is already written at this point: "game:70000" returns false with *host set to
    // "game" and *port untouched. Callers must go by the result, not by the outputs.
    int32_t p = 0;
    if (!TryParseInt(url.substr(colon + 1), &p) || p < 1 || p > 65535) return false;
    *port = p;
    return IsQlsHostName(*host);
}

// Splits at the first slash and drops slashes at the end, since each script brings its own leading
// one: "host/a/" gives "host" and "/a", "host/" gives "host" and no prefix. Both outputs are
// written even when the result is false.
bool QlsSettings::SplitAddress(WStringView address, WString* host, WString* prefix) {
    const size_t slash = address.find(u'/');
    *host = WString(slash == WStringView::npos ? address : address.substr(0, slash));
    *prefix = slash == WStringView::npos ? WString() : WString(address.substr(slash));
    while (prefix->size() > 1 && prefix->back() == u'/') prefix->pop_back();
    if (*prefix == u"/") prefix->clear();
    // Two dots in a row are refused anywhere in the prefix, even inside a name such as "/a..b".
    return IsQlsHostName(*host) && IsPathText(*prefix) && prefix->find(u"..") == WString::npos;
}

// An empty address is the normal "no service" case and is not logged; a malformed one is. The
// ports and the certificate file are read in either case, because Connect with an address of its
// own replaces only the host and prefix.
QlsSettings QlsSettings::FromConfig() {
    QlsSettings s;
    const WString address = WideTrim(ConfigStore().Find(u"QLS_Address").GetString(u""));
    if (!address.empty()) {
        s.configured = SplitAddress(address, &s.host, &s.prefix);
        if (!s.configured) LogMessage("QLS: QLS_Address ^1%s^7 is no host name with a path; no service is used", address);
    }
    s.port = ReadPort(u"QLS_Port", kQlsDefaultPort);
    s.pushPort = ReadPort(u"QLS_PushPort", kQlsDefaultPushPort);
    s.caFile = QlsCAFileFromConfig();
    return s;
}

std::string QlsCAFileFromConfig() {
    bool missing = false;
    const std::string path = CertificateFileSetting(u"QLS_CAFile", &missing);
    // Missing, it still names what the certificate must be checked against (and nothing is trusted).
    if (missing)
        LogMessage("QLS: the certificate file ^1%s^7 is missing; the service cannot be checked",
                   WideTrim(ConfigStore().Find(u"QLS_CAFile").GetString(u"")));
    return path;
}

// ---- elements -----------------------------------------------------------------------------------

WString QlsElement::GetAttribute(WStringView attribute, WStringView fallback) const {
    // Attributes are searched in document order, so of two names that differ only in case the
    // first one wins.
    for (const QlsAttribute& a : attributes)
        if (WideEqualsNoCase(a.name, attribute)) return a.value;
    return WString(fallback);
}

int32_t QlsElement::GetInt(WStringView attribute) const {
    for (const QlsAttribute& a : attributes)
        if (WideEqualsNoCase(a.name, attribute)) return TextValue::ToInt(a.value);
    return 0;
}

WString QlsElement::GetField(WStringView attribute) const {
    WString value = GetAttribute(attribute);
    // The limit counts UTF-16 units, not bytes: a value of 70 units keeps its first 63.
    if (value.size() > kQlsFieldLimit) value.resize(kQlsFieldLimit);
    return value;
}

// ---- the connection -----------------------------------------------------------------------------

QlsConnection::QlsConnection() : stream_(*this) {
    // Lets ElementStack be called before anything has been received; it dereferences stack_
    // without a test.
    stack_ = &pushRoute_.stack;
}

QlsConnection::~QlsConnection() {
    // The worker uses this object's members, so it must be joined before they are destroyed;
    // destroying a std::thread that is still joinable would also end the program.
    StopWorker();
}

bool QlsConnection::Connect(WStringView address) {
    QlsSettings s = QlsSettings::FromConfig();
    s.configured = !address.empty() && QlsSettings::SplitAddress(address, &s.host, &s.prefix);
    if (!s.configured && !address.empty())
        LogMessage("QLS: ^1%s^7 is no host name with a path; nothing is sent", WString(address));
    // Called for an unusable address too: settings_ then records that no service is configured,
    // which ConnectPush checks later.
    return Connect(s);
}

bool QlsConnection::Connect(const QlsSettings& settings) {
    // A worker that has ended by itself is still joinable until StopWorker joins it, so until then
    // this returns true and ignores the new settings. Assigning a new thread over a joinable one
    // would end the program.
    if (worker_.joinable()) {
        LogMessage("QLS: the connection to %s is made already", settings_.host);
        return true;
    }
    settings_ = settings;
    if (!settings_.configured) return false;
    // A host that does not resolve is no failure here: requests go out by name through libcurl,
    // and the all-ones value makes ConnectPush look the host up again.
    if (!ResolveHost(settings_.host, &hostAddress_)) hostAddress_ = 0xFFFFFFFFu;
    // Both flags are set before the thread starts. workerDone_ begins as true, and left so it
    // would make WorkerFinished and WaitUntilSent take the new worker for an ended one.
    stop_ = false;
    workerDone_ = false;
    // The HTTP client is set up on this (the main) thread once the first frame is shown; the worker
    // waits for it.
    RequestHttpClientLibrary();
    worker_ = std::thread([this] { WorkerMain(); });
    return true;
}

void QlsConnection::QueueRequest(WStringView script, std::string body) {
    // The script is appended to the base URL as it stands, so it must start with a slash and need
    // no escaping. A request refused here is only logged; OnRequestFailed is not called for it.
    if (script.empty() || script[0] != u'/' || !IsPathText(script) || script.find(u"..") != WStringView::npos) {
        LogMessage("QLS: ^1%s^7 is no script name; the request is not sent", WString(script));
        return;
    }
    if (body.size() > kQlsMessageLimit) {
        LogMessage("QLS: the request to %s is over %d bytes; it is not sent", WString(script),
                   static_cast<int32_t>(kQlsMessageLimit));
        return;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back({WString(script), std::move(body)});
    }
    wake_.notify_one();
}

void QlsConnection::RemoveQueuedRequest(WStringView script) {
    // A request under way has already left requests_ and cannot be withdrawn. When a script is
    // queued twice, the later request stays.
    std::lock_guard<std::mutex> hold(lock_);
    auto it = std::find_if(requests_.begin(), requests_.end(),
                           [&](const QlsRequest& r) { return WideEqualsNoCase(r.script, script); });
    if (it != requests_.end()) requests_.erase(it);
}

std::vector<QlsRequest> QlsConnection::QueuedRequests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return std::vector<QlsRequest>(requests_.begin(), requests_.end());
}

bool QlsConnection::HasPendingRequests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return busy_ || !requests_.empty();
}

bool QlsConnection::WaitUntilSent(int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    // workerDone_ ends the wait early when nobody is left to empty the queue; the test is then
    // repeated to tell success from leftovers. True means the replies are in, not that they are
    // handled: that still takes a Poll.
    return replied_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return (!busy_ && requests_.empty()) || workerDone_.load(); }) &&
           !busy_ && requests_.empty();
}

void QlsConnection::OnRequestFailed(const WString& script, const std::string& reason) {
    if (IsNewFailure(reason))
        LogError("QLS: the request to %s failed: %s (more failures like it are logged as details)", script,
                 reason);
    else
        LogDetail("QLS: the request to %s failed: %s", script, reason);
}

// ---- the worker ---------------------------------------------------------------------------------

void QlsConnection::WorkerMain() {
    NameCurrentThread("zrQLS");
    // The HTTP client is set up on the main thread once the program's first frame is shown (a
    // connection made at start-up costs the first picture nothing); a stop ends the wait.
    while (!stop_ && !WaitForHttpClientLibrary(3600.0, &stop_)) {
    }
    // Without a handle the loop still empties the queue: each request fails with
    // CURLE_FAILED_INIT, so callers are told instead of waiting.
    CURL* easy = stop_ ? nullptr : curl_easy_init();
    const std::string base = "https://" + ToUtf8(settings_.host) + ":" + std::to_string(settings_.port) +
                             ToUtf8(settings_.prefix);
    for (;;) {
        QlsRequest request;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [&] { return stop_ || !requests_.empty() || finishing_; });
            // A stop leaves the loop at once, whatever is queued. finishing_ only ends it once the
            // queue is empty, so a retired connection still sends what it holds.
            if (stop_ || requests_.empty()) break;
            request = std::move(requests_.front());
            requests_.pop_front();
            // Set under the same lock as the removal, so HasPendingRequests cannot see the request
            // as neither queued nor under way.
            busy_ = true;
        }
        const std::string url = base + ToUtf8(request.script);
        LogDetail("QLS: POST %s", url);
        LogDetail("QLS: %s", LoggedText(request.body));
        Reply reply;
        reply.script = request.script;
        Body body;
        CURLcode code = CURLE_FAILED_INIT;
        long status = 0;
        if (easy) {
            // Clears the options of the previous request but keeps the handle's open connections,
            // so the next post can do without a new TLS handshake.
            curl_easy_reset(easy);
            curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
            // A header name without a value removes the header. libcurl would otherwise send
            // "Expect: 100-continue" with larger bodies and hold the body back for an answer.
            headers = curl_slist_append(headers, "Expect:");
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            // libcurl keeps only the pointer, so request.body must stay unchanged until the
            // transfer has ended. The size is given separately because the body is not measured as
            // a C string.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(easy, CURLOPT_USERAGENT, "zrQLS");
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
            // A redirect is not followed; its 3xx status falls outside 200 to 299 and is reported
            // as a failure below.
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
            if (!settings_.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.caFile.c_str());
            // Keeps libcurl from using signals for time-outs, which is not safe in a program with
            // several threads.
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kQlsConnectTimeoutSeconds);
            curl_easy_setopt(easy, CURLOPT_TIMEOUT, kQlsRequestTimeoutSeconds);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteBody);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
            // The progress callback is only called with this set to 0; without it stop_ would go
            // unnoticed during a transfer.
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Progress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &stop_);
            code = curl_easy_perform(easy);
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            curl_slist_free_all(headers);
        }
        // Tested before the code, because a reply cut off for its size also ends with a libcurl
        // error, whose text would hide the reason.
        if (body.tooLarge) {
            reply.failed = true;
            reply.reason = "the reply is over " + std::to_string(kQlsMessageLimit) + " bytes";
        } else if (code != CURLE_OK) {
            reply.failed = true;
            reply.reason = HttpFailureText(code, settings_.caFile);
        } else if (status < 200 || status > 299) {
            reply.failed = true;
            reply.reason = "HTTP status " + std::to_string(status);
        } else {
            reply.body = std::move(body.bytes);
            LogDetail("QLS: reply to %s: %s", request.script, LoggedText(reply.body));
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            // busy_ falls in the same locked step that stores the reply, so a caller released by
            // WaitUntilSent finds the reply in the next Poll.
            busy_ = false;
            // A retired connection's replies are not read.
            if (!finishing_ && !stop_) replies_.push_back(std::move(reply));
        }
        replied_.notify_all();
    }
    if (easy) curl_easy_cleanup(easy);
    workerDone_ = true;
    replied_.notify_all();
}

void QlsConnection::Retire() {
    // Returns without waiting for the worker; the owner can ask WorkerFinished before destroying
    // the object, whose destructor would cut off what is still being sent.
    ClosePushChannel();
    {
        std::lock_guard<std::mutex> hold(lock_);
        finishing_ = true;
        replies_.clear();
    }
    wake_.notify_all();
}

bool QlsConnection::WorkerFinished() const {
    return workerDone_.load();
}

void QlsConnection::StopWorker() {
    {
        // stop_ is atomic, but is set under the lock so that the change cannot fall between the
        // worker's test and its going to sleep, where the wake-up would be lost.
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

// ---- the frame ----------------------------------------------------------------------------------

void QlsConnection::Update(float dt) {
    if (std::isfinite(dt) && dt > 0.0f) keepAlive_ += dt;
    if (keepAlive_ > kQlsKeepAliveSeconds) {
        // Taking off 5 s instead of starting at 0 gives the short retry interval: at 200.1 a ping
        // is queued and the clock falls to 195.1, so the next one follows about 5 s later unless
        // ResetKeepAlive is called.
        keepAlive_ -= kQlsPingRetrySeconds;
        QueueRequestFormat(u"/Ping.php", "SessionID=%d", KeepAliveSessionId());
    }
    if (pushWanted_ && !push_.IsOpen()) {
        if (std::isfinite(dt) && dt > 0.0f) reconnectIn_ -= dt;
        // A failed attempt starts the 5 s again; after a successful one the countdown rests until
        // PushFailed sets it.
        if (reconnectIn_ <= 0.0f && !ConnectPush()) reconnectIn_ = kQlsPushReconnectSeconds;
    }
    Poll();
}

void QlsConnection::Poll() {
    std::deque<Reply> ready;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The replies are taken out in one step and handled without the lock, because a handler
        // may call QueueRequest, which takes the same lock.
        ready.swap(replies_);
    }
    for (Reply& r : ready) {
        if (r.failed) {
            OnRequestFailed(r.script, r.reason);
        } else {
            // Any reply within the size limit and with a 2xx status counts as an answer, even one
            // that HandleReply then finds malformed.
            ForgetFailures();
            HandleReply(r.script, r.body);
        }
    }
    ReadPush();
}

// Takes turns of up to 5 ms between the replies and the push socket, since one call cannot wait
// for both. Nothing is handled here; Poll must follow. The time is tested after each round, so a
// timeout of 0 still makes one.
void QlsConnection::WaitForActivity(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            // Looked at before waiting, as the notification for a reply that is already there has
            // passed.
            if (!replies_.empty()) return;
            replied_.wait_for(hold, std::chrono::milliseconds(5));
            if (!replies_.empty()) return;
        }
        if (push_.IsOpen()) {
            pollfd p{push_.Fd(), POLLIN, 0};
            // poll also reports a closed or broken socket here, so the caller's next Poll gets to
            // see the end of the channel.
            if (poll(&p, 1, 5) > 0) return;
        }
        if (std::chrono::steady_clock::now() >= end) return;
    }
}

void QlsConnection::HandleReply(const WString& script, std::string_view bytes) {
    // The whole document is parsed before the first handler runs, so a malformed reply has no
    // partial effect.
    std::vector<QlsXmlEvent> events;
    std::string error;
    if (!ParseQlsReply(bytes, &events, &error)) {
        LogMessage("QLS: the reply to %s contains errors (%s): %s", script, error, LoggedText(bytes, 512));
        return;
    }
    Route route;
    // A handler of the push stream may be running when this is called; its stack is put back
    // afterwards so that ElementStack shows its own elements again.
    std::vector<QlsElement>* outer = stack_;
    for (const QlsXmlEvent& e : events) {
        if (e.start)
            RouteStart(route, e.tag, e.depth);
        else
            RouteEnd(route, e.depth);
    }
    stack_ = outer;
}

void QlsConnection::RouteStart(Route& route, const QlsTag& tag, int32_t depth) {
    LogDetail("Received QLS message: %s", tag.name);
    if (route.skipDepth > 0) return;
    WString key;
    if (depth <= 1 || route.stack.empty()) {
        if (WideEqualsNoCase(tag.name, u"Root")) {
            route.skipDepth = depth;
            return;
        }
        if (!HandlesKey(tag.name)) {
            LogMessage("Received unknown QLS message: %s", tag.name);
            route.skipDepth = depth;
            return;
        }
        key = tag.name;
    } else {
        // Nested elements inherit the key of the outermost one: with B inside A and C inside B,
        // all three reach the handlers with the key A.
        key = route.stack.front().key;
    }
    // Pushed before the handler is called, so in OnElementStart the element itself is the last
    // entry of ElementStack.
    route.stack.push_back(QlsElement{std::move(key), tag.name, tag.attributes});
    stack_ = &route.stack;
    OnElementStart(route.stack.back());
}

void QlsConnection::RouteEnd(Route& route, int32_t depth) {
    if (route.skipDepth > 0) {
        // Only the end of the skipped element itself ends the skipping: with skipDepth 1, an end
        // at depth 3 or 2 changes nothing and the one at depth 1 sets it back to 0.
        if (depth <= route.skipDepth) route.skipDepth = 0;
        return;
    }
    if (route.stack.empty()) return;
    QlsElement element = std::move(route.stack.back());
    // Removed before the handler is called, so in OnElementEnd the stack holds only the parents,
    // unlike in OnElementStart.
    route.stack.pop_back();
    stack_ = &route.stack;
    OnElementEnd(element);
}

void QlsConnection::OnXmlStart(const QlsTag& tag, int32_t depth) {
    // pushRoute_ outlives a single read, so an element whose start and end arrive in different
    // pieces is still matched.
    RouteStart(pushRoute_, tag, depth);
}

void QlsConnection::OnXmlEnd(const WString&, int32_t depth) {
    RouteEnd(pushRoute_, depth);
}

// ---- the push channel ---------------------------------------------------------------------------

bool QlsConnection::ConnectPush() {
    std::string reason;
    if (!settings_.configured) {
        reason = "no service is configured";
    } else if (hostAddress_ == 0xFFFFFFFFu && !ResolveHost(settings_.host, &hostAddress_)) {
        reason = "the host cannot be found";
    } else if (push_.Connect(settings_.host, hostAddress_, settings_.pushPort, settings_.caFile,
                             static_cast<float>(kQlsConnectTimeoutSeconds), &reason)) {
        LogMessage("Connected to server");
        // A handler of the old stream may be running: the stream is made afresh once it returns.
        restartStream_ = true;
        stream_.Abort();
        std::string first = ToUtf8(connectCommand_);
        LogDetail("QLS: push command %s", LoggedText(first));
        // Commands that waited for the connection go in the same send, after the connect command.
        first += pendingPush_;
        pendingPush_.clear();
        if (push_.Send(first, &reason)) return true;
        PushFailed(reason);
        // True although the send failed: the channel did connect, and PushFailed has closed it
        // again. Update makes the next attempt when pushWanted_ is set.
        return true;
    }
    LogMessage("Failed connecting to server (%s)", reason);
    return false;
}

bool QlsConnection::OpenPushChannel(WString connectCommand) {
    // Closing first also throws away commands that were waiting for the previous channel.
    ClosePushChannel();
    connectCommand_ = std::move(connectCommand);
    if (!ConnectPush()) return false;
    // Set only after a success, so Update does not retry a first connection that failed; the
    // caller has to open it again.
    pushWanted_ = true;
    return true;
}

void QlsConnection::ClosePushChannel() {
    pushWanted_ = false;
    push_.Close();
    pendingPush_.clear();
}

void QlsConnection::SendPushText(const WString& command) {
    const std::string bytes = ToUtf8(command);
    LogDetail("QLS: push command %s", LoggedText(bytes));
    std::string reason;
    if (push_.IsOpen()) {
        if (!push_.Send(bytes, &reason)) PushFailed(reason);
        return;
    }
    // Only a channel that is to be reconnected collects commands, and only while their total stays
    // within the limit; a command that would exceed it is dropped whole, and a shorter one may
    // still fit later.
    if (pushWanted_ && pendingPush_.size() + bytes.size() <= kQlsPushSendLimit) {
        pendingPush_ += bytes;
        return;
    }
    LogMessage("QLS: no push channel; the command %s is dropped", LoggedText(bytes, 128));
}

void QlsConnection::PushFailed(const std::string& reason) {
    push_.Close();
    if (pushWanted_) {
        LogMessage("QLS: the push channel failed (%s); it connects again in %g s", reason,
                   static_cast<double>(kQlsPushReconnectSeconds));
        reconnectIn_ = kQlsPushReconnectSeconds;
    } else {
        LogMessage("QLS: the push channel failed (%s)", reason);
    }
}

void QlsConnection::ReadPush() {
    if (!push_.IsOpen()) return;
    std::string reason;
    if (!push_.Flush(&reason)) {
        PushFailed(reason);
        return;
    }
    // Everything that is waiting, in pieces.
    for (;;) {
        std::string data;
        const QlsPushChannel::ReadResult r = push_.Read(&data, 64 * 1024, &reason);
        // Handled before the result is tested, so bytes that came along with an error or a close
        // still reach the handlers.
        if (!data.empty()) HandlePushBytes(data);
        if (r != QlsPushChannel::ReadResult::kOk) {
            PushFailed(reason);
            return;
        }
        // No data with a good result means nothing more is waiting. The channel may also have been
        // closed while the bytes were handled, by a handler or by a stream error.
        if (data.empty() || !push_.IsOpen()) return;
    }
}

void QlsConnection::RestartStreamIfAsked() {
    if (!restartStream_) return;
    restartStream_ = false;
    stream_.Reset();
    // Forgets open elements and any skipping left from the old connection, which the new one will
    // not end. The stack keeps its address, so stack_ remains valid.
    pushRoute_ = Route();
}

void QlsConnection::HandlePushBytes(std::string_view bytes) {
    // A connection made since the last bytes asked for a fresh stream; it must be in place before
    // the first new byte is fed.
    RestartStreamIfAsked();
    std::string error;
    std::vector<QlsElement>* outer = stack_;
    stack_ = &pushRoute_.stack;
    const bool ok = stream_.Feed(bytes, &error);
    stack_ = outer;
    if (ok) {
        // A handler may have reconnected the channel during Feed. Only now, with Feed returned,
        // can the stream it was running in be reset.
        RestartStreamIfAsked();
        return;
    }
    LogMessage("QLS: the push channel's text contains errors (%s)", error);
    // After an error the position in the text is lost, so the stream starts afresh, and PushFailed
    // closes the channel so that the service does too.
    restartStream_ = true;
    RestartStreamIfAsked();
    PushFailed(error);
}

}  // namespace zr
