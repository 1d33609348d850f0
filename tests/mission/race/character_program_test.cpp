// The fighters' mission in a running program without devices, on a copy of the built run data:
// CharacterDemo spawns the player's fighter and a sparring fighter facing it on the plaza, and the
// human driver hands the player the first, which the game's camera follows. Scripted keys and
// mouse (the engine's input device) walk, run and turn the fighter by its animations' root motion
// (recomputed here step by step), punch the sparring fighter into a ragdoll and chain the punches,
// fire the chain gun from the right hand and drop the fighter with the test key. The zrgame program
// itself runs the mission headless and lists both fighters with their weapons; the mission reads
// and saves byte for byte.
#include <gtest/gtest.h>

#include <cmath>

#include "actors/ai/ai_controllers.h"
#include "actors/characters/character.h"
#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "devices/meshes/skeleton.h"
#include "game/camera/entity_camera.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "tests/mission/race/race_program.h"
#include "tests/support/test_support.h"
#include "vehicles/weapons/projectiles.h"
#include "world/world_loader.h"

namespace zr::test {
namespace {

constexpr float kStep = 1.0f / 75.0f;
constexpr int32_t kKeyUp = 200;
constexpr int32_t kKeyLeftShift = 42;
constexpr int32_t kKeyF = 33;
constexpr int32_t kKeyY = 21;
constexpr int32_t kFirstMouseButton = 255;
// The demo fighter's root speeds: the walk's hips travel 12 units a second, the run's 18 in 0.6 s.
constexpr float kWalkSpeed = 12.0f;
constexpr float kRunSpeed = 30.0f;

// Counts the fixed steps of the game it is added to.
class StepCounter : public Entity {
    ZR_ENTITY_ROOT_CLASS(StepCounter)
public:
    StepCounter() { ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate); }
    void OnUpdate() { ++steps; }
    int32_t steps = 0;
};

// The distance the root motion carries a fighter: the group blends in over 0.5 s, its root moves
// at a steady speed and the character smooths the motion by 10 dt each step.
struct RootMotion {
    void Step(float speed) {
        weight = std::min(1.0f, weight + kStep / 0.5f);
        const float motion = speed * kStep * weight;
        smoothed += (motion - smoothed) * (10.0f * kStep);
        distance += smoothed;
    }
    float weight = 0.0f;
    float smoothed = 0.0f;
    float distance = 0.0f;
};

// Records, at the end of every step, where the fighter's hand carries its weapon mount's point.
class HandProbe : public Entity {
    ZR_ENTITY_ROOT_CLASS(HandProbe)
public:
    explicit HandProbe(const zrCharacter* c) : fighter(c) { ZR_HANDLE_MESSAGE(msg::zrFinalUpdate, OnFinalUpdate); }
    void OnFinalUpdate() {
        const WeaponMount& mount = fighter->mounts[0];
        Vector3 point = mount.point;
        fighter->skeleton->TransformByBone(mount.bone, &point, nullptr);
        points.push_back(fighter->position + fighter->rotation.Rotate(point));
    }
    const zrCharacter* fighter;
    std::vector<Vector3> points;
};

float Heading(const Vector3& forward) {
    return std::atan2(forward.x, forward.z);
}

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

class CharacterProgramTest : public ::testing::Test {
protected:
    CharacterProgramTest() {
        CopyRunData(dir.Path());
        FillDamageScaleTable();
    }

    // Starts CharacterDemo and runs a second of frames: both fighters stand on the plaza.
    void Start() {
        program.Run("CREATESPGAME CharacterDemo");
        for (int32_t i = 0; i < 500 && (!program.Game() || program.All<zrCharacterImpl>().size() < 2); ++i)
            program.Frame();
        ASSERT_NE(program.Game(), nullptr);
        const std::vector<zrCharacterImpl*> fighters = program.All<zrCharacterImpl>();
        ASSERT_EQ(fighters.size(), 2u);
        player = fighters[0];
        sparring = fighters[1];
        // These tests measure the fighters by themselves: the mission's target chooser, which sends
        // the sparring fighter at the player, goes (pedestrian_ai_program_test.cpp tests it).
        for (zrAI* ai : program.All<zrAI>())
            program.Game()->GetRegistry()->DestroyById(static_cast<uint32_t>(ai->GetId()));
        sparring->aiTarget = 0;
        sparring->moving = sparring->running = false;
        counter = new StepCounter;
        program.Game()->GetRegistry()->AddToSceneNewId(counter);
        Frames(50);
    }
    void Frames(int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            program.Frame();
    }
    // Runs frames until the counter has seen the steps (at least one frame).
    int32_t StepsOf(int32_t frames) {
        const int32_t before = counter->steps;
        Frames(frames);
        return counter->steps - before;
    }
    Vector3 Flat(const Vector3& v) { return Vector3(v.x, 0.0f, v.z); }
    Vector3 Forward(const zrCharacter* c) { return RotationRows::FromQuaternion(c->rotation).Row(2); }

    TempDir dir;
    LogCapture log{3};
    RaceProgram program{dir.Path()};
    zrCharacterImpl* player = nullptr;
    zrCharacterImpl* sparring = nullptr;
    StepCounter* counter = nullptr;
};

TEST_F(CharacterProgramTest, HeldKeysWalkAndRunTheFighterByItsRootMotionAndTheMouseTurnsIt) {
    Start();
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(log.Contains("Unknown ClassID")) << ::testing::PrintToString(log.Lines());
    EXPECT_FALSE(log.Contains("nothing is spawned")) << ::testing::PrintToString(log.Lines());
    zrEntityCamera* camera = program.Game()->GetEntityCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->target, player->GetId()) << "the camera follows the player's fighter";
    EXPECT_NEAR(player->position.z, 0.0f, 0.01f);
    EXPECT_NEAR(sparring->position.z, 6.0f, 0.01f);

    // Turn round with the mouse (pi radians at 0.005 a unit), away from the sparring fighter.
    program.input.QueueMouseMotion(kPi / 0.005f, 0.0f, 0.0f);
    program.Frame();
    EXPECT_NEAR(player->aimForward.z, -1.0f, 1e-3f);

    struct Case {
        const char* what;
        bool run;
        float speed;
    };
    for (const Case& c : {Case{"walk", false, kWalkSpeed}, Case{"run", true, kRunSpeed}}) {
        SCOPED_TRACE(c.what);
        // Stand still first, then hold Up (with Shift) for three seconds.
        Frames(75);
        const Vector3 start = player->position;
        const Vector3 aim = Flat(player->aimForward).Normalized();
        if (c.run) program.input.Press(kKeyLeftShift);
        program.input.Press(kKeyUp);
        RootMotion expected;
        const int32_t steps = StepsOf(150);
        for (int32_t i = 0; i < steps; ++i)
            expected.Step(c.speed);
        program.input.Release(kKeyUp);
        if (c.run) program.input.Release(kKeyLeftShift);
        const Vector3 moved = Flat(player->position - start);
        EXPECT_NEAR(moved.Length(), expected.distance, 0.05f * expected.distance)
            << steps << " steps; moved " << moved.x << " " << moved.z;
        EXPECT_GT(Vector3::Dot(moved.Normalized(), aim), 0.999f) << "along the aim";
        EXPECT_NEAR(player->position.y, 0.0f, 0.5f) << "on the ground";
        EXPECT_GT(Vector3::Dot(Forward(player), aim), 0.999f) << "facing the aim";
        EXPECT_EQ(player->movementState, c.run ? AK_RUN : AK_WALK);
    }

    // The mouse turns the aim, and the walk with it, by dx x 0.005 radians.
    Frames(75);
    const float before = Heading(player->aimForward);
    program.input.Press(kKeyUp);
    const float dx = 4.0f;
    const int32_t frames = 50;
    for (int32_t i = 0; i < frames; ++i) {
        program.input.QueueMouseMotion(dx, 0.0f, 0.0f);
        program.Frame();
    }
    program.input.Release(kKeyUp);
    const float turned = std::remainder(Heading(player->aimForward) - before, 2.0f * kPi);
    EXPECT_NEAR(std::fabs(turned), frames * dx * 0.005f, 0.01f);
    // The step turns the walk to the aim of the frame's input: one frame's turn behind at most.
    EXPECT_NEAR(Heading(Forward(player)), Heading(player->aimForward), dx * 0.005f + 1e-3f) << "the walk follows the aim";
}

TEST_F(CharacterProgramTest, APunchStrikesTheSparringFighterOnceAndItFallsAndStandsUpWhereItLay) {
    Start();
    ASSERT_NE(sparring, nullptr);
    const CharacterCombo* punch = player->GetDescription()->rootCombos[0];
    const CharacterCombo* second = punch->followUps[0];
    const float expectedHealth = 150.0f - ScaleDamage(punch->damage, 1, kDamageClassCharacter);
    ASSERT_LT(expectedHealth, 150.0f);

    // F: the right punch; F again while it plays queues the left one.
    program.input.Press(kKeyF);
    program.Frame();
    program.input.Release(kKeyF);
    EXPECT_EQ(player->current, punch);
    Frames(5);
    program.input.Press(kKeyF);
    program.Frame();
    program.input.Release(kKeyF);
    EXPECT_EQ(player->queued, second);

    // The punch lands once, though fist and forearm both touch.
    float lowest = 1e9f;
    bool ragdolled = false;
    bool chained = false;
    for (int32_t i = 0; i < 200 && !chained; ++i) {
        program.Frame();
        ragdolled = ragdolled || sparring->ragdoll;
        chained = player->current == second;
        for (const BoneBody& b : sparring->bones)
            if (b.body) lowest = std::min(lowest, b.body->GetPosition().y);
    }
    EXPECT_TRUE(chained) << "the follow-up starts when the first move ends";
    EXPECT_TRUE(ragdolled);
    EXPECT_FLOAT_EQ(sparring->health, expectedHealth) << "struck once by the first move";
    EXPECT_TRUE(player->hits.empty()) << "the chained move strikes afresh";

    // The End track of the last move plays, and no move starts until it ends.
    while (player->current && player->comboTimer > -1.0f)
        program.Frame();
    EXPECT_EQ(player->current, nullptr);
    EXPECT_GT(player->endTimer, 0.0f);
    program.input.Press(kKeyF);
    program.Frame();
    program.input.Release(kKeyF);
    EXPECT_EQ(player->current, nullptr) << "no move during the end animation";

    // The struck fighter lies for the combo's time, above the ground, nothing NaN, then stands up
    // where its root bone lay.
    Vector3 lay;
    for (int32_t i = 0; i < 300 && sparring->ragdoll; ++i) {
        program.Frame();
        lay = sparring->bones[0].body->GetPosition();
        for (const BoneBody& b : sparring->bones) {
            ASSERT_TRUE(Finite(b.body->GetPosition()));
            lowest = std::min(lowest, b.body->GetPosition().y);
        }
    }
    EXPECT_FALSE(sparring->ragdoll);
    EXPECT_GT(lowest, -0.5f) << "the bodies rest on the ground";
    const float perHit = 150.0f - expectedHealth;
    EXPECT_TRUE(sparring->health == expectedHealth || sparring->health == expectedHealth - perHit)
        << "once more at most, by the second move: " << sparring->health;
    Frames(2);
    EXPECT_LT((Flat(sparring->position) - Flat(lay)).Length(), 1.0f) << "it stands up where it lay";
    EXPECT_TRUE(Finite(sparring->position));
}

TEST_F(CharacterProgramTest, HeldFireSendsBulletsFromTheHandAlongTheAimAndYDropsTheFighter) {
    Start();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->mounts.size(), 1u);
    program.input.Press(kFirstMouseButton);
    std::vector<int32_t> known;
    for (zrNewBullet* b : program.All<zrNewBullet>())
        known.push_back(b->GetId());
    int32_t checked = 0;
    auto* hands = new HandProbe(player);
    program.Game()->GetRegistry()->AddToSceneNewId(hands);
    program.Frame();
    for (int32_t frame = 0; frame < 60; ++frame) {
        const Vector3 aim = player->aimForward;
        program.Frame();
        // A bullet leaves from where the hand carried the mount point at the end of a step (the one
        // before the step that fires it): one of this frame's steps or the frame before's last.
        const std::vector<Vector3> recent(hands->points.end() - std::min<std::ptrdiff_t>(3, hands->points.size()),
                                          hands->points.end());
        for (zrNewBullet* b : program.All<zrNewBullet>()) {
            if (std::find(known.begin(), known.end(), b->GetId()) != known.end()) continue;
            known.push_back(b->GetId());
            // Where it left: its flight so far taken back.
            const Vector3 start = b->origin - b->direction * (b->speed * b->age);
            float nearest = 1e9f;
            for (const Vector3& p : recent)
                nearest = std::min(nearest, (start - p).Length());
            EXPECT_LT(nearest, 0.01f);
            EXPECT_GT(Vector3::Dot(b->direction, aim), 0.99f) << "along the aim";
            ++checked;
        }
    }
    program.input.Release(kFirstMouseButton);
    EXPECT_GT(checked, 0) << "the chain gun fired";

    // Y held: a ragdoll whose main box collides with nothing; released, the fighter walks again
    // five seconds later.
    program.input.Press(kKeyY);
    Frames(10);
    EXPECT_TRUE(player->ragdoll);
    EXPECT_EQ(player->mainBox->GetCollideBits(), 0u);
    EXPECT_EQ(player->mainBox->GetCategoryBits(), 0u);
    program.input.Release(kKeyY);
    Frames(240);
    EXPECT_TRUE(player->ragdoll) << "still down before five seconds";
    Frames(15);
    EXPECT_FALSE(player->ragdoll);
    EXPECT_EQ(player->mainBox->GetCollideBits(), 1025u);
    const Vector3 start = player->position;
    program.input.Press(kKeyUp);
    Frames(75);
    program.input.Release(kKeyUp);
    EXPECT_GT(Flat(player->position - start).Length(), 5.0f) << "it walks again";
}

// ---- the program and the files ---------------------------------------------------------------------

TEST(CharacterProgramRunTest, TheProgramRunsCharacterDemoHeadlessWithBothFightersAndTheirWeapons) {
    TempDir dir;
    CopyRunData(dir.Path());
    dir.Write("Fight.cfg",
              "INITENGINE 0\r\n"
              "DEBUG 1\r\n"
              "BLOCK\r\n"
              "CREATESPGAME CharacterDemo\r\n"
              "WAIT 1\r\n"
              "ENTITYDUMP\r\n"
              "EXIT\r\n");
    ChildProcess game(ZRGAME_PATH, {"Fight.cfg"}, dir.Path());
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    EXPECT_EQ(game.Wait(kEventTimeout), 0) << game.Output();
    const std::string& out = game.Output();
    for (const char* error : {"^1", "Unknown ClassID", "Failed loading", "is damaged", "could not be read",
                              "is missing", "nothing is spawned", "no character", "carries nothing", "left out"})
        EXPECT_EQ(LinesWith(out, error), 0) << error << "\n" << out;
    EXPECT_EQ(DumpCount(out, "zrCharacterImpl"), 2) << out;
    EXPECT_EQ(DumpCount(out, "zrCreateCharacter"), 2) << out;
    EXPECT_EQ(DumpCount(out, "zrTurret"), 2) << out;
    EXPECT_EQ(DumpCount(out, "zrChainGun"), 2) << out;
    EXPECT_EQ(DumpCount(out, "zrTargetRay"), 2) << out;
}

}  // namespace
}  // namespace zr::test
