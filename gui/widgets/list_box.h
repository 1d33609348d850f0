// A drop-down list: a closed box (the head panel) showing the text of the selected row and, when
// clicked, the rows (the drop-down panel) opened on top of the menu. It follows the list protocol
// of zrMultiList; the selection is not stored but asked of the main function whenever needed.
// Opening pushes the list box onto the screen's open-item list; while it is the top entry it
// takes input and draws the page beneath before its rows.
//
// Elements: the panel's elements go to the head first (rows nested in the list box become the
// drop-down's rows); "Items_<element>" configures the drop-down; TextOffset (x, y) places the
// text in the head; Items (Func, arguments) names the items function.
// The wheel over the closed box picks the next row when turned toward the user.
#pragma once

#include "core/math/vector.h"
#include "gui/widgets/panel.h"

namespace zr {

class zrListBox : public zrGameMenuItem {
    ZR_ENTITY_CLASS(zrListBox, zrGameMenuItem)
public:
    zrListBox();
    ~zrListBox() override;

    void Init() override;
    void Update(void* payload, int32_t size) override;
    bool ReadElement(MenuParseContext& context, const char* name, const char** attributes) override;
    virtual void Input(void* payload, int32_t size);
    virtual void Render(void* payload, int32_t size);
    virtual void OnRowClicked(void* payload, int32_t size);
    void GetChildren(std::vector<zrGameMenuItem*>& out, bool ownedOnly) const override;

    // The drop-down row whose IntName the main function names; null when none.
    zrGameMenuItem* GetSelected();
    // Tells the main function the current row again (null included).
    void NotifySelectionChanged();
    // Whether the drop-down is open in the list (the list box is its last entry).
    static bool IsOpenIn(const OpenItemList* list, const zrListBox* box);

    zrPanel& Head() { return head_; }
    zrPanel& DropDown() { return dropDown_; }
    MenuItemVector& Rows() { return dropDown_.Items(); }
    WString fontName = u"DefaultMenu";
    ColorF textColour{1, 1, 1, 1};
    Vector2 textOffset;
    Vector2 dropDownOffset;
    MenuFunctionBinding& ItemsBinding() { return items_; }

private:
    void RefillRows();
    void Select(zrGameMenuItem* row, OpenItemList* list);

    zrPanel head_;
    zrPanel dropDown_;
    MenuFunctionBinding items_;
    bool forwarding_ = false;
};

}  // namespace zr
