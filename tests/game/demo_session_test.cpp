// The demo world in a running program: an engine without devices on a copy of the built run data,
// the real launcher behind the session commands, and a test mission reader that names
// "Maps\World.ZRW" and drops test bodies into the world.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/base/file_system.h"
#include "core/base/stream.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/session_commands.h"
#include "devices/frame/frame_devices.h"
#include "game/camera/entity_camera.h"
#include "game/game_commands.h"
#include "game/game_mlp.h"
#include "game/game_startup.h"
#include "tests/game/game_fixtures.h"
#include "tests/support/program_game_session.h"
#include "tests/support/test_support.h"
#include "tests/world/world_fixtures.h"
#include "world/map_cache.h"
#include "world/map_cache_loader.h"
#include "world/world_file.h"
#include "world/world_geometry.h"

namespace zr::test {
namespace {

// The bodies the demo mission drops into the world.
struct DemoBodies {
    TestBox* box = nullptr;
    TestCar* fallen = nullptr;
    TestCar* driver = nullptr;
    TestCar* traffic = nullptr;
};

class DemoSessionTest : public ::testing::Test {
protected:
    DemoSessionTest() : engine(clock) {
        CopyRunData(dir.Path());
        Files().UnmountAll();
        MountDataFolder(dir.Path());
        StepRate() = kDefaultStepRate;
        engine.SetSettings(&settings);
        // Warning level 2: the loading progress is a detail.
        engine.Startup(2);
        queue = std::make_unique<CommandQueue>(engine);
        settings.commandQueue = queue.get();
        AttachDevices(engine, nullptr, nullptr, nullptr);
        session = SetUpProgramGameSession(engine);
        RegisterGameCommands(engine, &session->GetLauncher(), nullptr);
        engine.StartRunning();

        // The bottom straight runs along z = -1000 (road from z = -1080 to -920, walls at its edges).
        missions.missions[u"Scripts\\Demo.zrScript"].read = [this](zrGameContext& c, GameMLP& g) {
            PhysicsWorld* physics = g.GetPhysicsWorld();
            EntityRegistry* registry = c.GetRegistry();
            bodies.box = new TestBox(physics, {-600, 60, -1000});
            bodies.fallen = new TestCar(physics, {-600, 60, -1400});
            bodies.driver = new TestCar(physics, {-400, 8, -1000});
            bodies.driver->drive = bodies.driver->slides = true;
            bodies.driver->driveVelocity = {0, 0, -300};
            bodies.traffic = new TestCar(physics, {400, 8, -1000});
            bodies.traffic->trafficFlag = 1;
            bodies.traffic->drive = bodies.traffic->slides = true;
            bodies.traffic->driveVelocity = {0, 0, -300};
            for (Entity* e : std::vector<Entity*>{bodies.box, bodies.fallen, bodies.driver, bodies.traffic})
                registry->AddToSceneNewId(e);
            firstMissionId = bodies.box->GetId();
            return std::vector<int32_t>{};
        };
    }
    ~DemoSessionTest() override {
        session.reset();
        engine.Shutdown();
        Files().UnmountAll();
        StepRate() = kDefaultStepRate;
    }

    void Run(const std::string& script) {
        queue->LoadText(FromUtf8(script), u"test");
        queue->Execute();
    }
    void Frames(float seconds) {
        for (float t = 0.0f; t < seconds; t += 0.02f) {
            clock.Advance(0.02);
            engine.RunFrame();
            queue->Update(engine.GetFrameTime());
        }
    }
    // The collision counts written in the world file.
    void FileCounts(const WString& file, int32_t* vertices, int32_t* triangles) {
        std::unique_ptr<Stream> s = Files().OpenUnique(file);
        ASSERT_EQ(ReadWorldHeader(*s), WorldHeader::kOk);
        std::vector<Vector3> v;
        ASSERT_TRUE(ReadCollisionVertices(*s, &v));
        *vertices = static_cast<int32_t>(v.size());
        ASSERT_TRUE(SkipCollisionTriangles(*s, triangles));
    }
    zrGameContext* Root() { return session->GetLauncher().GetRoot(); }
    // The demo game started by CREATESPGAME, and its chase camera (null: it did not start).
    zrEntityCamera* StartDemoCamera() {
        Run("CREATESPGAME Demo\r\n");
        GameMLP* game = Root() ? Root()->GetGameProcess() : nullptr;
        return game ? game->GetEntityCamera() : nullptr;
    }

    LogCapture log{3};
    TempDir dir;
    ManualClock clock;
    zrEngine engine;
    ApplicationSettings settings;
    std::unique_ptr<CommandQueue> queue;
    std::unique_ptr<GameSession> session;
    TestMissions missions;
    DemoBodies bodies;
    int32_t firstMissionId = 0;
};

// A target that says where it is and asks for a camera far behind it.
class FarChaseTarget : public Entity {
    ZR_ENTITY_ROOT_CLASS(FarChaseTarget)
public:
    FarChaseTarget() {
        ZR_HANDLE_MESSAGE(msg::zrCamOrientation, OnWhere);
        ZR_HANDLE_MESSAGE(msg::zrCamMode, OnMode);
    }
    void OnWhere(void* p) { static_cast<zrCamOrientation*>(p)->position = position; }
    void OnMode(void* p) {
        auto* m = static_cast<zrCamMode*>(p);
        m->offset = offset;
        m->lookOffset = look;
        m->fov = 1.0f;
    }
    Vector3 position;
    Vector3 offset;
    Vector3 look;
};

TEST_F(DemoSessionTest, TheChaseCameraStaysInFrontOfTheWorldsWalls) {
    zrEntityCamera* camera = StartDemoCamera();
    ASSERT_NE(camera, nullptr);
    auto* target = new FarChaseTarget;
    Root()->GetRegistry()->AddToSceneNewId(target);
    // On the bottom straight; the camera asked for 200 units towards the outer wall at z = -1080.
    target->position = Vector3(-400.0f, 8.0f, -1000.0f);
    target->offset = Vector3(0.0f, 0.0f, -200.0f);
    camera->SetTarget(static_cast<int32_t>(target->GetId()));
    const Vector3 at = camera->GetPosition();
    EXPECT_GT(at.z, -1080.0f) << "behind the wall";
    EXPECT_LT(at.z, -1000.0f) << "not pulled past the target";
    // Open space: the same camera towards the track's inside keeps its distance.
    target->offset = Vector3(0.0f, 0.0f, 60.0f);
    camera->SnapToTarget();
    EXPECT_NEAR(std::fabs(camera->GetPosition().z - target->position.z), 60.0f, 0.5f);
}

// A car whose nose is at a wall (the demo's chase camera: 62 units behind and 24 up, looking at a
// point 25 ahead and 8 up, which then lies behind the wall): the camera stays behind the car, on the
// track, looking at the car. The collision ray started at that point behind the wall,
// met the wall at once and pulled the camera behind it, looking out of the world, where nothing is
// drawn (the Drive mission went black but for its HUD, the map turned with the car).
TEST_F(DemoSessionTest, AChaseCameraWhoseLookPointLiesBehindAWallStaysBehindTheCar) {
    zrEntityCamera* camera = StartDemoCamera();
    ASSERT_NE(camera, nullptr);
    auto* target = new FarChaseTarget;
    Root()->GetRegistry()->AddToSceneNewId(target);
    // On the bottom straight, facing the inner wall at z = -920 (the target's frame: +z ahead).
    target->offset = Vector3(0.0f, 24.0f, -62.0f);
    target->look = Vector3(0.0f, 8.0f, 25.0f);
    const struct Case {
        const char* what;
        float z;
    } cases[] = {{"the nose at the wall", -927.0f},
                 {"the look-at point just behind the wall", -940.0f},
                 {"the look-at point short of the wall", -960.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target->position = Vector3(-400.0f, 2.5f, c.z);
        camera->SetTarget(static_cast<int32_t>(target->GetId()));
        for (int i = 0; i < 30; ++i)
            Frames(1.0f / 75.0f);
        const Vector3 at = camera->GetPosition();
        EXPECT_LT(at.z, c.z) << "behind the car";
        EXPECT_GT(at.z, -1080.0f) << "on the track";
        EXPECT_NEAR(at.z, c.z - 62.0f, 2.0f) << "at the record's distance: nothing stands between";
        // The car is in front of the camera: the view looks towards it.
        Matrix4 view;
        view.SetRotation(camera->GetRotation().Conjugate());
        const Vector3 forward = view.Row(2) * -1.0f;
        EXPECT_GT(Vector3::Dot(forward, (target->position - at).Normalized()), 0.9f);
    }
}

TEST_F(DemoSessionTest, CreateSinglePlayerGameLoadsAndRunsTheDemoWorld) {
    Run("CREATESPGAME Demo\r\n");
    ASSERT_NE(Root(), nullptr);
    GameMLP* game = Root()->GetGameProcess();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(engine.GetTopMLP(), game);
    // Without DEBUG the developer commands are not offered.
    for (const WString& name : GameCommandNames())
        EXPECT_EQ(game->FindCommand(name), nullptr) << ToUtf8(name);
    EXPECT_TRUE(log.Contains("Maps\\World.ZRW was not found in map cache"));
    for (const char* value : {"0.1250", "0.2375", "0.2500", "0.3000", "0.3125", "0.3750", "0.5000", "0.6250", "0.7500",
                              "0.8750", "1.0000"})
        EXPECT_TRUE(log.Contains(std::string("Maps\\World.ZRW: loading ") + value)) << value;
    EXPECT_FALSE(log.Contains("damaged")) << ::testing::PrintToString(log.Lines());
    EXPECT_FALSE(log.Contains("left out")) << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(firstMissionId, 0x10000);

    // The demo's objects: walls, a contact surface and a track arrow; the rest plain.
    const auto* loader = dynamic_cast<MapCacheWorldLoader*>(game->GetWorld());
    ASSERT_NE(loader, nullptr);
    std::map<std::u16string, int> kinds;
    for (zrWorldObjectBase* o : loader->GetServerObjects())
        ++kinds[o->GetTypeName()];
    EXPECT_EQ(kinds[u"zrCollisionWall"], 2);
    EXPECT_EQ(kinds[u"zrContactSurface"], 1);
    EXPECT_EQ(kinds[u"zrTrackArrow"], 1);
    // Stand, three barrels, the block and its crate, the jump ramp, and the 28 pieces of the track's
    // surface.
    EXPECT_EQ(kinds[u"zrWorldObjectBase"], 7 + 28);
    EXPECT_EQ(kinds[u"zrOcean"], 1);
    RoadNetworks* nets = game->GetRoadNetworks();
    ASSERT_TRUE(nets && nets->race && nets->traffic);
    EXPECT_GT(nets->race->GetNodeCount(), 40);
    EXPECT_GT(nets->traffic->GetNodeCount(), 80);
    EXPECT_EQ(loader->FindMarker(u"Start", 0), 0);
    EXPECT_GE(loader->FindMarker(u"Start04", 0), 0);

    // SHOWCOLLISION logs the demo's counts.
    int32_t vertices = 0, triangles = 0;
    FileCounts(u"Maps\\World.ZRW", &vertices, &triangles);
    EXPECT_GT(triangles, 1000);
    log.Clear();
    engine.QueueConsoleLine(u"SHOWCOLLISION");
    Frames(0.02f);
    EXPECT_TRUE(log.Contains("VertexCount = " + std::to_string(vertices)));
    EXPECT_TRUE(log.Contains("TriangleCount = " + std::to_string(triangles)));
    engine.QueueConsoleLine(u"SHOWCOLLISION");
    Frames(0.02f);
    EXPECT_FALSE(zrWorldGeometry::ShowCollision());

    // Ten seconds of the game.
    Frames(10.0f);
    // The box rests on the road.
    EXPECT_NEAR(bodies.box->body.GetPosition().y, 5.0f, 0.5f);
    EXPECT_LT(bodies.box->body.GetLinearVelocity().Length(), 1.0f);
    // The car dropped off the track lies on the catch plane (on any side) and asked to be put back.
    EXPECT_LT(bodies.fallen->GetPosition().y, -339.0f);
    EXPECT_GT(bodies.fallen->GetPosition().y, -361.0f);
    EXPECT_LT(bodies.fallen->GetLinearVelocity().Length(), 5.0f);
    EXPECT_GT(bodies.fallen->respawnRequests, 0);
    // The car driven into the outer wall stays on the road against it.
    EXPECT_GT(bodies.driver->GetPosition().z, -1080.0f);
    EXPECT_NEAR(bodies.driver->GetPosition().y, 7.0f, 1.0f);
    // The traffic car passed through the wall and fell; traffic is not respawned.
    EXPECT_LT(bodies.traffic->GetPosition().z, -1100.0f);
    EXPECT_LT(bodies.traffic->GetPosition().y, -300.0f);
    EXPECT_EQ(bodies.traffic->respawnRequests, 0);
}

TEST_F(DemoSessionTest, InADebuggingRunTheGameOffersItsDeveloperCommands) {
    settings.debug = true;
    Run("CREATESPGAME Demo\r\n");
    ASSERT_NE(Root(), nullptr);
    GameMLP* game = Root()->GetGameProcess();
    ASSERT_NE(game, nullptr);
    for (const WString& name : GameCommandNames())
        EXPECT_NE(game->FindCommand(name), nullptr) << ToUtf8(name);
    // Through the engine's command path, on the running game.
    Run("SETSTEPSIZE 60\r\n");
    EXPECT_EQ(StepRate().load(), 60.0f);
}

TEST_F(DemoSessionTest, LoadScriptNeedsAGameAndUnknownMissionsFail) {
    Run("LOADSCRIPT Demo\r\nCREATESPGAME Nothing\r\n");
    EXPECT_EQ(missions.preReads, 0);
    EXPECT_TRUE(log.Contains("Failed loading Scripts\\Nothing.zrScript"));
    ASSERT_NE(Root(), nullptr);
    EXPECT_EQ(Root()->GetGameProcess(), nullptr);
    // With a root made already, CREATEMPGAME only starts the mission: it connects nowhere.
    Run("CREATEMPGAME Demo\r\n");
    EXPECT_FALSE(log.Contains("Client failed to connect"));
    EXPECT_EQ(missions.preReads, 1);
    EXPECT_FALSE(Root()->HasSockets());
}

TEST_F(DemoSessionTest, WithACacheEntryTheMeshAndNetworksComeFromTheCache) {
    Run("CREATESPGAME Demo\r\n");
    ASSERT_NE(Root(), nullptr);
    // A second world file, already in the cache.
    std::filesystem::copy_file(dir.Path() + "/Maps/World.ZRW", dir.Path() + "/Maps/Copy.ZRW");
    std::shared_ptr<MapCacheEntry> entry = BuildMapCacheEntry(u"Maps\\Copy.ZRW", DefaultRoadNetworkMaker());
    ASSERT_NE(entry, nullptr);
    Root()->GetMapCache().Add(u"Maps\\Copy.ZRW", entry);
    missions.missions[u"Scripts\\Second.zrScript"].world = u"Maps\\Copy.ZRW";
    log.Clear();
    Run("LOADSCRIPT Second\r\n");
    GameMLP* game = Root()->GetGameProcess();
    ASSERT_EQ(game->GetWorldName(), u"Maps\\Copy.ZRW");
    EXPECT_EQ(engine.GetTopMLP(), game);
    EXPECT_FALSE(log.Contains("was not found in map cache"));
    EXPECT_EQ(game->GetWorld()->GetCollisionGeometry()->GetData(), entry->mesh);
    auto* race = dynamic_cast<zrCarNet*>(game->GetRoadNetworks()->race);
    ASSERT_NE(race, nullptr);
    EXPECT_EQ(race->GetNodeArray(), dynamic_cast<zrCarNet*>(entry->race.get())->GetNodeArray());
    // The traffic network is added first from the cache.
    EXPECT_LT(game->GetRoadNetworks()->traffic->GetNetworkEntity()->GetId(), race->GetId());
    Frames(0.5f);
}

}  // namespace
}  // namespace zr::test
