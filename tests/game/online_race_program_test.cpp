// An online race through the screens, in the program itself: the stand-in online service on free
// ports (a one-second start countdown) and the dedicated server (the real program, registered with
// the service). demo1 logs in on the login page, picks the racing zone and its room RaceSolo (one
// player is enough), enters, signs in and reports ready; the service orders the game from the
// dedicated server and the room's race joins it in the next menu frame. The player's hands drive
// the race to the end; the end page lists the service's results (demo1 first). Abort leaves the
// room.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "actors/car_net.h"
#include "core/base/format.h"
#include "frontend/online/qls_menus.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "mission/race/finish.h"
#include "mission/race/rush_nodes.h"
#include "net/client_socket.h"
#include "net/online/qls_client.h"
#include "net/online/qls_state.h"
#include "tests/frontend/menus/page_driver.h"
#include "tests/mission/race/player_hands.h"
#include "tests/net/online/online_service_process.h"
#include "tests/support/demo_race_run.h"
#include "tests/support/test_support.h"
#include "gui/widgets/text_button.h"
#include "vehicles/car/car.h"
#include "world/road_network.h"

namespace zr::test {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> RowTexts(zrGameMenuItem* row) {
    std::vector<zrGameMenuItem*> children;
    if (row) row->GetChildren(children, false);
    std::vector<std::string> texts;
    for (zrGameMenuItem* c : children)
        if (auto* b = dynamic_cast<zrTextButton*>(c)) texts.push_back(ToUtf8(b->GetTextValue()));
    return texts;
}

TEST(OnlineRaceProgramTest, APlayerRacesAServiceGameFromTheScreensAndSeesItsResults) {
    OnlineServiceProcess service;
    ASSERT_TRUE(service.Start(ZRONLINE_PATH, "Prefix /qls\nTimer 1\nRevengeTime 30\nResultsWait 20\n"
                                             "ServerAddresses 127.0.0.1\n"))
        << service.Error();
    service.Configure();
    const QlsSettings qls = QlsSettings::FromConfig();
    OnlineServiceProcess::Unconfigure();
    DemoRaceRun run("320x240");
    const std::string caFile = service.Dir().File("ca.pem");

    // The dedicated server, the real program, in the run data's copy.
    const int32_t serverPort = FreeLocalPort();
    ASSERT_GT(serverPort, 0);
    std::ofstream(run.dir.Path() + "/OnlineServer.cfg")
        << "INITENGINE 0\r\nVAR ThreadCount 2\r\nVAR ListenPort " << serverPort << "\r\nVAR QLS_ForwardIP localhost:"
        << serverPort << "\r\nVAR QLS_Address localhost/qls\r\nVAR QLS_Port " << qls.port << "\r\nVAR QLS_PushPort "
        << qls.pushPort << "\r\nVAR QLS_CAFile " << caFile << "\r\nBLOCK\r\nSLEEPTIME 0.01\r\nPUSHMLP zrServerMLP\r\n";
    ChildProcess server(ZRGAME_PATH, {"OnlineServer.cfg"}, run.dir.Path());
    ASSERT_TRUE(server.WaitForOutput("Server registered. ID = ", kEventTimeout)) << server.Output();
    ASSERT_TRUE(server.WaitForOutput("Connected to server", kEventTimeout)) << server.Output();

    // The game: the main page, the service's settings.
    std::string script = kProgramStartScript;
    script += "VAR QLS_Address localhost/qls\r\nVAR QLS_Port " + std::to_string(qls.port) + "\r\nVAR QLS_PushPort " +
              std::to_string(qls.pushPort) + "\r\nVAR QLS_CAFile " + caFile +
              "\r\nSLEEPTIME 0.04\r\nCREATEMENU Main.zrMenu\r\nMENUENABLED 1\r\nTESTSTEP\r\n";
    run.dir.Write("Program.cfg", script);

    enum Stage { kMain, kLogin, kMessages, kKinds, kRooms, kRoom, kSignedIn, kRace, kDriving, kEnd, kLeft, kDone };
    Stage stage = kMain;
    std::vector<std::string> reached;
    std::vector<std::vector<std::string>> rows;
    std::string failure;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(240);
    Clock::time_point frameDue = Clock::now();
    auto step = [&](int frame) -> bool {
        if (Clock::now() > deadline) {
            failure = "timed out at stage " + std::to_string(stage) + ": " + OpenPagesText();
            return false;
        }
        QlsState& s = GetQlsState();
        GameMLP* game = GameMLP::Current();
        zrGameContext* root = CurrentGameRoot();
        switch (stage) {
            case kMain:
                if (ClickItem(u"Online")) stage = kLogin;
                break;
            case kLogin:
                if (!FindItem(u"LoginName") || !QlsLoginNameField() || !QlsLoginPassField()) break;
                QlsLoginNameField()->SetText(u"demo1");
                QlsLoginPassField()->SetText(FromUtf8(OnlineServiceProcess::kPassword1));
                ClickItem(u"Login");
                stage = kMessages;
                break;
            case kMessages:
                if (s.loginState != 1 || !FindItem(u"Continue") || FindItem(u"LoginName")) break;
                reached.push_back("logged in");
                ClickItem(u"Continue");
                stage = kKinds;
                break;
            case kKinds:
                if (!FindItem(u"ProfileName") || s.accountType < 3) break;
                ClickItem(u"Racing");
                stage = kRooms;
                break;
            case kRooms:
                if (!ClickRoomRow(u"RaceSolo")) break;
                reached.push_back("room picked");
                ClickItem(u"Enter");
                stage = kRoom;
                break;
            case kRoom:
                if (!FindItem(u"SignIn")) break;
                reached.push_back("in the room");
                ClickItem(u"SignIn");
                stage = kSignedIn;
                break;
            case kSignedIn:
                if (s.signInState != 1) break;
                ClickItem(u"Ready");
                stage = kRace;
                break;
            case kRace: {
                // The service starts the game; the room's race joins it on the dedicated server.
                if (!game || !root || root->onlineGameId == 0 || !game->GetRegistry()) break;
                zrRushStart* start = nullptr;
                for (auto& kv : game->GetRegistry()->Entities())
                    if (auto* st = dynamic_cast<zrRushStart*>(kv.second)) start = st;
                auto* car = dynamic_cast<zrCar*>(game->GetRegistry()->FindById(static_cast<uint32_t>(root->localPlayerCarId)));
                if (!start || !car || start->Countdown() > 0.0f) break;
                reached.push_back("racing");
                PlayerHands::TakeOver(game, car, dynamic_cast<zrCarNet*>(game->GetRoadNetworks()->race));
                stage = kDriving;
                break;
            }
            case kDriving: {
                zrMultiList* list = FindList(u"zrQLSRaceResults");
                if (!list || s.results.empty() || list->Rows().empty()) break;
                reached.push_back("results");
                for (zrGameMenuItem* row : list->Rows()) rows.push_back(RowTexts(row));
                stage = kEnd;
                break;
            }
            case kEnd:
                if (!ClickItem(u"Abort")) break;
                stage = kLeft;
                break;
            case kLeft:
                if (!s.currentRoomId.empty()) break;
                reached.push_back("left");
                stage = kDone;
                return false;
            case kDone:
                return false;
        }
        // The frames keep pace with the clock (the dedicated server races in real time): each
        // waits on the game's connection, or on the service's, until its 40 ms are up.
        frameDue += std::chrono::milliseconds(40);
        const Clock::time_point now = Clock::now();
        if (frameDue < now - std::chrono::milliseconds(200)) frameDue = now;
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(frameDue - now).count());
        if (left > 0) {
            if (ClientSocket* socket = root ? root->GetClientSocket() : nullptr; socket && socket->IsConnected())
                socket->WaitForData(left);
            else if (QlsClient* client = CurrentQlsClient())
                client->WaitForActivity(left);
        }
        (void)frame;
        return true;
    };
    TestStepSubsystem test(step, 20000);
    const int code = run.RunGameProgram(test);
    const std::string log = run.LogText();
    EXPECT_EQ(code, 0) << log;
    EXPECT_TRUE(failure.empty()) << failure << "\n" << log << "\n" << service.Output() << "\n" << server.Output();
    EXPECT_EQ(reached, (std::vector<std::string>{"logged in", "room picked", "in the room", "racing", "results", "left"}))
        << log;
    // The service's results: demo1 first, with a race time.
    ASSERT_FALSE(rows.empty());
    ASSERT_GE(rows[0].size(), 3u);
    EXPECT_EQ(rows[0][0], "1.");
    EXPECT_EQ(rows[0][1], "demo1");
    EXPECT_NE(rows[0][2].find(':'), std::string::npos) << rows[0][2];
    // The password was never written or logged.
    EXPECT_EQ(run.dir.Read("Config.cfg").find(OnlineServiceProcess::kPassword1), std::string::npos);
    EXPECT_EQ(log.find(OnlineServiceProcess::kPassword1), std::string::npos);
    ShutdownQlsClients();
    ResetQlsState(false);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(kEventTimeout), 0) << server.Output();
}

}  // namespace
}  // namespace zr::test
