// Placing a node from the game's view, in the program run in this process: on DriveDemo the designer
// picks the checkpoint tool and clicks in the graph: the new checkpoint starts where the game's camera
// looks (not at the world's origin). Linked from the mission box and selected, it is placed with the
// game's keys (the game's window clicked): End held puts it at the camera itself, Backspace held at
// the point the camera looks at, away from the camera; each placement marks the mission modified, and Save
// writes the new place into the file.
#include <gtest/gtest.h>

#include <SDL.h>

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
#include "game/game_mlp.h"
#include "game/mission_editor_link.h"
#include "mission/race/checkpoint.h"
#include "tests/devices/input/sdl_events.h"
#include "tests/editor/editor_program.h"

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
                // End: at the camera. Backspace: at the point the camera looks at, where the view ray
                // met the world (away from the camera).
                if (keys[keyIndex].key == SDL_SCANCODE_END) {
                    EXPECT_TRUE(Near(checkpoint->position, expected))
                        << Text(checkpoint->position) << " for " << Text(expected);
                } else {
                    EXPECT_FALSE(Near(checkpoint->position, wanted.front())) << Text(checkpoint->position);
                }
                if (++keyIndex == std::size(keys)) {
                    next(kDone);
                    return false;
                }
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
    // End put it at the camera, away from where it started.
    EXPECT_FALSE(Near(saved[0], startedAt));
}

}  // namespace
}  // namespace zr::test
