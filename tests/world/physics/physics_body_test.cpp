/*
 * Exercises PhysicsBody and OffsetPhysicsBody against a live ODE world: creation, mass and
 * inertia, motion, matrices, offsets, listeners and teardown. State is set through the body's own
 * methods and read back either through them or straight from the ODE body, so a value that is
 * stored but not passed on shows up. Bad input is checked with a LogCapture: the call must log and
 * the earlier state must stand. The last tests turn on lifetimes, ending a body, its listener or
 * the world in different orders.
 */
#include "world/physics/physics_body.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "physics_fixtures.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

using test::kStep;
using test::WorldFixture;

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Reads the inertia from ODE itself, not from the wrapper. ODE stores a 3x3 matrix as rows of four
// with one padding value, so the diagonal sits at 0, 5 and 10 instead of 0, 4 and 8.
Vector3 InertiaDiagonal(const PhysicsBody& body) {
    dMass m;
    dBodyGetMass(body.GetOdeBody(), &m);
    return {float(m.I[0]), float(m.I[5]), float(m.I[10])};
}

using PhysicsBodyTest = WorldFixture;

// Construction alone enters the body in the world's list; nothing is added by hand. It starts
// asleep, so tests that need motion must call Enable first.
TEST_F(PhysicsBodyTest, NewBodyIsAsleepUnwatchedAndEntered) {
    PhysicsBody body(&world);
    EXPECT_FALSE(body.IsEnabled());
    EXPECT_FALSE(body.IsWatched());
    EXPECT_EQ(body.GetListener(), nullptr);
    EXPECT_EQ(body.GetOwner(), nullptr);
    ASSERT_EQ(world.GetBodies().size(), 1u);
    EXPECT_EQ(world.GetBodies()[0].body, &body);
    body.Enable();
    EXPECT_TRUE(body.IsEnabled());
    body.Disable();
    EXPECT_FALSE(body.IsEnabled());
}

struct InertiaCase {
    const char* name;
    float mass;
    // Picks the setter under test; any value other than 0 or 1 falls to the default branch, which
    // has no return value to compare.
    int kind;  // 0 box, 1 sphere, 2 extents
    Vector3 argument;
    Vector3 diagonal;
    Vector3 answer;  // box: the squared sides; sphere: x holds the value
};

class PhysicsInertia : public WorldFixture, public ::testing::WithParamInterface<InertiaCase> {};

// The mass is set before the inertia because the setters scale by the mass of that moment. For a
// box the argument is half sides: FlatBox {1, 0.5, 2} has squared sides 4, 1, 16, and with mass 3
// the X entry is 3/12 * (1 + 16) = 4.25.
TEST_P(PhysicsInertia, SetsTheDiagonalFromTheCurrentMass) {
    const InertiaCase& c = GetParam();
    PhysicsBody body(&world);
    body.SetMass(c.mass);
    switch (c.kind) {
        case 0:
            ExpectNear(body.SetBoxInertia(c.argument), c.answer);
            break;
        case 1:
            // Only x of the argument and of the answer counts for a sphere: 2/5 * mass 5 * radius
            // 2 squared = 8.
            EXPECT_NEAR(body.SetSphereInertia(c.argument.x), c.answer.x, 1e-5f);
            break;
        default:
            // The components enter linearly, unlike the half sides of a box: 2 * {12, 24, 36} / 12
            // = {2, 4, 6}.
            body.SetInertiaFromExtents(c.argument);
    }
    ExpectNear(InertiaDiagonal(body), c.diagonal, 1e-4f);
    EXPECT_FLOAT_EQ(body.GetMass(), c.mass);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhysicsInertia,
    ::testing::Values(InertiaCase{"UnitBox", 12.0f, 0, {1, 1, 1}, {8, 8, 8}, {4, 4, 4}},
                      InertiaCase{"FlatBox", 3.0f, 0, {1, 0.5f, 2}, {4.25f, 5, 1.25f}, {4, 1, 16}},
                      InertiaCase{"Sphere", 5.0f, 1, {2, 0, 0}, {8, 8, 8}, {8, 0, 0}},
                      InertiaCase{"Extents", 2.0f, 2, {12, 24, 36}, {2, 4, 6}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The inertia is not rescaled when the mass changes. Mass 12 gives 8 on the diagonal, going to 24
// leaves it at 8, and only the next SetBoxInertia brings it to 24/12 * (4 + 4) = 16. Callers must
// therefore set the mass first.
TEST_F(PhysicsBodyTest, MassChangesKeepTheInertiaAndLaterInertiaUsesTheNewMass) {
    PhysicsBody body(&world);
    body.SetMass(12.0f);
    body.SetBoxInertia({1, 1, 1});
    body.SetMass(24.0f);
    ExpectNear(InertiaDiagonal(body), {8, 8, 8});
    body.SetBoxInertia({1, 1, 1});
    ExpectNear(InertiaDiagonal(body), {16, 16, 16});
}

TEST_F(PhysicsBodyTest, CentreOfMassIsKeptForTheOwnerOnly) {
    PhysicsBody body(&world);
    body.SetCentreOfMass({0, -0.5f, 0.25f});
    ExpectNear(body.GetCentreOfMass(), {0, -0.5f, 0.25f});
    // The dynamics keep the centre at the body's position (they refuse any other).
    dMass m;
    dBodyGetMass(body.GetOdeBody(), &m);
    EXPECT_EQ(m.c[0], 0.0);
    EXPECT_EQ(m.c[1], 0.0);
    EXPECT_EQ(m.c[2], 0.0);
}

// Values from data that the dynamics would end the process on: each is refused with a log line and
// the body keeps what it had.
TEST_F(PhysicsBodyTest, UnusableMassesAndInertiasAreRefusedWithALogLine) {
    // Holds the refused call as a std::function because some of the lambdas capture nan and so
    // cannot be plain function pointers.
    struct Case {
        const char* name;
        std::function<void(PhysicsBody&)> apply;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"zero mass", [](PhysicsBody& b) { b.SetMass(0.0f); }},
        {"negative mass", [](PhysicsBody& b) { b.SetMass(-3.0f); }},
        {"mass not a number", [nan](PhysicsBody& b) { b.SetMass(nan); }},
        {"infinite mass", [](PhysicsBody& b) { b.SetMass(INFINITY); }},
        {"zero sphere radius", [](PhysicsBody& b) { b.SetSphereInertia(0.0f); }},
        {"negative sphere radius", [](PhysicsBody& b) { b.SetSphereInertia(-1.0f); }},
        {"zero box",
         [](PhysicsBody& b) {
             b.SetBoxInertia({0, 0, 0});
         }},
        {"box of one line",
         [](PhysicsBody& b) {
             // Squared sides 4, 0, 0 leave no inertia about X, so this is refused although one
             // side is good.
             b.SetBoxInertia({1, 0, 0});
         }},
        {"zero extents",
         [](PhysicsBody& b) {
             b.SetInertiaFromExtents({0, 1, 1});
         }},
        {"negative extents",
         [](PhysicsBody& b) {
             b.SetInertiaFromExtents({-1, 1, 1});
         }},
        {"extents not numbers",
         [nan](PhysicsBody& b) {
             b.SetInertiaFromExtents({nan, 1, 1});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh body for each case keeps one case from changing the baseline of the next.
        PhysicsBody body(&world);
        body.SetMass(2.0f);
        body.SetBoxInertia({1, 1, 1});
        // Opened after the valid setup, so the line it finds can only come from the refused call.
        test::LogCapture log;
        c.apply(body);
        EXPECT_TRUE(log.Contains("refused")) << c.name;
        EXPECT_FLOAT_EQ(body.GetMass(), 2.0f);
        // The baseline is mass 2 with half sides 1: 2/12 * (4 + 4) = 4/3 on each axis.
        ExpectNear(InertiaDiagonal(body), Vector3(1, 1, 1) * (4.0f / 3.0f), 1e-4f);
    }
}

TEST_F(PhysicsBodyTest, UnusableMotionInputsAreRefused) {
    const float nan = std::nanf("");
    const Vector3 bad(nan, 0, 0);
    const Vector3 infinite(0, INFINITY, 0);
    PhysicsBody body(&world);
    body.SetPosition({1, 2, 3});
    body.Enable();
    test::LogCapture log;
    body.SetPosition(bad);
    body.SetLinearVelocity(infinite);
    body.SetAngularVelocity(bad);
    body.AddForce(bad);
    body.AddTorque(infinite);
    body.AddRelativeTorque(bad);
    // Here the force is usable and the point is not; the AddRelativeForceAtPosition call below has
    // it the other way round, so both arguments are seen to be checked.
    body.AddForceAtPosition({1, 0, 0}, bad);
    body.AddRelativeForce(infinite);
    body.AddRelativeForceAtPosition(bad, {0, 0, 0});
    // A quaternion of length zero cannot be normalised into a rotation, even though its numbers
    // are finite.
    body.SetOrientation({0, 0, 0, 0});
    body.SetOrientation({nan, 0, 0, 1});
    Matrix4 zero;
    zero.m[0][0] = zero.m[1][1] = zero.m[2][2] = 0.0f;
    body.SetRotationMatrix(zero);
    // One line for each of the twelve refused calls; a call that logged twice or stayed silent
    // would break the count.
    EXPECT_EQ(log.Lines().size(), 12u);
    ExpectNear(body.GetPosition(), {1, 2, 3});
    // The body is awake, so a NaN force or velocity that had slipped through would spread into the
    // position in this step.
    world.Step(kStep);  // nothing that would end the process reached the dynamics
    EXPECT_TRUE(std::isfinite(body.GetPosition().y));
}

TEST_F(PhysicsBodyTest, OrientationAndMatricesUseTheEngineConventions) {
    PhysicsBody body(&world);
    const Quaternion q = Quaternion::FromAxisAngle(Vector3(1, 2, 3).Normalized(), 0.8f);
    body.SetOrientation(q);
    const Quaternion back = body.GetOrientation();
    // q and -q are the same rotation, so the absolute dot product is compared with 1 instead of
    // the components.
    EXPECT_NEAR(std::fabs(Quaternion::Dot(back, q)), 1.0f, 1e-5f);

    Matrix4 m;
    m.m[3][0] = 7.0f;  // row 3 is left alone
    body.GetRotationMatrix(&m);
    const Matrix4 expected = Matrix4::Rotation(q);
    // Column 3 of the first three rows is compared as well, so GetRotationMatrix has to write
    // those entries and not just the 3x3 part.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(m.m[i][j], expected.m[i][j], 1e-5f);
    EXPECT_EQ(m.m[3][0], 7.0f);

    // A point on the body's local X axis lands where the engine's matrix sends it.
    dVector3 world;
    // The body still stands at the origin, so the world position of its local point (1, 0, 0) is
    // the turned X axis itself. That it equals row 0 shows that the engine's matrices hold the
    // axes in rows.
    dBodyGetRelPointPos(body.GetOdeBody(), 1, 0, 0, world);
    ExpectNear(Vector3(float(world[0]), float(world[1]), float(world[2])), expected.Row(0));

    Matrix4 placed = Matrix4::Rotation(Quaternion::FromAxisAngle(Vector3::UnitY, 0.3f));
    placed.SetTranslation({4, 5, 6});
    body.SetWorldMatrix(placed);
    Matrix4 read;
    body.GetWorldMatrix(&read);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(read.m[i][j], placed.m[i][j], 1e-5f);
}

// The body stands at x = 1, so world point (2, 0, 0) and local point (1, 0, 0) are the same place
// while it is unturned. There (0, 1, 0) × (1, 0, 0) = (0, 0, -1), which with the linear (0, 0, 2)
// makes (0, 0, 1).
TEST_F(PhysicsBodyTest, VelocitiesOfPoints) {
    PhysicsBody body(&world);
    body.SetPosition({1, 0, 0});
    body.SetLinearVelocity({0, 0, 2});
    body.SetAngularVelocity({0, 1, 0});
    ExpectNear(body.GetLinearVelocity(), {0, 0, 2});
    ExpectNear(body.GetAngularVelocity(), {0, 1, 0});
    // ω × r for a point one unit along world X from the body.
    ExpectNear(body.GetPointVelocity({2, 0, 0}), Vector3(0, 0, 2) + Vector3(0, 0, -1));
    ExpectNear(body.GetRelativePointVelocity({1, 0, 0}), Vector3(0, 0, 2) + Vector3(0, 0, -1));
}

// Gravity is switched per body: over half a second the falling one gains -9.81 * 0.5 = -4.905,
// while the other moves by its force alone until EnableGravity lets the second step pull it too.
TEST_F(PhysicsBodyTest, GravityModeAndForces) {
    PhysicsBody falling(&world), floating(&world);
    floating.DisableGravity();
    falling.Enable();
    floating.Enable();
    floating.AddForce({2, 0, 0});
    world.Step(0.5f);
    EXPECT_LT(falling.GetLinearVelocity().y, -4.0f);
    EXPECT_NEAR(floating.GetLinearVelocity().y, 0.0f, 1e-6f);
    EXPECT_NEAR(floating.GetLinearVelocity().x, 1.0f, 1e-5f);  // 2 N on 1 kg for 0.5 s
    floating.EnableGravity();
    world.Step(0.5f);
    EXPECT_LT(floating.GetLinearVelocity().y, -4.0f);
}

// The ODE body sits at the reference point plus the turned offset, and GetPosition takes the
// offset off again. Callers see the point they set, while the dynamics work at the shifted one.
TEST_F(PhysicsBodyTest, OffsetBodyPlacesItsReferencePoint) {
    OffsetPhysicsBody body(&world);
    body.SetOffset({0, 1, 0});
    body.SetPosition({0, 0, 0});
    ExpectNear(test::ToV(dBodyGetPosition(body.GetOdeBody())), {0, 1, 0});
    ExpectNear(body.GetPosition(), {0, 0, 0});

    // Turned 90 degrees about Z the offset (0, 1, 0) points along -X.
    body.SetOrientation(Quaternion::FromAxisAngle(Vector3::UnitZ, kHalfPi));
    // Set after the turn, so that the placement uses the new rotation: 5 + (-1) = 4 on X.
    body.SetPosition({5, 0, 0});
    ExpectNear(test::ToV(dBodyGetPosition(body.GetOdeBody())), {4, 0, 0});
    ExpectNear(body.GetPosition(), {5, 0, 0});
    ExpectNear(body.GetReferencePosition(), {5, 0, 0});

    Matrix4 m = Matrix4::Rotation(Quaternion::FromAxisAngle(Vector3::UnitX, kHalfPi));
    m.SetTranslation({1, 2, 3});
    // Rotation and translation arrive together, and the offset has to be turned by the new
    // rotation. With the earlier turn about Z the ODE body would land at (0, 2, 3).
    body.SetWorldMatrix(m);
    Matrix4 read;
    body.GetWorldMatrix(&read);
    ExpectNear(read.GetTranslation(), {1, 2, 3});
    // Turned about X, the offset (0, 1, 0) points along +Z.
    ExpectNear(test::ToV(dBodyGetPosition(body.GetOdeBody())), {1, 2, 4});
}

TEST_F(PhysicsBodyTest, ListenerFollowsTheBodyAndIsLetGoWhenTheBodyGoes) {
    PhysicsBox box({1, 1, 1});
    box.AddToWorld(&world);
    {
        // The inner scope ends the body before its listener, the reverse of the next test.
        PhysicsBody body(&world);
        body.SetPosition({3, 4, 5});
        body.SetListener(&box);
        EXPECT_EQ(box.GetBody(), &body);
        EXPECT_EQ(body.GetListener(), &box);
        // The box takes the body's place on being made its listener, before any move or step.
        ExpectNear(box.GetPosition(), {3, 4, 5});
        body.SetPosition({1, 1, 1});
        ExpectNear(box.GetPosition(), {1, 1, 1});
        EXPECT_EQ(world.GetBodies().size(), 1u);
    }
    EXPECT_EQ(box.GetBody(), nullptr);
    EXPECT_TRUE(world.GetBodies().empty());
    // The box keeps the last place the body gave it, and stays in the space as an object without a
    // body.
    ExpectNear(box.GetPosition(), {1, 1, 1});
    EXPECT_TRUE(box.HasFlag(PhysicsObject::kInSpace));
}

TEST_F(PhysicsBodyTest, ListenerDestroyedBeforeItsBodyIsForgotten) {
    PhysicsBody body(&world);
    auto box = std::make_unique<PhysicsBox>(Vector3(1, 1, 1));
    body.SetListener(box.get());
    box.reset();
    EXPECT_EQ(body.GetListener(), nullptr);
    // A new listener, and the body's own end, touch nothing that is gone.
    PhysicsSphere sphere(1.0f);
    body.SetListener(&sphere);
    EXPECT_EQ(sphere.GetBody(), &body);
}

// An object has one body at a time, so giving it to a second must also clear the first one's
// pointer; otherwise the first would still move it.
TEST_F(PhysicsBodyTest, ListenerMovedToAnotherBodyLeavesTheFirst) {
    PhysicsBody first(&world), second(&world);
    PhysicsSphere sphere(1.0f);
    first.SetListener(&sphere);
    second.SetListener(&sphere);
    EXPECT_EQ(first.GetListener(), nullptr);
    EXPECT_EQ(second.GetListener(), &sphere);
    EXPECT_EQ(sphere.GetBody(), &second);
}

// A null world is logged at construction and leaves no ODE body. The setters then do nothing and
// the getters answer with zero or false, so callers need no check of their own.
TEST(PhysicsBodyWithoutWorld, IsRefusedAndHarmless) {
    test::LogCapture log;
    PhysicsBody body(nullptr);
    EXPECT_TRUE(log.Contains("without a physics world"));
    EXPECT_EQ(body.GetOdeBody(), nullptr);
    body.SetMass(3.0f);
    body.SetPosition({1, 2, 3});
    body.Enable();
    EXPECT_FALSE(body.IsEnabled());
    EXPECT_EQ(body.GetPosition(), Vector3());
}

TEST(PhysicsWorldTearDown, BodiesObjectsAndJointsOutliveTheirWorld) {
    auto world = std::make_unique<PhysicsWorld>();
    world->CreateSpace();
    PhysicsBody body(world.get());
    PhysicsBox box({1, 1, 1});
    body.SetListener(&box);
    box.AddToWorld(world.get());
    HingeJoint hinge(world.get());
    hinge.SetBodies(&body, nullptr);
    hinge.Attach();
    // The world goes first here. The hinge, box and body are destroyed at the end of the test in
    // that order, so their destructors also run with no world left.
    world.reset();
    EXPECT_EQ(body.GetOdeBody(), nullptr);
    EXPECT_EQ(box.GetWorld(), nullptr);
    EXPECT_FALSE(box.HasFlag(PhysicsObject::kInSpace));
    EXPECT_EQ(hinge.GetOdeJoint(), nullptr);
    body.SetPosition({1, 1, 1});
    // The box still has its own geometry, so it can be placed and read back, whereas the body has
    // lost its ODE side.
    box.SetPosition({2, 2, 2});
    EXPECT_EQ(box.GetPosition(), Vector3(2, 2, 2));
}

}  // namespace
}  // namespace zr
