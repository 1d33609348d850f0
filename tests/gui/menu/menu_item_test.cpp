// The item base: enabling functions and Not, activation once per change, the order of attributes
// in Activate, Return, unregistered and late-registered functions, and the update function.
#include <gtest/gtest.h>

#include "gui/widgets/text_button.h"
#include "tests/gui/gui_fixture.h"

namespace zr::test {
namespace {

// Gives each test three registered recorders: one that agrees, one that refuses, and one for
// counting calls. They are members and not locals of SetUp because the registry holds their
// addresses, and members live until after TearDown.
class MenuItemTest : public MenuFixture {
protected:
    RecordingFunction yes, no, fn;
    void SetUp() override {
        MenuFixture::SetUp();
        no.enabled = false;
        MenuFunctionRegistry::AddNamed(&yes, u"Yes");
        MenuFunctionRegistry::AddNamed(&no, u"No");
        MenuFunctionRegistry::AddNamed(&fn, u"Fn");
    }
    // Each call overwrites the same page file, so the load must bypass the cache; a cached one
    // could return the item of the previous XML.
    zrGameMenuItem* Load(const std::string& xml) {
        Page("Item.zrMenu", xml);
        return LoadMenu(u"Item.zrMenu", false);
    }
};

TEST_F(MenuItemTest, EnablingFunctionsAreJoinedAndNotInvertsOne) {
    // The strings are pasted between the quotes of Func, so No" Not="1 closes that attribute and
    // adds a second, giving Func="No" Not="1". A function that is not registered counts as
    // agreeing, as the "Missing" rows show.
    struct Case {
        const char* first;
        const char* second;
        bool enabled;
    } cases[] = {
        {"Yes", "", true},          {"No", "", false},
        {"Yes", "No", false},       {"Yes", "No\" Not=\"1", true},
        {"No", "Yes", false},       {"Yes\" Not=\"1", "", false},
        {"Missing", "", true},      {"Missing", "No\" Not=\"1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        std::string xml = std::string("<zrTextButton><Enabled Func=\"") + c.first + "\"/>";
        // An empty second string leaves the element out altogether instead of writing one with an
        // empty Func.
        if (*c.second) xml += std::string("<Enabled Func=\"") + c.second + "\"/>";
        xml += "</zrTextButton>";
        zrGameMenuItem* item = Load(xml);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->QueryEnabled(), c.enabled);
    }
    // The first "no" ends the query: the second function is not asked.
    zrGameMenuItem* item = Load(R"(<zrTextButton><Enabled Func="No"/><Enabled Func="Yes"/></zrTextButton>)");
    // Drops whatever loading recorded, so that the count covers just the query below.
    yes.calls.clear();
    item->QueryEnabled();
    EXPECT_EQ(yes.Count("enabled"), 0);
    // Total="0" is stored.
    EXPECT_FALSE(Load(R"(<zrTextButton><Enabled Total="0"/></zrTextButton>)")->GetTotal());
}

TEST_F(MenuItemTest, ActivationReachesItsFunctionOncePerChange) {
    zrGameMenuItem* item =
        Load(R"(<zrTextButton><Activate Func="Fn"/><Deactivate Func="Fn" Sound="Click.WAV"/></zrTextButton>)");
    OpenItemList list;
    fn.calls.clear();
    item->Activate(&list);
    item->Activate(&list);
    item->Deactivate(&list);
    item->Deactivate(&list);
    // Four calls make only two changes of state, and the repeated ones must not reach the
    // function.
    EXPECT_EQ(fn.Count("activate"), 1);
    EXPECT_EQ(fn.Count("deactivate"), 1);
    EXPECT_FALSE(item->IsActive());
    // The sound is kept although it is written after Func.
    EXPECT_EQ(item->GetDeactivateSound(), u"Click.WAV");
}

TEST_F(MenuItemTest, ActivateAttributesAreTakenInDocumentOrder) {
    // Link, Return and Func each bind a function with the attributes read so far, themselves
    // included, and a later one binds again. In Func="Fn" Link="A.zrMenu" the link therefore wins
    // and holds both keys, while a FadeSpeed after the last binding attribute is lost.
    struct Case {
        const char* attributes;
        const char* function;
        std::vector<const char*> present, absent;
    } cases[] = {
        {R"(Link="A.zrMenu" FadeSpeed="2")", "zrPushLinkFunc", {"Link"}, {"FadeSpeed"}},
        {R"(FadeSpeed="2" Link="A.zrMenu")", "zrPushLinkFunc", {"Link", "FadeSpeed"}, {}},
        {R"(Return="1" Extra="x")", "zrPopLinkFunc", {"Return"}, {"Extra"}},
        {R"(Func="Fn" Link="A.zrMenu")", "zrPushLinkFunc", {"Func", "Link"}, {}},
        {R"(Link="A.zrMenu" Func="Fn")", "Fn", {"Func", "Link"}, {}},
        {R"(Sound="Beep.WAV" Func="Fn" After="1")", "Fn", {"Sound", "Func"}, {"After"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        zrGameMenuItem* item =
            Load(std::string("<zrTextButton><Activate ") + c.attributes + "/></zrTextButton>");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->ActivateBinding().name, WidenString(c.function));
        for (const char* k : c.present) EXPECT_TRUE(item->ActivateBinding().arguments.HasKey(WidenString(k))) << k;
        for (const char* k : c.absent) EXPECT_FALSE(item->ActivateBinding().arguments.HasKey(WidenString(k))) << k;
    }
}

TEST_F(MenuItemTest, ReturnClosesTheTopEntryAsSoonAsTheItemActivates) {
    zrGameMenuItem* below = Load("<zrTextButton/>");
    zrGameMenuItem* item = Load(R"(<zrTextButton><Activate Return="1"/></zrTextButton>)");
    // The item is placed on top by hand, so the list shrinking to the entry below shows that
    // Return removed it during Activate itself.
    OpenItemList list{below, item};
    item->Activate(&list);
    EXPECT_EQ(list, OpenItemList{below});
}

TEST_F(MenuItemTest, AFunctionRegisteredLaterIsFoundOnTheNextSend) {
    zrGameMenuItem* item = Load(R"(<zrTextButton><Activate Func="Later"/></zrTextButton>)");
    OpenItemList list;
    item->Activate(&list);
    // Needed because activating an item that is already active sends nothing, so the second
    // Activate would not look for the function.
    item->Deactivate(&list);
    RecordingFunction later;
    MenuFunctionRegistry::AddNamed(&later, u"Later");
    item->Activate(&list);
    EXPECT_EQ(later.Count("activate"), 1);
    // The recorder is a local, so its entry must go before it does.
    MenuFunctionRegistry::RemoveKey(MenuFunctionRegistry::KeyOf(u"Later"));
}

TEST_F(MenuItemTest, TheUpdateFunctionSeesTheItemAndItsArguments) {
    zrGameMenuItem* item = Load(R"(<zrTextButton><Update Func="Fn" Speed="3"/></zrTextButton>)");
    fn.calls.clear();
    OpenItemList list{item};
    MenuUpdatePayload p;
    p.list = &list;
    p.frameTime = 0.1f;
    SendMenuMessage(item, msg::zrGameMenuUpdate, p);
    ASSERT_EQ(fn.Count("update"), 1);
    EXPECT_EQ(fn.calls.back().item, item);
    // Speed is written after Func and still arrives, unlike the attributes of Activate. A missing
    // key would give the default 0 and fail.
    EXPECT_EQ(fn.calls.back().args.Find(u"Speed").GetInt(0), 3);
    EXPECT_EQ(p.item, nullptr) << "the item fields are cleared afterwards";
}

TEST_F(MenuItemTest, InitTellsTheActivationAndDeactivationFunctions) {
    fn.calls.clear();
    zrGameMenuItem* item =
        Load(R"(<zrTextButton><Activate Func="Fn" A="1"/><Deactivate Func="Fn" B="2"/></zrTextButton>)");
    // Both elements name the same function, so it is told once for each, during loading and before
    // any activation. The check is fatal because the lines below index into the calls.
    ASSERT_EQ(fn.Count("init"), 2);
    EXPECT_EQ(fn.calls[0].item, item);
    EXPECT_TRUE(fn.calls[0].args.HasKey(u"Func"));
    EXPECT_FALSE(fn.calls[0].args.HasKey(u"A")) << "written after Func";
}

}  // namespace
}  // namespace zr::test
