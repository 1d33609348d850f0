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

#include "net/client_socket.h"
#include "net/online/racing_session.h"
#include "net/server_socket.h"
#include "tests/app/shipped_program.h"
#include "tests/devices/input/sdl_events.h"
#include "tests/frontend/lobby/lobby_program_support.h"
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

// The host's process: a new profile, the multiplayer page, the host name typed in its field (and
// Return when pressReturn), Host LAN game; then, until the test closes the pipe, it says
// "hosting <the title of its game page>" and "players N".
int RunHost(HostPipes& pipes, int32_t port, bool pressReturn) {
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
        plan.Add("hosting until the test is done", 1000000, [&pipes](int) {
            zrRacingQLS* s = RacingSession();
            if (s && s->Hosts()) {
                pipes.Say("hosting " + TitleShown());
                if (s->GameInfo().playerCount > 1) pipes.Say("players " + std::to_string(s->GameInfo().playerCount));
            }
            WaitOnSession(2);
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
    HostProcess(int32_t port, bool pressReturn)
        : LobbyHostProcess([port, pressReturn](HostPipes& pipes) { return RunHost(pipes, port, pressReturn); }) {}
};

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
    plan.WaitFor("the profile page", 600, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Multiplayer");
    plan.WaitFor("the multiplayer page", 100, [] { return TopOpenPageIs(u"MP_Find.zrMenu"); });
    plan.ClickOn(u"Search LAN");
    plan.WaitFor("the host's row in the list", 2000, [&] {
        WaitOnSession(2);
        zrRacingQLS* s = RacingSession();
        if (!s || s->Servers().empty()) return false;
        // The row shows from the next drawing of the list on.
        listShows = OpenButtonTexts();
        rowName = ToUtf8(s->Servers().front().name);
        return std::find(listShows.begin(), listShows.end(), rowName) != listShows.end();
    });
    // The row is picked by a click on its name, then Join.
    auto row = std::make_shared<std::pair<int, int>>(-1, -1);
    plan.Add("click on the host's row", 4, [&rowName, row](int f) {
        if (f == 0 && !FindOpenButtonMiddle(FromUtf8(rowName), &row->first, &row->second)) return false;
        if (f == 0) PushMotion(row->first, row->second, 0, 0);
        if (f == 1) PushMouseButton(SDL_BUTTON_LEFT, true, row->first, row->second);
        if (f == 2) PushMouseButton(SDL_BUTTON_LEFT, false, row->first, row->second);
        return f >= 2;
    });
    plan.ClickOn(u"Join");
    plan.WaitFor("the joined game's page with both players", 2000, [&] {
        WaitOnSession(2);
        zrRacingQLS* s = RacingSession();
        if (!TopOpenPageIs(u"Host_Game.zrMenu") || !s || s->GameInfo().playerCount < 2) return false;
        joinedTitle = TitleShown();
        return true;
    });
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

}  // namespace
}  // namespace zr::test
