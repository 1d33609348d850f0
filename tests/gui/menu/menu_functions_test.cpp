// The menu function registry and the engine's own menu functions.
#include <gtest/gtest.h>

#include "gui/widgets/text_button.h"
#include "tests/gui/gui_fixture.h"

namespace zr::test {
namespace {

class MenuFunctionsTest : public MenuFixture {};

// The second add under a taken name returns false and must not replace the first pointer. Lookup
// is by case, so the lower-case spelling finds nothing.
TEST_F(MenuFunctionsTest, NamesMatchExactlyAndTheFirstRegistrationStays) {
    RecordingFunction a, b;
    EXPECT_TRUE(MenuFunctionRegistry::AddNamed(&a, u"zrQLSProfileName"));
    EXPECT_FALSE(MenuFunctionRegistry::AddNamed(&b, u"zrQLSProfileName"));
    EXPECT_EQ(MenuFunctionRegistry::Find(u"zrQLSProfileName"), &a);
    EXPECT_EQ(MenuFunctionRegistry::Find(u"zrqlsprofilename"), nullptr);
    EXPECT_NE(MenuFunctionRegistry::Find(u"zrPushLinkFunc"), nullptr) << "the engine's functions are there";
    EXPECT_NE(MenuFunctionRegistry::Find(u"zrDeactivateFunc"), nullptr);
    // The recorders are locals of this test, so the entry is removed before they are destroyed.
    MenuFunctionRegistry::RemoveKey(MenuFunctionRegistry::KeyOf(u"zrQLSProfileName"));
    EXPECT_EQ(MenuFunctionRegistry::Find(u"zrQLSProfileName"), nullptr);
}

// Components are filled from the left, and those the text does not give keep the caller's value:
// "0.5,0.25" over the start colour gives 0.5, 0.25, 0.3, 0.4.
TEST_F(MenuFunctionsTest, ParseColourReadsTheComponentsGiven) {
    struct Case {
        const char16_t* text;
        ColorF expected;
    } cases[] = {
        {u"0.5,0.25", {0.5f, 0.25f, 0.3f, 0.4f}},
        {u"1, 0, 0.5, 1", {1.0f, 0.0f, 0.5f, 1.0f}},
        {u"", {0.0f, 0.2f, 0.3f, 0.4f}},
        {u"0.9", {0.9f, 0.2f, 0.3f, 0.4f}},
    };
    for (const Case& c : cases) {
        // Four different start values show which channels were left alone, and a new colour for
        // each case keeps one result from leaking into the next.
        ColorF colour{0.1f, 0.2f, 0.3f, 0.4f};
        ParseColour(c.text, &colour);
        EXPECT_FLOAT_EQ(colour.r, c.expected.r) << ToUtf8(c.text);
        EXPECT_FLOAT_EQ(colour.g, c.expected.g) << ToUtf8(c.text);
        EXPECT_FLOAT_EQ(colour.b, c.expected.b) << ToUtf8(c.text);
        EXPECT_FLOAT_EQ(colour.a, c.expected.a) << ToUtf8(c.text);
    }
}

TEST_F(MenuFunctionsTest, TextKeyShowsTheLanguageTextAndLetsTextFuncDecorateIt) {
    // The first button has no TextKey and is expected to show this text, so a missing key counts
    // as 0.
    engine.texts[0] = u"Key zero";
    RecordingFunction decorate;
    decorate.text = u"Decorated";
    MenuFunctionRegistry::AddNamed(&decorate, u"Decorate");
    Page("Texts.zrMenu", R"(<Page>
        <zrTextButton><Text Func="zrTextKey"/></zrTextButton>
        <zrTextButton><Text Func="zrTextKey" TextKey="3"/></zrTextButton>
        <zrTextButton><Text Func="zrTextKey" TextKey="3" TextFunc="Decorate"/></zrTextButton>
        <zrTextButton><Text Func="zrTextKey" TextKey="3" TextFunc="NotThere"/></zrTextButton>
      </Page>)");
    std::vector<zrGameMenuItem*> items;
    LoadMenuItems(items, u"Texts.zrMenu", true, TextNode());
    ASSERT_EQ(items.size(), 4u);
    // Key 3 reads "Options". The third button shows that TextFunc has the last word over the
    // language text, and the fourth that an unregistered TextFunc leaves that text unchanged.
    const char16_t* expected[] = {u"Key zero", u"Options", u"Decorated", u"Options"};
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(static_cast<zrTextButton*>(items[i])->QueryText(), expected[i]) << i;
}

TEST_F(MenuFunctionsTest, LinksPreloadTheirPageUnlessPreCacheIsZero) {
    Page("Target.zrMenu", "<zrDialog/>");
    Page("Other.zrMenu", "<zrDialog/>");
    Page("Links.zrMenu", R"(<Page>
        <zrTextButton><Clicked Link="Target.zrMenu" Func="zrPushLinkFunc"/></zrTextButton>
        <zrTextButton><Clicked Link="Other.zrMenu" PreCache="0" Func="zrPushLinkFunc"/></zrTextButton>
      </Page>)");
    std::vector<zrGameMenuItem*> items;
    LoadMenuItems(items, u"Links.zrMenu", true, TextNode());
    // Nothing has been clicked yet, so loading the links page alone must have cached the target.
    EXPECT_TRUE(IsMenuPageCached(u"Target.zrMenu"));
    EXPECT_FALSE(IsMenuPageCached(u"Other.zrMenu"));
    // The list starts with the clicked button, so the page that the link pushes is expected at
    // index 1.
    OpenItemList list{items[1]};
    MenuItemListPayload click;
    click.list = &list;
    SendMenuMessage(items[1], msg::zrMenuClicked, click);
    EXPECT_TRUE(IsMenuPageCached(u"Other.zrMenu")) << "the first click loads it";
    ASSERT_EQ(list.size(), 2u);
    // A cached load hands back the same item each time, so equal pointers show that the click
    // pushed the cached page and not a second instance.
    EXPECT_EQ(list[1], LoadMenu(u"Other.zrMenu", true));
}

TEST_F(MenuFunctionsTest, WebLinksOpenOnlyWebAddressesAsOneArgument) {
    std::vector<std::vector<std::string>> launched;
    // Stands in for the real launcher, so no browser starts and the exact argument list can be
    // checked.
    SetWebLinkLauncher([&launched](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return true;
    });
    // The scheme is matched without regard to case, and a query with "&" is accepted. Other
    // schemes, a space inside the address, a leading dash, a scheme with nothing after it and an
    // empty string are refused.
    struct Case {
        const char16_t* url;
        bool opened;
    } cases[] = {
        {u"https://example.org/news?a=1&b=2", true},
        {u"HTTP://example.org/", true},
        {u"file:///etc/passwd", false},
        {u"javascript:alert(1)", false},
        {u"https://example.org/ ; rm -rf ~", false},
        {u"-https://example.org", false},
        {u"https://", false},
        {u"", false},
    };
    LogCapture log;
    for (const Case& c : cases) {
        launched.clear();
        EXPECT_EQ(OpenWebLink(c.url), c.opened) << ToUtf8(c.url);
        if (c.opened) {
            ASSERT_EQ(launched.size(), 1u);
            // The whole address must stay one element after the program name, so "?a=1&b=2" is
            // neither split nor altered.
            EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", ToUtf8(c.url)}));
        } else {
            EXPECT_TRUE(launched.empty()) << ToUtf8(c.url);
        }
    }
    // The capture spans all the cases, so this shows that at least one refusal was logged, not
    // that each was.
    EXPECT_TRUE(log.Contains("is not a web address"));

    // zrWebLink: the URL argument, else the configured address, else a log line.
    Page("Web.zrMenu", R"(<Page>
        <zrTextButton><Clicked URL="https://example.org/a" Func="zrWebLink"/></zrTextButton>
        <zrTextButton><Clicked Func="zrWebLink" URL="https://example.org/late"/></zrTextButton>
      </Page>)");
    std::vector<zrGameMenuItem*> items;
    LoadMenuItems(items, u"Web.zrMenu", true, TextNode());
    auto click = [&](zrGameMenuItem* item) {
        OpenItemList list;
        MenuItemListPayload p;
        p.list = &list;
        SendMenuMessage(item, msg::zrMenuClicked, p);
    };
    // The cases above used the same vector, so it is emptied before the clicks are counted.
    launched.clear();
    click(items[0]);
    click(items[1]);
    ASSERT_EQ(launched.size(), 1u) << "an URL written after Func does not reach the function";
    EXPECT_EQ(launched[0][1], "https://example.org/a");
    launched.clear();
    ConfigStore().Set(kDefaultWebAddressKey, u"https://example.org/home");
    // This is the button that opened nothing before; its own URL still does not count, so the
    // configured address is used.
    click(items[1]);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0][1], "https://example.org/home");
    ConfigStore().Remove(kDefaultWebAddressKey);
    // The launcher lambda refers to the local vector, so it has to be dropped before the test
    // returns.
    SetWebLinkLauncher(nullptr);
}

TEST_F(MenuFunctionsTest, ActivateAndDeactivateFunctionsActOnTheClickedItem) {
    Page("Act.zrMenu", R"(<Page>
        <zrTextButton><Clicked Func="zrActivateFunc"/></zrTextButton>
        <zrTextButton><Clicked Func="zrDeactivateFunc"/></zrTextButton>
      </Page>)");
    std::vector<zrGameMenuItem*> items;
    LoadMenuItems(items, u"Act.zrMenu", true, TextNode());
    OpenItemList list;
    MenuItemListPayload p;
    p.list = &list;
    SendMenuMessage(items[0], msg::zrMenuClicked, p);
    EXPECT_TRUE(items[0]->IsActive());
    // The item is made active first, since otherwise the check after the click would pass even if
    // the function did nothing.
    items[1]->Activate(&list);
    SendMenuMessage(items[1], msg::zrMenuClicked, p);
    EXPECT_FALSE(items[1]->IsActive());
}

TEST_F(MenuFunctionsTest, TheLoadScriptClickGoesToTheHookWithItsArguments) {
    WString file;
    // The handler writes into a local by reference, which is why it is reset at the end of the
    // test.
    SetLoadScriptHandler([&file](const TextNode& args, OpenItemList*) { file = args.Find(u"FileName").GetText(); });
    // FileName stands before Func because a click function receives only the attributes written
    // ahead of its name.
    Page("Race.zrMenu", R"(<zrTextButton><Clicked FileName="Quick.cfg" Func="zrLoadScriptFunc"/></zrTextButton>)");
    zrGameMenuItem* item = LoadMenu(u"Race.zrMenu", false);
    OpenItemList list;
    MenuItemListPayload p;
    p.list = &list;
    SendMenuMessage(item, msg::zrMenuClicked, p);
    EXPECT_EQ(file, u"Quick.cfg");
    SetLoadScriptHandler(nullptr);
}

TEST_F(MenuFunctionsTest, TextHelpersShowTheirVariable) {
    WString name = u"Player";
    int32_t money = 250;
    // The helpers are built from addresses, so both variables must outlive them.
    zrTextHelper byText(&name), byNumber(&money);
    MenuTextPayload p;
    SendMenuMessage(&byText, msg::zrMenuText, p);
    EXPECT_EQ(p.text, u"Player");
    // The payload is reused with "Player" still in it, so the second helper has to overwrite the
    // text with the number in decimal.
    SendMenuMessage(&byNumber, msg::zrMenuText, p);
    EXPECT_EQ(p.text, u"250");
}

}  // namespace
}  // namespace zr::test
