// Driving the running program's menu pages as a player would: the start script that opens the main
// page, the named items of the active pages, clicks through an item's own bindings, and a text of
// what the screen shows (for failure messages).
#pragma once

#include <string>
#include <vector>

#include "core/base/strings.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_item.h"
#include "gui/widgets/button.h"
#include "gui/widgets/multi_list.h"
#include "tests/gui/gui_fixture.h"

namespace zr::test {

inline constexpr char kMainPageScript[] =
    "VAR VideoMode 800x600@32\r\n"
    "LANGUAGE English\r\n"
    "BLOCK\r\n"
    "CREATEMENU Main.zrMenu\r\n"
    "MENUENABLED 1\r\n";

// The item of the current menu's active pages with this IntName, or null (a page another one took
// the screen from stays open, inactive).
inline zrGameMenuItem* FindItem(WStringView intName) {
    GameMenu* menu = GetCurrentMenu();
    if (!menu) return nullptr;
    for (Entity* e : menu->GetOpenItems()) {
        auto* page = dynamic_cast<zrGameMenuItem*>(e);
        if (!page || !page->IsActive()) continue;
        std::vector<zrGameMenuItem*> items;
        CollectItems(page, &items);
        for (zrGameMenuItem* item : items)
            if (item->GetIntName() == intName) return item;
    }
    return nullptr;
}

// Clicks the item as the pointer would: its click bindings with the menu's open list.
inline bool ClickItem(WStringView intName) {
    auto* button = dynamic_cast<zrButton*>(FindItem(intName));
    GameMenu* menu = GetCurrentMenu();
    if (!button || !menu) return false;
    MenuItemListPayload p;
    p.list = &menu->GetOpenItems();
    SendMenuMessage(button, msg::zrMenuClicked, p);
    return true;
}

// The list of the active pages filled by the function.
inline zrMultiList* FindList(WStringView function) {
    GameMenu* menu = GetCurrentMenu();
    if (!menu) return nullptr;
    for (Entity* e : menu->GetOpenItems()) {
        auto* page = dynamic_cast<zrGameMenuItem*>(e);
        if (!page || !page->IsActive()) continue;
        std::vector<zrGameMenuItem*> items;
        CollectItems(page, &items);
        for (zrGameMenuItem* item : items)
            if (auto* list = dynamic_cast<zrMultiList*>(item); list && list->ItemsBinding().name == function) return list;
    }
    return nullptr;
}

// Clicks the row of a room in the page's room list of the online race kinds.
inline bool ClickRoomRow(WStringView roomId) {
    zrMultiList* list = nullptr;
    for (const char16_t* kind : {u"zrSPFreeRide", u"zrSPGhostRide", u"zrMPTraining", u"zrMPRacing"})
        if (!list) list = FindList(kind);
    GameMenu* menu = GetCurrentMenu();
    if (!list || !menu) return false;
    for (zrGameMenuItem* row : list->Rows())
        if (row->GetIntName() == roomId)
            if (auto* b = dynamic_cast<zrButton*>(row)) {
                MenuItemListPayload p;
                p.list = &menu->GetOpenItems();
                SendMenuMessage(b, msg::zrMenuClicked, p);
                return true;
            }
    return false;
}

// Each open page's named items, "-" before an inactive page.
inline std::string OpenPagesText() {
    std::string out;
    if (GameMenu* menu = GetCurrentMenu())
        for (Entity* e : menu->GetOpenItems()) {
            auto* page = dynamic_cast<zrGameMenuItem*>(e);
            if (!page) continue;
            out += page->IsActive() ? "[" : "-[";
            std::vector<zrGameMenuItem*> items;
            CollectItems(page, &items);
            for (zrGameMenuItem* i : items)
                if (!i->GetIntName().empty()) out += ToUtf8(i->GetIntName()) + " ";
            out += "] ";
        }
    return out;
}

}  // namespace zr::test
