// The key-binding controls: loading and storing per device, duplicates, menu keys, capture, the
// code evaluation, the device list and the vehicles' view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "frontend/options/key_controls.h"
#include "tests/frontend/menus/frontend_fixture.h"

namespace zr::test {
namespace {

// Drives the key-binding controls by menu messages and direct calls, with simulated input where a
// key must be pressed. A control has two slots, and a slot's config key is the device name, an
// underscore and the slot's name, as in Keyboard_Left0. The device and the slot names therefore
// have to be set before bindings are loaded or stored. Results are read back as codes, as stored
// text, or through GetControlBindings(), the view the vehicles use.
class KeyControlsTest : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        ConfigStore().Set(u"InputDevice", u"Keyboard");
    }
    zrKeyControl* Control(const char16_t* name) {
        auto* c = dynamic_cast<zrKeyControl*>(Fn(name));
        EXPECT_NE(c, nullptr);
        return c;
    }
    // zrMenuItemInit from a binding button of the IntName.
    void InitItem(const char16_t* control, const char16_t* intName) {
        // The last character of the IntName picks the slot and the whole name becomes the slot's
        // name: Forward1 is slot 1 of ForwardKey, stored under Keyboard_Forward1. The slot's
        // binding is loaded at the same time.
        MenuItemPayload p;
        p.item = Item(intName);
        SendMenuMessage(Fn(control), msg::zrMenuItemInit, p);
    }
    WString Config(WStringView key) { return ConfigStore().Find(key).GetText(); }
};

TEST_F(KeyControlsTest, EveryBindingNameHasAControlAndTheMenuKeysAreMarked) {
    // Fifteen actions, seven gears, the clutch and twelve menu keys.
    EXPECT_EQ(KeyControlNames().size(), 35u);
    EXPECT_EQ(AllKeyControls().size(), 35u);
    EXPECT_EQ(Control(u"LeftKey")->BindingName(), u"LeftKey");
    EXPECT_FALSE(Control(u"Clutch")->IsMenuKey());
    EXPECT_TRUE(Control(u"MenuKeys[11]")->IsMenuKey());
    EXPECT_EQ(GetControlBindings() != nullptr, true);
}

TEST_F(KeyControlsTest, BindingsLoadFromTheDevicesKeysByNameOrNumber) {
    // A stored binding may be a key name or a number: ZRK_UP gives code 200, the text 17 gives 17.
    // Both entries must be stored before InitItem, which loads them.
    ConfigStore().Set(u"Keyboard_Forward0", u"ZRK_UP");
    ConfigStore().Set(u"Keyboard_Forward1", u"17");
    InitItem(u"ForwardKey", u"Forward0");
    InitItem(u"ForwardKey", u"Forward1");
    zrKeyControl* c = Control(u"ForwardKey");
    EXPECT_EQ(c->Code(0), 200);
    EXPECT_EQ(c->Code(1), 17);
    ConfigStore().Set(u"Keyboard_Forward1", u"nonsense");
    // LoadBinding reads the slot's entry again. Text it cannot use replaces the old 17 by -1
    // instead of leaving it in place.
    c->LoadBinding(1);
    EXPECT_EQ(c->Code(1), -1) << "neither a key name nor a nonzero number";
    ConfigStore().Remove(u"Keyboard_Forward1");
    c->LoadBinding(1);
    EXPECT_EQ(c->Code(1), -1);
    // Slot 0 still holds 200, and one bound slot is enough.
    EXPECT_TRUE(c->IsBound());
}

TEST_F(KeyControlsTest, BindingAKeyClearsItFromOtherControlsButNotFromMenuKeys) {
    // The slots need their names first, since SetBinding stores under them and a slot it clears is
    // written back as well.
    InitItem(u"LeftKey", u"Left0");
    InitItem(u"RightKey", u"Right0");
    InitItem(u"RightKey", u"Right1");
    InitItem(u"MenuKeys[0]", u"MenuUp0");
    zrKeyControl* left = Control(u"LeftKey");
    zrKeyControl* right = Control(u"RightKey");
    zrKeyControl* menu = Control(u"MenuKeys[0]");
    // RightKey takes 30 first, so that the menu key and then LeftKey each meet a duplicate: the
    // menu key leaves it alone, LeftKey clears it.
    right->SetBinding(1, 30);
    menu->SetBinding(0, 30);
    EXPECT_EQ(right->Code(1), 30) << "a menu key clears nothing";
    left->SetBinding(0, 30);
    EXPECT_EQ(left->Code(0), 30);
    EXPECT_EQ(right->Code(1), -1);
    // A cleared slot is stored as -1, so loading the bindings again finds it unbound too.
    EXPECT_EQ(Config(u"Keyboard_Right1"), u"-1");
    EXPECT_EQ(menu->Code(0), 30) << "menu keys are not cleared";
    EXPECT_EQ(Config(u"Keyboard_Left0"), u"ZRK_A");
    // The same key in the other slot of one control moves it there.
    right->SetBinding(0, 31);
    right->SetBinding(1, 31);
    EXPECT_EQ(right->Code(0), -1);
    EXPECT_EQ(right->Code(1), 31);
    EXPECT_NE(ConfigFile().find("VAR Keyboard_Right1 ZRK_S\r\n"), std::string::npos);
}

TEST_F(KeyControlsTest, ClickingCapturesTheNextInputAndStoresItUnderTheDeviceKey) {
    InitItem(u"BoostKey", u"Boost0");
    zrKeyControl* boost = Control(u"BoostKey");
    InitItem(u"HornKey", u"Horn0");
    Control(u"HornKey")->SetBinding(0, 46);
    // The list starts with the page alone. A click makes the control add itself at the end, and it
    // stays there until a key is captured.
    OpenItemList list{Item(u"page")};
    MenuItemListPayload click;
    click.list = &list;
    click.item = Item(u"Boost0");
    SendMenuMessage(boost, msg::zrMenuClicked, click);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.back(), boost);
    EXPECT_EQ(boost->CaptureSlot(), 0);
    MenuTextPayload text;
    text.item = Item(u"Boost0");
    text.text = u"unchanged";
    SendMenuMessage(boost, msg::zrMenuText, text);
    EXPECT_EQ(text.text, u"unchanged") << "the captured button shows no key name";

    MenuInputPayload input;
    input.list = &list;
    engine.Step();
    SendMenuMessage(boost, msg::zrGameMenuInput, input);
    EXPECT_EQ(list.size(), 2u) << "no input: still waiting";
    engine.input.Press(46);
    engine.Step();
    SendMenuMessage(boost, msg::zrGameMenuInput, input);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(boost->CaptureSlot(), -1);
    EXPECT_EQ(boost->Code(0), 46);
    // A captured key has the same effects as SetBinding: code 46 is stored by its name, and the
    // slot of HornKey that held it becomes -1, both in memory and in the options file.
    EXPECT_EQ(Config(u"Keyboard_Boost0"), u"ZRK_C");
    EXPECT_EQ(Control(u"HornKey")->Code(0), -1) << "the key left the other control";
    EXPECT_NE(ConfigFile().find("VAR Keyboard_Horn0 -1\r\n"), std::string::npos);
}

TEST_F(KeyControlsTest, ItemsWhoseNameDoesNotEndInASlotAreIgnored) {
    zrKeyControl* c = Control(u"HornKey");
    // Named by no page yet (the controls page names every control's slots).
    c->SetSlotName(0, u"");
    c->SetSlotName(1, u"");
    // Horn ends in neither 0 nor 1, so no slot can be chosen: both names stay empty and a log line
    // tells of it.
    InitItem(u"HornKey", u"Horn");
    EXPECT_TRUE(c->SlotName(0).empty());
    EXPECT_TRUE(c->SlotName(1).empty());
    EXPECT_TRUE(log.Contains("does not end in 0 or 1"));
    OpenItemList list;
    MenuItemListPayload click;
    click.list = &list;
    // Ending in a digit is not enough: there is no slot 2, so the click adds nothing to the list
    // and starts no capture.
    click.item = Item(u"Horn2");
    SendMenuMessage(c, msg::zrMenuClicked, click);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(c->CaptureSlot(), -1);
}

TEST_F(KeyControlsTest, SwitchingTheDeviceReloadsEveryBindingFromItsKeys) {
    // The reload after the switch joins these slot names to the new device's name, so Forward0 is
    // then read from Pad_One_Forward0.
    InitItem(u"ForwardKey", u"Forward0");
    InitItem(u"ForwardKey", u"Forward1");
    Control(u"ForwardKey")->SetBinding(0, 200);
    ConfigStore().Set(u"Pad_One_Forward0", u"300");
    MenuSelectionPayload p;
    p.owner = Item(u"InputDevice");
    p.selected = Item(u"Pad_One");
    SendMenuMessage(Fn(u"zrInputDevice"), msg::zrMenuItemSelectionChanged, p);
    EXPECT_EQ(Config(u"InputDevice"), u"Pad_One");
    EXPECT_EQ(Control(u"ForwardKey")->Code(0), 300);
    EXPECT_EQ(Control(u"ForwardKey")->Code(1), -1) << "never stored for this device";
    EXPECT_EQ(CurrentInputType()->Key(), u"Pad_One_InputType");
    EXPECT_EQ(CurrentFFLevel()->Key(), u"Pad_One_FFLevel");
    // Vehicles find the device's settings through the bindings' device name.
    ASSERT_NE(GetControlBindings(), nullptr);
    EXPECT_EQ(GetControlBindings()->GetDeviceName(), u"Pad_One");
    EXPECT_EQ(GetControlBindings()->GetDeviceName() + u"_FFLevel", CurrentFFLevel()->Key());
    // The steering type toggles and names its text by the binding's language keys.
    MenuItemListPayload click;
    // No input type is stored for Pad_One yet, which counts as 0, so the first click gives 1 and
    // the second returns to 0.
    SendMenuMessage(Fn(u"zrInputType"), msg::zrMenuClicked, click);
    EXPECT_EQ(Config(u"Pad_One_InputType"), u"1");
    EXPECT_EQ(GetControlBindings()->GetInputType(), 1);
    SendMenuMessage(Fn(u"zrInputType"), msg::zrMenuClicked, click);
    EXPECT_EQ(GetControlBindings()->GetInputType(), 0);
}

TEST_F(KeyControlsTest, TheDeviceListShowsTheKeyboardFirst) {
    Page("Options_Controls_ListBoxTemplate.zrMenu", "<zrTextButton><Size x=\"100\" y=\"20\"/></zrTextButton>");
    zrGameMenuItem* owner = Item(u"InputDevice");
    MenuItemVector rows;
    MenuUpdateItemsPayload p;
    p.owner = owner;
    p.rows = &rows;
    SendMenuMessage(Fn(u"zrInputDevice"), msg::zrMenuItemUpdateItems, p);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->GetIntName(), u"Keyboard");
    SendMenuMessage(Fn(u"zrInputDevice"), msg::zrMenuItemUpdateItems, p);
    EXPECT_EQ(rows.size(), 1u) << "built once";
    for (zrGameMenuItem* r : rows) ReleaseMenuItem(r);
}

TEST_F(KeyControlsTest, CodesEvaluateKeysAndMouseDirections) {
    // An unbound slot's -1 reads as 0, so a slot's code can be evaluated without testing it first.
    EXPECT_FLOAT_EQ(InputCodeValue(-1), 0.0f);
    engine.input.Press(200);
    engine.Step();
    EXPECT_FLOAT_EQ(InputCodeValue(200), 1.0f);
    InitItem(u"ForwardKey", u"Forward0");
    InitItem(u"ForwardKey", u"Forward1");
    Control(u"ForwardKey")->SetBinding(0, 200);
    // With slot 1 unbound, the value read by control name can only come from key 200 in slot 0.
    Control(u"ForwardKey")->SetBinding(1, -1);
    EXPECT_FLOAT_EQ(GetControlBindings()->GetValue(u"ForwardKey"), 1.0f);
    EXPECT_TRUE(GetControlBindings()->IsActive(u"ForwardKey"));
    EXPECT_FLOAT_EQ(GetControlBindings()->GetValue(u"NoSuchKey"), 0.0f);
    engine.input.Release(200);
    engine.input.QueueMouseMotion(-10.0f, 0.0f, 0.0f);
    engine.Step();
    // The two directions of an axis have codes of their own. The motion of -10 gives -2 after
    // scaling, which reads as 1 on 263 once clamped, while the opposite direction, 264, stays at
    // 0.
    EXPECT_FLOAT_EQ(InputCodeValue(263), 1.0f) << "10 x 0.2 clamped";
    EXPECT_FLOAT_EQ(InputCodeValue(264), 0.0f);
    // The sum is 1551, a code for a joystick that is not present. It reads as 0, so a binding to
    // an absent device simply gives no input.
    EXPECT_FLOAT_EQ(InputCodeValue(269 + 144 * 8 + 130), 0.0f) << "no such joystick";
}

TEST_F(KeyControlsTest, TheVehiclesViewReadsReleasesAndTheCursor) {
    ControlBindings* keys = GetControlBindings();
    ASSERT_NE(keys, nullptr);
    engine.input.Press(256);
    engine.Step();
    EXPECT_TRUE(keys->IsCodeHeld(256));
    EXPECT_FALSE(keys->WasCodeReleased(256));
    engine.input.Release(256);
    // The release shows after this step and is gone after the next one, so a reader that skips an
    // update misses it.
    engine.Step();
    EXPECT_FALSE(keys->IsCodeHeld(256));
    EXPECT_TRUE(keys->WasCodeReleased(256)) << "released since the last update";
    engine.Step();
    EXPECT_FALSE(keys->WasCodeReleased(256)) << "one update only";
    EXPECT_FALSE(keys->WasCodeReleased(-1));
    keys->SetCursor(120, 80);
    int32_t x = 0, y = 0;
    keys->GetCursor(&x, &y);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 80);
}

// The options as the shipped start-up script leaves them: the shipped keyboard defaults
// (Misc\DefaultInput.cfg of the assembled data, its VAR lines as the VAR command stores them), then
// the player's own options file, which moved Forward's first key.
class KeyControlsAtStartUpTest : public KeyControlsTest {
protected:
    // Fills the options before the controls load them, since the test below sends no
    // zrMenuItemInit. The player's entry is set after the file's lines, because a later Set
    // replaces an earlier one of the same key.
    void BeforeStartUp() override {
        const char* data = std::getenv("ZR_TEST_DATA");
        ASSERT_NE(data, nullptr) << "the assembled demo data is missing";
        std::ifstream in(std::string(data) + "/Misc/DefaultInput.cfg", std::ios::binary);
        ASSERT_TRUE(in.good()) << "the shipped Misc/DefaultInput.cfg is missing";
        std::string line;
        int vars = 0;
        while (std::getline(in, line)) {
            // The file is opened as binary, so a line ending in CR LF keeps its CR after getline;
            // left on, it would become part of the stored value.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("VAR ", 0) != 0) continue;
            const std::string rest = line.substr(4);
            // The rest of the line splits at its first blank: from "VAR Keyboard_Left0 ZRK_A" the
            // key is Keyboard_Left0 and the value ZRK_A. With no such blank, all of it is the key
            // and the value is empty.
            const size_t blank = rest.find(' ');
            ConfigStore().Set(FromUtf8(rest.substr(0, blank)),
                              FromUtf8(blank == std::string::npos ? std::string() : rest.substr(blank + 1)));
            ++vars;
        }
        EXPECT_GT(vars, 10) << "the shipped defaults hold the keyboard's bindings";
        ConfigStore().Set(u"Keyboard_Forward0", u"ZRK_I");
    }
};

TEST_F(KeyControlsAtStartUpTest, EveryBindingIsLoadedAtStartUpWithoutTheControlsPageShown) {
    // With no page shown, the slot names and codes cannot have come from a page's buttons.
    EXPECT_EQ(GetCurrentMenu(), nullptr) << "no page was shown";
    struct Case {
        const char16_t* control;
        int32_t slot;
        int32_t code;
    };
    // Slot 0 of ForwardKey is the player's ZRK_I, code 23; the other codes come from the shipped
    // file, with -1 for a slot that is left unbound.
    const Case cases[] = {
        {u"ForwardKey", 0, 23},  {u"ForwardKey", 1, 17},    {u"ReverseKey", 0, 208},
        {u"ReverseKey", 1, 31},  {u"LeftKey", 0, 203},      {u"LeftKey", 1, 30},
        {u"RightKey", 0, 205},   {u"RightKey", 1, 32},      {u"HandBrakeKey", 0, 57},
        {u"HandBrakeKey", 1, -1}, {u"BoostKey", 0, 42},     {u"ChangeCameraKey", 0, 46},
        {u"RespawnKey", 0, 19},  {u"RespawnKey", 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Control(c.control)->Code(c.slot), c.code) << ToUtf8(c.control) << " slot " << c.slot;
    // What a vehicle reads for Forward follows the key the player chose.
    engine.input.Press(23);
    engine.Step();
    EXPECT_FLOAT_EQ(GetControlBindings()->GetValue(u"ForwardKey"), 1.0f);
}

}  // namespace
}  // namespace zr::test
