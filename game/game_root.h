// The game root: the game context with the network session of a player's game or a hosted game.
// It keeps the participant list in step with the server (zrAddPlayerMessage), pings the server
// once a second on a client, exchanges loading progress so that every participant starts
// together (255 from the server: everyone has loaded), and follows lost connections.
//
// Payloads arrive as bytes (from a frame) and are decoded with the session records' decoders; a
// payload of another size is ignored.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "game/game_context.h"
#include "game/race/race_results.h"

namespace zr {

class ClientSocket;
class ServerSocket;

// Report timer of a server once 255 was sent: nothing more is accepted or broadcast.
constexpr float kProgressReportsDone = -1e15f;

class zrGameRoot : public zrGameContext {
    ZR_ENTITY_CLASS(zrGameRoot, zrGameContext)
public:
    // Without sockets (a single-player game, or a hosted game that calls SetSockets later).
    explicit zrGameRoot(zrEngine* engine = nullptr);
    // With the sockets (either may be null): the endpoints are made at once.
    zrGameRoot(zrEngine* engine, std::unique_ptr<ServerSocket> server, std::unique_ptr<ClientSocket> client);

    void SetSockets(std::unique_ptr<ServerSocket> server, std::unique_ptr<ClientSocket> client);
    // A race over a lobby's sockets: the running game goes (its registry is replaced), the
    // sockets are borrowed with new endpoints, the participants are emptied.
    void BorrowNetwork(ServerSocket* server, ClientSocket* client);
    // A race over sockets of its own that replace the ones it had: the running game goes, the
    // participants are emptied.
    void ReplaceNetwork(std::unique_ptr<ServerSocket> server, std::unique_ptr<ClientSocket> client);
    // Lets go of borrowed sockets (nothing when the sockets are the root's own).
    void ForgetBorrowedSockets();
    // The mean loading progress of the participants (0 for none).
    float AverageProgress() const;
    // A server that has said 255 itself: no more progress is taken or reported.
    void EndProgressReports();

    void Update(float frameTime) override;
    void StopReplay() override;

    // ---- handlers (payload bytes, size, the sending client's id: 0 from the server or this process)
    void OnDisconnect(void* payload, int32_t size, int32_t sender);
    void OnConfirm(void* payload, int32_t size, int32_t sender);
    // The server let the join in nowhere: why is kept (joinRefusedText) and this client leaves.
    void OnJoinRefused(void* payload, int32_t size, int32_t sender);
    void OnProgress(void* payload, int32_t size, int32_t sender);
    void OnPing(void* payload, int32_t size, int32_t sender);
    void OnAddPlayer(void* payload, int32_t size, int32_t sender);
    // The server's goodbye (zrMPLogout) before it closes a game: one that has ended, or one it ends
    // (a lobby's host that quits).
    void OnGoodbye(void* payload, int32_t size, int32_t sender);
    // At the race's server: the sending player has left the race (Leave race) and stays connected
    // (a lobby's race): as a participant whose connection went, it is no longer waited for.
    void OnLeftRace(void* payload, int32_t size, int32_t sender);
    // Results with rows (the finish node's, at the race's end) are kept; a request (no rows) is
    // answered with the kept rows.
    void OnRaceResults(void* payload, int32_t size, int32_t sender);

    float GetLastRoundTrip() const { return lastRoundTrip_; }
    float GetReportTimer() const { return reportTimer_; }
    bool IsAlive() const { return alive_ != 0; }
    const RaceResults& GetRaceResults() const { return raceResults_; }

private:
    void RegisterHandlers();
    // A server whose participants have all loaded (or gone) tells its clients with 255.
    void ReportIfAllLoaded();
    // At a server: the client's participant is gone from the race (not connected; its car stands
    // and the race's end no longer waits for it). False when no connected participant has the id.
    bool ParticipantGone(int32_t clientId);
    void ResetTimers();

    std::chrono::steady_clock::time_point pingStart_{};
    float pingTimer_ = 0.0f;
    float reportTimer_ = 1.0f;
    float lastRoundTrip_ = 0.999f;
    uint8_t alive_ = 1;
    // The server said goodbye: the connection's end that follows is the game's, not a drop.
    bool goodbye_ = false;
    // The race's end on a lost connection has been handled (once a connection).
    bool leftDeadGame_ = false;
    // A client's race: seconds since the server last sent anything, and the byte count then.
    float serverSilence_ = 0.0f;
    uint64_t bytesHeard_ = 0;
    RaceResults raceResults_;
};

}  // namespace zr
