// Page switches and the dialog's part in them.
#include <gtest/gtest.h>

#include "gui/menu/menu_links.h"
#include "gui/widgets/dialog.h"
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
