// The effects of one world: the ids they take, what the cars hand them (halos, smoke, sparks,
// shadows), the car shadow's records and place in the scene, and the world without video that
// takes the same ids.
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/matrix.h"
#include "tests/world/effects/effects_fixtures.h"
#include "world/effects/car_shadow.h"
#include "world/effects/explosions.h"
#include "world/effects/fast_particles.h"
#include "world/effects/fire.h"
#include "world/effects/particle_group.h"
#include "world/effects/particle_renderer.h"

namespace zr::test {
namespace {

// Creates the effects of a world and plays the part of the cars: it hands over halos, particles
// and shadow records, then reads what arrived in the particle groups and in the shadow's list.
// Entity ids come from the registry's running counter, so several tests compare that counter
// before and after a call. Halos and shadows work per frame: the car writes its data, a copy or a
// render pass uses it up, and the car has to write again for the next frame.
class WorldEffectsTest : public EffectsFixture {
protected:
    // The explosion kinds are kept outside the fixture, so kinds left by one test would still be
    // there in the next.
    void TearDown() override { ExplosionKinds::Clear(); }
    Entity* At(uint32_t id) const { return game.registry->FindById(id); }
};

TEST_F(WorldEffectsTest, TheSystemsTakeTheirIdsInTheWorldsOrder) {
    game.registry->SetNextId(1003);
    // Built by hand here, so that the counter is already set when the first system takes its id.
    effects = std::make_unique<WorldEffects>(&game, &params);
    effects->CreateParticleSystems(*game.registry);
    EXPECT_EQ(At(1003), effects->GetFireMaker());
    EXPECT_EQ(At(1004), effects->GetSmoke());
    EXPECT_EQ(At(1005), effects->GetExplosionMaker());
    EXPECT_EQ(At(1006), effects->GetParticleRenderer());
    for (int32_t g = 0; g < kHaloGroupCount; ++g)
        EXPECT_EQ(At(1007 + static_cast<uint32_t>(g)), effects->GetHaloGroup(g)) << g;
    // Four systems take 1003 to 1006 and the five halo groups 1007 to 1011. The car shadow exists
    // by now but has taken no id.
    EXPECT_EQ(game.registry->GetNextId(), 1012u);
    ASSERT_NE(effects->GetCarShadow(), nullptr);
    EXPECT_EQ(effects->GetCarShadow()->GetOwner(), nullptr) << "the shadow waits for the first car";
    // The sparks are made in a call of their own and take whatever id the counter has reached by
    // then.
    game.registry->SetNextId(1016);
    effects->CreateSparks(*game.registry);
    EXPECT_EQ(At(1016), effects->GetSparks());
    EXPECT_EQ(effects->GetSmoke()->Capacity(), 16384);
    EXPECT_EQ(effects->GetSparks()->Capacity(), 6550);
    EXPECT_EQ(effects->GetParticleRenderer()->GetParent(), &params);
}

TEST_F(WorldEffectsTest, HalosComeFromTheirKindsGroupsAndShowWhatTheCarLastWrote) {
    MakeEffects();
    const struct {
        CarHaloKind kind;
        int32_t group;
    } cases[] = {{CarHaloKind::kHead, kHalo1},
                 {CarHaloKind::kBrake, kHalo2},
                 {CarHaloKind::kRear, kHalo2},
                 {CarHaloKind::kCopRed, kHaloCopRed},
                 {CarHaloKind::kCopBlue, kHaloCopBlue}};
    for (const auto& c : cases) {
        zrParticleGroupImpl* group = effects->GetHaloGroup(c.group);
        // Brake and rear halos share a group, so the count is compared with what it was before
        // this case and not with zero.
        const size_t before = group->Active().size();
        CarHaloSprite* sprite = effects->AcquireHalo(c.kind);
        ASSERT_NE(sprite, nullptr);
        ASSERT_EQ(group->Active().size(), before + 1);
        // A newly acquired halo is the last in its group's active list.
        ParticleEffect* e = group->Active().back();
        EXPECT_EQ(e->flags & kEffectVisible, 0) << "hidden until the car shows it";
        sprite->position = Vector3(1, 2, 3);
        // The first two sizes are the quad's left and top offsets, the last two its width and
        // height. With -5 and 10 the quad is centred on the position.
        sprite->size[0] = sprite->size[1] = -5.0f;
        sprite->size[2] = sprite->size[3] = 10.0f;
        sprite->alpha = 1.5f;
        sprite->visible = true;
        // The copy moves the car's data into the effect and clears the sprite's visible flag, so a
        // car that stops writing loses its halo in the next frame.
        effects->CopyHalosInto(*group);
        EXPECT_EQ(e->position, Vector3(1, 2, 3));
        ASSERT_EQ(e->quads.size(), 1u);
        EXPECT_EQ(e->quads[0].x, -5.0f);
        EXPECT_EQ(e->quads[0].width, 10.0f);
        EXPECT_EQ(e->color[3], 1.0f) << "alpha clamped";
        EXPECT_EQ(e->blend, 1);
        EXPECT_NE(e->flags & kEffectVisible, 0);
        EXPECT_NE(e->flags & kEffectShowOnce, 0);
        EXPECT_FALSE(sprite->visible) << "shown in this frame only";
        effects->ReleaseHalo(sprite);
        EXPECT_EQ(group->Active().size(), before);
    }
    // A sprite that did not come from AcquireHalo belongs to no group, and releasing it changes
    // nothing.
    CarHaloSprite stranger;
    effects->ReleaseHalo(&stranger);
    EXPECT_EQ(effects->LiveHalos(), 0u);
}

TEST_F(WorldEffectsTest, SmokeAndSparksTakeWhatTheCarsGive) {
    MakeEffects();
    CarParticle puff;
    puff.position = Vector3(1, 2, 3);
    puff.velocity = Vector3(4, 5, 6);
    puff.size[0] = puff.size[1] = 7.0f;
    puff.angle = 0.5f;
    puff.turn = -3.0f;
    puff.life = 1.5f;
    effects->EmitTyreSmoke(puff);
    const FastParticle& r = effects->GetSmoke()->Record(0);
    EXPECT_EQ(r.position, Vector3(1, 2, 3));
    EXPECT_EQ(r.velocity[2], 6.0f);
    // The car's size is taken as half the particle's extent, so 7 goes over unchanged and is not
    // halved.
    EXPECT_EQ(r.halfWidth, 7.0f);
    EXPECT_EQ(r.halfHeight, 7.0f);
    EXPECT_EQ(r.p1, 0.5f);
    EXPECT_EQ(r.p2, -3.0f);
    EXPECT_EQ(r.lifetime, 1.5f);

    CarParticle spark;
    // For a spark this value sets the size: 0.04 * 2.5 = 0.1. The time it lives is 0.25 seconds,
    // whatever the car gives.
    spark.life = 0.04f;
    for (int i = 0; i < 3; ++i)
        effects->EmitSpark(spark);
    EXPECT_EQ(effects->GetSparks()->LiveCount(), 0) << "the sparks of a step go in one run";
    // EmitSpark only collects. Without this call at the end of a step the sparks do not reach the
    // renderer.
    effects->FlushSparks();
    EXPECT_EQ(effects->GetSparks()->LiveCount(), 3);
    EXPECT_FLOAT_EQ(effects->GetSparks()->Record(0).width, 0.1f) << "the car's life is the spark's size";
    EXPECT_EQ(effects->GetSparks()->Record(0).lifetime, 0.25f);
    EXPECT_NE(effects->GetRandom(), nullptr);
}

TEST_F(WorldEffectsTest, AWrecksFlamesBurnInTheFireMakerWhereTheCarPutsThem) {
    MakeEffects();
    FireMaker* fire = effects->GetFireMaker();
    ASSERT_NE(fire, nullptr);
    CarParticle flame;
    flame.position = Vector3(10, 20, 30);
    flame.velocity = Vector3(0, 25, 0);
    effects->EmitFlame(flame);
    // A second flame at the same place is not merged with the first; each call starts an effect of
    // its own.
    effects->EmitFlame(flame);
    ASSERT_EQ(fire->Active().size(), 2u);
    const ParticleEffect* f = fire->Active().back();
    EXPECT_EQ(f->position, Vector3(10, 20, 30));
    EXPECT_EQ(f->velocity, Vector3(0, 25, 0));
    EXPECT_EQ(f->color[3], 1.0f) << "a fresh flame";
    // The flames fade on their own (the slowest in 2.67 s): after 2.8 s every one is back in the pool.
    for (int i = 0; i < 210; ++i)
        fire->Update(1.0f / 75.0f);
    EXPECT_TRUE(fire->Active().empty());
}

TEST_F(WorldEffectsTest, ExplosionsOfKindsWithoutSpritesStartNothing) {
    MakeEffects();
    // No kinds are loaded in this test, so kind 4 has no sprites. Handle 0 and duration 0 are the
    // answer for an explosion that did not start.
    const ExplosionEffects::Started s = effects->StartExplosion(4, Vector3());
    EXPECT_EQ(s.handle, 0u);
    EXPECT_EQ(s.duration, 0.0f);
    effects->PlaceExplosion(1234, Vector3());  // no such explosion
    EXPECT_TRUE(effects->GetExplosionMaker()->Active().empty());
}

// ---- the car shadow ----------------------------------------------------------------------------------

TEST_F(WorldEffectsTest, TheShadowKeepsOneUsableRecordPerCarUntilPassFour) {
    MakeEffects();
    zrCarShadow* shadow = effects->GetCarShadow();
    // The second texture has a height but no width, and one missing side is enough to refuse the
    // shadow.
    SizedTexture picture(32, 32, u"shadow"), empty(0, 32, u"empty");
    CarShadowInfo info;
    info.carId = 5;
    info.width = 20.0f;
    info.length = 40.0f;
    info.texture = nullptr;
    effects->UpdateCarShadow(info);
    info.texture = &empty;
    effects->UpdateCarShadow(info);
    EXPECT_TRUE(shadow->Records().empty()) << "no texture, or one of no size, is no shadow";
    info.texture = &picture;
    effects->UpdateCarShadow(info);
    // The same car again, now with another position: its record is replaced where it stands in the
    // list, so it is still the first one after car 6 is added.
    info.position = Vector3(0, 0, 10);
    effects->UpdateCarShadow(info);
    info.carId = 6;
    effects->UpdateCarShadow(info);
    ASSERT_EQ(shadow->Records().size(), 2u) << "one record per car";
    EXPECT_EQ(shadow->Records()[0].position, Vector3(0, 0, 10)) << "the car's newest record";
    EXPECT_EQ(shadow->Records()[0].technique, effects->CarShadowTechnique());
    EXPECT_EQ(shadow->Records()[0].marker, 0);
    zrRender other = Pass(3);
    shadow->OnRender(&other);
    EXPECT_EQ(shadow->Records().size(), 2u) << "another pass neither draws nor empties";
    zrRender four = Pass(4);
    // Pass 4 draws the records and empties the list, so the cars have to send their shadows again
    // for the next frame.
    shadow->OnRender(&four);
    EXPECT_TRUE(shadow->Records().empty());
}

TEST_F(WorldEffectsTest, ACarFacingItsHeadingHasAShadowAsLongAsTheCar) {
    MakeEffects();
    zrCarShadow* shadow = effects->GetCarShadow();
    SizedTexture picture(32, 32, u"shadow");
    const float colour[4] = {0, 0, 0, 0.5f};
    // All three headings have unit length, the last being neither along an axis nor diagonal: 0.36
    // + 0.64 = 1.
    for (const Vector3& heading : {Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(0.6f, 0, -0.8f)}) {
        Matrix4 facing;
        MakeOrientationFromDirection(heading, &facing);
        shadow->AddShadow(1, Vector3(), Quaternion::FromMatrix(facing), 20.0f, 44.0f, &picture, colour, 0, 0);
        ASSERT_EQ(shadow->Records().size(), 1u);
        // The height is worked out from the car's orientation, so it carries rounding error; the
        // width is passed on as given and is compared exactly.
        EXPECT_NEAR(shadow->Records()[0].height, 44.0f, 1e-3f);
        EXPECT_EQ(shadow->Records()[0].width, 20.0f);
        zrCamera camera;
        zrCarShadow::SetUpCamera(shadow->Records()[0], &camera);
        EXPECT_TRUE(camera.IsOrthographic());
        // Positive z in view space lies in front of the camera, so a point under the car must come
        // out positive and one above it negative.
        const Vector3 below = Vector3::TransformPoint(Vector3(0, -100, 0), camera.GetView());
        const Vector3 above = Vector3::TransformPoint(Vector3(0, 100, 0), camera.GetView());
        EXPECT_GT(below.z, 0.0f) << "the shadow camera looks down";
        EXPECT_LT(above.z, 0.0f);
        // Emptying the list here leaves the next heading with a single record at index 0.
        zrRender four = Pass(4);
        shadow->OnRender(&four);
    }
}

TEST_F(WorldEffectsTest, TheFirstCarPrecacheAfterAResetPutsTheShadowIntoTheScene) {
    MakeEffects();
    zrCarShadow* shadow = effects->GetCarShadow();
    const uint32_t first = game.registry->GetNextId();
    effects->PlaceCarShadow(*game.registry);
    // The shadow is already in the scene, so the second call takes no id.
    effects->PlaceCarShadow(*game.registry);
    EXPECT_EQ(static_cast<uint32_t>(shadow->GetId()), first);
    EXPECT_EQ(game.registry->GetNextId(), first + 1);
    // The reset takes the shadow out of the scene without destroying it; the next placement gives
    // the same object a new id.
    shadow->OnGameReset();
    EXPECT_EQ(shadow->GetOwner(), nullptr);
    effects->PlaceCarShadow(*game.registry);
    EXPECT_EQ(static_cast<uint32_t>(shadow->GetId()), first + 1);
}

TEST_F(WorldEffectsTest, AWorldWithoutVideoDrawsTheShadowsIdTheSameWay) {
    WorldFileLoader* w = MakeWorld<WorldFileLoader>();
    const uint32_t first = game.registry->GetNextId();
    w->PlaceCarShadow();
    // The counter must move just as it does with a real shadow: once for the first call, not for
    // the second, and once more after a removal. Otherwise entities made later would get other ids
    // here than in a world with video.
    w->PlaceCarShadow();
    EXPECT_EQ(game.registry->GetNextId(), first + 1);
    w->CarShadowRemoved();
    w->PlaceCarShadow();
    EXPECT_EQ(game.registry->GetNextId(), first + 2);
    EXPECT_EQ(w->GetEffects(), nullptr);
    EXPECT_EQ(w->GetCarEffects(), nullptr);
    EXPECT_EQ(w->GetExplosionEffects(), nullptr);
}

TEST_F(WorldEffectsTest, MembersThatGoFirstLeaveTheirSlots) {
    MakeEffects();
    FireMaker* fire = effects->GetFireMaker();
    CarHaloSprite* sprite = effects->AcquireHalo(CarHaloKind::kHead);
    ASSERT_NE(sprite, nullptr);
    // Destroying a group clears the slot that pointed to it and drops the halos the cars had taken
    // from it.
    game.registry->Destroy(effects->GetHaloGroup(kHalo1));
    game.registry->Destroy(fire);
    EXPECT_EQ(effects->GetFireMaker(), nullptr);
    EXPECT_EQ(effects->GetHaloGroup(kHalo1), nullptr);
    EXPECT_EQ(effects->LiveHalos(), 0u) << "the group's halos went with it";
    effects->ReleaseHalo(sprite);  // ignored
    // With its group gone a kind has no halos to give, so callers must be ready for null.
    EXPECT_EQ(effects->AcquireHalo(CarHaloKind::kHead), nullptr);
}

}  // namespace
}  // namespace zr::test
