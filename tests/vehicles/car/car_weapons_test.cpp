// The car's weapons over their lifetime: turrets and weapons go with the car, a chain gun's rate is
// bounded, projectiles answer the view's visibility question, and explosions are handed to the
// world's effects.
#include "core/math/camera/camera.h"
#include "devices/meshes/mesh_instance.h"
#include "tests/vehicles/car/car_fixtures.h"
#include "vehicles/weapons/projectiles.h"
#include "vehicles/weapons/turret.h"
#include "vehicles/weapons/weapon_mount.h"
#include "world/explosion_effects.h"
#include "world/world_loader.h"
#include "world/world_object.h"

namespace zr::test {
namespace {

template <class T>
size_t CountOf(EntityRegistry& registry) {
    size_t n = 0;
    for (const auto& kv : registry.Entities())
        if (dynamic_cast<T*>(kv.second)) ++n;
    return n;
}

TEST_F(CarFixture, DestroyingACarDestroysItsTurretsAndWeapons) {
    // A bomb launcher on a turret with a child turret; the car goes at once, or at the end of the
    // walk that destroys it, or after a game reset destroyed the turrets first.
    enum How { kAtOnce, kDuringAWalk, kAfterAReset };
    for (How how : {kAtOnce, kDuringAWalk, kAfterAReset}) {
        SCOPED_TRACE(how);
        zrCar* car = MakeCar(u"Swift");
        ASSERT_NE(car, nullptr);
        std::vector<MeshInstanceEntry> model = ModelParts({
            {u"Rack", u"ENTITY zrTurret\rWEAPON zrBombLauncher\r"},
            {u"Gun", u"ENTITY zrTurret\rWEAPON zrChainGun\rPARENT Rack\r"},
        });
        const std::vector<zrTurret*> turrets = Mount(car, model);
        ASSERT_EQ(turrets.size(), 2u);
        ASSERT_EQ(car->Turrets().size(), 2u);
        EXPECT_EQ(CountOf<zrTurret>(game.registry), 2u);
        EXPECT_EQ(CountOf<zrWeapon>(game.registry), 2u);
        game.Step();
        if (how == kAtOnce) {
            car->DestroyEntity();
        } else if (how == kDuringAWalk) {
            game.registry.BeginWalk();
            car->DestroyEntity();
            game.registry.EndWalk();
        } else {
            game.registry.BeginWalk();
            for (zrTurret* t : turrets)
                t->HandleMessage(msg::zrGameReset.Hash(), nullptr, 0, 0);
            EXPECT_TRUE(car->Turrets().empty()) << "the turrets left the registry with the reset";
            car->DestroyEntity();
            game.registry.EndWalk();
        }
        EXPECT_EQ(CountOf<zrTurret>(game.registry), 0u);
        EXPECT_EQ(CountOf<zrWeapon>(game.registry), 0u);
        // The next steps reach nothing of the car (AddressSanitizer reports any use of it).
        for (int i = 0; i < 3; ++i)
            game.Step();
    }
}

TEST_F(CarFixture, AChainGunsRateIsBoundedPerStepAndAtMounting) {
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    std::vector<MeshInstanceEntry> model =
        ModelParts({{u"Gun", u"ENTITY zrTurret\rWEAPON zrChainGun\rBPS 1e10\r"}});
    LogCapture log{3};
    const std::vector<zrTurret*> turrets = Mount(car, model);
    ASSERT_EQ(turrets.size(), 1u);
    auto* gun = dynamic_cast<zrChainGun*>(game.registry.FindById(static_cast<uint32_t>(turrets[0]->weaponId)));
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->bps, zrChainGun::kMaxBps);
    EXPECT_TRUE(log.Contains("Turret Gun: BPS 1e+10 is above 1000")) << "the mounting says so";
    // A rate set past any bound still ends the step: 1 / BPS is below the timer's resolution.
    gun->bps = 1e10f;
    const float dt = 1.0f / 75.0f;
    for (int i = 0; i < 3; ++i) {
        zrTurretFire fire;
        car->HandleMessage(msg::zrTurretFire.Hash(), &fire, sizeof(fire), 0);
        game.Step(dt);
    }
    EXPECT_EQ(gun->bulletsFired, 3 * zrChainGun::kMaxShotsPerStep);
    EXPECT_TRUE(log.Contains("zrChainGun: BPS 1e+10 fires more than 64 bullets in one step"));
}

// Effects that note what explosions hand them, and a world that answers with them.
class RecordingExplosions : public ExplosionEffects {
public:
    struct Start {
        int32_t kind;
        Vector3 position;
    };
    Started StartExplosion(int32_t kind, const Vector3& position) override {
        starts.push_back({kind, position});
        Started s;
        s.duration = duration;
        s.handle = duration > 0.0f ? ++handles : 0;
        return s;
    }
    void PlaceExplosion(uint32_t, const Vector3& position) override { placed.push_back(position); }

    float duration = 0.5f;
    uint32_t handles = 0;
    std::vector<Start> starts;
    std::vector<Vector3> placed;
};

class ExplosionsWorld : public WorldFileLoader {
public:
    ExplosionsWorld(WorldGame* game, ExplosionEffects* effects) : WorldFileLoader(game), effects_(effects) {}
    ExplosionEffects* GetExplosionEffects() override { return effects_; }

private:
    ExplosionEffects* effects_;
};

TEST_F(CarFixture, ABombsExplosionIsHandedToTheWorldsEffectsAndEndsAfterItsAnimation) {
    RecordingExplosions effects;
    ExplosionsWorld world(&game, &effects);
    game.world = &world;
    // A bomb whose fuse runs out in the air: no entity is hit, so it leaves an explosion.
    zrBomb* bomb = CreateBomb(&game, Vector3(0.0f, 500.0f, 0.0f), Quaternion::Identity, Vector3(), 0, 0.1f);
    game.registry.AddToSceneNewId(bomb);
    for (int i = 0; i < 10; ++i)
        game.Step();
    ASSERT_EQ(effects.starts.size(), 1u);
    EXPECT_EQ(effects.starts[0].kind, 0);
    EXPECT_GT(effects.starts[0].position.y, 400.0f) << "where the bomb was";
    zrNewExplosion* explosion = nullptr;
    for (const auto& kv : game.registry.Entities())
        if (auto* e = dynamic_cast<zrNewExplosion*>(kv.second)) explosion = e;
    ASSERT_NE(explosion, nullptr) << "the explosion lasts its animation's time";
    // Drawn, its sprite is placed where it is; when its time is up the explosion goes.
    zrRender render;
    explosion->HandleMessage(msg::zrRender.Hash(), &render, sizeof(render), 0);
    ASSERT_EQ(effects.placed.size(), 1u);
    EXPECT_NEAR(effects.placed[0].y, effects.starts[0].position.y, 1e-3f);
    for (int i = 0; i < 40; ++i)
        game.Step();
    for (const auto& kv : game.registry.Entities())
        EXPECT_EQ(dynamic_cast<zrNewExplosion*>(kv.second), nullptr);
    // Without effects (a world without video) an explosion is over at once.
    game.world = nullptr;
    EXPECT_EQ(SpawnExplosion(&game, Vector3(), 0, 0, 0, 100.0f), nullptr);
    game.registry.FlushDeletions();
}

TEST_F(CarFixture, ProjectilesAnswerTheViewsVisibilityQuestion) {
    zrCamera camera;
    camera.SetViewport(IntRect{0, 0, 800, 600});
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(20000.0f);
    camera.SetPosition(Vector3(0.0f, 50.0f, 0.0f));
    camera.UpdateMatrices();
    auto ask = [&camera](Entity* e) {
        VisibilityQuery q;
        q.camera = &camera;
        e->HandleMessage(msg::zrVisTest.Hash(), &q, sizeof(q), 0);
        return q.visible;
    };
    // One bomb in front of the camera, one behind it.
    zrBomb* a = CreateBomb(&game, Vector3(0.0f, 50.0f, -300.0f), Quaternion::Identity, Vector3(), 0, 10.0f);
    zrBomb* b = CreateBomb(&game, Vector3(0.0f, 50.0f, 300.0f), Quaternion::Identity, Vector3(), 0, 10.0f);
    game.registry.AddToSceneNewId(a);
    game.registry.AddToSceneNewId(b);
    EXPECT_TRUE(a->HandlesMessage(msg::zrRender.Hash()));
    EXPECT_EQ(ask(a) + ask(b), 1) << "the one in front";
    const float ahead = ask(a) ? -300.0f : 300.0f;
    zrNewBullet* bullet = CreateBullet(&game, Vector3(0.0f, 50.0f, ahead), Vector3(0.0f, 0.0f, -1.0f), 0.0f, 0,
                                       BulletRecord());
    game.registry.AddToSceneNewId(bullet);
    EXPECT_EQ(ask(bullet), 1);
    EXPECT_TRUE(bullet->HandlesMessage(msg::zrRender.Hash()));
    // Out of the scene a projectile is not seen.
    game.registry.RemoveFromScene(a);
    game.registry.RemoveFromScene(b);
    EXPECT_EQ(ask(a) + ask(b), 0);
}

}  // namespace
}  // namespace zr::test
