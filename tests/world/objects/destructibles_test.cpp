// Damage objects and their wrecks, buildings, trees and the speed camera, in a world without video
// (as the dedicated server runs them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/base/random.h"
#include "core/objects/target_messages.h"
#include "devices/meshes/mesh_data.h"
#include "devices/meshes/mesh_instance.h"
#include "vehicles/vehicle_messages.h"
#include "tests/world/effects/effects_fixtures.h"
#include "tests/world/world_fixtures.h"
#include "world/map_cache_loader.h"
#include "world/objects/destructibles.h"
#include "world/world_geometry.h"
#include "world/world_object_factory.h"

namespace zr::test {
namespace {

// Writes small worlds to files, loads them, then damages or kills their objects and checks hit
// points, debris, messages and the state after a reset. Damage arrives as a message or by a direct
// Kill; steps of 1/75 second move the debris, and the reset message stands everything up again.
// Explosions and questions about the race go through callbacks that write and read the fixture's
// fields. The later fixtures build on the first one and add a speed camera, a mesh device with
// damage models, or the damage model files without a device.
struct Explosion {
    Vector3 position;
    int32_t source, attacker, kind;
};

// Hears zrEntityKilled.
class KillListener : public Entity {
    ZR_ENTITY_ROOT_CLASS(KillListener)
public:
    KillListener() { ZR_HANDLE_MESSAGE(msg::zrEntityKilled, OnKilled); }
    // The record is copied, because the payload is read again long after the call that brought it.
    void OnKilled(void* payload) { heard.push_back(*static_cast<zrEntityKilled*>(payload)); }
    std::vector<zrEntityKilled> heard;
};

// A floor, and the objects of the property sets written by the test, in the order given; the cone
// owns a wall of two triangles across the road at z = -100.
class DestructiblesTest : public WorldFixture {
protected:
    DestructiblesTest() {
        RegisterDestructibleObjectKinds();
        // Records each explosion instead of making one, so tests can check its kind, place and
        // cause.
        SetExplosionSpawner([this](WorldGame*, const Vector3& p, int32_t source, int32_t attacker, int32_t kind) {
            explosions.push_back({p, source, attacker, kind});
        });
        RaceQueries queries;
        // The answers are read from the fixture at the time of the question, so a test can change
        // them between steps.
        queries.isGhostRace = [this](WorldGame*) { return ghostRace; };
        queries.participantCars = [this](WorldGame*) { return participantCars; };
        queries.followedEntity = [this](WorldGame*) { return followed; };
        SetRaceQueries(std::move(queries));
        dir.Write("Maps/Properties/Cone.txt", "ENTITY zrDamageObject\nHP 100\nMass 20\n");
        dir.Write("Maps/Properties/Drum.txt", "ENTITY zrDamageObject\nHP 1\nEXPLOSIVE\n");
        // No HP line: such an object gets -1 hit points and cannot be destroyed.
        dir.Write("Maps/Properties/Post.txt", "ENTITY zrDamageObject\n");
        dir.Write("Maps/Properties/Box.txt", "ENTITY zrDamageObject\nHP 5\n");
        // There is no ENTITY line here; a set with just a damage model pattern makes a zrBuilding.
        dir.Write("Maps/Properties/Kiosk.txt", "HP 1\nDMG Kiosk*.ZRM\n");
        dir.Write("Maps/Properties/Tree.txt", "ENTITY zrTree\nHP 2\nDMG Tree*.ZRM\n");
        dir.Write("Maps/Properties/Camera.txt", "ENTITY zrFlitsPaal\nHP 3\n");
    }
    ~DestructiblesTest() override {
        // Both callbacks hold a pointer to this fixture and are kept outside it, so they must be
        // taken back before it goes.
        SetExplosionSpawner(nullptr);
        SetRaceQueries(RaceQueries());
    }

    // Loads a world with one object per (name, set, position).
    void Load(const std::vector<std::tuple<std::string, std::string, Vector3>>& objects) {
        WorldFileBytes f;
        f.Floor(400.0f);
        // The floor's vertices come first, so the wall's triangles count from here.
        const int32_t b = static_cast<int32_t>(f.vertices.size());
        f.vertices.insert(f.vertices.end(), {{-10, 0, -100}, {10, 0, -100}, {10, 20, -100}, {-10, 20, -100}});
        // The two triangles share the diagonal from b to b + 2 and are wound the same way, so the
        // wall has one facing.
        f.triangles.push_back({b, b + 2, b + 1});
        f.triangles.push_back({b, b + 3, b + 2});
        // A centre and half sizes: the box reaches from 0 to 20 in height, so an object placed at
        // y = 0 stands on the floor.
        f.models = {{BoundingBox{{0, 10, 0}, {10, 10, 1}}, 0}};
        for (const auto& [name, set, at] : objects) {
            TestObjectRecord r{name, set, at, {}, 0, 0, 0};
            if (name == "Wall") {
                // Triangles 0 and 1 are the floor, 2 and 3 the wall. An object not named Wall owns
                // no triangles.
                r.firstTriangle = 2;
                r.triangleCount = 2;
            }
            f.objects.push_back(r);
        }
        WriteWorld(f);
        MakeWorld<MapCacheWorldLoader>();
        LoadAll();
    }
    template <class T = zrWorldObjectBase>
    T* Object(size_t i) {
        // Objects are found by their place in the list given to Load. An index past the end or an
        // object of another class gives null, so a wrong type shows up as a null pointer.
        const auto& list = static_cast<MapCacheWorldLoader*>(world.get())->GetServerObjects();
        return i < list.size() ? dynamic_cast<T*>(list[i]) : nullptr;
    }
    static zrDamageMessage Damage(float amount, int32_t kind, int32_t source = 0) {
        zrDamageMessage d;
        d.amount = amount;
        d.kind = kind;
        d.source = source;
        return d;
    }
    // The receiver writes its answer into the same message, which is why the caller's copy is
    // passed and can be read afterwards.
    static void Hit(Entity* e, zrDamageMessage* d) {
        e->HandleMessage(msg::zrDamageMessage.Hash(), d, static_cast<int32_t>(sizeof *d), 0);
    }
    KillListener* Listen(Entity* e) {
        auto* l = new KillListener;
        session.registry->AddToSceneNewId(l);
        // The object is given the listener's id and no pointer, so the listener must be in the
        // scene, with its id, before it is announced.
        zrEntityIdMessage m;
        m.id = l->GetId();
        e->HandleMessage(msg::zrAddEntityListener.Hash(), &m, static_cast<int32_t>(sizeof m), 0);
        return l;
    }
    void Reset() {
        uint8_t zero = 0;
        game.GetChannel(WorldGame::kResetChannel).Send(msg::zrGameReset.Hash(), &zero, 1, 0);
        // Wrecks removed by the reset are just queued for deletion; the flush makes them disappear
        // before a test counts entities.
        session.registry->FlushDeletions();
    }
    void Run(float seconds) {
        // The small margin keeps rounding in the sum from adding a step: one second is 75 steps,
        // not 76.
        for (float t = 0.0f; t < seconds - 1e-4f; t += 1.0f / 75.0f)
            world->Step(1.0f / 75.0f);
    }
    size_t Count(const char16_t* typeName) {
        size_t n = 0;
        for (const auto& [id, e] : session.registry->Entities())
            if (e->GetTypeName() == typeName) ++n;
        return n;
    }

    std::vector<Explosion> explosions;
    bool ghostRace = false;
    std::vector<int32_t> participantCars;
    int32_t followed = 0;
};

TEST_F(DestructiblesTest, TheFactoryMakesEachKindOnTheServerToo) {
    Load({{"Cone", "Cone.txt", {}}, {"Kiosk", "Kiosk.txt", {}}, {"Tree", "Tree.txt", {}}, {"Camera", "Camera.txt", {}}});
    EXPECT_EQ(Object(0)->GetTypeName(), u"zrDamageObject");
    EXPECT_EQ(Object(1)->GetTypeName(), u"zrBuilding");
    EXPECT_EQ(Object(2)->GetTypeName(), u"zrTree");
    EXPECT_EQ(Object(3)->GetTypeName(), u"zrFlitsPaal");
    // Without video no damage model is loaded.
    EXPECT_TRUE(Object<zrBuilding>(1)->damageModels.empty());
    EXPECT_TRUE(Object<zrTree>(2)->damageModels.empty());
    EXPECT_FLOAT_EQ(Object<zrTree>(2)->maxHitPoints, 2.0f);
    EXPECT_FLOAT_EQ(Object<zrFlitsPaal>(3)->maxHitPoints, 3.0f);
    EXPECT_FLOAT_EQ(Object<zrFlitsPaal>(3)->friction, 10.0f);
    EXPECT_FALSE(log.Contains("plain objects"));
}

// Kinds 2 and 5 take the full amount, kind 1 an eighth of it (100 * 0.125 = 12.5 leaves 87.5),
// kinds 0 and 4 nothing. Kind 5 also shows an explosion when the object survives, and hit points
// stop at 0 when the amount is larger than what is left.
TEST_F(DestructiblesTest, DamageIsScaledByKind) {
    struct Case {
        float hp, amount;
        int32_t kind;
        float left;
        uint8_t destroyed;
        size_t explosions;
    } cases[] = {
        {100, 100, 2, 0.0f, 1, 0},    {100, 100, 1, 87.5f, 0, 0}, {100, 100, 0, 100.0f, 0, 0},
        {100, 100, 4, 100.0f, 0, 0},  {100, 10, 5, 90.0f, 0, 1},  {10, 100, 5, 0.0f, 1, 0},
    };
    Load({{"Cone", "Cone.txt", {0, 0, -50}}});
    auto* cone = Object<zrDamageObject>(0);
    for (const Case& c : cases) {
        // Stands up a cone that the case before destroyed.
        Reset();
        explosions.clear();
        // The reset after this refills the hit points from the maximum, so both are written; with
        // the hit points alone the case would start from the old maximum.
        cone->hitPoints = cone->maxHitPoints = c.hp;
        Reset();
        zrDamageMessage d = Damage(c.amount, c.kind, 77);
        Hit(cone, &d);
        SCOPED_TRACE(testing::Message() << "hp " << c.hp << " amount " << c.amount << " kind " << c.kind);
        EXPECT_FLOAT_EQ(cone->hitPoints, c.left);
        EXPECT_EQ(d.destroyed, c.destroyed);
        ASSERT_EQ(explosions.size(), c.explosions);
        if (c.explosions) {
            // A surviving hit of kind 5 shows explosion kind 1 at the object, as its own.
            EXPECT_EQ(explosions[0].kind, 1);
            EXPECT_EQ(explosions[0].source, cone->GetId());
            EXPECT_EQ(explosions[0].attacker, 77);
            EXPECT_FLOAT_EQ(explosions[0].position.z, -50.0f);
        }
    }
}

TEST_F(DestructiblesTest, ADestroyedObjectAnswersDestroyedAndDiesOnce) {
    Load({{"Drum", "Drum.txt", {5, 0, -30}}});
    auto* drum = Object<zrDamageObject>(0);
    KillListener* listener = Listen(drum);
    // The first hit of 50 is more than the drum's single hit point. The other two meet a wreck:
    // they are answered the same way but send no message and start no explosion.
    for (int i = 0; i < 3; ++i) {
        zrDamageMessage d = Damage(50, 2, 9);
        Hit(drum, &d);
        EXPECT_EQ(d.destroyed, 1) << i;
    }
    ASSERT_EQ(listener->heard.size(), 1u);
    EXPECT_EQ(listener->heard[0].killer, 9);
    EXPECT_EQ(listener->heard[0].victim, drum->GetId());
    // The explosive drum's explosion: kind 4, owned by nobody, caused by the attacker.
    ASSERT_EQ(explosions.size(), 1u);
    EXPECT_EQ(explosions[0].kind, 4);
    EXPECT_EQ(explosions[0].source, 0);
    EXPECT_EQ(explosions[0].attacker, 9);
    EXPECT_EQ(Count(u"zrDamageObjectVis"), 1u);
    // Without a damage model the whole object flies off as a single piece.
    EXPECT_EQ(drum->pieces.size(), 1u);
}

TEST_F(DestructiblesTest, ListenersRemovedOrResetHearNothing) {
    Load({{"Cone", "Cone.txt", {}}});
    auto* cone = Object<zrDamageObject>(0);
    KillListener* kept = Listen(cone);
    KillListener* removed = Listen(cone);
    zrEntityIdMessage m;
    m.id = removed->GetId();
    // Removal goes by id, like the registration.
    cone->HandleMessage(msg::zrDelEntityListener.Hash(), &m, static_cast<int32_t>(sizeof m), 0);
    cone->Kill(0);
    EXPECT_EQ(kept->heard.size(), 1u);
    EXPECT_TRUE(removed->heard.empty());
    Reset();
    // A reset forgets the listeners, so whoever wants to hear the next destruction must register
    // again. The second Kill below therefore leaves the count at 1.
    EXPECT_TRUE(cone->listeners.ids.empty());
    cone->Kill(0);
    EXPECT_EQ(kept->heard.size(), 1u);
}

TEST_F(DestructiblesTest, NegativeHitPointsStandAndMaxHitPointsFollowHitPoints) {
    Load({{"Post", "Post.txt", {}}, {"Box", "Box.txt", {}}});
    auto* post = Object<zrDamageObject>(0);
    auto* box = Object<zrDamageObject>(1);
    EXPECT_FLOAT_EQ(post->hitPoints, -1.0f);
    // Kinds 2 and 5 would take the full 1000 from an ordinary object; here they neither change the
    // -1 nor report a destruction.
    for (int32_t kind : {0, 2, 5}) {
        zrDamageMessage d = Damage(1000, kind);
        Hit(post, &d);
        EXPECT_EQ(d.destroyed, 0) << kind;
    }
    EXPECT_FLOAT_EQ(post->hitPoints, -1.0f);
    EXPECT_TRUE(post->pieces.empty());
    // HP alone: the reset restores it, never -1.
    EXPECT_FLOAT_EQ(box->maxHitPoints, 5.0f);
    // Kill goes past the damage scaling, so it brings down an object of any positive hit points in
    // one call.
    box->Kill(0);
    Reset();
    EXPECT_FLOAT_EQ(box->hitPoints, 5.0f);
}

TEST_F(DestructiblesTest, ContactsOnTheObjectsTriangles) {
    Load({{"Wall", "Cone.txt", {0, 0, -100}}});
    auto* cone = Object<zrDamageObject>(0);
    // The wall is part of the world's one collision mesh, so a contact names that mesh as its own
    // side and not the cone.
    PhysicsObject* mesh = world->GetCollisionGeometry();
    TestCar car(&world->GetPhysicsWorld(), {0, 8, 0});
    PhysicsBox other({1, 1, 1});
    other.SetCategoryBits(4);
    // Outside a ghost race every contact is accepted, and the other body is kept still if it is a
    // car and the object's virtual collision is on. In a ghost race the other body is kept still
    // in both cases, but a car is let through and destroys the object.
    struct Case {
        bool ghostRace;
        int32_t virtualCollision;
        PhysicsObject* with;
        uint8_t accept, keepOtherStill;
        bool killed;
    } cases[] = {
        {false, 1, &car.box, 1, 1, false},
        {false, 0, &car.box, 1, 0, false},
        {false, 1, &other, 1, 0, false},
        {true, 0, &other, 1, 1, false},
        {true, 0, &car.box, 0, 1, true},
    };
    // The case that kills comes last on purpose, since the check after the loop needs the cone
    // destroyed and no reset follows it.
    for (const Case& c : cases) {
        Reset();
        ghostRace = c.ghostRace;
        cone->virtualCollision = static_cast<uint8_t>(c.virtualCollision);
        ContactPayload p;
        p.self = mesh;
        p.other = c.with;
        cone->HandleMessage(msg::zrContact.Hash(), &p, static_cast<int32_t>(sizeof p), 0);
        SCOPED_TRACE(testing::Message() << "ghost " << c.ghostRace << " virtual " << c.virtualCollision);
        EXPECT_EQ(p.accept, c.accept);
        EXPECT_EQ(p.keepOtherStill, c.keepOtherStill);
        EXPECT_FLOAT_EQ(p.friction, 10.0f);
        EXPECT_EQ(cone->IsDestroyed(), c.killed);
    }
    // The wreck's triangles let everything through.
    TriangleContactPayload t;
    t.self = mesh;
    t.other = &car.box;
    cone->HandleMessage(msg::zrTriangleContact.Hash(), &t, static_cast<int32_t>(sizeof t), 0);
    EXPECT_EQ(t.accept, 0);
}

TEST_F(DestructiblesTest, AGhostCarDrivesThroughAndTheRestartStandsItAgain) {
    Load({{"Wall", "Cone.txt", {0, 0, -100}}});
    auto* cone = Object<zrDamageObject>(0);
    KillListener* listener = Listen(cone);
    ghostRace = true;
    // The car starts 100 in front of the wall and is driven at 200, so 1.5 seconds would carry it
    // about 300. A position beyond -150 shows that the wall did not hold it.
    auto* car = new TestCar(&world->GetPhysicsWorld(), {0, 8, 0});
    car->drive = car->slides = true;
    car->driveVelocity = {0, 0, -200};
    session.registry->AddToSceneNewId(car);
    Run(1.5f);
    EXPECT_TRUE(cone->IsDestroyed());
    ASSERT_EQ(listener->heard.size(), 1u);
    // A contact in a ghost race names no killer, so the listener hears 0 and not the car's id.
    EXPECT_EQ(listener->heard[0].killer, 0);
    EXPECT_LT(car->GetPosition().z, -150.0f);
    // The whole body flew; the restart puts it back where the world file placed it.
    Reset();
    EXPECT_FLOAT_EQ(cone->hitPoints, 100.0f);
    EXPECT_NEAR(cone->position.z, -100.0f, 1e-3f);
    EXPECT_NEAR(cone->position.x, 0.0f, 1e-3f);
    // The model's box has its centre 10 above the object, so the box is back in place as well as
    // the position.
    EXPECT_NEAR(cone->worldBox.centre.y, 10.0f, 1e-3f);
    EXPECT_TRUE(cone->pieces.empty());
    EXPECT_EQ(Count(u"zrDamageObjectVis"), 0u);
}

TEST_F(DestructiblesTest, TheWreckFliesTenSecondsABuildingsStaysUntilTheReset) {
    Load({{"Cone", "Cone.txt", {0, 0, -50}}, {"Kiosk", "Kiosk.txt", {0, 0, 50}}});
    auto* cone = Object<zrDamageObject>(0);
    auto* kiosk = Object<zrBuilding>(1);
    cone->Kill(0);
    kiosk->Kill(0);
    ASSERT_EQ(cone->pieces.size(), 1u);
    DamagePiece& piece = *cone->pieces[0];
    ASSERT_TRUE(piece.HasBody());
    EXPECT_FLOAT_EQ(piece.body->GetMass(), 20.0f);
    // A push up and sideways, so that the wreck is sure to leave its place within the first
    // second.
    piece.body->SetLinearVelocity({0, 100, 50});
    Run(1.0f);
    // The object's own position follows its flying piece; it does not stay where the world file
    // put it.
    EXPECT_NE(cone->position.z, -50.0f);
    EXPECT_EQ(Count(u"zrDamageObjectVis"), 2u);
    // 1.0 + 9.2 = 10.2 seconds, just past the ten a wreck may fly.
    Run(9.2f);
    // The piece outlives its body: it stays in the cone's list, so the reference can still be
    // read, and HasBody must be asked before the body is used.
    EXPECT_FALSE(piece.HasBody());
    EXPECT_EQ(Count(u"zrDamageObjectVis"), 1u);
    EXPECT_EQ(kiosk->GetWreck() != nullptr, true);
    Run(5.0f);
    // More than 15 seconds after its destruction the building still has its wreck, which goes with
    // the reset and not by time.
    EXPECT_NE(kiosk->GetWreck(), nullptr);
    Reset();
    EXPECT_EQ(Count(u"zrDamageObjectVis"), 0u);
    EXPECT_FLOAT_EQ(kiosk->hitPoints, 1.0f);
}

TEST_F(DestructiblesTest, AWreckThatHasComeToRestSleepsUntilItsTimeIsUp) {
    Load({{"Cone", "Cone.txt", {0, 0, -50}}});
    auto* cone = Object<zrDamageObject>(0);
    cone->Kill(0);
    DamagePiece& piece = *cone->pieces[0];
    piece.body->SetLinearVelocity({0, 60, 40});
    Run(0.5f);
    EXPECT_TRUE(piece.body->IsEnabled()) << "still flying";
    const Vector3 flown = cone->position;
    EXPECT_NE(flown.z, -50.0f);
    // At 4.5 seconds the wreck lies still, well before its ten seconds are over, so a missing body
    // cannot be the reason why it stops moving.
    Run(4.0f);
    ASSERT_TRUE(piece.HasBody());
    EXPECT_FALSE(piece.body->IsEnabled()) << "settled and asleep";
    const Vector3 rest = cone->position;
    Run(1.0f);
    // The comparison is exact, because a sleeping body is not moved at all, not even by rounding.
    EXPECT_EQ(cone->position, rest);
    // Asleep it still goes at the end of its ten seconds, and the wreck with it.
    Run(5.0f);
    EXPECT_FALSE(piece.HasBody());
    session.registry->FlushDeletions();
    EXPECT_EQ(Count(u"zrDamageObjectVis"), 0u);
}

TEST_F(DestructiblesTest, ObjectsGoBeforeTheirWrecks) {
    Load({{"Cone", "Cone.txt", {}}});
    auto* cone = Object<zrDamageObject>(0);
    cone->Kill(0);
    ASSERT_NE(cone->GetWreck(), nullptr);
    // The id is read first, because the wreck goes with its object and its pointer can't be used
    // after that.
    const int32_t wreckId = cone->GetWreck()->GetId();
    session.registry->Destroy(cone);
    session.registry->FlushDeletions();
    EXPECT_EQ(session.registry->FindById(static_cast<uint32_t>(wreckId)), nullptr);
    // A few more steps show that the world gets along without the object and its pieces.
    Run(0.1f);
}

TEST_F(DestructiblesTest, SparksNeedContactsAndTheRecordAlwaysEmpties) {
    Load({{"Cone", "Cone.txt", {}}});
    auto* cone = Object<zrDamageObject>(0);
    cone->Kill(0);
    DamagePiece& piece = *cone->pieces[0];
    // With no contact recorded there is nothing to throw, and the record stays empty.
    piece.EmitSparks();
    EXPECT_EQ(piece.contactCount, 0);
    const Vector3 at = piece.body->GetPosition() + Vector3(1, 2, 3);
    piece.AddSparkContact(at, {0, 1, 0});
    // One call counts as three contacts: the count goes from 0 to 3 and the normal (0, 1, 0) adds
    // up to 3 in y. The bounds still enclose a single point, so their size is 0.
    EXPECT_EQ(piece.contactCount, 3);
    EXPECT_NEAR((piece.contactMax - piece.contactMin).Length(), 0.0f, 1e-4f);
    EXPECT_NEAR(piece.normalSum.y, 3.0f, 1e-6f);
    // No spark renderer without video: nothing is thrown, the record still resets.
    piece.EmitSparks();
    EXPECT_EQ(piece.contactCount, 0);
    // An empty record starts its minimum at a very large value, so that the first contact is below
    // it and replaces it.
    EXPECT_FLOAT_EQ(piece.contactMin.x, 1e7f);
}

TEST(DamagePieceTest, NextRandomKeepsItsRange) {
    // From a state of 0 the multiplication gives 0, so the next state is the generator's additive
    // constant alone.
    int32_t state = 0;
    EXPECT_EQ(NextRandom(&state, -100, 100), -77);
    EXPECT_EQ(state, 1013904223);
    // The step from this state ends on 0x80000000, the lowest int32_t. It has no positive
    // counterpart in that type, so it is the value where signed arithmetic on the state could
    // leave the range.
    state = static_cast<int32_t>(0xA5D60FE5u);
    EXPECT_EQ(NextRandom(&state, -100, 100), -50);
    EXPECT_EQ(static_cast<uint32_t>(state), 0x80000000u);
}

TEST(DamagePieceTest, DynamicsFromDataAreMadeSafe) {
    const float nan = std::nanf("");
    // A mass must be finite and above 0, or it becomes 100. Force and torque must be finite, or
    // they become 0; a plain 0 is kept. A half size of 0 becomes 0.01, so that the box has a
    // volume. Any one of these replacements sets the mended flag.
    struct Case {
        float mass, force, torque;
        Vector3 half;
        float massOut, forceOut, torqueOut, halfOut;
        bool mended;
    } cases[] = {
        {50, 10, 5, {1, 1, 1}, 50, 10, 5, 1, false},
        {0, 0, 0, {1, 1, 1}, 100, 0, 0, 1, true},
        {-1, 0, 0, {1, 1, 1}, 100, 0, 0, 1, true},
        {nan, nan, nan, {1, 1, 1}, 100, 0, 0, 1, true},
        {50, INFINITY, 0, {0, 0, 0}, 50, 0, 0, 0.01f, true},
    };
    for (const Case& c : cases) {
        const PieceDynamics d = MendPieceDynamics(c.mass, c.force, c.torque, c.half);
        EXPECT_FLOAT_EQ(d.mass, c.massOut);
        EXPECT_FLOAT_EQ(d.forceScale, c.forceOut);
        EXPECT_FLOAT_EQ(d.torqueScale, c.torqueOut);
        EXPECT_FLOAT_EQ(d.halfExtents.x, c.halfOut);
        EXPECT_EQ(d.mended, c.mended);
    }
}

TEST_F(DestructiblesTest, AWholeBodyPieceOfAMasslessSetStillFlies) {
    // The text "nan" is read as a real not-a-number, so the bad mass gets as far as the making of
    // the piece and is replaced there by 100.
    dir.Write("Maps/Properties/Bad.txt", "ENTITY zrDamageObject\nHP 1\nMass nan\n");
    Load({{"Bad", "Bad.txt", {}}});
    auto* bad = Object<zrDamageObject>(0);
    bad->Kill(0);
    ASSERT_TRUE(bad->pieces[0]->HasBody());
    EXPECT_FLOAT_EQ(bad->pieces[0]->body->GetMass(), 100.0f);
    Run(0.5f);
    EXPECT_TRUE(std::isfinite(bad->position.y));
    // Logged once for the object, not at every destruction.
    Reset();
    // The second destruction has to replace the mass again, but the message was already given for
    // this object.
    bad->Kill(0);
    size_t logged = 0;
    for (const std::string& line : log.Lines())
        logged += line.find("cannot be simulated") != std::string::npos ? 1 : 0;
    EXPECT_EQ(logged, 1u);
}

TEST_F(DestructiblesTest, ATreeFallsIsSeenTenSecondsAndStandsAfterTheReset) {
    Load({{"Tree", "Tree.txt", {20, 0, 0}}});
    auto* tree = Object<zrTree>(0);
    KillListener* listener = Listen(tree);
    // The tree has 2 hit points, so the first hit of 1 leaves it standing and the second fells it.
    zrDamageMessage d = Damage(1, 2, 5);
    Hit(tree, &d);
    EXPECT_FALSE(tree->fallen);
    Hit(tree, &d);
    EXPECT_TRUE(tree->fallen);
    // A tree does not report its own destruction in the message, so the sender sees 0 even for the
    // hit that felled it; the listener is the one who learns of it.
    EXPECT_EQ(d.destroyed, 0);
    ASSERT_EQ(listener->heard.size(), 1u);
    EXPECT_EQ(listener->heard[0].killer, 5);
    Hit(tree, &d);
    EXPECT_EQ(d.destroyed, 0);
    EXPECT_EQ(listener->heard.size(), 1u);
    TriangleContactPayload t;
    // A fallen tree can be driven through at once, although it is still drawn for ten seconds.
    tree->HandleMessage(msg::zrTriangleContact.Hash(), &t, static_cast<int32_t>(sizeof t), 0);
    EXPECT_EQ(t.accept, 0);
    // Asks the tree the question that decides whether it is drawn, so the test needs no rendering.
    auto seen = [&] {
        VisibilityQuery q;
        tree->HandleMessage(msg::zrVisTest.Hash(), &q, static_cast<int32_t>(sizeof q), 0);
        return q.visible != 0;
    };
    // A standing tree has no per-step work; the fall is timed by an entity of its own for as long
    // as it is drawn.
    EXPECT_FALSE(tree->HandlesMessage(msg::zrUpdate.Hash()));
    EXPECT_EQ(Count(u"zrTreeFall"), 1u);
    // 9.9 seconds is just inside the ten, and the 0.2 after it just outside.
    Run(9.9f);
    EXPECT_TRUE(seen());
    Run(0.2f);
    EXPECT_FALSE(seen());
    session.registry->FlushDeletions();
    EXPECT_EQ(Count(u"zrTreeFall"), 0u);
    Reset();
    EXPECT_FLOAT_EQ(tree->hitPoints, 2.0f);
    EXPECT_FALSE(tree->fallen);
    TriangleContactPayload u;
    tree->HandleMessage(msg::zrTriangleContact.Hash(), &u, static_cast<int32_t>(sizeof u), 0);
    EXPECT_EQ(u.accept, 1);
}

// ---- the speed camera ------------------------------------------------------------------------------

class SpeedCameraTest : public DestructiblesTest {
protected:
    SpeedCameraTest() {
        // The camera is loaded here, so each test starts with a valid pointer to it and a world
        // that holds nothing else but the floor and the wall's triangles.
        Load({{"Camera", "Camera.txt", {0, 0, 0}}});
        camera = Object<zrFlitsPaal>(0);
    }
    TestCar* Car(const Vector3& at, float speed, const Vector3& direction = {1, 0, 0}) {
        auto* car = new TestCar(&world->GetPhysicsWorld(), at);
        car->body.SetLinearVelocity(direction * speed);
        session.registry->AddToSceneNewId(car);
        // The camera learns of cars through the race's list of participants, so a car that is in
        // the scene but not in this list would not be looked at.
        participantCars.push_back(car->GetId());
        return car;
    }
    // Sends the update to the camera alone. The world isn't stepped, so the cars keep their place
    // and speed however much time passes for the camera.
    void Tick(float seconds) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.1f) {
            float dt = 0.1f;
            camera->HandleMessage(msg::zrUpdate.Hash(), &dt, 4, 0);
        }
    }
    zrFlitsPaal* camera;
};

TEST_F(SpeedCameraTest, FlashesACarFastInFrontOfIt) {
    // The first case is the one that flashes; each of the others changes one thing. A speed of 200
    // is too slow, 120 is too far away, and the last two keep the distance of 50 but lie outside
    // the camera's view.
    struct Case {
        Vector3 at;
        float speed;
        int32_t flashes;
    } cases[] = {
        {{0, 0, -50}, 300, 1},
        {{0, 0, -50}, 200, 0},
        {{0, 0, -120}, 300, 0},
        {{50 * 0.8660254f, 0, -50 * 0.5f}, 300, 0},  // 60 degrees off its facing
        {{0, 0, 50}, 300, 0},                        // behind it
    };
    for (const Case& c : cases) {
        // The car of the case before is destroyed, but its id is still in the list.
        participantCars.clear();
        TestCar* car = Car(c.at, c.speed);
        Reset();
        // The reset starts a wait of five seconds, so the camera can fire once in the last moments
        // of this time.
        Tick(5.1f);
        EXPECT_EQ(car->flashCount, c.flashes) << c.at.x << " " << c.at.z << " at " << c.speed;
        if (c.flashes) {
            // A flash costs the driver 50 points, shown in red.
            EXPECT_EQ(car->scorePopup.points, -50);
            EXPECT_FLOAT_EQ(car->scorePopup.colour[0], 1.0f);
            EXPECT_FLOAT_EQ(car->scorePopup.colour[1], 0.0f);
            EXPECT_FLOAT_EQ(car->flashNoticeTime, 5.0f);
            EXPECT_FLOAT_EQ(camera->flash, 1.0f);
        }
        session.registry->Destroy(car);
    }
}

TEST_F(SpeedCameraTest, ArmedFiveSecondsAfterAResetAndOnceFadedAgain) {
    TestCar* car = Car({0, 0, -50}, 300);
    Reset();
    Tick(4.8f);
    EXPECT_EQ(car->flashCount, 0);
    // 4.8 + 0.4 = 5.2 seconds after the reset, so the wait has ended on the way.
    Tick(0.4f);
    EXPECT_EQ(car->flashCount, 1);
    Tick(2.0f);
    EXPECT_EQ(car->flashCount, 1);
    // The flash fades by a quarter a second: about two seconds after firing, half is left. The
    // tolerance covers the length of a tick, since the camera fires somewhere inside the previous
    // run.
    EXPECT_NEAR(camera->flash, 0.5f, 0.03f);
    Tick(2.5f);
    // Four seconds after the first flash it has faded out and the camera fires again. While it was
    // fading, the same car in the same place was left alone.
    EXPECT_EQ(car->flashCount, 2);
}

TEST_F(SpeedCameraTest, TwoCarsInOneStepAreBothFlashed) {
    TestCar* a = Car({0, 0, -50}, 300);
    // Faster and a little further off, at a distance of about 60. Flashing the first car must not
    // keep the camera from looking at the rest of the list in the same step.
    TestCar* b = Car({5, 0, -60}, 400);
    Reset();
    Tick(5.1f);
    EXPECT_EQ(a->flashCount, 1);
    EXPECT_EQ(b->flashCount, 1);
}

TEST_F(SpeedCameraTest, TheGhostRaceBonus) {
    TestCar* car = Car({0, 0, -50}, 0);
    // The destroyed camera is counted for the attacker under two conditions: the race is a ghost
    // race and the attacker is a car. The other two cases each lack one of them.
    struct Case {
        bool ghostRace;
        bool byCar;
        int32_t cameras;
    } cases[] = {{true, true, 1}, {false, true, 0}, {true, false, 0}};
    for (const Case& c : cases) {
        Reset();
        car->destroyedCameras = 0;
        ghostRace = c.ghostRace;
        // 100 is far more than the camera's 3 hit points, so one hit destroys it.
        zrDamageMessage d = Damage(100, 2, c.byCar ? car->GetId() : 0);
        Hit(camera, &d);
        EXPECT_TRUE(camera->IsDestroyed());
        EXPECT_EQ(car->destroyedCameras, c.cameras) << c.ghostRace << c.byCar;
        EXPECT_FLOAT_EQ(car->cameraDestroyedNoticeTime, c.cameras ? 5.0f : car->cameraDestroyedNoticeTime);
    }
    // A destroyed camera never fires.
    car->body.SetLinearVelocity({0, 0, 400});
    Tick(6.0f);
    EXPECT_EQ(car->flashCount, 0);
    EXPECT_FLOAT_EQ(camera->flash, 0.0f);
}

}  // namespace
}  // namespace zr::test

// ---- with a video device: damage models ------------------------------------------------------------

namespace zr::test {
namespace {

// A mesh file of named parts, each a box with a properties text, over one part of four vertices.
std::string DamageModelBytes(const std::vector<std::tuple<std::string, std::string, BoundingBox>>& parts) {
    MeshData data;
    MeshPartData part;
    // Twelve bytes of position, twelve of normal and eight of texture coordinates make the stride
    // of 32 used below.
    part.elements = {VertexElement{0, 0, kDeclFloat3, 0, kUsagePosition, 0},
                     VertexElement{0, 12, kDeclFloat3, 0, kUsageNormal, 0},
                     VertexElement{0, 24, kDeclFloat2, 0, kUsageTexCoord, 0}};
    part.vertexCount = 4;
    MeshVertexStream stream;
    stream.stride = 32;
    // All vertices are zero: the tests use the boxes and texts of the parts, not their shape.
    stream.bytes.assign(32 * 4, 0);
    part.streams.push_back(stream);
    part.indices = {0, 1, 2, 0, 2, 3};
    data.parts.push_back(part);
    MeshMaterialData material;
    material.shader = u"Shaders\\Test.ZRS";
    data.materials.push_back(material);
    // Each named part becomes a group, which holds the box, and a node, which holds the properties
    // text. All groups draw the same six indices.
    for (const auto& [name, text, box] : parts) {
        MeshGroupData g;
        g.name = WidenString(name);
        g.bounds = box;
        g.items.push_back(MeshDrawItem{0, 0, 0, 6, 0, 4});
        MeshNodeData n;
        n.name = g.name;
        n.text = WidenString(text);
        // Taken before the group is added, when the size is still the index the group will get.
        n.group = static_cast<int32_t>(data.groups.size());
        data.groups.push_back(g);
        data.nodes.push_back(n);
    }
    const std::vector<uint8_t> bytes = EncodeMeshData(data);
    // Built from the two ends of the byte list, so zero bytes inside the data do not cut the
    // string short.
    return std::string(bytes.begin(), bytes.end());
}

class DamageModelTest : public DestructiblesTest {
protected:
    DamageModelTest() {
        // The device must be in place before a world is loaded, since the buildings and trees get
        // their damage models then.
        SetMeshDevice(&device);
        game.video = &device;
        game.shaderParams = &params;
        const BoundingBox box{{0, 10, 0}, {5, 5, 5}};
        // One part of each sort: a ruin that stands, a roof that flies without colliding, and a
        // wall whose mass and force have to be replaced.
        dir.Write("Models/Damage/Kiosk1.ZRM",
                  DamageModelBytes({{"ruin_Base", "", box},
                                    {"NoCol_Roof", "Mass 30\r\nForceScale 1000", {{0, 20, 0}, {5, 1, 5}}},
                                    {"Wall", "Mass 0\r\nForceScale nan\r\nTorqueScale 5000", {{5, 10, 0}, {1, 5, 5}}}}));
        dir.Write("Models/Damage/Kiosk2.ZRM", DamageModelBytes({{"Wall", "", box}}));
        dir.Write("Models/Damage/Kiosk3.ZRM", DamageModelBytes({{"Wall", "", box}, {"Wall2", "", box}}));
        dir.Write("Models/Damage/Tree1.ZRM", DamageModelBytes({{"Tree", "", box}}));
    }
    ~DamageModelTest() override {
        // The device and the shader parameters belong to this class and go before the base's
        // registry would. The entities hold models that use both, so they have to be destroyed
        // here, while both still exist.
        session.registry.reset();
        SetMeshDevice(nullptr);
    }

    EffectsTestDevice device;
    ShaderParams params;
};

TEST_F(DamageModelTest, RuinPartsStandNocolPartsFlyThroughTheRestFliesAndCollides) {
    Load({{"Kiosk", "Kiosk.txt", {0, 0, -200}}});
    auto* kiosk = Object<zrBuilding>(0);
    ASSERT_EQ(kiosk->damageModels.size(), 3u);
    for (const auto& m : kiosk->damageModels)
        EXPECT_EQ(m->GetParent(), &params);
    // The first destruction of a building with three models uses model 1013904223 mod 3 = 1, the
    // second.
    kiosk->randomState = 0;
    LcgRandom expect(0);
    const int32_t first = LcgRandom::IndexOf(expect.Next(), 3);
    EXPECT_EQ(first, 1);
    kiosk->hitPoints = 1.0f;
    ASSERT_EQ(kiosk->modelParts.size(), 3u);
    // Leaves just the first model, so the choice can fall on no other. The models and their part
    // tables share one index, so the same entries must go from both lists.
    kiosk->damageModels.erase(kiosk->damageModels.begin() + 1, kiosk->damageModels.end());
    kiosk->modelParts.erase(kiosk->modelParts.begin() + 1, kiosk->modelParts.end());
    kiosk->Kill(0);
    ASSERT_NE(kiosk->chosenModel, nullptr);
    EXPECT_EQ(kiosk->chosenModel->GetParent(), &params);
    ASSERT_EQ(kiosk->ruinParts.size(), 1u);
    EXPECT_EQ(kiosk->ruinParts[0]->name, u"ruin_Base");
    ASSERT_EQ(kiosk->pieces.size(), 2u);
    DamagePiece& roof = *kiosk->pieces[0];
    DamagePiece& wall = *kiosk->pieces[1];
    // The roof has a body and flies, but its box is switched off, so it meets nothing on its way.
    EXPECT_FALSE(roof.box->IsEnabled());
    EXPECT_TRUE(wall.box->IsEnabled());
    EXPECT_FLOAT_EQ(roof.body->GetMass(), 30.0f);
    // A mass of 0 and a force that is not a number are replaced, once logged for the model.
    EXPECT_FLOAT_EQ(wall.body->GetMass(), 100.0f);
    EXPECT_TRUE(log.Contains("cannot be simulated"));
    Run(1.0f);
    EXPECT_TRUE(std::isfinite(wall.body->GetPosition().y));
    auto* wallPart = static_cast<BuildingDebrisPiece&>(wall).part;
    EXPECT_FALSE(wallPart->relative);
    // Each step's update puts the part where its body is.
    kiosk->UpdatePieces(0.0f);
    EXPECT_EQ(wallPart->position.x, wall.body->GetPosition().x);
    // Drawn with its bits: a piece whose bit is missing is hidden; the ruin follows the last bit.
    std::vector<bool> bits = {true};
    zrRender r(nullptr, 0);
    r.partBits = &bits;
    kiosk->HandleMessage(msg::zrRender.Hash(), &r, static_cast<int32_t>(sizeof r), 0);
    EXPECT_FALSE(static_cast<BuildingDebrisPiece&>(roof).part->hidden);
    EXPECT_TRUE(wallPart->hidden);
    EXPECT_TRUE(kiosk->ruinParts[0]->hidden);
    // After ten seconds the debris has no body; the ruin stays until the reset.
    Run(9.5f);
    EXPECT_FALSE(wall.HasBody());
    EXPECT_NE(kiosk->chosenModel, nullptr);
    Reset();
    EXPECT_EQ(kiosk->chosenModel, nullptr);
    EXPECT_TRUE(kiosk->ruinParts.empty());
}

// Without a video device (a server, a game without video) no model is made, yet the building
// breaks into the same debris from the models' part tables.
class ServerDebrisTest : public DestructiblesTest {
protected:
    ServerDebrisTest() {
        // The same three parts as with a device. The wall's mass of 0 is replaced by 100 here too,
        // so the debris moves alike on both sides.
        dir.Write("Models/Damage/Kiosk1.ZRM",
                  DamageModelBytes({{"ruin_Base", "", {{0, 10, 0}, {5, 5, 5}}},
                                    {"NoCol_Roof", "Mass 30\r\nForceScale 1000", {{0, 20, 0}, {5, 1, 5}}},
                                    {"Wall", "Mass 0\r\nTorqueScale 5000", {{5, 10, 0}, {1, 5, 5}}}}));
    }
};

TEST_F(ServerDebrisTest, ABuildingWithoutVideoBreaksIntoTheSameDebris) {
    Load({{"Kiosk", "Kiosk.txt", {0, 0, -200}}});
    auto* kiosk = Object<zrBuilding>(0);
    EXPECT_TRUE(kiosk->damageModels.empty());
    // The part table is read even though no model is made from it; ruin and pieces below come from
    // this table.
    ASSERT_EQ(kiosk->modelParts.size(), 1u);
    kiosk->Kill(0);
    EXPECT_EQ(kiosk->chosenModel, nullptr);
    ASSERT_EQ(kiosk->ruinParts.size(), 1u);
    EXPECT_EQ(kiosk->ruinParts[0]->name, u"ruin_Base");
    ASSERT_EQ(kiosk->pieces.size(), 2u);
    DamagePiece& roof = *kiosk->pieces[0];
    DamagePiece& wall = *kiosk->pieces[1];
    ASSERT_TRUE(roof.HasBody() && wall.HasBody());
    EXPECT_FALSE(roof.box->IsEnabled());
    EXPECT_TRUE(wall.box->IsEnabled());
    EXPECT_FLOAT_EQ(roof.body->GetMass(), 30.0f);
    EXPECT_FLOAT_EQ(wall.body->GetMass(), 100.0f);
    // The part's box has its centre at z = 0, so the body starts at the building's own z.
    EXPECT_NEAR(wall.body->GetPosition().z, -200.0f, 1e-3f);
    Run(1.0f);
    EXPECT_TRUE(std::isfinite(wall.body->GetPosition().y));
    kiosk->UpdatePieces(0.0f);
    // The part follows its body without a model as well, so the position read from a part can be
    // relied on with and without video.
    EXPECT_EQ(static_cast<BuildingDebrisPiece&>(wall).part->position.y, wall.body->GetPosition().y);
    EXPECT_EQ(Count(u"zrDamageObjectVis"), 1u);
    Run(9.5f);
    EXPECT_FALSE(wall.HasBody());
    Reset();
    EXPECT_TRUE(kiosk->chosenParts.empty());
    EXPECT_TRUE(kiosk->pieces.empty());
    EXPECT_FLOAT_EQ(kiosk->hitPoints, 1.0f);
}

TEST_F(DamageModelTest, EachDestructionAfterAResetTakesTheNextModel) {
    Load({{"Kiosk", "Kiosk.txt", {0, 0, -200}}});
    auto* kiosk = Object<zrBuilding>(0);
    // A second generator started from 0, like the building's own, gives the expected choice for
    // every round.
    LcgRandom expect(0);
    for (int round = 0; round < 4; ++round) {
        kiosk->Kill(0);
        const int32_t index = LcgRandom::IndexOf(expect.Next(), 3);
        EXPECT_EQ(kiosk->chosenIndex, index) << round;
        // A ruin part is not a piece: the first model has three parts but two pieces. The second
        // model has one piece and the third has two.
        EXPECT_EQ(kiosk->pieces.size(), index == 1 ? 1u : index == 2 ? 2u : 2u) << round;
        // The reset stands the building up but leaves its random state alone. If it went back to
        // 0, every round would pick the second model.
        Reset();
    }
}

TEST_F(DamageModelTest, TwoTreesShareOneFallingStream) {
    Load({{"TreeA", "Tree.txt", {20, 0, 0}}, {"TreeB", "Tree.txt", {-20, 0, 0}}});
    auto* a = Object<zrTree>(0);
    auto* b = Object<zrTree>(1);
    a->Fall(0);
    ASSERT_NE(a->fallenModel, nullptr);
    EXPECT_EQ(a->fallenModel->GetParent(), &params);
    const MeshPart& part = a->fallenModel->GetMesh()->GetParts()[0];
    // The model file gives the part one vertex stream; the fall has added a second one to the mesh
    // itself.
    ASSERT_EQ(part.buffers.size(), 2u);
    const VertexBuffer* stream = part.buffers[1].get();
    EXPECT_EQ(stream->GetName(), u"Tree");
    b->Fall(0);
    // Both trees use the same mesh, so the stream added by the first is found by the second.
    // Without that, every fallen tree would add one more to the shared part.
    ASSERT_EQ(b->fallenModel->GetMesh(), a->fallenModel->GetMesh());
    EXPECT_EQ(part.buffers.size(), 2u);
    EXPECT_EQ(part.buffers[1].get(), stream);
}

}  // namespace
}  // namespace zr::test
