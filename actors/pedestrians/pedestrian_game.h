// What a pedestrian needs of the game it walks in. The game keeps the sounds' cooldown (one per
// game) and hands out the rest (PedestrianGameOf, game/game_mlp.h); tests build one by hand.
//
// Threads: a game's pedestrians and its cooldown belong to the thread that steps that game.
#pragma once

#include <cstdint>

namespace zr {

class WorldGame;
class zrViewRay;

// The cooldown of the pedestrians' sounds in one game (seconds; below 0: a sound may play) and the
// id of the pedestrian that lowers it each step.
struct PedestrianSoundClock {
    float cooldown = 0.0f;
    int32_t leader = 0;
};

// What a pedestrian needs of its game.
struct PedestrianGame {
    WorldGame* world = nullptr;
    zrViewRay* viewRay = nullptr;  // the game's own; null: targets count as seen
    PedestrianSoundClock* sounds = nullptr;
};

}  // namespace zr
