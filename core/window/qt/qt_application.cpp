#include "core/window/qt/qt_application.h"

#include <QApplication>
#include <clocale>

namespace zr {

namespace {

// Made and ended explicitly on the main thread, never by a static destructor.
QApplication* g_app = nullptr;
int g_argc = 1;
char g_arg0[] = "zrgame";
char* g_argv[] = {g_arg0, nullptr};

}  // namespace

bool EnsureQtApplication() {
    if (QApplication::instance()) return true;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    g_app = new QApplication(g_argc, g_argv);
    // The toolkit takes the user's locale; the game's own number formatting (printf-style) must keep
    // writing "1.5" whatever it is.
    std::setlocale(LC_NUMERIC, "C");
    return true;
}

void ShutdownQtApplication() {
    delete g_app;
    g_app = nullptr;
}

QString ToQString(WStringView text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

WString FromQString(const QString& text) {
    return WString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

}  // namespace zr
