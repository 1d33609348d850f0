/*
 * Loads the console window's module at run time and drives it through a table of function
 * pointers. Open finds the file, checks its entry function and version, and lets the module create
 * the window. The resulting object keeps the handle, the table and the sink together, and Pump and
 * the destructor pass that sink back to the module that made it.
 */
#include "core/window/desktop_console.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace zr {

std::string FileBesideProgram(const std::string& fileName) {
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length.
    // "/opt/zr/server" gives the folder "/opt/zr"; a failed call gives ".".
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string folder = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    return folder + "/" + fileName;
}

std::string DesktopConsole::DefaultModulePath() {
    return FileBesideProgram("libzr_qt_console.so");
}

std::unique_ptr<DesktopConsole> DesktopConsole::Open(const std::string& modulePath) {
    const std::string path = modulePath.empty() ? DefaultModulePath() : modulePath;
    // RTLD_NOW resolves the functions at load time, so a missing one fails here with a message,
    // not at a later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        LogWarning("ENGINE: the console window cannot be loaded (%s)", FromUtf8(why ? why : path));
        return nullptr;
    }
    auto entry = reinterpret_cast<DesktopConsoleEntry>(dlsym(handle, kDesktopConsoleEntry));
    const DesktopConsoleModule* module = entry ? entry() : nullptr;
    if (!module || module->version != DesktopConsoleModule::kVersion) {
        LogWarning("ENGINE: %s is not a console window module of this program", FromUtf8(path));
        dlclose(handle);
        return nullptr;
    }
    LogSink* sink = module->open();
    if (!sink) {
        // No display: the module stays loaded (toolkits do not always unload cleanly).
        return nullptr;
    }
    std::unique_ptr<DesktopConsole> console(new DesktopConsole);
    console->handle_ = handle;
    console->module_ = module;
    console->sink_ = sink;
    return console;
}

DesktopConsole::~DesktopConsole() {
    // The module stays mapped to the end of the process: the toolkit leaves handlers behind.
    if (module_ && sink_) module_->close(sink_);
}

void DesktopConsole::Pump() {
    if (module_ && sink_) module_->pump(sink_);
}

}  // namespace zr
