/*
 * Runs the window layer against SDL's offscreen driver, so the cases need no display. A fixture
 * sets the headless variable and builds windows. A recording handler, attached to a window, notes
 * what the event pump hands it, and the tests push synthetic events and compare the record. SDL's
 * video state, its event queue and the environment belong to the whole process: windows have to be
 * gone by the end of a case, event tests drain the queue before they register handlers, and the
 * case that edits the environment puts it back.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gl/gl.h"
#include "platform/gl/gl_caps.h"
#include "platform/window/app_window.h"
#include "platform/window/video_driver.h"

namespace zr::platform {
namespace {

// Records what it is given; optionally takes the events.
class RecordingHandler : public WindowEventHandler {
public:
    // The type list goes to the base class as the filter of wanted events; an empty list means no
    // filter, so a default-constructed handler sees everything. With take set, HandleEvent reports
    // the event as consumed.
    explicit RecordingHandler(std::vector<uint32_t> types = {}, bool take = false)
        : WindowEventHandler(std::move(types)), take_(take) {}
    // Records before it calls onEvent, so an event is on record even if the callback unregisters
    // this handler. The callback may remove the handler from the window but must not destroy it,
    // because take_ is read afterwards.
    bool HandleEvent(AppWindow&, const SDL_Event& event) override {
        seen.push_back(event.type);
        if (event.type == SDL_USEREVENT) codes.push_back(event.user.code);
        if (onEvent) onEvent(event);
        return take_;
    }
    std::vector<uint32_t> seen;
    std::vector<int> codes;
    std::function<void(const SDL_Event&)> onEvent;

private:
    bool take_;
};

// SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
// value on failure. The ASSERT needs a void function and leaves only this helper, so a calling
// test goes on after a failed push.
void PushUserEvent(int code) {
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    e.user.code = code;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

class PlatformWindowTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite and so before any of its windows exists. The
    // last argument overwrites a value inherited from the shell.
    static void SetUpTestSuite() { setenv(kHeadlessVariable, "1", 1); }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed
    // creation therefore comes back as null, and callers check for it before they touch the
    // window.
    std::unique_ptr<AppWindow> MakeWindow(int w = 320, int h = 200) {
        WindowSettings s;
        s.title = u"Test window \u00e9";
        s.width = w;
        s.height = h;
        std::string error;
        auto window = AppWindow::Create(s, &error);
        EXPECT_NE(window, nullptr) << error;
        return window;
    }
};

// The environment is passed in as a plain structure, so the cases need not change the real
// variables. A null field stands for an unset variable.
TEST(PlatformVideoDriverTest, HeadlessModeIsChosenFromTheEnvironment) {
    struct Case {
        const char* headless;
        const char* display;
        const char* wayland;
        const char* sdlDriver;
        const char* expected;
    };
    // Precedence the rows pin down: a headless value other than 0 beats everything, then a named
    // SDL driver stands, then a missing display gives offscreen. With x11 named and no display the
    // answer is still empty, but adding a headless value of 1 turns it into offscreen. A value of
    // 0 only withdraws the request, so without a display the result stays offscreen.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "offscreen"},  // no display at all
        {nullptr, "", "", nullptr, "offscreen"},            // empty counts as unset
        {nullptr, ":0", nullptr, nullptr, ""},              // X11: SDL chooses
        {nullptr, nullptr, "wayland-0", nullptr, ""},       // Wayland: SDL chooses
        {"1", ":0", nullptr, nullptr, "offscreen"},         // asked for, with a display
        {"yes", ":0", "wayland-0", nullptr, "offscreen"},   // any value but 0
        {"0", ":0", nullptr, nullptr, ""},                  // explicitly off
        {"0", nullptr, nullptr, nullptr, "offscreen"},      // off, but there is nothing else
        {nullptr, nullptr, nullptr, "x11", ""},             // the user's own SDL choice stands
        {"1", nullptr, nullptr, "x11", "offscreen"},        // except against ZR_HEADLESS
    };
    for (const Case& c : cases) {
        VideoEnvironment env;
        env.headless = c.headless;
        env.display = c.display;
        env.waylandDisplay = c.wayland;
        env.sdlVideoDriver = c.sdlDriver;
        EXPECT_EQ(ChooseVideoDriver(env), c.expected)
            << "ZR_HEADLESS=" << (c.headless ? c.headless : "(unset)")
            << " DISPLAY=" << (c.display ? c.display : "(unset)")
            << " WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "(unset)")
            << " SDL_VIDEODRIVER=" << (c.sdlDriver ? c.sdlDriver : "(unset)");
    }
}

// Depends on every earlier test in the process having destroyed its windows, since the initialised
// subsystems are process-wide.
TEST_F(PlatformWindowTest, NothingOfSdlRunsBeforeTheFirstWindowAndAfterTheLast) {
    // Static initialisation of the libraries must not have started SDL.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
    {
        auto a = MakeWindow();
        ASSERT_NE(a, nullptr);
        auto b = MakeWindow();
        ASSERT_NE(b, nullptr);
        EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
        // Destroys the older window first, to show that video is tied to the last window alive and
        // not to the one that started it.
        a.reset();
        EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the second window still needs video";
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(PlatformWindowTest, HeadlessWindowGetsACore33ContextThatClearsAndReadsBack) {
    auto window = MakeWindow(64, 48);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->VideoDriver(), "offscreen");
    EXPECT_TRUE(window->IsHeadless());
    EXPECT_FALSE(window->IsVisible()) << "windows start hidden";
    std::string error;
    ASSERT_TRUE(window->CreateGlContext(&error)) << error;
    EXPECT_TRUE(window->HasGlContext());

    const GlCapabilities caps = QueryGlCapabilities();
    EXPECT_TRUE(caps.AtLeast(3, 3)) << caps.version;
    EXPECT_TRUE(caps.coreProfile);
    int depth = 0, stencil = 0;
    // These report on the current context, so they must come after CreateGlContext. A driver may
    // grant more bits than were asked for, hence lower bounds and not exact values.
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
    EXPECT_GE(depth, 24);
    EXPECT_GE(stencil, 8);
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);

    int w = 0, h = 0;
    window->GetDrawableSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    uint8_t p[4] = {};
    // Reads the corner furthest from the origin, pixel (63, 47) of 64 by 48, so a drawable smaller
    // than reported would show up. The read comes before the swap because the back buffer's
    // contents are undefined afterwards.
    glReadPixels(63, 47, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    EXPECT_EQ(p[0], 255);
    // 0.5 times 255 is 127.5, which may be stored as 127 or 128, so a difference of one is
    // allowed.
    EXPECT_NEAR(p[1], 128, 1);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    window->SwapBuffers();

    window->DestroyGlContext();
    EXPECT_FALSE(window->HasGlContext());
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
}

// Without a display nothing waits for a refresh: the swaps themselves keep the pictures to the
// refresh rate (60 a second without one), so a headless program does not draw as fast as it can.
TEST_F(PlatformWindowTest, HeadlessSwapsKeepToTheRefreshRate) {
    auto window = MakeWindow(32, 32);
    ASSERT_NE(window, nullptr);
    std::string error;
    ASSERT_TRUE(window->CreateGlContext(&error)) << error;
    const int rate = window->HeadlessRefreshRate();
    EXPECT_GT(rate, 0);
    SDL_DisplayMode mode{};
    // Only when SDL knows no mode or no rate for the window is the fallback of 60 expected;
    // otherwise any positive rate passes.
    if (SDL_GetWindowDisplayMode(window->GetSdlWindow(), &mode) != 0 || mode.refresh_rate <= 0) {
        EXPECT_EQ(rate, 60);
    }
    // One swap before the clock starts, so the timed ones follow an earlier swap and a free first
    // one cannot shorten the measurement.
    window->SwapBuffers();
    const auto start = std::chrono::steady_clock::now();
    const int swaps = 12;
    for (int i = 0; i < swaps; ++i)
        window->SwapBuffers();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // At 60 a second, 12 swaps must take at least 11.5 / 60, about 0.19 seconds; the half frame is
    // slack for timing. There is no upper limit, so a slow machine does not fail the test.
    EXPECT_GE(took, (swaps - 0.5) / rate) << "the swaps waited for no refresh";
    window->DestroyGlContext();
}

TEST_F(PlatformWindowTest, SizePlaceTitleAndVisibility) {
    auto window = MakeWindow(320, 200);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetTitle(), u"Test window \u00e9");
    window->SetTitle(u"Renamed");
    EXPECT_EQ(window->GetTitle(), u"Renamed");
    EXPECT_EQ(window->ClientWidth(), 320);
    EXPECT_EQ(window->ClientHeight(), 200);

    EXPECT_TRUE(window->Resize(400, 300));
    EXPECT_EQ(window->ClientWidth(), 400);
    EXPECT_EQ(window->ClientHeight(), 300);
    // A zero width is refused through the return value, even though the height is valid.
    EXPECT_FALSE(window->Resize(0, 300));

    int dw = 0, dh = 0;
    window->GetDesktopSize(&dw, &dh);
    ASSERT_GT(dw, 0);
    ASSERT_GT(dh, 0);
    // Resizes as well as moves: the client area goes from 400 by 300 to 200 by 100. On a desktop
    // 1024 wide, the left edge would be (1024 - 200) / 2 = 412.
    window->CenterOnDesktop(200, 100);
    const WindowRect r = window->GetClientRect();
    EXPECT_EQ(r.Width(), 200);
    EXPECT_EQ(r.Height(), 100);
    EXPECT_EQ(r.left, (dw - 200) / 2);
    EXPECT_EQ(r.top, (dh - 100) / 2);

    window->Show();
    EXPECT_TRUE(window->IsVisible());
    window->Hide();
    EXPECT_FALSE(window->IsVisible());

    EXPECT_FALSE(window->ListDisplayModes().empty());
    EXPECT_TRUE(window->SetFullScreen(true));
    EXPECT_TRUE(window->IsFullScreen());
    EXPECT_TRUE(window->SetFullScreen(false));
    EXPECT_FALSE(window->IsFullScreen());
}

TEST_F(PlatformWindowTest, CursorCallsWorkWithoutAScreen) {
    auto window = MakeWindow();
    ASSERT_NE(window, nullptr);
    window->ShowCursor(false);
    EXPECT_FALSE(window->IsCursorShown());
    window->ShowCursor(true);
    EXPECT_TRUE(window->IsCursorShown());
    window->SetCursorPosition(10, 10);
    // Four bytes for each of 16 by 16 pixels, 1024 in all.
    const std::vector<uint8_t> arrow(16 * 16 * 4, 0xFF);
    window->SetCursorImage(arrow.data(), 16, 16, 40, -3);  // hot spot clamped; may be refused headless
    window->SetCursorImage(nullptr, 0, 0, 0, 0);
}

// The refusal must give a reason and must not leave SDL's video running, which would upset the
// tests that count on a clean start.
TEST_F(PlatformWindowTest, BadSizesAreRefused) {
    WindowSettings s;
    s.width = 0;
    std::string error;
    EXPECT_EQ(AppWindow::Create(s, &error), nullptr);
    EXPECT_NE(error.find("not valid"), std::string::npos) << error;
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(PlatformWindowTest, PumpedEventsReachTheHandlersThatWantThem) {
    auto window = MakeWindow();
    ASSERT_NE(window, nullptr);
    window->PumpEvents();  // drop what window creation queued

    RecordingHandler user({SDL_USEREVENT});
    RecordingHandler keys({SDL_KEYDOWN, SDL_KEYUP});
    RecordingHandler all;
    window->AddEventHandler(&user);
    window->AddEventHandler(&keys);
    window->AddEventHandler(&all);
    window->AddEventHandler(&user);  // twice: still once
    EXPECT_EQ(window->EventHandlerCount(), 3u);

    PushUserEvent(7);
    PushUserEvent(8);
    // A lower bound, because SDL may queue events of its own beside the two pushed here. For the
    // same reason the unfiltered handler is checked by counting user events, not by comparing its
    // whole list.
    EXPECT_GE(window->PumpEvents(), 2);
    EXPECT_EQ(user.codes, (std::vector<int>{7, 8}));
    EXPECT_TRUE(keys.seen.empty());
    EXPECT_EQ(std::count(all.seen.begin(), all.seen.end(), SDL_USEREVENT), 2);

    window->RemoveEventHandler(&user);
    PushUserEvent(9);
    window->PumpEvents();
    EXPECT_EQ(user.codes, (std::vector<int>{7, 8})) << "removed handlers get nothing";
    EXPECT_EQ(all.codes, (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(window->PumpEvents(), 0) << "the queue is empty and the pump does not wait";
}

// Handlers are called in the order they were added, so the first one's true return keeps the event
// from the second.
TEST_F(PlatformWindowTest, AHandlerThatTakesAnEventStopsItThere) {
    auto window = MakeWindow();
    ASSERT_NE(window, nullptr);
    window->PumpEvents();
    RecordingHandler first({SDL_USEREVENT}, /*take=*/true);
    RecordingHandler second({SDL_USEREVENT});
    window->AddEventHandler(&first);
    window->AddEventHandler(&second);
    PushUserEvent(1);
    window->PumpEvents();
    EXPECT_EQ(first.codes, (std::vector<int>{1}));
    EXPECT_TRUE(second.codes.empty());
}

TEST_F(PlatformWindowTest, HandlersMayChangeTheListWhileAnEventIsDispatched) {
    auto window = MakeWindow();
    ASSERT_NE(window, nullptr);
    window->PumpEvents();

    RecordingHandler first({SDL_USEREVENT});
    // Held on the heap so that the callback below can destroy it in the middle of a dispatch.
    auto victim = std::make_unique<RecordingHandler>(std::vector<uint32_t>{SDL_USEREVENT});
    RecordingHandler later({SDL_USEREVENT});
    RecordingHandler added({SDL_USEREVENT});
    first.onEvent = [&](const SDL_Event&) {
        window->RemoveEventHandler(&first);  // itself, while it runs
        window->AddEventHandler(&added);
        victim.reset();  // one that has not had its turn: destroying it unregisters it
    };
    window->AddEventHandler(&first);
    window->AddEventHandler(victim.get());
    window->AddEventHandler(&later);

    // For event 1 the list is first, victim, later. The first handler removes itself, adds another
    // and destroys the victim, whose turn must then be skipped, while later still gets the event.
    // Event 2 reaches later and added, the two that remain registered.
    PushUserEvent(1);
    PushUserEvent(2);
    window->PumpEvents();
    EXPECT_EQ(first.codes, (std::vector<int>{1}));
    EXPECT_EQ(later.codes, (std::vector<int>{1, 2}));
    EXPECT_EQ(added.codes, (std::vector<int>{2}))
        << "a handler added mid-dispatch starts with the next event";
    EXPECT_EQ(window->EventHandlerCount(), 2u);
}

// If a pump also delivered what its handlers push, this echo would keep it running for ever. The
// first pump delivers 1 and queues 2; the second delivers 2 and queues 3, which is still waiting
// when the test ends.
TEST_F(PlatformWindowTest, EventsPushedByHandlersWaitForTheNextPump) {
    auto window = MakeWindow();
    ASSERT_NE(window, nullptr);
    window->PumpEvents();
    RecordingHandler echo({SDL_USEREVENT});
    echo.onEvent = [](const SDL_Event& e) { PushUserEvent(e.user.code + 1); };
    window->AddEventHandler(&echo);
    PushUserEvent(1);
    window->PumpEvents();
    EXPECT_EQ(echo.codes, (std::vector<int>{1}));
    window->PumpEvents();
    EXPECT_EQ(echo.codes, (std::vector<int>{1, 2}));
}

TEST_F(PlatformWindowTest, QuitAndCloseRequestsAreNotedAndStillDispatched) {
    auto window = MakeWindow();
    ASSERT_NE(window, nullptr);
    window->PumpEvents();
    RecordingHandler gui({SDL_QUIT, SDL_WINDOWEVENT});
    window->AddEventHandler(&gui);
    EXPECT_FALSE(window->CloseRequested());

    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    // The close event carries this window's id, as SDL's own would.
    close.window.windowID = window->GetWindowId();
    SDL_PushEvent(&close);
    window->PumpEvents();
    EXPECT_TRUE(window->CloseRequested());
    EXPECT_EQ(std::count(gui.seen.begin(), gui.seen.end(), SDL_WINDOWEVENT), 1);

    // Cleared so that the next check can be met only by the quit event.
    window->ClearCloseRequest();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    window->PumpEvents();
    EXPECT_TRUE(window->CloseRequested());
    EXPECT_EQ(std::count(gui.seen.begin(), gui.seen.end(), SDL_QUIT), 1);
}

TEST_F(PlatformWindowTest, HandlersOutliveOrDieBeforeTheirWindow) {
    // Declared outside the block so that it is destroyed after the window. By then its link to the
    // window has to be null, or its own clean-up would reach for a window that is gone.
    RecordingHandler survivor({SDL_USEREVENT});
    {
        auto window = MakeWindow();
        ASSERT_NE(window, nullptr);
        window->AddEventHandler(&survivor);
        EXPECT_EQ(survivor.Window(), window.get());
        {
            // The opposite order: the handler dies first, and its destruction alone takes it off
            // the window's list, from two back to one.
            RecordingHandler shortLived;
            window->AddEventHandler(&shortLived);
            EXPECT_EQ(window->EventHandlerCount(), 2u);
        }
        EXPECT_EQ(window->EventHandlerCount(), 1u);
    }
    EXPECT_EQ(survivor.Window(), nullptr) << "a destroyed window lets go of its handlers";
}

// A display that is named but cannot be reached is an error that names it (the program says so and
// stops), not a window that nothing shows.
TEST(PlatformWindowFallbackTest, ADisplayThatCannotBeReachedIsAnErrorNamingIt) {
    // Saved and restored: the other cases of this program may run in the same process.
    auto saved = [](const char* name) {
        // Copies the text, since a later setenv may invalidate the pointer from getenv. The
        // optional keeps an unset variable apart from an empty one.
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto headless = saved(kHeadlessVariable);
    const auto display = saved("DISPLAY");
    const auto wayland = saved("WAYLAND_DISPLAY");
    // With the headless request and Wayland both out of the way, DISPLAY alone decides, and it
    // names a host that does not exist.
    unsetenv(kHeadlessVariable);
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", "zr-no-such-host:97", 1);
    {
        WindowSettings s;
        s.width = 32;
        s.height = 32;
        std::string error;
        auto window = AppWindow::Create(s, &error);
        EXPECT_EQ(window, nullptr);
        EXPECT_NE(error.find("the display zr-no-such-host:97 cannot be opened"), std::string::npos) << error;
    }
    // Asked for, the window without a screen is still there.
    setenv(kHeadlessVariable, "1", 1);
    {
        WindowSettings s;
        s.width = 32;
        s.height = 32;
        // DISPLAY still names the unreachable host here, so this also shows that the headless
        // request wins over it. The error argument may be left out.
        auto window = AppWindow::Create(s);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->IsHeadless());
    }
    auto restore = [](const char* name, const std::optional<std::string>& v) {
        if (v)
            setenv(name, v->c_str(), 1);
        else
            unsetenv(name);
    };
    // The window fixture sets this variable only once per suite run, so a value left changed here
    // would carry over into whatever runs next.
    restore(kHeadlessVariable, headless);
    restore("DISPLAY", display);
    restore("WAYLAND_DISPLAY", wayland);
}

}  // namespace
}  // namespace zr::platform
