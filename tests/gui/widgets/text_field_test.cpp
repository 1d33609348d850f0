// The text field: focus, typing, the limits, Enter and the caret.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/fonts/font.h"
#include "gui/widgets/text_button.h"
#include "gui/widgets/text_field.h"
#include "tests/gui/widgets/widget_test_util.h"

namespace zr::test {
namespace {

// Counts the texts it is sent on Enter.
class EnterField : public zrTextField {
    ZR_ENTITY_CLASS(EnterField, zrTextField)
public:
    EnterField() { ZR_HANDLE_MESSAGE(msg::zrTextChanged, OnTextChanged); }
    void OnTextChanged(void* p, int32_t s) override {
        if (auto* t = PayloadAs<MenuTextChangedPayload>(p, s)) entered.push_back(t->text);
    }
    std::vector<WString> entered;
};

class TextFieldTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        below = Make(R"(<zrPanel><Size x="100" y="100"/><Activate Func="Other"/></zrPanel>)");
        list = {below};
    }
    void Focus() {
        MenuItemListPayload p;
        p.list = &list;
        SendMenuMessage(&field, msg::zrMenuActivate, p);
    }
    void Type(const char16_t* text) {
        for (const char16_t* c = text; *c; ++c) engine.input.OnChar(*c);
    }
    void Key(int32_t code) {
        engine.input.Press(code);
        InputAt(&field, 50, 50);
        engine.input.Release(code);
        engine.Step();
    }
    WString Shown(Font* font = nullptr) {
        MenuTextPayload t;
        t.font = font;
        SendMenuMessage(&field, msg::zrMenuText, t);
        return t.text;
    }
    EnterField field;
    zrGameMenuItem* below = nullptr;
};

TEST_F(TextFieldTest, FocusPutsTheFieldOnTopAndTypingIntoIt) {
    Focus();
    EXPECT_TRUE(field.IsFocused());
    EXPECT_EQ(list, (OpenItemList{below, &field}));
    Focus();
    EXPECT_EQ(list.size(), 2u) << "once in the list";
    Type(u"abc\bd");
    EXPECT_EQ(field.GetText(), u"abd");
    Key(kKeyLeft);
    Key(kKeyLeft);
    Key(kKeyDelete);
    EXPECT_EQ(field.GetText(), u"ad");
    Key(kKeyRight);
    Key(kKeyRight);
    Key(kKeyDelete);
    EXPECT_EQ(field.GetText(), u"ad") << "Delete at the end does nothing";
    // The page beneath gets the input the field passes on.
    InputAt(&field, 50, 50);
    EXPECT_TRUE(below->IsActive());
    MenuItemListPayload d;
    d.list = &list;
    SendMenuMessage(&field, msg::zrMenuDeactivate, d);
    EXPECT_FALSE(field.IsFocused());
    EXPECT_EQ(list, OpenItemList{below});
    Type(u"x");
    EXPECT_EQ(field.GetText(), u"ad") << "no longer the text target";
}

TEST_F(TextFieldTest, BelowMinCharsNoKeyIsHandledAndNothingPassesOn) {
    field.minChars = 3;
    Focus();
    Type(u"ab");
    Key(kKeyEnter);
    Key(kKeyLeft);
    EXPECT_TRUE(field.entered.empty());
    EXPECT_EQ(field.GetCursor(), 2);
    EXPECT_FALSE(below->IsActive());
    Type(u"c");
    Key(kKeyEnter);
    EXPECT_EQ(field.entered, std::vector<WString>{u"abc"});
    EXPECT_TRUE(below->IsActive());
}

TEST_F(TextFieldTest, EnterKeepsOrEndsTheFocusAsAutoFocusSays) {
    Focus();
    Type(u"one");
    Key(kKeyEnter);
    EXPECT_TRUE(field.IsFocused());
    Key(kKeyPadEnter);
    EXPECT_EQ(field.entered, (std::vector<WString>{u"one", u"one"}));
    field.autoFocus = false;
    Key(kKeyEnter);
    EXPECT_FALSE(field.IsFocused());
    EXPECT_EQ(field.entered.size(), 3u) << "the subclass still gets the text";
    EXPECT_EQ(list, OpenItemList{below});
}

TEST_F(TextFieldTest, TheLimitsCutTheTextFromItsEnd) {
    field.SetText(u"abcdefghij");
    field.maxChars = 4;
    EXPECT_EQ(Shown(), u"abcd");
    EXPECT_EQ(field.GetText(), u"abcd") << "for good";
    field.SetText(u"abcdefghij");
    InputAt(&field, 0, 0);
    EXPECT_EQ(field.GetText(), u"abcd");
    // Too wide for MaxSize in the item's font.
    LoadFonts(nullptr);
    Font* font = GetFont(u"DefaultMenu");
    ASSERT_NE(font, nullptr);
    field.maxChars = 64;
    field.SetText(u"WWWWWWWWWWWWWWWWWWWW");
    field.maxSize = font->GetTextWidth(u"WWWWW") + 0.5f;
    EXPECT_EQ(Shown(font), u"WWWWW");
    // A field narrower than an empty text stops at the empty text.
    field.maxSize = -100.0f;
    EXPECT_EQ(Shown(font), u"");
    ReleaseFonts();
}

TEST_F(TextFieldTest, TheCaretBlinksWithTheSineOfTenTimesTheFocusedTime) {
    field.SetText(u"ab");
    field.SetCursor(1);
    EXPECT_EQ(Shown(), u"ab") << "no caret without focus";
    Focus();
    std::vector<WString> shown;
    for (int i = 0; i < 4; ++i) {
        MenuUpdatePayload u;
        u.list = &list;
        u.frameTime = 0.2f;
        SendMenuMessage(&field, msg::zrGameMenuUpdate, u);
        shown.push_back(Shown());
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        const float t = 2.0f * static_cast<float>(i + 1);
        EXPECT_EQ(shown[i], std::sin(t) > 0 ? u"a_b" : u"a b") << i;
    }
}

TEST_F(TextFieldTest, AClickReadsTheLimitsFromTheClickedItem) {
    MenuFunctionRegistry::AddNamed(&field, u"Field");
    auto* item = Make(R"(<zrPanel><Clicked MinChars="2" MaxChars="8" MaxSize="120" AutoFocus="0" Func="Field"/></zrPanel>)");
    MenuItemListPayload c;
    c.list = &list;
    SendMenuMessage(item, msg::zrMenuClicked, c);
    EXPECT_EQ(field.minChars, 2);
    EXPECT_EQ(field.maxChars, 8);
    EXPECT_FLOAT_EQ(field.maxSize, 120.0f);
    EXPECT_FALSE(field.autoFocus);
    EXPECT_TRUE(field.IsFocused());
    field.EndInput(&list);
    EXPECT_FALSE(field.IsFocused());
    MenuFunctionRegistry::RemoveKey(MenuFunctionRegistry::KeyOf(u"Field"));
}

// A click of the pointer in the item of a field being typed in (or of an empty one) puts the caret
// in the gap between characters nearest the pointer; the click that starts typing in a field with
// text selects it instead, and a click without the pointer (a shortcut key) leaves the caret.
TEST_F(TextFieldTest, AClickOfThePointerPutsTheCaretInTheNearestGap) {
    LoadFonts(nullptr);
    Font* font = GetFont(u"DefaultMenu");
    ASSERT_NE(font, nullptr);
    MenuFunctionRegistry::AddNamed(&field, u"Field");
    auto* item = Make<zrTextButton>(
        R"(<zrTextButton><Pos x="10" y="10"/><Size x="300" y="20"/><Text Func="Field"/><Clicked Func="Field"/></zrTextButton>)");
    ASSERT_NE(item, nullptr);
    auto click = [&](float x) {
        engine.input.Press(kMenuMouseButton);
        InputAt(item, x, 15);
        engine.input.Release(kMenuMouseButton);
        engine.Step(0.0f);
    };
    const float gapAfter2 = 10 + font->GetTextWidth(u"ab");
    const float mark = font->GetTextWidth(u"_");
    struct Case {
        const char* what;
        bool focused;
        float x;
        int32_t caret;
        bool selected;
    };
    const Case cases[] = {
        {"just right of the second character", true, gapAfter2 + 1, 2, false},
        {"just left of the second gap", true, gapAfter2 - 1, 2, false},
        {"at the left edge of the text", true, 11, 0, false},
        // The caret's mark stands at the end while typing: the last gap lies before it.
        {"right of the text and its caret", true, 10 + font->GetTextWidth(u"abcd") + mark + 50, 4, false},
        {"the click that starts typing", false, gapAfter2, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        field.EndInput(&list);
        field.SetText(u"abcd");
        if (c.focused) Focus();
        click(c.x);
        EXPECT_TRUE(field.IsFocused());
        EXPECT_EQ(field.IsSelected(), c.selected);
        Shown(font);
        EXPECT_EQ(field.GetCursor(), c.caret);
    }
    // Typed at the caret the click put.
    field.EndInput(&list);
    field.SetText(u"abcd");
    Focus();
    click(gapAfter2 + 1);
    Type(u"X");
    EXPECT_EQ(field.GetText(), u"abXcd");
    // A click that names no place (a shortcut key) leaves the caret where it was.
    MenuItemListPayload c;
    c.list = &list;
    SendMenuMessage(item, msg::zrMenuClicked, c);
    EXPECT_EQ(field.GetCursor(), 3);
    field.EndInput(&list);
    MenuFunctionRegistry::RemoveKey(MenuFunctionRegistry::KeyOf(u"Field"));
    ReleaseFonts();
}

}  // namespace
}  // namespace zr::test
