// The racing lobby's session: its records, its handlers fed directly, and host and players on
// loopback (in one process, pumped until the event each step waits for).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "app/net_message_table.h"
#include "core/base/byte_order.h"
#include "core/base/text_tree.h"
#include "core/base/threads.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "devices/frame/frame_devices.h"
#include "devices/input/input_manager.h"
#include "devices/video/video_device.h"
#include "game/game_mlp.h"
#include "game/game_root.h"
#include "game/load_screen.h"
#include "game/session/session_records.h"
#include "net/allow_list.h"
#include "net/client_socket.h"
#include "net/endpoints.h"
#include "net/frame.h"
#include "net/net_messages.h"
#include "net/online/racing_session.h"
#include "net/server_socket.h"
#include "net/sockets.h"
#include "tests/game/game_fixtures.h"
#include "tests/net/net_fixtures.h"
#include "tests/net/online/online_service_process.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// A front end that knows the races "Grid" and "Derby" and the cars "Swift" and "Hauler", and
// records what the session asks of it.
class TestFrontEnd : public RacingFrontEnd {
public:
    WString PlayerName() override { return name; }
    WString SelectedRace() override { return race; }
    int32_t SelectedRacePosition() override { return racePosition; }
    void SelectRace(WStringView n, int32_t position) override {
        race = WString(n);
        racePosition = position;
    }
    bool IsKnownRace(WStringView n) override { return n == u"Grid" || n == u"Derby"; }
    WString RaceDisplayName(WStringView n) override { return u"Track " + WString(n); }
    bool IsKnownCar(WStringView n) override { return n == u"Swift" || n == u"Hauler"; }
    WString CarName() override { return car; }
    CarSetup CarChoiceSetup() override { return setup; }
    int32_t CarPosition() override { return carPosition; }
    int32_t CarCount() override { return 2; }
    void SelectCar(WStringView model, int32_t position) override {
        car = WString(model);
        carPosition = position;
    }
    void SetCarChoiceSetup(const CarSetup& s) override { setup = s; }
    void OpenPage(WStringView page) override { pages.emplace_back(page); }
    void PopPage() override { ++pops; }
    void RemoteStart(int32_t kind) override { starts.push_back(kind); }

    WString name = u"Host";
    WString race = u"Grid";
    int32_t racePosition = 0;
    WString car = u"Swift";
    int32_t carPosition = 0;
    CarSetup setup{false};
    std::vector<WString> pages;
    int32_t pops = 0;
    std::vector<int32_t> starts;
};

std::vector<uint8_t> ChatBytes(WStringView text) {
    std::vector<uint8_t> b(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i)
        PutU16(b.data() + 2 * i, static_cast<uint16_t>(text[i]));
    return b;
}

class RacingSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ListNetMessages();
        port = FreeLocalPort();
        Set(u"MPPort", FormatString("%d", port));
        Set(u"MPGameID", u"7");
        Set(u"BroadcastAddress", u"127.255.255.255");
        Set(u"QLS_Address", u"");
        Set(u"FixedCar", u"0");
        Set(u"FixedTuning", u"0");
    }
    void TearDown() override {
        sessions.clear();
        for (const WString& k : keys) ConfigStore().Remove(k);
    }
    void Set(const char16_t* key, const WString& value) {
        keys.emplace_back(key);
        ConfigStore().Set(key, value);
    }
    zrRacingQLS& Make(TestFrontEnd& fe) {
        sessions.push_back(std::make_unique<zrRacingQLS>(&fe));
        return *sessions.back();
    }
    // Runs every session's frame until the condition holds (waiting on their sockets between).
    bool Pump(const std::function<bool()>& done, int rounds = 4000) {
        for (int i = 0; i < rounds; ++i) {
            for (auto& s : sessions) s->Update(0.02f);
            if (done()) return true;
            for (auto& s : sessions) {
                if (s->GetServerSocket()) s->GetServerSocket()->WaitForData(1);
                if (s->GetClientSocket()) s->GetClientSocket()->WaitForData(1);
                // A request on its way to the master server: wait for its reply.
                if (s->HasPendingRequests()) s->WaitForActivity(2);
            }
        }
        return done();
    }
    // A host named "Host" in "Grid" and a joiner named "Joe", both in the lobby.
    void HostAndJoin() {
        host = &Make(hostFe);
        joinFe.name = u"Joe";
        joinFe.car = u"Hauler";
        joinFe.setup.skin = 3;
        joiner = &Make(joinFe);
        host->SetServerName(u"Friday night");
        ASSERT_TRUE(host->HostGame(false));
        joiner->FindServers(true);
        ASSERT_TRUE(Pump([&] { return !joiner->Servers().empty(); }));
        ASSERT_TRUE(joiner->JoinServer(joiner->Servers().front().serverId));
        ASSERT_TRUE(Pump([&] {
            return host->GameInfo().playerCount == 2 && joiner->GameInfo().playerCount == 2 &&
                   GetMPText(joiner->GameInfo().players[1].name) == u"Joe";
        }));
    }

    int32_t port = 0;
    std::vector<WString> keys;
    std::vector<std::unique_ptr<zrRacingQLS>> sessions;
    TestFrontEnd hostFe, joinFe;
    zrRacingQLS* host = nullptr;
    zrRacingQLS* joiner = nullptr;
};

// ---- records ----------------------------------------------------------------------------------------

TEST(LobbyRecordsTest, GameRecordKeepsItsFieldsAtTheirOffsets) {
    MPGameInfo info;
    SetMPText(info.raceName, u"Grid");
    SetMPText(info.serverName, WString(70, u'x'));
    info.racePosition = 3;
    info.maxPlayers = 5;
    info.playerCount = 2;
    info.players[1].clientId = 42;
    SetMPText(info.players[1].name, u"Joe");
    SetMPText(info.players[1].carName, u"Hauler");
    info.players[1].setup.skin = 4;
    info.players[1].ready = 1;
    info.fixedCar = 1;
    info.lapCount = 2;
    info.carPosition = 1;
    const std::vector<uint8_t> bytes = info.Encoded();
    ASSERT_EQ(bytes.size(), 3324u);
    EXPECT_EQ(GetU16(bytes.data()), u'G');
    EXPECT_EQ(GetI32(bytes.data() + 128), 2);
    EXPECT_EQ(GetI32(bytes.data() + 132), 3);
    EXPECT_EQ(GetU16(bytes.data() + 136 + 2 * 62), u'x');
    EXPECT_EQ(GetU16(bytes.data() + 136 + 2 * 63), 0);  // 63 characters and the terminator
    EXPECT_EQ(GetI32(bytes.data() + 268), 5);
    EXPECT_EQ(GetI32(bytes.data() + 272), 2);
    EXPECT_EQ(GetI32(bytes.data() + 276 + 380), 42);
    EXPECT_EQ(GetI32(bytes.data() + 276 + 380 + 260), 4);  // the setup's skin
    EXPECT_EQ(bytes[276 + 380 + 376], 1);
    EXPECT_EQ(bytes[3316], 1);
    EXPECT_EQ(bytes[3317], 0);
    EXPECT_EQ(GetU16(bytes.data() + 3318), 2);
    EXPECT_EQ(GetI32(bytes.data() + 3320), 1);

    MPGameInfo back;
    ASSERT_TRUE(MPGameInfo::Decode(bytes.data(), static_cast<int32_t>(bytes.size()), &back));
    EXPECT_EQ(back.Encoded(), bytes);
}

TEST(LobbyRecordsTest, DamagedRecordsAreRefusedOrMended) {
    MPGameInfo info;
    std::vector<uint8_t> bytes = info.Encoded();
    MPGameInfo out;
    EXPECT_FALSE(MPGameInfo::Decode(bytes.data(), 3323, &out));
    for (int32_t count : {-1, 9, 200}) {
        PutI32(bytes.data() + 272, count);
        LogCapture log;
        EXPECT_FALSE(MPGameInfo::Decode(bytes.data(), 3324, &out)) << count;
        EXPECT_TRUE(log.Contains("refused"));
    }
    // A name that fills all 64 units ends at 63; a setup that is not finite is the default.
    MPPlayerInfo p;
    uint8_t raw[MPPlayerInfo::kWireSize];
    p.Encode(raw);
    for (int i = 0; i < 64; ++i) PutU16(raw + 4 + 2 * i, u'n');
    PutF32(raw + 260 + 100, std::numeric_limits<float>::quiet_NaN());
    MPPlayerInfo q;
    MPPlayerInfo::Decode(raw, &q);
    EXPECT_EQ(GetMPText(q.name).size(), 63u);
    EXPECT_TRUE(q.setup.IsFinite());
    EXPECT_EQ(q.setup.condition, 1.0f);
}

// ---- handlers fed directly -----------------------------------------------------------------------------

TEST_F(RacingSessionTest, AnnouncementsOfOtherGamesAndRepeatsAndFloods) {
    TestFrontEnd fe;
    zrRacingQLS& s = Make(fe);
    auto announce = [&](int32_t gameId, int32_t serverId, int32_t players, int32_t announcedPort) {
        zrServerMessage m;
        m.gameId = gameId;
        m.serverId = serverId;
        m.address = u"10.0.0.5";
        m.port = announcedPort;
        MPGameInfo info;
        SetMPText(info.raceName, u"Grid");
        SetMPText(info.serverName, u"Lobby");
        info.playerCount = players;
        const auto bytes = info.Encoded();
        std::memcpy(m.sessionBlock, bytes.data(), MPGameInfo::kSessionBlockSize);
        s.HandleMessage(msg::zrServerMessage.Hash(), &m, sizeof m, 0);
    };
    announce(8, 1, 1, 5600);
    EXPECT_TRUE(s.Servers().empty());  // another game's id
    announce(7, 1, 1, 5600);
    announce(7, 1, 3, 5600);
    ASSERT_EQ(s.Servers().size(), 1u);  // one server per id
    EXPECT_EQ(s.Servers()[0].curPlayers, 3);
    EXPECT_EQ(s.Servers()[0].track, u"Track Grid");
    EXPECT_EQ(s.Servers()[0].address, u"10.0.0.5");
    announce(7, 2, 200, 5600);  // a player count no game has
    announce(7, 3, 1, 0);       // no port
    EXPECT_EQ(s.Servers().size(), 1u);
    LogCapture log;
    for (int32_t id = 100; id < 1100; ++id) announce(7, id, 1, 5600);
    EXPECT_EQ(s.Servers().size(), static_cast<size_t>(kMPMaxFoundServers));
    int lines = 0;
    for (const std::string& line : log.Lines()) lines += line.find("more are ignored") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

TEST_F(RacingSessionTest, PagesTheHostMayMovePlayersTo) {
    for (auto [page, ok] : std::vector<std::pair<WString, bool>>{{u"Host_Game.zrmenu", true},
                                                                 {u"MP_Garage.zrMenu", true},
                                                                 {u"..\\..\\x.zrMenu", false},
                                                                 {u"Sub\\..\\x.zrMenu", false},
                                                                 {u"C:\\x.zrMenu", false},
                                                                 {u"\\x.zrMenu", false},
                                                                 {u"Kicked.txt", false},
                                                                 {u"", false}})
        EXPECT_EQ(zrRacingQLS::IsAcceptablePage(page), ok) << ToNarrowString(page);
}

TEST_F(RacingSessionTest, ChatTextIsCleanedAndCut) {
    EXPECT_EQ(zrRacingQLS::CleanChat(u"a\x01\nb\x7f" u"c", 200), u"abc");
    EXPECT_EQ(zrRacingQLS::CleanChat(WString(300, u'z'), 200).size(), 200u);
}

// ---- host and players on loopback -------------------------------------------------------------------

TEST_F(RacingSessionTest, JoinerFindsTheHostOnTheLanAndBothListBothPlayers) {
    HostAndJoin();
    const MPServerInfo& found = joiner->Servers().front();
    EXPECT_EQ(found.name, u"Friday night");
    EXPECT_EQ(found.track, u"Track Grid");
    EXPECT_TRUE(found.lan);
    for (zrRacingQLS* s : {host, joiner}) {
        EXPECT_EQ(GetMPText(s->GameInfo().players[0].name), u"Host");
        EXPECT_EQ(GetMPText(s->GameInfo().players[1].name), u"Joe");
        EXPECT_EQ(GetMPText(s->GameInfo().players[1].carName), u"Hauler");
    }
    EXPECT_EQ(joiner->OwnInfo().clientId, joiner->GameInfo().players[1].clientId);
}

TEST_F(RacingSessionTest, ChatLineReachesEveryoneWithTheSendersName) {
    HostAndJoin();
    EXPECT_TRUE(joiner->SendChat(u"hello\x07 all"));
    ASSERT_TRUE(Pump([&] { return !host->ChatLines().empty() && !joiner->ChatLines().empty(); }));
    EXPECT_EQ(host->ChatLines().back(), u"Joe: hello all");
    EXPECT_EQ(joiner->ChatLines().back(), u"Joe: hello all");
    // A typed line is cut at 120 characters, a blank one is not sent.
    EXPECT_TRUE(host->SendChat(WString(150, u'q')));
    ASSERT_TRUE(Pump([&] { return joiner->ChatLines().size() == 2; }));
    EXPECT_EQ(joiner->ChatLines().back(), u"Host: " + WString(120, u'q'));
    EXPECT_FALSE(joiner->SendChat(u"\x01\x02"));
    // The chat belongs to its lobby: a player who joins again, and a host who ends the lobby and
    // hosts anew, start without the old lines.
    ASSERT_TRUE(joiner->JoinServer(joiner->Servers().front().serverId));
    EXPECT_TRUE(joiner->ChatLines().empty());
    host->Shutdown();
    EXPECT_TRUE(host->ChatLines().empty());
    ASSERT_TRUE(host->HostGame(false));
    EXPECT_TRUE(host->ChatLines().empty());
}

TEST_F(RacingSessionTest, HostSettingsShowOnThePlayerWithFixedCarAndTuning) {
    hostFe.setup.gearTuning = 0.5f;
    hostFe.setup.skin = 1;
    HostAndJoin();
    Set(u"FixedCar", u"1");
    Set(u"FixedTuning", u"1");
    host->SetLapCount(2);
    host->SetMaxPlayers(10);  // the game holds eight
    ASSERT_TRUE(Pump([&] { return joiner->GameInfo().lapCount == 2 && joiner->GameInfo().fixedCar == 1; }));
    EXPECT_EQ(host->GameInfo().maxPlayers, 8);
    EXPECT_EQ(joiner->GameInfo().maxPlayers, 8);
    // The player drives the host's car with the host's tuning, and keeps its own skin.
    EXPECT_EQ(joinFe.car, u"Swift");
    EXPECT_EQ(joinFe.setup.gearTuning, 0.5f);
    EXPECT_EQ(joinFe.setup.skin, 3);
    EXPECT_EQ(GetMPText(joiner->GameInfo().players[1].carName), u"Swift");
    EXPECT_EQ(ConfigStore().Find(u"FixedCar").GetInt(0), 1);
}

TEST_F(RacingSessionTest, SeventhConnectionToAFullLobbyIsRefused) {
    TestFrontEnd fe;
    zrRacingQLS& s = Make(fe);
    ASSERT_TRUE(s.HostGame(false));
    ASSERT_TRUE(Pump([&] { return s.GameInfo().playerCount == 1; }));
    int accepted = 0;
    for (int32_t id = 100; id < 106; ++id) {
        zrConnectMessage m;
        m.clientId = id;
        s.HandleMessage(msg::zrConnectMessage.Hash(), &m, sizeof m, id);
        accepted += m.accepted;
    }
    EXPECT_EQ(accepted, 5);
    EXPECT_EQ(s.GameInfo().playerCount, 6);
    // The third of four... here the third of six leaves: the later ones move up.
    zrDisconnectMessage gone;
    gone.clientId = s.GameInfo().players[2].clientId;
    const int32_t fourth = s.GameInfo().players[3].clientId;
    s.HandleMessage(msg::zrDisconnectMessage.Hash(), &gone, sizeof gone, gone.clientId);
    EXPECT_EQ(s.GameInfo().playerCount, 5);
    EXPECT_EQ(s.GameInfo().players[2].clientId, fourth);
    EXPECT_EQ(s.GameInfo().players[5].clientId, 0);
    // Once the players moved on, the lobby is closed.
    s.Withdraw();
    zrConnectMessage late;
    late.clientId = 200;
    s.HandleMessage(msg::zrConnectMessage.Hash(), &late, sizeof late, 200);
    EXPECT_FALSE(late.accepted);
}

TEST_F(RacingSessionTest, HostingAgainEndsTheOldLobby) {
    TestFrontEnd fe;
    zrRacingQLS& s = Make(fe);
    ASSERT_TRUE(s.HostGame(false));
    ASSERT_TRUE(Pump([&] { return s.GameInfo().playerCount == 1; }));
    ASSERT_TRUE(s.HostGame(false));
    ASSERT_TRUE(Pump([&] { return s.GameInfo().playerCount == 1; }));
    EXPECT_EQ(s.GetServerSocket()->ActiveClientCount(), 1);
}

TEST_F(RacingSessionTest, KickedPlayerIsToldAndTheOthersForgetIt) {
    HostAndJoin();
    const int32_t id = joiner->OwnInfo().clientId;
    const uint8_t bye = 0;
    host->SendToPlayers(msg::zrMPLogout, &bye, 1, id);
    host->GetServerSocket()->Disconnect(id);
    ASSERT_TRUE(Pump([&] { return !joinFe.pages.empty() && host->GameInfo().playerCount == 1; }));
    EXPECT_EQ(joinFe.pages.back(), u"Kicked.zrMenu");
}

TEST_F(RacingSessionTest, StartAndPageChangesReachThePlayer) {
    HostAndJoin();
    uint8_t kind[4] = {0, 0, 0, 0};  // a start of kind 0 still starts a lobby race
    host->SendToPlayers(msg::zrMPStart, kind, 4);
    ASSERT_TRUE(Pump([&] { return !joinFe.starts.empty(); }));
    EXPECT_EQ(joinFe.starts, std::vector<int32_t>{3});
    EXPECT_TRUE(hostFe.starts.empty());  // the host starts by its own click
    MPText link;
    uint8_t bytes[kMPPushLinkSize];
    for (const WString& page : {WString(u"..\\..\\x.zrMenu"), WString(u"MP_Garage.zrMenu")}) {
        SetMPText(link, page);
        for (int i = 0; i < kMPTextUnits; ++i) PutU16(bytes + 2 * i, link[i]);
        host->SendToPlayers(msg::zrMPPushLink, bytes, kMPPushLinkSize);
    }
    ASSERT_TRUE(Pump([&] { return !joinFe.pages.empty(); }));
    EXPECT_EQ(joinFe.pages, std::vector<WString>{u"MP_Garage.zrMenu"});
    EXPECT_EQ(hostFe.pages, std::vector<WString>{u"MP_Garage.zrMenu"});
}

// A hostile host: records it may send but that break the rules are refused, the player stays.
TEST_F(RacingSessionTest, HostilePeerAsHostIsIgnored) {
    HostAndJoin();
    MPGameInfo bad = host->GameInfo();
    bad.playerCount = 200;
    const std::vector<uint8_t> bytes = bad.Encoded();
    LogCapture log;
    host->SendToPlayers(msg::zrMPGameMessage, bytes.data(), MPGameInfo::kWireSize);
    MPGameInfo unknownRace = host->GameInfo();
    SetMPText(unknownRace.raceName, u"Nowhere");
    const std::vector<uint8_t> bytes2 = unknownRace.Encoded();
    host->SendToPlayers(msg::zrMPGameMessage, bytes2.data(), MPGameInfo::kWireSize);
    ASSERT_TRUE(Pump([&] { return log.Contains("refused") && log.Contains("Nowhere"); }));
    EXPECT_EQ(joiner->GameInfo().playerCount, 2);
    EXPECT_EQ(joinFe.race, u"Grid");
    EXPECT_TRUE(joiner->GetClientSocket()->IsConnected());
}

// A hostile player: frames it may not send close its connection, records with unknown names are
// ignored; the lobby goes on.
TEST_F(RacingSessionTest, HostilePeerAsPlayerIsRefusedAndTheLobbyGoesOn) {
    TestFrontEnd fe;
    zrRacingQLS& s = Make(fe);
    ASSERT_TRUE(s.HostGame(false));
    ASSERT_TRUE(Pump([&] { return s.GameInfo().playerCount == 1; }));
    struct Case {
        const char* what;
        int32_t messageId;
        std::vector<uint8_t> payload;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"odd chat", msg::zrChatMessage.Hash(), std::vector<uint8_t>(3, 'a'), true},
        {"huge chat", msg::zrChatMessage.Hash(), std::vector<uint8_t>(1000, 'a'), true},
        {"a start to the host", msg::zrMPStart.Hash(), std::vector<uint8_t>(4, 0), true},
        {"a game record to the host", msg::zrMPGameMessage.Hash(), std::vector<uint8_t>(3324, 0), true},
        {"a player record with an unknown car", msg::zrMPPlayerMessage.Hash(), {}, false},
    };
    for (const Case& c : cases) {
        auto peer = std::make_unique<RawPeer>(s.HostedInfo().port);
        ASSERT_TRUE(Pump([&] { return s.GameInfo().playerCount == 2; })) << c.what;
        std::vector<uint8_t> payload = c.payload;
        if (payload.empty()) {
            MPPlayerInfo p;
            SetMPText(p.name, u"Mallory");
            SetMPText(p.carName, u"Tank");
            payload.resize(MPPlayerInfo::kWireSize);
            p.Encode(payload.data());
        }
        LogCapture log;
        peer->Send(Frame(0, c.messageId, payload));
        if (c.closes) {
            ASSERT_TRUE(Pump([&] { return s.GameInfo().playerCount == 1; })) << c.what;
        } else {
            ASSERT_TRUE(Pump([&] { return log.Contains("unknown car"); })) << c.what;
            EXPECT_EQ(GetMPText(s.GameInfo().players[1].carName), u"") << c.what;
        }
        peer.reset();
        ASSERT_TRUE(Pump([&] { return s.GameInfo().playerCount == 1; })) << c.what;
    }
    EXPECT_EQ(GetMPText(s.GameInfo().players[0].name), u"Host");
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// A lobby race borrows the session's sockets: the race's game uses them with endpoints of its own,
// never closes them, and lets go of them; the session takes them back.
TEST_F(RacingSessionTest, RaceBorrowsTheSocketsAndGivesThemBack) {
    TestFrontEnd fe;
    zrRacingQLS& s = Make(fe);
    ASSERT_TRUE(s.HostGame(false));
    ASSERT_TRUE(Pump([&] { return s.GameInfo().playerCount == 1; }));
    ServerSocket* server = s.GetServerSocket();
    ClientSocket* client = s.GetClientSocket();
    {
        zrGameRoot root(nullptr);
        s.LendSockets();
        root.BorrowNetwork(server, client);
        EXPECT_EQ(root.GetServerSocket(), server);
        EXPECT_EQ(root.GetServerEndpoint()->GetSocket(), server);
        EXPECT_EQ(root.GetClientEndpoint()->GetSocket(), client);
        EXPECT_NE(s.GetServerEndpoint()->GetSocket(), server);
        // While the race holds them, the session's frame does nothing.
        const int32_t before = s.GameInfo().playerCount;
        s.Update(1.0f);
        EXPECT_EQ(s.GameInfo().playerCount, before);
        root.ForgetBorrowedSockets();
        EXPECT_EQ(root.GetServerSocket(), nullptr);
        s.RebindEndpoints();
        // A race that still held them at its end lets go without closing them.
        root.BorrowNetwork(server, client);
        s.RebindEndpoints();
    }
    EXPECT_TRUE(server->IsOpen());
    EXPECT_TRUE(client->IsConnected());
    EXPECT_EQ(s.GetServerEndpoint()->GetSocket(), server);
    EXPECT_EQ(s.GetClientEndpoint()->GetSocket(), client);
    // A race's message that reaches the lobby (a player still racing) is ignored; nobody is dropped.
    const uint8_t progress = 255;
    ASSERT_TRUE(s.GetClientEndpoint()->Send(0, msg::zrProgressMessage, &progress, 1));
    EXPECT_TRUE(s.SendChat(u"still here"));
    ASSERT_TRUE(Pump([&] { return !s.ChatLines().empty(); }));
    EXPECT_EQ(s.GameInfo().playerCount, 1);
    EXPECT_TRUE(client->IsConnected());
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

TEST_F(RacingSessionTest, UpdateNoticeAndServerIdComeFromTheReplies) {
    TestFrontEnd fe;
    zrRacingQLS& s = Make(fe);
    RacingUpdate() = RacingUpdateNotice();
    s.HandleReply(u"/KZQ_AutoUpdate.php", "<OnAutoUpdate RequireUpdate=\"0\" UpdateURL=\"https://a.invalid/\"/>");
    EXPECT_FALSE(RacingUpdate().required);
    EXPECT_TRUE(RacingUpdate().url.empty());
    s.HandleReply(u"/KZQ_AutoUpdate.php", "<OnAutoUpdate RequireUpdate=\"1\" UpdateURL=\"https://a.invalid/u\"/>");
    EXPECT_TRUE(RacingUpdate().required);
    EXPECT_EQ(RacingUpdate().url, u"https://a.invalid/u");
    RacingUpdate() = RacingUpdateNotice();
    s.HandleReply(u"/KZQ_CreateServer.php", "<OnCreateServer Success=\"1\" ServerID=\"12\"/>");
    EXPECT_EQ(s.HostedInfo().serverId, 12);
    // Listed games need a usable address and port.
    s.HandleReply(u"/KZQ_ListServers.php",
                  "<OnListServers><Server ID=\"1\" Name=\"A\" IP=\"10.0.0.5\" Port=\"5600\" CurPlayers=\"99\"/>"
                  "<Server ID=\"2\" Name=\"B\" IP=\"x;rm -rf\" Port=\"5600\"/>"
                  "<Server ID=\"3\" Name=\"C\" IP=\"10.0.0.6\" Port=\"70000\"/><OnStartGame/></OnListServers>");
    ASSERT_EQ(s.Servers().size(), 1u);
    EXPECT_EQ(s.Servers()[0].curPlayers, kMPMaxPlayers);
    EXPECT_FALSE(s.Servers()[0].lan);
}

// Without a service address the session asks nothing.
TEST_F(RacingSessionTest, NoServiceAddressNoRequests) {
    TestFrontEnd fe;
    zrRacingQLS& s = Make(fe);
    ASSERT_TRUE(s.HostGame(true));
    s.FindServers(false);
    s.UpdateListing();
    EXPECT_TRUE(s.QueuedRequests().empty());
    EXPECT_FALSE(s.HasPendingRequests());
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// Host internet lists the lobby with the master server; a player's internet search shows it and
// joins it; Leave takes it off the list.
TEST_F(RacingSessionTest, InternetLobbyIsListedFoundJoinedAndWithdrawn) {
    OnlineServiceProcess service;
    ASSERT_TRUE(service.Start(ZRONLINE_PATH)) << service.Error();
    service.Configure();
    keys.insert(keys.end(), {u"QLS_Address", u"QLS_Port", u"QLS_PushPort", u"QLS_CAFile"});
    host = &Make(hostFe);
    joinFe.name = u"Joe";
    joiner = &Make(joinFe);
    host->SetServerName(u"Net night");
    ASSERT_TRUE(host->HostGame(true));
    ASSERT_TRUE(Pump([&] { return host->HostedInfo().serverId > 0; }));
    auto search = [&] {
        joiner->FindServers(false);
        const bool answered = Pump([&] { return !joiner->HasPendingRequests(); });
        joiner->Poll();  // the reply that came in last
        return answered;
    };
    // The listing's update follows the first game record (track and name).
    ASSERT_TRUE(Pump([&] {
        if (!search()) return false;
        for (const MPServerInfo& s : joiner->Servers())
            if (s.serverId == host->HostedInfo().serverId && s.track == u"Track Grid") return true;
        return false;
    }));
    const MPServerInfo* listed = nullptr;
    for (const MPServerInfo& s : joiner->Servers())
        if (s.serverId == host->HostedInfo().serverId) listed = &s;
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->name, u"Net night");
    EXPECT_EQ(listed->port, host->HostedInfo().port);
    EXPECT_FALSE(listed->lan);
    ASSERT_TRUE(joiner->JoinServer(listed->serverId));
    ASSERT_TRUE(Pump([&] { return host->GameInfo().playerCount == 2 && joiner->GameInfo().playerCount == 2; }));
    const int32_t id = host->HostedInfo().serverId;
    host->Shutdown();
    ASSERT_TRUE(Pump([&] { return !host->HasPendingRequests(); }));
    host->Poll();
    ASSERT_TRUE(search());
    for (const MPServerInfo& s : joiner->Servers()) EXPECT_NE(s.serverId, id);
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// In a lobby race the host is its own client: a player who left during loading counts as loaded.
TEST_F(RacingSessionTest, APlayerWhoLeftCountsAsLoaded) {
    TestFrontEnd fe;
    zrRacingQLS& s = Make(fe);
    ASSERT_TRUE(s.HostGame(false));
    ASSERT_TRUE(Pump([&] { return s.GameInfo().playerCount == 1; }));
    zrGameRoot root(nullptr);
    s.LendSockets();
    root.BorrowNetwork(s.GetServerSocket(), s.GetClientSocket());
    for (int32_t id : {3, 4}) {
        root.participants.emplace_back();
        root.participants.back().clientId = id;
    }
    uint8_t full = 255;
    root.HandleMessage(msg::zrProgressMessage, &full, 1, 3);
    EXPECT_GE(root.GetReportTimer(), 0.0f);
    zrDisconnectMessage gone;
    gone.clientId = 4;
    root.HandleMessage(msg::zrDisconnectMessage, &gone, sizeof gone, 4);
    EXPECT_EQ(root.GetReportTimer(), kProgressReportsDone);
    root.ForgetBorrowedSockets();
    s.RebindEndpoints();
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// A video device that draws nothing: the game loads behind its loading screen.
class LoadingScreenVideo : public VideoDevice {
public:
    bool Reset(WindowBase*, int32_t w, int32_t h, int32_t, std::vector<Texture*>*) override {
        backBufferWidth_ = w;
        backBufferHeight_ = h;
        return true;
    }
    void SetGamma(float, float) override {}
    void Clear(int32_t, const ColorF&, float, int32_t) override {}
    bool CaptureScreen(std::vector<uint32_t>&, int32_t*, int32_t*) override { return false; }
    void DumpStats() override {}
};

// A lobby host with a video device loads the race behind its loading screen and serves its own
// socket meanwhile: a player's "loaded" report is answered with "everyone has loaded" at once (the
// player does not wait for the LoadTimeout), and the host's own wait ends the same way.
TEST_F(RacingSessionTest, AHostBehindItsLoadingScreenServesItsPlayers) {
    HostAndJoin();
    Set(u"LoadTimeout", u"600");
    LogCapture log{3};
    TestMissions missions;
    missions.missions[u"Scripts\\Race.zrScript"];
    ManualClock clock;
    zrEngine engine(clock);
    ApplicationSettings settings;
    engine.SetSettings(&settings);
    engine.Startup(0);
    ScriptedInputDevice input;
    LoadingScreenVideo video;
    AttachDevices(engine, &video, nullptr, &input);
    engine.StartRunning();
    {
        zrGameRoot hostRoot(&engine);
        zrGameRoot joinRoot(nullptr);
        host->LendSockets();
        joiner->LendSockets();
        hostRoot.BorrowNetwork(host->GetServerSocket(), host->GetClientSocket());
        joinRoot.BorrowNetwork(nullptr, joiner->GetClientSocket());
        for (int32_t i = 0; i < host->GameInfo().playerCount; ++i) {
            ParticipantRecord p;
            p.name = GetMPText(host->GameInfo().players[i].name);
            p.slot = i;
            p.clientId = host->GameInfo().players[i].clientId;
            hostRoot.participants.push_back(p);
        }
        ASSERT_EQ(hostRoot.participants.size(), 2u);
        hostRoot.StartGame(u"Scripts\\Race.zrScript", true, true);
        ASSERT_NE(hostRoot.GetLoadScreen(), nullptr) << "a host with a video device loads behind the loading screen";
        const uint8_t loaded = 255;
        ASSERT_TRUE(joinRoot.GetClientEndpoint()->Send(0, msg::zrProgressMessage, &loaded, 1));
        auto hostPlays = [&] { return engine.GetTopMLP() == hostRoot.GetGameProcess(); };
        // Sixty seconds of frames at most (the LoadTimeout is ten times that). The loading stages'
        // frames follow each other unpaced; the wait for the server and the fade keep the pace.
        int unpacedStages = 0, unpacedWaits = 0;
        float lastProgress = 0.0f;
        for (int i = 0; i < 3000 && !(joinRoot.serverReady == 1.0f && hostPlays()); ++i) {
            clock.Advance(0.02);
            engine.RunFrame();
            if (const zrLoadScreen* screen = hostRoot.GetLoadScreen(); screen && engine.GetTopMLP() == screen) {
                const bool unpaced = (screen->GetFlags() & MLP::kUnpacedFrames) != 0;
                // The last mission frame brings the bar to its end; the frames after it wait.
                if (unpaced && screen->GetProgress() < 1.0f) ++unpacedStages;
                if (unpaced && screen->GetProgress() >= 1.0f && lastProgress >= 1.0f) ++unpacedWaits;
                lastProgress = screen->GetProgress();
            }
            joiner->GetClientSocket()->WaitForData(1);
            joinRoot.PollNetwork(0.02f);
        }
        EXPECT_EQ(joinRoot.serverReady, 1.0f) << "the player was never told that everyone has loaded";
        EXPECT_EQ(hostRoot.serverReady, 1.0f) << "the host's own connection was never told either";
        EXPECT_TRUE(hostPlays()) << "the host never left its loading screen";
        EXPECT_GT(unpacedStages, 10) << "the loading stages were held to the frame rate";
        EXPECT_EQ(unpacedWaits, 0) << "the wait for the server ran unpaced";
        EXPECT_FALSE(log.Contains("did not report every participant loaded"));
        hostRoot.ForgetBorrowedSockets();
        joinRoot.ForgetBorrowedSockets();
        host->RebindEndpoints();
        joiner->RebindEndpoints();
    }
    AttachDevices(engine, nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// Host and player in two processes on loopback: the host (a forked process) serves its lobby until
// the player's process closes its pipe, and reports what its lobby shows. The player's LAN search
// lists the host's row (its typed name, its race, one player of six); after Join both lobbies list
// both players, and a chat line shows on both as "Name: line".
TEST_F(RacingSessionTest, HostAndPlayerInTwoProcessesMeetAndChat) {
    int toHost[2], fromHost[2];
    ASSERT_EQ(pipe(toHost), 0);
    ASSERT_EQ(pipe(fromHost), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(toHost[1]);
        close(fromHost[0]);
        TestFrontEnd fe;
        auto hostSession = std::make_unique<zrRacingQLS>(&fe);
        hostSession->SetServerName(u"Friday night");
        auto say = [&](const std::string& line) {
            const std::string l = line + "\n";
            return write(fromHost[1], l.data(), l.size()) == static_cast<ssize_t>(l.size());
        };
        if (!hostSession->HostGame(false) || !say("hosting")) _exit(2);
        std::string reported;
        // Serves until the player's process closes its end (at most 300,000 rounds).
        for (int i = 0; i < 300000; ++i) {
            hostSession->Update(0.02f);
            const MPGameInfo& info = hostSession->GameInfo();
            std::string state = "players " + std::to_string(info.playerCount);
            for (int32_t k = 0; k < info.playerCount && k < kMPMaxPlayers; ++k)
                state += " " + ToUtf8(GetMPText(info.players[k].name));
            if (!hostSession->ChatLines().empty()) state += " chat " + ToUtf8(hostSession->ChatLines().back());
            if (state != reported && !say(state)) break;
            reported = state;
            if (ServerSocket* server = hostSession->GetServerSocket()) server->WaitForData(1);
            pollfd q{toHost[0], POLLIN, 0};
            if (poll(&q, 1, 0) > 0) {
                char c = 0;
                if (read(toHost[0], &c, 1) <= 0) break;
            }
        }
        hostSession->Shutdown();
        hostSession.reset();
        _exit(0);
    }
    close(toHost[0]);
    close(fromHost[1]);
    std::string line;
    ASSERT_TRUE(ReadPipeLine(fromHost[0], &line, 30000)) << "the host process did not start hosting";
    ASSERT_EQ(line, "hosting");
    // What the host's process says last, read until the condition holds.
    std::string hostSays;
    auto hostShows = [&](const std::string& state) {
        for (;;) {
            if (hostSays == state) return true;
            if (!ReadPipeLine(fromHost[0], &hostSays, static_cast<int>(kEventTimeout * 1000))) return false;
        }
    };
    // The host's own player joins its lobby a few frames after it starts hosting; until then its
    // answers to a search count no player. The search starts once the host lists its own player.
    while (hostSays.rfind("players 1", 0) != 0)
        ASSERT_TRUE(ReadPipeLine(fromHost[0], &hostSays, static_cast<int>(kEventTimeout * 1000)))
            << "the host never listed its own player; it said " << hostSays;
    joinFe.name = u"Joe";
    joiner = &Make(joinFe);
    joiner->FindServers(true);
    ASSERT_TRUE(Pump([&] { return !joiner->Servers().empty() && joiner->Servers().front().name == u"Friday night"; }));
    const MPServerInfo& row = joiner->Servers().front();
    EXPECT_EQ(row.track, u"Track Grid");
    EXPECT_EQ(row.curPlayers, 1);
    EXPECT_EQ(row.maxPlayers, 6);
    EXPECT_TRUE(row.lan);
    ASSERT_TRUE(joiner->JoinServer(row.serverId));
    ASSERT_TRUE(Pump([&] {
        return joiner->GameInfo().playerCount == 2 && GetMPText(joiner->GameInfo().players[1].name) == u"Joe";
    }));
    EXPECT_EQ(GetMPText(joiner->GameInfo().players[0].name), u"Host");
    EXPECT_TRUE(hostShows("players 2 Host Joe")) << hostSays;
    EXPECT_TRUE(joiner->SendChat(u"hello"));
    ASSERT_TRUE(Pump([&] { return !joiner->ChatLines().empty(); }));
    EXPECT_EQ(joiner->ChatLines().back(), u"Joe: hello");
    EXPECT_TRUE(hostShows("players 2 Host Joe chat Joe: hello")) << hostSays;
    // The player leaves; the host's process ends when its pipe closes.
    sessions.clear();
    joiner = nullptr;
    close(toHost[1]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(fromHost[0]);
}

}  // namespace
}  // namespace zr::test
