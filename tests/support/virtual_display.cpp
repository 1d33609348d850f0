#include "tests/support/virtual_display.h"

#include <signal.h>

#include <cstdint>
#include <memory>

// Last: the X headers' macros (None, Bool, Status) would clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace zr::test {

namespace {

// The first line of digits alone: the display number the server picked.
std::string DisplayNumber(const std::string& output) {
    for (const std::string& line : SplitOutputLines(output))
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return ":" + line;
    return std::string();
}

::Display* X(void* connection) {
    return static_cast<::Display*>(connection);
}

// The window, or the first window below it (a window manager's frame holds the program's window),
// that has a name.
bool NamedWindow(::Display* x, ::Window w, int depth, ::Window* named, std::string* title) {
    char* name = nullptr;
    if (XFetchName(x, w, &name) && name) {
        *title = name;
        XFree(name);
        *named = w;
        return true;
    }
    if (depth == 0) return false;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (XQueryTree(x, w, &root, &parent, &children, &count))
        for (unsigned int i = 0; i < count && !found; ++i)
            found = NamedWindow(x, children[i], depth - 1, named, title);
    if (children) XFree(children);
    return found;
}

// Whether a window manager has taken the screen over (it selects the root's redirection).
bool WindowManagerRuns(::Display* x) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(x, DefaultRootWindow(x), &attributes) &&
           (attributes.all_event_masks & SubstructureRedirectMask) != 0;
}

}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height) : width_(width), height_(height) {
    Start();
}

void VirtualDisplay::Start() {
    server_ = std::make_unique<ChildProcess>(
        "/usr/bin/Xvfb",
        std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                 std::to_string(width_) + "x" + std::to_string(height_) + "x24", "-fbdir",
                                 fb_.Path(), "-nolisten", "tcp"},
        fb_.Path());
    // The number comes on a line of its own when the server is ready; the server's warnings (on the
    // same output) may come before it.
    name_.clear();
    for (int lines = 1; lines <= 64 && server_->WaitForLines("", lines, kEventTimeout); ++lines) {
        name_ = DisplayNumber(server_->Output());
        if (!name_.empty()) break;
    }
}

VirtualDisplay::~VirtualDisplay() {
    if (connection_) XCloseDisplay(X(connection_));
    if (windowManager_) {
        windowManager_->Signal(SIGTERM);
        windowManager_->Wait(kEventTimeout);
    }
    server_->Signal(SIGTERM);
    server_->Wait(kEventTimeout);
}

bool VirtualDisplay::KillServer() {
    if (name_.empty()) return false;
    // Closed while the server answers: a connection that breaks under Xlib ends the process.
    if (connection_) XCloseDisplay(X(connection_));
    connection_ = nullptr;
    server_->Signal(SIGKILL);
    server_->Wait(kEventTimeout);
    name_.clear();
    if (windowManager_) {
        windowManager_->Wait(kEventTimeout);
        windowManager_.reset();
    }
    return true;
}

bool VirtualDisplay::Restart() {
    if (!name_.empty()) return false;
    Start();
    return !name_.empty();
}

bool VirtualDisplay::StartWindowManager() {
    ::Display* x = X(Connection());
    if (!x) return false;
    windowManager_ = std::make_unique<ChildProcess>("/usr/bin/openbox", std::vector<std::string>{"--sm-disable"},
                                                    fb_.Path(), std::vector<std::string>{"DISPLAY=" + name_});
    if (!windowManager_->Started()) return false;
    const Deadline deadline;
    while (!deadline.Passed()) {
        if (WindowManagerRuns(x)) return true;
        windowManager_->ReadOutput(0.05);
    }
    return WindowManagerRuns(x);
}

Shot VirtualDisplay::Screen() const {
    Shot shot;
    const std::string dump = fb_.Read("Xvfb_screen0");
    auto word = [&](size_t i) {
        const auto* b = reinterpret_cast<const uint8_t*>(dump.data()) + i * 4;
        return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    };
    if (dump.size() < 100) return shot;
    const uint32_t headerSize = word(0), width = word(4), height = word(5), bitsPerPixel = word(11),
                   bytesPerLine = word(12), colours = word(19);
    const size_t start = size_t{headerSize} + size_t{colours} * 12;
    if (bitsPerPixel != 32 || dump.size() < start + size_t{bytesPerLine} * height) return shot;
    shot.width = static_cast<int>(width);
    shot.height = static_cast<int>(height);
    shot.rows.resize(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(dump.data()) + start + size_t{y} * bytesPerLine + x * 4;
            shot.rows[size_t{y} * width + x] = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        }
    return shot;
}

namespace {

// A window the programs close between the listing and the look at it (a dialog, a window manager's
// frame): the look fails (ShownWindows leaves it out), where the library's own handler would end
// the test.
int IgnoreGoneWindow(::Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

void* VirtualDisplay::Connection() {
    if (!connection_ && !name_.empty()) {
        connection_ = XOpenDisplay(name_.c_str());
        XSetErrorHandler(IgnoreGoneWindow);
    }
    return connection_;
}

std::vector<VirtualDisplay::TopWindow> VirtualDisplay::ShownWindows() {
    std::vector<TopWindow> shown;
    ::Display* x = X(Connection());
    if (!x) return shown;
    ::Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) return shown;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(x, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        TopWindow window;
        ::Window named = children[i];
        NamedWindow(x, children[i], 2, &named, &window.title);
        ::Window owner = 0;
        window.transient = XGetTransientForHint(x, named, &owner) && owner != 0;
        window.x = attributes.x;
        window.y = attributes.y;
        window.width = attributes.width;
        window.height = attributes.height;
        shown.push_back(window);
    }
    if (children) XFree(children);
    return shown;
}

bool VirtualDisplay::MovePointer(int px, int py) {
    ::Display* x = X(Connection());
    if (!x) return false;
    XTestFakeMotionEvent(x, -1, px, py, CurrentTime);
    XSync(x, False);
    return true;
}

bool VirtualDisplay::Button(int button, bool down) {
    ::Display* x = X(Connection());
    if (!x) return false;
    XTestFakeButtonEvent(x, static_cast<unsigned int>(button), down ? True : False, CurrentTime);
    XSync(x, False);
    return true;
}

bool VirtualDisplay::TapKey(const std::string& keyName) {
    ::Display* x = X(Connection());
    if (!x) return false;
    const KeySym symbol = XStringToKeysym(keyName.c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(x, symbol);
    if (code == 0) return false;
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    XSync(x, False);
    return true;
}

bool VirtualDisplay::Drag(int x0, int y0, int x1, int y1) {
    constexpr int kSteps = 8;
    if (!MovePointer(x0, y0) || !Button(1, true)) return false;
    for (int i = 1; i <= kSteps; ++i)
        MovePointer(x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps);
    return Button(1, false);
}

}  // namespace zr::test
