// Buttons: hovering, clicks and double clicks, what makes a button interactive, the order of
// attributes in Clicked, colours and their functions. Panels stand in for buttons here: their
// rectangle is their size, whatever the fonts.
#include <gtest/gtest.h>

#include "tests/gui/widgets/widget_test_util.h"

namespace zr::test {
namespace {

class ButtonTest : public WidgetTest {
protected:
    // A click at time t (seconds from now on the engine's clock).
    void PressAt(zrGameMenuItem* item, double t) {
        // The press is in place before the input frame that shall see it. The clock is set 0.05 s
        // early because that frame brings it to t: PressAt(b, 100.8) leaves a last click time of
        // 100.8.
        engine.input.Press(kMenuMouseButton);
        engine.time = t - 0.05;
        InputAt(item, 150, 110);
        // The release gets a step of its own, of no length, so that the next PressAt is a new
        // press and the clock stays put.
        engine.input.Release(kMenuMouseButton);
        engine.Step(0.0f);
    }
    // The box covers x from 100 to 300 and y from 100 to 130, so the pointer at (150, 110) is
    // inside; the edge checks below depend on these numbers.
    static constexpr const char* kPos = R"(<Pos x="100" y="100"/><Size x="200" y="30"/>)";
};

TEST_F(ButtonTest, PressesHalfASecondApartAreSingleClicksAndCloserOnesDoubleClicks) {
    auto* b = Make(std::string("<zrPanel>") + kPos + R"(<Clicked Func="Fn"/><DoubleClicked Func="Other"/></zrPanel>)");
    PressAt(b, 100.0);
    PressAt(b, 100.4);
    // Also 0.4 s after the press before it, yet a single click: the double click at 100.4 used up
    // the pair, so this press starts a new one.
    PressAt(b, 100.8);
    EXPECT_EQ(fn.Count("clicked"), 2) << "the first and the third press";
    EXPECT_EQ(other.Count("clicked"), 1) << "the second press, 0.4 s after the first";
    EXPECT_FLOAT_EQ(static_cast<zrButton*>(b)->GetLastClickTime(), 100.8f);
}

TEST_F(ButtonTest, WithoutADoubleClickFunctionEveryPressIsASingleClick) {
    auto* b = Make(std::string("<zrPanel>") + kPos + R"(<Clicked Func="Fn"/></zrPanel>)");
    // At 0.1 s apart these would pair up if the panel had a DoubleClicked function, as in the test
    // above.
    for (double t : {100.0, 100.1, 100.2}) PressAt(b, t);
    EXPECT_EQ(fn.Count("clicked"), 3);
}

TEST_F(ButtonTest, ADoubleClickFunctionAloneDoesNotMakeAButtonReact) {
    auto* b = Make(std::string("<zrPanel>") + kPos + R"(<DoubleClicked Func="Other"/></zrPanel>)");
    for (double t : {100.0, 100.1, 100.2}) PressAt(b, t);
    EXPECT_EQ(other.Count("clicked"), 0);
    // The pointer was inside the box for every press, so it is the missing Clicked function that
    // keeps the panel from activating.
    EXPECT_FALSE(b->IsActive());
}

TEST_F(ButtonTest, HoverActivatesAndLeavingOrLosingThePointerDeactivates) {
    auto* b = Make(std::string("<zrPanel>") + kPos + R"(<Activate Func="Fn"/></zrPanel>)");
    InputAt(b, 150, 110);
    EXPECT_TRUE(b->IsActive());
    InputAt(b, 99, 110);
    EXPECT_FALSE(b->IsActive()) << "the left edge is inside, one pixel left of it is not";
    InputAt(b, 100, 100);
    EXPECT_TRUE(b->IsActive());
    // 300 is 100 + 200, the first x past the box, so the range is half open: 100 is in, 300 is
    // out.
    InputAt(b, 300, 110);
    EXPECT_FALSE(b->IsActive()) << "the right edge is outside";
    // Activated again first, so that the next check can only pass through the change of pointer
    // level at the same place.
    InputAt(b, 150, 110);
    InputAt(b, 150, 110, 0.05f, 0);
    EXPECT_FALSE(b->IsActive()) << "pointer level 0";
    // Dialogs do not activate from the pointer.
    auto* d = Make<zrDialog>(std::string("<zrDialog>") + kPos + R"(<Activate Func="Fn"/></zrDialog>)");
    InputAt(d, 150, 110);
    EXPECT_FALSE(d->IsActive());
}

TEST_F(ButtonTest, ADisabledButtonLetsGoOfThePointerUnlessTotalIsZero) {
    fn.enabled = false;
    auto* b = Make(std::string("<zrPanel>") + kPos + R"(<Enabled Func="Fn"/><Clicked Func="Other"/></zrPanel>)");
    // Activated by hand, since an inactive button would pass the check below without having let go
    // of anything.
    b->Activate(&list);
    engine.input.Press(kMenuMouseButton);
    InputAt(b, 150, 110);
    EXPECT_FALSE(b->IsActive()) << "disabled with Total set: deactivated";
    auto* t = Make(std::string("<zrPanel>") + kPos + R"(<Enabled Func="Fn" Total="0"/><Clicked Func="Other"/></zrPanel>)");
    t->Activate(&list);
    // Released and pressed anew, so that the second panel gets a fresh press and not the one the
    // first panel saw.
    engine.input.Release(kMenuMouseButton);
    engine.input.Press(kMenuMouseButton);
    InputAt(t, 150, 110);
    EXPECT_TRUE(t->IsActive()) << "Total 0: the button keeps taking input";
    EXPECT_EQ(other.Count("clicked"), 0) << "but a disabled button is not clicked";
}

// Link counts as an argument only when it stands before Func, as in the second element; Sound
// after Func still sets the click sound. The two Clicked elements add up to two bindings, neither
// replacing the other.
TEST_F(ButtonTest, AttributesAfterFuncDoNotReachTheClickFunction) {
    auto* b = Make<zrButton>(std::string("<zrPanel>") + kPos +
                             R"(<Clicked Func="Fn" Link="A.zrMenu"/><Clicked Link="B.zrMenu" Func="Other" Sound="Click.WAV"/></zrPanel>)");
    ASSERT_EQ(b->ClickedBindings().size(), 2u);
    EXPECT_FALSE(b->ClickedBindings()[0].arguments.HasKey(u"Link"));
    EXPECT_EQ(b->ClickedBindings()[1].arguments.Find(u"Link").GetText(), u"B.zrMenu");
    EXPECT_EQ(b->GetClickSound(), u"Click.WAV");
    OpenItemList l;
    MenuItemListPayload p;
    p.list = &l;
    // Sent straight to the button, which runs both bindings without pointer or clock.
    SendMenuMessage(b, msg::zrMenuClicked, p);
    ASSERT_EQ(fn.Count("clicked"), 1);
    EXPECT_EQ(fn.calls.back().item, b);
    EXPECT_EQ(other.calls.back().args.Find(u"Link").GetText(), u"B.zrMenu");
}

// Unlike with Clicked, an attribute after Func does reach the colour function: Tint is among its
// arguments. Attributes of SelectedColor stay out of them. The Activate function is there so that
// the panel reacts to hovering.
TEST_F(ButtonTest, ColoursAndTheColourFunctionsArguments) {
    auto* b = Make<zrButton>(std::string("<zrPanel>") + kPos +
                             R"(<Color r="0.5" g="0.25" b="0" a="1" Func="Fn" Tint="warm"/><SelectedColor r="0" g="1" b="0" Ignored="x"/><Activate Func="Other"/></zrPanel>)");
    EXPECT_FLOAT_EQ(b->GetColourValue().g, 0.25f);
    EXPECT_FLOAT_EQ(b->GetSelectedColour().g, 1.0f);
    EXPECT_EQ(b->ColourBinding().arguments.Find(u"Tint").GetText(), u"warm");
    EXPECT_FALSE(b->ColourBinding().arguments.HasKey(u"Ignored"));
    EXPECT_FLOAT_EQ(b->QueryColour().r, 0.5f);
    InputAt(b, 150, 110);
    EXPECT_FLOAT_EQ(b->QueryColour().g, 1.0f) << "active and hovering: the selected colour";
    // Matches one call for each of the two QueryColour calls, the one with the selected colour
    // included.
    EXPECT_EQ(fn.Count("color"), 2);
}

TEST_F(ButtonTest, RowsReportClicksToTheFunctionTheyAreGiven) {
    auto* b = Make<zrButton>(std::string("<zrPanel>") + kPos + "</zrPanel>");
    MenuAddFuncPayload a;
    a.event = u"clicked";
    a.function = &fn;
    SendMenuMessage(b, msg::zrAddMenuFunc, a);
    // The same payload with another event name: adding and deleting under Pressed must leave the
    // clicked binding alone, hence the size of 1 below.
    a.event = u"Pressed";
    SendMenuMessage(b, msg::zrAddMenuFunc, a);
    SendMenuMessage(b, msg::zrDelMenuFunc, a);
    EXPECT_EQ(b->ClickedBindings().size(), 1u);
    // The page gives this panel no functions, so the one added by message is enough to make it
    // clickable.
    PressAt(b, 100.0);
    EXPECT_EQ(fn.Count("clicked"), 1);
}

}  // namespace
}  // namespace zr::test
