/*
 * Combines a head, which shows the selected row's text, with a drop-down that holds the rows. The
 * box is open while it is itself the last entry of the open-item list; it then passes update and
 * render steps to the entry beneath, and forwarding_ stops it from doing so again if that entry
 * reaches the box in turn. The selection is not stored here: GetSelected asks the head's main
 * function for a name, and Select reports a new choice to that function.
 */
#include "gui/widgets/list_box.h"

#include "devices/input/input_manager.h"
#include "devices/video/sprite_renderer.h"
#include "gui/fonts/font.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"

namespace zr {

zrListBox::zrListBox() {
    dropDown_.autoSizeY = true;
    dropDown_.SetColourValue(ColorF{1, 1, 1, 1});
    ZR_HANDLE_MESSAGE(msg::zrGameMenuInput, Input);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuRender, Render);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnRowClicked);
}

zrListBox::~zrListBox() = default;

void zrListBox::GetChildren(std::vector<zrGameMenuItem*>& out, bool ownedOnly) const {
    head_.GetChildren(out, ownedOnly);
    dropDown_.GetChildren(out, ownedOnly);
}

// Being in the list is not enough: with another entry on top the box does not count as open.
bool zrListBox::IsOpenIn(const OpenItemList* list, const zrListBox* box) {
    return list && !list->empty() && list->back() == static_cast<const Entity*>(box);
}

bool zrListBox::ReadElement(MenuParseContext& context, const char* name, const char** attributes) {
    // The head has first call on every element. Those it refuses go to the drop-down if they carry
    // the prefix, which is cut off by its six characters: "Items_Pos" is read there as "Pos".
    if (head_.ReadElement(context, name, attributes)) return true;
    if (ElementStartsWith(name, "Items_")) return dropDown_.ReadElement(context, name + 6, attributes);
    if (ElementIs(name, "TextOffset")) {
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            if (a.Is("x")) textOffset.x = a.Float();
            if (a.Is("y")) textOffset.y = a.Float();
        });
        return true;
    }
    if (ElementIs(name, "Items")) {
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            if (a.Is("Func"))
                items_.name = a.Text();
            else
                items_.arguments.Set(WidenString(a.name), a.Text());
        });
        return true;
    }
    return zrGameMenuItem::ReadElement(context, name, attributes);
}

void zrListBox::RefillRows() {
    MenuUpdateItemsPayload p;
    p.owner = this;
    // The function gets the live row list and may change it in place, so don't hold on to a row
    // pointer or index across this call.
    p.rows = &dropDown_.Items();
    items_.Send(msg::zrMenuItemUpdateItems, p);
}

// Finds the row whose internal name matches the answer, ignoring case; null when no row does,
// which callers have to expect.
zrGameMenuItem* zrListBox::GetSelected() {
    MenuInitSelectionPayload q;
    q.owner = this;
    head_.MainBinding().Send(msg::zrMenuItemInitSelection, q);
    for (zrGameMenuItem* row : dropDown_.Items())
        if (row && WideEqualsNoCase(row->GetIntName(), q.intName)) return row;
    return nullptr;
}

void zrListBox::Select(zrGameMenuItem* row, OpenItemList* list) {
    MenuSelectionPayload s;
    s.list = list;
    s.owner = this;
    s.selected = row;
    head_.MainBinding().Send(msg::zrMenuItemSelectionChanged, s);
}

void zrListBox::NotifySelectionChanged() {
    Select(GetSelected(), nullptr);
}

void zrListBox::Init() {
    // Rows are gathered in the head while the page is read. They have to move before the two Init
    // calls, so that they are set up as children of the drop-down.
    head_.Items().swap(dropDown_.Items());
    for (zrGameMenuItem* row : dropDown_.Items()) {
        MenuAddFuncPayload a;
        a.event = u"Clicked";
        // Makes the box a click function of the row, so a click on it comes back as zrMenuClicked
        // and ends in OnRowClicked.
        a.function = this;
        SendMenuMessage(row, msg::zrAddMenuFunc, a);
    }
    intName_ = head_.GetIntName();
    head_.Init();
    dropDown_.Init();
    RefillRows();
    // Reports the starting selection once, after the rows have been refilled.
    if (zrGameMenuItem* row = GetSelected()) Select(row, nullptr);
}

void zrListBox::Update(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdatePayload>(payload, size);
    if (!p) return;
    // The entry beneath may hold this box and update it again during the call; the flag keeps that
    // from running in circles.
    if (!forwarding_ && p->list) {
        const int i = IndexOfMenuItem(*p->list, this);
        if (i > 0) {
            forwarding_ = true;
            (*p->list)[static_cast<size_t>(i - 1)]->HandleMessage(msg::zrGameMenuUpdate, payload, size, 0);
            forwarding_ = false;
        }
    }
    dropDown_.HandleMessage(msg::zrGameMenuUpdate, payload, size, 0);
    RefillRows();
    const RectF rows = dropDown_.ChildrenBounds();
    const RectF box = dropDown_.GetRect();
    zrScrollBar& bar = dropDown_.ScrollBar();
    // The scroll bar appears only when the rows are taller than the box. Rows from 10 to 310 in a
    // box 120 high (300 > 120) give a page of 120 and a range of 310.
    if (!dropDown_.Items().empty() && rows.bottom - rows.top > box.bottom - box.top) {
        bar.page.y = box.bottom - box.top;
        bar.range.y = rows.bottom;
        bar.step.y = 20.0f;
        dropDown_.SetHasScrollBar(true);
    } else {
        dropDown_.SetHasScrollBar(false);
    }
}

void zrListBox::Input(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInputPayload>(payload, size);
    if (!p) return;
    if (!head_.QueryEnabled() || p->pointerLevel != 1) return;
    InputManager* input = MenuInput();
    const bool pressed = input && input->WasPressed(kMenuMouseButton);
    if (IsOpenIn(p->list, this)) {
        Deactivate(p->list);
        const Vector2 at = dropDown_.GetPos();
        // The drop-down is moved only for this call. A box opened with the pointer at local (30,
        // 10) and absolute (230, 110) has the offset (-200, -100), so a drop-down at (0, 20) takes
        // input at (200, 120).
        dropDown_.SetPos(at - dropDownOffset);
        dropDown_.HandleMessage(msg::zrGameMenuInput, payload, size, 0);
        dropDown_.SetPos(at);
        // The position is restored by now, so the pointer is shifted instead: (210, 130) becomes
        // (10, 30).
        if (dropDown_.GetRect().Contains(Vector2(p->x, p->y) + dropDownOffset)) return;
        // Asked again because a row's click may already have closed the box in the call above; a
        // second pop would remove another entry.
        if (pressed && IsOpenIn(p->list, this)) p->list->pop_back();
        return;
    }
    if (!head_.GetRect().Contains(Vector2(p->x, p->y))) {
        Deactivate(p->list);
        return;
    }
    Activate(p->list);
    if (pressed) {
        // Opens with the current row already active.
        if (zrGameMenuItem* row = GetSelected()) row->Activate(p->list);
        // The distance from absolute to local coordinates, kept because an open box is no longer
        // handled inside its parent's coordinates.
        dropDownOffset = Vector2(p->x - p->absX, p->y - p->absY);
        if (p->list) p->list->push_back(this);
    }
    MenuItemVector& rows = dropDown_.Items();
    if (rows.empty() || !input) return;
    const float wheel = input->GetMouseMotion().wheel;
    if (wheel == 0.0f) return;
    const int current = IndexOfMenuItem(rows, GetSelected());
    // The wheel starts at the first row when nothing is selected. Otherwise it moves by one and
    // stops at the ends: from row 4 of 5 (counted from 0), next becomes 5 and is cut back to 4.
    int next = 0;
    if (current >= 0) {
        next = wheel > 0.0f ? current + 1 : current - 1;
        if (next > static_cast<int>(rows.size()) - 1) next = static_cast<int>(rows.size()) - 1;
        if (next < 0) next = 0;
    }
    zrGameMenuItem* row = rows[static_cast<size_t>(next)];
    // A disabled row is not skipped; the selection just stays where it is.
    if (row->QueryEnabled()) Select(row, p->list);
}

void zrListBox::OnRowClicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (!p) return;
    // A click on the row already selected reports no change and only closes the box.
    if (p->item != GetSelected()) Select(p->item, p->list);
    if (IsOpenIn(p->list, this)) p->list->pop_back();
}

void zrListBox::Render(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuRenderPayload>(payload, size);
    SpriteRenderer* sprites = MenuSprites();
    if (!p || !sprites) return;
    // The open box draws the entry beneath first and its drop-down on top. If that entry draws
    // this box in turn, forwarding_ is set and the call falls through to the head below.
    if (IsOpenIn(p->list, this) && !forwarding_) {
        sprites->ApplyViewport();
        forwarding_ = true;
        const int i = IndexOfMenuItem(*p->list, this);
        if (i > 0) (*p->list)[static_cast<size_t>(i - 1)]->HandleMessage(msg::zrGameMenuRender, payload, size, 0);
        forwarding_ = false;
        const Vector2 at = dropDown_.GetPos();
        dropDown_.SetPos(at - dropDownOffset);
        dropDown_.HandleMessage(msg::zrGameMenuRender, payload, size, 0);
        dropDown_.SetPos(at);
        return;
    }
    head_.SetActiveState(active_ || IsOpenIn(p->list, this));
    head_.HandleMessage(msg::zrGameMenuRender, payload, size, 0);
    ColorF colour = textColour;
    colour.a *= p->fade;
    WString text;
    if (zrGameMenuItem* row = GetSelected()) {
        MenuTextPayload t;
        // The text comes from the row itself, so the head shows what the row would.
        t.item = row;
        SendMenuMessage(row, msg::zrMenuText, t);
        text = t.text;
    }
    Font* font = GetMenuFont(fontName);
    // The text is drawn inside the head's rectangle, so textOffset counts from its corner. The
    // push and pop must stay paired, also when there is no text.
    sprites->PushViewport(nullptr, head_.GetRect(), 0.0f, 1.0f);
    if (font && !text.empty()) sprites->DrawColouredText(text, *font, textOffset, colour, GetMenuShader(u"zrSprite_Alpha.ZRS"));
    sprites->PopViewport();
}

}  // namespace zr
