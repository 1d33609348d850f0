// zrgame itself on a real display (a virtual X server), started as the README starts the editor
// (the shipped Editor.cfg: the game in a window, DriveDemo, then the editor on its graph), without a
// window manager and with one that decorates every window: the game's window, the editor's main
// window and its tool window each lie whole on the screen, title bars included, the two editor
// windows apart, and none of them over the game's window.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/editor/editor_fixtures.h"
#include "tests/support/virtual_display.h"

namespace zr::test {
namespace {

constexpr int kScreenWidth = 1600, kScreenHeight = 1000;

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

class EditorWindowsTest : public ::testing::TestWithParam<bool> {};

TEST_P(EditorWindowsTest, TheEditorsWindowsLieOnTheScreenBesideTheGame) {
    const bool decorated = GetParam();
    VirtualDisplay display(kScreenWidth, kScreenHeight);
    ASSERT_FALSE(display.Name().empty()) << "no virtual display";
    if (decorated) ASSERT_TRUE(display.StartWindowManager()) << "the window manager did not start";
    DemoDataFolder data;
    ChildProcess game(ZRGAME_PATH, {"Editor.cfg"}, data.Dir().Path(),
                      {"DISPLAY=" + display.Name(), "ZR_HEADLESS=", "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=dummy",
                       "XDG_CONFIG_HOME=" + data.Dir().Path()});
    ASSERT_TRUE(game.Started());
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
        const Box screen{0, 0, kScreenWidth, kScreenHeight};
        for (const VirtualDisplay::TopWindow* w : {main, tools, play})
            if ((BoxOf(*w) & screen).Area() != BoxOf(*w).Area()) wrong.push_back(Text(*w) + " is not whole on the screen");
        if ((BoxOf(*main) & BoxOf(*tools)).Area() > 0)
            wrong.push_back(Text(*main) + " and " + Text(*tools) + " overlap");
        for (const VirtualDisplay::TopWindow* w : {main, tools})
            if ((BoxOf(*w) & BoxOf(*play)).Area() > 0) wrong.push_back(Text(*w) + " lies over " + Text(*play));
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

INSTANTIATE_TEST_SUITE_P(WindowManagers, EditorWindowsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Decorated") : std::string("Bare");
                         });

}  // namespace
}  // namespace zr::test
