/*
 * Decides when a pending game may load and what progress its players are shown, counting long
 * silence as finished loading.
 */
#include "net/server/pending_game.h"

#include "net/server_socket.h"

namespace zr {

// Defined here, where ServerSocket is complete, as the unique_ptr member needs to delete it.
PendingGame::PendingGame() = default;
PendingGame::~PendingGame() = default;

bool IsPendingPlayerReady(const PendingPlayer& player) {
    return player.progress == 1.0f || player.silence >= kPendingSilenceLimit;
}

bool IsPendingGameReady(const PendingGame& game) {
    for (const PendingPlayer& p : game.players)
        if (!IsPendingPlayerReady(p)) return false;
    return true;
}

uint8_t PendingProgressByte(const PendingGame& game) {
    if (game.players.empty()) return 0;
    float sum = 0.0f;
    for (const PendingPlayer& p : game.players)
        sum += p.silence >= kPendingSilenceLimit ? 1.0f : p.progress;
    const float mean = sum / static_cast<float>(game.players.size());
    // Players at 1.0 and 0.5 give 0.75 x 0.9 x 255 = 172.1, reported as 172.
    const float value = mean * kPendingProgressShare * 255.0f;
    // Negated so that NaN also gives 0.
    if (!(value > 0.0f)) return 0;
    return static_cast<uint8_t>(value >= 255.0f ? 255.0f : value);
}

}  // namespace zr
