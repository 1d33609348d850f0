/*
 * Lays out, draws and feeds input to a set of owned child widgets inside a framed rectangle.
 * GetRect is the common base: Input and Render both start from it, then move to content
 * coordinates by adding the top left margins and subtracting the scroll position, so the two must
 * stay in agreement for clicks to hit what is drawn. The scroll bar has no place of its own and is
 * handed the panel's rectangle before each use. Elements are offered to the button and the frame
 * before the panel's own names, and last to the widget factory.
 */
#include "gui/widgets/panel.h"

#include <algorithm>

#include "core/objects/identifiers.h"
#include "devices/input/input_manager.h"
#include "devices/video/sprite_renderer.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"

namespace zr {

zrPanel::zrPanel() {
    ZR_HANDLE_MESSAGE(msg::zrMenuActivate, OnActivate);
    ZR_HANDLE_MESSAGE(msg::zrMenuDeactivate, OnDeactivate);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuInput, Input);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuRender, Render);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

zrPanel::~zrPanel() {
    MenuItemVector items;
    items.swap(items_);
    for (zrGameMenuItem* item : items) ReleaseMenuItem(item);
}

// The ownedOnly flag is ignored because the panel owns all its items and releases them in its
// destructor.
void zrPanel::GetChildren(std::vector<zrGameMenuItem*>& out, bool) const {
    out.insert(out.end(), items_.begin(), items_.end());
}

void zrPanel::Init() {
    zrButton::Init();
    // Range equal to page means there is nothing to scroll until an owner such as zrMultiList sets
    // real sizes.
    scrollBar_.range.y = height;
    scrollBar_.page.y = height;
    scrollBar_.position.y = 0.0f;
    scrollBar_.Init();
}

RectF zrPanel::ChildrenBounds() {
    // The bounds start inverted, so the first child replaces all four sides.
    RectF u{999999995904.0f, 999999995904.0f, -999999995904.0f, -999999995904.0f};
    for (zrGameMenuItem* c : items_) {
        if (!c) continue;
        const RectF r = c->GetRect();
        u.left = std::min(u.left, r.left);
        u.top = std::min(u.top, r.top);
        u.right = std::max(u.right, r.right);
        u.bottom = std::max(u.bottom, r.bottom);
    }
    return u;
}

RectF zrPanel::GetRect() {
    float w = width, h = height;
    if (!items_.empty() && (autoSizeX || autoSizeY)) {
        const RectF u = ChildrenBounds();
        // Width and height become upper limits here. The size is taken from the content origin,
        // not from the leftmost child: with width 200 and offset 10, a right edge at 120 gives 130
        // and one at 250 gives 200.
        if (autoSizeX) w = std::min(width, u.right + autoSizeOffsetX);
        if (autoSizeY) h = std::min(height, u.bottom + autoSizeOffsetY);
    }
    const Vector2 at = QueryPosition();
    float x = at.x, y = at.y;
    // Alignment needs the final size, so it comes after the shrinking.
    ApplyAlignment(&x, &y, w, h);
    return RectF{x, y, x + w, y + h};
}

void zrPanel::OnDeactivate(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (!p) return;
    // Children are told only if the panel was active, and before the base handler runs. Each gets
    // its own payload naming it as the item.
    if (active_) {
        for (size_t i = 0; i < items_.size(); ++i) {
            MenuItemListPayload d;
            d.args = p->args;
            d.list = p->list;
            d.item = items_[i];
            SendMenuMessage(items_[i], msg::zrMenuDeactivate, d);
        }
    }
    zrGameMenuItem::OnDeactivate(payload, size);
}

void zrPanel::Update(void* payload, int32_t size) {
    if (!PayloadAs<MenuUpdatePayload>(payload, size)) return;
    zrGameMenuItem::Update(payload, size);
    for (size_t i = 0; i < items_.size(); ++i) items_[i]->HandleMessage(msg::zrGameMenuUpdate, payload, size, 0);
    if (hasScrollBar_) scrollBar_.Update(payload, size);
}

bool zrPanel::ReadElement(MenuParseContext& context, const char* name, const char** attributes) {
    if (ElementStartsWith(name, "ScrollBar_")) {
        hasScrollBar_ = true;
        // Strips the 10 characters of the prefix. "ScrollBar_Scroll_Element" reaches the scroll
        // bar as "Scroll_Element", which in turn strips "Scroll_" for its thumb.
        scrollBar_.ReadElement(context, name + 10, attributes);
        return true;
    }
    if (zrButton::ReadElement(context, name, attributes)) return true;
    if (border_.ReadElement(context, name, attributes)) return true;
    if (ElementIs(name, "AutoSize")) {
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            if (a.Is("x")) autoSizeX = a.Int() != 0;
            if (a.Is("y")) autoSizeY = a.Int() != 0;
        });
        return true;
    }
    if (ElementIs(name, "AutoSizeOffset")) {
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            if (a.Is("x")) autoSizeOffsetX = a.Float();
            if (a.Is("y")) autoSizeOffsetY = a.Float();
        });
        return true;
    }
    if (ElementIs(name, "Size")) {
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            if (a.Is("x")) width = a.Float();
            if (a.Is("y")) height = a.Float();
        });
        return true;
    }
    if (ElementIs(name, "Offset")) {
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            if (a.Is("x0")) offsetX0 = a.Float();
            if (a.Is("y0")) offsetY0 = a.Float();
            if (a.Is("x1")) offsetX1 = a.Float();
            if (a.Is("y1")) offsetY1 = a.Float();
            if (a.Is("x")) offsetX0 = offsetX1 = a.Float();
            if (a.Is("y")) offsetY0 = offsetY1 = a.Float();
        });
        return true;
    }
    if (ElementIs(name, "Shortcut")) {
        PanelShortcut s;
        ForEachAttribute(attributes, [&s](const MenuAttribute& a) {
            if (a.Is("Key")) {
                // Set before the lookup, so an unknown name or a missing input manager leaves -2.
                // That value keeps the shortcut from firing, whereas -1 would turn it into an
                // any-key or function shortcut.
                s.key = -2;
                InputManager* input = MenuInput();
                const int32_t code = input ? input->FindKeyCode(a.Text()) : kKeyNone;
                if (code >= 0) s.key = code;
            } else if (a.Is("Func")) {
                s.function = a.Text();
            } else if (a.Is("Item")) {
                s.item = a.Int();
            }
        });
        shortcuts_.push_back(s);
        return true;
    }
    if (ElementIs(name, "File")) {
        ForEachAttribute(attributes, [&context](const MenuAttribute& a) {
            if (a.Is("Name")) IncludeMenuFile(context, a.Text());
        });
        return true;
    }
    zrGameMenuItem* child = CreateWidget(name);
    // Returning false lets a caller such as zrMultiList try its own element names next.
    if (!child) return false;
    items_.push_back(child);
    if (!context.elementStack.empty()) context.elementStack.back() = child;
    return true;
}

void zrPanel::Input(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInputPayload>(payload, size);
    if (!p) return;
    zrButton::Input(payload, size);
    const RectF r = GetRect();
    const Vector2 cursor(p->x, p->y);
    InputManager* input = MenuInput();
    if (hasScrollBar_) {
        scrollBar_.rect = r;
        scrollBar_.Input(payload, size);
        if (r.Contains(cursor) && input) {
            const float wheel = input->GetMouseMotion().wheel;
            const int direction = wheel > 0.0f ? 1 : wheel < 0.0f ? -1 : 0;
            zrScrollBar& s = scrollBar_;
            // Any wheel movement counts as one step of half a page, whatever its size. With page
            // 100 and range 300, a step down from 180 gives 230, which is cut to 200.
            float pos = s.position.y + static_cast<float>(direction) * s.page.y * 0.5f;
            if (pos < 0.0f)
                pos = 0.0f;
            else if (pos > s.range.y - s.page.y)
                pos = s.range.y - s.page.y;
            s.position.y = pos;
        }
    }
    const Vector2 content(r.left + offsetX0, r.top + offsetY0);
    const RectF box{content.x, content.y, r.right, r.bottom};
    const bool outside = !box.Contains(cursor);
    // Children still get input while the cursor is outside the content box, but with pointerLevel
    // one lower; it is raised again after they have run.
    if (outside) --p->pointerLevel;
    const Vector2 scroll = scrollBar_.position;
    // Turns the cursor into content coordinates. With the content top at 50 and a scroll of 30, a
    // cursor at y 70 becomes 50, the y of the child drawn there.
    p->x -= content.x - scroll.x;
    p->y -= content.y - scroll.y;
    // Active children get input first. The second pass takes only those that were inactive in the
    // first and still are, so none is sent the message twice and one activated after its first
    // check is skipped.
    std::vector<bool> sawActive(items_.size(), false);
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->IsActive()) {
            sawActive[i] = true;
            items_[i]->HandleMessage(msg::zrGameMenuInput, payload, size, 0);
        }
    for (size_t i = 0; i < items_.size() && i < sawActive.size(); ++i)
        if (!sawActive[i] && !items_[i]->IsActive()) items_[i]->HandleMessage(msg::zrGameMenuInput, payload, size, 0);
    p->x = p->x - scroll.x + content.x;
    p->y = p->y - scroll.y + content.y;
    if (outside) ++p->pointerLevel;
    // Runs after the cursor is restored, so a shortcut's click finds the payload in the panel's
    // own coordinates.
    FireShortcuts(*p);
}

void zrPanel::FireShortcuts(MenuInputPayload& p) {
    InputManager* input = MenuInput();
    if (!input) return;
    static const int32_t keyControlId = IdentifierHash("zrKeyControl");
    for (const PanelShortcut& s : shortcuts_) {
        bool fired = false;
        // A given Key decides alone, even beside a Func. With neither, any code from 0 to 255
        // fires the shortcut; with only a Func, it fires on each input message while that function
        // reports its key down.
        if (s.key != -1) {
            fired = s.key >= 0 && input->WasPressed(s.key);
        } else if (s.function.empty()) {
            for (int32_t code = 0; code <= 255 && !fired; ++code) fired = input->WasPressed(code);
        } else {
            Entity* f = MenuFunctionRegistry::Find(s.function);
            auto* control = f && f->IsA(keyControlId) ? dynamic_cast<KeyControlFunction*>(f) : nullptr;
            fired = control && control->IsKeyDown();
        }
        if (!fired) continue;
        zrGameMenuItem* target = nullptr;
        if (s.item == -1)
            target = this;
        else if (s.item >= 0 && s.item < static_cast<int32_t>(items_.size()))
            target = items_[static_cast<size_t>(s.item)];
        else
            continue;
        if (!target->QueryEnabled()) continue;
        MenuItemListPayload c;
        c.list = p.list;
        c.item = target;
        SendMenuMessage(target, msg::zrMenuClicked, c);
        // A click sent to a child ends the search, while one sent to the panel itself lets later
        // shortcuts fire too.
        if (target != this) return;
    }
}

void zrPanel::Render(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuRenderPayload>(payload, size);
    SpriteRenderer* sprites = MenuSprites();
    // Leaving before SendBeginRender keeps the begin and end messages paired.
    if (!p || !sprites) return;
    SendBeginRender();
    ColorF colour = QueryColour();
    colour.a *= p->fade;
    const RectF r = GetRect();
    if (p->fade > 0.0f) border_.Render(r, colour);
    sprites->PushViewport(nullptr, r, 0.0f, 1.0f);
    const Vector2 scroll = scrollBar_.position;
    // The inner viewport is relative to the outer one. With offsetY0 5 and a scroll of 30 it
    // starts at -25, so a child at content y 50 is drawn 25 below the panel's top.
    sprites->PushViewport(nullptr,
                          RectF{offsetX0 - scroll.x, offsetY0 - scroll.y, r.Width() - offsetX1, r.Height() - offsetY1},
                          0.0f, 1.0f);
    for (size_t i = 0; i < items_.size(); ++i) items_[i]->HandleMessage(msg::zrGameMenuRender, payload, size, 0);
    sprites->PopViewport();
    sprites->PopViewport();
    // Drawn after both viewports are popped, because its rectangle is in the panel's coordinates
    // and must not scroll with the content.
    if (hasScrollBar_ && p->fade > 0.0f) {
        scrollBar_.rect = r;
        scrollBar_.Render(payload, size);
    }
    if (p->highlight == this) sprites->FillRect(r, p->highlightColour, GetMenuShader(u"zrSprite_Alpha.ZRS"));
    SendEndRender();
}

void zrPanel::GetText(void* payload, int32_t size) {
    // The first child that handles the text message answers for the whole panel; later ones are
    // not asked.
    for (zrGameMenuItem* c : items_)
        if (c->HandlesMessage(msg::zrMenuText)) {
            c->HandleMessage(msg::zrMenuText, payload, size, 0);
            return;
        }
}

}  // namespace zr
