// Page files: path resolution, the case-blind page cache, uncached loads, wrapper and malformed
// pages, inclusions of a page into itself, and who frees which widget.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/base/include_budget.h"
#include "gui/menu/game_menu.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/offset.h"
#include "gui/widgets/text_button.h"
#include "tests/gui/gui_fixture.h"

// Writes small page files, loads them through LoadMenuItems or LoadMenu, and checks the widget
// tree, the log lines and the ownership that result. The cache flag of each load decides what
// follows: a cached load returns the same widgets for every later cached load of that page, while
// an uncached one makes a new root that ReleaseMenuItem can free. CountWidgets and FirstChildDepth
// measure the trees of the tests on inclusion limits. The last test feeds demo pages and seeds,
// whole and damaged, to the fuzz entry declared here by hand, so the test program must be linked
// with its definition.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace zr::test {
namespace {

// Adds nothing to MenuFixture; it only gives these tests a suite name of their own.
class MenuPagesTest : public MenuFixture {};

// The two buttons sit inside one dialog, so a load of this page yields a single root widget, not
// two.
const char kTwoButtons[] = R"(<zrDialog>
  <zrTextButton><Ref IntName="one"/></zrTextButton>
  <zrTextButton><Ref IntName="two"/></zrTextButton>
</zrDialog>)";

TEST_F(MenuPagesTest, PathsResolveUnderMenuAndTheCacheIgnoresCase) {
    // A path that already starts with the menu folder, in either case, is kept as written; any
    // other gets the folder put in front, even if it names a subfolder, as the Editor path shows.
    EXPECT_EQ(ResolveMenuPath(u"Options.zrMenu"), u"Menu\\Options.zrMenu");
    EXPECT_EQ(ResolveMenuPath(u"menu\\Options.zrMenu"), u"menu\\Options.zrMenu");
    EXPECT_EQ(ResolveMenuPath(u"Editor\\Editor.zrMenu"), u"Menu\\Editor\\Editor.zrMenu");

    Page("Two.zrMenu", kTwoButtons);
    std::vector<zrGameMenuItem*> a, b, c;
    LoadMenuItems(a, u"Two.zrMenu", true, TextNode());
    // This spelling differs from the first load in both the folder prefix and the case, so equal
    // pointers prove that the path is resolved and compared without case before the cache is
    // searched.
    LoadMenuItems(b, u"menu\\TWO.ZRMENU", true, TextNode());
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a, b) << "one cache entry for both spellings";
    EXPECT_TRUE(IsMenuPageCached(u"two.zrmenu"));

    LoadMenuItems(c, u"Two.zrMenu", false, TextNode());
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NE(c[0], a[0]) << "without the cache the page is read anew";
    std::vector<zrGameMenuItem*> d;
    LoadMenuItems(d, u"Two.zrMenu", false, TextNode());
    EXPECT_NE(d[0], c[0]);
    // The vector b still holds the widget of its first load. It equals a afterwards, with one
    // element, because a load replaces what the vector held instead of appending to it.
    LoadMenuItems(b, u"Two.zrMenu", true, TextNode());
    EXPECT_EQ(b, a) << "uncached loads leave the cache alone";
}

TEST_F(MenuPagesTest, AMissingPageGivesNothingWithoutALogLine) {
    LogCapture log;
    // The vector starts with one null entry, so finding it empty later shows that a failed load
    // clears the caller's vector too.
    std::vector<zrGameMenuItem*> items{nullptr};
    LoadMenuItems(items, u"Nowhere.zrMenu", true, TextNode());
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(LoadMenu(u"Nowhere.zrMenu", false), nullptr);
    EXPECT_FALSE(log.Contains("Nowhere"));
}

// CREATEMENU of a page that is not there says so (an empty menu opens).
TEST_F(MenuPagesTest, CreatingAMenuOfAMissingPageSaysSo) {
    LogCapture log;
    // Unlike the plain loads of the test above, which stay silent about a missing file, this route
    // must name the page in the log.
    CreateCurrentMenu(u"Nowhere.zrMenu");
    EXPECT_TRUE(log.Contains("Nowhere.zrMenu^7 is not found")) << testing::PrintToString(log.Lines());
    DestroyAllMenus();
}

TEST_F(MenuPagesTest, AWrapperElementYieldsTheWidgetsNestedInIt) {
    Page("Wrapped.zrMenu", R"(<Page><Group>
        <zrTextButton><Ref IntName="a"/></zrTextButton></Group>
        <zrPanel><Ref IntName="b"/><zrTextButton/></zrPanel>
        <NoSuchWidget><zrTextButton><Ref IntName="c"/></zrTextButton></NoSuchWidget>
      </Page>)");
    std::vector<zrGameMenuItem*> items;
    LoadMenuItems(items, u"Wrapped.zrMenu", true, TextNode());
    // The button inside the panel is not counted: the search for widgets goes down through
    // elements that are no widgets, here Page, Group and NoSuchWidget, and stops at the first
    // widget on each path. That leaves a, b and c, in file order.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->GetIntName(), u"a");
    EXPECT_EQ(items[1]->GetIntName(), u"b");
    EXPECT_EQ(items[2]->GetIntName(), u"c");
}

TEST_F(MenuPagesTest, AMalformedPageKeepsTheWidgetsMadeBeforeTheFaultAndIsCached) {
    // The fault is the closing tag of the third button, which does not match. Its widget and name
    // exist by then, so three items come back, not two.
    Page("Bad.zrMenu", R"(<Page><zrTextButton><Ref IntName="first"/></zrTextButton>
        <zrTextButton><Ref IntName="second"/></zrTextButton>
        <zrTextButton><Ref IntName="third"/></Broken></Page>)");
    LogCapture log;
    std::vector<zrGameMenuItem*> items;
    LoadMenuItems(items, u"Bad.zrMenu", true, TextNode());
    EXPECT_TRUE(log.Contains("Menu: Menu\\Bad.zrMenu contains errors"));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1]->GetIntName(), u"second");
    std::vector<zrGameMenuItem*> again;
    // Without this the error line of the first load would still be in the capture and the last
    // check would fail.
    log.Clear();
    LoadMenuItems(again, u"Bad.zrMenu", true, TextNode());
    EXPECT_EQ(again, items);
    EXPECT_FALSE(log.Contains("contains errors")) << "the partial page comes from the cache";
}

TEST_F(MenuPagesTest, UnknownElementsAreSkippedAndTheirChildrenStillReachTheWidget) {
    Page("Unknown.zrMenu", R"(<zrTextButton>
        <Whatever a="1"><Ref IntName="inner"/></Whatever>
        <Text Key="1"/>
      </zrTextButton>)");
    auto* button = dynamic_cast<zrTextButton*>(LoadMenu(u"Unknown.zrMenu", true));
    ASSERT_NE(button, nullptr);
    // The Ref stands one level down inside an unknown element, yet it names the button: the
    // unknown element is passed over, but what it holds is still handed to the nearest widget.
    EXPECT_EQ(button->GetIntName(), u"inner");
    EXPECT_EQ(button->GetTextValue(), u"Single player");
}

// When the reader meets the File element, the button "before" is closed and the dialog is still
// open. The include therefore yields the button alone; handing out the dialog as well would make
// it its own descendant, and a walk down the tree would never end.
TEST_F(MenuPagesTest, AnOffsetThatIncludesItsOwnPageGetsOnlyTheWidgetsAlreadyClosed) {
    Page("Self.zrMenu", R"(<Page>
        <zrTextButton><Ref IntName="before"/></zrTextButton>
        <zrDialog><Ref IntName="dialog"/>
          <zrOffset><Pos x="10" y="0"/><File Name="Self.zrMenu"/></zrOffset>
        </zrDialog>
      </Page>)");
    LogCapture log;
    std::vector<zrGameMenuItem*> items;
    LoadMenuItems(items, u"Self.zrMenu", true, TextNode());
    ASSERT_EQ(items.size(), 2u);
    auto* dialog = dynamic_cast<zrDialog*>(items[1]);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->Items().size(), 1u);
    auto* offset = dynamic_cast<zrOffset*>(dialog->Items()[0]);
    ASSERT_NE(offset, nullptr);
    ASSERT_EQ(offset->Children().size(), 1u) << "the dialog still being read is not its own grandchild";
    EXPECT_EQ(offset->Children()[0], items[0]) << "the closed sibling is shared from the page";
    // The shared button belongs to the page, so the offset must not free it; otherwise it would be
    // freed twice.
    EXPECT_FALSE(offset->OwnsChild(0));
    EXPECT_TRUE(log.Contains("includes itself"));

    // The steps reach every widget once and end.
    OpenItemList list{dialog};
    MenuUpdatePayload u;
    u.list = &list;
    u.frameTime = 0.05f;
    SendMenuMessage(dialog, msg::zrGameMenuUpdate, u);
    MenuInputPayload in;
    in.list = &list;
    SendMenuMessage(dialog, msg::zrGameMenuInput, in);
    EXPECT_TRUE(dialog->IsActive());
}

// The widgets of a tree, the root included.
size_t CountWidgets(zrGameMenuItem* root) {
    // Uses a list of open widgets instead of recursion, so a deep tree can't exhaust the call
    // stack. GetChildren appends to that list. Visited widgets are not remembered: one shared by
    // two parents counts twice, and a tree containing itself would never finish.
    size_t n = 0;
    std::vector<zrGameMenuItem*> open{root};
    while (!open.empty()) {
        zrGameMenuItem* w = open.back();
        open.pop_back();
        ++n;
        w->GetChildren(open, true);
    }
    return n;
}

// How deep the first children go below the root.
int FirstChildDepth(zrGameMenuItem* root) {
    int depth = 0;
    for (zrGameMenuItem* w = root;;) {
        // Made anew on each step because GetChildren appends; a vector kept from the step before
        // would still have the old child at index 0. A root without children gives depth 0.
        std::vector<zrGameMenuItem*> children;
        w->GetChildren(children, true);
        if (children.empty()) return depth;
        w = children[0];
        ++depth;
    }
}

TEST_F(MenuPagesTest, PanelsIncludingTheirOwnPageOrAChainOfPagesStopAtTheNestingLimit) {
    // A page that names itself, five times over: each include is refused, the page is read once.
    Page("Deep.zrMenu", R"(<zrPanel><File Name="Deep.zrMenu"/><File Name="Deep.zrMenu"/>
        <File Name="Deep.zrMenu"/><File Name="Deep.zrMenu"/><File Name="Deep.zrMenu"/></zrPanel>)");
    LogCapture log;
    zrGameMenuItem* root = LoadMenu(u"Deep.zrMenu", true);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(log.Contains("Menu: the include of Menu\\Deep.zrMenu in Menu\\Deep.zrMenu includes itself"));
    // Only the root panel is left, as each of the five includes was refused and added no widget.
    EXPECT_EQ(CountWidgets(root), 1u);
    // A chain of pages each including the next stops after the deepest level allowed.
    for (int i = 0; i < 12; ++i)
        Page("Chain" + std::to_string(i) + ".zrMenu",
             "<zrPanel><File Name=\"Chain" + std::to_string(i + 1) + ".zrMenu\"/></zrPanel>");
    log.Clear();
    zrGameMenuItem* chain = LoadMenu(u"Chain0.zrMenu", true);
    ASSERT_NE(chain, nullptr);
    EXPECT_TRUE(log.Contains("levels deep"));
    // The pages Chain0 to Chain11 reach at most 11 levels below the root, and Chain12 is never
    // written. If kMaxMenuIncludeDepth is raised above 11, this chain must grow with it.
    EXPECT_EQ(FirstChildDepth(chain), kMaxMenuIncludeDepth);
}

TEST_F(MenuPagesTest, OneLoadReadsABoundedNumberOfIncludes) {
    // Eight levels of pages each including the next five times would read 97,655 includes.
    for (int i = 0; i < 8; ++i) {
        std::string page = "<zrPanel>";
        for (int k = 0; k < 5; ++k)
            page += "<File Name=\"Fan" + std::to_string(i + 1) + ".zrMenu\"/>";
        // Each page has exactly one root widget, so every include that is read adds one widget to
        // the tree. The counts below rely on this.
        Page("Fan" + std::to_string(i) + ".zrMenu", page + "</zrPanel>");
    }
    Page("Fan8.zrMenu", "<zrTextButton/>");
    LogCapture log;
    zrGameMenuItem* root = LoadMenu(u"Fan0.zrMenu", false);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(log.Contains("passes the number of includes one load may read"));
    // The extra one is the root, which no include brought in. The lower bound on the next line
    // shows that the load really used up its budget and did not stop early for another reason.
    EXPECT_LE(CountWidgets(root), static_cast<size_t>(IncludeBudget::kMaxIncludes) + 1);
    EXPECT_GE(CountWidgets(root), static_cast<size_t>(IncludeBudget::kMaxIncludes));
    ReleaseMenuItem(root);
}

TEST_F(MenuPagesTest, APageNestingTooDeepIsRefusedWhole) {
    // Ten thousand nested panels (and the same depth reached through an include): the page gives
    // no widgets, is cached as empty, and nothing walks a tree that deep.
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<zrPanel>";
    for (int i = 0; i < 10000; ++i)
        deep += "</zrPanel>";
    Page("Nested.zrMenu", deep);
    std::string half;
    // Just over half the limit: with 64 that is 33 panels. One such page fits, but Outer with
    // Inner inside it reaches 66 and is refused, which shows that the depth is counted across
    // includes.
    for (int i = 0; i < kMaxMenuNesting / 2 + 1; ++i)
        half += "<zrPanel>";
    std::string close;
    for (int i = 0; i < kMaxMenuNesting / 2 + 1; ++i)
        close += "</zrPanel>";
    Page("Outer.zrMenu", half + "<File Name=\"Inner.zrMenu\"/>" + close);
    Page("Inner.zrMenu", half + close);
    // Same content as Inner under a name of its own, so the final check reads a page that no
    // refused load has touched.
    Page("Shallow.zrMenu", half + close);
    for (const char16_t* name : {u"Nested.zrMenu", u"Outer.zrMenu"}) {
        LogCapture log;
        std::vector<zrGameMenuItem*> items;
        LoadMenuItems(items, name, true, TextNode());
        EXPECT_TRUE(items.empty());
        EXPECT_TRUE(log.Contains("nests its elements more than 64 deep; the page is refused"));
        EXPECT_TRUE(log.Contains(ToUtf8(name))) << "the log line names the page";
        // A cached page without widgets gives a null root, so callers have to check the result.
        EXPECT_EQ(LoadMenu(name, true), nullptr);
    }
    EXPECT_NE(LoadMenu(u"Shallow.zrMenu", false), nullptr) << "half the depth is fine";
}

TEST_F(MenuPagesTest, AnIncludedFileLeavesThePathAndTheOpenElementsAsTheyWere) {
    // The included file ends inside an open button (an error); the dialog's next button is still the
    // dialog's child, and the dialog records the page it was loaded from.
    Page("Host.zrMenu", R"(<zrDialog><Ref IntName="host"/>
        <File Name="Broken.zrMenu"/>
        <zrTextButton><Ref IntName="after"/></zrTextButton>
      </zrDialog>)");
    Page("Broken.zrMenu", R"(<zrTextButton><Ref IntName="open"/>)");
    LogCapture log;
    auto* dialog = dynamic_cast<zrDialog*>(LoadMenu(u"Host.zrMenu", false));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(log.Contains("Menu: Menu\\Broken.zrMenu contains errors"));
    ASSERT_EQ(dialog->Items().size(), 2u);
    EXPECT_EQ(dialog->Items()[0]->GetIntName(), u"open");
    EXPECT_EQ(dialog->Items()[1]->GetIntName(), u"after") << "a child of the dialog, not of the open button";
    // The dialog, "open" and "after": neither button was lost or added twice when the broken file
    // ended.
    EXPECT_EQ(CountWidgets(dialog), 3u);
    EXPECT_EQ(dialog->GetIntName(), u"host");
    EXPECT_EQ(dialog->GetSourceFile(), u"Menu\\Host.zrMenu");
    // The same when the include is the dialog's last element.
    Page("Tail.zrMenu", R"(<zrDialog><Ref IntName="tail"/><File Name="Buttons.zrMenu"/></zrDialog>)");
    Page("Buttons.zrMenu", R"(<Page><zrTextButton/><zrTextButton/></Page>)");
    auto* tail = dynamic_cast<zrDialog*>(LoadMenu(u"Tail.zrMenu", false));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->Items().size(), 2u);
    EXPECT_EQ(tail->GetSourceFile(), u"Menu\\Tail.zrMenu");
    ReleaseMenuItem(dialog);
    ReleaseMenuItem(tail);
}

TEST_F(MenuPagesTest, ClearingTheCacheReadsAnewAndKeepsTheOldWidgetsAlive) {
    Page("Two.zrMenu", kTwoButtons);
    zrGameMenuItem* first = LoadMenu(u"Two.zrMenu", true);
    ASSERT_NE(first, nullptr);
    // Empties only the lookup by page name. The widgets stay in the store, so pointers taken
    // before the call remain valid.
    ClearMenuCache();
    EXPECT_FALSE(IsMenuPageCached(u"Two.zrMenu"));
    zrGameMenuItem* second = LoadMenu(u"Two.zrMenu", true);
    EXPECT_NE(second, first);
    EXPECT_TRUE(MenuStoreHolds(first)) << "open menus may still hold the old widgets";
    // The old widget still works.
    OpenItemList list;
    first->Activate(&list);
    EXPECT_TRUE(first->IsActive());
}

TEST_F(MenuPagesTest, CachedWidgetsSharedByOffsetsAndRowsTakenByPanelsAreFreedOnce) {
    Page("Shared.zrMenu", R"(<zrTextButton><Ref IntName="shared"/></zrTextButton>)");
    Page("Users.zrMenu", R"(<Page>
        <zrOffset><File Name="Shared.zrMenu"/><zrTextButton/></zrOffset>
        <zrOffset><File Name="Shared.zrMenu"/></zrOffset>
        <zrPanel/>
      </Page>)");
    std::vector<zrGameMenuItem*> items;
    LoadMenuItems(items, u"Users.zrMenu", false, TextNode());
    ASSERT_EQ(items.size(), 3u);
    auto* a = dynamic_cast<zrOffset*>(items[0]);
    auto* b = dynamic_cast<zrOffset*>(items[1]);
    ASSERT_TRUE(a && b);
    // Both offsets point to the one cached widget of Shared.zrMenu, although Users.zrMenu itself
    // was loaded without the cache.
    EXPECT_EQ(a->Children()[0], b->Children()[0]);
    EXPECT_TRUE(a->OwnsChild(1)) << "made from its own element";
    // A panel takes an uncached row; releasing the panel frees the row and lets the store go.
    auto* panel = dynamic_cast<zrPanel*>(items[2]);
    zrGameMenuItem* row = LoadMenu(u"Shared.zrMenu", false);
    EXPECT_TRUE(MenuStoreHolds(row));
    // Putting the row among the panel's items hands it over: from here the panel frees it, and the
    // test must not release it itself.
    panel->Items().push_back(row);
    ReleaseMenuItem(panel);
    // The row is already freed here, so its pointer may only be compared as an address and not
    // followed.
    EXPECT_FALSE(MenuStoreHolds(row));
    // A cached root handed to ReleaseMenuItem stays with the store.
    zrGameMenuItem* cached = LoadMenu(u"Shared.zrMenu", true);
    ReleaseMenuItem(cached);
    EXPECT_TRUE(MenuStoreHolds(cached));
    EXPECT_EQ(LoadMenu(u"Shared.zrMenu", true), cached);
    // ShutDownGui (TearDown) frees the rest exactly once (AddressSanitizer builds check it).
}

TEST_F(MenuPagesTest, TheFuzzEntryReadsTheDemoPagesAndTheirDamagedForms) {
    for (const char* name : {"Main.zrMenu", "Options.zrMenu", "Console.zrMenu", "Race.zrMenu",
                             "Editor/Editor.zrMenu", "Editor/zrTextButton.zrMenu"}) {
        SCOPED_TRACE(name);
        const std::string text = [&] {
            std::ifstream f(GuiRunData() / "Menu" / name, std::ios::binary);
            return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        }();
        ASSERT_FALSE(text.empty());
        // The whole page, then pieces cut off in the middle of its markup, and last no bytes at
        // all, where the pointer is still valid but the size is 0.
        for (size_t cut : {text.size(), text.size() / 2, text.size() / 3, size_t{7}, size_t{0}})
            EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), cut), 0);
        std::string flipped = text;
        // Changes every 17th byte, starting with the first. Flipping this bit turns a letter into
        // its other case, so tag names stop matching, and turns "<" (0x3C) into the control
        // character 0x1C.
        for (size_t i = 0; i < flipped.size(); i += 17) flipped[i] = static_cast<char>(flipped[i] ^ 0x20);
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(flipped.data()), flipped.size()), 0);
    }
    // The fuzz target's own seeds: a page nesting thousands of panels, and one that includes itself
    // (its input is the page "Menu\Fuzz.zrMenu").
    for (const char* seed : {"deep_nesting.zrMenu", "self_include.zrMenu"}) {
        SCOPED_TRACE(seed);
        std::ifstream f(std::string(ZR_SOURCE_DIR) + "/fuzz/seeds/menu_page/" + seed, std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function named text instead of reading the file.
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty());
        LogCapture log;
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0);
        // One check serves both seeds, so either message will do. It proves that the seed reached
        // the limit it was written for, which the return value of 0 alone would not show.
        EXPECT_TRUE(log.Contains("nests its elements more than") || log.Contains("includes itself"));
    }
}

}  // namespace
}  // namespace zr::test
