// A player at the keyboard and mouse of the program that runs in this process, for program tests
// whose program keeps its real SDL input device (ProgramHarness::realInput, PlayerInputHooks): the
// player's steps go into SDL's event queue as a keyboard and a mouse put them there (SDL_PushEvent
// of key events by scancode, typed text, pointer motion and button events at window pixels), and
// the program's window hands them to its input device at its next pump, so what a step does shows
// from the next frame on.
//
// The steps run one after the other, one call of Frame a frame (the test's step calls it); each is
// asked every frame until it says it is done and fails the plan when it takes more than its
// frames. A key held when the plan ends stays held.
#pragma once

#include <SDL.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/math/vector.h"
#include "tests/devices/input/sdl_events.h"

namespace zr {
class GameMenu;
class zrTextButton;
}

namespace zr::test {

// A text button of an open page and where it lies on the screen (player_plan.cpp).
struct ShownButton;

class PlayerPlan {
public:
    // A step of its own: run(frameInStep) from 0 until it returns true, at most maxFrames + 1 calls.
    void Add(std::string what, int maxFrames, std::function<bool(int frameInStep)> run);

    // ---- the keyboard ----
    // The key goes down (and stays down until Release).
    void Hold(SDL_Scancode key);
    void Release(SDL_Scancode key);
    // Down, and up again a frame later.
    void Tap(SDL_Scancode key);
    // The text as the keyboard types it (SDL's text events; one frame).
    void Type(const std::string& utf8);

    // ---- the mouse (pixels of the back buffer, which the tests' windows show one to one) ----
    // Where a point of the back buffer lies in the window, for a window that shows the frame
    // scaled (full screen on a larger desktop); one to one while unset.
    std::function<void(int* x, int* y)> frameToWindow;
    // The pages shown over the game besides the current menu's (a race's HUD pages), for the clicks
    // on a button by its text: with it set, those look at the current menu's pages only while that
    // menu is shown, and then at these.
    std::function<std::vector<GameMenu*>()> overPages;
    // Moves the pointer there, presses its left button and lets go of it over three frames.
    void Click(const std::string& what, float x, float y);
    // The same on the middle of the first text button of the open pages, topmost page first, that
    // shows the text or has it as its internal name (ignoring case); fails when none does within
    // maxFrames.
    void ClickOn(const std::u16string& text, int maxFrames = 100);
    // The same on the middle of that button's box (its page's Pos and Size), wherever its text ends.
    void ClickInBox(const std::u16string& text, int maxFrames = 100);
    // The same just right of that button's text (half way from the text's end to the right edge of
    // where the pointer takes the button: the line height beside a text, or a field's or row's box);
    // fails when there is no room there.
    void ClickBesideText(const std::u16string& text, int maxFrames = 100);
    // The same on the empty part of that button's box right of where the pointer takes it (half way
    // to the box's right edge), where a click does nothing; fails when the box has no such part.
    void ClickOnEmptyBoxPart(const std::u16string& text, int maxFrames = 100);

    // The same on the text the button shows, after its first n characters (a text field's item).
    void ClickAfterCharacters(const std::u16string& text, int characters, int maxFrames = 100);

    // Over a race the game holds the pointer (SDL's relative mouse mode): from this step on, until
    // HoldPointer(false), the pointer moves as SDL then reports it (HeldPointer: movements, and SDL's
    // own place moved by them), first into the window's top left corner, then to the point; the
    // clicks above and below go so. Before, the pointer goes to its points at once (a free pointer:
    // a mouse over the menus, a tablet, a remote desktop).
    void HoldPointer(bool held);
    // Moves the pointer there (as it is held or free) without clicking.
    void MovePointer(const std::string& what, float x, float y);
    // Inside a step: the held pointer moved by (dx, dy) window pixels now, as a hand moves the mouse
    // (fails the test when the pointer is not held).
    void MoveHeldPointerBy(int dx, int dy);

    // ---- waiting and acting ----
    void WaitFor(const std::string& what, int maxFrames, std::function<bool()> condition);
    void Frames(const std::string& what, int n);
    // One frame: the action runs.
    void Do(const std::string& what, std::function<void()> action);

    // Runs this frame's step; false when the plan is over (done or failed).
    bool Frame();
    bool Done() const { return current_ >= steps_.size() && failed.empty(); }
    // The step that ran out of frames (with what describe said then); empty while none did.
    std::string failed;
    // What the screen shows, for a failure's message.
    std::function<std::string()> describe;
    // The keys this plan holds down now.
    const std::set<SDL_Scancode>& HeldKeys() const { return held_; }

private:
    // The pointer to the window pixel, at once or by relative motion while held.
    void PointerTo(int x, int y);
    void PressLeft(bool down, int x, int y);
    // Clicks the point of the first open text button that shows the text (see ClickOn).
    void ClickAt(const std::string& what, const std::u16string& text, int maxFrames,
                 std::function<Vector2(const ShownButton&)> point);
    struct Step {
        std::string what;
        int maxFrames;
        std::function<bool(int frameInStep)> run;
    };
    std::vector<Step> steps_;
    size_t current_ = 0;
    int frameInStep_ = 0;
    std::set<SDL_Scancode> held_;
    // While the pointer is held: SDL's place of it in the window.
    std::unique_ptr<HeldPointer> pointer_;
};

// The size of the program's window in pixels (the frame's 800 by 600 while it has none).
void ProgramWindowSize(int* width, int* height);

// The text button of the current menu's open pages, topmost page first, that shows the text or has
// it as its internal name (ignoring case); null when none does.
zrTextButton* FindOpenButton(WStringView text);
// The middle of that button on the screen (window pixels); false when no open page shows it.
bool FindOpenButtonMiddle(WStringView text, int* x, int* y);
// The texts the text buttons of the open pages show, topmost page first (for failure messages).
std::vector<std::string> OpenButtonTexts();
// What the text buttons of the open pages do not show of their texts (TextOverflow in
// tests/gui/text_fit.h), one entry a text.
std::vector<std::string> OverflowingTexts();
// The menu files of the current menu's open pages, bottom first, and whether the menu is shown.
std::string OpenPagesText();
// Whether the current menu is shown with the page (its name in the "Menu" folder) as its topmost
// open page.
bool TopOpenPageIs(WStringView page);

}  // namespace zr::test
