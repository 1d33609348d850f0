// The scrolling list and the drop-down list: rows from the items function, the selection, the
// scroll bar, opening and closing, the wheel.
#include <gtest/gtest.h>

#include "gui/widgets/list_box.h"
#include "gui/widgets/multi_list.h"
#include "tests/gui/widgets/widget_test_util.h"

namespace zr::test {
namespace {

// Feeds lists from an items function, drives them with updates, clicks, key presses and wheel
// motion, and reads back the selection messages they send. The row count and initial selection
// live in fn and must be set before the list is made, because the rows are built and the first
// selection announced during creation. A later change of the count takes effect at the next
// update. The drop-down tests reuse this fixture but read their rows from the XML.
class ListsTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // The row page has to exist before a list is made, since each row is built from this
        // template. Rows are 20 high, which the scroll ranges below depend on.
        Page("Row.zrMenu", R"(<zrPanel><Size x="100" y="20"/></zrPanel>)");
        fn.rowTemplate = u"Row.zrMenu";
        fn.rowHeight = 20.0f;
    }
    zrMultiList* List(int rows, const char16_t* initial = u"") {
        fn.rowCount = rows;
        fn.initSelection = initial;
        return Make<zrMultiList>(R"(<zrMultiList><Ref Func="Fn"/><Items Func="Fn" Extra="1"/>
            <Pos x="0" y="0"/><Size x="100" y="100"/><ScrollBar_Element CoordPercX0="1" CoordX0="-8" CoordPercX1="1" CoordPercY1="1"/></zrMultiList>)");
    }
    // Sends the click straight to the row, without pointer or hit test. The open-item list goes
    // along because the click may remove the list from it.
    void ClickRow(zrGameMenuItem* row) {
        MenuItemListPayload c;
        c.list = &list;
        SendMenuMessage(row, msg::zrMenuClicked, c);
    }
    // Gives the names from the selection messages in the order they were sent, including the one
    // for the initial selection. A message without an item appears as "(none)".
    std::vector<WString> Selections() {
        std::vector<WString> names;
        for (const auto& c : fn.calls)
            if (c.message == "selection") names.push_back(c.item ? c.item->GetIntName() : u"(none)");
        return names;
    }
};

TEST_F(ListsTest, TheScrollBarIsOnExactlyWhileTheRowsAreTallerThanThePanel) {
    zrMultiList* l = List(3);
    ASSERT_EQ(l->Rows().size(), 3u);
    EXPECT_EQ(fn.calls[0].args.Find(u"Extra").GetInt(0), 1) << "the items function's arguments";
    UpdateOf(l);
    EXPECT_FALSE(l->Panel().HasScrollBar());
    fn.rowCount = 8;
    EXPECT_FALSE(l->Panel().HasScrollBar()) << "until the next update";
    UpdateOf(l);
    EXPECT_TRUE(l->Panel().HasScrollBar());
    EXPECT_FLOAT_EQ(l->Panel().ScrollBar().page.y, 100.0f);
    // Eight rows of 20 make 160 against a page of 100, so the position can run from 0 to 60.
    EXPECT_FLOAT_EQ(l->Panel().ScrollBar().range.y, 160.0f);
    engine.input.QueueMouseMotion(0, 0, 1);
    InputAt(l, 50, 50);
    // One wheel step is half a page, 50, which still fits under the limit of 60.
    EXPECT_FLOAT_EQ(l->Panel().ScrollBar().position.y, 50.0f);
    l->DeleteRows();
    l->UpdateScrollRange();
    EXPECT_FALSE(l->Panel().HasScrollBar()) << "no rows, no scroll bar";
}

TEST_F(ListsTest, TheSelectionStartsFromTheMainFunctionAndFollowsClicks) {
    zrMultiList* l = List(3, u"1");
    ASSERT_NE(l->GetSelected(), nullptr);
    EXPECT_EQ(l->GetSelected()->GetIntName(), u"1");
    ClickRow(l->Rows()[2]);
    ClickRow(l->Rows()[2]);
    EXPECT_EQ(Selections(), (std::vector<WString>{u"1", u"2", u"2"})) << "a row clicked twice is told twice";
    EXPECT_EQ(l->GetSelected(), l->Rows()[2]);
    // The selected row leaves the rows: the selection goes with it.
    fn.rowCount = 2;
    // Rows 0 and 1 remain, so the selected row 2 is dropped in this update and the selection must
    // not keep pointing at it.
    UpdateOf(l);
    EXPECT_EQ(l->GetSelected(), nullptr);
    // No row of the name asked for: nothing selected, nothing told.
    fn.calls.clear();
    zrMultiList* none = List(3, u"nine");
    EXPECT_EQ(none->GetSelected(), nullptr);
    EXPECT_TRUE(Selections().empty());
}

TEST_F(ListsTest, AClickedRowOfAListOnTopOfTheOpenItemsClosesIt) {
    zrMultiList* l = List(2);
    list = {l};
    ClickRow(l->Rows()[0]);
    EXPECT_TRUE(list.empty());
}

class ListBoxTest : public ListsTest {
protected:
    // Makes a box whose head covers (100, 50) to (180, 70) and whose rows open directly below,
    // from y 70. Row a then covers 70 to 90, b 90 to 110 and c 110 to 130.
    zrListBox* Box(const char16_t* initial, const std::string& extra = "") {
        fn.initSelection = initial;
        return Make<zrListBox>(R"(<zrListBox><Ref Func="Fn"/><Pos x="100" y="50"/><Size x="80" y="20"/>
            <Items_Pos x="100" y="70"/><Items_Size x="80" y="200"/>)" + extra + R"(
            <zrPanel><Ref IntName="a"/><Pos x="0" y="0"/><Size x="80" y="20"/></zrPanel>
            <zrPanel><Ref IntName="b"/><Pos x="0" y="20"/><Size x="80" y="20"/></zrPanel>
            <zrPanel><Ref IntName="c"/><Pos x="0" y="40"/><Size x="80" y="20"/></zrPanel></zrListBox>)");
    }
    // Sends one press with the local point and the screen point given separately, so a test can
    // place the box in scrolled content. The button is released and the engine stepped afterwards,
    // so that the next call counts as a new press.
    void Press(zrGameMenuItem* to, float x, float y, float absX, float absY) {
        engine.input.Press(kMenuMouseButton);
        engine.Step();
        MenuInputPayload p;
        p.list = &list;
        p.x = x;
        p.y = y;
        p.absX = absX;
        p.absY = absY;
        p.pointerLevel = 1;
        SendMenuMessage(to, msg::zrGameMenuInput, p);
        engine.input.Release(kMenuMouseButton);
        engine.Step();
    }
};

TEST_F(ListBoxTest, APressOnTheHeadOpensTheRowsAtTheBoxsPlaceOnScreen) {
    zrListBox* box = Box(u"a");
    EXPECT_EQ(box->Rows().size(), 3u) << "the rows read into the head became the drop-down's";
    EXPECT_TRUE(box->Head().Items().empty());
    list = {};
    // The box sits in content scrolled so that its local (110, 55) is (410, 255) on screen.
    Press(box, 110, 55, 410, 255);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.back(), box);
    // The offset is the local point minus the screen point: 110 - 410 = -300 and 55 - 255 = -200.
    // Added to later screen points, it leads back to the box's own coordinates.
    EXPECT_FLOAT_EQ(box->dropDownOffset.x, -300.0f);
    EXPECT_FLOAT_EQ(box->dropDownOffset.y, -200.0f);
    // Open: a press on the third row (local (110, 115), screen (410, 315)) picks it and closes.
    Press(box, 410, 315, 410, 315);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(Selections(), (std::vector<WString>{u"a", u"c"}));
}

TEST_F(ListBoxTest, APressOutsideTheOpenRowsClosesThemWithoutAChange) {
    zrListBox* box = Box(u"a");
    list = {};
    Press(box, 110, 55, 110, 55);
    ASSERT_EQ(list.size(), 1u);
    // The open rows cover x 100 to 180 and y 70 to 270, so this point misses them.
    Press(box, 500, 500, 500, 500);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(Selections(), std::vector<WString>{u"a"});
}

TEST_F(ListBoxTest, ClickingTheSelectedRowClosesWithoutASelectionMessage) {
    zrListBox* box = Box(u"b");
    list = {};
    Press(box, 110, 55, 110, 55);
    Press(box, 110, 95, 110, 95);  // row b
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(Selections(), std::vector<WString>{u"b"});
}

TEST_F(ListBoxTest, TheWheelOverTheClosedBoxPicksTheNextRow) {
    zrListBox* box = Box(u"b");
    struct Step {
        float wheel;
        const char16_t* told;
    } steps[] = {{1, u"c"}, {1, u"c"}, {-1, u"b"}, {-1, u"a"}, {-1, u"a"}};
    std::vector<WString> expected{u"b"};
    // From b the wheel goes to c, is held at c, then returns to b and a and is held at a. A step
    // that cannot move still sends a message, so every step adds one name.
    for (const Step& s : steps) {
        engine.input.QueueMouseMotion(0, 0, s.wheel);
        InputAt(box, 110, 55);
        expected.push_back(s.told);
    }
    EXPECT_EQ(Selections(), expected) << "the last row is announced again at the end";
    // Without a selection the wheel picks the first row.
    fn.calls.clear();
    zrListBox* none = Box(u"zzz");
    EXPECT_EQ(none->GetSelected(), nullptr);
    // The wheel turns backwards here, yet with nothing selected the pick is still the first row.
    engine.input.QueueMouseMotion(0, 0, -1);
    InputAt(none, 110, 55);
    EXPECT_EQ(Selections(), std::vector<WString>{u"a"});
}

}  // namespace
}  // namespace zr::test
