// The menu messages: how widgets, the menu manager and menu functions talk to each other.
//
// Every message is a TypeId and a payload struct. Payloads that begin with an argument map derive
// from MenuPayload: the sender makes the map empty and a binding (MenuFunctionBinding) fills it
// with its own arguments before it sends, so that the receiving menu function reads its settings
// from the payload. Queries (text, colour, value, image, position, enabled, ...) are answered by
// writing into the payload; the return value of HandleMessage is not used by any sender.
//
// Payloads are plain structs sent with their own sizeof; receivers check the size they get.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "core/base/text_tree.h"
#include "core/objects/entity.h"
#include "devices/video/video_device.h"

namespace zr {

class zrGameMenuItem;
class Font;
class Texture;

// The open items of one screen: the message receivers of its open entries, the last on top.
using OpenItemList = std::vector<Entity*>;
// The rows (children) of a container, handed to list functions to fill.
using MenuItemVector = std::vector<zrGameMenuItem*>;

namespace msg {
inline TypeId zrGameMenuInput{"zrGameMenuInput"};
inline TypeId zrGameMenuUpdate{"zrGameMenuUpdate"};
inline TypeId zrGameMenuRender{"zrGameMenuRender"};
inline TypeId zrMenuActivate{"zrMenuActivate"};
inline TypeId zrMenuDeactivate{"zrMenuDeactivate"};
inline TypeId zrMenuClicked{"zrMenuClicked"};
inline TypeId zrMenuEnabled{"zrMenuEnabled"};
inline TypeId zrMenuItemInit{"zrMenuItemInit"};
inline TypeId zrMenuBeginRender{"zrMenuBeginRender"};
inline TypeId zrMenuEndRender{"zrMenuEndRender"};
inline TypeId zrMenuText{"zrMenuText"};
inline TypeId zrMenuColor{"zrMenuColor"};
inline TypeId zrMenuValue{"zrMenuValue"};
inline TypeId zrMenuImage{"zrMenuImage"};
inline TypeId zrMenuPos{"zrMenuPos"};
inline TypeId zrMenuItemUpdateItems{"zrMenuItemUpdateItems"};
inline TypeId zrMenuItemSelectionChanged{"zrMenuItemSelectionChanged"};
inline TypeId zrMenuItemInitSelection{"zrMenuItemInitSelection"};
inline TypeId zrMenuItemValueChanged{"zrMenuItemValueChanged"};
inline TypeId zrSliderPercRangeMessage{"zrSliderPercRangeMessage"};
inline TypeId zrSliderPrecisionMessage{"zrSliderPrecisionMessage"};
inline TypeId zrMenuSwitchMessage{"zrMenuSwitchMessage"};
inline TypeId zrAddMenuFunc{"zrAddMenuFunc"};
inline TypeId zrDelMenuFunc{"zrDelMenuFunc"};
inline TypeId zrTextChanged{"zrTextChanged"};
}  // namespace msg

// ---- payloads without an argument map ------------------------------------------------------------

// zrGameMenuInput: the cursor in the receiver's coordinates (containers shift it into their
// content) and absolute, the engine's running time, and the pointer level (1 from the menu
// manager; a container lowers it for its children while the pointer is outside it).
struct MenuInputPayload {
    OpenItemList* list = nullptr;
    float x = 0.0f, y = 0.0f;
    float absX = 0.0f, absY = 0.0f;
    float time = 0.0f;
    int32_t pointerLevel = 1;
};

// zrGameMenuUpdate: covered counts the overlapping dialogs above the receiver; the item base puts
// itself into both item fields and its update binding's arguments into args before it tells its
// update function.
struct MenuUpdatePayload {
    OpenItemList* list = nullptr;
    zrGameMenuItem* item = nullptr;
    float frameTime = 0.0f;
    int32_t frame = 0;
    int32_t covered = 0;
    zrGameMenuItem* item2 = nullptr;
    const TextNode* args = nullptr;
};

// zrGameMenuRender: fade is 1 at the top; each dialog writes its own before drawing its children.
struct MenuRenderPayload {
    OpenItemList* list = nullptr;
    float fade = 1.0f;
    float user0 = 0.0f, user1 = 0.0f;
    zrGameMenuItem* highlight = nullptr;
    ColorF highlightColour{1, 1, 1, 1};
};

// zrMenuSwitchMessage: receivers add to accepted to take over the screen.
struct MenuSwitchPayload {
    OpenItemList* list = nullptr;
    float fadeStart = 1.0f;
    float fadeEnd = 1.0f;
    float fadeSpeed = 1.0f;
    int32_t accepted = 0;
};

// zrAddMenuFunc and zrDelMenuFunc: the event ("Clicked" or "DoubleClicked") and the function.
struct MenuAddFuncPayload {
    WString event;
    Entity* function = nullptr;
};

// zrTextChanged: the new text.
struct MenuTextChangedPayload {
    WString text;
};

// ---- payloads with an argument map ---------------------------------------------------------------

struct MenuPayload {
    TextNode args;
};

// zrMenuActivate, zrMenuDeactivate, zrMenuClicked. A click of the pointer says where it clicked,
// in the coordinates of the clicked item's rectangle; a click that came otherwise (a shortcut key)
// says nothing of a place.
struct MenuItemListPayload : MenuPayload {
    OpenItemList* list = nullptr;
    zrGameMenuItem* item = nullptr;
    bool byPointer = false;
    float pointerX = 0.0f, pointerY = 0.0f;
};

// zrMenuEnabled: functions clear a flag to say no.
struct MenuEnabledPayload : MenuPayload {
    zrGameMenuItem* item = nullptr;
    bool enabled = true;
    bool activatable = true;
};

// zrMenuItemInit, zrMenuBeginRender, zrMenuEndRender.
struct MenuItemPayload : MenuPayload {
    zrGameMenuItem* item = nullptr;
};

// zrMenuText: the text to show (out) and the font (out or preset).
struct MenuTextPayload : MenuPayload {
    zrGameMenuItem* item = nullptr;
    WString text;
    Font* font = nullptr;
};

// zrMenuColor: the colour preset by the asker, possibly replaced.
struct MenuColorPayload : MenuPayload {
    zrGameMenuItem* item = nullptr;
    bool active = false;
    ColorF colour{1, 1, 1, 1};
};

// zrMenuValue: preset by the asker.
struct MenuValuePayload : MenuPayload {
    zrGameMenuItem* item = nullptr;
    float value = 1.0f;
};

// zrMenuImage: the texture (out; not owned by the asker) and the image index.
struct MenuImagePayload : MenuPayload {
    zrGameMenuItem* item = nullptr;
    Texture* texture = nullptr;
    int32_t index = 0;
};

// zrMenuPos: the reply may change every field.
struct MenuPosPayload : MenuPayload {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

// zrMenuItemUpdateItems: the owner list widget and its live row vector; the container owns
// whatever the vector holds.
struct MenuUpdateItemsPayload : MenuPayload {
    zrGameMenuItem* owner = nullptr;
    MenuItemVector* rows = nullptr;
};

// zrMenuItemSelectionChanged.
struct MenuSelectionPayload : MenuPayload {
    OpenItemList* list = nullptr;
    zrGameMenuItem* owner = nullptr;
    zrGameMenuItem* selected = nullptr;
};

// zrMenuItemInitSelection: the IntName of the row to select (out).
struct MenuInitSelectionPayload : MenuPayload {
    zrGameMenuItem* owner = nullptr;
    WString intName;
};

// zrMenuItemValueChanged.
struct MenuValueChangedPayload : MenuPayload {
    zrGameMenuItem* item = nullptr;
    float value = 0.0f;
};

// zrSliderPercRangeMessage.
struct MenuPercRangePayload : MenuPayload {
    zrGameMenuItem* item = nullptr;
    float minimum = 0.0f, maximum = 1.0f;
};

// zrSliderPrecisionMessage.
struct MenuPrecisionPayload : MenuPayload {
    zrGameMenuItem* item = nullptr;
    float precision = 0.0f;
};

// Sends a payload struct to a receiver with its own size.
template <class P>
int32_t SendMenuMessage(Entity* to, const TypeId& message, P& payload) {
    if (!to) return 0;
    return to->HandleMessage(message.Hash(), &payload, static_cast<int32_t>(sizeof(P)), 0);
}

// The payload behind a handler's pointer when the size fits, else null (a message of another
// shape under the same name is ignored).
template <class P>
P* PayloadAs(void* payload, int32_t size) {
    return payload && size >= static_cast<int32_t>(sizeof(P)) ? static_cast<P*>(payload) : nullptr;
}

// One menu function bound to an item: a function given directly, or a registry name looked up on
// every send (a function registered later is found then), with the arguments copied into every
// payload sent through it.
class MenuFunctionBinding {
public:
    MenuFunctionBinding() = default;
    explicit MenuFunctionBinding(WStringView name) : name(name) {}
    MenuFunctionBinding(Entity* fn, WStringView n, const TextNode& a) : function(fn), name(n), arguments(a) {}

    // The target: the function given, else the registry's function of the name; null when none.
    Entity* Target() const;
    // Whether the binding names anything (a function or a non-empty name).
    bool IsSet() const { return function != nullptr || !name.empty(); }

    // Copies the arguments into the payload and sends; false when there is no target.
    template <class P>
    bool Send(const TypeId& message, P& payload) const {
        Entity* target = Target();
        if (!target) return false;
        payload.args = arguments;
        SendMenuMessage(target, message, payload);
        return true;
    }

    Entity* function = nullptr;
    WString name;
    TextNode arguments;
};

}  // namespace zr
