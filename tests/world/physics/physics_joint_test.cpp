/*
 * Tests HingeJoint: how it joins bodies, holds its stops, reports anchor and axis, and reacts to
 * bad input or a body that dies. SetBodies records the pair and Attach makes the ODE joint act on
 * it; anchor and axis come after that, because ODE keeps them relative to the attached bodies. The
 * checks read the joint back through its own getters, through ODE's, or by swinging an arm over
 * many steps.
 */
#include "world/physics/physics_joint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "physics_fixtures.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

using test::kStep;
using PhysicsHinge = test::WorldFixture;

// Brackets the largest swing from both sides, so that neither an arm passing its stop nor one that
// never moves can pass.
struct HingeCase {
    const char* name;
    HingeLimits limits;
    float widest;     // the angle never gets further from 0 than this
    float mustReach;  // and does get this far
};

class PhysicsHingeSwing : public test::WorldFixture, public ::testing::WithParamInterface<HingeCase> {};

// A heavy, weightless base and an arm one unit out along +X, hinged about Z at the origin: gravity
// swings the arm down until the low stop holds it.
TEST_P(PhysicsHingeSwing, ArmSwingsDownToItsStop) {
    const HingeCase& c = GetParam();
    PhysicsBody base(&world), arm(&world);
    // At a thousand times the arm's mass and without gravity, the base hardly moves and serves as
    // a fixed mount.
    base.SetMass(1000.0f);
    base.SetBoxInertia({1, 1, 1});
    base.DisableGravity();
    arm.SetMass(1.0f);
    arm.SetBoxInertia({0.5f, 0.1f, 0.1f});
    arm.SetPosition({1, 0, 0});
    HingeJoint hinge(&world);
    hinge.SetBodies(&base, &arm);
    hinge.Attach();
    hinge.SetAnchor({0, 0, 0});
    hinge.SetAxis(0, 0, 1);
    hinge.SetLimits(c.limits);
    base.Enable();
    arm.Enable();

    float widest = 0.0f;
    // 225 steps of 1/75 s are three seconds. The Stops case may overshoot its 0.5 to 0.6, since
    // ODE stops give a little; NoStops must pass 1.2, well beyond the stop it was told to ignore.
    for (int i = 0; i < 225; ++i) {
        world.Step(kStep);
        widest = std::max(widest, std::fabs(hinge.GetAngle()));
    }
    EXPECT_LE(widest, c.widest);
    EXPECT_GE(widest, c.mustReach);
    // The arm stays on the hinge.
    Vector3 a1, a2;
    hinge.GetAnchors(&a1, &a2);
    // ODE works out one anchor from each body, so the distance between them is how far the joint
    // has been pulled apart.
    EXPECT_LT((a1 - a2).Length(), 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Cases, PhysicsHingeSwing,
                         ::testing::Values(HingeCase{"Stops", {1, -0.5f, 0.5f}, 0.6f, 0.45f},
                                           HingeCase{"NoStops", {0, -0.5f, 0.5f}, 10.0f, 1.2f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsHinge, HingeLimitsOffMeanNoStopsAtAll) {
    HingeJoint hinge(&world);
    hinge.SetLimits({1, -0.3f, 0.4f});
    EXPECT_FLOAT_EQ(float(dJointGetHingeParam(hinge.GetOdeJoint(), dParamLoStop)), -0.3f);
    EXPECT_FLOAT_EQ(float(dJointGetHingeParam(hinge.GetOdeJoint(), dParamHiStop)), 0.4f);
    // A first field of 0 overrides both angles, and it must also wipe the stops set by the earlier
    // call.
    hinge.SetLimits({0, -0.3f, 0.4f});
    EXPECT_EQ(dJointGetHingeParam(hinge.GetOdeJoint(), dParamLoStop), -FLT_MAX);
    EXPECT_EQ(dJointGetHingeParam(hinge.GetOdeJoint(), dParamHiStop), FLT_MAX);
}

TEST_F(PhysicsHinge, HingeReportsAnchorAndAxis) {
    PhysicsBody a(&world), b(&world);
    a.SetPosition({0, 0, 0});
    b.SetPosition({2, 0, 0});
    HingeJoint hinge(&world);
    hinge.SetBodies(&a, &b);
    EXPECT_FALSE(hinge.IsAttached());
    hinge.Attach();
    EXPECT_TRUE(hinge.IsAttached());
    hinge.SetAnchor({1, 0, 0});
    // The axis need not have unit length: (0, 2, 0) reads back as (0, 1, 0).
    hinge.SetAxis(0, 2, 0);
    Vector3 a1, a2, axis;
    hinge.GetAnchors(&a1, &a2);
    hinge.GetAxis(&axis);
    EXPECT_EQ(a1, Vector3(1, 0, 0));
    EXPECT_EQ(a2, Vector3(1, 0, 0));
    EXPECT_EQ(axis, Vector3(0, 1, 0));
    EXPECT_EQ(dJointGetBody(hinge.GetOdeJoint(), 0), a.GetOdeBody());
    EXPECT_EQ(dJointGetBody(hinge.GetOdeJoint(), 1), b.GetOdeBody());

    // An attached joint moves to new bodies at once.
    PhysicsBody c(&world);
    // A null second body ties the first to the static world.
    hinge.SetBodies(&c, nullptr);
    EXPECT_EQ(dJointGetBody(hinge.GetOdeJoint(), 0), c.GetOdeBody());
    EXPECT_EQ(dJointGetBody(hinge.GetOdeJoint(), 1), nullptr);
}

TEST_F(PhysicsHinge, HingeRefusesWhatTheDynamicsCannotJoin) {
    PhysicsWorld other;
    PhysicsBody a(&world), foreign(&other);
    HingeJoint hinge(&world);
    test::LogCapture log;
    hinge.SetBodies(&a, &a);
    hinge.SetBodies(&a, &foreign);
    hinge.SetAxis(0, 0, 0);
    hinge.SetAnchor({std::nanf(""), 0, 0});
    hinge.SetLimits({1, std::nanf(""), 1});
    EXPECT_EQ(log.Lines().size(), 5u);
    // Body a was valid in both refused pairs, so a null here shows that a pair is taken whole or
    // not at all. Attach and a step must then cope with a hinge that has no bodies.
    EXPECT_EQ(hinge.GetBodyA(), nullptr);
    hinge.Attach();
    world.Step(kStep);
}

// The death of one body detaches the hinge but keeps the other on record, so a second Attach joins
// a to the static world.
TEST_F(PhysicsHinge, HingeLetsGoOfABodyThatIsDestroyed) {
    PhysicsBody a(&world);
    auto b = std::make_unique<PhysicsBody>(&world);
    HingeJoint hinge(&world);
    hinge.SetBodies(&a, b.get());
    hinge.Attach();
    b.reset();
    EXPECT_EQ(hinge.GetBodyB(), nullptr);
    EXPECT_EQ(hinge.GetBodyA(), &a);
    EXPECT_FALSE(hinge.IsAttached());
    hinge.Attach();
    EXPECT_EQ(dJointGetBody(hinge.GetOdeJoint(), 0), a.GetOdeBody());
    a.Enable();
    world.Step(kStep);
}

}  // namespace
}  // namespace zr
