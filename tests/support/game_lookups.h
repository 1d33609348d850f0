// What the program tests look up in the running game: the local player's car and the first entity
// of a type in the current game.
#pragma once

#include <cstdint>

#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/session_launcher.h"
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

}  // namespace zr::test
