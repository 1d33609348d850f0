// Pedestrians drawn on the GL device (the world tests' read-back fixture on the demo track): a
// walker seen by the game's camera lays its ground shadow, which darkens only the square under it;
// the occlusion query counts the body's pixels in the game camera's view and its answer keeps the
// shadow away while the body is hidden; a dead walker and another camera lay none.
#include <algorithm>
#include <memory>

#include "actors/pedestrians/pedestrian.h"
#include "actors/pedestrians/pedestrian_type.h"
#include "core/objects/step_messages.h"
#include "tests/world/render/gl_world_fixture.h"
#include "world/effects/car_shadow.h"
#include "world/effects/world_effects.h"
#include "world/world_object.h"

namespace zr::test {
namespace {

int32_t Brightness(uint32_t pixel) {
    return static_cast<int32_t>(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF));
}

// The demo track's start straight, where the road lies at y = 0.
const Vector3 kOnTheRoad(-800.0f, 0.0f, -1000.0f);

class PedestrianGlTest : public GlWorldFixture {
protected:
    void SetUp() override {
        GlWorldFixture::SetUp();
        effects = world_->GetEffects();
        ASSERT_NE(effects, nullptr);
        PedestrianTypeList::Load();
        type = PedestrianTypeList::Find(u"Civilian");
        ASSERT_NE(type, nullptr) << "the run data's civilian is missing";
        pedGame.world = &game;
        pedGame.sounds = &sounds;
        // Straight down onto the walker from 400 units above.
        camera.SetPosition(kOnTheRoad + Vector3(0.0f, 400.0f, 0.0f));
        camera.SetRotation(kLookingDown);
        camera.UpdateMatrices();
    }

    std::unique_ptr<zrSmartPed> Walker() {
        auto p = std::make_unique<zrSmartPed>(pedGame, type);
        p->SetPlacement(kOnTheRoad, Quaternion());
        // Standing idle: its skeleton on the idle pose.
        p->SetAnimationState(0);
        p->Step(0.1f);
        return p;
    }
    static bool Seen(zrSmartPed& p, zrCamera& from) {
        VisibilityQuery q;
        q.camera = &from;
        p.HandleMessage(msg::zrVisTest.Hash(), &q, static_cast<int32_t>(sizeof(q)), 0);
        return q.visible != 0;
    }
    // A frame of the world's main view from the game's camera, with the depth cleared to the value
    // given (0: everything lies behind what is already there).
    void Frame(float depth) {
        ++game.frame;
        device_->BeginScene();
        device_->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, depth, 0);
        world_->PrepareFrame();
        world_->Render(&camera, kFramePasses, world_->GetMainView());
        device_->EndScene();
    }
    // Polls until the query has its answer (reading the frame back makes the card finish).
    void WaitForAnswer(zrSmartPed& p) {
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        device_->CaptureScreen(pixels, &w, &h);
        for (int i = 0; i < 100 && p.IsPending(); ++i) {
            device_->PollQueries(true);
            if (p.IsPending()) device_->CaptureScreen(pixels, &w, &h);
        }
        ASSERT_FALSE(p.IsPending());
    }

    WorldEffects* effects = nullptr;
    const PedestrianType* type = nullptr;
    PedestrianSoundClock sounds;
    PedestrianGame pedGame;
};

TEST_F(PedestrianGlTest, AWalkerSeenByTheGameCameraDarkensOnlyTheSquareUnderIt) {
    const std::vector<uint32_t> before = DrawAndReadBack(camera);
    effects->PlaceCarShadow(*session.registry);
    zrCarShadow* shadow = effects->GetCarShadow();
    ASSERT_NE(shadow->GetOwner(), nullptr);
    std::unique_ptr<zrSmartPed> walker = Walker();
    ASSERT_TRUE(Seen(*walker, camera));
    EXPECT_EQ(walker->shadowsLaid, 1);
    ASSERT_EQ(shadow->Records().size(), 1u);
    // Once a frame.
    ASSERT_TRUE(Seen(*walker, camera));
    EXPECT_EQ(walker->shadowsLaid, 1);
    EXPECT_EQ(shadow->Records().size(), 1u);
    const std::vector<uint32_t> after = DrawAndReadBack(camera);
    EXPECT_EQ(shadow->drawnPasses, 1);
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    const float half = 0.5f * kPedestrianShadowSize;
    for (float dx : {-half, half})
        for (float dz : {-half, half}) {
            const Vector2 s = camera.ProjectToScreen(kOnTheRoad + Vector3(dx, 0.0f, dz));
            x0 = std::min(x0, s.x), x1 = std::max(x1, s.x), y0 = std::min(y0, s.y), y1 = std::max(y1, s.y);
        }
    ASSERT_GT(x1 - x0, 4.0f) << "the square shows on the screen";
    int32_t darker = 0, outside = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const size_t i = static_cast<size_t>(y * kWidth + x);
            if (before[i] == after[i]) continue;
            const bool inside = static_cast<float>(x) >= x0 - 2.0f && static_cast<float>(x) <= x1 + 2.0f &&
                                static_cast<float>(y) >= y0 - 2.0f && static_cast<float>(y) <= y1 + 2.0f;
            if (!inside) {
                ++outside;
                continue;
            }
            if (Brightness(after[i]) < Brightness(before[i])) ++darker;
        }
    EXPECT_EQ(outside, 0) << "nothing changes outside the shadow's square";
    // A round blob in the square: well over a third of it.
    EXPECT_GT(darker, static_cast<int32_t>(0.35f * (x1 - x0) * (y1 - y0)));
}

TEST_F(PedestrianGlTest, ADeadWalkerOrAnotherCameraLaysNoShadow) {
    effects->PlaceCarShadow(*session.registry);
    zrCarShadow* shadow = effects->GetCarShadow();
    std::unique_ptr<zrSmartPed> dead = Walker();
    dead->Die();
    EXPECT_TRUE(Seen(*dead, camera));
    EXPECT_EQ(dead->shadowsLaid, 0);
    zrCamera other = camera;
    std::unique_ptr<zrSmartPed> walker = Walker();
    EXPECT_TRUE(Seen(*walker, other));
    EXPECT_EQ(walker->shadowsLaid, 0) << "a reflection or shadow view is not the game's";
    EXPECT_TRUE(shadow->Records().empty());
}

TEST_F(PedestrianGlTest, TheOcclusionQueryCountsTheBodyInTheGameViewAndAHiddenWalkerLaysNoShadow) {
    effects->PlaceCarShadow(*session.registry);
    zrCarShadow* shadow = effects->GetCarShadow();
    zrSmartPed* walker = Walker().release();
    ASSERT_TRUE(session.registry->AddToSceneNewId(walker));
    ASSERT_NE(walker->GetDeviceQuery(), 0u) << "each walker is a query of its game's device";
    // In plain view the body's pixels pass.
    walker->occluded = true;
    Frame(1.0f);
    EXPECT_TRUE(walker->IsPending()) << "the body was counted";
    WaitForAnswer(*walker);
    EXPECT_FALSE(walker->occluded);
    // Behind everything: none pass, and the walker lays no shadow while it stays hidden.
    Frame(0.0f);
    EXPECT_TRUE(walker->IsPending());
    WaitForAnswer(*walker);
    EXPECT_TRUE(walker->occluded);
    const int32_t laid = walker->shadowsLaid;
    ++game.frame;
    EXPECT_TRUE(Seen(*walker, camera)) << "still in the frustum";
    EXPECT_EQ(walker->shadowsLaid, laid);
    EXPECT_TRUE(shadow->Records().empty());
    // Seen again: its next frame lays one.
    walker->occluded = false;
    ++game.frame;
    EXPECT_TRUE(Seen(*walker, camera));
    EXPECT_EQ(walker->shadowsLaid, laid + 1);
    // Another camera's draw is not counted.
    zrCamera other = camera;
    device_->BeginScene();
    for (int32_t pass = 0; pass < 32; ++pass) {
        zrRender r(&other, pass);
        walker->HandleMessage(msg::zrRender.Hash(), &r, static_cast<int32_t>(sizeof(r)), 0);
    }
    device_->EndScene();
    EXPECT_FALSE(walker->IsPending());
    session.registry->Destroy(walker);
}

}  // namespace
}  // namespace zr::test
