#include "world/physics/physics_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "physics_fixtures.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

using test::DynamicBox;
using test::ForceRecorder;
using test::kStep;
using test::Recorder;
using test::ToV;

using PhysicsWorldTest = test::WorldFixture;

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

bool InSpace(const PhysicsWorld& world, const PhysicsObject& object) {
    return object.GetGeom() && dGeomGetSpace(object.GetGeom()) == world.GetSpace();
}

// Space changes.

TEST(PhysicsWorldQueue, ObjectAddedBeforeTheSpaceExistsIsAddedByTheFirstCollisionPass) {
    PhysicsWorld world;
    world.SetGravity({0, -9.81f, 0});
    auto floor = test::MakeFloor(world);
    DynamicBox box(world, {0, 0.45f, 0});
    EXPECT_EQ(box.box.GetWorld(), &world);
    EXPECT_TRUE(box.box.HasFlag(PhysicsObject::kInSpace));
    EXPECT_EQ(world.GetPending().size(), 2u);
    world.Collide();  // no space yet: nothing happens
    EXPECT_EQ(world.GetPending().size(), 2u);

    world.CreateSpace();
    EXPECT_FALSE(InSpace(world, box.box));
    world.Collide();
    EXPECT_TRUE(InSpace(world, box.box));
    EXPECT_TRUE(InSpace(world, *floor));
    EXPECT_TRUE(world.GetPending().empty());
    EXPECT_EQ(world.GetContactCount(), 0);  // added after the pass
    world.Step(kStep);
    world.Collide();
    EXPECT_GT(world.GetContactCount(), 0);
}

TEST(PhysicsWorldQueue, ObjectDestroyedBeforeTheSpaceExistsLeavesNothingQueued) {
    PhysicsWorld world;
    auto sphere = std::make_unique<PhysicsSphere>(1.0f);
    sphere->AddToWorld(&world);
    PhysicsTriMesh kept;
    kept.AddToWorld(&world);
    ASSERT_EQ(world.GetPending().size(), 2u);
    sphere.reset();
    EXPECT_EQ(world.GetPending().size(), 1u);
    world.CreateSpace();
    world.Collide();
    EXPECT_EQ(dSpaceGetNumGeoms(world.GetSpace()), 1);
    EXPECT_TRUE(InSpace(world, kept));
}

TEST_F(PhysicsWorldTest, AddingTwiceAndRemovingWhatIsNotThereAreHarmless) {
    PhysicsSphere sphere(1.0f);
    sphere.AddToWorld(&world);
    sphere.AddToWorld(&world);
    EXPECT_EQ(dSpaceGetNumGeoms(world.GetSpace()), 1);
    sphere.RemoveFromWorld(&world);
    sphere.RemoveFromWorld(&world);
    EXPECT_EQ(dSpaceGetNumGeoms(world.GetSpace()), 0);
    EXPECT_EQ(sphere.GetWorld(), &world);  // kept after removal
    EXPECT_FALSE(sphere.HasFlag(PhysicsObject::kInSpace));
    PhysicsWorld other;
    other.CreateSpace();
    sphere.AddToWorld(&world);
    sphere.AddToWorld(&other);  // moves over
    EXPECT_EQ(dSpaceGetNumGeoms(world.GetSpace()), 0);
    EXPECT_EQ(dSpaceGetNumGeoms(other.GetSpace()), 1);
    EXPECT_EQ(sphere.GetWorld(), &other);
}

struct QueueCase {
    const char* name;
    bool startsInSpace;
    const char* requests;  // 'a' add, 'r' remove, in order, made during a collision pass
    bool endsInSpace;
};

class PhysicsQueueOrder : public test::WorldFixture, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(PhysicsQueueOrder, ChangesDuringAPassWaitAndFollowTheLastRequest) {
    const QueueCase& c = GetParam();
    PhysicsSphere target(1.0f);
    target.SetPosition({50, 0, 0});
    if (c.startsInSpace) target.AddToWorld(&world);
    // A pair that collides, whose owner makes the requests.
    PhysicsSphere trigger(1.0f);
    PhysicsBody body(&world);
    body.SetListener(&trigger);
    body.Enable();
    PhysicsSphere ground(1.0f);
    Recorder owner;
    trigger.SetOwner(&owner);
    trigger.AddToWorld(&world);
    ground.AddToWorld(&world);
    bool pendingSeen = false;
    owner.onCollision = [&](CollisionPayload&) {
        for (const char* r = c.requests; *r; ++r) {
            if (*r == 'a') target.AddToWorld(&world);
            if (*r == 'r') target.RemoveFromWorld(&world);
        }
        pendingSeen = !world.GetPending().empty();
        EXPECT_EQ(InSpace(world, target), c.startsInSpace);
    };
    world.Collide();
    ASSERT_EQ(owner.collisions.size(), 1u);
    EXPECT_TRUE(pendingSeen);
    EXPECT_EQ(InSpace(world, target), c.endsInSpace);
    EXPECT_EQ(target.HasFlag(PhysicsObject::kInSpace), c.endsInSpace);
    EXPECT_TRUE(world.GetPending().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PhysicsQueueOrder,
                         ::testing::Values(QueueCase{"Add", false, "a", true},
                                           QueueCase{"Remove", true, "r", false},
                                           QueueCase{"AddThenRemove", false, "ar", false},
                                           QueueCase{"RemoveThenAdd", true, "ra", true},
                                           QueueCase{"AddRemoveAdd", false, "ara", true},
                                           QueueCase{"AddToWhereItIs", true, "a", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Objects destroyed by message receivers during a pass: the pair in hand ends, the geometry goes
// when the pass is over.
TEST_F(PhysicsWorldTest, ObjectsDestroyedDuringAPassAreSafelyDisposedOf) {
    auto floor = test::MakeFloor(world);
    struct Crate {
        Crate(PhysicsWorld& world, float x) : box(world, {x, 0.45f, 0}) { box.box.SetOwner(&owner); }
        DynamicBox box;
        Recorder owner;
    };
    std::vector<std::unique_ptr<Crate>> crates;
    for (int i = 0; i < 6; ++i)
        crates.push_back(std::make_unique<Crate>(world, float(i) * 3.0f));
    int destroyed = 0;
    for (auto& crate : crates) {
        Crate* self = crate.get();
        self->owner.onCollision = [&, self](CollisionPayload&) {
            for (auto& c : crates)
                if (c.get() == self) {
                    ++destroyed;
                    c.reset();  // the crate's body, box and owner go at once
                    return;
                }
        };
    }
    world.Collide();
    EXPECT_EQ(destroyed, 6);
    EXPECT_TRUE(world.GetPending().empty());
    EXPECT_EQ(dSpaceGetNumGeoms(world.GetSpace()), 1);
    EXPECT_TRUE(world.GetBodies().empty());
    world.Step(kStep);
}

TEST_F(PhysicsWorldTest, MeshDataLivesUntilTheQueuedDestroyHasRun) {
    TriMeshData* data = new TriMeshData();
    test::FillFloor(data->GetVertices(), data->GetTriangles(), 10.0f);
    data->Build();
    auto mesh = std::make_unique<PhysicsTriMesh>(data);
    mesh->AddToWorld(&world);
    data->Release();  // the loader lets go: the mesh object holds the only reference
    EXPECT_EQ(data->GetRefCount(), 1);
    DynamicBox box(world, {0, 0.45f, 0});
    Recorder owner;
    box.box.SetOwner(&owner);
    int32_t countDuringPass = 0;
    owner.onCollision = [&](CollisionPayload&) {
        mesh.reset();
        countDuringPass = data->GetRefCount();  // the queued destroy holds it
        EXPECT_EQ(world.GetPending().size(), 1u);
    };
    world.Collide();
    EXPECT_EQ(countDuringPass, 1);
    EXPECT_TRUE(world.GetPending().empty());
    EXPECT_EQ(dSpaceGetNumGeoms(world.GetSpace()), 1);
}

// The library ends the process when geometry moves while it walks its space; receivers may move
// and re-attach their objects and bodies during a pass.
TEST_F(PhysicsWorldTest, ReceiversMayMoveObjectsAndBodiesDuringAPass) {
    auto floor = test::MakeFloor(world);
    DynamicBox a(world, {0, 0.45f, 0}), b(world, {5, 0.45f, 0});
    PhysicsSphere loose(0.5f);
    loose.AddToWorld(&world);
    Recorder ownerA, ownerB;
    a.box.SetOwner(&ownerA);
    b.box.SetOwner(&ownerB);
    ownerA.onContact = [&](ContactPayload&) {
        a.body.SetPosition({0, 0.44f, 0});
        loose.SetPosition({20, 3, 0});
        loose.SetCategoryBits(0x10);
    };
    ownerB.onCollision = [&](CollisionPayload&) {
        b.body.SetListener(nullptr);
        b.body.SetListener(&b.box);
        b.box.SetHalfExtents({0.5f, 0.5f, 0.5f});
    };
    world.Collide();
    EXPECT_FALSE(ownerA.contacts.empty());
    EXPECT_EQ(ownerB.collisions.size(), 1u);
    world.Step(kStep);
}

// A receiver that collides during the pass gets its own contacts; the pair in hand keeps its own.
TEST_F(PhysicsWorldTest, CollisionsInsideCollisionMessagesKeepThePairInHandIntact) {
    auto floor = test::MakeFloor(world);
    DynamicBox box(world, {0, 0.45f, 0});
    Recorder owner;
    box.box.SetOwner(&owner);
    PhysicsRay ray(10.0f);
    ray.Set({0.2f, 5, 0}, {0, -1, 0});
    Recorder rayOwner;
    ray.SetOwner(&rayOwner);
    int probes = 0;
    bool inside = false;
    owner.onContact = [&](ContactPayload& p) {
        EXPECT_EQ(p.self, &box.box);
        EXPECT_EQ(p.other, floor.get());
        if (inside) return;  // the box's own test below comes back here
        inside = true;
        ++probes;
        EXPECT_TRUE(PhysicsWorld::CollideWith(nullptr, &ray, floor.get()));
        EXPECT_TRUE(PhysicsWorld::CollideWith(&world, &ray, floor.get()));
        box.box.TestCollisions();
        inside = false;
    };
    world.Collide();
    ASSERT_GT(probes, 0);
    // Every contact of the pair in hand was offered, and each nested test of the box found the
    // same contacts again; the ray's contacts join no body.
    EXPECT_EQ(owner.contacts.size(), size_t(probes * (probes + 1)));
    EXPECT_EQ(world.GetContactCount(), probes * (probes + 1));
    EXPECT_EQ(rayOwner.contacts.size(), size_t(2 * probes));
    world.Step(kStep);
}

TEST_F(PhysicsWorldTest, CollisionPassWithoutASpaceIsLogged) {
    PhysicsWorld bare;
    test::LogCapture log;
    bare.Collide();
    bare.Collide();
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(PhysicsWorldTest, StepLengthsTheDynamicsCannotTakeMoveNothing) {
    DynamicBox box(world, {0, 10, 0});
    for (float dt : {0.0f, -kStep, std::nanf(""), INFINITY}) {
        SCOPED_TRACE(dt);
        test::LogCapture log;
        world.Step(dt);
        EXPECT_EQ(log.Lines().size(), dt == 0.0f ? 0u : 1u);
        EXPECT_EQ(box.body.GetPosition(), Vector3(0, 10, 0));
    }
}

TEST_F(PhysicsWorldTest, GravityIsChecked) {
    world.SetGravity({0, -20, 0});
    EXPECT_EQ(world.GetGravity(), Vector3(0, -20, 0));
    test::LogCapture log;
    world.SetGravity({0, std::nanf(""), 0});
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(world.GetGravity(), Vector3(0, -20, 0));
}

// The watch over bodies.

struct Corruption {
    const char* name;
    std::function<void(PhysicsBody&)> apply;
    // Values the dynamics would end the process on are repaired before the step, which then
    // stores the repaired state; the others after it.
    bool beforeStep;
};

class PhysicsRepair : public test::WorldFixture, public ::testing::WithParamInterface<Corruption> {};

TEST_P(PhysicsRepair, BadBodyGoesBackToItsLastSoundState) {
    world.SetGravity({0, 0, 0});
    PhysicsBody body(&world);
    body.SetWatched(true);
    body.Enable();
    body.SetLinearVelocity({1.5f, 0, 0});
    body.SetAngularVelocity({0, 0.5f, 0});
    for (int i = 0; i < 3; ++i)
        world.Step(kStep);
    const Vector3 sound = body.GetPosition();
    const Quaternion soundRotation = body.GetOrientation();
    ASSERT_EQ(world.GetBodies()[0].history.size(), 3u);

    GetParam().apply(body);
    test::LogCapture log;
    world.Step(kStep);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Fixing body. Resetting to:");
    char pos[64], rot[64];
    std::snprintf(pos, sizeof(pos), "Pos = %.2f, %.2f, %.2f", sound.x, sound.y, sound.z);
    std::snprintf(rot, sizeof(rot), "Rot = %.2f, %.2f, %.2f", soundRotation.x, soundRotation.y,
                  soundRotation.z);
    EXPECT_EQ(lines[1], pos);
    EXPECT_EQ(lines[2], rot);
    ExpectNear(body.GetPosition(), sound);
    EXPECT_NEAR(Quaternion::Dot(body.GetOrientation(), soundRotation), 1.0f, 1e-5f);
    EXPECT_EQ(body.GetLinearVelocity(), Vector3());
    EXPECT_EQ(body.GetAngularVelocity(), Vector3());
    // The history is left as it was; a repair before the step is followed by the step's own entry.
    EXPECT_EQ(world.GetBodies()[0].history.size(), GetParam().beforeStep ? 4u : 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhysicsRepair,
    ::testing::Values(
        Corruption{"PositionNotANumber",
                   [](PhysicsBody& b) { dBodySetPosition(b.GetOdeBody(), std::nan(""), 0, 0); }, false},
        Corruption{"PositionTooFar",
                   [](PhysicsBody& b) {
                       b.SetPosition({0, 2000000.0f, 0});
                   },
                   false},
        Corruption{"VelocityInfinite",
                   [](PhysicsBody& b) { dBodySetLinearVel(b.GetOdeBody(), 0, INFINITY, 0); }, false},
        Corruption{"VelocityTooHigh",
                   [](PhysicsBody& b) {
                       b.SetLinearVelocity({0, 0, 2000000.0f});
                   },
                   false},
        // A spin, torque or rotation that is not a number would end the process inside the step.
        Corruption{"SpinNotANumber",
                   [](PhysicsBody& b) { dBodySetAngularVel(b.GetOdeBody(), 0, std::nan(""), 0); }, true},
        Corruption{"TorqueNotANumber",
                   [](PhysicsBody& b) { dBodyAddTorque(b.GetOdeBody(), std::nan(""), 0, 0); }, true},
        Corruption{"RotationNotANumber",
                   [](PhysicsBody& b) {
                       const dQuaternion q = {std::nan(""), 0, 0, 0};
                       std::memcpy(const_cast<dReal*>(dBodyGetQuaternion(b.GetOdeBody())), q, sizeof(q));
                   },
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsWorldTest, BodyWithoutSoundStateIsStoppedAndNotRemembered) {
    PhysicsBody body(&world);
    body.SetWatched(true);
    body.Enable();
    dBodySetPosition(body.GetOdeBody(), 1, std::nan(""), 3);
    test::LogCapture log;
    world.Step(kStep);
    EXPECT_TRUE(log.Contains("no sound state is known"));
    EXPECT_TRUE(world.GetBodies()[0].history.empty());
    EXPECT_TRUE(IsFinite(body.GetPosition()));
    world.Step(kStep);
    EXPECT_EQ(world.GetBodies()[0].history.size(), 1u);
}

TEST_F(PhysicsWorldTest, UnwatchedBodyThatWouldEndTheProcessIsStopped) {
    PhysicsBody body(&world);
    body.Enable();
    dBodySetAngularVel(body.GetOdeBody(), std::nan(""), 0, 0);
    test::LogCapture log;
    world.Step(kStep);
    EXPECT_TRUE(log.Contains("not a number"));
    EXPECT_EQ(body.GetAngularVelocity(), Vector3());
}

TEST_F(PhysicsWorldTest, HistoryKeepsTheLastFiftyStates) {
    world.SetGravity({0, 0, 0});
    PhysicsBody body(&world);
    body.SetWatched(true);
    body.Enable();
    body.SetLinearVelocity({0.75f, 0, 0});  // 0.01 per step
    for (int i = 0; i < 50; ++i)
        world.Step(kStep);
    const BodyEntry& entry = world.GetBodies()[0];
    ASSERT_EQ(entry.history.size(), 50u);
    EXPECT_EQ(entry.next, 0);
    const float oldest = entry.history[0].position.x;
    for (int i = 0; i < 3; ++i)
        world.Step(kStep);
    EXPECT_EQ(entry.history.size(), 50u);
    EXPECT_EQ(entry.next, 3);
    EXPECT_GT(entry.history[0].position.x, oldest);  // overwritten by the 51st
    const Vector3 latest = body.GetPosition();
    EXPECT_EQ(entry.history[2].position, latest);
    dBodySetPosition(body.GetOdeBody(), std::nan(""), 0, 0);
    test::LogCapture log;
    world.Step(kStep);
    ExpectNear(body.GetPosition(), latest);
}

struct SleepCase {
    const char* name;
    Vector3 linear;
    Vector3 angular;
    bool watched;
    int stepsUntilAsleep;  // 0: never within three seconds
};

class PhysicsSleep : public test::WorldFixture, public ::testing::WithParamInterface<SleepCase> {};

TEST_P(PhysicsSleep, SlowWatchedBodiesSleepAfterASecond) {
    const SleepCase& c = GetParam();
    world.SetGravity({0, 0, 0});
    PhysicsBody body(&world);
    body.SetWatched(c.watched);
    body.Enable();
    body.SetLinearVelocity(c.linear);
    body.SetAngularVelocity(c.angular);
    int asleepAfter = 0;
    for (int i = 1; i <= 225 && !asleepAfter; ++i) {
        world.Step(kStep);
        if (!body.IsEnabled()) asleepAfter = i;
    }
    EXPECT_EQ(asleepAfter, c.stepsUntilAsleep);
}

INSTANTIATE_TEST_SUITE_P(Cases, PhysicsSleep,
                         ::testing::Values(SleepCase{"Resting", {}, {}, true, 76},
                                           SleepCase{"Creeping", {0.9f, 0, 0}, {0, 0.9f, 0}, true, 76},
                                           SleepCase{"Moving", {1.1f, 0, 0}, {}, true, 0},
                                           SleepCase{"Turning", {}, {0, 0, 1.5f}, true, 0},
                                           SleepCase{"Unwatched", {}, {}, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsWorldTest, AFastStepRestartsTheRestTimer) {
    world.SetGravity({0, 0, 0});
    PhysicsBody body(&world);
    body.SetWatched(true);
    body.Enable();
    for (int i = 0; i < 60; ++i)
        world.Step(kStep);
    body.SetLinearVelocity({5, 0, 0});
    world.Step(kStep);
    EXPECT_EQ(world.GetBodies()[0].restTime, 0.0f);
    body.SetLinearVelocity({});
    int more = 0;
    while (body.IsEnabled() && more < 200) {
        world.Step(kStep);
        ++more;
    }
    EXPECT_EQ(more, 76);
}

// Scenes on a mesh floor.

TEST_F(PhysicsWorldTest, DroppedBoxComesToRestSleepsAndWakesWhenHit) {
    auto floor = test::MakeFloor(world);
    DynamicBox box(world, {0, 2, 0});
    int asleepAt = 0;
    for (int i = 1; i <= 300 && !asleepAt; ++i) {
        RunSteps(1);
        if (!box.body.IsEnabled()) asleepAt = i;
    }
    ASSERT_GT(asleepAt, 0) << "never slept";
    // It falls about half a second, then rests a second.
    EXPECT_GT(asleepAt, 75);
    EXPECT_LT(asleepAt, 200);
    EXPECT_NEAR(box.body.GetPosition().y, 0.5f, 0.02f);
    const Vector3 restingAt = box.body.GetPosition();
    RunSteps(20);
    EXPECT_EQ(box.body.GetPosition(), restingAt);
    EXPECT_FALSE(box.body.IsEnabled());

    // A second box lands on it.
    DynamicBox hammer(world, {0.1f, 1.6f, 0});
    int wokeAt = 0;
    for (int i = 1; i <= 60 && !wokeAt; ++i) {
        RunSteps(1);
        if (box.body.IsEnabled()) wokeAt = i;
    }
    EXPECT_GT(wokeAt, 0);
    RunSteps(200);
    EXPECT_NEAR(box.body.GetPosition().y, 0.5f, 0.03f);
    EXPECT_NEAR(hammer.body.GetPosition().y, 1.5f, 0.05f);
}

// A query of one object against the space between two passes (a spawner's probe) changes nothing
// of the next pass: two worlds with the same pile of boxes, one of them probed before every step
// and both moving their bodies after it, step alike, bit for bit. The library's walk of an object
// against the space would mark the moved geometries clean, so that the bodies moved after it went to
// the head of the space's list in a new order, and the pile's contacts with them.
TEST(PhysicsWorldQuery, AQueryBetweenPassesLeavesTheNextPassAsItWasWithoutIt) {
    struct Pile {
        explicit Pile(bool probed) : probed(probed) {
            world.CreateSpace();
            world.SetGravity({0, -9.81f, 0});
            floor = test::MakeFloor(world);
            for (int i = 0; i < 6; ++i)
                boxes.push_back(std::make_unique<DynamicBox>(
                    world, Vector3{0.9f * static_cast<float>(i % 3), 0.5f + 1.05f * static_cast<float>(i / 3), 0.2f * static_cast<float>(i % 2)}));
            probe.SetFlag(PhysicsObject::kActive, true);
            probe.AddToWorld(&world);
            probe.Disable();
        }
        void Step() {
            if (probed) {
                probe.SetPosition({20.0f, 1.0f, 20.0f});
                probe.Enable();
                world.CollideObject(&probe);
                probe.Disable();
            }
            // Last box first: each goes to the head of the space's list if it was marked clean.
            for (auto it = boxes.rbegin(); it != boxes.rend(); ++it)
                (*it)->body.SetPosition((*it)->body.GetPosition());
            world.Collide();
            world.Step(kStep);
        }
        bool probed;
        PhysicsWorld world;
        std::unique_ptr<PhysicsTriMesh> floor;
        std::vector<std::unique_ptr<DynamicBox>> boxes;
        PhysicsSphere probe{1.0f};
    };
    Pile plain(false), probed(true);
    for (int step = 0; step < 150; ++step) {
        plain.Step();
        probed.Step();
        for (size_t i = 0; i < plain.boxes.size(); ++i) {
            const Vector3 a = plain.boxes[i]->body.GetPosition(), b = probed.boxes[i]->body.GetPosition();
            ASSERT_EQ(std::memcmp(&a, &b, sizeof(a)), 0)
                << "box " << i << " at step " << step << ": " << a.x << " " << a.y << " " << a.z << " against "
                << b.x << " " << b.y << " " << b.z;
        }
    }
}

// Resting boxes on the floor are passed by without messages; when a receiver wakes them during the
// pass, the ones whose pairs are still to come collide in that same pass, as a woken body always has
// (the moved waker comes first in the space's list, so here that is all of them).
TEST_F(PhysicsWorldTest, RestingPairsWokenDuringAPassCollideInThatPass) {
    auto floor = test::MakeFloor(world);
    constexpr int kBoxes = 60;  // enough for the sweep of the space
    std::vector<std::unique_ptr<DynamicBox>> boxes;
    std::vector<std::unique_ptr<Recorder>> owners;
    for (int i = 0; i < kBoxes; ++i) {
        boxes.push_back(std::make_unique<DynamicBox>(world, Vector3(-45.0f + 1.5f * float(i), 0.45f, 0)));
        owners.push_back(std::make_unique<Recorder>());
        boxes.back()->box.SetOwner(owners.back().get());
        boxes.back()->body.Disable();
    }
    const int waker = kBoxes / 2;
    boxes[waker]->body.Enable();
    auto sleepersHeard = [&] {
        int heard = 0;
        for (int i = 0; i < kBoxes; ++i)
            if (i != waker && !owners[static_cast<size_t>(i)]->collisions.empty()) ++heard;
        return heard;
    };

    world.Collide();
    EXPECT_EQ(owners[waker]->collisions.size(), 1u);
    EXPECT_EQ(sleepersHeard(), 0) << "resting boxes on the fixed floor meet nothing";
    world.Step(kStep);

    owners[waker]->collisions.clear();
    owners[waker]->onCollision = [&](CollisionPayload&) {
        for (auto& box : boxes)
            box->body.Enable();
    };
    world.Collide();
    EXPECT_EQ(owners[waker]->collisions.size(), 1u);
    EXPECT_GT(sleepersHeard(), 0) << "pairs after the wake collide in the same pass";
    world.Step(kStep);

    // From the next pass on every woken box meets the floor.
    for (auto& owner : owners)
        owner->collisions.clear();
    owners[waker]->onCollision = nullptr;
    world.Collide();
    EXPECT_EQ(sleepersHeard(), kBoxes - 1);
    world.Step(kStep);
}

TEST_F(PhysicsWorldTest, ContactForcesAreReportedAfterTheStep) {
    auto floor = test::MakeFloor(world);
    DynamicBox box(world, {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, 2.0f);
    box.body.SetWatched(false);  // stays awake
    RunSteps(60);
    ForceRecorder listener;
    box.box.SetOwner(&listener);
    bool sentDuringCollide = false;
    listener.onCollision = [&](CollisionPayload&) { sentDuringCollide = !listener.forces.empty(); };
    world.Collide();
    const int32_t joints = world.GetContactCount();
    ASSERT_GT(joints, 0);
    world.Step(kStep);
    EXPECT_FALSE(sentDuringCollide);
    ASSERT_EQ(listener.forces.size(), size_t(joints));
    for (int32_t i = 0; i < joints; ++i) {
        const PhysicsForcePayload& f = listener.forces[i];
        EXPECT_EQ(f.contact, world.GetContact(i));
        EXPECT_FLOAT_EQ(f.stepLength, kStep);
        EXPECT_EQ(f.contact->GetBodyA(), &box.body);
        EXPECT_EQ(f.contact->GetBodyB(), nullptr);  // the floor is static
        EXPECT_EQ(f.contact->GetObjectA(), &box.box);
        EXPECT_EQ(f.contact->GetObjectB(), floor.get());
        EXPECT_EQ(f.forceB, Vector3());
    }
    // Over a second the floor carries the box's weight.
    listener.forces.clear();
    RunSteps(75);
    Vector3 total;
    for (const PhysicsForcePayload& f : listener.forces)
        total += f.forceA;
    total = total / 75.0f;
    EXPECT_NEAR(total.y, 2.0f * 9.81f, 0.6f);
    EXPECT_NEAR(total.x, 0.0f, 0.3f);
    EXPECT_NEAR(total.z, 0.0f, 0.3f);
}

// Whichever object of the pair comes first, the record's body A is the body that is present and
// the first force of the report is the force on it.
TEST_F(PhysicsWorldTest, ForceOnBodyAWhicheverSideOfThePairItIs) {
    auto floor = test::MakeFloor(world);
    for (bool floorFirst : {false, true}) {
        SCOPED_TRACE(floorFirst);
        DynamicBox box(world, {0, 0.45f, 0});
        box.body.DisableGravity();
        ForceRecorder listener;
        box.box.SetOwner(&listener);
        if (floorFirst)
            PhysicsWorld::CollideWith(&world, floor.get(), &box.box);
        else
            PhysicsWorld::CollideWith(&world, &box.box, floor.get());
        ASSERT_GT(world.GetContactCount(), 0);
        world.Step(kStep);
        ASSERT_FALSE(listener.forces.empty());
        Vector3 total;
        for (const PhysicsForcePayload& f : listener.forces) {
            EXPECT_EQ(f.contact->GetBodyA(), &box.body);
            EXPECT_EQ(f.contact->GetObjectA(), &box.box);
            EXPECT_EQ(f.forceB, Vector3());
            total += f.forceA;
        }
        // The floor pushes the sunken box up, and the box moves up.
        EXPECT_GT(total.y, 0.0f);
        EXPECT_GT(box.body.GetLinearVelocity().y, 0.0f);
    }
}

TEST_F(PhysicsWorldTest, ForceListenersThatGoAreForgotten) {
    auto floor = test::MakeFloor(world);
    DynamicBox box(world, {0, 0.5f, 0});
    auto listener = std::make_unique<ForceRecorder>();
    box.box.SetOwner(listener.get());
    world.Collide();
    ASSERT_GT(world.GetContactCount(), 0);
    world.ForgetEntity(listener.get());
    box.box.SetOwner(nullptr);
    listener.reset();
    world.Step(kStep);

    // A body destroyed after the pass takes its force reports with it.
    auto second = std::make_unique<DynamicBox>(world, Vector3(5, 0.5f, 0));
    ForceRecorder survivor;
    second->box.SetOwner(&survivor);
    world.Collide();
    ASSERT_GT(world.GetContactCount(), 0);
    second.reset();
    world.Step(kStep);
    EXPECT_TRUE(survivor.forces.empty());
}

using TwoOwnerFloor = test::SurfaceMesh;

TEST_F(PhysicsWorldTest, BoxAcrossTwoTrianglesReportsBothOwners) {
    TwoOwnerFloor floor(10.0f);
    floor.AddToWorld(&world);
    DynamicBox box(world, {0, 0.49f, 0});
    Recorder boxOwner;
    box.box.SetOwner(&boxOwner);
    world.Collide();

    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        Recorder& surface = floor.surfaces[t];
        ASSERT_FALSE(surface.triangles.empty());
        for (const auto& p : surface.triangles) {
            EXPECT_EQ(p.triangle, t);
            EXPECT_EQ(p.self, &floor);
            EXPECT_EQ(p.other, &box.box);
            EXPECT_EQ(p.selfSurface, &surface);
            EXPECT_EQ(p.otherSurface, &boxOwner);
        }
        ASSERT_FALSE(surface.contacts.empty());
        for (const auto& p : surface.contacts) {
            EXPECT_EQ(p.selfSurface, &surface);
            EXPECT_EQ(p.self, &floor);
        }
    }
    // The box hears of each triangle too, with itself as the surface.
    EXPECT_EQ(boxOwner.triangles.size(),
              floor.surfaces[0].triangles.size() + floor.surfaces[1].triangles.size());
    int fromFirst = 0, fromSecond = 0;
    for (const auto& p : boxOwner.contacts) {
        EXPECT_EQ(p.selfSurface, &boxOwner);
        fromFirst += p.otherSurface == &floor.surfaces[0];
        fromSecond += p.otherSurface == &floor.surfaces[1];
    }
    EXPECT_GT(fromFirst, 0);
    EXPECT_GT(fromSecond, 0);
}

TEST_F(PhysicsWorldTest, TriangleRefusedByEitherSideMakesNoContact) {
    for (int refuser = 0; refuser < 2; ++refuser) {
        SCOPED_TRACE(refuser);
        TwoOwnerFloor floor(10.0f);
        DynamicBox box(world, {0, 0.49f, 0});
        Recorder boxOwner;
        box.box.SetOwner(&boxOwner);
        auto refuseFirst = [](TriangleContactPayload& p) {
            if (p.triangle == 0) p.accept = 0;
        };
        if (refuser == 0)
            floor.surfaces[0].onTriangle = refuseFirst;
        else
            boxOwner.onTriangle = refuseFirst;
        EXPECT_TRUE(PhysicsWorld::CollideWith(nullptr, &floor, &box.box));
        EXPECT_TRUE(floor.surfaces[0].contacts.empty());
        EXPECT_FALSE(floor.surfaces[1].contacts.empty());
        for (const auto& p : boxOwner.contacts)
            EXPECT_EQ(p.otherSurface, &floor.surfaces[1]);
    }
}

// The mesh colliders are busy while triangles are offered: a receiver that starts another mesh test
// then is refused instead of overwriting them.
TEST_F(PhysicsWorldTest, MeshTestsInsideTriangleMessagesAreRefused) {
    auto floor = test::MakeFloor(world);
    DynamicBox box(world, {0, 0.45f, 0});
    Recorder owner;
    box.box.SetOwner(&owner);
    PhysicsRay ray(10.0f);
    ray.Set({3, 5, 3}, {0, -1, 0});
    PhysicsSphere sphere(1.0f);
    int nested = 0, hits = 0;
    owner.onTriangle = [&](TriangleContactPayload&) {
        ++nested;
        hits += PhysicsWorld::CollideWith(nullptr, &ray, floor.get());
        hits += PhysicsWorld::CollideWith(nullptr, &sphere, &box.box) ? 0 : 1;  // no mesh: allowed
    };
    test::LogCapture log;
    world.Collide();
    ASSERT_GT(nested, 0);
    EXPECT_EQ(hits, 0);
    EXPECT_TRUE(log.Contains("refused"));
    EXPECT_GT(world.GetContactCount(), 0);
    owner.onTriangle = nullptr;
    EXPECT_TRUE(PhysicsWorld::CollideWith(nullptr, &ray, floor.get()));
}

TEST_F(PhysicsWorldTest, CollideWithoutAWorldOnlyTalks) {
    auto floor = test::MakeFloor(world);
    PhysicsRay ray(10.0f);
    ray.Set({1, 5, 2}, {0, -1, 0});
    Recorder owner;
    ray.SetOwner(&owner);
    EXPECT_TRUE(ray.CollideWith(floor.get()));  // the ray has no world
    EXPECT_EQ(world.GetContactCount(), 0);
    ASSERT_FALSE(owner.contacts.empty());
    ExpectNear(owner.contacts[0].position, {1, 0, 2});
    EXPECT_NEAR(owner.contacts[0].depth, 5.0f, 1e-4f);
    ray.Set({1, 5, 2}, {0, 1, 0});
    EXPECT_FALSE(ray.CollideWith(floor.get()));
}

// Several worlds stepped on several threads at once, each with probes that need no world.
TEST(PhysicsThreads, WorldsOnSeveralThreadsRunSideBySide) {
    constexpr int kThreads = 4;
    int rested[kThreads] = {};
    int hits[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &rested, &hits] {
            PhysicsWorld world;
            world.CreateSpace();
            world.SetGravity({0, -9.81f, 0});
            auto floor = test::MakeFloor(world);
            std::vector<std::unique_ptr<DynamicBox>> boxes;
            for (int i = 0; i < 16; ++i)
                boxes.push_back(std::make_unique<DynamicBox>(
                    world, Vector3(float(i % 4) * 3, 0.6f + 0.1f * float(t), float(i / 4) * 3)));
            PhysicsTriMesh probeFloor;
            test::FillFloor(probeFloor.GetVertices(), probeFloor.GetTriangles(), 5.0f);
            probeFloor.Build();
            PhysicsRay ray(20.0f);
            for (int step = 0; step < 225; ++step) {
                world.Collide();
                world.Step(kStep);
                ray.Set({float(step % 9) - 4, 3, 0}, {0, -1, 0});
                hits[t] += PhysicsWorld::CollideWith(nullptr, &ray, &probeFloor) ? 1 : 0;
            }
            for (auto& box : boxes)
                rested[t] += std::fabs(box->body.GetPosition().y - 0.5f) < 0.02f ? 1 : 0;
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(rested[t], 16) << t;
        EXPECT_EQ(hits[t], 225) << t;
    }
}

// A pile of boxes tumbling onto a floor and each other, stepped: where each box ends up.
std::vector<Vector3> TumblingPile(int steps, const std::function<void()>& betweenSteps) {
    PhysicsWorld world;
    world.CreateSpace();
    world.SetGravity({0, -9.81f, 0});
    auto floor = test::MakeFloor(world);
    std::vector<std::unique_ptr<DynamicBox>> boxes;
    for (int i = 0; i < 12; ++i)
        boxes.push_back(std::make_unique<DynamicBox>(
            world, Vector3(0.3f * float(i % 3), 0.6f + 1.05f * float(i), 0.2f * float(i % 2))));
    for (int step = 0; step < steps; ++step) {
        world.Collide();
        world.Step(kStep);
        if (betweenSteps) betweenSteps();
    }
    std::vector<Vector3> at;
    for (auto& box : boxes)
        at.push_back(box->body.GetPosition());
    return at;
}

// The dynamics' one random stream of the process (the order a step visits its constraints in) is
// drawn on by every world: a world steps alike whatever else drew on it before or between its steps.
TEST(PhysicsDeterminism, AWorldStepsAlikeWhateverOtherWorldsDrewFromTheDynamicsRandomStream) {
    const unsigned long before = dRandGetSeed();
    const std::vector<Vector3> alone = TumblingPile(150, nullptr);
    EXPECT_EQ(dRandGetSeed(), before) << "the world's steps leave the process's stream as they found it";

    // Another world stepped first, and the stream drawn on between the steps.
    TumblingPile(40, nullptr);
    dRandSetSeed(12345);
    const std::vector<Vector3> disturbed = TumblingPile(150, [] { dRandInt(1000); });
    ASSERT_EQ(alone.size(), disturbed.size());
    for (size_t i = 0; i < alone.size(); ++i)
        EXPECT_EQ(alone[i], disturbed[i]) << "box " << i;
}

TEST(PhysicsRuntime, LibraryMessagesReachTheLog) {
    PreparePhysicsThread();
    test::LogCapture log;
    dMass bad;
    dMassSetZero(&bad);
    EXPECT_FALSE(dMassCheck(&bad));  // the library's own check speaks through its message handler
    EXPECT_TRUE(log.Contains("ODE: mass must be > 0"));
}

}  // namespace
}  // namespace zr
