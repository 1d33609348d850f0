/*
 * Feeds the SDL input device with events pushed into SDL's queue and with virtual joysticks, and
 * checks the key codes, cursor, joystick states and effects that come out. A test pushes its
 * events, lets a frame pass and only then asks, because a press or release shows for a single
 * update. The init tests do without the fixture and pump the window and update the device
 * themselves, in that order. The force feedback tests read effect files from a temporary directory
 * and watch either fake motors or the rumble sent to a virtual pad.
 */
#include "devices/input/sdl_input_device.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "devices/input/sdl_scancodes.h"
#include "tests/devices/input/fake_motors.h"
#include "tests/devices/input/sdl_input_fixture.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

using test::FakeMotors;
using test::PushKey;
using test::PushMotion;
using test::PushMouseButton;
using test::PushWheel;
using test::PushWindowEvent;
using test::VirtualJoystick;

// ---- the scancode table ---------------------------------------------------------------------------

TEST(SdlScancodeTableTest, ExtendedKeysKeepTheirCodes) {
    struct Case {
        SDL_Scancode sdl;
        int32_t code;
    };
    // An extended key lies 128 above the key whose low byte it shares: right Ctrl is 29 + 128 =
    // 157, keypad Enter 28 + 128 = 156, keypad divide 53 + 128 = 181.
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 1},        {SDL_SCANCODE_GRAVE, 41},        {SDL_SCANCODE_A, 30},
        {SDL_SCANCODE_LCTRL, 29},        {SDL_SCANCODE_RCTRL, 157},       {SDL_SCANCODE_LALT, 56},
        {SDL_SCANCODE_RALT, 184},        {SDL_SCANCODE_UP, 200},          {SDL_SCANCODE_LEFT, 203},
        {SDL_SCANCODE_RIGHT, 205},       {SDL_SCANCODE_DOWN, 208},        {SDL_SCANCODE_HOME, 199},
        {SDL_SCANCODE_END, 207},         {SDL_SCANCODE_PAGEUP, 201},      {SDL_SCANCODE_PAGEDOWN, 209},
        {SDL_SCANCODE_INSERT, 210},      {SDL_SCANCODE_DELETE, 211},      {SDL_SCANCODE_KP_ENTER, 156},
        {SDL_SCANCODE_RETURN, 28},       {SDL_SCANCODE_KP_DIVIDE, 181},   {SDL_SCANCODE_SLASH, 53},
        {SDL_SCANCODE_KP_MULTIPLY, 55},  {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_PAUSE, 197},
        {SDL_SCANCODE_NUMLOCKCLEAR, 69}, {SDL_SCANCODE_LGUI, 219},        {SDL_SCANCODE_RGUI, 220},
        {SDL_SCANCODE_APPLICATION, 221}, {SDL_SCANCODE_KP_PERIOD, 83},    {SDL_SCANCODE_NONUSBACKSLASH, 86},
        {SDL_SCANCODE_F12, 88},          {SDL_SCANCODE_F13, 100},         {SDL_SCANCODE_AUDIOMUTE, 160},
        {SDL_SCANCODE_VOLUMEUP, 176},    {SDL_SCANCODE_AC_BACK, 234},     {SDL_SCANCODE_INTERNATIONAL3, 125},
    };
    // Each pair is looked up both ways, so none of these codes may lead back to another scancode.
    for (const Case& c : cases) {
        EXPECT_EQ(KeyCodeFromSdlScancode(c.sdl), c.code) << SDL_GetScancodeName(c.sdl);
        EXPECT_EQ(SdlScancodeFromKeyCode(c.code), c.sdl) << c.code;
    }
    EXPECT_EQ(KeyCodeFromSdlScancode(SDL_SCANCODE_F20), kKeyNone);
    EXPECT_EQ(KeyCodeFromSdlScancode(SDL_SCANCODE_UNKNOWN), kKeyNone);
    // A value past SDL's own range must give no key and must not be used as an index.
    EXPECT_EQ(KeyCodeFromSdlScancode(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES + 5)), kKeyNone);
    EXPECT_EQ(SdlScancodeFromKeyCode(-1), SDL_SCANCODE_UNKNOWN);
    // 255 is the code of the first mouse button, which no scancode stands for.
    EXPECT_EQ(SdlScancodeFromKeyCode(255), SDL_SCANCODE_UNKNOWN);
}

TEST(SdlScancodeTableTest, EveryCodeIsANamedKeyAndTheNamedKeysAreCovered) {
    // The name table also holds mouse and joystick codes, so only those up to kKeyboardLast are
    // kept.
    std::set<int32_t> named;
    for (int32_t i = 0; i < KeyNameTableSize(); ++i)
        if (KeyNameTable()[i].code <= kKeyboardLast) named.insert(KeyNameTable()[i].code);
    std::set<int32_t> mapped;
    std::set<int> seen;
    for (int32_t i = 0; i < SdlScancodeTableSize(); ++i) {
        const SdlScancodeMapping& m = SdlScancodeTable()[i];
        EXPECT_TRUE(named.count(m.code)) << "code " << m.code << " has no key name";
        // insert reports false when the scancode is already in the set, which is how a double
        // entry is caught.
        EXPECT_TRUE(seen.insert(m.sdl).second) << SDL_GetScancodeName(m.sdl) << " is listed twice";
        // Two scancodes may share a code here. The round trip therefore starts from the code,
        // since a shared code can lead back to just one of its scancodes.
        mapped.insert(m.code);
        // The name of a code leads back to it.
        EXPECT_EQ(KeyCodeFromSdlScancode(SdlScancodeFromKeyCode(m.code)), m.code);
    }
    // Named keys that no key of SDL produces (keys of the NEC PC-98 and the wake key).
    std::set<int32_t> missing;
    for (int32_t code : named)
        if (!mapped.count(code)) missing.insert(code);
    // The set is compared exactly, so a new mapping for one of these codes, or a new named key
    // without a mapping, has to be entered here too.
    EXPECT_EQ(missing, (std::set<int32_t>{145, 146, 147, 148, 149, 150, 151, 179, 227}));
}

// ---- keyboard -------------------------------------------------------------------------------------

using SdlInputDeviceTest = test::SdlInputFixture;

TEST_F(SdlInputDeviceTest, KeysPressHoldRepeatAndRelease) {
    PushKey(SDL_SCANCODE_A, true);
    Frame(0.125f);
    EXPECT_TRUE(device.WasPressed(30));
    EXPECT_TRUE(device.IsDown(30));
    // The press itself counts as the first firing, before any delay has passed.
    EXPECT_TRUE(device.IsPressedRepeat(30, 0.5f, 0.25f));
    // SDL's own repeats are not presses: the device repeats by itself.
    std::vector<int> repeats;
    // The held time is frame * 0.125, which floats hold exactly. It reaches the delay of 0.5 in
    // frame 4 and one interval more, 0.75, in frame 6.
    for (int frame = 1; frame <= 6; ++frame) {
        PushKey(SDL_SCANCODE_A, true, true);
        Frame(0.125f);
        EXPECT_FALSE(device.WasPressed(30)) << frame;
        EXPECT_TRUE(device.IsDown(30));
        if (device.IsPressedRepeat(30, 0.5f, 0.25f)) repeats.push_back(frame);
    }
    EXPECT_EQ(repeats, (std::vector<int>{4, 6}));
    EXPECT_TRUE(device.IsPressedOrHeld(30, 0.5f));
    PushKey(SDL_SCANCODE_A, false);
    Frame(0.125f);
    EXPECT_TRUE(device.WasReleased(30));
    EXPECT_FALSE(device.IsDown(30));
    // A released key isn't held even for a time of 0.
    EXPECT_FALSE(device.IsPressedOrHeld(30, 0.0f));
    // The release shows for one update only; a further frame without events clears it.
    Frame();
    EXPECT_FALSE(device.WasReleased(30));
}

TEST_F(SdlInputDeviceTest, ExtendedKeysArriveWithTheirCodes) {
    // Every code here is above 128, so code - 128 is a keyboard code as well: 157 - 128 = 29 is
    // left Ctrl.
    const std::pair<SDL_Scancode, int32_t> keys[] = {
        {SDL_SCANCODE_RCTRL, 157}, {SDL_SCANCODE_RALT, 184},        {SDL_SCANCODE_KP_ENTER, 156},
        {SDL_SCANCODE_UP, 200},    {SDL_SCANCODE_DELETE, 211},      {SDL_SCANCODE_KP_DIVIDE, 181},
        {SDL_SCANCODE_RGUI, 220},  {SDL_SCANCODE_PRINTSCREEN, 183},
    };
    for (const auto& [sdl, code] : keys) {
        PushKey(sdl, true);
        Frame();
        EXPECT_TRUE(device.WasPressed(code)) << code;
        EXPECT_TRUE(device.IsDown(code)) << code;
        // Not taken for the key with the same low byte.
        EXPECT_FALSE(device.IsDown(code - 128)) << code;
        PushKey(sdl, false);
        Frame();
        EXPECT_TRUE(device.WasReleased(code)) << code;
    }
}

TEST_F(SdlInputDeviceTest, KeysWithoutACodeAndOtherWindowsAreIgnored) {
    test::LogCapture log;
    PushKey(SDL_SCANCODE_F20, true);
    // Built by hand because PushKey leaves the window id at 0, which the device takes for its own
    // window. B does have a key code, so only the foreign id can keep it out.
    SDL_Event other{};
    other.type = SDL_KEYDOWN;
    other.key.windowID = WindowId() + 100;
    other.key.keysym.scancode = SDL_SCANCODE_B;
    test::Push(other);
    Frame();
    for (int32_t code = 0; code <= kKeyboardLast; ++code)
        EXPECT_FALSE(device.IsDown(code)) << code;
    EXPECT_TRUE(log.Contains("has no key code"));
}

TEST_F(SdlInputDeviceTest, KeyNamesComeFromSdl) {
    // The lookup returns the text's number, so a name that falls back on the language texts can be
    // told from one given by SDL.
    device.SetTextLookup([](int32_t key) { return FormatString("<%d>", key); });
    EXPECT_EQ(device.GetKeyName(30), u"A");
    EXPECT_EQ(device.GetKeyName(157), u"Right Ctrl");
    EXPECT_EQ(device.GetKeyName(200), u"Up");
    EXPECT_EQ(device.GetKeyName(156), u"Keypad Enter");
    EXPECT_EQ(device.GetKeyName(1), u"Escape");
    EXPECT_EQ(device.GetKeyName(84), u"<32769> 84");  // no key has code 84
    // A mouse button isn't a key of SDL's keyboard, so its name comes from the texts.
    EXPECT_EQ(device.GetKeyName(255), u"<32770>");
}

// ---- mouse ----------------------------------------------------------------------------------------

TEST_F(SdlInputDeviceTest, MouseButtonsMapOntoButtonsZeroToSeven) {
    struct Case {
        uint8_t sdl;
        int32_t code;
    };
    // SDL counts left, middle, right, while the codes run left, right, middle, so 2 and 3 change
    // places. From 4 on the code is the SDL number plus 254: 6 gives 260 and 8 gives 262.
    const Case cases[] = {{SDL_BUTTON_LEFT, 255},
                          {SDL_BUTTON_RIGHT, 256},
                          {SDL_BUTTON_MIDDLE, 257},
                          {SDL_BUTTON_X1, 258},
                          {SDL_BUTTON_X2, 259},
                          {6, 260},
                          {8, 262}};
    for (const Case& c : cases) {
        PushMouseButton(c.sdl, true, 10, 10);
        Frame();
        EXPECT_TRUE(device.WasPressed(c.code)) << c.code;
        EXPECT_TRUE(device.IsDown(c.code)) << c.code;
        PushMouseButton(c.sdl, false, 10, 10);
        Frame();
        EXPECT_TRUE(device.WasReleased(c.code)) << c.code;
        EXPECT_FALSE(device.IsDown(c.code)) << c.code;
    }
    // By the same sum button 9 would give 263, one past button 7, so it has to be dropped and not
    // stored under another code.
    PushMouseButton(9, true, 10, 10);  // beyond button 7
    Frame();
    for (int32_t code = kMouseButtonFirst; code < kMouseLeft; ++code)
        EXPECT_FALSE(device.WasPressed(code));
}

TEST_F(SdlInputDeviceTest, ClicksOutsideTheWindowAreDropped) {
    // The client area is 320 x 200.
    PushMouseButton(SDL_BUTTON_LEFT, true, 320, 50);
    // Both places miss by one pixel: columns run from 0 to 319 and rows from 0 to 199.
    PushMouseButton(SDL_BUTTON_RIGHT, true, 10, -1);
    Frame();
    EXPECT_FALSE(device.WasPressed(255));
    EXPECT_FALSE(device.WasPressed(256));
    EXPECT_FALSE(device.IsDown(255));

    // Held inside, then the cursor leaves: the button lets go, and clicks of that update are lost.
    PushMouseButton(SDL_BUTTON_LEFT, true, 319, 199);
    // (319, 199) is the last pixel inside, so this press counts.
    Frame();
    EXPECT_TRUE(device.IsDown(255));
    EXPECT_TRUE(device.CursorInside());
    // The click lies inside, but the motion behind it in the queue ends the update outside, and
    // that decides.
    PushMouseButton(SDL_BUTTON_RIGHT, true, 300, 100);
    PushMotion(400, 100, 100, 0);
    Frame();
    EXPECT_FALSE(device.CursorInside());
    EXPECT_FALSE(device.IsDown(255));
    EXPECT_FALSE(device.WasPressed(256));

    // Back inside, clicks count again.
    PushMotion(100, 100, -300, 0);
    PushMouseButton(SDL_BUTTON_LEFT, true, 100, 100);
    Frame();
    EXPECT_TRUE(device.CursorInside());
    // No release was ever sent for the left button; it counts as a new press because the device
    // let go of it when the cursor left.
    EXPECT_TRUE(device.WasPressed(255));

    // Leaving the window by its own event works the same.
    PushWindowEvent(SDL_WINDOWEVENT_LEAVE, WindowId());
    Frame();
    EXPECT_FALSE(device.CursorInside());
    EXPECT_FALSE(device.IsDown(255));
}

TEST_F(SdlInputDeviceTest, MotionAndWheelSigns) {
    // The first pair is the pointer's place, the second the movement. y grows downward, so -3 is a
    // movement up.
    PushMotion(105, 47, 5, -3);
    Frame();
    EXPECT_FLOAT_EQ(device.GetMouseMotion().x, 5.0f);
    EXPECT_FLOAT_EQ(device.GetMouseMotion().y, -3.0f);
    EXPECT_TRUE(device.WasPressed(kMouseRight));
    EXPECT_TRUE(device.WasPressed(kMouseUp));
    EXPECT_FALSE(device.WasPressed(kMouseLeft));
    EXPECT_FALSE(device.WasPressed(kMouseDown));

    struct Case {
        int notches;  // SDL: positive away from the user
        bool flipped;
        float wheel;  // engine: positive toward the user
        int32_t pressed;
    };
    // A notch is worth 120 and the sign is turned round: -2 notches give 240. A flipped wheel
    // turns the sign once more, so 1 gives 120.
    const Case cases[] = {
        {1, false, -120.0f, kMouseWheelUp},
        {-2, false, 240.0f, kMouseWheelDown},
        {1, true, 120.0f, kMouseWheelDown},
    };
    for (const Case& c : cases) {
        PushWheel(c.notches, c.flipped);
        Frame();
        EXPECT_FLOAT_EQ(device.GetMouseMotion().wheel, c.wheel) << c.notches;
        EXPECT_TRUE(device.WasPressed(c.pressed)) << c.notches;
        EXPECT_FALSE(device.WasPressed(c.pressed == kMouseWheelUp ? kMouseWheelDown : kMouseWheelUp));
    }
    // Wheel movement belongs to one update; without a new event it falls back to 0.
    Frame();
    EXPECT_FLOAT_EQ(device.GetMouseMotion().wheel, 0.0f);
    EXPECT_FALSE(device.WasPressed(kMouseWheelUp));
}

TEST_F(SdlInputDeviceTest, CursorInClientPixelsWithoutAVideoDevice) {
    PushMotion(100, 50, 1, 1);
    Frame();
    EXPECT_EQ(device.GetCursorPosition().x, 100);
    EXPECT_EQ(device.GetCursorPosition().y, 50);
    EXPECT_FLOAT_EQ(device.GetCursorScale().x, 1.0f);
    EXPECT_FLOAT_EQ(device.GetCursorScale().y, 1.0f);

    // Moving the cursor is not a movement of the player's mouse.
    device.SetCursorPosition(200, 120);
    // A second frame follows in case placing the cursor itself causes a motion event: that must
    // change neither the place nor the mouse movement.
    Frame();
    Frame();
    EXPECT_EQ(device.GetCursorPosition().x, 200);
    EXPECT_EQ(device.GetCursorPosition().y, 120);
    EXPECT_FLOAT_EQ(device.GetMouseMotion().x, 0.0f);
    EXPECT_FLOAT_EQ(device.GetMouseMotion().y, 0.0f);
}

TEST_F(SdlInputDeviceTest, FocusLossLetsGoOfEverything) {
    PushKey(SDL_SCANCODE_W, true);
    PushMouseButton(SDL_BUTTON_LEFT, true, 10, 10);
    Frame();
    ASSERT_TRUE(device.IsDown(17));
    ASSERT_TRUE(device.IsDown(255));
    // The loss is queued ahead of the S key, so the device has to handle the events in order to
    // drop that key. W and the button get no release event, and the device lets go of them by
    // itself.
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST, WindowId());
    PushKey(SDL_SCANCODE_S, true);  // typed into another window
    Frame();
    EXPECT_FALSE(device.IsDown(17));
    EXPECT_FALSE(device.IsDown(255));
    EXPECT_FALSE(device.WasPressed(31));
    // A focus event of another window changes nothing.
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, WindowId() + 100);
    // The window is still without focus, so this press is lost too.
    PushKey(SDL_SCANCODE_S, true);
    Frame();
    EXPECT_FALSE(device.WasPressed(31));
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, WindowId());
    PushKey(SDL_SCANCODE_S, true);
    Frame();
    EXPECT_TRUE(device.WasPressed(31));
}

TEST_F(SdlInputDeviceTest, TextInputIsStarted) {
    // SDL sends typed text only while text input is active, so without this no text field would
    // get anything.
    EXPECT_TRUE(SDL_IsTextInputActive());
}

// ---- joysticks -----------------------------------------------------------------------------------

TEST_F(SdlInputDeviceTest, JoystickAxesButtonsAndHats) {
    VirtualJoystick wheel("Test Wheel", 10, 12, 1);
    Frame();  // the device opens the joystick it was told of
    ASSERT_EQ(device.GetJoystickCount(), 1);
    WString name;
    int32_t product = 0, instance = 0;
    ASSERT_TRUE(device.GetJoystickInfo(0, &name, &product, &instance));
    EXPECT_EQ(name, u"Test Wheel");

    // Axes in SDL's order: X, Y, Z, slider 0, slider 1, X, Y and Z rotation; the rest are left out.
    const Sint16 values[10] = {32767, -32768, 16384, -16384, 0, 8192, -8192, 1000, 500, 500};
    // Both ends of the range come out as 1 and -1. 16384 / 32767 is about 0.50002, which is why
    // the values in between are compared with a tolerance.
    for (int a = 0; a < 10; ++a)
        wheel.SetAxis(a, values[a]);
    Frame();
    const JoystickState& s = device.GetJoystick(0);
    EXPECT_FLOAT_EQ(s.axes[0], 1.0f);
    EXPECT_FLOAT_EQ(s.axes[1], -1.0f);
    EXPECT_NEAR(s.axes[2], 0.5f, 1e-4);
    EXPECT_NEAR(device.GetJoystickAxis(0, 0), -0.5f, 1e-4);  // slider 0
    EXPECT_FLOAT_EQ(device.GetJoystickAxis(0, 1), 0.0f);     // slider 1
    EXPECT_NEAR(device.GetJoystickAxis(0, 2), 0.25f, 1e-4);  // X rotation
    // Index 4 is the Z rotation: the two sliders come first, then the three rotations. It is the
    // eighth axis of the joystick, the one set to 1000.
    EXPECT_NEAR(device.GetJoystickAxis(0, 4), 1000.0f / 32767.0f, 1e-6);
    // An axis bound by its direction code.
    EXPECT_FLOAT_EQ(device.GetAxisDirection(JoystickAxisCode(0, 1, false)), 1.0f);
    // The last argument picks the direction. Axis 1 stands at -1, so its negative direction reads
    // 1 and its positive one 0.
    EXPECT_FLOAT_EQ(device.GetAxisDirection(JoystickAxisCode(0, 1, true)), 0.0f);
    EXPECT_NEAR(device.GetAxisDirection(JoystickAxisCode(0, 2, true)), 0.5f, 1e-4);
    EXPECT_FALSE(device.WasPressed(JoystickAxisCode(0, 0, true)));  // axes are not buttons

    wheel.SetButton(3, true);
    Frame();
    EXPECT_TRUE(device.WasPressed(JoystickButtonCode(0, 3)));
    EXPECT_TRUE(device.IsDown(JoystickButtonCode(0, 3)));
    EXPECT_TRUE(device.GetJoystick(0).buttons[3]);
    wheel.SetButton(3, false);
    Frame();
    EXPECT_TRUE(device.WasReleased(JoystickButtonCode(0, 3)));

    // The hat's up, right, down and left follow the 12 buttons.
    ASSERT_EQ(device.HatButtonBase(0), 12);
    // A diagonal is two directions at once, here up (12) and right (13).
    wheel.SetHat(0, SDL_HAT_RIGHTUP);
    Frame();
    EXPECT_TRUE(device.WasPressed(JoystickButtonCode(0, 12)));
    EXPECT_TRUE(device.WasPressed(JoystickButtonCode(0, 13)));
    // Only directions that change give an edge: up is released, down (14) is pressed, and right
    // stays held without a second press.
    wheel.SetHat(0, SDL_HAT_RIGHTDOWN);
    Frame();
    EXPECT_TRUE(device.WasReleased(JoystickButtonCode(0, 12)));
    EXPECT_FALSE(device.WasPressed(JoystickButtonCode(0, 13)));
    EXPECT_TRUE(device.IsDown(JoystickButtonCode(0, 13)));
    EXPECT_TRUE(device.WasPressed(JoystickButtonCode(0, 14)));
    wheel.SetHat(0, SDL_HAT_CENTERED);
    Frame();
    for (int b = 12; b < 16; ++b)
        EXPECT_FALSE(device.IsDown(JoystickButtonCode(0, b))) << b;
}

TEST_F(SdlInputDeviceTest, OutOfRangeCodesAndIndicesAreSafe) {
    VirtualJoystick pad("Pad", 2, 4, 0);
    Frame();
    ASSERT_EQ(device.GetJoystickCount(), 1);
    // Codes below 0, mouse directions, an axis direction, a joystick that isn't there, one beyond
    // the highest place, and both ends of the int range. Each has to read as idle.
    const int32_t codes[] = {INT_MIN,
                             -2,
                             -1,
                             kMouseLeft,
                             kMouseWheelDown,
                             JoystickAxisCode(0, 7, true),
                             JoystickButtonCode(1, 0),
                             JoystickButtonCode(kMaxJoysticks, 5),
                             INT_MAX};
    for (int32_t code : codes) {
        EXPECT_FALSE(device.IsDown(code)) << code;
        EXPECT_FALSE(device.WasReleased(code)) << code;
        EXPECT_FALSE(device.IsPressedOrHeld(code, 0.0f)) << code;
        EXPECT_FALSE(device.IsPressedRepeat(code, 0.1f, 0.1f)) << code;
        EXPECT_FLOAT_EQ(device.GetAxisDirection(code), 0.0f) << code;
    }
    for (int32_t index : {-1, 5, INT_MAX})
        EXPECT_FLOAT_EQ(device.GetJoystickAxis(0, index), 0.0f) << index;
    // Stick 1 is the nearest miss, one past the only joystick.
    for (int32_t stick : {-1, 1, INT_MAX}) {
        EXPECT_FLOAT_EQ(device.GetJoystickAxis(stick, 0), 0.0f) << stick;
        EXPECT_FLOAT_EQ(device.GetJoystick(stick).axes[0], 0.0f) << stick;
        EXPECT_FALSE(device.GetJoystickInfo(stick, nullptr, nullptr, nullptr)) << stick;
    }
}

TEST_F(SdlInputDeviceTest, JoystickIdentityAndUnplugging) {
    // The twins are given the same last number and the third joystick a different one, which is
    // what makes their products equal or not.
    auto first = std::make_unique<VirtualJoystick>("Twin", 2, 4, 0, 0x0101);
    VirtualJoystick second("Twin", 2, 4, 0, 0x0101);
    VirtualJoystick other("Other", 2, 4, 0, 0x0202);
    Frame();
    ASSERT_EQ(device.GetJoystickCount(), 3);
    // The product tells the model, the instance the single device; a caller may pass null for what
    // it doesn't want.
    int32_t p[3], i[3];
    for (int s = 0; s < 3; ++s)
        ASSERT_TRUE(device.GetJoystickInfo(s, nullptr, &p[s], &i[s]));
    EXPECT_EQ(p[0], p[1]);  // the same product
    EXPECT_NE(p[0], p[2]);
    EXPECT_NE(i[0], i[1]);  // but two devices
    EXPECT_NE(i[1], i[2]);

    first->SetButton(1, true);
    first->SetAxis(0, 32767);
    Frame();
    ASSERT_TRUE(device.IsDown(JoystickButtonCode(0, 1)));
    test::LogCapture log;
    // Pulled out with a button down and an axis at its end, so that stale values would show.
    first->Detach();
    Frame();
    // The place stays; the joystick reads as idle.
    EXPECT_EQ(device.GetJoystickCount(), 3);
    EXPECT_FALSE(device.IsJoystickConnected(0));
    EXPECT_FALSE(device.IsDown(JoystickButtonCode(0, 1)));
    EXPECT_FLOAT_EQ(device.GetJoystick(0).axes[0], 0.0f);
    EXPECT_TRUE(log.Contains("joystick 0 (Twin) was unplugged"));

    // The same product plugged in again takes the free place.
    VirtualJoystick again("Twin", 2, 4, 0, 0x0101);
    again.SetButton(2, true);
    // The first frame opens the joystick, the second reads the button that was already down.
    Frame();
    Frame();
    EXPECT_EQ(device.GetJoystickCount(), 3);
    EXPECT_TRUE(device.IsJoystickConnected(0));
    EXPECT_TRUE(device.IsDown(JoystickButtonCode(0, 2)));
    int32_t product = 0, instance = 0;
    ASSERT_TRUE(device.GetJoystickInfo(0, nullptr, &product, &instance));
    // Product and instance are those of the old place, although SDL sees a new device, so an
    // identity the game noted before still finds its joystick.
    EXPECT_EQ(product, p[0]);
    EXPECT_EQ(instance, i[0]);
}

TEST(SdlInputDeviceInitTest, JoysticksPresentAtInitAreFoundInOrder) {
    setenv(platform::kHeadlessVariable, "1", 1);
    test::HeadlessWindow window;
    // Joysticks have to be attached before the device exists, so the test starts SDL's joystick
    // part itself. It is closed only after the inner scope has destroyed the device and both
    // joysticks.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    {
        VirtualJoystick a("Alpha", 3, 2, 0, 0x0001);
        VirtualJoystick b("Beta", 1, 1, 0, 0x0002);
        a.SetAxis(2, -32768);
        // Lets SDL take in the axis value before the device opens the joystick.
        SDL_JoystickUpdate();
        SdlInputDevice device;
        device.Init(&window, false);
        ASSERT_EQ(device.GetJoystickCount(), 2);
        WString name;
        device.GetJoystickInfo(0, &name, nullptr, nullptr);
        EXPECT_EQ(name, u"Alpha");
        device.GetJoystickInfo(1, &name, nullptr, nullptr);
        EXPECT_EQ(name, u"Beta");
        // The announcements of joysticks already open add nothing.
        window.PumpMessages();
        device.Update(0.01f);
        EXPECT_EQ(device.GetJoystickCount(), 2);
        EXPECT_FLOAT_EQ(device.GetJoystick(0).axes[2], -1.0f);

        // Init again starts from nothing and finds them again.
        device.Init(&window, false);
        // There was no Shutdown in between: the old places have to be dropped first, or there
        // would be four.
        EXPECT_EQ(device.GetJoystickCount(), 2);
        device.Shutdown();
        EXPECT_EQ(device.GetJoystickCount(), 0);
        EXPECT_FALSE(device.IsInitialised());
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

TEST(SdlInputDeviceInitTest, WithoutAWindowTheDeviceStaysIdle) {
    test::LogCapture log;
    SdlInputDevice device;
    device.Init(nullptr, false);
    EXPECT_FALSE(device.IsInitialised());
    EXPECT_TRUE(log.Contains("no window to read"));
    device.Update(0.01f);
    EXPECT_FALSE(device.IsDown(1));
    EXPECT_EQ(device.GetJoystickCount(), 0);
    auto effect = device.CreateEffect(0, u"Any.ffe");
    // The caller gets an effect that holds nothing instead of null, so the game can start it
    // without a check.
    ASSERT_NE(effect, nullptr);
    effect->Start();
}

TEST(SdlInputDeviceInitTest, TheWindowMayGoFirst) {
    setenv(platform::kHeadlessVariable, "1", 1);
    test::HeadlessWindow window;
    SdlInputDevice device;
    device.Init(&window, false);
    ASSERT_TRUE(device.IsInitialised());
    // The platform window goes while the device is still initialised, so Shutdown must not depend
    // on it.
    window.DestroyPlatformWindow();
    device.Shutdown();
    EXPECT_FALSE(device.IsInitialised());
}

// In full screen the cursor follows the pointer's place as the system gives it (a tablet, a remote
// desktop, a pointer the desktop warps), starting in the middle; the motion still counts as the
// mouse's movement, and every click is the game's.
TEST(SdlInputDeviceInitTest, FullScreenCursorFollowsThePointersPlace) {
    setenv(platform::kHeadlessVariable, "1", 1);
    test::HeadlessWindow window(320, 200);
    SdlInputDevice device;
    device.Init(&window, true);
    window.PumpMessages();
    device.Update(0.01f);
    // No event has given a place yet, so the cursor stands at half of 320 x 200.
    EXPECT_EQ(device.GetCursorPosition().x, 160);
    EXPECT_EQ(device.GetCursorPosition().y, 100);
    // A jump without movement (an absolute pointer) moves the cursor all the same.
    PushMotion(250, 40, 0, 0);
    window.PumpMessages();
    device.Update(0.01f);
    EXPECT_EQ(device.GetCursorPosition().x, 250);
    EXPECT_EQ(device.GetCursorPosition().y, 40);
    PushMotion(280, 35, 30, -5);
    window.PumpMessages();
    device.Update(0.01f);
    // Movement comes from the event's relative part (30, -5), the cursor from its place (280, 35);
    // neither is worked out from the other.
    EXPECT_FLOAT_EQ(device.GetMouseMotion().x, 30.0f);
    EXPECT_FLOAT_EQ(device.GetMouseMotion().y, -5.0f);
    EXPECT_EQ(device.GetCursorPosition().x, 280);
    // A click carries its own place.
    PushMouseButton(SDL_BUTTON_LEFT, true, 12, 190);
    window.PumpMessages();
    device.Update(0.01f);
    EXPECT_TRUE(device.CursorInside());
    EXPECT_TRUE(device.WasPressed(255));
    EXPECT_EQ(device.GetCursorPosition().x, 12);
    EXPECT_EQ(device.GetCursorPosition().y, 190);
    // The game placing the cursor moves the pointer, and that is no movement of the player's.
    device.SetCursorPosition(100, 60);
    window.PumpMessages();
    device.Update(0.01f);
    // The second round reads any motion event that placing the cursor has caused, which must not
    // count as movement.
    window.PumpMessages();
    device.Update(0.01f);
    EXPECT_EQ(device.GetCursorPosition().x, 100);
    EXPECT_EQ(device.GetCursorPosition().y, 60);
    EXPECT_FLOAT_EQ(device.GetMouseMotion().x, 0.0f);
}

// ---- force feedback -------------------------------------------------------------------------------

class ForceFeedbackDeviceTest : public test::SdlInputFixture {
protected:
    void SetUp() override {
        test::SdlInputFixture::SetUp();
        // Two effects: the plain Kind makes both springs, then the second is turned into a
        // constant push of 0.5.
        dir.Write("FF/Road.ffe", "Effects 2\nKind Spring\n2.Kind Constant\n2.Magnitude 0.5\n");
        dir.Write("FF/Buzz.ffe", "Kind Periodic\nPeriod 0.02\nMagnitude 0.5\n");
        dir.Write("FF/Thump.ffe", "Kind Constant\nMagnitude -0.75\nDuration 0.5\n");
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
    }
    // The directory is a member and outlives this call, so the mount is gone before the files are.
    void TearDown() override { Files().UnmountAll(); }

    test::TempDir dir;
};

TEST_F(ForceFeedbackDeviceTest, EffectsReachTheJoysticksMotors) {
    auto motors = std::make_shared<FakeMotors>();
    std::vector<SDL_Joystick*> opened;
    // Set before any joystick appears, since the opener is asked when a joystick is opened. It
    // captures by reference and keeps no copy of the motors, which matters when the test drops its
    // own pointer further down.
    device.SetHapticOpener([&](SDL_Joystick* j) -> std::shared_ptr<HapticDevice> {
        opened.push_back(j);
        return opened.size() == 1 ? motors : nullptr;  // the second joystick has no motors
    });
    auto wheel = std::make_unique<VirtualJoystick>("Wheel", 1, 1, 0, 0x0301);
    VirtualJoystick pad("Pad", 1, 1, 0, 0x0302);
    Frame();
    ASSERT_EQ(opened.size(), 2u);

    auto effect = device.CreateEffect(0, u"ff\\road.ffe");
    auto* haptic = dynamic_cast<HapticEffect*>(effect.get());
    ASSERT_NE(haptic, nullptr);
    EXPECT_EQ(haptic->EffectCount(), 2);
    // Creating the effect already uploads both parts; Start only runs them.
    EXPECT_EQ(motors->Journal(), (std::vector<std::string>{"upload 0", "upload 1"}));
    EXPECT_EQ(motors->calls[0].params.kind, EffectKind::kSpring);
    EXPECT_FLOAT_EQ(motors->calls[1].params.magnitude, 0.5f);
    motors->calls.clear();
    effect->SetGain(0.5f, false);
    effect->Start();
    EXPECT_EQ(motors->Journal(), (std::vector<std::string>{"modify 0", "modify 1", "run 0", "run 1"}));
    // The gain was set without applying it, so Start sends it before running: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(motors->calls[1].params.magnitude, 0.25f);
    // Earlier frames have already added their time, so only the difference is compared.
    const float before = motors->updated;
    Frame(0.5f);
    EXPECT_FLOAT_EQ(motors->updated - before, 0.5f);  // the motors are updated with the input

    // Without motors, a joystick, or the file, the effect holds nothing.
    test::LogCapture log;
    for (auto& [stick, file] : std::vector<std::pair<int32_t, const char16_t*>>{
             {1, u"FF\\Road.ffe"}, {7, u"FF\\Road.ffe"}, {-1, u"FF\\Road.ffe"}, {0, u"FF\\Missing.ffe"}}) {
        auto none = device.CreateEffect(stick, file);
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(dynamic_cast<HapticEffect&>(*none).EffectCount(), 0) << stick;
        none->Start();
    }
    EXPECT_TRUE(log.Contains("joystick 1 has no force feedback"));
    EXPECT_TRUE(log.Contains("there is no joystick 7"));
    EXPECT_TRUE(log.Contains("effect file ^1FF\\Missing.ffe^7 not found"));

    // Unplugged: the effect the game still holds goes quiet.
    motors->calls.clear();
    // Watches the motors without owning them. Once the test's pointer is reset, only the device
    // may still keep them alive.
    std::weak_ptr<FakeMotors> watch = motors;
    motors.reset();
    wheel->Detach();
    Frame();
    // Unplugging made the device give up the motors, and the effect the game still holds didn't
    // keep them either. The calls below must cope with that.
    EXPECT_TRUE(watch.expired());
    effect->Stop();
    effect->SetMagnitude(1.0f, true);
    effect.reset();
}

TEST_F(ForceFeedbackDeviceTest, PadsWithoutHapticsRumble) {
    test::RumbleLog rumble;
    // No opener is set in this test, so the device finds its own way to the pad, which ends in the
    // rumble log.
    VirtualJoystick pad("Rumble Pad", 2, 4, 0, 0x0401, &rumble);
    Frame();
    ASSERT_EQ(device.GetJoystickCount(), 1);

    auto buzz = device.CreateEffect(0, u"FF\\Buzz.ffe");
    auto thump = device.CreateEffect(0, u"FF\\Thump.ffe");
    auto road = device.CreateEffect(0, u"FF\\Road.ffe");  // only its constant part can rumble
    EXPECT_EQ(dynamic_cast<HapticEffect&>(*buzz).EffectCount(), 1);
    // The spring can't be rumbled and is left out, so one of the two parts remains.
    EXPECT_EQ(dynamic_cast<HapticEffect&>(*road).EffectCount(), 1);
    EXPECT_EQ(rumble.calls, 0);

    buzz->Start();  // a short period: the light motor
    EXPECT_EQ(rumble.low, 0);
    // The strength is scaled to 65535: 0.5 gives 32767.5, rounded to 32768.
    EXPECT_EQ(rumble.high, 32768);
    thump->Start();  // a constant push: the heavy motor
    // The sign of -0.75 is dropped, as a motor has strength but no direction: 0.75 * 65535 =
    // 49151.25. The buzz on the other motor goes on unchanged.
    EXPECT_EQ(rumble.low, 49151);
    EXPECT_EQ(rumble.high, 32768);
    thump->SetMagnitude(0.25f, true);
    // Sent at once because apply is true: 0.25 * 65535 = 16383.75, rounded to 16384.
    EXPECT_EQ(rumble.low, 16384);

    // The thump ends after its half second; the buzz plays until stopped and is sent again.
    Frame(0.3f);
    EXPECT_EQ(rumble.low, 16384);
    // After 0.3 s the thump is still within its 0.5 s; after 0.6 s it is over and only the heavy
    // motor goes to 0.
    Frame(0.3f);
    EXPECT_EQ(rumble.low, 0);
    EXPECT_EQ(rumble.high, 32768);
    // The buzz has no duration, so it is still at full strength after another 1.5 s.
    Frame(1.5f);
    EXPECT_EQ(rumble.high, 32768);
    buzz->Stop();
    EXPECT_EQ(rumble.low, 0);
    EXPECT_EQ(rumble.high, 0);
}

}  // namespace
}  // namespace zr
