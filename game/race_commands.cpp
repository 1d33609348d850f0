#include "game/race_commands.h"

#include <memory>

#include "core/base/log.h"
#include "core/engine/engine.h"
#include "core/engine/process/console_command.h"
#include "game/game_mlp.h"

namespace zr {

const std::vector<RaceCommand>& RaceCommands() {
    static const std::vector<RaceCommand> rows = {};
    return rows;
}

void RegisterRaceCommands(zrEngine& engine, const std::vector<RaceCommand>& rows) {
    for (const RaceCommand& row : rows) {
        const WString name = row.name;
        auto run = row.run;
        engine.AddOwnedCommand(std::make_unique<FunctionCommand>(name, [name, run](const WString& argument) {
            GameMLP* game = GameMLP::Current();
            if (!game) {
                LogMessage("%s: no race is running", name);
                return;
            }
            run(*game, argument);
        }));
    }
}

}  // namespace zr
