// Every demo mission opened in the running editor while a game runs (Showcase, whose world has a
// visibility count of its own) and saved under a new name with Save As: the data file's bytes, so
// neither the running world nor the document's registry changes what a node saves (a camera's
// visibility record among them).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/app/mission_editor.h"
#include "editor/graph/mission_document.h"
#include "game/game_mlp.h"
#include "tests/editor/editor_program.h"
#include "tests/gui/program/program_subsystems.h"

namespace zr::test {
namespace {

const std::string kScript = DebugRunScript("Showcase");

WString GamePath(const std::string& file) {
    WString path = FromUtf8(file);
    std::replace(path.begin(), path.end(), u'/', u'\\');
    return path;
}

TEST(MissionFilesProgramTest, EveryDemoMissionOpenedAndSavedWhileAGameRunsKeepsItsBytes) {
    EditorProgram program;
    const std::vector<std::string> missions = DemoMissionFiles(program.data);
    ASSERT_GE(missions.size(), 20u);
    size_t checked = 0;
    bool done = false;
    auto step = [&](EditorProgram& p) -> bool {
        if (p.Passes() > 4000) {
            ADD_FAILURE() << "the editor did not open on the running mission";
            return false;
        }
        MissionEditor* editor = p.EditorOnTheRunningMission();
        if (!editor) return true;
        EXPECT_NE(GameMLP::Current(), nullptr);
        for (const std::string& name : missions) {
            SCOPED_TRACE(name);
            const std::string original = p.data.Read(name);
            p.ui.openFiles = {GamePath(name)};
            editor->Execute(MissionEditor::kOpen);
            MissionDocument* doc = editor->ActiveDocument();
            if (!doc || doc->Path() != GamePath(name)) {
                ADD_FAILURE() << "not opened";
                continue;
            }
            EXPECT_FALSE(doc->ReadInPart());
            const std::string saved = "Saved/" + name;
            p.ui.saveFiles = {GamePath(saved)};
            editor->Execute(MissionEditor::kSaveAs);
            EXPECT_EQ(p.data.Read(saved), original);
            ++checked;
        }
        EXPECT_FALSE(p.ui.Told("could not"));
        done = true;
        return false;
    };
    program.Run(kScript, step);
    EXPECT_TRUE(done);
    EXPECT_EQ(checked, missions.size());
}

}  // namespace
}  // namespace zr::test
