// The menu editor driven through the game's registry: the tag list of the edited page, selecting
// a widget by its tags, the preview drawn in render pass 30 only, and rebinding a click function
// from the property page.
#include <gtest/gtest.h>

#include <cmath>

#include "core/objects/registry.h"
#include "gui/editor/menu_editor.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_pages.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/text_button.h"
#include "tests/gui/gui_fixture.h"

namespace zr::test {
namespace {

// Drives the menu editor by broadcasting input, update and render messages through a registry,
// then checks what its lists, its preview picture and the edited widgets hold. Tests that start an
// editor run a frame before they look at rows or pixels; the last test needs no editor and works
// on a loaded widget alone. A click goes from the simulated pointer through three frames to the
// selection, and the selection decides the marked preview and the property page. The selection and
// the chosen binding indices are reached through free functions, so they are shared state and not
// part of one editor.
struct RenderPayload {
    void* camera = nullptr;
    int32_t pass = 0;
    int32_t mask = 0;
};

class MenuEditorTest : public MenuGlFixture {
protected:
    // Runs one game step in a fixed order, input first, then update, then render, so a click is
    // handled before the picture of the same frame is drawn. The payloads are locals and end with
    // the call. With the default pass the frame also renews the preview; pass 4 sends the mask 1
    // << 4 = 16.
    void Frame(int32_t pass = kMenuEditorPass, float dt = 0.05f) {
        engine.Step(dt);
        registry.Broadcast(IdentifierHash("zrUserInput"), nullptr, 0, 0);
        registry.Broadcast(IdentifierHash("zrUpdate"), &dt, static_cast<int32_t>(sizeof dt), 0);
        RenderPayload r;
        r.pass = pass;
        r.mask = 1 << pass;
        registry.Broadcast(IdentifierHash("zrRender"), &r, static_cast<int32_t>(sizeof r), 0);
    }
    // Moving, pressing and releasing each get a frame of their own, so the widgets see the pointer
    // over them before the button goes down and see both changes of the button.
    void ClickAt(int x, int y) {
        engine.input.SetCursorPosition(x, y);
        Frame();
        engine.input.Press(255);
        Frame();
        engine.input.Release(255);
        Frame();
    }
    // The editor page's lists in page order.
    std::vector<zrMultiList*> Lists(zrGameMenuItem* root) {
        // The search goes level by level: children join the back of the queue, so a list near the
        // root comes before a deeper one. Lists inside other lists are found too, because the
        // children of a match are also queued.
        std::vector<zrMultiList*> found;
        std::vector<zrGameMenuItem*> pending{root};
        while (!pending.empty()) {
            zrGameMenuItem* w = pending.front();
            pending.erase(pending.begin());
            if (auto* l = dynamic_cast<zrMultiList*>(w)) found.push_back(l);
            std::vector<zrGameMenuItem*> children;
            w->GetChildren(children, false);
            pending.insert(pending.end(), children.begin(), children.end());
        }
        return found;
    }
    // A row without a text button at the index gives "(none)", so a wrong row shows up as a failed
    // comparison and not as a null access.
    static WString RowText(zrGameMenuItem* row, size_t index = 0) {
        std::vector<zrGameMenuItem*> children;
        row->GetChildren(children, false);
        auto* t = index < children.size() ? dynamic_cast<zrTextButton*>(children[index]) : nullptr;
        return t ? t->GetTextValue() : u"(none)";
    }
    // The answer comes back inside the payload: whoever handles the message writes the colour into
    // c, which is read once the send returns.
    static ColorF ColourOf(zrGameMenuItem* row) {
        MenuColorPayload c;
        c.item = row;
        SendMenuMessage(row, msg::zrMenuColor, c);
        return c.colour;
    }
    std::vector<uint32_t> Preview(zrMenuEditor* editor) {
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(device_->ReadRenderTarget(editor->GetPreview(), pixels));
        // A failed read only records an expectation, so the size is forced to 480000 pixels to
        // keep the lookups of PreviewAt within the vector.
        pixels.resize(800 * 600);
        return pixels;
    }
    // The top byte is dropped and the rest compares as 0xRRGGBB. The point must lie within 800 by
    // 600; (500, 300) is element 240500.
    static uint32_t PreviewAt(const std::vector<uint32_t>& p, int x, int y) { return p[y * 800 + x] & 0xFFFFFF; }

    // As a member of the derived fixture, the registry is destroyed before the members of
    // MenuGlFixture.
    CountingEntityRegistry registry;
};

TEST_F(MenuEditorTest, TagsSelectWidgetsThePreviewMarksThemAndTheClickCanBeRebound) {
    zrMenuEditor* editor = RunMenuEditorCommand(registry);
    ASSERT_NE(editor, nullptr);
    engine.input.SetCursorBounds(1250, 600);  // the pointer covers the editor's window
    EXPECT_EQ(CurrentMenuEditor(), editor);
    // The back buffer grows to the whole editor window while the preview stays 800 wide, which is
    // why the clicks on the editor's own lists below use x = 900.
    EXPECT_EQ(device_->GetBackBufferWidth(), 1250);
    ASSERT_NE(editor->GetPreview(), nullptr);
    EXPECT_EQ(editor->GetPreview()->GetImageWidth(), 800.0f);
    Frame();

    // The tag list of the race page: eleven rows 18 apart (its lists hold no rows: the career's
    // functions are not registered here).
    std::vector<zrMultiList*> lists = Lists(editor->GetEditorPage()->GetRootItem());
    ASSERT_GE(lists.size(), 2u);
    zrMultiList* tags = lists[0];
    ASSERT_EQ(tags->Rows().size(), 11u);
    // A widget with children takes two rows, an opening and a closing tag, and one without takes a
    // single row: nine widgets, two of them with children, make eleven rows. Each level indents by
    // two spaces.
    const WString expected[] = {u"<zrDialog>",         u"  <zrTextButton>",   u"  <zrMultiList>",
                                u"  <zrPanel>",        u"    <zrMultiList>",  u"  </zrPanel>",
                                u"  <zrTextButton>",   u"  <zrTextButton>",   u"  <zrTextButton>",
                                u"  <zrTextButton>",   u"</zrDialog>"};
    const float top = static_cast<zrButton*>(tags->Rows()[0])->GetPos().y;
    for (size_t k = 0; k < 11; ++k) {
        EXPECT_EQ(RowText(tags->Rows()[k]), expected[k]) << k;
        EXPECT_FLOAT_EQ(static_cast<zrButton*>(tags->Rows()[k])->GetPos().y, top + 18.0f * static_cast<float>(k));
    }
    zrGameMenuItem* panel = tags->Rows()[3]->GetEditorReference();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetTypeName(), u"zrPanel");
    EXPECT_EQ(tags->Rows()[5]->GetEditorReference(), panel);

    // Before any selection the preview shows the panel's own fill.
    const std::vector<uint32_t> plain = Preview(editor);
    EXPECT_EQ(PreviewAt(plain, 500, 300), 0x2a3a6au);

    // A click on the panel's closing tag (the list's content starts at (812, 12)) selects it.
    ClickAt(900, 12 + 5 * 18 + 9);
    EXPECT_EQ(MenuEditorSelection(), panel);
    for (size_t k : {size_t{3}, size_t{5}}) {
        const ColorF c = ColourOf(tags->Rows()[k]);
        EXPECT_FLOAT_EQ(c.g, 0.6f) << "both tags in the SelectedColor colour";
    }
    EXPECT_FLOAT_EQ(ColourOf(tags->Rows()[0]).g, 0.5f);

    // Other passes leave the preview alone; pass 30 marks the panel.
    SetMenuEditorSelection(nullptr);
    // Draws the preview again without a mark. Otherwise the picture left by the click could still
    // show the marked panel, and the check after pass 4 would prove nothing.
    Frame();
    SetMenuEditorSelection(panel);
    Frame(4);
    EXPECT_EQ(PreviewAt(Preview(editor), 500, 300), 0x2a3a6au) << "no pass 30, no new preview";
    Frame();
    const std::vector<uint32_t> marked = Preview(editor);
    const uint32_t m = PreviewAt(marked, 500, 300);
    // The mark is blended half and half over the fill 0x2a3a6a: red (255 + 42) / 2 = 148, green 58
    // / 2 = 29. The tolerance of 3 leaves room for rounding in the blend.
    EXPECT_NEAR(static_cast<int>(m >> 16), (255 + 0x2a) / 2, 3);
    EXPECT_NEAR(static_cast<int>((m >> 8) & 0xFF), 0x3a / 2, 3);
    EXPECT_EQ(PreviewAt(marked, 70, 70), 0x1c2c58u) << "the dialog around the panel is not marked";

    // The Back button, chosen by its tag, shows its property page.
    ClickAt(900, 12 + 8 * 18 + 9);
    auto* button = dynamic_cast<zrButton*>(MenuEditorSelection());
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->ClickedBindings().size(), 1u);
    EXPECT_EQ(button->ClickedBindings()[0].name, u"zrPopLinkFunc");
    Frame();
    // The lists are gathered again because the first collection was made before any selection and
    // holds none of the property page's lists.
    lists = Lists(editor->GetEditorPage()->GetRootItem());
    zrMultiList *active = nullptr, *functions = nullptr;
    for (zrMultiList* l : lists) {
        // The function name alone does not identify a list, so the Type argument has to match as
        // well; it is compared without regard to case.
        const TextNode& a = l->ItemsBinding().arguments;
        if (WideEqualsNoCase(a.Find(u"Type").GetText(), u"zrMenuClicked")) {
            if (l->ItemsBinding().name == u"zrMenuEditorActiveFunc") active = l;
            if (l->ItemsBinding().name == u"zrMenuEditorFunc") functions = l;
        }
    }
    ASSERT_NE(active, nullptr);
    ASSERT_NE(functions, nullptr);
    ASSERT_EQ(active->Rows().size(), 1u);
    EXPECT_EQ(RowText(active->Rows()[0], 0), u"zrPopLinkFunc");
    // While no click binding is chosen, choosing a function changes nothing.
    auto choose = [&](zrMultiList* list, const WString& name) {
        for (zrGameMenuItem* row : list->Rows())
            if (row->GetIntName() == name) {
                OpenItemList open;
                MenuItemListPayload c;
                c.list = &open;
                SendMenuMessage(row, msg::zrMenuClicked, c);
                return true;
            }
        return false;
    };
    ASSERT_TRUE(choose(functions, u"zrWebLink"));
    EXPECT_EQ(button->ClickedBindings()[0].name, u"zrPopLinkFunc");
    // The binding row on screen: the property page starts at (810, 300), its binding list at (4, 26).
    ClickAt(900, 300 + 26 + 9);
    // The map holds, for each message name, the position of the chosen binding; 0 is the button's
    // only one. This choice is what lets the same function click take effect below.
    EXPECT_EQ(BindingIndexMap()[u"zrMenuClicked"], 0);
    ASSERT_TRUE(choose(functions, u"zrWebLink"));
    EXPECT_EQ(button->ClickedBindings()[0].name, u"zrWebLink") << "rebound on the loaded widget";
    // The row text is read only after another frame. The list pointer itself is kept, so the
    // property page has to keep its list widget when a binding changes.
    Frame();
    EXPECT_EQ(RowText(active->Rows()[0], 0), u"zrWebLink");
    EXPECT_GT(functions->Rows().size(), 4u) << "every registered function that takes clicks";
    EXPECT_FLOAT_EQ(ColourOf(active->Rows()[0]).g, 0.6f) << "the chosen binding's colour";
}

// A list's items function that replaces its row with a new one whenever the generation changes
// (as the career's race panel does when the race changes).
class ReplacingRows : public Entity {
    ZR_ENTITY_ROOT_CLASS(ReplacingRows)
public:
    ReplacingRows() { ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, OnUpdateItems); }
    void OnUpdateItems(void* payload, int32_t size) {
        auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
        // Nothing is done while the current generation is shown, but an emptied list is filled
        // again even then.
        if (!p || !p->rows || (shown == generation && !p->rows->empty())) return;
        shown = generation;
        while (!p->rows->empty()) {
            zrGameMenuItem* old = p->rows->back();
            // The pointer leaves the list before the row is released, so the list does not hold a
            // released row at any moment.
            p->rows->pop_back();
            ReleaseMenuItem(old);
        }
        if (zrGameMenuItem* row = LoadMenu(u"Row.zrMenu", false)) p->rows->push_back(row);
    }
    // shown starts unequal to generation, so the first call fills the list.
    int generation = 0, shown = -1;
};

TEST_F(MenuEditorTest, RowsTheEditedPageReplacesLeaveNoDanglingSelectionOrTags) {
    ReplacingRows maker;
    MenuFunctionRegistry::AddNamed(&maker, u"TestRows");
    // The pages are written before the editor starts, since it loads the edited page from them.
    Page("Race.zrMenu", R"(<zrDialog><zrMultiList><Items Func="TestRows"/></zrMultiList></zrDialog>)");
    Page("Row.zrMenu", R"(<zrTextButton><Text Key="1"/></zrTextButton>)");
    zrMenuEditor* editor = RunMenuEditorCommand(registry);
    ASSERT_NE(editor, nullptr);
    Frame();
    std::vector<zrMultiList*> edited = Lists(editor->GetEditedPage()->GetRootItem());
    ASSERT_EQ(edited.size(), 1u);
    ASSERT_EQ(edited[0]->Rows().size(), 1u);
    zrGameMenuItem* first = edited[0]->Rows()[0];
    zrMultiList* tags = Lists(editor->GetEditorPage()->GetRootItem())[0];
    // Dialog, list and row button give 2 + 2 + 1 = 5 tags. Unlike the empty lists of the first
    // test, this list has a row and so gets a closing tag.
    ASSERT_EQ(tags->Rows().size(), 5u);
    EXPECT_EQ(RowText(tags->Rows()[2]), u"    <zrTextButton>");
    EXPECT_EQ(tags->Rows()[2]->GetEditorReference(), first);
    // The row is selected and its property page shown; then the page (shared with the game, which
    // steps it) replaces the row.
    SetMenuEditorSelection(first);
    Frame();
    maker.generation = 1;
    // The page is updated directly and not through Frame, so the checks that follow see the state
    // before the editor has had a frame of its own to rebuild its tags.
    editor->GetEditedPage()->Update(0.05f, 0);
    ASSERT_EQ(edited[0]->Rows().size(), 1u);
    zrGameMenuItem* second = edited[0]->Rows()[0];
    EXPECT_EQ(MenuEditorSelection(), nullptr) << "the selected row is gone";
    for (zrGameMenuItem* tag : tags->Rows())
        EXPECT_NE(tag->GetEditorReference(), first);
    // The next frames (AddressSanitizer reports any use of the old row) show the new row's tags.
    Frame();
    Frame();
    ASSERT_EQ(tags->Rows().size(), 5u);
    EXPECT_EQ(tags->Rows()[2]->GetEditorReference(), second);
    // The registry was given the address of maker, a local, so the entry has to go before the test
    // returns.
    MenuFunctionRegistry::RemoveKey(MenuFunctionRegistry::KeyOf(u"TestRows"));
}

TEST_F(MenuEditorTest, ASecondEditorReplacesTheFirstOnFreshPages) {
    zrMenuEditor* first = RunMenuEditorCommand(registry);
    Frame();
    zrGameMenuItem* oldRoot = first->GetEditedPage()->GetRootItem();
    SetMenuEditorSelection(oldRoot);
    // Starting the second editor destroys the first, so the pointer first must not be used from
    // here on.
    zrMenuEditor* second = RunMenuEditorCommand(registry);
    EXPECT_EQ(CurrentMenuEditor(), second);
    EXPECT_EQ(registry.Count(), 1u) << "the first editor was destroyed";
    EXPECT_NE(second->GetEditedPage()->GetRootItem(), oldRoot) << "the caches were emptied";
    EXPECT_EQ(MenuEditorSelection(), oldRoot) << "the selection stays until a tag is clicked";
    // No check follows; the new editor has to get through a frame while the selection still comes
    // from the first editor's page.
    Frame();
}

TEST_F(MenuEditorTest, FunctionAndBindingListsFollowTheSelectedWidget) {
    Page("Bound.zrMenu", R"(<zrTextButton><Activate Func="zrDialogFunc"/><Clicked Func="zrWebLink"/>
        <Clicked Func="zrPopLinkFunc"/><Text Func="zrTextKey"/></zrTextButton>)");
    zrGameMenuItem* w = LoadMenu(u"Bound.zrMenu", false);
    SetMenuEditorSelection(w);
    // The map outlives a test, and an index left for zrMenuClicked would spoil the check that no
    // binding is chosen yet.
    BindingIndexMap().clear();
    // Activate and Text give their name without a chosen index. Clicked can have several bindings
    // and needs one.
    EXPECT_EQ(EditedBindingName(u"zrMenuActivate", false), u"zrDialogFunc");
    EXPECT_EQ(EditedBindingName(u"zrMenuText", false), u"zrTextKey");
    EXPECT_EQ(EditedBindingName(u"zrMenuImage", false), u"") << "not an image button";
    EXPECT_EQ(EditedBindingName(u"zrMenuClicked", false), u"") << "no binding chosen yet";
    BindingIndexMap()[u"zrMenuClicked"] = 1;
    EXPECT_EQ(EditedBindingName(u"zrMenuClicked", false), u"zrPopLinkFunc");
    BindingIndexMap()[u"zrMenuClicked"] = 0;
    // With true the call writes the given name into the chosen binding, here zrWebLink at index 0,
    // and returns the new name. The message name is matched without regard to case.
    EXPECT_EQ(EditedBindingName(u"ZRMENUCLICKED", true, u"zrActivateFunc"), u"zrActivateFunc");
    EXPECT_EQ(static_cast<zrButton*>(w)->ClickedBindings()[0].name, u"zrActivateFunc");
    // The button has two click bindings, so index 7 is out of range and gives an empty name.
    BindingIndexMap()[u"zrMenuClicked"] = 7;
    EXPECT_EQ(EditedBindingName(u"zrMenuClicked", false), u"");
    SetMenuEditorSelection(nullptr);
    EXPECT_EQ(EditedBindingName(u"zrMenuActivate", false), u"");
}

}  // namespace
}  // namespace zr::test
