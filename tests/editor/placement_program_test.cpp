// Placing a node from the game's view, in the program run in this process: on DriveDemo the designer
// picks the checkpoint tool and clicks in the graph: the new checkpoint starts where the game's camera
// looks (not at the world's origin). Linked from the mission box and selected, it is placed with the
// game's keys (the game's window clicked): End held puts it on the ground under the camera, Backspace
// held at the point the camera looks at, away from the camera; each placement marks the mission
// modified, and Save writes the new place into the file. A second MISSIONEDITOR between the keys
// hides the editor's nodes in the game's view but leaves placing on.
//
// On the Sprint's grid a new car placed with Backspace, and again with End, faces along the road
// (as the grid's cars do) and stands upright on the ground; its page then shows that place, and a
// place typed there moves it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include <QPushButton>
#include <QTest>

#include "core/base/file_system.h"
#include "core/window/window.h"
#include "editor/app/mission_editor.h"
#include "editor/app/tool_window.h"
#include "editor/graph/graph_view.h"
#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_node_factory.h"
#include "editor/nodes/editor_palette.h"
#include "editor/nodes/scene_kinds.h"
#include "game/game_mlp.h"
#include "game/mission_editor_link.h"
#include "game/race/race_standings.h"
#include "mission/nodes/drivers/create_car.h"
#include "mission/race/checkpoint.h"
#include "tests/devices/input/sdl_events.h"
#include "tests/editor/editor_program.h"
#include "world/objects/view_ray.h"

namespace zr::test {
namespace {

int32_t PaletteIndexOf(const char16_t* editorClass) {
    EditorPalette::Build();
    for (int32_t i = 0; i < EditorPalette::kEntryCount; ++i) {
        const PaletteEntry& entry = EditorPalette::Entry(i);
        if (entry.factory && entry.factory->EditorClassName() == editorClass) return i;
    }
    return -1;
}

bool Near(const Vector3& a, const Vector3& b) {
    return (a - b).LengthSquared() < 0.01f;
}

// The new node of the palette's tool, made with a click in the graph below the boxes, then selected
// (the selection tool, a click on it).
EditorNode* MakeAndSelect(MissionEditor& editor, int32_t tool, GraphPoint at) {
    GraphView* view = editor.ActiveView();
    MissionDocument* doc = editor.ActiveDocument();
    QTest::mouseClick(editor.Tools()->PaletteButton(tool), Qt::LeftButton);
    EXPECT_EQ(editor.Tools()->GetTool(), tool);
    const size_t before = doc->Nodes().size();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->ToWidget(at));
    if (doc->Nodes().size() != before + 1) return nullptr;
    EditorNode* node = doc->Nodes().back();
    QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, view->ToWidget(node->GetCenter()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->ToWidget(node->GetCenter()));
    EXPECT_EQ(view->Selection().Nodes(), std::vector<EditorNode*>{node});
    return node;
}

// Where a node of this rotation faces (its local -z axis, as vehicles), and its up axis.
Vector3 Facing(const Quaternion& q) {
    return Matrix4::Rotation(q).Row(2) * -1.0f;
}
Vector3 Up(const Quaternion& q) {
    return Matrix4::Rotation(q).Row(1);
}
float DegreesBetween(Vector3 a, Vector3 b) {
    const float c = Vector3::Dot(a.Normalized(), b.Normalized());
    return std::acos(std::clamp(c, -1.0f, 1.0f)) * 57.29578f;
}

std::string Text(const Vector3& v) {
    return std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z);
}

// The position of the checkpoint the mission file holds (the first one; the origin without one).
Vector3 SavedCheckpoint(const std::u16string& file) {
    if (Files().Count() == 0) Files().Mount(std::make_unique<DirectoryFileSystem>());
    MissionDocument saved;
    saved.Open(file, nullptr);
    for (EditorNode* node : saved.Nodes())
        if (auto* checkpoint = dynamic_cast<zrCheckpoint*>(node->GetEntity())) return checkpoint->position;
    return Vector3(0, 0, 0);
}

TEST(PlacementProgramTest, ACheckpointPlacedFromTheGameViewIsSavedAtItsNewPlace) {
    EditorProgram program;
    program.sdlInput = true;
    const int32_t checkpointTool = PaletteIndexOf(u"zrEditCheckpoint");
    ASSERT_GE(checkpointTool, 0);
    enum Stage { kWaitEditor, kHoldKey, kWaitPlaced, kDone };
    Stage stage = kWaitEditor;
    int stageStart = 0;
    auto next = [&](Stage s) {
        stage = s;
        stageStart = program.Passes();
    };
    struct Key {
        SDL_Scancode key;
        const char* name;
    };
    const Key keys[] = {{SDL_SCANCODE_END, "End"}, {SDL_SCANCODE_BACKSPACE, "Backspace"}};
    size_t keyIndex = 0;
    zrCheckpoint* checkpoint = nullptr;
    MissionDocument* doc = nullptr;
    Vector3 startedAt, expected;
    std::vector<Vector3> saved, wanted;
    bool startedAtLook = false;

    const int ran = program.Run(DebugRunScript("DriveDemo"), [&](EditorProgram& p) -> bool {
        if (p.Passes() - stageStart > 2000) {
            ADD_FAILURE() << "stage " << stage << " did not end";
            return false;
        }
        GameMLP* game = GameMLP::Current();
        switch (stage) {
            case kWaitEditor: {
                MissionEditor* editor = p.EditorOnTheRunningMission();
                if (!editor || !game || !game->GetCamera()) return true;
                GraphView* view = editor->ActiveView();
                doc = editor->ActiveDocument();
                // The checkpoint tool, a click in the graph below the boxes.
                QTest::mouseClick(editor->Tools()->PaletteButton(checkpointTool), Qt::LeftButton);
                EXPECT_EQ(editor->Tools()->GetTool(), checkpointTool);
                const GraphPoint at{100, 700};
                QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->ToWidget(at));
                EditorNode* node = doc->Nodes().back();
                checkpoint = dynamic_cast<zrCheckpoint*>(node->GetEntity());
                if (!checkpoint) {
                    ADD_FAILURE() << "the click made no checkpoint";
                    return false;
                }
                startedAt = checkpoint->position;
                Vector3 look;
                EXPECT_TRUE(MissionEditorLookPoint(*game, &look));
                startedAtLook = Near(startedAt, look) && !Near(startedAt, Vector3(0, 0, 0));
                EXPECT_TRUE(startedAtLook) << Text(startedAt) << " looking at " << Text(look);
                // Linked from the mission box (only what it reaches is saved), then selected.
                QTest::mouseClick(editor->Tools()->PaletteButton(2), Qt::LeftButton);
                const GraphPoint from = doc->Root()->GetCenter(), to = node->GetCenter();
                Mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
                Mouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
                Mouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
                QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, view->ToWidget(to));
                QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->ToWidget(to));
                EXPECT_EQ(view->Selection().Nodes(), std::vector<EditorNode*>{node});
                p.ui.saveFiles = {u"Scripts\\Placed.zrScript"};
                editor->Action(MissionEditor::kSaveAs)->trigger();
                EXPECT_FALSE(doc->IsModified());
                // The designer clicks the game's window: its keys go to the game.
                p.SetGameWindowFocus(true);
                next(kHoldKey);
                return true;
            }
            case kHoldKey: {
                // The game's window has the keys.
                zrCamera* camera = game ? game->GetCamera() : nullptr;
                if (!camera || !p.engine.GetWindow()->IsForeground()) return true;
                if (keyIndex > 0 && MissionEditorActive()) return true;
                // The key before is up (a placement it made meanwhile is saved first).
                for (const Key& k : keys)
                    if (game->IsKeyDown(k.key == SDL_SCANCODE_END ? 207 : 14)) return true;
                if (doc->IsModified()) p.Editor()->Action(MissionEditor::kSave)->trigger();
                expected = camera->GetPosition();
                PushKey(keys[keyIndex].key, true);
                next(kWaitPlaced);
                return true;
            }
            case kWaitPlaced: {
                if (!doc->IsModified()) return true;
                PushKey(keys[keyIndex].key, false);
                MissionEditor* editor = p.Editor();
                editor->Action(MissionEditor::kSave)->trigger();
                EXPECT_FALSE(doc->IsModified());
                saved.push_back(SavedCheckpoint(u"Scripts\\Placed.zrScript"));
                wanted.push_back(checkpoint->position);
                // End: on the ground under the camera. Backspace: at the point the camera looks at,
                // where the view ray met the world (away from the camera).
                if (keys[keyIndex].key == SDL_SCANCODE_END) {
                    const Vector3 under(expected.x, checkpoint->position.y, expected.z);
                    EXPECT_TRUE(Near(checkpoint->position, under) && checkpoint->position.y < expected.y)
                        << Text(checkpoint->position) << " for " << Text(expected);
                } else {
                    EXPECT_FALSE(Near(checkpoint->position, wanted.front())) << Text(checkpoint->position);
                }
                if (++keyIndex == std::size(keys)) {
                    next(kDone);
                    return false;
                }
                // A second MISSIONEDITOR hides the editor's nodes in the game's view, and nothing else:
                // the next key still places.
                p.engine.QueueConsoleLine(u"MISSIONEDITOR");
                next(kHoldKey);
                return true;
            }
            case kDone:
                return false;
        }
        return false;
    });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(stage, kDone) << program.LogText();
    EXPECT_TRUE(startedAtLook);
    ASSERT_EQ(saved.size(), std::size(keys));
    for (size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(keys[i].name);
        EXPECT_TRUE(Near(saved[i], wanted[i])) << Text(saved[i]) << " saved for " << Text(wanted[i]);
    }
    // End put it under the camera, away from where it started.
    EXPECT_FALSE(Near(saved[0], startedAt));
}

// The road's heading on the Sprint's grid: where the grid's first car node faces.
Vector3 GridHeading(MissionDocument& doc, zrCreateCar* besides) {
    for (EditorNode* node : doc.Nodes())
        if (auto* car = dynamic_cast<zrCreateCar*>(node->GetEntity()); car && car != besides)
            return Facing(car->rotation);
    return Vector3(0, 0, 0);
}

// The height of the world's ground under a point, from a ray cast straight down from high above.
bool GroundHeight(GameMLP& game, const Vector3& at, float* height) {
    zrViewRay* ray = game.GetViewRay();
    if (!ray) return false;
    ray->target = nullptr;
    ray->ignored = nullptr;
    ray->Set(at + Vector3(0, 500, 0), Vector3(0, -1, 0));
    if (!ray->Cast(nullptr, kViewRayLength)) return false;
    *height = ray->hitPosition.y;
    return true;
}

TEST(PlacementProgramTest, ACarPlacedFromTheGameViewOnTheSprintFacesAlongTheRoadOnTheGround) {
    EditorProgram program;
    program.sdlInput = true;
    const int32_t carTool = PaletteIndexOf(u"zrEditCreateCarTrigger");
    ASSERT_GE(carTool, 0);
    struct Key {
        SDL_Scancode key;
        int32_t code;
        const char* name;
    };
    const Key keys[] = {{SDL_SCANCODE_BACKSPACE, 14, "Backspace"}, {SDL_SCANCODE_END, 207, "End"}};
    struct Placed {
        Vector3 position, camera;
        Quaternion rotation;
    };
    std::vector<Placed> placed;
    size_t keyIndex = 0;
    enum Stage { kWaitEditor, kSettle, kHoldKey, kWaitPlaced, kDone } stage = kWaitEditor;
    int stageStart = 0;
    auto next = [&](Stage s) {
        stage = s;
        stageStart = program.Passes();
    };
    EditorNode* carNode = nullptr;
    zrCreateCar* car = nullptr;
    MissionDocument* doc = nullptr;
    Vector3 road, cameraAt, typed;
    QStringList pageShown;
    std::vector<float> ground;

    const int ran = program.Run(MakersRunScript("Sprint"), [&](EditorProgram& p) -> bool {
        if (p.Passes() - stageStart > 2000) {
            ADD_FAILURE() << "stage " << stage << " did not end";
            return false;
        }
        GameMLP* game = GameMLP::Current();
        switch (stage) {
            case kWaitEditor: {
                MissionEditor* editor = p.EditorOnTheRunningMission();
                if (!editor || !game || !game->GetCamera()) return true;
                doc = editor->ActiveDocument();
                carNode = MakeAndSelect(*editor, carTool, GraphPoint{100, 700});
                car = carNode ? dynamic_cast<zrCreateCar*>(carNode->GetEntity()) : nullptr;
                if (!car) {
                    ADD_FAILURE() << "the click made no car";
                    return false;
                }
                road = GridHeading(*doc, car);
                // The designer clicks the game's window: its keys go to the game.
                p.SetGameWindowFocus(true);
                next(kSettle);
                return true;
            }
            case kSettle:
                // The chase camera settles behind the player's car on the grid (the count-down runs
                // for three seconds, 75 passes).
                if (p.Passes() - stageStart < 20 || !p.engine.GetWindow()->IsForeground()) return true;
                next(kHoldKey);
                return true;
            case kHoldKey: {
                for (const Key& k : keys)
                    if (game->IsKeyDown(k.code)) return true;
                doc->SetModified(false);
                cameraAt = game->GetCamera()->GetPosition();
                PushKey(keys[keyIndex].key, true);
                next(kWaitPlaced);
                return true;
            }
            case kWaitPlaced: {
                if (!doc->IsModified()) return true;
                PushKey(keys[keyIndex].key, false);
                placed.push_back({car->position, cameraAt, car->rotation});
                // Still on the grid, before the start: the camera looks along the road.
                EXPECT_TRUE(!game->LiveFinishNodes().empty() &&
                            game->LiveFinishNodes().back()->Standings().raceTime < 0.0f);
                float height = 0.0f;
                if (!GroundHeight(*game, car->position, &height)) height = car->position.y + 1000.0f;
                ground.push_back(height);
                if (++keyIndex < std::size(keys)) {
                    next(kHoldKey);
                    return true;
                }
                // The car's page shows where it now stands; a typed place moves it.
                p.ui.onDialog = [&](QDialog& page) {
                    for (int32_t i = 0; i < 3; ++i)
                        pageShown << TextOf(page, kPositionControl + i);
                    TypeInto(page, kPositionControl + 1, QStringLiteral("250"));
                    return QDialog::Accepted;
                };
                DoubleClick(p.Editor()->ActiveView(), carNode->GetCenter());
                p.ui.onDialog = nullptr;
                typed = car->position;
                next(kDone);
                return false;
            }
            case kDone:
                return false;
        }
        return false;
    });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(stage, kDone) << program.LogText();
    ASSERT_EQ(placed.size(), std::size(keys));
    ASSERT_GT(road.LengthSquared(), 0.0f);
    const Vector3 last = placed.back().position;
    EXPECT_EQ(pageShown, (QStringList{QString::number(last.x, 'g', 6), QString::number(last.y, 'g', 6),
                                      QString::number(last.z, 'g', 6)}));
    EXPECT_EQ(typed, Vector3(last.x, 250.0f, last.z));
    for (size_t i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(keys[i].name);
        const Placed& at = placed[i];
        // Along the road, upright, on the ground.
        EXPECT_LT(DegreesBetween(Facing(at.rotation), road), 10.0f)
            << Text(Facing(at.rotation)) << " on " << Text(road);
        EXPECT_LT(DegreesBetween(Up(at.rotation), Vector3(0, 1, 0)), 1.0f) << Text(Up(at.rotation));
        EXPECT_NEAR(at.position.y, ground[i], 0.5f) << Text(at.position);
        EXPECT_LT(at.position.y, at.camera.y - 5.0f) << Text(at.position) << " under " << Text(at.camera);
    }
    // Backspace: ahead of the camera; End: under it.
    EXPECT_GT(Vector3::Dot(placed[0].position - placed[0].camera, road), 0.0f);
    EXPECT_NEAR(placed[1].position.x, placed[1].camera.x, 0.01f);
    EXPECT_NEAR(placed[1].position.z, placed[1].camera.z, 0.01f);
}

}  // namespace
}  // namespace zr::test
