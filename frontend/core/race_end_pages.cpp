#include "frontend/core/race_end_pages.h"

#include "frontend/career/career_data.h"
#include "frontend/lobby/lobby_menus.h"
#include "frontend/lobby/mp_lobby.h"
#include "frontend/results/highscores.h"
#include "frontend/results/post_game.h"
#include "frontend/results/results_menus.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "mission/race/finish.h"
#include "net/online/racing_session.h"

namespace zr {

void ShowOutcomeOfRace(GameMLP* game, const RaceEndReport& report) {
    // The results page's counters, of the local player's car.
    FillResultCounters(game);
    // The track's best times (a single-player race submits the player's).
    RecordRaceHighscore(game, report);
    zrGameContext* context = game ? game->GetContext() : nullptr;
    // The multiplayer lobby's race gives its sockets back and its players return to the lobby's
    // game page, not to the career.
    if (MpLobby* mp = CurrentLobby(); mp && mp->RaceRunning()) {
        if (context && context->SocketsBorrowed()) context->ReleaseSockets();
        EndLobbyRace();
        return;
    }
    // A lobby race hands the lobby's sockets back at its end: the players come back to the lobby
    // one by one, and the lobby's session takes what reaches it from then on.
    zrRacingQLS* lobby = RacingSession();
    const bool lobbyRace = lobby && lobby->SocketsLent() && context && context->SocketsBorrowed();
    if (lobbyRace) {
        context->ReleaseSockets();
        lobby->RebindEndpoints();
    }
    if (!CurrentCareer() || !GetPendingEndTargets().targets.empty()) return;
    BookRaceOutcome(context, report.endState == 1, &report, lobbyRace);
}

void ShowOutcomeOfRush(GameMLP* game, bool won, int32_t, int32_t money) {
    LastRaceResult last = GetLastRaceResult();
    last.earnedMoney = static_cast<float>(money);
    SetLastRaceResult(last);
    ShowPostGameMenu(game ? game->GetContext() : nullptr, won);
}

}  // namespace zr
