// The motion blur the player chose on the options pages, read by the game on a real video device:
// on (or never set) the game makes the blur's targets and blurs as it is asked; off it makes none
// and never blurs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/file_system.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "devices/frame/frame_devices.h"
#include "devices/input/input_manager.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "platform/gl/egl_context.h"
#include "tests/game/game_fixtures.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

TEST(MotionBlurOptionTest, TheGameBlursOnlyWhileTheOptionIsOn) {
    std::string error;
    auto gl = platform::HeadlessGlContext::Create({}, &error);
    ASSERT_NE(gl, nullptr) << error;
    std::unique_ptr<VideoDevice> device(CreateWindowlessVideoDevice());
    ASSERT_TRUE(device->Reset(nullptr, 320, 240, kFormatX8R8G8B8, nullptr));
    ASSERT_GE(device->GetPixelShaderLevel(), 14) << "the blur needs pixel shaders 1.4";

    TempDir dir;
    Files().UnmountAll();
    Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
    TestMissions missions;
    missions.missions[u"Scripts\\A.zrScript"];
    ManualClock clock;
    zrEngine engine(clock);
    ApplicationSettings settings;
    engine.SetSettings(&settings);
    engine.Startup(0);
    ScriptedInputDevice input;
    AttachDevices(engine, device.get(), nullptr, &input);

    struct Case {
        const char16_t* stored;  // null: never set
        float blur;
    };
    for (const Case& c : {Case{nullptr, 0.5f}, Case{u"1", 0.5f}, Case{u"0", 0.0f}}) {
        SCOPED_TRACE(c.stored ? ToUtf8(c.stored) : "never set");
        if (c.stored)
            ConfigStore().Set(u"MotionBlur", c.stored);
        else
            ConfigStore().Remove(u"MotionBlur");
        zrGameContext context(&engine);
        context.StartGame(u"Scripts\\A.zrScript", true, true);
        GameMLP* game = context.GetGameProcess();
        ASSERT_NE(game, nullptr);
        game->SetMotionBlur(0.5f);
        EXPECT_FLOAT_EQ(game->GetMotionBlur(), c.blur);
        EXPECT_EQ(game->IsBlurPassActive(game->GetMotionBlur()), c.blur > 0.0f);
    }
    ConfigStore().Remove(u"MotionBlur");
    AttachDevices(engine, nullptr, nullptr, nullptr);
    engine.Shutdown();
    Files().UnmountAll();
}

}  // namespace
}  // namespace zr::test
