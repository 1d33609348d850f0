/*
 * Builds the rows of a list from a template page and reads or writes the text they show.
 * FitTemplateRows trims the surplus first, then grows the list through AppendTemplateRow, which
 * loads a row, sets its text and place, and wires its clicks to the list. The rows vector of the
 * payload is the shared state: its size gives both the count and the place of the next row.
 */
#include "frontend/options/menu_rows.h"

#include <set>
#include <vector>

#include "core/base/log.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_pages.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/text_button.h"

namespace zr {

namespace {

// The row itself wins over its children, and the first child that is a text button wins over later
// ones. Null means no text is shown: SetRowText then does nothing and RowText answers empty.
zrTextButton* TextOf(zrGameMenuItem* row) {
    if (!row) return nullptr;
    if (auto* b = dynamic_cast<zrTextButton*>(row)) return b;
    std::vector<zrGameMenuItem*> children;
    row->GetChildren(children, false);
    for (zrGameMenuItem* c : children)
        if (auto* b = dynamic_cast<zrTextButton*>(c)) return b;
    return nullptr;
}

}  // namespace

void SetRowText(zrGameMenuItem* row, WStringView text) {
    if (zrTextButton* b = TextOf(row)) b->SetText(text);
}

WString RowText(zrGameMenuItem* row) {
    zrTextButton* b = TextOf(row);
    return b ? b->GetTextValue() : WString();
}

float RowHeight(zrGameMenuItem* row, float fallback) {
    auto* b = dynamic_cast<zrButton*>(row);
    if (!b) return fallback;
    const RectF r = b->GetRect();
    const float h = r.bottom - r.top;
    // A rectangle without a positive height gives the fallback, so FitTemplateRows does not stack
    // its rows on one place.
    return h > 0.0f ? h : fallback;
}

zrGameMenuItem* AppendTemplateRow(MenuUpdateItemsPayload& rows, WStringView templatePage, WStringView intName,
                                  WStringView text, float pitch) {
    if (!rows.rows) return nullptr;
    zrGameMenuItem* row = LoadMenu(templatePage, false);
    if (!row) return nullptr;
    row->SetIntName(intName);
    SetRowText(row, text);
    // The size is read before the push below, so the first row stays at the template's place and,
    // with pitch 20, the third moves down by 40.
    if (auto* b = dynamic_cast<zrButton*>(row))
        b->SetPos(Vector2(b->GetPos().x, b->GetPos().y + pitch * static_cast<float>(rows.rows->size())));
    MenuAddFuncPayload add;
    add.event = u"Clicked";
    add.function = rows.owner;
    SendMenuMessage(row, msg::zrAddMenuFunc, add);
    rows.rows->push_back(row);
    return row;
}

size_t FitTemplateRows(MenuUpdateItemsPayload& rows, WStringView templatePage, size_t count, float pitch) {
    if (!rows.rows) return 0;
    TrimRows(rows, count);
    size_t added = 0;
    while (rows.rows->size() < count) {
        const size_t index = rows.rows->size();
        // Pitch 0 leaves the row at the template's place, because the real step may be the row's
        // own height, known only once it is loaded. With pitch -1 and a height of 24, index 2
        // moves down by 48.
        zrGameMenuItem* row = AppendTemplateRow(rows, templatePage, WString(), WString(), 0.0f);
        if (!row) {
            // The set outlives the call, so a list that is refilled again and again reports a bad
            // page once.
            static std::set<WString> reported;
            if (reported.insert(WString(templatePage)).second)
                LogMessage("The row page %s gives no row; its list does not grow", templatePage);
            break;
        }
        if (auto* b = dynamic_cast<zrButton*>(row)) {
            const float step = pitch < 0.0f ? RowHeight(row, 20.0f) : pitch;
            b->SetPos(Vector2(b->GetPos().x, b->GetPos().y + step * static_cast<float>(index)));
        }
        ++added;
    }
    return added;
}

void ScrollRowsToEnd(const MenuUpdateItemsPayload& rows) {
    if (auto* list = dynamic_cast<zrMultiList*>(rows.owner)) {
        list->UpdateScrollRange();
        list->Panel().ScrollBar().SetPosition(1.0f);
    }
}

zrGameMenuItem* RowChild(zrGameMenuItem* row, size_t index) {
    std::vector<zrGameMenuItem*> children;
    if (row) row->GetChildren(children, false);
    return index < children.size() ? children[index] : nullptr;
}

void SetRowChildTexts(zrGameMenuItem* row, std::initializer_list<WStringView> texts) {
    std::vector<zrGameMenuItem*> children;
    if (row) row->GetChildren(children, false);
    size_t i = 0;
    for (WStringView text : texts) {
        if (i < children.size()) SetRowText(children[i], text);
        ++i;
    }
}

void TrimRows(MenuUpdateItemsPayload& rows, size_t count) {
    if (!rows.rows) return;
    while (rows.rows->size() > count) {
        zrGameMenuItem* last = rows.rows->back();
        // The pointer leaves the list before the release, so the list does not hold a released
        // row.
        rows.rows->pop_back();
        ReleaseMenuItem(last);
    }
}

}  // namespace zr
