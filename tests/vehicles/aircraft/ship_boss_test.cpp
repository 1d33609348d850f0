// The ship (on the demo type Skiff): its input, coasting, turning at rest and the weapon aim on open
// water, and how it keeps to the water of a pond (floating at its surface, stopped or sliding at the
// shore, staying where it was put on dry land); and
// the boss helicopter: its body from the helicopter types in the physics world while it is in the
// scene, its damage (a tenth from bullets), its listeners and its placement by zrChopperData.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/math/matrix.h"
#include "tests/vehicles/aircraft/aircraft_fixtures.h"
#include "vehicles/aircraft/chopper_boss.h"
#include "vehicles/aircraft/ship.h"
#include "world/lights/ocean.h"

namespace zr::test {
namespace {

constexpr float kStep = 1.0f / 75.0f;

class ShipTest : public AircraftFixture {
protected:
    // A water object of the world: its surface covers the box from (x0, z0) to (x1, z1) at the height.
    void Water(float x0, float z0, float x1, float z1, float height) {
        auto* water = new zrOcean(&game);
        water->worldBox.centre = Vector3((x0 + x1) * 0.5f, height, (z0 + z1) * 0.5f);
        water->worldBox.halfExtents = Vector3((x1 - x0) * 0.5f, 0.0f, (z1 - z0) * 0.5f);
        Add(water);
    }
    // The open sea, for the tests of the boat's own motion.
    void OpenWater() { Water(-100000.0f, -100000.0f, 100000.0f, 100000.0f, 2.0f); }
    zrShip* Spawn(const Vector3& at, const Quaternion& rotation = Quaternion::Identity) {
        const VehicleType* type = DemoType(VehicleKind::kShip, u"Skiff");
        if (!type) return nullptr;
        EntitySpawnParameters p = At(at, rotation, u"Skiff");
        p.hitPoints = 500.0f;
        p.maxHitPoints = 500.0f;
        return Add(new zrShip(&game, p, type));
    }
    void Input(zrShip* s, float throttle, float steer) {
        zrShipInput r;
        r.throttle = throttle;
        r.steer = steer;
        Send(s, msg::zrShipInput, &r, static_cast<int32_t>(sizeof r));
    }
    static float Heading(const zrShip* s) {
        const Vector3 nose = RotationRows::FromQuaternion(s->GetRotation()).Row(2) * -1.0f;
        return std::atan2(nose.x, -nose.z);
    }
};

TEST_F(ShipTest, HumanInputGivesThrottleSteeringAndTheWeaponGroup) {
    OpenWater();
    zrShip* s = Spawn(Vector3(0.0f, 2.0f, 0.0f));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->health, 500.0f);
    EXPECT_EQ(s->weaponMask, 1);
    EXPECT_FALSE(s->GetBodyBox().HasFlag(PhysicsObject::kInSpace)) << "a ship's box stays out of the world";
    keys.values[u"ForwardKey"] = 0.4f;
    keys.values[u"ReverseKey"] = 1.0f;
    keys.values[u"RightKey"] = 1.0f;
    keys.values[u"LeftKey"] = 0.25f;
    keys.pressedCodes[3] = 1;  // the key 2
    keys.pressedCodes[4] = 1;  // the key 3: the later one wins
    HumanInput(s);
    EXPECT_FLOAT_EQ(s->throttle, -0.6f);
    EXPECT_FLOAT_EQ(s->steer, 0.75f);
    EXPECT_EQ(s->weaponMask, 4);
    keys.pressedCodes.clear();
    keys.pressedCodes[2] = 1;
    HumanInput(s);
    EXPECT_EQ(s->weaponMask, 1);
    // The mouse turns the aim about the vertical.
    keys.mouse = Vector2(100.0f, 0.0f);
    HumanInput(s);
    zrCamOrientation where;
    Send(s, msg::zrCamOrientation, &where, static_cast<int32_t>(sizeof where));
    EXPECT_EQ(where.rotation, s->GetRotation());
    EXPECT_NE(where.heading, where.rotation) << "the second rotation turns with the aim";
    // A ship takes no damage and answers no target question.
    Damage(s, 1000.0f, kDamageExplosive);
    EXPECT_EQ(s->health, 500.0f);
    EXPECT_TRUE(explosions.points.empty());
    zrTargetMessage t;
    Send(s, msg::zrTargetMessage, &t, static_cast<int32_t>(sizeof t));
    EXPECT_EQ(t.priority, 0.0f);
}

TEST_F(ShipTest, WithThrottleZeroItCoastsAndAtRestItStillTurns) {
    OpenWater();
    zrShip* s = Spawn(Vector3(0.0f, 2.0f, 0.0f));
    ASSERT_NE(s, nullptr);
    // At rest, full right: 0.1 x smoothed steer radians a second.
    Input(s, 0.0f, 1.0f);
    float smoothed = 0.0f, heading = 0.0f;
    for (int32_t i = 0; i < 75; ++i) {
        smoothed += kStep * (1.0f - smoothed);
        heading += 0.1f * smoothed * kStep;
        game.Step(kStep);
    }
    EXPECT_NEAR(std::fabs(Heading(s)), heading, 1e-4f);
    EXPECT_NEAR(s->GetPosition().x, 0.0f, 1e-4f) << "turning at rest moves nothing";
    // Coasting: the speed falls by half of itself a second.
    Input(s, 0.0f, 0.0f);
    s->localVelocity = Vector3(0.0f, 0.0f, -200.0f);
    for (int32_t i = 0; i < 75; ++i)
        game.Step(kStep);
    float expected = -200.0f;
    for (int32_t i = 0; i < 75; ++i)
        expected -= expected * 0.5f * kStep;
    EXPECT_NEAR(s->localVelocity.z, expected, 0.01f);
    EXPECT_NEAR(s->localVelocity.z, -121.1f, 0.1f);
}

// Full ahead from rest, the boat is under way within seconds: 5 s cover most of what its top
// speed (250 a second) would.
TEST_F(ShipTest, FullAheadFromRestCoversItsDistanceInFiveSeconds) {
    OpenWater();
    zrShip* s = Spawn(Vector3(0.0f, 2.0f, 0.0f));
    ASSERT_NE(s, nullptr);
    Input(s, 1.0f, 0.0f);
    for (int32_t i = 0; i < 5 * 75; ++i)
        game.Step(kStep);
    const float ahead = -s->GetPosition().z;
    EXPECT_GT(ahead, 700.0f);
    EXPECT_LT(ahead, 5.0f * 250.0f);
    EXPECT_GT(-s->localVelocity.z, 0.9f * 250.0f) << "near its top speed";
}

TEST_F(ShipTest, ARecordThatIsNotFiniteIsDropped) {
    OpenWater();
    zrShip* s = Spawn(Vector3(0.0f, 2.0f, 0.0f));
    ASSERT_NE(s, nullptr);
    Input(s, 1.0f, 0.0f);
    Input(s, std::numeric_limits<float>::quiet_NaN(), 0.0f);
    EXPECT_EQ(s->throttle, 1.0f);
}

// A boat on a pond as a player steers it: full ahead, and steered or not. It floats at the pond's
// surface whatever height it was put at, keeps within the pond and never goes ashore; straight at
// the shore it stays there, at an angle it slides along it.
struct PondCase {
    const char* name;
    float heading;  // radians about the vertical from -z (the nose) towards -x, as the spawner turns it
    float steer;
    bool slides;    // it goes on along the shore once there
};

void PrintTo(const PondCase& c, std::ostream* os) {
    *os << c.name;
}

class ShipOnAPondTest : public ShipTest, public ::testing::WithParamInterface<PondCase> {};

TEST_P(ShipOnAPondTest, ItFloatsOnThePondAndNeverLeavesIt) {
    const PondCase& c = GetParam();
    // The pond: a channel 300 wide (150 from the start to either shore) and 2000 long around
    // (0, 0), at height 2; beside it dry land.
    Water(-1000.0f, -150.0f, 1000.0f, 150.0f, 2.0f);
    zrShip* s = Spawn(Vector3(0.0f, 9.0f, 0.0f), Quaternion::FromAxisAngle(Vector3::UnitY, c.heading));
    ASSERT_NE(s, nullptr);
    Input(s, 1.0f, c.steer);
    float farthest = 0.0f;
    Vector3 atShore;
    int32_t stepsAshore = 0;
    for (int32_t i = 0; i < 6 * 75; ++i) {
        game.Step(kStep);
        const Vector3 p = s->GetPosition();
        ASSERT_LE(std::fabs(p.x), 1000.0f) << "step " << i << ": off the pond at " << p.x << " " << p.z;
        ASSERT_LE(std::fabs(p.z), 150.0f) << "step " << i << ": off the pond at " << p.x << " " << p.z;
        ASSERT_EQ(p.y, 2.0f) << "step " << i << ": it floats at the surface";
        farthest = std::max(farthest, std::fabs(p.z));
        if (i == 3 * 75) atShore = p;
        if (i > 3 * 75 && (p - atShore).Length() < 0.01f) ++stepsAshore;
    }
    EXPECT_GT(farthest, 145.0f) << "it got to a shore (within a step of it)";
    if (c.slides)
        EXPECT_LT(stepsAshore, 10) << "it slides along the shore";
    else
        EXPECT_EQ(stepsAshore, 3 * 75 - 1) << "straight at the shore it stays there";
}

const PondCase kPondCases[] = {
    {"HeadOn", 0.0f, 0.0f, false},
    {"AtAnAngle", 0.5f, 0.0f, true},
    {"Steered", 0.0f, 1.0f, true},
};

INSTANTIATE_TEST_SUITE_P(Pond, ShipOnAPondTest, ::testing::ValuesIn(kPondCases),
                         [](const ::testing::TestParamInfo<PondCase>& info) { return info.param.name; });

// A boat a mission put on dry land (no water under it, or a world without water) stays there and
// says so once.
TEST_F(ShipTest, OnDryLandItStaysWhereItWasPutAndSaysSoOnce) {
    LogCapture log{1};
    Water(-150.0f, -150.0f, 150.0f, 150.0f, 2.0f);
    zrShip* s = Spawn(Vector3(500.0f, 0.0f, 0.0f));
    ASSERT_NE(s, nullptr);
    Input(s, 1.0f, 0.0f);
    for (int32_t i = 0; i < 75; ++i)
        game.Step(kStep);
    EXPECT_EQ(s->GetPosition(), Vector3(500.0f, 0.0f, 0.0f));
    size_t told = 0;
    for (const std::string& line : log.Lines())
        if (line.find("no water under it at 500 0 0; it stays there") != std::string::npos) ++told;
    EXPECT_EQ(told, 1u) << ::testing::PrintToString(log.Lines());
}

// ---- the boss helicopter -----------------------------------------------------------------------------

class BossTest : public AircraftFixture {
protected:
    zrChopperBoss* MakeBoss() {
        EXPECT_TRUE(MountRunData());
        auto* boss = new zrChopperBoss(&game);
        boss->Start(Vector3(100.0f, 300.0f, 0.0f), Quaternion::Identity, {5, 6});
        return Add(boss);
    }
};

TEST_F(BossTest, TheBodyIsTheBossTypesModelBoxAndJoinsTheWorldInTheScene) {
    zrChopperBoss* boss = MakeBoss();
    const ChopperType* type = ChopperTypeList::Find(kBossTypeName);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(boss->GetBody().GetHalfExtents(), type->modelBounds.halfExtents) << "no Boss type: the first type";
    EXPECT_EQ(boss->state, zrChopperBoss::kStarted);
    EXPECT_EQ(boss->GetTargetIds(), (std::vector<int32_t>{5, 6}));
    EXPECT_TRUE(boss->GetBody().HasFlag(PhysicsObject::kInSpace));
    // A projectile's probe (collide bits 5) meets it.
    PhysicsRay probe(1000.0f);
    probe.SetCategoryBits(128);
    probe.SetCollideBits(5);
    probe.SetFlag(PhysicsObject::kGhost, true);
    probe.SetFlag(PhysicsObject::kActive, true);
    probe.AddToWorld(&game.physics);
    probe.Set(Vector3(100.0f, 300.0f, 500.0f), Vector3(0.0f, 0.0f, -1.0f));
    EXPECT_TRUE(probe.CollideWith(&boss->GetBody()));
    probe.RemoveFromWorld(&game.physics);
    PhysicsObject* geometry = nullptr;
    Send(boss, msg::zrGetGeometry, &geometry, static_cast<int32_t>(sizeof geometry));
    EXPECT_EQ(geometry, &boss->GetBody());
    game.registry.RemoveFromScene(boss);
    EXPECT_FALSE(boss->GetBody().HasFlag(PhysicsObject::kInSpace));
    delete boss;
}

TEST_F(BossTest, BulletsTakeATenthAndTheKillIsToldOnceToEachListener) {
    zrChopperBoss* boss = MakeBoss();
    auto* listener = Add(new KillListener());
    Listen(boss, listener->GetId());
    Listen(boss, listener->GetId());
    Damage(boss, 1000.0f, kDamageBullet);
    EXPECT_FLOAT_EQ(boss->health, 3900.0f);
    Damage(boss, 1000.0f, kDamageExplosive);
    EXPECT_FLOAT_EQ(boss->health, 2900.0f);
    Damage(boss, std::numeric_limits<float>::infinity(), kDamageExplosive);
    EXPECT_FLOAT_EQ(boss->health, 2900.0f) << "an amount that is not finite is dropped";
    zrTargetMessage t;
    Send(boss, msg::zrTargetMessage, &t, static_cast<int32_t>(sizeof t));
    EXPECT_EQ(t.health, 2900.0f);
    EXPECT_EQ(t.maxHealth, 4000.0f);
    EXPECT_EQ(t.priority, 1.0f);
    EXPECT_EQ(t.geometry, &boss->GetBody());
    Damage(boss, 5000.0f, kDamageExplosive, 9);
    EXPECT_EQ(boss->health, 0.0f);
    EXPECT_EQ(boss->state, zrChopperBoss::kDestroyed);
    EXPECT_EQ(listener->count, 1);
    EXPECT_EQ(listener->last.killer, 9);
    Damage(boss, 5000.0f, kDamageExplosive);
    EXPECT_EQ(listener->count, 1);
    EXPECT_TRUE(explosions.points.empty()) << "the boss spawns no explosion";
    Send(boss, msg::zrTargetMessage, &t, static_cast<int32_t>(sizeof t));
    EXPECT_EQ(t.priority, 1.0f) << "still a target";
}

TEST_F(BossTest, OnlyChopperDataMovesIt) {
    zrChopperBoss* boss = MakeBoss();
    for (int32_t i = 0; i < 10; ++i)
        game.Step(kStep);
    EXPECT_EQ(boss->GetBody().GetPosition(), Vector3(100.0f, 300.0f, 0.0f));
    zrChopperData data;
    data.position = Vector3(1.0f, 2.0f, 3.0f);
    data.rotation = Quaternion::FromAxisAngle(Vector3::UnitY, 1.0f);
    data.value = 17;
    Send(boss, msg::zrChopperData, &data, static_cast<int32_t>(sizeof data));
    EXPECT_EQ(boss->GetBody().GetPosition(), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(boss->dataValue, 17);
    zrChopperData bad;
    bad.position.x = std::numeric_limits<float>::quiet_NaN();
    bad.value = 3;
    Send(boss, msg::zrChopperData, &bad, static_cast<int32_t>(sizeof bad));
    EXPECT_EQ(boss->dataValue, 17);
    EXPECT_EQ(boss->GetBody().GetPosition(), Vector3(1.0f, 2.0f, 3.0f));
    zrOrientation o;
    Send(boss, msg::zrOrientation, &o, static_cast<int32_t>(sizeof o));
    EXPECT_EQ(o.position, Vector3(1.0f, 2.0f, 3.0f));
}

}  // namespace
}  // namespace zr::test
