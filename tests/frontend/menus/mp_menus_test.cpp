// The lobby's menu functions over the process's racing session: registration, hosting and joining
// through the buttons, kicking, the host's settings as a player sees them, the host name and chat
// fields, the car rules' buttons and the update button.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "core/base/format.h"
#include "frontend/menus/mp_menus.h"
#include "frontend/menus/text_fields.h"
#include "frontend/options/menu_rows.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/text_field.h"
#include "net/client_socket.h"
#include "net/server_socket.h"
#include "tests/frontend/menus/frontend_fixture.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

class MPMenusTest : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        ConfigStore().Set(u"MPPort", FormatString("%d", FreeLocalPort()));
        ConfigStore().Set(u"BroadcastAddress", u"127.255.255.255");
        SelectedServerId() = 0;
        SelectedPlayerId() = 0;
    }
    void TearDown() override {
        other.reset();
        if (zrRacingQLS* s = RacingSession()) s->Shutdown();
        FrontEndTest::TearDown();
    }
    zrRacingQLS& Session() { return *RacingSession(); }
    void Click(const char16_t* function, const TextNode& args = TextNode()) {
        MenuItemListPayload p;
        p.args = args;
        p.item = Item(u"button");
        SendMenuMessage(Fn(function), msg::zrMenuClicked, p);
    }
    bool Enabled(const char16_t* function) {
        MenuEnabledPayload p;
        p.item = Item(u"button");
        SendMenuMessage(Fn(function), msg::zrMenuEnabled, p);
        return p.enabled;
    }
    void TextChanged(const char16_t* function, WStringView text) {
        MenuTextChangedPayload p;
        p.text = WString(text);
        SendMenuMessage(Fn(function), msg::zrTextChanged, p);
    }
    // Runs both sessions' frames until the condition holds, waiting on every socket between (a
    // loaded machine can take seconds to pass a datagram on).
    bool Pump(const std::function<bool()>& done) {
        for (int i = 0; i < 10000; ++i) {
            RacingMenusTick(0.02f);
            if (other) other->Update(0.02f);
            if (done()) return true;
            for (zrRacingQLS* s : {&Session(), other.get()}) {
                if (!s) continue;
                if (s->GetServerSocket()) s->GetServerSocket()->WaitForData(1);
                if (s->GetClientSocket()) s->GetClientSocket()->WaitForData(1);
            }
        }
        return done();
    }
    std::unique_ptr<zrRacingQLS> other;
};

TEST_F(MPMenusTest, EveryLobbyFunctionIsRegisteredWithTheSession) {
    ASSERT_NE(RacingSession(), nullptr);
    for (const char16_t* name :
         {u"zrMPFindServers", u"zrMPServers", u"zrMPCreateServer", u"zrMPDestroyServer", u"zrMPJoinServer",
          u"zrMPHostName", u"zrMPTrack", u"zrMPMaxPlayers", u"zrMPPlayers", u"zrMPLapCount", u"zrMPChatWindow",
          u"zrMPChatField", u"zrMPPushLinkFunc", u"zrMPPopLinkFunc", u"zrMPServer", u"zrMPFixedTuning",
          u"zrMPFixedCar", u"zrMPKick", u"zrRacingUpdates", u"zrRaceStart"})
        EXPECT_NE(MenuFunctionRegistry::Find(name), nullptr) << ToUtf8(name);
}

// Without a host name typed, the hosted game is named by the language's text for a lobby (not by
// the text's number), in the hosted record and in the game information the players see.
TEST_F(MPMenusTest, AGameHostedWithoutATypedNameTakesTheLanguagesLobbyName) {
    ASSERT_EQ(MenuLanguageText(kMPDefaultServerNameText), u"Racing lobby");
    EXPECT_EQ(Session().HostedInfo().name, u"Racing lobby");
    TextNode args;
    args.Set(u"Live", u"0");
    Click(u"zrMPCreateServer", args);
    ASSERT_TRUE(Pump([&] { return Session().GameInfo().playerCount == 1; }));
    EXPECT_EQ(GetMPText(Session().GameInfo().serverName), u"Racing lobby");
}

TEST_F(MPMenusTest, JoinWithoutSelectionFailsAndKickNeedsAnotherPlayer) {
    Click(u"zrMPJoinServer");
    EXPECT_FALSE(Session().InGame());
    EXPECT_FALSE(Enabled(u"zrMPServer"));
    EXPECT_FALSE(Enabled(u"zrMPKick"));

    TextNode args;
    args.Set(u"Live", u"0");
    Click(u"zrMPCreateServer", args);
    ASSERT_TRUE(Session().Hosts());
    EXPECT_TRUE(Enabled(u"zrMPServer"));
    ASSERT_TRUE(Pump([&] { return Session().GameInfo().playerCount == 1; }));
    EXPECT_FALSE(Enabled(u"zrMPKick"));  // nobody chosen
    SelectedPlayerId() = Session().GameInfo().players[0].clientId;
    EXPECT_FALSE(Enabled(u"zrMPKick"));  // the host itself

    ClientSocket guest;
    ASSERT_TRUE(guest.Connect(u"127.0.0.1", Session().HostedInfo().port, false));
    ASSERT_TRUE(Pump([&] { return Session().GameInfo().playerCount == 2; }));
    SelectedPlayerId() = Session().GameInfo().players[1].clientId;
    EXPECT_TRUE(Enabled(u"zrMPKick"));
    Click(u"zrMPKick");
    ASSERT_TRUE(Pump([&] { return Session().GameInfo().playerCount == 1; }));
    Click(u"zrMPDestroyServer");
    EXPECT_FALSE(Session().InGame());
}

TEST_F(MPMenusTest, APlayerIsShownTheHostsSettingsAndMayNotChangeTheCarRules) {
    other = std::make_unique<zrRacingQLS>();
    ASSERT_TRUE(other->HostGame(false));
    other->SetMaxPlayers(5);
    other->SetLapCount(2);
    ConfigStore().Set(u"FixedCar", u"0");
    Click(u"zrMPFindServers", [] {
        TextNode a;
        a.Set(u"Local", u"1");
        return a;
    }());
    ASSERT_TRUE(Pump([&] { return !Session().Servers().empty(); }));
    SelectedServerId() = Session().Servers().front().serverId;
    Click(u"zrMPJoinServer");
    ASSERT_TRUE(Session().InGame());
    ASSERT_TRUE(Pump([&] { return Session().GameInfo().lapCount == 2 && Session().GameInfo().playerCount == 2; }));
    for (auto [function, shown] : {std::pair{u"zrMPMaxPlayers", u"5"}, std::pair{u"zrMPLapCount", u"2"}}) {
        MenuInitSelectionPayload p;
        p.owner = Item(function == std::u16string(u"zrMPMaxPlayers") ? u"MPMaxPlayers" : u"MPLapCount");
        SendMenuMessage(Fn(function), msg::zrMenuItemInitSelection, p);
        EXPECT_EQ(p.intName, shown) << ToUtf8(function);
    }
    EXPECT_FALSE(Enabled(u"zrMPServer"));
    EXPECT_TRUE(Enabled(u"zrMPFixedCar"));
    ConfigStore().Set(u"FixedCar", u"1");
    EXPECT_FALSE(Enabled(u"zrMPFixedCar"));
}

// A host who chose no laps (a new profile) runs the selected race's own: the Laps box shows them,
// the page's opening stores no choice (the next race keeps its own laps), and a pick is stored and
// sent to the game.
TEST_F(MPMenusTest, AHostWhoChoseNoLapsIsShownTheSelectedRacesOwnAndOnlyAPickIsStored) {
    ASSERT_NE(CurrentCareer(), nullptr);
    TextNode args;
    args.Set(u"Live", u"0");
    Click(u"zrMPCreateServer", args);
    ASSERT_TRUE(Session().Hosts());
    zrGameMenuItem* box = Item(u"MPLapCount");
    auto shown = [&] {
        MenuInitSelectionPayload p;
        p.owner = box;
        SendMenuMessage(Fn(u"zrMPLapCount"), msg::zrMenuItemInitSelection, p);
        return ToUtf8(p.intName);
    };
    auto select = [&](const char16_t* row, OpenItemList* list) {
        MenuSelectionPayload p;
        p.owner = box;
        p.selected = Item(row);
        p.list = list;
        SendMenuMessage(Fn(u"zrMPLapCount"), msg::zrMenuItemSelectionChanged, p);
    };
    for (auto [race, laps] : {std::pair{u"Circuit", "3"}, std::pair{u"Grid", "2"}}) {
        CurrentCareer()->selectedRaceName = race;
        EXPECT_EQ(shown(), laps) << ToUtf8(race);
    }
    // The list opening selects the row it shows: nothing stored, the game still runs the race's own.
    select(u"2", nullptr);
    EXPECT_FALSE(ConfigStore().Find(u"MPLapCount").IsPresent());
    EXPECT_EQ(Session().GameInfo().lapCount, 0);
    CurrentCareer()->selectedRaceName = u"Circuit";
    EXPECT_EQ(shown(), "3");
    // The player's pick.
    OpenItemList open;
    select(u"5", &open);
    EXPECT_EQ(ToUtf8(ConfigStore().Find(u"MPLapCount").GetText()), "5");
    EXPECT_EQ(Session().GameInfo().lapCount, 5);
    EXPECT_EQ(shown(), "5");
}

TEST_F(MPMenusTest, HostNameAndChatFields) {
    const WString name(70, u'h');
    TextChanged(u"zrMPHostName", u"  " + name + u"  ");
    EXPECT_EQ(Session().ServerName(), name);
    EXPECT_EQ(GetMPText(Session().GameInfo().serverName), name.substr(0, 63));
    EXPECT_EQ(DefaultServerName(), name);
    TextChanged(u"zrMPHostName", u"   ");  // blanks change nothing
    EXPECT_EQ(Session().ServerName(), name);

    // Without a connection the line is cleared and nothing is sent; a blank line neither.
    auto* chat = dynamic_cast<zrTextField*>(Fn(u"zrMPChatField"));
    ASSERT_NE(chat, nullptr);
    chat->SetText(u"hello");
    TextChanged(u"zrMPChatField", u"hello");
    EXPECT_EQ(chat->GetText(), u"");
    TextNode args;
    args.Set(u"Live", u"0");
    Click(u"zrMPCreateServer", args);
    ASSERT_TRUE(Pump([&] { return Session().GameInfo().playerCount == 1; }));
    TextChanged(u"zrMPChatField", u"  \t ");
    TextChanged(u"zrMPChatField", u" hi ");
    ASSERT_TRUE(Pump([&] { return !Session().ChatLines().empty(); }));
    EXPECT_EQ(Session().ChatLines().size(), 1u);
    EXPECT_EQ(Session().ChatLines().back().substr(Session().ChatLines().back().size() - 4), u": hi");
}

// The lobby page's chat window: a new line scrolls it to the newest, also once the oldest lines go
// (200 kept); without a new line the player's own scrolling stays.
TEST_F(MPMenusTest, ChatWindowShowsTheNewestLine) {
    zrGameMenuItem* page = LoadMenu(u"Host_Game.zrmenu", false);
    ASSERT_NE(page, nullptr);
    std::vector<zrGameMenuItem*> items;
    CollectItems(page, &items);
    zrMultiList* chat = nullptr;
    for (zrGameMenuItem* item : items)
        if (auto* list = dynamic_cast<zrMultiList*>(item))
            if (list->ItemsBinding().name == u"zrMPChatWindow") chat = list;
    ASSERT_NE(chat, nullptr);
    zrScrollBar& bar = chat->Panel().ScrollBar();
    auto say = [&](int32_t n) {
        const WString line = FormatString("Host: line %d", n);
        std::vector<uint8_t> bytes(line.size() * 2);
        for (size_t i = 0; i < line.size(); ++i) {
            bytes[2 * i] = static_cast<uint8_t>(line[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<uint8_t>(line[i] >> 8);
        }
        Session().OnChat(bytes.data(), static_cast<int32_t>(bytes.size()), 0);
    };
    auto frame = [&] {
        MenuUpdatePayload u;
        u.item = chat;
        u.frameTime = 0.02f;
        chat->Update(&u, sizeof u);
    };
    auto atEnd = [&] { return bar.range.y > bar.page.y && bar.position.y == bar.range.y - bar.page.y; };
    auto lastRow = [&] { return ToUtf8(RowText(chat->Rows().back())); };
    for (int32_t n = 1; n <= 30; ++n) {
        say(n);
        frame();
    }
    ASSERT_EQ(chat->Rows().size(), 30u);
    EXPECT_TRUE(atEnd()) << bar.position.y << " of " << bar.range.y - bar.page.y;
    EXPECT_EQ(lastRow(), "Host: line 30");
    // The player scrolls back: frames without a new line leave the window there.
    bar.SetPosition(0.0f);
    frame();
    frame();
    EXPECT_EQ(bar.position.y, 0.0f);
    say(31);
    frame();
    EXPECT_TRUE(atEnd());
    // With 200 lines kept the rows stay 200; a new line still shows, at the end.
    for (int32_t n = 32; n <= 230; ++n) say(n);
    frame();
    ASSERT_EQ(chat->Rows().size(), static_cast<size_t>(kMPChatLinesKept));
    bar.SetPosition(0.0f);
    say(231);
    frame();
    EXPECT_TRUE(atEnd());
    EXPECT_EQ(lastRow(), "Host: line 231");
    EXPECT_EQ(ToUtf8(RowText(chat->Rows().front())), "Host: line 32");
    ReleaseMenuItem(page);
}

TEST_F(MPMenusTest, UpdateButtonShowsOnlyWithAnUpdateAndOpensItsAddress) {
    std::vector<std::string> opened;
    SetWebLinkLauncher([&](const std::vector<std::string>& argv) {
        opened.push_back(argv.back());
        return true;
    });
    RacingUpdate() = RacingUpdateNotice();
    EXPECT_FALSE(Enabled(u"zrRacingUpdates"));
    MenuColorPayload colour;
    SendMenuMessage(Fn(u"zrRacingUpdates"), msg::zrMenuColor, colour);
    EXPECT_EQ(colour.colour.a, 0.0f);
    RacingUpdate().required = true;
    RacingUpdate().url = u"https://example.invalid/update";
    EXPECT_TRUE(Enabled(u"zrRacingUpdates"));
    Click(u"zrRacingUpdates");
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.invalid/update"});
    RacingUpdate() = RacingUpdateNotice();
    SetWebLinkLauncher(nullptr);
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// The lobby's pages load, and every function they name is one the program registered.
TEST_F(MPMenusTest, LobbyPagesLoadAndNameOnlyRegisteredFunctions) {
    for (const char16_t* page : {u"Main.zrMenu", u"MP_Find.zrMenu", u"Host_Game.zrmenu", u"MP_Garage.zrMenu",
                                 u"Kicked.zrMenu", u"MP_ServerTemplate.zrMenu", u"MP_PlayerTemplate.zrMenu",
                                 u"MP_ChatTemplate.zrMenu"}) {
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
            for (const MenuFunctionBinding* b : bindings) {
                if (!b->name.empty()) {
                    EXPECT_NE(b->Target(), nullptr) << ToUtf8(page) << ": " << ToUtf8(b->name);
                }
            }
        }
        ReleaseMenuItem(root);
    }
}

}  // namespace
}  // namespace zr::test
