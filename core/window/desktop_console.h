// The dedicated server's console as a desktop window ("VAR ConsoleWindow 1" with a display).
//
// The window and its toolkit live in a module beside the program (libzr_qt_console.so, made from
// core/window/qt) that is loaded only when the window is asked for, so a server that keeps the
// terminal as its console never maps the toolkit's libraries. The module resolves the engine's own
// functions against the program, which exports them for it.
#pragma once

#include <memory>
#include <string>

#include "core/base/log.h"

namespace zr {

// What the module gives; the program looks it up by kDesktopConsoleEntry.
struct DesktopConsoleModule {
    static constexpr int kVersion = 1;
    int version;
    // Starts the toolkit when needed and shows the window; null when no display can be opened.
    LogSink* (*open)();
    // Main thread: shows the waiting lines and handles the window's events.
    void (*pump)(LogSink* console);
    // Closes the window and ends the toolkit.
    void (*close)(LogSink* console);
};

constexpr const char* kDesktopConsoleEntry = "zr_desktop_console_module";

// The path of a file beside the running program (a module it loads: "libzr_qt_console.so").
std::string FileBesideProgram(const std::string& fileName);
using DesktopConsoleEntry = const DesktopConsoleModule* (*)();

class DesktopConsole {
public:
    // Loads the module and opens the window. Null (logged) when the module cannot be loaded or no
    // display can be opened. modulePath: the module's file; empty means the one beside the program.
    static std::unique_ptr<DesktopConsole> Open(const std::string& modulePath = std::string());
    ~DesktopConsole();
    DesktopConsole(const DesktopConsole&) = delete;
    DesktopConsole& operator=(const DesktopConsole&) = delete;

    // The window as a sink of the log (owned by this object).
    LogSink* Sink() const { return sink_; }
    void Pump();

    // The module's file beside the running program.
    static std::string DefaultModulePath();

private:
    DesktopConsole() = default;

    void* handle_ = nullptr;
    const DesktopConsoleModule* module_ = nullptr;
    LogSink* sink_ = nullptr;
};

}  // namespace zr
