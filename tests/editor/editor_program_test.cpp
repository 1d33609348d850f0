// The author's road through the mission editor, in the program run in this process: a debugging run
// starts DriveDemo, MISSIONEDITOR opens the editor on DriveDemo's graph (the start node its root);
// the designer deletes the link from the mission node to AICar2 and runs the mission (Ctrl+R): the
// game has one car fewer; copies AICar2, pastes it, drags the copy off, links the mission node to it
// and runs again: the car is back; saves the mission as Scripts\MyDrive.zrScript and opens it again
// (the same graph and bytes); a fresh CREATESPGAME MyDrive has DriveDemo's cars. Then the game's
// window loses the focus: no frame runs and the game is muted; when it comes back, game time goes on
// without a jump. The program run twice in one process draws the second run's mirror with the
// second world's materials.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <QApplication>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "core/window/window.h"
#include "editor/app/mission_editor.h"
#include "editor/app/tool_window.h"
#include "editor/graph/graph_view.h"
#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_palette.h"
#include "game/game_mlp.h"
#include "game/mission_editor_link.h"
#include "mission/nodes/drivers/create_car.h"
#include "tests/editor/editor_program.h"
#include "tests/gui/program/program_subsystems.h"

namespace zr::test {
namespace {

// A debugging run; every frame sleeps 40 ms on the test's clock: the frame time.
const std::string kScript = DebugRunScript("DriveDemo");

// The cars the running mission's car-creation nodes have made and that still exist.
int CreatedCars() {
    GameMLP* game = GameMLP::Current();
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    if (!registry || !game->IsLoaded()) return -1;
    int cars = 0;
    for (const auto& entry : registry->Entities())
        if (auto* node = dynamic_cast<zrCreateCar*>(entry.second))
            for (int32_t id : node->createdCars)
                if (registry->FindById(static_cast<uint32_t>(id))) ++cars;
    return cars;
}

// The ids of those cars, in order.
std::vector<int32_t> CarIds() {
    std::vector<int32_t> ids;
    GameMLP* game = GameMLP::Current();
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    if (!registry) return ids;
    for (const auto& entry : registry->Entities())
        if (auto* node = dynamic_cast<zrCreateCar*>(entry.second))
            for (int32_t id : node->createdCars)
                if (registry->FindById(static_cast<uint32_t>(id))) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

void Drag(GraphView* view, GraphPoint from, GraphPoint to) {
    Mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseMove, {(from.x + to.x) / 2, (from.y + to.y) / 2}, Qt::NoButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

GraphPoint Middle(const EditorNode& a, const EditorNode& b) {
    return GraphPoint{(a.GetCenter().x + b.GetCenter().x) / 2, (a.GetCenter().y + b.GetCenter().y) / 2};
}

// What a mission file holds of a graph, for comparing two of them: each node reachable from the root
// with its class, box and links (to the boxes of their targets), in an order of its own.
std::vector<std::string> Summary(const MissionDocument& doc) {
    auto box = [](const EditorNode& n) {
        const GraphRect r = n.GetRect();
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    };
    std::vector<EditorNode*> reached;
    std::vector<EditorNode*> open{doc.Root()};
    while (!open.empty()) {
        EditorNode* n = open.back();
        open.pop_back();
        if (!n || std::find(reached.begin(), reached.end(), n) != reached.end()) continue;
        reached.push_back(n);
        for (int32_t kind = 0; kind < kLinkKindCount; ++kind)
            for (int32_t id : n->LinkIds(kind))
                open.push_back(FindEditorNode(&const_cast<MissionDocument&>(doc).Registry(), id));
    }
    std::vector<std::string> lines;
    for (EditorNode* n : reached) {
        std::string line = ToUtf8(n->GetEntity()->GetTypeName()) + " " + box(*n);
        for (int32_t kind = 0; kind < kLinkKindCount; ++kind)
            for (int32_t id : n->LinkIds(kind)) {
                EditorNode* target = FindEditorNode(&const_cast<MissionDocument&>(doc).Registry(), id);
                line += " " + std::to_string(kind) + ">" + (target ? box(*target) : std::string("-"));
            }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(EditorProgramTest, TheAuthorsRoadFromDriveDemoToMyDrive) {
    EditorProgram program;
    enum Stage {
        kWaitGame, kWaitEditor, kWaitOneFewer, kWaitBack, kReopen, kWaitMyDrive, kUnfocused, kRefocused, kDone
    };
    Stage stage = kWaitGame;
    int stageStart = 0;
    auto next = [&](Stage s) {
        stage = s;
        stageStart = program.Passes();
    };
    bool openedOnDriveDemo = false, linkDeleted = false, copyLinked = false, reopenedSame = false;
    bool ranWithOneFewer = false, carBack = false, myDriveHasCars = false, staleRunRefused = false;
    bool noFrameWhileUnfocused = true, mutedWhileUnfocused = false, noJump = false;
    int carsAtStart = -1;
    std::vector<std::string> savedSummary;
    std::string savedBytes;
    int32_t frameAtUnfocus = 0;
    double runningAtUnfocus = 0.0;
    int unfocusedPasses = 0;

    auto step = [&](EditorProgram& p) -> bool {
        if (p.Passes() - stageStart > 3000) {
            ADD_FAILURE() << "stage " << stage << " did not end";
            return false;
        }
        MissionEditor* editor = p.Editor();
        GraphView* view = editor ? editor->ActiveView() : nullptr;
        MissionDocument* doc = editor ? editor->ActiveDocument() : nullptr;
        switch (stage) {
            case kWaitGame:
                if (CreatedCars() != 4) return true;
                carsAtStart = CreatedCars();
                p.engine.QueueConsoleLine(u"MISSIONEDITOR");
                next(kWaitEditor);
                return true;
            case kWaitEditor: {
                if (!view || !doc) return true;
                EXPECT_TRUE(MissionEditorActive());
                EXPECT_EQ(doc->Path(), u"Scripts\\DriveDemo.zrScript");
                EXPECT_EQ(doc->Nodes().size(), 18u);
                EXPECT_EQ(doc->Root(), doc->Nodes().front());
                EXPECT_EQ(doc->Root()->GetEntity()->GetTypeId(), IdentifierHash("zrStartTrigger"));
                openedOnDriveDemo = doc->Root() && doc->Nodes().size() == 18u;
                if (!openedOnDriveDemo) return false;
                EditorNode* root = doc->Root();
                EditorNode* aiCar2 = doc->Nodes()[4];
                EXPECT_EQ(aiCar2->GetRect(), (GraphRect{200, 140, 350, 180}));
                // The link from Mission to AICar2: clicked, deleted, and the mission run.
                QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  view->ToWidget(Middle(*root, *aiCar2)));
                EXPECT_EQ(view->Selection().Links().size(), 1u);
                QTest::keyClick(view, Qt::Key_Delete);
                const std::vector<int32_t> links = root->LinkIds(kNormalLink);
                linkDeleted = std::find(links.begin(), links.end(), aiCar2->EntityId()) == links.end() &&
                              links.size() == 7u;
                EXPECT_TRUE(linkDeleted);
                EXPECT_TRUE(doc->IsModified());
                QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier);
                next(kWaitOneFewer);
                return true;
            }
            case kWaitOneFewer: {
                if (CreatedCars() != carsAtStart - 1) return true;
                ranWithOneFewer = true;
                EXPECT_FALSE(p.data.Read("Scripts/Temp.zrScript").empty());
                // AICar2 copied, pasted, dragged off and linked from the mission node; run again.
                EditorNode* aiCar2 = doc->Nodes()[4];
                QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->ToWidget(aiCar2->GetCenter()));
                EXPECT_EQ(view->Selection().Nodes(), std::vector<EditorNode*>{aiCar2});
                QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
                QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
                EXPECT_EQ(doc->Nodes().size(), 19u);
                EditorNode* copy = doc->Nodes().back();
                Drag(view, aiCar2->GetCenter(), GraphPoint{aiCar2->GetCenter().x, aiCar2->GetCenter().y + 400});
                EXPECT_EQ(copy->GetRect(), (GraphRect{200, 540, 350, 580}));
                EXPECT_EQ(aiCar2->GetRect(), (GraphRect{200, 140, 350, 180}));
                QTest::mouseClick(editor->Tools()->PaletteButton(2), Qt::LeftButton);
                EXPECT_EQ(editor->Tools()->GetTool(), 2);
                Drag(view, doc->Root()->GetCenter(), copy->GetCenter());
                const std::vector<int32_t> links = doc->Root()->LinkIds(kNormalLink);
                copyLinked = std::find(links.begin(), links.end(), copy->EntityId()) != links.end();
                EXPECT_TRUE(copyLinked);
                QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier);
                next(kWaitBack);
                return true;
            }
            case kWaitBack: {
                if (CreatedCars() != carsAtStart) return true;
                carBack = true;
                // Save As Scripts\MyDrive.zrScript, then the document is closed to be opened again.
                // The original AICar2, which no link reaches any more, is named first: the file
                // cannot hold it. The designer saves without it.
                p.ui.saveFiles = {u"Scripts\\MyDrive.zrScript"};
                p.ui.questions.clear();
                p.ui.confirmations = {true};
                editor->Action(MissionEditor::kSaveAs)->trigger();
                EXPECT_EQ(p.ui.questions.size(), 1u);
                if (!p.ui.questions.empty()) {
                    EXPECT_NE(ToUtf8(p.ui.questions[0]).find("The node \"Create Car\" (Type: Hauler) is not reached"),
                              std::string::npos)
                        << ToUtf8(p.ui.questions[0]);
                }
                EXPECT_EQ(doc->Path(), u"Scripts\\MyDrive.zrScript");
                EXPECT_FALSE(doc->IsModified());
                savedSummary = Summary(*doc);
                savedBytes = p.data.Read("Scripts/MyDrive.zrScript");
                EXPECT_FALSE(savedBytes.empty());
                QWidget* window = view;
                while (window && !dynamic_cast<QMdiSubWindow*>(window)) window = window->parentWidget();
                if (window) window->close();
                next(kReopen);
                return true;
            }
            case kReopen: {
                if (!editor->Documents().empty()) return true;
                p.ui.openFiles = {u"Scripts\\MyDrive.zrScript"};
                editor->Action(MissionEditor::kOpen)->trigger();
                MissionDocument* opened = editor->ActiveDocument();
                if (!opened) return false;
                EXPECT_EQ(Summary(*opened), savedSummary);
                // The original AICar2, which no link reached any more, was not saved.
                EXPECT_EQ(opened->Nodes().size(), 18u);
                for (EditorNode* n : opened->Nodes())
                    EXPECT_NE(n->GetRect(), (GraphRect{200, 140, 350, 180}));
                WString why;
                EXPECT_TRUE(opened->SaveMission(u"Scripts\\MyDriveAgain.zrScript", &why));
                EXPECT_EQ(p.data.Read("Scripts/MyDriveAgain.zrScript"), savedBytes);
                reopenedSame = Summary(*opened) == savedSummary &&
                               p.data.Read("Scripts/MyDriveAgain.zrScript") == savedBytes;
                // A run whose file cannot be written says so and starts nothing (no stale file).
                std::error_code error;
                std::filesystem::remove(p.data.Dir().File("Scripts/Temp.zrScript"), error);
                std::filesystem::create_directory(p.data.Dir().File("Scripts/Temp.zrScript"), error);
                const std::vector<int32_t> cars = CarIds();
                QTest::keyClick(editor->ActiveView(), Qt::Key_R, Qt::ControlModifier);
                EXPECT_TRUE(p.ui.Told("could not be written"));
                staleRunRefused = !cars.empty() && CarIds() == cars;
                p.engine.QueueConsoleLine(u"CREATESPGAME MyDrive");
                next(kWaitMyDrive);
                return true;
            }
            case kWaitMyDrive: {
                GameMLP* game = GameMLP::Current();
                if (!game || game->GetMissionName() != u"Scripts\\MyDrive.zrScript" || CreatedCars() != carsAtStart)
                    return true;
                myDriveHasCars = true;
                p.SetGameWindowFocus(false);
                next(kUnfocused);
                return true;
            }
            case kUnfocused: {
                // The focus event arrives with a pump; from then on no frame runs.
                if (p.engine.GetWindow()->IsForeground()) return true;
                const int passes = p.Passes() - stageStart;
                if (unfocusedPasses++ == 0) {
                    frameAtUnfocus = p.engine.GetFrameNumber();
                    runningAtUnfocus = p.engine.GetRunningTime();
                } else if (p.engine.GetFrameNumber() != frameAtUnfocus) {
                    noFrameWhileUnfocused = false;
                }
                if (unfocusedPasses > 1) mutedWhileUnfocused = p.Muted() && p.TimesMuted() >= 1;
                // Time passes outside the game while it stands still.
                p.clock.Advance(1.0);
                if (unfocusedPasses < 10 || passes < 10) return true;
                p.SetGameWindowFocus(true);
                next(kRefocused);
                return true;
            }
            case kRefocused: {
                if (p.engine.GetFrameNumber() <= frameAtUnfocus + 1) return true;
                EXPECT_FALSE(p.Muted());
                EXPECT_LT(p.engine.GetFrameTime(), 0.1f);
                noJump = p.engine.GetRunningTime() - runningAtUnfocus < 0.5;
                next(kDone);
                return false;
            }
            case kDone: return false;
        }
        return false;
    };
    const int code = program.Run(kScript, step);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(stage, kDone) << program.LogText();
    EXPECT_TRUE(openedOnDriveDemo);
    EXPECT_TRUE(linkDeleted);
    EXPECT_TRUE(ranWithOneFewer);
    EXPECT_TRUE(copyLinked);
    EXPECT_TRUE(carBack);
    EXPECT_TRUE(reopenedSame);
    EXPECT_TRUE(staleRunRefused);
    EXPECT_TRUE(myDriveHasCars);
    EXPECT_TRUE(noFrameWhileUnfocused);
    EXPECT_TRUE(mutedWhileUnfocused);
    EXPECT_TRUE(noJump);
    const std::string log = program.LogText();
    EXPECT_EQ(log.find("Failed loading"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unknown ClassID"), std::string::npos) << log;
    EXPECT_EQ(log.find("damaged"), std::string::npos) << log;
    EXPECT_EQ(log.find("editor could not be opened"), std::string::npos) << log;
}

// Two runs of the program in one process (as when the game is started again with a new video
// device): the human driver's mirror in the second run is drawn with the second world's materials,
// not with buckets kept from the first world (whose shaders went with the first device).
TEST(EditorProgramTest, ASecondRunInTheSameProcessDrawsTheMirrorWithItsOwnWorld) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EditorProgram program;
        int loadedAt = -1;
        bool checked = false;
        auto step = [&](EditorProgram& p) -> bool {
            if (p.Passes() > 2000) {
                ADD_FAILURE() << "the game did not load";
                return false;
            }
            GameMLP* game = GameMLP::Current();
            if (!game || !game->IsLoaded()) return true;
            if (loadedAt < 0) loadedAt = p.engine.GetFrameNumber();
            if (p.engine.GetFrameNumber() < loadedAt + 20) return true;
            // The mirror was drawn: its buckets are the world's own, material for material.
            const DrawBucketArray& mirror = game->MirrorView().buckets;
            const DrawBucketArray& main = game->GetMainDrawBuckets();
            EXPECT_FALSE(mirror.Empty());
            EXPECT_EQ(mirror.Count(), main.Count());
            for (int32_t i = 0; i < std::min(mirror.Count(), main.Count()); ++i)
                EXPECT_EQ(mirror[i].shader, main[i].shader) << "material " << i;
            checked = true;
            return false;
        };
        EXPECT_EQ(program.Run(kScript, step), 0);
        EXPECT_TRUE(checked) << program.LogText();
    }
}

}  // namespace
}  // namespace zr::test
