// A game session as the program sets one up, for tests that run an engine of their own without the
// program's subsystems: the hooks the program installs in every world (app/world_hooks.h: the
// game's explosions, the race's answers, the trams, the driver's presentation) and the endpoints'
// tables of network messages (app/net_message_table.h), then the session. A test that lists the
// game session's subsystem without ProgramHooks calls InstallWorldHooks itself before its run. The
// test's target links zr_app_world_hooks and zr_app_net_messages.
#pragma once

#include <memory>

#include "app/net_message_table.h"
#include "app/world_hooks.h"
#include "game/game_startup.h"

namespace zr::test {

inline std::unique_ptr<GameSession> SetUpProgramGameSession(zrEngine& engine) {
    InstallWorldHooks();
    ListNetMessages();
    return SetUpGameSession(engine);
}

}  // namespace zr::test
