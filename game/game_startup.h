// The game session's part of the program's start-up: the world objects' kinds, the step messages
// and the launcher of the session commands. The program keeps the returned object for the whole
// run (it ends the game before the engine goes) and hands its launcher to the start-up:
//
//     std::unique_ptr<zr::GameSession> game = zr::SetUpGameSession(engine);
//     hooks.launcher = &game->GetLauncher();
#pragma once

#include <memory>

#include "game/session_launcher.h"

namespace zr {

class zrEngine;

class GameSession {
public:
    explicit GameSession(zrEngine& engine) : launcher_(&engine) {}
    GameSessionLauncher& GetLauncher() { return launcher_; }

private:
    GameSessionLauncher launcher_;
};

std::unique_ptr<GameSession> SetUpGameSession(zrEngine& engine);

}  // namespace zr
