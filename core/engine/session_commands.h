// The commands that start a game session: a scripted mission, a single-player race, a hosted or
// joined multiplayer game, or a replay. They hand a file name to the game session's launcher.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/base/strings.h"

namespace zr {

class ClientSocket;
class ServerSocket;
class zrEngine;
struct ParticipantRecord;

// The race kind value a race leaves in its game: a ghost race's tells its outcome to the career's
// ghost races; every other race has the normal one. (Whether the game runs as a ghost race, without
// traffic, is the ghost file's: zrGameContext::IsGhostRace.)
constexpr int32_t kRaceKindValueNormal = -1;
constexpr int32_t kRaceKindValueGhost = 0;

// What a race started from the menus sets in the game before its mission runs: its ghost file
// (empty but for ghost races) and, when given, its lap count and race kind value (the normal value
// for career races, the ghost value for ghost races; a quick race leaves both as they are).
struct RaceGameSettings {
    WString ghostFileName;
    std::optional<int32_t> lapCount;
    std::optional<int32_t> raceKind;
    // The session the race belongs to (a lobby's name; empty for none).
    WString sessionName;
};

// Implemented by the game session.
class SessionLauncher {
public:
    virtual ~SessionLauncher() = default;
    virtual void StopReplay() = 0;
    virtual void StartScriptGame(const WString& missionFile, int32_t flag) = 0;
    virtual void CreateSinglePlayerGame(const WString& missionFile) = 0;
    virtual void CreateMultiplayerGame(const WString& missionFile) = 0;
    virtual void JoinMultiplayerGame(const WString& missionFile) = 0;
    virtual void StartReplay(const WString& replayFile) = 0;
    // The prefix under which the games started from now on read their HUD, finish and results
    // pages ("HUD\SP_" and the like; empty: the pages in Menu). Launchers without such pages
    // ignore it.
    virtual void SetHudPrefix(const WString&) {}
    // Starts a race's mission with exactly these drivers (an empty list is allowed: the mission
    // decides who drives) and the race's settings; the replay that was playing or recording stops.
    // Launchers without races ignore it.
    virtual void StartRaceGame(const WString& /*missionFile*/, std::vector<ParticipantRecord>&& /*participants*/,
                               const RaceGameSettings& /*settings*/) {}
    // Joins a game the online service started on a server (ConnectIP:ConnectPort): the join names
    // the game and carries the player's token for it, and the game is an online-service game.
    // Launchers without online games join as JOINMPGAME does.
    virtual void JoinOnlineGame(const WString& missionFile, int32_t /*gameId*/, int32_t /*joinToken*/) {
        JoinMultiplayerGame(missionFile);
    }
    // Joins a game the online service started on host:port as the player (its name, car and setup):
    // a connection of its own every time (a connection of an earlier game goes), then as
    // JoinOnlineGame. False (logged) when the server cannot be reached: nothing starts. Launchers
    // without online games join as JoinOnlineGame does.
    virtual bool JoinOnlineRace(const WString& missionFile, const WString& /*host*/, int32_t /*port*/, int32_t gameId,
                                int32_t joinToken, const ParticipantRecord& /*player*/) {
        JoinOnlineGame(missionFile, gameId, joinToken);
        return true;
    }
    // The same as a network race over a lobby's sockets (either may be null): the game borrows them
    // (never closes or frees them) until ForgetNetworkSockets.
    virtual void StartNetworkRaceGame(const WString& /*missionFile*/, ServerSocket* /*server*/,
                                      ClientSocket* /*client*/, std::vector<ParticipantRecord>&& /*participants*/,
                                      const RaceGameSettings& /*settings*/) {}
    // The game lets go of borrowed sockets (the lobby took them back, or closed them).
    virtual void ForgetNetworkSockets() {}
};

// Registers LOADSCRIPT, CREATESPGAME, CREATEMPGAME, JOINMPGAME and LOADREPLAY with the engine;
// with a video device, runs the video set-up (unit meshes, fonts); then sets up the game's sound
// groups. The launcher may be null: the commands then say that no game session is available.
void RegisterGameCommands(zrEngine& engine, SessionLauncher* launcher,
                          const std::function<void()>& videoSetup);

// "Scripts\<name>.zrScript", or empty (with a log line) when the name would leave the data folder.
WString MissionFileName(WStringView name);

}  // namespace zr
