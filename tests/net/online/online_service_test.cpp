// The stand-in service in the test's process, its clock driven by the test: who may report on a
// game (the server it was ordered from, by its id and address) and what a failed game books, game
// servers that go silent or are forgotten, and accounts added while it runs.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "net/online/qls_text.h"
#include "net/online/qls_xml.h"
#include "tests/support/test_support.h"
#include "tools/online_service/online_service.h"

namespace zr::test {
namespace {

using online::ConnectionId;
using online::OnlineService;

// One element of a reply or push, as "Name" and its attributes.
struct Said {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string operator[](const std::string& a) const {
        auto it = attributes.find(a);
        return it == attributes.end() ? std::string() : it->second;
    }
};

std::vector<Said> Parse(const std::string& xml) {
    std::vector<QlsXmlEvent> events;
    std::string error;
    std::vector<Said> out;
    if (!ParseQlsReply(xml, &events, &error)) return out;
    for (const QlsXmlEvent& e : events) {
        if (!e.start) continue;
        Said s{ToUtf8(e.tag.name), {}};
        for (const QlsAttribute& a : e.tag.attributes)
            s.attributes[ToUtf8(a.name)] = ToUtf8(a.value);
        out.push_back(std::move(s));
    }
    return out;
}

QlsTag Tag(const char* name, std::map<std::string, std::string> attributes = {}) {
    QlsTag t;
    t.name = FromUtf8(name);
    for (const auto& [n, v] : attributes)
        t.attributes.push_back({FromUtf8(n), FromUtf8(v)});
    return t;
}

std::string Form(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [k, v] : fields)
        body += (body.empty() ? "" : "&") + k + "=" + QlsFormValueUtf8(v);
    return body;
}

constexpr const char* kServerAddress = "127.0.0.1";

// A service on a folder of its own: demo1 and demo2 (password "pw"), the rooms TrainSolo (one
// player, bet 10), TrainDuel (two players, bet 10) and RaceSolo (zone B, bet 100), a one-second
// countdown, servers from 127.0.0.1.
class OnlineServiceTest : public testing::Test {
protected:
    void SetUp() override {
        std::vector<online::Account> accounts(2);
        for (int i = 0; i < 2; ++i) {
            accounts[i].name = "demo" + std::to_string(i + 1);
            accounts[i].userId = i + 1;
            accounts[i].realMoney = accounts[i].trainingMoney = 1000;
            accounts[i].type = 3;
            online::SetPassword(&accounts[i], "pw", 1000);
        }
        std::string error;
        ASSERT_TRUE(online::WriteAccounts(dir.Path(), accounts, &error)) << error;
        dir.Write("Rooms.txt", "TrainSolo A Demo 1 8 10\nTrainDuel A Demo 2 8 10\nRaceSolo B Demo 1 8 100\n");
        dir.Write("Service.cfg",
                  "Timer 1\nResultsWait 0\nConfirmWait 30\nServerSilence 60\nServerAddresses " +
                      std::string(kServerAddress) + "\n");
        ASSERT_TRUE(OnlineService::Load(dir.Path(), &service, &error)) << error;
    }

    OnlineService::Reply Post(const std::string& script, const std::string& body,
                              const std::string& from = kServerAddress) {
        OnlineService::Reply reply;
        EXPECT_TRUE(service->Handle({script, body, from}, now, &reply)) << script;
        return reply;
    }
    // What the push connection has been sent since last asked; whether it was closed.
    std::vector<Said> Pushed(ConnectionId c, bool* closed = nullptr) {
        for (const online::Outgoing& o : service->TakeOutgoing()) {
            outgoing[o.connection] += o.bytes;
            if (o.close) closedConnections[o.connection] = true;
        }
        if (closed) *closed = closedConnections[c];
        std::vector<Said> said = Parse(outgoing[c]);
        outgoing[c].clear();
        return said;
    }
    static bool Has(const std::vector<Said>& said, const std::string& name) {
        for (const Said& s : said)
            if (s.name == name) return true;
        return false;
    }

    // A game server registered from the address, its push connection bound; its id.
    std::string Register(ConnectionId push, const std::string& host = "127.0.0.1:27001",
                         const std::string& from = kServerAddress) {
        const OnlineService::Reply r = Post("/RegisterServer.php", Form({{"HostName", host}}), from);
        const std::vector<Said> said = Parse(r.body);
        if (r.status != 200 || said.empty()) return std::string();
        const std::string id = said[0]["ServerID"];
        service->OnPushOpened(push, from, now);
        service->OnPushCommand(push, Tag("ServerConnect", {{"ServerID", id}}), now);
        return id;
    }
    // The account logged in with its push connection; its session id.
    std::string LogIn(const std::string& name, ConnectionId push, const std::string& password = "pw") {
        const std::vector<Said> said =
            Parse(Post("/Login.php", Form({{"UserName", name}, {"Password", password}})).body);
        if (said.empty() || said[0]["Success"] != "1") return std::string();
        service->OnPushOpened(push, "127.0.0.1", now);
        service->OnPushCommand(push, Tag("Connect", {{"SessionID", said[0]["SessionID"]}}), now);
        return said[0]["SessionID"];
    }
    // The session enters the room and signs in; whether the sign-in was taken.
    bool SignIn(const std::string& session, const std::string& room) {
        Post("/EnterRoom.php", Form({{"SessionID", session}, {"RoomID", room}}));
        const std::vector<Said> said =
            Parse(Post("/RoomSignIn.php", Form({{"SessionID", session}, {"RoomID", room}})).body);
        return !said.empty() && said[0]["Success"] == "1";
    }
    // The sessions sign in and are ready, and the countdown runs out: the game the server was
    // ordered (its id; 0 when none). Its players are numbered from 1 in the sessions' order.
    int32_t OrderGame(const std::vector<std::string>& sessions, const std::string& room,
                      ConnectionId serverPush) {
        for (const std::string& session : sessions) {
            if (!SignIn(session, room)) return 0;
            Post("/RoomSendReady.php", Form({{"SessionID", session}, {"RoomID", room}}));
        }
        now += 1.5;
        service->Tick(now);
        for (const Said& s : Pushed(serverPush))
            if (s.name == "Game") return std::stoi(s["ID"]);
        return 0;
    }
    // Player 1 wins, player 2 (when there is one) comes second.
    static std::string Results() {
        return "<GameResults><Player ID=\"1\" Position=\"1\" Time=\"1:02.50\"/><Player ID=\"2\" "
               "Position=\"2\" "
               "Time=\"1:05.00\"/></GameResults>";
    }

    TempDir dir;
    std::unique_ptr<OnlineService> service;
    double now = 1000.0;
    std::map<ConnectionId, std::string> outgoing;
    std::map<ConnectionId, bool> closedConnections;
};

// Another process on the server's address (every local player, with the demo's ServerAddresses
// 127.0.0.1), another registered server, or the server's id from elsewhere: none of them confirms,
// fails or posts results for the game (403), and nothing moves; the server the game was ordered from
// does, once, and the stakes move.
TEST_F(OnlineServiceTest, AGamesReportsAreTakenOnlyFromTheServerItWasOrderedFrom) {
    const std::string id = Register(10);
    ASSERT_FALSE(id.empty());
    const std::string other = Register(11, "127.0.0.1:27002");
    ASSERT_FALSE(other.empty());
    const std::string one = LogIn("demo1", 20);
    const std::string two = LogIn("demo2", 21);
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(two.empty());
    const int32_t game = OrderGame({one, two}, "TrainDuel", 10);
    ASSERT_NE(game, 0);
    const std::string gameId = std::to_string(game);
    struct Attack {
        const char* who;
        std::string serverId;
        std::string from;
    } attacks[] = {
        {"a player on the server's address, without an id", "", kServerAddress},
        {"a player on the server's address, with a made-up id", std::string(32, '0'), kServerAddress},
        {"another registered server", other, kServerAddress},
        {"the server's id from another address", id, "127.0.0.2"},
    };
    for (const Attack& a : attacks) {
        auto body = [&](std::vector<std::pair<std::string, std::string>> fields) {
            if (!a.serverId.empty()) fields.insert(fields.begin(), {"ServerID", a.serverId});
            return Form(fields);
        };
        EXPECT_EQ(Post("/GameFailed.php", body({{"GameID", gameId}, {"Reason", "x"}}), a.from).status, 403)
            << a.who;
        EXPECT_EQ(Post("/ConfirmGame.php", body({{"GameID", gameId}}), a.from).status, 403) << a.who;
        EXPECT_EQ(Post("/SendGameResults.php",
                       body({{"GameID", gameId}, {"EntityID", "9"}, {"XML", Results()}}), a.from)
                      .status,
                  403)
            << a.who;
    }
    EXPECT_EQ(service->Money("demo1", 0), 1000) << "nothing is booked";
    EXPECT_EQ(service->Money("demo2", 0), 1000) << "nothing is booked";
    EXPECT_FALSE(SignIn(one, "TrainDuel")) << "the game still holds its room";

    // Its own server: a confirmation (once), then the results (once).
    EXPECT_EQ(Post("/ConfirmGame.php", Form({{"ServerID", id}, {"GameID", gameId}})).status, 200);
    EXPECT_EQ(Post("/ConfirmGame.php", Form({{"ServerID", id}, {"GameID", gameId}})).status, 403);
    const std::string results =
        Form({{"ServerID", id}, {"GameID", gameId}, {"EntityID", "9"}, {"XML", Results()}});
    EXPECT_EQ(Post("/SendGameResults.php", results).status, 200);
    EXPECT_EQ(service->Money("demo1", 0), 1010) << "the bet paid, the pot won";
    EXPECT_EQ(service->Money("demo2", 0), 990) << "the bet paid";
    EXPECT_EQ(Post("/SendGameResults.php", results).status, 403) << "once";
    EXPECT_EQ(
        Post("/GameFailed.php", Form({{"ServerID", id}, {"GameID", gameId}, {"Reason", "late"}})).status, 403)
        << "a game that has ended fails no more";
    EXPECT_TRUE(SignIn(one, "TrainDuel"));
}

// A game that failed books nothing: results its server posts afterwards are refused, whether the
// server reported the failure or the service gave the game up (not confirmed in time).
TEST_F(OnlineServiceTest, AFailedGamesResultsBookNothing) {
    const std::string id = Register(10);
    const std::string one = LogIn("demo1", 20);
    const std::string two = LogIn("demo2", 21);
    // Reported failed by its server, with its reason.
    const int32_t reported = OrderGame({one}, "RaceSolo", 10);
    ASSERT_NE(reported, 0);
    EXPECT_EQ(Post("/ConfirmGame.php", Form({{"ServerID", id}, {"GameID", std::to_string(reported)}})).status,
              200);
    EXPECT_EQ(Post("/GameFailed.php", Form({{"ServerID", id},
                                            {"GameID", std::to_string(reported)},
                                            {"Reason", "all its players left"}}))
                  .status,
              200);
    // Not confirmed within ConfirmWait.
    const int32_t unconfirmed = OrderGame({two}, "TrainSolo", 10);
    ASSERT_NE(unconfirmed, 0);
    now += 31.0;
    service->Tick(now);
    for (int32_t game : {reported, unconfirmed}) {
        EXPECT_EQ(Post("/SendGameResults.php", Form({{"ServerID", id},
                                                     {"GameID", std::to_string(game)},
                                                     {"EntityID", "9"},
                                                     {"XML", Results()}}))
                      .status,
                  403)
            << game;
    }
    EXPECT_EQ(service->Money("demo1", 1), 1000);
    EXPECT_EQ(service->Money("demo2", 0), 1000);
    EXPECT_TRUE(SignIn(one, "RaceSolo")) << "the failed game's room is free";
    EXPECT_TRUE(SignIn(two, "TrainSolo"));
}

// A server that says nothing for ServerSilence seconds (its connection gone, or the process frozen)
// is gone: the game it runs fails and its room is free, it leaves the list (so registrations find
// room again), and its connection hears that the service does not know it. A KeepAlive keeps it.
TEST_F(OnlineServiceTest, ASilentServerIsGoneItsGamesFailAndItLeavesTheList) {
    const std::string id = Register(10);
    const std::string one = LogIn("demo1", 20);
    const int32_t game = OrderGame({one}, "TrainSolo", 10);
    ASSERT_NE(game, 0);
    EXPECT_EQ(Post("/ConfirmGame.php", Form({{"ServerID", id}, {"GameID", std::to_string(game)}})).status,
              200);
    // A minute of KeepAlives, every 10 s: it stays.
    for (int i = 0; i < 6; ++i) {
        now += 10.0;
        service->OnPushCommand(10, Tag("KeepAlive"), now);
        service->Tick(now);
    }
    EXPECT_EQ(service->ServerCount(), 1u);
    EXPECT_FALSE(SignIn(one, "TrainSolo"));
    // Then silence (the process frozen: its connection stays open).
    now += 59.0;
    service->Tick(now);
    EXPECT_EQ(service->ServerCount(), 1u);
    now += 2.0;
    service->Tick(now);
    EXPECT_EQ(service->ServerCount(), 0u);
    bool closed = false;
    EXPECT_TRUE(Has(Pushed(10, &closed), "OnSessionEnded"));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(SignIn(one, "TrainSolo")) << "the silent server's game no longer holds its room";
    EXPECT_EQ(
        Post(
            "/SendGameResults.php",
            Form({{"ServerID", id}, {"GameID", std::to_string(game)}, {"EntityID", "9"}, {"XML", Results()}}))
            .status,
        403);
    EXPECT_EQ(service->Money("demo1", 0), 1000);

    // A server whose connection closed (killed) and that never came back: gone the same way.
    Register(12);
    EXPECT_EQ(service->ServerCount(), 1u);
    service->OnPushClosed(12);
    now += 61.0;
    service->Tick(now);
    EXPECT_EQ(service->ServerCount(), 0u);
}

// The list of servers holds 64; a further registration is refused (503) until gone servers have
// left it. A ServerConnect naming a server the service does not know (it was restarted) hears
// <OnSessionEnded/>, so that the server registers again, and its connection closes.
TEST_F(OnlineServiceTest, GoneServersMakeRoomAndAnUnknownServerHearsToRegisterAgain) {
    for (int i = 0; i < 64; ++i)
        ASSERT_FALSE(Register(100 + i).empty()) << i;
    EXPECT_EQ(Post("/RegisterServer.php", Form({{"HostName", "127.0.0.1:27065"}})).status, 503);
    now += 61.0;
    service->Tick(now);
    EXPECT_EQ(service->ServerCount(), 0u);
    EXPECT_FALSE(Register(200).empty());

    service->OnPushOpened(300, kServerAddress, now);
    service->OnPushCommand(300, Tag("ServerConnect", {{"ServerID", std::string(32, 'a')}}), now);
    bool closed = false;
    EXPECT_TRUE(Has(Pushed(300, &closed), "OnSessionEnded"));
    EXPECT_TRUE(closed);
}

// An account "zronline adduser" adds while the service runs logs in at once, and stays in the file
// when the service writes it (a race's stakes); a password given again replaces the old one there
// too. Money stays the service's.
TEST_F(OnlineServiceTest, AnAccountAddedWhileTheServiceRunsLogsInAndIsNeverLost) {
    const std::string id = Register(10);
    const std::string one = LogIn("demo1", 20);
    bool added = false;
    std::string error;
    ASSERT_TRUE(online::AddAccount(dir.Path(), "demo3", "three", &added, &error)) << error;
    EXPECT_TRUE(added);
    EXPECT_FALSE(LogIn("demo3", 30, "three").empty()) << "the added account logs in without a restart";
    // A race's results: the service writes the accounts with the stakes moved.
    const int32_t game = OrderGame({one}, "TrainSolo", 10);
    ASSERT_NE(game, 0);
    // The account is added after the service's last read: its write must keep it.
    ASSERT_TRUE(online::AddAccount(dir.Path(), "demo4", "four", &added, &error)) << error;
    ASSERT_EQ(
        Post(
            "/SendGameResults.php",
            Form({{"ServerID", id}, {"GameID", std::to_string(game)}, {"EntityID", "9"}, {"XML", Results()}}))
            .status,
        200);
    std::vector<online::Account> file;
    ASSERT_TRUE(online::ReadAccounts(dir.Path(), &file, &error)) << error;
    std::map<std::string, int64_t> training;
    for (const online::Account& a : file)
        training[a.name] = a.trainingMoney;
    EXPECT_EQ(training, (std::map<std::string, int64_t>{
                            {"demo1", 1000}, {"demo2", 1000}, {"demo3", 1000}, {"demo4", 1000}}))
        << "every account is in the file";
    // A new password for demo1, given while it runs: the old one no longer logs in; the money the
    // service holds is kept.
    ASSERT_TRUE(online::AddAccount(dir.Path(), "demo1", "new-pw", &added, &error)) << error;
    EXPECT_FALSE(added);
    EXPECT_TRUE(LogIn("demo1", 40, "pw").empty());
    EXPECT_FALSE(LogIn("demo1", 41, "new-pw").empty());
    EXPECT_FALSE(LogIn("demo4", 42, "four").empty());
}

}  // namespace
}  // namespace zr::test
