// A virtual X server (Xvfb) of one screen for tests of the program on a real display: its screen as
// a picture, the windows shown on it, and the user's pointer and keyboard through the server's test
// extension (XTest), which the server takes as it takes a real device's input.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/screen_shot.h"
#include "tests/support/test_support.h"

namespace zr::test {

// The server keeps its picture in a file (an X window dump) in a folder of its own; it picks a free
// display number itself.
class VirtualDisplay {
public:
    VirtualDisplay(int width, int height);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", empty when the server did not start (or was killed).
    const std::string& Name() const { return name_; }
    // The server dies as a crashed one does (SIGKILL): every client's connection breaks. This
    // object's own connection is closed first. False when no server ran.
    bool KillServer();
    // A new server of the same size in place of a killed one (perhaps on another display number);
    // false when it did not start.
    bool Restart();
    // Starts a window manager on the display (Debian's openbox, which decorates each window with a
    // title bar and borders, as a desktop's does); false when it did not take the screen over.
    bool StartWindowManager();
    // What the screen shows now, as 0xRRGGBB rows from the top (width 0 when unreadable).
    Shot Screen() const;

    // A window shown on the screen at the top level, with its title and its place on the screen
    // (under a window manager: its frame's place, title bar and borders included, and the title of
    // the program's window inside it).
    struct TopWindow {
        std::string title;
        int x = 0, y = 0, width = 0, height = 0;
        // It stands for another window (a dialog of it).
        bool transient = false;
    };
    // The shown top-level windows, bottom to top.
    std::vector<TopWindow> ShownWindows();

    // The pointer moved to the point of the screen; a button (1 left, 2 middle, 3 right) pressed or
    // released where it is; a key (an X key name: "y", "Escape", "Return") tapped. False when the
    // display cannot be reached.
    bool MovePointer(int x, int y);
    bool Button(int button, bool down);
    bool TapKey(const std::string& keyName);
    // A drag with the left button from one point to the other, in steps, as a hand moves a mouse.
    bool Drag(int x0, int y0, int x1, int y1);
    // A click (left button) and a double click at a point of the screen.
    bool Click(int x, int y);
    bool DoubleClick(int x, int y);
    // A key held down or let go (an X key name).
    bool Key(const std::string& keyName, bool down);
    // Types the text as keys (letters, digits, blanks and the punctuation of file names).
    bool Type(const std::string& text);

    // How many times the title of the shown top-level window whose title starts with the prefix (a
    // window that stands for no other) changed over the seconds, counted from the server's
    // notices of its name properties as they come; -1 when no such window is shown.
    int CountTitleChanges(const std::string& titlePrefix, double seconds);
    // A window of one colour (0xRRGGBB) shown over the rectangle, as another program's window or a
    // dialog lies over a part of the screen, and its close; false when the display cannot be reached.
    bool Cover(int x, int y, int width, int height, uint32_t colour);
    bool Uncover();
    // The window that has the keyboard: its title, or the title of the named window it lies in
    // (empty when none has it, or it has no name).
    std::string FocusedTitle();

private:
    // The connection the input and the window list use, opened at the first use.
    void* Connection();

    // Starts the server; its display's name, or empty.
    void Start();

    int width_, height_;
    TempDir fb_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::string name_;
    void* connection_ = nullptr;
    unsigned long cover_ = 0;
};

}  // namespace zr::test
