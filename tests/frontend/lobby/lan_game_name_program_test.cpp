// The name a LAN game is hosted under, as two players meet it, each the game program itself on its
// own copy of the demo data with its real SDL input device (ShippedProgram, PlayerPlan): the host
// (a forked process that tells the test what its pages show through a pipe) types a host name on
// the multiplayer page, with Return or without, and hosts a LAN game; the other player searches
// the LAN. The host's row in the other player's list reads the name the host's pages show as its
// game's name, the one typed, and so does the other player's game page once it has joined.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/game_context.h"
#include "game/game_mlp.h"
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

// The host's process: a new profile, the multiplayer page, the host name typed in its field (and
// Return when pressReturn), Host LAN game; with startRace, Start once another player has joined.
// Until the test closes the pipe, it says "hosting <the title of its game page>", "players N" and,
// while its race runs, "racing".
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
            WaitOnSession(2);
        };
        if (startRace) {
            plan.WaitFor("another player", 6000, [report] {
                report();
                zrRacingQLS* s = RacingSession();
                return s && s->GameInfo().playerCount > 1;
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

// A LAN joiner whose host quits during the race: the host starts the race once the other player
// has joined, and its program ends while both race. The other player is taken out of the dead race
// to the multiplayer page with a page over it that says the host has left; OK leaves the page, whose
// Search LAN and Back work (the quit host is not listed).
TEST(LanRaceProgramTest, AJoinerWhoseHostQuitsMidRaceIsBackOnTheHostListToldWhy) {
    const int32_t port = FreeLocalPort();
    auto host = std::make_unique<HostProcess>(port, true, true);
    ASSERT_TRUE(host->Started());
    ASSERT_TRUE(host->Says([](const std::string& l) { return l.rfind("hosting ", 0) == 0; }))
        << "the host never hosted; it said:\n" << host->Said() << host->Log();

    ShippedProgram program;
    program.dir.Write("Config.cfg", program.dir.Read("Config.cfg") + LanSettings(port));
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    std::string rowName, joinedTitle, told, hostLog;
    std::vector<std::string> listShows;
    int hostCode = -2;
    JoinTheHostsGame(plan, &rowName, &listShows, &joinedTitle);
    plan.WaitFor("both racing", 6000, [&] {
        WaitOnSession(2);
        return RaceRunsOnScreen() && host->HasSaid("racing");
    });
    plan.Frames("a second of the race", 25);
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

}  // namespace
}  // namespace zr::test
