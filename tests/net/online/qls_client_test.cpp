// The client's replies without a service: the state they change, the pages they open, and what the
// service's words may not do; the rooms, the error texts and the online profile.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/text_tree.h"
#include "net/online/qls_client.h"
#include "net/online/qls_profile.h"
#include "net/online/qls_state.h"
#include "tests/net/online/qls_screen_recorder.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// Drives a QlsClient by handing it reply texts directly, then reads the effects from the global
// QlsState and from the recorder, which notes opened pages and joins. The two script folders
// written in SetUp give the single-player groups their tracks, Alpha and Beta. State, mounts and
// the current client are global, so they are reset on both sides of a test.
class QlsClientTest : public testing::Test {
protected:
    void SetUp() override {
        Files().UnmountAll();
        dir_.Write("Scripts/Alpha/MP_0.zrScript", "x");
        dir_.Write("Scripts/Beta/MP_0.zrScript", "x");
        // The folder has to be mounted and the old listings dropped before ResetQlsState and the
        // client's creation: the room tests find groups 0 and 1 already filled from the Scripts
        // folders, with no further call in between.
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir_.Path()));
        ClearFolderListings();
        screens_.Install();
        ResetQlsState(false);
        client = std::make_unique<QlsClient>();
    }
    void TearDown() override {
        // Some tests move the client into SetCurrentQlsClient, which leaves this pointer null and
        // the reset without effect; ShutdownQlsClients then releases the one that was handed over.
        client.reset();
        ShutdownQlsClients();
        QlsScreenRecorder::Uninstall();
        ResetQlsState(false);
        Files().UnmountAll();
        ClearFolderListings();
    }
    // The path is the same for each reply, so the element names in the text decide what is
    // handled. One text may hold several top-level elements, as RoomsAndPlayersAreBounded uses.
    void Reply(const std::string& xml) { client->HandleReply(u"/X.php", xml); }
    QlsState& S() { return GetQlsState(); }
    // SearchID 0 fills group 2 and SearchID 1 fills group 3. TrainDuel comes with one player;
    // RaceSolo leaves out CurPlayers and has no users, so it also covers a room with missing
    // parts.
    void ListRooms() {
        Reply("<OnSearchRoom SearchID=\"0\"><Room ID=\"TrainDuel\" Track=\"Alpha\" CurPlayers=\"1\" MinPlayers=\"2\""
              " MaxPlayers=\"8\" Bet=\"10\"><User Name=\"demo2\" Rank=\"1\" State=\"In room\"/></Room></OnSearchRoom>");
        Reply("<OnSearchRoom SearchID=\"1\"><Room ID=\"RaceSolo\" Track=\"Beta\" MinPlayers=\"1\" MaxPlayers=\"8\""
              " Bet=\"100\"/></OnSearchRoom>");
    }
    // In room RaceSolo, signed in.
    void EnterAndSignIn() {
        // The order is needed: an enter reply counts only for a room that a search has listed, and
        // the sign-in follows for the room just entered.
        ListRooms();
        Reply("<OnEnterRoom Success=\"1\" RoomID=\"RaceSolo\"/>");
        Reply("<OnRoomSignIn Success=\"1\" RoomID=\"RaceSolo\"/>");
    }

    TempDir dir_;
    std::unique_ptr<QlsClient> client;
    QlsScreenRecorder screens_;
    // Both references point into screens_, so they stay declared after it; members are initialised
    // in the order of their declaration.
    std::vector<std::string>& pages = screens_.pages;
    int& joins = screens_.joins;
};

// A code is a known letter, an underscore and a number up to 999, added to the letter's base: G_31
// gives 6664000 + 31 = 6664031. An unknown letter, a missing number, a negative one or one above
// 999 falls back to 6661000. A_x is the odd case: its number reads as 0, so the letter's base
// 6666000 comes out.
TEST(QlsErrorTextTest, CodesMapToTheirTexts) {
    struct Case {
        const char16_t* code;
        int32_t text;
    } cases[] = {
        {u"A_1", 6666001},   {u"C_2", 6663002},   {u"E_0", 6662000}, {u"G_31", 6664031},
        {u"S_5", 6665005},   {u"G_", 6661000},    {u"X_12", 6661000}, {u"A_x", 6666000},
        {u"", 6661000},      {u"A", 6661000},     {u"0_1", 6661000},  {u"G_999", 6664999},
        {u"G_1000", 6661000}, {u"G_-1", 6661000}, {u"G_99999999999", 6661000},
        // A transport's error text is no code, whatever letter it starts with.
        {u"Couldn't connect to server", 6661000}, {u"Connection refused", 6661000}, {u"G31", 6661000},
    };
    for (const Case& c : cases) EXPECT_EQ(QlsErrorTextNumber(c.code), c.text) << ToUtf8(c.code);
}

// Two tracks with four weathers each make eight rooms, once for group 0 and once for group 1,
// hence sixteen. Room i belongs to track i / 4 and weather i % 4: room 5 of group 0 is SR_1_1, on
// Beta with weather 1.
TEST_F(QlsClientTest, TwoTrackFoldersGiveSixteenSinglePlayerRooms) {
    for (int32_t g = 0; g < 2; ++g) {
        const QlsRoomGroup& group = S().groups[g];
        ASSERT_EQ(group.rooms.size(), 8u);
        for (size_t i = 0; i < 8; ++i) {
            const QlsRoom& r = group.rooms[i];
            EXPECT_EQ(ToUtf8(r.id), (g == 0 ? "SR_" : "GR_") + std::to_string(i / 4) + "_" + std::to_string(i % 4));
            EXPECT_EQ(ToUtf8(r.name), std::to_string(i));
            EXPECT_EQ(ToUtf8(r.track), i < 4 ? "Alpha" : "Beta");
            EXPECT_EQ(r.weather, static_cast<int32_t>(i % 4));
            EXPECT_EQ(r.kind, g);
        }
    }
    EXPECT_EQ(ToUtf8(S().groups[2].name), "Zone A");
    EXPECT_TRUE(S().groups[3].rooms.empty());
    // Room 5 has weather 1, and the weather becomes the number in the script's name. The path is
    // written with backslashes whatever the platform's separator is.
    EXPECT_EQ(ToUtf8(QlsRoomScriptPath(S().groups[0].rooms[5])), "Scripts\\Beta\\MP_1.zrScript");
}

// A weather from 0 to 3 is accepted, and the track has to be a single existing folder name:
// parents, separators, a drive prefix, the empty text and an absent folder all give an empty path.
// Only MP_0 exists on disk, yet Alpha with weather 3 passes, so the check is on the folder and the
// range and not on the script file.
TEST_F(QlsClientTest, ATrackMustNameOneFolderUnderScripts) {
    LogCapture log(1);
    QlsRoom room;
    room.id = u"R";
    struct Case {
        const char16_t* track;
        int32_t weather;
        bool ok;
    } cases[] = {{u"Alpha", 3, true},  {u"Alpha", 4, false},  {u"Alpha", -1, false}, {u"..", 0, false},
                 {u"a\\b", 0, false},  {u"../Alpha", 0, false}, {u"", 0, false},     {u"Gamma", 0, false},
                 {u"C:x", 0, false}};
    for (const Case& c : cases) {
        // The same room serves each case, so both fields are set anew every time; a value left
        // from the case before would decide the wrong thing.
        room.track = c.track;
        room.weather = c.weather;
        EXPECT_EQ(!QlsRoomScriptPath(room).empty(), c.ok) << ToUtf8(c.track) << " " << c.weather;
    }
    EXPECT_TRUE(log.Contains("names no track"));
}

TEST_F(QlsClientTest, SearchRepliesFillTheZonesAndAPlayerLandsInAZoneBRoom) {
    ListRooms();
    ASSERT_EQ(S().groups[2].rooms.size(), 1u);
    ASSERT_EQ(S().groups[3].rooms.size(), 1u);
    const QlsRoom& duel = S().groups[2].rooms[0];
    EXPECT_EQ(duel.kind, 2);
    EXPECT_EQ(duel.minPlayers, 2);
    ASSERT_EQ(duel.players.size(), 1u);
    EXPECT_EQ(ToUtf8(duel.players[0].name), "demo2");
    // The id is sent in lower case on purpose: rooms are matched without regard to case, and
    // currentRoomId takes the listed spelling, RaceSolo, not the reply's.
    Reply("<OnEnterRoom Success=\"1\" RoomID=\"racesolo\"/>");
    EXPECT_EQ(S().currentGroup, 3);
    EXPECT_EQ(ToUtf8(S().currentRoomId), "RaceSolo");
    EXPECT_EQ(pages, std::vector<std::string>({"GameRoom.zrMenu"}));
}

// 300 rooms and 100 users are meant to exceed kQlsRoomLimit and kQlsPlayerLimit; if a limit is
// raised past these counts, the loops have to grow with it. The surplus is dropped while the rest
// is kept. SearchID 7 stands for no zone, so its room Q is not stored.
TEST_F(QlsClientTest, RoomsAndPlayersAreBounded) {
    std::string xml = "<OnSearchRoom SearchID=\"1\">";
    for (int i = 0; i < 300; ++i) xml += "<Room ID=\"R" + std::to_string(i) + "\" Track=\"Alpha\"/>";
    xml += "</OnSearchRoom><OnSearchRoom SearchID=\"0\"><Room ID=\"P\">";
    for (int i = 0; i < 100; ++i) xml += "<User Name=\"u" + std::to_string(i) + "\"/>";
    xml += "</Room></OnSearchRoom><OnSearchRoom SearchID=\"7\"><Room ID=\"Q\"/></OnSearchRoom>";
    LogCapture log(1);
    Reply(xml);
    EXPECT_EQ(S().groups[3].rooms.size(), kQlsRoomLimit);
    ASSERT_EQ(S().groups[2].rooms.size(), 1u);
    EXPECT_EQ(S().groups[2].rooms[0].players.size(), kQlsPlayerLimit);
    // A lookup that finds nothing still returns a room, marked by kind -1, so callers test the
    // kind and not a pointer.
    EXPECT_TRUE(FindQlsRoom(S(), u"Q").kind == -1);
}

TEST_F(QlsClientTest, UpdatesTouchOnlyListedOnlineRooms) {
    ListRooms();
    Reply("<OnUpdateRoom><Room ID=\"TrainDuel\" Track=\"Beta\" CurPlayers=\"2\" MinPlayers=\"2\" MaxPlayers=\"4\">"
          "<User Name=\"a\"/><User Name=\"b\"/></Room></OnUpdateRoom>");
    // An update replaces the player list and does not add to it: demo2 from the search is gone,
    // and a and b make two.
    const QlsRoom& duel = FindQlsRoom(S(), u"TrainDuel");
    EXPECT_EQ(ToUtf8(duel.track), "Beta");
    EXPECT_EQ(duel.maxPlayers, 4);
    EXPECT_EQ(duel.players.size(), 2u);
    // A single-player room, and a room nobody listed, stay as they are.
    Reply("<OnUpdateRoom><Room ID=\"SR_0_0\" Track=\"Beta\"><User Name=\"x\"/></Room></OnUpdateRoom>");
    Reply("<OnUpdateRoom><Room ID=\"Nowhere\" Track=\"Beta\"><User Name=\"x\"/></Room></OnUpdateRoom>");
    EXPECT_EQ(ToUtf8(FindQlsRoom(S(), u"SR_0_0").track), "Alpha");
    EXPECT_TRUE(FindQlsRoom(S(), u"SR_0_0").players.empty());
    EXPECT_EQ(FindQlsRoom(S(), u"Nowhere").kind, -1);
}

// Success alone is not enough: the placeholder id, a single-player room and an unlisted room each
// leave the current group at -1 and open no page. The refusal that follows shows that the error
// path still works, with G_11 giving page number 6664000 + 11.
TEST_F(QlsClientTest, AnEnterReplyNamingAnUnlistedRoomChangesNothing) {
    ListRooms();
    Reply("<OnEnterRoom Success=\"1\" RoomID=\"---\"/>");
    Reply("<OnEnterRoom Success=\"1\" RoomID=\"SR_0_0\"/>");
    Reply("<OnEnterRoom Success=\"1\" RoomID=\"Elsewhere\"/>");
    EXPECT_EQ(S().currentGroup, -1);
    EXPECT_TRUE(S().currentRoomId.empty());
    EXPECT_TRUE(pages.empty());
    Reply("<OnEnterRoom Success=\"0\" RoomID=\"RaceSolo\" Error=\"G_11\"/>");
    EXPECT_EQ(pages, std::vector<std::string>({"Error.zrMenu#6664011"}));
}

TEST_F(QlsClientTest, ASignInRefusedWithG31SaysSoAndShowsItsError) {
    ListRooms();
    Reply("<OnEnterRoom Success=\"1\" RoomID=\"RaceSolo\"/>");
    Reply("<OnRoomSignIn Success=\"0\" RoomID=\"RaceSolo\" Error=\"G_31\"/>");
    // This has to stop the test when no line was added, since back() on an empty list is
    // undefined.
    ASSERT_FALSE(S().statusLines.empty());
    EXPECT_EQ(ToUtf8(S().statusLines.back()), "Signing in when game is done");
    EXPECT_EQ(pages.back(), "Error.zrMenu#6664031");
    EXPECT_EQ(S().signInState, 0);
}

TEST_F(QlsClientTest, RepliesWithoutAHandlerChangeNothingAndLogNothing) {
    LogCapture log(1);
    const size_t lines = S().statusLines.size();
    Reply("<OnSetCustomData/><OnSearchUser><User Name=\"x\"/></OnSearchUser><OnUnregisterServer/>");
    EXPECT_EQ(S().statusLines.size(), lines);
    EXPECT_TRUE(log.Lines().empty());
}

// A start is taken only when the room is the current one, the player is signed in, the address is
// a plain host with a port from 1 to 65535, and the game id is not 0. The accepted case has to
// stay last in the table, because joining signs the player out and later cases would be refused
// for that reason alone.
TEST_F(QlsClientTest, AGameStartCountsOnlyForTheCurrentRoomWhileSignedIn) {
    ListRooms();
    Reply("<OnEnterRoom Success=\"1\" RoomID=\"RaceSolo\"/>");
    LogCapture log(1);
    // Not signed in yet.
    Reply("<OnRoomStartGame RoomID=\"RaceSolo\" ServerURL=\"127.0.0.1:27001\" GameID=\"5\" JoinToken=\"9\"/>");
    EXPECT_EQ(joins, 0);
    Reply("<OnRoomSignIn Success=\"1\" RoomID=\"RaceSolo\"/>");
    Reply("<OnRoomSendReady Success=\"1\" RoomID=\"RaceSolo\"/>");
    // Checked here so that the later value 0 proves the join cleared it, and not that it was never
    // set.
    ASSERT_EQ(S().readyState, 1);
    struct Case {
        const char* attributes;
        bool joins;
    } cases[] = {
        {"RoomID=\"TrainDuel\" ServerURL=\"127.0.0.1:27001\" GameID=\"5\"", false},  // another room
        {"RoomID=\"RaceSolo\" ServerURL=\"127.0.0.1\" GameID=\"5\"", false},         // no port
        {"RoomID=\"RaceSolo\" ServerURL=\"host:0\" GameID=\"5\"", false},
        {"RoomID=\"RaceSolo\" ServerURL=\"host:65536\" GameID=\"5\"", false},
        {"RoomID=\"RaceSolo\" ServerURL=\"a/b:80\" GameID=\"5\"", false},
        {"RoomID=\"RaceSolo\" ServerURL=\"bad host:80\" GameID=\"5\"", false},
        {"RoomID=\"RaceSolo\" ServerURL=\"game.example.org:27001\" GameID=\"0\"", false},
        {"RoomID=\"RaceSolo\" ServerURL=\"game.example.org:27001\" GameID=\"77\" JoinToken=\"1234\"", true},
    };
    for (const Case& c : cases) {
        // The counter runs through the whole test, so each case compares against its own starting
        // value.
        const int before = joins;
        Reply(std::string("<OnRoomStartGame ") + c.attributes + "/>");
        EXPECT_EQ(joins - before, c.joins ? 1 : 0) << c.attributes;
    }
    EXPECT_EQ(ToUtf8(S().gameServerHost), "game.example.org");
    EXPECT_EQ(S().gameServerPort, 27001);
    EXPECT_EQ(S().gameId, 77);
    EXPECT_EQ(S().joinToken, 1234);
    // The game takes the player out of the next race's sign-in: the room page shows it signed out
    // and not ready, and another start of the room is passed over until the player signs in again.
    EXPECT_EQ(S().signInState, 0);
    EXPECT_EQ(S().readyState, 0);
    Reply("<OnRoomStartGame RoomID=\"RaceSolo\" ServerURL=\"127.0.0.1:27001\" GameID=\"6\" JoinToken=\"9\"/>");
    EXPECT_EQ(S().gameId, 77);
}

// The flag resultsAwaited guards the reply and is cleared by the first one taken, so a repeated
// reply cannot overwrite the results. RevengeTime 30 becomes a countdown of 29, one less; a value
// below the int32 range is held at INT32_MIN, and taking one away does not wrap it to a large
// positive number.
TEST_F(QlsClientTest, ResultsAreTakenOnlyWhileAwaitedAndCountTheRevengeTime) {
    EnterAndSignIn();
    LogCapture log(1);
    const std::string results =
        "<OnGetGameResults RevengeTime=\"30\"><Player Name=\"demo1\" Position=\"1\" Time=\"1:02.50\" Reward=\"200\"/>"
        "<Player Name=\"demo2\" Position=\"2\" Time=\"1:05.00\" Reward=\"0\"/></OnGetGameResults>";
    Reply(results);
    EXPECT_TRUE(S().results.empty());
    EXPECT_TRUE(log.Contains("no race waits for"));
    S().resultsAwaited = true;
    Reply(results);
    ASSERT_EQ(S().results.size(), 2u);
    EXPECT_EQ(ToUtf8(S().results[0].time), "1:02.50");
    EXPECT_EQ(S().results[0].reward, 200);
    EXPECT_EQ(S().countdown, 29);
    EXPECT_FALSE(S().resultsAwaited);
    // A second reply is not awaited any more.
    S().results.clear();
    Reply(results);
    EXPECT_TRUE(S().results.empty());
    // RevengeTime at the bottom of the range does not wrap.
    S().resultsAwaited = true;
    Reply("<OnGetGameResults RevengeTime=\"-99999999999\"/>");
    EXPECT_EQ(S().countdown, INT32_MIN);
}

// The elapsed times add up over the calls: 19 seconds keep the wait alive, and one more reaches
// exactly 20, which already ends it.
TEST_F(QlsClientTest, NoResultsIn20SecondsEndTheWaitAndAreLogged) {
    S().resultsAwaited = true;
    S().resultsWait = 0.0f;
    LogCapture log(1);
    UpdateCurrentQlsClient(19.0f);
    EXPECT_TRUE(S().resultsAwaited);
    UpdateCurrentQlsClient(1.0f);
    EXPECT_FALSE(S().resultsAwaited);
    EXPECT_TRUE(log.Contains("no game results came"));
}

// 250 lines of 300 characters exceed both kQlsLineLimit and kQlsLineLength, so the count and each
// line's length are cut. The chat text checks that XML entities are decoded once and the resulting
// signs stay as they are.
TEST_F(QlsClientTest, LinesAreBoundedAndChatKeepsItsCharacters) {
    for (int i = 0; i < 250; ++i) AddQlsStatusLine(WString(300, u'x'));
    EXPECT_EQ(S().statusLines.size(), kQlsLineLimit);
    EXPECT_EQ(S().statusLines.back().size(), kQlsLineLength);
    Reply("<OnTextMessage UserName=\"demo2\" Text=\"&lt;&amp;&quot;&gt;\"/>");
    ASSERT_EQ(S().chatLines.size(), 1u);
    EXPECT_EQ(ToUtf8(S().chatLines[0]), "demo2: <&\">");
}

TEST_F(QlsClientTest, LeavingClearsTheRoomOnlyForTheCurrentRoomsReply) {
    EnterAndSignIn();
    Reply("<OnLeaveRoom RoomID=\"TrainDuel\"/>");
    EXPECT_EQ(ToUtf8(S().currentRoomId), "RaceSolo");
    // Entering the room has already recorded a page; dropping it leaves only what the leave reply
    // opens.
    pages.clear();
    Reply("<OnLeaveRoom RoomID=\"RaceSolo\"/>");
    EXPECT_TRUE(S().currentRoomId.empty());
    EXPECT_EQ(S().currentGroup, -1);
    EXPECT_EQ(S().signInState, 0);
    EXPECT_EQ(pages, std::vector<std::string>({"Racing.zrMenu"}));
}

TEST_F(QlsClientTest, ARoomSelectedTwiceIsSubscribedOnce) {
    ListRooms();
    // QlsRoomSelect takes just the room, so its command goes out through the current client; the
    // fixture's client has to be made current first.
    SetCurrentQlsClient(std::move(client));
    LogCapture log(2);
    QlsRoom& room = FindQlsRoom(S(), u"TrainDuel");
    QlsRoomSelect(room);
    QlsRoomSelect(room);
    int subscribes = 0;
    for (const std::string& line : log.Lines())
        if (line.find("push command <Subscribe RoomID=\"TrainDuel\"/>") != std::string::npos) ++subscribes;
    EXPECT_EQ(subscribes, 1);
    EXPECT_EQ(S().currentGroup, 2);
    // Chat outside a room names the empty room.
    S().currentGroup = -1;
    SendQlsChatText(u"hi");
    EXPECT_TRUE(log.Contains("RoomID=\"---\""));
}

// Without a current client the request is refused with false and nothing is kept. With one it
// returns true and waits in the queue, its body naming the game id.
TEST_F(QlsClientTest, GameResultsAreAskedOnlyThroughAClient) {
    ShutdownQlsClients();
    EXPECT_FALSE(PostGetGameResults(5));
    SetCurrentQlsClient(std::move(client));
    EXPECT_TRUE(PostGetGameResults(5));
    ASSERT_EQ(CurrentQlsClient()->QueuedRequests().size(), 1u);
    EXPECT_EQ(CurrentQlsClient()->QueuedRequests()[0].body, "GameID=5");
}

TEST_F(QlsClientTest, ALoginWithoutAServiceIsRefusedAtOnceAndNoPasswordIsStored) {
    ConfigStore().Remove(u"QLS_Address");
    // An old stored password is planted so that its absence from the saved file proves the login
    // removes the entry, and does not merely avoid writing one.
    ConfigStore().Set(u"QLS_PASS", u"old");
    // Saving goes to the temporary folder, where the test can read the file back and no real
    // settings are touched.
    SetOptionsFileName(FromUtf8(dir_.File("Config.cfg")));
    LogCapture log(2);
    QlsLogin(u"demo1", u"secret");
    EXPECT_EQ(S().loginState, 0);
    EXPECT_EQ(CurrentQlsClient(), nullptr);
    EXPECT_EQ(pages, std::vector<std::string>({"Login.zrMenu", "Error.zrMenu#6661000"}));
    const std::string saved = dir_.Read("Config.cfg");
    EXPECT_NE(saved.find("QLS_LOGIN"), std::string::npos);
    EXPECT_EQ(saved.find("secret"), std::string::npos);
    EXPECT_EQ(saved.find("QLS_PASS"), std::string::npos);
    for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("secret"), std::string::npos);
}

// ---- the online profile ---------------------------------------------------------------------------

TEST_F(QlsClientTest, AProfileReplyTurnsEverySecondBlankIntoALineEnd) {
    // The blanks alternate between parting a key from its value and ending the entry: a 1 b 2 c 3
    // reads as the three lines a 1, b 2 and c 3.
    Reply("<OnGetCustomData CustomData=\"a 1 b 2 c 3\"/>");
    const TextNode& p = S().account.profile;
    ASSERT_EQ(p.Count(), 3u);
    EXPECT_EQ(ToUtf8(p.Find(u"a").GetText()), "1");
    EXPECT_EQ(ToUtf8(p.Find(u"c").GetText()), "3");
    // An empty one changes nothing; a "FILE" entry stays a value.
    Reply("<OnGetCustomData CustomData=\"\"/>");
    EXPECT_EQ(S().account.profile.Count(), 3u);
    // The named file really exists in the mounted folder, so the missing Leaked key shows that the
    // entry was not followed, and not that there was nothing to read.
    dir_.Write("Secret.txt", "Leaked yes\r\n");
    Reply("<OnGetCustomData CustomData=\"FILE Secret.txt Car Swift\"/>");
    EXPECT_EQ(ToUtf8(S().account.profile.Find(u"FILE").GetText()), "Secret.txt");
    EXPECT_FALSE(S().account.profile.HasKey(u"Leaked"));
}

TEST_F(QlsClientTest, TheLocalProfileGoesToItsOwnFolderAndComesBackTheSame) {
    // The game writes beside its data: the working folder is the data folder.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    // Puts the working folder back on each way out, including a failed ASSERT. It keeps only a
    // pointer to old, which is declared earlier and so outlives it.
    struct Back {
        const char* to;
        ~Back() { (void)chdir(to); }
    } back{old};
    // A name that would climb out of the folder is not cleaned up but replaced as a whole by
    // Player.
    S().account.name = u"../Career";
    EXPECT_EQ(ToUtf8(OnlineProfileFileName()), "Misc\\Online\\Player.QNS");
    S().account.name = u"demo1";
    EXPECT_EQ(ToUtf8(OnlineProfileFileName()), "Misc\\Online\\demo1.QNS");
    TextNode& p = S().account.profile;
    p.Clear();
    p.Set(u"Car", u"Swift");
    p.Set(u"Skin", u"2");
    // A value with a blank does not fit the format of one key and one value per line. It is logged
    // and left out, while the entries around it are still saved.
    p.Set(u"Bad", u"two words");
    LogCapture log(1);
    ASSERT_TRUE(SaveOnlineProfile());
    EXPECT_TRUE(log.Contains("Bad"));
    const std::string bytes = dir_.Read("Misc/Online/demo1.QNS");
    EXPECT_EQ(bytes, "Car Swift\r\nSkin 2\r\n");
    // Cleared before loading, so that the entries compared below can only have come from the file.
    p.Clear();
    LoadOnlineProfile();
    EXPECT_EQ(ToUtf8(OnlineProfileText(S().account.profile)), "Car Swift\r\nSkin 2\r\n");
}

}  // namespace
}  // namespace zr::test
