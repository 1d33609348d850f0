// (Below: the file dialogs as the designer meets them: the first Save of a new mission opens in the
// Scripts folder, where CREATESPGAME finds the mission by its name, and Open takes a game path typed
// as "Scripts\X.zrScript", as Save As does.)
//
// Every demo mission opened in the running editor while a game runs (Showcase, whose world has a
// visibility count of its own) and saved under a new name with Save As: the data file's bytes, so
// neither the running world nor the document's registry changes what a node saves (a camera's
// visibility record among them).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "core/base/file_paths.h"
#include "editor/app/mission_editor.h"
#include "editor/nodes/editor_ui.h"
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

// The designer at the next file dialog the editor shows: what folder it shows first, then the name
// typed into its file name field and Return.
class FileDialogAnswer {
public:
    explicit FileDialogAnswer(const QString& typed) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this, typed] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            timer_.stop();
            shownFolder = dialog->directory().absolutePath().toStdString();
            QLineEdit* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                dialog->reject();
                return;
            }
            name->setFocus();
            QTest::keyClicks(name, typed);
            QTest::keyClick(name, Qt::Key_Return);
            answered = true;
        });
        timer_.start();
    }
    bool answered = false;
    std::string shownFolder;

private:
    QTimer timer_;
};

TEST(MissionFilesProgramTest, ANewMissionsFirstSaveGoesWhereTheGameFindsItAndOpenTakesAGamePath) {
    EditorProgram program;
    enum Stage { kWaitEditor, kWaitGame, kDone };
    Stage stage = kWaitEditor;
    std::string saveFolder, openFolder;
    bool saveAnswered = false, openAnswered = false;
    WString opened;
    const int ran = program.Run(DebugRunScript("DriveDemo"), [&](EditorProgram& p) -> bool {
        if (p.Passes() > 4000) {
            ADD_FAILURE() << "stage " << stage << " did not end";
            return false;
        }
        switch (stage) {
            case kWaitEditor: {
                MissionEditor* editor = p.EditorOnTheRunningMission();
                if (!editor) return true;
                // The real dialogs, as the designer has them.
                SetEditorUi(nullptr);
                editor->Execute(MissionEditor::kNew);
                {
                    FileDialogAnswer answer(QStringLiteral("MyRace1"));
                    editor->Execute(MissionEditor::kSave);
                    saveAnswered = answer.answered;
                    saveFolder = answer.shownFolder;
                }
                {
                    FileDialogAnswer answer(QStringLiteral("Scripts\\MyRace1.zrScript"));
                    editor->Execute(MissionEditor::kOpen);
                    openAnswered = answer.answered;
                    openFolder = answer.shownFolder;
                }
                if (MissionDocument* doc = editor->ActiveDocument()) opened = doc->Path();
                SetEditorUi(&p.ui);
                p.engine.QueueConsoleLine(u"CREATESPGAME MyRace1");
                stage = kWaitGame;
                return true;
            }
            case kWaitGame:
                if (!GameMLP::Current() || !SameFileName(GameMLP::Current()->GetMissionName(), u"Scripts\\MyRace1.zrScript"))
                    return true;
                stage = kDone;
                return false;
            case kDone:
                return false;
        }
        return false;
    });
    SetEditorUi(&program.ui);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(saveAnswered);
    EXPECT_TRUE(openAnswered);
    // The Save dialog of a new mission shows the Scripts folder; the mission is written there.
    EXPECT_EQ(std::filesystem::path(saveFolder).filename(), "Scripts") << saveFolder;
    EXPECT_EQ(std::filesystem::path(openFolder).filename(), "Scripts") << openFolder;
    EXPECT_FALSE(program.data.Read("Scripts/MyRace1.zrScript").empty());
    EXPECT_TRUE(program.data.Read("MyRace1.zrScript").empty());
    EXPECT_EQ(ToUtf8(opened), "Scripts\\MyRace1.zrScript");
    // And the game starts it by its name.
    EXPECT_EQ(stage, kDone) << program.LogText();
    EXPECT_EQ(program.LogText().find("no such mission file"), std::string::npos) << program.LogText();
}

}  // namespace
}  // namespace zr::test
