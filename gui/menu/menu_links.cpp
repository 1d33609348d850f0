/*
 * Opens menu pages by loading their root items and putting them on top of a screen's open-item
 * list. Both public switches gather items through LoadMenuItems and end in Switch, which removes,
 * offers, deactivates and pushes in that order. The list holds plain pointers, and removing an
 * entry does not delete the item.
 */
#include "gui/menu/menu_links.h"

#include <vector>

#include "gui/menu/menu_item.h"
#include "gui/menu/menu_pages.h"

namespace zr {

namespace {

void Switch(const std::vector<zrGameMenuItem*>& items, OpenItemList* list, float fadeStart, float fadeEnd,
            float fadeSpeed) {
    if (!list || items.empty()) return;
    // Items already open are taken out first, so they move to the top instead of appearing twice
    // and are not deactivated below. With [A, B] open and a page of B and C, the list becomes [A],
    // then [A, B, C].
    for (zrGameMenuItem* item : items) RemoveOpenItem(list, item);
    MenuSwitchPayload p;
    p.list = list;
    p.fadeStart = fadeStart;
    p.fadeEnd = fadeEnd;
    p.fadeSpeed = fadeSpeed;
    // All new items share one payload, so a single one raising accepted is enough.
    for (zrGameMenuItem* item : items) SendMenuMessage(item, msg::zrMenuSwitchMessage, p);
    if (p.accepted != 0 && !list->empty()) {
        for (size_t i = 0; i < list->size(); ++i) {
            MenuItemListPayload d;
            d.list = list;
            d.item = nullptr;
            Entity* entry = (*list)[i];
            // An entry that is no widget still gets the message, with a null item.
            if (auto* item = dynamic_cast<zrGameMenuItem*>(entry)) d.item = item;
            SendMenuMessage(entry, msg::zrMenuDeactivate, d);
        }
    }
    for (zrGameMenuItem* item : items) list->push_back(item);
}

}  // namespace

void SwitchToMenuLink(const TextNode& arguments, OpenItemList* list) {
    const float fadeStart = arguments.Find(u"FadeStart").GetFloat(1.0f);
    const float fadeEnd = arguments.Find(u"FadeEnd").GetFloat(1.0f);
    const float fadeSpeed = arguments.Find(u"FadeSpeed").GetFloat(1.0f);
    const int32_t noCache = arguments.Find(u"NoCache").GetInt(0);
    const WString link = arguments.Find(u"Link").GetText();
    if (link.empty()) return;
    std::vector<zrGameMenuItem*> items;
    LoadMenuItems(items, link, noCache == 0, arguments);
    Switch(items, list, fadeStart, fadeEnd, fadeSpeed);
}

void SwitchToMenu(WStringView file, OpenItemList* list) {
    std::vector<zrGameMenuItem*> items;
    LoadMenuItems(items, file, true, TextNode());
    Switch(items, list, 1.0f, 1.0f, 1.0f);
}

int FindOpenMenuPage(const OpenItemList& list, WStringView file) {
    // The cache test comes first, because LoadMenuItems would otherwise read the page.
    if (file.empty() || !IsMenuPageCached(file)) return -1;
    std::vector<zrGameMenuItem*> items;
    LoadMenuItems(items, file, true, TextNode());
    if (items.empty()) return -1;
    // Searches from the top down; the test precedes the decrement, so an empty list ends at once.
    for (size_t i = list.size(); i-- > 0;)
        if (list[i] == static_cast<Entity*>(items.front())) return static_cast<int>(i);
    return -1;
}

bool RemoveOpenItem(OpenItemList* list, zrGameMenuItem* item) {
    if (!list || !item) return false;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i] == static_cast<Entity*>(item)) {
            list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    return false;
}

}  // namespace zr
