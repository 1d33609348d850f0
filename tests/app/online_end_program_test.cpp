// A player of the online service whose race or session ends under it, in the program itself
// (ShippedProgram: the shipped start-up script on a copy of the demo data, the real SDL input
// device, clicks and keys through SDL), against the stand-in online service (zronline):
//   - the race the service starts is refused by its game server (every reason, a plain close, a
//     server that never says all have loaded, one that drops the player mid-race): the player is
//     back on the room page, told why once, and its buttons work (Leave, then Back);
//   - the service is restarted under a player in a room: the player is told once that the session
//     has ended, on the login page, and logs in again from there; the push channel stops knocking.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/format.h"
#include "frontend/menus/simple_functions.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/session_launcher.h"
#include "net/client_socket.h"
#include "net/online/qls_client.h"
#include "net/online/qls_state.h"
#include "tests/app/shipped_program.h"
#include "tests/app/test_game_server.h"
#include "tests/gui/program/player_plan.h"
#include "tests/net/online/online_service_process.h"
#include "tests/net/online/qls_test_peer.h"

namespace zr::test {
namespace {

// The player's hands from the profile page to the login page: a new profile, Online.
void ToTheLoginPage(PlayerPlan& plan) {
    plan.WaitFor("the profile page", 600, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Online");
    plan.WaitFor("the login page", 100, [] { return TopOpenPageIs(u"Login.zrMenu"); });
}

// On the login page: the name and the password typed into their fields (what they held erased
// first), Login, the service's messages and their Continue, up to the race kinds.
void LogIn(PlayerPlan& plan) {
    for (const auto& [field, text] : {std::pair<const char16_t*, const char*>{u"LoginName", "demo1"},
                                      {u"LoginPass", OnlineServiceProcess::kPassword1}}) {
        plan.ClickInBox(field);
        for (int i = 0; i < 12; ++i) plan.Tap(SDL_SCANCODE_BACKSPACE);
        plan.Type(text);
    }
    plan.ClickOn(u"Login");
    plan.WaitFor("the service's messages", 3000,
                 [] { return GetQlsState().loginState == 1 && TopOpenPageIs(u"Messages.zrMenu"); });
    plan.ClickOn(u"Continue");
    plan.WaitFor("the race kinds", 3000, [] { return TopOpenPageIs(u"Online.zrMenu") && GetQlsState().accountType >= 3; });
}

// The room page is on top (with its car settings' page over it).
bool RoomPageOnTop() {
    return TopOpenPageIs(u"GameRoom.zrMenu") || TopOpenPageIs(u"GameRoom_Tuning.zrMenu");
}

// From the race kinds into the room of the racing zone: Racing, the room's row and Enter.
void PickTheRoom(PlayerPlan& plan, const std::u16string& room) {
    plan.ClickOn(u"Racing");
    plan.WaitFor("the racing rooms", 3000, [] { return TopOpenPageIs(u"Racing.zrMenu"); });
    plan.ClickOn(room, 3000);
    plan.ClickOn(u"Enter");
    plan.WaitFor("the room page", 3000, [room] {
        return RoomPageOnTop() && GetQlsState().currentRoomId == room;
    });
}

// What the open pages say, one text a line.
std::string ShownTexts() {
    std::string shown;
    for (const std::string& text : OpenButtonTexts()) shown += text + "\n";
    return shown;
}

// The log lines that hold the text.
size_t LogLines(const LogCapture& log, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : log.Lines()) n += line.find(text) != std::string::npos;
    return n;
}

// A player of the service: the service started, the program with the shipped options pointed at
// it (and the options given), the player's plan.
template <class Case>
class OnlinePlayerTest : public ::testing::TestWithParam<Case> {
protected:
    void StartService(const std::string& options = std::string()) {
        ASSERT_TRUE(service.Start(ZRONLINE_PATH)) << service.Error();
        program.dir.Write("Config.cfg", program.dir.Read("Config.cfg") + service.Options() + options);
        plan.describe = [] { return OpenPagesText(); };
    }
    // Runs the program while the plan lasts (each frame the test's own step first); the online state
    // goes with it. True when the program ended well and the plan was played to its end.
    bool Play(const std::function<void()>& eachFrame = nullptr) {
        const int code = program.Run(
            [&](int) {
                if (eachFrame) eachFrame();
                if (QlsClient* c = CurrentQlsClient()) c->WaitForActivity(5);
                return plan.Frame();
            },
            20000);
        ShutdownQlsClients();
        ResetQlsState(false);
        EXPECT_EQ(code, 0) << program.LogText();
        EXPECT_TRUE(plan.Done()) << plan.failed << "\n" << service.Output() << "\n" << program.LogText();
        return code == 0 && plan.Done();
    }

    OnlineServiceProcess service;
    ShippedProgram program;
    PlayerPlan plan;
};

using OnlineServerEndProgramTest = OnlinePlayerTest<ServerEndCase>;

// The service starts the room's race on a game server (registered by a peer of the test, the game
// server itself in this process), which ends it for the player as the case says. The player is back
// on the room page with a page on top saying why in the words of that case; OK closes it, and the
// room page's Leave and the room list's Back work.
TEST_P(OnlineServerEndProgramTest, ThePlayerIsBackOnTheRoomPageToldWhyAndItsButtonsWork) {
    const ServerEndCase& c = GetParam();
    StartService("VAR LoadTimeout 2\r\n");
    TestGameServer gameServer;
    gameServer.admit = c.admit;
    gameServer.refusal = c.refusal;
    gameServer.sayReady = c.sayReady;
    // The game server's side of the service: registered under the address of the test's server.
    service.Configure();
    TestPeer registration;
    ASSERT_TRUE(registration.Connect(QlsSettings::FromConfig()));
    OnlineServiceProcess::Unconfigure();
    registration.QueueRequestFormat(u"/RegisterServer.php", "HostName=%s",
                                    FormatString("127.0.0.1:%d", gameServer.socket.GetPort()));

    std::string shown, expected;
    bool gameLeft = true;
    ToTheLoginPage(plan);
    LogIn(plan);
    PickTheRoom(plan, u"RaceSolo");
    plan.ClickOn(u"SignIn");
    plan.WaitFor("signed in", 3000, [] { return GetQlsState().signInState == 1; });
    plan.ClickOn(u"Ready");
    if (c.sayReady) {
        plan.WaitFor("the race running", 3000, [this] {
            zrGameContext* root = CurrentGameRoot();
            return root && root->serverReady == 1.0f &&
                   program.engine.GetTopMLP() == static_cast<MLP*>(root->GetGameProcess());
        });
        plan.Do("the server ends the player's race", [&gameServer, &c] {
            if (c.stops)
                gameServer.stopped = true;
            else
                gameServer.EndTheRace(c.goodbye);
        });
    }
    // A stopped server is given up after its silence limit of the game's clock (frames of 40 ms).
    const int frames = c.stops ? static_cast<int>(kServerSilenceLimit / 0.04f) + 200 : 3000;
    plan.WaitFor("why, shown over the room page", frames, [&] {
        if (!TopOpenPageIs(kMissionProblemPage)) return false;
        zrGameContext* root = CurrentGameRoot();
        gameLeft = root && root->GetGameProcess() != nullptr;
        return !gameLeft;
    });
    plan.Frames("the page drawn", 2);
    plan.Do("what the page says", [&] {
        shown = ShownTexts();
        expected = ToUtf8(program.engine.GetLanguage().GetText(c.text));
    });
    plan.ClickOn(u"OK");
    plan.WaitFor("the room page", 100, [] { return RoomPageOnTop(); });
    plan.Frames("the room page drawn", 2);
    plan.Do("nothing else is said", [&] {
        const std::string after = ShownTexts();
        EXPECT_EQ(after.find(expected), std::string::npos) << "told once: " << after;
    });
    plan.ClickOn(u"Leave");
    plan.WaitFor("the room list", 3000,
                 [] { return TopOpenPageIs(u"Racing.zrMenu") && GetQlsState().currentRoomId.empty(); });
    plan.ClickOn(u"Back");
    plan.WaitFor("the race kinds", 100, [] { return TopOpenPageIs(u"Online.zrMenu"); });
    ASSERT_TRUE(Play([&] {
        registration.Update(0.0f);
        gameServer.Poll();
    }));
    EXPECT_FALSE(gameLeft) << "no game runs behind the menus";
    EXPECT_FALSE(expected.empty());
    EXPECT_NE(shown.find(expected), std::string::npos) << shown;
    EXPECT_NE(program.LogText().find(c.logLine), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ends, OnlineServerEndProgramTest, ::testing::ValuesIn(kServerEndCases),
                         [](const ::testing::TestParamInfo<ServerEndCase>& info) { return info.param.name; });

// How the player meets the restarted service: by waiting (the push channel connects again), by the
// room page's Leave (refused: the session is unknown), or by Escape on the room page.
struct RestartCase {
    const char* name;
    bool leave;
    SDL_Scancode key;  // SDL_SCANCODE_UNKNOWN: none
};

void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.name;
}

const RestartCase kRestartCases[] = {
    {"ThePushChannelConnectsAgain", false, SDL_SCANCODE_UNKNOWN},
    {"LeaveIsClicked", true, SDL_SCANCODE_UNKNOWN},
    {"EscapeIsPressed", false, SDL_SCANCODE_ESCAPE},
};

using OnlineRestartProgramTest = OnlinePlayerTest<RestartCase>;

// The service restarts (on its ports) while the player is in a room: the player is told once that
// the session has ended, on the login page; the push channel stops connecting; OK and the login
// typed again reach the race kinds.
TEST_P(OnlineRestartProgramTest, ThePlayerIsToldTheSessionEndedAndLogsInAgain) {
    const RestartCase& c = GetParam();
    StartService();
    std::string shown, expected;
    size_t knocks = 0;
    ToTheLoginPage(plan);
    LogIn(plan);
    PickTheRoom(plan, u"RaceSolo");
    plan.Do("the service restarts", [&] {
        EXPECT_EQ(service.Stop(), 0);
        EXPECT_TRUE(service.Launch(true)) << service.Error();
    });
    if (c.leave) plan.ClickOn(u"Leave");
    if (c.key != SDL_SCANCODE_UNKNOWN) plan.Tap(c.key);
    plan.WaitFor("told that the session has ended", 3000, [] { return TopOpenPageIs(u"Error.zrMenu"); });
    plan.Frames("the page drawn", 2);
    plan.Do("what the page says", [&] {
        shown = ShownTexts();
        expected = ToUtf8(program.engine.GetLanguage().GetText(kQlsSessionEndedText));
        knocks = LogLines(program.log, "connects again in");
    });
    // Ten seconds of frames: the channel of the session that is over does not connect again.
    plan.Frames("ten seconds", 250);
    plan.Do("the push channel stays closed", [&] {
        QlsClient* client = CurrentQlsClient();
        EXPECT_TRUE(client && !client->PushChannelOpen());
        EXPECT_EQ(LogLines(program.log, "connects again in"), knocks);
        EXPECT_EQ(GetQlsState().loginState, 0);
    });
    plan.ClickOn(u"OK");
    plan.WaitFor("the login page", 100, [] { return TopOpenPageIs(u"Login.zrMenu"); });
    plan.Do("said once", [&] { EXPECT_EQ(ShownTexts().find(expected), std::string::npos); });
    LogIn(plan);
    ASSERT_TRUE(Play());
    EXPECT_NE(expected.find("session has ended"), std::string::npos) << expected;
    EXPECT_NE(shown.find(expected), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Restarts, OnlineRestartProgramTest, ::testing::ValuesIn(kRestartCases),
                         [](const ::testing::TestParamInfo<RestartCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zr::test
