// A scrolling list whose rows are ordinary widgets held in an embedded panel, which clips, scrolls
// and frames them. The items function (the "Items" element's Func) refills the rows every frame;
// the panel's main function (the list element's "Ref" Func) names the row to select first and is
// told of every new selection. The scroll bar is on exactly while the rows are taller than the
// panel.
//
// The list protocol (also used by zrListBox):
//   zrMenuItemUpdateItems      to the items function, with the live row vector: add rows (the
//                              panel owns them), remove them (through ReleaseMenuItem) or change
//                              them; a row sends its clicks to the list after receiving
//                              zrAddMenuFunc("Clicked", the list)
//   zrMenuItemInitSelection    to the main function: the IntName of the row to select
//   zrMenuItemSelectionChanged to the main function: the list and its new row
// A selection whose row left the rows is dropped.
#pragma once

#include "gui/widgets/panel.h"

namespace zr {

class zrMultiList : public zrGameMenuItem {
    ZR_ENTITY_CLASS(zrMultiList, zrGameMenuItem)
public:
    zrMultiList();
    ~zrMultiList() override;

    void Init() override;
    void Update(void* payload, int32_t size) override;
    bool ReadElement(MenuParseContext& context, const char* name, const char** attributes) override;
    virtual void Input(void* payload, int32_t size);
    virtual void Render(void* payload, int32_t size);
    virtual void OnRowClicked(void* payload, int32_t size);
    void GetChildren(std::vector<zrGameMenuItem*>& out, bool ownedOnly) const override;

    // Scroll bar on (page = panel height, range = rows' height) while the rows are taller than the
    // panel, else off. The position is kept.
    void UpdateScrollRange();
    void ClearSelection() { selected_ = nullptr; }
    // Deletes every row and clears the selection.
    void DeleteRows();

    zrGameMenuItem* GetSelected() const { return selected_; }
    zrPanel& Panel() { return panel_; }
    MenuItemVector& Rows() { return panel_.Items(); }
    MenuFunctionBinding& ItemsBinding() { return items_; }

private:
    void RefillRows();
    void DropLostSelection();

    MenuFunctionBinding items_;
    zrGameMenuItem* selected_ = nullptr;
    zrPanel panel_;
};

}  // namespace zr
