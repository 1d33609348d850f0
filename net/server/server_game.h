// One game the dedicated server hosts: a game root without engine, with a socket of its own that
// holds its players' connections, stepped by the scheduler's workers every 1/75 second in real
// time. Games come from the service's orders (LoadServiceGameJob) or from REPLAY
// (LoadReplayGameJob), each loaded on a thread of its own; a game is used by its loading thread
// until it is scheduled, then by one worker at a time.
//
// The running flag decides at each due time whether the game is stepped again or terminated: it is
// cleared when the game's last connected player leaves, when a service game starts without any,
// and the step after the service acknowledged its results (that step sends zrEnterHighScores to
// the players at the finish node its results named).
//
// A service game that ends without having posted results tells the service why (through the
// link's GameFailed, so that its room is free at once): its level did not load, its players never
// came (or left before it started), all its players left, or the server stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "game/game_root.h"
#include "net/server/pending_game.h"
#include "net/server/scheduler.h"
#include "net/server/server_records.h"

namespace zr {

class MapCache;
class ServerServiceLink;
class zrServerGame;

// The games of one server that exist (loading, queued or being stepped), with a lock of its own.
class RunningGameList {
public:
    void Add(zrServerGame* game);
    void Remove(zrServerGame* game);
    // Runs f on every game under the list's lock (games cannot go meanwhile).
    template <class F>
    void ForEach(F&& f) {
        std::lock_guard<std::mutex> hold(mutex_);
        for (zrServerGame* g : games_)
            f(*g);
    }
    size_t Count() const;
    // The simulation steps the games have run (a Step runs more than one when it comes late).
    uint64_t SimulationSteps() const { return simulationSteps_.load(); }
    void AddSimulationSteps(uint64_t n) { simulationSteps_ += n; }

private:
    std::atomic<uint64_t> simulationSteps_{0};
    mutable std::mutex mutex_;
    std::vector<zrServerGame*> games_;
    // The games added so far: each game's number on this list.
    int32_t added_ = 0;
};

// What a hosted game takes from its server.
struct HostedGameServer {
    MapCache* worldCache = nullptr;
    RunningGameList* running = nullptr;
    std::shared_ptr<ServerServiceLink> link;
};

// What the service ordered of a game: the text given back with the results, the game's id and its
// players in the service's order.
struct ServiceOrder {
    WString serviceText;
    int32_t gameId = 0;
    std::vector<ServicePlayerEntry> players;
};

class zrServerGame : public zrGameRoot, public ScheduledGame {
    ZR_ENTITY_CLASS(zrServerGame, zrGameRoot)
public:
    // The game on its socket (the players' connections, or none for a replay game), with the
    // service's order for a service game. The game joins the server's running list last: the main
    // thread reads its order there (HasServiceGame) while the loading thread goes on.
    zrServerGame(const HostedGameServer& server, std::unique_ptr<ServerSocket> socket,
                 std::optional<ServiceOrder> order = std::nullopt);
    ~zrServerGame() override;

    // ---- ScheduledGame ----------------------------------------------------------------------------
    // "Starting game": 255 to every player; the first step is due at once. A service game without
    // a connected player ends.
    void BeginSchedule() override;
    void Step(ServerClock::time_point until) override { StepAt(until); }
    // A step at that time: the time since the last step (at most 0.25 s; more is dropped, logged
    // once) is simulated, and the next step is due when a whole 1/75 s has accumulated.
    void StepAt(ServerClock::time_point now);
    bool IsRunning() const override { return running_.load() && IsAlive(); }
    // "Terminating game": zrMPLogout to every player, then the game is deleted.
    void Terminate() override;

    // ---- the service ------------------------------------------------------------------------------
    int32_t GetGameId() const { return gameId_; }
    bool IsServiceGame() const { return serviceGame_; }
    // The service took the results: the next step says so to the players and ends the game. False
    // (nothing changes) when this game has posted none.
    bool AcknowledgeResults();
    // Why the game ends, should it end without results: the game's own reason (its level did not
    // load, nobody came) wins over all its players having left, which wins over the server's (it
    // stops). The first reason of each kind is kept. Any thread.
    void SetEndReason(const WString& reason);
    void SetServerEndReason(const WString& reason);
    // The reason the service would hear now (what Terminate reports).
    WString EndReason() const;
    // The finish node the posted results came from (0: none yet).
    int32_t GetReportedEntity() const { return reportedEntity_.load(); }
    // Results with rows: kept (as the root keeps them) and, once, posted to the service; rows for a
    // car that is no participant's are logged and left out.
    void OnRaceResults(void* payload, int32_t size, int32_t sender);
    // The results built from the root's rows (what is posted).
    ServiceGameResults BuildServiceResults(const RaceResults& results) const;

    std::shared_ptr<const MapCacheEntry> FindMapCacheEntry(WStringView worldFile) override;
    // Within StepAt the simulation steps' flushes wait for the call's end: the players get the
    // frames of all the steps one call runs together, in the same order.
    void FlushServerEndpoint() override;
    // The name the game is logged under (its mission script, or its replay file).
    const WString& GetGameName() const { return name_; }
    void SetGameName(const WString& name) { name_ = name; }
    // What the game's lines of a race command are headed by: "game 17" (the service's id of the
    // game), or "hosted game 3" (its number on the server's list) for a game the service did not
    // order (REPLAY's). Read under the running list's lock.
    WString Heading() const;
    // A race command (game/race_commands.h) for this game: run at its next step, before the
    // simulation, by the thread that steps it. Any thread may post.
    void PostRaceCommand(std::function<void(GameMLP&)> command);
    // A game's frame time is at most this; more is dropped (logged once per game).
    static constexpr double kMaxCatchUpSeconds = kHostedMaxCatchUpSeconds;

protected:
    WString NewReplayFileName() override;

private:
    friend class RunningGameList;
    void SendEnterHighScores();
    // A service game without posted results: the service hears that it ended, and why (once).
    void ReportEndWithoutResults();

    HostedGameServer server_;
    WString name_;
    ServerClock::time_point lastStep_{};
    bool stepping_ = false;
    bool flushWanted_ = false;
    bool catchUpLogged_ = false;
    WString serviceText_;
    int32_t gameId_ = 0;
    bool serviceGame_ = false;
    // Given by the running list when the game joins it (under its lock).
    int32_t listNumber_ = 0;
    std::vector<ServicePlayerEntry> servicePlayers_;
    std::atomic<bool> running_{true};
    std::atomic<bool> resultsAcknowledged_{false};
    std::atomic<bool> resultsPosted_{false};
    std::atomic<int32_t> reportedEntity_{0};
    mutable std::mutex postedMutex_;  // also the end reasons
    std::vector<std::function<void(GameMLP&)>> posted_;
    WString endReason_;
    WString serverEndReason_;
    bool endReported_ = false;
};

}  // namespace zr
