// The drivers a Rush start gives the created cars: a race driver for a local computer car, a ghost
// driver for a local human slot with a ghost recording, the human driver for the local player, and
// a remote driver for a car another machine drives. The program sets this maker at start-up
// (SetUpRaceNodes), so a race's cars get drivers as their participants say.
#pragma once

#include "game/rush/rush_rules.h"

namespace zr {

class FollowCamera;
class GameMLP;
class WorldGame;
class zrCar;
class zrDriver;

// Makes, links and registers the driver of the car for the role (null: the car or the game is
// missing, or a race driver without a race network).
zrDriver* MakeRushDriver(GameMLP* game, zrCar* car, RushDriverRole role);

// The follow camera of a game: its entity camera, reached through the game at each call (null
// without a game).
FollowCamera* GameFollowCamera(WorldGame* game);

}  // namespace zr
