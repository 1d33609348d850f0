/*
 * Runs a menu editor inside the live game: a page of controls is updated and drawn each frame, and
 * the page being edited is drawn into a texture which the controls page shows. Both sides meet in
 * one file-wide state: the current editor, the selected widget and, per event type, the index of
 * the chosen binding. The menu functions here answer messages from the controls page: the tag list
 * writes the selection, the property panel and binding lists read it, and choosing a function
 * writes its name into the selected widget's binding. They never call each other, so a new
 * selection shows when a list is next asked for its items.
 */
#include "gui/editor/menu_editor.h"

#include <algorithm>

#include "core/base/log.h"
#include "core/engine/process/engine_access.h"
#include "core/window/window.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/image_button.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/offset.h"
#include "gui/widgets/panel.h"
#include "gui/widgets/text_button.h"

namespace zr {

namespace {

// Built on the first call, so the id does not depend on the order in which statics of different
// source files are initialised. The two getters below work the same way.
const TypeId& UserInputMessage() {
    static TypeId id{"zrUserInput"};
    return id;
}
const TypeId& UpdateMessage() {
    static TypeId id{"zrUpdate"};
    return id;
}
const TypeId& RenderMessage() {
    static TypeId id{"zrRender"};
    return id;
}

// The start of the render message's payload: the camera, then the pass.
struct RenderPayloadHead {
    // Not read here, but it must stay first so that pass is read at the right offset.
    void* camera;
    int32_t pass;
};

// Used both as the editor page's virtual resolution and as the back buffer size given to Reset, so
// the two agree.
constexpr int32_t kEditorWidth = 1250;
constexpr int32_t kEditorHeight = 600;
// The size of the preview texture and also the back buffer size reported while the edited page
// draws; the two uses must match.
constexpr int32_t kPreviewWidth = 800;
constexpr int32_t kPreviewHeight = 600;

// One instance serves the whole process and outlives any single editor.
struct EditorState {
    // Not owned. The constructor sets it, and the destructor clears it only if it still points to
    // the editor being destroyed.
    zrMenuEditor* editor = nullptr;
    // Cleared when the selected widget goes.
    MenuItemHandle selected;
    // Event type name to the index of the binding chosen in that event's list. A missing entry
    // reads as -1, meaning no choice. The indices only make sense for the selected widget, so the
    // property panel clears them when the selection changes.
    std::map<WString, int32_t, LessNoCase> bindingIndex;
    bool shutdownStepAdded = false;
};

EditorState& State() {
    static EditorState state;
    return state;
}

// The text button that is child number index of a row.
zrTextButton* RowText(zrGameMenuItem* row, size_t index) {
    if (!row) return nullptr;
    std::vector<zrGameMenuItem*> children;
    row->GetChildren(children, false);
    // An index past the last child or a child of another class gives null, and SetRowText then
    // writes nothing, so a row template may have fewer children than the caller fills.
    return index < children.size() ? dynamic_cast<zrTextButton*>(children[index]) : nullptr;
}

void SetRowText(zrGameMenuItem* row, size_t index, WStringView text) {
    if (zrTextButton* t = RowText(row, index)) t->SetText(text);
}

// Removes from the back, so the remaining rows keep their indices and positions. Each pointer
// leaves the list before its row is released. A count at or above the current size changes
// nothing.
void TrimRows(MenuItemVector& rows, size_t count) {
    while (rows.size() > count) {
        zrGameMenuItem* last = rows.back();
        rows.pop_back();
        ReleaseMenuItem(last);
    }
}

// A new row from the template, reporting its clicks to the list; false when the template gives
// none.
bool AppendRow(MenuItemVector& rows, zrGameMenuItem* owner, WStringView templateName, float dx, float dy,
               bool byOwnHeight) {
    zrGameMenuItem* row = LoadMenu(templateName, false);
    if (!row) return false;
    // The size before the push is the new row's index, so the first row stays where the template
    // puts it. With dy 18 the third row has k = 2 and moves down by 36.
    const float k = static_cast<float>(rows.size());
    if (auto* b = dynamic_cast<zrButton*>(row)) {
        float stepY = dy;
        if (byOwnHeight) {
            // The row's own height replaces dy. Heights of earlier rows are not summed, so even
            // spacing relies on equal rows: at a height of 20 the fourth row moves by 3 * 20 = 60.
            const RectF r = row->GetRect();
            stepY = r.bottom - r.top;
        }
        b->SetPos(b->GetPos() + Vector2(k * dx, k * stepY));
    }
    MenuAddFuncPayload a;
    a.event = u"Clicked";
    a.function = owner;
    SendMenuMessage(row, msg::zrAddMenuFunc, a);
    rows.push_back(row);
    return true;
}

// Finds the selected widget's binding for an event name, or null without a selection, for an
// unknown event or for a widget class that lacks the event. The pointer leads into the widget, for
// list events to a vector element, so use it at once and do not keep it.
MenuFunctionBinding* EditedBinding(WStringView type) {
    zrGameMenuItem* w = State().selected.Get();
    if (!w) return nullptr;
    auto indexOf = [&type]() -> int32_t {
        auto it = State().bindingIndex.find(type);
        return it == State().bindingIndex.end() ? -1 : it->second;
    };
    auto* button = dynamic_cast<zrButton*>(w);
    if (WideEqualsNoCase(type, u"zrMenuActivate")) return &w->ActivateBinding();
    if (WideEqualsNoCase(type, u"zrMenuDeactivate")) return &w->DeactivateBinding();
    if (WideEqualsNoCase(type, u"zrMenuEnabled")) {
        const int32_t i = indexOf();
        auto& list = w->EnablingBindings();
        // No choice gives -1 and fails the first test; the second catches an index past the end of
        // the list. With two bindings, 1 gives the second and 2 gives null.
        return i >= 0 && i < static_cast<int32_t>(list.size()) ? &list[static_cast<size_t>(i)] : nullptr;
    }
    if (WideEqualsNoCase(type, u"zrMenuUpdate")) return &w->UpdateBinding();
    if (WideEqualsNoCase(type, u"zrMenuBeginRender")) return &w->RenderSetupBinding();
    if (WideEqualsNoCase(type, u"zrMenuColor")) return button ? &button->ColourBinding() : nullptr;
    if (WideEqualsNoCase(type, u"zrMenuPos")) return button ? &button->PosBinding() : nullptr;
    if (WideEqualsNoCase(type, u"zrMenuClicked")) {
        if (!button) return nullptr;
        const int32_t i = indexOf();
        auto& list = button->ClickedBindings();
        return i >= 0 && i < static_cast<int32_t>(list.size()) ? &list[static_cast<size_t>(i)] : nullptr;
    }
    if (WideEqualsNoCase(type, u"zrMenuText"))
        return w->IsA(zrTextButton::ClassTypeId()) ? &static_cast<zrTextButton*>(w)->TextBinding() : nullptr;
    if (WideEqualsNoCase(type, u"zrMenuImage"))
        return w->IsA(zrImageButton::ClassTypeId()) ? &static_cast<zrImageButton*>(w)->ImageBinding() : nullptr;
    return nullptr;
}

}  // namespace

// ---- shared state ------------------------------------------------------------------------------------

zrMenuEditor* CurrentMenuEditor() {
    return State().editor;
}

zrGameMenuItem* MenuEditorSelection() {
    return State().selected.Get();
}

void SetMenuEditorSelection(zrGameMenuItem* widget) {
    State().selected = widget;
}

std::map<WString, int32_t, LessNoCase>& BindingIndexMap() {
    return State().bindingIndex;
}

WString EditedBindingName(WStringView type, bool set, WStringView value) {
    MenuFunctionBinding* b = EditedBinding(type);
    if (!b) return WString();
    // Only the name changes; the binding's arguments stay as they were. Without a binding the
    // value is dropped and the result is empty.
    if (set) b->name.assign(value.data(), value.size());
    return b->name;
}

// ---- the editor ----------------------------------------------------------------------------------------

zrMenuEditor::zrMenuEditor() {
    ZR_HANDLE_MESSAGE(UserInputMessage(), OnUserInput);
    ZR_HANDLE_MESSAGE(UpdateMessage(), OnUpdate);
    ZR_HANDLE_MESSAGE(RenderMessage(), OnRender);
    // Comes before the editor page is loaded, because that page refers to these functions by name.
    RegisterMenuEditorFunctions();
    editorPage_ = std::make_unique<GameMenu>(u"Editor\\Editor.zrMenu", true);
    editorPage_->SetEnabled(true);
    editorPage_->SetVirtualResolution(kEditorWidth, kEditorHeight);
    State().editor = this;
    LoadEditedMenu(u"Race.zrMenu");
    EngineAccess* engine = CurrentEngine();
    VideoDevice* video = engine ? engine->GetVideoDevice() : nullptr;
    // Without a video device there is no preview texture; OnRender then skips the edited page and
    // still draws the editor page.
    if (video) {
        std::vector<Texture*> targets;
        video->Reset(engine->GetWindow(), kEditorWidth, kEditorHeight, kFormatX8R8G8B8, &targets);
        if (WindowBase* window = engine->GetWindow()) window->CenterOnDesktop(kEditorWidth, kEditorHeight);
        TextureDesc desc;
        // Unlike the back buffer's format this one has an alpha channel, so the zero alpha that
        // OnRender clears to is kept in the texture.
        desc.format = kFormatA8R8G8B8;
        desc.type = kTextureType2D;
        desc.imageWidth = desc.allocWidth = kPreviewWidth;
        desc.imageHeight = desc.allocHeight = kPreviewHeight;
        desc.levels = 1;
        desc.renderTarget = 1;
        preview_.reset(video->CreateTexture(desc));
    }
    // The step is added once, however many editors are made. It captures nothing and reads the
    // state when it runs, so it ends the editor that is current then, not the one whose
    // constructor added it.
    if (!State().shutdownStepAdded) {
        State().shutdownStepAdded = true;
        AddGuiShutdownStep([] {
            if (zrMenuEditor* e = State().editor) e->DestroyEntity();
            State().selected = MenuItemHandle();
            State().bindingIndex.clear();
            // Lets an editor made after this shutdown add the step again.
            State().shutdownStepAdded = false;
        });
    }
}

zrMenuEditor::~zrMenuEditor() {
    // A newer editor may already have put itself here, and clearing without this test would cut it
    // off from its functions.
    if (State().editor == this) State().editor = nullptr;
    editedPage_.reset();
    editorPage_.reset();
    // Released after the pages, since the editor page is handed this texture as a raw pointer
    // through zrMenuEditorRender.
    preview_.reset();
}

void zrMenuEditor::LoadEditedMenu(WStringView file) {
    editedPage_.reset();
    editedPage_ = std::make_unique<GameMenu>(file, false);
    editedPage_->SetEnabled(true);
    // Runs one long step before the tree is built, so that any rows the lists make in it are
    // already in the tree.
    editedPage_->Update(10.0f, 0);
    RebuildTree();
}

void zrMenuEditor::RebuildTree() {
    // Drops every old node first. If the page has no root item the tree stays empty, and OnUpdate
    // tries again at each update.
    root_ = MenuEditorTreeNode();
    root_.widget = editedPage_ ? editedPage_->GetRootItem() : nullptr;
    if (root_.widget.Get()) BuildTree(root_);
}

namespace {

// The children the tag list shows for a widget.
std::vector<zrGameMenuItem*> TreeChildren(zrGameMenuItem* widget) {
    // BuildTree and TreeMatchesPage must both take children from here. If they saw different
    // children, the tree would never match and would be rebuilt at every update. A widget of any
    // other class counts as a leaf.
    std::vector<zrGameMenuItem*> children;
    if (auto* panel = dynamic_cast<zrPanel*>(widget))
        children = panel->Items();
    else if (auto* offset = dynamic_cast<zrOffset*>(widget))
        children = offset->Children();
    else if (auto* list = dynamic_cast<zrMultiList*>(widget))
        children = list->Rows();
    // With nulls removed, a node whose handle was cleared can never compare equal to a child of
    // the page.
    children.erase(std::remove(children.begin(), children.end(), nullptr), children.end());
    return children;
}

}  // namespace

// The caller sets node.widget; this fills in the label and the children, depth first.
void zrMenuEditor::BuildTree(MenuEditorTreeNode& node) {
    zrGameMenuItem* widget = node.widget.Get();
    if (!widget) return;
    node.label = widget->GetTypeName();
    for (zrGameMenuItem* child : TreeChildren(widget)) {
        node.children.emplace_back();
        node.children.back().widget = child;
        // The reference to the new child stays valid during the recursion, which only grows that
        // child's own vector; node.children grows again after it returns.
        BuildTree(node.children.back());
    }
}

bool zrMenuEditor::TreeMatchesPage(const MenuEditorTreeNode& node) {
    zrGameMenuItem* widget = node.widget.Get();
    if (!widget) return false;
    const std::vector<zrGameMenuItem*> children = TreeChildren(widget);
    // Equal counts make the index below valid in both lists. The comparison is by widget identity
    // and order, so labels play no part.
    if (children.size() != node.children.size()) return false;
    for (size_t i = 0; i < children.size(); ++i)
        if (node.children[i].widget.Get() != children[i] || !TreeMatchesPage(node.children[i])) return false;
    return true;
}

void zrMenuEditor::OnUserInput(void*, int32_t) {
    // Only the editor page takes input; the edited page is passed none.
    if (editorPage_) editorPage_->Input();
}

void zrMenuEditor::OnUpdate(void* payload, int32_t size) {
    // A missing or short payload gives a step of zero, so the editor page is still updated.
    const float dt = payload && size >= static_cast<int32_t>(sizeof(float)) ? *static_cast<float*>(payload) : 0.0f;
    // The edited page's lists may have replaced their rows (the game shares the page): the tags
    // follow the page as it is now.
    if (editedPage_ && (!root_.widget.Get() || !TreeMatchesPage(root_))) RebuildTree();
    // Comes after the tree check, so a tag list message sent during this update sees the current
    // widgets.
    if (editorPage_) editorPage_->Update(dt, 0);
}

void zrMenuEditor::OnRender(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(RenderPayloadHead))) return;
    // The message is handled for one pass only, so the other passes do not draw the editor again.
    if (static_cast<RenderPayloadHead*>(payload)->pass != kMenuEditorPass) return;
    VideoDevice* video = MenuVideo();
    if (video && preview_ && editedPage_) {
        const int32_t w = video->GetBackBufferWidth(), h = video->GetBackBufferHeight();
        // While the edited page draws, the device reports the preview's size. The saved size must
        // be put back before the editor page draws, or that page would see 800 by 600 as well.
        video->SetBackBufferSizeFields(kPreviewWidth, kPreviewHeight);
        video->PushRenderTarget(preview_.get());
        video->Clear(kClearTarget, ColorF{0, 0, 0, 0}, 1.0f, 0);
        editedPage_->RenderPlain(State().selected.Get());
        video->PopRenderTarget();
        video->SetBackBufferSizeFields(w, h);
    }
    // Drawn last so that the page shows the preview made in this same pass.
    if (editorPage_) editorPage_->Render(0.0f, 0.0f);
}

zrMenuEditor* RunMenuEditorCommand(EntityRegistry& registry) {
    // Emptied before the new editor loads its pages, so they are not served from the cache.
    ClearMenuCache();
    if (zrMenuEditor* previous = State().editor) {
        // Cleared before the old editor is destroyed, so nothing that runs meanwhile can reach it
        // through the shared state.
        State().editor = nullptr;
        previous->DestroyEntity();
    }
    // The constructor already loads both pages and makes this the current editor, before the
    // registry gives it an id.
    auto* editor = new zrMenuEditor;
    registry.AddToSceneNewId(editor);
    return editor;
}

void RegisterMenuEditorFunctions() {
    auto add = [](const TypeId& type, auto make) {
        // Makes repeated calls harmless: each new editor calls this, but a type name already
        // registered is left alone. The entity comes from a callable so that none is built for
        // nothing.
        if (MenuFunctionRegistry::Find(type.Name())) return;
        Entity* f = make();
        AdoptMenuFunction(f);
        MenuFunctionRegistry::Add(f);
    };
    add(zrMenuEditorTree::ClassTypeId(), [] { return new zrMenuEditorTree; });
    add(zrMenuEditorRender::ClassTypeId(), [] { return new zrMenuEditorRender; });
    add(zrMenuEditorPropertyPanel::ClassTypeId(), [] { return new zrMenuEditorPropertyPanel; });
    add(zrMenuEditorValue::ClassTypeId(), [] { return new zrMenuEditorValue; });
    add(zrMenuEditorFunc::ClassTypeId(), [] { return new zrMenuEditorFunc; });
    add(zrMenuEditorActiveFunc::ClassTypeId(), [] { return new zrMenuEditorActiveFunc; });
}

// ---- the tag list -----------------------------------------------------------------------------------------

zrMenuEditorTree::zrMenuEditorTree() {
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, OnColor);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, OnUpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, OnSelectionChanged);
}

void zrMenuEditorTree::OnColor(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    zrGameMenuItem* selected = State().selected.Get();
    if (!p || !p->item || !selected) return;
    // The opening and closing tag rows of a widget carry the same reference, so both are coloured.
    // The early return without a selection keeps rows with no reference from matching null.
    if (p->item->GetEditorReference() == selected)
        ParseColour(p->args.Find(u"SelectedColor").GetText(), &p->colour);
}

void zrMenuEditorTree::OnUpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    zrMenuEditor* editor = State().editor;
    if (!p || !p->rows || !editor || !editor->GetRoot().widget.Get()) return;
    MenuItemVector& rows = *p->rows;
    const WString templateName =
        p->args.Find(u"Template").GetString(u"Editor\\MenuEditorTree_Element.zrMenu");
    const float dx = p->args.Find(u"OffsetX").GetFloat(0.0f);
    const float dy = p->args.Find(u"OffsetY").GetFloat(18.0f);
    // Index of the last row used. Starting at -1 makes the first ++n give row 0 and n + 1 the
    // number of rows at the end.
    int32_t n = -1;
    // A row at index n, made when missing; null when the template gives none.
    auto ensure = [&](int32_t index) -> zrGameMenuItem* {
        // Existing rows are reused and only missing ones are loaded.
        while (static_cast<int32_t>(rows.size()) <= index)
            if (!AppendRow(rows, p->owner, templateName, dx, dy, false)) return nullptr;
        return rows[static_cast<size_t>(index)];
    };
    // The lambda receives itself as a parameter because it cannot name itself inside its own
    // initialiser.
    auto visit = [&](const MenuEditorTreeNode& node, int32_t depth, auto& self) -> void {
        // Two blanks per level: depth 3 is indented by six.
        const WString indent(static_cast<size_t>(2 * depth), u' ');
        if (zrGameMenuItem* row = ensure(++n)) {
            row->SetEditorReference(node.widget.Get());
            SetRowText(row, 0, FormatString("%s<%s>", indent, node.label));
        }
        // A leaf gets one row, a widget with children also a closing one. A root with two leaves
        // fills rows 0 to 3: opening tag, two leaves, closing tag.
        if (node.children.empty()) return;
        for (const MenuEditorTreeNode& child : node.children) self(child, depth + 1, self);
        if (zrGameMenuItem* row = ensure(++n)) {
            row->SetEditorReference(node.widget.Get());
            SetRowText(row, 0, FormatString("%s</%s>", indent, node.label));
        }
    };
    visit(editor->GetRoot(), 0, visit);
    // Removes rows left over from a larger tree. If the template failed, n + 1 can exceed the
    // number of rows, and nothing is removed.
    TrimRows(rows, static_cast<size_t>(n + 1));
}

void zrMenuEditorTree::OnSelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    // The widget the row stands for becomes the selection, not the row itself.
    if (p && p->selected) State().selected = p->selected->GetEditorReference();
}

// ---- the preview ------------------------------------------------------------------------------------------

zrMenuEditorRender::zrMenuEditorRender() {
    ZR_HANDLE_MESSAGE(msg::zrMenuImage, OnImage);
}

void zrMenuEditorRender::OnImage(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuImagePayload>(payload, size);
    // The texture stays owned by the editor. It is null when the editor was made without a video
    // device.
    if (p && State().editor) p->texture = State().editor->GetPreview();
}

// ---- property pages ---------------------------------------------------------------------------------------

zrMenuEditorPropertyPanel::zrMenuEditorPropertyPanel() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, OnUpdateItems);
}

void zrMenuEditorPropertyPanel::OnUpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    if (!p || !p->rows) return;
    zrGameMenuItem* selected = State().selected.Get();
    // Also true when the selected widget has gone. The stored indices belong to the earlier
    // widget's lists and must not be applied to another.
    if (State().selected != lastWidget_) {
        lastWidget_ = State().selected;
        State().bindingIndex.clear();
    }
    // The last property page stays in place without a selection; its lists then find no binding to
    // change.
    if (!selected) return;
    MenuItemVector& rows = *p->rows;
    const WString type = selected->GetTypeName();
    // The page's int name holds the class it was loaded for. Moving from one zrTextButton to
    // another keeps the page, whose lists read the new widget from the shared state.
    if (!rows.empty() && rows.front() && WideEqualsNoCase(rows.front()->GetIntName(), type)) return;
    TrimRows(rows, 0);
    // The old page is already gone, so a class without a page file leaves the list empty, and the
    // load is tried again on the next message.
    if (zrGameMenuItem* page = LoadMenu(FormatString("Editor\\%s.zrMenu", type), false)) {
        page->SetIntName(type);
        rows.push_back(page);
    }
}

zrMenuEditorValue::zrMenuEditorValue() {
    ZR_HANDLE_MESSAGE(msg::zrTextChanged, OnTextChanged);
}

// ---- function lists ---------------------------------------------------------------------------------------

zrMenuEditorFunc::zrMenuEditorFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, OnColor);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, OnInitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, OnUpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, OnSelectionChanged);
}

void zrMenuEditorFunc::OnUpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    if (!p || !p->rows) return;
    // The Type argument is a message name; its hash is the id that HandlesMessage is asked about.
    const int32_t id = IdentifierHash(ToNarrowString(p->args.Find(u"Type").GetText()));
    std::vector<Entity*> answering;
    for (const auto& entry : MenuFunctionRegistry::Entries())
        if (entry.second && entry.second->HandlesMessage(id)) answering.push_back(entry.second);
    MenuItemVector& rows = *p->rows;
    TrimRows(rows, answering.size());
    const WString templateName = p->args.Find(u"Template").GetText();
    // Stops when the template gives no row, since the size would never grow and the loop would not
    // end.
    while (rows.size() < answering.size())
        if (!AppendRow(rows, p->owner, templateName, 0.0f, 0.0f, true)) break;
    for (size_t k = 0; k < rows.size() && k < answering.size(); ++k) {
        const WString name = answering[k]->GetTypeName();
        // This name is what OnSelectionChanged writes into the binding and what OnInitSelection
        // reports back, so it must be the registered type name.
        rows[k]->SetIntName(name);
        SetRowText(rows[k], 0, name);
    }
}

void zrMenuEditorFunc::OnInitSelection(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInitSelectionPayload>(payload, size);
    if (p) p->intName = EditedBindingName(p->args.Find(u"Type").GetText(), false);
}

void zrMenuEditorFunc::OnSelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    // For zrMenuClicked and zrMenuEnabled this changes nothing until a binding of that event has
    // been picked through zrMenuEditorActiveFunc.
    if (p && p->selected) EditedBindingName(p->args.Find(u"Type").GetText(), true, p->selected->GetIntName());
}

zrMenuEditorActiveFunc::zrMenuEditorActiveFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, OnColor);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, OnInitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, OnUpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, OnSelectionChanged);
}

namespace {

int32_t StoredBindingIndex(WStringView type) {
    auto it = State().bindingIndex.find(type);
    return it == State().bindingIndex.end() ? -1 : it->second;
}

}  // namespace

void zrMenuEditorActiveFunc::OnUpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    if (!p || !p->rows) return;
    const WString type = p->args.Find(u"Type").GetText();
    // Points into the selected widget, and stays null without a selection, for other events, or
    // for zrMenuClicked on a widget that is not a button. All rows are then removed.
    std::vector<MenuFunctionBinding>* list = nullptr;
    if (zrGameMenuItem* w = State().selected.Get()) {
        if (WideEqualsNoCase(type, u"zrMenuClicked")) {
            if (auto* b = dynamic_cast<zrButton*>(w)) list = &b->ClickedBindings();
        } else if (WideEqualsNoCase(type, u"zrMenuEnabled")) {
            list = &w->EnablingBindings();
        }
    }
    const size_t count = list ? list->size() : 0;
    MenuItemVector& rows = *p->rows;
    TrimRows(rows, count);
    if (!list) return;
    const WString templateName = p->args.Find(u"Template").GetText();
    while (rows.size() < count)
        if (!AppendRow(rows, p->owner, templateName, 0.0f, 0.0f, true)) break;
    for (size_t i = 0; i < rows.size() && i < count; ++i) {
        const MenuFunctionBinding& b = (*list)[i];
        // Set on the list row, not on the edited widget: it tells the row's colour function which
        // event's stored index to compare with.
        if (auto* button = dynamic_cast<zrButton*>(rows[i])) button->ColourBinding().arguments.Set(u"Type", type);
        // The index serves as the name because two bindings may call the same function. OnColor
        // and OnSelectionChanged parse it back into a number.
        rows[i]->SetIntName(FormatString("%d", static_cast<int32_t>(i)));
        SetRowText(rows[i], 0, b.name);
        SetRowText(rows[i], 1, b.arguments.ToAttributeString());
    }
}

void zrMenuEditorActiveFunc::OnInitSelection(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInitSelectionPayload>(payload, size);
    // Without a choice this is "-1", which matches no row, as row names start at "0".
    if (p) p->intName = FormatString("%d", StoredBindingIndex(p->args.Find(u"Type").GetText()));
}

void zrMenuEditorActiveFunc::OnColor(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (!p || !p->item) return;
    if (ParseIntAt(p->item->GetIntName()) == StoredBindingIndex(p->args.Find(u"Type").GetText()))
        ParseColour(p->args.Find(u"SelectedColor").GetText(), &p->colour);
}

void zrMenuEditorActiveFunc::OnSelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    // From here on EditedBinding resolves this event to the chosen element, so the function list
    // for the same event shows and changes that binding.
    if (p && p->selected)
        State().bindingIndex[p->args.Find(u"Type").GetText()] = ParseIntAt(p->selected->GetIntName());
}

}  // namespace zr
