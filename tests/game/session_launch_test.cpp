// The session launchers and the game root: participants of a single-player game, connecting and
// the join and create messages, the root's loading-progress exchange, added players and lost
// connections.
#include <gtest/gtest.h>

#include "app/net_message_table.h"
#include "core/base/byte_order.h"
#include "core/base/file_system.h"
#include "core/base/text_tree.h"
#include "game/game_root.h"
#include "game/session_launcher.h"
#include "net/allow_list.h"
#include "net/client_socket.h"
#include "net/endpoints.h"
#include "net/net_messages.h"
#include "net/server_socket.h"
#include "net/sockets.h"
#include "tests/game/game_fixtures.h"

namespace zr::test {
namespace {

// Starts games through GameSessionLauncher and feeds session messages straight to zrGameRoot,
// checking the participants, the traffic on the sockets and the root's state. The launcher tests
// take their input from the global settings, whose keys this list names, and from TestMissions,
// which counts the reads. Join and create talk to a real listening server on the loopback address,
// which the test polls itself after the launcher returns. The root tests call HandleMessage
// directly with payload, size and client id; a root with a server socket acts as server there, and
// one without as client.
const char16_t* const kConfigKeys[] = {u"ManualGear", u"ConnectIP", u"ConnectPort", u"GameID",
                                       u"PlayerIP0",  u"PlayerIP3", u"INTPause",    u"LoadTimeout"};

class LaunchTest : public ::testing::Test {
protected:
    LaunchTest() {
        // Cleared before and after a test, since settings are global. LoadTimeout is one of these
        // keys, so it is set after the loop.
        for (const char16_t* k : kConfigKeys)
            ConfigStore().Remove(k);
        // The message table has to be filled before a socket sends or takes a message.
        ListNetMessages();
        // The bare index adds a default mission under this path, which is enough for a start to
        // find it.
        missions.missions[u"Scripts\\Race.zrScript"];
        // These servers never say that everyone has loaded: a joining client does not wait.
        ConfigStore().Set(u"LoadTimeout", u"0");
    }
    ~LaunchTest() override {
        launcher.reset();
        for (const char16_t* k : kConfigKeys)
            ConfigStore().Remove(k);
    }

    LogCapture log{3};
    TestMissions missions;
    // Declared last and reset first, so that the launcher never outlives the missions and the log.
    std::unique_ptr<GameSessionLauncher> launcher = std::make_unique<GameSessionLauncher>(nullptr);
};

TEST_F(LaunchTest, SinglePlayerGameHasTheHumanAndThirtyTwoComputerDrivers) {
    // 2 rather than 1: it still gives the setup with manual gears.
    ConfigStore().Set(u"ManualGear", u"2");
    launcher->CreateSinglePlayerGame(u"Scripts\\Race.zrScript");
    zrGameRoot* root = launcher->GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(CurrentGameRoot(), root);
    ASSERT_EQ(root->participants.size(), 33u);
    // Valid only until the second start below, which grows the vector from 33 to 66 and may move
    // its records.
    const ParticipantRecord& human = root->participants[0];
    EXPECT_EQ(human.slot, 0);
    EXPECT_EQ(human.computerDriven, 0);
    EXPECT_EQ(human.carName, u"Random");
    EXPECT_EQ(human.carSetup, CarSetup(true));
    for (int i = 1; i <= 32; ++i) {
        const ParticipantRecord& ai = root->participants[static_cast<size_t>(i)];
        EXPECT_EQ(ai.name, u"AI");
        EXPECT_EQ(ai.slot, i);
        EXPECT_EQ(ai.computerDriven, 1);
        EXPECT_EQ(ai.carSetup, CarSetup(false));
    }
    EXPECT_NE(root->GetGameProcess(), nullptr);
    EXPECT_FALSE(root->HasSockets());

    // A second start appends to the list and keeps the root.
    ConfigStore().Remove(u"ManualGear");
    launcher->CreateSinglePlayerGame(u"Scripts\\Race.zrScript");
    EXPECT_EQ(launcher->GetRoot(), root);
    ASSERT_EQ(root->participants.size(), 66u);
    // Index 33 is the second start's human, the first of the appended 33. The setting has been
    // removed by then, so the setup is the one without manual gears.
    EXPECT_EQ(root->participants[33].carSetup, CarSetup(false));
}

TEST_F(LaunchTest, TheHudPrefixIsKeptInTheRootForTheGamesThatFollow) {
    EXPECT_EQ(launcher->GetRoot(), nullptr);
    launcher->SetHudPrefix(u"HUD\\GR_");
    zrGameRoot* root = launcher->GetRoot();
    ASSERT_NE(root, nullptr) << "the root is made to hold it";
    EXPECT_EQ(root->hudPrefix, u"HUD\\GR_");
    launcher->CreateSinglePlayerGame(u"Scripts\\Race.zrScript");
    EXPECT_EQ(launcher->GetRoot(), root);
    EXPECT_EQ(root->hudPrefix, u"HUD\\GR_");
    launcher->SetHudPrefix(u"HUD\\SP_");
    EXPECT_EQ(root->hudPrefix, u"HUD\\SP_");
}

TEST_F(LaunchTest, ARaceFromTheMenusStartsWithTheDriversAndSettingsItBrings) {
    // A console game first leaves its drivers, a ghost file and a replay behind.
    launcher->CreateSinglePlayerGame(u"Scripts\\Race.zrScript");
    zrGameRoot* root = launcher->GetRoot();
    ASSERT_NE(root, nullptr);
    // Left over on purpose: the career race brings no ghost file and has to clear this one.
    root->ghostFileName = u"Scripts\\Old_2.zrGhost";
    const int readsBefore = missions.reads;

    // Takes the list by value, so human can be passed again in a later race.
    auto race = [&](std::vector<ParticipantRecord> list, const RaceGameSettings& settings) {
        launcher->StartRaceGame(u"Scripts\\Race.zrScript", std::move(list), settings);
    };
    ParticipantRecord human;
    human.name = u"Ann";
    human.carName = u"SwiftModel";
    human.carSetup = CarSetup(true);
    human.carSetup.skin = 3;
    ParticipantRecord rival;
    rival.name = u"Rival";
    rival.slot = 1;
    rival.computerDriven = 1;
    rival.SetExtraFloat(1.5f);
    RaceGameSettings career;
    career.lapCount = 2;
    career.raceKind = kRaceKindValueNormal;
    // The last race's results kept its game running under the menu: the new race is held again.
    root->keepRunningUnderMenu = 1;
    race({human, rival}, career);
    EXPECT_EQ(root->keepRunningUnderMenu, 0);
    EXPECT_EQ(launcher->GetRoot(), root);
    EXPECT_EQ(missions.reads, readsBefore + 1) << "the race's mission runs";
    ASSERT_EQ(root->participants.size(), 2u) << "the console game's drivers are gone";
    EXPECT_EQ(root->participants[0].name, u"Ann");
    EXPECT_EQ(root->participants[0].carName, u"SwiftModel");
    EXPECT_EQ(root->participants[0].carSetup.skin, 3);
    EXPECT_EQ(root->participants[1].name, u"Rival");
    EXPECT_EQ(root->participants[1].computerDriven, 1);
    EXPECT_FLOAT_EQ(root->participants[1].ExtraFloat(), 1.5f);
    EXPECT_EQ(root->lapCount, 2);
    // Spelled as a number to pin the value behind kRaceKindValueNormal.
    EXPECT_EQ(root->raceKind, -1);
    EXPECT_EQ(root->ghostFileName, u"") << "only a ghost race has a ghost file";

    RaceGameSettings ghost;
    ghost.ghostFileName = u"Scripts\\Race_3.zrGhost";
    ghost.lapCount = 3;
    ghost.raceKind = 0;
    race({human}, ghost);
    ASSERT_EQ(root->participants.size(), 1u);
    EXPECT_EQ(root->ghostFileName, u"Scripts\\Race_3.zrGhost");
    EXPECT_EQ(root->lapCount, 3);
    EXPECT_EQ(root->raceKind, 0);

    // A quick race: nobody, and the lap count and race kind stay as they were.
    race({}, RaceGameSettings());
    EXPECT_TRUE(root->participants.empty());
    // Unlike the lap count and the race kind, the ghost file is replaced even when the settings
    // bring none.
    EXPECT_EQ(root->ghostFileName, u"");
    EXPECT_EQ(root->lapCount, 3);
    EXPECT_EQ(root->raceKind, 0);
    // One mission read for each of the three races.
    EXPECT_EQ(missions.reads, readsBefore + 3);

    // The console's single-player game still brings its own drivers.
    launcher->CreateSinglePlayerGame(u"Scripts\\Race.zrScript");
    // This start appends, as before; the list has 33 entries because the quick race left it empty.
    ASSERT_EQ(root->participants.size(), 33u);
    EXPECT_EQ(root->participants[0].name, u"Player");
}

TEST_F(LaunchTest, ARaceFromTheMenusMakesTheRootWhenThereIsNone) {
    ParticipantRecord human;
    human.name = u"Ann";
    std::vector<ParticipantRecord> list{human};
    launcher->StartRaceGame(u"Scripts\\Race.zrScript", std::move(list), RaceGameSettings());
    zrGameRoot* root = launcher->GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(CurrentGameRoot(), root);
    ASSERT_EQ(root->participants.size(), 1u);
    EXPECT_EQ(root->participants[0].name, u"Ann");
    EXPECT_NE(root->GetGameProcess(), nullptr);
    // Nothing set these: the settings leave both alone, so the new root's own -1 shows.
    EXPECT_EQ(root->lapCount, -1);
    EXPECT_EQ(root->raceKind, -1);
}

TEST_F(LaunchTest, LoadScriptNeedsARootAndUnreachableServersLeaveNoSession) {
    launcher->StartScriptGame(u"Scripts\\Race.zrScript", 1);
    EXPECT_EQ(launcher->GetRoot(), nullptr);
    EXPECT_EQ(missions.preReads, 0);

    // A port nobody listens on: a listening socket closed again.
    int fd = CreateServerSocket(u"127.0.0.1", 0, SocketKind::kStream, false);
    ASSERT_GE(fd, 0);
    // Port 0 lets the system choose a free port, which has to be read before the socket is closed.
    const int32_t port = BoundPort(fd);
    CloseSocket(fd);
    ConfigStore().Set(u"ConnectIP", u"127.0.0.1");
    ConfigStore().Set(u"ConnectPort", FormatString("%d", port));
    // The second attempt shows that a failed one leaves nothing behind; the log is cleared so that
    // its message must be new.
    for (int attempt = 0; attempt < 2; ++attempt) {
        log.Clear();
        launcher->JoinMultiplayerGame(u"Scripts\\Race.zrScript");
        EXPECT_TRUE(log.Contains("Client failed to connect to 127.0.0.1"));
        EXPECT_EQ(launcher->GetRoot(), nullptr);
    }
    launcher->CreateMultiplayerGame(u"Scripts\\Race.zrScript");
    EXPECT_EQ(launcher->GetRoot(), nullptr);
    EXPECT_EQ(missions.preReads, 0);
}

// A listening server with a recording session.
class RecordingSession : public Entity {
    ZR_ENTITY_ROOT_CLASS(RecordingSession)
public:
    RecordingSession() {
        ZR_HANDLE_MESSAGE(msg::zrConnectMessage, OnConnect);
        ZR_HANDLE_MESSAGE(msg::zrJoinGameMessage, OnFrame);
        ZR_HANDLE_MESSAGE(msg::zrCreateGameMessage, OnFrame);
        ZR_HANDLE_MESSAGE(msg::zrProgressMessage, OnFrame);
        ZR_HANDLE_MESSAGE(msg::zrPingMessage, OnFrame);
    }
    // The verdict is written into the sender's own message object, so this handler casts to the
    // struct and doesn't decode bytes.
    void OnConnect(void* payload, int32_t, int32_t) { static_cast<zrConnectMessage*>(payload)->accepted = true; }
    void OnFrame(void* payload, int32_t size, int32_t) {
        // Copied, as the buffer is the caller's and need not last beyond this call.
        frames.emplace_back(static_cast<uint8_t*>(payload), static_cast<uint8_t*>(payload) + size);
    }
    std::vector<std::vector<uint8_t>> frames;
};

struct ListeningServer {
    // The receiver is attached before the socket opens, so that no connection finds the server
    // without one. The members go in reverse order, the socket first, while what it points to
    // still exists.
    ListeningServer() {
        server.AttachSocket(&socket);
        server.SetDefaultReceiver(&session);
        EXPECT_TRUE(socket.Open(u"127.0.0.1", 0, false, false));
    }
    // Polls until the session has n frames (or the guard runs out).
    void WaitFrames(size_t n, int guard = 2000) {
        // The server moves only when polled here. The guard bounds the wait, so a frame that
        // doesn't come fails the caller's count and doesn't hang the test.
        for (int i = 0; i < guard && session.frames.size() < n; ++i) {
            socket.WaitForData(10);
            socket.Update(0.0f);
        }
    }
    RecordingSession session;
    NetServer server;
    ServerSocket socket;
};

TEST_F(LaunchTest, JoinSendsTheGameIdOnceAndALaterJoinOnlyRestarts) {
    ListeningServer server;
    ConfigStore().Set(u"ConnectIP", u"127.0.0.1");
    ConfigStore().Set(u"ConnectPort", FormatString("%d", server.socket.GetPort()));
    ConfigStore().Set(u"GameID", u"42");
    // The server isn't polled during this call: the system completes the connection on the
    // listening socket and holds the sent bytes until WaitFrames reads them. That is why the
    // client must not wait for an answer, hence LoadTimeout 0.
    launcher->JoinMultiplayerGame(u"Scripts\\Race.zrScript");
    zrGameRoot* root = launcher->GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->IsNetworkClient());
    // A client's endpoint is also its registry.
    EXPECT_EQ(root->GetRegistry(), root->GetClientEndpoint());
    // The join, then the client's report that it has loaded.
    server.WaitFrames(2);
    ASSERT_EQ(server.session.frames.size(), 2u);
    EXPECT_TRUE(log.Contains("the server did not report every participant loaded"));
    ASSERT_EQ(server.session.frames[0].size(), 252u);
    // 255 is progress 1.0, so the client reports itself loaded although the server was silent.
    ASSERT_EQ(server.session.frames[1], std::vector<uint8_t>{255});
    EXPECT_EQ(GetI32(server.session.frames[0].data()), 42);
    // User id 0 and no car name; the car setup is the default one (a zero setup is a wreck).
    zrJoinGameMessage join;
    ASSERT_TRUE(zrJoinGameMessage::Decode(server.session.frames[0].data(), 252, &join));
    EXPECT_EQ(join.userId, 0);
    EXPECT_EQ(GetFixedText(join.carName), u"");
    EXPECT_TRUE(join.carSetup == CarSetup(false));
    EXPECT_EQ(missions.reads, 1);

    launcher->JoinMultiplayerGame(u"Scripts\\Race.zrScript");
    EXPECT_EQ(launcher->GetRoot(), root);
    EXPECT_EQ(missions.reads, 2);
    // Nothing more comes (the connection was made once): a short look is enough.
    server.WaitFrames(3, 20);
    EXPECT_EQ(server.session.frames.size(), 2u);
}

TEST_F(LaunchTest, CreateSendsTheMissionAndTheFirstAddressOnly) {
    ListeningServer server;
    ConfigStore().Set(u"ConnectIP", u"127.0.0.1");
    ConfigStore().Set(u"ConnectPort", FormatString("%d", server.socket.GetPort()));
    // Set so that slot 3 would show it if more than the first address were sent.
    ConfigStore().Set(u"PlayerIP3", u"10.0.0.3");
    launcher->CreateMultiplayerGame(u"Scripts\\Race.zrScript");
    server.WaitFrames(2);
    // The create message, then the progress report, as with a join.
    ASSERT_EQ(server.session.frames.size(), 2u);
    zrCreateGameMessage m;
    ASSERT_TRUE(zrCreateGameMessage::Decode(server.session.frames[0].data(), 4168, &m));
    EXPECT_EQ(GetFixedText(m.missionPath), u"Scripts\\Race.zrScript");
    EXPECT_EQ(m.slots[0].value, 66);
    EXPECT_EQ(GetFixedText(m.slots[0].address), u"127.0.0.1");
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(m.slots[i].value, 0);
        EXPECT_EQ(GetFixedText(m.slots[i].address), u"");
    }
}

// ---- the root's session messages ----------------------------------------------------------------

std::vector<uint8_t> AddPlayerBytes(WStringView name, int32_t slot, uint8_t computer) {
    // Builds the message as a peer would send it, in a vector that a test can then alter.
    zrAddPlayerMessage m;
    SetFixedText(m.name, name);
    m.slot = slot;
    m.computerDriven = computer;
    auto b = m.Encoded();
    return std::vector<uint8_t>(b.begin(), b.end());
}

TEST(GameRootTest, AddedPlayersAndTheirNames) {
    zrGameRoot root;
    auto bytes = AddPlayerBytes(u"Remote", 7, 1);
    EXPECT_TRUE(root.HandlesMessage(msg::zrAddPlayerMessage));
    root.HandleMessage(msg::zrAddPlayerMessage, bytes.data(), 136, 0);
    // 64 characters without a terminator inside the field: the name is cut at 64.
    for (size_t i = 0; i < 128; i += 2) {
        // Low byte x and high byte 0 make one unit; 64 of them fill the 128 bytes, and the slot
        // follows with no terminator between.
        bytes[i] = 'x';
        bytes[i + 1] = 0;
    }
    root.HandleMessage(msg::zrAddPlayerMessage, bytes.data(), 136, 0);
    root.HandleMessage(msg::zrAddPlayerMessage, bytes.data(), 135, 0);  // wrong size: ignored
    ASSERT_EQ(root.participants.size(), 2u);
    EXPECT_EQ(root.participants[0].name, u"Remote");
    EXPECT_EQ(root.participants[0].slot, 7);
    EXPECT_EQ(root.participants[0].computerDriven, 1);
    EXPECT_EQ(root.participants[1].name, WString(64, u'x'));
}

TEST(GameRootTest, AverageProgressOfTheParticipants) {
    zrGameRoot root;
    // With nobody in the list the average is 0 and not a division by zero.
    EXPECT_EQ(root.AverageProgress(), 0.0f);
    for (float p : {1.0f, 0.5f, 0.0f}) {
        root.participants.emplace_back();
        root.participants.back().progress = p;
    }
    EXPECT_FLOAT_EQ(root.AverageProgress(), 0.5f);
    // 0.5 * 0.99 * 255 = 126.2, cut to 126. With everyone at 1.0 the same product gives 252, so
    // the factor keeps an average from reading as 255, the ready value.
    EXPECT_EQ(static_cast<int>(root.AverageProgress() * 0.99f * 255.0f), 126);
}

// A server root with loopback clients that record the server's progress bytes.
class ProgressTest : public ::testing::Test {
protected:
    ProgressTest() {
        ListNetMessages();
        auto socket = std::make_unique<ServerSocket>();
        EXPECT_TRUE(socket->Open(u"127.0.0.1", 0, false, false));
        // The root takes over the socket, and having a server socket is what makes it the server.
        root = std::make_unique<zrGameRoot>(nullptr, std::move(socket), nullptr);
    }
    LogCapture log{3};
    std::unique_ptr<zrGameRoot> root;
};

TEST_F(ProgressTest, EveryoneLoadedIsBroadcastOnceAndLaterReportsChangeNothing) {
    EXPECT_EQ(root->GetRegistry(), root->GetServerEndpoint());
    EXPECT_TRUE(root->IsNetworkServer());
    for (int32_t id : {3, 4, 5}) {
        root->participants.emplace_back();
        root->participants.back().clientId = id;
    }
    uint8_t full = 255;
    // Size 1, from client 3: the sender's id picks the participant.
    root->HandleMessage(msg::zrProgressMessage, &full, 1, 3);
    root->HandleMessage(msg::zrProgressMessage, &full, 1, 4);
    EXPECT_GE(root->GetReportTimer(), 0.0f);
    // 128 / 255 is about 0.5, so client 5 still holds up the others and the reports go on.
    uint8_t half = 128;
    root->HandleMessage(msg::zrProgressMessage, &half, 1, 5);
    EXPECT_GE(root->GetReportTimer(), 0.0f);
    root->HandleMessage(msg::zrProgressMessage, &full, 1, 5);
    EXPECT_EQ(root->GetReportTimer(), kProgressReportsDone);
    // Once the reports are done a lower value is dropped, and progress stays at 1.0.
    root->HandleMessage(msg::zrProgressMessage, &half, 1, 5);
    EXPECT_EQ(root->participants[2].progress, 1.0f);
}

TEST_F(ProgressTest, AnEmptyListIsLoadedAtTheFirstReport) {
    // No participant has id 9, but with nobody to wait for, even this low report finishes the
    // loading.
    uint8_t some = 3;
    root->HandleMessage(msg::zrProgressMessage, &some, 1, 9);
    EXPECT_EQ(root->GetReportTimer(), kProgressReportsDone);
}

TEST(GameRootTest, TheServersByteIsTheReadyValueOfAClient) {
    zrGameRoot root;
    // 51 / 255 = 0.2. Here the byte is the server's word about the whole game and not one
    // participant's progress.
    uint8_t v = 51;
    root.HandleMessage(msg::zrProgressMessage, &v, 1, 0);
    EXPECT_FLOAT_EQ(root.serverReady, 0.2f);
    v = 255;
    root.HandleMessage(msg::zrProgressMessage, &v, 1, 0);
    EXPECT_EQ(root.serverReady, 1.0f);
}

// A player who says it left the race (its connection kept) is gone from the race as one whose
// connection went: not connected, and the others need not wait for it to load. Only a client of
// this server may say so, once, and of itself; a payload of another size is ignored.
TEST_F(ProgressTest, APlayerWhoLeftTheRaceIsNoLongerWaitedFor) {
    for (int32_t id : {3, 4}) {
        root->participants.emplace_back();
        root->participants.back().clientId = id;
        root->participants.back().name = id == 3 ? u"Ada" : u"Bo";
    }
    uint8_t full = 255, unused = 0;
    // Client 3 is loaded, so from here on client 4 alone keeps the reports going.
    root->HandleMessage(msg::zrProgressMessage, &full, 1, 3);
    root->HandleMessage(msg::zrLeftRaceMessage, &unused, 1, 0);   // not from a client
    root->HandleMessage(msg::zrLeftRaceMessage, &unused, 2, 4);   // wrong size
    root->HandleMessage(msg::zrLeftRaceMessage, &unused, 1, 99);  // no participant of it
    EXPECT_EQ(root->participants[1].connected, 1);
    EXPECT_GE(root->GetReportTimer(), 0.0f);
    root->HandleMessage(msg::zrLeftRaceMessage, &unused, 1, 4);
    EXPECT_EQ(root->participants[1].connected, 0);
    EXPECT_EQ(root->participants[0].connected, 1);
    EXPECT_TRUE(log.Contains("Bo (client 4) has left the race"));
    EXPECT_EQ(root->GetReportTimer(), kProgressReportsDone) << "the one left loaded: everyone has";
    EXPECT_TRUE(root->IsAlive());
}

TEST(GameRootTest, AClientIgnoresALeftRaceMessage) {
    // No server socket, so the matching client id below changes nothing.
    zrGameRoot root;
    root.participants.emplace_back();
    root.participants.back().clientId = 4;
    uint8_t unused = 0;
    root.HandleMessage(msg::zrLeftRaceMessage, &unused, 1, 4);
    EXPECT_EQ(root.participants[0].connected, 1);
}

TEST_F(ProgressTest, TheLastDisconnectMarksAHostedGame) {
    for (int32_t id : {3, 4}) {
        root->participants.emplace_back();
        root->participants.back().clientId = id;
    }
    // The id is given twice, as payload and as sender.
    int32_t id = 3;
    root->HandleMessage(msg::zrDisconnectMessage, &id, 4, 3);
    EXPECT_TRUE(log.Contains("Received disconnect from ID 3"));
    EXPECT_EQ(root->participants[0].connected, 0);
    EXPECT_TRUE(root->IsAlive());
    // Nobody has this id, so the game must not count it as a departure. Client 4 is still
    // connected.
    id = 99;
    root->HandleMessage(msg::zrDisconnectMessage, &id, 4, 99);
    EXPECT_TRUE(root->IsAlive());
    // The finish node's results are kept; a request without rows is answered with them.
    RaceResults results;
    results.finishNodeId = 77;
    results.rows = {{0x20000, 1, u"1:02.50"}, {0x20001, 0, u"1:01.00"}};
    // The struct itself is passed within the process, with its strings and rows, which is why the
    // size is sizeof and not a wire size.
    root->HandleMessage(msg::zrRaceResults, &results, static_cast<int32_t>(sizeof(results)), 0);
    EXPECT_EQ(root->GetRaceResults().finishNodeId, 77);
    // The same message id stores and asks: rows mean store, none mean fill in.
    RaceResults request;
    root->HandleMessage(msg::zrRaceResults, &request, 3, 0);  // a wrong size is ignored
    EXPECT_TRUE(request.rows.empty());
    root->HandleMessage(msg::zrRaceResults, &request, static_cast<int32_t>(sizeof(request)), 0);
    ASSERT_EQ(request.rows.size(), 2u);
    // Rows keep the order they were given, although this time is the shorter one.
    EXPECT_EQ(request.rows[1].time, u"1:01.00");
    // The summary line belongs to the last disconnect and must not appear yet.
    EXPECT_FALSE(log.Contains("result row(s)"));
    id = 4;
    root->HandleMessage(msg::zrDisconnectMessage, &id, 4, 4);
    EXPECT_FALSE(root->IsAlive());
    EXPECT_TRUE(log.Contains("Marking game for destroyal"));
    // The last disconnect asks the game for its results.
    EXPECT_TRUE(log.Contains("The game ends with 2 result row(s)"));
}

TEST(GameRootTest, ReplayNamesUseTheTimeWithoutPadding) {
    // Without padding, names don't sort by age as text: 2007-10 would come before 2007-3.
    EXPECT_EQ(zrGameContext::ReplayFileNameFor(2007, 3, 9, 14, 5, 7, 42), u"Replays\\2007-3-9 14-5-7-42.zrReplay");
}

}  // namespace
}  // namespace zr::test
