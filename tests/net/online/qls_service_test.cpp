// The client against the stand-in service: zronline runs as a program on free ports with a test
// certificate authority; the player is the real client (its pages recorded), the second player and
// the game server are test peers on the same connection class.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/text_tree.h"
#include "net/online/qls_client.h"
#include "net/online/qls_profile.h"
#include "net/online/qls_state.h"
#include "net/online/qls_update_list.h"
#include "gui/menu/game_menu.h"
#include "tests/net/http_flood.h"
#include "tests/net/online/online_service_process.h"
#include "tests/net/online/qls_screen_recorder.h"
#include "tests/net/online/qls_service_fixture.h"
#include "tests/net/online/qls_test_peer.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

TEST_F(QlsServiceTest, AWrongPasswordIsRefusedAndNothingSecretIsKeptOrLogged) {
    LogCapture log(2);
    QlsLogin(u"demo1", u"not-the-password");
    ASSERT_TRUE(Run([&] { return S().loginState != -1; }));
    EXPECT_EQ(S().loginState, 0);
    EXPECT_TRUE(HasStatus("[3000]"));
    EXPECT_TRUE(HasStatus("[3001] A_1"));
    EXPECT_EQ(pages, std::vector<std::string>({"Login.zrMenu", "Error.zrMenu#6666001"}));
    for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("not-the-password"), std::string::npos) << line;
    EXPECT_TRUE(log.Contains("Password=****"));
    const std::string config = dir_.Read("Config.cfg");
    EXPECT_NE(config.find("QLS_LOGIN demo1"), std::string::npos) << config;
    EXPECT_EQ(config.find("not-the-password"), std::string::npos);
    // An unknown name gets the same answer.
    QlsLogin(u"nobody", u"x");
    ASSERT_TRUE(Run([&] { return S().loginState != -1; }));
    EXPECT_EQ(pages.back(), "Error.zrMenu#6666001");
}

// The game's certificate file from another build (the service's certificates made again since):
// the login fails with a page that says the certificate does not match, and the status line names
// the file.
TEST_F(QlsServiceTest, AServiceCertificateTheGameDoesNotVouchForIsSaidAsSuch) {
    TempDir other;
    std::string cert, key, error;
    ASSERT_TRUE(MakeLoopbackCertificate(other, &cert, &key, &error)) << error;
    ConfigStore().Set(u"QLS_CAFile", FromUtf8(cert));
    QlsLogin(u"demo1", u"pass-one");
    ASSERT_TRUE(Run([&] { return S().loginState != -1; }));
    EXPECT_EQ(S().loginState, 0);
    EXPECT_EQ(pages, std::vector<std::string>({"Login.zrMenu", "Error.zrMenu#6661002"}));
    EXPECT_TRUE(HasStatus("the server's certificate does not match " + cert));
}

// 200 connections that say nothing and 40 that trickle a TLS handshake a byte at a time, from other
// addresses, hold no place the player needs: its login is answered meanwhile.
TEST_F(QlsServiceTest, ALoginIsAnsweredWhile200IdleAnd40SlowConnectionsAreHeld) {
    HttpFlood flood(service_.HttpPort(), true);
    ASSERT_TRUE(flood.OpenSlow(40, 12, 2));
    ASSERT_TRUE(flood.OpenIdle(200, 2, 10));
    QlsLogin(u"demo1", u"pass-one");
    const Deadline deadline;
    while (S().loginState == -1 && !deadline.Passed()) {
        UpdateCurrentQlsClient(0.0f);
        flood.Trickle();
        if (QlsClient* c = CurrentQlsClient()) c->WaitForActivity(50);
    }
    EXPECT_EQ(S().loginState, 1) << service_.Output();
}

TEST_F(QlsServiceTest, ALoginListsBothZonesAndASecondLoginEndsTheFirstSession) {
    LogCapture log(2);
    LogIn();
    const int32_t first = S().account.sessionId;
    EXPECT_NE(first, 0);
    EXPECT_EQ(ToUtf8(S().account.name), "demo1");
    EXPECT_EQ(S().account.realMoney, 1000);
    EXPECT_EQ(S().accountType, 3);
    ASSERT_EQ(S().groups[2].rooms.size(), 2u);
    EXPECT_EQ(ToUtf8(S().groups[2].rooms[1].id), "TrainDuel");
    EXPECT_EQ(S().groups[2].rooms[1].minPlayers, 2);
    EXPECT_EQ(ToUtf8(S().groups[3].rooms[0].track), "Demo");
    EXPECT_EQ(pages, std::vector<std::string>({"Messages.zrMenu"}));
    EXPECT_TRUE(CurrentQlsClient()->PushChannelOpen());
    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(line.find("pass-one"), std::string::npos) << line;
        EXPECT_EQ(line.find(std::to_string(first)), std::string::npos) << line;
    }
    // Again: the old session goes out through the new client before the new one is stored.
    QlsLogin(u"demo1", u"pass-one");
    ASSERT_TRUE(Run([&] { return S().loginState == 1 && S().account.sessionId != 0 && S().account.sessionId != first &&
                                 !CurrentQlsClient()->HasPendingRequests(); }));
    // The old session's logout reply leaves the new session logged in.
    EXPECT_EQ(S().loginState, 1);
    EXPECT_FALSE(HasStatus("[3505]"));
    EXPECT_TRUE(HasStatus("[3507]"));
    // The first session is gone: the service refuses it.
    TestPeer probe;
    Connect(probe);
    probe.QueueRequestFormat(u"/GetAccount.php", "SessionID=%d", first);
    ASSERT_TRUE(Run([&] { return !probe.failures.empty(); }, {&probe}));
    EXPECT_NE(probe.failures[0].find("403"), std::string::npos) << probe.failures[0];
}

TEST_F(QlsServiceTest, TwoPlayersChatSignInAndGetAGameStartedAndItsResults) {
    LogIn();
    TestPeer second;
    Connect(second);
    second.Login(u"demo2", u"pass-two");
    ASSERT_TRUE(Run([&] { return second.session != 0 && second.PushChannelOpen(); }, {&second}));

    // Both in room TrainDuel (two players needed).
    QlsRoom& duel = FindQlsRoom(S(), u"TrainDuel");
    QlsRoomSelect(duel);
    QlsRoomSelect(duel);
    QlsRoomEnter(duel);
    ASSERT_TRUE(Run([&] { return ToUtf8(S().currentRoomId) == "TrainDuel"; }, {&second}));
    second.Post(u"/EnterRoom.php", u"TrainDuel");
    ASSERT_TRUE(Run([&] { return FindQlsRoom(S(), u"TrainDuel").players.size() == 2; }, {&second}));

    // Chat both ways, characters intact.
    SendQlsChatText(u"<&\"> hi");
    ASSERT_TRUE(Run([&] { return second.Count("OnTextMessage") == 1 && !S().chatLines.empty(); }, {&second}));
    EXPECT_EQ(ToUtf8(S().chatLines.back()), "demo1: <&\"> hi");
    EXPECT_EQ((*second.Last("OnTextMessage"))["Text"], "<&\"> hi");
    second.SendPushCommand("<SendTextMessage SessionID=\"%d\" RoomID=\"%s\" Text=\"%s\"/>", second.session,
                           WString(u"TrainDuel"), WString(u"back <&\">"));
    ASSERT_TRUE(Run([&] { return S().chatLines.size() == 2; }, {&second}));
    EXPECT_EQ(ToUtf8(S().chatLines.back()), "demo2: back <&\">");

    // Sign in and ready; the second player too: the game is created, and without a game server
    // its creation fails.
    QlsRoomSignIn(duel);
    ASSERT_TRUE(Run([&] { return S().signInState == 1; }, {&second}));
    QlsRoomSendReady(FindQlsRoom(S(), u"TrainDuel"));
    ASSERT_TRUE(Run([&] { return S().readyState == 1; }, {&second}));
    second.Post(u"/RoomSignIn.php", u"TrainDuel");
    second.Post(u"/RoomSendReady.php", u"TrainDuel");
    ASSERT_TRUE(Run([&] { return second.Count("OnRoomCreateFailed") == 1 && HasStatus("[3017]"); }, {&second}));
    EXPECT_TRUE(HasStatus("[3012] 2 TrainDuel 1 Unknown IP"));
    EXPECT_EQ(S().readyState, 0);
    EXPECT_EQ(joins, 0);

    // A game server registers; the next round starts on it.
    TestPeer server;
    Connect(server);
    server.QueueRequestFormat(u"/RegisterServer.php", "HostName=%s", WString(u"127.0.0.1:27001"));
    ASSERT_TRUE(Run([&] { return server.PushChannelOpen() && !server.HasPendingRequests(); }, {&second, &server}));
    QlsRoomSignIn(FindQlsRoom(S(), u"TrainDuel"));
    ASSERT_TRUE(Run([&] { return S().signInState == 1; }, {&second, &server}));
    QlsRoomSendReady(FindQlsRoom(S(), u"TrainDuel"));
    second.Post(u"/RoomSignIn.php", u"TrainDuel");
    second.Post(u"/RoomSendReady.php", u"TrainDuel");
    ASSERT_TRUE(Run([&] { return joins == 1 && server.Count("Execute") == 1; }, {&second, &server}));
    EXPECT_EQ(ToUtf8(S().gameServerHost), "127.0.0.1");
    EXPECT_EQ(S().gameServerPort, 27001);
    EXPECT_NE(S().gameId, 0);
    EXPECT_NE(S().joinToken, 0);
    const TestPeer::Element* game = server.Last("Game");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(std::atoi((*game)["ID"].c_str()), S().gameId);
    EXPECT_EQ((*game)["Track"], "Demo");
    // The player's token is the one the server was given for the player.
    int32_t playerNumber = 0;
    for (const TestPeer::Element& e : server.elements)
        if (e.name == "User" && e["Name"] == "demo1") {
            EXPECT_EQ(std::atoi(e["JoinToken"].c_str()), S().joinToken);
            playerNumber = std::atoi(e["ID"].c_str());
        }
    ASSERT_NE(playerNumber, 0);

    // The server posts the results; the player asks for them once.
    const std::string xml = "<GameResults><Player ID=\"" + std::to_string(playerNumber) +
                            "\" Position=\"1\" Time=\"1:02.50\"/><Player ID=\"" + std::to_string(3 - playerNumber) +
                            "\" Position=\"2\" Time=\"1:05.00\"/></GameResults>";
    server.QueueRequestFormat(u"/SendGameResults.php", "ServerID=%s&GameID=%d&EntityID=%d&XML=%s",
                              server.serverId, S().gameId, 9, FromUtf8(xml));
    ASSERT_TRUE(Run([&] { return server.Count("OnSendGameResults") == 1; }, {&second, &server}));
    // Results from anyone else, or twice, are refused.
    server.QueueRequestFormat(u"/SendGameResults.php", "ServerID=%s&GameID=%d&EntityID=%d&XML=%s",
                              server.serverId, S().gameId, 9, FromUtf8(xml));
    ASSERT_TRUE(Run([&] { return server.failures.size() == 1; }, {&second, &server}));
    S().resultsAwaited = true;
    S().resultsWait = 0.0f;
    ASSERT_TRUE(PostGetGameResults(S().gameId));
    ASSERT_TRUE(Run([&] { return !S().resultsAwaited; }, {&second, &server}));
    ASSERT_EQ(S().results.size(), 2u);
    EXPECT_EQ(ToUtf8(S().results[0].name), "demo1");
    EXPECT_EQ(S().results[0].reward, 20);  // bet 10 x 2 players
    EXPECT_EQ(ToUtf8(S().results[1].time), "1:05.00");
    EXPECT_EQ(S().countdown, 29);
    // A late second answer is not taken again.
    S().results.clear();
    ASSERT_TRUE(PostGetGameResults(S().gameId));
    ASSERT_TRUE(Run([&] { return !CurrentQlsClient()->HasPendingRequests(); }, {&second, &server}));
    UpdateCurrentQlsClient(0.0f);
    EXPECT_TRUE(S().results.empty());
    EXPECT_EQ(joins, 1);
}

// A service whose servers have two seconds to confirm a game.
class QlsServiceGameEndTest : public QlsServiceTest {
protected:
    QlsServiceGameEndTest() {
        config_ = "Prefix /qls\nTimer 1\nRevengeTime 30\nResultsWait 5\nConfirmWait 2\nServerAddresses 127.0.0.1\n";
    }
};

// A game that will not run does not keep its room "under way": the room is free for the next race
// at once when the game's server reports that it cannot host it, and within ConfirmWait when the
// server never confirms the game; a game its server confirmed keeps its room (demo2's, in another
// room, ordered before the unconfirmed one) until its results come.
TEST_F(QlsServiceGameEndTest, AGameThatWillNotRunFreesItsRoomForTheNextRace) {
    LogIn();
    TestPeer server, second;
    Connect(server);
    Connect(second);
    server.QueueRequestFormat(u"/RegisterServer.php", "HostName=%s", WString(u"127.0.0.1:27001"));
    second.Login(u"demo2", u"pass-two");
    const std::vector<TestPeer*> peers = {&server, &second};
    ASSERT_TRUE(Run([&] { return server.PushChannelOpen() && !server.HasPendingRequests() && second.PushChannelOpen(); },
                    peers));
    QlsRoomEnter(FindQlsRoom(S(), u"TrainSolo"));
    second.Post(u"/EnterRoom.php", u"RaceSolo");
    ASSERT_TRUE(Run([&] { return ToUtf8(S().currentRoomId) == "TrainSolo" && second.Count("OnEnterRoom") == 1; }, peers));
    // The player signs in (whether the service lets the player in is the answer).
    auto signIn = [&] {
        QlsRoomSignIn(FindQlsRoom(S(), u"TrainSolo"));
        EXPECT_TRUE(Run([&] { return S().signInState != -1; }, peers));
        return S().signInState == 1;
    };
    auto secondSignIn = [&] {
        const int answers = second.Count("OnRoomSignIn");
        second.Post(u"/RoomSignIn.php", u"RaceSolo");
        EXPECT_TRUE(Run([&] { return second.Count("OnRoomSignIn") > answers; }, peers));
        return second.Last("OnRoomSignIn") && (*second.Last("OnRoomSignIn"))["Success"] == "1";
    };
    // The order of the next game reaches the server; its id.
    auto ordered = [&](int games) {
        EXPECT_TRUE(Run([&] { return server.Count("Execute") == games; }, peers));
        const TestPeer::Element* game = server.Last("Game");
        return game ? std::atoi((*game)["ID"].c_str()) : 0;
    };

    // The server cannot host the player's game: the room is free at once.
    ASSERT_TRUE(signIn());
    QlsRoomSendReady(FindQlsRoom(S(), u"TrainSolo"));
    const int32_t failed = ordered(1);
    ASSERT_NE(failed, 0);
    EXPECT_FALSE(signIn()) << "a started game holds its room";
    server.QueueRequestFormat(u"/GameFailed.php", "ServerID=%s&GameID=%d&Reason=%s", server.serverId, failed,
                              WString(u"Scripts\\Demo\\MP_0.zrScript does not load"));
    ASSERT_TRUE(Run([&] { return server.Count("OnGameFailed") == 1; }, peers));
    EXPECT_TRUE(service_.Process()->WaitForOutput("does not load); its room is free", kEventTimeout));
    EXPECT_TRUE(signIn()) << "the failed game's room is free";

    // demo2's game is confirmed; then the player's is ordered and never confirmed.
    ASSERT_TRUE(secondSignIn());
    second.Post(u"/RoomSendReady.php", u"RaceSolo");
    const int32_t confirmed = ordered(2);
    ASSERT_NE(confirmed, 0);
    server.QueueRequestFormat(u"/ConfirmGame.php", "ServerID=%s&GameID=%d", server.serverId, confirmed);
    ASSERT_TRUE(Run([&] { return server.Count("OnConfirmGame") == 1; }, peers));
    // A report again, or one of a game that is over, is refused.
    server.QueueRequestFormat(u"/ConfirmGame.php", "ServerID=%s&GameID=%d", server.serverId, confirmed);
    server.QueueRequestFormat(u"/GameFailed.php", "ServerID=%s&GameID=%d&Reason=%s", server.serverId, failed,
                              WString(u"again"));
    ASSERT_TRUE(Run([&] { return server.failures.size() == 2; }, peers));
    QlsRoomSendReady(FindQlsRoom(S(), u"TrainSolo"));
    const int32_t unconfirmed = ordered(3);
    ASSERT_NE(unconfirmed, 0);
    ASSERT_TRUE(service_.Process()->WaitForOutput(
        "game " + std::to_string(unconfirmed) + " failed (its server did not confirm it within 2 s)", kEventTimeout))
        << service_.Output();
    EXPECT_TRUE(signIn()) << "the unconfirmed game's room is free";
    EXPECT_FALSE(secondSignIn()) << "the confirmed game, ordered earlier, holds its room";
    EXPECT_EQ((*second.Last("OnRoomSignIn"))["Error"], "G_31");

    // Its results free it.
    const std::string xml = "<GameResults><Player ID=\"1\" Position=\"1\" Time=\"1:02.50\"/></GameResults>";
    server.QueueRequestFormat(u"/SendGameResults.php", "ServerID=%s&GameID=%d&EntityID=%d&XML=%s",
                              server.serverId, confirmed, 9, FromUtf8(xml));
    ASSERT_TRUE(Run([&] { return server.Count("OnSendGameResults") == 1; }, peers));
    EXPECT_TRUE(secondSignIn());
}

// "zronline adduser" on the folder of the running service: the account logs in at once, without a
// restart, and the program says the account was added.
TEST_F(QlsServiceTest, AnAccountAddedWhileTheServiceRunsLogsInAtOnce) {
    ChildProcess adduser(ZRONLINE_PATH, {"adduser", "demo3", service_.Dir().Path()}, service_.Dir().Path());
    adduser.WriteInput("pass-three\n");
    adduser.CloseInput();
    ASSERT_EQ(adduser.Wait(kEventTimeout), 0) << adduser.Output();
    EXPECT_NE(adduser.Output().find("zronline: account demo3 added"), std::string::npos) << adduser.Output();
    QlsLogin(u"demo3", u"pass-three");
    // The account's details come by a request of their own after the login's answer.
    ASSERT_TRUE(Run([&] { return S().loginState == 0 || (S().loginState == 1 && S().account.name == u"demo3"); }))
        << service_.Output();
    EXPECT_EQ(S().loginState, 1) << service_.Output();
    EXPECT_EQ(ToUtf8(S().account.name), "demo3");
    EXPECT_TRUE(service_.Process()->WaitForOutput("account demo3 is added (Accounts.txt)", kEventTimeout))
        << service_.Output();
}

TEST_F(QlsServiceTest, ALostPushChannelConnectsAgainAfterFiveSecondsWithItsConnect) {
    LogIn();
    QlsRoomEnter(FindQlsRoom(S(), u"TrainSolo"));
    ASSERT_TRUE(Run([&] { return ToUtf8(S().currentRoomId) == "TrainSolo"; }));
    // Another connection of the same session: the service closes the player's.
    LogCapture log(1);
    TestPeer intruder;
    Connect(intruder);
    ASSERT_TRUE(intruder.OpenPushChannel(FormatString("<Connect SessionID=\"%d\"/>", S().account.sessionId)));
    ASSERT_TRUE(Run([&] { return log.Contains("connects again in 5 s"); }, {&intruder}));
    // Not before 5 s of frames.
    UpdateCurrentQlsClient(4.0f);
    EXPECT_FALSE(CurrentQlsClient()->PushChannelOpen());
    ASSERT_TRUE(Run([&] { return CurrentQlsClient()->PushChannelOpen(); }, {&intruder}, 0.5f));
    // The channel is the session's again: chat reaches the player.
    SendQlsChatText(u"back again");
    ASSERT_TRUE(Run([&] { return !S().chatLines.empty(); }, {&intruder}));
    EXPECT_EQ(ToUtf8(S().chatLines.back()), "demo1: back again");
}

TEST_F(QlsServiceTest, TheOnlineProfileComesBackByteForByteLoggedInAndOut) {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    struct Back {
        const char* to;
        ~Back() { (void)chdir(to); }
    } back{old};
    Files().Mount(std::make_unique<DirectoryFileSystem>(dir_.Path()));
    struct Unmount {
        ~Unmount() { Files().UnmountAll(); }
    } unmount;
    LogIn();
    TextNode& profile = S().account.profile;
    profile.Clear();
    profile.Set(u"Car", u"Swift");
    profile.Set(u"Colour", u"\u00e9t\u00e9");
    profile.Set(u"FILE", u"Config.cfg");
    profile.Set(u"Skin", u"2");
    const WString sent = OnlineProfileText(profile);
    ASSERT_TRUE(SaveOnlineProfile());
    profile.Clear();
    LoadOnlineProfile();
    ASSERT_TRUE(Run([&] { return S().account.profile.Count() == 4 && !CurrentQlsClient()->HasPendingRequests(); }));
    EXPECT_EQ(OnlineProfileText(S().account.profile), sent);
    EXPECT_EQ(ToUtf8(S().account.profile.Find(u"FILE").GetText()), "Config.cfg");
    // Logged out: the local file of the account "Player" (the state is afresh).
    QlsLogout();
    ASSERT_TRUE(Run([&] { return !CurrentQlsClient()->HasPendingRequests(); }));
    EXPECT_EQ(S().loginState, 0);
    ParseOnlineProfile(sent, &S().account.profile);
    ASSERT_TRUE(SaveOnlineProfile());
    S().account.profile.Clear();
    LoadOnlineProfile();
    EXPECT_EQ(OnlineProfileText(S().account.profile), sent);
    EXPECT_FALSE(dir_.Read("Misc/Online/Player.QNS").empty());
}

// The update list from the service's data folder: it replaces the list there was, a "FILE x" line
// stays an entry; with nobody answering at the host the thread asks on until exit joins it.
TEST_F(QlsServiceTest, TheUpdateListIsFetchedOnItsThreadAndReplacesTheOldOne) {
    service_.Dir().Write("Updates.txt", "Version 2.5\r\nFILE x\r\nPatch Demo_2\r\n");
    const QlsSettings settings = QlsSettings::FromConfig();
    ConfigStore().Set(u"QLS_UpdateHost", FormatString("localhost:%d", settings.port));
    ConfigStore().Set(u"QLS_UpdateURL", u"/qls/Updates.php");
    S().updateList.Set(u"Old", u"1");
    ASSERT_TRUE(StartQlsUpdateList());
    auto entries = [] {
        SmartMutex& mutex = MenuMutex();
        mutex.Lock();
        const size_t n = GetQlsState().updateList.Count();
        const bool replaced = !GetQlsState().updateList.HasKey(u"Old");
        mutex.Unlock();
        return replaced ? n : 0;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kEventTimeout);
    while (entries() == 0 && std::chrono::steady_clock::now() < end) usleep(10000);
    StopQlsUpdateList();
    ASSERT_EQ(entries(), 3u) << service_.Output();
    EXPECT_EQ(ToUtf8(S().updateList.Find(u"Version").GetText()), "2.5");
    EXPECT_EQ(ToUtf8(S().updateList.Find(u"FILE").GetText()), "x") << "an entry, never an include";
    EXPECT_EQ(ToUtf8(S().updateList.Find(u"Patch").GetText()), "Demo_2");
    // A host where nobody answers: the thread keeps asking; exit joins it at once.
    ConfigStore().Set(u"QLS_UpdateHost", u"127.0.0.1:1");
    ASSERT_TRUE(StartQlsUpdateList());
    EXPECT_TRUE(QlsUpdateListRunning());
    const auto before = std::chrono::steady_clock::now();
    ShutdownQlsClients();
    EXPECT_FALSE(QlsUpdateListRunning());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    // No host: no thread, said once.
    ConfigStore().Remove(u"QLS_UpdateHost");
    EXPECT_FALSE(StartQlsUpdateList());
    EXPECT_FALSE(StartQlsUpdateList());
    EXPECT_FALSE(QlsUpdateListRunning());
    ConfigStore().Remove(u"QLS_UpdateURL");
}

// --help (or -h) prints the usage and ends with 0, wherever it stands: it is never taken for a data
// folder; an option where the data folder goes is refused with the usage.
TEST(OnlineServiceProgramTest, HelpPrintsTheUsageAndIsNoDataFolder) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, "usage: zronline DATAFOLDER"},
        {{"-h"}, 0, "usage: zronline DATAFOLDER"},
        {{dir.Path(), "--help"}, 0, "usage: zronline DATAFOLDER"},
        {{"--port", "0"}, 2, "zronline: the data folder comes first, then the options"},
    };
    for (const Case& c : cases) {
        ChildProcess online(ZRONLINE_PATH, c.args, dir.Path());
        ASSERT_TRUE(online.Started());
        online.CloseInput();
        EXPECT_EQ(online.Wait(kEventTimeout), c.code) << online.Output();
        EXPECT_NE(online.Output().find(c.says), std::string::npos) << online.Output();
        EXPECT_EQ(online.Output().find("https on"), std::string::npos) << online.Output();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("--help")));
}

TEST(QlsUpdateListTest, AnAnswerKeepsAtMostItsLimitOfEntries) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "Key" + std::to_string(1000 + i) + " " + std::to_string(i) + "\r\n";
    TextNode list;
    list.Set(u"Old", u"1");
    ParseQlsUpdateList(text, &list);
    EXPECT_EQ(list.Count(), kQlsUpdateListLimit);
    EXPECT_FALSE(list.HasKey(u"Old"));
    EXPECT_EQ(ToUtf8(list.Find(u"Key1000").GetText()), "0");
}

}  // namespace
}  // namespace zr::test
