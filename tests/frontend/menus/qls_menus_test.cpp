// The online service's screens over the demo data: their pages load and name only registered
// functions; the login fields (the password masked, never saved), the push link by login state,
// the status item by version, the status lines' wrapping, the room lists and their selection, the
// room page's items, the chat field, the car settings, the end page's result rows, and the start
// of a room's race when there is nothing to start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>

#include "core/base/format.h"
#include "frontend/online/garage_render.h"
#include "frontend/online/qls_menus.h"
#include "frontend/online/qls_update.h"
#include "frontend/options/menu_rows.h"
#include "game/session/session_records.h"
#include "gui/fonts/font_table.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_pages.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/text_button.h"
#include "net/online/qls_client.h"
#include "net/online/qls_state.h"
#include "vehicles/cardata/car_list.h"
#include "tests/frontend/menus/frontend_fixture.h"
#include "tests/gui/text_fit.h"

namespace zr::test {
namespace {

class QlsMenusTest : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        ResetQlsState(false);
    }
    void TearDown() override {
        ShutdownQlsClients();
        ResetQlsState(false);
        for (zrGameMenuItem* root : roots_) ReleaseMenuItem(root);
        FrontEndTest::TearDown();
    }
    void Click(const char16_t* function, const TextNode& args = TextNode(), OpenItemList* list = nullptr) {
        MenuItemListPayload p;
        p.args = args;
        p.list = list;
        p.item = Item(u"button");
        SendMenuMessage(Fn(function), msg::zrMenuClicked, p);
    }
    bool Enabled(const char16_t* function) {
        MenuEnabledPayload p;
        p.item = Item(u"button");
        SendMenuMessage(Fn(function), msg::zrMenuEnabled, p);
        return p.enabled;
    }
    ColorF Colour(const char16_t* function, const TextNode& args = TextNode(), WStringView itemName = u"item",
                  ColorF start = ColorF{0.2f, 0.4f, 0.6f, 0.8f}, bool active = false) {
        MenuColorPayload p;
        p.args = args;
        p.item = Item(itemName);
        p.colour = start;
        p.active = active;
        SendMenuMessage(Fn(function), msg::zrMenuColor, p);
        return p.colour;
    }
    std::string Text(Entity* function, const TextNode& args = TextNode(), WStringView start = u"page") {
        MenuTextPayload p;
        p.args = args;
        p.item = Item(u"text");
        p.text = WString(start);
        SendMenuMessage(function, msg::zrMenuText, p);
        return ToUtf8(p.text);
    }
    std::string Text(const char16_t* function, const TextNode& args = TextNode()) { return Text(Fn(function), args); }
    static TextNode Args(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
        TextNode n;
        for (const auto& [k, v] : pairs) n.Set(k, v);
        return n;
    }
    // A list widget the test owns, filled by a function.
    struct List {
        zrMultiList widget;
        MenuUpdateItemsPayload Payload(const TextNode& args) {
            MenuUpdateItemsPayload p;
            p.args = args;
            p.owner = &widget;
            p.rows = &widget.Rows();
            return p;
        }
    };
    void Fill(const char16_t* function, List& list, const TextNode& args = TextNode()) {
        MenuUpdateItemsPayload p = list.Payload(args);
        SendMenuMessage(Fn(function), msg::zrMenuItemUpdateItems, p);
    }
    static std::vector<std::string> ChildTexts(zrGameMenuItem* row) {
        std::vector<zrGameMenuItem*> children;
        row->GetChildren(children, false);
        std::vector<std::string> out;
        for (zrGameMenuItem* c : children)
            if (auto* b = dynamic_cast<zrTextButton*>(c)) out.push_back(ToUtf8(b->GetTextValue()));
        return out;
    }
    static QlsRoom Room(int32_t kind, const char16_t* id, int32_t minPlayers, int32_t maxPlayers, int32_t players) {
        QlsRoom r;
        r.kind = kind;
        r.id = id;
        r.name = id;
        r.track = u"Demo";
        r.bet = u"10";
        r.minPlayers = minPlayers;
        r.maxPlayers = maxPlayers;
        r.currentPlayers = players;
        for (int32_t i = 0; i < players; ++i) r.players.push_back({0, FormatString("p%d", i), u"1", u"In", 0});
        return r;
    }
    zrGameMenuItem* Keep(zrGameMenuItem* root) {
        if (root) roots_.push_back(root);
        return root;
    }
    std::vector<zrGameMenuItem*> roots_;
};

// Every online page loads, and every function it names is one the program registered.
TEST_F(QlsMenusTest, PagesLoadAndNameOnlyRegisteredFunctions) {
    for (const char16_t* page :
         {u"Main.zrMenu", u"Login.zrMenu", u"Messages.zrMenu", u"Error.zrMenu", u"Online.zrMenu", u"Freeride.zrMenu",
          u"GhostRide.zrMenu", u"Training.zrMenu", u"Racing.zrMenu", u"SPGameRoom.zrMenu", u"GameRoom.zrMenu",
          u"GameRoom_Tuning.zrMenu", u"Update.zrMenu", u"QLS_Racing_End.zrMenu", u"QLS_RaceTemplate.zrMenu",
          u"QLS_PlayerTemplate.zrMenu", u"QLS_ResultTemplate.zrMenu", u"QLS_MessageTemplate.zrMenu",
          u"MP_ChatLineTemplate.zrMenu", u"OnlineGarage.zrMenu", u"HUD\\QLS_Racing_End.zrMenu", u"HUD\\QLS_Ingame.zrMenu",
          u"HUD\\QLS_RacingHUD.zrMenu"}) {
        log.Clear();
        zrGameMenuItem* root = LoadMenu(page, false);
        ASSERT_NE(root, nullptr) << ToUtf8(page);
        EXPECT_FALSE(log.Contains("contains errors")) << ToUtf8(page);
        std::vector<zrGameMenuItem*> items;
        CollectItems(root, &items);
        for (zrGameMenuItem* item : items) {
            std::vector<const MenuFunctionBinding*> bindings{&item->MainBinding(), &item->ActivateBinding(),
                                                             &item->UpdateBinding()};
            for (const MenuFunctionBinding& b : item->EnablingBindings()) bindings.push_back(&b);
            if (auto* list = dynamic_cast<zrMultiList*>(item)) bindings.push_back(&list->ItemsBinding());
            for (const MenuFunctionBinding* b : bindings)
                if (!b->name.empty()) EXPECT_NE(b->Target(), nullptr) << ToUtf8(page) << ": " << ToUtf8(b->name);
        }
        ReleaseMenuItem(root);
    }
}

TEST_F(QlsMenusTest, VersionsCompareByNumberAndDecideStatusAndUpdateItems) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int32_t order;
    } cases[] = {
        {u"zrEngine_[Build_3.10.0]", u"zrEngine_[Build_3.5.250]", 1},
        {u"zrEngine_[Build_3.5.250]", u"ZRENGINE_[BUILD_3.5.250]", 0},
        {u"zrEngine_[Build_9.0.0]", u"zrEngine_[Build_3.5.250]", 1},
        {u"zrEngine_[Build_3.5.249]", u"zrEngine_[Build_3.5.250]", -1},
        // Other texts compare as text.
        {u"b", u"a", 1},
        {u"zrEngine_[Build_3.x.0]", u"zrEngine_[Build_3.5.250]", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(CompareQlsVersions(c.a, c.b), c.order) << ToUtf8(c.a) << " " << ToUtf8(c.b);
    EXPECT_EQ(ToUtf8(QlsProgramVersion()), "zrEngine_[Build_3.5.250]");

    QlsState& s = GetQlsState();
    const ColorF start{0.2f, 0.4f, 0.6f, 0.8f};
    // Absent: valid.
    EXPECT_TRUE(Enabled(u"zrQLSStatus"));
    EXPECT_FALSE(Enabled(u"zrQLSUpdates"));
    EXPECT_EQ(Colour(u"zrQLSUpdates").a, 0.0f);
    s.updateList.Set(u"Valid_Version", u"zrEngine_[Build_3.5.250]");
    EXPECT_TRUE(Enabled(u"zrQLSStatus"));
    EXPECT_EQ(Colour(u"zrQLSStatus").r, start.r);
    s.updateList.Set(u"Valid_Version", u"zrEngine_[Build_3.10.0]");
    EXPECT_FALSE(Enabled(u"zrQLSStatus"));
    EXPECT_EQ(Colour(u"zrQLSStatus").a, 0.0f);
    EXPECT_TRUE(Enabled(u"zrQLSUpdates"));
    EXPECT_EQ(Colour(u"zrQLSUpdates").a, start.a);
    // Valid but the service not ready: grey.
    s.updateList.Set(u"Valid_Version", u"zrEngine_[Build_3.4.0]");
    s.initialised = 0;
    EXPECT_FALSE(Enabled(u"zrQLSStatus"));
    EXPECT_EQ(Colour(u"zrQLSStatus").r, 0.5f);
    s.initialised = 1;
    // Without an update key the update button installs nothing and says so.
    s.updateList.Set(u"Valid_Version", u"zrEngine_[Build_9.0.0]");
    Click(u"zrQLSUpdates");
    EXPECT_FALSE(GetQlsUpdateProgress().running.load());
    EXPECT_NE(ToUtf8(s.statusLines.back()).find("update"), std::string::npos);
}

TEST_F(QlsMenusTest, PushLinkFollowsTheLoginState) {
    auto pushed = [&](int32_t state, const TextNode& args) {
        GetQlsState().loginState = state;
        OpenItemList list;
        Click(u"zrQLSPushLink", args, &list);
        std::string found;
        for (Entity* e : list) {
            std::vector<zrGameMenuItem*> items;
            CollectItems(dynamic_cast<zrGameMenuItem*>(e), &items);
            for (zrGameMenuItem* i : items)
                if (i->GetIntName() == u"LoginName") found = "Login";
                else if (i->GetIntName() == u"ProfileName") found = "Online";
        }
        return found;
    };
    const TextNode both = Args({{u"Link", u"Login.zrMenu"}, {u"LoggedInLink", u"Online.zrMenu"}});
    EXPECT_EQ(pushed(0, both), "Login");
    EXPECT_EQ(pushed(1, both), "Online");
    // While logging in the logged-in page already.
    EXPECT_EQ(pushed(-1, both), "Online");
    // Without a logged-in page nothing opens (the other link is no fall-back).
    EXPECT_EQ(pushed(1, Args({{u"Link", u"Login.zrMenu"}})), "");
}

TEST_F(QlsMenusTest, LoginFieldsStartFromTheConfigurationAndThePasswordIsMaskedAndNeverSaved) {
    // Empty without the keys.
    EXPECT_TRUE(QlsLoginNameField()->GetText().empty());
    EXPECT_TRUE(QlsLoginPassField()->GetText().empty());
    EXPECT_EQ(Text(u"zrLoginName"), "page");
    EXPECT_EQ(Text(u"zrLoginPass"), "page");

    ConfigStore().Set(u"QLS_LOGIN", u"demo1");
    ConfigStore().Set(u"QLS_PASS", u"secret7");
    LoadQlsLoginFields();
    EXPECT_EQ(ToUtf8(QlsLoginNameField()->GetText()), "demo1");
    EXPECT_EQ(Text(u"zrLoginName"), "demo1");
    // Seven stars, no caret while not focused.
    EXPECT_EQ(Text(u"zrLoginPass"), "*******");
    // Focused: the blinking caret after the stars while the sine of the blink time is positive.
    Click(u"zrLoginPass", Args({{u"MaxChars", u"32"}}));
    ASSERT_TRUE(QlsLoginPassField()->IsFocused());
    const std::string focused = Text(u"zrLoginPass");
    const bool caret = std::sin(QlsLoginPassField()->GetBlinkTime()) > 0.0f;
    EXPECT_EQ(focused, caret ? "*******_" : "*******");
    EXPECT_EQ(focused.find("secret"), std::string::npos);
    QlsLoginPassField()->EndInput(nullptr);

    // A login (no service set: refused at once) stores the name and never the password.
    Click(u"zrQLSLogin");
    EXPECT_EQ(GetQlsState().loginState, 0);
    const std::string config = ConfigFile();
    EXPECT_NE(config.find("demo1"), std::string::npos) << config;
    EXPECT_EQ(config.find("secret7"), std::string::npos) << config;
    EXPECT_FALSE(log.Contains("secret7"));
}

TEST_F(QlsMenusTest, CancelAndLogoutActOnlyInTheirStates) {
    QlsState& s = GetQlsState();
    const size_t lines = s.statusLines.size();
    Click(u"zrQLSCancelLogin");
    Click(u"zrQLSLogout");
    EXPECT_EQ(s.statusLines.size(), lines);
    s.loginState = -1;
    Click(u"zrQLSCancelLogin");
    EXPECT_EQ(s.loginState, 0);
    EXPECT_EQ(ToUtf8(s.statusLines.back()), "Login cancelled");
    s.loginState = 1;
    Click(u"zrQLSLogout");
    EXPECT_EQ(ToUtf8(s.statusLines.back()), "Logging out...");
}

TEST_F(QlsMenusTest, StatusLinesWrapByWordsToTheClipWidth) {
    auto chars = [](WStringView t) { return static_cast<float>(t.size()); };
    struct Case {
        const char16_t* text;
        float width;
        std::vector<std::string> lines;
    } cases[] = {
        {u"one two three", 7.0f, {"one two", "three"}},
        {u"one two three", 100.0f, {"one two three"}},
        {u"unbreakableword next", 5.0f, {"unbreakableword", "next"}},
        {u"", 5.0f, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const WString& l : WrapQlsLine(c.text, c.width, chars)) got.push_back(ToUtf8(l));
        EXPECT_EQ(got, c.lines) << ToUtf8(c.text);
    }
    // The window: one row per wrapped line, rows added as lines come, 20 units apart.
    QlsState& s = GetQlsState();
    s.statusLines.clear();
    AddQlsStatusLine(u"first line");
    AddQlsStatusLine(u"");
    List list;
    const TextNode args = Args({{u"Template", u"QLS_MessageTemplate.zrMenu"}});
    Fill(u"zrQLSMessages", list, args);
    ASSERT_EQ(list.widget.Rows().size(), 1u);
    AddQlsStatusLine(u"second");
    Fill(u"zrQLSMessages", list, args);
    ASSERT_EQ(list.widget.Rows().size(), 2u);
    EXPECT_EQ(ToUtf8(RowText(list.widget.Rows()[1])), "second");
    EXPECT_EQ(list.widget.Rows()[1]->GetRect().top - list.widget.Rows()[0]->GetRect().top, 20.0f);
}

TEST_F(QlsMenusTest, RoomListsShowTheirRoomsShrinkFromTheEndAndSelectOnce) {
    QlsState& s = GetQlsState();
    s.groups[2].rooms = {Room(2, u"Duel", 2, 2, 1), Room(2, u"Open", 2, 4, 1), Room(2, u"Third", 1, 8, 0)};
    List list;
    Fill(u"zrMPTraining", list);
    ASSERT_EQ(list.widget.Rows().size(), 3u);
    auto texts = ChildTexts(list.widget.Rows()[0]);
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[0], "Duel");
    EXPECT_EQ(texts[1], "10");
    EXPECT_EQ(texts[2], "Demo");
    EXPECT_EQ(texts[3], "Sunny");
    EXPECT_EQ(texts[4], "1/2");
    EXPECT_EQ(ChildTexts(list.widget.Rows()[1])[4], "1/(2 - 4)");
    // Rows stand one row height apart.
    const RectF a = list.widget.Rows()[0]->GetRect(), b = list.widget.Rows()[1]->GetRect();
    EXPECT_EQ(b.top - a.top, a.bottom - a.top);
    // A search with fewer rooms: the last rows go, the rest are filled in order.
    zrGameMenuItem* first = list.widget.Rows()[0];
    s.groups[2].rooms = {Room(2, u"Open", 2, 4, 3)};
    Fill(u"zrMPTraining", list);
    ASSERT_EQ(list.widget.Rows().size(), 1u);
    EXPECT_EQ(list.widget.Rows()[0], first);
    EXPECT_EQ(ChildTexts(first)[0], "Open");
    EXPECT_EQ(ToUtf8(first->GetIntName()), "Open");

    // Selecting: the room becomes the selected one; reselecting changes nothing.
    MenuSelectionPayload sel;
    sel.owner = &list.widget;
    sel.selected = first;
    SendMenuMessage(Fn(u"zrMPTraining"), msg::zrMenuItemSelectionChanged, sel);
    EXPECT_EQ(s.currentGroup, 2);
    EXPECT_EQ(ToUtf8(s.currentRoomId), "Open");
    EXPECT_EQ(s.groups[2].rooms[0].selected, 1);
    s.groups[2].rooms[0].players.push_back({0, u"kept", u"", u"", 0});
    SendMenuMessage(Fn(u"zrMPTraining"), msg::zrMenuItemSelectionChanged, sel);
    EXPECT_EQ(s.groups[2].rooms[0].players.size(), 1u);  // not released again
    // The selected room's row is highlighted.
    const TextNode selected = Args({{u"SelectedR", u"0.9"}, {u"SelectedG", u"0.5"}});
    EXPECT_EQ(Colour(u"zrQLSSelectedRace", selected, u"Open").r, 0.9f);
    EXPECT_EQ(Colour(u"zrQLSSelectedRace", selected, u"Other").r, 0.2f);
    EXPECT_EQ(Text(u"zrQLSTrackName"), "Demo");
    EXPECT_EQ(Text(u"zrQLSTrackLongName"), "Demo");
    EXPECT_TRUE(Enabled(u"zrQLSEnterRoom"));
    // A race kind's click clears the selection: the texts come from the empty room.
    Click(u"zrMPTraining");
    EXPECT_EQ(s.currentGroup, -1);
    EXPECT_EQ(Text(u"zrQLSTrackDescription"), "");
    EXPECT_FALSE(Enabled(u"zrQLSEnterRoom"));
    EXPECT_EQ(Colour(u"zrQLSEnterRoom").r, 0.5f);
}

TEST_F(QlsMenusTest, RaceKindsOpenByAccount) {
    QlsState& s = GetQlsState();
    EXPECT_TRUE(Enabled(u"zrSPFreeRide"));
    for (const char16_t* kind : {u"zrSPGhostRide", u"zrMPTraining", u"zrMPRacing"}) EXPECT_FALSE(Enabled(kind));
    s.loginState = 1;
    const struct {
        int32_t account;
        bool ghost, training, racing;
    } cases[] = {{0, false, false, false}, {1, true, false, false}, {2, true, true, false}, {3, true, true, true}};
    for (const auto& c : cases) {
        s.accountType = c.account;
        EXPECT_EQ(Enabled(u"zrSPGhostRide"), c.ghost) << c.account;
        EXPECT_EQ(Enabled(u"zrMPTraining"), c.training) << c.account;
        EXPECT_EQ(Enabled(u"zrMPRacing"), c.racing) << c.account;
        EXPECT_EQ(Colour(u"zrMPRacing").r, c.racing ? 0.2f : 0.5f);
    }
}

// One enter request at a time: a click while the service has not answered the last one sends
// nothing; the answer (granted or refused) or a failed request lets the next click through.
TEST_F(QlsMenusTest, EnteringAnOnlineRoomSendsOneRequestUntilItIsAnswered) {
    QlsState& s = GetQlsState();
    s.loginState = 1;
    s.groups[3].rooms = {Room(3, u"RaceDuel", 2, 8, 1)};
    auto owned = std::make_unique<QlsClient>();
    QlsClient* client = owned.get();
    SetCurrentQlsClient(std::move(owned));
    auto select = [&] {
        s.currentGroup = 3;
        s.currentRoomId = u"RaceDuel";
    };
    auto enterRequests = [&] {
        int n = 0;
        for (const QlsRequest& r : client->QueuedRequests()) n += r.script == u"/EnterRoom.php";
        return n;
    };
    select();
    Click(u"zrQLSEnterRoom");
    Click(u"zrQLSEnterRoom");
    EXPECT_EQ(enterRequests(), 1);
    EXPECT_TRUE(QlsRoomRequestPending());
    // The request fails (no answer): the next click asks again.
    client->OnRequestFailed(u"/EnterRoom.php", "no answer");
    EXPECT_FALSE(QlsRoomRequestPending());
    Click(u"zrQLSEnterRoom");
    Click(u"zrQLSEnterRoom");
    EXPECT_EQ(enterRequests(), 2);
    // A refusal is an answer too.
    client->HandleReply(u"/EnterRoom.php", "<OnEnterRoom Success=\"0\" RoomID=\"RaceDuel\" Error=\"G_11\"/>");
    EXPECT_FALSE(QlsRoomRequestPending());
    select();
    Click(u"zrQLSEnterRoom");
    EXPECT_EQ(enterRequests(), 3);
    // Leaving before the answer drops the wait as well.
    Click(u"zrQLSLeaveRoom");
    EXPECT_FALSE(QlsRoomRequestPending());
    select();
    Click(u"zrQLSEnterRoom");
    EXPECT_EQ(enterRequests(), 4);
    // Granted: the player is in the room.
    client->HandleReply(u"/EnterRoom.php", "<OnEnterRoom Success=\"1\" RoomID=\"RaceDuel\"/>");
    EXPECT_FALSE(QlsRoomRequestPending());
    EXPECT_EQ(ToUtf8(s.currentRoomId), "RaceDuel");
}

// Every state the service gives a room's player shows whole in the player's row, beside a name
// and a rank (the state's column once cut "In room" off).
TEST_F(QlsMenusTest, ThePlayerRowsShowTheirStatesWhole) {
    LoadFonts(nullptr);
    ASSERT_NE(GetFont(u"DefaultMenu"), nullptr);
    QlsState& s = GetQlsState();
    QlsRoom room = Room(3, u"RaceDuel", 2, 8, 0);
    for (const char16_t* state : {u"In room", u"Signed in", u"Ready"})
        room.players.push_back({0, u"demo_racer", u"12", state, 0});
    s.groups[3].rooms = {room};
    s.currentGroup = 3;
    s.currentRoomId = u"RaceDuel";
    List players;
    Fill(u"zrQLSPlayerList", players, Args({{u"Template", u"QLS_PlayerTemplate.zrMenu"}}));
    ASSERT_EQ(players.widget.Rows().size(), 3u);
    for (zrGameMenuItem* row : players.widget.Rows()) {
        std::vector<zrGameMenuItem*> children;
        row->GetChildren(children, false);
        for (zrGameMenuItem* child : children)
            if (auto* b = dynamic_cast<zrTextButton*>(child)) EXPECT_FALSE(TextIsCut(*b)) << ToUtf8(b->QueryText());
    }
    ReleaseFonts();
}

TEST_F(QlsMenusTest, RoomPageItems) {
    QlsState& s = GetQlsState();
    s.groups[3].rooms = {Room(3, u"RaceDuel", 4, 8, 2)};
    s.currentGroup = 3;
    s.currentRoomId = u"RaceDuel";
    // "Waiting" with the players missing, "Ready" with the count.
    const TextNode count = Args({{u"Waiting", u"3729"}, {u"Ready", u"3730"}});
    EXPECT_EQ(Text(u"zrQLSPlayerCount", count), "Waiting for 2 more player(s)");
    for (int i = 0; i < 3; ++i) s.groups[3].rooms[0].players.push_back({0, u"x", u"", u"", 0});
    EXPECT_EQ(Text(u"zrQLSPlayerCount", count), "5 players: ready to race");
    // Properties.
    auto info = [&](const char16_t* property) { return Text(u"zrQLSRoomInfo", Args({{u"Property", property}})); };
    EXPECT_EQ(info(u"LapCount"), "2");
    EXPECT_EQ(info(u"CurPlayers"), "5");
    EXPECT_EQ(info(u"MinPlayers"), "4");
    EXPECT_EQ(info(u"Bet"), "10");
    EXPECT_EQ(info(u"Weather"), "Sunny");
    EXPECT_EQ(info(u"Unknown"), "page");
    // The players' rows.
    List players;
    Fill(u"zrQLSPlayerList", players, Args({{u"Template", u"QLS_PlayerTemplate.zrMenu"}}));
    ASSERT_EQ(players.widget.Rows().size(), 5u);
    EXPECT_EQ(ChildTexts(players.widget.Rows()[0])[0], "p0");
    // A template that gives no row: the list stays empty, said once.
    List none;
    log.Clear();
    Fill(u"zrQLSPlayerList", none, Args({{u"Template", u"NoSuchTemplate.zrMenu"}}));
    Fill(u"zrQLSPlayerList", none, Args({{u"Template", u"NoSuchTemplate.zrMenu"}}));
    EXPECT_TRUE(none.widget.Rows().empty());

    // Countdown: hidden without one; then the seconds left, red below 5, 0 once over.
    const ColorF start{0.2f, 0.4f, 0.6f, 0.8f};
    s.countdown = 0;
    ColorF c = Colour(u"zrQLSRoomCountdown");
    EXPECT_EQ(c.a, 0.0f);
    EXPECT_EQ(c.r, start.r);
    s.countdown = 10;
    s.countdownElapsed = 0.0f;
    MenuUpdatePayload update;
    update.frameTime = 2.6f;
    SendMenuMessage(Fn(u"zrQLSRoomCountdown"), msg::zrGameMenuUpdate, update);
    EXPECT_EQ(Text(u"zrQLSRoomCountdown"), "7");
    EXPECT_EQ(Colour(u"zrQLSRoomCountdown").r, start.r);
    update.frameTime = 3.0f;
    SendMenuMessage(Fn(u"zrQLSRoomCountdown"), msg::zrGameMenuUpdate, update);
    c = Colour(u"zrQLSRoomCountdown");
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.0f);
    update.frameTime = 30.0f;
    SendMenuMessage(Fn(u"zrQLSRoomCountdown"), msg::zrGameMenuUpdate, update);
    EXPECT_EQ(Text(u"zrQLSRoomCountdown"), "0");

    // Ready pulse: the ready colour once ready; the item's own colour while it is active; else a
    // blend towards the not-ready colour by the countdown's elapsed time.
    const TextNode ready = Args({{u"ReadyR", u"0"}, {u"NotReadyR", u"1"}, {u"FadeSpeed", u"1"}});
    s.countdownElapsed = 0.0f;  // sin 0 = 0: halfway
    EXPECT_NEAR(Colour(u"zrQLSRoomReady", ready).r, 0.6f, 1e-5f);
    EXPECT_EQ(Colour(u"zrQLSRoomReady", ready, u"item", start, true).r, start.r);
    s.readyState = 1;
    EXPECT_EQ(Colour(u"zrQLSRoomReady", ready).r, 0.0f);
    // Sign-in colour once signed in.
    EXPECT_EQ(Colour(u"zrQLSRoomSignIn", Args({{u"SignedInR", u"0.1"}})).r, start.r);
    s.signInState = 1;
    EXPECT_EQ(Colour(u"zrQLSRoomSignIn", Args({{u"SignedInR", u"0.1"}})).r, 0.1f);
}

TEST_F(QlsMenusTest, ChatFieldSendsTrimmedLinesAndDropsBlankOnes) {
    zrQLSChatField* field = QlsChatField();
    ASSERT_NE(field, nullptr);
    field->SetText(u"   ");
    MenuTextChangedPayload p;
    p.text = u"   ";
    SendMenuMessage(field, msg::zrTextChanged, p);
    EXPECT_TRUE(field->GetText().empty());
    EXPECT_EQ(field->GetCursor(), 0);
    // Not focused: the page's text stays.
    field->SetText(u"typed");
    EXPECT_EQ(Text(field), "page");
    // The chat window: one row per chat line.
    AddQlsChatLine(u"demo1: hi");
    AddQlsChatLine(u"demo2: hello");
    List chat;
    Fill(u"zrQLSChatWindow", chat);
    ASSERT_EQ(chat.widget.Rows().size(), 2u);
    EXPECT_EQ(ToUtf8(RowText(chat.widget.Rows()[0])), "demo1: hi");
}

TEST_F(QlsMenusTest, CarSettingsTextsAndFigures) {
    QlsCarSetup() = CarSetup(false);
    struct {
        float value;
        const char* gear;
        const char* suspension;
    } cases[] = {{-0.5f, "Gearbox: sprint", "Suspension: soft"},
                 {0.0f, "Gearbox: standard", "Suspension: standard"},
                 {0.5f, "Gearbox: top speed", "Suspension: hard"}};
    for (const auto& c : cases) {
        MenuValueChangedPayload v;
        v.value = c.value;
        SendMenuMessage(Fn(u"zrQLSCarGear"), msg::zrMenuItemValueChanged, v);
        SendMenuMessage(Fn(u"zrQLSCarSuspension"), msg::zrMenuItemValueChanged, v);
        EXPECT_EQ(Text(u"zrQLSCarGear"), c.gear);
        EXPECT_EQ(Text(u"zrQLSCarSuspension"), c.suspension);
    }
    // The figures of the profile's car; toggling the gears twice restores them.
    SetQlsProfileCarName(u"Swift");
    UpdateQlsCarFigures();
    const QlsCarFigures before = GetQlsCarFigures();
    EXPECT_GT(before.topSpeed, 0.0f);
    EXPECT_EQ(Text(u"zrQLSProfileCar"), "Swift");
    const TextNode gears = Args({{u"ManualGear", u"3723"}, {u"AutoGear", u"3724"}});
    EXPECT_EQ(Text(u"zrQLSCarAutoGear", gears), "Gears: automatic");
    Click(u"zrQLSCarAutoGear");
    EXPECT_EQ(Text(u"zrQLSCarAutoGear", gears), "Gears: manual");
    Click(u"zrQLSCarAutoGear");
    EXPECT_EQ(GetQlsCarFigures().topSpeed, before.topSpeed);
    EXPECT_EQ(GetQlsCarFigures().accel[0], before.accel[0]);
    EXPECT_EQ(Text(u"zrQLSCarSpeed"), ToUtf8(FormatString("%.0fkm/h", static_cast<double>(before.topSpeed))));
}

// A speed the profile's car never reaches shows as such on the online pages, never as a time of
// -1 s; one it reaches shows its time.
TEST_F(QlsMenusTest, ASpeedTheCarNeverReachesShowsAsSuch) {
    const TextNode notReached = Args({{u"NotReached", u"520"}});
    bool neverReached = false;
    for (const char16_t* car : {u"Swift", u"Hauler"}) {
        SetQlsProfileCarName(car);
        UpdateQlsCarFigures();
        const float t = GetQlsCarFigures().accel[2];
        neverReached = neverReached || t < 0.0f;
        EXPECT_EQ(Text(u"zrQLSCarAccel2", notReached),
                  t < 0.0f ? std::string("not reached") : ToUtf8(FormatString("%.2fs", static_cast<double>(t))))
            << ToUtf8(car);
        EXPECT_EQ(Text(u"zrQLSCarAccel0", notReached),
                  ToUtf8(FormatString("%.2fs", static_cast<double>(GetQlsCarFigures().accel[0]))));
    }
    EXPECT_TRUE(neverReached) << "a demo car that never reaches 250 km/h";
}

TEST_F(QlsMenusTest, ResultRowsStandInPlaceOrder) {
    QlsState& s = GetQlsState();
    s.results = {{u"second", 2, u"1:02", 5}, {u"first", 1, u"1:00", 20}, {u"none", 0, u"-", 0}};
    List list;
    Fill(u"zrQLSRaceResults", list, Args({{u"Template", u"QLS_ResultTemplate.zrMenu"}}));
    ASSERT_EQ(list.widget.Rows().size(), 3u);
    auto top = [&](size_t i) { return list.widget.Rows()[i]->GetRect().top; };
    EXPECT_EQ(top(0) - top(1), 20.0f);  // place 2 under place 1
    EXPECT_EQ(top(1) - top(2), 20.0f);  // place 0 above place 1
    EXPECT_EQ(ChildTexts(list.widget.Rows()[1]), (std::vector<std::string>{"1.", "first", "1:00", "20"}));
    s.results.resize(1);
    Fill(u"zrQLSRaceResults", list, Args({{u"Template", u"QLS_ResultTemplate.zrMenu"}}));
    EXPECT_EQ(list.widget.Rows().size(), 1u);
}

TEST_F(QlsMenusTest, TheRaceStartsOnceAFrameAndOnlyFromARoomWithATrack) {
    QlsState& s = GetQlsState();
    zrQLSRace* race = QlsRaceObject();
    ASSERT_NE(race, nullptr);
    // Two clicks in one frame: one start (here: nothing to start, said once).
    Click(u"zrQLSRace");
    Click(u"zrQLSRace");
    const size_t lines = s.statusLines.size();
    MenuUpdatePayload update;
    SendMenuMessage(race, msg::zrGameMenuUpdate, update);
    SendMenuMessage(race, msg::zrGameMenuUpdate, update);
    EXPECT_EQ(s.statusLines.size(), lines + 1);
    EXPECT_NE(ToUtf8(s.statusLines.back()).find("No room"), std::string::npos);
    // A room whose track leaves the data folder starts nothing.
    QlsRoom bad = Room(3, u"Bad", 1, 8, 0);
    bad.track = u"..\\..\\etc";
    s.groups[3].rooms = {bad};
    s.currentGroup = 3;
    s.currentRoomId = u"Bad";
    EXPECT_FALSE(JoinQlsRace());
    EXPECT_NE(ToUtf8(s.statusLines.back()).find("no track"), std::string::npos);
    // Its image is none.
    MenuImagePayload image;
    SendMenuMessage(Fn(u"zrQLSTrackImage"), msg::zrMenuImage, image);
    EXPECT_EQ(image.texture, nullptr);
    // The service's start arms the race for the next frame.
    ASSERT_TRUE(GetQlsScreenHooks().joinGame);
    GetQlsScreenHooks().joinGame();
    EXPECT_TRUE(race->Armed());
}

TEST_F(QlsMenusTest, ThePlayersCarNameIsCutTo63Characters) {
    for (size_t length : {63u, 64u, 100u}) {
        SetQlsProfileCarName(WString(length, u'c'));
        const ParticipantRecord player = QlsPlayerParticipant();
        EXPECT_EQ(player.carName.size(), std::min<size_t>(length, 63)) << length;
        zrJoinGameMessage join;
        SetFixedText(join.carName, player.carName);
        EXPECT_EQ(join.carName[62], u'c');
        EXPECT_EQ(join.carName[63], 0);
    }
}

TEST_F(QlsMenusTest, GarageListsOfferedCarsAndStepsWrapOverEveryCarAndSkin) {
    List cars;
    Fill(u"zrQLSPlayerCar", cars);
    const int32_t count = GlobalCarList().Count();
    ASSERT_GE(count, 2);
    std::vector<std::string> listed;
    for (zrGameMenuItem* row : cars.widget.Rows()) listed.push_back(ToUtf8(row->GetIntName()));
    // The Hauler drives in traffic: never offered, but previous/next reach it.
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Swift"), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "Hauler"), listed.end());
    Fill(u"zrQLSPlayerCar", cars);
    EXPECT_EQ(cars.widget.Rows().size(), listed.size());  // rows are only added

    SetQlsProfileCarName(GetCarDescription(0)->name);
    SetQlsProfileSkin(1);
    Click(u"zrQLSPlayerCar", Args({{u"Next", u"0"}}));
    EXPECT_EQ(QlsProfileCarName(), GetCarDescription(count - 1)->name);
    EXPECT_EQ(QlsProfileSkin(), 0);
    Click(u"zrQLSPlayerCar", Args({{u"Next", u"1"}}));
    EXPECT_EQ(QlsProfileCarName(), GetCarDescription(0)->name);

    const CarDescription* car = GetCarDescription(0);
    const int32_t skins = static_cast<int32_t>(car->skins.size());
    ASSERT_GE(skins, 1);
    SetQlsProfileSkin(skins - 1);
    Click(u"zrQLSCarSkins", Args({{u"Next", u"1"}}));
    EXPECT_EQ(QlsProfileSkin(), 0);
    Click(u"zrQLSCarSkins", Args({{u"Next", u"0"}}));
    EXPECT_EQ(QlsProfileSkin(), skins - 1);
    // One skin row per skin of the profile car; a row's choice is the profile's.
    List rows;
    Fill(u"zrQLSCarSkins", rows);
    ASSERT_EQ(rows.widget.Rows().size(), static_cast<size_t>(skins));
    MenuSelectionPayload sel;
    sel.owner = &rows.widget;
    sel.selected = rows.widget.Rows()[0];
    SendMenuMessage(Fn(u"zrQLSCarSkins"), msg::zrMenuItemSelectionChanged, sel);
    EXPECT_EQ(QlsProfileSkin(), 0);
    // The preview shows the profile's car.
    ASSERT_NE(CurrentGarageRender(), nullptr);
    EXPECT_EQ(CurrentGarageRender()->ShownCar(), car);
}

// With a video device: the image of each track the stand-in service's rooms name (and the rides'
// loop) is its folder's Image.ZRT; an image button keeps the last texture it was given, so every
// image the function gave stays loaded while the selection moves to another track or to no room.
using QlsTrackImageGlTest = FrontEndOver<MenuGlFixture>;

TEST_F(QlsTrackImageGlTest, EveryRoomsTrackHasItsImageAndAnImageGivenStaysLoaded) {
    std::vector<std::string> tracks = {"Loop"};
    std::ifstream rooms(std::string(ZR_SOURCE_DIR) + "/data/Online/Rooms.txt");
    ASSERT_TRUE(rooms.good()) << "the service's rooms are missing";
    for (std::string line; std::getline(rooms, line);) {
        std::istringstream words(line);
        std::string id, zone, track;
        if (line.empty() || line[0] == '#' || !(words >> id >> zone >> track)) continue;
        if (std::find(tracks.begin(), tracks.end(), track) == tracks.end()) tracks.push_back(track);
    }
    ASSERT_GE(tracks.size(), 2u) << "the service's rooms name no track";
    QlsState& s = GetQlsState();
    auto imageOf = [&](const std::string& track) {
        QlsRoom room;
        room.kind = 3;
        room.id = u"R";
        room.track = FromUtf8(track);
        s.groups[3].rooms = {room};
        s.currentGroup = track.empty() ? -1 : 3;
        s.currentRoomId = u"R";
        MenuImagePayload image;
        SendMenuMessage(Fn(u"zrQLSTrackImage"), msg::zrMenuImage, image);
        return image.texture;
    };
    std::vector<Texture*> images;
    for (const std::string& track : tracks) {
        EXPECT_TRUE(Files().FileExists(FormatString("Scripts\\%s\\Image.ZRT", track))) << track;
        images.push_back(imageOf(track));
        EXPECT_NE(images.back(), nullptr) << "Scripts\\" << track << "\\Image.ZRT";
    }
    EXPECT_NE(images[0], images[1]);
    EXPECT_EQ(imageOf(""), nullptr);
    for (size_t i = 0; i < tracks.size(); ++i) EXPECT_EQ(imageOf(tracks[i]), images[i]) << tracks[i];
    s.groups[3].rooms.clear();
    s.currentGroup = -1;
}

}  // namespace
}  // namespace zr::test
