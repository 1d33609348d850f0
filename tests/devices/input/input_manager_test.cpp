#include "devices/input/input_manager.h"

#include "core/base/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace zr {
namespace {

TEST(KeyNamesTest, NamesAndCodesBothWays) {
    ScriptedInputDevice d;
    EXPECT_EQ(KeyNameTableSize(), 162);
    EXPECT_EQ(d.FindKeyCode(u"zRk_SpAcE"), 57);
    EXPECT_EQ(d.FindKeyCode(u"ZRK_NOPE"), kKeyNone);
    EXPECT_EQ(d.CodesToNames().at(255), u"ZRK_MOUSESTART");
    EXPECT_EQ(d.CodesToNames().at(263), u"ZRK_MOUSEEND");
    EXPECT_EQ(d.CodesToNames().at(269), u"ZRK_MOUSEAXISEND");  // also joystick 0's first button
    EXPECT_EQ(d.FindKeyCode(u"ZRK_MOUSE0"), 255);
}

TEST(KeyNamesTest, DisplayNamesFromLanguageTexts) {
    ScriptedInputDevice d;
    d.SetTextLookup([](int32_t key) { return FormatString("<%d>", key); });
    struct Case {
        int32_t code;
        const char16_t* name;
    };
    const Case cases[] = {
        {-1, u"<32768>"},
        {57, u"<32769> 57"},                     // no platform name for the key
        {256, u"<32771>"},                       // mouse button 1
        {268, u"<32783>"},                       // wheel toward the user
        {270, u"<32784>1 <32791> 2"},            // joystick 1, button 2
        {269 + 144 + 128, u"<32784>2 <32785>"},  // joystick 2, X negative
        {269 + 134, u"<32784>1 <32787>"},
        {269 + 143, u"<32784>1 <32796>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.GetKeyName(c.code), c.name) << c.code;
}

TEST(InputDeviceTest, EdgesAndHeldStates) {
    ScriptedInputDevice d;
    d.Press(30);
    d.Release(30);
    d.Update(0.01f);
    // Pressed and released within one update.
    EXPECT_TRUE(d.WasPressed(30));
    EXPECT_TRUE(d.WasReleased(30));
    EXPECT_FALSE(d.IsDown(30));
    d.Press(31);
    d.Update(0.01f);
    EXPECT_TRUE(d.IsDown(31));
    d.Update(0.01f);
    EXPECT_FALSE(d.WasPressed(31));
    EXPECT_TRUE(d.IsDown(31));
    // Codes beyond every device are never down.
    EXPECT_FALSE(d.IsDown(269 + 144 * 3));
    EXPECT_FALSE(d.WasPressed(-1));
}

TEST(InputDeviceTest, OnlyTheFirstPressOfAnUpdateIsTheLastKey) {
    ScriptedInputDevice d;
    d.Update(0.01f);
    d.Press(30);
    d.Press(31);
    d.Update(0.01f);
    EXPECT_TRUE(d.IsPressedOrHeld(31, 0.2f));  // the frame of its press
    for (int i = 0; i < 30; ++i)
        d.Update(0.01f);
    EXPECT_TRUE(d.IsPressedOrHeld(30, 0.2f));
    EXPECT_FALSE(d.IsPressedOrHeld(31, 0.2f));
}

TEST(InputDeviceTest, KeyRepeat) {
    // Frames of 1/8 s keep the arithmetic exact.
    ScriptedInputDevice d;
    d.Update(0.125f);
    d.Press(57);
    std::vector<int> fired;
    for (int frame = 0; frame < 11; ++frame) {
        d.Update(0.125f);
        if (d.IsPressedRepeat(57, 0.5f, 0.25f)) fired.push_back(frame);
    }
    // The press; then the frame where the held time is 0.5; then every 0.25 s more.
    EXPECT_EQ(fired, (std::vector<int>{0, 4, 6, 8, 10}));
    d.Release(57);
    d.Update(0.125f);
    EXPECT_FALSE(d.IsPressedRepeat(57, 0.5f, 0.25f));
}

TEST(InputDeviceTest, KeyRepeatWithAnIntervalTooSmallToCountEnds) {
    // Whole intervals are taken off the held time at once: subtracting 1e-9 from 2 changes nothing.
    ScriptedInputDevice d;
    d.Update(0.5f);
    d.Press(57);
    d.Update(0.5f);
    d.Update(2.0f);
    EXPECT_TRUE(d.IsPressedRepeat(57, 0.0f, 1e-9f));
    EXPECT_FALSE(d.IsPressedRepeat(57, 0.0f, 0.0f));  // no interval: no repeat
    EXPECT_FALSE(d.IsPressedRepeat(57, std::nanf(""), 0.25f));
    d.Update(0.5f);
    EXPECT_TRUE(d.IsPressedOrHeld(57, 0.25f));  // the held time is still a time
}

TEST(InputDeviceTest, MouseDirectionsAndWheel) {
    ScriptedInputDevice d;
    d.QueueMouseMotion(0, 0, 1);  // one notch toward the user
    d.Update(0.01f);
    EXPECT_TRUE(d.WasPressed(kMouseWheelDown));
    EXPECT_FALSE(d.WasPressed(kMouseWheelUp));
    EXPECT_FALSE(d.IsDown(kMouseWheelDown));  // directions are never held
    d.QueueMouseMotion(-3, 2, 0);
    d.Update(0.01f);
    EXPECT_TRUE(d.WasPressed(kMouseLeft));
    EXPECT_TRUE(d.WasPressed(kMouseDown));
    EXPECT_FLOAT_EQ(d.GetMouseMotion().x, -3.0f);
}

TEST(InputDeviceTest, JoysticksButtonsAndAxes) {
    ScriptedInputDevice d;
    ASSERT_EQ(d.AddJoystick(u"Wheel", 11, 22), 0);
    d.Press(JoystickButtonCode(0, 3));
    d.SetJoystickAxis(0, 0, -0.5f);
    d.SetJoystickAxis(0, 3, 2.0f);  // clamped
    d.Update(0.01f);
    EXPECT_TRUE(d.WasPressed(JoystickButtonCode(0, 3)));
    EXPECT_TRUE(d.IsDown(JoystickButtonCode(0, 3)));
    EXPECT_FLOAT_EQ(d.GetJoystick(0).axes[0], -0.5f);
    EXPECT_FLOAT_EQ(d.GetJoystickAxis(0, 0), 1.0f);  // slider 0
    EXPECT_FLOAT_EQ(d.GetJoystickAxis(1, 0), 0.0f);
    EXPECT_FLOAT_EQ(d.GetJoystick(5).axes[0], 0.0f);
    WString name;
    int32_t product = 0, instance = 0;
    EXPECT_TRUE(d.GetJoystickInfo(0, &name, &product, &instance));
    EXPECT_EQ(name, u"Wheel");
    EXPECT_FALSE(d.GetJoystickInfo(1, &name, &product, &instance));
    EXPECT_FALSE(d.IsDown(JoystickAxisCode(0, 0, false)));  // axis directions are not buttons
    auto effect = d.CreateEffect(3, u"Missing.ffe");
    ASSERT_NE(effect, nullptr);
    effect->Start();  // holds nothing, does nothing
}

TEST(InputDeviceTest, TypedTextGoesToTheNewestTarget) {
    ScriptedInputDevice d;
    TextInput field, console;
    d.AddTextListener(&field);
    d.OnChar(u'a');
    d.OnChar(u'b');
    d.AddTextListener(&console);
    d.OnChar(u'x');
    d.OnChar(8);
    d.OnChar(8);  // nothing left to remove
    d.RemoveTextListener(&console);
    d.OnChar(u'c');
    EXPECT_EQ(field.text, u"abc");
    EXPECT_EQ(field.caret, 3);
    EXPECT_EQ(console.text, u"");
    field.caret = 1;
    d.OnChar(u'Z');
    EXPECT_EQ(field.text, u"aZbc");
    d.AddTextListener(&field);  // listed at most once
    EXPECT_EQ(d.TextListeners().size(), 1u);
}

}  // namespace
}  // namespace zr
