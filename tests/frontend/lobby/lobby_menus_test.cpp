// The lobby's menu functions on the demo data: its tracks and races, the host lists' rows, the chat
// window and field, the start button on a host and on a player, the track buttons and the race
// list, and CONNECT.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <iterator>

#include "app/program_hooks.h"
#include "core/base/byte_order.h"
#include "core/base/format.h"
#include <algorithm>
#include <limits>

#include "frontend/lobby/lobby_garage.h"
#include "frontend/lobby/lobby_menus.h"
#include "vehicles/cardata/car_description.h"
#include "vehicles/cardata/car_list.h"
#include "frontend/lobby/mp_lobby.h"
#include "frontend/options/menu_rows.h"
#include "game/session/session_records.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/button.h"
#include "gui/widgets/text_button.h"
#include "net/client_socket.h"
#include "net/server_socket.h"
#include "frontend/core/front_end.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/profiles/profile_files.h"
#include "gui/menu/game_menu.h"
#include "tests/frontend/menus/frontend_fixture.h"
#include "tests/gui/program/program_harness.h"
#include "tests/net/net_fixtures.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// Plays the menu's part for the lobby's functions: it sends them the messages a menu would send
// and checks the payloads that come back, the lobby's state and the rows they build. Tests that
// need a second machine create another lobby and connect the two over the loopback network. The
// two lobbies advance when Pump runs, so a test changes one side, pumps until the other side shows
// the change, and then checks it. The row vector is kept from one update to the next, which lets a
// test see rows being added, kept and removed.
class LobbyMenusTest : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone. Without this check
        // the lines below would go on with a fixture that is only partly built.
        if (HasFatalFailure()) return;
        // The tests host without naming a port and connect to this one, so the number chosen here
        // must be in the configuration before a lobby is opened.
        port = FreeLocalPort();
        ConfigStore().Set(u"LobbyPort", FormatString("%d", port));
        // The broadcast address of the loopback network keeps the lobby's announcements on this
        // machine.
        ConfigStore().Set(u"BroadcastAddress", u"127.255.255.255");
        ASSERT_NE(CurrentLobby(), nullptr);
        CurrentLobby()->Reset();
    }
    void TearDown() override {
        other.reset();
        // TearDown also runs after a failed SetUp, when there may be no current lobby, hence the
        // test for null.
        if (MpLobby* l = CurrentLobby()) l->Reset();
        // The vector holds plain pointers, so clearing it frees nothing. The rows are released one
        // by one first, while the base fixture still stands.
        for (zrGameMenuItem* r : rows) ReleaseMenuItem(r);
        rows.clear();
        FrontEndTest::TearDown();
    }
    // The lobby is looked up on each call, so the result follows SetCurrentLobby. SetUp has
    // asserted that it is not null.
    MpLobby& Lobby() { return *CurrentLobby(); }
    // A second car entry (the demo data offers one car): the first known car without an entry.
    void AddSecondCar() {
        // The push_back below may move the whole vector, so a pointer or reference to a car entry
        // taken before this call must not be used after it.
        std::vector<MpCarEntry>& cars = Lobby().State().cars;
        for (int32_t i = 0; i < GlobalCarList().Count(); ++i) {
            const CarDescription* car = GetCarDescription(i);
            if (car && std::none_of(cars.begin(), cars.end(), [&](const MpCarEntry& e) { return e.carName == car->name; })) {
                cars.push_back({car->name, CarSetup(false)});
                return;
            }
        }
        ADD_FAILURE() << "the demo data has one car";
    }
    // The arguments stand for the attributes of the clicked menu item. The payload's list of open
    // items is not set here, so a test that gives a field the focus builds its own payload.
    void Click(const char16_t* function, const TextNode& args = TextNode()) {
        MenuItemListPayload p;
        p.args = args;
        p.item = Item(u"button");
        SendMenuMessage(Fn(function), msg::zrMenuClicked, p);
    }
    // The answer is read back from the payload. A function that leaves the message alone therefore
    // yields the payload's initial value, which also holds for Colour and Text below.
    bool Enabled(const char16_t* function) {
        MenuEnabledPayload p;
        p.item = Item(u"button");
        SendMenuMessage(Fn(function), msg::zrMenuEnabled, p);
        return p.enabled;
    }
    ColorF Colour(const char16_t* function) {
        MenuColorPayload p;
        p.item = Item(u"button");
        SendMenuMessage(Fn(function), msg::zrMenuColor, p);
        return p.colour;
    }
    WString Text(const char16_t* function, const TextNode& args = TextNode()) {
        MenuTextPayload p;
        p.args = args;
        p.item = Item(u"text");
        SendMenuMessage(Fn(function), msg::zrMenuText, p);
        return p.text;
    }
    // The function works on the same vector as at the last call. Before a test turns from one list
    // to another it has to release and clear the rows, or the second list would start with the
    // first one's.
    void UpdateRows(const char16_t* function) {
        MenuUpdateItemsPayload p;
        p.owner = Item(u"list");
        p.rows = &rows;
        SendMenuMessage(Fn(function), msg::zrMenuItemUpdateItems, p);
    }
    static std::vector<zrGameMenuItem*> Children(zrGameMenuItem* row) {
        std::vector<zrGameMenuItem*> c;
        row->GetChildren(c, false);
        return c;
    }
    // A row that is no button gives -1, which none of the expected positions equals. Where
    // differences are compared, two such rows give 0 instead of the expected distance.
    static float Y(zrGameMenuItem* row) {
        auto* b = dynamic_cast<zrButton*>(row);
        return b ? b->GetPos().y : -1.0f;
    }
    // Runs both lobbies until the condition holds, for at most 3000 rounds of 0.02 s, which is 60
    // s of lobby time. The condition is checked after the ticks, so a call advances both sides by
    // at least one tick even if the condition holds from the start.
    bool Pump(const std::function<bool()>& done) {
        for (int i = 0; i < 3000; ++i) {
            LobbyTick(0.02f);
            if (other) other->Update(0.02f);
            if (done()) return true;
            // Either lobby may lack a socket, and there may be no second lobby. Waiting on the
            // sockets gives data under way time to arrive, where a bare loop could use up its
            // rounds first.
            for (MpLobby* l : {&Lobby(), other.get()}) {
                if (!l) continue;
                if (l->GetServerSocket()) l->GetServerSocket()->WaitForData(1);
                if (l->GetClientSocket()) l->GetClientSocket()->WaitForData(1);
            }
        }
        return done();
    }

    int32_t port = 0;
    // The second lobby, hosting in some tests and joining in others, and null where a test needs
    // no peer.
    std::unique_ptr<MpLobby> other;
    // Holds the hosting lobby while CarRulesBindThePlayersItemsAndOnlyTheHostSetsThem makes it the
    // current one, and is empty otherwise.
    std::unique_ptr<MpLobby> owned_;
    // Rows made by the list functions. The fixture has to release them, in TearDown or before it
    // turns to another list.
    MenuItemVector rows;
};

TEST_F(LobbyMenusTest, TheDemoTracksAndTheirRacesInFindOrder) {
    const std::vector<MpTrack>& tracks = Lobby().State().tracks;
    // The order matters beyond display, because the host's trackIndex and raceIndex are positions
    // in these vectors.
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].displayName, u"Harbour") << "text 100";
    EXPECT_EQ(tracks[1].displayName, u"Airfield") << "text 110";
    EXPECT_TRUE(WideEqualsNoCase(tracks[0].imagePath, u"Scripts\\MP\\Track1\\Image.ZRT"));
    ASSERT_EQ(tracks[0].races.size(), 2u);
    EXPECT_TRUE(WideEqualsNoCase(tracks[0].races[0].missionFile, u"Scripts\\MP\\Track1\\City1.zrScript"));
    EXPECT_EQ(tracks[0].races[0].displayName, u"City loop");
    EXPECT_TRUE(WideEqualsNoCase(tracks[0].races[1].missionFile, u"Scripts\\MP\\Track1\\Street1.zrScript"))
        << "City before Street";
    EXPECT_EQ(tracks[0].races[1].displayName, u"Street sprint");
    ASSERT_EQ(tracks[1].races.size(), 1u);
    EXPECT_EQ(tracks[1].races[0].displayName, u"Drag strip");
    EXPECT_EQ(Text(u"zrMPTrackName"), u"Harbour");
    EXPECT_FALSE(Lobby().State().cars.empty()) << "the demo cars";
    EXPECT_EQ(Lobby().State().chosenCar, Lobby().State().cars.front().carName);
}

TEST_F(LobbyMenusTest, WithoutTracksTheNameIsEmptyAndTheButtonsAreOff) {
    // Hosting comes first so that the buttons are off for want of tracks. For a player they would
    // be off in any case.
    Click(u"zrHostLocal");
    ASSERT_TRUE(Lobby().Hosting());
    Lobby().State().tracks.clear();
    EXPECT_EQ(Text(u"zrMPTrackName"), u"");
    EXPECT_FALSE(Enabled(u"zrMPPrevTrack"));
    EXPECT_FALSE(Enabled(u"zrMPNextTrack"));
    UpdateRows(u"zrMPRaces");
    EXPECT_TRUE(rows.empty());
}

TEST_F(LobbyMenusTest, TheHostChangesTrackAndRaceAndAPlayerCannot) {
    Click(u"zrHostLocal");
    ASSERT_TRUE(Lobby().Hosting());
    // The host starts at track 0 of 2, so there is nothing before it and one track after it. At
    // index 1 the two answers change places, as the choice does not wrap around.
    EXPECT_FALSE(Enabled(u"zrMPPrevTrack"));
    EXPECT_TRUE(Enabled(u"zrMPNextTrack"));
    UpdateRows(u"zrMPRaces");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(RowText(rows[1]), u"Street sprint");
    // The race list has no header row and its rows are 20 apart, so row 1 lies at 20.
    EXPECT_FLOAT_EQ(Y(rows[1]), 20.0f);
    // The second race of Track1.
    MenuSelectionPayload pick;
    pick.selected = rows[1];
    SendMenuMessage(Fn(u"zrMPRaces"), msg::zrMenuItemSelectionChanged, pick);
    EXPECT_EQ(Lobby().State().host.raceIndex, 1);
    Click(u"zrMPNextTrack");
    EXPECT_EQ(Lobby().State().host.trackIndex, 1);
    EXPECT_EQ(Lobby().State().host.raceIndex, 0) << "a track change resets the race";
    EXPECT_FALSE(Enabled(u"zrMPNextTrack"));
    EXPECT_TRUE(Enabled(u"zrMPPrevTrack"));
    // The vector still holds the two rows of the first track, and the update has to bring them
    // down to the single race of the second.
    UpdateRows(u"zrMPRaces");
    EXPECT_EQ(rows.size(), 1u);
    // The function answers with the name of the row to select. Race rows are named by their
    // mission file.
    MenuInitSelectionPayload init;
    SendMenuMessage(Fn(u"zrMPRaces"), msg::zrMenuItemInitSelection, init);
    EXPECT_TRUE(WideEqualsNoCase(init.intName, u"Scripts\\MP\\Track2\\Drag1.zrScript"));

    // A player sees the host's choice and cannot change it.
    other = std::make_unique<MpLobby>();
    ASSERT_TRUE(other->Connect(u"127.0.0.1", port));
    ASSERT_TRUE(Pump([&] { return other->State().host.trackIndex == 1; }));
    // The state is written directly, past the menu functions, so the host's message is sent by
    // hand. Both indices differ from what the player last received (1 and 0), so the condition
    // below cannot be met by the old record.
    Lobby().State().host.trackIndex = 0;
    Lobby().State().host.raceIndex = 1;
    Lobby().SendHostMessage(0);
    ASSERT_TRUE(Pump([&] { return other->State().host.raceIndex == 1 && other->State().host.trackIndex == 0; }));
    EXPECT_EQ(other->State().CurrentRace()->displayName, u"Street sprint") << "the player's list selects it";
}

TEST_F(LobbyMenusTest, TheStartButtonOnTheHostWaitsForEveryPlayer) {
    Click(u"zrHostLocal");
    ASSERT_TRUE(Lobby().Hosting());
    // One button serves both roles: a host shows the text under RaceKey, a player the one under
    // ReadyKey.
    TextNode keys;
    keys.Set(u"RaceKey", u"2240");
    keys.Set(u"ReadyKey", u"2241");
    EXPECT_EQ(Text(u"zrMPStartGame", keys), u"Start race");
    // Pump has not run since hosting began, so the host's own connection is not in the list yet.
    EXPECT_TRUE(Enabled(u"zrMPStartGame")) << "an empty list counts as all ready";
    other = std::make_unique<MpLobby>();
    other->State().playerName = u"Bert";
    ASSERT_TRUE(other->Connect(u"127.0.0.1", port));
    // The two entries are the host's own and Bert's.
    ASSERT_TRUE(Pump([&] { return Lobby().State().players.size() == 2; }));
    EXPECT_FALSE(Enabled(u"zrMPStartGame"));
    const ColorF grey = Colour(u"zrMPStartGame");
    EXPECT_FLOAT_EQ(grey.r, 0.5f);
    // The message goes straight to the function, although its button is off. The function itself
    // must therefore refuse to start the race.
    Click(u"zrMPStartGame");
    EXPECT_EQ(Lobby().State().host.start, 0) << "not while a player is not ready";
    // Bert alone reports ready. The host never does, and its button still comes on, so the host's
    // own entry does not hold up the start.
    other->State().ready = 1;
    other->SendPlayerMessage();
    ASSERT_TRUE(Pump([&] { return Enabled(u"zrMPStartGame"); }));
    EXPECT_FLOAT_EQ(Colour(u"zrMPStartGame").r, 1.0f) << "unchanged";
    EXPECT_EQ(Text(u"zrMPRacesWon"), u"0");
}

TEST_F(LobbyMenusTest, APlayersStartButtonTogglesReadyAndReportsIt) {
    // The roles are reversed here: the second lobby hosts, and the menu functions act for a
    // player.
    other = std::make_unique<MpLobby>();
    other->State().playerName = u"Anna";
    ASSERT_TRUE(other->HostGame());
    TextNode args;
    args.Set(u"Link", u"MP_Game.zrMenu");
    ASSERT_TRUE(Lobby().Connect(u"127.0.0.1", port));
    ASSERT_TRUE(Pump([&] { return other->State().players.size() == 2; }));
    TextNode keys;
    keys.Set(u"ReadyKey", u"2241");
    EXPECT_EQ(Text(u"zrMPStartGame", keys), u"Ready");
    EXPECT_TRUE(Enabled(u"zrMPStartGame"));
    EXPECT_FLOAT_EQ(Colour(u"zrMPStartGame").r, 1.0f);  // red: not ready
    Click(u"zrMPStartGame");
    EXPECT_FLOAT_EQ(Colour(u"zrMPStartGame").g, 1.0f);  // green
    // The id is read once the host lists both players. The conditions below use the result of
    // FindPlayer without a null test, so the id must be in the host's list by then.
    const int32_t me = Lobby().OwnId();
    ASSERT_TRUE(Pump([&] { return other->State().FindPlayer(me)->record.state == 1; }));
    // The second click takes the state back from 1 to 0, which shows that the button toggles and
    // does not merely set.
    Click(u"zrMPStartGame");
    ASSERT_TRUE(Pump([&] { return other->State().FindPlayer(me)->record.state == 0; }));
    // The player's track buttons stay off.
    EXPECT_FALSE(Enabled(u"zrMPNextTrack"));
}

TEST_F(LobbyMenusTest, HostListRowsFollowTheHostList) {
    UpdateRows(u"zrMPHosts");
    ASSERT_EQ(rows.size(), 1u) << "the header row alone";
    EXPECT_EQ(RowText(Children(rows[0])[0]), u"Game");
    // This is the lobby's own list, filled by hand in place of a search on the network. The
    // reference h in the loop is good only until the next emplace_back.
    std::vector<MpHostEntry>& hosts = Lobby().Hosts();
    for (int i = 0; i < 3; ++i) {
        MpHostEntry& h = hosts.emplace_back();
        h.serverId = 10 + i;
        h.name = FormatString("Game %d", i);
        // The numbers are players, maximum and ping. Host 1 claims 9 players of 8, and the LAN
        // list still gives it a row.
        FillLobbyInfoBlock(h.info, u"Anna", u"Harbour", i == 1 ? 9 : 2, 8, 12);
    }
    UpdateRows(u"zrMPHosts");
    ASSERT_EQ(rows.size(), 4u);
    // The header takes row 0, so host i is in row i + 1, named by its server id: row 2 is host 1
    // with the id 10 + 1 = 11.
    EXPECT_EQ(rows[2]->GetIntName(), u"11");
    EXPECT_FLOAT_EQ(Y(rows[2]), 60.0f);
    auto cells = Children(rows[3]);
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(RowText(cells[0]), u"Game 2");
    EXPECT_EQ(RowText(cells[1]), u"Anna");
    EXPECT_EQ(RowText(cells[2]), u"Harbour");
    EXPECT_EQ(RowText(cells[3]), u"2/8");
    EXPECT_EQ(RowText(cells[4]), u"12ms");
    hosts.pop_back();
    UpdateRows(u"zrMPHosts");
    EXPECT_EQ(rows.size(), 3u) << "a vanished host's row goes";
    // The internet list must start from an empty vector to build rows of its own.
    for (zrGameMenuItem* r : rows) ReleaseMenuItem(r);
    rows.clear();
    // The internet list leaves out a host with 9 players or more players than its maximum.
    FillLobbyInfoBlock(hosts[0].info, u"Anna", u"Harbour", 5, 4, 0);
    UpdateRows(u"zrMPHostsLive");
    // Host 0 now reports 5 players of 4 and host 1 has 9 of 8, so both are left out. Their rows
    // remain, without a name, and the count is still the header plus two.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1]->GetIntName(), u"");
    EXPECT_EQ(rows[2]->GetIntName(), u"");
    // Joining a host that vanished does nothing.
    MenuSelectionPayload pick;
    // The remaining hosts have the ids 10 and 11, so no entry answers to this row's name.
    zrGameMenuItem* row = Item(u"12345");
    pick.selected = row;
    SendMenuMessage(Fn(u"zrMPHosts"), msg::zrMenuItemSelectionChanged, pick);
    EXPECT_FALSE(Lobby().Joined());
    EXPECT_EQ(hosts.size(), 2u);
}

// A host row shows what a player can read: a peer's colour codes are dropped and its counts are
// brought into the lobby's ranges (on both lists; the internet list still leaves insane entries
// out, the LAN list shows them cleaned).
TEST_F(LobbyMenusTest, HostRowsDropAPeersColourCodesAndShowCountsInRange) {
    // The first five fields are what a peer sends, the last four what the row must show.
    struct Case {
        const char16_t* name;
        const char16_t* first;
        int32_t current, maximum, ping;
        const char16_t* shownName;
        const char16_t* shownFirst;
        const char16_t* shownPlayers;
        const char16_t* shownPing;
    };
    // The maximum is held to 0 to 8 and the current count to 0 up to that maximum: -5 of
    // 2147483647 shows as 0/8, and 9 of 4 as 4/4. The ping is held to 0 to 9999. In the last case,
    // dropping ^1 from A^^12 leaves A^2, which ends in a code again, so A is expected; a lone ^
    // has nothing after it and stays.
    const Case cases[] = {
        {u"^1Red^7 game", u"^2Anna", 2, 8, 12, u"Red game", u"Anna", u"2/8", u"12ms"},
        {u"Plain", u"Bert", -5, 2147483647, -1, u"Plain", u"Bert", u"0/8", u"0ms"},
        {u"Many", u"Cleo", 9, 4, 2147483647, u"Many", u"Cleo", u"4/4", u"9999ms"},
        {u"A^^12", u"^", -2147483647 - 1, -3, 40, u"A", u"^", u"0/0", u"40ms"},
    };
    std::vector<MpHostEntry>& hosts = Lobby().Hosts();
    for (const Case& c : cases) {
        MpHostEntry& h = hosts.emplace_back();
        // The size is taken after the entry was added, so the ids run from 1 to 4 and differ from
        // one another.
        h.serverId = static_cast<int32_t>(hosts.size());
        h.name = c.name;
        FillLobbyInfoBlock(h.info, c.first, u"Harbour", c.current, c.maximum, c.ping);
    }
    UpdateRows(u"zrMPHosts");
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto cells = Children(rows[i + 1]);
        ASSERT_EQ(cells.size(), 5u);
        EXPECT_EQ(RowText(cells[0]), c.shownName) << ToUtf8(c.name);
        EXPECT_EQ(RowText(cells[1]), c.shownFirst) << ToUtf8(c.name);
        EXPECT_EQ(RowText(cells[2]), u"Harbour") << ToUtf8(c.name);
        EXPECT_EQ(RowText(cells[3]), c.shownPlayers) << ToUtf8(c.name);
        EXPECT_EQ(RowText(cells[4]), c.shownPing) << ToUtf8(c.name);
    }
    for (zrGameMenuItem* r : rows) ReleaseMenuItem(r);
    rows.clear();
    // The internet list fills only the first host (the others report counts out of range).
    UpdateRows(u"zrMPHostsLive");
    // Hosts that are left out keep an empty row, so the count is the same as in the LAN list.
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    EXPECT_EQ(RowText(Children(rows[1])[0]), u"Red game");
    EXPECT_EQ(rows[2]->GetIntName(), u"");
}

TEST_F(LobbyMenusTest, ChatRowsAndTheChatField) {
    for (int i = 0; i < 5; ++i) Lobby().AddChatLine(FormatString("line %d", i));
    UpdateRows(u"zrChatWindow");
    ASSERT_EQ(rows.size(), 5u);
    // Only the distance between lines is checked, so the first row's position serves as the base.
    const float top = Y(rows[0]);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_FLOAT_EQ(Y(rows[i]) - top, 20.0f * static_cast<float>(i));
        EXPECT_EQ(RowText(rows[i]), FormatString("line %d", static_cast<int>(i)));
    }
    // The five rows are still in the vector when the lobby's lines are gone, so the next update
    // has to remove them all.
    Lobby().Reset();
    UpdateRows(u"zrChatWindow");
    EXPECT_TRUE(rows.empty()) << "after a reset";
    // Enter in an empty field, and without a connection: the field empties, nothing is sent.
    auto* field = dynamic_cast<zrTextField*>(Fn(u"zrChatField"));
    ASSERT_NE(field, nullptr);
    // The text is put in the field and its change message sent by hand, which is what Enter
    // amounts to.
    for (const char16_t* typed : {u"", u"hello"}) {
        field->SetText(typed);
        MenuTextChangedPayload t;
        t.text = typed;
        SendMenuMessage(field, msg::zrTextChanged, t);
        EXPECT_EQ(field->GetText(), u"");
        EXPECT_EQ(field->GetCursor(), 0);
    }
    // The typed hello must not show up as a line of one's own either, since no connection carried
    // it.
    EXPECT_TRUE(Lobby().ChatLines().empty());
}

// A text button is clicked on its text: unfocused, the chat line shows its caption, so a player can
// click anywhere along it (a field without text could be reached only at its left edge); focused,
// it shows what is typed.
TEST_F(LobbyMenusTest, TheChatLineIsClickedOnItsCaption) {
    zrGameMenuItem* page = LoadMenu(u"MP_Game.zrMenu", true);
    ASSERT_NE(page, nullptr);
    std::vector<zrGameMenuItem*> items;
    // The page's items are gathered into one flat list, in which the chat line is found by its
    // name.
    CollectItems(page, &items);
    auto at = std::find_if(items.begin(), items.end(), [](zrGameMenuItem* i) { return i->GetIntName() == u"LobbyChatLine"; });
    ASSERT_NE(at, items.end());
    auto* line = dynamic_cast<zrTextButton*>(*at);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->QueryText(nullptr), u"Click here to chat") << "the caption (the program test clicks its middle)";
    auto* field = dynamic_cast<zrTextField*>(Fn(u"zrChatField"));
    ASSERT_NE(field, nullptr);
    // The field is given this list when it takes the focus and again when it gives it up, so the
    // list must exist until EndInput.
    OpenItemList list;
    MenuItemListPayload click;
    click.list = &list;
    click.item = line;
    SendMenuMessage(field, msg::zrMenuClicked, click);
    field->SetText(u"hi");
    // Only the first two characters are compared, as a focused field may show more after the typed
    // text.
    EXPECT_EQ(line->QueryText(nullptr).substr(0, 2), u"hi") << "focused, the typed text shows";
    field->EndInput(&list);
    field->SetText(u"");
    EXPECT_EQ(line->QueryText(nullptr), u"Click here to chat");
}

TEST_F(LobbyMenusTest, ThePlayerNameIsCutAndReported) {
    MenuTextChangedPayload t;
    // A name of 80 characters is cut to 32. That length is checked again after the short name, to
    // show that the old one stayed.
    t.text = WString(80, u'n');
    SendMenuMessage(Fn(u"zrMPPlayerName"), msg::zrTextChanged, t);
    EXPECT_EQ(Lobby().State().playerName.size(), 32u);
    t.text = u"ab";
    SendMenuMessage(Fn(u"zrMPPlayerName"), msg::zrTextChanged, t);
    EXPECT_EQ(Lobby().State().playerName.size(), 32u) << "fewer than 3 characters change nothing";
}

// The name in the field is the player's name: typed, it counts from the field's next input on,
// Return or not (at least 3 characters, as with Return), and the field then shows it.
TEST_F(LobbyMenusTest, ANameTypedCountsWithoutReturn) {
    auto* field = dynamic_cast<zrTextField*>(Fn(u"zrMPPlayerName"));
    ASSERT_NE(field, nullptr);
    OpenItemList list;
    MenuItemListPayload click;
    click.list = &list;
    // The name is to be taken from a field that has the focus, so the test clicks it first and
    // stops if that fails.
    SendMenuMessage(field, msg::zrMenuClicked, click);
    ASSERT_TRUE(field->IsFocused());
    const WString before = Lobby().State().playerName;
    MenuInputPayload input;
    input.list = &list;
    // SetText sends no change message here. What carries the name over is the input message that
    // follows.
    field->SetText(u"Ad");
    SendMenuMessage(field, msg::zrGameMenuInput, input);
    EXPECT_EQ(Lobby().State().playerName, before) << "fewer than 3 characters change nothing";
    // The spaces at both ends are cut off. What remains, Ada, has exactly the 3 characters a name
    // needs.
    field->SetText(u" Ada ");
    SendMenuMessage(field, msg::zrGameMenuInput, input);
    EXPECT_EQ(Lobby().State().playerName, u"Ada");
    field->EndInput(&list);
    MenuTextPayload shown;
    SendMenuMessage(field, msg::zrMenuText, shown);
    EXPECT_EQ(shown.text, u"Ada");
}

TEST_F(LobbyMenusTest, ConnectJoinsAHostAndRefusesBadPorts) {
    other = std::make_unique<MpLobby>();
    ASSERT_TRUE(other->HostGame());
    ConnectCommand connect;
    // The capture must exist before the command runs, or the message about the port would be
    // missed.
    LogCapture capture;
    // Text that is no number is read as port 0, and that is the value the log message names.
    connect.Execute(u"127.0.0.1:notaport");
    EXPECT_FALSE(Lobby().Joined());
    EXPECT_TRUE(capture.Contains("port 0 is no port"));
    connect.Execute(FormatString("127.0.0.1:%d", port));
    EXPECT_TRUE(Lobby().Joined());
    // The player counts as joined as soon as the command returns, but the host lists it only after
    // both sides have run.
    ASSERT_TRUE(Pump([&] { return other->State().players.size() == 2; }));
    // The first connection is dropped so that the next check cannot pass on account of it.
    Lobby().Reset();
    connect.Execute(u"127.0.0.1");  // LobbyPort
    EXPECT_TRUE(Lobby().Joined());
}

TEST_F(LobbyMenusTest, TheRacesDriversFollowThePlayerListAndTheCarRules) {
    MpLobbyState& s = Lobby().State();
    zrPlayerMessage a, b;
    a.playerId = 3;
    SetLobbyText(a.playerName, u"Anna");
    SetLobbyText(a.carName, u"Hauler");
    b.playerId = 4;
    SetLobbyText(b.playerName, u"Bert");
    b.setup.skin = 2;
    // The player list is filled by hand, without a connection. The slot comes from the position in
    // it and the client id from the player's id, so ids 3 and 4 get slots 0 and 1.
    s.players = {{a}, {b}};
    std::vector<ParticipantRecord> list = LobbyRaceParticipants(Lobby());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].slot, 0);
    EXPECT_EQ(list[1].slot, 1);
    EXPECT_EQ(list[1].clientId, 4);
    EXPECT_EQ(list[0].carName, u"Hauler");
    EXPECT_EQ(list[1].carName, u"Random") << "no car named";
    // Rule 2 puts the host's car and tuning in place of each driver's. The skin remains the
    // player's own: Bert gets gear tuning 0.5 from the host and keeps skin 2.
    s.host.carRestriction = 2;
    SetLobbyText(s.host.carName, u"Swift");
    s.host.setup.gearTuning = 0.5f;
    list = LobbyRaceParticipants(Lobby());
    EXPECT_EQ(list[0].carName, u"Swift");
    EXPECT_EQ(list[1].carSetup.gearTuning, 0.5f);
    EXPECT_EQ(list[1].carSetup.skin, 2);
    // A race that is not among the player's leaves the lobby instead.
    s.host.trackIndex = 7;
    // Track 7 does not exist among the two demo tracks, so the start must end in this message and
    // no race.
    LogCapture capture;
    StartLobbyRace(Lobby());
    EXPECT_TRUE(capture.Contains("is not among this player's"));
    EXPECT_FALSE(Lobby().RaceRunning());
}


// ---- the garage ---------------------------------------------------------------------------------------

TEST_F(LobbyMenusTest, TheCarListHasARowPerKnownCarAndOnlyGrows) {
    MpLobbyState& s = Lobby().State();
    ASSERT_FALSE(s.cars.empty());
    // The lobby offers only the cars on offer.
    for (const MpCarEntry& e : s.cars) {
        const CarDescription* car = GetCarDescription(FindCarIndex(e.carName, false));
        ASSERT_NE(car, nullptr);
        EXPECT_TRUE(IsOfferedCar(*car)) << ToUtf8(e.carName);
    }
    // This comes after the loop above, because the added car is any known one and need not be on
    // offer. It also provides the second row whose distance is measured below.
    AddSecondCar();
    // The entry without a car goes last, so row i still belongs to entry i for the others.
    s.cars.push_back({u"NoSuchCar", CarSetup(false)});
    UpdateRows(u"zrMPPlayerCar");
    ASSERT_EQ(rows.size(), s.cars.size() - 1) << "an entry naming no car gets no row";
    EXPECT_EQ(rows[0]->GetIntName(), s.cars[0].carName);
    EXPECT_FLOAT_EQ(Y(rows[1]) - Y(rows[0]), 20.0f);
    EXPECT_FALSE(RowText(rows[0]).empty()) << "the car's display name";
    UpdateRows(u"zrMPPlayerCar");
    EXPECT_EQ(rows.size(), s.cars.size() - 1) << "rows are only added";
    MenuInitSelectionPayload init;
    SendMenuMessage(Fn(u"zrMPPlayerCar"), msg::zrMenuItemInitSelection, init);
    EXPECT_EQ(init.intName, s.chosenCar);
}

TEST_F(LobbyMenusTest, TuningTextsFigureFormatsAndTheGearSwitch) {
    // The pointer leads into the vector of cars and is good until that is cleared near the end of
    // the test.
    MpCarEntry* e = Lobby().State().SelectedCar();
    ASSERT_NE(e, nullptr);
    // The sign of the value picks the text: below zero, zero, or above zero.
    const struct {
        float value;
        const char16_t* gear;
        const char16_t* suspension;
    } cases[] = {{-0.5f, u"Gearbox: sprint", u"Suspension: soft"},
                 {0.0f, u"Gearbox: standard", u"Suspension: standard"},
                 {0.3f, u"Gearbox: top speed", u"Suspension: hard"}};
    for (const auto& c : cases) {
        e->setup.gearTuning = c.value;
        e->setup.suspensionTuning = c.value;
        EXPECT_EQ(Text(u"zrMPCarGear"), c.gear) << c.value;
        EXPECT_EQ(Text(u"zrMPCarSuspension"), c.suspension) << c.value;
    }
    // A slider's change sets the value and the figures; its precision is 0.
    MenuValueChangedPayload changed;
    changed.value = 0.75f;
    SendMenuMessage(Fn(u"zrMPCarGear"), msg::zrMenuItemValueChanged, changed);
    EXPECT_FLOAT_EQ(e->setup.gearTuning, 0.75f);
    // The suspension still has 0.3 from the last case of the loop, and that is what must remain.
    changed.value = std::numeric_limits<float>::quiet_NaN();
    SendMenuMessage(Fn(u"zrMPCarSuspension"), msg::zrMenuItemValueChanged, changed);
    EXPECT_FLOAT_EQ(e->setup.suspensionTuning, 0.3f) << "a value that is no number changes nothing";
    MenuValuePayload value;
    SendMenuMessage(Fn(u"zrMPCarGear"), msg::zrMenuValue, value);
    EXPECT_FLOAT_EQ(value.value, 0.75f);
    MenuPrecisionPayload precision;
    // The payload starts at a value other than the expected one, so a 0 afterwards shows that the
    // function wrote it.
    precision.precision = 0.25f;
    SendMenuMessage(Fn(u"zrMPCarGear"), msg::zrSliderPrecisionMessage, precision);
    EXPECT_FLOAT_EQ(precision.precision, 0.0f);
    LobbyGarage* g = CurrentLobbyGarage();
    ASSERT_NE(g, nullptr);
    EXPECT_GT(g->figures.topSpeed, 0.0f) << "the figures of the demo car";
    EXPECT_EQ(Text(u"zrMPCarSpeed"), FormatString("%.0fkm/h", static_cast<double>(g->figures.topSpeed)));
    // The figure is set directly, and the text must print the negative mark as it is instead of
    // hiding it.
    g->figures.time160 = -1.0f;
    EXPECT_EQ(Text(u"zrMPCarAccel1"), u"-1.0s") << "a speed never reached";
    TextNode keys;
    keys.Set(u"ManualGear", u"2261");
    keys.Set(u"AutoGear", u"2260");
    e->setup.manualGears = 0;
    EXPECT_EQ(Text(u"zrMPCarAutoGear", keys), u"Gears: automatic");
    Click(u"zrMPCarAutoGear");
    EXPECT_EQ(e->setup.manualGears, 1);
    EXPECT_EQ(Text(u"zrMPCarAutoGear", keys), u"Gears: manual");
    EXPECT_EQ(Text(u"zrMPCarAutoGear"), MenuLanguageText(0)) << "no attribute: text 0";
    // Without any car entry the items answer nothing.
    Lobby().State().cars.clear();
    EXPECT_EQ(Text(u"zrMPCarGear"), u"");
    EXPECT_EQ(Text(u"zrMPCarSpeed"), u"");
    // Nothing is checked after this click. With no car entry to switch, it just has to return.
    Click(u"zrMPCarAutoGear");
}

TEST_F(LobbyMenusTest, CarRulesBindThePlayersItemsAndOnlyTheHostSetsThem) {
    other = std::make_unique<MpLobby>();
    ASSERT_TRUE(other->HostGame());
    ASSERT_TRUE(Lobby().Connect(u"127.0.0.1", port));
    ASSERT_TRUE(Pump([&] { return other->State().players.size() == 2; }));
    EXPECT_FALSE(Enabled(u"zrMPCarRestrictions")) << "only the host";
    // Rule 0 leaves car and tuning to the player, rule 1 fixes the car, and rule 2 fixes both. The
    // item ending in 0 answers for the car, the one ending in 1 for the tuning.
    const struct {
        int32_t rule;
        bool car, tuning;
    } cases[] = {{0, true, true}, {1, false, true}, {2, false, false}};
    for (const auto& c : cases) {
        other->State().host.carRestriction = c.rule;
        other->SendHostMessage(0);
        ASSERT_TRUE(Pump([&] { return Lobby().State().host.carRestriction == c.rule; }));
        EXPECT_EQ(Enabled(u"zrMPCarRestrictionsEnabled0"), c.car) << c.rule;
        EXPECT_EQ(Enabled(u"zrMPCarRestrictionsEnabled1"), c.tuning) << c.rule;
    }
    // A player's rule choice changes nothing.
    MenuSelectionPayload pick;
    // The name of a row in this list is the number of its rule.
    pick.selected = Item(u"0");
    SendMenuMessage(Fn(u"zrMPCarRestrictions"), msg::zrMenuItemSelectionChanged, pick);
    EXPECT_EQ(Lobby().State().host.carRestriction, 2);
    // Under rule 1 the player's car stays the host's.
    EXPECT_EQ(Lobby().State().chosenCar, other->State().chosenCar);
    // The host: everything on, and its choice reaches the player.
    std::swap(other, owned_);
    SetCurrentLobby(owned_.get());
    EXPECT_TRUE(Enabled(u"zrMPCarRestrictions"));
    EXPECT_TRUE(Enabled(u"zrMPCarRestrictionsEnabled0"));
    EXPECT_TRUE(Enabled(u"zrMPCarRestrictionsEnabled1"));
    MenuInitSelectionPayload init;
    SendMenuMessage(Fn(u"zrMPCarRestrictions"), msg::zrMenuItemInitSelection, init);
    EXPECT_EQ(init.intName, u"2");
    pick.selected = Item(u"1");
    SendMenuMessage(Fn(u"zrMPCarRestrictions"), msg::zrMenuItemSelectionChanged, pick);
    // Rule 7 is sent after the valid rule 1, so a function that took any number would leave 7
    // behind.
    pick.selected = Item(u"7");
    SendMenuMessage(Fn(u"zrMPCarRestrictions"), msg::zrMenuItemSelectionChanged, pick);
    EXPECT_EQ(owned_->State().host.carRestriction, 1) << "no rule 7";
    // The usual lobby is put back before the host's is destroyed. Otherwise the current lobby
    // would point to a deleted object once the test is over.
    SetCurrentLobby(LobbyMenusLobby());
    std::swap(other, owned_);
    ASSERT_TRUE(Pump([&] { return Lobby().State().host.carRestriction == 1; }));
}

TEST_F(LobbyMenusTest, TheHostsCommitResendsItsSetupOnlyUnderRuleTwo) {
    other = std::make_unique<MpLobby>();
    ASSERT_TRUE(Lobby().HostGame());
    ASSERT_TRUE(other->Connect(u"127.0.0.1", port));
    ASSERT_TRUE(Pump([&] { return Lobby().State().players.size() == 2; }));
    // Both rules run on the same connection, and each round first waits until the player has the
    // new rule.
    for (int32_t rule : {0, 2}) {
        Lobby().State().host.carRestriction = rule;
        Lobby().SendHostMessage(0);
        ASSERT_TRUE(Pump([&] { return other->State().host.carRestriction == rule; }));
        // Read on the player's side after the rule has arrived, so it is the host's setup as the
        // player knows it. With 0 here, the commit below must report 0.25.
        const float before = other->State().host.setup.gearTuning;
        Click(u"zrMPEnterGarage");
        EXPECT_EQ(Lobby().State().inGarage, 1);
        const int32_t me = Lobby().OwnId();
        // The player may not have the host's entry yet, hence the null test. State 2 means in the
        // garage.
        ASSERT_TRUE(Pump([&] { return other->State().FindPlayer(me) && other->State().FindPlayer(me)->record.state == 2; }));
        MenuValueChangedPayload changed;
        changed.value = before + 0.25f;
        SendMenuMessage(Fn(u"zrMPCarGear"), msg::zrMenuItemValueChanged, changed);
        Click(u"zrMPCommitTuning");
        EXPECT_EQ(Lobby().State().inGarage, 0);
        ASSERT_TRUE(Pump([&] { return other->State().FindPlayer(me)->record.state != 2; }));
        // The same float travels unchanged, so an exact comparison is right.
        ASSERT_TRUE(Pump([&] { return other->State().FindPlayer(me)->record.setup.gearTuning == before + 0.25f; }))
            << "the commit reports the tuning";
        if (rule == 2) {
            ASSERT_TRUE(Pump([&] { return other->State().host.setup.gearTuning == before + 0.25f; }));
            EXPECT_EQ(other->State().SelectedCar()->setup.gearTuning, before + 0.25f) << "the player races it";
        } else {
            // By now the commit's player record has come through, so the check is not made before
            // anything from the commit could arrive.
            EXPECT_EQ(other->State().host.setup.gearTuning, before) << "no host record under rule " << rule;
        }
    }
}

TEST_F(LobbyMenusTest, ASkinIsShownAtOnceAndReportedWithTheNextCarChange) {
    LobbyGarage* g = CurrentLobbyGarage();
    ASSERT_TRUE(g && g->render);
    other = std::make_unique<MpLobby>();
    ASSERT_TRUE(other->HostGame());
    ASSERT_TRUE(Lobby().Connect(u"127.0.0.1", port));
    ASSERT_TRUE(Pump([&] { return other->State().players.size() == 2; }));
    const int32_t me = Lobby().OwnId();
    MpLobbyState& s = Lobby().State();
    AddSecondCar();
    // The other car, chosen from its row: reported, shown, the skin list marked for rebuilding.
    const WString second = s.cars[1].carName;
    MenuSelectionPayload pick;
    pick.selected = Item(second);
    SendMenuMessage(Fn(u"zrMPPlayerCar"), msg::zrMenuItemSelectionChanged, pick);
    EXPECT_EQ(s.chosenCar, second);
    ASSERT_NE(g->render->ShownCar(), nullptr);
    EXPECT_EQ(g->render->ShownCar()->name, second);
    EXPECT_TRUE(g->rebuildSkins);
    ASSERT_TRUE(Pump([&] { return GetLobbyText(other->State().FindPlayer(me)->record.carName) == second; }));
    // Building the skin rows clears the mark that the car change set.
    UpdateRows(u"zrMPCarSkins");
    EXPECT_FALSE(g->rebuildSkins);
    const size_t skins = rows.size();
    ASSERT_GE(skins, 2u) << "the demo car's skins";
    // A skin: shown at once, not reported.
    const int32_t changes = g->render->ModelChanges();
    pick.selected = rows[1];
    SendMenuMessage(Fn(u"zrMPCarSkins"), msg::zrMenuItemSelectionChanged, pick);
    EXPECT_EQ(g->render->ShownSkin(), 1);
    EXPECT_EQ(g->render->ModelChanges(), changes + 1);
    MenuInitSelectionPayload init;
    SendMenuMessage(Fn(u"zrMPCarSkins"), msg::zrMenuItemInitSelection, init);
    EXPECT_EQ(init.intName, u"1");
    // The condition holds at once, so each call is a single tick. The twenty ticks give a skin
    // report 0.4 s of lobby time in which it would show up.
    for (int i = 0; i < 20; ++i) Pump([] { return true; });
    EXPECT_EQ(other->State().FindPlayer(me)->record.setup.skin, 0) << "not reported yet";
    // Going to the first car and back causes the reports. The skin belongs to its car's entry, so
    // it is still 1 on return.
    pick.selected = Item(s.cars[0].carName);
    SendMenuMessage(Fn(u"zrMPPlayerCar"), msg::zrMenuItemSelectionChanged, pick);
    pick.selected = Item(second);
    SendMenuMessage(Fn(u"zrMPPlayerCar"), msg::zrMenuItemSelectionChanged, pick);
    ASSERT_TRUE(Pump([&] { return other->State().FindPlayer(me)->record.setup.skin == 1; }));
    // The rebuild empties the list and fills it again.
    UpdateRows(u"zrMPCarSkins");
    // The same count as before shows that the old rows were removed and not added to.
    EXPECT_EQ(rows.size(), skins);
}

TEST_F(LobbyMenusTest, ACarChoiceWithoutAConnectionChangesOnlyTheName) {
    LobbyGarage* g = CurrentLobbyGarage();
    ASSERT_TRUE(g && g->render);
    const int32_t changes = g->render->ModelChanges();
    AddSecondCar();
    MenuSelectionPayload pick;
    pick.selected = Item(Lobby().State().cars[1].carName);
    SendMenuMessage(Fn(u"zrMPPlayerCar"), msg::zrMenuItemSelectionChanged, pick);
    EXPECT_EQ(Lobby().State().chosenCar, Lobby().State().cars[1].carName);
    // The test above sees the model change on a car choice while connected. Here, without a
    // connection, the counter must stand still.
    EXPECT_EQ(g->render->ModelChanges(), changes);
}

TEST_F(LobbyMenusTest, ThePlayerListShowsNameCarAndState) {
    MpLobbyState& s = Lobby().State();
    // Player c gets neither a car nor a state, so its row shows what the defaults give: Not ready.
    zrPlayerMessage a, b, c;
    a.playerId = 3;
    SetLobbyText(a.playerName, u"Anna");
    SetLobbyText(a.carName, s.cars[0].carName);
    a.state = 1;
    b.playerId = 4;
    SetLobbyText(b.playerName, u"Bert");
    SetLobbyText(b.carName, u"NoSuchCar");
    b.state = 2;
    c.playerId = 5;
    SetLobbyText(c.playerName, u"Cleo");
    s.players = {{a}, {b}, {c}};
    UpdateRows(u"zrLobbyPlayers");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1]->GetIntName(), u"4");
    // Two rows at a distance of 20 each make 40.
    EXPECT_FLOAT_EQ(Y(rows[2]) - Y(rows[0]), 40.0f);
    auto cells = Children(rows[0]);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(RowText(cells[0]), u"Anna");
    EXPECT_EQ(RowText(cells[1]), MenuLanguageText(GetCarDescription(FindCarIndex(s.cars[0].carName, false))->nameTextKey))
        << "the car's display name";
    EXPECT_EQ(RowText(cells[2]), u"Ready");
    // A name that matches no known car is shown as it was received, in place of a display name.
    EXPECT_EQ(RowText(Children(rows[1])[1]), u"NoSuchCar");
    EXPECT_EQ(RowText(Children(rows[1])[2]), u"In the garage");
    EXPECT_EQ(RowText(Children(rows[2])[2]), u"Not ready");
    s.players.pop_back();
    UpdateRows(u"zrLobbyPlayers");
    EXPECT_EQ(rows.size(), 2u) << "a player who left loses the row";
}

// The lobby's items with a video device: the pictures they load.
class LobbyPicturesTest : public FrontEndOver<MenuGlFixture> {
protected:
    void SetUp() override {
        FrontEndOver<MenuGlFixture>::SetUp();
        if (HasFatalFailure()) return;
        ConfigStore().Set(u"LobbyPort", FormatString("%d", FreeLocalPort()));
        ConfigStore().Set(u"BroadcastAddress", u"127.255.255.255");
        ASSERT_NE(CurrentLobby(), nullptr);
        CurrentLobby()->Reset();
    }
    void TearDown() override {
        // The lobby is left while the video device still exists, so its picture can be given back.
        if (MpLobby* l = CurrentLobby()) l->Reset();
        FrontEndOver<MenuGlFixture>::TearDown();
    }
    void Click(const char16_t* function) {
        MenuItemListPayload p;
        p.item = Item(u"button");
        SendMenuMessage(Fn(function), msg::zrMenuClicked, p);
    }
    // What the track picture item shows now.
    Texture* TrackPicture() {
        MenuImagePayload p;
        p.item = Item(u"image");
        SendMenuMessage(Fn(u"zrMPTrackImage"), msg::zrMenuImage, p);
        return p.texture;
    }
    // The texture handles the device has handed out and not had back.
    size_t LiveTextures() {
        size_t n = 0;
        // One cache entry may hold several instances of a texture. Counting entries alone would
        // miss a picture that was loaded twice and released once.
        for (const auto& entry : device_->TextureCache())
            n += entry.second.instances.size();
        return n;
    }
};

// The picture of the current track is one texture: a change of track releases the last one, and
// so does leaving the lobby.
TEST_F(LobbyPicturesTest, TheTrackPictureIsReleasedAtEachChangeAndWhenTheLobbyIsLeft) {
    Click(u"zrHostLocal");
    ASSERT_TRUE(CurrentLobby()->Hosting());
    ASSERT_EQ(CurrentLobby()->State().tracks.size(), 2u);
    // Counted after hosting but before the picture is first asked for, because it is loaded on
    // that first request.
    const size_t before = LiveTextures();
    ASSERT_NE(TrackPicture(), nullptr);
    EXPECT_EQ(LiveTextures(), before + 1);
    EXPECT_NE(TrackPicture(), nullptr);
    EXPECT_EQ(LiveTextures(), before + 1) << "asked again, the same picture";
    // The choice goes from track 0 to 1, back to 0 and to 1 again, so a texture left behind at any
    // step would raise the count.
    for (const char16_t* change : {u"zrMPNextTrack", u"zrMPPrevTrack", u"zrMPNextTrack"}) {
        Click(change);
        // The picture must be asked for after the click, as this is what loads the new track's.
        EXPECT_NE(TrackPicture(), nullptr) << ToUtf8(change);
        EXPECT_EQ(LiveTextures(), before + 1) << ToUtf8(change);
    }
    // Back to the lobby's first page.
    Click(u"zrMPLeave");
    EXPECT_FALSE(CurrentLobby()->Hosting());
    EXPECT_EQ(LiveTextures(), before) << "left with the lobby";
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// The running program reaches the lobby: Main page, Lobby, Host LAN game; the game page opens and
// the menus' lobby tick admits the host's own connection.
TEST(LobbyProgramTest, TheMainPageLeadsToAHostedLobby) {
    ProgramHarness program;
    program.registerFunctions = [&program] {
        SetFrontEndEngine(&program.engine);
        // The profile and career are global to the process and may still hold what an earlier test
        // left, so they are emptied before the front end starts.
        SetProfileBaseFolder(std::string());
        CurrentProfilePath().clear();
        DestroyCurrentCareer();
        StartProgramFrontEnd();
    };
    // Without this hook the program would not run the lobby, and the host's own connection would
    // not be admitted.
    program.tickLobby = &LobbyTick;
    // The cursor positions below belong to this 800x600 mode, and a free port keeps the hosted
    // lobby from meeting one that is already in use.
    const std::string script = "VAR VideoMode 800x600@32\r\nLANGUAGE English\r\nVAR LobbyPort " +
                               std::to_string(FreeLocalPort()) +
                               "\r\nBLOCK\r\nCREATEMENU Main.zrMenu\r\nMENUENABLED 1\r\n";
    bool onLobbyPage = false, onGamePage = false;
    size_t players = 0;
    int lastFrame = 0;
    size_t openAt6 = 0;
    WString topPage;
    const int code = program.Run(script, [&](int frame) {
        ScriptedInputDevice& in = *program.input;
        GameMenu* menu = GetCurrentMenu();
        lastFrame = frame;
        // Returning false ends the run. The page flags are then still false, so a missing menu
        // fails the checks below.
        if (!menu) return false;
        auto top = [&](const char16_t* page) {
            // The page on top is recognised by its address, which relies on LoadMenu giving back
            // the page that is already loaded.
            return !menu->GetOpenItems().empty() && menu->GetOpenItems().back() == static_cast<Entity*>(LoadMenu(page, true));
        };
        // Moving the cursor, pressing and releasing fall in separate frames, so the menu sees each
        // step on its own. Frames without a case, such as 4 and 5, let the click take effect
        // before the page is checked.
        switch (frame) {
            case 1:
                in.SetCursorPosition(100, 462);  // Lobby
                break;
            case 2:
            case 7:
                in.Press(255);
                break;
            case 3:
            case 8:
                in.Release(255);
                break;
            case 6:
                onLobbyPage = top(u"Lobby.zrMenu");
                openAt6 = menu->GetOpenItems().size();
                in.SetCursorPosition(300, 245);  // Host LAN game
                break;
            default:
                if (frame >= 10) {
                    onGamePage = top(u"MP_Game.zrMenu");
                    MpLobby* lobby = CurrentLobby();
                    players = lobby ? lobby->State().players.size() : 0;
                    // The run ends once the page is open and the host is listed, or after frame
                    // 400, so a failure cannot hang the test.
                    if ((onGamePage && players == 1) || frame > 400) return false;
                    // Waiting for data on the server socket gives the host's own connection time
                    // to arrive between frames.
                    if (lobby && lobby->GetServerSocket()) lobby->GetServerSocket()->WaitForData(5);
                }
                break;
        }
        return true;
    });
    EXPECT_EQ(code, 0) << program.LogText();
    EXPECT_TRUE(onLobbyPage) << "frame " << lastFrame << " open " << openAt6 << "\n" << program.LogText();
    EXPECT_TRUE(onGamePage) << program.LogText();
    EXPECT_EQ(players, 1u) << "the host's own entry, through the menus' lobby tick\n" << program.LogText();
    // The lobby is reached through a global, so it is reset here while the harness still exists.
    if (MpLobby* lobby = CurrentLobby()) lobby->Reset();
}

}  // namespace
}  // namespace zr::test
