// Console commands that read or act on a running race: one row each, the name beside its body,
// which is given the game it acts on. Both programs that run races take every row:
//   - the player's program: RegisterRaceCommands (from SetUpGameSession) adds each row to the
//     engine, acting on the player's running game (GameMLP::Current); without one the command
//     logs that no race is running;
//   - the dedicated server: each row acts on every game it hosts (RunRaceCommandOnHostedGames,
//     net/server), run by the worker that steps the game, at its next step.
// A command that reads the race therefore goes in this list, not on the engine by itself: the
// dedicated server has no current game.
//
// The list is fixed at start-up and only read afterwards.
#pragma once

#include <functional>
#include <vector>

#include "core/base/strings.h"

namespace zr {

class GameMLP;
class zrEngine;

struct RaceCommand {
    const char16_t* name;
    // Runs on the thread that steps the game (the main thread in the player's program).
    std::function<void(GameMLP& game, const WString& argument)> run;
};

// The race commands, in the order they are registered.
const std::vector<RaceCommand>& RaceCommands();

// Adds each row to the engine as a command over the player's running game.
void RegisterRaceCommands(zrEngine& engine, const std::vector<RaceCommand>& rows = RaceCommands());

}  // namespace zr
