// What the program tests look up in the running game: the local player's car, the first entity of
// a type in the current game and a named item of the HUD's pages.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "game/game_context.h"
#include "game/hud/hud.h"
#include "game/game_mlp.h"
#include "game/session_launcher.h"
#include "gui/menu/game_menu.h"
#include "gui/widgets/button.h"
#include "tests/gui/gui_fixture.h"
#include "vehicles/car/car.h"

namespace zr::test {

// The car of the current game's local player (null outside a game or before it has one).
inline zrCar* LocalCar() {
    zrGameContext* root = CurrentGameRoot();
    GameMLP* game = root ? root->GetGameProcess() : nullptr;
    if (!game || !game->GetRegistry() || root->localPlayerCarId == 0) return nullptr;
    return dynamic_cast<zrCar*>(game->GetRegistry()->FindById(static_cast<uint32_t>(root->localPlayerCarId)));
}

template <class T>
T* FirstInGame() {
    GameMLP* game = GameMLP::Current();
    if (!game || !game->GetRegistry()) return nullptr;
    for (auto& kv : game->GetRegistry()->Entities())
        if (auto* t = dynamic_cast<T*>(kv.second)) return t;
    return nullptr;
}

// The pages the current HUD shows over the game, oldest first (none without a HUD).
inline std::vector<GameMenu*> HudPages() {
    std::vector<GameMenu*> pages;
    if (zrHUD* hud = zrHUD::Current())
        for (const auto& page : hud->Menus())
            pages.push_back(page.get());
    return pages;
}

// The current HUD's named item on its page whose file ends so (null: none), e.g. the finish page's
// place or Continue.
inline zrButton* HudButton(const char16_t* pageSuffix, WStringView name) {
    zrHUD* hud = zrHUD::Current();
    if (!hud) return nullptr;
    const WString suffix = pageSuffix;
    for (const auto& page : hud->Menus()) {
        const WString& file = page->GetFile();
        if (file.size() < suffix.size() || !WideEqualsNoCase(file.substr(file.size() - suffix.size()), suffix)) continue;
        std::vector<zrGameMenuItem*> items;
        CollectItems(page->GetRootItem(), &items);
        for (zrGameMenuItem* item : items)
            if (item->GetIntName() == name)
                if (auto* b = dynamic_cast<zrButton*>(item)) return b;
    }
    return nullptr;
}

}  // namespace zr::test
