#include "editor/app/lost_display.h"

#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>

// Last: the X headers' macros (None, Bool, Status) would clash with names above.
#include <X11/Xlib.h>

namespace zr {

namespace {

void (*g_keepWork)() = nullptr;
QtMessageHandler g_toolkitMessages = nullptr;

[[noreturn]] void EndWithoutTheDisplay() {
    if (g_keepWork) g_keepWork();
    std::fflush(nullptr);
    _exit(1);
}

// The toolkit's last words before it ends the process on a broken connection.
void WatchToolkitMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (g_toolkitMessages) g_toolkitMessages(type, context, text);
    if (type == QtWarningMsg && text.startsWith(QStringLiteral("The X11 connection broke (error")))
        EndWithoutTheDisplay();
}

// The X library's (the game's window, the toolkit's own display): in place of its handler, which
// says so and ends the process.
int WatchXlib(Display* display) {
    std::fprintf(stderr, "X connection to %s broken (the X server ended?)\n", display ? DisplayString(display) : "?");
    EndWithoutTheDisplay();
}

}  // namespace

void WatchForLostDisplay(void (*keepWork)()) {
    g_keepWork = keepWork;
    static const bool installed = [] {
        g_toolkitMessages = qInstallMessageHandler(WatchToolkitMessages);
        XSetIOErrorHandler(WatchXlib);
        return true;
    }();
    (void)installed;
}

}  // namespace zr
