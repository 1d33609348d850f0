// The process's Qt application, shared by the desktop tool windows (the server's console window,
// the mission editor): made on the main thread on first need, never by a static constructor; and
// the conversions between the engine's UTF-16 strings and Qt's.
#pragma once

#include <QString>

#include "core/base/strings.h"

namespace zr {

// Creates the Qt application on the calling (main) thread when there is none. False when no display
// can be opened (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM).
bool EnsureQtApplication();
// Ends the Qt application made by EnsureQtApplication (after every window is gone).
void ShutdownQtApplication();

QString ToQString(WStringView text);
WString FromQString(const QString& text);

}  // namespace zr
