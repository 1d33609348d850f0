/*
 * Holds the list of race commands and turns its rows into engine commands. RegisterRaceCommands
 * takes the rows as they are when it is called, so a row added later does not reach the engine
 * through that call.
 */
#include "game/race_commands.h"

#include <memory>

#include "core/base/log.h"
#include "core/engine/engine.h"
#include "core/engine/process/console_command.h"
#include "game/game_mlp.h"

namespace zr {

namespace {

// The program's own rows, in their order.
const std::vector<RaceCommand>& ProgramRows() {
    static const std::vector<RaceCommand> rows = {};
    return rows;
}

// The program's rows and the added ones.
std::vector<RaceCommand>& Rows() {
    static std::vector<RaceCommand> rows = ProgramRows();
    return rows;
}

}  // namespace

void RaceCommandOutput::Write(WStringView line) const {
    if (game_.empty())
        LogMessage("%s", WString(line));
    else
        LogMessage("%s: %s", game_, WString(line));
}

const std::vector<RaceCommand>& RaceCommands() {
    return Rows();
}

void AddRaceCommand(RaceCommand row) {
    // Growing the vector may move its rows: references to rows from RaceCommands() do not outlast
    // this call.
    Rows().push_back(std::move(row));
}

void RemoveAddedRaceCommands() {
    Rows() = ProgramRows();
}

void RegisterRaceCommands(zrEngine& engine, const std::vector<RaceCommand>& rows) {
    for (const RaceCommand& row : rows) {
        const WString name = row.name;
        auto run = row.run;
        // Name and body are captured by value, so the command does not depend on its row; the game
        // is looked up at each run.
        engine.AddOwnedCommand(std::make_unique<FunctionCommand>(name, [name, run](const WString& argument) {
            GameMLP* game = GameMLP::Current();
            if (!game) {
                LogMessage("%s: no race is running", name);
                return;
            }
            run(*game, argument, RaceCommandOutput());
        }));
    }
}

}  // namespace zr
