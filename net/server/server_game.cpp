/*
 * Carries one hosted race from scheduling to deletion, driven by the scheduler's calls.
 * BeginSchedule starts the clock, StepAt runs the posted commands and the simulation and sets the
 * next due time, and OnRaceResults hands a service game's first results with rows to the service.
 * AcknowledgeResults just raises a flag; the next StepAt acts on it and clears running_, so that
 * the scheduler terminates the game when it next comes due. The flags that pass between threads
 * are atomic, while posted commands and end reasons are under postedMutex_.
 */
#include "net/server/server_game.h"

#include <algorithm>

#include "core/base/format.h"
#include "core/base/log.h"
#include "game/game_mlp.h"
#include "mission/race/finish.h"
#include "net/client_socket.h"
#include "net/endpoints.h"
#include "net/net_messages.h"
#include "net/server/service_link.h"
#include "net/server_socket.h"
#include "world/map_cache.h"
#include "world/world_loader.h"

namespace zr {

// ---- RunningGameList ------------------------------------------------------------------------------

void RunningGameList::Add(zrServerGame* game) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Counts up and is not lowered by Remove, so the number of a game that has left is not given
    // out again.
    game->listNumber_ = ++added_;
    games_.push_back(game);
}

void RunningGameList::Remove(zrServerGame* game) {
    std::lock_guard<std::mutex> hold(mutex_);
    games_.erase(std::remove(games_.begin(), games_.end(), game), games_.end());
}

size_t RunningGameList::Count() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return games_.size();
}

// ---- zrServerGame ---------------------------------------------------------------------------------

zrServerGame::zrServerGame(const HostedGameServer& server, std::unique_ptr<ServerSocket> socket,
                           std::optional<ServiceOrder> order)
    : zrGameRoot(nullptr), server_(server) {
    ZR_HANDLE_MESSAGE(msg::zrRaceResults, OnRaceResults);
    SetHosted(true);
    SetSockets(std::move(socket), nullptr);
    if (order) {
        serviceText_ = std::move(order->serviceText);
        gameId_ = order->gameId;
        servicePlayers_ = std::move(order->players);
        serviceGame_ = true;
    }
    // Last: from here on the main thread may read the order (under the list's lock).
    if (server_.running) server_.running->Add(this);
}

zrServerGame::~zrServerGame() {
    // Waits for a ForEach in progress, so that the list's readers do not meet a game whose members
    // are already gone.
    if (server_.running) server_.running->Remove(this);
}

std::shared_ptr<const MapCacheEntry> zrServerGame::FindMapCacheEntry(WStringView worldFile) {
    // The server's shared cache comes first; a miss, or a server without a cache, falls back to
    // the root's own lookup.
    if (server_.worldCache)
        if (auto entry = server_.worldCache->Find(worldFile)) return entry;
    return zrGameRoot::FindMapCacheEntry(worldFile);
}

WString zrServerGame::NewReplayFileName() {
    // Several games may start in the same millisecond: each name carries its game.
    WString name = zrGameRoot::NewReplayFileName();
    const WString suffix = u".zrReplay";
    // For game 17, "race.zrReplay" becomes "race game 17.zrReplay": the suffix is cut off by its
    // length and put back after the id.
    if (name.size() > suffix.size()) name.resize(name.size() - suffix.size());
    return name + FormatString(" game %d", gameId_) + suffix;
}

void zrServerGame::BeginSchedule() {
    LogMessage("Starting game %s", name_);
    // The progress reported while a game is pending stops at 229 (0.9 x 255), so the full byte
    // comes only now.
    const uint8_t all = 255;
    if (NetServer* server = GetServerEndpoint()) server->Send(1, msg::zrProgressMessage, &all, 1, 0);
    if (ServerSocket* socket = GetServerSocket()) socket->Flush();
    EndProgressReports();
    // The clock starts here, so that the time spent loading is not simulated by the first step.
    lastStep_ = ServerClock::now();
    due = lastStep_;
    if (serviceGame_) {
        bool anyone = false;
        for (const ParticipantRecord& p : participants)
            anyone = anyone || (p.connected && p.clientId != 0);
        if (!anyone) {
            LogMessage("Game %s starts without a connected player; it ends", name_);
            bool joined = false;
            for (const ParticipantRecord& p : participants)
                joined = joined || p.clientId != 0;
            SetEndReason(joined ? u"its players left before it started" : u"its players never came");
            // Only the flag is cleared, since Schedule still inserts the game after this call; the
            // first Run then terminates it.
            running_ = false;
        }
    }
}

void zrServerGame::StepAt(ServerClock::time_point now) {
    double seconds = std::chrono::duration<double>(now - lastStep_).count();
    // Moved on before the limit is applied, so that dropped time does not come back in the next
    // step: after a gap of 1 s, 0.25 s is simulated and 0.75 s is lost.
    lastStep_ = now;
    if (seconds > kMaxCatchUpSeconds) {
        if (!catchUpLogged_)
            LogMessage("Game %s: a step came %.3f s late; steps catch up at most %.2f s, the rest is dropped",
                       name_, seconds, kMaxCatchUpSeconds);
        catchUpLogged_ = true;
        seconds = kMaxCatchUpSeconds;
    }
    if (seconds < 0.0) seconds = 0.0;
    if (resultsAcknowledged_.exchange(false)) SendEnterHighScores();
    const float dt = static_cast<float>(seconds);
    if (ServerSocket* socket = GetServerSocket()) socket->AdvanceTimers(dt);
    GameMLP* game = GetGameProcess();
    std::vector<std::function<void(GameMLP&)>> posted;
    {
        std::lock_guard<std::mutex> hold(postedMutex_);
        // Swapped out so that the commands run without the lock: one that posts another command or
        // sets an end reason would otherwise block on the same mutex.
        posted.swap(posted_);
    }
    if (game)
        for (const auto& command : posted) command(*game);
    float accumulator = 0.0f;
    if (game) {
        WorldFileLoader* world = game->GetWorld();
        const float before = world ? world->GetStepAccumulator() : 0.0f;
        stepping_ = true;
        game->Update(dt);
        stepping_ = false;
        if (flushWanted_) {
            flushWanted_ = false;
            zrGameRoot::FlushServerEndpoint();
        }
        if (world) accumulator = world->GetStepAccumulator();
        // The whole steps this call ran.
        const double ran = (static_cast<double>(before) + seconds - static_cast<double>(accumulator)) / kHostedStepSeconds;
        // With equal accumulators before and after, 26.67 ms gives 2 steps. Adding 0.5 rounds to
        // the nearest, so that 1.9999 does not count as 1.
        if (server_.running && ran > 0.0) server_.running->AddSimulationSteps(static_cast<uint64_t>(ran + 0.5));
    }
    // Due when the next whole step has accumulated: between one and two steps from now.
    const double wait = std::max(0.0, kHostedStepSeconds - static_cast<double>(accumulator));
    // Counted from lastStep_ and not from the clock, so that the time the step itself took does
    // not shift the schedule.
    due = lastStep_ + std::chrono::duration_cast<ServerClock::duration>(std::chrono::duration<double>(wait));
}

WString zrServerGame::Heading() const {
    return serviceGame_ ? FormatString("game %d", gameId_) : FormatString("hosted game %d", listNumber_);
}

void zrServerGame::PostRaceCommand(std::function<void(GameMLP&)> command) {
    std::lock_guard<std::mutex> hold(postedMutex_);
    posted_.push_back(std::move(command));
}

void zrServerGame::FlushServerEndpoint() {
    // Requests made during the update collapse into one flag, and StepAt flushes once after it.
    if (stepping_)
        flushWanted_ = true;
    else
        zrGameRoot::FlushServerEndpoint();
}

void zrServerGame::SetEndReason(const WString& reason) {
    std::lock_guard<std::mutex> hold(postedMutex_);
    if (endReason_.empty()) endReason_ = reason;
}

void zrServerGame::SetServerEndReason(const WString& reason) {
    std::lock_guard<std::mutex> hold(postedMutex_);
    if (serverEndReason_.empty()) serverEndReason_ = reason;
}

WString zrServerGame::EndReason() const {
    std::lock_guard<std::mutex> hold(postedMutex_);
    if (!endReason_.empty()) return endReason_;
    if (!IsAlive()) return u"all its players left";
    if (!serverEndReason_.empty()) return serverEndReason_;
    return u"it ended without results";
}

void zrServerGame::ReportEndWithoutResults() {
    if (!serviceGame_ || resultsPosted_.load()) return;
    {
        std::lock_guard<std::mutex> hold(postedMutex_);
        if (endReported_) return;
        endReported_ = true;
    }
    // Called after the lock is released, as EndReason takes the same non-recursive mutex;
    // endReported_, already set, keeps a second caller out.
    const WString reason = EndReason();
    LogMessage("Game %s ends without results (%s); the service hears it", name_, reason);
    if (server_.link)
        server_.link->GameFailed(gameId_, reason);
    else
        LogMessage("Game %s: no online service hears that it ended", name_);
}

void zrServerGame::Terminate() {
    LogMessage("Terminating game %s", name_);
    ReportEndWithoutResults();
    // The players hear goodbye (zrMPLogout) while the game's endpoint is attached.
    if (ServerSocket* socket = GetServerSocket()) socket->Close();
    // The caller must not touch the game after this. The destructor also takes it off the running
    // list.
    delete this;
}

bool zrServerGame::AcknowledgeResults() {
    if (!resultsPosted_.load()) return false;
    resultsAcknowledged_ = true;
    return true;
}

void zrServerGame::SendEnterHighScores() {
    const int32_t entity = reportedEntity_.load();
    const uint8_t unused = 0;
    LogMessage("Sending EnterHighScores");
    if (NetServer* server = GetServerEndpoint()) server->Send(entity, msg::zrEnterHighScores, &unused, 1, 0);
    if (ServerSocket* socket = GetServerSocket()) socket->Flush();
    // The StepAt that called this still simulates its slice; the game is terminated when it next
    // comes due.
    running_ = false;
}

ServiceGameResults zrServerGame::BuildServiceResults(const RaceResults& results) const {
    ServiceGameResults out;
    out.serviceText = serviceText_;
    out.gameId = gameId_;
    out.entityId = results.finishNodeId;
    for (const RaceResultRow& row : results.rows) {
        int32_t index = -1;
        for (size_t i = 0; i < participants.size(); ++i)
            if (row.vehicleId != 0 && participants[i].vehicleId == row.vehicleId) {
                index = static_cast<int32_t>(i);
                break;
            }
        // The participant's index also picks the service's player, so both lists must keep the
        // same order: the car of participants[2] is credited to servicePlayers_[2]. A row with
        // vehicle id 0 matches nobody and is left out.
        if (index < 0 || static_cast<size_t>(index) >= servicePlayers_.size()) {
            LogMessage("Entity %d was not located in playerlist", row.vehicleId);
            continue;
        }
        ServiceResultRow r;
        r.player = servicePlayers_[static_cast<size_t>(index)];
        r.value = row.place;
        r.text = row.time;
        out.rows.push_back(std::move(r));
    }
    return out;
}

void zrServerGame::OnRaceResults(void* payload, int32_t size, int32_t sender) {
    // A request (no rows) is answered by the root and posts nothing.
    const bool request =
        !payload || size != static_cast<int32_t>(sizeof(RaceResults)) || static_cast<RaceResults*>(payload)->rows.empty();
    zrGameRoot::OnRaceResults(payload, size, sender);
    if (request) return;
    const auto* results = static_cast<const RaceResults*>(payload);
    if (!serviceGame_ || resultsPosted_.load()) return;
    const ServiceGameResults posted = BuildServiceResults(*results);
    // Stored before resultsPosted_, which AcknowledgeResults tests, and both before the results go
    // out: an answer that comes at once then finds the flag and the entity set.
    reportedEntity_ = results->finishNodeId;
    resultsPosted_ = true;
    if (server_.link)
        server_.link->PostResults(posted);
    else
        LogMessage("Game %s: no online service takes its results", name_);
}

}  // namespace zr
