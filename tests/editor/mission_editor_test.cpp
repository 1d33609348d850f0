// The editor's windows without a game (Qt's offscreen platform): its start, documents and views,
// the questions before a modified document or the editor closes, opening and saving files, the
// recent files, and what MISSIONEDITOR does with and without an opener.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include <QApplication>
#include <QTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>

#include "core/engine/engine.h"
#include "core/engine/stop_request.h"
#include "editor/app/mission_editor.h"
#include "editor/app/tool_window.h"
#include "editor/graph/graph_view.h"
#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_node_factory.h"
#include "editor/nodes/editor_palette.h"
#include "game/mission_editor_link.h"
#include "tests/editor/editor_fixtures.h"

namespace zr::test {
namespace {

class MissionEditorTest : public ::testing::Test {
protected:
    MissionEditorTest() {
        EnsureOffscreenQt();
        SetUpEditorNodeClasses();
        editor = std::make_unique<MissionEditor>(engine);
        editor->Start();
        engine.SetDesktopTool(editor.get());
    }
    ~MissionEditorTest() override {
        editor.reset();
        engine.SetDesktopTool(nullptr);
    }

    // A node placed in the document as a tool places it (the document is then modified).
    EditorNode* Place(MissionDocument& doc, int32_t entry, GraphPoint at) {
        EditorNode* node = EditorPalette::Entry(entry).factory->CreateWithContext(nullptr);
        const GraphSize size = node->GetSize();
        node->SetRect({at.x, at.y, at.x + size.width, at.y + size.height});
        doc.AddNode(node);
        doc.SetModified(true);
        return node;
    }
    QMdiSubWindow* WindowOf(GraphView* view) {
        QWidget* w = view;
        while (w && !dynamic_cast<QMdiSubWindow*>(w)) w = w->parentWidget();
        return dynamic_cast<QMdiSubWindow*>(w);
    }

    DemoDataFolder data;
    ScriptedEditorUi ui;
    zrEngine engine;
    std::unique_ptr<MissionEditor> editor;
};

TEST_F(MissionEditorTest, WithoutAGameItStartsWithANewMission) {
    EXPECT_TRUE(editor->IsOpen());
    ASSERT_EQ(editor->Documents().size(), 1u);
    MissionDocument* doc = editor->Documents()[0];
    EXPECT_NE(doc->Root(), nullptr);
    EXPECT_TRUE(doc->Path().empty());
    EXPECT_EQ(editor->Views(doc).size(), 1u);
    EXPECT_EQ(editor->ActiveDocument(), doc);
    EXPECT_EQ(editor->MainWindow()->windowTitle(), QStringLiteral("RelationalEditor"));
    ASSERT_NE(editor->Tools(), nullptr);
    EXPECT_EQ(editor->Tools()->CurrentView(), editor->ActiveView());
    EXPECT_TRUE(editor->Pump(0.0));
    EXPECT_FALSE(editor->Action(MissionEditor::kUndo)->isEnabled());
    EXPECT_FALSE(editor->Action(MissionEditor::kAbout)->isEnabled());
    EXPECT_TRUE(editor->Action(MissionEditor::kRun)->isEnabled());
}

TEST_F(MissionEditorTest, ANodeDeletedInOneWindowLeavesTheOthersSelection) {
    MissionDocument* doc = editor->ActiveDocument();
    EditorNode* node = Place(*doc, 8, {300, 100});
    editor->Execute(MissionEditor::kNewWindow);
    const std::vector<GraphView*> views = editor->Views(doc);
    ASSERT_EQ(views.size(), 2u);
    views[1]->Selection().Select(node, true);
    views[0]->Selection().Select(node, true);
    EXPECT_TRUE(views[0]->Selection().DeleteKey());
    EXPECT_TRUE(views[1]->Selection().Nodes().empty());
    // Closing one of two windows does not ask.
    WindowOf(views[1])->close();
    EXPECT_TRUE(editor->Pump(0.0));
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_EQ(editor->Views(doc).size(), 1u);
}

TEST_F(MissionEditorTest, ClosingAModifiedDocumentAsksFirst) {
    MissionDocument* doc = editor->ActiveDocument();
    Place(*doc, 8, {300, 100});
    QMdiSubWindow* window = WindowOf(editor->Views(doc)[0]);
    ui.saveAnswers = {EditorUi::SaveAnswer::kCancel, EditorUi::SaveAnswer::kDiscard};
    window->close();
    EXPECT_TRUE(editor->Pump(0.0));
    EXPECT_EQ(ui.asked.size(), 1u);
    ASSERT_EQ(editor->Documents().size(), 1u);
    window->close();
    EXPECT_TRUE(editor->Pump(0.0));
    EXPECT_EQ(ui.asked.size(), 2u);
    EXPECT_TRUE(editor->Documents().empty());
    EXPECT_FALSE(editor->Action(MissionEditor::kSave)->isEnabled());
}

TEST_F(MissionEditorTest, ClosingTheEditorAsksAboutEachModifiedDocumentAndSavesWhenAsked) {
    MissionDocument* first = editor->ActiveDocument();
    Place(*first, 8, {300, 100});
    first->Root()->AddLink(*first->Nodes().back(), kNormalLink);
    // Cancel keeps everything open.
    ui.saveAnswers = {EditorUi::SaveAnswer::kCancel};
    editor->Execute(MissionEditor::kExit);
    EXPECT_TRUE(editor->Pump(0.0));
    EXPECT_TRUE(editor->IsOpen());
    // Save: a new document goes to Save As.
    ui.saveAnswers = {EditorUi::SaveAnswer::kSave};
    ui.saveFiles = {u"Scripts\\Closing.zrScript"};
    LogCapture log(0);
    editor->Execute(MissionEditor::kExit);
    EXPECT_FALSE(editor->Pump(0.0));
    EXPECT_FALSE(editor->IsOpen());
    // Said in the log (and on the status line while there is one), not in a box to close.
    EXPECT_TRUE(log.Contains("Mission saved: Scripts\\Closing.zrScript"));
    EXPECT_FALSE(ui.Told("Mission saved"));
    MissionDocument reopened;
    ASSERT_TRUE(reopened.Open(u"Scripts\\Closing.zrScript", nullptr));
    EXPECT_EQ(reopened.Nodes().size(), 2u);
    EXPECT_EQ(engine.GetDesktopTool(), nullptr);
}

TEST_F(MissionEditorTest, OpeningSavingAndTheRecentFiles) {
    ui.openFiles = {u"Scripts\\DriveDemo.zrScript"};
    editor->Execute(MissionEditor::kOpen);
    ASSERT_EQ(editor->Documents().size(), 2u);
    MissionDocument* doc = editor->ActiveDocument();
    EXPECT_EQ(doc->Path(), u"Scripts\\DriveDemo.zrScript");
    EXPECT_EQ(doc->Nodes().size(), 18u);
    ASSERT_FALSE(editor->RecentFiles().empty());
    EXPECT_EQ(editor->RecentFiles().front(), u"Scripts\\DriveDemo.zrScript");
    // Opening it again brings its window forward.
    EXPECT_EQ(editor->OpenDocument(u"Scripts\\DriveDemo.zrScript"), doc);
    EXPECT_EQ(editor->Documents().size(), 2u);
    // A missing file is reported.
    EXPECT_EQ(editor->OpenDocument(u"Scripts\\Missing.zrScript"), nullptr);
    EXPECT_TRUE(ui.Told("does not exist"));
    // Save writes the document's own file, unchanged bytes for an unchanged graph.
    const std::string before = data.Read("Scripts/DriveDemo.zrScript");
    doc->SetModified(true);
    editor->Execute(MissionEditor::kSave);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(data.Read("Scripts/DriveDemo.zrScript"), before);
    // Save As to a new name; the recent files list it first.
    ui.saveFiles = {u"Scripts\\Renamed.zrScript"};
    editor->Execute(MissionEditor::kSaveAs);
    EXPECT_EQ(doc->Path(), u"Scripts\\Renamed.zrScript");
    EXPECT_EQ(data.Read("Scripts/Renamed.zrScript"), before);
    EXPECT_EQ(editor->RecentFiles().front(), u"Scripts\\Renamed.zrScript");
    EXPECT_LE(editor->RecentFiles().size(), static_cast<size_t>(MissionEditor::kRecentFiles));
    // A cancelled Save As writes nothing.
    editor->Execute(MissionEditor::kSaveAs);
    EXPECT_EQ(doc->Path(), u"Scripts\\Renamed.zrScript");
}

TEST_F(MissionEditorTest, RunningWithoutAGameSaysSo) {
    editor->Execute(MissionEditor::kRun);
    EXPECT_TRUE(ui.Told("No game is running."));
    EXPECT_TRUE(data.Read("Temp.zrScript").empty());
}

// An end of the run that asks nothing (a signal) keeps every unsaved mission: a mission with a file
// beside it ("<file>.recovery", the file itself untouched), a new one as a mission of its own; the
// next open of the file offers the kept changes (Yes opens them, modified; No opens the file). Taken
// or not, the kept changes stay in their file as long as the mission is open: a second end without a
// question finds them there (kept again as they are then, when taken).
TEST_F(MissionEditorTest, AnEndWithoutAQuestionKeepsUnsavedMissionsForTheNextOpen) {
    LogCapture log;
    MissionDocument* untitled = editor->ActiveDocument();
    Place(*untitled, 8, {300, 100});
    untitled->Root()->AddLink(*untitled->Nodes().back(), kNormalLink);
    const WString untitledTitle = untitled->Title();
    MissionDocument* drive = editor->OpenDocument(u"Scripts\\DriveDemo.zrScript");
    ASSERT_NE(drive, nullptr);
    const std::string before = data.Read("Scripts/DriveDemo.zrScript");
    const GraphRect moved{500, 140, 650, 180};
    drive->Nodes()[4]->SetRect(moved);
    drive->SetModified(true);
    editor->Close();
    EXPECT_FALSE(editor->IsOpen());
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_FALSE(editor->Pump(0.0));
    EXPECT_TRUE(log.Contains("are kept in")) << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(data.Read("Scripts/DriveDemo.zrScript"), before);
    std::string kept = data.Read("Scripts/DriveDemo.zrScript.recovery");
    EXPECT_FALSE(kept.empty());
    MissionDocument keptUntitled;
    ASSERT_TRUE(keptUntitled.Open(u"Scripts\\Recovered" + untitledTitle + u".zrScript", nullptr));
    EXPECT_EQ(keptUntitled.Nodes().size(), 2u);

    struct Offer {
        bool yes;
        GraphRect box;
        bool modified;
    };
    for (const Offer& offer :
         {Offer{true, moved, true}, Offer{false, GraphRect{200, 140, 350, 180}, false}}) {
        SCOPED_TRACE(offer.yes ? "Yes" : "No");
        MissionEditor next(engine);
        next.Start();
        ui.questions.clear();
        ui.confirmations = {offer.yes};
        drive = next.OpenDocument(u"Scripts\\DriveDemo.zrScript");
        ASSERT_NE(drive, nullptr);
        ASSERT_EQ(ui.questions.size(), 1u);
        EXPECT_NE(ToUtf8(ui.questions[0]).find("not saved when the game ended"), std::string::npos);
        EXPECT_EQ(drive->Path(), u"Scripts\\DriveDemo.zrScript");
        EXPECT_EQ(drive->IsModified(), offer.modified);
        ASSERT_EQ(drive->Nodes().size(), 18u);
        EXPECT_EQ(drive->Nodes()[4]->GetRect(), offer.box);
        EXPECT_EQ(data.Read("Scripts/DriveDemo.zrScript.recovery"), kept);
        EXPECT_EQ(data.Read("Scripts/DriveDemo.zrScript"), before);
        // Taken and changed again, the changes are kept as they are now; declined, the kept ones stay
        // as they were.
        if (offer.yes) {
            drive->Nodes()[5]->SetRect(moved);
            drive->SetModified(true);
        }
        next.Close();
        if (offer.yes) {
            MissionDocument again;
            ASSERT_TRUE(again.Open(u"Scripts\\DriveDemo.zrScript.recovery", nullptr));
            ASSERT_EQ(again.Nodes().size(), 18u);
            EXPECT_EQ(again.Nodes()[4]->GetRect(), moved);
            EXPECT_EQ(again.Nodes()[5]->GetRect(), moved);
            kept = data.Read("Scripts/DriveDemo.zrScript.recovery");
        }
        EXPECT_EQ(data.Read("Scripts/DriveDemo.zrScript.recovery"), kept);
    }
}

// A new mission's kept changes ("Scripts\Recovered<title>.zrScript") are offered at the next start of
// the editor: No leaves them for the start after; Yes opens them as a new mission, modified, and a
// save under a name of its own writes them there and removes the kept file, which no start offers
// again.
TEST_F(MissionEditorTest, ANewMissionsKeptChangesAreOfferedAtTheNextStartAndGoOnceSaved) {
    MissionDocument* untitled = editor->ActiveDocument();
    Place(*untitled, 8, {300, 100});
    untitled->Root()->AddLink(*untitled->Nodes().back(), kNormalLink);
    const WString title = untitled->Title();
    const std::string file = "Scripts/Recovered" + ToUtf8(title) + ".zrScript";
    editor->Close();
    const std::string kept = data.Read(file);
    ASSERT_FALSE(kept.empty()) << file;

    {
        SCOPED_TRACE("No");
        ui.questions.clear();
        ui.confirmations = {false};
        MissionEditor next(engine);
        next.Start();
        ASSERT_EQ(ui.questions.size(), 1u);
        EXPECT_NE(ToUtf8(ui.questions[0]).find("A new mission has changes that were not saved"), std::string::npos)
            << ToUtf8(ui.questions[0]);
        EXPECT_NE(ToUtf8(ui.questions[0]).find("Scripts\\Recovered" + ToUtf8(title)), std::string::npos);
        EXPECT_EQ(next.Documents().size(), 1u);
        next.Close();
        EXPECT_EQ(data.Read(file), kept);
    }
    {
        SCOPED_TRACE("Yes");
        ui.questions.clear();
        ui.confirmations = {true};
        MissionEditor next(engine);
        next.Start();
        EXPECT_EQ(ui.questions.size(), 1u);
        ASSERT_EQ(next.Documents().size(), 2u);
        MissionDocument* recovered = next.Documents()[1];
        EXPECT_TRUE(recovered->Path().empty());
        EXPECT_TRUE(recovered->IsModified());
        EXPECT_EQ(recovered->Nodes().size(), 2u);
        EXPECT_NE(recovered->Title(), title);
        EXPECT_EQ(next.Views(recovered).size(), 1u);
        // Saved under a name of its own: written there, the kept file gone.
        ui.saveFiles = {u"Scripts\\Kept.zrScript"};
        EXPECT_TRUE(next.Save(*recovered));
        EXPECT_EQ(recovered->Path(), u"Scripts\\Kept.zrScript");
        EXPECT_FALSE(std::filesystem::exists(data.Dir().File(file))) << file;
        MissionDocument saved;
        ASSERT_TRUE(saved.Open(u"Scripts\\Kept.zrScript", nullptr));
        EXPECT_EQ(saved.Nodes().size(), 2u);
        next.Close();
    }
    ui.questions.clear();
    MissionEditor last(engine);
    last.Start();
    EXPECT_TRUE(ui.questions.empty()) << ToUtf8(ui.questions.front());
    last.Close();
}

// The kept changes' file goes only when its changes are saved (Save, Save As, the close question's
// Save) or declined (the close question's Discard; declined when offered and the mission then closed
// by the user: its window, Exit, the user's end of the run). Cancelled, it stays.
TEST_F(MissionEditorTest, TheKeptChangesGoOnlyWhenSavedOrDeclined) {
    std::string kept;
    {
        MissionDocument changed;
        ASSERT_TRUE(changed.Open(u"Scripts\\DriveDemo.zrScript", nullptr));
        changed.Nodes()[4]->SetRect({500, 140, 650, 180});
        WString why;
        ASSERT_TRUE(changed.SaveMission(u"Scripts\\Changed.zrScript", &why));
        kept = data.Read("Scripts/Changed.zrScript");
    }
    ASSERT_FALSE(kept.empty());
    enum class Then { kSave, kSaveAs, kCloseSave, kCloseDiscard, kCloseCancel, kClose, kExit, kEndOfRun };
    struct Case {
        const char* name;
        bool take;
        Then then;
        bool stays;
    };
    const Case cases[] = {
        {"TakenSaved", true, Then::kSave, false},
        {"TakenSavedAs", true, Then::kSaveAs, false},
        {"TakenSavedOnClose", true, Then::kCloseSave, false},
        {"TakenDiscardedOnClose", true, Then::kCloseDiscard, false},
        {"TakenCloseCancelled", true, Then::kCloseCancel, true},
        {"DeclinedClosed", false, Then::kClose, false},
        {"DeclinedExit", false, Then::kExit, false},
        {"DeclinedEndOfRun", false, Then::kEndOfRun, false},
        {"DeclinedSaved", false, Then::kSave, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data.Dir().Write("Scripts/DriveDemo.zrScript.recovery", kept);
        MissionEditor next(engine);
        next.Start();
        ui.confirmations = {c.take};
        MissionDocument* drive = next.OpenDocument(u"Scripts\\DriveDemo.zrScript");
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(drive->IsModified(), c.take);
        EXPECT_EQ(drive->RecoveryFile(), u"Scripts\\DriveDemo.zrScript.recovery");
        GraphView* view = next.Views(drive).front();
        switch (c.then) {
            case Then::kSave: next.Execute(MissionEditor::kSave); break;
            case Then::kSaveAs:
                ui.saveFiles = {u"Scripts\\Elsewhere.zrScript"};
                next.Execute(MissionEditor::kSaveAs);
                break;
            case Then::kCloseSave:
            case Then::kCloseDiscard:
            case Then::kCloseCancel:
                ui.saveAnswers = {c.then == Then::kCloseSave      ? EditorUi::SaveAnswer::kSave
                                  : c.then == Then::kCloseDiscard ? EditorUi::SaveAnswer::kDiscard
                                                                  : EditorUi::SaveAnswer::kCancel};
                WindowOf(view)->close();
                break;
            case Then::kClose: WindowOf(view)->close(); break;
            case Then::kExit: next.Execute(MissionEditor::kExit); break;
            case Then::kEndOfRun: EXPECT_TRUE(next.QueryEnd()); break;
        }
        next.Pump(0.0);
        EXPECT_EQ(!data.Read("Scripts/DriveDemo.zrScript.recovery").empty(), c.stays);
        EXPECT_TRUE(ui.saveAnswers.empty());
        ui.saveAnswers.clear();
        next.Close();
        EXPECT_EQ(!data.Read("Scripts/DriveDemo.zrScript.recovery").empty(), c.stays);
        std::filesystem::remove(data.Dir().File("Scripts/DriveDemo.zrScript.recovery"));
    }
}

// Save and Save As name the nodes a mission file cannot hold (those no link from the Mission node
// reaches) and ask first: No writes nothing and keeps the mission modified; Yes saves without them.
TEST_F(MissionEditorTest, SaveNamesTheNodesItLeavesOutAndAsksFirst) {
    MissionDocument* doc = editor->OpenDocument(u"Scripts\\DriveDemo.zrScript");
    ASSERT_NE(doc, nullptr);
    const std::string before = data.Read("Scripts/DriveDemo.zrScript");
    EditorNode* dummy = Place(*doc, 7, {700, 500});
    // Linked from each other but not from the mission: the time trigger is left out as well.
    EditorNode* time = Place(*doc, 8, {700, 600});
    dummy->AddLink(*time, kNormalLink);
    for (MissionEditor::Command command : {MissionEditor::kSave, MissionEditor::kSaveAs}) {
        SCOPED_TRACE(command == MissionEditor::kSave ? "Save" : "Save As");
        ui.questions.clear();
        ui.confirmations = {false};
        ui.saveFiles = {u"Scripts\\Other.zrScript"};
        editor->Execute(command);
        ASSERT_EQ(ui.questions.size(), 1u);
        const std::string question = ToUtf8(ui.questions[0]);
        EXPECT_NE(question.find("2 nodes are not reached by any link from the Mission node"), std::string::npos)
            << question;
        EXPECT_NE(question.find("\"Dummy Trigger\""), std::string::npos) << question;
        EXPECT_NE(question.find("\"Time Trigger\" (Time: "), std::string::npos) << question;
        EXPECT_EQ(data.Read("Scripts/DriveDemo.zrScript"), before);
        EXPECT_TRUE(data.Read("Scripts/Other.zrScript").empty());
        EXPECT_TRUE(doc->IsModified());
        EXPECT_FALSE(ui.Told("Mission saved"));
        // No file was asked for.
        EXPECT_EQ(ui.saveFiles.size(), 1u);
    }
    // One node: named alone. Yes saves without it.
    doc->DestroyNode(time);
    ui.questions.clear();
    ui.confirmations = {true};
    editor->Execute(MissionEditor::kSave);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_NE(ToUtf8(ui.questions[0]).find("The node \"Dummy Trigger\" is not reached"), std::string::npos)
        << ToUtf8(ui.questions[0]);
    // On the status line, not in a box to close.
    EXPECT_FALSE(ui.Told("Mission saved"));
    EXPECT_EQ(editor->MainWindow()->statusBar()->currentMessage().toStdString(),
              "Mission saved: Scripts\\DriveDemo.zrScript");
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(data.Read("Scripts/DriveDemo.zrScript"), before);
    // Linked, nothing is asked.
    doc->Root()->AddLink(*dummy, kNormalLink);
    doc->SetModified(true);
    ui.questions.clear();
    editor->Execute(MissionEditor::kSave);
    EXPECT_TRUE(ui.questions.empty());
    MissionDocument reopened;
    ASSERT_TRUE(reopened.Open(u"Scripts\\DriveDemo.zrScript", nullptr));
    EXPECT_EQ(reopened.Nodes().size(), 19u);
}

// A stop signal while a question waits for its answer (here the save question of Exit, a real
// message box with its own event loop): the unsaved changes go to the recovery file at once, the
// question goes unanswered (a Cancel), and so does every question after it until the run ends.
TEST_F(MissionEditorTest, AStopSignalWhileAQuestionWaitsKeepsTheChangesAtOnceAndDropsIt) {
    LogCapture log;
    MissionDocument* drive = editor->OpenDocument(u"Scripts\\DriveDemo.zrScript");
    ASSERT_NE(drive, nullptr);
    const std::string before = data.Read("Scripts/DriveDemo.zrScript");
    drive->Nodes()[4]->SetRect({500, 140, 650, 180});
    drive->SetModified(true);
    // The program's own message boxes; the signal arrives while the first is open.
    class RealQuestions : public ScriptedEditorUi {
    public:
        SaveAnswer AskToSave(QWidget* parent, WStringView document) override {
            asked.push_back(WString(document));
            QTimer::singleShot(50, [] { StopRequested().store(SIGTERM); });
            return QtEditorUi().AskToSave(parent, document);
        }
        bool Confirm(QWidget* parent, WStringView text, WStringView caption) override {
            questions.push_back(WString(text));
            return QtEditorUi().Confirm(parent, text, caption);
        }
    } real;
    editor->Execute(MissionEditor::kExit);
    const int signal = StopRequested().exchange(0);
    EXPECT_EQ(signal, SIGTERM);
    EXPECT_EQ(real.asked.size(), 1u);
    EXPECT_TRUE(editor->Ending());
    EXPECT_TRUE(editor->IsOpen());
    EXPECT_TRUE(log.Contains("are kept in")) << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(data.Read("Scripts/DriveDemo.zrScript"), before);
    MissionDocument kept;
    ASSERT_TRUE(kept.Open(u"Scripts\\DriveDemo.zrScript.recovery", nullptr));
    EXPECT_EQ(kept.Nodes()[4]->GetRect(), (GraphRect{500, 140, 650, 180}));
    // A later question is dropped too, and nothing is saved.
    Place(*drive, 7, {700, 500});
    editor->Execute(MissionEditor::kSave);
    EXPECT_EQ(real.questions.size(), 1u);
    EXPECT_EQ(data.Read("Scripts/DriveDemo.zrScript"), before);
    // The end closes it without a question; the kept changes stay.
    editor->Close();
    EXPECT_FALSE(editor->IsOpen());
    EXPECT_FALSE(data.Read("Scripts/DriveDemo.zrScript.recovery").empty());
}

TEST_F(MissionEditorTest, AFileReadInPartIsSavedUnderAnotherNameOnly) {
    const std::string whole = data.Read("Scripts/DriveDemo.zrScript");
    // Cut inside the record of the last node: every earlier node is whole.
    data.Dir().Write("Scripts/Cut.zrScript", whole.substr(0, whole.size() - 6));
    MissionDocument* doc = editor->OpenDocument(u"Scripts\\Cut.zrScript");
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(ui.Told("could not be read completely"));
    EXPECT_TRUE(doc->ReadInPart());
    // Save asks for another name; cancelled, nothing is written.
    editor->Execute(MissionEditor::kSave);
    EXPECT_EQ(data.Read("Scripts/Cut.zrScript"), whole.substr(0, whole.size() - 6));
    EXPECT_TRUE(doc->ReadInPart());
}

TEST_F(MissionEditorTest, AFileReadInPartIsSavedOverItsOriginalOnlyWhenTheUserSaysSo) {
    const std::string damaged = WithAnUnknownNode(data.Read("Scripts/DriveDemo.zrScript"));
    data.Dir().Write("Scripts/Odd.zrScript", damaged);
    MissionDocument* doc = editor->OpenDocument(u"Scripts\\Odd.zrScript");
    ASSERT_NE(doc, nullptr);
    // The message names what was lost.
    EXPECT_TRUE(ui.Told("could not be read completely"));
    EXPECT_TRUE(ui.Told("class id " + std::to_string(kUnknownClassId)));
    ASSERT_NE(doc->Root(), nullptr);
    // Save asks for a name; the original's name is asked about, and No writes nothing.
    ui.saveFiles = {u"Scripts\\Odd.zrScript"};
    ui.confirmations = {false};
    editor->Execute(MissionEditor::kSave);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_NE(ToUtf8(ui.questions[0]).find("read only in part"), std::string::npos) << ToUtf8(ui.questions[0]);
    EXPECT_EQ(data.Read("Scripts/Odd.zrScript"), damaged);
    EXPECT_TRUE(doc->ReadInPart());
    // Another name is not asked about.
    ui.saveFiles = {u"Scripts\\Rescued.zrScript"};
    editor->Execute(MissionEditor::kSave);
    EXPECT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(data.Read("Scripts/Odd.zrScript"), damaged);
    EXPECT_FALSE(data.Read("Scripts/Rescued.zrScript").empty());
    EXPECT_EQ(doc->Path(), u"Scripts\\Rescued.zrScript");
}

TEST_F(MissionEditorTest, TheOriginalOfAFileReadInPartIsReplacedWhenTheUserSaysYes) {
    const std::string damaged = WithAnUnknownNode(data.Read("Scripts/DriveDemo.zrScript"));
    data.Dir().Write("Scripts/Odd.zrScript", damaged);
    MissionDocument* doc = editor->OpenDocument(u"Scripts\\Odd.zrScript");
    ASSERT_NE(doc, nullptr);
    ui.saveFiles = {u"Scripts\\Odd.zrScript"};
    ui.confirmations = {true};
    editor->Execute(MissionEditor::kSave);
    EXPECT_EQ(ui.questions.size(), 1u);
    const std::string saved = data.Read("Scripts/Odd.zrScript");
    EXPECT_NE(saved, damaged);
    MissionDocument reopened;
    EXPECT_TRUE(reopened.Open(u"Scripts\\Odd.zrScript", nullptr));
    EXPECT_EQ(reopened.Nodes().size(), doc->Nodes().size());
}

TEST_F(MissionEditorTest, AGameThatEndsIsForgottenByEveryNode) {
    auto* ended = reinterpret_cast<GameMLP*>(uintptr_t{0x2000});
    auto* other = reinterpret_cast<GameMLP*>(uintptr_t{0x3000});
    MissionDocument* doc = editor->ActiveDocument();
    EditorNode* node = Place(*doc, 8, {300, 100});
    node->SetNodeGame(ended);
    doc->Root()->SetNodeGame(other);
    editor->ActiveView()->Selection().Select(node, true);
    editor->ActiveView()->Copy();
    NotifyMissionEditorGameEnded(ended);
    EXPECT_EQ(node->GetNodeGame(), nullptr);
    EXPECT_EQ(doc->Root()->GetNodeGame(), other);
    doc->Root()->SetNodeGame(nullptr);
    // The copy waiting on the clipboard forgot it too.
    editor->ActiveView()->Paste();
    EXPECT_EQ(doc->Nodes().back()->GetNodeGame(), nullptr);
}

TEST_F(MissionEditorTest, PrintingDrawsTheGraphOnThePage) {
    const std::string pdf = data.Dir().File("Graph.pdf");
    ui.onDialog = [&](QDialog& dialog) {
        auto* print = dynamic_cast<QPrintDialog*>(&dialog);
        if (!print) return static_cast<int>(QDialog::Rejected);
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setOutputFileName(QString::fromStdString(pdf));
        return static_cast<int>(QDialog::Accepted);
    };
    editor->Execute(MissionEditor::kPrint);
    EXPECT_GT(data.Read("Graph.pdf").size(), 500u);
    EXPECT_EQ(data.Read("Graph.pdf").compare(0, 4, "%PDF"), 0);
}

// ---- MISSIONEDITOR ---------------------------------------------------------------------------------

TEST(MissionEditorCommandTest, TheCommandTogglesAndOpensOnceAFailingOpenerOnlyToggles) {
    ResetMissionEditorLink();
    LogCapture log;
    zrEngine engine;
    int opened = 0;
    SetMissionEditorOpener([&](zrEngine&, WString* why) {
        ++opened;
        *why = u"no display here";
        return false;
    });
    RunMissionEditorCommand(&engine);
    EXPECT_TRUE(MissionEditorActive());
    EXPECT_TRUE(MissionEditorStarted());
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(log.Contains("could not be opened (no display here)")) << ::testing::PrintToString(log.Lines());
    RunMissionEditorCommand(&engine);
    EXPECT_FALSE(MissionEditorActive());
    RunMissionEditorCommand(&engine);
    EXPECT_TRUE(MissionEditorActive());
    EXPECT_EQ(opened, 1);
    SetMissionEditorOpener(nullptr);
    ResetMissionEditorLink();
    RunMissionEditorCommand(&engine);
    EXPECT_TRUE(log.Contains("has no mission editor"));
    ResetMissionEditorLink();
}

TEST(MissionEditorCommandTest, TheOpenerOfThisProcessMakesTheEditorTheEnginesDesktopTool) {
    EnsureOffscreenQt();
    SetUpEditorNodeClasses();
    ScriptedEditorUi ui;
    ResetMissionEditorLink();
    zrEngine engine;
    SetMissionEditorOpener(&OpenMissionEditor);
    RunMissionEditorCommand(&engine);
    ASSERT_NE(CurrentMissionEditor(), nullptr);
    EXPECT_EQ(engine.GetDesktopTool(), CurrentMissionEditor());
    EXPECT_TRUE(engine.GetDesktopTool()->Pump(0.001));
    engine.GetDesktopTool()->Close();
    EXPECT_EQ(CurrentMissionEditor(), nullptr);
    EXPECT_EQ(engine.GetDesktopTool(), nullptr);
    SetMissionEditorOpener(nullptr);
    ResetMissionEditorLink();
}


// Where the editor's windows go beside the game's, for desktops of several sizes: inside the
// desktop, the tool window and the main window apart (or the tool window at the edge, above it),
// and the game's window never covered whole; the tool window as tall as the desktop and, when the
// main window goes below the game, as wide as the column beside the game (its palette takes the
// room). The tool window's own preferred size, and a fixed one.
TEST(EditorLayoutTest, TheWindowsGoBesideTheGameInsideTheDesktop) {
    struct Case {
        const char* what;
        QRect available;
        QRect game;
        bool apart;  // room for all three side by side
    };
    EnsureOffscreenQt();
    SetUpEditorNodeClasses();
    const QSize palette = ToolWindow().sizeHint();
    for (const QSize tools : {QSize(420, 720), palette}) {
    SCOPED_TRACE(std::to_string(tools.width()) + "x" + std::to_string(tools.height()));
    const Case cases[] = {
        {"a wide desktop", QRect(0, 0, 1920, 1080), QRect(560, 240, 800, 600), true},
        {"the virtual display of the tests", QRect(0, 0, 1600, 1000), QRect(400, 200, 800, 600), true},
        {"1280 x 1024", QRect(0, 0, 1280, 1024), QRect(240, 212, 800, 600), true},
        {"1280 x 1024, the game's frame without a window manager", QRect(0, 0, 1280, 1024), QRect(0, 0, 800, 600), true},
        {"1280 x 1024, the game's frame decorated", QRect(0, 0, 1280, 1024), QRect(239, 188, 802, 624), true},
        {"a panel at the top", QRect(0, 32, 1280, 992), QRect(240, 212, 800, 628), true},
        {"1024 x 768", QRect(0, 0, 1024, 768), QRect(112, 84, 800, 620), false},
        {"a game as large as the desktop", QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768), false},
        {"no game", QRect(0, 0, 1280, 1024), QRect(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EditorLayout l = LayOutBesideTheGame(c.available, c.game, tools);
        EXPECT_TRUE(c.available.contains(l.tools)) << l.tools.x() << "," << l.tools.y();
        EXPECT_TRUE(c.available.contains(l.main)) << l.main.x() << "," << l.main.y();
        EXPECT_GE(l.main.width(), std::min(480, c.available.width()));
        EXPECT_GE(l.main.height(), 360);
        EXPECT_FALSE(l.tools.intersects(l.main));
        if (c.game.isEmpty()) continue;
        EXPECT_EQ(l.game.size(), c.game.size().boundedTo(c.available.size()));
        EXPECT_EQ(l.game.topLeft(), c.available.topLeft());
        // What of the game the two windows cover.
        const QRect a = l.game & l.tools, b = l.game & l.main;
        const int covered = a.width() * a.height() + b.width() * b.height() - (a & b).width() * (a & b).height();
        if (c.apart) {
            EXPECT_EQ(covered, 0);
            // The palette takes the room it has: the desktop's height, and the whole column beside
            // the game when the main window is below the game.
            EXPECT_EQ(l.tools.height(), c.available.height());
            if (l.main.top() > l.game.bottom()) {
                EXPECT_EQ(l.tools.right(), c.available.right()) << l.tools.x() << " " << l.tools.width();
            }
        } else {
            EXPECT_LT(covered, l.game.width() * l.game.height() * 3 / 4);
        }
    }
    }
}

// The palette reflows to the tool window's width: three columns at its preferred width, more when
// it is wider, one at least; the window never scrolls sideways.
TEST(EditorLayoutTest, ThePaletteTakesTheToolWindowsWidth) {
    EnsureOffscreenQt();
    SetUpEditorNodeClasses();
    ToolWindow tools;
    const QSize preferred = tools.sizeHint();
    struct Case {
        int width;
        int atLeast, atMost;
    };
    for (const Case& c : {Case{preferred.width(), 3, 3}, Case{preferred.width() * 2, 5, 7}, Case{120, 1, 1}}) {
        SCOPED_TRACE(c.width);
        tools.resize(c.width, 900);
        tools.show();
        QCoreApplication::processEvents();
        EXPECT_GE(tools.PaletteColumns(), c.atLeast);
        EXPECT_LE(tools.PaletteColumns(), c.atMost);
    }
}

}  // namespace
}  // namespace zr::test
