// The desktop console window as a module of the program (see core/window/desktop_console.h).
#include "core/window/desktop_console.h"
#include "core/window/qt/console_dialog.h"

namespace zr {
namespace {

LogSink* OpenConsole() {
    if (!EnsureQtApplication()) return nullptr;
    return new ConsoleDialog();
}

void PumpConsole(LogSink* console) {
    static_cast<ConsoleDialog*>(console)->Pump();
}

void CloseConsole(LogSink* console) {
    delete static_cast<ConsoleDialog*>(console);
    ShutdownQtApplication();
}

const DesktopConsoleModule kModule = {DesktopConsoleModule::kVersion, &OpenConsole, &PumpConsole,
                                      &CloseConsole};

}  // namespace
}  // namespace zr

extern "C" __attribute__((visibility("default"))) const zr::DesktopConsoleModule*
zr_desktop_console_module() {
    return &zr::kModule;
}
