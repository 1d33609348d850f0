// The in-game menu editor: an entity of the running game that shows its own page
// "Editor\Editor.zrMenu" in a 1250 by 600 window and the edited page "Race.zrMenu" drawn into an
// 800 by 600 preview with the selected widget marked. The editor page lists the edited page's
// widget tree as indented tags; clicking a tag selects its widget, and the property page of the
// widget's class ("Editor\<class>.zrMenu") shows and changes which menu functions its events call.
// It changes the loaded widgets only and writes no file.
//
// The editor page reaches the editor through six menu functions, bound by name:
//   zrMenuEditorTree           the tag list's items, colour (argument SelectedColor) and selection;
//                              rows from "Template" (default "Editor\MenuEditorTree_Element.zrMenu"),
//                              placed OffsetX, OffsetY (0, 18) apart; a row's first child shows
//                              its tag
//   zrMenuEditorRender         the preview image (zrMenuImage)
//   zrMenuEditorPropertyPanel  the items of a list showing the selected widget's property page
//   zrMenuEditorFunc           per event ("Type", a message name): every registered function
//                              that handles it; choosing one binds it to the event
//   zrMenuEditorActiveFunc     per event with several bindings (zrMenuClicked, zrMenuEnabled): the
//                              widget's bindings; choosing one picks the binding the others change
//   zrMenuEditorValue          a text field that shows and edits its own text
//
// The editor takes the game's per-frame messages: zrUserInput steps the editor page's input,
// zrUpdate (first field: the step in seconds) its update, and zrRender of pass 30 draws the
// preview and then the editor page.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/objects/entity.h"
#include "core/objects/registry.h"
#include "gui/menu/menu_item.h"
#include "gui/widgets/text_field.h"

namespace zr {

class GameMenu;
class Texture;
class zrGameMenuItem;

// The render pass of the preview.
constexpr int32_t kMenuEditorPass = 30;

// A widget of the edited page and its children. The page's lists may replace their rows at any
// time: a node holds its widget by a handle that the widget's destruction clears, and the editor
// builds the tree anew when it no longer matches the page.
struct MenuEditorTreeNode {
    WString label;
    MenuItemHandle widget;
    std::vector<MenuEditorTreeNode> children;
};

class zrMenuEditor : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrMenuEditor)
public:
    zrMenuEditor();
    ~zrMenuEditor() override;

    void LoadEditedMenu(WStringView file);
    virtual void OnUserInput(void* payload, int32_t size);
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnRender(void* payload, int32_t size);

    static void BuildTree(MenuEditorTreeNode& node);
    // Whether the tree still shows the widgets of the page (none gone, no child added or replaced).
    static bool TreeMatchesPage(const MenuEditorTreeNode& node);

    GameMenu* GetEditorPage() const { return editorPage_.get(); }
    GameMenu* GetEditedPage() const { return editedPage_.get(); }
    Texture* GetPreview() const { return preview_.get(); }
    const MenuEditorTreeNode& GetRoot() const { return root_; }

private:
    // The tree of the edited page, built anew.
    void RebuildTree();

    std::unique_ptr<GameMenu> editorPage_;
    std::unique_ptr<GameMenu> editedPage_;
    std::unique_ptr<Texture> preview_;
    MenuEditorTreeNode root_;
};

// MENUEDITOR: empties the page caches, ends the previous editor, and adds a new one to the game's
// registry with a fresh id.
zrMenuEditor* RunMenuEditorCommand(EntityRegistry& registry);

// Makes the editor functions that are not registered yet and registers them by type name.
void RegisterMenuEditorFunctions();

// The editor state shared by the editor's functions.
zrMenuEditor* CurrentMenuEditor();
zrGameMenuItem* MenuEditorSelection();
void SetMenuEditorSelection(zrGameMenuItem* widget);
std::map<WString, int32_t, LessNoCase>& BindingIndexMap();

// The function name of the selected widget's binding for an event (empty without a binding);
// with set, the binding's name first becomes value.
WString EditedBindingName(WStringView type, bool set, WStringView value = WStringView());

class zrMenuEditorTree : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrMenuEditorTree)
public:
    zrMenuEditorTree();
    void OnColor(void* payload, int32_t size);
    void OnUpdateItems(void* payload, int32_t size);
    void OnSelectionChanged(void* payload, int32_t size);
};

class zrMenuEditorRender : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrMenuEditorRender)
public:
    zrMenuEditorRender();
    void OnImage(void* payload, int32_t size);
};

class zrMenuEditorPropertyPanel : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrMenuEditorPropertyPanel)
public:
    zrMenuEditorPropertyPanel();
    void OnUpdateItems(void* payload, int32_t size);

private:
    MenuItemHandle lastWidget_;
};

class zrMenuEditorValue : public zrTextField {
    ZR_ENTITY_CLASS(zrMenuEditorValue, zrTextField)
public:
    zrMenuEditorValue();
    void OnTextChanged(void*, int32_t) override {}
};

class zrMenuEditorFunc : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrMenuEditorFunc)
public:
    zrMenuEditorFunc();
    void OnColor(void* payload, int32_t size) {}
    void OnInitSelection(void* payload, int32_t size);
    void OnUpdateItems(void* payload, int32_t size);
    void OnSelectionChanged(void* payload, int32_t size);
};

class zrMenuEditorActiveFunc : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrMenuEditorActiveFunc)
public:
    zrMenuEditorActiveFunc();
    void OnColor(void* payload, int32_t size);
    void OnInitSelection(void* payload, int32_t size);
    void OnUpdateItems(void* payload, int32_t size);
    void OnSelectionChanged(void* payload, int32_t size);
};

}  // namespace zr
