/*
 * Runs a dedicated game server: the main thread takes network and service messages, and other
 * threads load and step the games. A service order becomes an entry in pending_, players bind to
 * its places by join token, and the pending pass in Update moves a ready game's connections to a
 * socket of its own. A loader thread then builds the zrServerGame and hands it to scheduler_,
 * whose workers step it. pendingLock_ guards the orders and the ids being loaded, so an id can be
 * followed from order to running list. Replay games skip the pending stage and go straight to
 * loader threads. Shutdown joins the loaders before it stops the scheduler, because loaders still
 * schedule games.
 */
#include "net/server/server_mlp.h"

#include <algorithm>
#include <chrono>

#include "actors/roads/car_net.h"
#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/engine.h"
#include "core/engine/process/command_registrant.h"
#include "core/engine/process/console_command.h"
#include "game/game_mlp.h"
#include "game/replay/replay_file.h"
#include "game/replay/replay_player.h"
#include "game/session/session_records.h"
#include "net/allow_list.h"
#include "net/endpoints.h"
#include "net/net_messages.h"
#include "net/server/service_link.h"
#include "net/server_socket.h"
#include "platform/service/service_notify.h"

namespace zr {

namespace {

// The online service's keep-alive, every so many seconds of server frames.
constexpr float kKeepAliveSeconds = 10.0f;

// A record handed in-process: exactly its struct.
template <class T>
T* Record(void* payload, int32_t size) {
    // The size must match exactly, so a null payload and a shorter or longer record both give
    // null. The handlers that take records return at once on null.
    return payload && size == static_cast<int32_t>(sizeof(T)) ? static_cast<T*>(payload) : nullptr;
}

// Gives a count from 0 to kMaxThreadCount whatever the configuration holds. A missing entry gives
// the default silently; text that is no number, or a negative one, gives it with a warning. So
// "-3" gives 2, "100" gives 64, and "0" stays 0 with a warning.
int32_t ReadThreadCount() {
    const TextValue& v = ConfigStore().Find(u"ThreadCount");
    if (!v.IsPresent()) return kDefaultThreadCount;
    int32_t n = 0;
    if (!TryParseInt(WideTrim(v.GetText()), &n) || n < 0) {
        LogWarning("Server: ThreadCount ^1%s^7 is not a count; %d is used", v.GetText(), kDefaultThreadCount);
        return kDefaultThreadCount;
    }
    if (n > kMaxThreadCount) {
        LogWarning("Server: ThreadCount %d is more than %d; %d are made", n, kMaxThreadCount, kMaxThreadCount);
        return kMaxThreadCount;
    }
    if (n == 0) LogWarning("Server: ThreadCount 0: no worker thread steps a hosted game");
    return n;
}

}  // namespace

void RunRaceCommandOnHostedGames(RunningGameList& games, const RaceCommand& command, const WString& argument) {
    if (games.Count() == 0) {
        LogMessage("%s: the server hosts no game", WString(command.name));
        return;
    }
    // The posted lambda runs later, on the worker that steps the game, when the caller's command
    // and argument may be gone. It therefore captures copies of the function, the argument and the
    // output heading, and no reference.
    auto run = command.run;
    games.ForEach([&](zrServerGame& game) {
        const RaceCommandOutput out(game.Heading());
        game.PostRaceCommand([run, argument, out](GameMLP& mlp) { run(mlp, argument, out); });
    });
}

// The order of the steps matters: handlers are registered before the socket can deliver a message,
// and the worlds are cached before a game can be ordered. A socket that fails to open does not
// stop construction; it leaves online_ false.
zrServerMLP::zrServerMLP(zrEngine* engine, const std::vector<RaceCommand>& raceCommands)
    : MLP(u"zrServerMLP"), engine_(engine) {
    CommandRegistrant who("the dedicated server (zrServerMLP)");
    // 1. Handlers; REPLAY with the engine; the race commands with this process, which the console
    // asks before the engine (the player's program has the same names on the engine, over its
    // running game).
    RegisterHandlers();
    if (engine_) {
        // The engine gets a plain pointer while this object keeps ownership, and the lambda holds
        // this. The destructor must therefore take the command off the engine before
        // replayCommand_ is freed.
        replayCommand_ = std::make_unique<FunctionCommand>(
            u"REPLAY", [this](const WString& argument) { StartReplayGames(WideTrim(argument)); });
        engine_->AddCommand(replayCommand_.get());
    }
    for (const RaceCommand& row : raceCommands) {
        // The row is captured by value, so the command does not need the caller's vector after
        // construction. The game list is looked up when the command runs, so it reaches the games
        // hosted at that moment.
        raceCommands_.push_back(std::make_unique<FunctionCommand>(
            row.name, [this, row](const WString& argument) { RunRaceCommandOnHostedGames(running_, row, argument); }));
        AddCommand(raceCommands_.back().get());
    }
    // 2. The banner.
    LogMessage("zrEngine Dedicated Server");
    LogMessage("Build %s", zrEngine::VersionNumbers());
    LogMessage("");
    // Every player's connection is a file; the server takes all it may (and says how many).
    RaiseOpenFileLimit();
    // 3. The workers.
    const int32_t threads = ReadThreadCount();
    LogMessage("Creating %d worker threads", threads);
    scheduler_.StartWorkers(threads);
    LogMessage("");
    // 4. The worlds.
    LogMessage("Scanning for maps...");
    CacheWorlds();
    // 5.-7. The listening socket and the service.
    LogMessage("");
    LogMessage("Starting server...");
    pendingGameTimeout_ = ConfigStore().Find(u"PendingGameTimeout").GetFloat(kDefaultPendingGameTimeout);
    // Written as a negated comparison so that a NaN is caught along with zero and negative values;
    // each of them gives the default of 300 seconds. A timeout of 0 would otherwise cancel every
    // order in its first pending pass.
    if (!(pendingGameTimeout_ > 0.0f)) pendingGameTimeout_ = kDefaultPendingGameTimeout;
    const WString forward = ConfigStore().Find(u"QLS_ForwardIP").GetString(u"localhost:1055");
    OpenListeningSocket(forward);
    // 8. Where players reach it.
    LogMessage("Server is configured to be reachable at %s", forward);
    NotifyServiceReady(online_ ? FormatString("Dedicated server online at TCP port %d", GetPort())
                               : WString(u"Dedicated server not online"));
}

zrServerMLP::~zrServerMLP() {
    // Shutdown comes first, so no loader or worker is left when the members are destroyed. It
    // returns at once if it has already run.
    Shutdown();
    if (engine_ && replayCommand_) engine_->RemoveCommand(replayCommand_.get());
    for (const auto& command : raceCommands_)
        RemoveCommand(command.get());
}

void zrServerMLP::RegisterHandlers() {
    ZR_HANDLE_MESSAGE(msg::zrConnectMessage, OnConnect);
    ZR_HANDLE_MESSAGE(msg::zrDisconnectMessage, OnDisconnect);
    ZR_HANDLE_MESSAGE(msg::zrJoinGameMessage, OnJoinGame);
    ZR_HANDLE_MESSAGE(msg::zrQLSCreateGame, OnCreateGame);
    ZR_HANDLE_MESSAGE(msg::zrQLSStartGame, OnStartGame);
    ZR_HANDLE_MESSAGE(msg::zrQLSCancelGame, OnCancelGame);
    ZR_HANDLE_MESSAGE(msg::zrQLSGameResultsSent, OnResultsSent);
    ZR_HANDLE_MESSAGE(msg::zrProgressMessage, OnProgress);
    ZR_HANDLE_MESSAGE(msg::zrPingMessage, OnPing);
}

void zrServerMLP::CacheWorlds() {
    std::vector<WString> files;
    Files().Find(files, u"Maps\\*.ZRW", false, true);
    for (const WString& name : files) {
        const size_t slash = name.find_last_of(u"\\/");
        const WString file = u"Maps\\" + (slash == WString::npos ? name : name.substr(slash + 1));
        LogMessage("Caching %s", file);
        CacheWorld(file);
    }
}

// Returns false and adds nothing when the reader builds no entry. CacheWorlds ignores the result,
// so one unreadable world does not keep the others out of the cache.
bool zrServerMLP::CacheWorld(const WString& file) {
    // The header's lines ("is not a valid world", "is not a world") come from the reader.
    std::shared_ptr<MapCacheEntry> entry = BuildMapCacheEntry(file, DefaultRoadNetworkMaker());
    if (!entry) return false;
    worldCache_.Add(file, std::move(entry));
    return true;
}

// The receiver, the allow list and the join rule are set before Open, so they already hold for the
// first connection. The service link is taken only when Open succeeds; otherwise link_ stays null,
// which is why Update, the pending pass and Shutdown test it.
void zrServerMLP::OpenListeningSocket(const WString& forward) {
    socket_ = std::make_unique<ServerSocket>();
    endpoint_ = std::make_unique<NetServer>();
    endpoint_->SetDefaultReceiver(this);
    endpoint_->AttachSocket(socket_.get());
    socket_->SetAllowList(&NamedAllowList(kServerLobbyAllowList));
    socket_->SetJoinByBind(true);
    const int32_t port = ConfigStore().Find(u"ListenPort").GetInt(kDefaultListenPort);
    const bool broadcast = ConfigStore().Find(u"Broadcast").GetInt(0) != 0;
    online_ = socket_->Open(u"0.0.0.0", port, true, broadcast);
    // Port 0 takes a free one: the line names the port taken.
    LogMessage("Listening port = TCP %d", online_ ? socket_->GetPort() : port);
    LogMessage("Broadcast = %d", broadcast ? 1 : 0);
    LogMessage("");
    if (online_) {
        LogMessage("Listen server activated");
        LogMessage("");
        // The online service orders the games, when the program has a link to it.
        link_ = GetServerServiceLink();
        if (link_)
            link_->Register(*this, forward);
        else
            LogMessage("Server: no online service is configured; games start only with REPLAY");
        LogMessage("");
        LogMessage("Dedicated server online");
        LogMessage("");
    } else {
        LogMessage("Dedicated server not online");
    }
}

// Gives 0 once Shutdown has released the socket.
int32_t zrServerMLP::GetPort() const {
    return socket_ ? socket_->GetPort() : 0;
}

// Called on loader threads. The pointers lead into this server's own members, so a hosted game may
// use them only while the server exists; Shutdown stops the scheduler before those members go.
HostedGameServer zrServerMLP::GameServer() {
    HostedGameServer s;
    s.worldCache = &worldCache_;
    s.running = &running_;
    s.link = link_;
    return s;
}

// ---- the frame ----------------------------------------------------------------------------------------

void zrServerMLP::Update(float frameTime) {
    if (shutDown_) return;
    keepAliveTimer_ += frameTime;
    if (keepAliveTimer_ > kKeepAliveSeconds) {
        // Subtracting the period keeps the excess: a timer at 10.3 goes on from 0.3, so the beat
        // does not drift. At most one keep-alive goes out per frame; after a 25 second frame the
        // timer holds 15 and the next frame sends another.
        keepAliveTimer_ -= kKeepAliveSeconds;
        if (link_) link_->KeepAlive();
    }
    if (link_) link_->Update(frameTime);
    // The socket delivers its messages inside this call, so a join or progress byte that arrives
    // now already counts in the pending pass below.
    if (socket_) socket_->Update(frameTime);
    AdvancePendingGames(frameTime);
    JoinFinishedLoaders(false);
    // The frame's pause: until the listening socket has something, at most 0.1 second.
    if (socket_ && socket_->IsOpen()) socket_->WaitForData(100);
}

// Ages each order by one frame, then cancels it, leaves it waiting or moves it to the ready list.
// The lock is held throughout, also while the service link is called, and std::mutex is not
// recursive: nothing called from here may take pendingLock_ again.
void zrServerMLP::AdvancePendingGames(float frameTime) {
    std::vector<std::unique_ptr<PendingGame>> ready;
    {
        std::lock_guard<std::mutex> hold(pendingLock_);
        // The index moves on only when the game stays in the list. Cancelling or moving a game
        // erases its entry, so the next game slides into the same index.
        for (size_t i = 0; i < pending_.size();) {
            PendingGame& game = *pending_[i];
            game.age += frameTime;
            // Started or not (a started game waits for players who keep loading), an order that
            // has not become a game in its time is over, and the service hears it.
            if (game.age > pendingGameTimeout_) {
                const WString why = FormatString("not started within %g s", pendingGameTimeout_);
                // The service is told before the cancel, because CancelPendingGame destroys the
                // game and the reference to it is dead afterwards.
                if (link_) link_->GameFailed(game.gameId, why);
                CancelPendingGame(i, why);
                continue;
            }
            if (!game.started) {
                ++i;
                continue;
            }
            game.reportTimer += frameTime;
            if (game.reportTimer > kPendingReportInterval && !game.players.empty()) {
                const uint8_t byte = PendingProgressByte(game);
                for (const PendingPlayer& p : game.players)
                    if (p.clientId != 0 && endpoint_) endpoint_->Send(1, msg::zrProgressMessage, &byte, 1, p.clientId);
                game.reportTimer = 0.0f;
            }
            // Silence grows here by the frame time, and OnProgress sets it back to zero. It is
            // added before the readiness test, so the test sees this frame's value.
            for (PendingPlayer& p : game.players)
                p.silence += frameTime;
            if (IsPendingGameReady(game)) {
                ready.push_back(std::move(pending_[i]));
                pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ++i;
        }
        // Still under the lock: the ready games have left pending_ but are not yet in
        // loadingGames_. Releasing the lock before this loop would let HasServiceGame miss a game,
        // and a second order with its id could be accepted.
        for (auto& game : ready)
            MigratePendingGame(std::move(game));
    }
}

size_t zrServerMLP::PendingGameCount() {
    std::lock_guard<std::mutex> hold(pendingLock_);
    return pending_.size();
}

// Pending and loading ids are checked before the running list, and that order matters. A loader
// puts its game on the running list first and only then drops the id from loadingGames_. Looking
// at the running list first could miss a game that makes this step between the two looks.
bool zrServerMLP::HasServiceGame(int32_t gameId) {
    {
        std::lock_guard<std::mutex> hold(pendingLock_);
        for (const auto& game : pending_)
            if (game->gameId == gameId) return true;
        if (std::find(loadingGames_.begin(), loadingGames_.end(), gameId) != loadingGames_.end()) return true;
    }
    bool running = false;
    running_.ForEach([&](zrServerGame& game) { running = running || (game.IsServiceGame() && game.GetGameId() == gameId); });
    return running;
}

// The index is invalid for this game after the call, and references to the game dangle, so callers
// must leave their loop or test the same index again.
void zrServerMLP::CancelPendingGame(size_t index, WStringView reason) {
    PendingGame& game = *pending_[index];
    LogMessage("Terminating game for: %s", WString(reason));
    // The same message type carries one byte when it reports progress; a cancel is sent as zeros
    // at kCancelSize instead.
    const uint8_t cancel[zrProgressMessage::kCancelSize] = {0, 0, 0, 0};
    for (const PendingPlayer& p : game.players)
        if (p.clientId != 0 && endpoint_)
            endpoint_->Send(1, msg::zrProgressMessage, cancel, zrProgressMessage::kCancelSize, p.clientId);
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
}

void zrServerMLP::MigratePendingGame(std::unique_ptr<PendingGame> game) {
    game->socket = std::make_unique<ServerSocket>();
    game->socket->OpenHosted(*socket_);
    // What the listening socket still owes a player goes out before its connection moves.
    socket_->Flush();
    for (PendingPlayer& p : game->players) {
        std::unique_ptr<ClientRecord> record = p.clientId != 0 ? socket_->TakeClient(p.clientId) : nullptr;
        // Despite its wording, this line ends nothing. A player whose connection has gone, or who
        // never joined, stays in the list marked as not connected, and the game loads with the
        // others.
        if (!record) {
            LogMessage("FATAL ERROR: Connection could not be found while migrating");
            p.connected = false;
            continue;
        }
        if (!game->socket->AdoptClient(std::move(record))) p.connected = false;
    }
    // Until its loading thread has put it on the running list, the game is known by its id here.
    loadingGames_.push_back(game->gameId);
    // std::function needs a copyable callable and a lambda holding a unique_ptr is not one, so
    // ownership travels as a plain pointer and is wrapped again inside. The body must therefore
    // run exactly once: never would leak the game, twice would free it twice.
    PendingGame* raw = game.release();
    StartLoader([this, raw] { LoadServiceGame(std::unique_ptr<PendingGame>(raw)); });
}

// ---- loading ---------------------------------------------------------------------------------------

void zrServerMLP::StartLoader(std::function<void()> body) {
    // The flag is shared between the thread and its list entry, because entries move when the
    // vector grows or shrinks and the running thread needs an address that stays put.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> hold(loaderLock_);
    Loader loader;
    loader.done = done;
    loader.thread = std::thread([body = std::move(body), done] {
        body();
        done->store(true);
    });
    loaders_.push_back(std::move(loader));
}

// With all set it waits for loads still in progress; otherwise it takes only threads whose flag is
// set, so the join is short. Threads are moved out under the lock and joined after it is released,
// so a slow join does not block StartLoader.
void zrServerMLP::JoinFinishedLoaders(bool all) {
    std::vector<std::thread> finished;
    {
        std::lock_guard<std::mutex> hold(loaderLock_);
        for (size_t i = 0; i < loaders_.size();) {
            if (all || loaders_[i].done->load()) {
                finished.push_back(std::move(loaders_[i].thread));
                loaders_.erase(loaders_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    for (std::thread& t : finished)
        if (t.joinable()) t.join();
}

// Runs on a loader thread and owns the pending game until it returns. The new zrServerGame is held
// by a plain pointer that goes to scheduler_ on success, or is terminated here on failure.
void zrServerMLP::LoadServiceGame(std::unique_ptr<PendingGame> pending) {
    LogMessage("Loading game %s", pending->missionScript);
    ServiceOrder order;
    order.serviceText = pending->serviceText;
    order.gameId = pending->gameId;
    for (const PendingPlayer& p : pending->players)
        order.players.push_back(p.entry);
    auto* game = new zrServerGame(GameServer(), std::move(pending->socket), std::move(order));
    {
        // The running list has the game now: it is no longer only loading.
        std::lock_guard<std::mutex> hold(pendingLock_);
        // The id must be in the list, since erasing at end() is undefined. MigratePendingGame
        // ensures it by adding the id before it starts this thread.
        loadingGames_.erase(std::find(loadingGames_.begin(), loadingGames_.end(), pending->gameId));
    }
    game->SetGameName(pending->missionScript);
    for (size_t i = 0; i < pending->players.size(); ++i) {
        const PendingPlayer& p = pending->players[i];
        ParticipantRecord record;
        record.clientId = p.clientId;
        // The slot is the position in the remaining list, not the slot of the service's entry. If
        // players A, B and C were ordered and the start order dropped B, then A gets 0 and C gets
        // 1.
        record.slot = static_cast<int32_t>(i);
        record.name = p.entry.name;
        if (!p.carName.empty()) record.carName = p.carName;
        record.connected = p.connected ? 1 : 0;
        record.carSetup = p.carSetup;
        record.computerDriven = 0;
        game->participants.push_back(std::move(record));
    }
    game->StartGame(pending->missionScript, true, true);
    // StartGame's result is read from the game process: null means that the script did not load.
    // The end reason is set before Terminate, so it is in place when the game ends.
    if (!game->GetGameProcess()) {
        LogMessage("Failed starting game %s", pending->missionScript);
        // Its players hear that it is over, the service why.
        game->SetEndReason(FormatString("%s does not load", pending->missionScript));
        game->Terminate();
        return;
    }
    scheduler_.Schedule(game);
}

void zrServerMLP::StartReplayGames(const WString& fileName) {
    // A loader started after Shutdown would never be joined, and destroying a std::thread that is
    // still joinable ends the program.
    if (shutDown_) return;
    if (!IsSafeRelativePath(fileName)) {
        LogMessage("REPLAY: ^1%s^7 is not a file inside the game's folder", fileName);
        return;
    }
    // One line for a replay that cannot be played, not one from each of the games.
    if (!Files().FileExists(fileName)) {
        LogMessage("REPLAY: there is no file ^1%s^7; nothing is played", fileName);
        return;
    }
    // Read only as a trial: the data is dropped, and each game gets the file name and a replay
    // player of its own.
    ReplayFileData data;
    if (!ReplayFileReader::ReadFile(fileName, &data)) {
        LogMessage("REPLAY: ^1%s^7 is no replay this server can play; nothing is played", fileName);
        return;
    }
    for (int32_t i = 0; i < kReplayGameCount; ++i) {
        auto socket = std::make_unique<ServerSocket>();
        // Released and wrapped again for the same reason as in MigratePendingGame. The file name
        // is captured by value, because the loader outlives this call.
        ServerSocket* raw = socket.release();
        StartLoader([this, fileName, raw] { LoadReplayGame(fileName, std::unique_ptr<ServerSocket>(raw)); });
    }
}

void zrServerMLP::LoadReplayGame(const WString& fileName, std::unique_ptr<ServerSocket> socket) {
    LogMessage("Loading game %s", fileName);
    auto* game = new zrServerGame(GameServer(), std::move(socket));
    game->SetGameName(fileName);
    auto* player = new zrReplay(fileName, game);
    game->SetReplayPlayer(player);
    player->Restart();
    if (!game->GetGameProcess()) {
        LogMessage("Failed starting game %s", fileName);
        game->Terminate();
        return;
    }
    scheduler_.Schedule(game);
    // Several loaders may get here at once, so the counter is atomic and the result of the
    // increment is kept, giving each line its own number. Nothing lowers it when a game ends, so
    // it counts the replay games scheduled since start-up.
    const int32_t count = ++replayGames_;
    LogMessage("ActiveGameCount = %d", count);
}

void zrServerMLP::Shutdown() {
    if (shutDown_) return;
    // Set first, so a later Update, REPLAY or second Shutdown returns at once.
    shutDown_ = true;
    // Loaders add games to the running list and call Schedule, so they must all be done before the
    // end reasons are set and the scheduler stops. A game that finished loading later would miss
    // both.
    JoinFinishedLoaders(true);
    // The service hears that the games end here, each as it is terminated, and the orders that
    // wait; then the link sends what is left before it goes.
    running_.ForEach([](zrServerGame& game) { game.SetServerEndReason(u"the server stopped"); });
    scheduler_.Stop();
    {
        std::lock_guard<std::mutex> hold(pendingLock_);
        for (const auto& game : pending_)
            if (link_) link_->GameFailed(game->gameId, u"the server stopped");
        pending_.clear();
    }
    // Comes after the games have ended and the waiting orders have been reported, since all of
    // those still use the link.
    if (link_) link_->Unregister(*this);
    if (socket_) socket_->Close();
    // The endpoint was given a plain pointer to the socket, so it goes first.
    endpoint_.reset();
    socket_.reset();
}

// ---- handlers -----------------------------------------------------------------------------------------

void zrServerMLP::OnConnect(void* payload, int32_t size, int32_t) {
    // Every connection is admitted; the socket bounds those that have not joined.
    if (auto* m = Record<zrConnectMessage>(payload, size)) m->accepted = true;
}

// The place also keeps its client id. OnJoinGame relies on this: an id the socket no longer finds
// marks a place that the same player may take over.
void zrServerMLP::OnDisconnect(void* payload, int32_t size, int32_t sender) {
    // A pending player keeps its place: it counts as ready once silent long enough, and is missing
    // at migration.
}

// Sends the payload back unchanged. Pings from this process (sender 0) and those of the wrong size
// are dropped.
void zrServerMLP::OnPing(void* payload, int32_t size, int32_t sender) {
    if (sender != 0 && endpoint_ && payload && size == zrPingMessage::kWireSize)
        endpoint_->SendLossy(1, msg::zrPingMessage, payload, size, sender);
}

void zrServerMLP::OnCreateGame(void* payload, int32_t size, int32_t) {
    const auto* order = Record<zrQLSCreateGame>(payload, size);
    if (!order) return;
    if (!IsSafeRelativePath(order->missionScript)) {
        LogMessage("%s is not a valid script", order->missionScript);
        return;
    }
    // This check takes pendingLock_ itself, so it must come before the lock below. Handlers run on
    // the main thread, so no other order can slip in between the check and the insertion.
    if (HasServiceGame(order->gameId)) {
        LogMessage("Server: game %d is already ordered; the order is refused", order->gameId);
        return;
    }
    auto game = std::make_unique<PendingGame>();
    game->serviceText = order->serviceText;
    game->gameId = order->gameId;
    game->missionScript = order->missionScript;
    for (const ServicePlayerEntry& e : order->players) {
        PendingPlayer p;
        p.entry = e;
        game->players.push_back(std::move(p));
    }
    LogMessage("Creating game %s", order->missionScript);
    std::lock_guard<std::mutex> hold(pendingLock_);
    pending_.push_back(std::move(game));
}

// Marks the order as started and cuts its player list down to those the start order names, matched
// by join token. Ids are unique among pending games because OnCreateGame refuses duplicates, so
// the search ends at the first match.
void zrServerMLP::OnStartGame(void* payload, int32_t size, int32_t) {
    const auto* order = Record<zrQLSStartGame>(payload, size);
    if (!order) return;
    std::lock_guard<std::mutex> hold(pendingLock_);
    for (auto& game : pending_) {
        if (game->gameId != order->gameId) continue;
        game->started = true;
        auto listed = [order](const PendingPlayer& p) {
            for (const ServicePlayerEntry& e : order->players)
                if (e.joinToken == p.entry.joinToken) return true;
            return false;
        };
        game->players.erase(std::remove_if(game->players.begin(), game->players.end(),
                                           [&](const PendingPlayer& p) { return !listed(p); }),
                            game->players.end());
        return;
    }
}

// Reaches only games still in pending_; one that is already loading or running is left alone. The
// loop must end after the cancel, which erases the entry.
void zrServerMLP::OnCancelGame(void* payload, int32_t size, int32_t) {
    const auto* order = Record<zrQLSCancelGame>(payload, size);
    if (!order) return;
    std::lock_guard<std::mutex> hold(pendingLock_);
    for (size_t i = 0; i < pending_.size(); ++i) {
        if (pending_[i]->gameId != order->gameId) continue;
        CancelPendingGame(i, u"Received QLS cancel message");
        return;
    }
}

void zrServerMLP::OnJoinGame(void* payload, int32_t size, int32_t sender) {
    zrJoinGameMessage join;
    // Client id 0 marks a free place, so a join from this process (sender 0) is refused: binding
    // it would leave the place looking empty.
    if (sender == 0 || !zrJoinGameMessage::Decode(payload, size, &join)) return;
    std::lock_guard<std::mutex> hold(pendingLock_);
    PendingGame* found = nullptr;
    PendingPlayer* place = nullptr;
    // A connection that already holds a place, in whichever pending game, gets no second one; the
    // search below is then skipped.
    bool bound = false;
    for (auto& game : pending_)
        for (PendingPlayer& p : game->players)
            bound = bound || p.clientId == sender;
    // Why no place lets the join in: no game of its id, then no place of the game for its token
    // (0 opens none), then every place of its token held by a connection that is still open. A
    // place whose connection has gone is the ticket holder's own from before (a player who lost
    // the connection and comes back): the new connection takes it over.
    JoinRefusal refusal = JoinRefusal::kNoSuchGame;
    PendingPlayer* stale = nullptr;
    if (!bound) {
        for (auto& game : pending_) {
            if (game->gameId != join.gameId) continue;
            refusal = JoinRefusal::kBadToken;
            for (PendingPlayer& p : game->players) {
                if (join.userId == 0 || p.entry.joinToken != join.userId) continue;
                refusal = JoinRefusal::kGameFull;
                // A free place wins over a stale one, even when the stale one comes first. If two
                // places share a token, the first bound to a closed connection and the second
                // free, the join takes the second; the first is used only when no free one is
                // found.
                if (p.clientId == 0) {
                    place = &p;
                    break;
                }
                if (!stale && (!socket_ || socket_->FindClient(p.clientId) < 0)) stale = &p;
            }
            if (!place && stale) {
                LogMessage("Server: client %d takes over the place of %s in game %d from its closed connection %d",
                           sender, stale->entry.name, game->gameId, stale->clientId);
                place = stale;
                place->progress = 0.0f;
                place->silence = 0.0f;
            }
            if (place) {
                found = game.get();
                break;
            }
            stale = nullptr;
        }
    }
    if (!place) {
        // No place: the player hears why (a connection that is bound already hears nothing); its
        // join time runs on from its arrival, and a few such joins close it (a guesser must not hold
        // a waiting place for long).
        LogDetail("Server: the join of client %d for game %d found no place (%d)", sender, join.gameId,
                  static_cast<int>(refusal));
        if (!bound && endpoint_) {
            zrJoinRefusedMessage refused;
            refused.reason = static_cast<uint8_t>(refusal);
            uint8_t byte = 0;
            refused.Encode(&byte);
            endpoint_->Send(1, msg::zrJoinRefusedMessage, &byte, zrJoinRefusedMessage::kWireSize, sender);
        }
        // Counted for bound connections too, although they are sent no refusal.
        if (socket_) socket_->CountFailedJoin(sender);
        return;
    }
    place->clientId = sender;
    const WString carName = GetFixedText(join.carName);
    place->carName = carName;
    place->carSetup = join.carSetup;
    if (socket_) socket_->MarkJoined(sender);
    // An entry with slot -1 is bound like the others but gets neither the confirmation nor the
    // player list.
    if (place->entry.slot == -1 || !endpoint_) return;
    zrConfirmMessage confirm;
    confirm.clientId = sender;
    const auto c = confirm.Encoded();
    endpoint_->Send(1, msg::zrConfirmMessage, c.data(), zrConfirmMessage::kWireSize, sender);
    // The list goes only to the player who just joined, and that player is in it too.
    for (const PendingPlayer& p : found->players) {
        zrAddPlayerMessage add;
        SetFixedText(add.name, p.entry.name);
        add.slot = p.entry.slot;
        const auto a = add.Encoded();
        endpoint_->Send(1, msg::zrAddPlayerMessage, a.data(), zrAddPlayerMessage::kWireSize, sender);
    }
}

void zrServerMLP::OnProgress(void* payload, int32_t size, int32_t sender) {
    zrProgressMessage m;
    // Sender 0 must be dropped here, since it would match the first place that nobody has joined.
    if (sender == 0 || !zrProgressMessage::Decode(payload, size, &m)) return;
    std::lock_guard<std::mutex> hold(pendingLock_);
    for (auto& game : pending_)
        for (PendingPlayer& p : game->players)
            if (p.clientId == sender) {
                // Maps the byte to 0 to 1: 51 becomes 0.2 and 255 becomes 1. Each progress message
                // also ends the player's silence, even when the value has not changed.
                p.progress = m.progress == 255 ? 1.0f : static_cast<float>(m.progress) / 255.0f;
                p.silence = 0.0f;
                return;
            }
}

// Looks for the game on the running list and so takes no pending lock. ForEach has no early exit
// here, so the done flag makes the remaining calls return; at most one game is acknowledged.
void zrServerMLP::OnResultsSent(void* payload, int32_t size, int32_t) {
    const auto* ack = Record<zrQLSGameResultsSent>(payload, size);
    if (!ack) return;
    LogMessage("Trying EnterHighScores");
    bool done = false;
    running_.ForEach([&](zrServerGame& game) {
        if (done) return;
        LogMessage("Checking EnterHighScores, %d - %d", game.GetGameId(), ack->gameId);
        if (!game.IsServiceGame() || game.GetGameId() != ack->gameId) return;
        done = true;
        if (!game.AcknowledgeResults())
            LogMessage("Server: game %d has posted no results; the acknowledgement is ignored", ack->gameId);
    });
}

}  // namespace zr
