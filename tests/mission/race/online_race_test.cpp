// Two players race a game the online service ordered on the dedicated server.
//
// The stand-in service zronline runs on free ports with a test certificate authority; the dedicated
// server is the real program (`zrgame` with a server script: ListenPort, QLS_ForwardIP and the
// service's settings) and registers ("Server registered. ID = ", "Connected to server"). Two player
// peers (the service's test peers) log in as demo1 and demo2, enter TrainDuel (MinPlayers 2, bet
// 10), sign in and get ready; the service orders the game from the server ("Creating game
// Scripts\Demo\MP_0.zrScript") and tells each player its server, game id and join token. Two race
// clients (forked before any thread, the race program of race_program.h) join with the game id and
// their token through the launcher's online join, race with scripted hands (frames keeping pace with
// the real clock, as the program's do) to the race's end (both cars finished, or the server entered
// the results: it closes the race 30 s after the first finish, and on a slow machine a car may be
// out then, unfinished on both clients alike), ask the service for the results (the game is an
// online-service game) and open their end page once when they come. A third client with a wrong
// token gets no place while the others race and are told their places. The peers then read the
// results (both names, places 1 and 2, the times), the stakes have moved, and the server has
// terminated the game.
//
// zrloadtest, given the service and the two accounts, plays such a game the same way: its players
// join with the tokens the service gave the accounts, and the server confirms both.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "actors/roads/car_net.h"
#include "actors/drivers/human_driver.h"
#include "mission/nodes/mission_services.h"
#include "mission/race/finish.h"
#include "mission/race/rush_nodes.h"
#include "net/client_socket.h"
#include "net/online/qls_client.h"
#include "net/online/qls_state.h"
#include "tests/mission/race/child_pipe.h"
#include "tests/mission/race/player_hands.h"
#include "tests/mission/race/race_program.h"
#include "tests/net/online/online_service_process.h"
#include "tests/net/online/qls_test_peer.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

using Clock = std::chrono::steady_clock;

// What the parent hands a race client: the server's port, the game, the token, the service's ports.
struct ClientOrder {
    int32_t serverPort = 0;
    int32_t gameId = 0;
    int32_t token = 0;
    int32_t httpPort = 0;
    int32_t pushPort = 0;
};

// What a race client reports.
struct ClientReport {
    int32_t code = 0;          // 0: raced (or, with a wrong token, waited) as expected
    int32_t participants = 0;  // add-player messages
    int32_t clientId = 0;      // the confirmation's
    int32_t onlineGameId = 0;
    int32_t finished = 0;      // the cars it saw finish by the race's end
    int32_t entered = 0;       // the server had entered the results by then
    int32_t finishedAtEnd = 0; // the cars finished once the connection had ended
    int32_t endPages = 0;      // end pages opened
    int32_t resultRows = 0;    // the service's results the client received
    int32_t goodbye = 0;       // the server ended the game
};

// The game's menus as the race client has them: the pages it switches to are counted.
class CountingMenus : public MissionMenus {
public:
    bool HasCurrentMenu() override { return true; }
    void CreateCurrentMenu(const WString&, bool) override {}
    void SwitchToMenu(const WString& page) override {
        if (ToUtf8(page).find("Racing_End.zrMenu") != std::string::npos) ++endPages;
    }
    void SetMenuPauseFlag(uint8_t) override {}
    void SetGameEndFlag(uint8_t) override {}
    int32_t endPages = 0;
};

class MenuServices : public SessionMissionServices {
public:
    MissionMenus* GetMenus(GameMLP*) override { return &menus; }
    CountingMenus menus;
};

// One race client in its own process.
ClientReport RunClient(const std::string& folder, const std::string& caFile, int orderPipe, bool wrongToken) {
    ClientReport r;
    ClientOrder order;
    if (!ReadAll(orderPipe, &order, sizeof order, kRaceParentSeconds * 1000)) {
        r.code = 2;
        return r;
    }
    ConfigStore().Set(u"QLS_Address", u"localhost/qls");
    ConfigStore().Set(u"QLS_Port", FormatString("%d", order.httpPort));
    ConfigStore().Set(u"QLS_PushPort", FormatString("%d", order.pushPort));
    ConfigStore().Set(u"QLS_CAFile", FromUtf8(caFile));
    ConfigStore().Set(u"ConnectIP", u"127.0.0.1");
    ConfigStore().Set(u"ConnectPort", FormatString("%d", order.serverPort));
    MenuServices services;
    RaceProgram program(folder);
    SetMissionServices(&services);
    // The program's online part: the results of an online-service game are asked of the service.
    SetOnlineRaceHooks(QlsRaceHooks());
    auto client = std::make_unique<QlsClient>();
    client->Connect(QlsSettings::FromConfig());
    SetCurrentQlsClient(std::move(client));
    program.session->GetLauncher().JoinOnlineGame(u"Scripts\\Demo\\MP_0.zrScript", order.gameId, order.token);
    zrGameRoot* root = program.Root();
    if (!root || !program.Game() || !root->GetClientSocket()) {
        r.code = 3;
        return r;
    }
    r.onlineGameId = root->onlineGameId;
    // Frames in real time, as the program's clock makes them: 0.02 s, or the time since the last
    // frame when the machine is late; an early frame waits (on the socket) until its time has come.
    const Clock::time_point begin = Clock::now();
    double played = 0.0;
    auto step = [&] {
        const double late = std::chrono::duration<double>(Clock::now() - begin).count() - played;
        program.frameSeconds = std::max(0.02, late);
        played += program.frameSeconds;
        program.Frame();
        UpdateCurrentQlsClient(static_cast<float>(program.frameSeconds));
        const Clock::time_point due =
            begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(played));
        // Without a connection the frames keep their pace (the program's clock goes on): the wait is
        // on the order pipe then, where the parent's dismissal shows.
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            if (left <= 0) break;
            ClientSocket* socket = root->GetClientSocket();
            if (socket && socket->IsConnected()) {
                socket->WaitForData(static_cast<int>(left));
                continue;
            }
            pollfd p{orderPipe, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) > 0) break;
        }
    };
    // The parent writes to the order pipe when it needs this client no longer.
    auto dismissed = [&] {
        pollfd p{orderPipe, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    };
    auto report = [&] {
        r.participants = static_cast<int32_t>(root->participants.size());
        r.clientId = root->GetClientSocket() ? root->GetClientSocket()->GetClientId() : 0;
        r.endPages = services.menus.endPages;
        r.resultRows = static_cast<int32_t>(GetQlsState().results.size());
    };
    if (wrongToken) {
        // Until both others have been told their places and reported.
        const Clock::time_point deadline = begin + std::chrono::seconds(kRaceClientSeconds);
        while (!dismissed() && Clock::now() < deadline) step();
        report();
        ShutdownQlsClients();
        SetMissionServices(nullptr);
        return r;
    }
    zrFinish* finish = program.First<zrFinish>();
    zrRushStart* start = program.First<zrRushStart>();
    if (!finish || !start) {
        r.code = 4;
        return r;
    }
    const Clock::time_point deadline = begin + std::chrono::seconds(kRaceClientSeconds);
    while ((start->createdDrivers.size() < 2 || start->Countdown() > 0.0f) && Clock::now() < deadline) step();
    auto* car = program.Car(root->localPlayerCarId);
    if (start->createdDrivers.size() != 2 || !car || !dynamic_cast<zrHumanDriver*>(car->GetDriver())) {
        r.code = 5;
        return r;
    }
    PlayerHands::TakeOver(program.Game(), car, dynamic_cast<zrCarNet*>(program.Game()->GetRoadNetworks()->race));
    auto connected = [&] { return root->GetClientSocket() && root->GetClientSocket()->IsConnected(); };
    while (finish->Standings().finishedCount < 2 && !finish->Standings().resultsEntered && connected() &&
           Clock::now() < deadline)
        step();
    r.finished = finish->Standings().finishedCount;
    r.entered = finish->Standings().resultsEntered ? 1 : 0;
    // The results come from the service (its server posts them first); the end page opens then. A
    // connection that ended before the race did brings nothing more.
    while ((GetQlsState().resultsAwaited || services.menus.endPages == 0) &&
           (connected() || finish->Standings().resultsEntered) && Clock::now() < deadline)
        step();
    while (connected() && Clock::now() < deadline) step();
    r.goodbye = connected() ? 0 : 1;
    r.finishedAtEnd = finish->Standings().finishedCount;
    // A little longer: no second end page.
    for (int i = 0; i < 50; ++i) step();
    report();
    ShutdownQlsClients();
    SetMissionServices(nullptr);
    return r;
}

// Where a race client leaves its log.
std::string ClientLogFile(const std::string& folder, size_t client) {
    return folder + "/client" + std::to_string(client) + ".log";
}

struct Child {
    pid_t pid = -1;
    int order = -1;   // write end
    int report = -1;  // read end
};

// The dedicated server, the real program, in the folder (its script OnlineServer.cfg: ListenPort,
// QLS_ForwardIP and the service's settings), once it has registered with the service and connected
// its push channel (or the time is out: its output says how far it came).
std::unique_ptr<ChildProcess> StartRegisteredServer(const std::string& folder, int32_t port, const QlsSettings& settings,
                                                    const std::string& caFile) {
    std::ofstream(folder + "/OnlineServer.cfg")
        << "INITENGINE 0\r\nVAR ThreadCount 2\r\nVAR ListenPort " << port << "\r\nVAR QLS_ForwardIP localhost:" << port
        << "\r\nVAR QLS_Address localhost/qls\r\nVAR QLS_Port " << settings.port << "\r\nVAR QLS_PushPort "
        << settings.pushPort << "\r\nVAR QLS_CAFile " << caFile << "\r\nBLOCK\r\nSLEEPTIME 0.01\r\nPUSHMLP zrServerMLP\r\n";
    auto server = std::make_unique<ChildProcess>(ZRGAME_PATH, std::vector<std::string>{"OnlineServer.cfg"}, folder);
    if (server->WaitForOutput("Server registered. ID = ", kEventTimeout))
        server->WaitForOutput("Connected to server", kEventTimeout);
    return server;
}

// A player (demo1, a session of its own) enters the room and signs in there; refused ("A race is
// under way in this room"), it asks again at the room's next change (the service's update of the
// room on the player's push channel), for a minute at most. Whether it got in.
bool SignsInWithinAMinute(const QlsSettings& settings, const char16_t* room) {
    TestPeer player;
    if (!player.Connect(settings)) return false;
    player.Login(u"demo1", u"pass-one");
    auto run = [&](const std::function<bool()>& done, double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            player.Update(0.0f);
            if (done()) return true;
            player.WaitForActivity(10);
        }
        return false;
    };
    if (!run([&] { return player.session != 0; }, kEventTimeout)) return false;
    player.Post(u"/EnterRoom.php", room);
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end) {
        const int updates = player.Count("OnUpdateRoom");
        const int answers = player.Count("OnRoomSignIn");
        player.Post(u"/RoomSignIn.php", room);
        if (!run([&] { return player.Count("OnRoomSignIn") > answers; }, kEventTimeout)) return false;
        if ((*player.Last("OnRoomSignIn"))["Success"] == "1") return true;
        const double left = std::chrono::duration<double>(end - Clock::now()).count();
        run([&] { return player.Count("OnUpdateRoom") > updates; }, std::max(left, 0.0));
    }
    return false;
}

TEST(OnlineRaceTest, TwoPlayersRaceAServiceGameOnTheDedicatedServerAndTheStakesMove) {
    TempDir dir;
    CopyRunData(dir.Path());
    OnlineServiceProcess service;
    const std::string caFile = service.Dir().File("ca.pem");
    signal(SIGPIPE, SIG_IGN);
    // Each program's log: the clients' (forked with this capture), and on a failure all of them.
    LogCapture log{3};
    // The race clients are forked before any thread: two players and one with a wrong token.
    std::vector<Child> children(3);
    for (size_t i = 0; i < children.size(); ++i) {
        int orderPipe[2], reportPipe[2];
        ASSERT_EQ(pipe(orderPipe), 0);
        ASSERT_EQ(pipe(reportPipe), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(orderPipe[1]);
            close(reportPipe[0]);
            const ClientReport r = RunClient(dir.Path(), caFile, orderPipe[0], i == 2);
            (void)!write(reportPipe[1], &r, sizeof r);
            close(reportPipe[1]);
            // The client's log, for the failure's message.
            std::ofstream clientLog(ClientLogFile(dir.Path(), i));
            for (const std::string& line : log.Lines())
                clientLog << line << "\n";
            clientLog.close();
            _exit(0);
        }
        close(orderPipe[0]);
        close(reportPipe[1]);
        children[i] = {pid, orderPipe[1], reportPipe[0]};
    }
    struct Reap {
        std::vector<Child>* children;
        ~Reap() {
            for (Child& c : *children) {
                if (c.order >= 0) close(c.order);
                if (c.report >= 0) close(c.report);
                if (c.pid > 0) {
                    kill(c.pid, SIGKILL);
                    waitpid(c.pid, nullptr, 0);
                }
            }
        }
    } reap{&children};
    std::unique_ptr<ChildProcess> server;
    struct ShowLogs {
        const std::string& folder;
        OnlineServiceProcess& service;
        std::unique_ptr<ChildProcess>& server;
        ~ShowLogs() {
            if (!testing::Test::HasFailure()) return;
            for (size_t i = 0; i < 3; ++i) {
                std::ifstream in(ClientLogFile(folder, i));
                const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                std::cerr << "---- client " << i << "'s log\n" << (in.is_open() ? text : "(none: the client did not end)") << "\n";
            }
            if (server) std::cerr << "---- the server's output\n" << server->Output() << "\n";
            std::cerr << "---- the service's output\n" << service.Output() << "\n";
        }
    } showLogs{dir.Path(), service, server};

    // The service, with a one-second countdown.
    ASSERT_TRUE(service.Start(ZRONLINE_PATH, "Prefix /qls\nTimer 1\nRevengeTime 30\nResultsWait 20\n"
                                             "ServerAddresses 127.0.0.1\n"))
        << service.Error();
    service.Configure();
    const QlsSettings settings = QlsSettings::FromConfig();
    // The dedicated server, the real program.
    const int32_t serverPort = FreeLocalPort();
    ASSERT_GT(serverPort, 0);
    server = StartRegisteredServer(dir.Path(), serverPort, settings, caFile);
    ASSERT_TRUE(server->Output().find("Connected to server") != std::string::npos) << server->Output();

    // The two players: logged in, in the room, signed in, ready.
    TestPeer one, two;
    std::vector<TestPeer*> peers = {&one, &two};
    auto run = [&](const std::function<bool()>& done, double seconds = kEventTimeout) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            for (TestPeer* p : peers) p->Update(0.0f);
            if (done()) return true;
            for (TestPeer* p : peers) p->WaitForActivity(10);
        }
        return false;
    };
    ASSERT_TRUE(one.Connect(settings));
    ASSERT_TRUE(two.Connect(settings));
    one.Login(u"demo1", u"pass-one");
    two.Login(u"demo2", u"pass-two");
    ASSERT_TRUE(run([&] { return one.session != 0 && two.session != 0; }));
    auto money = [&](TestPeer& p) {
        const int before = p.Count("OnGetAccount");
        p.QueueRequestFormat(u"/GetAccount.php", "SessionID=%d", p.session);
        EXPECT_TRUE(run([&] { return p.Count("OnGetAccount") > before; }));
        const TestPeer::Element* e = p.Last("OnGetAccount");
        return e ? std::atoi((*e)["FakeMoney"].c_str()) : 0;
    };
    const int moneyOne = money(one), moneyTwo = money(two);
    for (const char16_t* script : {u"/EnterRoom.php", u"/RoomSignIn.php", u"/RoomSendReady.php"}) {
        for (TestPeer* p : peers) p->Post(script, u"TrainDuel");
        ASSERT_TRUE(run([&] { return !one.HasPendingRequests() && !two.HasPendingRequests(); }));
    }
    ASSERT_TRUE(run([&] { return one.Count("OnRoomStartGame") == 1 && two.Count("OnRoomStartGame") == 1; }))
        << service.Output();
    const TestPeer::Element startOne = *one.Last("OnRoomStartGame");
    const TestPeer::Element startTwo = *two.Last("OnRoomStartGame");
    EXPECT_EQ(startOne["ServerURL"], "localhost:" + std::to_string(serverPort));
    const int32_t gameId = std::atoi(startOne["GameID"].c_str());
    ASSERT_NE(gameId, 0);
    EXPECT_EQ(std::atoi(startTwo["GameID"].c_str()), gameId);
    const int32_t tokenOne = std::atoi(startOne["JoinToken"].c_str());
    const int32_t tokenTwo = std::atoi(startTwo["JoinToken"].c_str());
    ASSERT_NE(tokenOne, tokenTwo);
    ASSERT_TRUE(server->WaitForOutput("Creating game Scripts\\Demo\\MP_0.zrScript", kEventTimeout)) << server->Output();

    // The race clients: two with their tokens, one with a token of nobody's.
    const int32_t tokens[3] = {tokenOne, tokenTwo, tokenOne ^ tokenTwo ^ 0x5A5A};
    for (size_t i = 0; i < children.size(); ++i) {
        const ClientOrder order{serverPort, gameId, tokens[i], settings.port, settings.pushPort};
        ASSERT_EQ(write(children[i].order, &order, sizeof order), static_cast<ssize_t>(sizeof order));
    }
    // The peers keep their sessions alive while the clients race.
    std::vector<ClientReport> reports(children.size());
    std::vector<bool> reported(children.size(), false);
    bool dismissed = false;
    ASSERT_TRUE(run(
        [&] {
            for (size_t i = 0; i < children.size(); ++i) {
                if (reported[i]) continue;
                pollfd p{children[i].report, POLLIN, 0};
                if (poll(&p, 1, 0) > 0) reported[i] = ReadAll(children[i].report, &reports[i], sizeof reports[i], 1000);
            }
            // Once both players have reported, the one with a wrong token has seen the whole race:
            // a byte on its order pipe dismisses it (the pipe itself stays open in the programs
            // started since).
            if (reported[0] && reported[1] && !dismissed) {
                const char bye = 1;
                dismissed = write(children[2].order, &bye, 1) == 1;
            }
            return std::all_of(reported.begin(), reported.end(), [](bool b) { return b; });
        },
        kRaceParentSeconds))
        << server->Output();
    for (size_t i = 0; i < 2; ++i) {
        const ClientReport& r = reports[i];
        EXPECT_EQ(r.code, 0) << "client " << i;
        EXPECT_EQ(r.participants, 2) << "client " << i;
        EXPECT_NE(r.clientId, 0) << "client " << i;
        EXPECT_EQ(r.onlineGameId, gameId) << "an online-service game";
        EXPECT_TRUE(r.finished == 2 || r.entered == 1)
            << "client " << i << "'s race ended with " << r.finished << " car(s) finished, yet no results were entered";
        EXPECT_EQ(r.finishedAtEnd, reports[0].finishedAtEnd) << "both clients saw the same cars finish";
        EXPECT_EQ(r.resultRows, 2) << "the service's results reached client " << i;
        EXPECT_EQ(r.endPages, 1) << "one end page, when the results came";
        EXPECT_EQ(r.goodbye, 1) << "client " << i;
    }
    EXPECT_EQ(reports[2].code, 0);
    EXPECT_EQ(reports[2].clientId, 0) << "a wrong token is confirmed nothing";
    EXPECT_EQ(reports[2].participants, 0) << "a wrong token gets no place";

    // A car still out at the end: only when the server closed the race 30 s after the first finish.
    EXPECT_GE(reports[0].finishedAtEnd, 1) << "the race closes after a finish";
    if (reports[0].finishedAtEnd < 2) {
        EXPECT_TRUE(server->WaitForOutput("zrFinish: the race closes 30 s after the first finish", kEventTimeout))
            << "a car is still out, and the server did not close the race on its countdown";
    }
    // The server posted the results, heard they were taken, and ended the game.
    ASSERT_TRUE(server->WaitForOutput("Game results sent", kEventTimeout)) << server->Output();
    ASSERT_TRUE(server->WaitForOutput("Terminating game", kEventTimeout)) << server->Output();
    // Each race client asked for the results once (what the service printed is read to its last
    // results line first).
    service.Process()->WaitForOutput("results of game", kEventTimeout);
    service.Process()->WaitForOutput("\x01", 1.0);
    size_t asked = 0;
    for (size_t at = service.Output().find("/GetGameResults.php"); at != std::string::npos;
         at = service.Output().find("/GetGameResults.php", at + 1))
        ++asked;
    EXPECT_EQ(asked, 2u) << service.Output();

    // Each player's results: both names, places 1 and 2, the times.
    for (TestPeer* p : peers) {
        p->QueueRequestFormat(u"/GetGameResults.php", "GameID=%d", gameId);
        ASSERT_TRUE(run([&] { return p->Count("Player") >= 2; }));
        std::vector<std::string> names, places;
        for (const TestPeer::Element& e : p->elements)
            if (e.name == "Player") {
                names.push_back(e["Name"]);
                places.push_back(e["Position"]);
                EXPECT_NE(e["Time"].find(':'), std::string::npos) << "a race time";
            }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"demo1", "demo2"}));
        EXPECT_EQ(places, (std::vector<std::string>{"1", "2"}));
    }
    // The stakes: each paid 10, the winner took 20.
    const int afterOne = money(one), afterTwo = money(two);
    EXPECT_EQ(afterOne + afterTwo, moneyOne + moneyTwo);
    EXPECT_EQ(std::abs(afterOne - moneyOne), 10);
    EXPECT_EQ(std::abs(afterTwo - moneyTwo), 10);

    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(kEventTimeout), 0) << server->Output();
    for (Child& c : children) {
        int status = 0;
        ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
        c.pid = -1;
    }
    OnlineServiceProcess::Unconfigure();
}


// zrloadtest plays the game the online service orders: its two accounts log in, enter TrainDuel,
// sign in and get ready; the service orders the game from the registered server and gives each
// account a random join token, with which its simulated player joins there. Both players are
// confirmed and none is refused.
TEST(OnlineRaceTest, ZrloadtestPlaysTheGameTheServiceOrdered) {
    TempDir dir;
    CopyRunData(dir.Path());
    OnlineServiceProcess service;
    ASSERT_TRUE(service.Start(ZRONLINE_PATH)) << service.Error();
    service.Configure();
    const QlsSettings settings = QlsSettings::FromConfig();
    OnlineServiceProcess::Unconfigure();
    const std::string caFile = service.Dir().File("ca.pem");
    const int32_t serverPort = FreeLocalPort();
    ASSERT_GT(serverPort, 0);
    std::unique_ptr<ChildProcess> server = StartRegisteredServer(dir.Path(), serverPort, settings, caFile);
    ASSERT_NE(server->Output().find("Connected to server"), std::string::npos) << server->Output();
    dir.Write("accounts.txt", std::string("# the service's test accounts\ndemo1 ") + OnlineServiceProcess::kPassword1 +
                                  "\ndemo2 " + OnlineServiceProcess::kPassword2 + "\n");
    ChildProcess load(ZRLOADTEST_PATH,
                      {"--service", "localhost/qls", "--service-port", std::to_string(settings.port), "--push-port",
                       std::to_string(settings.pushPort), "--ca", caFile, "--room", "TrainDuel", "--accounts",
                       dir.File("accounts.txt"), "--seconds", "20"},
                      dir.Path());
    ASSERT_TRUE(load.Started());
    load.CloseInput();
    EXPECT_EQ(load.Wait(kEventTimeout + 30.0), 0) << load.Output() << server->Output() << service.Output();
    const std::string& out = load.Output();
    EXPECT_NE(out.find("the service started game "), std::string::npos) << out;
    EXPECT_NE(out.find("players=2 confirmed=2 "), std::string::npos) << out << server->Output();
    EXPECT_NE(out.find(" lost=0 "), std::string::npos) << out << server->Output();
    EXPECT_EQ(server->Output().find("refused"), std::string::npos) << server->Output();
    // Its players left without finishing: the server says so, and the room takes the next race.
    EXPECT_TRUE(service.Process()->WaitForOutput(
        "failed (its server reports: all its players left); its room is free", kEventTimeout))
        << server->Output() << service.Output();
    EXPECT_TRUE(SignsInWithinAMinute(settings, u"TrainDuel")) << service.Output();
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(kEventTimeout), 0) << server->Output();
}

// The services' demo room game, played by zrloadtest in the background for the accounts demo1 and
// demo2 (the game's players stay until it ends, at most the seconds given).
std::unique_ptr<ChildProcess> StartLoadTest(const TempDir& dir, const QlsSettings& settings,
                                            const std::string& caFile, int seconds) {
    dir.Write("accounts.txt", std::string("demo1 ") + OnlineServiceProcess::kPassword1 + "\ndemo2 " +
                                  OnlineServiceProcess::kPassword2 + "\n");
    auto load = std::make_unique<ChildProcess>(
        ZRLOADTEST_PATH,
        std::vector<std::string>{
            "--service", "localhost/qls", "--service-port", std::to_string(settings.port), "--push-port",
            std::to_string(settings.pushPort), "--ca", caFile, "--room", "TrainDuel", "--accounts",
            dir.File("accounts.txt"), "--seconds", std::to_string(seconds)},
        dir.Path());
    load->CloseInput();
    return load;
}

// A service, a registered server (the real program) and the demo data.
class OnlineServerTest : public testing::Test {
protected:
    void StartAll(const std::string& serviceConfig =
                      "Prefix /qls\nTimer 1\nRevengeTime 30\nResultsWait 5\n"
                      "ServerAddresses 127.0.0.1\n") {
        CopyRunData(dir.Path());
        ASSERT_TRUE(service.Start(ZRONLINE_PATH, serviceConfig)) << service.Error();
        service.Configure();
        settings = QlsSettings::FromConfig();
        OnlineServiceProcess::Unconfigure();
        caFile = service.Dir().File("ca.pem");
        port = FreeLocalPort();
        ASSERT_GT(port, 0);
        server = StartRegisteredServer(dir.Path(), port, settings, caFile);
        ASSERT_NE(server->Output().find("Connected to server"), std::string::npos) << server->Output();
    }
    void TearDown() override {
        if (HasFailure() && server) std::cerr << "---- the server's output\n" << server->Output() << "\n";
        if (HasFailure()) std::cerr << "---- the service's output\n" << service.Output() << "\n";
        if (server) {
            server->Signal(SIGCONT);
            server->Signal(SIGTERM);
            server->Wait(kEventTimeout);
        }
    }
    // Both accounts sign in to TrainDuel and are ready: the service orders the game from the server.
    void OrderTheDuel(TestPeer& one, TestPeer& two) {
        ASSERT_TRUE(one.Connect(settings));
        ASSERT_TRUE(two.Connect(settings));
        one.Login(u"demo1", u"pass-one");
        two.Login(u"demo2", u"pass-two");
        ASSERT_TRUE(Until([&] { return one.session != 0 && two.session != 0; }, {&one, &two}));
        for (const char16_t* script : {u"/EnterRoom.php", u"/RoomSignIn.php", u"/RoomSendReady.php"}) {
            for (TestPeer* p : {&one, &two})
                p->Post(script, u"TrainDuel");
            ASSERT_TRUE(
                Until([&] { return !one.HasPendingRequests() && !two.HasPendingRequests(); }, {&one, &two}));
        }
        ASSERT_TRUE(Until([&] { return one.Count("OnRoomStartGame") == 1; }, {&one, &two}))
            << service.Output();
        ASSERT_TRUE(server->WaitForOutput("Creating game Scripts\\Demo\\MP_0.zrScript", kEventTimeout));
    }
    static bool Until(const std::function<bool()>& done, std::vector<TestPeer*> peers,
                      double seconds = kEventTimeout) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            for (TestPeer* p : peers)
                p->Update(0.0f);
            if (done()) return true;
            for (TestPeer* p : peers)
                p->WaitForActivity(10);
        }
        return false;
    }

    TempDir dir;
    OnlineServiceProcess service;
    QlsSettings settings;
    std::string caFile;
    int32_t port = 0;
    std::unique_ptr<ChildProcess> server;
};

// A server stopped in the middle of a game says so to the service before it ends: the room takes
// the next race at once, and the game's players hear the goodbye.
TEST_F(OnlineServerTest, AServerStoppedMidGameFreesItsRoom) {
    ASSERT_NO_FATAL_FAILURE(StartAll());
    std::unique_ptr<ChildProcess> load = StartLoadTest(dir, settings, caFile, 120);
    ASSERT_TRUE(server->WaitForOutput("Starting game Scripts\\Demo\\MP_0.zrScript", kEventTimeout + 30.0))
        << load->Output();
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(kEventTimeout), 0);
    EXPECT_NE(server->Output().find("ends without results (the server stopped); the service hears it"),
              std::string::npos);
    EXPECT_TRUE(service.Process()->WaitForOutput(
        "failed (its server reports: the server stopped); its room is free", kEventTimeout));
    EXPECT_TRUE(SignsInWithinAMinute(settings, u"TrainDuel"));
    EXPECT_EQ(load->Wait(kEventTimeout), 0);
    EXPECT_NE(load->Output().find("players=2 confirmed=2 started=2 "), std::string::npos) << load->Output();
    EXPECT_NE(load->Output().find("goodbyes=2 "), std::string::npos) << load->Output();
    server.reset();
}

// An ordered game whose players never come: 30 s on (the players' time to come), the server says so
// and the room is free.
TEST_F(OnlineServerTest, AGameWhosePlayersNeverCameFreesItsRoom) {
    ASSERT_NO_FATAL_FAILURE(StartAll());
    TestPeer one, two;
    ASSERT_NO_FATAL_FAILURE(OrderTheDuel(one, two));
    EXPECT_TRUE(service.Process()->WaitForOutput(
        "failed (its server reports: its players never came); its room is free", kEventTimeout + 40.0));
    EXPECT_TRUE(SignsInWithinAMinute(settings, u"TrainDuel"));
}

// A frozen server (SIGSTOP) is gone for the service once it has been silent ServerSilence seconds:
// its game fails and its room is free. Woken, it hears that the service does not know it, and
// registers again.
TEST_F(OnlineServerTest, AFrozenServerIsGoneForTheServiceAndRegistersAgainWhenWoken) {
    ASSERT_NO_FATAL_FAILURE(
        StartAll("Prefix /qls\nTimer 1\nRevengeTime 30\nResultsWait 5\nServerSilence 15\nServerAddresses "
                 "127.0.0.1\n"));
    TestPeer one, two;
    ASSERT_NO_FATAL_FAILURE(OrderTheDuel(one, two));
    server->Signal(SIGSTOP);
    EXPECT_TRUE(
        service.Process()->WaitForOutput("is gone (silent for more than 15 s)", kEventTimeout + 30.0));
    EXPECT_TRUE(
        service.Process()->WaitForOutput("failed (its server went silent); its room is free", kEventTimeout));
    EXPECT_TRUE(SignsInWithinAMinute(settings, u"TrainDuel"));
    server->Signal(SIGCONT);
    EXPECT_TRUE(server->WaitForOutput("it registers again", kEventTimeout));
    EXPECT_TRUE(server->WaitForLines("Connected to server", 2, kEventTimeout));
}

// The service restarted (on its ports) under a running server: the server's old id is refused, so
// it registers again by itself, and the next game the service orders is played there.
TEST_F(OnlineServerTest, TheServiceRestartedUnderARunningServerOrdersTheNextGameThere) {
    ASSERT_NO_FATAL_FAILURE(StartAll());
    ASSERT_EQ(service.Stop(), 0);
    ASSERT_TRUE(service.Launch(true)) << service.Error();
    ASSERT_TRUE(server->WaitForOutput("it registers again", kEventTimeout + 10.0));
    ASSERT_TRUE(server->WaitForLines("Connected to server", 2, kEventTimeout));
    std::unique_ptr<ChildProcess> load = StartLoadTest(dir, settings, caFile, 20);
    EXPECT_EQ(load->Wait(kEventTimeout + 30.0), 0) << load->Output();
    EXPECT_NE(load->Output().find("the service started game "), std::string::npos) << load->Output();
    EXPECT_NE(load->Output().find("players=2 confirmed=2 "), std::string::npos) << load->Output();
}

}  // namespace
}  // namespace zr::test
