// A demo car in the demo world, in a running program: an engine without devices on a copy of the
// built run data, the real launcher and mission reader; CREATESPGAME CarDemo loads the world the
// mission's start node names. The light demo car starts at Start01 and is driven at full throttle
// through the player's keys down the bottom straight, past 100 km/h on its wheels, and on into the
// wall where the straight bends away; the wall costs it what the reported impulses give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "core/base/file_system.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/session_commands.h"
#include "devices/frame/frame_devices.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/game_startup.h"
#include "mission/nodes/mission_loading.h"
#include "tests/support/program_game_session.h"
#include "tests/support/test_support.h"
#include "tests/vehicles/car/car_fixtures.h"
#include "world/world_loader.h"

namespace zr::test {
namespace {

constexpr float k100KmhInUnits = 277.8f;  // world units are decimetres

// The player's side of the car for the test: each step it hands the car the player's keys
// (zrHumanInput), as a human driver does with each input frame (the program without devices has no
// input frames).
class KeyDriver : public zrDriver {
    ZR_ENTITY_CLASS(KeyDriver, zrDriver)
public:
    explicit KeyDriver(WorldGame* g) : zrDriver(g) { ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate); }
    void OnUpdate(void* payload) {
        ++inputs;
        Entity* car = GetVehicle();
        if (!car) return;
        zrHumanInput h;
        h.frameTime = *static_cast<float*>(payload);
        h.driverEnabled = enabled;
        car->HandleMessage(msg::zrHumanInput.Hash(), &h, sizeof(h), 0);
    }
    int32_t inputs = 0;
};

class DemoDriveTest : public ::testing::Test {
protected:
    DemoDriveTest() : engine(clock) {
        CopyRunData(dir.Path());
        Files().UnmountAll();
        MountDataFolder(dir.Path());
        StepRate() = kDefaultStepRate;
        engine.SetSettings(&settings);
        engine.Startup(2);
        queue = std::make_unique<CommandQueue>(engine);
        settings.commandQueue = queue.get();
        AttachDevices(engine, nullptr, nullptr, nullptr);
        session = SetUpProgramGameSession(engine);
        SetUpMissions();
        zrGameContext::SetMissionReader(&ReadMissionForGame);
        RegisterGameCommands(engine, &session->GetLauncher(), nullptr);
        engine.StartRunning();
        LoadCarList();
    }
    ~DemoDriveTest() override {
        SetControlBindings(nullptr);
        session.reset();
        engine.Shutdown();
        zrGameContext::SetMissionReader(MissionReader());
        Files().UnmountAll();
    }
    // One frame of one fixed step.
    void Frame() {
        clock.Advance(1.0 / 75.0);
        engine.RunFrame();
        queue->Update(engine.GetFrameTime());
    }

    LogCapture log{3};
    TempDir dir;
    ManualClock clock;
    zrEngine engine;
    ApplicationSettings settings;
    std::unique_ptr<CommandQueue> queue;
    std::unique_ptr<GameSession> session;
    TestBindings keys;
};

TEST_F(DemoDriveTest, FromStart01PastOneHundredAndIntoTheWall) {
    queue->LoadText(u"CREATESPGAME CarDemo\r\n", u"test");
    queue->Execute();
    zrGameContext* root = session->GetLauncher().GetRoot();
    ASSERT_NE(root, nullptr);
    GameMLP* game = root->GetGameProcess();
    ASSERT_NE(game, nullptr) << ::testing::PrintToString(log.Lines());
    ASSERT_EQ(game->GetWorldName(), u"Maps\\World.ZRW");
    EXPECT_TRUE(log.Contains("Maps\\World.ZRW: loading 1.0000"));
    ASSERT_NE(game->GetWorld(), nullptr);

    // Start01: the grid's first place on the bottom straight, heading along +x.
    Vector3 start, heading;
    ASSERT_GE(game->GetWorld()->FindMarker(u"Start01", 0, &start, &heading), 0);
    ASSERT_GT(heading.Length(), 0.5f);
    heading = heading * (1.0f / heading.Length());
    // A car faces -z unturned: turn it to the marker's heading.
    Quaternion facing = Quaternion::FromAxisAngle(Vector3(0, 1, 0), 1.5707964f);
    if (Vector3::Dot(facing.Rotate(Vector3(0, 0, -1)), heading) < 0.0f)
        facing = Quaternion::FromAxisAngle(Vector3(0, 1, 0), -1.5707964f);
    ASSERT_GT(Vector3::Dot(facing.Rotate(Vector3(0, 0, -1)), heading), 0.99f);

    const CarDescription* swift = GetCarDescription(FindCarIndex(u"Swift", false));
    ASSERT_NE(swift, nullptr) << "the demo car is missing from the run data";
    auto* car = new ImpulseCountingCar(game, swift, 0);
    zrCar::Spawn(car, start, facing, Vector3(), 0);
    auto* player = new zrPlayer();
    game->GetRegistry()->AddToSceneNewId(player);
    player->currentVehicle = car->GetId();
    player->vehicleIds.push_back(car->GetId());
    auto* driver = new KeyDriver(game);
    game->GetRegistry()->AddToSceneNewId(driver);
    driver->SetPlayer(player);
    car->SetPlayerId(player->GetId());

    // A second to settle on the road.
    for (int i = 0; i < 75; ++i)
        Frame();
    ASSERT_TRUE(car->IsOnGround()) << "at " << ::testing::PrintToString(car->GetPosition().y);
    const float full = car->GetHitPoints();
    ASSERT_EQ(full, car->GetMaxHitPoints());
    ASSERT_EQ(car->reports, 0);

    // Full throttle through the player's keys down the straight.
    SetControlBindings(&keys);
    keys.values[u"ForwardKey"] = 1.0f;
    int32_t frames = 0;
    float along = 0.0f;
    for (; frames < 15 * 75; ++frames) {
        Frame();
        const Vector3 v = car->GetLinearVelocity();
        along = Vector3::Dot(v, heading);
        const float up = RotationRows::FromQuaternion(car->GetRotation()).Row(1).y;
        ASSERT_GT(up, 0.9f) << "frame " << frames;
        ASSERT_TRUE(car->IsOnGround()) << "frame " << frames;
        ASSERT_EQ(car->reports, 0) << "the chassis touched something at frame " << frames;
        if (along > k100KmhInUnits) break;
    }
    EXPECT_GT(along, k100KmhInUnits) << "after " << frames / 75.0f << " s; " << driver->inputs << " inputs, gear "
                                     << car->gear;
    EXPECT_EQ(car->GetHitPoints(), full);
    // Still on the straight, in its lane.
    const Vector3 at100 = car->GetPosition();
    EXPECT_LT(at100.x, 1400.0f);
    EXPECT_NEAR(at100.z, start.z, 80.0f);

    // On, straight ahead, until the wall where the track bends away; then a second against it.
    int32_t hitFrame = -1;
    Vector3 wallAt;
    for (int i = 0; i < 20 * 75 && hitFrame < 0; ++i) {
        Frame();
        if (car->reports > 0) {
            hitFrame = i;
            wallAt = car->GetPosition();
        }
    }
    ASSERT_GE(hitFrame, 0) << "no wall reached; at x " << car->GetPosition().x << " z " << car->GetPosition().z;
    EXPECT_GT(car->GetPosition().x, 1300.0f);
    for (int i = 0; i < 75; ++i)
        Frame();
    const float lost = full - car->GetHitPoints();
    EXPECT_GT(lost, 0.0f);
    EXPECT_NEAR(lost, car->expectedLoss, 1e-3 * full);
    EXPECT_GT(car->GetHitPoints(), 0.1f);
    std::printf("0-100 km/h in %.2f s at x %.0f; wall reached at x %.0f z %.0f; %d impulse reports, %.2f of %.0f "
                "hit points lost\n",
                frames / 75.0, at100.x, wallAt.x, wallAt.z, car->reports, lost, full);
    EXPECT_FALSE(log.Contains("damaged")) << ::testing::PrintToString(log.Lines());
}

// The left wall by the grip patch and the jump ramp on the bottom straight: a car sent into it at a
// slant (at a crawl, at speed, steering into it and with full throttle, onto the ramp beside it)
// scrapes along it or bounces off, and stays on the track's side of it. The wall stands at z -920
// (the road's left edge: the track's centre line at z -1000, 160 units wide); the ramp lies from x
// 300 to 450 beside it.
TEST_F(DemoDriveTest, ACarSentIntoTheLeftWallByTheGripPatchStaysOnTheTrack) {
    queue->LoadText(u"CREATESPGAME CarDemo\r\n", u"test");
    queue->Execute();
    zrGameContext* root = session->GetLauncher().GetRoot();
    ASSERT_NE(root, nullptr);
    GameMLP* game = root->GetGameProcess();
    ASSERT_NE(game, nullptr) << ::testing::PrintToString(log.Lines());
    ASSERT_NE(game->GetWorld(), nullptr);
    const CarDescription* swift = GetCarDescription(FindCarIndex(u"Swift", false));
    ASSERT_NE(swift, nullptr) << "the demo car is missing from the run data";
    auto* car = new ImpulseCountingCar(game, swift, 0);
    zrCar::Spawn(car, Vector3(-800.0f, 0.0f, -1000.0f), Quaternion::Identity, Vector3(), 0);
    auto* player = new zrPlayer();
    game->GetRegistry()->AddToSceneNewId(player);
    player->currentVehicle = car->GetId();
    player->vehicleIds.push_back(car->GetId());
    auto* driver = new KeyDriver(game);
    game->GetRegistry()->AddToSceneNewId(driver);
    driver->SetPlayer(player);
    car->SetPlayerId(player->GetId());
    SetControlBindings(&keys);
    constexpr float kWallZ = -920.0f;

    struct Case {
        float x, z;        // where the car starts
        float slant;       // degrees off +x towards the wall
        float kmh;         // its speed
        bool throttle, steerIntoWall;
    };
    const Case cases[] = {
        {-150, -960, 10, 40, true, true},   {-150, -960, 30, 40, true, true},   {-150, -990, 60, 40, false, false},
        {-150, -960, 10, 100, true, true},  {-150, -980, 30, 120, true, false}, {-150, -1000, 45, 160, false, false},
        {-150, -1000, 80, 250, false, false}, {-150, -1040, 20, 300, true, false},
        {150, -945, 5, 40, true, true},     {150, -950, 10, 60, true, true},    {200, -945, 3, 100, true, true},
        {200, -937.5, 0, 150, true, true},  {250, -960, 15, 120, true, false},  {280, -945, 8, 200, true, true},
        {220, -965, 10, 100, true, false},  {220, -965, 10, 150, true, false},  {220, -970, 15, 200, true, false},
        {200, -975, 20, 250, true, false},  {240, -955, 5, 300, true, false},   {200, -960, 10, 40, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from x " << c.x << " z " << c.z << ", " << c.slant << " degrees, "
                                          << c.kmh << " km/h" << (c.throttle ? ", throttle" : "")
                                          << (c.steerIntoWall ? ", steering into the wall" : ""));
        // A car faces -z unturned: turn it towards +x, then by the slant towards +z (the wall).
        const float slant = c.slant * 0.017453293f;
        const Vector3 heading(std::cos(slant), 0.0f, std::sin(slant));
        Quaternion facing;
        float best = -2.0f;
        for (float turn : {1.5707964f - slant, -1.5707964f + slant, 1.5707964f + slant, -1.5707964f - slant}) {
            const Quaternion q = Quaternion::FromAxisAngle(Vector3(0, 1, 0), turn);
            const float d = Vector3::Dot(q.Rotate(Vector3(0, 0, -1)), heading);
            if (d > best) best = d, facing = q;
        }
        ASSERT_GT(best, 0.999f);
        keys.values.clear();
        car->SetHitPoints(car->GetMaxHitPoints());
        car->PlaceAt(Vector3(c.x, 0.0f, c.z), facing);
        car->GetBody().SetLinearVelocity(heading * (c.kmh * k100KmhInUnits / 100.0f));
        car->GetBody().SetAngularVelocity(Vector3());
        car->GetBody().Enable();
        if (c.throttle) keys.values[u"ForwardKey"] = 1.0f;
        if (c.steerIntoWall) keys.values[u"LeftKey"] = 1.0f;
        float furthest = -1e9f, lowest = 1e9f, highest = -1e9f;
        int32_t crossedAt = -1;
        Vector3 crossedFrom, crossedTo;
        for (int i = 0; i < 3 * 75 && crossedAt < 0; ++i) {
            const Vector3 before = car->GetPosition();
            Frame();
            const Vector3 p = car->GetPosition();
            furthest = std::max(furthest, p.z);
            lowest = std::min(lowest, p.y);
            highest = std::max(highest, p.y);
            // Past the wall, or below the road where no ground is (the catch plane far below).
            if (p.z > kWallZ || p.y < -40.0f) {
                crossedAt = i;
                crossedFrom = before;
                crossedTo = p;
            }
        }
        EXPECT_LT(crossedAt, 0) << "left the track at frame " << crossedAt << " from (" << crossedFrom.x << ", "
                                << crossedFrom.y << ", " << crossedFrom.z << ") to (" << crossedTo.x << ", "
                                << crossedTo.y << ", " << crossedTo.z << ")";
        std::printf("from x %.0f z %.1f, %.0f degrees, %.0f km/h: furthest z %.1f, lowest y %.1f, highest %.1f\n",
                    c.x, c.z, c.slant, c.kmh, furthest, lowest, highest);
    }
}

}  // namespace
}  // namespace zr::test
