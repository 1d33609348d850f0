// The drive model's and the contacts' edge cases on the real car: the driver gate, free revving in
// neutral, the brake's stop below 10 units/s, the drive force on a climb, a wreck's contacts, which
// wheel contacts count as ground, and the thresholds of the ram bonus.
#include <ode/ode.h>

#include <cmath>

#include "tests/vehicles/car/car_fixtures.h"
#include "vehicles/car/car_addons.h"
#include "world/physics/physics_messages.h"

namespace zr::test {
namespace {

// The step length behind the figures in these tests: 75 game steps make one second, so a rate of
// 6000 a second adds 80 in each step.
constexpr float kDt = 1.0f / 75.0f;

// Gives the tests three levels to work at: whole game steps to settle a car, the car's own update
// message alone, and a single contact message made by hand. The last two leave physics out, so a
// changed value can be traced to the one handler that ran.
class CarEdgeTest : public CarFixture {
protected:
    // A Swift standing on its wheels on the plane, facing -z, after a second at rest.
    zrCar* SettledCar(bool withDriver = true, const Vector3& at = Vector3()) {
        zrCar* car = MakeCar(u"Swift", at, withDriver);
        // A helper that returns a value cannot use the ASSERT macros, so a failed creation goes
        // back as null and each caller asserts on it.
        if (!car) return nullptr;
        for (int i = 0; i < 75; ++i)
            game.Step();
        EXPECT_TRUE(car->IsOnGround());
        return car;
    }
    // The car's own update alone: no physics step runs, so its wheels' contact timers stay where
    // the last step left them.
    static void Update(zrCar* car, float dt = kDt) { car->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof dt, 0); }
    // The force the car's update left on its body for the next physics step (world coordinates).
    static Vector3 PendingForce(zrCar* car) {
        // ODE returns a pointer to the body's own force accumulator, which a world step clears, so
        // the values are copied out at once. The casts are there because dReal is float or double
        // depending on how ODE was built.
        const dReal* f = dBodyGetForce(car->GetBody().GetOdeBody());
        return Vector3(static_cast<float>(f[0]), static_cast<float>(f[1]), static_cast<float>(f[2]));
    }
    // A contact of one of the car's geometries with the plane (the world's category), as the
    // physics layer reports it to the car: the normal points from the plane toward the car.
    ContactPayload PlaneContact(zrCar* car, PhysicsObject* self, const Vector3& normal) {
        // Only what a contact with the plane needs is filled in. The other body and other surface
        // stay unset, which is why the ram test further down builds its own payload.
        ContactPayload c;
        c.self = self;
        c.other = &plane;
        c.selfSurface = car;
        c.position = car->GetPosition();
        c.normal = normal;
        c.depth = 0.1f;
        return c;
    }
    // The payload goes in by address and is not const, because the car writes its answer
    // (friction, acceptance, its own body) into the same struct. Tests read the result from the
    // object they passed.
    static void Tell(zrCar* car, ContactPayload& c) { car->HandleMessage(msg::zrContact.Hash(), &c, sizeof c, 0); }
};

// Each case settles a fresh car, puts its body to sleep, sets at most one control and runs a
// single update. Since no physics step follows, the body's enabled state afterwards is the
// update's decision alone.
TEST_F(CarEdgeTest, ADriverlessCarWakesOnAnyControlAndADisabledDriverKeepsItAsleep) {
    enum class Driver { kNone, kEnabled, kDisabled };
    struct Case {
        const char* what;
        Driver driver;
        // A pointer to member lets the table name the control to press; it is applied to the
        // case's car through the ->* operator.
        float zrCar::*control;  // null: no control set
        bool boost;
        bool awake;
    };
    const Case cases[] = {
        {"no driver, no control", Driver::kNone, nullptr, false, false},
        {"no driver, throttle", Driver::kNone, &zrCar::throttle, false, true},
        {"no driver, brake", Driver::kNone, &zrCar::brake, false, true},
        {"no driver, steering", Driver::kNone, &zrCar::steering, false, true},
        {"no driver, handbrake", Driver::kNone, &zrCar::handbrake, false, true},
        {"no driver, the boost", Driver::kNone, nullptr, true, true},
        {"an enabled driver, throttle", Driver::kEnabled, &zrCar::throttle, false, true},
        {"an enabled driver, no control", Driver::kEnabled, nullptr, false, false},
        {"a disabled driver, throttle", Driver::kDisabled, &zrCar::throttle, false, false},
        {"a disabled driver, the boost", Driver::kDisabled, nullptr, true, false},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zrCar* car = SettledCar(c.driver != Driver::kNone, Vector3(x, 0.0f, 0.0f));
        ASSERT_NE(car, nullptr);
        // Each car gets a place of its own, 100 units further along x: the ten cases stand at 0,
        // 100 and so on up to 900.
        x += 100.0f;
        // Relies on the fixture adding the newest driver at the end of its list; the driver is
        // switched off only after the car has settled.
        if (c.driver == Driver::kDisabled) drivers.back()->Disable();
        // Has to come after settling and before the controls, so that a body found awake at the
        // end was woken by the update below.
        car->GetBody().Disable();
        if (c.control) car->*c.control = 0.5f;
        if (c.boost) {
            // The amount is filled before activation, and the assertion proves that the boost
            // runs; otherwise the disabled driver's boost case would pass without testing
            // anything.
            car->GetBoost()->amount = 1.0f;
            car->GetBoost()->SetActive(true);
            ASSERT_TRUE(car->GetBoost()->IsActive());
        }
        Update(car);
        EXPECT_EQ(car->GetBody().IsEnabled(), c.awake);
        if (c.driver == Driver::kDisabled) {
            // Woken by something else, it is put to sleep again in its next step.
            car->GetBody().Enable();
            Update(car);
            EXPECT_FALSE(car->GetBody().IsEnabled());
        }
        car->DestroyEntity();
    }
}

TEST_F(CarEdgeTest, InNeutralOnTheGroundTheEngineRevsFreelyBetweenItsLimits) {
    zrCar* car = SettledCar();
    ASSERT_NE(car, nullptr);
    // The upper limit is 500 rpm for each point of the torque curve. It must lie above 7000, or
    // the first case would stop at the limit instead of showing its rate.
    const float top = 500.0f * static_cast<float>(car->GetDescription()->torqueCurve.size());
    ASSERT_GT(top, 7000.0f) << "the demo car's curve reaches beyond the case below";
    struct Case {
        const char* what;
        float throttle;
        float startRpm;
        int steps;
        float rpm;
    };
    // The three rates lie on one line, 10000 * throttle - 4000 rpm a second: 6000 at full, 1000 at
    // half, -4000 at none. The one-step cases would overshoot their limits: a step up is 80 rpm
    // from 10 below the top, and a step down is about 53 rpm from 1010, so the result must be the
    // limit itself.
    const Case cases[] = {
        {"full throttle: 6000 a second", 1.0f, 1000.0f, 75, 7000.0f},
        {"full throttle up to the curve's end", 1.0f, top - 10.0f, 1, top},
        {"half throttle: 1000 a second", 0.5f, 2000.0f, 75, 3000.0f},
        {"no throttle: 4000 a second down", 0.0f, 5000.0f, 75, 1000.0f},
        {"no throttle: never below 1000", 0.0f, 1010.0f, 1, 1000.0f},
        {"a throttle above 1 counts as 1", 2.0f, 1000.0f, 75, 7000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one car, so gear, throttle and engine speed are all set anew and nothing
        // carries over from the case before.
        car->gear = 0;
        car->throttle = c.throttle;
        car->engineRpm = c.startRpm;
        for (int i = 0; i < c.steps; ++i) {
            game.Step();
            // Checked after every step, because the expected rates are those of a car on the
            // ground.
            ASSERT_TRUE(car->IsOnGround());
        }
        EXPECT_NEAR(car->engineRpm, c.rpm, 0.5f);
        EXPECT_EQ(car->wheelRpm, car->engineRpm) << "the drive force reads the free-revving speed";
    }
}

TEST_F(CarEdgeTest, BelowTenUnitsASecondTheBrakeStopsTheCarByInterpolationAboveItByForce) {
    zrCar* car = SettledCar();
    ASSERT_NE(car, nullptr);
    const CarDescription& d = *car->GetDescription();
    struct Case {
        const char* what;
        float forward;  // units per second along -z
        float brake;
        float throttle;
        float after;  // the forward speed the step leaves (interpolation), or -1: braked by force
    };
    // Up to and including 10 units/s one update removes a share of the speed: the brake's value
    // plus 0.125 for the engine's drag. Half brake at 8 takes 0.625 and leaves 3, the drag alone
    // leaves 7, and full brake leaves exactly 0 without reversing the car. The same holds when
    // rolling backwards.
    const Case cases[] = {
        {"full brake at 8", 8.0f, 1.0f, 0.0f, 0.0f},
        {"full brake at exactly 10", 10.0f, 1.0f, 0.0f, 0.0f},
        {"half brake and the engine's drag at 8", 8.0f, 0.5f, 0.0f, 8.0f * (1.0f - 0.625f)},
        {"the engine's drag alone at 8", 8.0f, 0.0f, 0.0f, 8.0f * (1.0f - 0.125f)},
        {"backwards, full brake at 6", -6.0f, 1.0f, 0.0f, 0.0f},
        {"full brake at 20", 20.0f, 1.0f, 0.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car->gear = 0;
        car->brake = c.brake;
        car->throttle = c.throttle;
        car->GetBody().Enable();
        car->GetBody().SetLinearVelocity(Vector3(0.0f, 0.0f, -c.forward));
        // No physics step runs between the cases to use up the forces, so without this the
        // previous case's force would be added to the one measured here.
        car->GetBody().ClearForces();
        ASSERT_TRUE(car->IsOnGround());
        Update(car);
        const Vector3 v = car->GetLinearVelocity();
        const Vector3 f = PendingForce(car);
        // The resistance of the speed the brake leaves acts in any case.
        const float speed = c.after >= 0.0f ? c.after : c.forward;
        // Taken at the speed that remains after braking, not at the starting speed: for half brake
        // at 8 that is the resistance at 3. Travel is along -z, so the resistance points along +z.
        const float resistance = d.Resistance(Vector3(0.0f, 0.0f, -speed), car->setup.ExtraDrag(), true).z;
        if (c.after >= 0.0f) {
            EXPECT_NEAR(-v.z, c.after, 1e-3f);
            EXPECT_NEAR(f.z, resistance, 1e-2f) << "no braking force";
        } else {
            EXPECT_NEAR(-v.z, c.forward, 1e-3f) << "the force acts in the physics step";
            // The brake's force against the travel.
            const float brakeForce = d.brakePower * 200000.0f;
            // The expected force has no factor for the brake's position because the one case that
            // brakes by force uses full brake. The tolerance is relative since the force is large
            // for a float.
            EXPECT_NEAR(f.z, brakeForce + resistance, (brakeForce + resistance) * 1e-5f);
        }
    }
}

TEST_F(CarEdgeTest, OnAClimbTheDriveForceIsTheSquareOfTheUpAxisHeight) {
    zrCar* car = SettledCar();
    ASSERT_NE(car, nullptr);
    const Vector3 p = car->GetPosition();
    // A turn about the car's side axis that raises the nose.
    const float sign = Quaternion::FromAxisAngle(Vector3::UnitX, 0.5f).Rotate(Vector3(0, 0, -1)).y > 0.0f ? 1.0f : -1.0f;
    // Poses the car at a pitch and returns the size of the force one update leaves. Every call
    // resets pose, velocities, forces and controls, so the calls don't affect each other. The car
    // is only turned in place; the wheel contacts still stem from settling on the flat plane.
    auto driveForce = [&](float pitch) {
        car->GetBody().SetPosition(p);
        car->GetBody().SetOrientation(Quaternion::FromAxisAngle(Vector3::UnitX, sign * pitch));
        car->GetBody().SetLinearVelocity(Vector3());
        car->GetBody().SetAngularVelocity(Vector3());
        car->GetBody().ClearForces();
        car->gear = 1;
        car->throttle = 1.0f;
        car->brake = 0.0f;
        Update(car);
        // The length is compared rather than one component, because the force may turn with the
        // car.
        return PendingForce(car).Length();
    };
    const float flat = driveForce(0.0f);
    // The level force is the divisor for all the shares below, so it must be clearly above zero.
    ASSERT_GT(flat, 1000.0f);
    struct Case {
        const char* what;
        float pitch;  // radians, nose up
        float share;  // of the force on the level
    };
    // The up axis' height is the cosine of the pitch: at 60 degrees it is 0.5, and 0.5 squared
    // gives 0.25. Nose down by 0.5 radians the height is about 0.88, yet the full force is
    // expected, so the reduction applies to climbing only.
    const Case cases[] = {
        {"up axis at height 0.5 (60 degrees up): a quarter", 1.0471976f, 0.25f},
        {"up axis at height 0.8", std::acos(0.8f), 0.64f},
        {"nose down: all of it", -0.5f, 1.0f},
        {"nose straight up: the floor of 0.01 squared", 1.5707964f, 0.0001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each update also runs the contact timers on, and nothing resets them here. The check
        // makes sure that the few updates so far have not taken the wheels past the threshold,
        // where the drive force would be lost for another reason.
        ASSERT_TRUE(car->HasGroundContact(car->groundThreshold)) << "the wheels' last contacts still count";
        EXPECT_NEAR(driveForce(c.pitch) / flat, c.share, 1e-3f);
    }
}

TEST_F(CarEdgeTest, EveryContactOfAWreckHasTheFrictionOf500AndNothingElse) {
    zrCar* car = SettledCar();
    ASSERT_NE(car, nullptr);
    car->SetHitPoints(0.0f);
    ASSERT_EQ(car->hitPoints, 0.0f);
    EXPECT_FALSE(car->IsOnGround()) << "a wreck stands on no wheels";
    car->GetBody().Enable();
    // Moves the contact timers on before they are noted, so that a contact which reset them to 0
    // would show up in the comparisons below.
    Update(car);
    const float wheelTime = car->GetWheel(0).contactTime;
    const float chassisTime = car->chassisContactTime;
    // A contact treated as a landing would change this value; a wreck's contacts must leave it at
    // 2.
    car->airTime = 2.0f;
    struct Case {
        const char* what;
        PhysicsObject* self;
    };
    const Case cases[] = {
        {"a wheel", car->GetWheelGeometry(0)},
        {"the chassis", &car->GetChassisBox()},
        {"the bounding sphere", &car->GetBoundingSphere()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContactPayload contact = PlaneContact(car, c.self, Vector3(0, 1, 0));
        Tell(car, contact);
        EXPECT_EQ(contact.friction, 500.0f);
        EXPECT_EQ(contact.secondFriction, 0.0f);
        EXPECT_EQ(contact.accept, 1);
        EXPECT_EQ(contact.selfBody, &car->GetBody());
        EXPECT_EQ(contact.softErp, 0.0f) << "no suspension";
        EXPECT_EQ(car->GetWheel(0).contactTime, wheelTime);
        EXPECT_EQ(car->chassisContactTime, chassisTime);
        EXPECT_EQ(car->airTime, 2.0f) << "no landing";
    }
    // Its engine revs freely in gear, and no force drives it.
    car->gear = 1;
    car->throttle = 1.0f;
    car->engineRpm = 3000.0f;
    car->GetBody().Enable();
    car->GetBody().SetLinearVelocity(Vector3());
    car->GetBody().ClearForces();
    Update(car);
    // A wreck in gear at full throttle gains 2000 rpm a second, about 26.7 in this step, not the
    // 6000 a second of a whole car in neutral.
    EXPECT_NEAR(car->engineRpm, 3000.0f + 2000.0f * kDt, 0.01f);
    EXPECT_EQ(PendingForce(car), Vector3());
}

TEST_F(CarEdgeTest, AWheelContactCountsAsGroundOnlyWhenItsNormalPointsMoreUpThanSideways) {
    zrCar* car = SettledCar();
    ASSERT_NE(car, nullptr);
    struct Case {
        const char* what;
        Vector3 normal;
        bool ground;
    };
    // The limit is a normal whose y is 0.5, the cosine of 60 degrees, and the limit itself doesn't
    // count: 0.51 is ground, 0.5 is not. The sign matters too, as the ceiling's y of -1 shows.
    const Case cases[] = {
        {"flat ground", Vector3(0, 1, 0), true},
        {"a slope of 59 degrees", Vector3(0.0f, 0.51f, 0.8602325f), true},
        {"a slope of exactly 60 degrees", Vector3(0.0f, 0.5f, 0.8660254f), false},
        {"a wall", Vector3(1, 0, 0), false},
        {"a ceiling", Vector3(0, -1, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car->GetBody().Enable();
        Update(car);  // the wheels' timers run one step
        const float before = car->GetWheel(2).contactTime;
        // Must be above zero, or a timer reset by ground contact could not be told from one left
        // alone.
        ASSERT_GT(before, 0.0f);
        ContactPayload contact = PlaneContact(car, car->GetWheelGeometry(2), c.normal);
        Tell(car, contact);
        EXPECT_EQ(car->GetWheel(2).contactTime, c.ground ? 0.0f : before);
        EXPECT_EQ(contact.friction, 0.0f) << "grip comes from the drive model";
    }
}

// Checks the 60 degree limit through real simulation instead of a contact made by hand. Each angle
// gets its own game and tilted plane, so this test does without the fixture and its flat plane.
TEST(CarSlopeTest, ACarStandsOnItsWheelsOnASlopeUpToSixtyDegreesAndNotBeyond) {
    struct Case {
        float degrees;
        bool grounded;
    };
    const Case cases[] = {{0.0f, true}, {30.0f, true}, {50.0f, true}, {70.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        CarTestGame g;
        FillDamageScaleTable();
        // A plane through the origin tilted about x: its normal leans toward +z.
        const float a = c.degrees * 3.14159265f / 180.0f;
        // The normal's y is the cosine of the slope: about 0.64 at 50 degrees, above the limit of
        // 0.5, and about 0.34 at 70 degrees, below it.
        const Vector3 n(0.0f, std::cos(a), std::sin(a));
        PhysicsPlane ground(n.x, n.y, n.z, 0.0f);
        ground.SetCategoryBits(1);
        ground.SetCollideBits(~0u);
        ground.AddToWorld(&g.physics);
        const CarDescription* d = DemoCar(u"Swift");
        ASSERT_NE(d, nullptr);
        auto* car = new zrCar(&g, d, 0);
        // Across the slope (facing -x), its up axis along the plane's normal, just above it.
        RotationRows rows;
        // The rows are the car's side, up and back axes in the world. Side is up cross back, which
        // keeps the frame right-handed; with back along +x the car faces -x, across the slope.
        rows.SetRow(0, Vector3::Cross(n, Vector3(1, 0, 0)).Normalized());
        rows.SetRow(1, n);
        rows.SetRow(2, Vector3(1, 0, 0));
        zrCar::Spawn(car, n * 8.0f, Quaternion::FromMatrix(rows), Vector3(), 0);
        car->GetBody().Enable();
        // A new car counts as standing until its wheels' timers first run out: the second half
        // second tells.
        bool everGrounded = false;
        for (int i = 0; i < 75; ++i) {
            g.Step();
            // Counts from step 37, about half a second in. One grounded step in that half is
            // enough for a gentle slope, while the steep one must have none.
            if (i >= 37) everGrounded = everGrounded || car->IsOnGround();
        }
        EXPECT_EQ(everGrounded, c.grounded);
    }
}

// The cars stand 200 units apart and never touch; each ram is a contact message told to the first
// car only, with speeds set just before it.
TEST_F(CarEdgeTest, ARamBoostsACarFasterThanFiveHundredAndThanTheOtherUnlessItRammedJustNow) {
    zrCar* me = SettledCar(true, Vector3(0, 0, 0));
    zrCar* other = SettledCar(true, Vector3(200, 0, 0));
    ASSERT_TRUE(me && other);
    struct Case {
        const char* what;
        float mine, theirs;
        bool traffic;
        float indicator;
        bool bonus;
    };
    // Both speed conditions are strict: exactly 500, or a speed equal to the other's, earns
    // nothing. The indicator blocks a bonus from 2 upward, so 1.99 already lets one through.
    const Case cases[] = {
        {"faster than 500 and than the other", 510.0f, 0.0f, false, 0.0f, true},
        {"at exactly 500", 500.0f, 0.0f, false, 0.0f, false},
        {"just below 500", 499.0f, 0.0f, false, 0.0f, false},
        {"slower than the other", 600.0f, 700.0f, false, 0.0f, false},
        {"as fast as the other", 600.0f, 600.0f, false, 0.0f, false},
        {"a ram just before (the indicator at 2)", 600.0f, 0.0f, false, 2.0f, false},
        {"the indicator has fallen below 2", 600.0f, 0.0f, false, 1.99f, true},
        {"the other is a traffic car", 600.0f, 0.0f, true, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        me->GetBody().SetLinearVelocity(Vector3(0.0f, 0.0f, -c.mine));
        // The other car moves along x while the first moves along -z, so the equal and faster
        // cases hold only if speeds are compared by size, whatever the direction.
        other->GetBody().SetLinearVelocity(Vector3(c.theirs, 0.0f, 0.0f));
        other->trafficCar = c.traffic ? 1 : 0;
        // Set anew for each case, since a bonus leaves 5 here and would block the next one.
        me->indicators[2] = c.indicator;
        me->GetBoost()->amount = 0.0f;
        ContactPayload contact;
        contact.self = &me->GetChassisBox();
        contact.other = &other->GetChassisBox();
        contact.otherBody = &other->GetBody();
        contact.selfSurface = me;
        contact.otherSurface = other;
        // Points from the other car, which stands at +x, toward the car that is told.
        contact.normal = Vector3(-1, 0, 0);
        Tell(me, contact);
        // A bonus adds a quarter to the emptied boost and sets the indicator to 5; without one
        // both stay as they were. The contact itself is accepted either way.
        EXPECT_FLOAT_EQ(me->GetBoost()->amount, c.bonus ? 0.25f : 0.0f);
        EXPECT_FLOAT_EQ(me->indicators[2], c.bonus ? 5.0f : c.indicator);
        EXPECT_EQ(contact.accept, 1);
    }
}

}  // namespace
}  // namespace zr::test
