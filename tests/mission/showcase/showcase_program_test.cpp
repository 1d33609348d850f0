// The showcase mission in a running program without devices, on a copy of the built run data: the
// real launcher, mission reader and node classes; CREATESPGAME Showcase. Frames of one fixed step on
// a manual clock. The black screen image, the cut-scene fly-by and the drivers it hands over to, the
// linked file, the slow motion and the demo race the showcase ends in. Then zrgame itself runs the
// showcase and lists its entities, and both showcase files read and save back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "game/camera/entity_camera.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/game_root.h"
#include "mission/nodes/camera_node.h"
#include "mission/nodes/drivers/create_car.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/flow_nodes.h"
#include "mission/nodes/post_effect_node.h"
#include "mission/nodes/presentation_nodes.h"
#include "mission/nodes/reset_trigger.h"
#include "mission/nodes/script_link.h"
#include "mission/nodes/time_scale_node.h"
#include "vehicles/car/car.h"
#include "world/world_loader.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "tests/mission/race/race_program.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

constexpr float kStep = 1.0f / 75.0f;

// The race tests' program with frames of one fixed step, whose human drivers point the game's camera
// at their cars as the program's do.
class ShowcaseProgram : public RaceProgram {
public:
    explicit ShowcaseProgram(const std::string& folder) : RaceProgram(folder) {
        frameSeconds = 1.0 / 75.0;
    }
    template <class T>
    T* One() {
        std::vector<T*> list = All<T>();
        return list.size() == 1 ? list.front() : nullptr;
    }
};

int32_t LinesWith(const std::vector<std::string>& lines, const std::string& text) {
    int32_t n = 0;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

class ShowcaseProgramTest : public ::testing::Test {
protected:
    ShowcaseProgramTest() { CopyRunData(dir.Path()); }
    // A recorder of the game's registry, added to the node's targets.
    Recorder* Watch(zrTrigger* node, const std::string& name, GameMLP* game) {
        auto* r = new Recorder(name, &journal);
        EXPECT_TRUE(game->GetRegistry()->AddToSceneNewId(r));
        node->targets.push_back(r->GetId());
        return r;
    }

    LogCapture log{3};
    TempDir dir;
    Journal journal;
};

TEST_F(ShowcaseProgramTest, FromTheBlackScreenThroughTheFlyByAndTheSlowMotionToTheDemoRace) {
    StepRate() = kDefaultStepRate;
    ShowcaseProgram program(dir.Path());
    program.Run("CREATESPGAME Showcase");
    GameMLP* game = program.Game();
    ASSERT_NE(game, nullptr) << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(LinesWith(log.Lines(), "Unknown ClassID"), 0);
    EXPECT_EQ(LinesWith(log.Lines(), "Failed loading"), 0);

    auto* image = program.One<zrScreenImage>();
    auto* bloom = program.One<zrCreatePostEffect>();
    auto* camera = program.One<zrCreateCamera>();
    auto* slow = program.One<zrTimeScalar>();
    auto* model = program.One<zrShowModel>();
    auto* clean = program.One<zrScriptClean>();
    ASSERT_TRUE(image && bloom && camera && slow && model && clean);
    const std::vector<zrCreateCar*> cars = program.All<zrCreateCar>();
    ASSERT_EQ(cars.size(), 2u);
    ASSERT_EQ(cars[0]->createdCars.size(), 1u);
    ASSERT_EQ(cars[1]->createdCars.size(), 1u);
    const int32_t swift = cars[0]->createdCars[0];
    const int32_t hauler = cars[1]->createdCars[0];
    // The arrow rides on the Hauler: its placement is 25 units over the car.
    ASSERT_EQ(model->Placements().size(), 1u);
    zrOrientation where;
    ASSERT_TRUE(QueryEntityOrientation(game->GetRegistry(), static_cast<uint32_t>(hauler), &where, 0));
    EXPECT_NEAR(model->Placements()[0].GetTranslation().y, where.position.y + 25.0f, 1e-3f);

    // The linked file: its nodes took mission ids after the showcase's own; its root passed the
    // link's trigger on to the count node once.
    std::vector<zrTextNote*> notes = program.All<zrTextNote>();
    ASSERT_EQ(notes.size(), 2u);
    std::vector<zrCountTrigger*> counts = program.All<zrCountTrigger>();
    ASSERT_EQ(counts.size(), 1u);
    for (Entity* linked : {static_cast<Entity*>(notes[1]), static_cast<Entity*>(counts[0])}) {
        EXPECT_GE(linked->GetId(), 0x10000);
        EXPECT_LT(linked->GetId(), 0x20000);
        EXPECT_GT(linked->GetId(), camera->GetId());
    }
    EXPECT_EQ(counts[0]->count, 1);

    // The screen image is opaque from the first update and starts the bloom as it begins to fade out.
    Recorder* fadeOut = Watch(image, "fade out", game);
    float firedAt = -1.0f;
    fadeOut->onTrigger = [&] { firedAt = image->elapsed; };
    float opacity = 0.0f;
    ASSERT_TRUE(image->OpacityAt(image->elapsed, &opacity));
    EXPECT_EQ(opacity, 1.0f);
    Recorder* flyByOver = Watch(camera, "fly-by over", game);
    Vector3 atEnd;
    flyByOver->onTrigger = [&] { atEnd = game->GetEntityCamera()->GetPosition(); };
    const Vector3 halfway = (camera->startPosition + camera->endPosition) * 0.5f;
    bool checkedHalfway = false;
    int32_t frame = 0;
    for (; frame < 6 * 75 && camera->IsRunning(); ++frame) {
        program.Frame();
        if (frame == 0) {
            ASSERT_TRUE(image->OpacityAt(image->elapsed, &opacity));
            EXPECT_EQ(opacity, 1.0f) << image->elapsed;
        }
        if (std::fabs(camera->elapsed - 2.0f) < 0.5f * kStep) {
            const Vector3 at = game->GetEntityCamera()->GetPosition();
            EXPECT_NEAR(at.x, halfway.x, 0.01f);
            EXPECT_NEAR(at.y, halfway.y, 0.01f);
            EXPECT_NEAR(at.z, halfway.z, 0.01f);
            EXPECT_EQ(game->GetCamera(), game->GetEntityCamera());
            checkedHalfway = true;
        }
    }
    EXPECT_GE(firedAt, 0.5f);
    EXPECT_LT(firedAt, 0.5f + 1.5f * kStep);
    EXPECT_TRUE(checkedHalfway);
    ASSERT_FALSE(camera->IsRunning()) << "the fly-by did not end";
    // The node fired once, at the end pose, 4 s in; then the human driver took the Swift.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "fly-by over trigger " + std::to_string(camera->GetId())), 1);
    EXPECT_NEAR(camera->elapsed, 4.0f, 1.5f * kStep);
    EXPECT_EQ(atEnd.x, camera->endPosition.x);
    EXPECT_EQ(atEnd.y, camera->endPosition.y);
    EXPECT_EQ(atEnd.z, camera->endPosition.z);
    EXPECT_EQ(game->GetEntityCamera()->mode, 0);
    EXPECT_EQ(game->GetEntityCamera()->target, swift);
    EXPECT_EQ(game->GetCutSceneCameraId(), 0);

    // The slow motion: 8 s in, the scale falls to 0.3 over half a second of real time, holds for two
    // and the showcase ends as it begins to rise: the targets fire once, the demo race starts in the
    // same frame and the game has its normal speed back.
    const int32_t slowId = slow->GetId();
    Recorder* slowOver = Watch(slow, "slow over", game);
    float realAtFire = -1.0f, scaleAtFire = -1.0f;
    slowOver->onTrigger = [&] {
        realAtFire = slow->elapsed;
        scaleAtFire = game->GetTimeScale();
    };
    float minScale = 1.0f;
    bool started = false;
    for (; frame < 15 * 75 && !started; ++frame) {
        const float before = game->GetTimeScale();
        const float elapsed = slow->IsActive() ? slow->elapsed : -1.0f;
        program.Frame();
        started = LinesWith(log.Lines(), "zrFinish: a race of 2 lap(s)") > 0;
        if (started) break;
        const float scale = game->GetTimeScale();
        minScale = std::min(minScale, scale);
        if (elapsed >= 0.5f + kStep && elapsed < 2.5f - kStep) EXPECT_NEAR(scale, 0.3f, 1e-5f) << elapsed;
        // Falling over the fade-in (frames between the game's steps leave it as it was).
        if (elapsed >= 0.0f && slow->elapsed < 0.5f) {
            EXPECT_LE(scale, before);
            EXPECT_GT(scale, 0.3f);
        }
    }
    ASSERT_TRUE(started) << ::testing::PrintToString(log.Lines());
    EXPECT_NEAR(minScale, 0.3f, 1e-5f);
    EXPECT_GE(realAtFire, 2.5f);
    EXPECT_LT(realAtFire, 2.5f + 1.5f * kStep / 0.3f);
    EXPECT_NEAR(scaleAtFire, 0.3f, 1e-5f);
    // The node went with the showcase's world when the race restarted it: its id was kept.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "slow over trigger " + std::to_string(slowId)), 1)
        << ::testing::PrintToString(journal);
    EXPECT_EQ(game->GetTimeScale(), 1.0f);
    EXPECT_EQ(program.Game(), game);  // the same world, restarted
    EXPECT_TRUE(program.All<zrTimeScalar>().empty());
    EXPECT_EQ(LinesWith(log.Lines(), "zrFinish: a race of 2 lap(s)"), 1);
    program.Frame();
    EXPECT_EQ(LinesWith(log.Lines(), "zrFinish: a race of 2 lap(s)"), 1);
    // The test's recorders outlived the restart with run-time ids: the race's new entities took ids
    // past them, and each car node of the race made its racer's car.
    EXPECT_EQ(LinesWith(log.Lines(), "was not registered"), 0) << ::testing::PrintToString(log.Lines());
    const std::vector<zrCreateCar*> racers = program.All<zrCreateCar>();
    EXPECT_FALSE(racers.empty());
    for (zrCreateCar* node : racers) {
        ASSERT_EQ(node->createdCars.size(), 1u);
        EXPECT_NE(dynamic_cast<zrCar*>(game->GetRegistry()->FindById(static_cast<uint32_t>(node->createdCars[0]))),
                  nullptr);
    }
}

TEST_F(ShowcaseProgramTest, TheLinkedRootGetsTheSenderTheLinkGot) {
    ShowcaseProgram program(dir.Path());
    program.Run("CREATESPGAME Showcase");
    zrGameRoot* root = program.Root();
    GameMLP* game = program.Game();
    ASSERT_NE(game, nullptr);
    // The same mission once more in the same world, loaded and then fired as the launcher does.
    const std::vector<int32_t> roots = root->LoadLevel(u"Scripts\\Showcase.zrScript", true, false);
    ASSERT_EQ(roots.size(), 1u);
    std::vector<zrScriptLink*> links = program.All<zrScriptLink>();
    ASSERT_EQ(links.size(), 2u);
    zrScriptLink* extra = links[0]->cleanOldScript ? links[1] : links[0];
    ASSERT_EQ(extra->linkedRoots.size(), 1u);
    auto* linkedRoot = dynamic_cast<zrTextNote*>(game->GetRegistry()->FindById(static_cast<uint32_t>(extra->linkedRoots[0])));
    ASSERT_NE(linkedRoot, nullptr);
    EXPECT_EQ(linkedRoot->text, u"Linked into the showcase");
    Watch(linkedRoot, "linked root", game);
    root->FireTriggers(roots);
    EXPECT_EQ(journal, Journal{"linked root trigger " + std::to_string(root->GetId())});
    ASSERT_EQ(program.All<zrCountTrigger>().size(), 1u);
    EXPECT_EQ(program.All<zrCountTrigger>()[0]->count, 1);
}

TEST_F(ShowcaseProgramTest, BothShowcaseFilesReadAndSaveBackByteForByte) {
    RegisterTriggerMessages();
    NodeClassRegistry::Fill();
    ProvideDriverNodes();
    for (const char* name : {"Scripts/Showcase.zrScript", "Scripts/ShowcaseExtra.zrScript"}) {
        SCOPED_TRACE(name);
        const std::string text = dir.Read(name);
        ASSERT_GT(text.size(), 100u) << "the demo data is missing";
        ExpectSameAfterReadAndSave(std::vector<uint8_t>(text.begin(), text.end()));
    }
    EXPECT_EQ(LinesWith(log.Lines(), "Unknown ClassID"), 0);
}

TEST_F(ShowcaseProgramTest, TheProgramRunsTheShowcaseAndListsItsNodes) {
    dir.Write("Showcase.cfg",
              "INITENGINE 0\r\n"
              "WARNINGLEVEL 2\r\n"
              "DEBUG 1\r\n"
              "BLOCK\r\n"
              "CREATESPGAME Showcase\r\n"
              "ENTITYDUMP\r\n"
              "EXIT\r\n");
    ChildProcess program(ZRGAME_PATH, {"Showcase.cfg"}, dir.Path());
    ASSERT_TRUE(program.Started());
    program.CloseInput();
    EXPECT_EQ(program.Wait(60), 0) << program.Output();
    const std::string& out = program.Output();
    EXPECT_EQ(LinesWith(SplitOutputLines(out), "Unknown ClassID"), 0) << out;
    EXPECT_EQ(LinesWith(SplitOutputLines(out), "Failed loading"), 0) << out;
    struct Listed {
        const char* type;
        int32_t count;
    };
    for (const Listed& l : {Listed{"zrScreenImage", 1}, Listed{"zrCreatePostEffect", 1}, Listed{"zrScriptLink", 2},
                            Listed{"zrCreateCamera", 1}, Listed{"zrTextNote", 2}, Listed{"zrScriptClean", 1},
                            Listed{"zrShowModel", 1}, Listed{"zrTimeScalar", 1}, Listed{"zrCountTrigger", 1},
                            Listed{"zrCar", 2}})
        EXPECT_EQ(DumpCount(out, l.type), l.count) << l.type << "\n" << out;
}

}  // namespace
}  // namespace zr::test
