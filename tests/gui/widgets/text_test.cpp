// Text buttons without a video device: word wrap, the text and its function, the rectangle, and
// the copy the console stamps its lines out of.
#include <gtest/gtest.h>

#include "gui/fonts/font.h"
#include "gui/widgets/text_button.h"
#include "gui/widgets/text_field.h"
#include "tests/gui/widgets/widget_test_util.h"

namespace zr::test {
namespace {

// Text buttons are built from small XML pages and checked by what they report, since nothing is
// drawn here. SetUp brings up the menu fixture, then the fonts; TearDown undoes this in reverse.
// Expected positions are worked out from W, which measures with the same DefaultMenu font that a
// button without a Font element uses, so they follow the real glyph widths. The inherited fn
// supplies texts and records the calls made to it, so a test that counts calls first clears those
// left by loading the page.
class TextTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // Null is enough here, because these tests only measure text and never draw it.
        LoadFonts(nullptr);
        font = GetFont(u"DefaultMenu");
        // A fatal failure in SetUp keeps the test body from running, so W can use font without a
        // check of its own.
        ASSERT_NE(font, nullptr);
    }
    void TearDown() override {
        ReleaseFonts();
        WidgetTest::TearDown();
    }
    float W(const char16_t* text) { return font->GetTextWidth(text); }
    Font* font = nullptr;
};

TEST_F(TextTest, WordWrapBreaksAtBlanksAndMarksTheLinesItStretches) {
    // A justify flag is true for a line that was ended by wrapping at a blank, and false for the
    // last line and for one ended by the character U+2026, which is itself dropped. A word wider
    // than the limit stays whole on its own line. The codes ^1 and ^7 stay in the line but add no
    // width, so the fifth case breaks where the first does. An empty text gives no line at all,
    // not one empty line.
    struct Case {
        WString text;
        // The limit in pixels. The extra 1 in some cases keeps a line that just fits clear of
        // rounding at the edge.
        float width;
        std::vector<WString> lines;
        std::vector<bool> justify;
    } cases[] = {
        {u"aa bb cc", W(u"aa bb") + 1, {u"aa bb", u"cc"}, {true, false}},
        {u"aa bb cc", W(u"aa bb cc") + 1, {u"aa bb cc"}, {false}},
        {u"aa\u2026bb cc", 1000, {u"aa", u"bb cc"}, {false, false}},
        {u"abcdefghij kl mn", W(u"abc"), {u"abcdefghij", u"kl", u"mn"}, {true, true, false}},
        {u"^1aa^7 bb cc", W(u"aa bb") + 1, {u"^1aa^7 bb", u"cc"}, {true, false}},
        {u"", 100, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<WString> lines;
        std::vector<bool> justify;
        WrapText(c.text, font, c.width, lines, justify);
        EXPECT_EQ(lines, c.lines) << ToUtf8(c.text);
        EXPECT_EQ(justify, c.justify) << ToUtf8(c.text);
    }
}

TEST_F(TextTest, TheTextComesFromTheKeyOrTheFunctionWithThePagesVariables) {
    fn.text = u"From the function";
    Page("Texts.zrMenu", R"(<Page><zrTextButton><Text Key="1"/></zrTextButton>
        <zrTextButton><Text Key="1" Func="Fn" Size="big"/></zrTextButton><zrTextButton/></Page>)");
    // Page variables reach a text function as arguments beside the attributes of the Text element
    // itself, here Size.
    TextNode variables;
    variables.Set(u"Player", u"Ann");
    std::vector<zrGameMenuItem*> items;
    LoadMenuItems(items, u"Texts.zrMenu", false, variables);
    ASSERT_EQ(items.size(), 3u);
    auto* a = static_cast<zrTextButton*>(items[0]);
    auto* b = static_cast<zrTextButton*>(items[1]);
    auto* none = static_cast<zrTextButton*>(items[2]);
    EXPECT_EQ(a->QueryText(), u"Single player");
    // Key and Func are both given, and the function wins. This query also has to run before the
    // next two checks, which read the arguments of the latest recorded call.
    EXPECT_EQ(b->QueryText(), u"From the function");
    EXPECT_EQ(fn.calls.back().args.Find(u"Player").GetText(), u"Ann") << "the variables come first";
    EXPECT_EQ(fn.calls.back().args.Find(u"Size").GetText(), u"big");
    EXPECT_EQ(none->QueryText(), u"") << "the text of key 32768";
    Font* reported = nullptr;
    MenuTextPayload t;
    // The button answers by filling in the payload it is sent, so the font can be read from t
    // afterwards.
    SendMenuMessage(a, msg::zrMenuText, t);
    reported = t.font;
    EXPECT_EQ(reported, font);
}

TEST_F(TextTest, TheRectangleFollowsTheTextTheFontAndTheAlignment) {
    auto* b = Make<zrTextButton>(R"(<zrTextButton><Pos x="100" y="50"/><Size x="300" y="100"/>
        <Align x="Center"/><Text Key="3" LineCount="2" Align="Left"/></zrTextButton>)");
    // With a font size of 12, two lines of 12 * 5/3 = 20 pixels each would put the bottom at 50 +
    // 40 = 90. The Size of 300 by 100 does not show up in the rectangle, because Clip is not set.
    const float w = W(u"Options"), h = static_cast<float>(font->GetSize());
    const RectF r = b->GetRect();
    // Center puts the middle of the text, not of the 300 wide box, at x = 100, and the result is
    // cut to a whole pixel: a text 61 wide would start at 69, not 69.5.
    const float x0 = static_cast<float>(TruncateToInt(100 - w / 2));
    EXPECT_FLOAT_EQ(r.left, x0);
    EXPECT_FLOAT_EQ(r.top, 50.0f);
    EXPECT_FLOAT_EQ(r.right, x0 + w + h);
    EXPECT_NEAR(r.bottom, 50.0f + 2 * h * 1.6666666f, 0.01f);
    EXPECT_EQ(b->textAlign, TextAlign::Left);
    EXPECT_EQ(b->lineCount, 2);
    // With Clip set, the rectangle is the box itself, 20 by 10, however long the text is.
    auto* narrow = Make<zrTextButton>(R"(<zrTextButton><Size x="20" y="10" Clip="1"/><Text Key="3"/></zrTextButton>)");
    const RectF n = narrow->GetRect();
    EXPECT_FLOAT_EQ(n.right - n.left, 20.0f);
    EXPECT_FLOAT_EQ(n.bottom - n.top, 10.0f);
    EXPECT_TRUE(narrow->clip);
}

// The pointer takes a text button on its text and a line height beside it, over the height of the
// box its page's Size gives, not on the empty rest of a wide box (a click beside a short "Quit" does
// nothing); a text field and a list's row take it anywhere in their box. A text aligned Center or
// Right takes it where it stands in its box.
TEST_F(TextTest, ThePointerTakesTheButtonOnItsTextAndAFieldOrRowInItsWholeBox) {
    const float w = W(u"Options"), h = static_cast<float>(font->GetSize());
    zrTextField field;
    // The Clicked element finds its function by name, so the field has to be registered before a
    // page naming it is loaded.
    MenuFunctionRegistry::AddNamed(&field, u"Field");
    struct Case {
        const char* what;
        std::string place;  // Pos, Size and Align of the button
        const char* text;   // its Text element's attributes
        const char* click;  // its Clicked element's function
        float x, y;
        bool clicked;
    };
    const char* plain = R"(Key="3")";
    // This box covers 100 to 300 across and 100 to 130 down, so y = 128 is still inside while y =
    // 131 and x = 301 are just outside.
    const std::string box = R"(<Pos x="100" y="100"/><Size x="200" y="30"/>)";
    const Case cases[] = {
        {"on the text", box, plain, "Fn", 100 + w / 2, 105, true},
        {"just right of the text", box, plain, "Fn", 100 + w + h / 2, 105, true},
        {"on the empty part of the box, right of the text", box, plain, "Fn", 290, 115, false},
        {"below the text, in the box", box, plain, "Fn", 100 + w / 2, 128, true},
        {"below the box", box, plain, "Fn", 150, 131, false},
        {"right of the text without a Size", R"(<Pos x="100" y="100"/>)", plain, "Fn", 100 + w + h + 5, 105, false},
        {"on the text without a Size", R"(<Pos x="100" y="100"/>)", plain, "Fn", 100 + w / 2, 105, true},
        {"on a text centred on its place",
         R"(<Pos x="200" y="100"/><Size x="200" y="30"/><Align x="Center" y="Center"/>)", plain, "Fn", 200, 100, true},
        {"in a centred box, left of its text",
         R"(<Pos x="200" y="100"/><Size x="200" y="30"/><Align x="Center" y="Center"/>)", plain, "Fn", 105, 100,
         false},
        {"on a text centred in its box", box, R"(Key="3" Align="Center")", "Fn", 200, 115, true},
        {"left of a text centred in its box", box, R"(Key="3" Align="Center")", "Fn", 105, 115, false},
        {"on a text at the right of its box", box, R"(Key="3" Align="Right")", "Fn", 295, 115, true},
        {"left of a text at the right of its box", box, R"(Key="3" Align="Right")", "Fn", 110, 115, false},
        {"a text field, far right of its text", box, plain, "Field", 290, 115, true},
        {"a text field, right of its box", box, plain, "Field", 301, 115, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fn.calls.clear();
        auto* b = Make<zrTextButton>("<zrTextButton>" + c.place + "<Text " + c.text + "/><Clicked Func=\"" + c.click +
                                     "\"/></zrTextButton>");
        ASSERT_NE(b, nullptr);
        // The press comes before InputAt, whose engine step updates the input device; the button
        // then sees it as pressed in the message that follows.
        engine.input.Press(kMenuMouseButton);
        InputAt(b, c.x, c.y);
        engine.input.Release(kMenuMouseButton);
        // This step takes in the release, so the next case starts with the button up and its press
        // is a new one.
        engine.Step(0.0f);
        // Only fn keeps a record of clicks. For the text field, the activation checked below has
        // to show whether the pointer was taken.
        if (std::string(c.click) == "Fn") {
            EXPECT_EQ(fn.Count("clicked"), c.clicked ? 1 : 0);
        }
        EXPECT_EQ(b->IsActive(), c.clicked) << "the pointer over it activates it";
    }
    // A list's row reports to its list (a binding without a name): the whole row takes the pointer.
    auto* row = Make<zrTextButton>("<zrTextButton>" + box + R"(<Text Key="3"/></zrTextButton>)");
    ASSERT_NE(row, nullptr);
    // The function is attached by message instead of by a Clicked element, which leaves the
    // binding without a name.
    MenuAddFuncPayload add;
    add.event = u"Clicked";
    add.function = &fn;
    SendMenuMessage(row, msg::zrAddMenuFunc, add);
    fn.calls.clear();
    engine.input.Press(kMenuMouseButton);
    // The same point misses the plain button in the third case above; only the unnamed binding
    // makes the difference.
    InputAt(row, 290, 115);
    engine.input.Release(kMenuMouseButton);
    engine.Step(0.0f);
    EXPECT_EQ(fn.Count("clicked"), 1) << "a row clicked right of its text";
    // The field is a local of this test, so its name is taken out of the registry before it goes
    // out of scope.
    MenuFunctionRegistry::Remove(&field);
}

// A single line aligned Center or Right stands centred or at the right of its box (clipped or not);
// Left, Justified and a line wider than its box start at its left.
TEST_F(TextTest, ASingleLineStandsWhereItsAlignmentPutsItInItsBox) {
    const float w = W(u"Options");
    // For a text 60 wide in this box from 100 to 300, Center starts at 100 + (200 - 60) / 2 = 170
    // and Right at 100 + 200 - 60 = 240.
    struct Case {
        const char* align;
        const char* clip;
        float left;  // where the line starts
    } cases[] = {
        {"Center", "0", 100 + (200 - w) / 2},
        {"Center", "1", 100 + (200 - w) / 2},
        {"Right", "1", 100 + 200 - w},
        {"Left", "1", 100},
        {"Justified", "0", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.align) + " clip " + c.clip);
        auto* b = Make<zrTextButton>(std::string(R"(<zrTextButton><Pos x="100" y="100"/><Size x="200" y="30" Clip=")") +
                                     c.clip + R"("/><Text Key="3" Align=")" + c.align + R"("/></zrTextButton>)");
        ASSERT_NE(b, nullptr);
        EXPECT_NEAR(b->TextLeft(), c.left, 1.0f);
        const RectF r = b->GetRect();
        EXPECT_LE(r.left, b->TextLeft()) << "the rectangle holds the line";
        EXPECT_GE(r.right, b->TextLeft() + w);
        EXPECT_GE(r.left, 100.0f) << "inside the box";
        // A line aligned Right already ends at the box's edge, so the line height that the
        // rectangle otherwise adds beside the text must not push it past 300.
        EXPECT_LE(r.right, 300.0f);
    }
    // Centring would give a start left of the box: a text 60 wide would begin at 100 + (30 - 60) /
    // 2 = 85.
    auto* wide = Make<zrTextButton>(R"(<zrTextButton><Pos x="100" y="100"/><Size x="30" y="30" Clip="1"/>
        <Text Key="3" Align="Center"/></zrTextButton>)");
    EXPECT_FLOAT_EQ(wide->TextLeft(), 100.0f) << "a line wider than its box starts at its left";
}

TEST_F(TextTest, ACopyTakesTheTextSettingsAndNotThePlaceOrColours) {
    auto* t = Make<zrTextButton>(R"(<zrTextButton><Pos x="5" y="6"/><Size x="70" y="20" Clip="1"/>
        <Font Name="BoldFont"/><Shader Name="zrSprite_Add.ZRS"/><Color r="1" g="0" b="0"/>
        <Text Key="4" Func="Fn" LineCount="3" Align="Right"/></zrTextButton>)");
    zrTextButton copy(*t);
    EXPECT_EQ(copy.GetTextValue(), u"Credits");
    EXPECT_FLOAT_EQ(copy.boxWidth, 70.0f);
    EXPECT_TRUE(copy.clip);
    EXPECT_EQ(copy.fontName, u"BoldFont");
    EXPECT_EQ(copy.shaderName, u"zrSprite_Add.ZRS");
    EXPECT_EQ(copy.lineCount, 3);
    EXPECT_EQ(copy.textAlign, TextAlign::Right);
    EXPECT_EQ(copy.TextBinding().name, u"Fn");
    // The source stands at x = 5, so 0 shows that the copy begins at the default place.
    EXPECT_FLOAT_EQ(copy.GetPos().x, 0.0f);
    // The source's green is 0, so a value of 1 can only be the default colour.
    EXPECT_FLOAT_EQ(copy.GetColourValue().g, 1.0f);
}

}  // namespace
}  // namespace zr::test
