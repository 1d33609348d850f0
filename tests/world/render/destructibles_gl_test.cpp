// The demo world's destructible objects drawn on the GL device (the world tests' read-back
// fixture): the speed camera's white flash over the whole view when it fires and its fading, the
// tree's damage model dropping its triangles after the fall and gone after ten seconds, and the
// kiosk's ruin and flying debris, the debris gone after ten seconds and the ruin standing until the
// restart. Each shot is compared with one of the same view without the thing drawn.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/objects/step_messages.h"
#include "core/objects/target_messages.h"
#include "devices/video/sprite_renderer.h"
#include "tests/world/render/gl_world_fixture.h"
#include "world/effects/fast_particles.h"
#include "world/effects/world_effects.h"
#include "world/objects/destructibles.h"
#include "world/world_object_factory.h"

namespace zr::test {
namespace {

int32_t Brightness(uint32_t pixel) {
    return static_cast<int32_t>(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF));
}

// The pixels of two shots that differ, and the rows they span.
struct Difference {
    int32_t count = 0;
    int32_t top = 1 << 30, bottom = -1;
    // The mean row of the differing pixels (-1: none).
    float meanRow = -1.0f;
};

class DestructiblesGlTest : public GlWorldFixture {
protected:
    void SetUp() override {
        RegisterDestructibleObjectKinds();
        RaceQueries queries;
        queries.participantCars = [this](WorldGame*) { return cars; };
        SetRaceQueries(std::move(queries));
        GlWorldFixture::SetUp();
        if (HasFatalFailure()) return;
        const std::vector<WString> folders = ShaderFactory().GetFolders();
        if (std::find(folders.begin(), folders.end(), WString(u"Shaders\\Sprite")) == folders.end())
            ShaderFactory().AddFolder(u"Shaders\\Sprite");
        sprites = std::make_unique<SpriteRenderer>(*device_);
        SetSpriteRenderer(sprites.get());
    }
    void TearDown() override {
        SetSpriteRenderer(nullptr);
        sprites.reset();
        SetRaceQueries(RaceQueries());
        GlWorldFixture::TearDown();
    }

    template <class T>
    T* Find(const char16_t* name) {
        for (zrWorldObject* o : world_->GetWorldRender()->Objects())
            if (o->name == name) return dynamic_cast<T*>(o);
        return nullptr;
    }

    // The view from 200 units down the straight (towards -x), a little above, looking along +x at a
    // point (the fixture's camera takes the x direction turned about).
    void LookAt(const Vector3& at, float height) { LookFrom(at + Vector3(-200.0f, height, 0.0f), Vector3(-1.0f, -0.12f, 0.0f)); }

    std::vector<uint32_t> Shot() { return DrawAndReadBack(camera); }

    // Pixels of a and b that differ, on the whole view or only where a box in the world lies on the
    // screen (the rest of the world moves on while the world steps: trams, the sky).
    Difference Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                       const BoundingBox* region = nullptr) const {
        int32_t x0 = 0, y0 = 0, x1 = kWidth - 1, y1 = kHeight - 1;
        if (region) {
            float l = 1e9f, t = 1e9f, r = -1e9f, btm = -1e9f;
            for (int32_t k = 0; k < 8; ++k) {
                const Vector3& e = region->halfExtents;
                const Vector2 p = camera.ProjectToScreen(
                    region->centre + Vector3((k & 1) ? e.x : -e.x, (k & 2) ? e.y : -e.y, (k & 4) ? e.z : -e.z));
                l = std::min(l, p.x), r = std::max(r, p.x), t = std::min(t, p.y), btm = std::max(btm, p.y);
            }
            x0 = std::max(0, static_cast<int32_t>(l) - 2), x1 = std::min(kWidth - 1, static_cast<int32_t>(r) + 2);
            y0 = std::max(0, static_cast<int32_t>(t) - 2), y1 = std::min(kHeight - 1, static_cast<int32_t>(btm) + 2);
        }
        Difference d;
        double rows = 0.0;
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                const size_t i = static_cast<size_t>(y * kWidth + x);
                if (std::abs(Brightness(a[i]) - Brightness(b[i])) <= 6) continue;
                ++d.count;
                d.top = std::min(d.top, y);
                d.bottom = std::max(d.bottom, y);
                rows += y;
            }
        if (d.count > 0) d.meanRow = static_cast<float>(rows / d.count);
        return d;
    }

    // The mean brightness gained over the whole view (0 to 765).
    static float MeanGain(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after) {
        double sum = 0.0;
        for (size_t i = 0; i < before.size(); ++i)
            sum += Brightness(after[i]) - Brightness(before[i]);
        return static_cast<float>(sum / static_cast<double>(before.size()));
    }

    static void Send(Entity* e, const TypeId& message, float dt) {
        e->HandleMessage(message.Hash(), &dt, static_cast<int32_t>(sizeof dt), 0);
    }
    static void Hit(Entity* e, float amount) {
        zrDamageMessage d;
        d.amount = amount;
        d.kind = 2;
        e->HandleMessage(msg::zrDamageMessage.Hash(), &d, static_cast<int32_t>(sizeof d), 0);
    }
    void Reset() {
        uint8_t zero = 0;
        game.GetChannel(WorldGame::kResetChannel).Send(msg::zrGameReset.Hash(), &zero, 1, 0);
        session.registry->FlushDeletions();
    }
    // Steps of the physics, the wreck and its sparks alone: the rest of the world (its trams) stands still,
    // so that a shot changes only where the wreck is.
    void RunWreck(zrDamageObjectBase* object, float seconds) {
        const float dt = 1.0f / 75.0f;
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt) {
            if (zrDamageObjectVis* wreck = object->GetWreck()) Send(wreck, msg::zrUpdate, dt);
            if (zrFastSparks* sparks = world_->GetEffects()->GetSparks()) Send(sparks, msg::zrUpdate, dt);
            world_->GetPhysicsWorld().Collide();
            world_->GetPhysicsWorld().Step(dt);
        }
        session.registry->FlushDeletions();
    }

    std::unique_ptr<SpriteRenderer> sprites;
    std::vector<int32_t> cars;
};

TEST_F(DestructiblesGlTest, TheSpeedCameraFlashesTheViewWhiteAndTheFlashFades) {
    auto* flits = Find<zrFlitsPaal>(u"SpeedCamera");
    ASSERT_NE(flits, nullptr) << "the demo world has its speed camera";
    LookAt(flits->GetPosition(), 40.0f);
    const std::vector<uint32_t> dark = Shot();
    // A car 50 units in front of the camera's face at 300 units a second, five seconds after the
    // restart (the camera's arming time).
    Matrix4 rotation;
    rotation.SetRotation(flits->GetOrientation());
    const Vector3 facing(-rotation.m[2][0], -rotation.m[2][1], -rotation.m[2][2]);
    auto* car = new TestCar(&world_->GetPhysicsWorld(), flits->GetPosition() + facing * 50.0f + Vector3(0, 10, 0));
    car->body.SetLinearVelocity(Vector3(300.0f, 0.0f, 0.0f));
    session.registry->AddToSceneNewId(car);
    cars.push_back(car->GetId());
    Reset();
    for (int i = 0; i < 51; ++i)
        Send(flits, msg::zrUpdate, 0.1f);
    ASSERT_EQ(car->flashCount, 1) << "the camera fired";
    ASSERT_FLOAT_EQ(flits->flash, 1.0f);
    car->body.SetLinearVelocity(Vector3());
    const std::vector<uint32_t> flashed = Shot();
    // Half white added over everything: every pixel that was not white already is lighter.
    const float full = MeanGain(dark, flashed);
    EXPECT_GT(full, 150.0f) << "the whole view is lit by the flash";
    int32_t lighter = 0;
    for (size_t i = 0; i < dark.size(); ++i)
        if (Brightness(flashed[i]) > Brightness(dark[i]) + 60) ++lighter;
    EXPECT_GT(lighter, kWidth * kHeight * 9 / 10) << "over the whole view";
    // A tenth of a second later it is fainter; a second later all but gone; after four seconds the
    // view is as it was.
    Send(flits, msg::zrUpdate, 0.1f);
    const float fading = MeanGain(dark, Shot());
    EXPECT_GT(fading, 10.0f);
    EXPECT_LT(fading, full * 0.8f);
    Send(flits, msg::zrUpdate, 0.9f);
    EXPECT_LT(MeanGain(dark, Shot()), 2.0f);
    for (int i = 0; i < 35; ++i)
        Send(flits, msg::zrUpdate, 0.1f);
    EXPECT_EQ(flits->flash, 0.0f);
    EXPECT_EQ(Compare(dark, Shot()).count, 0) << "the flash is gone";
    session.registry->Destroy(car);
}

TEST_F(DestructiblesGlTest, TheTreeFallsDroppingItsTrianglesAndIsGoneAfterTenSeconds) {
    auto* tree = Find<zrTree>(u"Tree1");
    ASSERT_NE(tree, nullptr) << "the demo world has its tree";
    ASSERT_FALSE(tree->damageModels.empty()) << "the tree's damage model (Models\\Damage\\Tree*.ZRM) is loaded";
    const Vector3 base = tree->GetPosition();
    LookAt(base, 45.0f);
    const std::vector<uint32_t> standing = Shot();
    Hit(tree, 1.0f);
    Hit(tree, 1.0f);
    ASSERT_TRUE(tree->fallen);
    ASSERT_NE(tree->fallenModel, nullptr);
    // The reference without the tree: its fall long over (the view has nothing else that moves).
    tree->AdvanceFall(10.5f);
    const std::vector<uint32_t> gone = Shot();
    const Difference tall = Compare(standing, gone);
    ASSERT_GT(tall.count, 200) << "the standing tree is drawn, the fallen one gone after ten seconds";
    // Back to the first moment of the fall: the damage model stands where the tree stood.
    tree->fallTime = 0.0f;
    const Difference start = Compare(Shot(), gone);
    EXPECT_GT(start.count, tall.count / 2) << "the damage model is drawn at the fall";
    // Its triangles drop: fewer of them stand high, and what is drawn sits lower.
    tree->AdvanceFall(1.0f);
    const Difference falling = Compare(Shot(), gone);
    ASSERT_GT(falling.count, 0) << "still drawn a second into the fall";
    EXPECT_GT(falling.meanRow, start.meanRow + 3.0f) << "the triangles have dropped";
    EXPECT_GT(falling.top, start.top) << "nothing is left at the top";
    // Seen until ten seconds after the fall, then not drawn at all.
    tree->AdvanceFall(8.9f);
    EXPECT_EQ(Compare(Shot(), gone).count, 0) << "fallen below the ground before the end";
    tree->AdvanceFall(0.2f);
    EXPECT_EQ(Compare(Shot(), gone).count, 0);
    // The restart stands it again.
    Reset();
    EXPECT_EQ(Compare(Shot(), standing).count, 0);
}

TEST_F(DestructiblesGlTest, TheKioskLeavesItsRuinAndDebrisTheDebrisGoesTheRuinStaysUntilTheRestart) {
    auto* kiosk = Find<zrBuilding>(u"Kiosk1");
    ASSERT_NE(kiosk, nullptr) << "the demo world has its kiosk";
    ASSERT_FALSE(kiosk->damageModels.empty()) << "the kiosk's damage models (Models\\Damage\\Kiosk*.ZRM) are loaded";
    const Vector3 base = kiosk->GetPosition();
    LookAt(base, 40.0f);
    // Where the kiosk stands and its debris flies.
    const BoundingBox around{base + Vector3(0.0f, 30.0f, 0.0f), Vector3(60.0f, 40.0f, 60.0f)};
    const std::vector<uint32_t> standing = Shot();
    Hit(kiosk, 10.0f);
    ASSERT_TRUE(kiosk->IsDestroyed());
    ASSERT_NE(kiosk->chosenModel, nullptr);
    ASSERT_FALSE(kiosk->ruinParts.empty()) << "the damage model has a ruin";
    ASSERT_FALSE(kiosk->pieces.empty()) << "and debris";
    RunWreck(kiosk, 0.3f);
    const std::vector<uint32_t> breaking = Shot();
    RunWreck(kiosk, 10.0f);
    for (const auto& piece : kiosk->pieces)
        EXPECT_FALSE(piece->HasBody()) << "the debris has gone";
    ASSERT_NE(kiosk->GetWreck(), nullptr) << "the building's wreck stays";
    const std::vector<uint32_t> ruin = Shot();
    // The same view without the damage model drawn (the ruin's model taken away for one shot).
    std::unique_ptr<MeshInstance> model = std::move(kiosk->chosenModel);
    const std::vector<uint32_t> bare = Shot();
    kiosk->chosenModel = std::move(model);
    const Difference ruinDrawn = Compare(ruin, bare, &around);
    EXPECT_GT(ruinDrawn.count, 100) << "the ruin is drawn";
    EXPECT_GT(Compare(standing, ruin, &around).count, 100) << "the ruin is not the standing kiosk";
    EXPECT_GT(Compare(standing, bare, &around).count, ruinDrawn.count / 2) << "the standing kiosk is no longer drawn";
    const Difference debris = Compare(breaking, ruin, &around);
    EXPECT_GT(debris.count, 50) << "flying debris is drawn beside the ruin at first";
    EXPECT_EQ(Compare(Shot(), ruin, &around).count, 0) << "the ruin stands on";
    RunWreck(kiosk, 5.0f);
    EXPECT_EQ(Compare(Shot(), ruin, &around).count, 0) << "the ruin stands until the restart";
    Reset();
    EXPECT_EQ(Compare(Shot(), standing, &around).count, 0) << "the restart stands the kiosk again";
}

}  // namespace
}  // namespace zr::test
