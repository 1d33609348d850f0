// The application window on SDL's headless driver: creation, its rectangle, and SDL events turned
// into the engine's window messages.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "platform/window/app_window.h"
#include "platform/window/video_driver.h"
#include "platform/window/zr_window.h"

namespace zr::test {
namespace {

// Records every message it is offered.
class RecordingHandler : public WindowMessageHandler {
public:
    // The list holds the messages this handler asks for. Registration hands over the bare pointer,
    // so the object must stay where it is until its destructor takes it off again.
    explicit RecordingHandler(std::vector<uint32_t> messages) : WindowMessageHandler(std::move(messages)) {
        WindowBase::AddHandler(this);
    }
    // Each test declares its handlers after the window, so they are destroyed first and are off
    // the list by the time the window goes.
    ~RecordingHandler() override { WindowBase::RemoveHandler(this); }
    intptr_t Handle(WindowBase& window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        seen.push_back({message, wParam, lParam});
        // Read while the message is being handled, at the same index as the message in seen, so a
        // test can tell whether the window updated its rectangle before it called the handler.
        rects.push_back(window.GetRect());
        // Zero does not pass the message on: in the last test a handler that returns it still
        // keeps the message from the one registered after it.
        return 0;
    }
    struct Message {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
        bool operator==(const Message& o) const {
            return message == o.message && wParam == o.wParam && lParam == o.lParam;
        }
    };
    std::vector<Message> seen;
    std::vector<WindowRect> rects;
};

class ZrWindowTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so the variable is set before a window is made
    // here; the final 1 overwrites a value already in the environment.
    static void SetUpTestSuite() { setenv(platform::kHeadlessVariable, "1", 1); }

    std::unique_ptr<zrWindow> Make(bool fullScreen = false) {
        // The rectangle is given by its edges, not by a size: 360 - 40 = 320 wide and 270 - 30 =
        // 240 high, the client size the first test expects.
        auto w = zrWindow::Create(u"zrWindow test", WindowRect{40, 30, 360, 270}, fullScreen);
        EXPECT_NE(w, nullptr);
        return w;
    }

    static void Push(const SDL_Event& e) {
        // SDL_PushEvent takes a pointer to a non-const event, hence the copy. It returns 1 when
        // the event was queued, 0 when a filter dropped it and a negative number on an error.
        SDL_Event copy = e;
        ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
    }
    static void PushKey(SDL_Keycode key, bool down) {
        // Zeroed first, so the event carries no window id, scancode or modifiers; the key code
        // alone tells the keys apart.
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = key;
        Push(e);
    }
    static void PushWindowEvent(const zrWindow& w, uint8_t event, int32_t a = 0, int32_t b = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        // The id addresses the event to this window. The cast lets the helper take a const
        // reference although GetPlatformWindow is called on a non-const window.
        e.window.windowID = const_cast<zrWindow&>(w).GetPlatformWindow()->GetWindowId();
        e.window.event = event;
        e.window.data1 = a;
        e.window.data2 = b;
        Push(e);
    }
};

TEST_F(ZrWindowTest, AWindowIsMadeHiddenWithItsClientSize) {
    // Counts are compared with this starting value, so windows that already exist do not disturb
    // the test.
    const int32_t before = zrWindow::Count();
    auto w = Make();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(zrWindow::Count(), before + 1);
    EXPECT_EQ(w->GetPlatformWindow()->VideoDriver(), "offscreen");
    EXPECT_FALSE(w->GetPlatformWindow()->IsVisible());
    EXPECT_FALSE(w->IsFullScreen());
    EXPECT_EQ(w->ClientRect().Width(), 320);
    EXPECT_EQ(w->ClientRect().Height(), 240);
    w->Show();
    EXPECT_TRUE(w->GetPlatformWindow()->IsVisible());
    EXPECT_TRUE(w->IsForeground());
    w.reset();
    EXPECT_EQ(zrWindow::Count(), before);
    auto full = Make(true);
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->IsFullScreen());
}

TEST_F(ZrWindowTest, CentringPutsTheClientAreaInTheMiddleOfTheDesktop) {
    int32_t dw = 0, dh = 0;
    ASSERT_TRUE(GetDesktopSize(&dw, &dh));
    EXPECT_GT(dw, 0);
    auto w = Make();
    w->CenterOnDesktop(200, 100);
    const WindowRect c = w->ClientRect();
    EXPECT_EQ(c.Width(), 200);
    EXPECT_EQ(c.Height(), 100);
    EXPECT_EQ(c.left, (dw - 200) / 2);
    EXPECT_EQ(c.top, (dh - 100) / 2);
}

TEST_F(ZrWindowTest, TypedTextBecomesOneCharMessagePerUtf16Unit) {
    auto w = Make();
    RecordingHandler chars({kMsgChar});
    // Handles whatever creating the window left in the queue; clearing the record afterwards means
    // that what is checked below comes from the events pushed here.
    w->PumpMessages();
    chars.seen.clear();
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "a\xC3\xA9\xF0\x9F\x98\x80");  // a, é, an emoji
    Push(e);
    PushKey(SDLK_BACKSPACE, true);
    PushKey(SDLK_BACKSPACE, false);
    PushKey(SDLK_a, true);  // keys come as text, not as characters of their own
    w->PumpMessages();
    std::vector<uintptr_t> units;
    for (const auto& m : chars.seen)
        units.push_back(m.wParam);
    // The emoji is U+1F600, beyond 16 bits: less 0x10000 it is 0xF600, whose upper ten bits 0x3D
    // give 0xD83D and lower ten bits 0x200 give 0xDE00. The 8 is the backspace press; its release
    // and the A key add nothing.
    EXPECT_EQ(units, (std::vector<uintptr_t>{u'a', 0xE9, 0xD83D, 0xDE00, 8}));
}

TEST_F(ZrWindowTest, ReturnAndEscapeArriveAsKeyMessages) {
    auto w = Make();
    RecordingHandler keys({kMsgKeyDown, kMsgKeyUp});
    w->PumpMessages();
    keys.seen.clear();
    PushKey(SDLK_RETURN, true);
    PushKey(SDLK_RETURN, false);
    PushKey(SDLK_ESCAPE, true);
    // F1 is expected to leave no message at all, so the list below ends with Escape.
    PushKey(SDLK_F1, true);
    w->PumpMessages();
    EXPECT_EQ(keys.seen,
              (std::vector<RecordingHandler::Message>{
                  {kMsgKeyDown, kVkReturn, 0}, {kMsgKeyUp, kVkReturn, 0}, {kMsgKeyDown, kVkEscape, 0}}));
}

TEST_F(ZrWindowTest, MovesAndSizesKeepTheRectangleUpToDate) {
    auto w = Make();
    RecordingHandler moves({kMsgMove, kMsgSize});
    w->PumpMessages();
    moves.seen.clear();
    moves.rects.clear();
    // Moves the real window as well as pushing the event, so the position SDL reports and the one
    // in the event agree. The move may queue an event of its own, which is why the checks look at
    // the last message.
    SDL_SetWindowPosition(w->GetPlatformWindow()->GetSdlWindow(), 70, 50);
    PushWindowEvent(*w, SDL_WINDOWEVENT_MOVED, 70, 50);
    w->PumpMessages();
    ASSERT_FALSE(moves.seen.empty());
    EXPECT_EQ(moves.seen.back().message, static_cast<uint32_t>(kMsgMove));
    // The shift binds tighter than the or: x sits in the low 16 bits and y above them, so 70 and
    // 50 give 50 * 65536 + 70 = 3276870.
    EXPECT_EQ(moves.seen.back().lParam, 70 | 50 << 16);
    EXPECT_EQ(moves.rects.back().left, 70) << "the rectangle is current when the handler runs";
    EXPECT_EQ(moves.rects.back().top, 50);
    moves.seen.clear();
    w->GetPlatformWindow()->Resize(400, 300);
    PushWindowEvent(*w, SDL_WINDOWEVENT_SIZE_CHANGED, 400, 300);
    w->PumpMessages();
    ASSERT_FALSE(moves.seen.empty());
    EXPECT_EQ(moves.seen.back().message, static_cast<uint32_t>(kMsgSize));
    EXPECT_EQ(moves.seen.back().lParam, 400 | 300 << 16);
    EXPECT_EQ(w->ClientRect().Width(), 400);
    EXPECT_EQ(w->ClientRect().Height(), 300);
}

TEST_F(ZrWindowTest, FocusDecidesWhetherTheWindowIsInFront) {
    auto w = Make();
    PushWindowEvent(*w, SDL_WINDOWEVENT_FOCUS_LOST);
    w->PumpMessages();
    EXPECT_FALSE(w->IsForeground());
    PushWindowEvent(*w, SDL_WINDOWEVENT_FOCUS_GAINED);
    w->PumpMessages();
    EXPECT_TRUE(w->IsForeground());
}

TEST_F(ZrWindowTest, ClosingTheWindowStopsTheEngine) {
    zrEngine engine;
    engine.Startup(0);  // installs the engine's window handlers
    ASSERT_TRUE(engine.IsRunning());
    auto w = Make();
    PushWindowEvent(*w, SDL_WINDOWEVENT_CLOSE);
    w->PumpMessages();
    EXPECT_FALSE(engine.IsRunning());
    // The close has stopped the engine, so it is set running again; otherwise the quit event below
    // would have nothing to change.
    engine.StartRunning();
    engine.SetRunFlag(zrEngine::kRunning, true);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    w->PumpMessages();
    EXPECT_FALSE(engine.IsRunning());
}

TEST_F(ZrWindowTest, AHandlerOnlySeesTheMessagesItAskedFor) {
    auto w = Make();
    // The order of these two declarations is the order of registration, and the test depends on
    // it: the close message must reach this handler first.
    RecordingHandler closes({kMsgClose});
    RecordingHandler later({kMsgClose, kMsgChar});
    w->PumpMessages();
    closes.seen.clear();
    later.seen.clear();
    PushWindowEvent(*w, SDL_WINDOWEVENT_CLOSE);
    PushKey(SDLK_BACKSPACE, true);
    w->PumpMessages();
    EXPECT_EQ(closes.seen.size(), 1u);
    ASSERT_EQ(later.seen.size(), 1u) << "the first handler that wants a message takes it";
    EXPECT_EQ(later.seen[0].message, static_cast<uint32_t>(kMsgChar));
}

}  // namespace
}  // namespace zr::test
