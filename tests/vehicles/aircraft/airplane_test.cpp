// The airplane without devices, on the demo type Dart: the kept throttle, the human input, the
// manual flight step, the autopilot's steering (a goal on the vertical plane), its evasion modes,
// its obstacle ray (none of no length), its wing levelling with the nose up, its fire that a wreck
// never opens, a target that stops answering, and damage with explosions and kill notices.
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "tests/vehicles/aircraft/aircraft_fixtures.h"
#include "vehicles/aircraft/airplane.h"

namespace zr::test {
namespace {

// Flies an airplane through the fixture's game and checks its public state. Each test spawns the
// plane, sends it pilot records, a target or damage as messages, and advances the game by this
// fixed step. Messages act at once, so the control record can be read straight after a send, while
// steering, the obstacle ray, fire and motion show only after a step. Several tests write timers,
// velocity or smoothed values directly, to reach a state without flying there.
constexpr float kStep = 1.0f / 75.0f;

class AirplaneTest : public AircraftFixture {
protected:
    // Returns null when the demo type is missing, so callers assert on the result before using it.
    // The plane is added to the registry, which gives it the id it needs in the scene.
    zrAirplane* Spawn(const Vector3& at, const Quaternion& rotation = Quaternion::Identity, float hp = 300.0f) {
        const VehicleType* type = DemoType(VehicleKind::kAirplane, u"Dart");
        if (!type) return nullptr;
        EntitySpawnParameters p = At(at, rotation, u"Dart");
        p.hitPoints = hp;
        p.maxHitPoints = hp;
        return Add(new zrAirplane(&game, p, type));
    }
    void Control(zrAirplane* a, const zrAirplaneInput& r) {
        // Send takes a mutable payload, so the caller's record is copied and stays reusable for
        // the next call.
        zrAirplaneInput copy = r;
        Send(a, msg::zrAirplaneInput, &copy, static_cast<int32_t>(sizeof copy));
    }
    void Target(zrAirplane* a, int32_t id, int32_t mode) {
        zrAITarget t;
        t.target = id;
        t.mode = mode;
        Send(a, msg::zrAITarget, &t, static_cast<int32_t>(sizeof t));
    }
    // Takes the arcsine of the y component of the rotation's first row, in radians: 0 means level
    // wings, and the sign tells the side, so comparisons of size need fabs.
    static float Roll(const zrAirplane* a) { return std::asin(RotationRows::FromQuaternion(a->GetRotation()).Row(0).y); }
};

TEST_F(AirplaneTest, AReleasedThrottleKeyKeepsTheThrottle) {
    zrAirplane* a = Spawn(Vector3(0.0f, 400.0f, 0.0f));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->health, 300.0f) << "the spawner's hit points";
    zrAirplaneInput r;
    r.throttle = 0.5f;
    Control(a, r);
    EXPECT_EQ(a->control.throttle, 0.5f);
    // A throttle of 0 means that no throttle key is held, so the earlier 0.5 has to survive while
    // the pitch of the same record is taken.
    r.throttle = 0.0f;
    r.pitch = 1.0f;
    Control(a, r);
    EXPECT_EQ(a->control.throttle, 0.5f);
    EXPECT_EQ(a->control.pitch, 1.0f);
    zrAirplaneInput bad;
    // One NaN rejects the whole record: the pitch stays at 1 from the record before.
    bad.roll = std::nanf("");
    Control(a, bad);
    EXPECT_EQ(a->control.pitch, 1.0f) << "a record that is not finite is dropped";
}

TEST_F(AirplaneTest, HumanInputReadsTheNumberKeysArrowsAndYawKeys) {
    zrAirplane* a = Spawn(Vector3(0.0f, 400.0f, 0.0f));
    ASSERT_NE(a, nullptr);
    // The digit n sits at code n + 1 and sets the throttle to n / 10, so code 6 gives 0.5. The
    // digit 0 comes last, at code 11, and gives 1.
    keys.heldCodes[2 + 4] = 1;  // the key 5
    keys.heldCodes[2 + 1] = 1;  // the key 2: the later key 5 wins
    keys.values[u"ForwardKey"] = 1.0f;
    keys.values[u"LeftKey"] = 0.5f;
    keys.heldCodes[kKeyPeriod] = 1;
    keys.heldCodes[255] = 1;
    keys.pressedCodes[256] = 1;
    HumanInput(a);
    EXPECT_FLOAT_EQ(a->control.throttle, 0.5f);
    EXPECT_EQ(a->control.pitch, -1.0f);
    EXPECT_EQ(a->control.roll, -0.5f);
    EXPECT_EQ(a->control.yaw, 1.0f);
    EXPECT_EQ(a->control.fire, 1);
    EXPECT_EQ(a->control.rocket, 1);
    EXPECT_EQ(a->control.autopilot, 0);
    // Only the key codes are cleared. The arrow bindings in values stay set, but the checks below
    // look at throttle and yaw alone.
    keys.heldCodes.clear();
    keys.pressedCodes.clear();
    keys.heldCodes[kKeyComma] = 1;
    HumanInput(a);
    EXPECT_FLOAT_EQ(a->control.throttle, 0.5f) << "no number key: the throttle stays";
    EXPECT_EQ(a->control.yaw, -1.0f);
    keys.heldCodes[11] = 1;  // the key 0: full throttle
    HumanInput(a);
    EXPECT_FLOAT_EQ(a->control.throttle, 1.0f);
}

TEST_F(AirplaneTest, ManualFlightFollowsTheThrottleAlongTheNose) {
    zrAirplane* a = Spawn(Vector3(0.0f, 400.0f, 0.0f));
    ASSERT_NE(a, nullptr);
    zrAirplaneInput r;
    r.throttle = 1.0f;
    Control(a, r);
    Vector3 local, position = a->GetPosition();
    for (int32_t i = 0; i < 150; ++i) {
        // Repeats the expected flight by hand. Each step closes 1/150 of the gap to 2500 units a
        // second, so the first gives about 16.7 and 150 steps about 1583. The velocity must change
        // before the position: moving with the old velocity would leave z about 21 units off, far
        // beyond the tolerance.
        local = LerpVector3(local, Vector3(0.0f, 0.0f, -2500.0f), 0.5f * kStep);
        position += local * kStep;
        game.Step(kStep);
    }
    EXPECT_NEAR(a->localVelocity.z, local.z, 0.01f);
    EXPECT_NEAR(a->GetPosition().z, position.z, 0.05f);
    EXPECT_NEAR(a->GetPosition().x, 0.0f, 1e-3f);
    // Pitch up, roll and yaw turn it about its own axes.
    r.pitch = 1.0f;
    Control(a, r);
    for (int32_t i = 0; i < 30; ++i)
        game.Step(kStep);
    EXPECT_GT(a->NoseDirection().y, 0.1f);
}

TEST_F(AirplaneTest, TheAutopilotSteersTowardsTheTargetAndAGoalAheadGivesRollMinusOne) {
    zrAirplane* a = Spawn(Vector3(0.0f, 400.0f, 0.0f));
    ASSERT_NE(a, nullptr);
    // Without a physics world the target only answers messages, and no ray can hit its box.
    auto* ahead = Add(new TestTarget(nullptr, Vector3(0.0f, 400.0f, -5000.0f), 1.0f));
    Target(a, ahead->GetId(), 1);
    game.Step(kStep);
    EXPECT_EQ(a->control.autopilot, 1);
    // Straight ahead is not neutral: an offset of exactly zero falls on the -1 side for both roll
    // and pitch.
    EXPECT_EQ(a->control.roll, -1.0f) << "l.x = 0";
    EXPECT_EQ(a->control.pitch, -1.0f) << "l.y = 0";
    // Seen from the plane near height 400, the goal is now 800 to the left and about 500 above, so
    // both signs flip.
    ahead->MoveTo(Vector3(-800.0f, 900.0f, -5000.0f));
    game.Step(kStep);
    EXPECT_EQ(a->control.roll, 1.0f) << "the goal on the left";
    EXPECT_EQ(a->control.pitch, 1.0f) << "the goal above";
}

TEST_F(AirplaneTest, EvasionPointsComeOnlyWithModeOne) {
    struct Case {
        const char* what;
        int32_t mode;
        Vector3 target;  // relative to the airplane at the origin, nose along -z
        bool evades;
        float throttle;
    } cases[] = {
        {"mode 1, goal behind the plane 2000 ahead", 1, Vector3(0.0f, 0.0f, -1000.0f), true, 1.0f},
        {"mode 1, goal far ahead", 1, Vector3(0.0f, 0.0f, -5000.0f), false, 1.0f},
        {"mode 0, goal behind, off the axis", 0, Vector3(500.0f, 0.0f, 3000.0f), false, 0.1f},
        {"mode 0, goal behind, on the axis", 0, Vector3(0.0f, 0.0f, 3000.0f), false, 1.0f},
        {"mode 0, goal far behind", 0, Vector3(500.0f, 0.0f, 6000.0f), false, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zrAirplane* a = Spawn(Vector3());
        ASSERT_NE(a, nullptr);
        auto* target = Add(new TestTarget(nullptr, c.target, 1.0f));
        Target(a, target->GetId(), c.mode);
        // Half a step above -5, so that this single step carries the timer just past the limit. An
        // evasion restarts it at 5; otherwise it is left below -5.
        a->evadeTimer = -5.0f + 0.5f * kStep;
        game.Step(kStep);
        if (c.evades) {
            EXPECT_EQ(a->evadeTimer, 5.0f);
            // The distance is measured from the goal, not from the airplane.
            EXPECT_NEAR((a->evadePoint - c.target).Length(), 50000.0f, 1.0f);
            EXPECT_GE(a->evadePoint.y, c.target.y) << "never below the goal";
        } else {
            EXPECT_LT(a->evadeTimer, -5.0f);
        }
        EXPECT_FLOAT_EQ(a->control.throttle, c.throttle);
        // Both entities must be gone before the next case, which spawns its own pair.
        a->DestroyEntity();
        target->DestroyEntity();
        game.registry.FlushDeletions();
    }
}

TEST_F(AirplaneTest, TheObstacleRayPullsUpAndARayOfNoLengthTestsNothing) {
    zrAirplane* a = Spawn(Vector3());
    ASSERT_NE(a, nullptr);
    auto* target = Add(new TestTarget(nullptr, Vector3(0.0f, 0.0f, -50000.0f), 1.0f));
    Target(a, target->GetId(), 1);
    // A block ahead, within two seconds of flight at 1000 units a second.
    PhysicsBox block(Vector3(400.0f, 400.0f, 500.0f));
    block.SetCategoryBits(1);
    block.SetCollideBits(0);
    block.SetPosition(Vector3(0.0f, 0.0f, -1500.0f));
    block.AddToWorld(&game.physics);
    // Two seconds at this speed make a ray of 2000 units, which reaches the block centred 1500
    // ahead.
    a->localVelocity = Vector3(0.0f, 0.0f, -1000.0f);
    game.Step(kStep);
    EXPECT_EQ(a->obstacleTimer, 0.5f);
    // Standing still the ray has no length: it is not tested (its last length would reach the block).
    a->localVelocity = Vector3();
    game.Step(kStep);
    // A new hit would have set the timer back to 0.5, so one step's countdown shows that the ray
    // found nothing.
    EXPECT_FLOAT_EQ(a->obstacleTimer, 0.5f - kStep);
    // The target itself is level and straight ahead, which alone would give a pitch of -1.
    EXPECT_EQ(a->control.pitch, 1.0f) << "the goal goes up while an obstacle lies ahead";
    // The block is a local and the fixture's physics world outlives it, so it has to leave that
    // world before the test ends.
    block.RemoveFromWorld(&game.physics);
}

TEST_F(AirplaneTest, TheAutopilotLevelsTheWingsWithTheNoseUp) {
    const Quaternion rolledNoseUp =
        Quaternion::FromAxisAngle(Vector3::UnitZ, 0.5f) * Quaternion::FromAxisAngle(Vector3::UnitX, 0.6f);
    zrAirplane* a = Spawn(Vector3(), rolledNoseUp);
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->NoseDirection().y, 0.4f);
    // The goal is 8000 up and 5000 ahead, so steering towards it gives no reason to lower the
    // nose.
    auto* target = Add(new TestTarget(nullptr, Vector3(0.0f, 8000.0f, -5000.0f), 1.0f));
    Target(a, target->GetId(), 1);
    const float before = std::fabs(Roll(a));
    EXPECT_GT(before, 0.3f);
    float last = before;
    for (int32_t i = 0; i < 60; ++i) {
        // Cleared before every step so that smoothed steering cannot build up and hide the
        // levelling.
        a->smoothedPitch = a->smoothedRoll = 0.0f;
        game.Step(kStep);
        EXPECT_LE(std::fabs(Roll(a)), last + 1e-3f) << "step " << i;
        last = std::fabs(Roll(a));
    }
    // The 60 steps are 0.8 seconds, in which the roll has to fall from above 0.3 to under 0.05
    // radians.
    EXPECT_LT(last, 0.05f);
    EXPECT_GT(a->NoseDirection().y, 0.3f) << "still nose up";
}

TEST_F(AirplaneTest, TheAutopilotFiresOnAClearLineAndAWreckNever) {
    for (bool wreck : {false, true}) {
        SCOPED_TRACE(wreck ? "wreck" : "flying");
        zrAirplane* a = Spawn(Vector3());
        ASSERT_NE(a, nullptr);
        auto* target = Add(new TestTarget(nullptr, Vector3(0.0f, 0.0f, -3000.0f), 1.0f));
        Target(a, target->GetId(), 1);
        // The damage comes after the target is set, so the wreck still has something to aim at and
        // its silence is due to being dead.
        if (wreck) Damage(a, 1000.0f, kDamageHit);
        EXPECT_EQ(a->dead, wreck ? 1 : 0);
        a->evadeTimer = -2.0f;
        a->obstacleTimer = -1.0f;
        bool fired = false, rocket = false;
        // The 300 steps last four seconds, enough for the three seconds of aim that a rocket
        // needs.
        for (int32_t i = 0; i < 300; ++i) {
            a->smoothedPitch = a->smoothedRoll = 0.0f;
            // Held at -2 on each step: left alone, the timer would lose four seconds and pass -5,
            // where mode 1 may pick an evasion point and turn the plane off its aim.
            a->evadeTimer = -2.0f;
            game.Step(kStep);
            // The control record changes from step to step, so a shot in any of them is
            // remembered.
            fired = fired || a->control.fire;
            rocket = rocket || a->control.rocket;
        }
        EXPECT_EQ(fired, !wreck);
        EXPECT_EQ(rocket, !wreck) << "a rocket after three seconds of aim";
        if (!wreck) EXPECT_GE(a->rocketTimer, 5.0f - 3.0f);
        a->DestroyEntity();
        target->DestroyEntity();
        game.registry.FlushDeletions();
    }
}

TEST_F(AirplaneTest, ATargetThatNoLongerAnswersCountsAsNone) {
    zrAirplane* a = Spawn(Vector3());
    ASSERT_NE(a, nullptr);
    auto* target = Add(new TestTarget(nullptr, Vector3(-500.0f, 0.0f, -3000.0f), 1.0f));
    Target(a, target->GetId(), 1);
    // The plane still holds the id, but nothing answers to it after the flush. A live target this
    // far left would give a roll of 1, so the 0 below shows that it was dropped.
    target->DestroyEntity();
    game.registry.FlushDeletions();
    game.Step(kStep);
    EXPECT_EQ(a->control.autopilot, 0);
    EXPECT_EQ(a->control.roll, 0.0f);
}

TEST_F(AirplaneTest, DamageExplodesAndTellsTheListenersOnceWhileTheWreckFliesOn) {
    zrAirplane* a = Spawn(Vector3(0.0f, 400.0f, 0.0f));
    ASSERT_NE(a, nullptr);
    auto* listener = Add(new KillListener());
    Listen(a, listener->GetId());
    zrTargetMessage t;
    // A result of 1 means handled, yet the priority stays 0.
    EXPECT_EQ(a->HandleMessage(msg::zrTargetMessage.Hash(), &t, static_cast<int32_t>(sizeof t), 0), 1);
    EXPECT_EQ(t.priority, 0.0f) << "taken, nothing written";
    Damage(a, 100.0f, kDamageExplosive);
    EXPECT_EQ(a->health, 200.0f);
    EXPECT_EQ(explosions.points.size(), 1u);
    Damage(a, 250.0f, kDamageExplosive);
    // Health stops at 0 instead of going to -50. The fatal hit adds two explosions, where the
    // earlier one added a single one.
    EXPECT_EQ(a->health, 0.0f);
    EXPECT_EQ(a->dead, 1);
    EXPECT_EQ(explosions.points.size(), 3u);
    EXPECT_EQ(listener->count, 1);
    // Damage to a wreck adds neither an explosion nor a second kill notice.
    Damage(a, 250.0f, kDamageExplosive);
    EXPECT_EQ(listener->count, 1);
    EXPECT_EQ(explosions.points.size(), 3u);
    zrAirplaneInput r;
    r.throttle = 1.0f;
    Control(a, r);
    const Vector3 before = a->GetPosition();
    game.Step(kStep);
    EXPECT_NE(a->GetPosition(), before) << "destruction does not stop the flight";
}

}  // namespace
}  // namespace zr::test
