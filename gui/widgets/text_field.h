// The single-line text entry of the menus: a menu function bound to an item (its "Func"). It keeps
// its own text and cursor, shows them (with a blinking caret while focused) as the item's text,
// takes typed characters from the input device while focused, and on Enter sends zrTextChanged
// with its text to itself, which subclasses answer.
//
// Focus: a click on the item or any zrMenuActivate puts the field at the end of the page's
// open-item list (so it gets the page's input first and passes it on) and makes its text the
// input device's newest text target; zrMenuDeactivate, EndInput, or Enter with AutoFocus 0 undo
// both. A click reads MinChars, MaxChars, MaxSize and AutoFocus from the clicked item's arguments.
//
// Selection: a click that focuses a field with text selects the whole text (shown in cyan), so
// that a name the game remembered is replaced by what is typed, not added to; Backspace or Delete
// clears it, Left or Right drop the selection and put the caret at the start or the end. Any other
// click of the pointer (in an empty field, or in a field already typed in) puts the caret where it
// clicked: in the gap between characters nearest the pointer.
//
// The text never scrolls: a text longer than MaxChars or wider than MaxSize in the item's font
// loses characters from its end.
#pragma once

#include <cstdint>

#include "core/objects/entity.h"
#include "devices/input/input_manager.h"
#include "gui/menu/menu_messages.h"

namespace zr {

// Key codes the field handles.
constexpr int32_t kKeyLeft = 203;
constexpr int32_t kKeyRight = 205;
constexpr int32_t kKeyDelete = 211;
constexpr int32_t kKeyEnter = 28;
constexpr int32_t kKeyPadEnter = 156;
constexpr int32_t kKeyUp = 200;
constexpr int32_t kKeyDown = 208;
constexpr float kKeyRepeatDelay = 0.25f;
constexpr float kKeyRepeatInterval = 0.05f;

class zrTextField : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrTextField)
public:
    zrTextField();
    // Withdraws the text from the input device when focused.
    ~zrTextField() override;
    zrTextField(const zrTextField&) = delete;
    zrTextField& operator=(const zrTextField&) = delete;

    virtual void OnInput(void* payload, int32_t size);
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnRender(void* payload, int32_t size);
    // The zrMenuText answer: the text clipped to the limits, with the caret while focused.
    virtual void ClipText(void* payload, int32_t size);
    virtual void OnClicked(void* payload, int32_t size);
    virtual void OnActivate(void* payload, int32_t size);
    virtual void OnDeactivate(void* payload, int32_t size);
    // A zrMenuText answer for fields that show their text only while typed in: focused, the text as
    // ClipText gives it; else the item keeps the text its page gave it.
    void ShowTextWhenFocused(void* payload, int32_t size) {
        if (focused_) zrTextField::ClipText(payload, size);
    }
    // Enter: nothing in the base.
    virtual void OnTextChanged(void* payload, int32_t size) {}

    // The characters the item shows for the text, one for each of its characters (a password field
    // shows stars); a click places the caret among them.
    virtual WString ShownCharacters() const { return input_.text; }

    // Ends typing (other screens call it before they switch pages).
    void EndInput(OpenItemList* list);

    const WString& GetText() const { return input_.text; }
    void SetText(WStringView text) {
        input_.text.assign(text.data(), text.size());
        input_.caret = static_cast<int32_t>(input_.text.size());
        input_.selected = false;
    }
    // Whether the whole text is selected (what is typed next replaces it).
    bool IsSelected() const { return input_.selected; }
    int32_t GetCursor() const { return input_.caret; }
    void SetCursor(int32_t c) { input_.caret = c; }
    TextInput& GetTextInput() { return input_; }
    bool IsFocused() const { return focused_; }
    float GetBlinkTime() const { return blinkTime_; }

    int32_t minChars = 0;
    int32_t maxChars = 64;
    float maxSize = 1000.0f;
    bool autoFocus = true;

protected:
    // Passes a message to the entry just before the field in the list.
    void PassDown(const OpenItemList* list, int32_t message, void* payload, int32_t size);
    void CutToMaxChars();
    // The caret to the gap between characters nearest x (in the coordinates of the clicked item's
    // rectangle, a text button showing the field).
    void PlaceCaretAt(zrGameMenuItem* item, float x);

    TextInput input_;
    bool focused_ = false;
    float blinkTime_ = 0.0f;
};

}  // namespace zr
