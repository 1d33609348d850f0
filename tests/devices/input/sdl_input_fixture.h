// A headless SDL window with the input device on it, and virtual joysticks (the synthetic SDL
// events are sdl_events.h's).
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/window/window.h"
#include "devices/input/sdl_input_device.h"
#include "platform/window/app_window.h"
#include "platform/window/video_driver.h"
#include "tests/devices/input/sdl_events.h"

namespace zr::test {

// A window for the engine over a headless platform window. Its pump turns typed text into the
// character messages the engine's handlers expect, Backspace included, as the game's window does.
class HeadlessWindow : public WindowBase {
public:
    explicit HeadlessWindow(int width = 320, int height = 200) : typing_(*this) {
        platform::WindowSettings s;
        s.title = u"Input test";
        s.width = width;
        s.height = height;
        std::string error;
        window_ = platform::AppWindow::Create(s, &error);
        EXPECT_NE(window_, nullptr) << error;
        if (window_) window_->AddEventHandler(&typing_);
    }
    void CenterOnDesktop(int32_t, int32_t) override {}
    void Show() override {}
    void PumpMessages() override {
        if (window_) window_->PumpEvents();
    }
    platform::AppWindow* GetPlatformWindow() override { return window_.get(); }
    // Destroys the platform window before the window object (shut-down in the other order).
    void DestroyPlatformWindow() { window_.reset(); }

private:
    class Typing : public platform::WindowEventHandler {
    public:
        explicit Typing(HeadlessWindow& owner)
            : WindowEventHandler({SDL_TEXTINPUT, SDL_KEYDOWN}), owner_(owner) {}
        bool HandleEvent(platform::AppWindow&, const SDL_Event& e) override {
            if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_BACKSPACE)
                owner_.Dispatch(kMsgChar, 8, 0, nullptr);
            if (e.type == SDL_TEXTINPUT)
                for (char16_t c : FromUtf8(e.text.text))
                    owner_.Dispatch(kMsgChar, c, 0, nullptr);
            return false;
        }

    private:
        HeadlessWindow& owner_;
    };

    Typing typing_;
    std::unique_ptr<platform::AppWindow> window_;
};

// What a virtual joystick's rumble motors were last told.
struct RumbleLog {
    int calls = 0;
    uint16_t low = 0, high = 0;
};

// A virtual joystick: attached on construction (SDL's joystick subsystem must be running), and
// held open so that the test can move it.
class VirtualJoystick {
public:
    VirtualJoystick(const char* name, int axes, int buttons, int hats, uint16_t product = 0x1234,
                    RumbleLog* rumble = nullptr) {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_WHEEL;
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = static_cast<Uint16>(hats);
        desc.vendor_id = 0x7A7A;
        desc.product_id = product;
        desc.name = name;
        if (rumble) {
            desc.userdata = rumble;
            desc.Rumble = [](void* user, Uint16 low, Uint16 high) {
                auto* log = static_cast<RumbleLog*>(user);
                ++log->calls;
                log->low = low;
                log->high = high;
                return 0;
            };
        }
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        if (index < 0) return;
        instance_ = SDL_JoystickGetDeviceInstanceID(index);
        joystick_ = SDL_JoystickOpen(index);
        EXPECT_NE(joystick_, nullptr) << SDL_GetError();
    }
    ~VirtualJoystick() { Detach(); }
    VirtualJoystick(const VirtualJoystick&) = delete;
    VirtualJoystick& operator=(const VirtualJoystick&) = delete;

    void SetAxis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }
    void SetButton(int button, bool down) { SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0); }
    void SetHat(int hat, uint8_t value) { SDL_JoystickSetVirtualHat(joystick_, hat, value); }
    // Unplugs it.
    void Detach() {
        if (!joystick_) return;
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance_) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
    }

private:
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID instance_ = -1;
};

// The device on a headless window, initialised windowed.
class SdlInputFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv(platform::kHeadlessVariable, "1", 1); }

    SdlInputFixture() : window(320, 200) {}
    void SetUp() override {
        ASSERT_NE(window.GetPlatformWindow(), nullptr);
        device.Init(&window, false);
        ASSERT_TRUE(device.IsInitialised());
    }
    // One frame: the window's pump, then the device's update.
    void Frame(float dt = 0.01f) {
        window.PumpMessages();
        device.Update(dt);
    }
    uint32_t WindowId() { return window.GetPlatformWindow()->GetWindowId(); }

    HeadlessWindow window;
    SdlInputDevice device;
};

}  // namespace zr::test
