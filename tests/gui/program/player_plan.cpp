#include "tests/gui/program/player_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "core/engine/process/engine_access.h"
#include "core/window/window.h"
#include "gui/fonts/font.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_pages.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/panel.h"
#include "gui/widgets/text_button.h"
#include "platform/window/app_window.h"
#include "tests/devices/input/sdl_events.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/text_fit.h"

namespace zr::test {

// A text button of an open page and where its rectangle lies on the screen.
struct ShownButton {
    zrTextButton* button = nullptr;
    RectF screen;
    // The screen point of its page's origin (its position and box are given from there).
    Vector2 origin;
};

namespace {

// The text buttons under the item, with the translation of its content to the screen: a panel
// (a page's dialog among them) and a list's panel move their children by their content's corner
// less their scroll, as their input does.
void CollectShownButtons(zrGameMenuItem* item, Vector2 origin, std::vector<ShownButton>* out) {
    if (!item) return;
    if (auto* b = dynamic_cast<zrTextButton*>(item)) {
        const RectF r = b->GetRect();
        out->push_back(
            {b, RectF{r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y}, origin});
    }
    zrPanel* panel = dynamic_cast<zrPanel*>(item);
    if (auto* list = dynamic_cast<zrMultiList*>(item)) panel = &list->Panel();
    Vector2 inner = origin;
    if (panel) {
        const RectF r = panel->GetRect();
        const Vector2 scroll = panel->ScrollBar().position;
        inner = Vector2(origin.x + r.left + panel->offsetX0 - scroll.x,
                        origin.y + r.top + panel->offsetY0 - scroll.y);
    }
    std::vector<zrGameMenuItem*> children;
    item->GetChildren(children, false);
    for (zrGameMenuItem* child : children)
        CollectShownButtons(child, inner, out);
}

// The text buttons of the menu's open pages, topmost page first.
void CollectMenuButtons(GameMenu* menu, std::vector<ShownButton>* buttons) {
    if (!menu) return;
    const OpenItemList& open = menu->GetOpenItems();
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        CollectShownButtons(dynamic_cast<zrGameMenuItem*>(*it), Vector2(0.0f, 0.0f), buttons);
}

// The text buttons of the current menu's open pages, topmost page first.
std::vector<ShownButton> OpenTextButtons() {
    std::vector<ShownButton> buttons;
    CollectMenuButtons(GetCurrentMenu(), &buttons);
    return buttons;
}

const ShownButton* FindShown(const std::vector<ShownButton>& buttons, WStringView text) {
    for (const ShownButton& b : buttons)
        if (WideEqualsNoCase(b.button->QueryText(), text) || WideEqualsNoCase(b.button->GetIntName(), text))
            return &b;
    return nullptr;
}

}  // namespace

void ProgramWindowSize(int* width, int* height) {
    *width = 800;
    *height = 600;
    EngineAccess* engine = CurrentEngine();
    WindowBase* window = engine ? engine->GetWindow() : nullptr;
    platform::AppWindow* app = window ? window->GetPlatformWindow() : nullptr;
    if (!app || app->ClientWidth() <= 0 || app->ClientHeight() <= 0) return;
    *width = app->ClientWidth();
    *height = app->ClientHeight();
}

zrTextButton* FindOpenButton(WStringView text) {
    const std::vector<ShownButton> buttons = OpenTextButtons();
    const ShownButton* b = FindShown(buttons, text);
    return b ? b->button : nullptr;
}

bool FindOpenButtonMiddle(WStringView text, int* x, int* y) {
    const std::vector<ShownButton> buttons = OpenTextButtons();
    const ShownButton* b = FindShown(buttons, text);
    if (!b) return false;
    *x = static_cast<int>(std::lround((b->screen.left + b->screen.right) * 0.5f));
    *y = static_cast<int>(std::lround((b->screen.top + b->screen.bottom) * 0.5f));
    return true;
}

std::vector<std::string> OpenButtonTexts() {
    std::vector<std::string> texts;
    for (const ShownButton& b : OpenTextButtons()) {
        const WString t = b.button->QueryText();
        if (!t.empty()) texts.push_back(ToUtf8(t));
    }
    return texts;
}

std::vector<std::string> OverflowingTexts() {
    std::vector<std::string> found;
    GameMenu* menu = GetCurrentMenu();
    if (!menu) return found;
    std::vector<zrGameMenuItem*> items;
    for (Entity* e : menu->GetOpenItems()) CollectItems(dynamic_cast<zrGameMenuItem*>(e), &items);
    for (zrGameMenuItem* item : items)
        if (auto* b = dynamic_cast<zrTextButton*>(item)) {
            const std::string why = TextOverflow(*b);
            if (!why.empty()) found.push_back(why);
        }
    return found;
}

std::string OpenPagesText() {
    GameMenu* menu = GetCurrentMenu();
    if (!menu) return "no menu";
    std::string pages;
    for (Entity* e : menu->GetOpenItems())
        if (auto* d = dynamic_cast<zrDialog*>(e))
            pages += (pages.empty() ? "" : " ") + ToUtf8(d->GetSourceFile());
    return "pages [" + pages + "]" + (menu->IsEnabled() ? ", shown" : ", hidden");
}

bool TopOpenPageIs(WStringView page) {
    GameMenu* menu = GetCurrentMenu();
    if (!menu || !menu->IsEnabled()) return false;
    const OpenItemList& open = menu->GetOpenItems();
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (auto* d = dynamic_cast<zrDialog*>(*it))
            return WideEqualsNoCase(d->GetSourceFile(), ResolveMenuPath(page));
    return false;
}

void PlayerPlan::Add(std::string what, int maxFrames, std::function<bool(int)> run) {
    steps_.push_back({std::move(what), maxFrames, std::move(run)});
}

void PlayerPlan::Hold(SDL_Scancode key) {
    Add(std::string("hold ") + SDL_GetScancodeName(key), 1, [this, key](int) {
        PushKey(key, true);
        held_.insert(key);
        return true;
    });
}

void PlayerPlan::Release(SDL_Scancode key) {
    Add(std::string("release ") + SDL_GetScancodeName(key), 1, [this, key](int) {
        PushKey(key, false);
        held_.erase(key);
        return true;
    });
}

void PlayerPlan::Tap(SDL_Scancode key) {
    Add(std::string("tap ") + SDL_GetScancodeName(key), 2, [key](int f) {
        PushKey(key, f == 0);
        return f >= 1;
    });
}

void PlayerPlan::Type(const std::string& utf8) {
    Add("type \"" + utf8 + "\"", 1, [utf8](int) {
        // One text event holds at most its buffer less the terminating zero; a longer text comes in
        // pieces, as an input method sends it.
        constexpr size_t kPiece = sizeof(SDL_TextInputEvent::text) - 1;
        for (size_t at = 0; at < utf8.size(); at += kPiece)
            PushText(utf8.substr(at, kPiece).c_str());
        return true;
    });
}

void PlayerPlan::HoldPointer(bool held) {
    Add(held ? "the race holds the pointer" : "the pointer is free", 1, [this, held](int) {
        if (!held) {
            pointer_.reset();
            return true;
        }
        int w = 0, h = 0;
        ProgramWindowSize(&w, &h);
        pointer_ = std::make_unique<HeldPointer>(w, h);
        return true;
    });
}

void PlayerPlan::PointerTo(int x, int y) {
    if (!pointer_) {
        // A free pointer is where the system puts it: a place, and no movement.
        PushMotion(x, y, 0, 0);
        return;
    }
    int w = 0, h = 0;
    ProgramWindowSize(&w, &h);
    pointer_->SetWindowSize(w, h);
    pointer_->MoveTo(x, y);
}

void PlayerPlan::PressLeft(bool down, int x, int y) {
    if (pointer_)
        pointer_->Button(SDL_BUTTON_LEFT, down);
    else
        PushMouseButton(SDL_BUTTON_LEFT, down, x, y);
}

void PlayerPlan::MoveHeldPointerBy(int dx, int dy) {
    if (!pointer_) {
        ADD_FAILURE() << "the pointer moved by (" << dx << ", " << dy << ") is not held";
        return;
    }
    pointer_->Move(dx, dy);
}

void PlayerPlan::MovePointer(const std::string& what, float x, float y) {
    const int fx = static_cast<int>(std::lround(x)), fy = static_cast<int>(std::lround(y));
    Add("the pointer to " + what, 1, [this, fx, fy](int) {
        int px = fx, py = fy;
        if (frameToWindow) frameToWindow(&px, &py);
        PointerTo(px, py);
        return true;
    });
}

void PlayerPlan::Click(const std::string& what, float x, float y) {
    const int fx = static_cast<int>(std::lround(x)), fy = static_cast<int>(std::lround(y));
    Add("click " + what, 3, [this, fx, fy](int f) {
        int px = fx, py = fy;
        if (frameToWindow) frameToWindow(&px, &py);
        if (f == 0) PointerTo(px, py);
        if (f == 1) PressLeft(true, px, py);
        if (f == 2) PressLeft(false, px, py);
        return f >= 2;
    });
}

void PlayerPlan::ClickAt(const std::string& what, const std::u16string& text, int maxFrames,
                         std::function<Vector2(const ShownButton&)> point) {
    // The button is looked for until it shows; then the pointer goes to its point, the button goes
    // down there the next frame and up the frame after.
    struct State {
        int pressedAt = -1;
        int x = 0, y = 0;
    };
    auto state = std::make_shared<State>();
    Add(what + " \"" + ToUtf8(text) + "\"", maxFrames, [this, state, text, point](int f) {
        if (state->pressedAt < 0) {
            // What the screen shows: the current menu's pages while it is shown, then the pages
            // shown over the game.
            std::vector<ShownButton> buttons;
            GameMenu* menu = GetCurrentMenu();
            if (menu && (menu->IsEnabled() || !overPages)) CollectMenuButtons(menu, &buttons);
            if (overPages)
                for (GameMenu* over : overPages())
                    CollectMenuButtons(over, &buttons);
            const ShownButton* b = FindShown(buttons, text);
            if (!b) return false;
            const Vector2 at = point(*b);
            state->x = static_cast<int>(std::lround(at.x));
            state->y = static_cast<int>(std::lround(at.y));
            if (frameToWindow) frameToWindow(&state->x, &state->y);
            PointerTo(state->x, state->y);
            state->pressedAt = f + 1;
            return false;
        }
        PressLeft(f == state->pressedAt, state->x, state->y);
        return f > state->pressedAt;
    });
}

void PlayerPlan::ClickOn(const std::u16string& text, int maxFrames) {
    ClickAt("click on", text, maxFrames, [](const ShownButton& b) {
        return Vector2((b.screen.left + b.screen.right) * 0.5f, (b.screen.top + b.screen.bottom) * 0.5f);
    });
}

namespace {

// The box of a shown button as its page places it, on the screen.
RectF ScreenBox(const ShownButton& b) {
    const RectF r = b.button->BoxRect();
    return RectF{b.origin.x + r.left, b.origin.y + r.top, b.origin.x + r.right, b.origin.y + r.bottom};
}

}  // namespace

void PlayerPlan::ClickInBox(const std::u16string& text, int maxFrames) {
    ClickAt("click in the box of", text, maxFrames, [](const ShownButton& b) {
        const RectF box = ScreenBox(b);
        return Vector2((box.left + box.right) * 0.5f, (box.top + box.bottom) * 0.5f);
    });
}

void PlayerPlan::ClickBesideText(const std::u16string& text, int maxFrames) {
    ClickAt("click beside the text of", text, maxFrames, [text](const ShownButton& b) {
        // Half way from the text's end to the right edge of where the pointer takes the button.
        Font* font = nullptr;
        const WString shown = b.button->QueryText(&font);
        const float end = b.origin.x + b.button->TextLeft() + (font ? font->GetTextWidth(shown) : 0.0f);
        const RectF hit = b.button->HitRect();
        const float right = b.origin.x + hit.right;
        if (right - end < 2.0f)
            ADD_FAILURE() << "\"" << ToUtf8(text) << "\" takes the pointer no further than its text (text to " << end
                          << ", taken to " << right << ")";
        return Vector2((end + right) * 0.5f, b.origin.y + (hit.top + hit.bottom) * 0.5f);
    });
}

void PlayerPlan::ClickOnEmptyBoxPart(const std::u16string& text, int maxFrames) {
    ClickAt("click on the empty part of the box of", text, maxFrames, [text](const ShownButton& b) {
        // Half way from where the pointer stops taking the button to the box's right edge.
        const RectF box = ScreenBox(b);
        const float taken = b.origin.x + b.button->HitRect().right;
        if (box.right - taken < 2.0f)
            ADD_FAILURE() << "the box of \"" << ToUtf8(text) << "\" has no empty part right of its text (taken to "
                          << taken << ", box to " << box.right << ")";
        return Vector2((taken + box.right) * 0.5f, (box.top + box.bottom) * 0.5f);
    });
}

void PlayerPlan::ClickAfterCharacters(const std::u16string& text, int characters, int maxFrames) {
    ClickAt("click after " + std::to_string(characters) + " characters of", text, maxFrames,
            [characters](const ShownButton& b) {
                Font* font = nullptr;
                const WString shown = b.button->QueryText(&font);
                const size_t n = std::min(shown.size(), static_cast<size_t>(std::max(characters, 0)));
                const float x = font ? font->GetTextWidth(WStringView(shown).substr(0, n)) : 0.0f;
                return Vector2(b.screen.left + x, (b.screen.top + b.screen.bottom) * 0.5f);
            });
}

void PlayerPlan::WaitFor(const std::string& what, int maxFrames, std::function<bool()> condition) {
    Add(what, maxFrames, [condition = std::move(condition)](int) { return condition(); });
}

void PlayerPlan::Frames(const std::string& what, int n) {
    Add(what, n + 1, [n](int f) { return f >= n; });
}

void PlayerPlan::Do(const std::string& what, std::function<void()> action) {
    Add(what, 1, [action = std::move(action)](int) {
        action();
        return true;
    });
}

bool PlayerPlan::Frame() {
    if (current_ >= steps_.size() || !failed.empty()) return false;
    Step& s = steps_[current_];
    if (s.run(frameInStep_++)) {
        ++current_;
        frameInStep_ = 0;
    } else if (frameInStep_ > s.maxFrames) {
        failed = s.what;
        if (describe) failed += " (" + describe() + ")";
        return false;
    }
    return current_ < steps_.size();
}

}  // namespace zr::test
