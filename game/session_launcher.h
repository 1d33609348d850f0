// The launcher behind the session commands: one root game context for the whole run, made by the
// first command that needs it. CREATESPGAME starts a single-player game of the mission; LOADSCRIPT
// restarts the root's game with another mission (nothing without a root). Network games and
// replays come with the network session.
#pragma once

#include <memory>

#include "core/engine/session_commands.h"

namespace zr {

class zrEngine;
class zrGameContext;

class GameSessionLauncher : public SessionLauncher {
public:
    // engine: the engine whose process stack runs the games (may be null).
    explicit GameSessionLauncher(zrEngine* engine);
    ~GameSessionLauncher() override;

    void StopReplay() override;
    void StartScriptGame(const WString& missionFile, int32_t flag) override;
    void CreateSinglePlayerGame(const WString& missionFile) override;
    void CreateMultiplayerGame(const WString& missionFile) override;
    void JoinMultiplayerGame(const WString& missionFile) override;
    void StartReplay(const WString& replayFile) override;

    // The root context, or null before the first game.
    zrGameContext* GetRoot() const { return root_.get(); }
    // Ends the root's game and the root (before the engine goes).
    void Shutdown();

private:
    zrGameContext* EnsureRoot();

    zrEngine* engine_;
    std::unique_ptr<zrGameContext> root_;
};

// The root context of the running program's launcher, or null.
zrGameContext* CurrentGameRoot();

}  // namespace zr
