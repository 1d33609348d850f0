/*
 * Keeps a panel of rows in step with an items function and remembers which row is selected. Input
 * and render messages pass straight to the embedded panel. Each update refills the rows, drops a
 * selection that left them and then sets the scroll range. A row's click comes back as a message
 * that changes the selection and reports it through the panel's main binding.
 */
#include "gui/widgets/multi_list.h"

#include "gui/menu/menu_pages.h"

namespace zr {

zrMultiList::zrMultiList() {
    ZR_HANDLE_MESSAGE(msg::zrGameMenuInput, Input);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuRender, Render);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnRowClicked);
}

zrMultiList::~zrMultiList() = default;

void zrMultiList::GetChildren(std::vector<zrGameMenuItem*>& out, bool ownedOnly) const {
    panel_.GetChildren(out, ownedOnly);
}

void zrMultiList::RefillRows() {
    MenuUpdateItemsPayload p;
    p.owner = this;
    p.rows = &panel_.Items();
    items_.Send(msg::zrMenuItemUpdateItems, p);
    // The items function may just have released the selected row, so this check has to follow each
    // refill, before anything uses selected_.
    DropLostSelection();
}

void zrMultiList::DropLostSelection() {
    if (selected_ && IndexOfMenuItem(panel_.Items(), selected_) < 0) selected_ = nullptr;
}

void zrMultiList::Init() {
    panel_.Init();
    RefillRows();
    MenuInitSelectionPayload q;
    q.owner = this;
    panel_.MainBinding().Send(msg::zrMenuItemInitSelection, q);
    // Only the first row whose IntName matches, ignoring case, is selected and announced. Without
    // a match the selection stays null and no change message is sent.
    selected_ = nullptr;
    for (zrGameMenuItem* row : panel_.Items())
        if (row && WideEqualsNoCase(row->GetIntName(), q.intName)) {
            selected_ = row;
            MenuSelectionPayload s;
            s.owner = this;
            s.selected = row;
            panel_.MainBinding().Send(msg::zrMenuItemSelectionChanged, s);
            break;
        }
}

void zrMultiList::Update(void* payload, int32_t size) {
    if (!PayloadAs<MenuUpdatePayload>(payload, size)) return;
    zrGameMenuItem::Update(payload, size);
    panel_.HandleMessage(msg::zrGameMenuUpdate, payload, size, 0);
    // The panel updated its rows above, so a row added by this refill gets its first update next
    // frame. The scroll range comes last because it measures the new rows.
    RefillRows();
    UpdateScrollRange();
}

bool zrMultiList::ReadElement(MenuParseContext& context, const char* name, const char** attributes) {
    if (panel_.ReadElement(context, name, attributes)) return true;
    if (ElementIs(name, "Items")) {
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            if (a.Is("Func"))
                items_.name = a.Text();
            else
                items_.arguments.Set(WidenString(a.name), a.Text());
        });
        return true;
    }
    return zrGameMenuItem::ReadElement(context, name, attributes);
}

void zrMultiList::Input(void* payload, int32_t size) {
    panel_.HandleMessage(msg::zrGameMenuInput, payload, size, 0);
}

void zrMultiList::Render(void* payload, int32_t size) {
    panel_.HandleMessage(msg::zrGameMenuRender, payload, size, 0);
}

void zrMultiList::OnRowClicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (!p) return;
    selected_ = p->item;
    MenuSelectionPayload s;
    s.list = p->list;
    s.owner = this;
    s.selected = p->item;
    panel_.MainBinding().Send(msg::zrMenuItemSelectionChanged, s);
    // The main function has been told by now, while the list was still open. Popping only when
    // this is the top entry leaves other open items alone.
    if (p->list && !p->list->empty() && p->list->back() == static_cast<Entity*>(this)) p->list->pop_back();
}

void zrMultiList::UpdateScrollRange() {
    zrScrollBar& bar = panel_.ScrollBar();
    if (panel_.Items().empty()) {
        panel_.SetHasScrollBar(false);
        return;
    }
    const RectF rows = panel_.ChildrenBounds();
    const RectF box = panel_.GetRect();
    const float rowsHeight = rows.bottom - rows.top, boxHeight = box.bottom - box.top;
    // Rows 300 tall in a box of 100 give page 100 and range 300; rows of exactly 100 need no bar.
    if (rowsHeight > boxHeight) {
        bar.page.y = boxHeight;
        bar.range.y = rowsHeight;
        panel_.SetHasScrollBar(true);
    } else {
        panel_.SetHasScrollBar(false);
    }
}

void zrMultiList::DeleteRows() {
    MenuItemVector rows;
    // Emptying the panel first means it holds no pointer to a row while the rows are being
    // released.
    rows.swap(panel_.Items());
    for (zrGameMenuItem* row : rows) ReleaseMenuItem(row);
    selected_ = nullptr;
}

}  // namespace zr
