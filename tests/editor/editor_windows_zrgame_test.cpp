// zrgame itself on a real display (a virtual X server), without a window manager and with one that
// decorates every window, on desktops of 1600x1000 and 1280x1024, the editor opened by either of the
// maker's routes: the shipped Editor.cfg (the game in a window, DriveDemo, then the editor on its
// graph), or the console's commands after the player's full-screen start (DEBUG 1, CREATESPGAME
// Sprint, MISSIONEDITOR: the game goes into a window, which a window manager decorates afterwards). The
// game's window, the editor's main window and its tool window each lie whole on the screen, title
// bars included, the two editor windows apart, none of them over the game's window, and the tool
// window as tall as the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/editor/editor_fixtures.h"
#include "tests/support/virtual_display.h"

namespace zr::test {
namespace {

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 past the last pixel
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    int Area() const { return Empty() ? 0 : (x1 - x0) * (y1 - y0); }
    Box operator&(const Box& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
};

Box BoxOf(const VirtualDisplay::TopWindow& w) {
    return {w.x, w.y, w.x + w.width, w.y + w.height};
}

std::string Text(const VirtualDisplay::TopWindow& w) {
    return "\"" + w.title + "\" at " + std::to_string(w.x) + "," + std::to_string(w.y) + " " +
           std::to_string(w.width) + "x" + std::to_string(w.height);
}

enum class Route { kEditorCfg, kConsole };

struct WindowsCase {
    const char* name;
    bool decorated;
    Route route;
    int width, height;
};

void PrintTo(const WindowsCase& c, std::ostream* os) {
    *os << c.name;
}

class EditorWindowsTest : public ::testing::TestWithParam<WindowsCase> {};

TEST_P(EditorWindowsTest, TheEditorsWindowsLieOnTheScreenBesideTheGame) {
    const WindowsCase& c = GetParam();
    VirtualDisplay display(c.width, c.height);
    ASSERT_FALSE(display.Name().empty()) << "no virtual display";
    if (c.decorated) {
        ASSERT_TRUE(display.StartWindowManager()) << "the window manager did not start";
    }
    DemoDataFolder data;
    // The console's route: the game started full screen, as the shipped options have it (the
    // shipped Editor.cfg without its WINDOWED), then the maker's commands: DEBUG 1, CREATESPGAME
    // Sprint and, once the race runs, MISSIONEDITOR, which takes the game into a window.
    if (c.route == Route::kConsole) {
        std::string script = data.Read("Editor.cfg");
        const size_t windowed = script.find("WINDOWED\n");
        const size_t demo = script.find("CREATESPGAME DriveDemo");
        ASSERT_NE(windowed, std::string::npos);
        ASSERT_NE(demo, std::string::npos);
        script.replace(demo, std::string("CREATESPGAME DriveDemo").size(), "CREATESPGAME Sprint");
        script.erase(windowed, std::string("WINDOWED\n").size());
        data.Dir().Write("Console.cfg", script);
    }
    std::unique_ptr<ChildProcess> started =
        StartGameOnDisplay(ZRGAME_PATH, display.Name(), data, c.route == Route::kEditorCfg ? "Editor.cfg" : "Console.cfg");
    ChildProcess& game = *started;
    ASSERT_TRUE(game.Started());
    if (c.route == Route::kConsole)
        ASSERT_TRUE(game.WaitForOutput("the game runs in a window beside the editor", kEventTimeout)) << game.Output();
    // What is wrong with the windows as they are shown now (nothing once they are placed).
    std::vector<std::string> wrong;
    auto check = [&] {
        wrong.clear();
        const VirtualDisplay::TopWindow* main = nullptr;
        const VirtualDisplay::TopWindow* tools = nullptr;
        const VirtualDisplay::TopWindow* play = nullptr;
        const std::vector<VirtualDisplay::TopWindow> shown = display.ShownWindows();
        for (const VirtualDisplay::TopWindow& w : shown) {
            // (The editor's questions are dialogs of the main window, under its title.)
            if (w.title.rfind("RelationalEditor", 0) == 0 && !w.transient) main = &w;
            if (w.title == "Mission editor") tools = &w;
            if (w.title == "zrEngine Application") play = &w;
        }
        if (!main || !tools || !play) {
            std::string seen = "not all three windows are shown:";
            for (const VirtualDisplay::TopWindow& w : shown)
                seen += " " + Text(w);
            wrong.push_back(seen);
            return false;
        }
        const Box screen{0, 0, c.width, c.height};
        for (const VirtualDisplay::TopWindow* w : {main, tools, play})
            if ((BoxOf(*w) & screen).Area() != BoxOf(*w).Area()) wrong.push_back(Text(*w) + " is not whole on the screen");
        if ((BoxOf(*main) & BoxOf(*tools)).Area() > 0)
            wrong.push_back(Text(*main) + " and " + Text(*tools) + " overlap");
        for (const VirtualDisplay::TopWindow* w : {main, tools})
            if ((BoxOf(*w) & BoxOf(*play)).Area() > 0) wrong.push_back(Text(*w) + " lies over " + Text(*play));
        // The palette has the screen's height (its frame's, give or take a border).
        if (tools->height < c.height - 4) wrong.push_back(Text(*tools) + " is not as tall as the screen");
        return wrong.empty();
    };
    const Deadline deadline;
    bool placed = false;
    while (!placed && !deadline.Passed()) {
        placed = check();
        if (!placed) game.ReadOutput(0.05);
    }
    EXPECT_TRUE(placed || check()) << ::testing::PrintToString(wrong) << "\n" << game.Output();
    game.Signal(SIGTERM);
    EXPECT_EQ(game.Wait(kEventTimeout), 0) << game.Output();
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, EditorWindowsTest,
    ::testing::Values(WindowsCase{"Bare", false, Route::kEditorCfg, 1600, 1000},
                      WindowsCase{"Decorated", true, Route::kEditorCfg, 1600, 1000},
                      WindowsCase{"Bare1280", false, Route::kEditorCfg, 1280, 1024},
                      WindowsCase{"Decorated1280", true, Route::kEditorCfg, 1280, 1024},
                      WindowsCase{"ConsoleBare", false, Route::kConsole, 1600, 1000},
                      WindowsCase{"ConsoleDecorated", true, Route::kConsole, 1600, 1000},
                      WindowsCase{"ConsoleDecorated1280", true, Route::kConsole, 1280, 1024}),
    [](const ::testing::TestParamInfo<WindowsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zr::test
