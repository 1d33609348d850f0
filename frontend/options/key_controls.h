// The player's input bindings: one zrKeyControl per action, each with two slots (primary and
// secondary), each slot an input code. The controls are menu functions of the controls page too: a
// button per slot shows the bound input and captures the next input when clicked. Bindings persist
// per input device in the configuration store under "<device>_<item IntName>" and in "Config.cfg".
//
// Input codes (-1 unbound):
//   0 .. 254      keyboard keys
//   255 .. 262    mouse buttons 0 .. 7
//   263 .. 268    mouse movement: axis (code - 263) / 2 (x, y, wheel); even: negative direction
//   269 + 144 j + k   joystick j (0 .. 8): k < 128 buttons; 128 .. 133 the first axis set,
//                 134 .. 143 five further axes; even offsets the negative direction
//
// The controls implement the vehicles' ControlBindings interface through KeyControlBindings.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "frontend/options/option_items.h"
#include "gui/menu/menu_messages.h"
#include "vehicles/control_bindings.h"

namespace zr {

constexpr int32_t kInputCodeCount = 269 + 9 * 144;
constexpr int32_t kFirstMouseMoveCode = 263;
constexpr int32_t kFirstJoystickCode = 269;

// The shared evaluation of an input code (0 .. 1; axis codes by how far they are turned).
float InputCodeValue(int32_t code);

class zrKeyControl : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrKeyControl)
public:
    // bindingName: the registry name ("ForwardKey"); appended to AllKeyControls.
    explicit zrKeyControl(WStringView bindingName);
    ~zrKeyControl() override;
    zrKeyControl(const zrKeyControl&) = delete;
    zrKeyControl& operator=(const zrKeyControl&) = delete;

    virtual void OnInput(void* payload, int32_t size);
    virtual void ForwardUpdate(void* payload, int32_t size);
    virtual void ForwardRender(void* payload, int32_t size);
    virtual void InitItem(void* payload, int32_t size);
    virtual void Enabled(void*, int32_t) {}
    virtual void StartCapture(void* payload, int32_t size);
    virtual void Text(void* payload, int32_t size);

    bool IsKeyDown() const;
    float GetValue() const;
    bool IsActive() const;
    bool IsBound() const { return codes_[0] != -1 || codes_[1] != -1; }
    void LoadBinding(int32_t slot);
    void SetBinding(int32_t slot, int32_t code);
    void ClearDuplicates(int32_t code);

    const WString& BindingName() const { return bindingName_; }
    const WString& SlotName(int32_t slot) const { return names_[slot & 1]; }
    void SetSlotName(int32_t slot, WStringView name) { names_[slot & 1] = WString(name); }
    int32_t Code(int32_t slot) const { return codes_[slot & 1]; }
    int32_t CaptureSlot() const { return captureSlot_; }
    bool IsMenuKey() const { return menuKey_; }
    void SetMenuKey(bool on) { menuKey_ = on; }

private:
    WString bindingName_;
    WString names_[2];
    int32_t captureSlot_ = -1;
    int32_t codes_[2] = {0, 0};
    bool menuKey_ = false;
};

// Every control in construction order.
const std::vector<zrKeyControl*>& AllKeyControls();
// The control registered under a binding name (ignoring case), or null.
zrKeyControl* FindKeyControl(WStringView bindingName);
// The binding names in registration order ("ForwardKey" ... the last of the menu keys).
const std::vector<WString>& KeyControlNames();
// LoadBinding(0) and (1) on every control.
void ReloadAllBindings();

// The slot an item's IntName names: 0 or 1 from its last character; -1 (logged) otherwise.
int32_t SlotOfItemName(WStringView intName);

// A choice of two kept under a configuration key, "0" or "1": a click switches it; its text is the
// language text whose key the item's attribute of the value's name gives ("Digital" / "Analog").
class zrConfigToggle : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrConfigToggle)
public:
    zrConfigToggle(WStringView key, const char16_t* offName, const char16_t* onName);
    void Toggle(void* payload, int32_t size);
    void Text(void* payload, int32_t size);
    // The stored value (0 when absent).
    int32_t Value() const;
    void SetKey(WStringView key) { key_ = WString(key); }
    const WString& Key() const { return key_; }

private:
    WString key_;
    const char16_t* offName_;
    const char16_t* onName_;
};

// Steering type of the input device: "<device>_InputType", "0" digital, "1" analog.
class zrInputType : public zrConfigToggle {
    ZR_ENTITY_CLASS(zrInputType, zrConfigToggle)
public:
    zrInputType() : zrConfigToggle(WString(), u"Digital", u"Analog") {}
    int32_t IsAnalog() const { return Value(); }
};

// The player's gearbox, "ManualGear": "0" automatic, "1" manual (the gear, shift and clutch keys).
class zrGearbox : public zrConfigToggle {
    ZR_ENTITY_CLASS(zrGearbox, zrConfigToggle)
public:
    zrGearbox() : zrConfigToggle(u"ManualGear", u"AutoGear", u"ManualGear") {}
};

// Force-feedback level of the input device: "<device>_FFLevel".
class zrFFLevel : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrFFLevel)
public:
    zrFFLevel();
    void Value(void* payload, int32_t size);
    void ValueChanged(void* payload, int32_t size);
    float GetLevel() const;
    void SetKey(WStringView key) { key_ = WString(key); }
    const WString& Key() const { return key_; }

private:
    WString key_;
};

// Restores the bindings from "Misc\DefaultInput.cfg" (a script of VAR lines).
class zrDefaultInput : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrDefaultInput)
public:
    zrDefaultInput();
    void RestoreDefaults(void* payload, int32_t size);
};

// The input-device list ("InputDevice"): "Keyboard", then one row per joystick. Choosing a device
// stores it and reloads every binding from that device's keys.
class zrInputDevice : public zrConfigFunc {
    ZR_ENTITY_CLASS(zrInputDevice, zrConfigFunc)
public:
    zrInputDevice();
    void SelectionChanged(void* payload, int32_t size) override;
    void UpdateItems(void* payload, int32_t size);
};

// The instances the front-end made (null before start-up).
zrInputType* CurrentInputType();
zrFFLevel* CurrentFFLevel();
void SetInputOptionInstances(zrInputType* type, zrFFLevel* level);
// Rebuilds the zrInputType and zrFFLevel keys from the current InputDevice.
void RebuildDeviceKeys();

// The vehicles' view of the controls.
class KeyControlBindings : public ControlBindings {
public:
    float GetValue(WStringView name) const override;
    bool IsActive(WStringView name) const override;
    bool WasPressed(WStringView name) const override;
    int32_t GetInputType() const override;
    // The stored "InputDevice" (empty before one is chosen).
    WString GetDeviceName() const override;
    bool IsCodeHeld(int32_t code) const override;
    bool WasCodePressed(int32_t code) const override;
    bool WasCodeReleased(int32_t code) const override;
    void GetMouseMovement(float* x, float* y) const override;
    void GetCursor(int32_t* x, int32_t* y) const override;
    void SetCursor(int32_t x, int32_t y) override;
};

}  // namespace zr
