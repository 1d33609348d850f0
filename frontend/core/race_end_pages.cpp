#include "frontend/core/race_end_pages.h"

#include "core/base/log.h"
#include "frontend/career/career_data.h"
#include "frontend/lobby/lobby_menus.h"
#include "frontend/lobby/mp_lobby.h"
#include "frontend/menus/career_race_start.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/results/highscores.h"
#include "frontend/results/post_game.h"
#include "frontend/results/results_menus.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/session/session_records.h"
#include "game/session_launcher.h"
#include "mission/race/finish.h"
#include "net/client_socket.h"
#include "net/endpoints.h"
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
    BookRaceOutcome(context, lobbyRace);
}

namespace {

// The network races a player may leave, by whose sockets they run on.
enum class LeavableRace { kNone, kRacingLobby, kLobby, kOwnConnection };

LeavableRace RunningLeavableRace() {
    zrGameContext* root = CurrentGameRoot();
    // A root with a server socket serves the race (a lobby's host): the others race on it.
    if (!root || root->GetServerSocket() || !root->GetClientSocket() || !root->GetClientSocket()->IsConnected())
        return LeavableRace::kNone;
    GameMLP* game = root->GetGameProcess();
    if (!game || !game->IsLoaded() || root->serverReady != 1.0f || root->LoadFailed()) return LeavableRace::kNone;
    if (root->SocketsBorrowed()) {
        if (MpLobby* mp = CurrentLobby(); mp && mp->RaceRunning() && !mp->Hosting()) return LeavableRace::kLobby;
        if (zrRacingQLS* s = RacingSession(); s && s->SocketsLent() && !s->Hosts() && HasPagesBeforeRace())
            return LeavableRace::kRacingLobby;
        return LeavableRace::kNone;
    }
    return HasPagesBeforeServiceRace() ? LeavableRace::kOwnConnection : LeavableRace::kNone;
}

// A lobby's host hears that this player left its race; the connection stays for the lobby.
void TellHostRaceLeft(zrGameContext& root) {
    const uint8_t unused = 0;
    if (NetClient* client = root.GetClientEndpoint()) client->Send(0, msg::zrLeftRaceMessage, &unused, kLeftRaceSize);
}

}  // namespace

bool CanLeaveNetworkRace() {
    return RunningLeavableRace() != LeavableRace::kNone;
}

void LeaveNetworkRace() {
    const LeavableRace kind = RunningLeavableRace();
    zrGameContext* root = CurrentGameRoot();
    if (kind == LeavableRace::kNone || !root) return;
    LogMessage("Network game: the player leaves the race");
    // A left race keeps no replay.
    root->DiscardReplay();
    switch (kind) {
        case LeavableRace::kRacingLobby:
            TellHostRaceLeft(*root);
            // The race lets go of the lobby's sockets; the lobby takes what reaches them again.
            root->ReleaseSockets();
            if (zrRacingQLS* session = RacingSession()) session->RebindEndpoints();
            ReopenPagesBeforeRace();
            GiveScreenToMenus();
            break;
        case LeavableRace::kLobby:
            TellHostRaceLeft(*root);
            root->ReleaseSockets();
            EndLobbyRace();
            GiveScreenToMenus();
            break;
        case LeavableRace::kOwnConnection:
            // The game server sees the connection end: the player is gone from its race.
            root->ReleaseSockets();
            ReturnFromMission(nullptr);
            break;
        case LeavableRace::kNone:
            break;
    }
}

void ShowOutcomeOfRush(GameMLP* game, bool, int32_t, int32_t) {
    // The game's outcome is the session's (its race's, or the one the end node wrote).
    ShowPostGameMenu(game ? game->GetContext() : nullptr);
}

}  // namespace zr
