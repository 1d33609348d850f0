// The mission makers' guide's race ("What a race needs", docs/mission-editor.md), built step by step
// in the program run in this process, through the editor's own tools as a maker uses them: File >
// New, the palette's node tools clicked into the graph, the link tools dragged from box to box, the
// pages' fields typed. Saved before the Rush start has its player, the save names what the race
// lacks; linked and saved again, it says nothing. Then CREATESPGAME typed at the game's console
// starts it: the countdown, the player's car driven with W through the two checkpoints, and the
// finish banner shows "1st place".
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include <QDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "editor/app/mission_editor.h"
#include "editor/app/tool_window.h"
#include "editor/graph/graph_view.h"
#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_node.h"
#include "editor/nodes/scene_kinds.h"
#include "core/objects/registry.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/race/race_standings.h"
#include "gui/console/gui_console.h"
#include "gui/widgets/text_button.h"
#include "tests/devices/input/sdl_events.h"
#include "tests/editor/editor_program.h"
#include "tests/support/game_lookups.h"
#include "vehicles/car/car.h"

namespace zr::test {
namespace {

// The guide's race, as the maker builds it in the editor.
class GuideRace {
public:
    GuideRace(EditorProgram& program, MissionEditor& editor)
        : p_(program), editor_(editor), view_(editor.ActiveView()), doc_(editor.ActiveDocument()) {}

    // A node tool of the tool window, then a click in the graph: the new box there.
    EditorNode* Place(const char* entry, GraphPoint at) {
        QTest::mouseClick(editor_.Tools()->PaletteButton(EntryNamed(entry)), Qt::LeftButton);
        const size_t before = doc_->Nodes().size();
        QTest::mouseClick(view_->viewport(), Qt::LeftButton, Qt::NoModifier, view_->ToWidget(at));
        if (doc_->Nodes().size() != before + 1) {
            ADD_FAILURE() << entry << ": the click made no box";
            return nullptr;
        }
        return doc_->Nodes().back();
    }
    // A link tool, pressed on one box and released on the other.
    void Link(EditorNode* from, EditorNode* to, const char* tool) {
        if (!from || !to) return;
        QTest::mouseClick(editor_.Tools()->PaletteButton(EntryNamed(tool)), Qt::LeftButton);
        Mouse(view_, QEvent::MouseButtonPress, from->GetCenter(), Qt::LeftButton, Qt::LeftButton);
        Mouse(view_, QEvent::MouseMove, to->GetCenter(), Qt::NoButton, Qt::LeftButton);
        Mouse(view_, QEvent::MouseButtonRelease, to->GetCenter(), Qt::LeftButton, Qt::NoButton);
    }
    // The select tool (a right click), then a double click on the box: its page, filled in and OK.
    void Page(EditorNode* node, const std::function<void(QDialog&)>& fill) {
        if (!node) return;
        QTest::mouseClick(view_->viewport(), Qt::RightButton, Qt::NoModifier, view_->ToWidget(node->GetCenter()));
        bool shown = false;
        p_.ui.onDialog = [&](QDialog& page) {
            shown = true;
            fill(page);
            return QDialog::Accepted;
        };
        DoubleClick(view_, node->GetCenter());
        p_.ui.onDialog = nullptr;
        EXPECT_TRUE(shown) << ToUtf8(node->BoxTitle()) << ": no page";
    }
    void SaveAs(const char16_t* path) {
        p_.ui.saveFiles = {path};
        editor_.Execute(MissionEditor::kSaveAs);
    }

private:
    EditorProgram& p_;
    MissionEditor& editor_;
    GraphView* view_;
    MissionDocument* doc_;
};

// The player's entry of the live race, or null.
const StandingsEntry* PlayersEntry(GameMLP& game) {
    if (game.LiveFinishNodes().empty()) return nullptr;
    for (const StandingsEntry& e : game.LiveFinishNodes().back()->Standings().Entries())
        if (e.human) return &e;
    return nullptr;
}

TEST(RaceGuideProgramTest, TheGuidesRaceBuiltInTheEditorRunsToFirstPlace) {
    EditorProgram program;
    program.sdlInput = true;
    enum Stage { kBuild, kStart, kCloseConsole, kWaitRace, kDrive, kDone } stage = kBuild;
    int stageStart = 0;
    auto next = [&](Stage s) {
        stage = s;
        stageStart = program.Passes();
    };
    std::vector<std::string> firstSave, secondSave;
    std::unique_ptr<ConsoleTyping> typing;
    std::string banner = "(no finish page)", refusal, driven = "(no car)";
    int32_t place = -1;
    bool saved = false;
    const int ran = program.Run(MakersRunScript("DriveDemo"), [&](EditorProgram& p) -> bool {
        if (p.Passes() - stageStart > 2000) {
            ADD_FAILURE() << "stage " << stage << " did not end";
            return false;
        }
        GameMLP* game = GameMLP::Current();
        switch (stage) {
            case kBuild: {
                MissionEditor* editor = p.EditorOnTheRunningMission();
                if (!editor || !game || !game->GetCamera()) return true;
                // File > New: a mission on the demo world.
                editor->Execute(MissionEditor::kNew);
                MissionDocument* doc = editor->ActiveDocument();
                EditorNode* mission = doc->Root();
                GuideRace race(p, *editor);
                // 1. The player's car: a create-player node ("Player 1", the player) whose normal
                //    link is its car's Create Car node, on the grid's first place.
                EditorNode* player = race.Place("Create Rush player", {250, 20});
                EditorNode* car = race.Place("Create Car", {450, 20});
                race.Link(mission, player, "Make Normal Link");
                // A target link, as the guide once had it, is refused, and the status line says why.
                race.Link(player, car, "Make Target Link");
                refusal = editor->MainWindow()->statusBar()->currentMessage().toStdString();
                race.Link(player, car, "Make Normal Link");
                race.Page(car, [](QDialog& page) {
                    TypeInto(page, 1099, QStringLiteral("Swift"));
                    TypeInto(page, kPositionControl, QStringLiteral("-800"));
                    TypeInto(page, kPositionControl + 1, QStringLiteral("0"));
                    TypeInto(page, kPositionControl + 2, QStringLiteral("-1030"));
                });
                // 2. The checkpoints, each on the road: the car arms the first, the first the line;
                //    the line fires the finish and the first again.
                EditorNode* first = race.Place("Checkpoint", {650, 20});
                EditorNode* line = race.Place("Checkpoint", {650, 120});
                for (auto [checkpoint, x] : {std::pair{first, "-300"}, std::pair{line, "300"}})
                    race.Page(checkpoint, [x = x](QDialog& page) {
                        TypeInto(page, 1120, QStringLiteral("200"));
                        TypeInto(page, kPositionControl, QString::fromLatin1(x));
                        TypeInto(page, kPositionControl + 1, QStringLiteral("0"));
                        TypeInto(page, kPositionControl + 2, QStringLiteral("-1000"));
                    });
                race.Link(car, first, "Make Normal Link");
                race.Link(first, line, "Make Normal Link");
                // 3. The finish, reset after the cars are made; its racer, its line and its end.
                EditorNode* reset = race.Place("Reset Trigger", {250, 120});
                EditorNode* finish = race.Place("Finish", {450, 120});
                EditorNode* won = race.Place("Rush end game", {850, 120});
                race.Link(mission, reset, "Make Normal Link");
                race.Link(reset, finish, "Make Normal Link");
                race.Link(finish, player, "Make Alternate Link");
                race.Link(line, finish, "Make Normal Link");
                race.Link(line, first, "Make Normal Link");
                race.Link(finish, won, "Make Normal Link");
                race.Page(won, [](QDialog& page) { TypeInto(page, 1100, QStringLiteral("1")); });
                // 4. The Rush start, fired last; saved before it has its player, the save says so.
                EditorNode* start = race.Place("Rush start", {250, 220});
                race.Link(mission, start, "Make Normal Link");
                const size_t told = p.ui.messages.size();
                race.SaveAs(u"Scripts\\MyRace.zrScript");
                for (size_t i = told; i < p.ui.messages.size(); ++i) firstSave.push_back(ToUtf8(p.ui.messages[i].text));
                race.Link(start, player, "Make Target Link");
                const size_t told2 = p.ui.messages.size();
                editor->Execute(MissionEditor::kSave);
                for (size_t i = told2; i < p.ui.messages.size(); ++i)
                    secondSave.push_back(ToUtf8(p.ui.messages[i].text));
                saved = !doc->IsModified() && !p.data.Read("Scripts/MyRace.zrScript").empty();
                if (!saved) return false;
                // The maker clicks the game's window and types the command at its console.
                p.SetGameWindowFocus(true);
                typing = std::make_unique<ConsoleTyping>("CREATESPGAME MyRace");
                next(kStart);
                return true;
            }
            case kStart:
                if (!typing->Step(p)) return true;
                next(kCloseConsole);
                return true;
            case kCloseConsole: {
                // The console key again closes the console: the keys are the car's.
                const int at = p.Passes() - stageStart;
                if (at == 1) PushKey(SDL_SCANCODE_GRAVE, true);
                if (at == 3) PushKey(SDL_SCANCODE_GRAVE, false);
                auto* console = dynamic_cast<zrGUIConsole*>(p.engine.GetConsole());
                if (at > 3 && (!console || console->GetConsoleFade() <= 0.0f)) next(kWaitRace);
                return true;
            }
            case kWaitRace: {
                // The new game's race, its countdown over: W held drives the player's car.
                if (!game || game->GetMissionName() != u"Scripts\\MyRace.zrScript" || game->LiveFinishNodes().empty())
                    return true;
                if (!(game->LiveFinishNodes().back()->Standings().raceTime > 0.5f)) return true;
                PushKey(SDL_SCANCODE_W, true);
                next(kDrive);
                return true;
            }
            case kDrive: {
                if (zrCar* car = game ? PlayerCar(*game) : nullptr) {
                    driven = "at " + std::to_string(car->GetPosition().x) + "," + std::to_string(car->GetPosition().y) + "," +
                             std::to_string(car->GetPosition().z) + " throttle " + std::to_string(car->throttle);
                }
                const StandingsEntry* e = game ? PlayersEntry(*game) : nullptr;
                if (!e || !e->finished) return true;
                PushKey(SDL_SCANCODE_W, false);
                place = e->place;
                if (auto* b = dynamic_cast<zrTextButton*>(HudButton(u"Racing_Finish.zrMenu", u"Place")))
                    banner = ToUtf8(b->QueryText());
                if (banner == "(no finish page)" && p.Passes() - stageStart < 3000) {
                    // The banner's page comes a few frames after the line.
                    return true;
                }
                next(kDone);
                return false;
            }
            case kDone:
                return false;
        }
        return false;
    });
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(saved) << program.LogText();
    EXPECT_EQ(refusal, "Make Target Link refused: \"Create Rush player\" makes no target links, only normal links.");
    // The first save named the Rush start that lacks its player, and nothing else.
    ASSERT_EQ(firstSave.size(), 1u) << ::testing::PrintToString(firstSave);
    EXPECT_NE(firstSave[0].find("\"Rush start\""), std::string::npos) << firstSave[0];
    EXPECT_NE(firstSave[0].find("it has no players"), std::string::npos) << firstSave[0];
    EXPECT_EQ(firstSave[0].find("Checkpoint"), std::string::npos) << firstSave[0];
    EXPECT_TRUE(secondSave.empty()) << ::testing::PrintToString(secondSave);
    EXPECT_EQ(stage, kDone) << "the player's car " << driven << "\n" << program.LogText();
    EXPECT_EQ(place, 0);
    EXPECT_EQ(banner, "1st place");
}

}  // namespace
}  // namespace zr::test
