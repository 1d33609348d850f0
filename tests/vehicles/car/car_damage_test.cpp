// Damage: collisions with a static wall cost what the reported impulses give, kills are told once,
// and the rules of the damage message.
#include <algorithm>
#include <cmath>

#include "tests/vehicles/car/car_fixtures.h"
#include "devices/meshes/mesh_instance.h"
#include "world/physics/physics_joint.h"

namespace zr::test {
namespace {

// A static wall.
class Wall : public Entity {
    ZR_ENTITY_ROOT_CLASS(Wall)
public:
    Wall(PhysicsWorld* world, const Vector3& at, const Vector3& half) : box(half) {
        box.SetOwner(this);
        box.SetCategoryBits(1);
        box.SetCollideBits(~0u);
        box.SetPosition(at);
        box.AddToWorld(world);
    }
    PhysicsBox box;
};

TEST_F(CarFixture, AWallHitCostsWhatTheImpulsesGiveAndAKillIsToldOnce) {
    const CarDescription* description = DemoCar(u"Swift");
    ASSERT_NE(description, nullptr);
    auto* car = new ImpulseCountingCar(&game, description, 0);
    zrCar::Spawn(car, Vector3(), Quaternion::Identity, Vector3(), 0);
    AttachDriver(car);
    Wall wall(&game.physics, Vector3(0.0f, 40.0f, -600.0f), Vector3(5000.0f, 40.0f, 5.0f));
    car->wall = &wall.box;
    auto* first = new KillListener();
    auto* second = new KillListener();
    game.registry.AddToSceneNewId(first);
    game.registry.AddToSceneNewId(second);
    for (KillListener* l : {first, second}) {
        zrEntityIdMessage m;
        m.id = l->GetId();
        car->HandleMessage(msg::zrAddEntityListener.Hash(), &m, sizeof(m), 0);
    }
    for (int i = 0; i < 75; ++i)
        game.Step();
    const float start = car->hitPoints;
    ASSERT_EQ(start, car->maxHitPoints);
    // Full throttle in second gear into the wall, until the first hit is over.
    int32_t step = 0;
    bool hit = false;
    float speedAtHit = 0.0f;
    while (step < 10 * 75) {
        zrCarInput in;
        in.SetThrottle(1.0f);
        in.SetGear(2);
        car->HandleMessage(msg::zrCarInput.Hash(), &in, sizeof(in), 0);
        const float speed = car->GetLinearVelocity().Length();
        game.Step();
        ++step;
        if (!hit && car->wallReports > 0) {
            hit = true;
            speedAtHit = speed;
        }
        if (hit && car->hitPoints < start && step % 75 == 0) break;
        EXPECT_GT(RotationRows::FromQuaternion(car->GetRotation()).Row(1).y, 0.9f) << "step " << step;
    }
    ASSERT_TRUE(hit) << "reports " << car->reports << " at z " << car->GetPosition().z << " hp " << car->hitPoints;
    EXPECT_GT(speedAtHit, 100.0f);
    EXPECT_NEAR(start - car->hitPoints, car->expectedLoss, 1e-3 * start);
    EXPECT_GT(start - car->hitPoints, 0.0f);
    EXPECT_LT(car->GetPosition().y, 40.0f);  // it did not climb the wall
    // Put back 300 units before the wall at 1200 units/s and driven on at full throttle through the
    // player's keys, again and again, until the car is killed.
    SetControlBindings(&keys);
    keys.values[u"ForwardKey"] = 1.0f;
    for (int32_t round = 0; round < 40 && car->hitPoints > 0.1f; ++round) {
        zrRespawnMessage placed;
        placed.position = Vector3(0.0f, 0.0f, -300.0f);
        placed.velocity = Vector3(0.0f, 0.0f, -1200.0f);
        car->HandleMessage(msg::zrRespawnMessage.Hash(), &placed, sizeof(placed), 0);
        for (int i = 0; i < 150 && car->hitPoints > 0.1f; ++i) {
            HumanInput(car);
            game.Step();
        }
    }
    EXPECT_EQ(car->hitPoints, 0.1f) << "at " << car->GetPosition().x << " " << car->GetPosition().y << " "
                                    << car->GetPosition().z << " up " << RotationRows::FromQuaternion(car->GetRotation()).Row(1).y
                                    << " fwd " << RotationRows::FromQuaternion(car->GetRotation()).Row(2).z
                                    << " gear " << car->gear << " ground " << car->IsOnGround() << " awake "
                                    << car->GetBody().IsEnabled();
    EXPECT_NEAR(start - 0.1, std::min(car->expectedLoss, double(start) - 0.1), 1e-3 * start);
    // Further hits at 0.1 tell no one again.
    for (int i = 0; i < 300; ++i) {
        HumanInput(car);
        game.Step();
    }
    EXPECT_EQ(first->count, 1);
    EXPECT_EQ(second->count, 1);
    EXPECT_EQ(first->last.victim, car->GetId());
    EXPECT_EQ(car->hitPoints, 0.1f);
}

TEST_F(CarFixture, DamageRules) {
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    auto* listener = new KillListener();
    game.registry.AddToSceneNewId(listener);
    zrEntityIdMessage add;
    add.id = listener->GetId();
    car->HandleMessage(msg::zrAddEntityListener.Hash(), &add, sizeof(add), 0);
    car->HandleMessage(msg::zrAddEntityListener.Hash(), &add, sizeof(add), 0);
    EXPECT_EQ(car->listenerIds.size(), 1u);  // listed once
    const float max = car->maxHitPoints;
    EXPECT_EQ(max, 500.0f);

    auto hit = [&](float amount, int32_t kind, uint8_t forced = 0, PhysicsObject* part = nullptr,
                   bool ext = false) {
        if (ext) {
            zrExtDamageMessage m;
            m.damage.amount = amount;
            m.damage.kind = kind;
            m.damage.forced = forced;
            m.damage.geometry = part;
            m.damage.source = 77;
            car->HandleMessage(msg::zrExtDamageMessage.Hash(), &m, sizeof(m), 0);
        } else {
            zrDamageMessage m;
            m.amount = amount;
            m.kind = kind;
            m.forced = forced;
            m.geometry = part;
            m.source = 77;
            car->HandleMessage(msg::zrDamageMessage.Hash(), &m, sizeof(m), 0);
        }
    };
    // A collision of scaled amount 10 on a car of mass 1000 would cost 80; the cap is 20 %.
    hit(80.0f, kDamageCollision);  // x 0.125 = 10 -> 1000 / 1000 x 10 x 8 = 80
    EXPECT_FLOAT_EQ(car->hitPoints, max - 80.0f);
    hit(800.0f, kDamageCollision);  // 800 capped to 100
    EXPECT_FLOAT_EQ(car->hitPoints, max - 180.0f);
    // The ext message acts as the plain one; another part than the chassis is ignored.
    hit(10.0f, kDamageBullet, 0, nullptr, true);  // kind 2 scales by 1
    EXPECT_FLOAT_EQ(car->hitPoints, max - 190.0f);
    PhysicsSphere elsewhere(1.0f);
    hit(10.0f, kDamageBullet, 0, &elsewhere);
    EXPECT_FLOAT_EQ(car->hitPoints, max - 190.0f);
    hit(10.0f, kDamageBullet, 0, &car->GetChassisBox());
    EXPECT_FLOAT_EQ(car->hitPoints, max - 200.0f);
    // Invulnerable: only forced damage counts, uncapped.
    car->invulnerable = 1;
    hit(50.0f, kDamageBullet);
    EXPECT_FLOAT_EQ(car->hitPoints, max - 200.0f);
    hit(800.0f, kDamageCollision, 1);  // forced: 800 uncapped
    EXPECT_FLOAT_EQ(car->hitPoints, 0.1f);
    EXPECT_EQ(listener->count, 1);
    EXPECT_EQ(listener->last.killer, 77);
    car->invulnerable = 0;
    hit(60.0f, kDamageBullet);
    EXPECT_EQ(listener->count, 1);  // told once
    // Hit points set above 0.1 again: the next kill is told again.
    car->SetHitPoints(50.0f);
    hit(60.0f, kDamageBullet);
    EXPECT_EQ(listener->count, 2);
    EXPECT_FLOAT_EQ(car->hitPoints, 0.1f);
    // A wreck at 0 (from a snapshot) takes nothing and counts as never on the ground.
    car->SetHitPoints(0.0f);
    hit(60.0f, kDamageBullet, 1);
    EXPECT_EQ(car->hitPoints, 0.0f);
    EXPECT_FALSE(car->HasGroundContact(100.0f));
    // Crash shake by the size of the hit.
    car->SetHitPoints(500.0f);
    car->crashShake = 0.0f;
    hit(5.0f, kDamageBullet);
    EXPECT_EQ(car->crashShake, 0.0f);
    hit(30.0f, kDamageBullet);
    EXPECT_EQ(car->crashShake, 0.5f);
    hit(120.0f, kDamageBullet);
    EXPECT_EQ(car->crashShake, 4.0f);
    // A non-finite amount is ignored.
    const float before = car->hitPoints;
    hit(std::nanf(""), kDamageBullet);
    EXPECT_EQ(car->hitPoints, before);
    // Delisting.
    car->HandleMessage(msg::zrDelEntityListener.Hash(), &add, sizeof(add), 0);
    EXPECT_TRUE(car->listenerIds.empty());
}

TEST_F(CarFixture, DamagePartsSwingAndFallOff) {
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    std::vector<MeshInstanceEntry> nodes(4);
    nodes[0].name = u"Damage_Door_Left";
    nodes[0].position = Vector3(-8.0f, 4.0f, 0.0f);
    nodes[0].groupBounds.halfExtents = Vector3(0.5f, 3.0f, 5.0f);
    nodes[1].name = u"DAMAGE_HOOD";
    nodes[1].position = Vector3(0.0f, 6.0f, -15.0f);
    nodes[2].name = u"WHEEL_1";
    nodes[3].name = u"Body";
    car->SetUpDamageParts(nodes);
    const auto& parts = car->GetDamageParts();
    ASSERT_EQ(parts.size(), 2u);
    zrCar::DamageObject& door = *parts[0];
    zrCar::DamageObject& panel = *parts[1];
    EXPECT_TRUE(door.isDoor);
    EXPECT_EQ(door.hitPoints, 2.0f);
    EXPECT_EQ(door.lowerLimit, -1.5707964f);  // x < 0
    EXPECT_EQ(door.upperLimit, 0.0f);
    ASSERT_NE(door.box, nullptr);
    EXPECT_FALSE(panel.isDoor);
    EXPECT_EQ(panel.hitPoints, 0.5f);
    EXPECT_EQ(panel.upperLimit, 1.5707964f);  // -z > 0
    // A door hitting its stop at 20 rad/s loses 4 hit points and comes loose.
    door.angle = door.lowerLimit + 0.01f;
    door.angularVelocity = -20.0f;
    door.Move(0.01f, Vector3());
    EXPECT_EQ(door.angle, door.lowerLimit);
    EXPECT_LE(door.hitPoints, 0.0f);
    EXPECT_NEAR(door.hitPoints, 2.0f - 0.01f * 19.9f * 19.9f, 0.2f);
    // Loose: it falls.
    const Vector3 p = door.position;
    door.Move(0.1f, Vector3());
    EXPECT_LT(door.position.y, p.y);
}

TEST_F(CarFixture, DamagePartsAndDoorBoxesRideWithTheBodyAndLooseOnesFallFromThere) {
    // A car well away from the world's origin: its parts go where its body is, not to the origin
    // (where the ground's contacts would knock a door loose within a few steps).
    const Vector3 start(300.0f, 0.0f, 200.0f);
    zrCar* car = MakeCar(u"Swift", start);
    ASSERT_NE(car, nullptr);
    for (int i = 0; i < 20; ++i)
        game.Step();
    std::vector<MeshInstanceEntry> nodes(2);
    nodes[0].name = u"DAMAGE_DOOR_L";
    nodes[0].position = Vector3(-8.0f, 4.0f, 0.0f);
    nodes[0].groupBounds.halfExtents = Vector3(0.5f, 2.0f, 5.0f);
    nodes[1].name = u"DAMAGE_SPOILER";
    nodes[1].position = Vector3(0.0f, 5.0f, 18.0f);
    car->SetUpDamageParts(nodes);
    const auto& parts = car->GetDamageParts();
    ASSERT_EQ(parts.size(), 2u);
    zrCar::DamageObject& door = *parts[0];
    zrCar::DamageObject& spoiler = *parts[1];
    auto expectOnTheBody = [&](const zrCar::DamageObject& part, const Vector3& node) {
        const Vector3 expected = Vector3::TransformPoint(node, car->GetBodyMatrix(true));
        EXPECT_LT((part.position - expected).Length(), 1.0f)
            << part.position.x << " " << part.position.y << " " << part.position.z;
    };
    for (int i = 0; i < 5; ++i) {
        game.Step();
        expectOnTheBody(door, nodes[0].position);
        expectOnTheBody(spoiler, nodes[1].position);
        ASSERT_NE(door.box, nullptr);
        EXPECT_LT((door.box->GetPosition() - door.position).Length(), 1e-3f) << "the door's box rides with it";
    }
    EXPECT_EQ(door.hitPoints, 2.0f) << "no ground contact knocked the door";
    // The car is moved: the parts follow.
    car->PlaceAt(start + Vector3(100.0f, 0.0f, -50.0f), Quaternion::FromAxisAngle(Vector3::UnitY, 1.0f));
    game.Step();
    expectOnTheBody(door, nodes[0].position);
    expectOnTheBody(spoiler, nodes[1].position);
    // A part that comes loose falls from where it was.
    const Vector3 at = spoiler.position;
    spoiler.hitPoints = 0.0f;
    car->GetBody().Enable();
    for (int i = 0; i < 10; ++i)
        game.Step();
    EXPECT_LT(spoiler.position.y, at.y);
    EXPECT_LT(Vector3(spoiler.position.x - at.x, 0.0f, spoiler.position.z - at.z).Length(), 5.0f);
}

}  // namespace
}  // namespace zr::test
