// Rows of list widgets built from a small template page (the front-end's list builders).
#pragma once

#include <cstddef>
#include <initializer_list>

#include "core/base/strings.h"
#include "gui/menu/menu_messages.h"

namespace zr {

// Loads the template page without cache; its first root item becomes a row with the IntName and
// text (the text of a text button, else of its first child that shows text), moved down by
// pitch x (rows already in the list), wired to send its clicks to the list, and appended. Null when
// the template gives no item.
zrGameMenuItem* AppendTemplateRow(MenuUpdateItemsPayload& rows, WStringView templatePage, WStringView intName,
                                  WStringView text, float pitch);
// The row builder of every list: keeps exactly count rows. Surplus rows go from the end; missing
// rows come from the template page (AppendTemplateRow, clicks sent to the list), the n-th row placed
// pitch x n below the template's place (pitch below 0: the row's own height). A template that gives
// no row stops the growth (logged once per template page). Returns the number of rows added.
size_t FitTemplateRows(MenuUpdateItemsPayload& rows, WStringView templatePage, size_t count, float pitch);
// The list that owns the rows (a multi-list) measures them again and scrolls to its last rows.
void ScrollRowsToEnd(const MenuUpdateItemsPayload& rows);
// The row's index-th child (in the row's child order); null when it has fewer children.
zrGameMenuItem* RowChild(zrGameMenuItem* row, size_t index);
// Sets the texts of the row's first children in order (a missing child is passed over).
void SetRowChildTexts(zrGameMenuItem* row, std::initializer_list<WStringView> texts);
// Drops rows from the end until at most count remain.
void TrimRows(MenuUpdateItemsPayload& rows, size_t count);
// Sets the text shown by a row: its own when it is a text button, else its first child's.
void SetRowText(zrGameMenuItem* row, WStringView text);
// The text a row shows (as SetRowText finds it).
WString RowText(zrGameMenuItem* row);
// The height of a row (its Size y when it is a button), else the fallback.
float RowHeight(zrGameMenuItem* row, float fallback);

}  // namespace zr
