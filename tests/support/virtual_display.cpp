/*
 * Runs an Xvfb server for a test and plays the person in front of it: it reads the picture, lists
 * the windows and sends pointer and key events through XTest. The picture comes from a file the
 * server keeps in the fb_ folder; the rest goes over one connection, opened on first use, except
 * in CountTitleChanges. An empty name_ means that no server is ready, and then Connection gives
 * null and the calls that need it fail. KillServer has to come before Restart, and it closes the
 * connection first.
 */
#include "tests/support/virtual_display.h"

#include <poll.h>
#include <signal.h>

#include <chrono>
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
    // Depth-first search; with depth 2 it reaches the window, its children and their children.
    // When nothing has a name, named and title are left as the caller set them.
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
    // The server lets a single client select this on the root, so the bit, which gathers all
    // clients' masks, shows a running window manager.
    return XGetWindowAttributes(x, DefaultRootWindow(x), &attributes) &&
           (attributes.all_event_masks & SubstructureRedirectMask) != 0;
}

}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height) : width_(width), height_(height) {
    Start();
}

void VirtualDisplay::Start() {
    // With -displayfd the server picks a free number itself and writes it to descriptor 1, the
    // pipe ChildProcess reads, so tests running at once do not collide. -fbdir puts the screen
    // file where Screen looks for it.
    server_ = std::make_unique<ChildProcess>(
        "/usr/bin/Xvfb",
        std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                 std::to_string(width_) + "x" + std::to_string(height_) + "x24", "-fbdir",
                                 fb_.Path(), "-nolisten", "tcp"},
        fb_.Path());
    // The number comes on a line of its own when the server is ready; the server's warnings (on the
    // same output) may come before it.
    name_.clear();
    // The empty text matches every line, so each round waits for one more line than the last. A
    // server that exits closes the pipe, which ends the loop with name_ still empty if no number
    // came.
    for (int lines = 1; lines <= 64 && server_->WaitForLines("", lines, kEventTimeout); ++lines) {
        name_ = DisplayNumber(server_->Output());
        if (!name_.empty()) break;
    }
}

VirtualDisplay::~VirtualDisplay() {
    // Clients go before the server: Xlib ends the whole process when its connection breaks.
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
        // The window manager loses its display with the server and ends by itself; this collects
        // its exit.
        windowManager_->Wait(kEventTimeout);
        windowManager_.reset();
    }
    return true;
}

bool VirtualDisplay::Restart() {
    if (!name_.empty()) return false;
    // The new server picks its own number, so programs started afterwards need the new name.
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
        // The dump's header is made of 32-bit words with the high byte first: 0, 0, 3, 32 is 800.
        const auto* b = reinterpret_cast<const uint8_t*>(dump.data()) + i * 4;
        return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    };
    // An absent or short file gives a Shot of width 0; the check also keeps word(19), bytes 76 to
    // 79, inside the data.
    if (dump.size() < 100) return shot;
    const uint32_t headerSize = word(0), width = word(4), height = word(5), bitsPerPixel = word(11),
                   bytesPerLine = word(12), colours = word(19);
    // The pixels follow the header and a colour table of 12 bytes an entry: a 160-byte header with
    // 256 colours puts them at 160 + 3072 = 3232.
    const size_t start = size_t{headerSize} + size_t{colours} * 12;
    if (bitsPerPixel != 32 || dump.size() < start + size_t{bytesPerLine} * height) return shot;
    shot.width = static_cast<int>(width);
    shot.height = static_cast<int>(height);
    shot.rows.resize(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Rows are bytesPerLine apart, which may be more than width * 4. A pixel is stored
            // blue, green, red, unused, so bytes 0x10, 0x20, 0x30 become 0x302010.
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
        // The size and place are those of the top window, which may be a manager's frame, while
        // the title and the transient hint come from the program's named window inside it.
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
    // XSync returns once the server has handled the event, not once the program under test has
    // read it.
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

bool VirtualDisplay::Click(int x, int y) {
    return MovePointer(x, y) && Button(1, true) && Button(1, false);
}

bool VirtualDisplay::DoubleClick(int x, int y) {
    // The second press follows at once and without a move, so a toolkit sees both at the same
    // spot.
    return Click(x, y) && Button(1, true) && Button(1, false);
}

bool VirtualDisplay::Key(const std::string& keyName, bool down) {
    ::Display* x = X(Connection());
    if (!x) return false;
    const KeySym symbol = XStringToKeysym(keyName.c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(x, symbol);
    if (code == 0) return false;
    XTestFakeKeyEvent(x, code, down ? True : False, CurrentTime);
    XSync(x, False);
    return true;
}

// Stops at the first character it has no key name for; those before it have been typed by then.
bool VirtualDisplay::Type(const std::string& text) {
    for (char c : text) {
        std::string name;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            name = std::string(1, c);
        else if (c == ' ')
            name = "space";
        else if (c == '.')
            name = "period";
        else if (c == '_')
            name = "underscore";
        else if (c == '\\')
            name = "backslash";
        else
            return false;
        const bool upper = c >= 'A' && c <= 'Z';
        if (upper && !Key("Shift_L", true)) return false;
        // A key code stands for the key and not its shifted state, so 'Q' is Shift_L held around a
        // tap of 'q'.
        const bool typed = TapKey(upper ? std::string(1, static_cast<char>(c - 'A' + 'a')) : name);
        // Released even when the tap failed, or Shift would stay down for everything that follows.
        if (upper) Key("Shift_L", false);
        if (!typed) return false;
    }
    return true;
}

// Counts notices, not titles: a program that sets both WM_NAME and _NET_WM_NAME adds two for one
// change. Returns -1 when no shown window, dialogs left aside, has a title with the prefix.
int VirtualDisplay::CountTitleChanges(const std::string& titlePrefix, double seconds) {
    // A connection of its own: the notices it asks for come to it alone.
    ::Display* x = XOpenDisplay(name_.c_str());
    if (!x) return -1;
    ::Window root = DefaultRootWindow(x), parent = 0, *children = nullptr, found = 0;
    unsigned int count = 0;
    if (XQueryTree(x, root, &root, &parent, &children, &count))
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(x, children[i], &attributes) || attributes.map_state != IsViewable) continue;
            ::Window named = 0, owner = 0;
            std::string title;
            if (NamedWindow(x, children[i], 2, &named, &title) && title.rfind(titlePrefix, 0) == 0 &&
                !(XGetTransientForHint(x, named, &owner) && owner != 0))
                found = named;
        }
    if (children) XFree(children);
    if (found == 0) {
        XCloseDisplay(x);
        return -1;
    }
    const Atom wmName = XInternAtom(x, "WM_NAME", False), netName = XInternAtom(x, "_NET_WM_NAME", False);
    XSelectInput(x, found, PropertyChangeMask);
    XSync(x, False);
    int changes = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Xlib's own queue must be empty before the poll, which sees only the socket and would
        // sleep over events already read from it.
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == PropertyNotify && event.xproperty.window == found &&
                (event.xproperty.atom == wmName || event.xproperty.atom == netName))
                ++changes;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fd{ConnectionNumber(x), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
    XCloseDisplay(x);
    return changes;
}

bool VirtualDisplay::Cover(int px, int py, int width, int height, uint32_t colour) {
    ::Display* x = X(Connection());
    if (!x) return false;
    Uncover();
    XSetWindowAttributes attributes{};
    attributes.background_pixel = colour;
    // Placed where it is asked, whether a window manager runs or not.
    attributes.override_redirect = True;
    cover_ = XCreateWindow(x, DefaultRootWindow(x), px, py, static_cast<unsigned>(width), static_cast<unsigned>(height),
                           0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect,
                           &attributes);
    // The server paints the background colour itself, so no exposure needs handling.
    XMapRaised(x, cover_);
    XSync(x, False);
    return cover_ != 0;
}

bool VirtualDisplay::Uncover() {
    ::Display* x = X(Connection());
    if (!x || cover_ == 0) return false;
    XDestroyWindow(x, cover_);
    cover_ = 0;
    XSync(x, False);
    return true;
}

std::string VirtualDisplay::FocusedTitle() {
    ::Display* x = X(Connection());
    if (!x) return std::string();
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    // The focus may lie on a window inside the named one (a toolkit's own child): up to the named.
    for (int depth = 0; focus != 0 && focus != PointerRoot && depth < 8; ++depth) {
        char* name = nullptr;
        if (XFetchName(x, focus, &name) && name) {
            std::string title = name;
            XFree(name);
            return title;
        }
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x, focus, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        // A window just below the root has been looked at by now, so the walk ends before the root
        // itself.
        if (parent == root) break;
        focus = parent;
    }
    return std::string();
}

bool VirtualDisplay::Drag(int x0, int y0, int x1, int y1) {
    constexpr int kSteps = 8;
    if (!MovePointer(x0, y0) || !Button(1, true)) return false;
    // Multiplying before dividing makes the last step land exactly on the end: from 100 to 200 the
    // stops are 112, 125, 137 and so on to 200. The moves in between let a program see motion with
    // the button held.
    for (int i = 1; i <= kSteps; ++i)
        MovePointer(x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps);
    return Button(1, false);
}

}  // namespace zr::test
