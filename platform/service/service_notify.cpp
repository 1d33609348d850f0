#include "platform/service/service_notify.h"

#include <sys/resource.h>
#include <systemd/sd-daemon.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "core/base/log.h"

namespace zr {

namespace {

std::atomic<bool> g_ready{false};
std::atomic<bool> g_stopping{false};

// A status line as the protocol takes it: UTF-8 on one line.
std::string StatusLine(WStringView status) {
    std::string line = ToUtf8(WString(status));
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

// A message for the service manager. Without one listening ($NOTIFY_SOCKET unset, as in every run
// a service manager did not start) there is nobody to tell, and its client library is not loaded.
void Notify(const char* message) {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    if (!socket || !*socket) return;
    sd_notify(0, message);
}

}  // namespace

void NotifyServiceReady(WStringView status) {
    if (g_ready.exchange(true)) return;
    const std::string message = "READY=1\nSTATUS=" + StatusLine(status);
    Notify(message.c_str());
}

bool ServiceReadyNotified() {
    return g_ready.load();
}

void NotifyServiceStatus(WStringView status) {
    const std::string message = "STATUS=" + StatusLine(status);
    Notify(message.c_str());
}

void NotifyServiceStopping() {
    if (g_stopping.exchange(true)) return;
    Notify("STOPPING=1\nSTATUS=Stopping");
}

int64_t RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
        else
            LogMessage("Server: the open-file limit stays at %d", static_cast<int32_t>(limit.rlim_cur));
    }
    return limit.rlim_cur == RLIM_INFINITY ? INT64_MAX : static_cast<int64_t>(limit.rlim_cur);
}

}  // namespace zr
