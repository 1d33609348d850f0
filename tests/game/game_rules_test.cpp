// The game object: game messages and their timers, resets, marker look-ups without a world, and its
// place in a running game beside the camera.
#include <gtest/gtest.h>

#include "core/base/file_system.h"
#include "game/camera/entity_camera.h"
#include "game/rules/game_rules.h"
#include "vehicles/driver.h"
#include "world/physics/physics_world.h"
#include "world/physics/physics_object.h"
#include "world/physics/physics_messages.h"
#include "tests/game/game_fixtures.h"

namespace zr::test {
namespace {

// Drives the game object in two settings. Standing alone, it gets its messages and viewers by
// direct calls, and time passes only when a test calls Tick, which hands OnUpdate a pointer to the
// float and its size. Inside a context that has started an empty mission, it is reached through
// the registry by id, beside the camera and the physics world. Resets and collision objects arrive
// as messages with raw byte payloads, so the size sent has to match what the payload points at.
void Tick(zrGame& game, float dt) {
    game.OnUpdate(&dt, sizeof dt);
}

// A game of an empty mission, started as the menus start one.
struct GameOfAnEmptyMission {
    // Indexing the map creates the script's entry with default contents, which has to exist before
    // StartGame asks for that path. Unmounting first keeps files mounted earlier in the process
    // out of the mission.
    GameOfAnEmptyMission() {
        missions.missions[u"Scripts\\A.zrScript"];
        Files().UnmountAll();
        context.StartGame(u"Scripts\\A.zrScript", true, true);
    }
    // Declared before the context, so it is destroyed after it and the missions outlive the game
    // started from them.
    TestMissions missions;
    zrGameContext context;
};

TEST(GameRulesTest, ANewMessageReplacesTheOldAndStaysSixSeconds) {
    zrGame game;
    game.AddMessage(0, u"First");
    Tick(game, 5.0f);
    game.AddMessage(1, u"Second");
    ASSERT_EQ(game.Messages().size(), 1u);
    EXPECT_EQ(game.Messages()[0].text, u"Second");
    // The new message starts its own six seconds, whatever the first one had used up: 5.9 s leaves
    // it standing and a further 0.1 s removes it.
    EXPECT_EQ(game.GetMessageTimer(), 6.0f);
    Tick(game, 5.9f);
    EXPECT_EQ(game.Messages().size(), 1u);
    Tick(game, 0.1f);
    EXPECT_TRUE(game.Messages().empty());
    EXPECT_EQ(game.GetMessageTimer(), 4.0f);
}

TEST(GameRulesTest, ViewerRecordsTakeTheirEntitysPoseAndServeAsTheDriversViewerList) {
    {
        // The inner block ends the game's life before the last check, which expects the global
        // viewer list to be gone with it.
        zrProcessGame game(nullptr);
        EXPECT_EQ(GetViewerList(nullptr), &game);
        game.AddViewer(7);
        // A repeated id and the id 0 add no record, so three calls leave one viewer.
        game.AddViewer(7);
        game.AddViewer(0);
        ASSERT_EQ(game.Viewers().size(), 1u);
        game.UpdateViewer(7, Vector3(1, 2, 3), Quaternion::Identity);
        // Id 8 was not added, and an update does not create a record for it.
        game.UpdateViewer(8, Vector3(9, 9, 9), Quaternion::Identity);
        std::vector<Vector3> positions;
        GetViewerList(nullptr)->GetViewerPositions(&positions);
        ASSERT_EQ(positions.size(), 1u);
        EXPECT_EQ(positions[0].z, 3.0f);
        uint8_t zero = 0;
        game.HandleMessage(msg::zrGameReset, &zero, 1, 0);
        EXPECT_TRUE(game.Viewers().empty());
        game.AddViewer(9);
        game.RemoveViewer(9);
        EXPECT_TRUE(game.Viewers().empty());
    }
    EXPECT_EQ(GetViewerList(nullptr), nullptr);
}

TEST(GameRulesTest, AResetEmptiesTheMessagesAndMakesANewPlayerRecord) {
    zrGame game;
    // Kept only to compare addresses; it must not be read through once the reset has replaced the
    // record.
    zrPlayer* before = game.GetLocalPlayer();
    ASSERT_NE(before, nullptr);
    game.AddMessage(0, u"Text");
    uint8_t zero = 0;
    game.HandleMessage(msg::zrGameReset, &zero, 1, 0);
    EXPECT_TRUE(game.Messages().empty());
    EXPECT_NE(game.GetLocalPlayer(), nullptr);
    EXPECT_NE(game.GetLocalPlayer(), before);
}

TEST(GameRulesTest, WithoutMarkersTheFirstLookUpGivesThePrefix) {
    zrGame game;
    MarkerMatch m;
    m.rest = u"untouched";
    // Both look-ups return -1, but only index 0 writes the prefix to the match, so the return
    // value alone does not tell whether `rest` was changed.
    EXPECT_EQ(game.FindMarker(u"Spawn", 3, &m), -1);
    EXPECT_EQ(m.rest, u"untouched");
    EXPECT_EQ(game.FindMarker(u"Spawn", 0, &m), -1);
    EXPECT_EQ(m.rest, u"Spawn");
}

TEST(GameRulesTest, EveryGameHasItsGameObjectAndMainCamera) {
    GameOfAnEmptyMission started;
    zrGameContext& context = started.context;
    GameMLP* game = context.GetGameProcess();
    ASSERT_NE(game, nullptr);
    ASSERT_NE(game->GetProcessGame(), nullptr);
    ASSERT_NE(game->GetEntityCamera(), nullptr);
    // The world's first id is the script system's; the game object and the camera take fresh ones.
    ASSERT_NE(context.GetRegistry()->FindById(1000), nullptr);
    EXPECT_EQ(context.GetRegistry()->FindById(1000)->GetTypeName(), u"zrVMScheduler");
    EXPECT_GT(game->GetProcessGame()->GetId(), 1000);
    EXPECT_GT(game->GetEntityCamera()->GetId(), game->GetProcessGame()->GetId());
    EXPECT_EQ(game->GetEntityCamera()->mainCamera, 1);
    EXPECT_EQ(game->GetProcessGame()->GetGame(), game);
    // A restart keeps both.
    zrProcessGame* rules = game->GetProcessGame();
    // Taken before the restart, so the look-up afterwards checks that the same object still
    // answers to the same id.
    const int32_t rulesId = rules->GetId();
    context.StartGame(u"Scripts\\A.zrScript", true, true);
    EXPECT_EQ(context.GetRegistry()->FindById(static_cast<uint32_t>(rulesId)), rules);
}

TEST(GameRulesTest, AViewerTheWorldNoLongerHoldsIsDroppedAndTheLocalCarIsOne) {
    GameOfAnEmptyMission started;
    zrGameContext& context = started.context;
    GameMLP* game = context.GetGameProcess();
    ASSERT_NE(game, nullptr);
    zrProcessGame* rules = game->GetProcessGame();
    // Any entity with an id will do as the local car; the registry gives it one on being added.
    auto* car = new zrPlayer;
    context.GetRegistry()->AddToSceneNewId(car);
    context.localPlayerCarId = car->GetId();
    Tick(*rules, 0.1f);
    ASSERT_EQ(rules->Viewers().size(), 1u);
    EXPECT_EQ(rules->Viewers()[0].entityId, car->GetId());
    // With the id cleared, the next update has no local car to add again, and only the stale
    // record is left to drop.
    context.localPlayerCarId = 0;
    context.GetRegistry()->Destroy(car);
    context.GetRegistry()->FlushDeletions();
    Tick(*rules, 0.1f);
    EXPECT_TRUE(rules->Viewers().empty());
}

TEST(GameRulesTest, TheGameObjectHandsCollisionObjectsToThePhysicsWorld) {
    GameOfAnEmptyMission started;
    zrGameContext& context = started.context;
    GameMLP* game = context.GetGameProcess();
    ASSERT_NE(game, nullptr);
    ASSERT_NE(game->GetPhysicsWorld(), nullptr);
    // Declared after the game, the sphere is destroyed before it, so it has to be out of the space
    // again when the test ends.
    PhysicsSphere sphere(2.0f);
    sphere.AddToWorld(game->GetPhysicsWorld());
    game->GetPhysicsWorld()->RemoveObject(&sphere);
    ASSERT_FALSE(sphere.HasFlag(PhysicsObject::kInSpace));
    PhysicsObject* object = &sphere;
    EntityRegistry* registry = context.GetRegistry();
    const uint32_t id = static_cast<uint32_t>(game->GetProcessGame()->GetId());
    // The payload is the pointer itself, not the object: its address is passed with the size of a
    // pointer.
    registry->SendById(id, msg::zrGeometryAdd, &object, static_cast<int32_t>(sizeof object), 0);
    EXPECT_TRUE(sphere.HasFlag(PhysicsObject::kInSpace));
    registry->SendById(id, msg::zrGeometryDel, &object, static_cast<int32_t>(sizeof object), 0);
    EXPECT_FALSE(sphere.HasFlag(PhysicsObject::kInSpace));
    // A short payload or no object changes nothing.
    registry->SendById(id, msg::zrGeometryAdd, &object, 2, 0);
    PhysicsObject* none = nullptr;
    registry->SendById(id, msg::zrGeometryAdd, &none, static_cast<int32_t>(sizeof none), 0);
    EXPECT_FALSE(sphere.HasFlag(PhysicsObject::kInSpace));
}

}  // namespace
}  // namespace zr::test
