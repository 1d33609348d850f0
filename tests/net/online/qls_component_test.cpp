// The component path against a private message bus: the test starts its own bus daemon (the test
// fails when the daemon is missing), a real zrServerMLP takes the program's link with QLS_Component
// set, and a scripted component (owning that name on the bus) calls the sink's events and records
// the operations the sink calls back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/online/qls_client.h"
#include "net/online/qls_component.h"
#include "net/online/qls_server.h"
#include "net/online/qls_state.h"
#include "platform/bus/message_bus.h"
#include "tests/net/server/server_fixture.h"

namespace zr::test {
namespace {

// The component owns this name on the bus and SetUp stores the same name in QLS_Component. The two
// have to agree, because the sink refuses events from a connection that does not own it.
constexpr char kComponentName[] = "zrgame.Test.QlsComponent";

// Returns the first executable match in the order of PATH, or an empty text when there is none,
// which the caller has to check.
std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The bound includes the text's size, and a missing colon is read as the end. For
    // /usr/bin:/bin the first part is 0 to 8, the second 9 to 13, and start becomes 14, past the
    // size of 13, which ends the loop.
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::string();
}

// A bus daemon of the test's own, listening in a temporary folder.
class PrivateBus {
public:
    // A constructor cannot use the fatal ASSERT macros, so a failure is recorded and the address
    // stays empty; SetUp checks for that before it goes on.
    PrivateBus() {
        const std::string daemon = FindOnPath("dbus-daemon");
        if (daemon.empty()) {
            ADD_FAILURE() << "dbus-daemon is missing (package dbus-daemon): the component path cannot be tested";
            return;
        }
        // The session bus's own settings, on a socket of this test's folder.
        process_ = std::make_unique<ChildProcess>(
            daemon,
            std::vector<std::string>{"--session", "--address=unix:path=" + dir_.Path() + "/bus", "--nofork",
                                     "--print-address"},
            dir_.Path());
        // Waiting for the line end makes sure the address has arrived in full before it is cut out
        // of the output.
        if (!process_->Started() || !process_->WaitForOutput("\n", kEventTimeout)) {
            ADD_FAILURE() << "the bus daemon did not start: " << (process_ ? process_->Output() : "");
            return;
        }
        address_ = process_->Output().substr(0, process_->Output().find('\n'));
    }
    const std::string& Address() const { return address_; }

private:
    // Declared before process_, so it is destroyed after it: the folder holding the socket
    // outlasts the daemon's process object.
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    std::string address_;
};

// The service's component, scripted: owns its name (unless told not to), serves its operations
// (recorded with their arguments as texts) and calls the sink.
class ScriptedComponent {
public:
    // What one operation carried. Texts, object paths and 32-bit numbers land in args as texts in
    // their order; a join-token list goes to tokens instead, so args does not show it.
    struct Call {
        std::string member;
        std::vector<std::string> args;
        std::vector<std::pair<int64_t, int32_t>> tokens;  // a join-token list's (user id, token)
    };
    // Without the name the object is still a working connection on the same bus, which is how a
    // test plays a stranger. When the bus cannot be reached, bus stays null, so users check it
    // first.
    ScriptedComponent(const std::string& address, bool ownName) {
        std::string error;
        bus = BusConnection::OpenAddress(address, &error);
        if (!bus) {
            ADD_FAILURE() << "the component cannot reach the bus: " << error;
            return;
        }
        if (ownName) {
            EXPECT_TRUE(bus->RequestName(kComponentName, &error)) << error;
        }
        // The handler keeps this object's address, so the object must stay where it is while the
        // connection lives; it is neither copied nor moved in the tests.
        EXPECT_TRUE(bus->ExportObject(
            kQlsComponentPath,
            [this](BusCall& call) {
                Call c{call.args.Member(), {}, {}};
                const std::string signature = call.args.Signature();
                const std::string tokenList = "a" ZR_QLS_JOIN_TOKEN;
                // Reading a message moves through it, so the signature is walked from the left and
                // each argument is read when its letter is reached.
                for (size_t i = 0; i < signature.size(); ++i) {
                    const char type = signature[i];
                    // Tested before the single letters, because the list's own signature contains
                    // an i that would otherwise be read as a separate number.
                    if (signature.compare(i, tokenList.size(), tokenList) == 0) {
                        if (call.args.EnterArray(ZR_QLS_JOIN_TOKEN)) {
                            while (call.args.More() && call.args.EnterStruct("xi")) {
                                const int64_t user = call.args.ReadInt64();
                                // The user id is read in a statement of its own: the order in
                                // which a call's arguments are evaluated is not fixed, and the id
                                // comes before the token in the message.
                                c.tokens.emplace_back(user, call.args.ReadInt32());
                                call.args.Exit();
                            }
                            call.args.Exit();
                        }
                        // Jumps to the list's last character; the loop's own step then moves past
                        // it.
                        i += tokenList.size() - 1;
                        continue;
                    }
                    if (type == 's') c.args.push_back(call.args.ReadString());
                    if (type == 'o') c.args.push_back(call.args.ReadObjectPath());
                    if (type == 'i') c.args.push_back(std::to_string(call.args.ReadInt32()));
                }
                calls.push_back(std::move(c));
                return true;
            },
            &error));
    }
    // Calls an event of the sink; the reply is counted (its error kept).
    void Send(const char* interface, const char* member, const std::function<void(BusMessage&)>& args = nullptr) {
        std::string error;
        ASSERT_TRUE(bus->Call(
            QlsSinkBusName(), kQlsSinkPath, interface, member, args,
            [this](BusMessage& reply) {
                ++replies;
                // A successful reply empties the text, so lastError speaks of the latest reply
                // alone.
                lastError = reply.IsError() ? reply.ErrorName() : std::string();
            },
            &error))
            << error;
    }
    // Returns the first call of that name, not the latest, or null. The pointer leads into calls
    // and is no longer valid once another call is recorded or the list is cleared.
    const Call* Find(const std::string& member) const {
        for (const Call& c : calls)
            if (c.member == member) return &c;
        return nullptr;
    }
    size_t Count(const std::string& member) const {
        size_t n = 0;
        for (const Call& c : calls) n += c.member == member;
        return n;
    }

    std::unique_ptr<BusConnection> bus;
    std::vector<Call> calls;
    int replies = 0;
    std::string lastError;
};

// ---- what the events carry ----------------------------------------------------------------------------------
void Result(BusMessage& m, bool success, const std::string& error = "") {
    m.OpenStruct("bs");
    m.AppendBool(success);
    m.AppendString(error);
    m.Close();
}

// Sixteen bytes with only the first one set, enough to tell one user's identifier from another's.
std::vector<uint8_t> Identifier(uint8_t first) {
    std::vector<uint8_t> id(16, 0);
    id[0] = first;
    return id;
}

// User i gets the name P and i, the id 40 + i and an identifier starting with i + 1. Two users are
// therefore P0 with 40 and P1 with 41, and the tests compute their expected values from this.
void GameArg(BusMessage& m, int32_t gameId, const std::string& room, int users) {
    // The signature fixes what has to follow: a number, a text, the array of users and a 64-bit
    // number, in this order. Each opened container is closed before the next sibling is added, the
    // innermost first.
    m.OpenStruct("isa" ZR_QLS_GAME_USER "x");
    m.AppendInt32(gameId);
    m.AppendString(room);
    m.OpenArray(ZR_QLS_GAME_USER);
    for (int i = 0; i < users; ++i) {
        m.OpenStruct("sxay");
        m.AppendString("P" + std::to_string(i));
        m.AppendInt64(40 + i);
        m.AppendBytes(Identifier(static_cast<uint8_t>(i + 1)));
        m.Close();
    }
    m.Close();
    m.AppendInt64(0);
    m.Close();
}

// An empty list still writes an empty array, which the signature of a zone demands.
void Settings(BusMessage& m, const std::vector<std::pair<std::string, std::string>>& settings) {
    m.OpenArray("{ss}");
    for (const auto& kv : settings) {
        m.OpenDictEntry("ss");
        m.AppendString(kv.first);
        m.AppendString(kv.second);
        m.Close();
    }
    m.Close();
}

// The values that differ between rooms. A zone text such as W.ZA.R1 carries the zone's id in the
// middle and the room's name at the end.
struct RoomArg {
    std::string name;
    std::string zoneText;
    std::string track;
};

void Rooms(BusMessage& m, const std::vector<RoomArg>& rooms) {
    m.OpenArray(ZR_QLS_ROOM);
    for (const RoomArg& r : rooms) {
        m.OpenStruct("xbssiiia{ss}");
        m.AppendInt64(1);
        m.AppendBool(true);
        m.AppendString(r.name);
        m.AppendString(r.zoneText);
        m.AppendInt32(0);
        m.AppendInt32(0);
        m.AppendInt32(0);
        // Numbers travel as texts here. The room list test expects them back as 2 and 4 players,
        // with stakes read as the bet and moneytype as the money type.
        Settings(m, {{"min_player", "2"}, {"max_player", "4"}, {"Track", r.track}, {"moneytype", "Fake"},
                     {"stakes", "10"}});
        m.Close();
    }
    m.Close();
}

// Each pair is a zone's name and its zone text: the name picks the group, and the text supplies
// the id that group receives.
void Zones(BusMessage& m, const std::vector<std::pair<std::string, std::string>>& zones) {
    m.OpenArray(ZR_QLS_ZONE);
    for (const auto& z : zones) {
        m.OpenStruct("xbssiia{ss}");
        m.AppendInt64(0);
        m.AppendBool(true);
        m.AppendString(z.first);
        m.AppendString(z.second);
        m.AppendInt32(0);
        m.AppendInt32(0);
        Settings(m, {});
        m.Close();
    }
    m.Close();
}

// The text 12 is what comes back as the player's rank when the user joins a room.
void UserArg(BusMessage& m, int64_t id, const std::string& name) {
    m.OpenStruct("xsssb");
    m.AppendInt64(id);
    m.AppendString(name);
    m.AppendString("12");
    m.AppendString("ready");
    m.AppendBool(true);
    m.Close();
}

// Holds both ends of the bus in one test: the server's side, served by its frames or by
// UpdateQlsComponent, and the scripted component, served by hand. Neither end moves unless it is
// called, so a test waits through Pump, Serve or Event and not by sleeping.
class QlsComponentTest : public ServerFixture {
protected:
    void SetUp() override {
        ResetQlsServerState();
        ResetQlsState(false);
        // Stops here when the daemon did not start. TearDown still runs after a failed SetUp, so
        // what it undoes must not depend on the steps below having happened.
        ASSERT_FALSE(bus.Address().empty());
        // The bus address, both settings and the owner of the name have to be in place before
        // Start, since starting the server is what connects the component path.
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
        ConfigStore().Set(u"QLS_Component", FromUtf8(kComponentName));
        ConfigStore().Set(u"QLS_ComponentBus", u"user");
        component = std::make_unique<ScriptedComponent>(bus.Address(), true);
        ASSERT_TRUE(component->bus);
        // The program's link: the server's start connects the component path.
        SetServerServiceLink(std::make_shared<QlsServerLink>());
        Start();
        ASSERT_TRUE(QlsComponentConnected());
        EXPECT_TRUE(log.Contains("QLS component: the sink is served at /QlsEventSink"));
        // The server's frames serve the bus: the component is advised of the sink.
        ASSERT_TRUE(Pump([&] {
            component->bus->Process();
            component->bus->Wait(2000);
            return component->Find("Advise") != nullptr;
        }));
        EXPECT_EQ(component->Find("Advise")->args, std::vector<std::string>{kQlsSinkPath});
    }
    void TearDown() override {
        // The component path is stopped first, while its settings, the state and the bus address
        // it was started with are still there.
        StopQlsComponent();
        ShutdownQlsClients();
        ResetQlsServerState();
        ResetQlsState(false);
        ConfigStore().Remove(u"QLS_Component");
        ConfigStore().Remove(u"QLS_ComponentBus");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // Sends an event and serves both ends until its reply (and the calls it made) arrived.
    void Event(ScriptedComponent& from, const char* interface, const char* member,
               const std::function<void(BusMessage&)>& args = nullptr) {
        // The reply count runs on through the test, so the wait is for a value above this one and
        // not for a fixed number.
        const int before = from.replies;
        from.Send(interface, member, args);
        ASSERT_TRUE(Serve(from, [&] { return from.replies > before; })) << member << " got no reply";
        // The calls the event made are answered too.
        Serve(*component, [] { return false; }, 20);
    }
    // Serves the given connection, the fixture's component and the program's end in each round,
    // until done holds or the rounds are used up. A done that is always false turns it into a
    // plain run of that many rounds, which is how Event lets follow-up calls through; its false
    // result then means nothing.
    bool Serve(ScriptedComponent& c, const std::function<bool()>& done, int rounds = 4000) {
        for (int i = 0; i < rounds; ++i) {
            c.bus->Process();
            component->bus->Process();
            UpdateQlsComponent();
            if (done()) return true;
            c.bus->Wait(1000);
        }
        // Looks once more after the last wait, so the result reflects the state on return.
        return done();
    }
    void Game(const char* member, int32_t gameId, const std::string& room, int users) {
        Event(*component, kQlsGameEventsInterface, member, [&](BusMessage& m) { GameArg(m, gameId, room, users); });
    }
    // Zone A's id becomes "ZA"; a room of the track in it.
    void ListRoom(const std::string& zoneText, const std::string& track) {
        // The zone update has to come first: it gives group 2 the id ZA, and a room is placed by
        // finding the group whose id its zone text names. A room listed before that would match no
        // group.
        Event(*component, kQlsLobbyEventsInterface, "ZoneUpdate", [](BusMessage& m) { Zones(m, {{"Zone A", "W.ZA"}}); });
        Event(*component, kQlsLobbyEventsInterface, "RoomList",
              [&](BusMessage& m) { Rooms(m, {{"Room " + zoneText, zoneText, track}}); });
    }

    PrivateBus bus;
    std::unique_ptr<ScriptedComponent> component;
};

// A successful Connected sets the login state and makes the sink ask for the zones under W; a
// failed one logs the code it carries and takes the login state back to 0.
TEST_F(QlsComponentTest, TheServerConnectsAndAsksForTheZones) {
    Event(*component, kQlsLobbyEventsInterface, "Connected", [](BusMessage& m) { Result(m, true); });
    EXPECT_EQ(component->lastError, "");
    EXPECT_TRUE(log.Contains("Connected to QLS"));
    EXPECT_EQ(GetQlsState().loginState, 1);
    ASSERT_TRUE(Serve(*component, [&] { return component->Find("ListZones") != nullptr; }));
    EXPECT_EQ(component->Find("ListZones")->args, std::vector<std::string>{"W"});

    Event(*component, kQlsLobbyEventsInterface, "Connected", [](BusMessage& m) { Result(m, false, "C_4"); });
    EXPECT_TRUE(log.Contains("Failed to connect to QLS. Reason: C_4"));
    EXPECT_EQ(GetQlsState().loginState, 0);
}

TEST_F(QlsComponentTest, ARoomListThenACreatedGameWaitsOnTheServerUntilItsStartFails) {
    ListRoom("W.ZA.R1", "Demo");
    // The whole zone text is the room's id, its last part becomes the name, and the name sent by
    // the component ends up in thirdText.
    const QlsRoom& room = FindQlsRoom(GetQlsState(), u"W.ZA.R1");
    ASSERT_EQ(room.kind, 2) << "the room went to the group whose id its zone text names";
    EXPECT_EQ(room.name, u"R1");
    EXPECT_EQ(room.thirdText, u"Room W.ZA.R1");
    EXPECT_EQ(room.track, u"Demo");
    EXPECT_EQ(room.minPlayers, 2);
    EXPECT_EQ(room.maxPlayers, 4);
    EXPECT_EQ(room.bet, u"10");
    EXPECT_EQ(room.moneyType, u"Fake");

    Game("CreateGame", 5, "W.ZA.R1", 2);
    EXPECT_TRUE(log.Contains("Creating game on server"));
    EXPECT_TRUE(log.Contains("Creating game Scripts\\Demo\\MP_0.zrScript"));
    // The order leaves a game waiting on the server; it has not started yet, which is why it is
    // counted as pending.
    EXPECT_TRUE(server->HasServiceGame(5));
    EXPECT_EQ(server->PendingGameCount(), 1u);
    EXPECT_TRUE(log.Contains("Confirming game creation"));
    ASSERT_TRUE(Serve(*component, [&] { return component->Find("ConfirmCreateGame") != nullptr; }));
    EXPECT_EQ(component->Find("ConfirmCreateGame")->args,
              (std::vector<std::string>{"W.ZA.R1", "5", "2", "0", "localhost:1055"}));
    std::vector<PendingPlayer> players;
    // The entries are copied out, so the checks below work on values of their own after the
    // callback has returned.
    server->WithPendingGames([&](auto& games) {
        for (const PendingPlayer& p : games[0]->players) players.push_back(p);
    });
    ASSERT_EQ(players.size(), 2u);
    const auto& tokens = component->Find("ConfirmCreateGame")->tokens;
    ASSERT_EQ(tokens.size(), 2u);
    // Follows each user from the order to the server: the position becomes the slot, and the user
    // id, the identifier and the token stay together. For i = 1 that is slot 1, user 41,
    // identifier 2 and the second token of the confirmation.
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(players[i].entry.slot, i);
        EXPECT_EQ(players[i].entry.userId, 40 + i);
        EXPECT_EQ(players[i].entry.values[0], i + 1) << "the 16-byte identifier rides along";
        EXPECT_EQ(tokens[i].first, 40 + i);
        EXPECT_EQ(players[i].entry.joinToken, tokens[i].second) << "the component hands on the server's token";
    }

    Game("StartFailed", 5, "W.ZA.R1", 2);
    EXPECT_TRUE(log.Contains("Failed starting game"));
    EXPECT_TRUE(log.Contains("Terminating game for: Received QLS cancel message"));
    EXPECT_EQ(server->PendingGameCount(), 0u);
}

TEST_F(QlsComponentTest, TheStartOfACreatedGameReachesTheServer) {
    ListRoom("W.ZA.R1", "Demo");
    Game("CreateGame", 6, "W.ZA.R1", 2);
    Game("StartGame", 6, "W.ZA.R1", 2);
    EXPECT_TRUE(log.Contains("Starting game"));
    bool started = false;
    // A started game is still listed among the pending ones, with its flag set. The list is tested
    // for being empty before its first entry is read.
    server->WithPendingGames([&](auto& games) { started = !games.empty() && games[0]->started; });
    EXPECT_TRUE(started);
}

// Each player of a game the component creates gets a join token of its own from the server, which
// the component hands on to that player alone: a join naming the game with 0, or with another
// game's token, finds no place (and hears that its ticket opens none); the player's own token binds its place; the start keeps the
// players it names by their tokens; the player's side takes its token from GameCreated and passes
// over a game that comes without one.
TEST_F(QlsComponentTest, EachPlayerJoinsACreatedGameOnlyWithTheTokenItsCreationGaveIt) {
    ListRoom("W.ZA.R1", "Demo");
    Game("CreateGame", 9, "W.ZA.R1", 2);
    Game("CreateGame", 10, "W.ZA.R1", 2);
    // Both confirmations have to be in before the tokens are collected. They are stored in call
    // order, so 0 and 1 belong to game 9, and 2 and 3 to game 10.
    ASSERT_TRUE(Serve(*component, [&] { return component->Count("ConfirmCreateGame") == 2; }));
    std::vector<int32_t> tokens;
    for (const auto& call : component->calls)
        if (call.member == "ConfirmCreateGame")
            for (const auto& t : call.tokens) tokens.push_back(t.second);
    ASSERT_EQ(tokens.size(), 4u);
    for (size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_GT(tokens[i], 0) << "token " << i;
        // Compares each token with the ones before it, six pairs for four tokens, so a repeat is
        // found within a game and between the two games.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(tokens[i], tokens[j]) << "tokens " << j << " and " << i;
    }
    ServerPeer& zero = Connect();
    ServerPeer& other = Connect();
    ServerPeer& first = Connect();
    zero.Join(9, 0);
    // Token 2 is valid, but for game 10; the refusal shows that a token is bound to its game and
    // not merely known to the server.
    other.Join(9, tokens[2]);
    first.Join(9, tokens[0]);
    ASSERT_TRUE(Pump([&] { return !first.Of(msg::zrConfirmMessage).empty(); }));
    // The good join is already confirmed at this point. A few more frames let the answers to the
    // other two go out before each peer reads what it was sent.
    for (int i = 0; i < 5; ++i)
        server->Update(0.05f);
    for (auto& peer : peers)
        peer->Read();
    {
        SCOPED_TRACE("a join naming the game with 0 finds no place");
        zero.ExpectRefusedOnly(JoinRefusal::kBadToken);
    }
    {
        SCOPED_TRACE("another game's token finds no place");
        other.ExpectRefusedOnly(JoinRefusal::kBadToken);
    }
    // The start names only the first user: the second leaves the game.
    Game("StartGame", 9, "W.ZA.R1", 1);
    std::vector<WString> names;
    // Two games are pending here, so the right one is picked by its id and not by its place in the
    // list.
    server->WithPendingGames([&](auto& games) {
        for (const auto& g : games)
            if (g->gameId == 9)
                for (const PendingPlayer& p : g->players) names.push_back(p.entry.name);
    });
    EXPECT_EQ(names, std::vector<WString>{u"P0"});

    // The player's side.
    auto created = [&](int32_t token) {
        Event(*component, kQlsGameEventsInterface, "GameCreated", [&](BusMessage& m) {
            m.OpenStruct("iisi");
            m.AppendInt32(9);
            m.AppendInt32(30);
            m.AppendString("127.0.0.1:1055");
            m.AppendInt32(token);
            m.Close();
        });
    };
    created(0);
    EXPECT_TRUE(log.Contains("QLS component: game 9 came without a join token; it is passed over"));
    EXPECT_EQ(GetQlsState().gameId, 0);
    // Token 1 belongs to P1 and is simply a valid non-zero value here: the player's side stores
    // what it is given, and the port comes from the text after the colon.
    created(tokens[1]);
    EXPECT_EQ(GetQlsState().gameId, 9);
    EXPECT_EQ(GetQlsState().joinToken, tokens[1]);
    EXPECT_EQ(GetQlsState().gameServerPort, 1055);
}

// Join tokens come from the system's random source; when it fails (or gives only zeros) again and
// again, the order is not made, the failure is logged, the component hears at once that the game
// is cancelled and why (its players are told, not left waiting), and the server goes on (no endless
// retry).
ssize_t FailingRandom(void*, size_t) {
    // The error number is set because the log is expected to carry its text, Input/output error.
    errno = EIO;
    return -1;
}
ssize_t ZeroRandom(void* buffer, size_t length) {
    // Reports full success, so the failure can be noticed only by looking at the value: 0 means no
    // token and must not be handed out.
    std::memset(buffer, 0, length);
    return static_cast<ssize_t>(length);
}

TEST_F(QlsComponentTest, AFailingRandomSourceOrdersNoGameAndSaysWhy) {
    struct Case {
        const char* what;
        QlsRandomSource source;
        const char* logged;
    };
    const Case cases[] = {
        {"a source that fails", FailingRandom, "Input/output error"},
        {"a source of zeros", ZeroRandom, "only zeros"},
    };
    ListRoom("W.ZA.R1", "Demo");
    // Each case orders a game id of its own, so the checks on the server cannot be met by what an
    // earlier case did.
    int32_t gameId = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The messages of both cases overlap, so the log is emptied to keep one case's lines from
        // satisfying the next.
        log.Clear();
        SetQlsJoinTokenRandomSource(c.source);
        Game("CreateGame", gameId, "W.ZA.R1", 2);
        // The system's source is put back straight after the order, ahead of the checks: a failing
        // ASSERT leaves the test and would otherwise carry the broken source into later ones.
        SetQlsJoinTokenRandomSource(nullptr);
        EXPECT_TRUE(log.Contains("random source gave no join token"));
        EXPECT_TRUE(log.Contains(c.logged));
        EXPECT_TRUE(log.Contains("gives player"));  // the order is refused for its token of 0
        EXPECT_FALSE(server->HasServiceGame(gameId));
        EXPECT_EQ(server->PendingGameCount(), 0u);
        ASSERT_TRUE(Serve(*component, [&] { return component->Count("CancelCreateGame") == 1; }));
        const ScriptedComponent::Call* cancel = component->Find("CancelCreateGame");
        ASSERT_EQ(cancel->args.size(), 3u);
        EXPECT_EQ(cancel->args[0], "W.ZA.R1");
        EXPECT_EQ(cancel->args[1], std::to_string(gameId));
        EXPECT_NE(cancel->args[2].find("gives player P0 no join token"), std::string::npos) << cancel->args[2];
        EXPECT_EQ(component->Count("ConfirmCreateGame"), 0u);
        // The count of one cancellation and the search for the first call both rely on an empty
        // list at the start of the next case.
        component->calls.clear();
        ++gameId;
    }
    // The system's source back, the same game is ordered with tokens.
    Game("CreateGame", gameId, "W.ZA.R1", 2);
    EXPECT_TRUE(server->HasServiceGame(gameId));
    ASSERT_TRUE(Serve(*component, [&] { return component->Find("ConfirmCreateGame") != nullptr; }));
    for (const auto& t : component->Find("ConfirmCreateGame")->tokens)
        EXPECT_GT(t.second, 0);
}

// Each order is refused as a whole: nothing is pending, no confirmation is logged, and the
// component gets one CancelCreateGame whose reason holds the same text as the log. Eight players
// are the most a game takes, so nine is the first count too many.
TEST_F(QlsComponentTest, UnsoundOrdersAreRefusedAndLogged) {
    struct Case {
        const char* what;
        std::string room;
        std::string track;
        int users;
        const char* logged;
    };
    const Case cases[] = {
        {"a track outside Scripts", "W.ZA.R2", "..\\x", 2, "is not a valid script"},
        {"a track of two components", "W.ZA.R3", "a\\b", 2, "is not a valid script"},
        {"a track without MP_0", "W.ZA.R4", "Nowhere", 2, "Scripts\\Nowhere\\MP_0.zrScript is not a valid script"},
        {"no users", "W.ZA.R1", "Demo", 0, "lists no players"},
        {"nine users", "W.ZA.R1", "Demo", 9, "lists more than 8 players"},
        {"an unlisted room", "W.ZA.R9", "", 2, "is not a valid script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        component->calls.clear();
        // An empty track means the room is not listed at all, so the order names a room the state
        // does not know and no script path can be made from it.
        if (!c.track.empty()) ListRoom(c.room, c.track);
        // The id 7 is used again in each case; a refused order does not keep it, or the later
        // cases would be turned down as already ordered.
        Game("CreateGame", 7, c.room, c.users);
        EXPECT_TRUE(log.Contains(c.logged));
        EXPECT_EQ(server->PendingGameCount(), 0u);
        EXPECT_FALSE(log.Contains("Confirming game creation"));
        // The component hears that the order is cancelled, and why.
        ASSERT_TRUE(Serve(*component, [&] { return component->Count("CancelCreateGame") == 1; }));
        const std::vector<std::string>& cancel = component->Find("CancelCreateGame")->args;
        ASSERT_EQ(cancel.size(), 3u);
        EXPECT_EQ(cancel[0], c.room);
        EXPECT_EQ(cancel[1], "7");
        EXPECT_NE(cancel[2].find(c.logged), std::string::npos) << cancel[2];
    }
    // A game id already pending.
    ListRoom("W.ZA.R1", "Demo");
    // The first order stands and the second, though it lists other players, is refused for the id
    // alone, so the count stays at one.
    Game("CreateGame", 8, "W.ZA.R1", 2);
    log.Clear();
    Game("CreateGame", 8, "W.ZA.R1", 3);
    EXPECT_TRUE(log.Contains("game 8 is already ordered"));
    EXPECT_EQ(server->PendingGameCount(), 1u);
}

TEST_F(QlsComponentTest, CallsFromAnotherConnectionOrWithOtherArgumentsAreRefused) {
    // On the same bus but without the component's name. Its calls arrive and are answered with an
    // error, so the refusal rests on who is calling and not on a missing connection.
    ScriptedComponent stranger(bus.Address(), false);
    ASSERT_TRUE(stranger.bus);
    Event(stranger, kQlsLobbyEventsInterface, "Connected", [](BusMessage& m) { Result(m, true); });
    EXPECT_EQ(stranger.lastError, kQlsSinkRefusedError);
    EXPECT_FALSE(log.Contains("Connected to QLS"));
    EXPECT_EQ(GetQlsState().loginState, 0);
    Event(stranger, kQlsGameEventsInterface, "StartFailed", [](BusMessage& m) { GameArg(m, 1, "x", 1); });
    EXPECT_EQ(stranger.lastError, kQlsSinkRefusedError);
    EXPECT_FALSE(log.Contains("Failed starting game"));

    // The component itself, with arguments of another shape.
    Event(*component, kQlsLobbyEventsInterface, "Connected", [](BusMessage& m) { m.AppendBool(true); });
    EXPECT_EQ(component->lastError, kQlsSinkArgumentsError);
    EXPECT_EQ(GetQlsState().loginState, 0);
    // A 16-byte identifier of another length: nothing is ordered.
    ListRoom("W.ZA.R1", "Demo");
    Event(*component, kQlsGameEventsInterface, "CreateGame", [](BusMessage& m) {
        m.OpenStruct("isa" ZR_QLS_GAME_USER "x");
        m.AppendInt32(9);
        m.AppendString("W.ZA.R1");
        m.OpenArray(ZR_QLS_GAME_USER);
        m.OpenStruct("sxay");
        m.AppendString("P");
        m.AppendInt64(1);
        // The signature allows a byte array of any length, so these three bytes pass as well
        // formed. The length of 16 has to be checked by the sink, which refuses the whole order.
        m.AppendBytes({1, 2, 3});
        m.Close();
        m.Close();
        m.AppendInt64(0);
        m.Close();
    });
    EXPECT_EQ(component->lastError, kQlsSinkArgumentsError);
    EXPECT_EQ(server->PendingGameCount(), 0u);
}

// The two event names are run through the same steps from a reset state, and the resulting ids are
// compared. The zone is named in lower case to show that zones match without regard to case, and
// the room in zone QQ is logged and left out because no group has that id.
TEST_F(QlsComponentTest, RoomsListedDoesWhatRoomListDoes) {
    const std::vector<RoomArg> rooms = {{"One", "W.ZA.R1", "Demo"}, {"Two", "W.ZA.R2", "Demo"}, {"Lost", "W.QQ.R3", "Demo"}};
    std::vector<std::vector<WString>> ids;
    for (const char* member : {"RoomList", "RoomsListed"}) {
        ResetQlsState(false);
        log.Clear();
        Event(*component, kQlsLobbyEventsInterface, "ZonesListed", [](BusMessage& m) { Zones(m, {{"zone a", "W.ZA"}}); });
        Event(*component, kQlsLobbyEventsInterface, member, [&](BusMessage& m) { Rooms(m, rooms); });
        std::vector<WString> listed;
        for (const QlsRoom& r : GetQlsState().groups[2].rooms) listed.push_back(r.id);
        ids.push_back(listed);
        EXPECT_TRUE(log.Contains("Room Lost @ W.QQ.R3 could not be matched")) << member;
    }
    // The first list is checked against fixed ids before the two are compared, since two empty
    // lists would also be equal.
    EXPECT_EQ(ids[0], (std::vector<WString>{u"W.ZA.R1", u"W.ZA.R2"}));
    EXPECT_EQ(ids[0], ids[1]);
}

// A zone update is answered with RefreshZone, or with a keep-alive in its place when one is due.
// The count goes 1, stays 1 on the update that finds the flag set, and goes to 2 on the next,
// because reading the flag clears it.
TEST_F(QlsComponentTest, TheZoneUpdateSendsTheKeepAliveWhenItIsDue) {
    Event(*component, kQlsLobbyEventsInterface, "ZoneUpdate", [](BusMessage& m) { Zones(m, {{"Zone B", "W"}}); });
    EXPECT_EQ(GetQlsState().groups[3].id, u"") << "a zone id under 2 characters reads as empty";
    EXPECT_EQ(component->Count("RefreshZone"), 1u);
    EXPECT_EQ(component->Count("ListZones"), 1u);
    SetQlsKeepAliveDue();
    Event(*component, kQlsLobbyEventsInterface, "ZoneUpdate", [](BusMessage& m) { Zones(m, {{"Zone B", "W.ZB"}}); });
    EXPECT_EQ(GetQlsState().groups[3].id, u"ZB");
    EXPECT_TRUE(log.Contains("Sending KeepAlive to QLS"));
    EXPECT_EQ(component->Count("RefreshZone"), 1u) << "the keep-alive took the refresh's place";
    Event(*component, kQlsLobbyEventsInterface, "ZoneUpdate", [](BusMessage& m) { Zones(m, {{"Zone B", "W.ZB"}}); });
    EXPECT_EQ(component->Count("RefreshZone"), 2u) << "the flag was cleared when read";
}

// Joined users are remembered by id, since the results carry ids and no names. Ann joins as 77 and
// is named in the results; 99 never joined, so its entry is kept with an empty name.
TEST_F(QlsComponentTest, UsersJoinAndLeaveRoomsAndNameTheResults) {
    QlsState& s = GetQlsState();
    s.isServer = 0;
    ListRoom("W.ZA.R1", "Demo");
    Event(*component, kQlsLobbyEventsInterface, "UserJoined", [](BusMessage& m) {
        m.AppendString("W.ZA.R1");
        UserArg(m, 77, "Ann");
    });
    Event(*component, kQlsLobbyEventsInterface, "UserJoined", [](BusMessage& m) {
        m.AppendString("W.ZA.R1");
        UserArg(m, 5, "Me");
    });
    ASSERT_EQ(FindQlsRoom(s, u"W.ZA.R1").players.size(), 2u);
    EXPECT_EQ(FindQlsRoom(s, u"W.ZA.R1").players[0].rank, u"12");

    Event(*component, kQlsGameEventsInterface, "Results", [](BusMessage& m) {
        m.OpenStruct("ia" ZR_QLS_RESULT_ENTRY);
        m.AppendInt32(30);
        m.OpenArray(ZR_QLS_RESULT_ENTRY);
        // The first id is known and the second is not, which puts both outcomes into one reply.
        for (int64_t id : {77, 99}) {
            m.OpenStruct("xayisi");
            m.AppendInt64(id);
            m.AppendBytes(Identifier(1));
            m.AppendInt32(id == 77 ? 1 : 2);
            m.AppendString("1:05.00");
            m.AppendInt32(20);
            m.Close();
        }
        m.Close();
        m.Close();
    });
    EXPECT_TRUE(log.Contains("Receiving game result notify for 2 players"));
    ASSERT_EQ(s.results.size(), 2u);
    EXPECT_EQ(s.results[0].name, u"Ann");
    EXPECT_EQ(s.results[1].name, u"") << "a user that never joined has no name";
    // The number is taken as sent. The XML reply in the client's tests differs: there a
    // RevengeTime of 30 gives a countdown of 29.
    EXPECT_EQ(s.countdown, 30);

    // The player's own session leaves: the room is left locally first.
    s.account.sessionId = 5;
    s.currentGroup = 2;
    s.currentRoomId = u"W.ZA.R1";
    s.chatLines.push_back(u"hello");
    Event(*component, kQlsLobbyEventsInterface, "UserLeft", [](BusMessage& m) {
        m.AppendString("W.ZA.R1");
        m.AppendInt64(5);
    });
    EXPECT_TRUE(log.Contains("User is leaving room"));
    EXPECT_TRUE(s.currentRoomId.empty());
    EXPECT_TRUE(s.chatLines.empty());
    ASSERT_EQ(FindQlsRoom(s, u"W.ZA.R1").players.size(), 1u);
    EXPECT_EQ(FindQlsRoom(s, u"W.ZA.R1").players[0].name, u"Ann");

    // A room removed that no group lists changes nothing; a listed one goes.
    const size_t rooms = s.groups[2].rooms.size();
    Event(*component, kQlsLobbyEventsInterface, "RoomRemoved", [](BusMessage& m) { m.AppendString("W.ZA.R77"); });
    EXPECT_EQ(s.groups[2].rooms.size(), rooms);
    // Lower case on purpose: the room is found without regard to case, while the unknown id before
    // it left the count alone.
    Event(*component, kQlsLobbyEventsInterface, "RoomRemoved", [](BusMessage& m) { m.AppendString("w.za.r1"); });
    EXPECT_EQ(s.groups[2].rooms.size(), rooms - 1);

    // The users empty with the state.
    EXPECT_FALSE(s.componentUsers.empty());
    ResetQlsState(true);
    EXPECT_TRUE(GetQlsState().componentUsers.empty());
}

// Type 1 goes to the real money; types 2 and 0 go to the training money. Amounts come as texts: a
// fraction is cut off, so 12.75 gives 12, values outside the int32 range stop at its ends, and a
// text that is no number leaves 0.
TEST_F(QlsComponentTest, AccountUpdatesSaturate) {
    struct Case {
        int32_t type;
        const char* amount;
        int32_t real;
        int32_t training;
    };
    const Case cases[] = {
        {1, "250", 250, 0},         {2, "12.75", 0, 12},          {1, "99999999999", INT32_MAX, 0},
        {0, "-99999999999", 0, INT32_MIN}, {1, "ten", 0, 0},      {1, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        // Both balances start from 0 in each case, so the one the type does not name can be
        // checked as untouched.
        GetQlsState().account.realMoney = 0;
        GetQlsState().account.trainingMoney = 0;
        Event(*component, kQlsLobbyEventsInterface, "AccountUpdate", [&](BusMessage& m) {
            m.OpenStruct("is");
            m.AppendInt32(c.type);
            m.AppendString(c.amount);
            m.Close();
        });
        EXPECT_EQ(GetQlsState().account.realMoney, c.real);
        EXPECT_EQ(GetQlsState().account.trainingMoney, c.training);
    }
    EXPECT_TRUE(log.Contains("Updating account"));
}

}  // namespace
}  // namespace zr::test
