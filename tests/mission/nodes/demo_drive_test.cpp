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
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/game_startup.h"
#include "mission/nodes/mission_loading.h"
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
        engine.SetDevices(nullptr, nullptr, nullptr);
        session = SetUpGameSession(engine);
        SetUpMissions();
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

}  // namespace
}  // namespace zr::test
