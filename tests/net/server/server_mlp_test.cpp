// The dedicated server process: its start-up lines and settings, the world cache, joins and their
// places, progress reports, start, cancel and the pending games' time-out, migration and loading,
// hosted games' steps and results, and the acknowledgement of results.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/base/byte_order.h"
#include "core/engine/process/command_registrant.h"
#include "game/game_mlp.h"
#include "game/game_root.h"
#include "game/replay/replay_recorder.h"
#include "game/race/race_results.h"
#include "mission/race/finish.h"
#include "net/client_socket.h"
#include "net/endpoints.h"
#include "net/server/pending_game.h"
#include "net/server/server_game.h"
#include "net/server_socket.h"
#include "vehicles/vehicle_messages.h"
#include "tests/net/server/server_fixture.h"
#include "world/world_loader.h"

namespace zr::test {
namespace {

using ServerTest = ServerFixture;

TEST_F(ServerTest, StartUpLogsItsStepsInOrder) {
    Start();
    const std::vector<std::string> expected = {
        "zrEngine Dedicated Server",
        "Build 3.5.250",
        "Server: at most ",
        "Creating 2 worker threads",
        "Scanning for maps...",
        "Caching Maps\\World.ZRW",
        "Starting server...",
        "Listening port = TCP " + std::to_string(port),
        "Broadcast = 0",
        "Listen server activated",
        "Server: no online service is configured",
        "Dedicated server online",
        "Server is configured to be reachable at localhost:1055",
    };
    size_t at = 0;
    for (const std::string& line : log.Lines())
        if (at < expected.size() && line.find(expected[at]) != std::string::npos) ++at;
    EXPECT_EQ(at, expected.size()) << "missing from: " << (at < expected.size() ? expected[at] : "");
    EXPECT_EQ(server->GetScheduler().WorkerCount(), 2) << "ThreadCount absent: two";
    EXPECT_EQ(server->GetWorldCache().Count(), 2u) << "the demo's worlds: the track and the plaza";
}

TEST_F(ServerTest, ThreadCountAndBroadcastSettings) {
    struct Case {
        const char16_t* threads;
        int32_t workers;
        const char* warning;
    };
    for (const Case& c : {Case{u"0", 0, "no worker thread steps"}, Case{u"5", 5, nullptr},
                          Case{u"100", 64, "more than 64"}}) {
        ConfigStore().Set(u"ThreadCount", c.threads);
        ConfigStore().Set(u"Broadcast", u"5");
        log.Clear();
        Start();
        EXPECT_EQ(server->GetScheduler().WorkerCount(), c.workers) << ToUtf8(c.threads);
        if (c.warning) EXPECT_TRUE(log.Contains(c.warning)) << ToUtf8(c.threads);
        EXPECT_TRUE(log.Contains("Broadcast = 1"));
        server.reset();
    }
}

TEST_F(ServerTest, WorldsThatAreNoWorldsAreLeftOutOfTheCache) {
    const std::string maps = dir.Path() + "/Maps/";
    std::ofstream(maps + "Aaa.ZRW", std::ios::binary).write("ZR2", 3);
    {
        std::ofstream f(maps + "Bbb.ZRW", std::ios::binary);
        uint8_t bytes[15] = {'Z', 'R', '2'};
        PutI32(bytes + 7, 4);  // another kind of container
        f.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    Start();
    EXPECT_TRUE(log.Contains("Maps\\Aaa.ZRW is not a valid world"));
    EXPECT_TRUE(log.Contains("Maps\\Bbb.ZRW is not a world"));
    EXPECT_TRUE(log.Contains("Caching Maps\\World.ZRW")) << "the next file is cached";
    EXPECT_EQ(server->GetWorldCache().Count(), 2u) << "the demo's worlds: the track and the plaza";
    EXPECT_NE(server->GetWorldCache().Find(u"maps\\world.zrw"), nullptr);
}

TEST_F(ServerTest, JoinsBindPlacesInListOrderAndTellTheirPlayers) {
    Start();
    Order(7, {Entry(u"Ann", 3, 0), Entry(u"Bob", 3, 1), Entry(u"Cy", 5, -1)}, u"Scripts\\Demo\\MP_0.zrScript", false);
    EXPECT_TRUE(log.Contains("Creating game Scripts\\Demo\\MP_0.zrScript"));
    ServerPeer& a = Connect();
    ServerPeer& b = Connect();
    ServerPeer& late = Connect();
    ServerPeer& c = Connect();
    ServerPeer& other = Connect();
    ServerPeer& byAccount = Connect();
    a.Join(7, 3);
    ASSERT_TRUE(Pump([&] { return a.Of(msg::zrAddPlayerMessage).size() == 3; }));
    b.Join(7, 3);
    ASSERT_TRUE(Pump([&] { return b.Of(msg::zrAddPlayerMessage).size() == 3; }));
    // The confirmation carries the client's id, then one add-player message per place in order.
    ASSERT_EQ(a.frames.size(), 4u);
    EXPECT_EQ(a.frames[0].messageId, msg::zrConfirmMessage.Hash());
    EXPECT_EQ(a.frames[0].destination, 1);
    std::vector<std::pair<WString, int32_t>> places;
    for (const PeerFrame& f : a.Of(msg::zrAddPlayerMessage)) {
        zrAddPlayerMessage m;
        ASSERT_TRUE(zrAddPlayerMessage::Decode(f.payload.data(), static_cast<int32_t>(f.payload.size()), &m));
        places.emplace_back(GetFixedText(m.name), m.slot);
    }
    EXPECT_EQ(places, (std::vector<std::pair<WString, int32_t>>{{u"Ann", 0}, {u"Bob", 1}, {u"Cy", -1}}));
    // A place of token 0 (an order nobody checked) opens to no join: 0 is what a joiner that was
    // given no token sends.
    Order(9, {Entry(u"Zed", 0, 0)}, u"Scripts\\Demo\\MP_0.zrScript", false);
    ServerPeer& zero = Connect();
    zero.Join(9, 0);
    // Both places of token 3 are taken: a third join finds none; another game's id neither.
    late.Join(7, 3);
    other.Join(8, 5);
    // A join that names the player's account instead of the game's token finds no place.
    byAccount.Join(7, 505);
    // The place of slot -1 is bound, but its player hears nothing.
    c.Join(7, 5);
    // A second join of a bound connection binds nothing more.
    a.Join(7, 5);
    for (int i = 0; i < 10; ++i)
        server->Update(0.05f);
    for (auto& p : peers)
        p->Read();
    // A join let in nowhere hears why, in one frame and nothing else.
    struct Refused {
        const char* join;
        ServerPeer* peer;
        JoinRefusal reason;
    };
    for (const Refused& r : {Refused{"a third join of token 3", &late, JoinRefusal::kGameFull},
                             Refused{"a join of a game the server does not hold", &other, JoinRefusal::kNoSuchGame},
                             Refused{"a join naming the player's account", &byAccount, JoinRefusal::kBadToken},
                             Refused{"a join of token 0", &zero, JoinRefusal::kBadToken}}) {
        SCOPED_TRACE(r.join);
        r.peer->ExpectRefusedOnly(r.reason);
    }
    EXPECT_TRUE(c.frames.empty());
    EXPECT_EQ(a.frames.size(), 4u) << "a bound connection's second join hears nothing";
    std::vector<int32_t> bound;
    server->WithPendingGames([&](auto& games) {
        for (const PendingPlayer& p : games[0]->players)
            bound.push_back(p.clientId);
    });
    ASSERT_EQ(bound.size(), 3u);
    EXPECT_NE(bound[0], 0);
    EXPECT_NE(bound[1], 0);
    EXPECT_NE(bound[2], 0) << "the place of slot -1 is bound";
    EXPECT_NE(bound[0], bound[1]);
    // Unbound connections close JoinTimeout after their arrival, whatever they sent; bound ones stay.
    for (int i = 0; i < 12; ++i)
        server->Update(1.0f);
    for (auto& p : peers)
        p->Read();
    EXPECT_TRUE(late.closed);
    EXPECT_TRUE(other.closed);
    EXPECT_FALSE(a.closed);
    EXPECT_FALSE(c.closed);
}

// A player whose connection went after its join (its program was stopped, the line dropped) comes
// back with its ticket on a new connection: the new connection takes its place over and is told
// the game's players, not that every place is taken. A place whose connection is still open stays
// its own.
TEST_F(ServerTest, AJoinWhoseTicketsPlaceHeldAClosedConnectionTakesThePlaceOver) {
    Start();
    Order(7, {Entry(u"Ann", 3, 0), Entry(u"Bob", 4, 1)}, u"Scripts\\Demo\\MP_0.zrScript", true);
    auto bound = [&] {
        std::vector<int32_t> ids;
        server->WithPendingGames([&](auto& games) {
            for (const PendingPlayer& p : games[0]->players) ids.push_back(p.clientId);
        });
        return ids;
    };
    ServerPeer& first = Connect();
    ServerPeer& bob = Connect();
    first.Join(7, 3);
    bob.Join(7, 4);
    ASSERT_TRUE(Pump([&] { return first.Of(msg::zrAddPlayerMessage).size() == 2 && bob.Of(msg::zrAddPlayerMessage).size() == 2; }));
    const std::vector<int32_t> before = bound();
    ASSERT_EQ(before.size(), 2u);
    ASSERT_NE(before[0], 0);
    // Ann's first connection goes; the server sees it close.
    CloseSocket(first.fd);
    first.fd = -1;
    ASSERT_TRUE(Pump([&] { return server->GetListeningSocket()->FindClient(before[0]) < 0; }));
    ServerPeer& again = Connect();
    ServerPeer& intruder = Connect();
    again.Join(7, 3);
    ASSERT_TRUE(Pump([&] { return again.Of(msg::zrAddPlayerMessage).size() == 2; }));
    EXPECT_TRUE(again.Of(msg::zrJoinRefusedMessage).empty()) << "the player is not told every place is taken";
    ASSERT_EQ(again.Of(msg::zrConfirmMessage).size(), 1u);
    const std::vector<int32_t> after = bound();
    EXPECT_NE(after[0], before[0]) << "the new connection holds Ann's place";
    EXPECT_EQ(after[1], before[1]);
    EXPECT_TRUE(log.Contains("takes over the place of Ann in game 7"));
    // Bob's place is held by an open connection: a second join of his ticket finds every place taken.
    intruder.Join(7, 4);
    ASSERT_TRUE(Pump([&] { return !intruder.Of(msg::zrJoinRefusedMessage).empty(); }));
    intruder.ExpectRefusedOnly(JoinRefusal::kGameFull);
    EXPECT_EQ(bound(), after);
}

// A few addresses cannot lock newcomers out: 256 connections from 16 addresses send a join that
// finds no place every second, and connect again whenever the server closes one; a player from
// another address still joins its game within the join time.
TEST_F(ServerTest, APlayerJoinsWhileSixteenAddressesKeepSendingJoinsThatFindNoPlace) {
    Start();
    Order(7, {Entry(u"Ann", 77, 0)}, u"Scripts\\Demo\\MP_0.zrScript", false);
    const float joinTimeout = server->GetListeningSocket()->Settings().joinTimeout;
    struct Hostile {
        std::string from;
        std::unique_ptr<ServerPeer> peer;
    };
    std::vector<Hostile> hostile;
    for (int a = 0; a < 16; ++a)
        for (int c = 0; c < 16; ++c)
            hostile.push_back({"127.0.0." + std::to_string(2 + a), nullptr});
    int32_t guess = 1000;
    int connects = 0;
    // One second of the flood: every connection the server closed connects again, every open one
    // sends a join that names a token of nobody's; then one server frame.
    auto flood = [&](float dt) {
        for (Hostile& h : hostile) {
            if (h.peer) h.peer->Read();
            if (!h.peer || h.peer->closed) {
                h.peer = std::make_unique<ServerPeer>(port, h.from.c_str());
                ASSERT_GE(h.peer->fd, 0) << h.from;
                ++connects;
            }
            h.peer->Join(7, guess++);
        }
        server->Update(dt);
    };
    for (int second = 0; second < 20; ++second)
        flood(1.0f);

    ServerPeer player(port, "127.0.0.1");
    ASSERT_GE(player.fd, 0);
    player.Join(7, 77);
    float elapsed = 0.0f;
    while (player.Of(msg::zrConfirmMessage).empty() && !player.closed && elapsed <= joinTimeout) {
        flood(0.5f);
        elapsed += 0.5f;
        player.Read();
    }
    EXPECT_FALSE(player.Of(msg::zrConfirmMessage).empty())
        << "the player was not confirmed within " << elapsed << " s; closed: " << player.closed;
    EXPECT_LE(elapsed, joinTimeout);
    EXPECT_GT(connects, 256) << "the server closed none of the flood's connections";
    int32_t bound = 0;
    server->WithPendingGames([&](auto& games) { bound = games[0]->players[0].clientId; });
    EXPECT_NE(bound, 0);
}

// Many addresses cannot lock players out either: 300 connections from 250 addresses, two of three
// sending a join of nobody's token as they connect and the rest saying nothing, connect again
// whenever the server closes one (more than every place to join). Ten players from other addresses
// then connect at once, each joining its place with its token; every one is let in within the join
// time, on its first connection.
TEST_F(ServerTest, TenPlayersJoinWhile300ConnectionsFrom250AddressesKeepReconnecting) {
    Start();
    std::vector<ServicePlayerEntry> places;
    for (int32_t i = 0; i < 10; ++i) places.push_back(Entry(u"Player", 300 + i, i));
    Order(7, places, u"Scripts\\Demo\\MP_0.zrScript", false);
    const float joinTimeout = server->GetListeningSocket()->Settings().joinTimeout;
    const int32_t maxPending = server->GetListeningSocket()->Settings().maxPendingConnections;
    struct Hostile {
        std::string from;
        bool joins;
        std::unique_ptr<ServerPeer> peer;
    };
    std::vector<Hostile> hostile;
    for (int i = 0; i < 300; ++i)
        hostile.push_back({"127.0." + std::to_string(10 + (i % 250) / 200) + "." + std::to_string(1 + (i % 250) % 200),
                           i % 3 != 2, nullptr});
    int32_t guess = 1000;
    int connects = 0;
    // One round of the flood: every connection the server closed connects again at once (a joiner
    // sends its join), then one server frame.
    auto flood = [&](float dt) {
        for (Hostile& h : hostile) {
            if (h.peer) h.peer->Read();
            if (h.peer && !h.peer->closed) continue;
            h.peer = std::make_unique<ServerPeer>(port, h.from.c_str());
            ASSERT_GE(h.peer->fd, 0) << h.from;
            ++connects;
            if (h.joins) h.peer->Join(7, guess++);
        }
        server->Update(dt);
    };
    for (int round = 0; round < 30; ++round) {
        flood(0.1f);
        if (HasFatalFailure()) return;
    }
    const int32_t kept = server->GetListeningSocket()->Settings().pendingPlacesForNewAddresses;
    EXPECT_GE(server->GetListeningSocket()->PendingCount(), maxPending - kept)
        << "the flood holds every place but those kept for new addresses, and some of those";

    std::vector<std::unique_ptr<ServerPeer>> players;
    for (int32_t i = 0; i < 10; ++i) {
        players.push_back(std::make_unique<ServerPeer>(port, ("127.0.1." + std::to_string(1 + i)).c_str()));
        ASSERT_GE(players.back()->fd, 0);
        players.back()->Join(7, 300 + i);
    }
    auto waiting = [&] {
        int n = 0;
        for (auto& p : players) n += p->Of(msg::zrConfirmMessage).empty() && !p->closed;
        return n;
    };
    float elapsed = 0.0f;
    while (waiting() > 0 && elapsed <= joinTimeout) {
        flood(0.1f);
        if (HasFatalFailure()) return;
        elapsed += 0.1f;
        for (auto& p : players) p->Read();
    }
    for (size_t i = 0; i < players.size(); ++i) {
        EXPECT_FALSE(players[i]->Of(msg::zrConfirmMessage).empty())
            << "player " << i << " was not let in within " << elapsed << " s; closed: " << players[i]->closed;
    }
    EXPECT_GT(connects, 300) << "the server closed none of the flood's connections";
    server->WithPendingGames([&](auto& games) {
        for (const PendingPlayer& p : games[0]->players) EXPECT_NE(p.clientId, 0) << ToUtf8(p.entry.name);
    });
}

TEST(PendingProgressTest, ReadinessAndTheReportedByte) {
    PendingGame game;
    game.players.resize(2);
    game.players[0].progress = 1.0f;
    game.players[1].progress = 0.5f;
    game.players[1].silence = 10.0f;
    EXPECT_EQ(PendingProgressByte(game), 172) << "0.75 x 0.9 x 255 = 172.125";
    EXPECT_FALSE(IsPendingGameReady(game));
    game.players[1].progress = 0.99f;
    game.players[1].silence = 29.9f;
    EXPECT_FALSE(IsPendingPlayerReady(game.players[1])) << "29.9 s of silence";
    game.players[1].silence = 30.0f;
    EXPECT_TRUE(IsPendingPlayerReady(game.players[1])) << "30.0 s of silence";
    EXPECT_EQ(PendingProgressByte(game), 229) << "a silent player counts as loaded; at most 90 %";
    EXPECT_TRUE(IsPendingGameReady(game));
    game.players.clear();
    EXPECT_TRUE(IsPendingGameReady(game)) << "a game without players is ready at once";
    EXPECT_EQ(PendingProgressByte(game), 0);
}

TEST_F(ServerTest, ProgressBytesMakePlayersReadyAndAreReportedEveryQuarterSecond) {
    Start();
    Order(7, {Entry(u"Ann", 3, 0), Entry(u"Bob", 3, 1)}, u"Scripts\\Demo\\MP_0.zrScript", true);
    ServerPeer& a = Connect();
    ServerPeer& b = Connect();
    a.Join(7, 3);
    b.Join(7, 3);
    ASSERT_TRUE(Pump([&] { return b.Of(msg::zrAddPlayerMessage).size() == 2; }));
    a.Progress(255);
    b.Progress(254);
    ASSERT_TRUE(Pump([&] {
        float p = 0;
        server->WithPendingGames([&](auto& games) { p = games.empty() ? 0 : games[0]->players[1].progress; });
        return p > 0.99f;
    }));
    server->WithPendingGames([&](auto& games) {
        ASSERT_EQ(games.size(), 1u);
        EXPECT_EQ(games[0]->players[0].progress, 1.0f) << "255 is exactly loaded";
        EXPECT_FALSE(IsPendingPlayerReady(games[0]->players[1])) << "254 is not";
    });
    // Reports: (1 + 254/255) / 2 x 0.9 x 255 = 229, never more before the game runs.
    ASSERT_TRUE(Pump([&] { return !a.Of(msg::zrProgressMessage).empty(); }));
    for (const PeerFrame& f : a.Of(msg::zrProgressMessage)) {
        ASSERT_EQ(f.payload.size(), 1u);
        EXPECT_LE(f.payload[0], 229);
    }
}

TEST_F(ServerTest, AStartKeepsOnlyItsPlayersAndACancelTellsOnlyJoinedOnes) {
    Start();
    Order(7, {Entry(u"Ann", 1, 0), Entry(u"Bob", 2, 1), Entry(u"Cy", 3, 2)}, u"Scripts\\Demo\\MP_0.zrScript",
          false);
    Order(8, {Entry(u"Dee", 4, 0)}, u"Scripts\\Demo\\MP_0.zrScript", false);
    StartOrder(7, {Entry(u"Ann", 1, 0), Entry(u"Cy", 3, 2), Entry(u"Zed", 9, 3)});
    server->WithPendingGames([&](auto& games) {
        ASSERT_EQ(games[0]->players.size(), 2u);
        EXPECT_EQ(games[0]->players[0].entry.name, u"Ann");
        EXPECT_EQ(games[0]->players[1].entry.name, u"Cy");
        EXPECT_TRUE(games[0]->started);
        EXPECT_FALSE(games[1]->started);
    });
    ServerPeer& dee = Connect();
    ServerPeer& watcher = Connect();
    // Cancelling a game nobody joined sends nothing.
    zrQLSCancelGame cancel;
    cancel.gameId = 7;
    server->HandleMessage(msg::zrQLSCancelGame, &cancel, static_cast<int32_t>(sizeof cancel), 0);
    EXPECT_TRUE(log.Contains("Terminating game for: Received QLS cancel message"));
    dee.Join(8, 4);
    ASSERT_TRUE(Pump([&] { return !dee.Of(msg::zrAddPlayerMessage).empty(); }));
    cancel.gameId = 8;
    server->HandleMessage(msg::zrQLSCancelGame, &cancel, static_cast<int32_t>(sizeof cancel), 0);
    ASSERT_TRUE(Pump([&] { return !dee.Of(msg::zrProgressMessage).empty(); }));
    const PeerFrame f = dee.Of(msg::zrProgressMessage).back();
    EXPECT_EQ(f.payload, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(watcher.frames.empty());
    EXPECT_EQ(server->PendingGameCount(), 0u);
}

TEST_F(ServerTest, AGameNotStartedWithinItsTimeIsCancelled) {
    ConfigStore().Set(u"PendingGameTimeout", u"300");
    Start();
    Order(7, {Entry(u"Ann", 3, 0)}, u"Scripts\\Demo\\MP_0.zrScript", false);
    ServerPeer& a = Connect();
    a.Join(7, 3);
    ASSERT_TRUE(Pump([&] { return !a.Of(msg::zrAddPlayerMessage).empty(); }));
    server->AdvancePendingGames(299.0f);
    EXPECT_EQ(server->PendingGameCount(), 1u);
    server->AdvancePendingGames(1.5f);
    EXPECT_EQ(server->PendingGameCount(), 0u);
    EXPECT_TRUE(log.Contains("Terminating game for: not started within 300 s"));
    ASSERT_TRUE(Pump([&] { return !a.Of(msg::zrProgressMessage).empty(); }));
    EXPECT_EQ(a.Of(msg::zrProgressMessage).back().payload.size(), 4u);
}

TEST_F(ServerTest, OrdersOfScriptsOutsideTheDataAreRefused) {
    Start();
    Order(7, {Entry(u"Ann", 3, 0)}, u"..\\x.zrScript", false);
    EXPECT_TRUE(log.Contains("..\\x.zrScript is not a valid script"));
    EXPECT_EQ(server->PendingGameCount(), 0u);
}

// A replay that cannot be played is said once, in one line naming it (at the console's level),
// and starts no game.
TEST_F(ServerTest, AReplayThatCannotBePlayedIsOneLineAndNoGames) {
    Start();
    LogCapture shown(0);
    dir.Write("Replays/Junk.zrReplay", "not a replay at all");
    const struct {
        const char16_t* file;
        const char* said;
    } cases[] = {
        {u"Replays\\Missing.zrReplay", "REPLAY: there is no file ^1Replays\\Missing.zrReplay^7; nothing is played"},
        {u"Replays\\Junk.zrReplay", "REPLAY: ^1Replays\\Junk.zrReplay^7 is no replay this server can play"},
    };
    for (const auto& c : cases) {
        log.Clear();
        shown.Clear();
        server->StartReplayGames(c.file);
        for (int i = 0; i < 10; ++i)
            server->Update(0.05f);
        size_t lines = 0;
        for (const std::string& line : shown.Lines())
            lines += line.find(ToUtf8(c.file)) != std::string::npos;
        EXPECT_EQ(lines, 1u) << shown.Text();
        EXPECT_TRUE(shown.Contains(c.said)) << shown.Text();
        EXPECT_FALSE(log.Contains("Loading game")) << log.Text();
        EXPECT_EQ(server->GetRunningGames().Count(), 0u);
    }
}

// Waits (server frames) until the server's games are all gone, at most the time.
bool NoGamesLeft(ServerTest& t, zrServerMLP& server) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        server.Update(0.05f);
        if (server.GetRunningGames().Count() == 0 && server.PendingGameCount() == 0) return true;
    }
    return false;
}

TEST_F(ServerTest, MissingPlayersAreLoggedAtMigrationAndAGameWithoutAnyEnds) {
    Start();
    // Nobody joins: 30 seconds on, everybody counts as ready and the game moves on without them.
    Order(7, {Entry(u"Ann", 3, 0), Entry(u"Bob", 3, 1)}, u"Scripts\\Demo\\MP_0.zrScript", true);
    server->Update(30.5f);
    EXPECT_EQ(server->PendingGameCount(), 0u);
    EXPECT_EQ(LogCount("FATAL ERROR: Connection could not be found while migrating"), 2u);
    ASSERT_TRUE(NoGamesLeft(*this, *server));
    EXPECT_TRUE(log.Contains("Loading game Scripts\\Demo\\MP_0.zrScript"));
    EXPECT_TRUE(log.Contains("starts without a connected player; it ends"));
    EXPECT_TRUE(log.Contains("Terminating game Scripts\\Demo\\MP_0.zrScript"));
}

// Asks the server for a service game at the moment the loading thread says it loads it (before
// the thread has made the game), on that thread.
class AskWhenLoading : public LogSink {
public:
    AskWhenLoading(zrServerMLP& server, int32_t gameId) : server_(server), gameId_(gameId) {}
    void Write(WStringView text) override {
        if (ToUtf8(WString(text)).find("Loading game") == std::string::npos) return;
        known = server_.HasServiceGame(gameId_);
        asked = true;
    }
    std::atomic<bool> asked{false};
    std::atomic<bool> known{false};

private:
    zrServerMLP& server_;
    int32_t gameId_;
};

// While a started game loads on its own thread, it is asked for by its id (a second order of the
// same id is refused that way): it is known all the time, pending, loading or running, and the
// order it runs with is complete whenever the main thread can see it (a thread checker sees no
// race).
TEST_F(ServerTest, AServiceGameIsKnownByItsIdWithoutAGapWhileItLoads) {
    Start();
    AskWhenLoading ask(*server, 7);
    GlobalLog().AddSink(&ask);
    Order(7, {Entry(u"Ann", 1, 0)}, u"Scripts\\Demo\\MP_0.zrScript", true);
    ServerPeer& a = Connect();
    a.Join(7, 1);
    ASSERT_TRUE(Pump([&] { return !a.Of(msg::zrAddPlayerMessage).empty(); }));
    a.Progress(255);
    ASSERT_TRUE(Pump([&] { return server->PendingGameCount() == 0; }));
    // The loading thread runs now; the worker steps the game once it is loaded.
    int asks = 0, unknown = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (server->GetRunningGames().SimulationSteps() == 0 && std::chrono::steady_clock::now() < deadline) {
        unknown += !server->HasServiceGame(7);
        ++asks;
    }
    GlobalLog().RemoveSink(&ask);
    EXPECT_GT(server->GetRunningGames().SimulationSteps(), 0u) << "the game never ran";
    EXPECT_TRUE(ask.asked);
    EXPECT_TRUE(ask.known) << "unknown when its loading began";
    EXPECT_EQ(unknown, 0) << "of " << asks << " asks while the game loaded";
    EXPECT_FALSE(server->HasServiceGame(8));
}

TEST_F(ServerTest, AGameWhoseLevelDoesNotLoadIsDeletedAndItsPlayersHearIt) {
    Start();
    Order(7, {Entry(u"Ann", 3, 0)}, u"Scripts\\Nothing.zrScript", true);
    ServerPeer& a = JoinLoaded(7, 3);
    ASSERT_TRUE(NoGamesLeft(*this, *server));
    EXPECT_TRUE(log.Contains("Failed starting game Scripts\\Nothing.zrScript"));
    ASSERT_TRUE(Pump([&] { return a.closed; }, 0.05f, 100));
    EXPECT_FALSE(a.Of(msg::zrMPLogout).empty()) << "its player hears that it is over";
}

// The online service's side of the server, as the link sees it: the reports of games that end
// without results.
class RecordingLink : public ServerServiceLink {
public:
    void Register(Entity&, const WString&) override {}
    void Update(float) override {}
    void PostResults(const ServiceGameResults& results) override {
        std::lock_guard<std::mutex> hold(lock_);
        posted_.push_back(results.gameId);
    }
    void GameFailed(int32_t gameId, const WString& reason) override {
        std::lock_guard<std::mutex> hold(lock_);
        failed_.push_back({gameId, ToUtf8(reason)});
    }
    std::vector<std::pair<int32_t, std::string>> Failed() {
        std::lock_guard<std::mutex> hold(lock_);
        return failed_;
    }

private:
    std::mutex lock_;
    std::vector<int32_t> posted_;
    std::vector<std::pair<int32_t, std::string>> failed_;
};

class ServiceGameEndTest : public ServerFixture {
protected:
    void StartWithLink() {
        SetServerServiceLink(link);
        Start();
    }
    // The player joins game 7 and says it has loaded; the game then runs (a worker has stepped it).
    ServerPeer& JoinAndRun() {
        const uint64_t before = server->GetRunningGames().SimulationSteps();
        ServerPeer& a = JoinLoaded(7, 3);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (server->GetRunningGames().SimulationSteps() == before &&
               std::chrono::steady_clock::now() < deadline)
            server->Update(0.05f);
        EXPECT_GT(server->GetRunningGames().SimulationSteps(), before) << "the game never ran";
        return a;
    }
    using Reports = std::vector<std::pair<int32_t, std::string>>;
    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
};

// A service game that ends without results tells the service at once why (so that its room is
// free): nobody came (30 s of silence on, the server's time driven), the level did not load, it was
// not under way within PendingGameTimeout although started (a player that keeps loading), its
// player left mid-race, or the server stopped (the running game and an order still waiting). Each
// game is reported once.
TEST_F(ServiceGameEndTest, NobodyCameOrTheLevelDidNotLoadOrTheOrderTimedOut) {
    ConfigStore().Set(u"PendingGameTimeout", u"40");
    StartWithLink();
    // Nobody joins.
    Order(5, {Entry(u"Ann", 3, 0), Entry(u"Bob", 4, 1)}, u"Scripts\\Demo\\MP_0.zrScript", true);
    server->Update(30.5f);
    ASSERT_TRUE(NoGamesLeft(*this, *server));
    EXPECT_EQ(link->Failed(), (Reports{{5, "its players never came"}}));
    // The level does not load.
    Order(6, {Entry(u"Ann", 3, 0)}, u"Scripts\\Nothing.zrScript", true);
    JoinLoaded(6, 3);
    ASSERT_TRUE(NoGamesLeft(*this, *server));
    EXPECT_EQ(link->Failed(),
              (Reports{{5, "its players never came"}, {6, "Scripts\\Nothing.zrScript does not load"}}));
    // Started, its player loading and loading: given up after PendingGameTimeout.
    Order(7, {Entry(u"Ann", 3, 0)}, u"Scripts\\Demo\\MP_0.zrScript", true);
    for (int i = 0; i < 41; ++i) {
        server->WithPendingGames([](auto& games) {
            for (auto& game : games)
                for (PendingPlayer& p : game->players) {
                    p.progress = 0.4f;
                    p.silence = 0.0f;
                }
        });
        server->AdvancePendingGames(1.0f);
    }
    EXPECT_EQ(server->PendingGameCount(), 0u);
    EXPECT_EQ(link->Failed().size(), 3u);
    EXPECT_EQ(link->Failed().back(), (std::pair<int32_t, std::string>{7, "not started within 40 s"}));
}

TEST_F(ServiceGameEndTest, AllItsPlayersLeftOrTheServerStopped) {
    StartWithLink();
    Order(7, {Entry(u"Ann", 3, 0)}, u"Scripts\\Demo\\MP_0.zrScript", true);
    ServerPeer& a = JoinAndRun();
    // The player leaves mid-race.
    CloseSocket(a.fd);
    a.fd = -1;
    ASSERT_TRUE(NoGamesLeft(*this, *server));
    EXPECT_EQ(link->Failed(), (Reports{{7, "all its players left"}}));

    // The server stops while a game runs and an order waits.
    Order(7, {Entry(u"Ann", 3, 0)}, u"Scripts\\Demo\\MP_0.zrScript", true);
    JoinAndRun();
    Order(8, {Entry(u"Bob", 4, 0)}, u"Scripts\\Demo\\MP_0.zrScript", false);
    server->Shutdown();
    EXPECT_EQ(link->Failed(),
              (Reports{{7, "all its players left"}, {7, "the server stopped"}, {8, "the server stopped"}}));
}

TEST_F(ServerTest, AnAcknowledgementForNoRunningGameChangesNothing) {
    Start();
    zrQLSGameResultsSent ack;
    ack.gameId = 99;
    ack.entityId = 5;
    server->HandleMessage(msg::zrQLSGameResultsSent, &ack, static_cast<int32_t>(sizeof ack), 0);
    EXPECT_TRUE(log.Contains("Trying EnterHighScores"));
    EXPECT_FALSE(log.Contains("Sending EnterHighScores"));
}

// A hosted game on the test's thread: the demo race loaded without players.
class HostedGameTest : public ServerFixture {
protected:
    zrServerGame* Load(const WString& script) {
        HostedGameServer s;
        s.running = &running;
        auto* game = new zrServerGame(s, std::make_unique<ServerSocket>());
        game->SetGameName(script);
        game->StartGame(script, true, true);
        return game;
    }
    RunningGameList running;
};

TEST_F(HostedGameTest, ALateStepRunsTheStepsItsTimeHoldsAndCatchesUpAtMostAQuarterSecond) {
    zrServerGame* game = Load(u"Scripts\\RaceDemo.zrScript");
    ASSERT_NE(game->GetGameProcess(), nullptr);
    EXPECT_TRUE(game->IsHosted());
    EXPECT_NE(GameMLP::Current(), game->GetGameProcess()) << "a hosted game is nobody's current game";
    EXPECT_EQ(running.Count(), 1u);
    zrReplayRecorder* recorder = game->GetReplayRecorder();
    ASSERT_NE(recorder, nullptr);
    game->BeginSchedule();
    const ServerClock::time_point t0 = game->due;
    // 50 ms late: four whole steps of 1/75 s (53.3 ms) are run; the next is due 1/75 to 2/75 s on.
    game->StepAt(t0 + std::chrono::milliseconds(50));
    EXPECT_NEAR(recorder->GetClock(), 4.0f / 75.0f, 1e-4f);
    const double wait = std::chrono::duration<double>(game->due - (t0 + std::chrono::milliseconds(50))).count();
    EXPECT_GE(wait, 1.0 / 75.0 - 1e-6);
    EXPECT_LT(wait, 2.0 / 75.0);
    // A second late: only a quarter second is simulated, logged once.
    game->StepAt(t0 + std::chrono::milliseconds(1050));
    EXPECT_NEAR(recorder->GetClock(), 4.0f / 75.0f + 19.0f / 75.0f, 1e-3f);
    game->StepAt(t0 + std::chrono::milliseconds(2050));
    EXPECT_EQ(LogCount("steps catch up at most 0.25 s"), 1u);
    game->Terminate();
    EXPECT_EQ(running.Count(), 0u);
}

// A race command probe: what it was run on, by which game, with which argument and heading.
struct RaceCommandProbe {
    struct Run {
        GameMLP* game;
        WString argument;
        WString heading;
    };
    std::vector<Run> runs;
    std::vector<RaceCommand> Rows() {
        return {{u"PROBE", [this](GameMLP& game, const WString& argument, const RaceCommandOutput& out) {
                     runs.push_back({&game, argument, out.Game()});
                 }}};
    }
};

TEST_F(HostedGameTest, ARaceCommandRunsOnEachHostedGameAtItsNextStep) {
    RaceCommandProbe probe;
    const RaceCommand row = probe.Rows()[0];
    RunRaceCommandOnHostedGames(running, row, u"1");
    EXPECT_TRUE(log.Contains("PROBE: the server hosts no game")) << log.Text();

    zrServerGame* first = Load(u"Scripts\\RaceDemo.zrScript");
    zrServerGame* second = Load(u"Scripts\\RaceDemo.zrScript");
    ASSERT_NE(first->GetGameProcess(), nullptr);
    ASSERT_NE(second->GetGameProcess(), nullptr);
    first->BeginSchedule();
    second->BeginSchedule();
    RunRaceCommandOnHostedGames(running, row, u"2");
    EXPECT_TRUE(probe.runs.empty()) << "not before the game's step";
    first->StepAt(first->due);
    ASSERT_EQ(probe.runs.size(), 1u);
    EXPECT_EQ(probe.runs[0].game, first->GetGameProcess());
    EXPECT_EQ(probe.runs[0].argument, u"2");
    second->StepAt(second->due);
    ASSERT_EQ(probe.runs.size(), 2u);
    EXPECT_EQ(probe.runs[1].game, second->GetGameProcess());
    // Each game's lines are headed by the game: the two are told apart.
    EXPECT_EQ(probe.runs[0].heading, first->Heading());
    EXPECT_EQ(probe.runs[1].heading, second->Heading());
    EXPECT_NE(first->Heading(), second->Heading());
    EXPECT_EQ(first->Heading().rfind(u"hosted game ", 0), 0u) << ToUtf8(first->Heading());
    first->StepAt(first->due);
    EXPECT_EQ(probe.runs.size(), 2u) << "once per game";
    first->Terminate();
    second->Terminate();
}

// A race command row of this test, added to the program's list before the program's parts are set up
// (a base class: it comes before the fixture's game session), so the row goes the whole way a row of
// the program goes. RACERS says the name of each racer of the game it runs on.
class WithRacersRow {
protected:
    WithRacersRow() {
        AddRaceCommand({u"RACERS", [](GameMLP& game, const WString&, const RaceCommandOutput& out) {
                            if (zrGameContext* context = game.GetContext())
                                for (const ParticipantRecord& p : context->participants)
                                    out.Line("racer %s", p.name);
                        }});
    }
    ~WithRacersRow() { RemoveAddedRaceCommands(); }
};

class RaceCommandServerTest : protected WithRacersRow, public ServerFixture {};

// The player's program takes every race command over its running game (tests/game/race_commands_test.cpp);
// the dedicated server takes each on itself, ahead of the engine's, over the games it hosts. Two
// service games, one racer each: RACERS typed at the server's console names both racers, each line
// headed by its game.
TEST_F(RaceCommandServerTest, TheServerTakesTheRaceCommandsOverItsHostedGames) {
    ASSERT_FALSE(RaceCommands().empty());
    ASSERT_NE(engine.FindCommand(u"RACERS"), nullptr) << "the game session registers the row as the program does";
    server = std::make_unique<zrServerMLP>(&engine);
    ASSERT_TRUE(server->IsOnline());
    port = server->GetPort();
    engine.PushMLP(server.get(), true);
    EXPECT_EQ(TakeCommandRefusals().size(), 0u);
    // Every row is the server's: without a hosted game it says so (the engine's own would say that no
    // race is running).
    for (const RaceCommand& row : RaceCommands()) {
        SCOPED_TRACE(ToUtf8(row.name));
        log.Clear();
        ASSERT_TRUE(engine.ExecuteCommand(row.name, u""));
        EXPECT_TRUE(log.Contains(ToUtf8(row.name) + ": the server hosts no game")) << log.Text();
    }

    Order(7, {Entry(u"Ann", 3, 0)}, u"Scripts\\Demo\\MP_0.zrScript", true);
    Order(8, {Entry(u"Bob", 4, 0)}, u"Scripts\\Demo\\MP_0.zrScript", true);
    ServerPeer& ann = Connect();
    ServerPeer& bob = Connect();
    ann.Join(7, 3);
    bob.Join(8, 4);
    ASSERT_TRUE(Pump([&] { return !ann.Of(msg::zrAddPlayerMessage).empty() && !bob.Of(msg::zrAddPlayerMessage).empty(); }));
    ann.Progress(255);
    bob.Progress(255);
    ASSERT_TRUE(Pump([&] { return server->PendingGameCount() == 0; }));
    // Both games are stepped once loaded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (server->GetRunningGames().SimulationSteps() < 4 && std::chrono::steady_clock::now() < deadline)
        server->Update(0.05f);
    ASSERT_EQ(server->GetRunningGames().Count(), 2u);

    log.Clear();
    ASSERT_TRUE(engine.ExecuteCommand(u"racers", u""));
    ASSERT_TRUE(Pump([&] { return log.Contains("game 7: racer Ann") && log.Contains("game 8: racer Bob"); }))
        << log.Text();
    EXPECT_FALSE(log.Contains("no race is running")) << log.Text();
    engine.SetTopMLP(nullptr, false);
    server.reset();
    EXPECT_EQ(TakeCommandRefusals().size(), 0u);
}

// A server socket that counts its send calls per connection.
class CountingServerSocket : public ServerSocket {
public:
    std::map<int, int32_t> sends;

protected:
    int32_t SendToSocket(int fd, const uint8_t* first, int32_t firstCount, const uint8_t* second,
                         int32_t secondCount) override {
        ++sends[fd];
        return ServerSocket::SendToSocket(fd, first, firstCount, second, secondCount);
    }
};

TypeId zrTestStepNumber{"zrTestStepNumber"};

// In a game's registry: at every simulation step, sends the step's number to the game's players.
class StepNumberSender : public Entity {
    ZR_ENTITY_ROOT_CLASS(StepNumberSender)
public:
    explicit StepNumberSender(zrGameContext* game) : game_(game) { ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate); }
    void OnUpdate(void*) {
        uint8_t bytes[4];
        PutI32(bytes, ++steps_);
        game_->SendToClients(0, zrTestStepNumber.Hash(), bytes, 4, 0, 0, false);
    }

private:
    zrGameContext* game_;
    int32_t steps_ = 0;
};

// A late call runs many simulation steps; the frames they queue reach the player together, in one
// send, as whole frames in the order of the steps.
TEST_F(HostedGameTest, TheFramesOfTheStepsOfOneCallReachEachPlayerInOneSendInTheirOrder) {
    HostedGameServer hostedServer;
    hostedServer.running = &running;
    auto socket = std::make_unique<CountingServerSocket>();
    CountingServerSocket* counting = socket.get();
    auto* game = new zrServerGame(hostedServer, std::move(socket));
    game->SetGameName(u"Scripts\\RaceDemo.zrScript");
    game->StartGame(u"Scripts\\RaceDemo.zrScript", true, true);
    ASSERT_NE(game->GetGameProcess(), nullptr);
    ASSERT_TRUE(game->GetGameProcess()->GetRegistry()->AddToSceneNewId(new StepNumberSender(game)));
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    auto record = std::make_unique<ClientRecord>();
    record->socket = pair[0];
    record->clientId = 77;
    record->address = u"127.0.0.1";
    record->active = true;
    record->joined = true;
    ASSERT_TRUE(game->GetServerSocket()->AdoptClient(std::move(record)));
    game->BeginSchedule();
    std::vector<uint8_t> in(1 << 16);
    // Each call's frames, in one send each.
    auto stepNumbers = [&] {
        std::vector<int32_t> numbers;
        const ssize_t n = recv(pair[1], in.data(), in.size(), MSG_DONTWAIT);
        size_t at = 0;
        while (n > 0 && static_cast<size_t>(n) - at >= 12) {
            const FrameHeader h = FrameHeader::Decode(in.data() + at);
            if (h.length < 12 || at + static_cast<size_t>(h.length) > static_cast<size_t>(n)) break;
            if (h.messageId == zrTestStepNumber.Hash()) numbers.push_back(GetI32(in.data() + at + 12));
            at += static_cast<size_t>(h.length);
        }
        EXPECT_EQ(at, static_cast<size_t>(std::max<ssize_t>(n, 0))) << "whole frames";
        return numbers;
    };
    // The first call runs the first step (the game was due at once).
    game->StepAt(ServerGameScheduler::SliceEnd(game->due, game->due));
    EXPECT_EQ(stepNumbers(), std::vector<int32_t>{1});
    struct Case {
        int32_t lateMs;
        int32_t steps;  // simulation steps the call runs
    };
    int32_t last = 1;
    for (const Case& c : {Case{0, 2}, Case{200, 16}, Case{0, 2}}) {
        const int32_t before = counting->sends[pair[0]];
        game->StepAt(ServerGameScheduler::SliceEnd(game->due, game->due + std::chrono::milliseconds(c.lateMs)));
        EXPECT_EQ(counting->sends[pair[0]] - before, 1) << c.lateMs << " ms late";
        std::vector<int32_t> expected;
        for (int32_t k = 1; k <= c.steps; ++k)
            expected.push_back(last + k);
        EXPECT_EQ(stepNumbers(), expected) << c.lateMs << " ms late";
        last += c.steps;
    }
    close(pair[1]);
    game->Terminate();
}

TEST_F(HostedGameTest, ResultsNameTheServicePlayersOfTheirCarsAndSkipOthers) {
    HostedGameServer s;
    s.running = &running;
    auto game = std::make_unique<zrServerGame>(s, std::make_unique<ServerSocket>(),
                                               ServiceOrder{u"svc", 7, {Entry(u"Ann", 11, 0), Entry(u"Bob", 12, 1)}});
    game->participants.resize(2);
    game->participants[0].vehicleId = 0x20010;
    game->participants[1].vehicleId = 0x20020;
    RaceResults results;
    results.finishNodeId = 0x10005;
    results.rows = {{0x20020, 0, u"1:02.00"}, {0x20099, 1, u"1:03.00"}, {0x20010, 2, u"1:04.00"}};
    const ServiceGameResults out = game->BuildServiceResults(results);
    EXPECT_TRUE(log.Contains("Entity 131225 was not located in playerlist"));
    ASSERT_EQ(out.rows.size(), 2u);
    EXPECT_EQ(out.rows[0].player.name, u"Bob");
    EXPECT_EQ(out.rows[0].player.joinToken, 12);
    EXPECT_EQ(out.rows[0].value, 0);
    EXPECT_EQ(out.rows[1].player.name, u"Ann");
    EXPECT_EQ(out.rows[1].text, u"1:04.00");
    EXPECT_EQ(out.entityId, 0x10005);
    EXPECT_EQ(out.gameId, 7);
    EXPECT_EQ(out.serviceText, u"svc");
    // Without posted results an acknowledgement changes nothing.
    EXPECT_FALSE(game->AcknowledgeResults());
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// A player the server lets in nowhere hears why over the wire: the game's client keeps the text of
// that reason, which no other reason shares, and leaves (its connection closed).
TEST_F(ServerTest, ARefusedClientKeepsTheTextOfWhyAndLeaves) {
    Start();
    Order(7, {Entry(u"Ann", 3, 0)}, u"Scripts\\Demo\\MP_0.zrScript", false);
    ServerPeer& ann = Connect();
    ann.Join(7, 3);
    ASSERT_TRUE(Pump([&] { return !ann.Of(msg::zrConfirmMessage).empty(); }));
    struct Case {
        const char* why;
        int32_t gameId;
        int32_t token;
        int32_t text;
    };
    const Case cases[] = {
        {"the only place of token 3 is Ann's", 7, 3, kJoinGameFullText},
        {"the server holds no game 8", 8, 3, kJoinNoSuchGameText},
        {"token 4 opens no place of game 7", 7, 4, kJoinBadTokenText},
        {"token 0 opens no place", 7, 0, kJoinBadTokenText},
    };
    std::set<int32_t> texts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto socket = std::make_unique<ClientSocket>();
        ASSERT_TRUE(socket->Connect(u"127.0.0.1", port, false));
        zrGameRoot root(nullptr, nullptr, std::move(socket));
        zrJoinGameMessage join;
        join.gameId = c.gameId;
        join.userId = c.token;
        const auto bytes = join.Encoded();
        root.GetClientEndpoint()->Send(0, msg::zrJoinGameMessage, bytes.data(), zrJoinGameMessage::kWireSize);
        ASSERT_TRUE(Pump([&] {
            root.GetClientSocket()->Poll();
            return root.joinRefusedText != 0;
        }));
        EXPECT_EQ(root.joinRefusedText, c.text);
        EXPECT_FALSE(root.GetClientSocket()->IsConnected()) << "it leaves";
        texts.insert(root.joinRefusedText);
    }
    EXPECT_EQ(texts.size(), 3u) << "each reason has a text of its own";
    EXPECT_EQ(texts.count(kServerClosedText), 0u) << "no refusal reads as a connection closed without a reason";
    // A reason this client does not know still ends the wait, with the text of a closed connection.
    EXPECT_EQ(JoinRefusalText(0), kServerClosedText);
    EXPECT_EQ(JoinRefusalText(200), kServerClosedText);
}

TEST_F(ServerTest, AClientWaitingForACancelledGameHearsItAndLeaves) {
    Start();
    Order(7, {Entry(u"Ann", 3, 0)}, u"Scripts\\Demo\\MP_0.zrScript", false);
    auto socket = std::make_unique<ClientSocket>();
    ASSERT_TRUE(socket->Connect(u"127.0.0.1", port, false));
    zrGameRoot root(nullptr, nullptr, std::move(socket));
    zrJoinGameMessage join;
    join.gameId = 7;
    join.userId = 3;
    const auto bytes = join.Encoded();
    root.GetClientEndpoint()->Send(0, msg::zrJoinGameMessage, bytes.data(), zrJoinGameMessage::kWireSize);
    ASSERT_TRUE(Pump([&] {
        root.GetClientSocket()->Poll();
        return root.GetClientSocket()->GetClientId() != 0 && root.participants.size() == 1;
    }));
    zrQLSCancelGame cancel;
    cancel.gameId = 7;
    server->HandleMessage(msg::zrQLSCancelGame, &cancel, static_cast<int32_t>(sizeof cancel), 0);
    ASSERT_TRUE(Pump([&] {
        root.GetClientSocket()->Poll();
        return root.serverCancelled;
    }));
    EXPECT_TRUE(log.Contains("the server cancelled the game; leaving it"));
    EXPECT_FALSE(root.GetClientSocket()->IsConnected()) << "it leaves";
    EXPECT_NE(root.serverReady, 1.0f);
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// Hosted games end while players are still talking, many times over, on four workers: every player
// pings and reports progress each frame until it leaves (its connection closed while what it sent
// is still unread, or reset); the games of a round end one after another while the games of the
// next round load and run beside them, and the last round's games end with the server while all
// their players talk. Every game ends (its "Terminating game" line), the players connected at the
// end hear the goodbye, and the server is left with no game.
TEST_F(ServerTest, GamesEndWhileTheirPlayersAreStillTalkingManyTimesOver) {
    // The program's menu, as the program installs it: hosted games never reach it (nor the clients
    // it ticks, which the main thread updates).
    class CountingMenu : public GameMenuHook {
    public:
        bool IsEnabled() const override { return Count(); }
        bool HoldsGame() const override { return Count(); }
        void Input(float) override { Count(); }
        void Update(float) override { Count(); }
        void Render() override { Count(); }
        void TickClients(float) override { Count(); }
        bool Count() const {
            ++calls;
            return false;
        }
        mutable std::atomic<int32_t> calls{0};
    } programMenu;
    SetCurrentGameMenu(&programMenu);
    struct Uninstall {
        ~Uninstall() { SetCurrentGameMenu(nullptr); }
    } uninstall;
    ConfigStore().Set(u"ThreadCount", u"4");
    Start();
    constexpr int32_t kRounds = 6;
    constexpr int32_t kGamesPerRound = 4;
    struct Player {
        ServerPeer* peer = nullptr;
        bool left = false;
    };
    struct Game {
        int32_t id = 0;
        std::vector<Player> players;
    };
    auto talk = [](ServerPeer& p) {
        const zrPingMessage ping;
        p.Send(0, msg::zrPingMessage, &ping.value, zrPingMessage::kWireSize);
        p.Progress(255);
    };
    auto leave = [](Player& p, bool reset) {
        if (reset) {
            const linger hard{1, 0};
            setsockopt(p.peer->fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        CloseSocket(p.peer->fd);
        p.left = true;
    };
    std::vector<Game> previous;
    int32_t terminated = 0;
    for (int32_t round = 0; round < kRounds; ++round) {
        std::vector<Game> games;
        {
            for (int32_t g = 0; g < kGamesPerRound; ++g) {
                Game game;
                game.id = 100 + round * kGamesPerRound + g;
                Order(game.id, {Entry(u"Ann", 1, 0), Entry(u"Bob", 2, 1)}, u"Scripts\\Demo\\MP_0.zrScript", true);
                for (int32_t token : {1, 2}) {
                    ServerPeer& p = Connect();
                    p.Join(game.id, token);
                    game.players.push_back({&p, false});
                }
                games.push_back(std::move(game));
            }
            for (Game& game : games)
                for (Player& p : game.players)
                    p.peer->Progress(255);
        }
        // The previous round's games end one after another while this round's load; everybody who
        // is still connected talks every frame. Frames wait for the players' answers (pings come
        // back from the workers); every fifth runs the server's own frame.
        constexpr int32_t kFramesPerEnd = 16;
        for (int32_t frame = 0; frame < kFramesPerEnd * kGamesPerRound; ++frame) {
            const size_t ending = static_cast<size_t>(frame / kFramesPerEnd);
            if (ending < previous.size() && frame % kFramesPerEnd == 0) leave(previous[ending].players[0], ending % 2 == 0);
            if (ending < previous.size() && frame % kFramesPerEnd == kFramesPerEnd / 2)
                leave(previous[ending].players[1], ending % 2 == 1);
            std::vector<int> open;
            for (const std::vector<Game>* list : {&previous, &games})
                for (const Game& game : *list)
                    for (const Player& p : game.players)
                        if (!p.left && !p.peer->closed) {
                            talk(*p.peer);
                            open.push_back(p.peer->fd);
                        }
            if (frame % 5 == 0)
                server->Update(0.05f);
            else
                WaitForReadable(open, 20);
            for (auto& p : peers)
                if (p->fd >= 0) p->Read();
        }
        terminated += static_cast<int32_t>(previous.size());
        // This round's games have started (every player heard 255).
        ASSERT_TRUE(Pump([&] {
            for (const Game& game : games)
                for (const Player& p : game.players) {
                    bool started = false;
                    for (const PeerFrame& f : p.peer->Of(msg::zrProgressMessage))
                        started = started || (f.payload.size() == 1 && f.payload[0] == 255);
                    if (!started) return false;
                }
            return true;
        }, 0.05f, 1000)) << "round " << round;
        previous = std::move(games);
    }
    // The last round's games end with the server while all their players talk; each player hears
    // the goodbye before its connection closes.
    for (const Game& game : previous)
        for (const Player& p : game.players)
            talk(*p.peer);
    server->Shutdown();
    terminated += static_cast<int32_t>(previous.size());
    for (const Game& game : previous)
        for (const Player& p : game.players) {
            for (int32_t wait = 0; wait < 600 && !p.peer->closed; ++wait) {
                WaitForReadable({p.peer->fd}, 100);
                p.peer->Read();
            }
            EXPECT_TRUE(p.peer->closed);
            EXPECT_EQ(p.peer->Of(msg::zrMPLogout).size(), 1u) << "game " << game.id;
        }
    EXPECT_EQ(server->GetRunningGames().Count(), 0u);
    EXPECT_EQ(LogCount("Terminating game Scripts\\Demo\\MP_0.zrScript"), static_cast<size_t>(terminated));
    EXPECT_EQ(terminated, kRounds * kGamesPerRound);
    EXPECT_EQ(programMenu.calls.load(), 0) << "a hosted game reached the program's menu";
}

}  // namespace
}  // namespace zr::test
