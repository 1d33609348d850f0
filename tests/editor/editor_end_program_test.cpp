// Ending the game while the editor holds unsaved changes, in the program run in this process: the
// designer drags a box of DriveDemo's graph, then ends the game: a click on the game's window, and
// EXIT typed in its console with the keyboard. EXIT asks about the modified mission as closing the
// editor does: Cancel keeps the game running, Save writes the change
// into the mission's file before the run ends. A signal's end (SIGHUP, sent to this process with the
// program's handlers installed), which asks nothing, keeps the change in a recovery file beside the
// mission and leaves the file as it was. (editor_signals_zrgame_test.cpp sends signals to zrgame
// itself.)
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/service.h"
#include "core/base/file_system.h"
#include "editor/app/mission_editor.h"
#include "editor/graph/graph_view.h"
#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_node.h"
#include "tests/editor/editor_program.h"

namespace zr::test {
namespace {

// AICar2's box in DriveDemo, and where the designer drags it.
const GraphRect kAiCar2{200, 140, 350, 180};
const GraphRect kDragged{500, 140, 650, 180};

// AICar2's box as the mission file holds it (an empty rectangle when it cannot be read).
GraphRect SavedBox(const std::u16string& file) {
    if (Files().Count() == 0) Files().Mount(std::make_unique<DirectoryFileSystem>());
    MissionDocument saved;
    if (!saved.Open(file, nullptr) || saved.Nodes().size() != 18u) return GraphRect{};
    return saved.Nodes()[4]->GetRect();
}

struct EndCase {
    const char* name;
    // The run is ended by a signal (else by the console's EXIT, once per answer).
    bool signal;
    std::vector<EditorUi::SaveAnswer> answers;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class EditorEndProgramTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(EditorEndProgramTest, NothingUnsavedIsLost) {
    const EndCase& c = GetParam();
    EditorProgram program;
    program.sdlInput = true;
    program.ui.saveAnswers.assign(c.answers.begin(), c.answers.end());
    const std::string before = program.data.Read("Scripts/DriveDemo.zrScript");
    ASSERT_FALSE(before.empty());
    enum Stage { kWaitEditor, kTypeExit, kWaitEnd };
    Stage stage = kWaitEditor;
    int stageStart = 0, exits = 0;
    bool dragged = false, runWentOnAfterCancel = false;
    std::unique_ptr<ConsoleTyping> typing;
    auto next = [&](Stage s) {
        stage = s;
        stageStart = program.Passes();
    };
    const int ran = program.Run(DebugRunScript("DriveDemo"), [&](EditorProgram& p) -> bool {
        if (p.Passes() - stageStart > 3000) {
            ADD_FAILURE() << "stage " << stage << " did not end";
            return false;
        }
        switch (stage) {
            case kWaitEditor: {
                MissionEditor* editor = p.EditorOnTheRunningMission();
                if (!editor) return true;
                GraphView* view = editor->ActiveView();
                MissionDocument* doc = editor->ActiveDocument();
                if (!view || doc->Nodes().size() != 18u) return false;
                EditorNode* aiCar2 = doc->Nodes()[4];
                EXPECT_EQ(aiCar2->GetRect(), kAiCar2);
                const GraphPoint from = aiCar2->GetCenter();
                const GraphPoint to{from.x + 300, from.y};
                Mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
                Mouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
                Mouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
                dragged = aiCar2->GetRect() == kDragged && doc->IsModified();
                EXPECT_TRUE(dragged);
                if (c.signal) {
                    InstallStopSignalHandlers();
                    kill(getpid(), SIGHUP);
                    next(kWaitEnd);
                    return true;
                }
                next(kTypeExit);
                return true;
            }
            case kTypeExit:
                // After a cancelled question the game goes on with the editor open.
                if (exits > 0 && p.EndQuestions() != exits) return true;
                if (!typing) {
                    if (exits > 0) runWentOnAfterCancel = p.engine.IsRunning() && p.Editor() != nullptr;
                    // The designer clicks the game's window and types EXIT in its console.
                    p.SetGameWindowFocus(true);
                    typing = std::make_unique<ConsoleTyping>("EXIT");
                }
                if (!typing->Step(p)) return true;
                typing.reset();
                ++exits;
                if (exits == static_cast<int>(c.answers.size())) next(kWaitEnd);
                return true;
            case kWaitEnd:
                return true;
        }
        return false;
    });
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        signal(s, SIG_DFL);
    const int signalled = StopRequested().exchange(0);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(dragged);
    EXPECT_EQ(stage, kWaitEnd) << program.LogText();
    EXPECT_EQ(signalled, c.signal ? SIGHUP : 0);
    std::vector<std::u16string> asked(c.answers.size(), u"DriveDemo.zrScript");
    EXPECT_EQ(program.ui.asked, asked);
    if (c.signal) {
        EXPECT_EQ(program.data.Read("Scripts/DriveDemo.zrScript"), before);
        EXPECT_EQ(SavedBox(u"Scripts\\DriveDemo.zrScript.recovery"), kDragged) << program.LogText();
        EXPECT_NE(program.LogText().find("are kept in"), std::string::npos) << program.LogText();
    } else {
        if (c.answers.size() > 1) {
            EXPECT_TRUE(runWentOnAfterCancel);
        }
        EXPECT_NE(program.LogText().find("Mission saved: Scripts\\DriveDemo.zrScript"), std::string::npos)
            << program.LogText();
        EXPECT_EQ(SavedBox(u"Scripts\\DriveDemo.zrScript"), kDragged);
        EXPECT_TRUE(program.data.Read("Scripts/DriveDemo.zrScript.recovery").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EditorEndProgramTest,
    ::testing::Values(EndCase{"ExitAnsweredSave", false, {EditorUi::SaveAnswer::kSave}},
                      EndCase{"ExitCancelledThenSaved",
                              false,
                              {EditorUi::SaveAnswer::kCancel, EditorUi::SaveAnswer::kSave}},
                      EndCase{"Signal", true, {}}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zr::test
