#include "app/world_hooks.h"

#include "actors/drivers/driver_services.h"
#include "game/driver_presentation.h"
#include "game/game_startup.h"
#include "world/objects/destructibles.h"
#include "world/render/tram.h"
#include "world/world_loader.h"

namespace zr {

void InstallWorldHooks() {
    // The world's objects start the game's explosion entities.
    SetExplosionSpawner(&SpawnGameExplosion);
    SetRaceQueries(GameRaceQueries());
    // Every world, with video or without (a server's too), runs the trams of its TRAM markers.
    SetTramTrainMaker(&MakeTramTrain);
    SetDriverPresentation(RunningGameDriverPresentation());
}

void RemoveWorldHooks() {
    SetExplosionSpawner(nullptr);
    SetRaceQueries(RaceQueries());
    SetTramTrainMaker(nullptr);
    SetDriverPresentation(nullptr);
}

}  // namespace zr
