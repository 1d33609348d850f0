// The game context's level load and the game process: ids, restarts, new worlds, loading progress,
// the frame-time clamp and the debug commands.
#include <gtest/gtest.h>

#include "core/base/file_system.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "tests/game/game_fixtures.h"
#include "tests/support/test_support.h"
#include "vehicles/car/car_session_link.h"
#include "world/objects/view_ray.h"
#include "world/world_loader.h"

namespace zr::test {
namespace {

// Each test runs StartGame, or a GameMLP built by hand, against scripted missions and a temporary
// directory as the only mounted file system. No test here writes a world file, so each load goes
// through without one. The mission objects report into `records`, and `ids` keeps the id each was
// given; index 0 belongs to the first mission read and index 1 to the second. File mounts and the
// step rate are shared by the whole process, so they are set before and put back after each test.
class GameContextTest : public ::testing::Test {
protected:
    GameContextTest() {
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
        StepRate() = kDefaultStepRate;
        // Runs in the read phase only. It adds one object and answers two root ids: the object's
        // own and 777, which stands for no object, so the load has to cope with a root it can't
        // find.
        missions.missions[u"Scripts\\A.zrScript"].read = [this](zrGameContext& c, GameMLP&) {
            records.emplace_back();
            auto* o = new MissionObject(&records.back());
            c.GetRegistry()->AddToSceneNewId(o);
            ids.push_back(o->GetId());
            return std::vector<int32_t>{o->GetId(), 777};
        };
        // Copies the whole mission, callback included, so all three append to the same `records`
        // and `ids`. Only Other differs, in the world it names.
        missions.missions[u"Scripts\\B.zrScript"] = missions.missions[u"Scripts\\A.zrScript"];
        missions.missions[u"Scripts\\Other.zrScript"] = missions.missions[u"Scripts\\A.zrScript"];
        missions.missions[u"Scripts\\Other.zrScript"].world = u"Maps\\Other.ZRW";
    }
    ~GameContextTest() override {
        // The context goes first: destroying its objects writes `destroyed` into `records`, which
        // must still exist then.
        context.reset();
        Files().UnmountAll();
        StepRate() = kDefaultStepRate;
    }

    LogCapture log{3};
    TempDir dir;
    TestMissions missions;
    // Each MissionObject holds a raw pointer to its record. A deque's emplace_back leaves existing
    // elements where they are, while a vector could move them and leave the pointers dangling.
    std::deque<ObjectRecord> records;
    std::vector<int32_t> ids;
    std::unique_ptr<zrGameContext> context = std::make_unique<zrGameContext>();
};

TEST_F(GameContextTest, WithoutAMissionReaderNothingLoads) {
    zrGameContext::SetMissionReader(MissionReader());
    context->StartGame(u"Scripts\\A.zrScript", true, true);
    EXPECT_TRUE(log.Contains("Failed loading Scripts\\A.zrScript"));
    EXPECT_EQ(context->GetGameProcess(), nullptr);
}

TEST_F(GameContextTest, AnUnknownMissionChangesNothing) {
    context->StartGame(u"Scripts\\A.zrScript", true, true);
    GameMLP* game = context->GetGameProcess();
    // The reader answers false in the pre-read, before any new game is made, so the running one
    // stays.
    context->StartGame(u"Scripts\\Missing.zrScript", true, true);
    EXPECT_TRUE(log.Contains("Failed loading Scripts\\Missing.zrScript"));
    EXPECT_EQ(context->GetGameProcess(), game);
}

TEST_F(GameContextTest, AWorldNameOutsideTheDataIsRefused) {
    // The pre-read itself succeeds here, and a missing world file does not stop a load, so it is
    // the path climbing out of the data folder that makes this one fail.
    missions.missions[u"Scripts\\A.zrScript"].world = u"..\\..\\etc\\World.ZRW";
    context->StartGame(u"Scripts\\A.zrScript", true, true);
    EXPECT_TRUE(log.Contains("Failed loading Scripts\\A.zrScript"));
    EXPECT_EQ(context->GetGameProcess(), nullptr);
}

TEST_F(GameContextTest, ANewWorldLoadsAtOnceAndTheMissionGetsItsIds) {
    context->StartGame(u"Scripts\\A.zrScript", true, true);
    GameMLP* game = context->GetGameProcess();
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(game->IsLoaded());
    EXPECT_EQ(game->GetName(), u"Game");
    EXPECT_EQ(game->GetWorldName(), u"Maps\\World.ZRW");
    EXPECT_EQ(game->GetMissionName(), u"Scripts\\A.zrScript");
    EXPECT_EQ(GameMLP::Current(), game);
    EXPECT_EQ(zrViewRay::Current().load(), game->GetViewRay());
    EXPECT_TRUE(game->GetFlags() & MLP::kSkipEngineInput);
    // The world's own ids start at 1000 (the first drawn by Init), the mission's at 0x10000, and
    // what the game makes later at 0x20000.
    EXPECT_EQ(game->GetInitialNextId(), 1001u);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0], 0x10000);
    // The mission used up just 0x10000, yet the next id is not 0x10001: the counter jumps to a new
    // range once the mission is read.
    EXPECT_EQ(context->GetRegistry()->GetNextId(), 0x20000u);
    // Its roots were pre-cached and fired; an id nobody has is skipped.
    EXPECT_EQ(records[0].preCaches, 1);
    EXPECT_EQ(records[0].triggers, 1);
    // One start calls the reader twice: first without a game, to learn the world's name, then with
    // the game, to make the objects.
    EXPECT_EQ(missions.preReads, 1);
    EXPECT_EQ(missions.reads, 1);
    EXPECT_TRUE(log.Contains("Maps\\World.ZRW is not a valid world"));
}

TEST_F(GameContextTest, RestartingInTheSameWorldKeepsTheGame) {
    context->StartGame(u"Scripts\\A.zrScript", true, true);
    GameMLP* game = context->GetGameProcess();
    context->StartGame(u"Scripts\\B.zrScript", true, true);
    EXPECT_EQ(context->GetGameProcess(), game);
    EXPECT_EQ(missions.reads, 2);
    EXPECT_EQ(game->GetMissionName(), u"Scripts\\B.zrScript");
    // The first mission's object was reset while the registry's ids ran from 3, and is gone.
    EXPECT_TRUE(records[0].reset);
    EXPECT_EQ(records[0].nextIdAtReset, 3u);
    EXPECT_TRUE(records[0].destroyed);
    // The new mission is read from 0x10000 again.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[1], 0x10000);
    EXPECT_FALSE(records[1].destroyed);
    // Restarting without keeping the mission name leaves it.
    context->StartGame(u"Scripts\\A.zrScript", true, false);
    EXPECT_EQ(game->GetMissionName(), u"Scripts\\B.zrScript");
}

TEST_F(GameContextTest, AnotherWorldEndsTheOldGameAndItsObjects) {
    context->StartGame(u"Scripts\\A.zrScript", true, true);
    // This pointer must not be used after the next StartGame. The new game could even get the same
    // address, so comparing the two would prove nothing; the world name tells them apart.
    GameMLP* first = context->GetGameProcess();
    context->StartGame(u"Scripts\\Other.zrScript", true, true);
    GameMLP* second = context->GetGameProcess();
    ASSERT_NE(second, nullptr);
    (void)first;
    EXPECT_EQ(second->GetWorldName(), u"Maps\\Other.ZRW");
    EXPECT_EQ(GameMLP::Current(), second);
    // The old mission's object went with the old registry, without a reset.
    EXPECT_TRUE(records[0].destroyed);
    EXPECT_FALSE(records[0].reset);
    EXPECT_FALSE(records[1].destroyed);
    EXPECT_EQ(ids[1], 0x10000);
}

TEST_F(GameContextTest, LoadingProgressWithoutAWorldFile) {
    auto owned = std::make_unique<GameMLP>(context.get(), u"Maps\\World.ZRW", u"Scripts\\A.zrScript");
    GameMLP& game = *owned;
    std::vector<float> values;
    while (!game.IsLoaded())
        values.push_back(game.RunNextLoadStep());
    // Progress climbs in eighths, with two extra values. 0.2375 is 0.125 + 0.9 * 0.125, a report
    // from within the second eighth, and 1.0 comes twice because the game is not yet loaded when
    // it is first returned.
    const std::vector<float> want = {0.125f, 0.2375f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f, 1.0f};
    // Must stop the test on a mismatch, since the loop below indexes `values` by the size of
    // `want`.
    ASSERT_EQ(values.size(), want.size()) << ::testing::PrintToString(values);
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(values[i], want[i], 1e-6f) << i;
    // A further call after loading is harmless and still reports 1.
    EXPECT_EQ(game.RunNextLoadStep(), 1.0f);
    // The world's objects go with the registry, before their game.
    context->StartNetwork();
    owned.reset();
}

// Counts the world's steps.
class StepCounter : public Entity {
    ZR_ENTITY_ROOT_CLASS(StepCounter)
public:
    StepCounter() { ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate); }
    void OnUpdate(void*) { ++steps; }
    int32_t steps = 0;
};

TEST_F(GameContextTest, FrameTimeIsClampedToAQuarterSecondInSinglePlayer) {
    context->StartGame(u"Scripts\\A.zrScript", true, true);
    GameMLP* game = context->GetGameProcess();
    // The registry takes the counter over and destroys it with the context, so the test never
    // deletes it.
    auto* counter = new StepCounter;
    context->GetRegistry()->AddToSceneNewId(counter);
    // Without the clamp, 0.4 s would give 0.4 * 75 = 30 steps.
    game->Update(0.4f);
    // 0.25 s at 75 steps a second: ceil(18.75) = 19 steps.
    EXPECT_EQ(counter->steps, 19);
    counter->steps = 0;
    ConfigStore().Set(u"TimeDemo", u"1");
    game->Update(0.4f);
    game->Update(0.4f);
    ConfigStore().Remove(u"TimeDemo");
    // 1/75 s per frame, whatever the frame time: one step each.
    EXPECT_EQ(counter->steps, 2);
}

TEST_F(GameContextTest, TheHaltValueHoldsWhileThePlayerPausesOrItIsSet) {
    // Cars read no input and send no state while the session's halt value is not 0.
    EXPECT_EQ(context->GetHaltValue(), 0) << "no game yet";
    context->StartGame(u"Scripts\\A.zrScript", true, true);
    GameMLP* game = context->GetGameProcess();
    ASSERT_NE(game, nullptr);
    // Asks through the interface the cars use, so the checks cover the override and not just the
    // context's own method.
    CarSessionLink* link = context.get();
    EXPECT_EQ(link->GetHaltValue(), 0);
    game->SetPaused(true);
    EXPECT_NE(link->GetHaltValue(), 0) << "the player's pause";
    game->SetPaused(false);
    EXPECT_EQ(link->GetHaltValue(), 0);
    // With the game unpaused, the value set here comes back unchanged.
    context->haltValue = 2;
    EXPECT_EQ(link->GetHaltValue(), 2);
    context->haltValue = 0;
}

TEST_F(GameContextTest, DebugCommandsOnlyWithTheDebugFlag) {
    ManualClock clock;
    zrEngine engine(clock);
    ApplicationSettings settings;
    engine.SetSettings(&settings);
    engine.Startup(0);
    // The refused pass runs first, while the step rate and gravity are still untouched.
    for (bool debug : {false, true}) {
        settings.debug = debug;
        auto c = std::make_unique<zrGameContext>(&engine);
        c->StartGame(u"Scripts\\A.zrScript", true, true);
        GameMLP* game = c->GetGameProcess();
        ASSERT_EQ(engine.GetTopMLP(), game);
        // The return value tells whether the command was taken, so it must equal the flag.
        EXPECT_EQ(engine.ExecuteCommand(u"SETSTEPSIZE", u"30"), debug);
        EXPECT_EQ(engine.ExecuteCommand(u"SETGRAVITY", u"9.81"), debug);
        if (debug) {
            EXPECT_EQ(StepRate().load(), 30.0f);
            // The command takes a magnitude: 9.81 becomes a downward pull, y = -9.81.
            EXPECT_NEAR(game->GetPhysicsWorld()->GetGravity().y, -9.81f, 1e-5f);
            engine.ExecuteCommand(u"SETGRAVITY", u"heavy");
            EXPECT_TRUE(log.Contains("SETGRAVITY: ^1heavy^7 is not a number") || log.Contains("heavy"));
        }
        // The context has to go before the engine shuts down, and before the next pass makes its
        // own game.
        c.reset();
        // The game left the engine with its context.
        EXPECT_EQ(engine.GetTopMLP(), nullptr);
    }
    engine.Shutdown();
}

}  // namespace
}  // namespace zr::test
