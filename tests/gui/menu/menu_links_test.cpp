// Page switches and the dialog's part in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/engine/key_codes.h"
#include "gui/menu/menu_links.h"
#include "gui/widgets/button.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/panel.h"
#include "gui/widgets/text_button.h"
#include "tests/gui/gui_fixture.h"

namespace zr::test {
namespace {

class MenuLinksTest : public MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        MenuFunctionRegistry::AddNamed(&base, u"Base");
        Page("Base.zrMenu", R"(<zrDialog><Deactivate Func="Base"/></zrDialog>)");
        Page("Over.zrMenu", "<zrDialog><Overlapping/></zrDialog>");
        Page("Plain.zrMenu", "<zrDialog/>");
        Page("Both.zrMenu", "<Page><zrDialog/><zrDialog><Overlapping/></zrDialog></Page>");
        Page("TwoOver.zrMenu", "<Page><zrDialog><Overlapping/></zrDialog><zrDialog><Overlapping/></zrDialog></Page>");
        bottom = dynamic_cast<zrDialog*>(LoadMenu(u"Base.zrMenu", true));
        list = {bottom};
        bottom->Activate(&list);
    }
    static TextNode Link(const char16_t* page) {
        TextNode n;
        n.Set(u"Link", page);
        return n;
    }
    RecordingFunction base;
    zrDialog* bottom = nullptr;
    OpenItemList list;
};

TEST_F(MenuLinksTest, AnOpenPageIsFoundAtItsTopmostPlaceWithoutLoadingAnything) {
    EXPECT_EQ(FindOpenMenuPage(list, u"Base.zrMenu"), 0);
    EXPECT_EQ(FindOpenMenuPage(list, u"base.ZRMENU"), 0) << "file names ignore case";
    SwitchToMenuLink(Link(u"Over.zrMenu"), &list);
    SwitchToMenuLink(Link(u"Plain.zrMenu"), &list);
    EXPECT_EQ(FindOpenMenuPage(list, u"Over.zrMenu"), 1);
    EXPECT_EQ(FindOpenMenuPage(list, u"Plain.zrMenu"), 2);
    EXPECT_EQ(FindOpenMenuPage(list, u""), -1);
    EXPECT_EQ(FindOpenMenuPage(list, u"Missing.zrMenu"), -1);
    // A page read into the cache but not open is not found; one never read stays unread.
    LoadMenu(u"TwoOver.zrMenu", true);
    EXPECT_EQ(FindOpenMenuPage(list, u"TwoOver.zrMenu"), -1);
    EXPECT_EQ(FindOpenMenuPage(list, u"Both.zrMenu"), -1);
    EXPECT_FALSE(IsMenuPageCached(u"Both.zrMenu"));
    // A copy opened without the cache is no open page of the file.
    TextNode fresh = Link(u"Both.zrMenu");
    fresh.Set(u"NoCache", u"1");
    SwitchToMenuLink(fresh, &list);
    EXPECT_EQ(FindOpenMenuPage(list, u"Both.zrMenu"), -1);
}

// Every page of the demo data has a way back that Escape takes, or is listed here with the reason
// it has none. Escape is a shortcut to an item by its position, so the table names the item's own
// click: a page whose items move keeps its Escape on the right button only while this holds.
using DemoPagesTest = MenuFixture;

TEST_F(DemoPagesTest, EscapeOnEveryPageTakesItsWayBack) {
    struct Case {
        const char16_t* page;
        const char16_t* function;  // the first click function of the Escape item
        const char16_t* link;      // its Link ("" for none)
    };
    const Case cases[] = {
        {u"Lobby.zrMenu", u"zrPopLinkFunc", u""},
        {u"Lobby_Find.zrMenu", u"zrPopLinkFunc", u""},
        {u"Lobby_FindLive.zrMenu", u"zrPopLinkFunc", u""},
        {u"MP_Game.zrMenu", u"zrMPLeave", u"Lobby.zrMenu"},
        {u"Lobby_Garage.zrMenu", u"zrMPCommitTuning", u"MP_Game.zrMenu"},
        {u"Kicked.zrMenu", u"zrMPDestroyServer", u""},
        {u"MP_Find.zrMenu", u"zrPopLinkFunc", u""},
        {u"Host_Game.zrMenu", u"zrMPDestroyServer", u""},
        {u"MP_Garage.zrMenu", u"zrPopLinkFunc", u""},
        {u"Race.zrMenu", u"zrPopLinkFunc", u""},
        {u"GhostRace.zrMenu", u"zrPopLinkFunc", u""},
        {u"Shop.zrMenu", u"zrPopLinkFunc", u""},
        {u"Garage.zrMenu", u"zrPopLinkFunc", u""},
        {u"Options.zrMenu", u"zrPopLinkFunc", u""},
        {u"Login.zrMenu", u"zrBackToLinkFunc", u"Main.zrMenu"},
        {u"Online.zrMenu", u"zrBackToLinkFunc", u"Main.zrMenu"},
        {u"Messages.zrMenu", u"zrBackToLinkFunc", u"Main.zrMenu"},
        {u"Freeride.zrMenu", u"zrQLSPushLink", u"Login.zrMenu"},
        {u"GhostRide.zrMenu", u"zrQLSPushLink", u"Login.zrMenu"},
        {u"Racing.zrMenu", u"zrQLSPushLink", u"Login.zrMenu"},
        {u"Training.zrMenu", u"zrQLSPushLink", u"Login.zrMenu"},
        {u"OnlineGarage.zrMenu", u"zrPushLinkFunc", u"Online.zrMenu"},
        {u"GameRoom.zrMenu", u"zrQLSLeaveRoom", u""},
        {u"GameRoom_Tuning.zrMenu", u"zrQLSLeaveRoom", u""},
        {u"SPGameRoom.zrMenu", u"zrQLSLeaveRoom", u""},
        {u"Update.zrMenu", u"zrQLSCancelUpdate", u""},
        {u"Error.zrMenu", u"zrPopLinkFunc", u""},
        {u"MissionProblem.zrMenu", u"zrPopLinkFunc", u""},
        {u"Missions.zrMenu", u"zrPopLinkFunc", u""},
    };
    // Pages without Escape, and why.
    const std::set<std::string> without = {
        "Main.zrMenu",      // the first page: Exit is its way out
        "Profile.zrMenu",   // the first start's page: a profile is made or loaded before anything else
        "Controls.zrMenu",  // Escape is a key a player may bind there; Back is the way back
        // The race's and mission's own pages: Escape in a game opens its in-game menu; these lead on
        // by Continue.
        "Ingame.zrMenu", "MissionIngame.zrMenu", "Racing_Finish.zrMenu", "Racing_End.zrMenu", "Highscores.zrMenu", "Replay.zrMenu",
        "QLS_Racing_End.zrMenu", "RacingHUD.zrMenu", "Default_RaceWindow.zrMenu",
        "Default_GhostRacewindow.zrMenu",
        // Parts of other pages: the console and rows.
        "Console.zrMenu", "ConsoleLine.zrMenu", "OptionsRow.zrMenu"};
    std::set<std::string> listed;
    for (const Case& c : cases) {
        const std::string page = ToUtf8(c.page);
        listed.insert(page);
        auto* dialog = dynamic_cast<zrDialog*>(LoadMenu(c.page, false));
        ASSERT_NE(dialog, nullptr) << page;
        const PanelShortcut* escape = nullptr;
        for (const PanelShortcut& s : dialog->Shortcuts())
            if (s.key == kKeyEscape) escape = &s;
        ASSERT_NE(escape, nullptr) << page << " has no Escape";
        ASSERT_GE(escape->item, 0) << page;
        ASSERT_LT(static_cast<size_t>(escape->item), dialog->Items().size()) << page;
        auto* button = dynamic_cast<zrButton*>(dialog->Items()[static_cast<size_t>(escape->item)]);
        ASSERT_NE(button, nullptr) << page;
        ASSERT_FALSE(button->ClickedBindings().empty()) << page << ": Escape takes an item without a click";
        const MenuFunctionBinding& click = button->ClickedBindings().front();
        EXPECT_EQ(ToUtf8(click.name), ToUtf8(c.function)) << page;
        EXPECT_EQ(ToUtf8(click.arguments.Find(u"Link").GetText()), ToUtf8(c.link)) << page;
        ReleaseMenuItem(dialog);
    }
    for (const auto& entry : std::filesystem::directory_iterator(GuiRunData() / "Menu")) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".zrMenu") continue;
        if (name.find("Template") != std::string::npos) continue;
        EXPECT_TRUE(listed.count(name) || without.count(name))
            << name << ": a page with neither a way back by Escape nor a reason for none";
    }
}

// A text button takes the pointer anywhere in its box: on every page of the demo data the boxes of
// the text buttons a player clicks side by side lie apart, so that a click reaches one button only.
// The pairs listed share their place and are never enabled together.
TEST_F(DemoPagesTest, TheBoxesOfThePagesClickableTextsLieApart) {
    const std::set<std::string> sharingTheirPlace = {
        "Main.zrMenu: Online, Update",  // the online service's login, or its update when one is due
    };
    std::vector<std::string> overlaps;
    std::function<void(const std::string&, zrGameMenuItem*)> visit = [&](const std::string& page,
                                                                         zrGameMenuItem* item) {
        auto* panel = dynamic_cast<zrPanel*>(item);
        if (!panel) return;
        std::vector<zrTextButton*> clickable;
        for (zrGameMenuItem* child : panel->Items()) {
            visit(page, child);
            auto* b = dynamic_cast<zrTextButton*>(child);
            if (b && !b->ClickedBindings().empty() && (b->BoxGivenX() || b->BoxGivenY()))
                clickable.push_back(b);
        }
        for (size_t i = 0; i < clickable.size(); ++i)
            for (size_t j = i + 1; j < clickable.size(); ++j) {
                const RectF a = clickable[i]->HitRect(), b = clickable[j]->HitRect();
                if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) {
                    const std::string pair = page + ": " + ToUtf8(clickable[i]->GetIntName()) + ", " +
                                             ToUtf8(clickable[j]->GetIntName());
                    if (!sharingTheirPlace.count(pair)) overlaps.push_back(pair);
                }
            }
    };
    int pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(GuiRunData() / "Menu")) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".zrMenu") continue;
        zrGameMenuItem* root = LoadMenu(WidenString(name), false);
        if (!root) continue;
        ++pages;
        visit(name, root);
        ReleaseMenuItem(root);
    }
    EXPECT_GT(pages, 40);
    EXPECT_TRUE(overlaps.empty()) << ::testing::PrintToString(overlaps);
}

TEST_F(MenuLinksTest, AnOverlappingPageDeactivatesTheEntriesBeneathOnce) {
    SwitchToMenuLink(Link(u"Over.zrMenu"), &list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(base.Count("deactivate"), 1);
    EXPECT_FALSE(bottom->IsActive());
    // The same page again moves to the top instead of appearing twice.
    SwitchToMenuLink(Link(u"Plain.zrMenu"), &list);
    SwitchToMenuLink(Link(u"Over.zrMenu"), &list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2], LoadMenu(u"Over.zrMenu", true));
    EXPECT_EQ(base.Count("deactivate"), 1) << "an inactive entry is not told again";
}

TEST_F(MenuLinksTest, APageThatTakesNothingOverIsPushedWithoutDeactivating) {
    SwitchToMenuLink(Link(u"Plain.zrMenu"), &list);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(bottom->IsActive());
    EXPECT_EQ(base.Count("deactivate"), 0);
}

TEST_F(MenuLinksTest, TwoRootsOneOverlappingTakeOverTheScreen) {
    SwitchToMenuLink(Link(u"Both.zrMenu"), &list);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(base.Count("deactivate"), 1);
}

TEST_F(MenuLinksTest, NoCacheStacksSeparateCopies) {
    TextNode args = Link(u"Plain.zrMenu");
    args.Set(u"NoCache", u"1");
    SwitchToMenuLink(args, &list);
    SwitchToMenuLink(args, &list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_NE(list[1], list[2]);
    EXPECT_FALSE(IsMenuPageCached(u"Plain.zrMenu"));
}

TEST_F(MenuLinksTest, AnEmptyOrMissingLinkChangesNothing) {
    SwitchToMenuLink(TextNode(), &list);
    SwitchToMenuLink(Link(u"Nowhere.zrMenu"), &list);
    EXPECT_EQ(list, OpenItemList{bottom});
    EXPECT_TRUE(bottom->IsActive());
}

TEST_F(MenuLinksTest, DialogsTakeTheSwitchsFadesAndCountOverlaps) {
    // Without fade attributes: fade 1 and speed 1.
    SwitchToMenuLink(Link(u"Plain.zrMenu"), &list);
    auto* plain = dynamic_cast<zrDialog*>(list.back());
    EXPECT_FLOAT_EQ(plain->fade, 1.0f);
    EXPECT_FLOAT_EQ(plain->fadeSpeed, 1.0f);
    // An active dialog keeps its fade but takes the speed and the end.
    bottom->fade = 0.7f;
    MenuSwitchPayload p;
    p.list = &list;
    p.fadeStart = 0.2f;
    p.fadeEnd = 0.4f;
    p.fadeSpeed = 3.0f;
    SendMenuMessage(bottom, msg::zrMenuSwitchMessage, p);
    EXPECT_FLOAT_EQ(bottom->fade, 0.7f);
    EXPECT_FLOAT_EQ(bottom->fadeSpeed, 3.0f);
    EXPECT_FLOAT_EQ(bottom->fadeEnd, 0.4f);
    EXPECT_EQ(p.accepted, 0);
    // Two overlapping dialogs opened by one switch count two.
    std::vector<zrGameMenuItem*> two;
    LoadMenuItems(two, u"TwoOver.zrMenu", true, TextNode());
    MenuSwitchPayload q;
    q.list = &list;
    for (zrGameMenuItem* d : two) SendMenuMessage(d, msg::zrMenuSwitchMessage, q);
    EXPECT_EQ(q.accepted, 2);
    // SwitchToMenu by name uses fades of 1.
    SwitchToMenu(u"Over.zrMenu", &list);
    EXPECT_FLOAT_EQ(dynamic_cast<zrDialog*>(list.back())->fade, 1.0f);
    EXPECT_TRUE(RemoveOpenItem(&list, plain));
    EXPECT_FALSE(RemoveOpenItem(&list, plain));
}

}  // namespace
}  // namespace zr::test
