// The helicopter without devices, on the demo type Hornet: placement, lives and health, the flight
// step's velocities, the pitch limits, the target lock's cones and priorities, the aim ray, damage
// with its explosions, kill notices and the crash, the human input, the camera answers, and the
// records and amounts it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "vehicles/cam_mode.h"
#include "tests/vehicles/aircraft/aircraft_fixtures.h"
#include "vehicles/aircraft/chopper.h"
#include "world/physics/physics_messages.h"

namespace zr::test {
namespace {

// At 75 steps a second the step counts below turn into time: 150 steps are 2 seconds, and 750 make
// the ten seconds of the crash.
constexpr float kStep = 1.0f / 75.0f;

class ChopperTest : public AircraftFixture {
protected:
    // Each call refreshes type and adds one more helicopter to the same game. It returns null when
    // the demo type can't be had, so the tests assert on the result before using it.
    zrChopper* Spawn(const Vector3& at, const Quaternion& rotation = Quaternion::Identity) {
        type = static_cast<ChopperType*>(DemoType(VehicleKind::kChopper, u"Hornet"));
        if (!type) return nullptr;
        EntitySpawnParameters p = At(at, rotation, u"Hornet");
        // 999 differs from the type's 250 on purpose: if the spawner's amount ever won, the health
        // checks would show it.
        p.hitPoints = 999.0f;
        p.maxHitPoints = 999.0f;
        return Add(new zrChopper(&game, p, type));
    }
    // The record stays in force until the next one arrives, so one call steers through as many
    // steps as follow. Sending a default record lets go of the controls and the fire button.
    void Control(zrChopper* c, const zrChopperInput& r) {
        zrChopperInput copy = r;
        Send(c, msg::zrChopperInput, &copy, static_cast<int32_t>(sizeof copy));
    }
    void Steps(int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            game.Step(kStep);
    }
    ChopperType* type = nullptr;
};

TEST_F(ChopperTest, ItIsPlacedWithALifeTakenAndTheHealthOfItsType) {
    zrChopper* c = Spawn(Vector3(10.0f, 200.0f, -30.0f));
    ASSERT_NE(c, nullptr);
    // Placement and respawn each take one life, so the three respawns below lead from 2 to -1.
    EXPECT_EQ(c->lives, 2);
    EXPECT_EQ(c->health, type->startHealth) << "the spawner's hit points are replaced by the type's";
    EXPECT_EQ(c->maxHealth, 250.0f);
    EXPECT_EQ(c->GetPosition(), Vector3(10.0f, 200.0f, -30.0f));
    EXPECT_TRUE(c->GetBodyBox().HasFlag(PhysicsObject::kInSpace));
    EXPECT_TRUE(c->GetTargetSphere().HasFlag(PhysicsObject::kInSpace));
    EXPECT_TRUE(c->GetAimRay().HasFlag(PhysicsObject::kInSpace));
    // Being in the space and being enabled are separate: the lock and aim tests below get their
    // results from the sphere and ray although both are disabled.
    EXPECT_FALSE(c->GetTargetSphere().IsEnabled()) << "left out of the world's pairwise pass";
    EXPECT_FALSE(c->GetAimRay().IsEnabled());
    EXPECT_EQ(c->GetBodyBox().GetHalfExtents(), type->bodyHalfSize);
    // Three more respawns: nothing stops at zero.
    for (int32_t i = 0; i < 3; ++i) {
        zrRespawnMessage m;
        m.position = Vector3(0.0f, 100.0f, 0.0f);
        Send(c, msg::zrRespawnMessage, &m, static_cast<int32_t>(sizeof m));
    }
    EXPECT_EQ(c->lives, -1);
    EXPECT_EQ(c->GetPosition(), Vector3(0.0f, 100.0f, 0.0f));
    // The target answer: priority 1 while it has health.
    zrTargetMessage t;
    // The message is question and answer in one: the helicopter writes its priority and position
    // into the record it is handed.
    Send(c, msg::zrTargetMessage, &t, static_cast<int32_t>(sizeof t));
    EXPECT_EQ(t.priority, 1.0f);
    EXPECT_EQ(t.position, c->GetPosition());
}

TEST_F(ChopperTest, ForwardStrafeAndClimbApproachTheirSpeedsByTheTypesFactors) {
    zrChopper* c = Spawn(Vector3(0.0f, 500.0f, 0.0f));
    ASSERT_NE(c, nullptr);
    zrChopperInput r;
    r.forward = 1.0f;
    r.left = 1.0f;
    r.up = 1.0f;
    Control(c, r);
    Vector3 local, position = c->GetPosition();
    for (int32_t i = 0; i < 150; ++i) {
        // The steps as the test computes them: per-step factors, the body level and unturned.
        local.x += 0.05f * (500.0f * 1.0f - local.x);
        // The order matters: velocity first, then position from the new velocity. The first step
        // gives x 25, y 20 and z -4, so it already moves x by 25 / 75 = 0.33. Since the body is
        // unturned, local and world axes agree and no rotation is needed here.
        local.y += 0.05f * (400.0f * 1.0f - local.y);
        // Forward builds up twenty times more slowly than strafe and climb. After 150 steps x is
        // within 0.3 of its 500, while z has reached about -501 of -1600.
        local.z += 0.0025f * (1600.0f * -1.0f - local.z);
        position += local * kStep;
        game.Step(kStep);
    }
    EXPECT_NEAR(c->localVelocity.x, local.x, 1e-2f);
    EXPECT_NEAR(c->localVelocity.y, local.y, 1e-2f);
    EXPECT_NEAR(c->localVelocity.z, local.z, 1e-2f);
    // Positions get a wider tolerance than velocities because they add up the rounding of 150
    // steps.
    EXPECT_NEAR(c->GetPosition().x, position.x, 0.05f);
    EXPECT_NEAR(c->GetPosition().y, position.y, 0.05f);
    EXPECT_NEAR(c->GetPosition().z, position.z, 0.05f);
    EXPECT_LT(c->GetPosition().z, -100.0f) << "forward is along -z";
    // The drawn body dips its nose while flying forward and leans into the strafe.
    const Vector3 nose = RotationRows::FromQuaternion(c->GetVisualRotation()).Row(2) * -1.0f;
    // The path above matches a level body, so the dip belongs to the drawn rotation alone. The y
    // of the nose is the sine of its pitch: -0.1 is about 6 degrees down.
    EXPECT_LT(nose.y, -0.1f);
}

TEST_F(ChopperTest, PitchInputStopsAtFortyFiveDegreesEitherWay) {
    struct Case {
        const char* what;
        float noseDegrees;  // positive: nose up
        float mousePitch;   // positive: nose up
        // Whether one step of this input may change the nose. Past the limit the input is refused
        // in the direction that leads further out, but still works on the way back.
        bool turns;
    } cases[] = {
        {"nose 50 down, further down", -50.0f, -10.0f, false},
        {"nose 50 down, up again", -50.0f, 10.0f, true},
        {"nose 50 up, further up", 50.0f, 10.0f, false},
        {"nose 50 up, down again", 50.0f, -10.0f, true},
        {"nose 40 down, further down", -40.0f, -10.0f, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Quaternion q = Quaternion::FromAxisAngle(Vector3::UnitX, k.noseDegrees * kDegree);
        zrChopper* c = Spawn(Vector3(0.0f, 500.0f, 0.0f), q);
        ASSERT_NE(c, nullptr);
        // This is the sine of the pitch: about -0.77 at 50 degrees down and -0.64 at 40, with the
        // 45 degree limit at 0.71 either way.
        const float before = c->NoseDirection().y;
        zrChopperInput r;
        r.mousePitch = k.mousePitch;
        Control(c, r);
        game.Step(kStep);
        const float after = c->NoseDirection().y;
        if (k.turns)
            EXPECT_NE(after, before);
        else
            EXPECT_NEAR(after, before, 1e-6f);
        c->DestroyEntity();
        // The destroyed helicopter is cleared away before the next case spawns at the same place,
        // so the cases can't touch each other.
        game.registry.FlushDeletions();
    }
}

TEST_F(ChopperTest, TheSphereLocksTheBestTargetInTheConeAndTheLockHoldsWhileFiring) {
    zrChopper* c = Spawn(Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(c, nullptr);
    // The nose looks along -z; the helicopter aims from its own place (no local player).
    auto* a = Add(new TestTarget(&game.physics, Vector3(0.0f, 0.0f, -1000.0f), 1.0f));
    // Almost on the axis: its cosine to the nose is 2000 / 2000.6, well inside the 0.9 cone. It is
    // farther than a, so priority has to beat distance here.
    auto* b = Add(new TestTarget(&game.physics, Vector3(50.0f, 0.0f, -2000.0f), 2.0f));
    // Its cosine is 500 / 1118 = 0.45, so it loses in spite of a higher priority than b.
    auto* aside = Add(new TestTarget(&game.physics, Vector3(1000.0f, 0.0f, -500.0f), 3.0f));
    // This one and the next are dead ahead and nearer than a and b. They show that a priority of 0
    // or below is never locked, however well placed.
    auto* zero = Add(new TestTarget(&game.physics, Vector3(0.0f, 0.0f, -600.0f), 0.0f));
    auto* shunned = Add(new TestTarget(&game.physics, Vector3(0.0f, 0.0f, -700.0f), -1.0f));
    auto* far = Add(new TestTarget(&game.physics, Vector3(0.0f, 0.0f, -20000.0f), 5.0f));
    game.Step(kStep);
    EXPECT_EQ(c->lockId, b->GetId()) << "the highest priority in the 0.9 cone";
    EXPECT_GT(aside->asked, 0) << "asked, but outside the cone";
    EXPECT_GT(zero->asked + shunned->asked, 0);
    EXPECT_EQ(far->asked, 0) << "beyond the sphere";
    EXPECT_EQ(c->lockPriority, 2.0f);
    // lockDistance holds the square of the distance: 2500 + 4000000 = 4002500.
    EXPECT_NEAR(c->lockDistance, 50.0f * 50.0f + 2000.0f * 2000.0f, 1.0f);
    EXPECT_EQ(c->aimPoint, b->box.GetPosition()) << "the turrets aim at the locked target";

    // Firing: the lock holds while the target stays in the cones, even when a better one shows.
    zrChopperInput fire;
    fire.buttons = zrChopperInput::kFireHeld;
    Control(c, fire);
    // Dead ahead with twice b's priority, it would take the lock at the next step if fire were not
    // held.
    auto* better = Add(new TestTarget(&game.physics, Vector3(0.0f, 0.0f, -3000.0f), 4.0f));
    game.Step(kStep);
    EXPECT_EQ(c->lockId, b->GetId());
    // Out of the 0.85 cone: dropped and chosen again.
    b->MoveTo(Vector3(1500.0f, 0.0f, -1000.0f));
    game.Step(kStep);
    // b now has a cosine of 1000 / 1803 = 0.55, which fails the wider holding cone. With fire
    // still held a new choice is made, and better's 4 beats a's 1.
    EXPECT_EQ(c->lockId, better->GetId());
    // A target that stops answering as one is dropped.
    better->priority = -1.0f;
    game.Step(kStep);
    // b is still out of the cone and better now answers -1, which leaves a.
    EXPECT_EQ(c->lockId, a->GetId());
    // Fire up: the lock is chosen again every step.
    Control(c, zrChopperInput());
    better->priority = 4.0f;
    game.Step(kStep);
    // Were fire still held, the lock on a would have stayed, since a has not moved and still
    // answers.
    EXPECT_EQ(c->lockId, better->GetId());
}

TEST_F(ChopperTest, EqualPrioritiesGoToTheTargetNearerTheAimAxis) {
    zrChopper* c = Spawn(Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(c, nullptr);
    Add(new TestTarget(&game.physics, Vector3(200.0f, 0.0f, -1000.0f), 1.0f));
    // The cosines are 0.981, 0.9999 and 0.986 in the order added. The winner is also the farthest
    // of the three and neither first nor last in, so distance or order can't explain the result.
    auto* centred = Add(new TestTarget(&game.physics, Vector3(0.0f, 20.0f, -1500.0f), 1.0f));
    Add(new TestTarget(&game.physics, Vector3(-150.0f, 0.0f, -900.0f), 1.0f));
    game.Step(kStep);
    EXPECT_EQ(c->lockId, centred->GetId());
}

TEST_F(ChopperTest, TheAimRayPullsTheAimPointToWhatItMeets) {
    zrChopper* c = Spawn(Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(c, nullptr);
    game.Step(kStep);
    EXPECT_NEAR(c->aimPoint.z, -kChopperAimLength, 1.0f) << "nothing ahead";
    PhysicsBox wall(Vector3(500.0f, 500.0f, 10.0f));
    wall.SetCategoryBits(1);
    wall.SetCollideBits(0);
    wall.SetPosition(Vector3(0.0f, 0.0f, -3000.0f));
    wall.AddToWorld(&game.physics);
    game.Step(kStep);
    // The point lies on the wall's near face, not at its centre: -3000 plus the half depth of 10.
    EXPECT_NEAR(c->aimPoint.z, -2990.0f, 1.0f);
    // The wall is a local variable, so it leaves the world before its storage goes.
    wall.RemoveFromWorld(&game.physics);
}

TEST_F(ChopperTest, AnObstacleOverlappingTheBodyPushesItOut) {
    // At height 5 the body spans 5 to 23 and the block below reaches up to 10, which gives an
    // overlap of 5.
    zrChopper* c = Spawn(Vector3(0.0f, 5.0f, 0.0f));
    ASSERT_NE(c, nullptr);
    // A block under the helicopter's body (which reaches from 0 to 18 above its place).
    PhysicsBox block(Vector3(200.0f, 20.0f, 200.0f));
    block.SetCategoryBits(1);
    block.SetCollideBits(0);
    block.SetPosition(Vector3(0.0f, -10.0f, 0.0f));
    block.AddToWorld(&game.physics);
    game.Step(kStep);
    // The push is kept apart from localVelocity, the velocity that the input drives, and is there
    // after a single step.
    EXPECT_GT(c->externalVelocity.y, 0.0f) << "pushed up, out of the block";
    const float first = c->GetPosition().y;
    Steps(30);
    EXPECT_GT(c->GetPosition().y, first);
    block.RemoveFromWorld(&game.physics);
}

TEST_F(ChopperTest, DamageExplodesTellsEachListenerOnceAndTheWreckCrashesForTenSeconds) {
    zrChopper* c = Spawn(Vector3(0.0f, 500.0f, 0.0f));
    ASSERT_NE(c, nullptr);
    auto* first = Add(new KillListener());
    auto* second = Add(new KillListener());
    Listen(c, first->GetId());
    // The same listener is entered twice on purpose; it must still hear of the kill once.
    Listen(c, first->GetId());
    Listen(c, second->GetId());
    Damage(c, 100.0f, kDamageHit);
    EXPECT_EQ(c->health, 150.0f) << "row 3 scales hits by 1";
    EXPECT_TRUE(explosions.points.empty());
    Damage(c, 50.0f, kDamageExplosive);
    EXPECT_EQ(c->health, 100.0f);
    EXPECT_EQ(explosions.points.size(), 1u) << "an explosive hit explodes";
    // Taken at face value, this amount would turn the health into NaN, which no comparison with
    // zero would ever find dead.
    Damage(c, std::numeric_limits<float>::quiet_NaN(), kDamageExplosive);
    EXPECT_EQ(c->health, 100.0f) << "an amount that is not a number is dropped";
    EXPECT_EQ(explosions.points.size(), 1u);
    Damage(c, 400.0f, kDamageExplosive, 42);
    // 400 against the 100 left stops at 0 and does not go to -300.
    EXPECT_EQ(c->health, 0.0f);
    // One explosion from the earlier hit plus two for this one.
    EXPECT_EQ(explosions.points.size(), 3u) << "a killing explosive hit: two explosions";
    EXPECT_EQ(first->count, 1);
    EXPECT_EQ(second->count, 1);
    EXPECT_EQ(first->last.killer, 42);
    EXPECT_EQ(first->last.victim, c->GetId());
    // Later hits are ignored; no second notice.
    Damage(c, 400.0f, kDamageExplosive);
    EXPECT_EQ(explosions.points.size(), 3u);
    EXPECT_EQ(first->count, 1);
    zrTargetMessage t;
    Send(c, msg::zrTargetMessage, &t, static_cast<int32_t>(sizeof t));
    // A negative priority takes the wreck out of the choice of targets, as the lock test shows for
    // its shunned target.
    EXPECT_EQ(t.priority, -1.0f);
    // The crash: it falls and turns for ten seconds, then is finished and stays.
    const float height = c->GetPosition().y;
    // 740 steps are 9.87 seconds, just short of the end. The 20 steps further down bring it to
    // 760, or 10.13 seconds.
    Steps(74 * 10);
    EXPECT_FALSE(c->finished);
    EXPECT_LT(c->GetPosition().y, height);
    Steps(20);
    EXPECT_TRUE(c->finished);
    const Vector3 rest = c->GetPosition();
    Steps(10);
    // Exact equality is meant: once finished, the wreck no longer moves at all.
    EXPECT_EQ(c->GetPosition(), rest);
    EXPECT_EQ(first->count, 1);
}

TEST_F(ChopperTest, ControlRecordsWithNumbersThatAreNotFiniteAreDropped) {
    zrChopper* c = Spawn(Vector3(0.0f, 500.0f, 0.0f));
    ASSERT_NE(c, nullptr);
    zrChopperInput good;
    good.forward = 1.0f;
    Control(c, good);
    zrChopperInput bad;
    bad.mouseTurn = std::numeric_limits<float>::infinity();
    Control(c, bad);
    // The record is refused whole. Its forward of 0 is a valid number, yet it does not replace the
    // 1 already held.
    EXPECT_EQ(c->control, good);
    zrRespawnMessage away;
    away.position = Vector3(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f);
    Send(c, msg::zrRespawnMessage, &away, static_cast<int32_t>(sizeof away));
    EXPECT_EQ(c->lives, 2) << "a placement that is not finite is not taken";
    Steps(10);
    EXPECT_TRUE(std::isfinite(c->GetPosition().z));
}

TEST_F(ChopperTest, HumanInputReadsTheKeysMouseAndCursor) {
    zrChopper* c = Spawn(Vector3(0.0f, 500.0f, 0.0f));
    ASSERT_NE(c, nullptr);
    keys.values[u"ForwardKey"] = 1.0f;
    keys.values[u"LeftKey"] = 1.0f;
    keys.heldCodes[kKeyPad1] = 1;
    keys.heldCodes[kKeyMouse0] = 1;
    keys.mouse = Vector2(10.0f, -4.0f);
    keys.cursor = IntPoint{300, 200};
    HumanInput(c);
    EXPECT_TRUE(c->IsLocallyFlown());
    EXPECT_EQ(c->control.forward, 1.0f);
    EXPECT_EQ(c->control.left, 1.0f);
    EXPECT_EQ(c->control.reverse, 0.0f);
    EXPECT_EQ(c->control.up, 1.0f);
    // The mouse counts are scaled by 0.255025: 10 gives 2.55025. Pitch has the opposite sign, so
    // -4 gives +1.0201, which is nose up.
    EXPECT_FLOAT_EQ(c->control.mouseTurn, 2.55025f);
    EXPECT_FLOAT_EQ(c->control.mousePitch, 1.0201f);
    EXPECT_EQ(c->control.buttons, zrChopperInput::kFireHeld);
    EXPECT_EQ(keys.cursor.x, 0) << "pinned to the centre (no screen here)";
    // The second mouse button frees the cursor and stops the steering; released, it asks for the
    // weapon of mask 2 in that frame only.
    keys.heldCodes[kKeyMouse1] = 1;
    // The cursor is set again because the frame before pinned it to 0.
    keys.cursor = IntPoint{300, 200};
    HumanInput(c);
    // The mouse still reports its motion of (10, -4); the held button alone brings the turn to
    // zero.
    EXPECT_EQ(c->control.mouseTurn, 0.0f);
    EXPECT_EQ(c->cursor[0], 300.0f);
    EXPECT_EQ(c->cursor[1], 200.0f);
    keys.heldCodes.erase(kKeyMouse1);
    keys.releasedCodes[kKeyMouse1] = 1;
    HumanInput(c);
    EXPECT_EQ(c->control.buttons, zrChopperInput::kFireHeld | zrChopperInput::kSecondary);
    // The scripted keys keep a release until it is cleared, so the test ends that frame by hand.
    keys.releasedCodes.clear();
    HumanInput(c);
    EXPECT_EQ(c->control.buttons, zrChopperInput::kFireHeld);
    // In a cut scene the climb keys do nothing.
    game.cameraMode = kCutSceneCameraMode;
    HumanInput(c);
    // The keypad key has been held since the start of the test, so the 0 comes from the camera
    // mode.
    EXPECT_EQ(c->control.up, 0.0f);
    // Without health the input is not read.
    game.cameraMode = 0;
    Damage(c, 1000.0f, kDamageHit);
    keys.values[u"ForwardKey"] = 0.0f;
    HumanInput(c);
    // The forward key is up by now, but the last control from before the death stays as it was.
    EXPECT_EQ(c->control.forward, 1.0f);
}

TEST_F(ChopperTest, TheCameraAnswersComeFromTheTypesRecords) {
    zrChopper* c = Spawn(Vector3(0.0f, 100.0f, 0.0f));
    ASSERT_NE(c, nullptr);
    zrCamMode record;
    record.mode = 1;
    Send(c, msg::zrCamMode, &record, static_cast<int32_t>(sizeof record));
    EXPECT_EQ(record.offset, type->cameras[1].offset);
    EXPECT_EQ(record.mode, 1);
    EXPECT_GT(record.fov, 0.0f);
    // Records 4 to 9 are what a missing file gives, never a zero field of view.
    record.mode = 6;
    Send(c, msg::zrCamMode, &record, static_cast<int32_t>(sizeof record));
    EXPECT_EQ(record.fov, 75.0f);
    EXPECT_EQ(record.mode, 6);
    // An index outside the records (the cut scene's 13 and 16) keeps the asker's record.
    zrCamMode own;
    own.mode = 13;
    own.fov = 0.5f;
    own.offset = Vector3(1.0f, 2.0f, 3.0f);
    Send(c, msg::zrCamMode, &own, static_cast<int32_t>(sizeof own));
    EXPECT_EQ(own.fov, 0.5f);
    EXPECT_EQ(own.offset, Vector3(1.0f, 2.0f, 3.0f));
    zrCamEdit edit;
    edit.index = 3;
    Send(c, msg::zrCamEdit, &edit, static_cast<int32_t>(sizeof edit));
    // The answer points into the type itself, not at a copy, so whoever writes through it changes
    // the type's record.
    EXPECT_EQ(edit.record, &type->cameras[3]);
    for (int32_t outside : {-1, 10, 16}) {
        edit.index = outside;
        // Starting from a non-null pointer shows that the helicopter writes the null itself. The
        // valid indices are 0 to 9, and -1 and 10 are their nearest neighbours.
        edit.record = &own;
        Send(c, msg::zrCamEdit, &edit, static_cast<int32_t>(sizeof edit));
        EXPECT_EQ(edit.record, nullptr) << outside;
    }
    // The chase frame looks along the nose.
    zrCamOrientation where;
    Send(c, msg::zrCamOrientation, &where, static_cast<int32_t>(sizeof where));
    EXPECT_EQ(where.position, c->GetPosition());
    // Here the nose is plus row 2, while for the body's own rotation it is minus row 2. Mixing the
    // two up would turn the camera to face backwards.
    const Vector3 frameForward = RotationRows::FromQuaternion(where.heading).Row(2);
    EXPECT_NEAR(Vector3::Dot(frameForward, c->NoseDirection()), 1.0f, 1e-5f);
}

TEST_F(ChopperTest, LeavingTheSceneTakesItsObjectsOutAndDestroysItsController) {
    zrChopper* c = Spawn(Vector3(0.0f, 100.0f, 0.0f));
    ASSERT_NE(c, nullptr);
    auto* controller = Add(new KillListener());
    // The id is saved now because the controller pointer may not be used once the deletions are
    // flushed.
    const int32_t controllerId = controller->GetId();
    c->SetControllerId(controllerId);
    game.registry.RemoveFromScene(c);
    EXPECT_FALSE(c->GetBodyBox().HasFlag(PhysicsObject::kInSpace));
    EXPECT_FALSE(c->GetTargetSphere().HasFlag(PhysicsObject::kInSpace));
    EXPECT_FALSE(c->GetAimRay().HasFlag(PhysicsObject::kInSpace));
    game.registry.FlushDeletions();
    // A plain listener stands as the controller, since what counts is that the entity with this id
    // is gone along with the helicopter.
    EXPECT_EQ(game.registry.FindById(static_cast<uint32_t>(controllerId)), nullptr);
    // RemoveFromScene hands the helicopter back without deleting it, so the test has to.
    delete c;
}

}  // namespace
}  // namespace zr::test
