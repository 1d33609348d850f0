// The game session's part of the program's start-up: the world objects' kinds, the step messages
// and the launcher of the session commands. The game's answers to the world's objects (its
// explosions, the race's questions) are here too; the program installs them (app/world_hooks.h). The program lists GameSessionSubsystem among its
// subsystems; tests that run an engine of their own call SetUpGameSession and keep the returned
// object for the whole run (it ends the game before the engine goes).
#pragma once

#include <cstdint>
#include <memory>

#include "core/engine/subsystem.h"
#include "game/session_launcher.h"
#include "net/allow_list.h"

namespace zr {

class WorldGame;
class zrEngine;
struct RaceQueries;
struct Vector3;

// The cars' rows: zrCarInput to the server (only for a car the sending client owns),
// zrServerCarInput and zrCarData to the clients.
NetMessageRows CarNetMessages();

// The game's explosion entity of a kind, started by a world's object (the world's ExplosionSpawner).
void SpawnGameExplosion(WorldGame* game, const Vector3& position, int32_t sourceId, int32_t attackerId,
                        int32_t kind);
// The game's answers to the world's destructible objects: the ghost race, the participants' cars
// and the entity the camera follows.
RaceQueries GameRaceQueries();

class GameSession {
public:
    explicit GameSession(zrEngine& engine) : launcher_(&engine) {}
    GameSessionLauncher& GetLauncher() { return launcher_; }

private:
    GameSessionLauncher launcher_;
};

std::unique_ptr<GameSession> SetUpGameSession(zrEngine& engine);

// The program's subsystem: sets the session up before the script runs and provides its launcher.
class GameSessionSubsystem : public Subsystem {
public:
    const char* Name() const override { return "game session"; }
    // Also makes CREATEHUD add a page to the current HUD.
    void Prepare(zrEngine& engine, ApplicationSettings& settings) override;
    // The game ends while the devices its world drew with are still there.
    void ReleaseDevices(zrEngine&) override {
        if (session_) session_->GetLauncher().Shutdown();
    }
    SessionLauncher* GetSessionLauncher() override { return session_ ? &session_->GetLauncher() : nullptr; }
    void Finish() override { session_.reset(); }

private:
    std::unique_ptr<GameSession> session_;
};

}  // namespace zr
