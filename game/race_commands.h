// Console commands that read or act on a running race: one row each, the name beside its body,
// which is given the game it acts on and where to write what it finds. Both programs that run races
// take every row:
//   - the player's program: RegisterRaceCommands (from SetUpGameSession) adds each row to the
//     engine, acting on the player's running game (GameMLP::Current); without one the command
//     logs that no race is running;
//   - the dedicated server: its process (zrServerMLP, net/server) takes each row itself and runs it
//     on every game it hosts (RunRaceCommandOnHostedGames), by the worker that steps the game, at
//     its next step; each game's lines are headed by the game ("game 17: ...").
// A command that reads the race therefore goes in this list, not on the engine by itself: the
// dedicated server has no current game.
//
// The list is fixed at start-up and only read afterwards.
#pragma once

#include <functional>
#include <vector>

#include "core/base/format.h"
#include "core/base/strings.h"

namespace zr {

class GameMLP;
class zrEngine;

// Where a race command writes: the log, each line headed by the game it ran on where the program
// runs many games (the dedicated server's "game 17: "), bare where it runs one.
class RaceCommandOutput {
public:
    RaceCommandOutput() = default;
    explicit RaceCommandOutput(WString game) : game_(std::move(game)) {}

    template <class... A>
    void Line(const char* format, const A&... a) const {
        Write(FormatString(format, a...));
    }
    void Write(WStringView line) const;
    // The game's heading; empty in the player's program.
    const WString& Game() const { return game_; }

private:
    WString game_;
};

struct RaceCommand {
    const char16_t* name;
    // Runs on the thread that steps the game (the main thread in the player's program).
    std::function<void(GameMLP& game, const WString& argument, const RaceCommandOutput& out)> run;
};

// The race commands, in the order they are registered: the program's own rows, then those added by
// AddRaceCommand.
const std::vector<RaceCommand>& RaceCommands();
// Adds a row after the program's own, before the program starts: the row then goes the program's
// whole way (the game session's registration, the dedicated server's). A test's own row comes in
// here; RemoveAddedRaceCommands takes such rows away again.
void AddRaceCommand(RaceCommand row);
void RemoveAddedRaceCommands();

// Adds each row to the engine as a command over the player's running game.
void RegisterRaceCommands(zrEngine& engine, const std::vector<RaceCommand>& rows = RaceCommands());

}  // namespace zr
