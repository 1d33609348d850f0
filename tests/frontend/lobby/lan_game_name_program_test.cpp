// The name a LAN game is hosted under, as two players meet it, each the game program itself on its
// own copy of the demo data with its real SDL input device (ShippedProgram, PlayerPlan): the host
// (a forked process that tells the test what its pages show through a pipe) types a host name on
// the multiplayer page, with Return or without, and hosts a LAN game; the other player searches
// the LAN. The host's row in the other player's list reads the name the host's pages show as its
// game's name, the one typed, and so does the other player's game page once it has joined.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/race/race_standings.h"
#include "game/session_launcher.h"
#include "gui/menu/game_menu.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/text_button.h"
#include "net/client_socket.h"
#include "net/online/racing_session.h"
#include "net/server_socket.h"
#include "tests/app/shipped_program.h"
#include "tests/devices/input/sdl_events.h"
#include "tests/frontend/lobby/lobby_program_support.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/program/player_plan.h"

namespace zr::test {
namespace {

constexpr const char* kTypedName = "Ada's race";

// The settings of a program meeting another on loopback's LAN (appended to its Config.cfg): the
// multiplayer port, where announcements go and the test's game id.
std::string LanSettings(int32_t port) {
    return "\r\nVAR MPPort " + std::to_string(port) + "\r\nVAR BroadcastAddress 127.255.255.255\r\nVAR MPGameID 7\r\n";
}

// The game's name as the top page shows it in its title (its first text), the caret of a field
// being typed in left out.
std::string TitleShown() {
    const std::vector<std::string> texts = OpenButtonTexts();
    if (texts.empty()) return std::string();
    std::string t = texts.front();
    while (!t.empty() && (t.back() == '_' || t.back() == ' ')) t.pop_back();
    return t;
}

// A frame's rest on the session's sockets, so that a program waiting for its peer does not spin.
void WaitOnSession(int milliseconds) {
    zrRacingQLS* s = RacingSession();
    if (!s) return;
    if (ServerSocket* server = s->GetServerSocket())
        server->WaitForData(milliseconds);
    else if (ClientSocket* client = s->GetClientSocket())
        client->WaitForData(milliseconds);
}

// A race runs on the screen: its game loaded, on top, and told by its server that all have loaded.
bool RaceRunsOnScreen() {
    zrGameContext* root = CurrentGameRoot();
    GameMLP* game = GameMLP::Current();
    return root && game && game->IsLoaded() && root->serverReady == 1.0f && root->GetGameProcess() == game &&
           !GetCurrentMenu()->IsEnabled();
}

// What the host's race knows of players who left it: "left race: participants N, cars M" (N no
// longer connected to the race, M cars out of the race's standings, standing), empty while none
// has left.
std::string RaceLeavers() {
    zrGameContext* root = CurrentGameRoot();
    GameMLP* game = GameMLP::Current();
    if (!root || !game || root->GetGameProcess() != game) return std::string();
    int gone = 0, cars = 0;
    for (const ParticipantRecord& p : root->participants)
        if (!p.connected) ++gone;
    for (LiveFinishNode* node : game->LiveFinishNodes())
        for (const StandingsEntry& e : node->Standings().Entries())
            if (e.left) ++cars;
    if (gone == 0 && cars == 0) return std::string();
    return "left race: participants " + std::to_string(gone) + ", cars " + std::to_string(cars);
}

// The host's process: a new profile, the multiplayer page, the host name typed in its field (and
// Return when pressReturn), Host LAN game; with startRace, Start once another player has joined and
// the test has told it "start".
// Until the test closes the pipe, it says "hosting <the title of its game page>", "players N" and,
// while its race runs, "racing" (and, once a player has left it, what RaceLeavers says).
int RunHost(HostPipes& pipes, int32_t port, bool pressReturn, bool startRace = false) {
    int code = 3;
    {
        ShippedProgram program;
        program.dir.Write("Config.cfg", program.dir.Read("Config.cfg") + LanSettings(port));
        PlayerPlan plan;
        plan.WaitFor("the profile page", 600, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
        plan.ClickOn(u"Create");
        plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
        plan.ClickOn(u"Multiplayer");
        plan.WaitFor("the multiplayer page", 100, [] { return TopOpenPageIs(u"MP_Find.zrMenu"); });
        plan.ClickInBox(u"HostName");
        plan.Type(kTypedName);
        if (pressReturn) plan.Tap(SDL_SCANCODE_RETURN);
        plan.Frames("the typing shows", 2);
        plan.ClickOn(u"Host LAN game");
        plan.WaitFor("the game page", 100, [] { return TopOpenPageIs(u"Host_Game.zrMenu"); });
        // What the host's pages show, said each frame.
        auto report = [&pipes] {
            zrRacingQLS* s = RacingSession();
            if (s && s->Hosts()) {
                pipes.Say("hosting " + TitleShown());
                if (s->GameInfo().playerCount > 1) pipes.Say("players " + std::to_string(s->GameInfo().playerCount));
            }
            if (RaceRunsOnScreen()) pipes.Say("racing");
            if (const std::string left = RaceLeavers(); !left.empty()) pipes.Say(left);
            WaitOnSession(2);
        };
        if (startRace) {
            // The other player has seen the game page with both players before the race takes it.
            plan.WaitFor("another player, and the test's word to start", 6000, [report, &pipes] {
                report();
                zrRacingQLS* s = RacingSession();
                return s && s->GameInfo().playerCount > 1 && pipes.Heard("start");
            });
            plan.ClickOn(u"Start");
        }
        plan.Add("hosting until the test is done", 1000000, [&pipes, report](int) {
            report();
            return !pipes.Open();
        });
        code = program.Run([&](int) { return plan.Frame(); }, 1000000);
        if (!plan.Done()) pipes.Say("failed: " + plan.failed);
        pipes.Keep(program.LogText());
    }
    return code == 0 ? 0 : 3;
}

class HostProcess : public LobbyHostProcess {
public:
    HostProcess(int32_t port, bool pressReturn, bool startRace = false)
        : LobbyHostProcess([port, pressReturn, startRace](HostPipes& pipes) {
              return RunHost(pipes, port, pressReturn, startRace);
          }) {}
};

// The other player's hands: a new profile, the multiplayer page, Search LAN, a click on the host's
// row (its name kept, with what the list showed), Join, and the joined game's page with both players
// (its title kept).
void JoinTheHostsGame(PlayerPlan& plan, std::string* rowName, std::vector<std::string>* listShows,
                      std::string* joinedTitle) {
    plan.WaitFor("the profile page", 600, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Multiplayer");
    plan.WaitFor("the multiplayer page", 100, [] { return TopOpenPageIs(u"MP_Find.zrMenu"); });
    plan.ClickOn(u"Search LAN");
    plan.WaitFor("the host's row in the list", 2000, [=] {
        WaitOnSession(2);
        zrRacingQLS* s = RacingSession();
        if (!s || s->Servers().empty()) return false;
        // The row shows from the next drawing of the list on.
        *listShows = OpenButtonTexts();
        *rowName = ToUtf8(s->Servers().front().name);
        return std::find(listShows->begin(), listShows->end(), *rowName) != listShows->end();
    });
    // The row is picked by a click on its name, then Join.
    auto row = std::make_shared<std::pair<int, int>>(-1, -1);
    plan.Add("click on the host's row", 4, [rowName, row](int f) {
        if (f == 0 && !FindOpenButtonMiddle(FromUtf8(*rowName), &row->first, &row->second)) return false;
        if (f == 0) PushMotion(row->first, row->second, 0, 0);
        if (f == 1) PushMouseButton(SDL_BUTTON_LEFT, true, row->first, row->second);
        if (f == 2) PushMouseButton(SDL_BUTTON_LEFT, false, row->first, row->second);
        return f >= 2;
    });
    plan.ClickOn(u"Join");
    plan.WaitFor("the joined game's page with both players", 2000, [=] {
        WaitOnSession(2);
        zrRacingQLS* s = RacingSession();
        if (!TopOpenPageIs(u"Host_Game.zrMenu") || !s || s->GameInfo().playerCount < 2) return false;
        *joinedTitle = TitleShown();
        return true;
    });
}

// What the other player saw of the host's game while joining it (JoinTheHostsGame).
struct JoinSeen {
    std::string rowName, joinedTitle;
    std::vector<std::string> listShows;
};

// The other player joins the host's game and both race (the host starts once the player has
// joined), a second into the race. What the joining saw goes to seen, which outlives the plan.
void JoinAndRace(PlayerPlan& plan, LobbyHostProcess& host, JoinSeen& seen) {
    JoinTheHostsGame(plan, &seen.rowName, &seen.listShows, &seen.joinedTitle);
    plan.Do("the host may start", [&host] { host.Tell("start"); });
    plan.WaitFor("both racing", 6000, [&host] {
        WaitOnSession(2);
        return RaceRunsOnScreen() && host.HasSaid("racing");
    });
    plan.Frames("a second of the race", 25);
}

// A LAN host that starts its race once another player has joined, hosting by now.
std::unique_ptr<HostProcess> RaceHost(int32_t port) {
    auto host = std::make_unique<HostProcess>(port, true, true);
    EXPECT_TRUE(host->Started());
    EXPECT_TRUE(host->Says([](const std::string& l) { return l.rfind("hosting ", 0) == 0; }))
        << "the host never hosted; it said:\n" << host->Said() << host->Log();
    return host;
}

class LanGameNameProgramTest : public ::testing::TestWithParam<bool> {};

TEST_P(LanGameNameProgramTest, TheLanRowAndTheGamePageReadTheNameTheHostTyped) {
    const bool pressReturn = GetParam();
    const int32_t port = FreeLocalPort();
    HostProcess host(port, pressReturn);
    ASSERT_TRUE(host.Started());
    // What the host's game page shows as its name.
    std::string hostShows;
    ASSERT_TRUE(host.Says([&hostShows](const std::string& l) {
        if (l.rfind("hosting ", 0) != 0) return false;
        hostShows = l.substr(8);
        return true;
    }))
        << "the host never hosted; it said:\n"
        << host.Said() << host.Log();

    ShippedProgram program;
    program.dir.Write("Config.cfg", program.dir.Read("Config.cfg") + LanSettings(port));
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    std::string rowName, joinedTitle;
    std::vector<std::string> listShows;
    JoinTheHostsGame(plan, &rowName, &listShows, &joinedTitle);
    const int code = program.Run([&](int) { return plan.Frame(); }, 6000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(plan.Done()) << plan.failed;
    EXPECT_EQ(hostShows, kTypedName) << "the host's game page shows the name typed";
    EXPECT_EQ(rowName, hostShows) << "the LAN row reads what the host's page shows; the list shows "
                                  << ::testing::PrintToString(listShows);
    EXPECT_EQ(joinedTitle, hostShows) << "the joined game's page shows the host's game's name";
    EXPECT_TRUE(host.HasSaid("players 2")) << host.Said();
    host.Finish();
}

INSTANTIATE_TEST_SUITE_P(HostName, LanGameNameProgramTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ReturnPressed" : "OnlyTyped");
                         });

// The host's game room as its player sees it, through SDL's event queue: its most players shows the
// game's (the host's list showed nothing, its players saw the game's), and every text of the room
// shows whole in its box, the race list's names, types and descriptions among them.
TEST(LanGameRoomProgramTest, TheHostsGameRoomShowsTheGamesMostPlayersAndWholeTexts) {
    const int32_t port = FreeLocalPort();
    ShippedProgram program;
    program.dir.Write("Config.cfg", program.dir.Read("Config.cfg") + LanSettings(port));
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    std::string mostPlayers = "(no list)", gameMostPlayers;
    std::vector<std::string> overflow, shown;
    plan.WaitFor("the profile page", 600, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Multiplayer");
    plan.WaitFor("the multiplayer page", 100, [] { return TopOpenPageIs(u"MP_Find.zrMenu"); });
    plan.ClickOn(u"Host LAN game");
    plan.WaitFor("the game room", 100, [] { return TopOpenPageIs(u"Host_Game.zrMenu"); });
    plan.Frames("the game room drawn", 5);
    plan.Do("what the game room shows", [&] {
        overflow = OverflowingTexts();
        shown = OpenButtonTexts();
        std::vector<zrGameMenuItem*> items;
        for (Entity* e : GetCurrentMenu()->GetOpenItems()) CollectItems(dynamic_cast<zrGameMenuItem*>(e), &items);
        for (zrGameMenuItem* item : items)
            if (auto* list = dynamic_cast<zrListBox*>(item); list && list->GetIntName() == u"MPMaxPlayers") {
                auto* row = dynamic_cast<zrTextButton*>(list->GetSelected());
                mostPlayers = row ? ToUtf8(row->QueryText()) : std::string();
            }
        if (zrRacingQLS* s = RacingSession()) gameMostPlayers = std::to_string(s->GameInfo().maxPlayers);
    });
    plan.ClickOn(u"Leave");
    plan.WaitFor("the lobby page", 100, [] { return !TopOpenPageIs(u"Host_Game.zrMenu"); });

    const int code = program.Run([&](int) { return plan.Frame(); }, 2000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(plan.Done()) << plan.failed;
    EXPECT_FALSE(gameMostPlayers.empty());
    EXPECT_EQ(mostPlayers, gameMostPlayers) << "the host's most players shows its game's";
    EXPECT_TRUE(overflow.empty()) << ::testing::PrintToString(overflow);
    for (const char* race : {"Grid", "Lobby race", "Derby", "Lobby derby"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), race), shown.end()) << race << " in " << ::testing::PrintToString(shown);
}
// A LAN race between a host (forked; it starts the race once the other player has joined) and
// the program of this test, whose plan is the other player's hands.
class LanRaceProgramTest : public ::testing::Test {
protected:
    LanRaceProgramTest() {
        program.dir.Write("Config.cfg", program.dir.Read("Config.cfg") + LanSettings(port));
        plan.describe = [] { return OpenPagesText(); };
    }

    const int32_t port = FreeLocalPort();
    std::unique_ptr<HostProcess> host = RaceHost(port);
    ShippedProgram program;
    PlayerPlan plan;
    JoinSeen joinSeen;
};

// A LAN joiner whose host quits during the race: the host starts the race once the other player
// has joined, and its program ends while both race. The other player is taken out of the dead race
// to the multiplayer page with a page over it that says the host has left; OK leaves the page, whose
// Search LAN and Back work (the quit host is not listed).
TEST_F(LanRaceProgramTest, AJoinerWhoseHostQuitsMidRaceIsBackOnTheHostListToldWhy) {
    ASSERT_FALSE(HasFailure());
    std::string told, hostLog;
    int hostCode = -2;
    JoinAndRace(plan, *host, joinSeen);
    plan.Do("the host's player quits", [&] {
        hostCode = host->Finish();
        hostLog = host->Log();
    });
    plan.WaitFor("why, over the host list", 1500, [] {
        const std::string pages = OpenPagesText();
        return TopOpenPageIs(u"Error.zrMenu") && pages.find("MP_Find.zrMenu") != std::string::npos &&
               !RaceRunsOnScreen() && GetCurrentMenu()->IsEnabled();
    });
    plan.Frames("the page drawn", 2);
    plan.Do("what the page says", [&] {
        for (const std::string& text : OpenButtonTexts()) told += text + "\n";
    });
    plan.ClickOn(u"OK");
    plan.WaitFor("the host list", 100, [] { return TopOpenPageIs(u"MP_Find.zrMenu"); });
    plan.ClickOn(u"Search LAN");
    plan.Frames("a search", 50);
    plan.Do("the quit host is not listed", [&] {
        zrRacingQLS* s = RacingSession();
        EXPECT_TRUE(s && s->Servers().empty()) << "listed: " << (s ? s->Servers().size() : 0);
    });
    plan.ClickOn(u"Back");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    const int code = program.Run([&](int) { return plan.Frame(); }, 20000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(plan.Done()) << plan.failed;
    EXPECT_EQ(hostCode, 0) << hostLog;
    EXPECT_NE(told.find("The host has left the game."), std::string::npos) << told;
}

// The replays the player's data holds (finished or in the making) in its Replays folder.
std::vector<std::string> RaceReplays(const TempDir& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir.File("Replays"), ec))
        if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
    return names;
}

// A LAN joiner who leaves the race (Escape, then Leave race): Leave race can be clicked, and the
// player is back on the game page the race was started from, the race gone from the screen, still
// in the host's game (the lobby's connection kept) and with no replay of the left race. The host,
// racing on, sees the player gone: its race no longer counts the player's connection, and the
// player's car is out of its standings.
TEST_F(LanRaceProgramTest, AJoinerWhoLeavesTheRaceIsBackOnTheGamePageAndTheHostSeesHimGone) {
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> replaysAfter;
    bool leaveEnabled = false, stillJoined = false;
    JoinAndRace(plan, *host, joinSeen);
    plan.HoldPointer(true);
    plan.Tap(SDL_SCANCODE_ESCAPE);
    plan.WaitFor("the in-game menu", 100, [] { return FindOpenButton(u"Leave race") != nullptr; });
    plan.Do("Leave race can be clicked", [&] {
        zrTextButton* leave = FindOpenButton(u"Leave race");
        leaveEnabled = leave && leave->QueryEnabled();
    });
    plan.ClickOn(u"Leave race");
    plan.WaitFor("the game page the race was started from", 200, [] {
        return TopOpenPageIs(u"Host_Game.zrMenu") && GetCurrentMenu()->IsEnabled() && !RaceRunsOnScreen();
    });
    plan.HoldPointer(false);
    plan.WaitFor("the host sees the player gone from its race", 1500, [&] {
        WaitOnSession(2);
        return host->HasSaid("left race: participants 1, cars 1");
    });
    plan.Frames("the lobby's page a while", 50);
    plan.Do("the page kept for a look", [&] { program.engine.QueueConsoleLine(u"SCREENSHOT"); });
    plan.Frames("the screenshot taken", 2);
    plan.Do("the player is still in the host's game", [&] {
        zrRacingQLS* s = RacingSession();
        stillJoined = s && s->InGame() && !s->SocketsLent();
        replaysAfter = RaceReplays(program.dir);
    });
    const int code = program.Run([&](int) { return plan.Frame(); }, 12000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(plan.Done()) << plan.failed << "\nthe host said:\n" << host->Said();
    KeepShots(program.dir, ZR_SHOTS_DIR, {{1, "GamePageAfterLeaveRace"}});
    EXPECT_TRUE(leaveEnabled) << "Leave race in a LAN race can be clicked";
    EXPECT_TRUE(stillJoined) << "the lobby's connection stays";
    EXPECT_TRUE(replaysAfter.empty()) << "a left race keeps no replay: " << ::testing::PrintToString(replaysAfter);
    const int hostCode = host->Finish();
    const std::string hostLog = host->Log();
    EXPECT_EQ(hostCode, 0) << hostLog;
    EXPECT_NE(hostLog.find("has left the race"), std::string::npos) << hostLog;
}

// A LAN joiner whose host stops answering during the race (its process halted with SIGSTOP, the
// connection open): once the host has said nothing for the silence limit of the game's clock, the
// player is taken out of the race to the multiplayer page, a page over it saying that the host
// stopped answering.
TEST_F(LanRaceProgramTest, AJoinerWhoseHostStopsAnsweringMidRaceIsBackOnTheHostListToldWhy) {
    ASSERT_FALSE(HasFailure());
    std::string told;
    bool stopped = false;
    int framesToldAfter = -1, frame = 0, stoppedAt = 0;
    JoinAndRace(plan, *host, joinSeen);
    plan.Do("the host's process stops", [&] {
        stopped = kill(host->Pid(), SIGSTOP) == 0;
        stoppedAt = frame;
    });
    // The game's clock runs 40 ms a frame: the limit, and some frames more.
    plan.WaitFor("why, over the host list", static_cast<int>(kServerSilenceLimit / 0.04f) + 300, [&] {
        const std::string pages = OpenPagesText();
        if (!(TopOpenPageIs(u"Error.zrMenu") && pages.find("MP_Find.zrMenu") != std::string::npos &&
              !RaceRunsOnScreen() && GetCurrentMenu()->IsEnabled()))
            return false;
        framesToldAfter = frame - stoppedAt;
        return true;
    });
    plan.Frames("the page drawn", 2);
    plan.Do("what the page says", [&] {
        for (const std::string& text : OpenButtonTexts()) told += text + "\n";
        if (stopped) kill(host->Pid(), SIGCONT);
        stopped = false;
    });
    plan.ClickOn(u"OK");
    plan.WaitFor("the host list", 100, [] { return TopOpenPageIs(u"MP_Find.zrMenu"); });
    const int code = program.Run(
        [&](int) {
            ++frame;
            return plan.Frame();
        },
        20000);
    if (stopped) kill(host->Pid(), SIGCONT);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(plan.Done()) << plan.failed;
    EXPECT_NE(told.find("The host stopped answering: the race is over."), std::string::npos) << told;
    // Given up once the limit of silence is past: about the limit after the stop (the host's last
    // frames may have come a little before it), and soon after.
    const int limitFrames = static_cast<int>(kServerSilenceLimit / 0.04f);
    EXPECT_GE(framesToldAfter, limitFrames * 9 / 10) << framesToldAfter;
    EXPECT_LE(framesToldAfter, limitFrames + 100) << framesToldAfter;
    EXPECT_NE(program.LogText().find("has sent nothing for 30 s"), std::string::npos);
    host->Finish();
}

}  // namespace
}  // namespace zr::test
