// The multiplayer lobby: its records byte for byte, host and player lobbies on loopback (in one
// process, pumped until the event each step waits for), peers that act for others or send what the
// lobby does not take, the host lists and the master server's replies, and CONNECT's argument.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "app/net_message_table.h"
#include "core/base/byte_order.h"
#include "core/base/text_tree.h"
#include "frontend/lobby/lobby_menus.h"
#include "frontend/lobby/lobby_records.h"
#include "frontend/lobby/mp_lobby.h"
#include "net/allow_list.h"
#include "net/client_socket.h"
#include "net/endpoints.h"
#include "net/frame.h"
#include "net/net_messages.h"
#include "net/server_socket.h"
#include "net/sockets.h"
#include "tests/net/net_fixtures.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// Gives a player record as it goes over the wire, with the setup left as a fresh record has it.
// Tests damage these bytes at known offsets or put them in frames, so that values a lobby would
// not itself send can still reach one.
std::vector<uint8_t> PlayerBytes(int32_t id, WStringView name, WStringView car, int32_t state) {
    zrPlayerMessage p;
    p.playerId = id;
    SetLobbyText(p.playerName, name);
    SetLobbyText(p.carName, car);
    p.state = state;
    // Encode writes through a bare pointer, so the buffer has its full wire size beforehand.
    std::vector<uint8_t> b(zrPlayerMessage::kWireSize);
    p.Encode(b.data());
    return b;
}

// ---- records ---------------------------------------------------------------------------------------

TEST(LobbyRecordsTest, HostRecordKeepsItsFieldsAtTheirOffsetsAndReadsBackByteForByte) {
    zrHostMessage h;
    // 80 characters are more than the field's 64 two-byte units, so the name has to be cut.
    SetLobbyText(h.gameName, WString(80, u'g'));
    h.internetGame = 1;
    ParseDottedAddress(u"10.1.2.3", &h.connectAddress);
    h.connectPort = 1055;
    h.gameId = 7;
    h.trackIndex = 1;
    h.raceIndex = 2;
    h.carRestriction = 2;
    SetLobbyText(h.carName, u"Swift");
    h.setup = CarSetup(true);
    h.setup.skin = 5;
    h.start = 1;
    uint8_t bytes[zrHostMessage::kWireSize];
    h.Encode(bytes);
    // At two bytes a unit the last kept character is at byte 124 and the terminator at 126, which
    // puts the next field at 128.
    EXPECT_EQ(GetU16(bytes + 2 * 62), u'g');
    EXPECT_EQ(GetU16(bytes + 2 * 63), 0);  // 63 characters and the terminator
    EXPECT_EQ(bytes[128], 1);
    EXPECT_EQ(bytes[132], 10);  // network order
    EXPECT_EQ(bytes[135], 3);
    EXPECT_EQ(GetI32(bytes + 136), 1055);
    EXPECT_EQ(GetI32(bytes + 140), 7);
    EXPECT_EQ(GetI32(bytes + 144), 1);
    EXPECT_EQ(GetI32(bytes + 148), 2);
    EXPECT_EQ(GetI32(bytes + 152), 2);
    // The car name has 64 units as well: 156 + 128 = 284, where the setup begins.
    EXPECT_EQ(GetU16(bytes + 156), u'S');
    EXPECT_EQ(GetI32(bytes + 284), 5);  // the setup's skin
    EXPECT_EQ(bytes[400], 1);
    zrHostMessage back;
    zrHostMessage::Decode(bytes, &back);
    // Comparing a second encoding covers fields that have no check of their own here. Neither
    // array is initialised, so equality also needs Encode to write every byte, any gaps between
    // fields included.
    uint8_t again[zrHostMessage::kWireSize];
    back.Encode(again);
    EXPECT_EQ(0, std::memcmp(bytes, again, sizeof bytes));
}

// The offsets follow from the field sizes: the id at 0, the name at 4, the car name at 4 + 128 =
// 132, the setup at 132 + 128 = 260 and the state at 376. The raw peer tests read and patch
// records at these same places, so a moved field breaks them too.
TEST(LobbyRecordsTest, PlayerRecordKeepsItsFieldsAtTheirOffsetsAndReadsBackByteForByte) {
    std::vector<uint8_t> bytes = PlayerBytes(42, u"Joe", u"Hauler", 2);
    EXPECT_EQ(GetI32(bytes.data()), 42);
    EXPECT_EQ(GetU16(bytes.data() + 4), u'J');
    EXPECT_EQ(GetU16(bytes.data() + 132), u'H');
    EXPECT_EQ(GetI32(bytes.data() + 376), 2);
    zrPlayerMessage back;
    zrPlayerMessage::Decode(bytes.data(), &back);
    std::vector<uint8_t> again(zrPlayerMessage::kWireSize);
    back.Encode(again.data());
    EXPECT_EQ(bytes, again);
}

// Decode does the mending itself, so whoever reads a record gets values within range without
// checking again. Each case damages one valid record through raw offsets, since Encode and
// SetLobbyText would not let such values out.
TEST(LobbyRecordsTest, WhatAPeerMayNotSayIsMended) {
    struct Case {
        const char* what;
        std::function<void(uint8_t*)> damage;
        std::function<void(const zrPlayerMessage&)> check;
    };
    // The offsets are the player record's: the name at 4, the setup at 260, the state at 376. The
    // control character case overwrites the three units of "Joe" with 0x07, A and 0x1B, so just
    // "A" is left; the name case fills all 64 units and leaves no terminator, so 63 characters are
    // kept.
    const std::vector<Case> cases = {
        {"a name that fills its field", [](uint8_t* b) { for (int i = 0; i < 64; ++i) PutU16(b + 4 + 2 * i, u'n'); },
         [](const zrPlayerMessage& p) { EXPECT_EQ(GetLobbyText(p.playerName).size(), 63u); }},
        {"control characters", [](uint8_t* b) { PutU16(b + 4, 0x07); PutU16(b + 6, u'A'); PutU16(b + 8, 0x1B); },
         [](const zrPlayerMessage& p) { EXPECT_EQ(GetLobbyText(p.playerName), u"A"); }},
        {"a state of 7", [](uint8_t* b) { PutI32(b + 376, 7); }, [](const zrPlayerMessage& p) { EXPECT_EQ(p.state, 0); }},
        {"a state of -1", [](uint8_t* b) { PutI32(b + 376, -1); }, [](const zrPlayerMessage& p) { EXPECT_EQ(p.state, 0); }},
        {"a setup that is not finite", [](uint8_t* b) { PutF32(b + 260 + 100, std::numeric_limits<float>::infinity()); },
         [](const zrPlayerMessage& p) {
             // The infinity sits at byte 360, 100 bytes into the setup. Afterwards the whole setup
             // has to be finite, with the condition at 1.0.
             EXPECT_TRUE(p.setup.IsFinite());
             EXPECT_EQ(p.setup.condition, 1.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The undamaged record has state 1, so a 0 found after decoding cannot come from the
        // original bytes.
        std::vector<uint8_t> bytes = PlayerBytes(1, u"Joe", u"Swift", 1);
        c.damage(bytes.data());
        zrPlayerMessage p;
        zrPlayerMessage::Decode(bytes.data(), &p);
        c.check(p);
    }
    zrHostMessage h;
    uint8_t bytes[zrHostMessage::kWireSize];
    h.Encode(bytes);
    // A car rule of 9 falls back to 0, no rule, while a start byte of 200 becomes 1: start is read
    // as a flag, so a nonzero byte keeps its meaning.
    PutI32(bytes + 152, 9);
    bytes[400] = 200;
    zrHostMessage back;
    zrHostMessage::Decode(bytes, &back);
    EXPECT_EQ(back.carRestriction, 0);
    EXPECT_EQ(back.start, 1);
}

TEST(LobbyRecordsTest, TheLobbyTableTakesTheGamesMessagesAndListsItsOwnSizes) {
    // Needed before the lookups below: the last of them finds one of the game's own messages in
    // the lobby's table.
    ListNetMessages();
    NetAllowList& table = LobbyAllowList();
    const NetMessageRule* up = table.Find(NetDirection::kToServer, msg::zrChatMessage);
    ASSERT_NE(up, nullptr);
    // A line to the host is at most 64 two-byte units, 128 bytes. 130 is one unit too many, and 3
    // is not a whole number of units.
    EXPECT_TRUE(up->AllowsSize(128));
    EXPECT_FALSE(up->AllowsSize(130));
    EXPECT_FALSE(up->AllowsSize(3));
    const NetMessageRule* down = table.Find(NetDirection::kToClient, msg::zrChatMessage);
    ASSERT_NE(down, nullptr);
    // Lines from the host carry the speaker's name in front: 63 characters of name, 2 for the
    // colon and space and 64 of line make 129 units, 258 bytes.
    EXPECT_TRUE(down->AllowsSize(258));
    EXPECT_FALSE(down->AllowsSize(260));
    // Host records go from the host to the players, so the table has no rule for one on its way to
    // the host.
    EXPECT_EQ(table.Find(NetDirection::kToServer, msg::zrHostMessage), nullptr);
    EXPECT_NE(table.Find(NetDirection::kToClient, msg::zrBogusMessage), nullptr) << "the game's own";
}

// Without a colon the port comes from the LobbyPort setting. With one, the text behind it has to
// be a number that fits, or the port is 0: "abc", nothing at all and 99999999999 (beyond 32 bits)
// end the same way, and the host part is kept.
TEST(ConnectCommandTest, SplitsHostAndPort) {
    ConfigStore().Set(u"LobbyPort", u"34635");
    struct Case {
        const char16_t* argument;
        const char16_t* host;
        int32_t port;
    } cases[] = {
        {u"example.org", u"example.org", 34635},
        {u"10.0.0.2:1055", u"10.0.0.2", 1055},
        {u":1055", u"", 1055},
        {u"host:abc", u"host", 0},
        {u"host:", u"host", 0},
        {u"host:99999999999", u"host", 0},
    };
    for (const Case& c : cases) {
        WString host;
        // Starts at a value no case expects, so a port that Split leaves unset shows as a failure.
        int32_t port = -1;
        ConnectCommand::Split(c.argument, &host, &port);
        EXPECT_EQ(host, c.host) << ToUtf8(c.argument);
        EXPECT_EQ(port, c.port) << ToUtf8(c.argument);
    }
    // The settings are shared by the tests of the process, so a port left here would reach the
    // next one.
    ConfigStore().Remove(u"LobbyPort");
}

// ---- lobbies on loopback ------------------------------------------------------------------------------

class MpLobbyTest : public ::testing::Test {
protected:
    // Each test hosts at a free port of its own, and the addresses keep its traffic on loopback.
    // GameID 7 is what announcements must carry to be listed, and ConnectIP is what a host
    // resolves into its record as the race server's address.
    void SetUp() override {
        ListNetMessages();
        port = FreeLocalPort();
        Set(u"LobbyPort", FormatString("%d", port));
        Set(u"GameID", u"7");
        Set(u"BroadcastAddress", u"127.255.255.255");
        Set(u"ConnectIP", u"127.0.0.1");
        Set(u"LobbyMasterHost", u"");
    }
    // The lobbies go first, so none is still alive when the settings it ran under are removed.
    void TearDown() override {
        lobbies.clear();
        for (const WString& k : keys) ConfigStore().Remove(k);
    }
    // Remembers the key, so that TearDown removes what the test has set.
    void Set(const char16_t* key, const WString& value) {
        keys.emplace_back(key);
        ConfigStore().Set(key, value);
    }
    // The fixture owns the lobby. The reference stays good when more lobbies are made, because the
    // vector moves the unique_ptrs and not the lobbies, but lobbies.clear() ends it.
    MpLobby& Make(WStringView name) {
        lobbies.push_back(std::make_unique<MpLobby>());
        MpLobby& l = *lobbies.back();
        l.State().playerName = WString(name);
        GiveCars(l);
        return l;
    }
    // Swift is car 0 and Hauler car 1; tests reach the setups by these indexes, so the order
    // matters.
    static void GiveCars(MpLobby& l) {
        l.State().cars = {{u"Swift", CarSetup(false)}, {u"Hauler", CarSetup(false)}};
        l.State().chosenCar = u"Swift";
    }
    // Runs the lobbies until done holds. Each round gives every lobby 0.02 s of its own time, asks
    // done, then waits briefly on each socket, so 3000 rounds are 60 s of lobby time however fast
    // they pass. done may have effects, such as reading a raw peer's socket, and is called at
    // least once, after the first update.
    bool Pump(const std::function<bool()>& done, const std::vector<RawPeer*>& peers = {}, int rounds = 3000) {
        for (int i = 0; i < rounds; ++i) {
            for (auto& l : lobbies) l->Update(0.02f);
            if (done()) return true;
            for (auto& l : lobbies) {
                if (l->GetServerSocket()) l->GetServerSocket()->WaitForData(1);
                if (l->GetClientSocket()) l->GetClientSocket()->WaitForData(1);
            }
            // Raw peers are only waited for here; reading their data is left to done.
            for (RawPeer* p : peers) {
                pollfd f{p->fd, POLLIN, 0};
                poll(&f, 1, 1);
            }
        }
        // Asked once more, since a raw peer's data may have come in during the last round's waits.
        return done();
    }
    // A hosts; B finds A on the LAN and joins; both list both players.
    void HostAndJoin() {
        // The ASSERTs below leave only this function, not the test that called it. That is why
        // callers check HasFatalFailure before they use host and player.
        host = &Make(u"Anna");
        player = &Make(u"Bert");
        ASSERT_TRUE(host->HostGame());
        ASSERT_TRUE(player->ListenForHosts(port));
        ASSERT_TRUE(Pump([&] { return !player->Hosts().empty(); }));
        // A copy, because the row belongs to the lobby that is reset a few lines on, and its
        // address and port are needed after that.
        const MpHostEntry entry = player->Hosts().front();
        EXPECT_EQ(entry.port, port);
        EXPECT_EQ(entry.InfoText(0), u"Anna");
        // The 8 agrees with the number of connections a host admits, its own included.
        EXPECT_EQ(entry.InfoInt(260), 8);
        // The search ends here and the same lobby joins. Its cars and name are set again, so the
        // join does not depend on what Reset leaves of the state.
        player->Reset();
        GiveCars(*player);
        player->State().playerName = u"Bert";
        ASSERT_TRUE(player->Connect(entry.address, entry.port));
        // Waits for the player's own id as well as for both lists, because the tests look the
        // player up by that id.
        ASSERT_TRUE(Pump([&] {
            return host->State().players.size() == 2 && player->State().players.size() == 2 && player->OwnId() != 0;
        }));
    }

    int32_t port = 0;
    std::vector<WString> keys;
    std::vector<std::unique_ptr<MpLobby>> lobbies;
    // Both point into lobbies and stay null until a test makes them. After lobbies.clear() they
    // must be set again before use.
    MpLobby* host = nullptr;
    MpLobby* player = nullptr;
};

TEST_F(MpLobbyTest, APlayerFindsTheHostJoinsAndBothSeeBothPlayers) {
    HostAndJoin();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(host->Hosting());
    EXPECT_TRUE(player->Joined());
    // A host counts as ready from the start, while a player has to report it.
    EXPECT_EQ(host->State().ready, 1);
    EXPECT_EQ(player->State().ready, 0);
    EXPECT_EQ(GetLobbyText(player->State().players[0].record.playerName), u"Anna");
    EXPECT_EQ(GetLobbyText(player->State().players[1].record.playerName), u"Bert");
    EXPECT_EQ(player->State().players[1].record.playerId, player->OwnId());
    EXPECT_EQ(player->State().players[1].record.state, 0);
    // The host's record reached the player, with the race server resolved at hosting.
    uint32_t local = 0;
    ParseDottedAddress(u"127.0.0.1", &local);
    // The host's record is a message of its own and may come after the player list that
    // HostAndJoin waited for, hence another pump.
    EXPECT_TRUE(Pump([&] { return player->State().host.connectAddress == local; }));
    EXPECT_EQ(player->State().host.connectPort, 1055);
    EXPECT_EQ(player->State().host.gameId, 7);
    // Joins are told in the chat.
    EXPECT_TRUE(Pump([&] {
        return !player->ChatLines().empty() && player->ChatLines().back() == u"Bert joined the lobby";
    }));
}

TEST_F(MpLobbyTest, ChatLinesReadNameColonLineOnBothSides) {
    HostAndJoin();
    ASSERT_FALSE(HasFatalFailure());
    // Looks through all lines rather than the last, since messages about joins stand among them.
    auto has = [](MpLobby* l, WStringView line) {
        for (const WString& s : l->ChatLines())
            if (s == line) return true;
        return false;
    };
    // The control character is dropped on the way, so both sides show "hello there".
    EXPECT_TRUE(player->SendChat(u"hello\x01 there"));
    EXPECT_TRUE(Pump([&] { return has(host, u"Bert: hello there") && has(player, u"Bert: hello there"); }));
    EXPECT_TRUE(host->SendChat(WString(100, u'x')));
    // Of the 100 characters 64 are kept. The name in front does not count against them.
    const WString cut = u"Anna: " + WString(64, u'x');
    EXPECT_TRUE(Pump([&] { return has(host, cut) && has(player, cut); }));
    EXPECT_FALSE(player->SendChat(u""));
    // Nothing is left once the control characters are taken out, so the line is refused like an
    // empty one.
    EXPECT_FALSE(player->SendChat(u"\x02\x03"));
}

// The start travels as a flag in the host's record. Two requests in a row must give one start on
// each side, and once the race begins the flag goes back to 0, so that the next record sent for
// another reason does not start a race again.
TEST_F(MpLobbyTest, ReadyStartsOnceAndTheHostClearsItsFlag) {
    HostAndJoin();
    ASSERT_FALSE(HasFatalFailure());
    int hostStarts = 0, playerStarts = 0;
    host->Hooks().startRace = [&](MpLobby&) { ++hostStarts; };
    player->Hooks().startRace = [&](MpLobby&) { ++playerStarts; };
    player->State().ready = 1;
    player->SendPlayerMessage();
    // The ready state must have reached the host before it asks for the start.
    ASSERT_TRUE(Pump([&] { return host->State().FindPlayer(player->OwnId())->record.state == 1; }));
    host->RequestStart();
    host->RequestStart();
    ASSERT_TRUE(Pump([&] { return hostStarts == 1 && playerStarts == 1; }));
    EXPECT_EQ(host->State().host.start, 0) << "cleared when the race began";
    ASSERT_TRUE(Pump([&] { return player->State().host.start == 0; }));
    // Later records (a race change) start nothing more.
    host->State().host.raceIndex = 1;
    host->SendHostMessage(0);
    // The new race index shows that this record has arrived and been handled, so a start it caused
    // would already be in the counts below.
    ASSERT_TRUE(Pump([&] { return player->State().host.raceIndex == 1; }));
    EXPECT_EQ(hostStarts, 1);
    EXPECT_EQ(playerStarts, 1);
}

// Rule 1 hands over the choice of car alone; rule 2 adds the host's setup but leaves the player's
// skin. The host's Hauler has gear tuning 0.5 and the player's has 0 and skin 4: under rule 1 the
// player drives Hauler with 0, under rule 2 with 0.5 and still skin 4.
TEST_F(MpLobbyTest, UnderCarRulesThePlayerTakesTheHostsCarAndSetup) {
    HostAndJoin();
    ASSERT_FALSE(HasFatalFailure());
    player->State().chosenCar = u"Swift";
    // Set on Hauler, the car the player does not have chosen yet, so it shows once the rule has
    // switched cars.
    player->State().cars[1].setup.skin = 4;
    host->State().chosenCar = u"Hauler";
    host->State().cars[1].setup.gearTuning = 0.5f;
    host->State().host.carRestriction = 1;
    host->SendHostMessage(0);
    ASSERT_TRUE(Pump([&] { return player->State().chosenCar == u"Hauler"; }));
    EXPECT_EQ(player->State().SelectedCar()->setup.gearTuning, 0.0f) << "restriction 1 keeps the setup";
    // The player's report names the host's car.
    ASSERT_TRUE(Pump([&] {
        return GetLobbyText(host->State().FindPlayer(player->OwnId())->record.carName) == u"Hauler";
    }));
    host->State().host.carRestriction = 2;
    host->SendHostMessage(0);
    ASSERT_TRUE(Pump([&] { return player->State().SelectedCar()->setup.gearTuning == 0.5f; }));
    EXPECT_EQ(player->State().SelectedCar()->setup.skin, 4) << "the player's own skin";
}

// The host drops a connection silent for 30 s: idle players, and the host's own connection, stay.
TEST_F(MpLobbyTest, AnIdleLobbyOutlivesTheSilenceLimit) {
    HostAndJoin();
    if (HasFatalFailure()) return;
    // 120 steps of 0.5 s are 60 s of lobby time, twice the limit, with only short real waits
    // between them.
    for (int i = 0; i < 120; ++i) {
        for (auto& l : lobbies) l->Update(0.5f);
        for (auto& l : lobbies)
            if (l->GetServerSocket()) l->GetServerSocket()->WaitForData(1);
    }
    EXPECT_TRUE(host->Hosting());
    EXPECT_TRUE(player->Joined());
    EXPECT_EQ(host->State().players.size(), 2u) << "60 s without a click";
}

// The player records of one player that a raw peer has read (its frames from the start of in).
int CountRecordsOf(const std::vector<uint8_t>& in, int32_t playerId, int32_t* lastState) {
    // Counts whole frames only. A frame's length includes its header, so at moves from header to
    // header, and the player id is the first number of the payload. lastState is left alone when
    // no record matches.
    int n = 0;
    for (size_t at = 0; at + kFrameHeaderSize <= in.size();) {
        const FrameHeader h = FrameHeader::Decode(in.data() + at);
        // A frame cut off at the end is still arriving, so the count stops there. A length below
        // the header's size stops it too, as such a step could keep at from moving on.
        if (h.length < kFrameHeaderSize || at + static_cast<size_t>(h.length) > in.size()) break;
        if (h.messageId == msg::zrPlayerMessage && h.PayloadSize() == zrPlayerMessage::kWireSize &&
            GetI32(in.data() + at + kFrameHeaderSize) == playerId) {
            ++n;
            if (lastState) *lastState = GetI32(in.data() + at + kFrameHeaderSize + 376);
        }
        at += static_cast<size_t>(h.length);
    }
    return n;
}

// The host relays a record only when it changed, and its relays wait for the relay period: a third
// connection sees a resent record never, and a changed one only once that period has passed.
TEST_F(MpLobbyTest, RelaysWaitForTheirPeriodAndAnUnchangedRecordIsNotRelayed) {
    HostAndJoin();
    ASSERT_FALSE(HasFatalFailure());
    RawPeer peer(port);
    ASSERT_GE(peer.fd, 0);
    std::vector<uint8_t> in;
    const int32_t bert = player->OwnId();
    // The welcome lists Bert once.
    ASSERT_TRUE(Pump([&] { return peer.Read(&in) && CountRecordsOf(in, bert, nullptr) == 1; }, {&peer}));
    // Bert resends the same record (as his keep-alive does): nothing is relayed.
    for (int i = 0; i < 3; ++i) player->SendPlayerMessage();
    // The chat line is a marker: it follows the three records on the same connection, so when the
    // host shows it the records have been handled.
    ASSERT_TRUE(player->SendChat(u"after"));
    ASSERT_TRUE(Pump([&] {
        peer.Read(&in);
        for (const WString& s : host->ChatLines())
            if (s == u"Bert: after") return true;
        return false;
    }, {&peer}));
    // The peer has read the same relays (the chat line is behind any relayed record).
    const std::vector<uint8_t> line = EncodeChatPayload(u"Bert: after");
    // Here in has kept everything read since the welcome, so the count below covers the whole
    // connection.
    ASSERT_TRUE(Pump([&] {
        return peer.Read(&in) && std::search(in.begin(), in.end(), line.begin(), line.end()) != in.end();
    }, {&peer}));
    EXPECT_EQ(CountRecordsOf(in, bert, nullptr), 1) << "the unchanged record went out again";
    // Bert reports ready: the host takes it at once, and relays it when the period has passed.
    player->State().ready = 1;
    player->SendPlayerMessage();
    // Pump would add 0.02 s a round and might let the relay period run out. Updating with 0
    // handles the messages while the lobby's time stands still.
    for (int i = 0; i < 500 && host->State().FindPlayer(bert)->record.state != 1; ++i) {
        host->GetServerSocket()->WaitForData(10);
        host->Update(0.0f);
    }
    ASSERT_EQ(host->State().FindPlayer(bert)->record.state, 1);
    pollfd f{peer.fd, POLLIN, 0};
    // What came before has been read, so 50 ms with nothing to read means that the host has held
    // the record back.
    EXPECT_EQ(poll(&f, 1, 50), 0) << "relayed before the period ended";
    // One step as long as the period lets the waiting relay go out.
    host->Update(kLobbyRelaySeconds);
    int32_t state = -1;
    // Two records in all: the one in the welcome and the changed one.
    ASSERT_TRUE(Pump([&] { return peer.Read(&in) && CountRecordsOf(in, bert, &state) == 2; }, {&peer}));
    EXPECT_EQ(state, 1);
}

TEST_F(MpLobbyTest, ALeavingPlayerIsRemovedEverywhereAndALostHostEndsTheLobby) {
    HostAndJoin();
    ASSERT_FALSE(HasFatalFailure());
    MpLobby& third = Make(u"Cleo");
    ASSERT_TRUE(third.Connect(u"127.0.0.1", port));
    ASSERT_TRUE(Pump([&] { return player->State().players.size() == 3; }));
    // Taken before the Reset, because the id is still needed to look for the player who has left.
    const int32_t cleo = third.OwnId();
    third.Reset();
    ASSERT_TRUE(Pump([&] { return player->State().players.size() == 2 && host->State().players.size() == 2; }));
    EXPECT_EQ(player->State().FindPlayer(cleo), nullptr);
    std::vector<WString> pages;
    // Records the page the lobby asks for, so the player's way back can be checked without a menu.
    player->Hooks().openPage = [&](WStringView p) { pages.emplace_back(p); };
    LogCapture log;
    host->Reset();
    ASSERT_TRUE(Pump([&] { return !pages.empty(); }));
    EXPECT_EQ(pages.front(), u"Lobby_Find.zrMenu");
    EXPECT_TRUE(player->Searching());
    EXPECT_TRUE(player->State().players.empty());
    EXPECT_TRUE(log.Contains("back to the host list"));
}

TEST_F(MpLobbyTest, HostingTwiceShutsTheFirstServerDown) {
    MpLobby& a = Make(u"Anna");
    ASSERT_TRUE(a.HostGame());
    const int32_t first = a.GetServerSocket()->GetServerId();
    a.Reset();
    // Reset has to give up the listening socket at once: the next HostGame binds the same port
    // with no pump in between.
    EXPECT_EQ(a.GetServerSocket(), nullptr);
    ASSERT_TRUE(a.HostGame()) << "the port is free again";
    EXPECT_NE(a.GetServerSocket(), nullptr);
    (void)first;
    // A second lobby cannot host at the same port, and is left without a server.
    MpLobby& b = Make(u"Bert");
    LogCapture log;
    // The first lobby still holds the port, so this attempt fails and must leave no half-made
    // server behind.
    EXPECT_FALSE(b.HostGame());
    EXPECT_FALSE(b.Hosting());
    EXPECT_TRUE(log.Contains("cannot host"));
}

// Two outcomes are checked from a table: a message with a wrong value is corrected and its sender
// stays, while one the lobby's table does not list for that direction or size closes the
// connection. After each the host goes on, and the last part fills the lobby to its limit.
TEST_F(MpLobbyTest, HostilePeersAreRefusedOrCorrectedAndTheLobbyGoesOn) {
    host = &Make(u"Anna");
    ASSERT_TRUE(host->HostGame());
    ASSERT_TRUE(Pump([&] { return host->State().players.size() == 1; }));
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        bool closes;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"another player's id", Frame(0, msg::zrPlayerMessage, PlayerBytes(9999, u"Mallory", u"Swift", 1)), false,
         "taken as its own"},
        {"a host record to the host", Frame(0, msg::zrHostMessage, std::vector<uint8_t>(404)), true, ""},
        {"an unlisted id", Frame(0, testmsg::zrTestUnlisted, std::vector<uint8_t>(4)), true, ""},
        {"a 300-byte chat line", Frame(0, msg::zrChatMessage, std::vector<uint8_t>(300, 'a')), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // A new connection for each case, closed at the end of the pass, so no case inherits
        // another's state.
        RawPeer peer(port);
        ASSERT_GE(peer.fd, 0);
        std::vector<uint8_t> in;
        // The welcome (its id) comes first.
        ASSERT_TRUE(Pump([&] { return peer.Read(&in) && in.size() >= 12; }, {&peer}));
        const int32_t id = GetI32(in.data() + 12);
        peer.Send(c.frame);
        if (c.closes) {
            ASSERT_TRUE(Pump([&] { return !peer.Read(&in); }, {&peer})) << "the connection is closed";
        } else {
            // The record claimed id 9999, but the player is listed under the id its connection was
            // given, and nobody under 9999.
            ASSERT_TRUE(Pump([&] { return host->State().FindPlayer(id) != nullptr; }, {&peer}));
            EXPECT_EQ(host->State().FindPlayer(9999), nullptr);
        }
        if (*c.logged) EXPECT_TRUE(log.Contains(c.logged));
        EXPECT_TRUE(host->Hosting());
    }
    // The ninth connection is refused.
    std::vector<std::unique_ptr<RawPeer>> peers;
    // Waits until the peers of the table are gone; otherwise they would take places in the count
    // that follows.
    ASSERT_TRUE(Pump([&] { return host->State().players.size() == 1; }));
    LogCapture log;
    // With the host's own connection these eight make nine, one more than fit.
    for (int i = 0; i < 8; ++i) peers.push_back(std::make_unique<RawPeer>(port));
    std::vector<RawPeer*> raw;
    for (auto& p : peers) raw.push_back(p.get());
    ASSERT_TRUE(Pump([&] { return log.Contains("the lobby is full"); }, raw));
    int open = 0;
    for (auto& p : peers) {
        std::vector<uint8_t> in;
        // Data means that the peer was let in, a failed read that it was closed. The read after it
        // then counts the connections still open.
        Pump([&] { return !p->Read(&in) || !in.empty(); }, raw, 200);
        open += p->Read(&in) ? 1 : 0;
    }
    EXPECT_EQ(open, 7) << "the host's own connection and seven more";
    EXPECT_TRUE(host->Hosting());
}

// A host that speaks raw bytes: a listening socket on loopback, its one accepted connection.
class RawHost {
public:
    RawHost() {
        // The listening socket does not block, so Accept can be asked again and again from within
        // a pump.
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof at;
        // The port in the address is 0, so the system picks a free one and getsockname reads it
        // back. If a step fails, port stays 0, which the tests check before they connect.
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listen_, 4) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&at), &n) != 0)
            return;
        port = ntohs(at.sin_port);
    }
    ~RawHost() {
        Drop();
        CloseSocket(listen_);
    }
    // Takes a waiting connection (false while none waits).
    bool Accept() {
        // Holds one connection at a time: while there is one, later calls just confirm it, so Drop
        // must come before the next can be taken.
        if (peer_ < 0) peer_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        return peer_ >= 0;
    }
    void Send(const std::vector<uint8_t>& bytes) {
        size_t at = 0;
        while (peer_ >= 0 && at < bytes.size()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a
            // connection closed by the other side an error return, where SIGPIPE would end the
            // test program.
            const ssize_t n = send(peer_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    }
    void Drop() {
        CloseSocket(peer_);
        // Back to -1, so that Accept takes a new connection and Send does nothing meanwhile.
        peer_ = -1;
    }
    int32_t port = 0;

private:
    int listen_ = -1;
    int peer_ = -1;
};

// A raw host sends a joined player, from a table, what the lobby's table does not let a host say
// (an unlisted id, a chat line over 258 bytes or of odd size, a player record a byte short): the
// player refuses it, logs it, closes the connection and goes back to the host list, from where it
// joins again. Records the host may send but with values no peer may give are corrected and the
// player stays.
TEST_F(MpLobbyTest, AHostilePeerAsHostIsRefusedOrCorrectedAndThePlayerGoesOn) {
    RawHost raw;
    ASSERT_GT(raw.port, 0);
    player = &Make(u"Bert");
    std::vector<uint8_t> hostRecord(zrHostMessage::kWireSize);
    zrHostMessage{}.Encode(hostRecord.data());
    // A copy of a valid record, so the car rule is the only value in it that has to be corrected.
    std::vector<uint8_t> badRule = hostRecord;
    PutI32(badRule.data() + 152, 9);
    PutU16(badRule.data(), u'H');  // the game's name, so that the record's arrival shows
    // The 0x07 replaces the M of "Mal", so the corrected name reads "al", and the state of 7
    // becomes 0.
    std::vector<uint8_t> mallory = PlayerBytes(5, u"Mal", u"Swift", 7);
    PutU16(mallory.data() + 4, 0x07);  // a control character before the name
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        bool closes;
        std::function<bool()> corrected;
    };
    const std::vector<Case> cases = {
        {"an unlisted id", Frame(1, testmsg::zrTestUnlisted, std::vector<uint8_t>(4)), true, nullptr},
        {"a 300-byte chat line", Frame(1, msg::zrChatMessage, std::vector<uint8_t>(300, 'a')), true, nullptr},
        {"a chat line of odd size", Frame(1, msg::zrChatMessage, std::vector<uint8_t>(5, 'a')), true, nullptr},
        {"a player record a byte short", Frame(1, msg::zrPlayerMessage, std::vector<uint8_t>(379)), true, nullptr},
        {"a car rule of 9", Frame(1, msg::zrHostMessage, badRule), false,
         [&] { return player->State().host.carRestriction == 0 && GetLobbyText(player->State().host.gameName) == u"H"; }},
        {"a control character and a state of 7", Frame(1, msg::zrPlayerMessage, mallory), false, [&] {
             const MpPlayerEntry* e = player->State().FindPlayer(5);
             return e && GetLobbyText(e->record.playerName) == u"al" && e->record.state == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log(1);
        ASSERT_TRUE(player->Connect(u"127.0.0.1", raw.port));
        ASSERT_TRUE(Pump([&] { return raw.Accept(); }));
        // A record the player accepts goes first, so each case's frame comes from a host it has
        // already heard from.
        raw.Send(Frame(1, msg::zrHostMessage, hostRecord));
        raw.Send(c.frame);
        if (c.closes) {
            ASSERT_TRUE(Pump([&] { return player->Searching(); })) << "back to the host list";
            EXPECT_TRUE(log.Contains("connection closed"));
            EXPECT_TRUE(log.Contains("back to the host list"));
        } else {
            ASSERT_TRUE(Pump(c.corrected));
            EXPECT_TRUE(player->Joined());
        }
        // Both ends must be free before the next case: the raw host can hold only one connection,
        // and the player connects anew.
        raw.Drop();
        ASSERT_TRUE(Pump([&] { return !player->Joined(); }));
    }
}

// A player whose host goes is told how, back on the host list: a host that closes the connection
// before its welcome did not let the player in; one that goes after it, in the lobby or during the
// race (whose game then lets go of the lobby's sockets), has left. The host's own lobby is not
// told anything of its own end.
TEST_F(MpLobbyTest, APlayerWhoseHostGoesIsToldHowAndIsBackOnTheHostList) {
    struct Case {
        const char* what;
        bool welcomed;
        bool racing;
        int32_t told;
    };
    const Case cases[] = {
        {"closed before the welcome", false, false, kLobbyRefusedText},
        {"gone after the welcome", true, false, kLobbyHostLeftText},
        {"gone during the race", true, true, kLobbyHostLeftText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with a new lobby, so its hooks and race state are its own.
        lobbies.clear();
        RawHost raw;
        ASSERT_GT(raw.port, 0);
        player = &Make(u"Bert");
        std::vector<WString> pages;
        std::vector<int32_t> told;
        int racesEnded = 0;
        player->Hooks().openPage = [&](WStringView p) { pages.emplace_back(p); };
        player->Hooks().tell = [&](int32_t text) { told.push_back(text); };
        player->Hooks().endRace = [&] { ++racesEnded; };
        ASSERT_TRUE(player->Connect(u"127.0.0.1", raw.port));
        ASSERT_TRUE(Pump([&] { return raw.Accept(); }));
        if (c.welcomed) {
            // This record serves as the welcome: it gives the player its id, 3. From then on a
            // lost connection means that the host has left, not that it refused.
            raw.Send(Frame(1, msg::zrPlayerMessage, PlayerBytes(3, u"", u"", 0)));
            ASSERT_TRUE(Pump([&] { return player->OwnId() == 3; }));
        }
        // During a race the game polls the lobby's client socket.
        if (c.racing) player->SetRaceRunning(true);
        raw.Drop();
        ASSERT_TRUE(Pump([&] {
            if (c.racing && player->GetClientSocket()) player->GetClientSocket()->Poll();
            return !told.empty();
        }));
        // Whole lists are compared, so being told twice or sent to a page twice would fail as
        // well.
        EXPECT_EQ(told, std::vector<int32_t>{c.told});
        EXPECT_EQ(pages, std::vector<WString>{u"Lobby_Find.zrMenu"});
        EXPECT_TRUE(player->Searching());
        EXPECT_FALSE(player->RaceRunning());
        // The race is ended exactly once, and only where one was running.
        EXPECT_EQ(racesEnded, c.racing ? 1 : 0);
    }
    // A host that ends its lobby tells its players so; it is told nothing itself.
    lobbies.clear();
    HostAndJoin();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<int32_t> playerTold, hostTold;
    player->Hooks().tell = [&](int32_t text) { playerTold.push_back(text); };
    host->Hooks().tell = [&](int32_t text) { hostTold.push_back(text); };
    host->Reset();
    ASSERT_TRUE(Pump([&] { return !playerTold.empty(); }));
    // A host that ends its lobby itself gives another text than one whose connection is merely
    // lost.
    EXPECT_EQ(playerTold, std::vector<int32_t>{kLobbyHostEndedText});
    EXPECT_EQ(hostTold, std::vector<int32_t>{});
}

TEST_F(MpLobbyTest, NoConnectionIsAdmittedDuringARace) {
    host = &Make(u"Anna");
    ASSERT_TRUE(host->HostGame());
    ASSERT_TRUE(Pump([&] { return host->State().players.size() == 1; }));
    host->SetRaceRunning(true);
    zrConnectMessage m;
    m.clientId = 77;
    LogCapture log;
    // Handed straight to the lobby without a socket. The lobby answers by writing accepted into
    // the message, which is then read back.
    host->HandleMessage(msg::zrConnectMessage.Hash(), &m, sizeof m, 77);
    EXPECT_FALSE(m.accepted);
    EXPECT_TRUE(log.Contains("a race is running"));
}

// ---- host lists ------------------------------------------------------------------------------------

TEST_F(MpLobbyTest, LanHostsAreKeptUpToSixtyFourAndGoWhenUnheard) {
    MpLobby& l = Make(u"Bert");
    ASSERT_TRUE(l.ListenForHosts(port));
    // Passes an announcement to the lobby as if it had been heard on the LAN, so hosts and ports
    // can be made up freely.
    auto announce = [&](int32_t gameId, int32_t serverId, int32_t announcedPort) {
        zrServerMessage m;
        m.gameId = gameId;
        m.serverId = serverId;
        m.address = u"10.0.0.5";
        m.port = announcedPort;
        m.text = u"Game\x01";
        FillLobbyInfoBlock(m.sessionBlock, u"Anna", u"Track", 1, 8, 0);
        l.HandleMessage(msg::zrServerMessage.Hash(), &m, sizeof m, 0);
    };
    announce(8, 1, 34635);
    EXPECT_TRUE(l.Hosts().empty()) << "another game's id";
    announce(7, 1, 34635);
    // The same server id again refreshes its row and adds none.
    announce(7, 1, 34635);
    ASSERT_EQ(l.Hosts().size(), 1u);
    EXPECT_EQ(l.Hosts()[0].name, u"Game");
    LogCapture log;
    // Ports 0 and 70000 both lie outside 1 to 65535, so neither server gets a row.
    announce(7, 2, 0);
    announce(7, 3, 70000);
    EXPECT_EQ(l.Hosts().size(), 1u);
    EXPECT_TRUE(log.Contains("port 70000 is refused"));
    // A hundred more servers than the one listed; those beyond the limit are not added.
    for (int32_t id = 100; id < 200; ++id) announce(7, id, 34635);
    EXPECT_EQ(l.Hosts().size(), static_cast<size_t>(kLobbyMaxHosts));
    // Two steps of 3 s with host 1 heard again in between: it is 3 s old at the end and stays,
    // while the others have been silent for 6 s and go.
    l.Update(3.0f);
    announce(7, 1, 34635);
    l.Update(3.0f);
    ASSERT_EQ(l.Hosts().size(), 1u) << "only the host heard again stays";
    EXPECT_EQ(l.Hosts()[0].serverId, 1);
}

TEST_F(MpLobbyTest, TheMasterServersRepliesListRegisterAndJoin) {
    MpLobby& l = Make(u"Bert");
    // Passes the payload with its length, as bytes without a counted terminator.
    auto reply = [&](const char16_t* token, const std::string& payload) {
        l.OnMasterReply(token, reinterpret_cast<const uint8_t*>(payload.data()), static_cast<int32_t>(payload.size()));
    };
    reply(u"CH_OK", "5");
    EXPECT_FALSE(l.Registered()) << "not hosting";
    // Of these five replies two give rows: the second "2" repeats a server, "x" is not a number,
    // and "host.example" is not a dotted address.
    reply(u"GH_HOST", "1 10.0.0.1");
    reply(u"GH_HOST", "2 10.0.0.2");
    reply(u"GH_HOST", "2 10.0.0.2");
    reply(u"GH_HOST", "x 10.0.0.3");
    reply(u"GH_HOST", "4 host.example");
    ASSERT_EQ(l.Hosts().size(), 2u);
    EXPECT_EQ(l.Hosts()[1].name, u"10.0.0.2");
    // The reply names no port, so the row takes the LobbyPort setting.
    EXPECT_EQ(l.Hosts()[1].port, port);
    EXPECT_EQ(l.Hosts()[1].InfoInt(256), 0);
    // 10 s is more than the 6 s after which unheard LAN hosts are gone in the test above.
    l.Update(10.0f);
    EXPECT_EQ(l.Hosts().size(), 2u) << "internet rows do not age";
    // A host answers CC_OK with its address: the lobby joins it.
    MpLobby& h = Make(u"Anna");
    ASSERT_TRUE(h.HostGame());
    reply(u"CH_OK", "1");
    std::vector<WString> pages;
    l.Hooks().openPage = [&](WStringView p) { pages.emplace_back(p); };
    reply(u"CC_OK", "127.0.0.1");
    EXPECT_TRUE(l.Joined());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], u"MP_Game.zrMenu");
    // The token that did nothing for a lobby without a server registers this one, because it
    // hosts.
    h.OnMasterReply(u"CH_OK", reinterpret_cast<const uint8_t*>("1"), 1);
    EXPECT_TRUE(h.Registered());
    // Without a master server nothing is asked, and that is logged.
    LogCapture log;
    l.RequestHostList();
    EXPECT_TRUE(log.Contains("no LobbyMasterHost"));
}

// The internet page searches the LAN too: a host's announcement and the master server's host of the
// same number are two hosts, and neither overwrites the other, whichever comes first.
TEST_F(MpLobbyTest, ALanAnnouncementAndAMasterServersHostOfOneNumberStayTwoEntries) {
    // Each pass makes its own lobby, so no rows carry over from the other order.
    for (const bool lanFirst : {true, false}) {
        SCOPED_TRACE(lanFirst ? "the announcement first" : "the master server's answer first");
        MpLobby& l = Make(u"Bert");
        ASSERT_TRUE(l.ListenForHosts(port));
        auto announce = [&] {
            zrServerMessage m;
            m.gameId = 7;
            m.serverId = 1;
            m.address = u"10.0.0.5";
            m.port = 34635;
            m.text = u"Game";
            FillLobbyInfoBlock(m.sessionBlock, u"Anna", u"Track", 1, 8, 0);
            l.HandleMessage(msg::zrServerMessage.Hash(), &m, sizeof m, 0);
        };
        auto listed = [&] { l.OnMasterReply(u"GH_HOST", reinterpret_cast<const uint8_t*>("1 10.0.0.1"), 10); };
        if (lanFirst) announce();
        listed();
        // With the announcement first this is its second time, which must refresh the LAN row and
        // leave the master server's row alone. In the other order it is the first.
        announce();
        ASSERT_EQ(l.Hosts().size(), 2u);
        for (const MpHostEntry& h : l.Hosts()) {
            EXPECT_EQ(h.serverId, 1);
            // Server id 1 is the same in both rows, so the lan flag is what tells them apart.
            EXPECT_EQ(h.address, h.lan ? u"10.0.0.5" : u"10.0.0.1");
            EXPECT_EQ(h.name, h.lan ? u"Game" : u"10.0.0.1");
        }
        EXPECT_NE(l.Hosts()[0].lan, l.Hosts()[1].lan);
        // Rows stand in the order they were first heard, and the refresh does not move one.
        EXPECT_EQ(l.Hosts()[0].lan, lanFirst);
    }
}

// The host sends indexes, but the player looks them up in its own list, which may be shorter. An
// index outside it, on either side, has to give null and not a read past the list.
TEST_F(MpLobbyTest, TracksOutsideThePlayersListShowNone) {
    MpLobby& l = Make(u"Bert");
    MpTrack t;
    t.displayName = u"One";
    t.races.push_back({u"Scripts\\MP\\Track1\\City1.zrScript", u"City", 0});
    l.State().tracks = {t};
    l.State().host.trackIndex = 0;
    EXPECT_NE(l.State().CurrentRace(), nullptr);
    l.State().host.trackIndex = 3;
    EXPECT_EQ(l.State().CurrentTrack(), nullptr);
    EXPECT_EQ(l.State().CurrentRace(), nullptr);
    // The track is valid again, so the null below comes from the race index of -1 alone.
    l.State().host.trackIndex = 0;
    l.State().host.raceIndex = -1;
    EXPECT_EQ(l.State().CurrentRace(), nullptr);
}

}  // namespace
}  // namespace zr::test
