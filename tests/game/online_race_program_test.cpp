// An online race through the screens, in the program itself: the stand-in online service on free
// ports (a one-second start countdown) and the dedicated server (the real program, registered with
// the service). demo1 logs in on the login page, picks the racing zone and its room RaceSolo (one
// player is enough), enters, signs in and reports ready; the service orders the game from the
// dedicated server and the room's race joins it in the next menu frame. The player's hands drive
// the race to the end; the end page lists the service's results (demo1 first). Abort leaves the
// room.
//
// The rides, from the same screens: demo1 picks the free ride of the loop, races it to the end
// (the player's hands drive; the human driver records the drive as a player's keys would) and
// comes back from the results to the free rides' page; the free ride's drive has replaced the
// loop's demo ghost. Back on the race kinds, the ghost ride of the loop races that ghost: demo1's
// own drive at its grid place, raced to the end again, back to the ghost rides' page.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "actors/car_net.h"
#include "actors/drivers/ghost_driver.h"
#include "actors/drivers/ghost_recording.h"
#include "game/hud/hud.h"
#include "gui/menu/menu_messages.h"
#include "core/base/format.h"
#include "core/base/stream.h"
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
#include "vehicles/cardata/car_description.h"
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

// The game's configuration script: the program's start, the service's settings, the main page.
std::string ServiceGameScript(const QlsSettings& qls, const std::string& caFile) {
    std::string script = kProgramStartScript;
    script += "VAR QLS_Address localhost/qls\r\nVAR QLS_Port " + std::to_string(qls.port) + "\r\nVAR QLS_PushPort " +
              std::to_string(qls.pushPort) + "\r\nVAR QLS_CAFile " + caFile +
              "\r\nSLEEPTIME 0.04\r\nCREATEMENU Main.zrMenu\r\nMENUENABLED 1\r\nTESTSTEP\r\n";
    return script;
}

// demo1's login from the main page, one frame at a time: Online, the login page's fields and
// Login, then the service's messages and Continue. Step answers true once the race kinds are
// reached (their page opening).
struct LoginSteps {
    enum Stage { kMain, kLogin, kMessages, kDone };
    Stage stage = kMain;
    bool Step() {
        switch (stage) {
            case kMain:
                if (ClickItem(u"Online")) stage = kLogin;
                return false;
            case kLogin:
                if (!FindItem(u"LoginName") || !QlsLoginNameField() || !QlsLoginPassField()) return false;
                QlsLoginNameField()->SetText(u"demo1");
                QlsLoginPassField()->SetText(FromUtf8(OnlineServiceProcess::kPassword1));
                ClickItem(u"Login");
                stage = kMessages;
                return false;
            case kMessages:
                if (GetQlsState().loginState != 1 || !FindItem(u"Continue") || FindItem(u"LoginName")) return false;
                ClickItem(u"Continue");
                stage = kDone;
                return true;
            case kDone:
                return true;
        }
        return true;
    }
};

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
    run.dir.Write("Program.cfg", ServiceGameScript(qls, caFile));

    enum Stage { kLogin, kKinds, kRooms, kRoom, kSignedIn, kRace, kDriving, kEnd, kLeft, kDone };
    Stage stage = kLogin;
    LoginSteps login;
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
            case kLogin:
                if (!login.Step()) break;
                reached.push_back("logged in");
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

// The HUD's named item on its page whose file ends so (null: none).
zrButton* HudButton(const char16_t* pageSuffix, WStringView name) {
    zrHUD* hud = zrHUD::Current();
    if (!hud) return nullptr;
    const WString suffix = pageSuffix;
    for (const auto& page : hud->Menus()) {
        const WString& file = page->GetFile();
        if (file.size() < suffix.size() || !WideEqualsNoCase(file.substr(file.size() - suffix.size()), suffix)) continue;
        std::vector<zrGameMenuItem*> items;
        CollectItems(page->GetRootItem(), &items);
        for (zrGameMenuItem* item : items)
            if (item->GetIntName() == name)
                if (auto* b = dynamic_cast<zrButton*>(item)) return b;
    }
    return nullptr;
}

// The id of the room of this kind on the track in fair weather (empty: none).
std::string LoopRoom(int32_t kind) {
    for (const QlsRoom& r : GetQlsState().groups[kind].rooms)
        if (ToUtf8(r.track) == "Loop" && r.weather == 0) return ToUtf8(r.id);
    return std::string();
}

TEST(OnlineRaceProgramTest, AFreeRideOnTheLoopRacedToTheEndBecomesTheGhostOfItsGhostRide) {
    OnlineServiceProcess service;
    ASSERT_TRUE(service.Start(ZRONLINE_PATH)) << service.Error();
    service.Configure();
    const QlsSettings qls = QlsSettings::FromConfig();
    OnlineServiceProcess::Unconfigure();
    DemoRaceRun run("320x240");
    const std::string caFile = service.Dir().File("ca.pem");
    const std::string demoGhost = run.dir.Read("Scripts/Loop/SP_0.zrGhost");
    ASSERT_FALSE(demoGhost.empty()) << "the demo data is missing (ZR_TEST_DATA)";
    run.dir.Write("Program.cfg", ServiceGameScript(qls, caFile));

    enum Stage { kLogin, kKinds, kRooms, kRoom, kStart, kDriving, kFinished, kResults, kDone };
    // Ride 0 the free ride, ride 1 the ghost ride.
    int ride = 0;
    Stage stage = kLogin;
    LoginSteps login;
    std::vector<std::string> reached;
    std::string failure;
    GhostRecording savedGhost;
    bool savedGhostRead = false;
    std::shared_ptr<const GhostRecording> raced;
    WString playerCar;  // the free ride's
    zrCar* ghostCar = nullptr;
    Vector3 ghostStart;
    float ghostMoved = 0.0f;
    int32_t ghostLaps = 0;
    const char16_t* const kKindItems[2] = {u"FreeRide", u"GhostRide"};
    const char16_t* const kRoomLists[2] = {u"zrSPFreeRide", u"zrSPGhostRide"};
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(540);
    auto step = [&](int frame) -> bool {
        if (Clock::now() > deadline) {
            failure = "timed out in ride " + std::to_string(ride) + " at stage " + std::to_string(stage) + ": " +
                      OpenPagesText();
            return false;
        }
        QlsState& s = GetQlsState();
        GameMLP* game = GameMLP::Current();
        zrGameContext* root = CurrentGameRoot();
        switch (stage) {
            case kLogin:
                if (login.Step()) stage = kKinds;
                break;
            case kKinds:  // the race kinds: the ride's
                if (!FindItem(u"ProfileName") || s.accountType < 1) break;
                ClickItem(kKindItems[ride]);
                stage = kRooms;
                break;
            case kRooms: {
                const std::string room = LoopRoom(ride);
                if (room.empty() || !ClickRoomRow(FromUtf8(room))) break;
                ClickItem(u"Enter");
                stage = kRoom;
                break;
            }
            case kRoom:
                if (!ClickItem(u"Race")) break;
                stage = kStart;
                break;
            case kStart: {  // the ride's countdown is over: the player's hands take the wheel
                if (!game || !root || !game->GetRegistry() || !game->GetRoadNetworks()) break;
                zrRushStart* start = nullptr;
                for (auto& kv : game->GetRegistry()->Entities())
                    if (auto* st = dynamic_cast<zrRushStart*>(kv.second)) start = st;
                auto* car = dynamic_cast<zrCar*>(game->GetRegistry()->FindById(static_cast<uint32_t>(root->localPlayerCarId)));
                if (!start || !car || start->Countdown() > 0.0f) break;
                ghostCar = nullptr;
                for (const ParticipantRecord& p : root->participants) {
                    if (p.ghost) {
                        raced = p.ghost;
                        ghostCar = dynamic_cast<zrCar*>(game->GetRegistry()->FindById(static_cast<uint32_t>(p.vehicleId)));
                    }
                }
                if (ride == 0 && car->GetDescription()) playerCar = car->GetDescription()->name;
                if (ghostCar) ghostStart = ghostCar->GetPosition();
                reached.push_back(ride == 0 ? "free ride" : "ghost ride");
                RecordedHands::TakeOver(game, car, dynamic_cast<zrCarNet*>(game->GetRoadNetworks()->race));
                stage = kDriving;
                break;
            }
            case kDriving: {  // the finish page; Continue opens the results
                if (ghostCar && root)
                    for (const ParticipantRecord& p : root->participants)
                        if (p.ghost && p.vehicleId == static_cast<int32_t>(ghostCar->GetId()))
                            ghostMoved = std::max(ghostMoved, (ghostCar->GetPosition() - ghostStart).Length());
                zrButton* next = HudButton(u"Racing_Finish.zrMenu", u"Continue");
                if (frame % 250 == 0 && game && root)
                    if (auto* car = dynamic_cast<zrCar*>(game->GetRegistry()->FindById(static_cast<uint32_t>(root->localPlayerCarId))))
                        LogMessage("test: frame %d, the player's car at %.0f %.0f, throttle %.2f", frame,
                                   car->GetPosition().x, car->GetPosition().z, car->throttle);
                if (!next) break;
                if (ghostCar && game)
                    for (auto& kv : game->GetRegistry()->Entities())
                        if (auto* f = dynamic_cast<zrFinish*>(kv.second))
                            for (const StandingsEntry& e : f->Standings().Entries())
                                if (e.vehicleId == static_cast<int32_t>(ghostCar->GetId())) ghostLaps = e.laps;
                MenuItemListPayload p;
                SendMenuMessage(next, msg::zrMenuClicked, p);
                stage = kFinished;
                break;
            }
            case kFinished:  // the results page: Exit
                if (!ClickItem(u"Exit")) break;
                stage = kResults;
                break;
            case kResults:  // back on the ride kind's rooms
                if (!FindList(kRoomLists[ride]) || !FindItem(u"Back")) break;
                reached.push_back(ride == 0 ? "free rides" : "ghost rides");
                if (ride == 0) {
                    // The free ride's drive is the loop's ghost now.
                    const std::string bytes = run.dir.Read("Scripts/Loop/SP_0.zrGhost");
                    MemoryStream saved(u"Scripts\\Loop\\SP_0.zrGhost", std::vector<uint8_t>(bytes.begin(), bytes.end()));
                    savedGhostRead = bytes != demoGhost && savedGhost.Read(saved, true);
                    ClickItem(u"Back");
                    ride = 1;
                    stage = kKinds;
                    break;
                }
                stage = kDone;
                return false;
            case kDone:
                return false;
        }
        if (stage < kStart || stage > kDriving)
            if (QlsClient* client = CurrentQlsClient()) client->WaitForActivity(20);
        return true;
    };
    TestStepSubsystem test(step, 40000);
    const int code = run.RunGameProgram(test);
    const std::string log = run.LogText();
    EXPECT_EQ(code, 0) << log;
    EXPECT_TRUE(failure.empty()) << failure << "\n" << log << "\n" << service.Output();
    EXPECT_EQ(reached, (std::vector<std::string>{"free ride", "free rides", "ghost ride", "ghost rides"})) << log;
    // The free ride's ghost: demo1 in the car of the ride, at the free ride's grid place.
    ASSERT_TRUE(savedGhostRead) << log;
    EXPECT_EQ(ToUtf8(savedGhost.driverName), "demo1");
    EXPECT_EQ(savedGhost.carName, playerCar);
    EXPECT_EQ(savedGhost.participantId, 0);
    EXPECT_GT(savedGhost.bestLap, 0.0f);
    EXPECT_FALSE(savedGhost.samples.empty());
    // The ghost ride raced it, and the ghost drove off the grid.
    ASSERT_NE(raced, nullptr) << log;
    EXPECT_EQ(ToUtf8(raced->driverName), "demo1");
    EXPECT_EQ(raced->samples.size(), savedGhost.samples.size());
    EXPECT_GT(ghostMoved, 500.0f) << "laps " << ghostLaps;
    ShutdownQlsClients();
    ResetQlsState(false);
}

}  // namespace
}  // namespace zr::test
