/*
 * Binds game actions to keys, mouse movement and joystick axes, and keeps those bindings and the
 * related input options in the configuration. Each zrKeyControl registers itself in a shared list
 * and holds two codes, one per slot, cached from entries named after the current input device. A
 * click on a binding puts the control on top of the open menu items, where it waits for the next
 * active input. Whenever the device changes, the bindings must be reloaded and the option keys
 * rebuilt. KeyControlBindings offers the same controls to other code by name.
 */
#include "frontend/options/key_controls.h"

#include <algorithm>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "devices/input/input_manager.h"
#include "frontend/options/menu_rows.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_services.h"

namespace zr {

namespace {

// Holds plain pointers in the order of construction. The constructor adds and the destructor
// removes, so no entry outlives its control.
std::vector<zrKeyControl*>& Controls() {
    static std::vector<zrKeyControl*> list;
    return list;
}

// Not owned here; either may be null, and users test for that.
struct InputInstances {
    zrInputType* type = nullptr;
    zrFFLevel* level = nullptr;
};
InputInstances& Instances() {
    static InputInstances i;
    return i;
}

WString CurrentDevice() {
    const TextValue& v = ConfigStore().Find(u"InputDevice");
    return v.IsPresent() ? v.GetText() : WString();
}

// Bindings are kept per device: with InputDevice "Keyboard" the item "ForwardKey0" is stored as
// "Keyboard_ForwardKey0". Without a device the key starts with the underscore.
WString BindingKey(WStringView itemName) {
    return FormatString("%s_%s", CurrentDevice(), itemName);
}

float Clamp1(float v) {
    return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
}

// Splits a signed axis into two one-sided inputs that are never negative: -0.6 gives 0.6 for the
// negative side and 0 for the positive one.
float Directional(float v, bool positive) {
    if (positive) return v > 0.0f ? v : 0.0f;
    return v < 0.0f ? -v : 0.0f;
}

}  // namespace

// Maps a code to a strength from 0 to 1. Unbound codes (below 0) and a missing input manager give
// 0, and anything reported as down gives 1 before the axes are looked at.
float InputCodeValue(int32_t code) {
    if (code < 0) return 0.0f;
    InputManager* input = MenuInput();
    if (!input) return 0.0f;
    if (code < kInputCodeCount && input->IsDown(code)) return 1.0f;
    if (code >= kFirstMouseMoveCode && code < kFirstJoystickCode) {
        const MouseMotion m = input->GetMouseMotion();
        // Each axis has two codes, the even offset for the negative direction and the odd one for
        // the positive: offset 3 is axis 1 (y), positive.
        const int axis = (code - kFirstMouseMoveCode) / 2;
        const float raw = axis == 0 ? m.x : axis == 1 ? m.y : m.wheel;
        // A movement of 5 or more counts as full strength; 3 gives 0.6.
        return Directional(Clamp1(raw * 0.2f), (code - kFirstMouseMoveCode) % 2 == 1);
    }
    if (code >= kFirstJoystickCode && code < kInputCodeCount) {
        // Each joystick has a block of 144 codes. Below 128 only the down test above applies; 128
        // to 133 are three axes and 134 to 143 five more, two codes each. Offset 275 is joystick
        // 1, k = 131: axis (131 - 128) / 2 = 1, positive because k is odd.
        const int j = (code - kFirstJoystickCode) / 144;
        const int k = (code - kFirstJoystickCode) % 144;
        // A binding may name a joystick that is not plugged in; it then reads as 0.
        if (j >= input->GetJoystickCount() || k < 128) return 0.0f;
        float v = 0.0f;
        if (k < 134)
            v = input->GetJoystick(j).axes[(k - 128) / 2];
        else
            v = input->GetJoystickAxis(j, (k - 134) / 2);
        return Directional(v, k % 2 == 1);
    }
    return 0.0f;
}

// The last character of the item's name picks the slot, so "ForwardKey1" gives 1. Callers must
// test for -1 before they use it as an index.
int32_t SlotOfItemName(WStringView intName) {
    if (!intName.empty() && (intName.back() == u'0' || intName.back() == u'1')) return intName.back() - u'0';
    LogMessage("Key binding item ^1%s^7 does not end in 0 or 1 and is ignored", intName);
    return -1;
}

const std::vector<zrKeyControl*>& AllKeyControls() {
    return Controls();
}

// Case is ignored and the first match in order of construction wins; null when there is none.
zrKeyControl* FindKeyControl(WStringView bindingName) {
    for (zrKeyControl* c : Controls())
        if (WideEqualsNoCase(c->BindingName(), bindingName)) return c;
    return nullptr;
}

// Built once, on the first call: 15 fixed names, GearKeys[0] to [6], Clutch and MenuKeys[0] to
// [11], 35 in all.
const std::vector<WString>& KeyControlNames() {
    static const std::vector<WString> names = [] {
        std::vector<WString> n = {u"ForwardKey",     u"ReverseKey",      u"LeftKey",        u"RightKey",
                                  u"HandBrakeKey",   u"ShiftUpKey",      u"ShiftDownKey",   u"BoostKey",
                                  u"HornKey",        u"ToggleLightsKey", u"ChangeCameraKey", u"LookBackKey",
                                  u"PrevTrackKey",   u"NextTrackKey",    u"RespawnKey"};
        for (int i = 0; i < 7; ++i) n.push_back(FormatString("GearKeys[%d]", i));
        n.push_back(u"Clutch");
        for (int i = 0; i < 12; ++i) n.push_back(FormatString("MenuKeys[%d]", i));
        return n;
    }();
    return names;
}

// The controls cache their codes, so this must follow every change of the device or of the stored
// bindings; otherwise they keep answering with the old keys.
void ReloadAllBindings() {
    for (zrKeyControl* c : Controls()) {
        c->LoadBinding(0);
        c->LoadBinding(1);
    }
}

// ---- zrKeyControl ------------------------------------------------------------------------------------

zrKeyControl::zrKeyControl(WStringView bindingName) : bindingName_(bindingName) {
    ZR_HANDLE_MESSAGE(msg::zrGameMenuInput, OnInput);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, ForwardUpdate);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuRender, ForwardRender);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInit, InitItem);
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, Enabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, StartCapture);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, Text);
    Controls().push_back(this);
}

// Without this, loops over the list would follow a pointer to a destroyed control.
zrKeyControl::~zrKeyControl() {
    auto& list = Controls();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// One control serves two menu items, one per slot. The item's name is kept because the
// configuration key is built from it later, when no item is at hand.
void zrKeyControl::InitItem(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemPayload>(payload, size);
    if (!p || !p->item) return;
    const int32_t slot = SlotOfItemName(p->item->GetIntName());
    if (slot < 0) return;
    names_[slot] = p->item->GetIntName();
    LoadBinding(slot);
}

void zrKeyControl::Text(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (!p || !p->item) return;
    const int32_t slot = SlotOfItemName(p->item->GetIntName());
    // The slot being captured keeps the text it came with, so the old key's name is not shown
    // while a new one is awaited.
    if (slot < 0 || slot == captureSlot_) return;
    InputManager* input = MenuInput();
    p->text = input ? input->GetKeyName(codes_[slot]) : WString();
}

// Putting itself on the end of the open items is what brings the input to this control; OnInput
// takes it off again.
void zrKeyControl::StartCapture(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (!p || !p->item || !p->list) return;
    const int32_t slot = SlotOfItemName(p->item->GetIntName());
    if (slot < 0) return;
    captureSlot_ = slot;
    names_[slot] = p->item->GetIntName();
    p->list->push_back(this);
}

namespace {

// While a control captures, it lies over the page that opened it. Passing the message on to the
// item directly below keeps that page updated and drawn.
template <class P>
void ForwardBelow(Entity* self, const TypeId& message, void* payload, int32_t size) {
    auto* p = PayloadAs<P>(payload, size);
    if (!p || !p->list) return;
    const OpenItemList& list = *p->list;
    // Starts at 1 because the item at index 0 has nothing below it. A control that is not in the
    // list forwards nothing.
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i] == self) {
            if (list[i - 1]) list[i - 1]->HandleMessage(message.Hash(), payload, size, 0);
            return;
        }
}

}  // namespace

void zrKeyControl::ForwardUpdate(void* payload, int32_t size) {
    ForwardBelow<MenuUpdatePayload>(this, msg::zrGameMenuUpdate, payload, size);
}

void zrKeyControl::ForwardRender(void* payload, int32_t size) {
    ForwardBelow<MenuRenderPayload>(this, msg::zrGameMenuRender, payload, size);
}

// Does nothing unless a capture is under way. The codes are tried in rising order, so the lowest
// active one wins. No code is reserved for giving up: the capture ends only when something is
// bound.
void zrKeyControl::OnInput(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInputPayload>(payload, size);
    InputManager* input = MenuInput();
    if (!p || !input || captureSlot_ < 0) return;
    for (int32_t code = 0; code < kInputCodeCount; ++code) {
        // Keys and buttons below the mouse movement codes need a fresh press, so one that is
        // merely held is not taken. The others must pass half strength, which keeps small drifts
        // out: a mouse movement of 2 gives 0.4 and is ignored, 3 gives 0.6 and is taken.
        const bool active = code < kFirstMouseMoveCode ? input->WasPressed(code) : InputCodeValue(code) > 0.5f;
        if (!active) continue;
        SetBinding(captureSlot_, code);
        // Relies on this control still being the last entry, as StartCapture left it.
        if (p->list && !p->list->empty()) p->list->pop_back();
        captureSlot_ = -1;
        return;
    }
}

// Despite the name this asks for a new press, not for a held key; GetValue and IsActive tell about
// holding.
bool zrKeyControl::IsKeyDown() const {
    InputManager* input = MenuInput();
    if (!input) return false;
    for (int32_t code : codes_)
        if (code != -1 && input->WasPressed(code)) return true;
    return false;
}

// The slots are added, so the sum reaches 2.0 when both are fully active. An unbound slot adds 0.
float zrKeyControl::GetValue() const {
    return InputCodeValue(codes_[0]) + InputCodeValue(codes_[1]);
}

// Each slot is tested on its own: two slots at 0.03 stay inactive although their sum is above the
// threshold.
bool zrKeyControl::IsActive() const {
    return InputCodeValue(codes_[0]) >= 0.05f || InputCodeValue(codes_[1]) >= 0.05f;
}

void zrKeyControl::LoadBinding(int32_t slot) {
    // Keeps the index within the two slots whatever the caller passes.
    slot &= 1;
    const TextValue& v = ConfigStore().Find(BindingKey(names_[slot]));
    const WString value = v.IsPresent() ? v.GetText() : WString();
    InputManager* input = MenuInput();
    // Without an input manager an empty table stands in; the const reference keeps that temporary
    // alive to the end of the function.
    const auto& table = input ? input->NamesToCodes() : std::map<WString, int32_t, LessNoCase>();
    // Names are tried before numbers, so a stored text that is both counts as the key's name.
    auto it = value.empty() ? table.end() : table.find(value);
    if (it != table.end()) {
        codes_[slot] = it->second;
    } else if (value.empty()) {
        codes_[slot] = -1;
    } else {
        const int32_t code = TextValue::ToInt(value);
        // A number of 0 counts as unbound, while the "-1" that SetBinding writes for a cleared
        // slot comes back as -1.
        codes_[slot] = code == 0 ? -1 : code;
    }
}

void zrKeyControl::SetBinding(int32_t slot, int32_t code) {
    slot &= 1;
    // Must run before the code is stored, or this slot's new binding would be cleared as a
    // duplicate too. Clearing calls SetBinding with -1, which skips this step, so the recursion
    // ends there.
    if (code != -1) ClearDuplicates(code);
    codes_[slot] = code;
    WString text;
    InputManager* input = MenuInput();
    if (input && code != -1) {
        auto it = input->CodesToNames().find(code);
        if (it != input->CodesToNames().end()) text = it->second;
    }
    // Codes without a name, and -1, are stored as numbers, which LoadBinding can read back.
    if (text.empty()) text = FormatString("%d", code);
    ConfigStore().Set(BindingKey(names_[slot]), text);
    SaveOptionsFile();
}

// Menu keys stand apart: binding one clears nothing, and binding another key leaves them alone.
// The control's own other slot is cleared as well, so one code never fills both.
void zrKeyControl::ClearDuplicates(int32_t code) {
    if (menuKey_) return;
    for (zrKeyControl* c : Controls()) {
        if (c->menuKey_) continue;
        if (c->codes_[0] == code) c->SetBinding(0, -1);
        if (c->codes_[1] == code) c->SetBinding(1, -1);
    }
}

// ---- input type, force feedback, defaults ---------------------------------------------------------------

zrInputType* CurrentInputType() {
    return Instances().type;
}
zrFFLevel* CurrentFFLevel() {
    return Instances().level;
}
void SetInputOptionInstances(zrInputType* type, zrFFLevel* level) {
    Instances().type = type;
    Instances().level = level;
}

// The input type and the force feedback level are stored per device, for example as
// "Keyboard_InputType". Without this call after a device change they would go on using the former
// device's entries.
void RebuildDeviceKeys() {
    const WString device = CurrentDevice();
    if (Instances().type) Instances().type->SetKey(FormatString("%s_InputType", device));
    if (Instances().level) Instances().level->SetKey(FormatString("%s_FFLevel", device));
}

zrConfigToggle::zrConfigToggle(WStringView key, const char16_t* offName, const char16_t* onName)
    : key_(key), offName_(offName), onName_(onName) {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Toggle);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, Text);
}

void zrConfigToggle::Toggle(void*, int32_t) {
    // Any value other than 0 counts as on and is turned to 0.
    ConfigStore().Set(key_, Value() == 0 ? u"1" : u"0");
    SaveOptionsFile();
}

void zrConfigToggle::Text(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (!p) return;
    // The names select an argument of the menu item that holds the number of the language text to
    // show; without a number it is 0.
    p->text = MenuLanguageText(p->args.Find(Value() != 0 ? onName_ : offName_).GetInt(0));
}

int32_t zrConfigToggle::Value() const {
    return ConfigStore().Find(key_).GetInt(0);
}

zrFFLevel::zrFFLevel() {
    ZR_HANDLE_MESSAGE(msg::zrMenuValue, Value);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemValueChanged, ValueChanged);
}

void zrFFLevel::Value(void* payload, int32_t size) {
    // Read from the configuration each time, so a new key from RebuildDeviceKeys takes effect
    // without further work.
    if (auto* p = PayloadAs<MenuValuePayload>(payload, size)) p->value = GetLevel();
}

void zrFFLevel::ValueChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuValueChangedPayload>(payload, size);
    if (!p) return;
    // Stored with six decimals: 0.75 becomes "0.750000".
    ConfigStore().Set(key_, FormatString("%f", p->value));
    SaveOptionsFile();
}

float zrFFLevel::GetLevel() const {
    return ConfigStore().Find(key_).GetFloat(0.0f);
}

zrDefaultInput::zrDefaultInput() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, RestoreDefaults);
}

// The script runs to its end first, because the reload reads what it has stored. Without an engine
// only the script is left out; the bindings are still reloaded and the options saved.
void zrDefaultInput::RestoreDefaults(void*, int32_t) {
    if (zrEngine* engine = OptionsEngine()) {
        CommandQueue queue(*engine);
        queue.LoadFile(u"Misc\\DefaultInput.cfg");
        queue.Execute();
    } else {
        LogMessage("zrDefaultInput: no engine runs the default input script");
    }
    ReloadAllBindings();
    RebuildDeviceKeys();
    SaveOptionsFile();
}

// ---- the device list ---------------------------------------------------------------------------------------

zrInputDevice::zrInputDevice() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}

void zrInputDevice::SelectionChanged(void* payload, int32_t size) {
    // The selection must be stored first: both calls below read the current device from the
    // configuration.
    StoreSelection(payload, size);
    ReloadAllBindings();
    RebuildDeviceKeys();
}

void zrInputDevice::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    // Fills the list only while it is empty, so a repeated message adds no second set of rows.
    if (!p || !p->rows || !p->rows->empty()) return;
    const WString templ = u"Options_Controls_ListBoxTemplate.zrMenu";
    if (!AppendTemplateRow(*p, templ, u"Keyboard", MenuLanguageText(1330020), 20.0f)) return;
    InputManager* input = MenuInput();
    const int32_t count = input ? input->GetJoystickCount() : 0;
    for (int32_t j = 0; j < count; ++j) {
        WString name;
        int32_t product = 0, instance = 0;
        input->GetJoystickInfo(j, &name, &product, &instance);
        WString key = name;
        // The key has underscores for spaces, so "Game Pad" becomes "Game_Pad", while the row
        // shows the name unchanged.
        std::replace(key.begin(), key.end(), u' ', u'_');
        if (!AppendTemplateRow(*p, templ, key, name, 20.0f)) return;
    }
}

// ---- the vehicles' view ---------------------------------------------------------------------------------------

float KeyControlBindings::GetValue(WStringView name) const {
    // An unknown name is no error: it reads as 0 here and as false in the two methods below.
    const zrKeyControl* c = FindKeyControl(name);
    return c ? c->GetValue() : 0.0f;
}

bool KeyControlBindings::IsActive(WStringView name) const {
    const zrKeyControl* c = FindKeyControl(name);
    return c && c->IsActive();
}

bool KeyControlBindings::WasPressed(WStringView name) const {
    const zrKeyControl* c = FindKeyControl(name);
    // IsKeyDown reports new presses, which is what this method's name promises.
    return c && c->IsKeyDown();
}

int32_t KeyControlBindings::GetInputType() const {
    // Without a registered input type the answer is 0, the same as for one that is not analog.
    return CurrentInputType() ? CurrentInputType()->IsAnalog() : 0;
}

WString KeyControlBindings::GetDeviceName() const {
    return CurrentDevice();
}

bool KeyControlBindings::IsCodeHeld(int32_t code) const {
    InputManager* input = MenuInput();
    // Unbound codes are -1, so the sign is tested before the input manager is asked; the next two
    // methods do the same.
    return input && code >= 0 && input->IsDown(code);
}

bool KeyControlBindings::WasCodePressed(int32_t code) const {
    InputManager* input = MenuInput();
    return input && code >= 0 && input->WasPressed(code);
}

bool KeyControlBindings::WasCodeReleased(int32_t code) const {
    InputManager* input = MenuInput();
    return input && code >= 0 && input->WasReleased(code);
}

// Both pointers are written without a test, so neither may be null. Without an input manager they
// get the default position.
void KeyControlBindings::GetCursor(int32_t* x, int32_t* y) const {
    InputManager* input = MenuInput();
    const CursorPosition c = input ? input->GetCursorPosition() : CursorPosition();
    *x = c.x;
    *y = c.y;
}

void KeyControlBindings::SetCursor(int32_t x, int32_t y) {
    if (InputManager* input = MenuInput()) input->SetCursorPosition(x, y);
}

void KeyControlBindings::GetMouseMovement(float* x, float* y) const {
    InputManager* input = MenuInput();
    // The raw movement, without the 0.2 factor and the clamping of InputCodeValue.
    const MouseMotion m = input ? input->GetMouseMotion() : MouseMotion();
    *x = m.x;
    *y = m.y;
}

}  // namespace zr
