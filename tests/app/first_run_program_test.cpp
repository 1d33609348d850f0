// The program as a new player first meets it on a real display: the real zrgame on a virtual X
// server whose screen is larger than the game's frame.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window/app_window.h"
#include "tests/gui/program/program_harness.h"
#include "tests/support/test_support.h"
#include "tests/support/virtual_display.h"

namespace zr::test {
namespace {

bool Near(uint32_t a, uint32_t b, int tolerance) {
    return std::abs(Red(a) - Red(b)) <= tolerance && std::abs(Green(a) - Green(b)) <= tolerance &&
           std::abs(Blue(a) - Blue(b)) <= tolerance;
}

// Where the frame shows on the screen, from the layer's own rule: a table of frame and window
// shapes.
TEST(FrameFitTest, TheWholeFrameShowsWithItsShapeKept) {
    struct Case {
        int fw, fh, ww, wh;
        platform::WindowRect want;
    };
    const Case cases[] = {
        {800, 600, 800, 600, {0, 0, 800, 600}},        // the same size
        {800, 600, 1024, 768, {0, 0, 1024, 768}},      // the same shape, larger
        {800, 600, 1920, 1080, {240, 0, 1680, 1080}},  // a wide screen: bars left and right
        {800, 600, 1280, 1024, {0, 32, 1280, 992}},    // a taller screen: bars above and below
        {1024, 768, 800, 600, {0, 0, 800, 600}},       // smaller
        {0, 600, 640, 480, {0, 0, 640, 480}},          // no frame yet: the whole window
        {800, 600, 0, 0, {0, 0, 0, 0}},                // a window without area
    };
    for (const Case& c : cases) {
        const platform::WindowRect r = platform::FitFrameInWindow(c.fw, c.fh, c.ww, c.wh);
        EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
                  std::vector<int>({c.want.left, c.want.top, c.want.right, c.want.bottom}))
            << c.fw << "x" << c.fh << " in " << c.ww << "x" << c.wh;
    }
}

class FirstRunProgramTest : public ::testing::Test {
protected:
    FirstRunProgramTest() { CopyRunData(dir.Path()); }
    TempDir dir;
};

// Full screen on a 1024x768 display, the game's 800x600 frame fills the screen whole: every part of
// the frame (its corners too) is on the screen where the frame's shape puts it.
TEST_F(FirstRunProgramTest, AFullScreenGameShowsItsWholeFrameOnALargerDisplay) {
    VirtualDisplay display(1024, 768);
    ASSERT_NE(display.Name(), "") << "the virtual X server (Xvfb) did not start";
    dir.Write("Shown.cfg",
              "APPNAME zrEngine Application\r\nVAR VideoMode 800x600@32\r\nVAR InputDevice Keyboard\r\n"
              "FILE Misc\\DefaultInput.cfg\r\nFILE Config.cfg\r\nLANGUAGE English\r\nBLOCK\r\n"
              "CREATEMENU Profile.zrMenu\r\nMENUENABLED 1\r\nWAIT 1\r\nSCREENSHOT\r\nWAIT 0.5\r\nVER\r\n"
              "WAIT 600\r\nEXIT\r\n");
    ChildProcess game(ZRGAME_PATH, {"Shown.cfg"}, dir.Path(),
                      {"DISPLAY=" + display.Name(), "ZR_HEADLESS=", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(game.WaitForOutput("zrEngine [Build", kEventTimeout)) << game.Output();
    const Shot screen = display.Screen();
    game.Signal(SIGTERM);
    EXPECT_EQ(game.Wait(kEventTimeout), 0) << game.Output();
    Shot frame;
    ASSERT_TRUE(frame.Parse(dir.Read(ShotFileName(1)))) << game.Output();
    ASSERT_EQ(frame.width, 800);
    ASSERT_EQ(frame.height, 600);
    ASSERT_EQ(screen.width, 1024);
    ASSERT_EQ(screen.height, 768);
    KeepShots(dir, ZR_SHOTS_DIR, {{1, "FullScreenFrame"}});

    // Points of the frame against the screen where the fit puts them, over the whole frame and in
    // each corner (the page's dialog lies in the middle; the rest is the background).
    const platform::WindowRect area = platform::FitFrameInWindow(800, 600, 1024, 768);
    EXPECT_EQ(area.Width(), 1024);
    auto matching = [&](int x0, int y0, int x1, int y1) {
        int same = 0, all = 0;
        for (int y = y0; y < y1; y += 7)
            for (int x = x0; x < x1; x += 7) {
                // Away from edges, where the scaled picture blends neighbours.
                const uint32_t f = frame.At(x, y);
                if (!Near(f, frame.At(std::max(x - 2, 0), y), 8) || !Near(f, frame.At(std::min(x + 2, 799), y), 8) ||
                    !Near(f, frame.At(x, std::max(y - 2, 0)), 8) || !Near(f, frame.At(x, std::min(y + 2, 599)), 8))
                    continue;
                const int sx = area.left + x * area.Width() / 800, sy = area.top + y * area.Height() / 600;
                ++all;
                if (Near(f, screen.At(sx, sy), 24)) ++same;
            }
        return all == 0 ? 0.0 : static_cast<double>(same) / all;
    };
    EXPECT_GT(matching(0, 0, 800, 600), 0.95);
    EXPECT_GT(matching(0, 0, 200, 150), 0.95) << "top left";
    EXPECT_GT(matching(600, 0, 800, 150), 0.95) << "top right";
    EXPECT_GT(matching(0, 450, 200, 600), 0.95) << "bottom left";
    EXPECT_GT(matching(600, 450, 800, 600), 0.95) << "bottom right";
    // The dialog's frame, near the frame's corners on the profile page, is on the screen in full.
    const int dialogInFrame = frame.Count(0, 0, 800, 600, [](uint32_t p) { return Blue(p) > 60; });
    const int dialogOnScreen = screen.Count(0, 0, 1024, 768, [](uint32_t p) { return Blue(p) > 60; });
    EXPECT_NEAR(static_cast<double>(dialogOnScreen) / dialogInFrame, 1.28 * 1.28, 0.1);
}

// On a display of the frame's own size the frames go straight into the window's back buffer (the
// screenshot's frame is kept by the device, the later ones are not): what the screen shows is the
// frame the screenshot holds.
TEST_F(FirstRunProgramTest, AGameOnADisplayOfItsOwnSizeShowsTheFrameItDrawsStraightIntoTheWindow) {
    VirtualDisplay display(800, 600);
    ASSERT_NE(display.Name(), "") << "the virtual X server (Xvfb) did not start";
    dir.Write("Shown.cfg",
              "APPNAME zrEngine Application\r\nVAR VideoMode 800x600@32\r\nVAR InputDevice Keyboard\r\n"
              "FILE Misc\\DefaultInput.cfg\r\nFILE Config.cfg\r\nLANGUAGE English\r\nBLOCK\r\n"
              "CREATEMENU Profile.zrMenu\r\nMENUENABLED 1\r\nWAIT 1\r\nSCREENSHOT\r\nWAIT 0.5\r\nVER\r\n"
              "WAIT 600\r\nEXIT\r\n");
    ChildProcess game(ZRGAME_PATH, {"Shown.cfg"}, dir.Path(),
                      {"DISPLAY=" + display.Name(), "ZR_HEADLESS=", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(game.WaitForOutput("zrEngine [Build", kEventTimeout)) << game.Output();
    const Shot screen = display.Screen();
    game.Signal(SIGTERM);
    EXPECT_EQ(game.Wait(kEventTimeout), 0) << game.Output();
    Shot frame;
    ASSERT_TRUE(frame.Parse(dir.Read(ShotFileName(1)))) << game.Output();
    ASSERT_EQ(frame.width, 800);
    ASSERT_EQ(screen.width, 800);
    ASSERT_EQ(screen.height, 600);
    // The page stands still: pixel for pixel, the right way up, apart from what moves (the cursor).
    int same = 0, all = 0;
    for (int y = 0; y < 600; y += 5)
        for (int x = 0; x < 800; x += 5) {
            ++all;
            if (Near(frame.At(x, y), screen.At(x, y), 8)) ++same;
        }
    EXPECT_GT(static_cast<double>(same) / all, 0.97);
    const int dialogInFrame = frame.Count(0, 0, 800, 600, [](uint32_t p) { return Blue(p) > 60; });
    const int dialogOnScreen = screen.Count(0, 0, 800, 600, [](uint32_t p) { return Blue(p) > 60; });
    EXPECT_NEAR(static_cast<double>(dialogOnScreen) / std::max(dialogInFrame, 1), 1.0, 0.05);
}

// A page at rest is not drawn again and again: once its picture stops changing the game stops
// drawing it, and the pointer moved over the window makes it draw again (then stop once more).
TEST_F(FirstRunProgramTest, AnIdlePageStopsDrawingAndInputDrawsItAgain) {
    VirtualDisplay display(1024, 768);
    ASSERT_NE(display.Name(), "") << "the virtual X server (Xvfb) did not start";
    dir.Write("Idle.cfg",
              "APPNAME zrEngine Application\r\nVAR VideoMode 800x600@32\r\nVAR InputDevice Keyboard\r\n"
              "FILE Misc\\DefaultInput.cfg\r\nFILE Config.cfg\r\nLANGUAGE English\r\nWARNINGLEVEL 2\r\nWINDOWED 800x600\r\nBLOCK\r\n"
              "CREATEMENU Profile.zrMenu\r\nMENUENABLED 1\r\nWAIT 600\r\nEXIT\r\n");
    ChildProcess game(ZRGAME_PATH, {"Idle.cfg"}, dir.Path(),
                      {"DISPLAY=" + display.Name(), "ZR_HEADLESS=", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(game.Started());
    const char kPaused[] = "drawing paused", kResumed[] = "drawing resumed";
    ASSERT_TRUE(game.WaitForLines(kPaused, 1, kEventTimeout)) << game.Output();
    const int resumed = LinesWith(game.Output(), kResumed), paused = LinesWith(game.Output(), kPaused);

    // The pointer moves over the window (in the middle of the display), as a player's mouse would.
    ASSERT_TRUE(display.MovePointer(300, 200)) << "cannot reach " << display.Name();
    display.MovePointer(420, 260);
    EXPECT_TRUE(game.WaitForLines(kResumed, resumed + 1, kEventTimeout)) << game.Output();
    EXPECT_TRUE(game.WaitForLines(kPaused, paused + 1, kEventTimeout)) << game.Output();
    game.Signal(SIGTERM);
    EXPECT_EQ(game.Wait(kEventTimeout), 0) << game.Output();
}

// A display that is named but cannot be opened is said plainly, and the run fails.
TEST_F(FirstRunProgramTest, AMissingDisplayIsSaidAndTheRunFails) {
    ChildProcess game(ZRGAME_PATH, {}, dir.Path(), {"DISPLAY=:9999", "ZR_HEADLESS=", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    EXPECT_NE(game.Wait(kEventTimeout), 0) << game.Output();
    EXPECT_NE(game.Output().find("the display :9999 cannot be opened"), std::string::npos) << game.Output();
    EXPECT_NE(game.Output().find("ZR_HEADLESS=1"), std::string::npos) << game.Output();
}

}  // namespace
}  // namespace zr::test
