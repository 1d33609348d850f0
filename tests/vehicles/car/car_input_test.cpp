// Input records from the keys, their application, snapshots and the client rule; specials; player
// and driver; turrets, weapons and projectiles.
#include <cmath>
#include <functional>

#include "devices/meshes/mesh_instance.h"
#include "tests/vehicles/car/car_fixtures.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/weapons/projectiles.h"
#include "vehicles/weapons/turret.h"
#include "vehicles/weapons/weapon_mount.h"

namespace zr::test {
namespace {

TEST_F(CarFixture, KeysBecomeRecordsThatAreSentOnlyWhenTheyChange) {
    SetControlBindings(&keys);
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    car->npcCar = 0;  // a player's car hands its records to its driver
    game.session.client = true;
    for (int i = 0; i < 30; ++i)
        game.Step();
    keys.values[u"HornKey"] = 1.0f;
    for (int i = 0; i < 5; ++i)
        HumanInput(car);
    EXPECT_TRUE(car->GetHornAddOn()->on);
    keys.values[u"HornKey"] = 0.0f;
    HumanInput(car);
    EXPECT_FALSE(car->GetHornAddOn()->on);
    size_t toServer = 0;
    for (const auto& s : game.session.sent)
        if (s.toServer) ++toServer;
    EXPECT_EQ(toServer, 2u);  // down and up, nothing while held
    EXPECT_EQ(drivers[0]->inputs, 2);
    // Without bindings the record is neutral; a halted session reads nothing.
    SetControlBindings(nullptr);
    keys.values[u"ForwardKey"] = 1.0f;
    HumanInput(car);
    EXPECT_EQ(car->throttle, 0.0f);
    SetControlBindings(&keys);
    game.session.halt = 1;
    HumanInput(car);
    EXPECT_EQ(car->throttle, 0.0f);
    game.session.halt = 0;
    HumanInput(car);
    EXPECT_EQ(car->throttle, 1.0f);
    EXPECT_EQ(car->gear, 1);
}

TEST_F(CarFixture, ApplyingRecordsClampsTheGearAndNeedsAnEnabledDriver) {
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    zrCarInput in;
    in.SetGear(7);  // above the five forward gears
    in.SetSteering(-1.0f);
    in.SetInputType(0);
    car->HandleMessage(msg::zrCarInput.Hash(), &in, sizeof(in), 0);
    EXPECT_EQ(car->gear, 5);
    EXPECT_FLOAT_EQ(car->steering, -1.0f);
    EXPECT_EQ(car->directSteering, 0);
    drivers[0]->Disable();
    in.SetGear(2);
    car->HandleMessage(msg::zrCarInput.Hash(), &in, sizeof(in), 0);
    EXPECT_EQ(car->gear, 5);
    // A disabled driver keeps the car frozen whatever its controls.
    in.SetThrottle(1.0f);
    car->HandleMessage(msg::zrCarInput.Hash(), &in, sizeof(in), 0);
    for (int i = 0; i < 10; ++i)
        game.Step();
    EXPECT_FALSE(car->GetBody().IsEnabled());
    // Input not accepted: ignored.
    car->inputAccepted = 0;
    drivers[0]->Enable();
    in.SetGear(1);
    car->HandleMessage(msg::zrCarInput.Hash(), &in, sizeof(in), 0);
    EXPECT_EQ(car->gear, 5);
}

TEST_F(CarFixture, SnapshotsAndTheJumpOfTwoHundredUnits) {
    zrCar* server = MakeCar(u"Swift", Vector3(0, 0, 0));
    zrCar* client = MakeCar(u"Swift", Vector3(100, 0, 0));
    ASSERT_TRUE(server && client);
    server->GetBody().SetLinearVelocity(Vector3(0, 0, -300));
    zrCarData data = server->BuildState();
    EXPECT_EQ(data.hitPoints, 255);
    // Within 200 units: blended over the following steps.
    game.session.client = true;
    const Vector3 before = client->GetPosition();
    client->HandleMessage(msg::zrCarData.Hash(), &data, sizeof(data), 0);
    EXPECT_EQ(client->GetPosition(), before);
    EXPECT_NEAR(client->positionError.x, -100.0f, 0.01f);
    game.Step();
    EXPECT_LT(client->GetPosition().x, before.x);
    // Farther than 200 units: the car jumps at once.
    server->GetBody().SetPosition(Vector3(0, 0, -1000));
    data = server->BuildState();
    client->HandleMessage(msg::zrCarData.Hash(), &data, sizeof(data), 0);
    EXPECT_NEAR(client->GetPosition().z, -1000.0f, 0.01f);
    EXPECT_EQ(client->positionError, Vector3());
    // Hit points byte 0 wrecks the car there; a non-finite record is dropped.
    data.hitPoints = 0;
    client->HandleMessage(msg::zrCarData.Hash(), &data, sizeof(data), 0);
    EXPECT_EQ(client->hitPoints, 0.0f);
    data.position[0] = std::nanf("");
    client->HandleMessage(msg::zrCarData.Hash(), &data, sizeof(data), 0);
    EXPECT_NEAR(client->GetPosition().z, -1000.0f, 0.01f);
    // The client rule: relayed input is not applied to the local player's own car.
    game.session.localCar = client->GetId();
    zrServerCarInput relay;
    relay.input.SetThrottle(1.0f);
    client->HandleMessage(msg::zrServerCarInput.Hash(), &relay, sizeof(relay), 0);
    EXPECT_EQ(client->throttle, 0.0f);
    server->HandleMessage(msg::zrServerCarInput.Hash(), &relay, sizeof(relay), 0);
    EXPECT_EQ(server->throttle, 1.0f);
    // The server relays applied records and sends states every 0.1 s.
    game.session.client = false;
    game.session.server = true;
    game.session.sent.clear();
    zrCarInput in;
    in.SetThrottle(0.5f);
    server->npcCar = 0;
    server->HandleMessage(msg::zrCarInput.Hash(), &in, sizeof(in), 0);
    ASSERT_FALSE(game.session.sent.empty());
    EXPECT_EQ(game.session.sent[0].messageId, msg::zrServerCarInput.Hash());
    game.session.sent.clear();
    for (int i = 0; i < 75; ++i)
        game.Step();
    int states = 0;
    for (const auto& s : game.session.sent)
        if (s.messageId == msg::zrCarData.Hash() && s.destination == server->GetId()) ++states;
    EXPECT_GE(states, 9);
    EXPECT_LE(states, 11);
}

TEST_F(CarFixture, TheTimeWithoutAStateMessageGrowsOnlyOnAClient) {
    zrCar* car = MakeCar(u"Swift", Vector3(0, 0, 0));
    ASSERT_NE(car, nullptr);
    car->GetBody().SetLinearVelocity(Vector3(0, 0, -20));
    // Single player and server: the car is its own truth.
    for (bool server : {false, true}) {
        game.session.server = server;
        for (int i = 0; i < 10; ++i)
            game.Step();
        EXPECT_EQ(car->timeWithoutUpdate, 0.0f) << server;
    }
    game.session.server = false;
    game.session.client = true;
    for (int i = 0; i < 10; ++i)
        game.Step();
    EXPECT_GT(car->timeWithoutUpdate, 0.0f);
    zrCarData data = car->BuildState();
    car->HandleMessage(msg::zrCarData.Hash(), &data, sizeof(data), 0);
    EXPECT_EQ(car->timeWithoutUpdate, 0.0f);
    // A record that is dropped is no update.
    game.Step();
    const float stale = car->timeWithoutUpdate;
    EXPECT_GT(stale, 0.0f);
    data.speed = std::nanf("");
    car->HandleMessage(msg::zrCarData.Hash(), &data, sizeof(data), 0);
    EXPECT_EQ(car->timeWithoutUpdate, stale);
}

TEST_F(CarFixture, HornCopLightsAndBoost) {
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(car->GetHornAddOn()->IsA(zrCarHorn::ClassTypeId().Hash()));
    zrCarCop cop(u"Horn.wav");
    cop.Use(true);
    EXPECT_TRUE(cop.on);
    cop.Use(false);
    EXPECT_TRUE(cop.on);
    cop.Use(true);
    EXPECT_FALSE(cop.on);
    CarBoost* boost = car->GetBoost();
    ASSERT_NE(boost, nullptr);
    boost->amount = 0.005f;
    boost->SetActive(true);
    EXPECT_FALSE(boost->active);
    boost->amount = 0.5f;
    boost->SetActive(true);
    EXPECT_TRUE(boost->active);
    for (int i = 0; i < 75 * 20 && boost->active; ++i)
        boost->Update(1.0f / 75.0f);
    EXPECT_FALSE(boost->active);
    EXPECT_EQ(boost->amount, 0.0f);
    boost->AddBoost(5.0f);
    EXPECT_EQ(boost->amount, car->setup.nitroCapacity);
}

// The car keeps its driver lookups only while nothing they depend on changed: each change below
// shows at the next call (a stale lookup would give a destroyed or replaced driver).
TEST_F(CarFixture, TheCarsDriverFollowsItsPlayerTheDriverIdAndTheRegistry) {
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    zrPlayer* player = players[0];
    TestDriver* first = drivers[0];
    auto* second = new TestDriver(&game);
    game.registry.AddToSceneNewId(second);
    auto* otherPlayer = new zrPlayer();
    game.registry.AddToSceneNewId(otherPlayer);
    otherPlayer->driverId = second->GetId();
    const int32_t firstId = first->GetId();
    zrDriver* replacement = nullptr;
    struct Step {
        const char* what;
        std::function<void()> change;
        std::function<zrDriver*()> expected;
    };
    const Step steps[] = {
        {"seated", [] {}, [&] { return first; }},
        {"the player's driver id names another driver", [&] { player->driverId = second->GetId(); },
         [&] { return second; }},
        {"no driver id", [&] { player->driverId = 0; }, [] { return nullptr; }},
        {"back to the first", [&] { player->driverId = firstId; }, [&] { return first; }},
        {"the driver is destroyed", [&] { game.registry.Destroy(first); }, [] { return nullptr; }},
        {"another driver takes its id",
         [&] {
             replacement = new TestDriver(&game);
             game.registry.Register(replacement, static_cast<uint32_t>(firstId));
         },
         [&] { return replacement; }},
        {"an entity that is no driver takes its id",
         [&] {
             game.registry.Destroy(replacement);
             game.registry.Register(new KillListener(), static_cast<uint32_t>(firstId));
         },
         [] { return nullptr; }},
        {"the car gets another player", [&] { car->SetPlayerId(otherPlayer->GetId()); }, [&] { return second; }},
        {"that player is destroyed", [&] { game.registry.Destroy(otherPlayer); }, [] { return nullptr; }},
        {"the car leaves the registry",
         [&] {
             car->SetPlayerId(player->GetId());
             player->driverId = second->GetId();
             game.registry.RemoveFromScene(car);
         },
         [] { return nullptr; }},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(car->GetDriver(), step.expected()) << step.what;
        EXPECT_EQ(car->GetDriver(), step.expected()) << step.what << " (asked again)";
    }
    delete car;
}

TEST_F(CarFixture, PlayersPassQuestionsOnAndTellKills) {
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    zrPlayer* player = players[0];
    EXPECT_NEAR(player->GetPosition().y, car->GetPosition().y, 1e-4f);
    auto* lone = new zrPlayer();
    game.registry.AddToSceneNewId(lone);
    zrOrientation o;
    EXPECT_EQ(lone->HandleMessage(msg::zrOrientation.Hash(), &o, sizeof(o), 0), 0);
    EXPECT_EQ(lone->GetPosition(), Vector3());
    auto* listener = new KillListener();
    game.registry.AddToSceneNewId(listener);
    zrEntityIdMessage add;
    add.id = listener->GetId();
    player->HandleMessage(msg::zrAddEntityListener.Hash(), &add, sizeof(add), 0);
    player->HandleMessage(msg::zrAddEntityListener.Hash(), &add, sizeof(add), 0);
    zrEntityKilled k;
    k.victim = car->GetId();
    player->HandleMessage(msg::zrEntityKilled.Hash(), &k, sizeof(k), 0);
    EXPECT_EQ(listener->count, 2);  // listed twice, told twice
    k.victim = 12345;
    player->HandleMessage(msg::zrEntityKilled.Hash(), &k, sizeof(k), 0);
    EXPECT_EQ(listener->count, 2);
    EXPECT_EQ(drivers[0]->GetVehicle(), car);
    // Checkpoints reach the driver.
    zrEntityIdMessage cp;
    cp.id = 99;
    car->HandleMessage(msg::zrAddCheckpoint.Hash(), &cp, sizeof(cp), 0);
    car->HandleMessage(msg::zrDelCheckpoint.Hash(), &cp, sizeof(cp), 0);
    EXPECT_EQ(drivers[0]->added, 1);
    EXPECT_EQ(drivers[0]->removed, 1);
    zrGetCheckpoint count;
    car->HandleMessage(msg::zrGetCheckpoint.Hash(), &count, sizeof(count), 0);
    EXPECT_EQ(count.count, 1);
    // A game reset removes players, drivers and cars.
    uint8_t reset = 0;
    game.registry.Broadcast(msg::zrGameReset.Hash(), &reset, 1, 0);
    game.registry.FlushDeletions();
    EXPECT_EQ(game.registry.Count(), 1u);  // the listener
}

TEST(StepAngleTest, LimitsAndTheShortWayThroughPi) {
    EXPECT_FLOAT_EQ(StepAngle(1.0f, 0.0f, 0.1f), 0.1f);
    EXPECT_NEAR(StepAngle(-3.0f, 3.0f, 1.0f), -3.0f, 1e-5f);  // through pi, 0.28 rad
    EXPECT_NEAR(StepAngle(-3.0f, 3.0f, 0.1f), 3.1f, 1e-5f);
}

TEST_F(CarFixture, MountingTurretsAndFiring) {
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    std::vector<MeshInstanceEntry> model = ModelParts({
        {u"Gun", u"ENTITY zrTurret\rLIMITX 30\rMINX -90\rMAXX 90\rWEAPONID 1\rWEAPON zrChainGun\rBPS 10\r"},
        {u"Rack", u"ENTITY zrTurret\rWEAPONID 2\rWEAPON zrRocketLauncher\rPARENT Gun\r"},
        {u"Odd", u"ENTITY zrTurret\rWEAPON zrLaser\r"},
        {u"Plate", u""},
    });
    std::vector<zrTurret*> turrets;
    LogCapture log{3};
    MountWeapons(&game, model, turrets, car, u"");
    ASSERT_EQ(turrets.size(), 3u);
    EXPECT_TRUE(log.Contains("Invalid weapon zrLaser"));
    EXPECT_EQ(turrets[2]->weaponId, 0);
    EXPECT_NEAR(turrets[0]->minYaw, -30.0f * 0.017453293f, 1e-6f);
    EXPECT_NEAR(turrets[0]->maxYaw, 30.0f * 0.017453293f, 1e-6f);
    EXPECT_EQ(turrets[1]->minYaw, 0.0f);
    // A second model's part of the same name joins the first turret.
    std::vector<MeshInstanceEntry> second(1);
    second[0].name = u"GUN";
    second[0].text = u"ENTITY zrTurret\rWEAPON zrBombLauncher\r";
    MountWeapons(&game, second, turrets, car, u"");
    EXPECT_EQ(turrets.size(), 3u);
    EXPECT_EQ(turrets[0]->parts.size(), 2u);
    LinkTurretParents(&game, turrets, car);
    EXPECT_EQ(turrets[1]->parent, turrets[0]);
    car->AdoptTurrets(turrets);
    // Masks: 2 reaches the rack only, 0 every turret.
    zrTurretAim aim;
    aim.direction = Vector3(1, 0, 0);
    aim.mask = 2;
    for (zrTurret* t : turrets)
        t->HandleMessage(msg::zrTurretAim.Hash(), &aim, sizeof(aim), 0);
    EXPECT_EQ(turrets[1]->aimDirection, Vector3(1, 0, 0));
    EXPECT_EQ(turrets[0]->aimDirection, Vector3(0, 0, 1));
    // A turret facing a target at 90 degrees stops at its 30 degree limit.
    turrets[0]->yawSpeed = 1000.0f;
    turrets[0]->aimDirection = Vector3(1, 0, 0);
    float dt = 1.0f / 75.0f;
    turrets[0]->HandleMessage(msg::zrFinalUpdate.Hash(), &dt, sizeof(dt), 0);
    EXPECT_NEAR(std::fabs(turrets[0]->yaw), 30.0f * 0.017453293f, 1e-4f);
    // The chain gun fires 10 bullets a second when ordered every step.
    auto* gun = static_cast<zrChainGun*>(game.registry.FindById(turrets[0]->weaponId));
    ASSERT_NE(gun, nullptr);
    for (int i = 0; i < 75; ++i) {
        zrTurretFire fire;
        fire.mask = 1;
        car->HandleMessage(msg::zrTurretFire.Hash(), &fire, sizeof(fire), 0);
        game.Step(dt);
    }
    EXPECT_GE(gun->bulletsFired, 10);
    EXPECT_LE(gun->bulletsFired, 11);
    // A gun without a rate logs and does not fire.
    gun->bps = 0.0f;
    const int32_t fired = gun->bulletsFired;
    zrTurretFire fire;
    gun->HandleMessage(msg::zrTurretFire.Hash(), &fire, sizeof(fire), 0);
    gun->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    EXPECT_EQ(gun->bulletsFired, fired);
    EXPECT_TRUE(log.Contains("BPS"));
    // Bullets leave after two seconds and wait in the pool.
    for (int i = 0; i < 160; ++i)
        game.Step(dt);
    EXPECT_GE(FreeBulletCount(), 10u);
}

TEST_F(CarFixture, TurretParentsThatWouldLoopAreNotLinked) {
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    // Two turrets that name each other, and two that share the name they both give as PARENT:
    // the link that would close each loop is refused, so each pair has a root that enters the
    // scene and hands it on once.
    std::vector<MeshInstanceEntry> model = ModelParts({
        {u"A", u"ENTITY zrTurret\rPARENT B\r"},
        {u"B", u"ENTITY zrTurret\rPARENT A\r"},
        {u"N", u"ENTITY zrTurret\rPARENT N\r"},
        {u"N", u"ENTITY zrTurret\rPARENT N\r"},
    });
    std::vector<zrTurret*> turrets;
    LogCapture log{3};
    MountWeapons(&game, model, turrets, car, u"");
    ASSERT_EQ(turrets.size(), 4u);
    LinkTurretParents(&game, turrets, car);
    EXPECT_EQ(turrets[0]->parent, turrets[1]);   // A on B
    EXPECT_EQ(turrets[1]->parent, car);          // B on A refused: B stays a root
    EXPECT_EQ(turrets[2]->parent, turrets[3]);   // the first N on the second
    EXPECT_EQ(turrets[3]->parent, car);          // the second N on the first refused
    EXPECT_TRUE(log.Contains("Turret B: PARENT A would make a loop"));
    EXPECT_TRUE(log.Contains("Turret N: PARENT N would make a loop"));
    EXPECT_EQ(turrets[1]->children.size(), 1u);
    EXPECT_EQ(turrets[3]->children.size(), 1u);
    EXPECT_TRUE(turrets[0]->children.empty());
    EXPECT_TRUE(turrets[2]->children.empty());
    car->AdoptTurrets(turrets);
}

TEST_F(CarFixture, ProjectilesHitAndReturnToTheirPools) {
    zrCar* target = MakeCar(u"Hauler", Vector3(0, 0, -200));
    zrCar* shooter = MakeCar(u"Swift", Vector3(0, 0, 0));
    ASSERT_TRUE(target && shooter);
    for (int i = 0; i < 30; ++i)
        game.Step();
    // A bullet flies along its path each step and hits the car ahead (not its shooter).
    const float start = target->hitPoints;
    zrNewBullet* bullet = CreateBullet(&game, shooter->GetPosition() + Vector3(0, 5, 0), Vector3(0, 0, -1), 0.0f,
                                       shooter->GetId(), BulletRecord());
    game.registry.AddToSceneNewId(bullet);
    for (int i = 0; i < 30; ++i)
        game.Step();
    EXPECT_LT(target->hitPoints, start);
    EXPECT_FALSE(bullet->inScene);
    const size_t freeBullets = FreeBulletCount();
    zrNewBullet* again = CreateBullet(&game, Vector3(), Vector3(0, 0, 1), 0.0f, 0, BulletRecord());
    EXPECT_EQ(again, bullet);  // taken from the pool
    EXPECT_EQ(FreeBulletCount(), freeBullets - 1);
    delete again;
    // A rocket copies its launcher's parameters; it hits and leaves no explosion on a damageable car.
    auto* launcher = new zrRocketLauncher(&game, shooter);
    launcher->parameters.baseDamage = 40.0f;
    game.registry.AddToSceneNewId(launcher);
    zrNewRocket* rocket = CreateRocket(&game, shooter->GetPosition() + Vector3(0, 5, -30), Quaternion::Identity, 0.0f,
                                       Vector3(0, 0, -1), target->GetId(), shooter->GetId(), 10.0f, launcher->GetId());
    ASSERT_NE(rocket, nullptr);
    EXPECT_EQ(rocket->parameters.baseDamage, 40.0f);
    launcher->parameters.baseDamage = 1.0f;
    EXPECT_EQ(rocket->parameters.baseDamage, 40.0f);
    EXPECT_EQ(CreateRocket(&game, Vector3(), Quaternion::Identity, 0, Vector3(), 0, 0, 1, 424242), nullptr);
    game.registry.AddToSceneNewId(rocket);
    const float beforeRocket = target->hitPoints;
    for (int i = 0; i < 75 && rocket->inScene; ++i)
        game.Step();
    EXPECT_FALSE(rocket->inScene);
    EXPECT_LT(target->hitPoints, beforeRocket);
    // A bomb falls and explodes on the ground after its fuse or on contact.
    zrBomb* bomb = CreateBomb(&game, Vector3(500, 50, 0), Quaternion::Identity, Vector3(), shooter->GetId(), 10.0f);
    game.registry.AddToSceneNewId(bomb);
    for (int i = 0; i < 150 && bomb->inScene; ++i)
        game.Step();
    EXPECT_FALSE(bomb->inScene);
    EXPECT_GE(FreeBombCount(), 1u);
}

}  // namespace
}  // namespace zr::test
