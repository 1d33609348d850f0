// What the program tells the service manager that runs it (a unit of Type=notify): that it is
// ready, what it is doing, and that it stops. Outside a service manager (no NOTIFY_SOCKET) each
// call does nothing.
#pragma once

#include <cstdint>

#include "core/base/strings.h"

namespace zr {

// READY=1 with the status line; only the first call of a run sends it.
void NotifyServiceReady(WStringView status);
// True once NotifyServiceReady has run.
bool ServiceReadyNotified();
// STATUS= a line describing the program's state.
void NotifyServiceStatus(WStringView status);
// STOPPING=1 (once a run).
void NotifyServiceStopping();
// The open files a service unit lets the server hold (its LimitNOFILE=): every player's connection
// is one.
constexpr int64_t kServiceOpenFiles = 65536;
// Raises the soft open-file limit to the hard one and logs the limit reached, saying so when the
// hard limit holds it below kServiceOpenFiles; the soft limit afterwards (-1 when it cannot be
// read).
int64_t RaiseOpenFileLimit();

}  // namespace zr
