// The launcher behind the session commands: one game root for the whole run, made by the first
// command that needs it (LOADSCRIPT makes none). CREATESPGAME appends the human and 32 computer
// drivers and starts the mission; a race from the menus starts with the drivers it brings;
// JOINMPGAME and CREATEMPGAME connect to ConnectIP:ConnectPort (only when they make the root) and
// send zrJoinGameMessage or zrCreateGameMessage; LOADREPLAY plays a replay file. A root made once
// keeps its sockets for the rest of the run.
#pragma once

#include <functional>
#include <memory>

#include "core/engine/session_commands.h"
#include "game/game_root.h"

namespace zr {

class zrEngine;
class zrGameContext;
class zrGameRoot;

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
    void JoinOnlineGame(const WString& missionFile, int32_t gameId, int32_t joinToken) override;
    bool JoinOnlineRace(const WString& missionFile, const WString& host, int32_t port, int32_t gameId,
                        int32_t joinToken, const ParticipantRecord& player) override;
    void StartReplay(const WString& replayFile) override;
    // Makes the root when there is none and stores the prefix in it.
    void SetHudPrefix(const WString& prefix) override;
    // Makes the root when there is none; its participants become the given list (the old ones go),
    // its ghost file name, lap count and race kind value those of the settings; the in-game menu
    // stops the game again; then restarts the mission in the loaded world (or loads it) keeping its
    // name.
    void StartRaceGame(const WString& missionFile, std::vector<ParticipantRecord>&& participants,
                       const RaceGameSettings& settings) override;

    // A race over a lobby's sockets: the root borrows them (its running game goes), then as
    // StartRaceGame.
    void StartNetworkRaceGame(const WString& missionFile, ServerSocket* server, ClientSocket* client,
                              std::vector<ParticipantRecord>&& participants, const RaceGameSettings& settings) override;
    void ForgetNetworkSockets() override;

    // The root, or null before the first game.
    zrGameRoot* GetRoot() const { return root_.get(); }
    // Ends the root's game and the root (before the engine goes).
    void Shutdown();

private:
    zrGameRoot* EnsureRoot();
    // Runs the launched-game hook (a game has started).
    void HandScreenToGame();
    // Connects a client socket to ConnectIP:ConnectPort and makes the root with it; false (logged)
    // when the connection fails.
    bool ConnectRoot();
    void Join(const WString& missionFile, int32_t gameId, int32_t joinToken, bool online);

    zrEngine* engine_;
    std::unique_ptr<zrGameRoot> root_;
};

// What the screen does when a mission starts by a launch command (LOADSCRIPT, CREATESPGAME,
// CREATEMPGAME, JOINMPGAME, typed at the console or run by a script) or by a menu's script button:
// called once the game starts, so that the menus hand the screen and the keys to it. Races the race
// pages start (StartRaceGame) and online games set their menus themselves. Main thread; set by the
// front-end at start-up (empty: nothing happens).
using LaunchedGameHook = std::function<void()>;
void SetLaunchedGameHook(LaunchedGameHook hook);

// What the screen does when such a mission ends by itself with a page to show (its script's end
// node): the menus take the screen back from the ended world, the page (none: empty) on top of the
// pages the player left for the mission; false when the menus hold no such mission (a race the race
// pages started, a lobby's game), whose page is then left to open over the game. Set by the
// front-end at start-up (empty: EndedGameToMenus answers false).
using EndedGameHook = std::function<bool(const WString& endPage)>;
void SetEndedGameHook(EndedGameHook hook);
bool EndedGameToMenus(const WString& endPage);

// The built-in name of the single-player human.
constexpr const char16_t* kSinglePlayerName = u"Player";

// The root context of the running program's launcher, or null.
zrGameContext* CurrentGameRoot();

}  // namespace zr
