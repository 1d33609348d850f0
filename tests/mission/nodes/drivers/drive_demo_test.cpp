// The drive demo mission in a running program without devices, on a copy of the built run data:
// the human car drives off under the player's keys, the traffic car follows its network, the
// spawner builds its pool, and the two computer cars, given race drivers with stand-ins for the
// track's checkpoints (the race start does this later), lap the track twice along the race network.
#include <gtest/gtest.h>

#include <cmath>

#include "actors/roads/car_net.h"
#include "actors/drivers/human_driver.h"
#include "actors/drivers/race_driver.h"
#include "actors/drivers/traffic_driver.h"
#include "core/base/file_system.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/session_commands.h"
#include "devices/frame/frame_devices.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/game_startup.h"
#include "mission/nodes/building_trigger.h"
#include "mission/nodes/drivers/create_car.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/drivers/spawn_traffic.h"
#include "mission/nodes/flow_nodes.h"
#include "mission/nodes/mission_loading.h"
#include "tests/actors/driver_fixtures.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "tests/support/program_game_session.h"
#include "tests/support/test_support.h"
#include "world/road_network.h"

namespace zr::test {
namespace {

class DriveDemoTest : public ::testing::Test {
protected:
    DriveDemoTest() : engine(clock) {
        CopyRunData(dir.Path());
        Files().UnmountAll();
        MountDataFolder(dir.Path());
        engine.SetSettings(&settings);
        engine.Startup(2);
        queue = std::make_unique<CommandQueue>(engine);
        settings.commandQueue = queue.get();
        AttachDevices(engine, nullptr, nullptr, nullptr);
        session = SetUpProgramGameSession(engine);
        RegisterGameCommands(engine, &session->GetLauncher(), nullptr);
        SetUpMissions();
        zrGameContext::SetMissionReader(&ReadMissionForGame);
        ProvideDriverNodes();
        engine.StartRunning();
        SetControlBindings(&keys);
    }
    ~DriveDemoTest() override {
        SetControlBindings(nullptr);
        // A test's viewer list stands in for the game's own until the game goes.
        if (zrGameContext* root = session->GetLauncher().GetRoot())
            if (GameMLP* game = root->GetGameProcess()) SetViewerList(game, nullptr);
        session.reset();
        engine.Shutdown();
        Files().UnmountAll();
    }
    void Frames(float seconds, const std::function<void()>& each = nullptr) {
        for (float t = 0.0f; t < seconds; t += 0.02f) {
            clock.Advance(0.02);
            engine.RunFrame();
            queue->Update(engine.GetFrameTime());
            if (each) each();
        }
    }
    template <class T>
    std::vector<T*> All(EntityRegistry* registry) {
        std::vector<T*> list;
        for (auto& kv : registry->Entities())
            if (auto* t = dynamic_cast<T*>(kv.second)) list.push_back(t);
        return list;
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

TEST_F(DriveDemoTest, CarsDriveTheDemoTrack) {
    queue->LoadText(u"CREATESPGAME DriveDemo\r\n", u"test");
    queue->Execute();
    zrGameContext* root = session->GetLauncher().GetRoot();
    ASSERT_NE(root, nullptr);
    GameMLP* game = root->GetGameProcess();
    ASSERT_NE(game, nullptr);
    EXPECT_FALSE(log.Contains("Unknown ClassID")) << ::testing::PrintToString(log.Lines());
    EntityRegistry* registry = game->GetRegistry();
    Frames(0.1f);
    RoadNetworks* nets = game->GetRoadNetworks();
    ASSERT_TRUE(nets && nets->race && nets->traffic);
    auto* race = dynamic_cast<zrCarNet*>(nets->race);
    auto* trafficNet = dynamic_cast<zrCarNet*>(nets->traffic);
    ASSERT_TRUE(race && trafficNet);

    // The nodes made their cars and drivers.
    std::vector<zrCreateCar*> carNodes = All<zrCreateCar>(registry);
    ASSERT_EQ(carNodes.size(), 4u);
    std::vector<zrHumanDriver*> humans = All<zrHumanDriver>(registry);
    ASSERT_EQ(humans.size(), 1u);
    std::vector<zrTrafficDriver*> followers = All<zrTrafficDriver>(registry);
    ASSERT_GE(followers.size(), 1u);
    std::vector<zrSpawnTraffic*> spawners = All<zrSpawnTraffic>(registry);
    ASSERT_EQ(spawners.size(), 1u);
    EXPECT_EQ(spawners[0]->GetPool().size() + spawners[0]->activeCars.size(), 6u) << "1.5 x its 4 cars";

    auto* human = dynamic_cast<zrCar*>(humans[0]->GetVehicle());
    ASSERT_NE(human, nullptr);
    zrCar* traffic = followers[0]->GetCar();
    ASSERT_NE(traffic, nullptr);
    std::vector<zrCar*> computer;
    for (zrCreateCar* n : carNodes)
        for (int32_t id : n->createdCars) {
            auto* car = dynamic_cast<zrCar*>(registry->FindById(static_cast<uint32_t>(id)));
            if (car && car != human && car != traffic) computer.push_back(car);
        }
    ASSERT_EQ(computer.size(), 2u);

    // Stand-in checkpoints every sixth race node, each leading to the next.
    const int32_t count = race->GetNodeCount();
    std::vector<StandInCheckpoint*> checkpoints;
    for (int32_t i = 6; i <= count; i += 6) {
        auto* c = new StandInCheckpoint();
        c->position = race->GetNode(i % count)->position;
        c->radius = 150.0f;
        for (const RoadNode& r : race->GetNodes())
            if ((r.position - c->position).Length() < c->radius) c->goals.push_back(&r);
        registry->AddToSceneNewId(c);
        checkpoints.push_back(c);
    }
    ASSERT_GE(checkpoints.size(), 4u);
    for (size_t i = 0; i < checkpoints.size(); ++i)
        checkpoints[i]->next = checkpoints[(i + 1) % checkpoints.size()]->GetId();
    TestViewers viewers;
    SetViewerList(game, &viewers);
    for (zrCar* car : computer) {
        zrEntityIdMessage first;
        first.id = checkpoints[0]->GetId();
        car->HandleMessage(msg::zrAddCheckpoint.Hash(), &first, sizeof(first), 0);
        auto* driver = new zrRaceDriver(game);
        driver->player->vehicleIds.push_back(car->GetId());
        driver->player->currentVehicle = car->GetId();
        car->SetPlayerId(driver->player->GetId());
        driver->Setup(race, 0);
    }

    const Vector3 humanStart = human->GetPosition();
    keys.values[u"ForwardKey"] = 1.0f;
    const size_t laps = 2 * checkpoints.size();
    std::vector<size_t> passes(2, 0);
    float worst = 0.0f, trafficWorst = 0.0f;
    auto referee = [&] {
        viewers.positions = {human->GetPosition()};
        for (size_t k = 0; k < 2; ++k) {
            zrCar* car = computer[k];
            const std::vector<int32_t> ids = car->checkpointIds;
            for (int32_t id : ids) {
                auto* c = dynamic_cast<StandInCheckpoint*>(registry->FindById(static_cast<uint32_t>(id)));
                if (!c || passes[k] >= laps) continue;
                const Vector3 d = car->GetPosition() - c->position;
                if (d.x * d.x + d.z * d.z >= c->radius * c->radius) continue;
                zrEntityIdMessage del, add;
                del.id = id;
                add.id = c->next;
                car->HandleMessage(msg::zrDelCheckpoint.Hash(), &del, sizeof(del), 0);
                car->HandleMessage(msg::zrAddCheckpoint.Hash(), &add, sizeof(add), 0);
                ++passes[k];
            }
            if (passes[k] < laps) worst = std::max(worst, DriverFixture::DistanceToNet(*race, car->GetPosition()));
        }
        trafficWorst = std::max(trafficWorst, DriverFixture::DistanceToNet(*trafficNet, traffic->GetPosition()));
    };
    for (int32_t second = 0; second < 240 && (passes[0] < laps || passes[1] < laps); ++second) {
        Frames(1.0f, referee);
        if (second == 3) keys.values[u"ForwardKey"] = 0.0f;
    }
    EXPECT_GT((human->GetPosition() - humanStart).Length(), 100.0f) << "the human car drives off";
    EXPECT_GE(passes[0], laps) << "the first computer car laps twice";
    EXPECT_GE(passes[1], laps) << "the second computer car laps twice";
    // Within the track's half-width (80) of a race-network segment.
    EXPECT_LT(worst, 80.0f);
    EXPECT_LT(trafficWorst, 120.0f);
}

// Counts the game's steps: the pre-update comes before every step's updates.
class StepCounter : public Entity {
    ZR_ENTITY_ROOT_CLASS(StepCounter)
public:
    StepCounter() { ZR_HANDLE_MESSAGE(msg::zrPreUpdate, OnPreUpdate); }
    void OnPreUpdate() { ++steps; }
    int32_t steps = 0;
};

TEST_F(DriveDemoTest, TheTimeNodeFiresOnIts188thStepAndTheCountAndRelayPassOnAsTheyShould) {
    queue->LoadText(u"CREATESPGAME DriveDemo\r\n", u"test");
    queue->Execute();
    GameMLP* game = session->GetLauncher().GetRoot()->GetGameProcess();
    ASSERT_NE(game, nullptr);
    EntityRegistry* registry = game->GetRegistry();
    std::vector<zrTimeTrigger*> times = All<zrTimeTrigger>(registry);
    std::vector<zrDummyTrigger*> relays = All<zrDummyTrigger>(registry);
    std::vector<zrCountTrigger*> counts = All<zrCountTrigger>(registry);
    // The relay's time node, and the one that ends the message's cut-scene (8.5 s).
    ASSERT_EQ(times.size(), 2u);
    EXPECT_FLOAT_EQ(times[1]->remaining, 8.5f);
    ASSERT_EQ(relays.size(), 1u);
    ASSERT_EQ(counts.size(), 1u);
    // The start fired the time node already: 2.5 s to go.
    EXPECT_FLOAT_EQ(times[0]->remaining, 2.5f);

    // Listeners: after the relay's own targets a delay node (which its firing holds back to the end)
    // and a recorder; the count passes on to another.
    Journal journal;
    auto* counter = new StepCounter();
    registry->AddToSceneNewId(counter);
    auto* afterTime = new Recorder("time", &journal);
    auto* afterRelay = new Recorder("relay", &journal);
    auto* afterDelay = new Recorder("delay", &journal);
    auto* afterCount = new Recorder("count", &journal);
    auto* delay = new zrDelayTrigger();
    delay->SetGame(game);
    for (Entity* e : std::vector<Entity*>{afterTime, afterRelay, afterDelay, afterCount, delay})
        registry->AddToSceneNewId(e);
    delay->targets = {afterDelay->GetId()};
    int32_t firedAt = -1;
    afterTime->onTrigger = [&] { firedAt = counter->steps; };
    times[0]->targets.push_back(afterTime->GetId());
    relays[0]->targets.insert(relays[0]->targets.begin(), delay->GetId());
    relays[0]->targets.push_back(afterRelay->GetId());
    counts[0]->targets.push_back(afterCount->GetId());

    // At 75 steps a second, 2.5 s end in the 188th step (187.5 steps).
    while (counter->steps < 200)
        Frames(0.02f);
    EXPECT_EQ(firedAt, 188);
    // The time node fires the building trigger, which fires the relay as itself; the relay passes
    // that id on as the sender. The relay fires the count (which passes on its first trigger only:
    // count 0 equal to 0), the sound and the recorder, the delay node last though it stands first in
    // the list; then the time node's own recorder.
    const std::string timeId = std::to_string(times[0]->GetId());
    std::vector<zrBuildingTrigger*> kiosk = All<zrBuildingTrigger>(registry);
    ASSERT_EQ(kiosk.size(), 1u);
    EXPECT_EQ(kiosk[0]->name, u"Kiosk");
    EXPECT_EQ(times[0]->targets.front(), kiosk[0]->GetId());
    const std::string kioskId = std::to_string(kiosk[0]->GetId());
    EXPECT_EQ(journal, (Journal{"count trigger " + kioskId, "relay trigger " + kioskId, "delay trigger " + kioskId,
                                "time trigger " + timeId}));
    // Fired twice more: the relay and the delay pass on every time, the count never again.
    journal.clear();
    for (int32_t i = 0; i < 2; ++i) {
        int32_t sender = 7;
        relays[0]->HandleMessage(msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
    }
    EXPECT_EQ(journal, (Journal{"relay trigger 7", "delay trigger 7", "relay trigger 7", "delay trigger 7"}));
    EXPECT_EQ(counts[0]->count, 3);
}

}  // namespace
}  // namespace zr::test
