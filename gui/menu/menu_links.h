// Page switches: opening a page on top of a screen's open-item list.
//
// Link arguments (an argument map, usually the attributes of a page element):
//   Link       the page to open
//   FadeStart  fade a new dialog starts from when it is not active (1.0)
//   FadeEnd    passed on to the dialogs (1.0)
//   FadeSpeed  fade rate of the new dialogs (1.0)
//   NoCache    not 0: the page is read anew instead of from the page cache (0)
// The whole map is also the variable map of the page load.
#pragma once

#include "core/base/text_tree.h"
#include "gui/menu/menu_messages.h"

namespace zr {

// Loads the page of "Link", offers its root items the switch, deactivates the open entries when
// one of them takes over the screen, and pushes the new items (the last one on top).
void SwitchToMenuLink(const TextNode& arguments, OpenItemList* list);
// The same by file name, with the cache on and all fades 1.
void SwitchToMenu(WStringView file, OpenItemList* list);
// Removes the first entry of the list that is the item's receiver; false when absent.
bool RemoveOpenItem(OpenItemList* list, zrGameMenuItem* item);
// The position in the list of the page of the file (its first root item as the page cache holds
// it); -1 when that page is not open (or was opened with NoCache). Loads nothing.
int FindOpenMenuPage(const OpenItemList& list, WStringView file);

}  // namespace zr
