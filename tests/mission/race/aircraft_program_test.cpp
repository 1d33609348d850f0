// The aircraft missions in a running program without devices, on a copy of the built run data:
// AirDemo, PlaneDemo and BoatDemo spawn the helicopter, the airplane and the boat in node order,
// and the human driver hands the player one of them, which the game's camera follows. Held keys
// (the bindings double) move the player's vehicle as the flight steps say, recomputed here step by
// step, within 0.5 % after two seconds (the boat, which stays on its pond, after one and a half). In AirDemo, damage sent in kills the helicopter once: each
// listener hears of it once, it crashes for ten seconds and is finished. The zrgame program itself
// runs AirDemo headless and lists the aircraft and the spawners under their own names; the three
// missions read and save byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "game/camera/entity_camera.h"
#include "mission/nodes/actors/characters_subsystem.h"
#include "mission/nodes/entities/entity_spawners.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "tests/mission/race/race_program.h"
#include "tests/support/test_support.h"
#include "tests/vehicles/car/car_fixtures.h"
#include "vehicles/aircraft/airplane.h"
#include "vehicles/aircraft/chopper.h"
#include "vehicles/aircraft/ship.h"

namespace zr::test {
namespace {

constexpr float kStep = kGameStepSeconds;

Quaternion Pre(const Vector3& axis, float angle, const Quaternion& q) {
    return Quaternion::FromAxisAngle(axis, angle) * q;
}

// The motion a vehicle's steps give, as this test computes it from the flight rules.
struct Motion {
    Vector3 position;
    Quaternion rotation;
    Vector3 velocity;
    float a = 0.0f, b = 0.0f, c = 0.0f;  // smoothed inputs (airplane: pitch, roll, yaw; ship: steer)
};

// The helicopter with Forward, Left, keypad 1 and the mouse moving (dx, dy) every input step.
void ChopperStep(Motion& m, float dx, float dy) {
    const float turn = ClampFloat(0.1f * 0.255025f * dx, -5.0f, 5.0f);
    float pitch = ClampFloat(0.1f * -0.255025f * dy, -5.0f, 5.0f);
    const Quaternion before = m.rotation;
    const float back = RotationRows::FromQuaternion(before).Row(2).y;
    if ((back < -0.707f && pitch > 0.0f) || (back > 0.707f && pitch < 0.0f)) pitch = 0.0f;
    m.rotation = m.rotation * Quaternion::FromAxisAngle(Vector3::UnitY, 0.1f * turn);
    m.rotation = Pre(Vector3::UnitX, 0.1f * pitch, m.rotation);
    m.rotation.Normalize();
    m.velocity.x += 0.05f * (500.0f * 1.0f - m.velocity.x);
    m.velocity.y += 0.05f * (400.0f * 1.0f - m.velocity.y);
    m.velocity.z += 0.0025f * (1600.0f * -1.0f - m.velocity.z);
    m.position += before.Rotate(m.velocity) * kStep;
}

// The airplane with the key 5 (half throttle), Forward (pitch -1) and the full stop (yaw +1).
void AirplaneStep(Motion& m) {
    const float k = ClampFloat(5.0f * kStep, 0.0f, 1.0f);
    m.a += k * (-1.0f - m.a);
    m.b += k * (0.0f - m.b);
    m.c += k * (1.0f - m.c);
    m.velocity = LerpVector3(m.velocity, Vector3(0.0f, 0.0f, -2500.0f * 0.5f), 0.5f * kStep);
    m.rotation = Pre(Vector3::UnitX, kStep * m.a, m.rotation);
    m.rotation = Pre(Vector3::UnitZ, 2.5f * kStep * m.b, m.rotation);
    m.rotation = Pre(Vector3::UnitY, 0.5f * kStep * m.c, m.rotation);
    m.rotation.Normalize();
    m.position += m.rotation.Rotate(m.velocity) * kStep;
}

// The boat with Forward (throttle 1) and Right (steer 1).
void ShipStep(Motion& m) {
    m.velocity = LerpVector3(m.velocity, Vector3(0.0f, 0.0f, -250.0f), ClampFloat(0.5f * kStep, 0.0f, 1.0f));
    m.a += ClampFloat(kStep, 0.0f, 1.0f) * (1.0f - m.a);
    m.rotation = Pre(Vector3::UnitY, (m.velocity.Length() * 0.0008f + 0.1f) * m.a * kStep, m.rotation);
    m.rotation.Normalize();
    m.position += m.rotation.Rotate(m.velocity) * kStep;
}

struct AirCase {
    const char* mission;
    const char* playerClass;
    // Frames of 20 ms with the keys held.
    int32_t frames;
};

class AircraftProgramTest : public ::testing::TestWithParam<AirCase> {
protected:
    AircraftProgramTest() {
        CopyRunData(dir.Path());
        SetControlBindings(&keys);
    }
    ~AircraftProgramTest() override { SetControlBindings(nullptr); }

    // Runs frames until the mission's aircraft are there (at most ten seconds).
    void Start(RaceProgram& program, const std::string& mission) {
        program.Run("CREATESPGAME " + mission);
        for (int32_t i = 0; i < 500 && (!program.Game() || program.All<zrShip>().empty()); ++i)
            program.Frame();
        ASSERT_NE(program.Game(), nullptr);
    }

    TempDir dir;
    TestBindings keys;
    LogCapture log{3};
};

TEST_P(AircraftProgramTest, TheMissionSpawnsTheAircraftAndTheHeldKeysFlyThePlayersVehicle) {
    const AirCase& c = GetParam();
    RaceProgram program(dir.Path());
    Start(program, c.mission);
    ASSERT_NE(program.Game(), nullptr);
    EXPECT_FALSE(log.Contains("Unknown ClassID")) << ::testing::PrintToString(log.Lines());
    EXPECT_FALSE(log.Contains("nothing is spawned")) << ::testing::PrintToString(log.Lines());
    const std::vector<zrChopper*> choppers = program.All<zrChopper>();
    const std::vector<zrAirplane*> planes = program.All<zrAirplane>();
    const std::vector<zrShip*> ships = program.All<zrShip>();
    ASSERT_EQ(choppers.size(), 1u);
    ASSERT_EQ(planes.size(), 1u);
    ASSERT_EQ(ships.size(), 1u);
    // In node order: the helicopter, the airplane, the boat.
    EXPECT_LT(choppers[0]->GetId(), planes[0]->GetId());
    EXPECT_LT(planes[0]->GetId(), ships[0]->GetId());
    EXPECT_EQ(choppers[0]->GetPosition(), Vector3(-840.0f, 150.0f, -1000.0f));
    EXPECT_EQ(ships[0]->health, 500.0f);

    Entity* player = nullptr;
    for (Entity* e : {static_cast<Entity*>(choppers[0]), static_cast<Entity*>(planes[0]), static_cast<Entity*>(ships[0])})
        if (ToUtf8(e->GetTypeName()) == c.playerClass) player = e;
    ASSERT_NE(player, nullptr);
    zrEntityCamera* camera = program.Game()->GetEntityCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->target, player->GetId()) << "the camera follows the player's vehicle";

    // The keys, held from now on; the motion recomputed from the vehicle's place.
    auto* counter = new StepCounter;
    program.Game()->GetRegistry()->AddToSceneNewId(counter);
    Motion m;
    keys.values[u"ForwardKey"] = 1.0f;
    const float dx = 2.0f, dy = -1.0f;
    if (auto* chopper = dynamic_cast<zrChopper*>(player)) {
        keys.values[u"LeftKey"] = 1.0f;
        keys.heldCodes[kKeyPad1] = 1;
        keys.mouse = Vector2(dx, dy);
        m.position = chopper->GetPosition();
        m.rotation = chopper->GetBodyRotation();
    } else if (auto* plane = dynamic_cast<zrAirplane*>(player)) {
        keys.heldCodes[2 + 4] = 1;  // the key 5
        keys.heldCodes[kKeyPeriod] = 1;
        m.position = plane->GetPosition();
        m.rotation = plane->GetRotation();
    } else if (auto* ship = dynamic_cast<zrShip*>(player)) {
        keys.values[u"RightKey"] = 1.0f;
        keys.pressedCodes[2] = keys.pressedCodes[3] = keys.pressedCodes[4] = 1;  // the keys 1 to 3
        m.position = ship->GetPosition();
        m.rotation = ship->GetRotation();
    }
    const Vector3 start = m.position;
    int32_t counted = 0;
    for (int32_t frame = 0; frame < c.frames; ++frame) {
        program.Frame();
        for (; counted < counter->steps; ++counted) {
            if (dynamic_cast<zrChopper*>(player)) ChopperStep(m, dx, dy);
            if (dynamic_cast<zrAirplane*>(player)) AirplaneStep(m);
            if (dynamic_cast<zrShip*>(player)) ShipStep(m);
        }
    }
    EXPECT_GE(counted, c.frames * 145 / 100) << "a step every 1/75 s of the frames' time";
    Vector3 actual;
    if (auto* chopper = dynamic_cast<zrChopper*>(player)) actual = chopper->GetPosition();
    if (auto* plane = dynamic_cast<zrAirplane*>(player)) actual = plane->GetPosition();
    if (auto* ship = dynamic_cast<zrShip*>(player)) {
        actual = ship->GetPosition();
        EXPECT_EQ(ship->weaponMask, 4) << "the keys 1 to 3: the last one wins";
    }
    const float travelled = (m.position - start).Length();
    EXPECT_GT(travelled, 10.0f);
    EXPECT_LE((actual - m.position).Length(), 0.005f * travelled)
        << "expected " << m.position.x << " " << m.position.y << " " << m.position.z << ", got " << actual.x << " "
        << actual.y << " " << actual.z;
    // The vehicles the player does not fly stay where they were spawned.
    if (player != ships[0]) EXPECT_EQ(ships[0]->GetPosition(), Vector3(-500.0f, 2.0f, 200.0f));
}

INSTANTIATE_TEST_SUITE_P(Missions, AircraftProgramTest,
                         // The boat starts in the middle of its pond: in 1.5 s it goes about 110 of
                         // the 150 units to the shore, which would stop it.
                         ::testing::Values(AirCase{"AirDemo", "zrChopper", 100}, AirCase{"PlaneDemo", "zrAirplane", 100},
                                           AirCase{"BoatDemo", "zrShip", 75}),
                         [](const ::testing::TestParamInfo<AirCase>& info) { return std::string(info.param.mission); });

TEST_F(AircraftProgramTest, DamageKillsTheHelicopterOnceAndItCrashesForTenSeconds) {
    RaceProgram program(dir.Path());
    Start(program, "AirDemo");
    ASSERT_NE(program.Game(), nullptr);
    zrChopper* chopper = program.First<zrChopper>();
    ASSERT_NE(chopper, nullptr);
    EntityRegistry* registry = program.Game()->GetRegistry();
    auto* first = new KillListener;
    auto* second = new KillListener;
    registry->AddToSceneNewId(first);
    registry->AddToSceneNewId(second);
    for (int32_t id : {first->GetId(), first->GetId(), second->GetId()}) {
        zrEntityIdMessage m;
        m.id = id;
        EXPECT_EQ(registry->SendById(static_cast<uint32_t>(chopper->GetId()), msg::zrAddEntityListener.Hash(), &m,
                                     static_cast<int32_t>(sizeof m), 0),
                  1)
            << "the helicopter takes listeners";
    }
    auto* counter = new StepCounter;
    registry->AddToSceneNewId(counter);
    for (int32_t i = 0; i < 2; ++i) {
        zrDamageMessage d;
        d.source = 5;
        d.amount = 5000.0f;
        d.kind = kDamageCollision;
        registry->SendById(static_cast<uint32_t>(chopper->GetId()), msg::zrDamageMessage.Hash(), &d,
                           static_cast<int32_t>(sizeof d), 0);
    }
    EXPECT_EQ(chopper->health, 0.0f);
    EXPECT_EQ(first->count, 1);
    EXPECT_EQ(second->count, 1);
    EXPECT_EQ(first->last.victim, chopper->GetId());
    const float height = chopper->GetPosition().y;
    int32_t frames = 0;
    while (!chopper->finished && frames < 1000) {
        program.Frame();
        ++frames;
    }
    ASSERT_TRUE(chopper->finished);
    EXPECT_NEAR(static_cast<float>(counter->steps) * kStep, 10.0f, 0.05f) << "ten seconds of crash";
    EXPECT_LT(chopper->GetPosition().y, height);
    EXPECT_EQ(first->count, 1);
    EXPECT_EQ(second->count, 1);
}

// ---- the program and the files ---------------------------------------------------------------------

TEST(AircraftProgramRunTest, TheProgramRunsAirDemoHeadlessWithItsAircraftAndSpawners) {
    TempDir dir;
    CopyRunData(dir.Path());
    dir.Write("Air.cfg",
              "INITENGINE 0\r\n"
              "DEBUG 1\r\n"
              "BLOCK\r\n"
              "CREATESPGAME AirDemo\r\n"
              "WAIT 1\r\n"
              "ENTITYDUMP\r\n"
              "EXIT\r\n");
    ChildProcess game(ZRGAME_PATH, {"Air.cfg"}, dir.Path());
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    EXPECT_EQ(game.Wait(120), 0) << game.Output();
    const std::string& out = game.Output();
    for (const char* error : {"Unknown ClassID", "Failed loading", "is damaged", "could not be read", "is missing",
                              "nothing is spawned", "refused"})
        EXPECT_EQ(LinesWith(out, error), 0) << error << "\n" << out;
    EXPECT_EQ(DumpCount(out, "zrChopper"), 1) << out;
    EXPECT_EQ(DumpCount(out, "zrAirplane"), 1) << out;
    EXPECT_EQ(DumpCount(out, "zrShip"), 1) << out;
    EXPECT_EQ(DumpCount(out, "zrCreateChopper"), 1) << out;
    EXPECT_EQ(DumpCount(out, "zrCreateAirplane"), 1) << out;
    EXPECT_EQ(DumpCount(out, "zrCreateShip"), 1) << out;
    EXPECT_EQ(DumpCount(out, "zrCreateEntityBase"), -1) << "no spawner answers the base's name";
}

TEST(EntityMissionFilesTest, TheAircraftCharacterAndEntityMissionsReadAndSaveByteForByte) {
    NodeClassRegistry::Fill();
    ProvideDriverNodes();
    ProvideEntityNodes();
    ProvideCharacters();
    const char* data = std::getenv("ZR_TEST_DATA");
    ASSERT_NE(data, nullptr) << "the run data is missing (ZR_TEST_DATA)";
    for (const char* mission : {"AirDemo", "PlaneDemo", "BoatDemo", "CharacterDemo", "EntityDemo", "ChaseDemo"}) {
        SCOPED_TRACE(mission);
        std::ifstream in(std::string(data) + "/Scripts/" + mission + ".zrScript", std::ios::binary);
        ASSERT_TRUE(in.good());
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 100u);
        ExpectSameAfterReadAndSave(bytes);
    }
}

}  // namespace
}  // namespace zr::test
