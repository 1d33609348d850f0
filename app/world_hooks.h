// The hooks of a game's world that the program fills: every engine that runs a world (the game's,
// its dedicated server's) needs them before its first world loads.
//   the game's explosions        SetExplosionSpawner    game SpawnGameExplosion
//   the race's answers           SetRaceQueries         game GameRaceQueries
//   a world's trams              SetTramTrainMaker      world/render MakeTramTrain
//   the human driver's HUD, mirror SetDriverPresentation game RunningGameDriverPresentation
// ProgramHooks installs them with the program's other hooks (Prepare) and takes them out at the end
// (Finish); tests that set up a game session without the program install them through
// tests/support/program_game_session.h.
#pragma once

namespace zr {

void InstallWorldHooks();
void RemoveWorldHooks();

}  // namespace zr
