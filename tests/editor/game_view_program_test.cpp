// The game's view beside the editor, in the program run in this process with the maker's keys: the
// free camera (X) turns with the mouse without tilting the horizon, and W flies it while the
// player's car takes no throttle (out of it W drives again). On VolumeDemo, a volume or a checkpoint
// moved to the spot the camera looks at: its sphere lets the walls it encloses show through.
#include <gtest/gtest.h>

#include <SDL.h>

#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "core/window/window.h"
#include "devices/video/video_device.h"
#include "editor/app/mission_editor.h"
#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_node.h"
#include "game/camera/entity_camera.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/mission_editor_link.h"
#include "game/race/race_standings.h"
#include "game/session_launcher.h"
#include "editor/app/tool_window.h"
#include "editor/graph/graph_view.h"
#include "editor/nodes/editor_node_factory.h"
#include "editor/nodes/editor_palette.h"
#include "mission/nodes/volume_nodes.h"
#include "mission/race/checkpoint.h"
#include "tests/devices/input/sdl_events.h"
#include "tests/editor/editor_program.h"
#include "vehicles/car/car.h"

namespace zr::test {
namespace {

TEST(GameViewProgramTest, TheFreeCameraTurnsLevelAndFliesWhileThePlayersCarStands) {
    EditorProgram program;
    program.sdlInput = true;
    enum Stage { kWaitRace, kFree, kTurn, kFly, kLeave, kDrive, kDone } stage = kWaitRace;
    int stageStart = 0;
    auto next = [&](Stage s) {
        stage = s;
        stageStart = program.Passes();
    };
    Vector3 cameraBefore, lookBefore;
    // The most throttle the player's car took while W was held, in the free camera and out of it.
    float flyingThrottle = -1.0f, drivingThrottle = -1.0f, cameraFlown = -1.0f, lookTurn = 0.0f;
    float worstTilt = 0.0f, startPitch = 90.0f, fov = 0.0f;
    Vector3 lookAfter, flown;
    bool free = false;
    // The camera's pose as a node's: its look direction and its right axis.
    auto pose = [](GameMLP& game) { return Matrix4::Rotation(CameraPose(*game.GetCamera())); };

    const int ran = program.Run(MakersRunScript("Sprint"), [&](EditorProgram& p) -> bool {
        if (p.Passes() - stageStart > 2000) {
            ADD_FAILURE() << "stage " << stage << " did not end";
            return false;
        }
        GameMLP* game = GameMLP::Current();
        zrCar* car = game ? PlayerCar(*game) : nullptr;
        switch (stage) {
            case kWaitRace:
                // The editor beside the game, the race under way, the game's window in front.
                if (!p.EditorOnTheRunningMission() || !game || !car || !game->GetCamera()) return true;
                p.SetGameWindowFocus(true);
                if (!p.engine.GetWindow()->IsForeground() || game->LiveFinishNodes().empty() ||
                    !(game->LiveFinishNodes().back()->Standings().raceTime > 0.0f))
                    return true;
                PushKey(SDL_SCANCODE_X, true);
                next(kFree);
                return true;
            case kFree:
                if (p.Passes() - stageStart == 2) PushKey(SDL_SCANCODE_X, false);
                if (p.Passes() - stageStart < 4) return true;
                free = game->GetEntityCamera() && game->GetEntityCamera()->mode == kCamModeFree;
                if (!free) {
                    ADD_FAILURE() << "X made no free camera";
                    return false;
                }
                // Level: the chase camera looked down at the car; the free camera looks along its
                // heading.
                lookBefore = pose(*game).Row(2) * -1.0f;
                startPitch = std::asin(std::clamp(lookBefore.y, -1.0f, 1.0f)) * 57.29578f;
                fov = game->GetCamera()->GetFov();
                next(kTurn);
                return true;
            case kTurn:
                // The mouse moved down, a pass at a time: the view turns; its horizon stays level.
                if (p.Passes() - stageStart < 10) {
                    PushMotion(400, 300, 0, 3);
                    worstTilt = std::max(worstTilt, std::fabs(pose(*game).Row(0).y));
                    return true;
                }
                lookAfter = pose(*game).Row(2) * -1.0f;
                lookTurn = std::acos(std::clamp(Vector3::Dot(lookAfter.Normalized(), lookBefore.Normalized()), -1.0f,
                                                1.0f));
                cameraBefore = game->GetCamera()->GetPosition();
                PushKey(SDL_SCANCODE_W, true);
                next(kFly);
                return true;
            case kFly:
                // W held: the camera flies; the car takes no throttle.
                flyingThrottle = std::max(flyingThrottle, car->throttle);
                if (p.Passes() - stageStart < 50) return true;
                PushKey(SDL_SCANCODE_W, false);
                flown = game->GetCamera()->GetPosition() - cameraBefore;
                cameraFlown = flown.Length();
                PushKey(SDL_SCANCODE_F1, true);
                next(kLeave);
                return true;
            case kLeave:
                if (p.Passes() - stageStart == 2) PushKey(SDL_SCANCODE_F1, false);
                if (p.Passes() - stageStart < 4) return true;
                EXPECT_NE(game->GetEntityCamera()->mode, kCamModeFree);
                PushKey(SDL_SCANCODE_W, true);
                next(kDrive);
                return true;
            case kDrive:
                // Out of the free camera W drives the car again.
                drivingThrottle = std::max(drivingThrottle, car->throttle);
                if (p.Passes() - stageStart < 50) return true;
                PushKey(SDL_SCANCODE_W, false);
                next(kDone);
                return false;
            case kDone:
                return false;
        }
        return false;
    });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(stage, kDone) << program.LogText();
    EXPECT_TRUE(free);
    EXPECT_LT(std::fabs(startPitch), 0.5f) << "the free camera started looking " << startPitch << " degrees up";
    // 27 pixels of the mouse (nine passes of 3) turn the view by 27 400ths of its field of view.
    EXPECT_NEAR(lookTurn, 27.0f * fov / 400.0f, 0.01f) << "the view turned " << lookTurn * 57.29578f << " degrees";
    EXPECT_LT(worstTilt, 1e-3f);
    EXPECT_GT(cameraFlown, 10.0f);
    // W flies where the camera looks.
    EXPECT_GT(Vector3::Dot(flown.Normalized(), lookAfter.Normalized()), 0.999f);
    EXPECT_EQ(flyingThrottle, 0.0f);
    EXPECT_GT(drivingThrottle, 0.5f);
}

// The game's frame as the player sees it (0xAARRGGBB, rows from the top); empty when it cannot be read.
std::vector<uint32_t> Frame(EditorProgram& program, int32_t* width) {
    std::vector<uint32_t> pixels;
    int32_t height = 0;
    VideoDevice* device = program.engine.GetVideoDevice();
    if (!device || !device->CaptureScreen(pixels, width, &height)) pixels.clear();
    return pixels;
}

// The editor's spheres in the game's view: a volume's and a checkpoint's, each moved to the spot of
// the road the camera looks at.
enum class SphereOf { kVolume, kCheckpoint };

void PrintTo(SphereOf kind, std::ostream* os) {
    *os << (kind == SphereOf::kVolume ? "a volume" : "a checkpoint");
}

class GameViewSphereTest : public ::testing::TestWithParam<SphereOf> {};

TEST_P(GameViewSphereTest, TheSphereLetsWhatItEnclosesShowThrough) {
    const SphereOf kind = GetParam();
    EditorProgram program;
    std::vector<uint32_t> with, without;
    int32_t width = 0;
    int settled = -1, moved = -1;
    const int ran = program.Run(MakersRunScript("VolumeDemo"), [&](EditorProgram& p) -> bool {
        if (p.Passes() > 3000) {
            ADD_FAILURE() << "the frames were not taken";
            return false;
        }
        GameMLP* game = GameMLP::Current();
        if (settled < 0) {
            if (!p.EditorOnTheRunningMission() || !game) return true;
            p.SetGameWindowFocus(true);
            settled = p.Passes();
            return true;
        }
        if (p.Passes() - settled < 50 || !p.engine.GetWindow()->IsForeground()) return true;
        if (moved < 0) {
            // The sphere (radius 300) moved to the spot of the road the camera looks at: it holds the
            // road and the walls on both sides.
            Vector3 look;
            EXPECT_TRUE(MissionEditorLookPoint(*game, &look));
            MissionEditor* editor = p.Editor();
            for (EditorNode* node : editor->ActiveDocument()->Nodes())
                if (auto* volume = dynamic_cast<zrVolumeTrigger*>(node->GetEntity()))
                    volume->position = kind == SphereOf::kVolume ? look : Vector3(0, -100000, 0);
            if (kind == SphereOf::kCheckpoint) {
                // A checkpoint made with the palette's tool starts where the camera looks.
                EditorPalette::Build();
                int32_t tool = -1;
                for (int32_t i = 0; i < EditorPalette::kEntryCount; ++i)
                    if (const PaletteEntry& e = EditorPalette::Entry(i);
                        e.factory && e.factory->EditorClassName() == u"zrEditCheckpoint")
                        tool = i;
                GraphView* view = editor->ActiveView();
                QTest::mouseClick(editor->Tools()->PaletteButton(tool), Qt::LeftButton);
                QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->ToWidget(GraphPoint{100, 600}));
                auto* checkpoint = dynamic_cast<zrCheckpoint*>(editor->ActiveDocument()->Nodes().back()->GetEntity());
                if (!checkpoint) {
                    ADD_FAILURE() << "the click made no checkpoint";
                    return false;
                }
                checkpoint->position = look;
                checkpoint->sizeSetting = 300.0f;
            }
            moved = p.Passes();
            return true;
        }
        if (p.Passes() - moved < 5) return true;
        if (with.empty()) {
            // The editor's nodes drawn, then one frame without them.
            with = Frame(p, &width);
            SetMissionEditorActive(false);
            return !with.empty();
        }
        without = Frame(p, &width);
        SetMissionEditorActive(true);
        return false;
    });
    EXPECT_EQ(ran, 0);
    ASSERT_FALSE(with.empty()) << program.LogText();
    ASSERT_EQ(with.size(), without.size());
    // The walls' red squares inside and behind the sphere stay red (a lit white sphere over them,
    // opaque, is grey all over).
    int covered = 0, red = 0, stillRed = 0;
    auto redness = [](uint32_t p) { return int((p >> 16) & 0xFF) - int((p >> 8) & 0xFF); };
    for (size_t i = 0; i < with.size(); ++i) {
        const int d = std::abs(int(with[i] & 0xFF) - int(without[i] & 0xFF)) +
                      std::abs(int((with[i] >> 8) & 0xFF) - int((without[i] >> 8) & 0xFF)) +
                      std::abs(int((with[i] >> 16) & 0xFF) - int((without[i] >> 16) & 0xFF));
        if (d < 12) continue;
        ++covered;
        if (redness(without[i]) < 60) continue;
        ++red;
        if (redness(with[i]) >= 20) ++stillRed;
    }
    EXPECT_GT(covered, static_cast<int>(with.size()) / 10) << "the sphere is not in the picture";
    EXPECT_GT(red, 1000);
    EXPECT_GT(stillRed, red * 9 / 10) << stillRed << " of " << red << " red pixels under the sphere";
}

INSTANTIATE_TEST_SUITE_P(Spheres, GameViewSphereTest, ::testing::Values(SphereOf::kVolume, SphereOf::kCheckpoint),
                         [](const ::testing::TestParamInfo<SphereOf>& info) {
                             return std::string(info.param == SphereOf::kVolume ? "Volume" : "Checkpoint");
                         });

}  // namespace
}  // namespace zr::test
