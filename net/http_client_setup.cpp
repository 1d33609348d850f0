/*
 * Runs curl's global init once per process and lets other threads wait for it.
 * RequestHttpClientLibrary passes SetUpNow to RunAfterStartup; SetUpNow raises the ready flag and
 * wakes the threads blocked in WaitForHttpClientLibrary. Waiting starts nothing itself, so without
 * a request it runs to its time limit. HttpFailureText is independent of this and words curl's
 * result codes.
 */
#include "net/http_client_setup.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "core/base/log.h"
#include "core/base/threads.h"

namespace zr {

namespace {

// Both flags are read and written under m; requested keeps a second request from scheduling the
// init again.
struct Setup {
    std::mutex m;
    std::condition_variable cv;
    bool requested = false;
    bool ready = false;
};

Setup& State() {
    static Setup s;
    return s;
}

void SetUpNow() {
    Setup& s = State();
    {
        std::lock_guard<std::mutex> hold(s.m);
        if (s.ready) return;
    }
    // The init runs without the lock, so threads asking for the state meanwhile are not held up by
    // it.
    const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) LogMessage("HTTP: the HTTP client cannot be set up: %s", curl_easy_strerror(code));
    {
        // Raised after a failed init as well, so waiters go on instead of sitting out their time.
        std::lock_guard<std::mutex> hold(s.m);
        s.ready = true;
    }
    s.cv.notify_all();
}

}  // namespace

void RequestHttpClientLibrary() {
    Setup& s = State();
    {
        std::lock_guard<std::mutex> hold(s.m);
        if (s.requested) return;
        s.requested = true;
    }
    RunAfterStartup(&SetUpNow);
}

bool HttpClientLibraryReady() {
    Setup& s = State();
    std::lock_guard<std::mutex> hold(s.m);
    return s.ready;
}

bool WaitForHttpClientLibrary(double maxSeconds, const std::atomic<bool>* stop) {
    Setup& s = State();
    using Clock = std::chrono::steady_clock;
    // A negative time counts as 0: the call then only looks at the flag. With 0.12 seconds the
    // loop looks again after about 50, 100 and 120 ms, or sooner when notified.
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, maxSeconds)));
    std::unique_lock<std::mutex> hold(s.m);
    while (!s.ready) {
        if (stop && stop->load()) return false;
        const Clock::time_point now = Clock::now();
        if (now >= end) return false;
        // A stop is looked at every 50 ms.
        s.cv.wait_until(hold, std::min(end, now + std::chrono::milliseconds(50)));
    }
    return true;
}

std::string HttpFailureText(int code, const std::string& caFile) {
    const std::string store = caFile.empty() ? std::string("the system's certificates") : caFile;
    switch (static_cast<CURLcode>(code)) {
        case CURLE_PEER_FAILED_VERIFICATION:
            return kCertificateMismatchText + store +
                   " (a certificate made again since: copy the server's own CA file into the game)";
        case CURLE_SSL_CACERT_BADFILE:
            return "the certificate file " + store + " cannot be read";
        case CURLE_SSL_CONNECT_ERROR:
            return std::string("no TLS connection with the server (does it speak https?): ") +
                   curl_easy_strerror(static_cast<CURLcode>(code));
        default:
            return curl_easy_strerror(static_cast<CURLcode>(code));
    }
}

}  // namespace zr
