// A game the service has ordered and the dedicated server has not yet handed to a loading thread:
// its players join on the server's listening socket, load the level on their machines and report
// their progress; once the game is started and every player is ready, their connections move to
// a socket of the game's own and the game loads (zrServerMLP).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "net/server/server_records.h"
#include "vehicles/cardata/car_setup.h"

namespace zr {

class ServerSocket;

// Seconds after which a silent player counts as ready (progress 1.0).
constexpr float kPendingSilenceLimit = 30.0f;
// Seconds between the progress reports of a started game.
constexpr float kPendingReportInterval = 0.25f;
// The server shows at most this share of the players' progress until it has loaded the game.
constexpr float kPendingProgressShare = 0.9f;

struct PendingPlayer {
    int32_t clientId = 0;  // 0 until a join binds the place
    ServicePlayerEntry entry;
    WString carName;
    CarSetup carSetup{false};
    float progress = 0.0f;  // 0 to 1
    float silence = 0.0f;   // seconds since its last progress report
    bool connected = true;
};

struct PendingGame {
    WString serviceText;
    int32_t gameId = 0;
    WString missionScript;
    std::vector<PendingPlayer> players;
    float reportTimer = 0.0f;
    float age = 0.0f;  // seconds since the order
    bool started = false;
    std::unique_ptr<ServerSocket> socket;  // made at migration

    PendingGame();
    ~PendingGame();
};

// A player counts as ready when it has loaded (progress exactly 1.0) or has been silent for 30
// seconds or more.
bool IsPendingPlayerReady(const PendingPlayer& player);
// Every player ready (a game without players is ready at once).
bool IsPendingGameReady(const PendingGame& game);
// The byte reported to the players: the mean progress (a silent player counting as 1.0) x 0.9 x
// 255, truncated; 0 for no players.
uint8_t PendingProgressByte(const PendingGame& game);

}  // namespace zr
