// The car's HUD drawn through the engine's sprite renderer (on the sprite tests' recording device):
// only in the HUD pass, while the HUD is shown and the game is not halted, the mini-map's own
// shaders binding its pictures, and leaving the renderer as it found it.
#include <algorithm>
#include <string>

#include "core/math/camera/camera.h"
#include "devices/video/sprite_renderer.h"
#include "tests/devices/video/sprite_fixtures.h"
#include "tests/vehicles/car/car_fixtures.h"
#include "vehicles/car/car_hud.h"

namespace zr::test {
namespace {

class HaltableSession : public CarTestSession {
public:
    bool IsHudShown() const override { return shown; }
    bool shown = true;
};

class CarHudSpriteTest : public CarFixture {
protected:
    CarHudSpriteTest() : device(1600, 1200), renderer(device) { SetSpriteRenderer(&renderer); }
    ~CarHudSpriteTest() override { SetSpriteRenderer(nullptr); }

    // The draws that bound the texture (with that shader, when one is named).
    int32_t DrawsOf(const char16_t* texture, const char16_t* shader = nullptr) const {
        return static_cast<int32_t>(std::count_if(device.draws.begin(), device.draws.end(), [&](const RecordedDraw& d) {
            return d.texture == texture && (!shader || d.shader == shader);
        }));
    }
    void Render(zrCar* car, int32_t pass, zrCamera* camera) {
        zrHumanRender m;
        m.pass = pass;
        m.camera = camera;
        car->HandleMessage(msg::zrHumanRender.Hash(), &m, sizeof(m), 0);
    }

    SpriteTestDevice device;
    SpriteRenderer renderer;
};

TEST_F(CarHudSpriteTest, TheHudDrawsInPassThirtyOneOnlyWhileShownAndNotHalted) {
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    CarHudResourcesPtr r = MakeCarHudResources();
    r->left = std::make_unique<SizedTexture>(300.0f, 200.0f, u"HUD_Left");
    r->tachoArrow = std::make_unique<SizedTexture>(8.0f, 90.0f, u"HUD_TachoArrow");
    r->map = std::make_unique<SizedTexture>(256.0f, 144.0f, u"World");
    r->mapMask = std::make_unique<SizedTexture>(128.0f, 128.0f, u"HUD_MapMask");
    // The map and its window draw with shaders of their own, made apart from the renderer.
    r->mapShader = std::make_unique<NamedShader>(u"zrSprite_Map.ZRS");
    r->mapMaskShader = std::make_unique<NamedShader>(u"zrSprite_MapMask.ZRS");
    car->SetHudResources(std::move(r));
    zrCamera camera;
    camera.SetViewport(IntRect{0, 0, 1600, 1200});
    camera.SetPosition(Vector3(0.0f, 30.0f, 100.0f));
    camera.UpdateMatrices();

    Render(car, 30, &camera);
    EXPECT_TRUE(device.draws.empty());
    Render(car, kHudRenderPass, &camera);
    EXPECT_EQ(DrawsOf(u"HUD_Left"), 1);
    EXPECT_EQ(DrawsOf(u"HUD_TachoArrow"), 1);
    // Their own shaders bind their own pictures (the renderer's texture reaches them).
    EXPECT_EQ(DrawsOf(u"HUD_MapMask", u"zrSprite_MapMask.ZRS"), 1);
    EXPECT_EQ(DrawsOf(u"World", u"zrSprite_Map.ZRS"), 1);
    // The renderer is left without transform or virtual screen.
    EXPECT_EQ(renderer.GetTransform(), Matrix4());
    EXPECT_FALSE(renderer.HasVirtualResolution());

    device.draws.clear();
    game.session.halt = 1;
    Render(car, kHudRenderPass, &camera);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(CarHudSpriteTest, TheHudSwitchHidesIt) {
    const CarDescription* d = DemoCar(u"Swift");
    ASSERT_NE(d, nullptr) << "the demo car is missing from the run data (ZR_TEST_DATA)";
    class SwitchGame : public CarTestGame {
    public:
        WorldSession* GetSession() override { return &hidden; }
        HaltableSession hidden;
    } switched;
    switched.hidden.registry = &switched.registry;
    switched.hidden.shown = false;
    auto* car = new zrCar(&switched, d, 0);
    zrCar::Spawn(car, Vector3(), Quaternion::Identity, Vector3(), 0);
    CarHudResourcesPtr r = MakeCarHudResources();
    r->left = std::make_unique<SizedTexture>(300.0f, 200.0f, u"HUD_Left");
    car->SetHudResources(std::move(r));
    Render(car, kHudRenderPass, nullptr);
    EXPECT_TRUE(device.draws.empty());
    switched.hidden.shown = true;
    Render(car, kHudRenderPass, nullptr);
    EXPECT_EQ(DrawsOf(u"HUD_Left"), 1);
}

}  // namespace
}  // namespace zr::test
