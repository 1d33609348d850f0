// The dedicated server: a main-loop process that listens for players on one socket, keeps the
// games the online service orders until their players are ready (PendingGame), and runs every
// hosted game (zrServerGame) on a pool of worker threads that share the game scheduler. The world
// cache holds, read once at start-up, the parts of every world file that hosted games need.
//
// Configuration: ThreadCount (worker threads, default 2, at most 64; 0 steps no game, with a
// warning), ListenPort (default 1055; 0 a free port), Broadcast (non-zero: LAN announcements),
// QLS_ForwardIP (where players reach the server, default "localhost:1055"), PendingGameTimeout
// (seconds an ordered game may wait, for its start and its players, before it is given up and the
// service hears it, default 300).
//
// Threads: construction, Update and every handler run on the main thread (the listening socket's
// frames are delivered inside its Update); workers step the hosted games; each starting game loads
// on a thread of its own. The pending games and everything in them are guarded by one lock, held by
// every handler and by the pending pass. Shutdown (or the destructor) joins the loaders and the
// workers, terminates every game (its players hear zrMPLogout, the service that it ended because
// the server stopped), tells the service the same of the orders still waiting, and closes the
// listening socket.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/engine/process/mlp.h"
#include "core/objects/entity.h"
#include "game/race_commands.h"
#include "net/server/pending_game.h"
#include "net/server/scheduler.h"
#include "net/server/server_game.h"
#include "world/map_cache.h"

namespace zr {

class ConsoleCommand;
class NetServer;
class ServerServiceLink;
class ServerSocket;
class zrEngine;

constexpr int32_t kDefaultThreadCount = 2;
constexpr int32_t kMaxThreadCount = 64;
constexpr int32_t kDefaultListenPort = 1055;
constexpr float kDefaultPendingGameTimeout = 300.0f;
// Games REPLAY starts.
constexpr int32_t kReplayGameCount = 10;

// A race command (game/race_commands.h) over every game the server hosts: each game runs it at its
// next step, on the worker that steps it, its lines headed by the game (zrServerGame::Heading).
// Logged when the server hosts no game.
void RunRaceCommandOnHostedGames(RunningGameList& games, const RaceCommand& command, const WString& argument);

class zrServerMLP : public MLP, public Entity {
    ZR_ENTITY_ROOT_CLASS(zrServerMLP)
public:
    // The start-up: handlers, REPLAY on the engine (when there is one), the race commands over the
    // hosted games on this process, workers, the world cache, the listening socket, the service's
    // registration; READY for the service manager.
    explicit zrServerMLP(zrEngine* engine, const std::vector<RaceCommand>& raceCommands = RaceCommands());
    ~zrServerMLP() override;

    // One server frame: the service link, the listening socket, the pending games; then a wait of
    // at most 0.1 second for the listening socket.
    void Update(float frameTime) override;
    // Joins the loaders and workers, terminates the games, closes the listening socket (once).
    void Shutdown();

    // ---- handlers (payload, size, sending client: 0 from this process) ---------------------------
    void OnConnect(void* payload, int32_t size, int32_t sender);
    void OnDisconnect(void* payload, int32_t size, int32_t sender);
    void OnJoinGame(void* payload, int32_t size, int32_t sender);
    void OnProgress(void* payload, int32_t size, int32_t sender);
    void OnPing(void* payload, int32_t size, int32_t sender);
    void OnCreateGame(void* payload, int32_t size, int32_t sender);
    void OnStartGame(void* payload, int32_t size, int32_t sender);
    void OnCancelGame(void* payload, int32_t size, int32_t sender);
    void OnResultsSent(void* payload, int32_t size, int32_t sender);

    // REPLAY: ten games that play the replay file.
    void StartReplayGames(const WString& fileName);

    // ---- state (tests, the benchmark) ------------------------------------------------------------
    ServerSocket* GetListeningSocket() const { return socket_.get(); }
    bool IsOnline() const { return online_; }
    int32_t GetPort() const;
    ServerGameScheduler& GetScheduler() { return scheduler_; }
    RunningGameList& GetRunningGames() { return running_; }
    const MapCache& GetWorldCache() const { return worldCache_; }
    size_t PendingGameCount();
    // A service game of the id waits for its start, loads or runs (with no gap between the three).
    bool HasServiceGame(int32_t gameId);
    // Runs f on the pending games under their lock.
    template <class F>
    void WithPendingGames(F&& f) {
        std::lock_guard<std::mutex> hold(pendingLock_);
        f(pending_);
    }
    // The pending pass alone (Update runs it after the socket).
    void AdvancePendingGames(float frameTime);
    int32_t ReplayGameCount() const { return replayGames_.load(); }

private:
    void RegisterHandlers();
    void CacheWorlds();
    bool CacheWorld(const WString& file);
    void OpenListeningSocket(const WString& forwardAddress);
    HostedGameServer GameServer();
    // Cancels and removes the game at the index (pending lock held).
    void CancelPendingGame(size_t index, WStringView reason);
    // Moves the players' connections to the game's socket and starts its loading (pending lock
    // held); the game leaves the list.
    void MigratePendingGame(std::unique_ptr<PendingGame> game);
    void LoadServiceGame(std::unique_ptr<PendingGame> game);
    void LoadReplayGame(const WString& fileName, std::unique_ptr<ServerSocket> socket);
    // A started game's thread; finished ones are joined by the next call.
    void StartLoader(std::function<void()> body);
    void JoinFinishedLoaders(bool all);

    zrEngine* engine_;
    std::unique_ptr<ConsoleCommand> replayCommand_;
    std::vector<std::unique_ptr<ConsoleCommand>> raceCommands_;
    std::unique_ptr<ServerSocket> socket_;
    std::unique_ptr<NetServer> endpoint_;
    std::mutex pendingLock_;
    std::vector<std::unique_ptr<PendingGame>> pending_;
    // Ids of service games that have left pending_ and are not yet on the running list (their
    // loading threads are making them); guarded by pendingLock_.
    std::vector<int32_t> loadingGames_;
    ServerGameScheduler scheduler_;
    MapCache worldCache_;
    RunningGameList running_;
    std::shared_ptr<ServerServiceLink> link_;
    float keepAliveTimer_ = 0.0f;
    float pendingGameTimeout_ = kDefaultPendingGameTimeout;
    bool online_ = false;
    bool shutDown_ = false;
    std::atomic<int32_t> replayGames_{0};
    struct Loader {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex loaderLock_;
    std::vector<Loader> loaders_;
};

}  // namespace zr
