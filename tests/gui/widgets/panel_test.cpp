// Panels: the wheel and the scroll bar, shortcuts, auto size, margins and the pointer level of
// children; the panel's rectangle and its text.
#include <gtest/gtest.h>

#include "gui/widgets/text_button.h"
#include "tests/gui/widgets/widget_test_util.h"

namespace zr::test {
namespace {

// A key control of the front-end as the panel sees it: a function of class zrKeyControl.
class zrKeyControl : public Entity, public KeyControlFunction {
    ZR_ENTITY_ROOT_CLASS(zrKeyControl)
public:
    bool IsKeyDown() override { return down; }
    bool down = true;
};

// Any other function that claims to be one.
class FakeKeyControl : public Entity, public KeyControlFunction {
    // It offers the same interface and reports its key as down, so its class is the only thing
    // that can make the panel refuse it.
    ZR_ENTITY_ROOT_CLASS(FakeKeyControl)
public:
    bool IsKeyDown() override { return true; }
};

class PanelTest : public WidgetTest {};

// The bar takes x 90 to 100 over the full height, so a pointer at x 50 is over the panel but not
// over the bar.
const char kScrolling[] = R"(<zrPanel><Pos x="0" y="0"/><Size x="100" y="100"/>
    <ScrollBar_Element CoordPercX0="1" CoordX0="-10" CoordPercX1="1" CoordPercY1="1"/></zrPanel>)";

TEST_F(PanelTest, TheWheelScrollsHalfAPageTowardTheUserAndStaysInTheRange) {
    auto* p = Make<zrPanel>(kScrolling);
    ASSERT_TRUE(p->HasScrollBar());
    zrScrollBar& bar = p->ScrollBar();
    EXPECT_FLOAT_EQ(bar.range.y, 100.0f) << "Init: range = page = height";
    InputAt(p, 50, 50);
    engine.input.QueueMouseMotion(0, 0, 1);
    InputAt(p, 50, 50);
    EXPECT_FLOAT_EQ(bar.position.y, 0.0f) << "nothing to scroll while the range is the page";
    bar.range.y = 180.0f;
    // With a range of 180 and a page of 100 the position ends at 80, and a step is 50. The first
    // two steps give 50 and then 100, cut to 80; the next two give 30 and then -20, cut to 0. The
    // step at x 150 lies outside the panel and would otherwise have scrolled to 50.
    struct Step {
        float wheel;
        float x;
        float expected;
    } steps[] = {{1, 50, 50}, {1, 50, 80}, {-1, 50, 30}, {-1, 50, 0}, {-1, 50, 0}, {1, 150, 0}, {0, 50, 0}};
    for (const Step& s : steps) {
        engine.input.QueueMouseMotion(0, 0, s.wheel);
        InputAt(p, s.x, 50);
        EXPECT_FLOAT_EQ(bar.position.y, s.expected) << "wheel " << s.wheel << " at x " << s.x;
    }
    // A panel without scroll bar elements ignores the wheel whatever its content.
    auto* plain = Make<zrPanel>(R"(<zrPanel><Size x="100" y="100"/></zrPanel>)");
    // The range is far larger than the page, so only the lack of scroll bar elements can keep the
    // position at 0.
    plain->ScrollBar().range.y = 1000.0f;
    engine.input.QueueMouseMotion(0, 0, 1);
    InputAt(plain, 50, 50);
    EXPECT_FLOAT_EQ(plain->ScrollBar().position.y, 0.0f);
}

TEST_F(PanelTest, ShortcutsFireByTheirKeysAndItems) {
    zrKeyControl held;
    FakeKeyControl fake;
    // Both names are registered before any panel that mentions them is made. "NotThere" in the
    // table is left unregistered on purpose, so that its lookup finds nothing.
    MenuFunctionRegistry::AddNamed(&held, u"Held");
    MenuFunctionRegistry::AddNamed(&fake, u"Fake");
    // Each child passes its own index as an argument, so the calls recorded in fn tell which child
    // was clicked. The panel's own click goes to a different function and is counted apart.
    const std::string children =
        R"(<zrPanel><Clicked Child="0" Func="Fn"/></zrPanel><zrPanel><Clicked Child="1" Func="Fn"/></zrPanel>
           <zrPanel><Clicked Child="2" Func="Fn"/></zrPanel><Clicked Func="Other"/>)";
    // A key of -1 means that nothing is pressed. The table shows that a shortcut with neither Key
    // nor Func answers to any press, even the mouse button, while an unknown key name never fires.
    // Item -1 clicks the panel itself and lets later shortcuts run, whereas a click on a child
    // ends the search. An index past the last child clicks nothing.
    struct Case {
        const char* shortcuts;
        int32_t key;
        int panelClicks;
        std::vector<int> childClicks;
    } cases[] = {
        {R"(<Shortcut Key="ZRK_ESCAPE" Item="1"/>)", 1, 0, {1}},
        {R"(<Shortcut Key="ZRK_ESCAPE" Item="1"/>)", 57, 0, {}},
        {R"(<Shortcut Key="ZRK_NOPE" Item="1"/>)", 1, 0, {}},
        {R"(<Shortcut Item="2"/>)", 57, 0, {2}},
        {R"(<Shortcut Item="2"/>)", kMenuMouseButton, 0, {2}},
        {R"(<Shortcut Func="NotThere" Item="0"/>)", 1, 0, {}},
        {R"(<Shortcut Func="Fake" Item="0"/>)", 1, 0, {}},
        {R"(<Shortcut Func="Held" Item="0"/>)", -1, 0, {0}},
        {R"(<Shortcut Key="ZRK_ESCAPE" Item="5"/>)", 1, 0, {}},
        {R"(<Shortcut Key="ZRK_ESCAPE" Item="-1"/><Shortcut Key="ZRK_ESCAPE" Item="0"/>)", 1, 1, {0}},
        {R"(<Shortcut Key="ZRK_ESCAPE" Item="0"/><Shortcut Key="ZRK_ESCAPE" Item="1"/>)", 1, 0, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortcuts);
        auto* p = Make<zrPanel>(std::string(R"(<zrPanel><Size x="100" y="100"/>)") + c.shortcuts + children +
                                "</zrPanel>");
        // Calls made while the panel was being built must not count as results of the shortcut.
        fn.calls.clear();
        other.calls.clear();
        if (c.key >= 0) engine.input.Press(c.key);
        // The pointer is outside the panel, so a click can only come from a shortcut, and
        // shortcuts work wherever the pointer is.
        InputAt(p, 500, 500);
        if (c.key >= 0) engine.input.Release(c.key);
        std::vector<int> clicked;
        for (const auto& call : fn.calls)
            if (call.message == "clicked") clicked.push_back(call.args.Find(u"Child").GetInt(-1));
        EXPECT_EQ(clicked, c.childClicks);
        EXPECT_EQ(other.Count("clicked"), c.panelClicks);
    }
    // A held key control fires on every frame.
    auto* p = Make<zrPanel>(R"(<zrPanel><Shortcut Func="Held" Item="-1"/><Clicked Func="Other"/></zrPanel>)");
    other.calls.clear();
    // No key is pressed in between: the panel asks the control for its state on each input, so
    // three frames give three clicks.
    for (int i = 0; i < 3; ++i) InputAt(p, 500, 500);
    EXPECT_EQ(other.Count("clicked"), 3);
    held.down = false;
    InputAt(p, 500, 500);
    EXPECT_EQ(other.Count("clicked"), 3);
    // A disabled child lets the next shortcut try.
    fn.enabled = false;
    // Child 0 is bound to the function that now reports disabled. Its shortcut therefore does not
    // end the search, unlike in the last row of the table, and child 1 gets the click.
    auto* q = Make<zrPanel>(R"(<zrPanel><Shortcut Key="ZRK_ESCAPE" Item="0"/><Shortcut Key="ZRK_ESCAPE" Item="1"/>
        <zrPanel><Enabled Func="Fn"/></zrPanel><zrPanel><Clicked Func="Other"/></zrPanel></zrPanel>)");
    other.calls.clear();
    engine.input.Press(1);
    InputAt(q, 500, 500);
    EXPECT_EQ(other.Count("clicked"), 1);
}

TEST_F(PanelTest, AutoSizeShrinksToTheChildrenAndKeepsTheSizeWithoutThem) {
    auto* empty = Make<zrPanel>(R"(<zrPanel><Pos x="10" y="20"/><Size x="300" y="200"/><AutoSize x="1" y="1"/></zrPanel>)");
    const RectF e = empty->GetRect();
    EXPECT_FLOAT_EQ(e.right - e.left, 300.0f);
    EXPECT_FLOAT_EQ(e.bottom - e.top, 200.0f);
    // The children reach x 560 and y 110. With the offsets that is 565, held to the configured
    // 300, and 117, which is below 200 and so becomes the height.
    auto* p = Make<zrPanel>(R"(<zrPanel><Pos x="10" y="20"/><Size x="300" y="200"/><AutoSize x="1" y="1"/>
        <AutoSizeOffset x="5" y="7"/><zrPanel><Pos x="0" y="0"/><Size x="50" y="40"/></zrPanel>
        <zrPanel><Pos x="60" y="100"/><Size x="500" y="10"/></zrPanel></zrPanel>)");
    const RectF r = p->GetRect();
    EXPECT_FLOAT_EQ(r.right - r.left, 300.0f) << "never wider than configured";
    EXPECT_FLOAT_EQ(r.bottom - r.top, 117.0f) << "children's bottom 110 + 7";
    // Align says which point of the panel Pos names. Center puts left at 100 - 40 / 2 = 80, and
    // Max puts top at 100 - 20 = 80.
    auto* centred = Make<zrPanel>(R"(<zrPanel><Pos x="100" y="100"/><Size x="40" y="20"/><Align x="Center" y="Max"/></zrPanel>)");
    const RectF c = centred->GetRect();
    EXPECT_FLOAT_EQ(c.left, 80.0f);
    EXPECT_FLOAT_EQ(c.top, 80.0f);
}

TEST_F(PanelTest, OffsetsSetTheMarginsAndShiftTheChildren) {
    // A plain x sets both side margins at once, while y0 and y1 set top and bottom separately.
    auto* p = Make<zrPanel>(R"(<zrPanel><Pos x="100" y="100"/><Size x="200" y="200"/><Offset x="4" y0="10" y1="20"/>
        <zrPanel><Pos x="0" y="0"/><Size x="10" y="10"/><Activate Func="Fn"/></zrPanel></zrPanel>)");
    EXPECT_FLOAT_EQ(p->offsetX0, 4.0f);
    EXPECT_FLOAT_EQ(p->offsetX1, 4.0f);
    EXPECT_FLOAT_EQ(p->offsetY0, 10.0f);
    EXPECT_FLOAT_EQ(p->offsetY1, 20.0f);
    zrGameMenuItem* child = p->Items()[0];
    // The child's point is the pointer less the panel's position and its left and top margins: 105
    // - 100 - 4 = 1 and 111 - 100 - 10 = 1.
    InputAt(p, 105, 111);
    EXPECT_TRUE(child->IsActive()) << "the child's (1, 1) in the panel's content";
    // Outside the panel the children see pointer level 0 and let go; the payload comes back unchanged.
    MenuInputPayload in;
    in.list = &list;
    in.x = 50;
    in.y = 50;
    in.pointerLevel = 1;
    engine.Step();
    SendMenuMessage(p, msg::zrGameMenuInput, in);
    EXPECT_FALSE(child->IsActive());
    // The panel changes the point and the level for its children, so it has to restore both before
    // the sender uses the payload again.
    EXPECT_FLOAT_EQ(in.x, 50.0f);
    EXPECT_EQ(in.pointerLevel, 1);
}

TEST_F(PanelTest, APanelAnswersWithTheTextOfItsFirstChildThatTakesTextMessages) {
    // The slider comes first but takes no text messages, so it is passed over. The second button
    // is never the answer, because the first one already gave its text.
    auto* p = Make<zrPanel>(R"(<zrPanel><zrSlider/><zrTextButton><Text Key="3"/></zrTextButton>
        <zrTextButton><Text Key="4"/></zrTextButton></zrPanel>)");
    MenuTextPayload t;
    SendMenuMessage(p, msg::zrMenuText, t);
    EXPECT_EQ(t.text, u"Options");
}

TEST_F(PanelTest, DeactivatingAnActivePanelDeactivatesItsChildren) {
    auto* p = Make<zrPanel>(R"(<zrPanel><Activate Func="Fn"/><zrPanel><Deactivate Func="Other"/></zrPanel></zrPanel>)");
    // Panel and child are both made active first, so that the child has something to lose when
    // only the panel is deactivated.
    p->Activate(&list);
    p->Items()[0]->Activate(&list);
    p->Deactivate(&list);
    EXPECT_FALSE(p->Items()[0]->IsActive());
    // Only the child's Deactivate is bound to this function, so the single call must come from the
    // child.
    EXPECT_EQ(other.Count("deactivate"), 1);
}

}  // namespace
}  // namespace zr::test
