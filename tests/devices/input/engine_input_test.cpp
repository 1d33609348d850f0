// The SDL input device inside a real engine: key bindings, typed text and the video device's back
// buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/key_bindings.h"
#include "devices/frame/frame_devices.h"
#include "devices/input/sdl_input_device.h"
#include "tests/core/engine/engine_fixture.h"
#include "tests/devices/input/sdl_input_fixture.h"

namespace zr {
namespace {

using test::PushKey;
using test::PushMotion;
using test::PushMouseButton;

// Members are destroyed in reverse order of declaration, so the probe and the queue go before the
// engine, while the window and the devices outlive it.
class EngineInputTest : public ::testing::Test {
protected:
    // Has to run before the first fixture is built: the window is a member and is created before
    // the constructor's body runs.
    static void SetUpTestSuite() { setenv(platform::kHeadlessVariable, "1", 1); }

    EngineInputTest() : engine(clock) {
        engine.SetSettings(&settings);
        engine.Startup(0);
        // The queue needs the engine to exist, and the settings the engine already points to learn
        // of the queue only afterwards.
        queue = std::make_unique<CommandQueue>(engine);
        settings.commandQueue = queue.get();
        engine.SetWindow(&window);
        AttachDevices(engine, &video, nullptr, &device);
        device.Init(&window, false);
        engine.StartRunning();
        engine.AddCommand(&probe);
    }
    // The probe is declared after the engine and dies first, so it is taken out here while both
    // are still alive.
    ~EngineInputTest() override {
        engine.RemoveCommand(&probe);
        AttachDevices(engine, nullptr, nullptr, nullptr);
        engine.SetWindow(nullptr);
    }
    // The main loop's order: the window's messages, then a frame.
    void Frame(double seconds = 0.01) {
        // Events pushed before the call are read first, so the frame that follows already acts on
        // them.
        window.PumpMessages();
        clock.Advance(seconds);
        engine.RunFrame();
        // Uses the frame time that RunFrame has just worked out, so it must come after it.
        queue->Update(engine.GetFrameTime());
    }

    test::LogCapture log{3};
    ManualClock clock;
    test::HeadlessWindow window{320, 200};
    test::FakeVideoDevice video;
    SdlInputDevice device;
    zrEngine engine;
    ApplicationSettings settings;
    std::unique_ptr<CommandQueue> queue;
    std::vector<std::string> ran;
    // Every run adds its argument to the list, which shows both which binding fired and how often.
    FunctionCommand probe{u"PROBE", [this](const WString& a) { ran.push_back(ToUtf8(a)); }};
};

TEST_F(EngineInputTest, BoundKeysAndMouseButtonsRunTheirCommands) {
    engine.ExecuteCommand(u"BIND", u"ZRK_RCONTROL DOWN PROBE fire");
    engine.ExecuteCommand(u"BIND", u"ZRK_MOUSE1 UP PROBE menu");
    engine.ExecuteCommand(u"BIND", u"zrk_space PRESSED PROBE held");
    engine.ExecuteCommand(u"BIND", u"ZRK_LCONTROL DOWN PROBE left");
    ASSERT_EQ(engine.GetKeyBindings().Bindings().size(), 4u);

    PushKey(SDL_SCANCODE_RCTRL, true);
    Frame();
    EXPECT_EQ(ran, (std::vector<std::string>{"fire"}));  // right Ctrl is not left Ctrl
    PushKey(SDL_SCANCODE_RCTRL, true, true);             // SDL's repeat
    Frame();
    EXPECT_EQ(ran.size(), 1u);

    ran.clear();
    PushMouseButton(SDL_BUTTON_RIGHT, true, 50, 50);
    Frame();
    // The binding is for UP, so the press alone runs nothing.
    EXPECT_TRUE(ran.empty());
    PushMouseButton(SDL_BUTTON_RIGHT, false, 50, 50);
    Frame();
    EXPECT_EQ(ran, (std::vector<std::string>{"menu"}));

    ran.clear();
    PushKey(SDL_SCANCODE_SPACE, true);
    // Two frames with the key down give two runs; the frame that reads the release adds none.
    Frame();
    Frame();
    PushKey(SDL_SCANCODE_SPACE, false);
    Frame();
    EXPECT_EQ(ran, (std::vector<std::string>{"held", "held"}));
}

TEST_F(EngineInputTest, TypedTextReachesTheNewestTextField) {
    TextInput field;
    device.AddTextListener(&field);
    test::PushText("h\xC3\xA9");  // "hé"
    // Arrives as a key between two texts and must act in that order: "hé" becomes "h", then "y"
    // and "!" make "hy!" with the caret at 3.
    PushKey(SDL_SCANCODE_BACKSPACE, true);
    test::PushText("y`\t~!");  // the console keys and tab never reach text fields
    Frame();
    EXPECT_EQ(field.text, u"hy!");
    EXPECT_EQ(field.caret, 3);
    // The field is a local and the device was given its address, so it is removed before the test
    // ends.
    device.RemoveTextListener(&field);
    test::PushText("z");
    Frame();
    EXPECT_EQ(field.text, u"hy!");
}

TEST_F(EngineInputTest, TheCursorIsInBackBufferPixels) {
    std::vector<Texture*> none;
    video.Reset(&window, 640, 400, 0, &none);
    PushMotion(100, 50, 0, 0);
    Frame();
    // The scale is client size over back buffer size, 320 / 640 = 0.5, and the cursor is the
    // client place divided by it: 100 / 0.5 = 200.
    EXPECT_FLOAT_EQ(device.GetCursorScale().x, 0.5f);
    EXPECT_FLOAT_EQ(device.GetCursorScale().y, 0.5f);
    EXPECT_EQ(device.GetCursorPosition().x, 200);
    EXPECT_EQ(device.GetCursorPosition().y, 100);
    // The far corner of the client area is the far corner of the back buffer.
    PushMotion(319, 199, 0, 0);
    Frame();
    EXPECT_EQ(device.GetCursorPosition().x, 638);
    EXPECT_EQ(device.GetCursorPosition().y, 398);
    device.SetCursorPosition(400, 300);
    Frame();
    Frame();
    EXPECT_EQ(device.GetCursorPosition().x, 400);
    EXPECT_EQ(device.GetCursorPosition().y, 300);
}

}  // namespace
}  // namespace zr
