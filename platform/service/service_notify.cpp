/*
 * Sends state messages to the service manager through sd_notify and raises the process's open-file
 * limit. The ready and stopping messages each pass an atomic flag, so repeated or simultaneous
 * calls send one message; plain status lines have no such gate.
 */
#include "platform/service/service_notify.h"

#include <sys/resource.h>
#include <systemd/sd-daemon.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/base/log.h"

namespace zr {

namespace {

std::atomic<bool> g_ready{false};
std::atomic<bool> g_stopping{false};

// A status line as the protocol takes it: UTF-8 on one line.
std::string StatusLine(WStringView status) {
    // A newline separates the assignments of a message, so a line break inside the status would
    // end its STATUS= field: "a\nb" goes out as "a b".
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
    // exchange returns the old value, so of several threads calling at once a single one sees
    // false and goes on. The flag is set even when there is no manager to tell.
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
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        LogMessage("Server: the open-file limit cannot be read (error %d)", errno);
        return -1;
    }
    bool raised = true;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit wanted = limit;
        wanted.rlim_cur = limit.rlim_max;
        // Raising the soft limit as far as the hard one needs no privilege. On failure limit keeps
        // the values read above, and those are reported and returned.
        if (setrlimit(RLIMIT_NOFILE, &wanted) == 0)
            limit = wanted;
        else
            raised = false;
    }
    // On Linux RLIM_INFINITY has all bits set, which a plain cast would turn into -1, this
    // function's failure value.
    const int64_t files = limit.rlim_cur == RLIM_INFINITY ? INT64_MAX : static_cast<int64_t>(limit.rlim_cur);
    const int64_t hard = limit.rlim_max == RLIM_INFINITY ? INT64_MAX : static_cast<int64_t>(limit.rlim_max);
    const long long shown = static_cast<long long>(files);
    if (!raised)
        LogMessage("Server: at most %d open files: the limit could not be raised to the hard limit %d (error %d)",
                   shown, static_cast<long long>(hard), errno);
    else if (files < kServiceOpenFiles)
        LogMessage("Server: at most %d open files, capped by the hard limit (a unit's LimitNOFILE=, ulimit -Hn); "
                   "each player's connection takes one",
                   shown);
    else
        LogMessage("Server: at most %d open files", shown);
    return files;
}

}  // namespace zr
