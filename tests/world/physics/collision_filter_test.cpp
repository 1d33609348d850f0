// The collision filter, the owners' answers and the way contacts become joints.
#include <gtest/gtest.h>

#include <memory>

#include "physics_fixtures.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

using test::kStep;
using test::Recorder;

// Plain integers rather than enum values, so that a row of the table can join them with | and Side
// can test them bit by bit.
constexpr int32_t kGhost = PhysicsObject::kGhost;
constexpr int32_t kActive = PhysicsObject::kActive;
constexpr int32_t kAlways = PhysicsObject::kAlwaysCollide;

// kNoBody stands for static geometry. kAsleep is a body that exists but has not been enabled, so a
// sleeper and a static object are different cases for the filter.
enum BodyState { kNoBody, kAwake, kAsleep };

// The two sides of a pair and the expected answer. That answer holds for both orders of the sides,
// so a row needs no mirrored twin.
struct FilterCase {
    const char* name;
    int32_t flagsA;
    BodyState bodyA;
    int32_t flagsB;
    BodyState bodyB;
    bool collide;
};

class PhysicsCollisionFilter : public test::WorldFixture, public ::testing::WithParamInterface<FilterCase> {};

// One side of a case: a unit sphere, with a body in the given state.
struct Side {
    // Sets the flags before the body is made, so a side without a body still gets them. For
    // kAlways | kGhost the loop sets two flags one after the other and skips kActive. A body left
    // alone after SetListener is the sleeping state.
    Side(PhysicsWorld& world, int32_t flags, BodyState state) : sphere(1.0f) {
        for (auto flag : {kGhost, kActive, kAlways})
            if (flags & flag) sphere.SetFlag(PhysicsObject::Flag(flag), true);
        if (state == kNoBody) return;
        body = std::make_unique<PhysicsBody>(&world);
        body->SetListener(&sphere);
        if (state == kAwake) body->Enable();
    }
    PhysicsSphere sphere;
    // Declared after the sphere so that it is destroyed first: the sphere it has as its listener
    // is then still alive.
    std::unique_ptr<PhysicsBody> body;
};

// Asks the filter directly. The spheres are not added to the world here, so the answer comes from
// flags and body states alone.
TEST_P(PhysicsCollisionFilter, DecidesThePairBothWays) {
    const FilterCase& c = GetParam();
    Side a(world, c.flagsA, c.bodyA), b(world, c.flagsB, c.bodyB);
    EXPECT_EQ(PhysicsWorld::ShouldCollide(&a.sphere, &b.sphere), c.collide);
    EXPECT_EQ(PhysicsWorld::ShouldCollide(&b.sphere, &a.sphere), c.collide);
}

// The full pass agrees: overlapping objects in the space are asked about exactly when the filter
// lets them through.
TEST_P(PhysicsCollisionFilter, TheCollisionPassAsksTheOwnersExactlyThen) {
    const FilterCase& c = GetParam();
    Side a(world, c.flagsA, c.bodyA), b(world, c.flagsB, c.bodyB);
    Recorder ownerA, ownerB;
    a.sphere.SetOwner(&ownerA);
    b.sphere.SetOwner(&ownerB);
    // The centres are 0.5 apart and the radii add up to 2, so the spheres overlap. A missing cull
    // question can then only come from the filter, not from the broad phase finding no pair.
    b.sphere.SetPosition({0.5f, 0, 0});
    a.sphere.AddToWorld(&world);
    b.sphere.AddToWorld(&world);
    world.Collide();
    // Exactly one question per owner and pass: a count of 2 would mean that the pair was visited
    // twice.
    EXPECT_EQ(ownerA.culls.size(), c.collide ? 1u : 0u);
    EXPECT_EQ(ownerB.culls.size(), c.collide ? 1u : 0u);
}

// How the flags rank, as the rows show: kAlwaysCollide on one side is enough, even for two ghosts
// without bodies. Otherwise one awake body carries a pair, unless both sides are plain ghosts.
// kActive lets static and sleeping objects through as well, but against a plain ghost without a
// body it still needs an awake body of its own. The row names become test names, so they must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PhysicsCollisionFilter,
    ::testing::Values(
        FilterCase{"TwoStatics", 0, kNoBody, 0, kNoBody, false},
        FilterCase{"TwoSleepers", 0, kAsleep, 0, kAsleep, false},
        FilterCase{"SleeperAndStatic", 0, kAsleep, 0, kNoBody, false},
        FilterCase{"AwakeAndStatic", 0, kAwake, 0, kNoBody, true},
        FilterCase{"AwakeAndSleeper", 0, kAwake, 0, kAsleep, true},
        FilterCase{"TwoGhosts", kGhost, kAwake, kGhost, kAwake, false},
        FilterCase{"AwakeGhostAndStatic", kGhost, kAwake, 0, kNoBody, true},
        FilterCase{"StaticGhostAndStatic", kGhost, kNoBody, 0, kNoBody, false},
        FilterCase{"StaticGhostAndAwake", kGhost, kNoBody, 0, kAwake, true},
        FilterCase{"AlwaysStaticAndStatic", kAlways, kNoBody, 0, kNoBody, true},
        FilterCase{"AlwaysAndTwoGhosts", kAlways | kGhost, kNoBody, kGhost, kNoBody, true},
        FilterCase{"TwoActiveStatics", kActive, kNoBody, kActive, kNoBody, true},
        FilterCase{"ActiveStaticAndStatic", kActive, kNoBody, 0, kNoBody, true},
        FilterCase{"ActiveSleeperAndStatic", kActive, kAsleep, 0, kNoBody, true},
        FilterCase{"ActiveStaticAndStaticGhost", kActive, kNoBody, kGhost, kNoBody, false},
        FilterCase{"ActiveSleeperAndStaticGhost", kActive, kAsleep, kGhost, kNoBody, false},
        FilterCase{"ActiveAwakeAndStaticGhost", kActive, kAwake, kGhost, kNoBody, true},
        FilterCase{"ActiveStaticAndSleepingGhost", kActive, kNoBody, kGhost, kAsleep, true},
        FilterCase{"ActiveGhostsStatic", kActive | kGhost, kNoBody, kActive | kGhost, kNoBody, true},
        FilterCase{"ActiveGhostAndStatic", kActive | kGhost, kNoBody, 0, kNoBody, true},
        FilterCase{"ActiveGhostAndStaticGhost", kActive | kGhost, kNoBody, kGhost, kNoBody, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two overlapping unit boxes, both with awake bodies, owned by recorders; CollideWith keeps the
// order a, b.
struct PairFixture : public test::WorldFixture {
    PairFixture() : boxA({0.5f, 0.5f, 0.5f}), boxB({0.5f, 0.5f, 0.5f}), bodyA(&world), bodyB(&world) {
        bodyA.SetListener(&boxA);
        // With half extents of 0.5, A spans -0.5 to 0.5 on x and B spans 0.4 to 1.4. They overlap
        // by 0.1, and A lies on the negative side, which fixes the direction in which it is
        // pushed.
        bodyB.SetPosition({0.9f, 0, 0});
        bodyB.SetListener(&boxB);
        bodyA.Enable();
        bodyB.Enable();
        boxA.SetOwner(&ownerA);
        boxB.SetOwner(&ownerB);
        boxA.AddToWorld(&world);
        boxB.AddToWorld(&world);
    }
    PhysicsBox boxA, boxB;
    PhysicsBody bodyA, bodyB;
    Recorder ownerA, ownerB;
};

using PhysicsContactPipeline = PairFixture;

// Follows one pair through the whole path: one collision question per side, then each contact
// offered to both sides, then one joint per contact, which lasts until the next step.
TEST_F(PhysicsContactPipeline, ContactsAreOfferedToBothSidesAndBecomeJoints) {
    ASSERT_TRUE(PhysicsWorld::CollideWith(&world, &boxA, &boxB));
    ASSERT_EQ(ownerA.collisions.size(), 1u);
    ASSERT_EQ(ownerB.collisions.size(), 1u);
    EXPECT_EQ(ownerA.collisions[0].self, &boxA);
    EXPECT_EQ(ownerA.collisions[0].other, &boxB);
    const size_t n = ownerA.contacts.size();
    ASSERT_GT(n, 0u);
    ASSERT_EQ(ownerB.contacts.size(), n);
    EXPECT_EQ(world.GetContactCount(), int32_t(n));
    // The two recorders are compared index by index, since both sides see the contacts in the same
    // order. The second side gets a mirrored view: same position, opposite normal.
    for (size_t i = 0; i < n; ++i) {
        const ContactPayload& a = ownerA.contacts[i];
        const ContactPayload& b = ownerB.contacts[i];
        EXPECT_EQ(a.self, &boxA);
        EXPECT_EQ(a.selfBody, &bodyA);
        EXPECT_EQ(a.otherBody, &bodyB);
        EXPECT_EQ(a.selfSurface, &ownerA);
        EXPECT_EQ(a.otherSurface, &ownerB);
        EXPECT_EQ(b.self, &boxB);
        EXPECT_EQ(b.normal, -a.normal);
        EXPECT_EQ(a.position, b.position);
        EXPECT_FLOAT_EQ(a.friction, 100.0f);
        ContactJoint* record = world.GetContact(int32_t(i));
        EXPECT_EQ(record->GetBodyA(), &bodyA);
        EXPECT_EQ(record->GetBodyB(), &bodyB);
        EXPECT_EQ(record->GetObjectA(), &boxA);
        EXPECT_TRUE(record->IsAttached());
        // The library joint carries a pointer back to its record, so code that holds only the
        // joint can find the bodies and objects it belongs to.
        EXPECT_EQ(dJointGetData(record->GetOdeJoint()), record);
    }
    // A step uses up the contacts. They must be read between the collision pass and the step, and
    // the next pass starts from zero.
    world.Step(kStep);
    EXPECT_EQ(world.GetContactCount(), 0);
}

// Runs the full pass, where the cull question comes first. A refusal there means that neither
// owner gets the later collision question.
TEST_F(PhysicsContactPipeline, CullVetoStopsThePairBeforeAnyContact) {
    for (int vetoing = 0; vetoing < 2; ++vetoing) {
        SCOPED_TRACE(vetoing);
        Recorder& vetoer = vetoing ? ownerB : ownerA;
        vetoer.onCull = [](CollisionPayload& p) { p.proceed = 0; };
        world.Collide();
        EXPECT_TRUE(ownerA.collisions.empty());
        EXPECT_TRUE(ownerB.collisions.empty());
        EXPECT_EQ(world.GetContactCount(), 0);
        // Lifts the veto before the next round, which would otherwise not show that B's refusal is
        // enough by itself.
        vetoer.onCull = nullptr;
    }
    // The same boxes without a veto do collide, so the empty results above came from the refusals
    // and not from boxes that miss each other.
    world.Collide();
    EXPECT_EQ(ownerA.collisions.size(), 1u);
    EXPECT_GT(world.GetContactCount(), 0);
}

TEST_F(PhysicsContactPipeline, OwnObjectsMarkedApartAreNotAskedAbout) {
    // One owner for both boxes; each row marks some of them apart from the owner's own objects.
    struct Row {
        // asked is false only when both boxes are marked; a mark on one side alone changes
        // nothing.
        bool apartA, apartB, asked;
    };
    // The boxes overlapping again, as the fixture placed them.
    auto place = [this] {
        // The step empties the contact list, so the next row counts from zero. It also moves the
        // bodies, which is why velocities, orientation and positions are put back after it and not
        // before.
        world.Step(kStep);
        for (PhysicsBody* body : {&bodyA, &bodyB}) {
            body->SetLinearVelocity({});
            body->SetAngularVelocity({});
            body->SetOrientation(Quaternion::Identity);
        }
        bodyA.SetPosition({0, 0, 0});
        bodyB.SetPosition({0.9f, 0, 0});
    };
    for (const Row& row : {Row{true, true, false}, Row{true, false, true}, Row{false, true, true}}) {
        SCOPED_TRACE(testing::Message() << row.apartA << row.apartB);
        // With one owner for both boxes, the questions for either side land in ownerA. The checks
        // therefore ask whether there were any, not how many.
        boxB.SetOwner(&ownerA);
        boxA.SetApartFromOwnObjects(row.apartA);
        boxB.SetApartFromOwnObjects(row.apartB);
        ownerA.culls.clear();
        ownerA.collisions.clear();
        world.Collide();
        EXPECT_EQ(!ownerA.culls.empty(), row.asked);
        EXPECT_EQ(!ownerA.collisions.empty(), row.asked);
        EXPECT_EQ(world.GetContactCount() > 0, row.asked);
        place();
    }
    // Marked apart but of two owners: asked as ever.
    boxB.SetOwner(&ownerB);
    // The last row left A unmarked. Both marks are set again so that the different owners, and not
    // a missing mark, are the reason the pair is asked about.
    boxA.SetApartFromOwnObjects(true);
    boxB.SetApartFromOwnObjects(true);
    world.Collide();
    // ownerB owned neither box during the rows, so its list is still empty here and needs no
    // clearing.
    EXPECT_FALSE(ownerB.culls.empty());
    EXPECT_GT(world.GetContactCount(), 0);
}

// The veto comes from the second side: A has been asked once as well, but no contact is offered to
// it. The return value false tells the caller that the pair was refused.
TEST_F(PhysicsContactPipeline, CollisionVetoDropsEveryContactOfThePair) {
    ownerB.onCollision = [](CollisionPayload& p) { p.proceed = 0; };
    EXPECT_FALSE(PhysicsWorld::CollideWith(&world, &boxA, &boxB));
    EXPECT_EQ(ownerA.collisions.size(), 1u);
    EXPECT_TRUE(ownerA.contacts.empty());
    EXPECT_EQ(world.GetContactCount(), 0);
}

// A refusal has two strengths: accept = 0 drops one contact, and proceed = 0 with it also ends the
// rest of the pair.
struct AcceptCase {
    const char* name;
    bool everyContact;  // the receiver refuses every contact, or only the first
    uint8_t proceed;
};

class PhysicsContactAccept : public PairFixture, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(PhysicsContactAccept, RefusedContactsAreNotOfferedToTheOtherSide) {
    const AcceptCase& c = GetParam();
    // Counts only while everyContact is false, because || stops at a true left side. The first
    // call then sees 0 and refuses, and later calls see 1 or more and leave the contact accepted.
    int seen = 0;
    ownerA.onContact = [&](ContactPayload& p) {
        if (c.everyContact || seen++ == 0) {
            p.accept = 0;
            p.proceed = c.proceed;
        }
    };
    PhysicsWorld::CollideWith(&world, &boxA, &boxB);
    // What A was offered, which is the pair's full number of contacts only if the pair was not
    // ended early. If A is offered 4 and refuses the first, B is offered 3 and 3 joints are made.
    const int32_t produced = int32_t(ownerA.contacts.size());
    if (!c.proceed) {
        // The first refusal ended the pair.
        EXPECT_EQ(ownerA.contacts.size(), 1u);
        EXPECT_TRUE(ownerB.contacts.empty());
        EXPECT_EQ(world.GetContactCount(), 0);
    } else if (c.everyContact) {
        // More than one contact reached A, so a refusal with proceed left at 1 does not end the
        // pair.
        EXPECT_GT(produced, 1);
        EXPECT_TRUE(ownerB.contacts.empty());
        EXPECT_EQ(world.GetContactCount(), 0);
    } else {
        EXPECT_GT(produced, 1);
        EXPECT_EQ(int32_t(ownerB.contacts.size()), produced - 1);
        EXPECT_EQ(world.GetContactCount(), produced - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PhysicsContactAccept,
                         ::testing::Values(AcceptCase{"FirstStopsThePair", false, 0},
                                           AcceptCase{"EveryContactRefused", true, 1},
                                           AcceptCase{"FirstRefused", false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the two sides ask for decides which bodies a contact joint moves.
struct KeepStillCase {
    const char* name;
    // Only the value 1 counts as a request; the row OnlyExactlyOneCounts passes 2 and gets a
    // normal contact.
    int32_t keepSelfA;
    uint8_t keepOtherA;
    int32_t keepSelfB;
    uint8_t keepOtherB;
    int32_t ghosts;  // 1: a is a ghost, 2: b is a ghost
    int joined;      // 0 no joint, 1 body A and body B, 2 only body A, 3 only body B
};

class PhysicsKeepStill : public PairFixture, public ::testing::WithParamInterface<KeepStillCase> {};

// Sets the requests of both owners from the row, collides the pair once and then compares the
// record, and the library joint under it, with the expected bodies.
TEST_P(PhysicsKeepStill, DecidesTheBodiesOfTheJoint) {
    const KeepStillCase& c = GetParam();
    if (c.ghosts & 1) boxA.SetFlag(PhysicsObject::kGhost, true);
    if (c.ghosts & 2) boxB.SetFlag(PhysicsObject::kGhost, true);
    ownerA.onContact = [&](ContactPayload& p) {
        p.keepSelfStill = c.keepSelfA;
        p.keepOtherStill = c.keepOtherA;
    };
    ownerB.onContact = [&](ContactPayload& p) {
        p.keepSelfStill = c.keepSelfB;
        p.keepOtherStill = c.keepOtherB;
    };
    bodyA.Disable();  // a side that stays in the joint is woken
    PhysicsWorld::CollideWith(&world, &boxA, &boxB);
    // Contacts are offered even in the rows that end without a joint, since the owners' answers
    // are what decides about it.
    ASSERT_FALSE(ownerA.contacts.empty());
    if (c.joined == 0) {
        EXPECT_EQ(world.GetContactCount(), 0);
        return;
    }
    ASSERT_EQ(world.GetContactCount(), int32_t(ownerA.contacts.size()));
    ContactJoint* record = world.GetContact(0);
    switch (c.joined) {
        case 1:
            EXPECT_EQ(record->GetBodyA(), &bodyA);
            EXPECT_EQ(record->GetBodyB(), &bodyB);
            EXPECT_EQ(record->GetObjectA(), &boxA);
            EXPECT_EQ(record->GetObjectB(), &boxB);
            break;
        case 2:
            EXPECT_EQ(record->GetBodyA(), &bodyA);
            EXPECT_EQ(record->GetBodyB(), nullptr);
            EXPECT_EQ(record->GetObjectA(), &boxA);
            EXPECT_TRUE(bodyA.IsEnabled());
            break;
        case 3:
            // When only B moves, the record is turned round: B becomes its first side, and A stays
            // on as the object that was touched, without a body.
            EXPECT_EQ(record->GetBodyA(), &bodyB);
            EXPECT_EQ(record->GetBodyB(), nullptr);
            EXPECT_EQ(record->GetObjectA(), &boxB);
            EXPECT_EQ(record->GetObjectB(), &boxA);
            break;
    }
    // The joint acts on exactly the record's bodies.
    dJointID joint = record->GetOdeJoint();
    // Each row that gets this far has a first body; only the second may be null, which for the
    // library means the static world.
    const dBodyID odeA = record->GetBodyA()->GetOdeBody();
    const dBodyID odeB = record->GetBodyB() ? record->GetBodyB()->GetOdeBody() : nullptr;
    const dBodyID j0 = dJointGetBody(joint, 0), j1 = dJointGetBody(joint, 1);
    // Either slot order is accepted: what matters is which bodies the joint moves, not which end
    // each is attached to.
    EXPECT_TRUE((j0 == odeA && j1 == odeB) || (j0 == odeB && j1 == odeA));
}

// A side asked to be still drops out of the joint, whichever owner asks. AStill removes A and
// leaves 3, only B. Two owners that each hold their own side still cancel out to a normal contact,
// but two that hold each other still leave no body and so no joint. A single ghost keeps its own
// body in the joint and drops the other side; with two ghosts both drop out.
INSTANTIATE_TEST_SUITE_P(Cases, PhysicsKeepStill,
                         ::testing::Values(KeepStillCase{"Nobody", 0, 0, 0, 0, 0, 1},
                                           KeepStillCase{"AStill", 1, 0, 0, 0, 0, 3},
                                           KeepStillCase{"BStill", 0, 0, 1, 0, 0, 2},
                                           KeepStillCase{"BothStillIsANormalContact", 1, 0, 1, 0, 0, 1},
                                           KeepStillCase{"OnlyExactlyOneCounts", 2, 0, 0, 0, 0, 1},
                                           KeepStillCase{"AKeepsBStill", 0, 1, 0, 0, 0, 2},
                                           KeepStillCase{"BKeepsAStill", 0, 0, 0, 1, 0, 3},
                                           KeepStillCase{"EachKeepsTheOtherStill", 0, 1, 0, 1, 0, 0},
                                           KeepStillCase{"AStillAndKeepsBStill", 1, 1, 0, 0, 0, 0},
                                           KeepStillCase{"GhostAIsPushedAlone", 0, 0, 0, 0, 1, 2},
                                           KeepStillCase{"GhostBIsPushedAlone", 0, 0, 0, 0, 2, 3},
                                           KeepStillCase{"TwoGhosts", 0, 0, 0, 0, 3, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// selfBody is read back after the owner's answer, so an owner can pass the push on to another
// body, for example one that carries the touched object.
TEST_F(PhysicsContactPipeline, ReceiverMayMoveItsContactToAnotherBody) {
    PhysicsBody other(&world);
    ownerA.onContact = [&](ContactPayload& p) { p.selfBody = &other; };
    PhysicsWorld::CollideWith(&world, &boxA, &boxB);
    ASSERT_GT(world.GetContactCount(), 0);
    EXPECT_EQ(world.GetContact(0)->GetBodyA(), &other);
    EXPECT_EQ(world.GetContact(0)->GetBodyB(), &bodyB);

    // A joint cannot link bodies of two worlds. The foreign body is logged and left out, and the
    // contact goes on with B alone against a static side.
    PhysicsWorld foreignWorld;
    PhysicsBody foreign(&foreignWorld);
    ownerA.onContact = [&](ContactPayload& p) { p.selfBody = &foreign; };
    test::LogCapture log;
    // Clears the contacts of the first half, so that GetContact(0) below belongs to the second
    // call.
    world.Step(kStep);
    PhysicsWorld::CollideWith(&world, &boxA, &boxB);
    EXPECT_TRUE(log.Contains("another world"));
    ASSERT_GT(world.GetContactCount(), 0);
    EXPECT_EQ(world.GetContact(0)->GetBodyA(), &bodyB);
    EXPECT_EQ(world.GetContact(0)->GetBodyB(), nullptr);
}

// A sensing ghost without a body touching a car: the car passes through; who hears of it depends
// on whether the car's object is active.
TEST_F(PhysicsContactPipeline, GhostWithoutABodyLetsACarPass) {
    for (bool active : {false, true}) {
        SCOPED_TRACE(active);
        PhysicsSphere ghost(1.0f);
        Recorder ghostOwner;
        ghost.SetOwner(&ghostOwner);
        ghost.SetFlag(PhysicsObject::kGhost, true);
        boxA.SetFlag(PhysicsObject::kActive, active);
        ownerA.collisions.clear();
        ownerA.contacts.clear();
        // True means that nobody refused the pair. It does not promise a joint: the only body here
        // belongs to the car, and a ghost does not push the other side.
        EXPECT_TRUE(PhysicsWorld::CollideWith(&world, &ghost, &boxA));
        EXPECT_EQ(world.GetContactCount(), 0);
        EXPECT_EQ(ghostOwner.collisions.size(), 1u);
        EXPECT_FALSE(ghostOwner.contacts.empty());
        // The ghost's recorder is new in each round, while ownerA lives on and is cleared above,
        // so both counts cover one call only.
        EXPECT_EQ(ownerA.collisions.size(), active ? 1u : 0u);
    }
}

TEST_F(PhysicsContactPipeline, GhostWithABodyIsPushedAsByStaticGeometry) {
    boxA.SetFlag(PhysicsObject::kGhost, true);
    EXPECT_TRUE(PhysicsWorld::CollideWith(&world, &boxA, &boxB));
    ASSERT_GT(world.GetContactCount(), 0);
    for (int32_t i = 0; i < world.GetContactCount(); ++i) {
        // The ghost keeps its body in the joint and the other side is null, so the solver treats B
        // as an immovable wall.
        EXPECT_EQ(world.GetContact(i)->GetBodyA(), &bodyA);
        EXPECT_EQ(world.GetContact(i)->GetBodyB(), nullptr);
    }
    // The ghost's owner was told; the other owner, not active, was not.
    EXPECT_EQ(ownerA.collisions.size(), 1u);
    EXPECT_TRUE(ownerB.collisions.empty());
    // Without gravity B has no other reason to move, so a velocity of exactly zero after the step
    // shows that the joint gave it nothing. A lies on the negative x side of B and is pushed
    // further that way.
    bodyB.DisableGravity();
    world.Step(kStep);
    EXPECT_EQ(bodyB.GetLinearVelocity(), Vector3());
    EXPECT_LT(bodyA.GetLinearVelocity().x, 0.0f);
}

TEST_F(PhysicsContactPipeline, TheJointsOfAStepStopAt4096) {
    test::ForceRecorder listener;
    boxA.SetOwner(&listener);
    int32_t offered = 0;
    // No step runs in between, so the joints of repeated calls pile up. With 4 contacts a call,
    // 1,026 calls offer 4,104, still within the bound of 4,106, and the next call ends the loop at
    // 4,108. The loop can end only because contacts are still offered to the owner once the joints
    // have run out.
    while (offered <= PhysicsWorld::kMaxContactJoints + 10) {
        const size_t before = listener.contacts.size();
        ASSERT_TRUE(PhysicsWorld::CollideWith(&world, &boxA, &boxB));
        offered += int32_t(listener.contacts.size() - before);
    }
    EXPECT_EQ(world.GetContactCount(), PhysicsWorld::kMaxContactJoints);
    world.Step(kStep);
    // One force report per joint: the contacts offered beyond the limit got no joint and so report
    // nothing.
    EXPECT_EQ(listener.forces.size(), size_t(PhysicsWorld::kMaxContactJoints));
    EXPECT_EQ(world.GetContactCount(), 0);
}

// One mixing rule: set fills in the two sides, mode is the complete set of flags expected, and
// check looks at further values. It is null where mode and mu say enough.
struct MixCase {
    const char* name;
    std::function<void(ContactPayload&, ContactPayload&)> set;
    int mode;
    double mu;
    std::function<void(const dContact&)> check;
};

TEST(PhysicsMixSurfaces, CombinesBothSides) {
    // Friction and bounce velocity are multiplied: the defaults give 100 * 100 = 10000, the
    // Friction row 0.5 * 3 = 1.5, the Bounce row 2 * 0.25 = 0.5. Slips and bounce are added, as in
    // 0.25 + 0.5 = 0.75. These inputs are exact in binary, so the sums can be compared without a
    // tolerance.
    const MixCase cases[] = {
        {"Defaults", [](ContactPayload&, ContactPayload&) {}, 0, 10000.0, nullptr},
        {"Friction",
         [](ContactPayload& a, ContactPayload& b) {
             a.friction = 0.5f;
             b.friction = 3.0f;
             b.secondFriction = 7.0f;  // never applied
         },
         0, 1.5, nullptr},
        {"FirstDirectionFromA",
         [](ContactPayload& a, ContactPayload& b) {
             // Both sides name a direction and A's is taken. Its length of 2 is brought to 1, so z
             // comes out as 1.0.
             a.frictionDirection = {0, 0, 2};
             b.frictionDirection = {1, 0, 0};
         },
         dContactFDir1, 10000.0, [](const dContact& c) { EXPECT_EQ(c.fdir1[2], 1.0); }},
        {"FirstDirectionFromB",
         [](ContactPayload&, ContactPayload& b) {
             b.frictionDirection = {1, 0, 0};
         },
         dContactFDir1, 10000.0, [](const dContact& c) { EXPECT_EQ(c.fdir1[0], 1.0); }},
        {"Slips",
         [](ContactPayload& a, ContactPayload& b) {
             a.slip1 = 0.25f;
             b.slip1 = 0.5f;
             b.slip2 = 0.125f;
         },
         dContactSlip1 | dContactSlip2, 10000.0,
         [](const dContact& c) {
             EXPECT_EQ(c.surface.slip1, 0.75);
             EXPECT_EQ(c.surface.slip2, 0.125);
         }},
        {"SlipsThatCancelAreOff",
         [](ContactPayload& a, ContactPayload& b) {
             // The flag depends on the sum, not on the inputs: 0.5 - 0.5 = 0 leaves the slip off
             // although both sides set one.
             a.slip1 = 0.5f;
             b.slip1 = -0.5f;
         },
         0, 10000.0, nullptr},
        {"Softness",
         [](ContactPayload& a, ContactPayload& b) {
             // One side is enough to switch on each kind of softness; the side that leaves it at
             // its default does not change the value.
             a.softErp = 0.25f;
             b.softCfm = 0.5f;
         },
         dContactSoftERP | dContactSoftCFM, 10000.0,
         [](const dContact& c) {
             EXPECT_EQ(c.surface.soft_erp, 0.25);
             EXPECT_EQ(c.surface.soft_cfm, 0.5);
         }},
        {"Bounce",
         [](ContactPayload& a, ContactPayload& b) {
             a.bounce = 0.25f;
             b.bounce = 0.5f;
             a.bounceVelocity = 2.0f;
             b.bounceVelocity = 0.25f;
         },
         dContactBounce, 10000.0,
         [](const dContact& c) {
             EXPECT_EQ(c.surface.bounce, 0.75);
             EXPECT_EQ(c.surface.bounce_vel, 0.5);
         }},
    };
    for (const MixCase& c : cases) {
        SCOPED_TRACE(c.name);
        ContactPayload a, b;
        c.set(a, b);
        dContact contact{};
        // Starts with flags that the mix does not use. The exact comparison below then shows that
        // the old mode is replaced and not added to.
        contact.surface.mode = dContactApprox1 | dContactMu2;
        PhysicsWorld::MixSurfaces(&contact, a, b);
        EXPECT_EQ(contact.surface.mode, c.mode);
        EXPECT_DOUBLE_EQ(contact.surface.mu, c.mu);
        if (c.check) c.check(contact);
    }
}

}  // namespace
}  // namespace zr
