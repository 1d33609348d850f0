// A lobby race between two running programs: each process runs the game program itself on its own
// copy of the demo data (headless, scripted input for the player's hands, frames of 40 ms kept in
// pace with the clock; while the cars race, a late frame is a longer one, as the program's clock
// makes it). A hosts on the LAN and picks Track1's second race with the wheel over the race list;
// B finds A's row, joins, sees the race selected in its own list and clicks Ready; A clicks Start
// race. Each program's player's hands drive its car to the race's end (both cars finished, or the
// host entered the results: it closes the race 30 s after the first finish, and on a slow machine
// the other car may be out then). Both programs end with the same places, laps and crossing times
// (a car still out the same on both, and only when the host closed the race on its countdown), and
// both are back on the game page with the lobby's sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "actors/roads/car_net.h"
#include "core/base/format.h"
#include "frontend/lobby/mp_lobby.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/race/race_standings.h"
#include "game/session_launcher.h"
#include "gui/widgets/list_box.h"
#include "mission/race/finish.h"
#include "mission/race/rush_nodes.h"
#include "tests/frontend/lobby/lobby_program_support.h"
#include "tests/frontend/menus/page_driver.h"
#include "tests/mission/race/player_hands.h"
#include "tests/support/demo_race_run.h"
#include "tests/support/game_lookups.h"
#include "tests/support/test_support.h"
#include "vehicles/car/car.h"
#include "world/road_network.h"

namespace zr::test {
namespace {

using Clock = std::chrono::steady_clock;

// MP_Game: the race list's closed box (the wheel over it picks the next race).
constexpr int kRaceListX = 100, kRaceListY = 308;
constexpr const char16_t* kSecondRace = u"Scripts\\MP\\Track1\\Street1.zrScript";

// What the host decided of the standings, as the end page shows it: the finished cars by place
// (place, laps and each crossing time to the thousandth), then the cars still out in their order
// ("out", laps and crossings; their live places are each program's own estimate), one entry a
// group.
std::string StandingsText(const RaceStandings& standings) {
    std::vector<const StandingsEntry*> byPlace;
    for (const StandingsEntry& e : standings.Entries()) byPlace.push_back(&e);
    std::stable_sort(byPlace.begin(), byPlace.end(), [](auto* a, auto* b) {
        return a->finished != b->finished ? a->finished > b->finished : a->finished && a->place < b->place;
    });
    std::string text;
    for (const StandingsEntry* e : byPlace) {
        text += "[" + (e->finished ? std::to_string(e->place) : std::string("out")) + " laps " + std::to_string(e->laps);
        for (float t : e->crossings) text += ToUtf8(FormatString(" %.3f", t));
        text += "]";
    }
    return text;
}

// One program of the race: its stages, a step a frame, for the host or the player.
class LobbyRacer {
public:
    enum Stage { kMain, kLobby, kFind, kJoined, kHosted, kRacePicked, kStarting, kDriving, kFinished, kBack };

    // The program's clock: while the cars race, the frames keep pace with the real clock.
    LobbyRacer(bool host, ManualClock& clock) : host_(host), clock_(clock) {}

    // One frame's step: input, the stage's check, then the frame's remaining time waiting on the
    // lobby's sockets. False once the deadline has passed.
    bool Step(ScriptedInputDevice* in) {
        if (Clock::now() > deadline_) {
            failure = "timed out at stage " + std::to_string(stage) + ": " + OpenPagesText();
            return false;
        }
        GameMenu* menu = GetCurrentMenu();
        MpLobby* lobby = CurrentLobby();
        if (in) input_.Step(*in);
        if (!input_.Busy()) Advance(menu, lobby);
        const Clock::time_point now = Clock::now();
        // A frame's time is its sleep of 40 ms on the program's clock; while the cars race, a frame
        // that came late takes the rest of its real time too (a networked game takes its frame time
        // whole), so that both programs' cars and the host's race clock go at the real clock's pace
        // however slow either process runs.
        frameDue_ += std::chrono::milliseconds(40);
        if (stage == kDriving && frameDue_ < now) {
            clock_.Advance(std::chrono::duration<double>(now - frameDue_).count());
            frameDue_ = now;
        }
        if (frameDue_ < now - std::chrono::milliseconds(200)) frameDue_ = now;
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(frameDue_ - now).count());
        if (left > 0) WaitOnLobby(lobby, left);
        return true;
    }

    Stage stage = kMain;
    std::string failure;
    std::string standings;     // when both have finished
    std::string otherRace;     // the player's list's selected race when it joined
    size_t participants = 0;   // of the race
    WString hudPrefix;
    WString missionRaced;

private:
    void Advance(GameMenu* menu, MpLobby* lobby) {
        if (!lobby) return;
        switch (stage) {
            case kMain:
                if (!menu) break;
                input_.Click(kMainLobbyX, kMainLobbyY);
                stage = kLobby;
                break;
            case kLobby:
                if (!TopPageIs(menu, u"Lobby.zrMenu")) break;
                if (host_) {
                    input_.Click(kHostLanX, kHostLanY);
                    stage = kHosted;
                } else {
                    input_.Click(kFindLanX, kFindLanY);
                    stage = kFind;
                }
                break;
            case kHosted:
                if (!TopPageIs(menu, u"MP_Game.zrMenu") || !lobby->Hosting() || lobby->State().players.size() != 1) break;
                input_.Do([](ScriptedInputDevice& in) { in.SetCursorPosition(kRaceListX, kRaceListY); });
                input_.Do([](ScriptedInputDevice& in) { in.QueueMouseMotion(0.0f, 0.0f, 1.0f); });
                stage = kRacePicked;
                break;
            case kRacePicked: {
                // Once the player has joined and is ready, the host starts.
                const MpTrackRace* race = lobby->State().CurrentRace();
                if (!race || race->missionFile != kSecondRace) break;
                const std::vector<MpPlayerEntry>& players = lobby->State().players;
                if (players.size() != 2 || players[1].record.state != 1) break;
                input_.Click(kStartX, kStartY);
                stage = kStarting;
                break;
            }
            case kFind:
                if (!TopPageIs(menu, u"Lobby_Find.zrMenu") || lobby->Hosts().empty()) break;
                input_.Click(kFirstHostRowX, kFirstHostRowY);
                stage = kJoined;
                break;
            case kJoined: {
                // The host's race shows in the player's own list; then Ready.
                auto* list = dynamic_cast<zrListBox*>(FindItem(u"LobbyRace"));
                zrGameMenuItem* selected = list ? list->GetSelected() : nullptr;
                if (!TopPageIs(menu, u"MP_Game.zrMenu") || lobby->State().players.size() != 2 || !selected ||
                    selected->GetIntName() != kSecondRace)
                    break;
                otherRace = ToUtf8(selected->GetIntName());
                input_.Click(kStartX, kStartY);
                stage = kStarting;
                break;
            }
            case kStarting: {
                zrRushStart* start = FirstInGame<zrRushStart>();
                zrCar* car = LocalCar();
                GameMLP* game = GameMLP::Current();
                if (!start || !car || !game || start->Countdown() > 0.0f) break;
                if (zrGameContext* root = CurrentGameRoot()) {
                    participants = root->participants.size();
                    hudPrefix = root->hudPrefix;
                }
                if (const MpTrackRace* race = lobby->State().CurrentRace()) missionRaced = race->missionFile;
                PlayerHands::TakeOver(game, car, dynamic_cast<zrCarNet*>(game->GetRoadNetworks()->race));
                stage = kDriving;
                break;
            }
            case kDriving: {
                // The race ends when both cars have finished or the host has entered the results.
                zrFinish* finish = FirstInGame<zrFinish>();
                if (!finish || (finish->Standings().finishedCount < 2 && !finish->Standings().resultsEntered)) break;
                standings = StandingsText(finish->Standings());
                stage = kFinished;
                break;
            }
            case kFinished:
                if (!TopPageIs(menu, u"MP_Game.zrMenu") || lobby->RaceRunning() || lobby->State().players.size() != 2 ||
                    !(host_ ? lobby->Hosting() : lobby->Joined()))
                    break;
                stage = kBack;
                break;
            case kBack:
                break;
        }
    }

    bool host_;
    ManualClock& clock_;
    InputScript input_;
    Clock::time_point frameDue_ = Clock::now();
    Clock::time_point deadline_ = Clock::now() + std::chrono::seconds(420);
};

// The program's start: the main page with the lobby's settings, frames of 40 ms on the test's clock.
std::string LobbyRaceScript(const std::vector<std::string>& settings) {
    std::string script = kProgramStartScript;
    const std::string standard = "800x600";
    script.replace(script.find(standard), standard.size(), "320x240");
    for (const std::string& s : settings) script += "VAR " + s + "\r\n";
    return script + "SLEEPTIME 0.04\r\nCREATEMENU Main.zrMenu\r\nMENUENABLED 1\r\nTESTSTEP\r\n";
}

ScriptedInputDevice* ProgramInput(DemoRaceRun& run) {
    return dynamic_cast<ScriptedInputDevice*>(run.engine.GetInputDevice());
}

TEST(LobbyRaceProgramTest, TwoProgramsRaceTheHostsRaceToTheSamePlacesAndReturnToTheGamePage) {
    // A loaded machine may take long to load the race: the host waits for its player's load.
    const std::vector<std::string> settings = {"LobbyPort " + std::to_string(FreeLocalPort()),
                                               "BroadcastAddress 127.255.255.255", "GameID 7", "LoadTimeout 600"};
    LobbyHostProcess host([&settings](HostPipes& pipes) {
        DemoRaceRun run;
        LobbyRacer racer(true, run.clock);
        bool checkedClose = false;
        run.dir.Write("Program.cfg", LobbyRaceScript(settings));
        TestStepSubsystem test(
            [&](int) {
                // Back on the game page, the host stays until the test is done with it.
                const bool going = racer.Step(ProgramInput(run));
                if (!racer.standings.empty()) pipes.Say("standings " + racer.standings);
                // Whether this host closed the race with a car still out (logged as it entered the
                // results, before its race ended here), said once.
                if (!checkedClose && racer.stage >= LobbyRacer::kFinished) {
                    checkedClose = true;
                    if (run.log.Contains("zrFinish: the race closes 30 s after the first finish"))
                        pipes.Say("closed on the countdown");
                }
                if (racer.stage == LobbyRacer::kBack) pipes.Say("back " + racer.standings);
                if (!racer.failure.empty()) pipes.Say("failed " + racer.failure);
                return going && pipes.Open();
            },
            40000);
        const int code = run.RunGameProgram(test);
        if (MpLobby* lobby = CurrentLobby()) lobby->Reset();
        pipes.Keep(run.LogText());
        return code == 0 && racer.failure.empty() ? 0 : 3;
    });
    ASSERT_TRUE(host.Started());

    std::string hostStandings;
    std::unique_ptr<LobbyRacer> player;
    {
        DemoRaceRun run;
        player = std::make_unique<LobbyRacer>(false, run.clock);
        LobbyRacer& racer = *player;
        run.dir.Write("Program.cfg", LobbyRaceScript(settings));
        TestStepSubsystem test(
            [&](int) {
                // Back on the game page, the player stays until the host is back too (or failed).
                if (!racer.Step(ProgramInput(run))) return false;
                return racer.stage != LobbyRacer::kBack || !host.HasSaid([](const std::string& l) {
                    return l.rfind("back ", 0) == 0 || l.rfind("failed", 0) == 0;
                });
            },
            40000);
        const int code = run.RunGameProgram(test);
        EXPECT_EQ(code, 0) << run.LogText();
        EXPECT_TRUE(racer.failure.empty()) << racer.failure << "\n" << run.LogText();
        if (MpLobby* lobby = CurrentLobby()) lobby->Reset();
        if (!racer.failure.empty() || racer.stage != LobbyRacer::kBack) std::cerr << run.LogText();
    }
    const LobbyRacer& racer = *player;
    EXPECT_EQ(racer.otherRace, ToUtf8(kSecondRace)) << "the player's list selects the host's race";
    EXPECT_EQ(racer.participants, 2u);
    EXPECT_EQ(racer.hudPrefix, u"HUD\\MP_");
    EXPECT_EQ(racer.missionRaced, kSecondRace);
    EXPECT_EQ(racer.stage, LobbyRacer::kBack) << "the player is back on the game page";
    ASSERT_FALSE(racer.standings.empty());
    EXPECT_EQ(racer.standings.rfind("[0 laps 1 ", 0), 0u) << racer.standings;
    // The second car out at the end: only when the host closed the race 30 s after the first finish.
    if (racer.standings.find("][out laps ") != std::string::npos) {
        EXPECT_TRUE(host.HasSaid("closed on the countdown"))
            << "a car is still out, and the host did not close the race on its countdown: " << racer.standings;
    } else {
        EXPECT_NE(racer.standings.find("][1 laps 1 "), std::string::npos) << "two places, one lap each: " << racer.standings;
    }
    EXPECT_TRUE(host.HasSaid("back " + racer.standings))
        << "the host's places differ or it is not back; it said\n" << host.Said();
    EXPECT_EQ(host.Finish(), 0) << host.Log();
}

}  // namespace
}  // namespace zr::test
