/*
 * Edits a line of text kept in input_, which takes typed characters from the input manager while
 * the field has focus. A click sets the limits and the selection or caret, then OnActivate puts
 * the field on the open-item list and registers input_ as a text listener. While listed, the field
 * hands update, render and input messages on to the entry below it. It draws nothing itself: the
 * text goes out through ClipText, in answer to zrMenuText. OnDeactivate undoes the activation.
 */
#include "gui/widgets/text_field.h"

#include <algorithm>
#include <cmath>

#include "gui/fonts/font.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/text_button.h"

namespace zr {

zrTextField::zrTextField() {
    ZR_HANDLE_MESSAGE(msg::zrGameMenuInput, OnInput);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, ClipText);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuActivate, OnActivate);
    ZR_HANDLE_MESSAGE(msg::zrMenuDeactivate, OnDeactivate);
}

zrTextField::~zrTextField() {
    // The input manager holds a pointer to input_, a member, so it must be withdrawn before the
    // field goes.
    if (focused_)
        if (InputManager* input = MenuInput()) input->RemoveTextListener(&input_);
}

// Finds this field in the list and serves the entry directly below: at index 2, entry 1 gets the
// message. At index 0, or when not listed, nothing is sent.
void zrTextField::PassDown(const OpenItemList* list, int32_t message, void* payload, int32_t size) {
    if (!list) return;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i] == static_cast<Entity*>(this)) {
            if (i >= 1) (*list)[i - 1]->HandleMessage(message, payload, size, 0);
            return;
        }
}

// A negative maxChars means no limit. The caret is clamped even when nothing was cut, because
// insert and erase use it as an index.
void zrTextField::CutToMaxChars() {
    if (maxChars >= 0 && static_cast<int32_t>(input_.text.size()) > maxChars)
        input_.text.resize(static_cast<size_t>(maxChars));
    input_.caret = std::clamp(input_.caret, 0, static_cast<int32_t>(input_.text.size()));
}

void zrTextField::ClipText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (!p) return;
    WString& text = input_.text;
    // This shortens the stored text itself, not just the shown copy, so what exceeds maxSize is
    // lost from the end. CutToMaxChars then pulls the caret back inside.
    if (p->font)
        while (!text.empty() && p->font->GetTextWidth(text) > maxSize) text.pop_back();
    CutToMaxChars();
    p->text = text;
    if (focused_ && input_.selected) {
        p->text = u"^5" + text + u"^7";
        input_.caret = static_cast<int32_t>(text.size());
    }
    if (focused_) {
        // blinkTime_ grows by 10 per unit of frameTime, so a full blink takes 2 pi / 10, about
        // 0.63 of that unit.
        const char16_t caret = std::sin(blinkTime_) > 0.0f ? u'_' : u' ';
        p->text.insert(static_cast<size_t>(input_.caret), 1, caret);
    }
}

void zrTextField::OnUpdate(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdatePayload>(payload, size);
    if (!p) return;
    blinkTime_ += p->frameTime * 10.0f;
    PassDown(p->list, msg::zrGameMenuUpdate, payload, size);
}

void zrTextField::OnRender(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuRenderPayload>(payload, size);
    if (p) PassDown(p->list, msg::zrGameMenuRender, payload, size);
}

void zrTextField::OnInput(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInputPayload>(payload, size);
    if (!p) return;
    CutToMaxChars();
    // While the text is shorter than minChars, neither the keys here nor the entries below get the
    // message, so Enter cannot finish the input.
    if (static_cast<int32_t>(input_.text.size()) < minChars) return;
    InputManager* input = MenuInput();
    if (input) {
        const int32_t length = static_cast<int32_t>(input_.text.size());
        if (input_.selected) {
            if (input->WasPressed(kKeyDelete)) {
                input_.text.clear();
                input_.caret = 0;
                input_.selected = false;
            } else if (input->WasPressed(kKeyLeft) || input->WasPressed(kKeyRight)) {
                // The caret lands at the end the key points to, so the repeat test below finds no
                // room and the same press does not move it twice.
                input_.caret = input->WasPressed(kKeyLeft) ? 0 : length;
                input_.selected = false;
            }
        }
        if (input->IsPressedRepeat(kKeyLeft, kKeyRepeatDelay, kKeyRepeatInterval) && input_.caret > 0) --input_.caret;
        if (input->IsPressedRepeat(kKeyRight, kKeyRepeatDelay, kKeyRepeatInterval) && input_.caret < length)
            ++input_.caret;
        if (input->IsPressedRepeat(kKeyDelete, kKeyRepeatDelay, kKeyRepeatInterval) &&
            input_.caret < static_cast<int32_t>(input_.text.size()))
            input_.text.erase(static_cast<size_t>(input_.caret), 1);
        if (input->WasPressed(kKeyEnter) || input->WasPressed(kKeyPadEnter)) {
            // EndInput takes the field off the list, so unless it is listed again PassDown below
            // finds nothing and Enter does not reach the entry underneath. With autoFocus the
            // field stays and the message goes on.
            if (!autoFocus) EndInput(p->list);
            MenuTextChangedPayload t;
            t.text = input_.text;
            SendMenuMessage(this, msg::zrTextChanged, t);
        }
    }
    PassDown(p->list, msg::zrGameMenuInput, payload, size);
}

void zrTextField::OnClicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (!p) return;
    const TextNode& a = p->args;
    if (a.HasKey(u"MinChars")) minChars = a.Find(u"MinChars").GetInt(minChars);
    if (a.HasKey(u"MaxChars")) maxChars = a.Find(u"MaxChars").GetInt(maxChars);
    if (a.HasKey(u"MaxSize")) maxSize = static_cast<float>(a.Find(u"MaxSize").GetInt(0));
    if (a.HasKey(u"AutoFocus")) autoFocus = a.Find(u"AutoFocus").GetInt(1) != 0;
    // The click that starts typing selects what is there; a click while typing only drops that and
    // puts the caret where it clicked.
    input_.selected = !focused_ && !input_.text.empty();
    if (!input_.selected && p->byPointer) PlaceCaretAt(p->item, p->pointerX);
    MenuItemListPayload activate;
    activate.list = p->list;
    activate.item = p->item;
    OnActivate(&activate, static_cast<int32_t>(sizeof activate));
}

void zrTextField::PlaceCaretAt(zrGameMenuItem* item, float x) {
    auto* shown = dynamic_cast<zrTextButton*>(item);
    Font* font = shown ? GetMenuFont(shown->fontName) : nullptr;
    if (!font) return;
    // The item draws its text from its rectangle's left edge, the caret's mark at the caret while
    // the field is focused; the caret goes to the gap between characters nearest the point.
    const WString characters = ShownCharacters();
    const float offset = x - shown->GetRect().left;
    const float mark = focused_ ? font->GetTextWidth(u"_") : 0.0f;
    const int32_t caret = std::clamp(input_.caret, 0, static_cast<int32_t>(characters.size()));
    int32_t best = 0;
    float bestDistance = std::abs(offset);
    for (int32_t i = 1; i <= static_cast<int32_t>(characters.size()); ++i) {
        // Gaps after the caret are shifted by the mark. With three characters 10 wide, a mark of 8
        // and the caret at 1, the gaps are 0, 10, 28 and 38, so a click at 17 goes to 1; without
        // the shift it would go to 2.
        const float gap = font->GetTextWidth(WStringView(characters).substr(0, static_cast<size_t>(i))) +
                          (i > caret ? mark : 0.0f);
        const float distance = std::abs(offset - gap);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    input_.caret = std::min(best, static_cast<int32_t>(input_.text.size()));
}

void zrTextField::OnActivate(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (!p) return;
    // Once in the list is enough: a second activation while focused only renews the text target.
    const bool listed = p->list && std::find(p->list->begin(), p->list->end(), static_cast<Entity*>(this)) !=
                                       p->list->end();
    // Added at the end, the field sits above the former last entry, which it then serves through
    // PassDown.
    if (p->list && !(focused_ && listed)) p->list->push_back(this);
    if (InputManager* input = MenuInput()) input->AddTextListener(&input_);
    focused_ = true;
}

void zrTextField::OnDeactivate(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (!p || !focused_) return;
    if (p->list)
        for (size_t i = p->list->size(); i-- > 0;)
            if ((*p->list)[i] == static_cast<Entity*>(this)) {
                p->list->erase(p->list->begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    focused_ = false;
    // The text and caret stay, so the next click selects what was typed.
    input_.selected = false;
    if (InputManager* input = MenuInput()) input->RemoveTextListener(&input_);
}

void zrTextField::EndInput(OpenItemList* list) {
    // A null list is allowed: only the removal from the list is skipped.
    MenuItemListPayload d;
    d.list = list;
    OnDeactivate(&d, static_cast<int32_t>(sizeof d));
}

}  // namespace zr
