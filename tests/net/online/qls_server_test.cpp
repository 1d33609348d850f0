// The dedicated server's side of the online service without a service: the replies the service
// sends a registered server (orders, acknowledgements) reach a real zrServerMLP, or are refused
// and logged; the results text it posts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/online/qls_client.h"
#include "net/online/qls_server.h"
#include "net/online/qls_state.h"
#include "tests/net/server/server_fixture.h"

namespace zr::test {
namespace {

class QlsServerTest : public ServerFixture {
protected:
    void SetUp() override {
        ResetQlsServerState();
        ResetQlsState(false);
        // A service nobody answers at: the requests fail, the handlers are fed by hand.
        ConfigStore().Set(u"QLS_Address", u"localhost/qls");
        ConfigStore().Set(u"QLS_Port", u"1");
        ConfigStore().Set(u"QLS_PushPort", u"1");
        Start();
        ASSERT_TRUE(QlsRegisterServer(*server, u"localhost:1055"));
        ASSERT_NE(CurrentQlsClient(), nullptr);
        EXPECT_TRUE(log.Contains("Initializing QLS..."));
        EXPECT_EQ(GetQlsState().isServer, 1);
    }
    void TearDown() override {
        ShutdownQlsClients();
        ResetQlsServerState();
        ResetQlsState(false);
        for (const char16_t* key : {u"QLS_Address", u"QLS_Port", u"QLS_PushPort"})
            ConfigStore().Remove(key);
    }
    void Reply(const std::string& xml) { CurrentQlsClient()->HandleReply(u"/X.php", xml); }
    static std::string Users(int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += "<User ID=\"" + std::to_string(i + 1) + "\" UserID=\"" + std::to_string(40 + i) + "\" Name=\"P" +
                   std::to_string(i) + "\" JoinToken=\"" + std::to_string(900 + i) + "\"/>";
        return out;
    }
    std::vector<PendingPlayer> Players(size_t game = 0) {
        std::vector<PendingPlayer> out;
        server->WithPendingGames([&](auto& games) {
            if (game < games.size())
                for (const PendingPlayer& p : games[game]->players) out.push_back(p);
        });
        return out;
    }
};

TEST_F(QlsServerTest, AnOrderReachesTheServerWithItsUsersInOrderAndVariantZero) {
    // A first order that never executes: the next one's start empties its users.
    Reply("<OnStartGame><Game ID=\"4\" Track=\"Demo\"/>" + Users(2) + "</OnStartGame>");
    Reply("<OnStartGame><Game ID=\"5\" Track=\"Demo\" Weather=\"2\"/>" + Users(3) + "<Execute/></OnStartGame>");
    EXPECT_TRUE(log.Contains("Creating game on server"));
    EXPECT_TRUE(log.Contains("Creating game Scripts\\Demo\\MP_0.zrScript")) << "variant 0 whatever the Weather";
    ASSERT_EQ(server->PendingGameCount(), 1u);
    bool started = false;
    int32_t gameId = 0;
    server->WithPendingGames([&](auto& games) {
        started = games[0]->started;
        gameId = games[0]->gameId;
    });
    EXPECT_TRUE(started) << "the start followed the create";
    EXPECT_EQ(gameId, 5);
    const std::vector<PendingPlayer> players = Players();
    ASSERT_EQ(players.size(), 3u) << "the start kept every ordered user; the unexecuted order's are gone";
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(players[i].entry.slot, i);
        EXPECT_EQ(players[i].entry.userNumber, i + 1);
        EXPECT_EQ(players[i].entry.userId, 40 + i);
        EXPECT_EQ(players[i].entry.joinToken, 900 + i);
        EXPECT_EQ(players[i].entry.name, FormatString("P%d", i));
    }
}

TEST_F(QlsServerTest, UnsoundOrdersAreRefusedAndLogged) {
    struct Case {
        const char* what;
        std::string reply;
        const char* logText;
    } cases[] = {
        {"a track above the data", "<OnStartGame><Game ID=\"11\" Track=\"..\\x\"/>" + Users(2) + "<Execute/></OnStartGame>",
         "Scripts\\..\\x\\MP_0.zrScript is not a valid script"},
        {"a track of two components", "<OnStartGame><Game ID=\"12\" Track=\"a\\b\"/>" + Users(2) + "<Execute/></OnStartGame>",
         "Scripts\\a\\b\\MP_0.zrScript is not a valid script"},
        {"a track without its script", "<OnStartGame><Game ID=\"13\" Track=\"Nothing\"/>" + Users(2) + "<Execute/></OnStartGame>",
         "Scripts\\Nothing\\MP_0.zrScript is not a valid script"},
        {"no Game", "<OnStartGame>" + Users(2) + "<Execute/></OnStartGame>", "without its Game is refused"},
        {"no users", "<OnStartGame><Game ID=\"14\" Track=\"Demo\"/><Execute/></OnStartGame>", "lists no players"},
        {"nine users", "<OnStartGame><Game ID=\"15\" Track=\"Demo\"/>" + Users(9) + "<Execute/></OnStartGame>",
         "lists more than 8 players"},
        {"a user without a join token",
         "<OnStartGame><Game ID=\"18\" Track=\"Demo\"/>" + Users(1) +
             "<User ID=\"2\" UserID=\"41\" Name=\"Q\"/><Execute/></OnStartGame>",
         "gives player Q no join token"},
        {"a join token of 0",
         "<OnStartGame><Game ID=\"19\" Track=\"Demo\"/><User ID=\"1\" UserID=\"40\" Name=\"Z\" JoinToken=\"0\"/>" +
             Users(1) + "<Execute/></OnStartGame>",
         "gives player Z no join token"},
    };
    for (const Case& c : cases) {
        log.Clear();
        Reply(c.reply);
        EXPECT_TRUE(log.Contains(c.logText)) << c.what << ": " << testing::PrintToString(log.Lines());
        EXPECT_EQ(server->PendingGameCount(), 0u) << c.what;
    }
    // Eight users are the most an order may hold.
    Reply("<OnStartGame><Game ID=\"16\" Track=\"Demo\"/>" + Users(8) + "<Execute/></OnStartGame>");
    EXPECT_EQ(server->PendingGameCount(), 1u);
    // The same id again: refused, the first order unchanged.
    log.Clear();
    Reply("<OnStartGame><Game ID=\"16\" Track=\"Demo\"/>" + Users(2) + "<Execute/></OnStartGame>");
    EXPECT_TRUE(log.Contains("game 16 is already ordered"));
    EXPECT_EQ(server->PendingGameCount(), 1u);
    EXPECT_EQ(Players().size(), 8u);
    // In a process that is no registered server (a player's), an order is refused.
    QlsUnregisterServer(*server);
    log.Clear();
    Reply("<OnStartGame><Game ID=\"17\" Track=\"Demo\"/>" + Users(2) + "<Execute/></OnStartGame>");
    EXPECT_TRUE(log.Contains("no registered server"));
    EXPECT_EQ(server->PendingGameCount(), 1u);
}

// The service hears at once whether the server holds each game it ordered: a sound order is
// confirmed, a refused one is reported failed with the refusal's reason (the service frees the
// room instead of keeping it for a race that never runs). Each report carries the server's id, its
// secret, which no log line shows whole.
TEST_F(QlsServerTest, TheServiceHearsWhetherTheServerHoldsEachOrderedGame) {
    const std::string id = "0123456789abcdef0123456789abcdef";
    Reply("<OnRegisterServer ServerID=\"" + id + "\"/>");
    EXPECT_TRUE(log.Contains("Server registered. ID = 0123..."));
    EXPECT_EQ(ToUtf8(QlsRegisteredServerId()), id);
    Reply("<OnStartGame><Game ID=\"5\" Track=\"Demo\"/>" + Users(2) + "<Execute/></OnStartGame>");
    ASSERT_EQ(server->PendingGameCount(), 1u);
    Reply("<OnStartGame><Game ID=\"13\" Track=\"Nothing\"/>" + Users(2) + "<Execute/></OnStartGame>");
    Reply("<OnStartGame><Game ID=\"5\" Track=\"Demo\"/>" + Users(1) + "<Execute/></OnStartGame>");
    // Without a Game there is no game to name: nothing is reported.
    Reply("<OnStartGame>" + Users(2) + "<Execute/></OnStartGame>");
    const std::vector<std::string> bodies = {
        "ServerID=****&GameID=5",
        "ServerID=****&GameID=13&Reason=Scripts%5CNothing%5CMP_0.zrScript%20is%20not%20a%20valid%20script",
        "ServerID=****&GameID=5&Reason=QLS%3A%20game%205%20is%20already%20ordered%3B%20the%20order%20is%"
        "20refused",
    };
    QlsClient* client = CurrentQlsClient();
    // Each body is one log line of its own (the confirmation's is a part of the failures').
    auto logged = [&](const std::string& body) {
        for (const std::string& line : log.Lines())
            if (line == "QLS: " + body) return true;
        return false;
    };
    auto sent = [&] {
        for (const std::string& body : bodies)
            if (!logged(body)) return false;
        return true;
    };
    for (int i = 0; i < 2000 && !sent(); ++i) {
        client->WaitForActivity(10);
        client->Update(0.0f);
    }
    for (const std::string& body : bodies) EXPECT_TRUE(logged(body)) << body << "\n" << log.Text();
    EXPECT_EQ(LogCount("POST https://localhost:1/qls/ConfirmGame.php"), 1u);
    EXPECT_EQ(LogCount("POST https://localhost:1/qls/GameFailed.php"), 2u);
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find(id.substr(4)), std::string::npos) << line;
}

TEST_F(QlsServerTest, ResultsArePostedWithPlacesFromOneAndOnlyTheirAcknowledgementPasses) {
    ServiceGameResults results;
    results.gameId = 21;
    results.entityId = 0x10005;
    ServiceResultRow first, second;
    first.player.userNumber = 2;
    first.value = 0;
    first.text = u"1:02.50";
    second.player.userNumber = 1;
    second.value = 1;
    second.text = u"<&\">";
    results.rows = {first, second};
    EXPECT_EQ(QlsGameResultsXml(results),
              "<GameResults><Player ID=\"2\" Position=\"1\" Time=\"1:02.50\"/><Player ID=\"1\" Position=\"2\" "
              "Time=\"&lt;&amp;&quot;&gt;\"/></GameResults>");
    // An acknowledgement of a game not posted changes nothing.
    Reply("<OnSendGameResults GameID=\"21\" EntityID=\"65541\"/>");
    EXPECT_TRUE(log.Contains("whose results this server has not posted, is dropped"));
    EXPECT_FALSE(log.Contains("Trying EnterHighScores"));
    EXPECT_FALSE(log.Contains("Game results sent"));
    // Posted: its acknowledgement reaches the server, once.
    ASSERT_TRUE(PostSendGameResults(results));
    log.Clear();
    Reply("<OnSendGameResults GameID=\"21\" EntityID=\"999\"/>");
    EXPECT_TRUE(log.Contains("Trying EnterHighScores"));
    EXPECT_TRUE(log.Contains("Game results sent"));
    EXPECT_TRUE(log.Contains("ResultGameID = 21"));
    log.Clear();
    Reply("<OnSendGameResults GameID=\"21\" EntityID=\"999\"/>");
    EXPECT_TRUE(log.Contains("is dropped"));
    EXPECT_FALSE(log.Contains("Trying EnterHighScores"));
}

// A registration the service does not answer is asked again, after a while, not at once.
TEST_F(QlsServerTest, AFailedRegistrationIsAskedAgainLater) {
    QlsClient* client = CurrentQlsClient();
    for (int i = 0; i < 2000 && !log.Contains("registers again"); ++i) {
        client->WaitForActivity(10);
        client->Update(0.0f);
    }
    ASSERT_TRUE(log.Contains("the server registers again in 10 s"));
    const std::string sent = "POST https://localhost:1/qls/RegisterServer.php";
    EXPECT_EQ(LogCount(sent), 1u);
    EXPECT_FALSE(client->HasPendingRequests());
    client->Update(kQlsRegisterRetrySeconds - 0.5f);
    EXPECT_FALSE(client->HasPendingRequests());
    EXPECT_EQ(LogCount(sent), 1u);
    // The worker takes the request at once (and, nobody answering, may be done with it before the
    // next line looks): it is seen by what the worker says it sends.
    client->Update(1.0f);
    for (int i = 0; i < 2000 && LogCount(sent) < 2; ++i)
        client->WaitForActivity(10);
    EXPECT_EQ(LogCount(sent), 2u);
}

// A service that does not know the server (it was restarted, or took the server for gone) answers
// its ServerConnect with <OnSessionEnded/>: the server registers again at once, under its forward
// address, and is not logged out like a player.
TEST_F(QlsServerTest, AServiceThatForgotTheServerHearsItRegisterAgain) {
    QlsClient* client = CurrentQlsClient();
    const std::string sent = "POST https://localhost:1/qls/RegisterServer.php";
    for (int i = 0; i < 2000 && LogCount(sent) < 1; ++i)
        client->WaitForActivity(10);
    ASSERT_EQ(LogCount(sent), 1u);
    Reply("<OnSessionEnded/>");
    EXPECT_TRUE(
        log.Contains("QLS: the service does not know this server any more (the service has ended the "
                     "session); it registers again"));
    for (int i = 0; i < 2000 && LogCount(sent) < 2; ++i)
        client->WaitForActivity(10);
    EXPECT_EQ(LogCount(sent), 2u);
    EXPECT_TRUE(log.Contains("QLS: HostName=localhost%3A1055"));
    EXPECT_EQ(CurrentQlsClient(), client);
    EXPECT_EQ(GetQlsState().isServer, 1);
}

TEST_F(QlsServerTest, WithoutAServiceAddressTheServerRunsAlone) {
    ShutdownQlsClients();
    ResetQlsServerState();
    ConfigStore().Remove(u"QLS_Address");
    log.Clear();
    EXPECT_FALSE(QlsRegisterServer(*server, u"localhost:1055"));
    EXPECT_TRUE(log.Contains("hosts no service games"));
    EXPECT_EQ(CurrentQlsClient(), nullptr);
    EXPECT_EQ(QlsRegisteredServer(), nullptr);
}

}  // namespace
}  // namespace zr::test
