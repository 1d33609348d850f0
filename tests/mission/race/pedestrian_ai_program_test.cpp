// The pedestrians and AI of the fighters' mission in a running program without devices, on a copy
// of the built run data: three civilians (waving, watching the player, lying dead), a target chooser
// that sends the sparring fighter at the player, a helicopter with an AI pilot and an airplane with
// a target chooser hunting the player, the boss helicopter, and a crowd of civilians walking the
// plaza's loop. A restart leaves none of them behind. The zrgame program itself runs the mission
// headless and lists them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "actors/ai/ai_controllers.h"
#include "actors/characters/character.h"
#include "actors/pedestrians/pedestrian.h"
#include "core/math/camera/camera.h"
#include "core/math/matrix.h"
#include "devices/meshes/skeleton.h"
#include "mission/nodes/actors/ai_nodes.h"
#include "mission/nodes/actors/pedestrian_nodes.h"
#include "mission/nodes/spawn/spawn_nodes.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "tests/mission/race/race_program.h"
#include "tests/support/test_support.h"
#include "vehicles/aircraft/airplane.h"
#include "vehicles/aircraft/chopper.h"
#include "vehicles/aircraft/chopper_boss.h"
#include "vehicles/weapons/turret.h"
#include "world/world_loader.h"

namespace zr::test {
namespace {

constexpr float kDegrees = 180.0f / 3.14159265f;

float AngleBetween(Vector3 a, Vector3 b) {
    a.Normalize();
    b.Normalize();
    return std::acos(std::clamp(Vector3::Dot(a, b), -1.0f, 1.0f)) * kDegrees;
}

Vector3 Flat(const Vector3& v) {
    return Vector3(v.x, 0.0f, v.z);
}

class PedestrianAIProgramTest : public ::testing::Test {
protected:
    PedestrianAIProgramTest() {
        CopyRunData(dir.Path());
        FillDamageScaleTable();
    }

    // Starts CharacterDemo and runs until both fighters stand on the plaza.
    void Start() {
        program.Run("CREATESPGAME CharacterDemo");
        for (int32_t i = 0; i < 500 && (!program.Game() || program.All<zrCharacterImpl>().size() < 2); ++i)
            program.Frame();
        ASSERT_NE(program.Game(), nullptr);
        const std::vector<zrCharacterImpl*> fighters = program.All<zrCharacterImpl>();
        ASSERT_EQ(fighters.size(), 2u);
        player = fighters[0];
        sparring = fighters[1];
    }
    void Seconds(float s) {
        const int32_t frames = static_cast<int32_t>(std::lround(s / program.frameSeconds));
        for (int32_t i = 0; i < frames; ++i)
            program.Frame();
    }
    EntityRegistry* Registry() { return program.Game()->GetRegistry(); }
    // The scripted pedestrian standing nearest the place.
    zrScriptPed* PedAt(const Vector3& at) {
        zrScriptPed* best = nullptr;
        for (zrScriptPed* p : program.All<zrScriptPed>())
            if (!best || (Flat(p->position - at)).Length() < (Flat(best->position - at)).Length()) best = p;
        return best;
    }
    template <class T>
    T* NodeWith(std::function<bool(T*)> is) {
        for (T* n : program.All<T>())
            if (is(n)) return n;
        return nullptr;
    }
    // Pooled and spawned walkers: pedestrians that are not scripted.
    std::vector<zrSmartPed*> Walkers() {
        std::vector<zrSmartPed*> list;
        for (zrSmartPed* p : program.All<zrSmartPed>())
            if (!dynamic_cast<zrScriptPed*>(p)) list.push_back(p);
        return list;
    }

    TempDir dir;
    LogCapture log{3};
    RaceProgram program{dir.Path()};
    zrCharacterImpl* player = nullptr;
    zrCharacterImpl* sparring = nullptr;
};

TEST_F(PedestrianAIProgramTest, TheCiviliansWaveWatchAndLieDeadAndTheirNodeMakesAndRemovesThem) {
    Start();
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(log.Contains("Unknown ClassID")) << ::testing::PrintToString(log.Lines());
    EXPECT_FALSE(log.Contains("Unable to find Ped")) << ::testing::PrintToString(log.Lines());
    zrScriptPed* waver = PedAt(Vector3(-60, 0, 40));
    zrScriptPed* watcher = PedAt(Vector3(60, 0, 40));
    zrScriptPed* corpse = PedAt(Vector3(0, 0, 80));
    ASSERT_TRUE(waver && watcher && corpse);
    ASSERT_EQ(program.All<zrScriptPed>().size(), 3u);
    const Vector3 lay = corpse->position;
    Seconds(2.0f);

    // The waver plays its node's Wave.
    ASSERT_NE(waver->extraAnimation, nullptr);
    EXPECT_GT(waver->extraAnimation->GetLength(), 0.0f);
    EXPECT_EQ(waver->GetSkeleton()->GetTopAnimation(), waver->extraAnimation);
    EXPECT_EQ(waver->GetTypeFolderName(), u"Civilian");
    // The watcher faces the player.
    EXPECT_EQ(watcher->target, player->GetId());
    EXPECT_TRUE(watcher->engaged);
    EXPECT_LT(AngleBetween(Flat(watcher->ForwardAxis()), Flat(player->position - watcher->position)), 10.0f);
    // The dead one lies in state 7 where it stood.
    EXPECT_EQ(corpse->animationState, 7);
    EXPECT_EQ(corpse->health, 0.0f);
    EXPECT_EQ(corpse->position.x, lay.x);
    EXPECT_EQ(corpse->position.y, lay.y);
    EXPECT_EQ(corpse->position.z, lay.z);
    // A bullet leaves a scripted pedestrian's health as it was.
    const float health = watcher->health;
    zrExtDamageMessage bullet;
    bullet.damage.amount = 500.0f;
    bullet.damage.kind = 1;
    bullet.damage.geometry = &watcher->GetBox();
    Registry()->SendById(static_cast<uint32_t>(watcher->GetId()), msg::zrExtDamageMessage.Hash(), &bullet,
                         sizeof bullet, 0);
    EXPECT_EQ(watcher->health, health);

    // Three firings of the waver's node make three more; destroying the node removes them all.
    zrCreatePed* node = NodeWith<zrCreatePed>([](zrCreatePed* n) { return n->animationName == u"Wave.ZRA"; });
    ASSERT_NE(node, nullptr);
    int32_t sender = 0;
    for (int32_t i = 0; i < 3; ++i)
        Registry()->SendById(static_cast<uint32_t>(node->GetId()), msg::zrTriggerMessage.Hash(), &sender, 4, 0);
    const TriggerTargets made = AskNode(Registry(), node->GetId());
    EXPECT_EQ(made.size(), 4u);
    EXPECT_EQ(program.All<zrScriptPed>().size(), 6u);
    program.Frame();
    uint8_t unused = 0;
    Registry()->SendById(static_cast<uint32_t>(node->GetId()), msg::zrTriggerDestroy.Hash(), &unused, 1, 0);
    program.Frame();
    for (int32_t id : made)
        EXPECT_EQ(Registry()->FindById(static_cast<uint32_t>(id)), nullptr);
    EXPECT_EQ(program.All<zrScriptPed>().size(), 2u);
    Seconds(0.5f);
    EXPECT_NE(waver, nullptr);
}

TEST_F(PedestrianAIProgramTest, TheSparringFighterRunsAtThePlayerWithItsGunsOnHim) {
    Start();
    ASSERT_NE(sparring, nullptr);
    ASSERT_EQ(program.All<zrAI>().size(), 2u) << "the sparring fighter's and the airplane's";
    // The player walks off; the sparring fighter follows.
    float nearest = 1e9f;
    for (int32_t i = 0; i < 500; ++i) {
        program.Frame();
        nearest = std::min(nearest, Flat(sparring->position - player->position).Length());
    }
    EXPECT_LT(nearest, 20.0f);
    EXPECT_LT(Flat(sparring->position - player->position).Length(), 20.0f);
    EXPECT_EQ(sparring->aiTarget, player->GetId());
    ASSERT_FALSE(sparring->weapons.empty());
    for (int32_t id : sparring->weapons) {
        auto* turret = dynamic_cast<zrTurret*>(Registry()->FindById(static_cast<uint32_t>(id)));
        ASSERT_NE(turret, nullptr);
        EXPECT_EQ(turret->targetId, player->GetId()) << "aimed at the player";
    }
}

TEST_F(PedestrianAIProgramTest, TheHelicopterPilotClosesInNoseOnAndTheAirplaneTurnsTowardsThePlayer) {
    Start();
    std::vector<zrChopper*> choppers = program.All<zrChopper>();
    ASSERT_EQ(choppers.size(), 1u);
    zrChopper* hornet = choppers[0];
    ASSERT_EQ(program.All<zrChopperAI>().size(), 1u);
    EXPECT_EQ(hornet->GetControllerId(), program.All<zrChopperAI>()[0]->GetId());
    std::vector<zrAirplane*> planes = program.All<zrAirplane>();
    ASSERT_EQ(planes.size(), 1u);
    zrAirplane* dart = planes[0];
    auto planeAngle = [&] { return AngleBetween(Flat(dart->NoseDirection()), Flat(player->position - dart->GetPosition())); };
    // The airplane turns towards the player within its first second (later it may swerve away to
    // come round again).
    const float dartBefore = planeAngle();
    Seconds(1.0f);
    const float dartAfter = planeAngle();
    EXPECT_LT(dartAfter, dartBefore - 5.0f) << "the airplane turns towards the player";
    EXPECT_EQ(dart->aiTarget, player->GetId());

    // The distance falls each second until it is within 600.
    float distance = (hornet->GetPosition() - player->position).Length();
    int32_t seconds = 0;
    while (distance > 600.0f && seconds < 40) {
        Seconds(1.0f);
        ++seconds;
        const float now = (hornet->GetPosition() - player->position).Length();
        EXPECT_LT(now, distance) << "second " << seconds;
        distance = now;
    }
    EXPECT_LE(distance, 600.0f);
    Seconds(2.0f);
    EXPECT_LT(AngleBetween(hornet->NoseDirection(), player->position - hornet->GetPosition()), 15.0f)
        << "Forward flies at the player";
    // Firing the pilot node again leaves one pilot on the helicopter.
    zrCreateChopperAI* node = program.First<zrCreateChopperAI>();
    ASSERT_NE(node, nullptr);
    zrCreateEntityBase* spawner = nullptr;
    for (zrCreateEntityBase* s : program.All<zrCreateEntityBase>())
        if (std::find(s->spawned.begin(), s->spawned.end(), hornet->GetId()) != s->spawned.end()) spawner = s;
    ASSERT_NE(spawner, nullptr);
    int32_t sender = spawner->GetId();
    Registry()->SendById(static_cast<uint32_t>(node->GetId()), msg::zrTriggerMessage.Hash(), &sender, 4, 0);
    program.Frame();
    ASSERT_EQ(program.All<zrChopperAI>().size(), 1u);
    EXPECT_EQ(hornet->GetControllerId(), program.All<zrChopperAI>()[0]->GetId());
}

TEST_F(PedestrianAIProgramTest, TheBossNodeStartsOneBossUnderAFreshIdAndAnswersIt) {
    Start();
    std::vector<zrChopperBoss*> bosses = program.All<zrChopperBoss>();
    ASSERT_EQ(bosses.size(), 1u);
    zrSpawnBoss* node = program.First<zrSpawnBoss>();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->bossId, bosses[0]->GetId());
    EXPECT_GT(static_cast<uint32_t>(node->bossId), program.Game()->GetInitialNextId() - 1);
    EXPECT_EQ(AskNode(Registry(), node->GetId()), TriggerTargets{bosses[0]->GetId()});
    EXPECT_EQ(bosses[0]->GetTargetIds().size(), 1u);
    EXPECT_EQ(bosses[0]->state, zrChopperBoss::kStarted);
    // The in-process request refuses an id that is taken or 0.
    for (int32_t id : {0, bosses[0]->GetId()}) {
        zrSpawnBossMessage m;
        m.id = id;
        Registry()->SendById(static_cast<uint32_t>(node->GetId()), msg::zrSpawnBossMessage.Hash(), &m, sizeof m, 0);
    }
    EXPECT_EQ(program.All<zrChopperBoss>().size(), 1u);
    EXPECT_TRUE(log.Contains("no boss is made"));
    // A kind other than Chopper makes nothing, yet takes an id and fires.
    node->kind = u"Tank";
    const uint32_t next = Registry()->GetNextId();
    int32_t sender = 0;
    Registry()->SendById(static_cast<uint32_t>(node->GetId()), msg::zrTriggerMessage.Hash(), &sender, 4, 0);
    EXPECT_EQ(program.All<zrChopperBoss>().size(), 1u);
    EXPECT_GT(Registry()->GetNextId(), next);
}

TEST_F(PedestrianAIProgramTest, TheCrowdStandsOnFreeGraphNodesAroundTheCameraAndWalksNodeToNode) {
    Start();
    zrSpawnPedestrians* crowd = program.First<zrSpawnPedestrians>();
    ASSERT_NE(crowd, nullptr);
    const WorldNodeGraph* graph = program.Game()->GetWorld()->GetNodeGraph();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(crowd->spawnRings.size(), 1u);
    const Vector3 camera = crowd->spawnRings[0].centre;
    const std::vector<int32_t> spawned = crowd->active;
    ASSERT_GE(spawned.size(), 4u);
    EXPECT_EQ(crowd->pool.size() + spawned.size(), 16u);
    std::vector<zrSmartPed*> walkers;
    for (int32_t id : spawned) {
        auto* p = dynamic_cast<zrSmartPed*>(Registry()->FindById(static_cast<uint32_t>(id)));
        ASSERT_NE(p, nullptr);
        walkers.push_back(p);
        ASSERT_NE(p->currentNode, nullptr);
        const float d = Flat(p->currentNode->position - camera).Length();
        EXPECT_GT(d, 300.0f);
        EXPECT_LT(d, 1500.0f);
        EXPECT_EQ(p->animationState, 1);
    }
    // No two on one place: each stood outside the others' probes.
    for (size_t i = 0; i < walkers.size(); ++i)
        for (size_t j = i + 1; j < walkers.size(); ++j) {
            const float probe = 3.0f * walkers[i]->GetType()->size.Length();
            EXPECT_GT((walkers[i]->currentNode->position - walkers[j]->currentNode->position).Length(), probe);
        }
    EXPECT_EQ(AskNode(Registry(), crowd->GetId()).size(), spawned.size());
    // They walk from node to node along the loop.
    std::vector<const WorldGraphNode*> first;
    for (zrSmartPed* p : walkers)
        first.push_back(p->currentNode);
    Seconds(20.0f);
    int32_t moved = 0;
    for (size_t i = 0; i < walkers.size(); ++i) {
        if (walkers[i]->currentNode != first[i]) ++moved;
        const auto& links = walkers[i]->currentNode->neighbours;
        if (walkers[i]->nextNode)
            EXPECT_NE(std::find(links.begin(), links.end(), walkers[i]->nextNode), links.end());
    }
    EXPECT_EQ(moved, static_cast<int32_t>(walkers.size()));

    // An empty pool spawns nothing and still fires; with referenced objects any node may be picked.
    const size_t before = crowd->active.size();
    crowd->pool.clear();
    int32_t sender = 0;
    Registry()->SendById(static_cast<uint32_t>(crowd->GetId()), msg::zrTriggerMessage.Hash(), &sender, 4, 0);
    EXPECT_EQ(crowd->active.size(), before);
    crowd->referencedObjects = {player->GetId()};
    crowd->PrepareSpawnRings();
    EXPECT_TRUE(crowd->spawnRings.empty());

    // A count far beyond any pool (it comes from the mission file) makes no more attempts than a
    // pool can hold: the trigger returns.
    crowd->count = std::numeric_limits<int32_t>::max();
    crowd->fullStart = 1;
    Registry()->SendById(static_cast<uint32_t>(crowd->GetId()), msg::zrTriggerMessage.Hash(), &sender, 4, 0);
    EXPECT_LE(crowd->active.size(), before + static_cast<size_t>(kMaxPooledPedestrians));
}

TEST_F(PedestrianAIProgramTest, DoneWalkersGoBackToThePoolAndAreReused) {
    Start();
    zrSpawnPedestrians* crowd = program.First<zrSpawnPedestrians>();
    ASSERT_NE(crowd, nullptr);
    ASSERT_GE(crowd->active.size(), 3u);
    auto walkerOf = [&](int32_t id) { return dynamic_cast<zrSmartPed*>(Registry()->FindById(static_cast<uint32_t>(id))); };
    auto pooled = [&](zrSmartPed* p) {
        return std::any_of(crowd->pool.begin(), crowd->pool.end(), [&](const auto& o) { return o.get() == p; });
    };
    zrSmartPed* dead = walkerOf(crowd->active[0]);
    zrSmartPed* ended = walkerOf(crowd->active[1]);
    zrSmartPed* away = walkerOf(crowd->active[2]);
    ASSERT_TRUE(dead && ended && away);
    // No new spawns while the returns are watched.
    crowd->count = 0;
    zrDamageMessage hit;
    hit.amount = 1000.0f;
    hit.kind = 1;
    Registry()->SendById(static_cast<uint32_t>(dead->GetId()), msg::zrDamageMessage.Hash(), &hit, sizeof(hit), 0);
    ASSERT_EQ(dead->health, 0.0f);
    ended->SetAnimationState(0);  // as at a node without neighbours
    away->position = away->position + Vector3(5000.0f, 0.0f, 0.0f);
    program.Frame();
    EXPECT_TRUE(pooled(ended)) << "its walk ended";
    EXPECT_TRUE(pooled(away)) << "beyond the remove distance";
    EXPECT_EQ(ended->GetOwner(), nullptr);
    EXPECT_EQ(away->GetOwner(), nullptr);
    EXPECT_FALSE(pooled(dead)) << "a body lies for a while";
    EXPECT_EQ(dead->GetOwner(), Registry());
    Seconds(kWalkerCorpseSeconds + 0.5f);
    EXPECT_TRUE(pooled(dead)) << "then it goes back too";
    EXPECT_EQ(dead->GetOwner(), nullptr);
    EXPECT_EQ(crowd->pool.size() + crowd->active.size(), 16u);
    for (int32_t id : crowd->active)
        EXPECT_NE(walkerOf(id), nullptr);

    // Only the three are left in the pool: whatever spawns now is one of them, reused.
    crowd->pool.erase(std::remove_if(crowd->pool.begin(), crowd->pool.end(),
                                     [&](const auto& o) { return o.get() != dead && o.get() != ended && o.get() != away; }),
                      crowd->pool.end());
    ASSERT_EQ(crowd->pool.size(), 3u);
    crowd->count = 16;
    for (int32_t i = 0; i < 600 && crowd->pool.size() == 3u; ++i)
        program.Frame();
    ASSERT_LT(crowd->pool.size(), 3u) << "a free node in the ring takes a pooled walker";
    for (zrSmartPed* p : {dead, ended, away}) {
        if (pooled(p)) continue;
        EXPECT_EQ(p->GetOwner(), Registry());
        EXPECT_NE(std::find(crowd->active.begin(), crowd->active.end(), p->GetId()), crowd->active.end());
        EXPECT_EQ(p->health, p->maxHealth) << "back to life";
        EXPECT_EQ(p->deadTime, 0.0f);
        EXPECT_EQ(p->animationState, 1) << "walking from its node";
    }
}

TEST_F(PedestrianAIProgramTest, AProbeTouchingOneObjectLeavesThePoolAsItWas) {
    Start();
    zrSpawnPedestrians* crowd = program.First<zrSpawnPedestrians>();
    ASSERT_NE(crowd, nullptr);
    // Every node of the loop now holds a walker: another attempt meets one and stops.
    crowd->referencedObjects = {player->GetId()};
    crowd->PrepareSpawnRings();
    const size_t pooled = crowd->pool.size();
    int32_t attempts = 0;
    while (attempts < 50 && crowd->pool.size() == pooled && crowd->SpawnOne())
        ++attempts;
    if (crowd->pool.size() == pooled) {
        EXPECT_GE(crowd->contactCount, 1);
    }
    // A place taken: nothing moved from the pool.
    const size_t now = crowd->pool.size();
    for (int32_t i = 0; i < 20; ++i) {
        const size_t was = crowd->pool.size();
        if (!crowd->SpawnOne()) {
            EXPECT_EQ(crowd->pool.size(), was);
            EXPECT_GE(crowd->contactCount, 1);
        }
    }
    EXPECT_LE(crowd->pool.size(), now);
}

TEST_F(PedestrianAIProgramTest, ARestartLeavesNoneOfTheEarlierControllersAndPedestrians) {
    Start();
    Seconds(1.0f);
    // Marks on the earlier ones (a later object may take an earlier one's memory and id, never its
    // marks).
    constexpr float kMark = 12345.0f;
    constexpr int32_t kMarkId = 0x7FFF0000;
    for (zrAI* a : program.All<zrAI>())
        a->lastTarget = kMarkId;
    for (zrChopperAI* a : program.All<zrChopperAI>())
        a->lastTarget = kMarkId;
    for (zrSmartPed* p : program.All<zrSmartPed>())
        p->lateralOffset = kMark;
    ASSERT_EQ(program.All<zrAI>().size(), 2u);
    ASSERT_EQ(program.All<zrChopperAI>().size(), 1u);
    ASSERT_GE(program.All<zrSmartPed>().size(), 7u);
    ContextOf(program.Game())->RequestStart(u"Scripts\\CharacterDemo.zrScript", true);
    program.Frame();
    for (int32_t i = 0; i < 200 && program.All<zrCharacterImpl>().size() < 2; ++i)
        program.Frame();
    ASSERT_NE(program.Game(), nullptr);
    ASSERT_EQ(program.All<zrCharacterImpl>().size(), 2u) << "the mission runs again";
    // Before any step of the new mission's controllers.
    for (zrAI* a : program.All<zrAI>())
        EXPECT_NE(a->lastTarget, kMarkId) << "an earlier chooser remains";
    for (zrChopperAI* a : program.All<zrChopperAI>())
        EXPECT_NE(a->lastTarget, kMarkId) << "an earlier pilot remains";
    for (zrSmartPed* p : program.All<zrSmartPed>())
        EXPECT_NE(p->lateralOffset, kMark) << "an earlier pedestrian remains";
    EXPECT_EQ(program.All<zrAI>().size(), 2u);
    EXPECT_EQ(program.All<zrChopperAI>().size(), 1u);
    EXPECT_EQ(program.All<zrScriptPed>().size(), 3u);
}

TEST(PedestrianAIProgramRunTest, TheProgramRunsTheMissionHeadlessWithItsPedestriansAndAI) {
    TempDir dir;
    CopyRunData(dir.Path());
    dir.Write("Crowd.cfg",
              "INITENGINE 0\r\n"
              "DEBUG 1\r\n"
              "BLOCK\r\n"
              "CREATESPGAME CharacterDemo\r\n"
              "WAIT 1\r\n"
              "ENTITYDUMP\r\n"
              "EXIT\r\n");
    ChildProcess game(ZRGAME_PATH, {"Crowd.cfg"}, dir.Path());
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    EXPECT_EQ(game.Wait(kEventTimeout), 0) << game.Output();
    const std::string& out = game.Output();
    for (const char* error : {"^1", "Unknown ClassID", "Failed loading", "Unable to find Ped", "is damaged"})
        EXPECT_EQ(LinesWith(out, error), 0) << error << "\n" << out;
    EXPECT_EQ(DumpCount(out, "zrScriptPed"), 3) << out;
    EXPECT_GE(DumpCount(out, "zrSmartPed"), 4) << out;
    EXPECT_EQ(DumpCount(out, "zrAI"), 2) << out;
    EXPECT_EQ(DumpCount(out, "zrChopperAI"), 1) << out;
    EXPECT_EQ(DumpCount(out, "zrChopperBoss"), 1) << out;
    EXPECT_EQ(DumpCount(out, "zrCreatePed"), 3) << out;
}

}  // namespace
}  // namespace zr::test
