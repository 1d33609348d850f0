// Rows of list widgets built from a small template page (the front-end's list builders).
#pragma once

#include "core/base/strings.h"
#include "gui/menu/menu_messages.h"

namespace zr {

// Loads the template page without cache; its first root item becomes a row with the IntName and
// text (the text of a text button, else of its first child that shows text), moved down by
// pitch x (rows already in the list), wired to send its clicks to the list, and appended. Null when
// the template gives no item.
zrGameMenuItem* AppendTemplateRow(MenuUpdateItemsPayload& rows, WStringView templatePage, WStringView intName,
                                  WStringView text, float pitch);
// Drops rows from the end until at most count remain.
void TrimRows(MenuUpdateItemsPayload& rows, size_t count);
// Sets the text shown by a row: its own when it is a text button, else its first child's.
void SetRowText(zrGameMenuItem* row, WStringView text);
// The text a row shows (as SetRowText finds it).
WString RowText(zrGameMenuItem* row);
// The height of a row (its Size y when it is a button), else the fallback.
float RowHeight(zrGameMenuItem* row, float fallback);

}  // namespace zr
