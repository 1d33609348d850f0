// zrgame itself with the mission editor on a real display (a virtual X server), started as the
// README starts it (the shipped Editor.cfg), as a maker meets it on a desktop:
// - under a window manager, the mission window maximised inside the main window: the main window's
//   title is written once, not at every turn of the loop (the window manager hears of each write);
// - without a window manager, a click in the editor and then one on the game's window: the game has
//   the keyboard again (its car drives with W, its picture changes), and a window that lay over the
//   game while the editor had the keyboard leaves nothing of itself behind.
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
constexpr const char* kGameTitle = "zrEngine Application";

class EditorDesktopTest : public ::testing::Test {
protected:
    EditorDesktopTest() : display(kScreenWidth, kScreenHeight) {}

    std::unique_ptr<ChildProcess> StartGame() { return StartGameOnDisplay(ZRGAME_PATH, display.Name(), data); }
    template <class Test>
    bool Until(ChildProcess& game, Test test) {
        return UntilWhileRunning(game, test);
    }
    // The shown top-level window whose title starts so (of the editor's main window's title, not a
    // dialog of it): false when none is shown.
    bool Find(const std::string& prefix, VirtualDisplay::TopWindow* found) {
        const bool main = prefix.rfind("RelationalEditor", 0) == 0;
        for (const VirtualDisplay::TopWindow& w : display.ShownWindows())
            if (w.title.rfind(prefix, 0) == 0 && !(main && w.transient)) {
                *found = w;
                return true;
            }
        return false;
    }
    // What the screen shows of the window's inside (its middle, clear of a frame).
    static int Changed(const Shot& a, const Shot& b, const VirtualDisplay::TopWindow& w) {
        return a.CountChanged(b, w.x + 40, w.y + 40, w.x + w.width - 40, w.y + w.height - 40);
    }

    DemoDataFolder data;
    VirtualDisplay display;
};

// The mission window's title bar: the first row below the main window's menu and tool bars where a
// long run of one colour, unlike the area's grey, crosses the mission window (the active title
// bar's colour). Its middle, or false.
bool MissionTitleBar(const Shot& screen, const VirtualDisplay::TopWindow& main, int* x, int* y) {
    for (int row = main.y + 30; row < std::min(screen.height, main.y + main.height / 2); ++row) {
        const uint32_t first = screen.At(main.x + 20, row);
        const int r = (first >> 16) & 0xFF, g = (first >> 8) & 0xFF, b = first & 0xFF;
        // A coloured bar (the highlight), not the greys of bars, buttons and the empty area.
        if (std::max({r, g, b}) - std::min({r, g, b}) < 40) continue;
        int run = 0;
        for (int col = main.x + 20; col < main.x + main.width - 20 && screen.At(col, row) == first; ++col) ++run;
        if (run < 200) continue;
        *x = main.x + 20 + run / 3;
        *y = row + 4;
        return true;
    }
    return false;
}

TEST_F(EditorDesktopTest, AMaximisedMissionWindowWritesTheMainWindowsTitleOnce) {
    ASSERT_NE(display.Name(), "") << "the virtual X server (Xvfb) did not start";
    ASSERT_TRUE(display.StartWindowManager()) << "the window manager did not start";
    std::unique_ptr<ChildProcess> game = StartGame();
    ASSERT_TRUE(game->Started());
    VirtualDisplay::TopWindow main;
    int barX = 0, barY = 0;
    ASSERT_TRUE(Until(*game, [&] {
        return Find("RelationalEditor", &main) && MissionTitleBar(display.Screen(), main, &barX, &barY);
    })) << game->Output();
    // The maker double-clicks the mission window's title bar: it fills the main window, whose title
    // then names the mission.
    ASSERT_TRUE(display.DoubleClick(barX, barY));
    ASSERT_TRUE(Until(*game, [&] { return Find("RelationalEditor - [", &main); })) << game->Output();
    // Three seconds of the game and the editor running: the title stays as it is.
    const int changes = display.CountTitleChanges("RelationalEditor", 3.0);
    EXPECT_GE(changes, 0) << "the main window went away";
    EXPECT_LE(changes, 4) << "the main window's title was written " << changes << " times in 3 s";
    EXPECT_TRUE(Find("RelationalEditor - [", &main));
    game->Signal(SIGTERM);
    EXPECT_EQ(game->Wait(kEventTimeout), 0) << game->Output();
}

TEST_F(EditorDesktopTest, WithoutAWindowManagerAClickGivesTheGameTheKeyboardAndItsPictureBack) {
    ASSERT_NE(display.Name(), "") << "the virtual X server (Xvfb) did not start";
    std::unique_ptr<ChildProcess> game = StartGame();
    ASSERT_TRUE(game->Started());
    VirtualDisplay::TopWindow main, tools, play;
    ASSERT_TRUE(Until(*game, [&] {
        return Find("RelationalEditor", &main) && Find("Mission editor", &tools) && Find(kGameTitle, &play);
    })) << game->Output();
    // A click in the editor's main window (its status line): the editor has the keyboard.
    ASSERT_TRUE(display.Click(main.x + main.width / 2, main.y + main.height - 8));
    ASSERT_TRUE(Until(*game, [&] { return display.FocusedTitle().rfind("RelationalEditor", 0) == 0; }))
        << "focus: \"" << display.FocusedTitle() << "\"\n" << game->Output();
    // Another window lies over the game's middle for a while, then closes: the game, standing still
    // meanwhile, draws its picture there again.
    const int coverX = play.x + play.width / 4, coverY = play.y + play.height / 4;
    const int coverW = play.width / 2, coverH = play.height / 2;
    constexpr uint32_t kWhite = 0xFFFFFF;
    auto white = [&](const Shot& s) {
        return s.Count(coverX + 10, coverY + 10, coverX + coverW - 10, coverY + coverH - 10,
                       [](uint32_t p) { return p == kWhite; });
    };
    const int coverPixels = (coverW - 20) * (coverH - 20);
    ASSERT_TRUE(display.Cover(coverX, coverY, coverW, coverH, kWhite));
    ASSERT_TRUE(Until(*game, [&] { return white(display.Screen()) == coverPixels; }));
    ASSERT_TRUE(display.Uncover());
    int left = coverPixels;
    EXPECT_TRUE(Until(*game, [&] { return (left = white(display.Screen())) < coverPixels / 20; }))
        << left << " of " << coverPixels << " pixels of the closed window still shown over the game";
    // A click on the game's window: the game has the keyboard; W drives its car, and its picture
    // changes.
    ASSERT_TRUE(display.Click(play.x + play.width / 2, play.y + play.height / 2));
    EXPECT_TRUE(Until(*game, [&] { return display.FocusedTitle() == kGameTitle; }))
        << "focus: \"" << display.FocusedTitle() << "\"\n" << game->Output();
    const Shot before = display.Screen();
    ASSERT_TRUE(display.Key("w", true));
    int changed = 0;
    EXPECT_TRUE(Until(*game, [&] { return (changed = Changed(before, display.Screen(), play)) > 5000; }))
        << changed << " pixels of the game's picture changed";
    display.Key("w", false);
    game->Signal(SIGTERM);
    EXPECT_EQ(game->Wait(kEventTimeout), 0) << game->Output();
}

}  // namespace
}  // namespace zr::test
