// An online race through the screens, in the program itself: the stand-in online service on free
// ports (a one-second start countdown) and the dedicated server (the real program, registered with
// the service). demo1 logs in on the login page, picks the racing zone and its room RaceSolo (one
// player is enough), enters, signs in and reports ready; the service orders the game from the
// dedicated server and the room's race joins it in the next menu frame. The player's hands drive
// the race to the end; the end page lists the service's results (demo1 first). Abort leaves the
// room.
//
// Two players, each in a program of its own (the second one forked, telling the test what it got to
// through a pipe): demo1 and demo2 share the room RaceDuel, chat, race the service's game against
// each other and see the same results; demo1 signs in again for revenge, demo2 aborts.
//
// The rides, from the same screens: demo1 picks the free ride of the loop, races it to the end
// (the player's hands drive; the human driver records the drive as a player's keys would) and
// comes back from the results to the free rides' page; the free ride's drive has replaced the
// loop's demo ghost. Back on the race kinds, the ghost ride of the loop races that ghost: demo1's
// own drive at its grid place, raced to the end again, back to the ghost rides' page.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "actors/roads/car_net.h"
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
#include "frontend/options/menu_rows.h"
#include "tests/frontend/lobby/lobby_program_support.h"
#include "tests/frontend/menus/page_driver.h"
#include "tests/gui/program/player_plan.h"
#include "tests/mission/race/player_hands.h"
#include "tests/net/online/online_service_process.h"
#include "tests/support/demo_race_run.h"
#include "tests/support/game_lookups.h"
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

// A login from the main page (demo1's unless named), one frame at a time: Online, the login page's
// fields and Login, then the service's messages and Continue. Step answers true once the race kinds
// are reached (their page opening).
struct LoginSteps {
    enum Stage { kMain, kLogin, kMessages, kDone };
    Stage stage = kMain;
    std::u16string name = u"demo1";
    std::string password = OnlineServiceProcess::kPassword1;
    bool Step() {
        switch (stage) {
            case kMain:
                if (ClickItem(u"Online")) stage = kLogin;
                return false;
            case kLogin:
                if (!FindItem(u"LoginName") || !QlsLoginNameField() || !QlsLoginPassField()) return false;
                QlsLoginNameField()->SetText(name);
                QlsLoginPassField()->SetText(FromUtf8(password));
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

// Once the online race's start countdown is over, the player's hands take the local car (true then).
bool TakeTheWheelAfterTheCountdown() {
    GameMLP* game = GameMLP::Current();
    zrGameContext* root = CurrentGameRoot();
    if (!game || !root || root->onlineGameId == 0 || !game->GetRegistry()) return false;
    zrRushStart* start = nullptr;
    for (auto& kv : game->GetRegistry()->Entities())
        if (auto* st = dynamic_cast<zrRushStart*>(kv.second)) start = st;
    auto* car = dynamic_cast<zrCar*>(game->GetRegistry()->FindById(static_cast<uint32_t>(root->localPlayerCarId)));
    if (!start || !car || start->Countdown() > 0.0f) return false;
    PlayerHands::TakeOver(game, car, dynamic_cast<zrCarNet*>(game->GetRoadNetworks()->race));
    return true;
}

// The frames keep pace with the clock (the dedicated server races in real time): each waits on the
// game's connection, or on the service's, until its 40 ms are up.
void KeepPace(Clock::time_point* frameDue) {
    *frameDue += std::chrono::milliseconds(40);
    const Clock::time_point now = Clock::now();
    if (*frameDue < now - std::chrono::milliseconds(200)) *frameDue = now;
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*frameDue - now).count());
    if (left <= 0) return;
    zrGameContext* root = CurrentGameRoot();
    if (ClientSocket* socket = root ? root->GetClientSocket() : nullptr; socket && socket->IsConnected())
        socket->WaitForData(left);
    else if (QlsClient* client = CurrentQlsClient())
        client->WaitForActivity(left);
}

// The dedicated server, the real program, on a free port in a copy of the run data (the folder),
// registered with the service and connected to its push channel; null when it did not get there
// (its output on the error stream).
std::unique_ptr<ChildProcess> StartDedicatedServer(const std::string& folder, const QlsSettings& qls,
                                                   const std::string& caFile) {
    const int32_t serverPort = FreeLocalPort();
    if (serverPort <= 0) return nullptr;
    std::ofstream(folder + "/OnlineServer.cfg")
        << "INITENGINE 0\r\nVAR ThreadCount 2\r\nVAR ListenPort " << serverPort << "\r\nVAR QLS_ForwardIP localhost:"
        << serverPort << "\r\nVAR QLS_Address localhost/qls\r\nVAR QLS_Port " << qls.port << "\r\nVAR QLS_PushPort "
        << qls.pushPort << "\r\nVAR QLS_CAFile " << caFile << "\r\nBLOCK\r\nSLEEPTIME 0.01\r\nPUSHMLP zrServerMLP\r\n";
    auto server = std::make_unique<ChildProcess>(ZRGAME_PATH, std::vector<std::string>{"OnlineServer.cfg"}, folder);
    if (server->WaitForOutput("Server registered. ID = ", kEventTimeout) &&
        server->WaitForOutput("Connected to server", kEventTimeout))
        return server;
    std::cerr << server->Output();
    return nullptr;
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
    std::unique_ptr<ChildProcess> serverProcess = StartDedicatedServer(run.dir.Path(), qls, caFile);
    ASSERT_TRUE(serverProcess) << "the dedicated server did not register";
    ChildProcess& server = *serverProcess;

    // The game: the main page, the service's settings.
    run.dir.Write("Program.cfg", ServiceGameScript(qls, caFile));

    enum Stage { kLogin, kKinds, kRooms, kRoom, kSignedIn, kRace, kDriving, kEnd, kLeft, kDone };
    Stage stage = kLogin;
    LoginSteps login;
    std::vector<std::string> reached;
    std::vector<std::vector<std::string>> rows;
    std::string failure;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(540);
    Clock::time_point frameDue = Clock::now();
    auto step = [&](int) -> bool {
        if (Clock::now() > deadline) {
            failure = "timed out at stage " + std::to_string(stage) + ": " + OpenPagesText();
            return false;
        }
        QlsState& s = GetQlsState();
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
            case kRace:
                // The service starts the game; the room's race joins it on the dedicated server.
                if (!TakeTheWheelAfterTheCountdown()) break;
                reached.push_back("racing");
                stage = kDriving;
                break;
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
        KeepPace(&frameDue);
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

// A player who leaves a service game's race (Escape, Leave race, through SDL's event queue) is back
// on the room's page the race was started from, its connection to the game server closed, no replay
// of the race kept; the dedicated server sees the player gone from its race (the player's car out
// of it, and the game without players marked for its end).
TEST(OnlineRaceProgramTest, APlayerWhoLeavesAServiceRaceIsBackInTheRoomAndTheServerSeesHimGone) {
    OnlineServiceProcess service;
    ASSERT_TRUE(service.Start(ZRONLINE_PATH, "Prefix /qls\nTimer 1\nRevengeTime 30\nResultsWait 20\n"
                                             "ServerAddresses 127.0.0.1\n"))
        << service.Error();
    service.Configure();
    const QlsSettings qls = QlsSettings::FromConfig();
    OnlineServiceProcess::Unconfigure();
    DemoRaceRun run("320x240");
    const std::string caFile = service.Dir().File("ca.pem");
    std::unique_ptr<ChildProcess> serverProcess = StartDedicatedServer(run.dir.Path(), qls, caFile);
    ASSERT_TRUE(serverProcess) << "the dedicated server did not register";
    ChildProcess& server = *serverProcess;
    run.dir.Write("Program.cfg", ServiceGameScript(qls, caFile));

    enum Stage { kLogin, kKinds, kRooms, kRoom, kSignedIn, kRace, kLeaving, kDone };
    Stage stage = kLogin;
    LoginSteps login;
    std::string failure;
    bool connectionClosed = false;
    std::vector<std::string> replays;
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    plan.HoldPointer(true);
    plan.Tap(SDL_SCANCODE_ESCAPE);
    plan.WaitFor("the in-game menu", 100,
                 [] { return FindOpenButton(u"Leave race") != nullptr && GetCurrentMenu()->IsEnabled(); });
    plan.ClickOn(u"Leave race");
    plan.WaitFor("the room's page again", 200, [] {
        return FindItem(u"SignIn") != nullptr && GetCurrentMenu()->IsEnabled();
    });
    plan.HoldPointer(false);
    plan.Do("what is left of the race", [&] {
        zrGameContext* root = CurrentGameRoot();
        connectionClosed = root && !root->GetClientSocket();
        std::error_code ec;
        // The dedicated server runs in the same folder: its replays name their game.
        for (const auto& e : std::filesystem::directory_iterator(run.dir.File("Replays"), ec))
            if (e.path().filename().string().find(" game ") == std::string::npos)
                replays.push_back(e.path().filename().string());
    });
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(540);
    Clock::time_point frameDue = Clock::now();
    auto step = [&](int) -> bool {
        if (Clock::now() > deadline) {
            failure = "timed out at stage " + std::to_string(stage) + ": " + OpenPagesText();
            return false;
        }
        QlsState& s = GetQlsState();
        switch (stage) {
            case kLogin:
                if (login.Step()) stage = kKinds;
                break;
            case kKinds:
                if (!FindItem(u"ProfileName") || s.accountType < 3) break;
                ClickItem(u"Racing");
                stage = kRooms;
                break;
            case kRooms:
                if (!ClickRoomRow(u"RaceSolo")) break;
                ClickItem(u"Enter");
                stage = kRoom;
                break;
            case kRoom:
                if (!FindItem(u"SignIn")) break;
                ClickItem(u"SignIn");
                stage = kSignedIn;
                break;
            case kSignedIn:
                if (s.signInState != 1) break;
                ClickItem(u"Ready");
                stage = kRace;
                break;
            case kRace: {
                // The race runs on the dedicated server, its countdown over.
                GameMLP* game = GameMLP::Current();
                zrGameContext* root = CurrentGameRoot();
                if (!game || !root || root->onlineGameId == 0 || root->serverReady != 1.0f || !game->IsLoaded() ||
                    game->LiveFinishNodes().empty() || !(game->LiveFinishNodes().back()->Standings().raceTime > 1.0f))
                    break;
                stage = kLeaving;
                break;
            }
            case kLeaving:
                if (plan.Frame()) break;
                if (!plan.Done()) failure = "the player got stuck at: " + plan.failed;
                stage = kDone;
                return false;
            case kDone:
                return false;
        }
        KeepPace(&frameDue);
        return true;
    };
    TestStepSubsystem test(step, 20000);
    // The player's keys and pointer come through SDL's event queue.
    const int code = run.RunGameProgram(test, PlayerInputHooks());
    const std::string log = run.LogText();
    EXPECT_EQ(code, 0) << log;
    EXPECT_TRUE(failure.empty()) << failure << "\n" << log;
    EXPECT_TRUE(connectionClosed) << "the connection to the game server is closed";
    EXPECT_TRUE(replays.empty()) << "a left race keeps no replay: " << ::testing::PrintToString(replays);
    EXPECT_TRUE(server.WaitForOutput("has left the race", kEventTimeout)) << server.Output();
    EXPECT_TRUE(server.WaitForOutput("Marking game for destroyal", kEventTimeout)) << server.Output();
    ShutdownQlsClients();
    ResetQlsState(false);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(kEventTimeout), 0) << server.Output();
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

// One of two players in a room of two, in its own program, a step a frame: demo1 (the first) or
// demo2 logs in, picks the racing zone and its room RaceDuel (two players needed) and enters; once
// both are in, demo1 clicks the chat line's caption, types "hi" and Enter. Each, once its chat shows
// "demo1: hi", signs in and reports ready; the race the service starts is driven to the end by the
// player's hands, and the end page's results are kept. Then demo1 asks for revenge (signed in again,
// as the service's room shows it) and demo2 aborts (out of the room).
// GameRoom: a screen point on the chat line's caption (the page at 40 40, its items 20 further).
constexpr int kRoomChatLineX = 400, kRoomChatLineY = 383;

class RoomPlayer {
public:
    enum Stage { kLogin, kKinds, kRooms, kRoom, kChat, kSignIn, kRace, kDriving, kEnd, kAfter, kDone };

    explicit RoomPlayer(bool first) : first_(first) {
        login_.name = first ? u"demo1" : u"demo2";
        login_.password = first ? OnlineServiceProcess::kPassword1 : OnlineServiceProcess::kPassword2;
    }

    // False once done, or once the deadline has passed (failure says where).
    bool Step(ScriptedInputDevice* in) {
        if (Clock::now() > deadline_) {
            failure = "timed out at stage " + std::to_string(stage) + ": " + OpenPagesText();
            if (zrQLSChatField* field = QlsChatField())
                failure += std::string(" (the chat field ") + (field->IsFocused() ? "focused" : "not focused") +
                           ", holding \"" + ToUtf8(field->GetText()) + "\")";
            for (const WString& line : GetQlsState().chatLines) failure += " chat [" + ToUtf8(line) + "]";
            return false;
        }
        if (in) input_.Step(*in);
        if (!input_.Busy()) Advance();
        KeepPace(&frameDue_);
        return stage != kDone;
    }

    // What the player got to, its end page's rows (place, name, time, reward) and their heights.
    std::string Summary() const {
        std::string text = "reached";
        for (const std::string& r : reached) text += " [" + r + "]";
        for (const std::string& r : rows) text += " row [" + r + "]";
        return text + (failure.empty() ? "" : " failed " + failure);
    }

    Stage stage = kLogin;
    std::vector<std::string> reached;
    std::vector<std::string> rows;
    std::vector<float> rowTops;
    std::string failure;

private:
    void Advance() {
        QlsState& s = GetQlsState();
        switch (stage) {
            case kLogin:
                if (!login_.Step()) break;
                reached.push_back("logged in");
                stage = kKinds;
                break;
            case kKinds:
                if (!FindItem(u"ProfileName") || s.accountType < 3) break;
                ClickItem(u"Racing");
                stage = kRooms;
                break;
            case kRooms:
                if (!ClickRoomRow(u"RaceDuel")) break;
                ClickItem(u"Enter");
                stage = kRoom;
                break;
            case kRoom: {
                // Both players are in the room (as the service's room shows it).
                if (!FindItem(u"SignIn") || !FindItem(u"ChatField") || s.currentRoomId != u"RaceDuel" || CurrentQlsRoom().players.size() != 2)
                    break;
                reached.push_back("in the room with two");
                if (first_) {
                    // The chat line as a player types it: a click on its caption, the text, Enter.
                    input_.Click(kRoomChatLineX, kRoomChatLineY);
                    input_.Type(u"hi");
                    input_.Key(kKeyEnter);
                }
                stage = kChat;
                break;
            }
            case kChat: {
                zrMultiList* chat = FindList(u"zrQLSChatWindow");
                bool seen = false;
                for (zrGameMenuItem* row : chat ? chat->Rows() : std::vector<zrGameMenuItem*>())
                    seen = seen || RowText(row) == u"demo1: hi";
                if (!seen) break;
                reached.push_back("chat demo1: hi");
                ClickItem(u"SignIn");
                stage = kSignIn;
                break;
            }
            case kSignIn:
                if (s.signInState != 1) break;
                reached.push_back("signed in");
                ClickItem(u"Ready");
                stage = kRace;
                break;
            case kRace:
                if (!TakeTheWheelAfterTheCountdown()) break;
                reached.push_back("racing");
                stage = kDriving;
                break;
            case kDriving: {
                zrMultiList* list = FindList(u"zrQLSRaceResults");
                if (!list || s.results.size() < 2 || list->Rows().size() < 2) break;
                reached.push_back("results");
                for (zrGameMenuItem* row : list->Rows()) {
                    std::string text;
                    for (const std::string& t : RowTexts(row)) text += (text.empty() ? "" : " ") + t;
                    rows.push_back(text);
                    if (auto* b = dynamic_cast<zrButton*>(row)) rowTops.push_back(b->GetPos().y);
                }
                stage = kEnd;
                break;
            }
            case kEnd:
                if (first_) {
                    // Before the revenge the player is not signed in for the next race.
                    signedInBefore_ = s.signInState == 1 || PlayerState(u"demo1") == u"Signed in";
                    if (!ClickItem(u"Revenge")) break;
                } else if (!ClickItem(u"Abort")) {
                    break;
                }
                stage = kAfter;
                break;
            case kAfter:
                if (first_) {
                    if (s.signInState != 1 || PlayerState(u"demo1") != u"Signed in") break;
                    reached.push_back(signedInBefore_ ? "signed in already" : "signed in again");
                } else {
                    if (!s.currentRoomId.empty()) break;
                    reached.push_back("left");
                }
                stage = kDone;
                break;
            case kDone:
                break;
        }
    }

    // The player's state in the current room as the service last sent it (empty: not listed).
    static WString PlayerState(WStringView name) {
        for (const QlsRoomPlayer& p : CurrentQlsRoom().players)
            if (p.name == name) return p.state;
        return WString();
    }

    bool first_;
    bool signedInBefore_ = false;
    LoginSteps login_;
    InputScript input_;
    Clock::time_point frameDue_ = Clock::now();
    Clock::time_point deadline_ = Clock::now() + std::chrono::seconds(840);
};

// The password was never written to the options file or the log.
std::string PasswordLeaks(DemoRaceRun& run, const std::string& log, const char* password) {
    std::string where;
    if (run.dir.Read("Config.cfg").find(password) != std::string::npos) where += " Config.cfg";
    if (log.find(password) != std::string::npos) where += " log";
    return where;
}

ScriptedInputDevice* ProgramInput(DemoRaceRun& run) {
    return dynamic_cast<ScriptedInputDevice*>(run.engine.GetInputDevice());
}

// A player's results may come after the dedicated server has closed the game (the game reads them
// in its own frames, whatever pages are open); a car slow on a loaded machine is placed by the
// server as it stands when the race's end countdown runs out.
TEST(OnlineRaceProgramTest, TwoPlayersInTwoProgramsChatRaceTheServiceGameAndSeeTheSameResults) {
    OnlineServiceProcess service;
    ASSERT_TRUE(service.Start(ZRONLINE_PATH, "Prefix /qls\nTimer 1\nRevengeTime 30\nResultsWait 20\n"
                                             "ServerAddresses 127.0.0.1\n"))
        << service.Error();
    service.Configure();
    const QlsSettings qls = QlsSettings::FromConfig();
    OnlineServiceProcess::Unconfigure();
    const std::string caFile = service.Dir().File("ca.pem");
    TempDir serverDir;
    CopyRunData(serverDir.Path());
    std::unique_ptr<ChildProcess> server = StartDedicatedServer(serverDir.Path(), qls, caFile);
    ASSERT_TRUE(server) << "the dedicated server did not register";

    // demo2 in a program of its own (the online state is the process's): it says what it got to.
    LobbyHostProcess other([&](HostPipes& pipes) {
        RoomPlayer player(false);
        DemoRaceRun run("320x240");
        run.dir.Write("Program.cfg", ServiceGameScript(qls, caFile));
        TestStepSubsystem test(
            [&](int) {
                const bool going = player.Step(ProgramInput(run));
                pipes.Say(player.Summary());
                return going && pipes.Open();
            },
            20000);
        const int code = run.RunGameProgram(test);
        const std::string log = run.LogText();
        const std::string leaks = PasswordLeaks(run, log, OnlineServiceProcess::kPassword2);
        pipes.Say("end " + player.Summary() + (leaks.empty() ? "" : " password in" + leaks));
        pipes.Keep(log);
        ShutdownQlsClients();
        ResetQlsState(false);
        return code == 0 && player.failure.empty() && leaks.empty() ? 0 : 3;
    });
    ASSERT_TRUE(other.Started());

    RoomPlayer player(true);
    {
        DemoRaceRun run("320x240");
        run.dir.Write("Program.cfg", ServiceGameScript(qls, caFile));
        TestStepSubsystem test([&](int) { return player.Step(ProgramInput(run)); }, 20000);
        const int code = run.RunGameProgram(test);
        const std::string log = run.LogText();
        EXPECT_EQ(code, 0) << log;
        EXPECT_TRUE(player.failure.empty()) << player.failure << "\n" << log << "\n" << service.Output();
        EXPECT_EQ(PasswordLeaks(run, log, OnlineServiceProcess::kPassword1), "");
        ShutdownQlsClients();
        ResetQlsState(false);
    }
    // demo2's program ends once it has left the room (or failed).
    other.Says([](const std::string& l) { return l.rfind("end ", 0) == 0; }, 300);
    const std::string otherSummary = other.Last();
    const int otherCode = other.Finish();
    EXPECT_EQ(otherCode, 0) << otherSummary << "\n" << other.Log() << "\n" << service.Output() << "\n" << server->Output();

    EXPECT_EQ(player.reached, (std::vector<std::string>{"logged in", "in the room with two", "chat demo1: hi", "signed in",
                                                        "racing", "results", "signed in again"}))
        << player.Summary();
    // The service's results, in place order, with race times; the same rows on both end pages.
    ASSERT_EQ(player.rows.size(), 2u) << player.Summary();
    EXPECT_EQ(player.rows[0].rfind("1. demo", 0), 0u) << player.rows[0];
    EXPECT_EQ(player.rows[1].rfind("2. demo", 0), 0u) << player.rows[1];
    EXPECT_NE(player.rows[0].substr(0, 8), player.rows[1].substr(0, 8)) << "both players are listed";
    for (const std::string& row : player.rows) EXPECT_NE(row.find(':', 3), std::string::npos) << row;
    ASSERT_EQ(player.rowTops.size(), 2u);
    EXPECT_LT(player.rowTops[0], player.rowTops[1]);
    std::string rowsText;
    for (const std::string& r : player.rows) rowsText += " row [" + r + "]";
    EXPECT_EQ(otherSummary, "end reached [logged in] [in the room with two] [chat demo1: hi] [signed in] [racing] "
                            "[results] [left]" + rowsText)
        << other.Log();
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(kEventTimeout), 0) << server->Output();
}

}  // namespace
}  // namespace zr::test
