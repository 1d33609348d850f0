// The entity detector: a sensing sphere that reports watched entities coming in and going out.
#include <gtest/gtest.h>

#include "core/objects/target_messages.h"
#include "tests/world/world_fixtures.h"
#include "world/objects/entity_detector.h"
#include "world/physics/physics_object.h"

namespace zr::test {
namespace {

// Receives the volume messages.
class VolumeListener : public Entity {
    ZR_ENTITY_ROOT_CLASS(VolumeListener)
public:
    // Both handlers share one signature and end in Note, so the two message kinds differ in the
    // log only by their first word.
    VolumeListener() {
        ZR_HANDLE_MESSAGE(msg::zrVolumeEnter, OnEnter);
        ZR_HANDLE_MESSAGE(msg::zrVolumeLeave, OnLeave);
    }
    void OnEnter(void* p, int32_t size) { Note("enter", p, size); }
    void OnLeave(void* p, int32_t size) { Note("leave", p, size); }
    // Turns a message into text such as "enter 12 followed 0", so a test can compare a whole
    // sequence, order included, with one vector of strings.
    void Note(const char* what, void* p, int32_t size) {
        // EXPECT_EQ does not stop the function, so the cast below still reads the payload when the
        // size is wrong.
        EXPECT_EQ(size, 8);
        const auto* m = static_cast<const VolumeMessage*>(p);
        events.push_back(std::string(what) + " " + std::to_string(m->entity) + " followed " +
                         std::to_string(m->followed));
        // Calling an empty std::function throws, hence the test before the call.
        if (onEvent) onEvent(*m);
    }
    std::vector<std::string> events;
    std::function<void(const VolumeMessage&)> onEvent;
};

// The listener joins the registry in the constructor because Detector() reads its id. The world
// has to be written, made and loaded before any car is put into its physics.
class EntityDetectorTest : public WorldFixture {
protected:
    EntityDetectorTest() {
        WorldFileBytes f;
        f.Floor(1000.0f);
        WriteWorld(f);
        MakeWorld();
        LoadAll();
        listener = new VolumeListener;
        session.registry->AddToSceneNewId(listener);
    }

    // A parked car (it does not fall: gravity off).
    TestCar* Car(const Vector3& at) {
        auto* car = new TestCar(&world->GetPhysicsWorld(), at);
        car->body.DisableGravity();
        session.registry->AddToSceneNewId(car);
        return car;
    }

    // With followed 0 the offset serves as the sphere's world position; otherwise it is relative
    // to the followed entity. The notify id is set before the detector joins the scene, so its
    // first step already has a receiver.
    zrEntityDetector* Detector(int32_t followed, const Vector3& offset, float radius, bool destroyWhenLost,
                               const std::vector<int32_t>& watched) {
        auto* d = new zrEntityDetector(&game, followed, offset, radius, destroyWhenLost, watched);
        d->notify = listener->GetId();
        session.registry->AddToSceneNewId(d);
        return d;
    }

    void Step() { world->Step(1.0f / 75.0f); }

    static std::string Id(const Entity* e) { return std::to_string(e->GetId()); }

    VolumeListener* listener = nullptr;
};

TEST_F(EntityDetectorTest, TheFirstStepReportsEveryWatchedEntity) {
    TestCar* inside = Car({0, 100, 0});
    TestCar* outside = Car({500, 100, 0});
    zrEntityDetector* d = Detector(0, {0, 100, 0}, 40.0f, false, {inside->GetId(), outside->GetId()});
    Step();
    // The events come in the order of the watched list. The car 500 units away gets a "leave"
    // although it was never inside: the first step reports a state for each entity, later ones
    // only changes.
    EXPECT_EQ(listener->events,
              (std::vector<std::string>{"enter " + Id(inside) + " followed 0", "leave " + Id(outside) + " followed 0"}));
    ASSERT_EQ(d->GetWatched().size(), 2u);
    EXPECT_EQ(d->GetWatched()[0].inside, 1);
    EXPECT_EQ(d->GetWatched()[1].inside, 0);
    // Nothing changes, nothing is sent.
    Step();
    EXPECT_EQ(listener->events.size(), 2u);
}

TEST_F(EntityDetectorTest, ACarDrivingInAndOutIsReportedOnceEachWay) {
    TestCar* car = Car({500, 100, 0});
    Detector(0, {0, 100, 0}, 40.0f, false, {car->GetId()});
    // Only x = 0 puts the car within the radius of 40. The step before the loop gives the first
    // "leave", 400 to 100 add nothing, 0 gives "enter", -100 gives the second "leave", and the
    // rest is silent.
    std::vector<float> path = {400, 300, 200, 100, 0, -100, -200, -300};
    Step();
    for (float x : path) {
        car->body.SetPosition({x, 100, 0});
        Step();
    }
    EXPECT_EQ(listener->events,
              (std::vector<std::string>{"leave " + Id(car) + " followed 0", "enter " + Id(car) + " followed 0",
                                        "leave " + Id(car) + " followed 0"}));
}

TEST_F(EntityDetectorTest, WatchedEntitiesThatAreGoneAreDroppedSilently) {
    TestCar* a = Car({500, 100, 0});
    TestCar* b = Car({600, 100, 0});
    TestCar* c = Car({0, 100, 0});
    // 4242 stands for an id that no entity has. It comes first in the list, so the three real cars
    // are also tested after a removal.
    zrEntityDetector* d = Detector(0, {0, 100, 0}, 40.0f, false, {4242, a->GetId(), b->GetId(), c->GetId()});
    Step();
    // The unknown id is removed at the first step and never reported.
    ASSERT_EQ(d->GetWatched().size(), 3u);
    EXPECT_EQ(listener->events.size(), 3u);
    // Removing the second of three in a step still tests the third in that step.
    listener->events.clear();
    // The first car stays outside and so stays silent; the third goes from inside to x = 700. Its
    // "leave" is the one event expected, and it would be missing if the removal made the loop skip
    // an entry.
    session.registry->Destroy(b);
    c->body.SetPosition({700, 100, 0});
    Step();
    ASSERT_EQ(d->GetWatched().size(), 2u);
    EXPECT_EQ(listener->events, (std::vector<std::string>{"leave " + Id(c) + " followed 0"}));
}

TEST_F(EntityDetectorTest, AFollowingSphereMovesWithItsEntity) {
    TestCar* followed = Car({100, 100, 0});
    TestCar* watched = Car({100, 100, 60});
    // An offset of 60 along the followed car's z axis, turned a quarter about Y: along +x.
    followed->body.SetOrientation(Quaternion::FromAxisAngle(Vector3::UnitY, 3.14159265f / 2.0f));
    // The sphere's centre is the followed position plus the turned offset: (100, 100, 0) + (60, 0,
    // 0) = (160, 100, 0). The watched car at (100, 100, 60) is then about 85 away, well beyond the
    // radius of 20.
    zrEntityDetector* d = Detector(followed->GetId(), {0, 0, 60}, 20.0f, false, {watched->GetId()});
    Step();
    const Vector3 p = d->GetSphere()->GetPosition();
    EXPECT_NEAR(p.x, 160.0f, 0.01f);
    EXPECT_NEAR(p.z, 0.0f, 0.01f);
    EXPECT_EQ(listener->events,
              (std::vector<std::string>{"leave " + Id(watched) + " followed " + Id(followed)}));
    // The followed car turns back: the sphere moves to the watched car.
    followed->body.SetOrientation(Quaternion());
    // Without the turn the centre is (100, 100, 0) + (0, 0, 60), exactly where the watched car
    // stands.
    Step();
    EXPECT_EQ(listener->events.back(), "enter " + Id(watched) + " followed " + Id(followed));
}

TEST_F(EntityDetectorTest, LosingTheFollowedEntity) {
    // Both passes use the same world and listener, so each one destroys its entities and clears
    // the events before the next begins.
    for (bool destroyWhenLost : {false, true}) {
        TestCar* followed = Car({0, 100, 0});
        TestCar* watched = Car({0, 100, 0});
        zrEntityDetector* d = Detector(followed->GetId(), {}, 30.0f, destroyWhenLost, {watched->GetId()});
        // The id is kept because the detector may be destroyed in the second step; after that only
        // a registry lookup can tell, not the pointer.
        const int32_t id = d->GetId();
        Step();
        session.registry->Destroy(followed);
        Step();
        if (destroyWhenLost) {
            EXPECT_EQ(session.registry->FindById(static_cast<uint32_t>(id)), nullptr);
        } else {
            ASSERT_EQ(session.registry->FindById(static_cast<uint32_t>(id)), d);
            // The followed id falls back to 0 while the sphere keeps its last position, so the
            // later event reads "followed 0".
            EXPECT_EQ(d->GetFollowed(), 0);
            EXPECT_EQ(d->GetSphere()->GetPosition(), Vector3(0, 100, 0));
            // It keeps testing where it last was.
            watched->body.SetPosition({500, 100, 0});
            Step();
            EXPECT_EQ(listener->events.back(), "leave " + Id(watched) + " followed 0");
            session.registry->Destroy(d);
        }
        session.registry->Destroy(watched);
        listener->events.clear();
    }
}

TEST_F(EntityDetectorTest, AnswersAndGameReset) {
    zrEntityDetector* d = Detector(0, {1, 2, 3}, 10.0f, false, {});
    zrOrientation o;
    // A rotation other than the identity shows that the answer fills in the position and leaves
    // the rotation as the sender set it.
    o.rotation = Quaternion(0, 1, 0, 0);
    EXPECT_NE(d->HandleMessage(msg::zrOrientation, &o, sizeof(o), 0), 0);
    EXPECT_EQ(o.position, Vector3(1, 2, 3));
    EXPECT_EQ(o.rotation, Quaternion(0, 1, 0, 0));
    zrTargetMessage t;
    // Preset to 5 so that the 0 expected below must have been written by the detector.
    t.maxHealth = 5.0f;
    d->HandleMessage(msg::zrTargetMessage, &t, sizeof(t), 0);
    EXPECT_EQ(t.geometry, d->GetSphere());
    EXPECT_EQ(t.position, Vector3(1, 2, 3));
    EXPECT_EQ(t.health, 1.0f);
    EXPECT_EQ(t.maxHealth, 0.0f);
    PhysicsObject* g = nullptr;
    d->HandleMessage(msg::zrGetGeometry, &g, sizeof(g), 0);
    EXPECT_EQ(g, d->GetSphere());
    EXPECT_EQ(d->GetSphere()->GetRadius(), 10.0f);
    EXPECT_EQ(d->GetSphere()->GetCategoryBits(), 0x10u);
    EXPECT_FALSE(d->GetSphere()->IsEnabled());
    // A handler added to or removed from the class changes this count.
    EXPECT_EQ(zrEntityDetector::ClassMessageMap().Count(), 5);

    const int32_t id = d->GetId();
    uint8_t zero = 0;
    // The reset arrives through the game's channel, not by a direct call, so this also covers the
    // detector's subscription to it.
    game.GetChannel(WorldGame::kResetChannel).Send(msg::zrGameReset, &zero, 1, 0);
    EXPECT_EQ(session.registry->FindById(static_cast<uint32_t>(id)), nullptr);
}

}  // namespace
}  // namespace zr::test
