/*
 * Owns what outlives a single race: the sockets, the endpoints that double as entity registries,
 * the game process, the loading screen and the replay objects. A start runs through LoadLevel,
 * which pre-reads the mission, decides between a new world and the one already loaded, reads the
 * mission into the process and returns the root ids that FireTriggers sets off. With a loading
 * screen, LoadLevel stops halfway and is called again when the world is ready. Teardown has a
 * fixed order, because registered objects still reach their game while they go, and registry_
 * merely points at one of the endpoints.
 */
#include "game/game_context.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/base/file_paths.h"
#include "core/base/log.h"
#include "core/engine/engine.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "game/camera/entity_camera.h"
#include "game/game_mlp.h"
#include "game/hud/hud.h"
#include "game/rules/game_rules.h"
#include "game/load_screen.h"
#include "game/race/race_outcome.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/base/text_tree.h"
#include "game/replay/replay_player.h"
#include "game/replay/replay_recorder.h"
#include "net/client_socket.h"
#include "net/endpoints.h"
#include "net/server_socket.h"
#include "world/world_loader.h"

namespace zr {

namespace {

struct ReaderSlot {
    std::mutex mutex;
    MissionReader reader;
};

// Built on first use, so a reader can be set at any point of the program's start.
ReaderSlot& Reader() {
    static ReaderSlot slot;
    return slot;
}

// Makes the pre-read and the copying of what it published atomic against other threads that load
// missions at the same time (the games of a server).
std::mutex& LevelLock() {
    static std::mutex lock;
    return lock;
}

zrGameContext::LoadFailedHook& FailedHook() {
    static zrGameContext::LoadFailedHook hook;
    return hook;
}

// A loading stage answers 1.0 after a bounded number of calls; this only guards against a stage
// that never does.
constexpr int32_t kMaxLoadCalls = 1 << 20;

}  // namespace

void zrGameContext::SetMissionReader(MissionReader reader) {
    std::lock_guard<std::mutex> lock(Reader().mutex);
    Reader().reader = std::move(reader);
}

MissionReader zrGameContext::GetMissionReader() {
    // A copy is handed out, so the lock is not held while a mission is being read.
    std::lock_guard<std::mutex> lock(Reader().mutex);
    return Reader().reader;
}

void zrGameContext::SetLoadFailedHook(LoadFailedHook hook) {
    FailedHook() = std::move(hook);
}

void zrGameContext::FailLoad(const WString& missionFile, const WString& problem) {
    if (problem.empty())
        LogMessage("Failed loading %s", missionFile);
    else
        LogMessage("Failed loading %s: %s", missionFile, problem);
    // The state is set before the hook is called, so the hook already finds the failure and its
    // text in the context. A hosted game records the failure but does not call the hook.
    loadFailed_ = true;
    loadProblem_ = problem.empty() ? FormatString("%s cannot be played.", missionFile)
                                   : FormatString("%s cannot be played: %s", missionFile, problem);
    if (!hosted_ && FailedHook()) FailedHook()(missionFile, loadProblem_);
}

void zrGameContext::DropFailedGame() {
    if (!loadFailed_ || (!process_ && !loadScreen_)) return;
    if (engine_) {
        const MLP* top = engine_->GetTopMLP();
        // A failed game that is still the engine's top is left alone, since the engine is still
        // using it; a later call can drop it.
        if (top && (top == process_.get() || top == loadScreen_.get())) return;
    }
    DropGameProcess();
    StartNetwork();
}

zrGameContext::zrGameContext(zrEngine* engine) : engine_(engine) {
    // Without sockets this makes a server endpoint, so a fresh context has a registry from the
    // start.
    StartNetwork();
}

zrGameContext::~zrGameContext() {
    // The game and its endpoints go first, then a player left outside the registry, and the
    // sockets last, when no endpoint refers to them any more.
    DropGameProcess();
    unregisteredPlayer_.reset();
    ReleaseSockets();
}

// Leaves registry_ null, so a caller that goes on using the context must call StartNetwork next,
// as DropFailedGame and LoadLevel do.
void zrGameContext::DropGameProcess() {
    // The objects of the world and the mission reach their game while they go.
    if (replayPlayer_ && replayPlayer_->GetOwner()) {
        // The player outlives the registry: it is read once and replays every restart.
        replayPlayer_->GetOwner()->Unregister(replayPlayer_);
        // Owner and id are cleared so that LoadLevel can register the player again under a new id;
        // until then unregisteredPlayer_ owns it.
        replayPlayer_->SetOwner(nullptr);
        replayPlayer_->SetId(0);
        unregisteredPlayer_.reset(replayPlayer_);
    }
    registry_ = nullptr;
    serverEndpoint_.reset();
    clientEndpoint_.reset();
    loadScreen_.reset();
    // The process goes after the endpoints, because destroying them destroys the registered
    // objects, and those may still call into it.
    process_.reset();
}

void zrGameContext::SetSocketObjects(std::unique_ptr<ServerSocket> server, std::unique_ptr<ClientSocket> client) {
    // Borrowed sockets must be let go first; otherwise the assignments below would delete objects
    // that belong to someone else. The new sockets are attached to endpoints by the next
    // StartNetwork.
    if (socketsBorrowed_) ReleaseSockets();
    serverSocket_ = std::move(server);
    clientSocket_ = std::move(client);
}

void zrGameContext::ReleaseSockets() {
    // Only links that are still the context's own are undone (the owner may have taken them back).
    if (serverEndpoint_ && serverEndpoint_->GetSocket() == serverSocket_.get()) serverEndpoint_->AttachSocket(nullptr);
    if (clientEndpoint_ && clientEndpoint_->GetSocket() == clientSocket_.get()) clientEndpoint_->AttachSocket(nullptr);
    // The unique_ptrs do not own borrowed sockets: release() gives the pointers up without closing
    // or deleting anything. Owned sockets are closed and destroyed.
    if (socketsBorrowed_) {
        (void)serverSocket_.release();
        (void)clientSocket_.release();
        socketsBorrowed_ = false;
        return;
    }
    if (serverSocket_) serverSocket_->Close();
    if (clientSocket_) clientSocket_->Close();
    serverSocket_.reset();
    clientSocket_.reset();
}

void zrGameContext::BorrowSockets(ServerSocket* server, ClientSocket* client) {
    ReleaseSockets();
    serverSocket_.reset(server);
    clientSocket_.reset(client);
    // From here on both unique_ptrs hold foreign objects, and this flag is what keeps
    // ReleaseSockets from deleting them.
    socketsBorrowed_ = true;
}

void zrGameContext::StartNetwork() {
    // The old registry's objects go first, while everything they refer to still exists.
    if (replayPlayer_ && replayPlayer_->GetOwner()) {
        replayPlayer_->GetOwner()->Unregister(replayPlayer_);
        replayPlayer_->SetOwner(nullptr);
        replayPlayer_->SetId(0);
        unregisteredPlayer_.reset(replayPlayer_);
    }
    registry_ = nullptr;
    serverEndpoint_.reset();
    clientEndpoint_.reset();
    // No socket or just a server socket gives a server endpoint, a client socket alone gives a
    // client endpoint, and both sockets give both endpoints.
    if (serverSocket_ || !clientSocket_) {
        serverEndpoint_ = std::make_unique<NetServer>();
        serverEndpoint_->SetDefaultReceiver(this);
        if (serverSocket_) serverEndpoint_->AttachSocket(serverSocket_.get());
    }
    if (clientSocket_) {
        clientEndpoint_ = std::make_unique<NetClient>();
        clientEndpoint_->SetDefaultReceiver(this);
        clientEndpoint_->AttachSocket(clientSocket_.get());
    }
    // When both endpoints exist the server's is the registry; the client's is used only in a pure
    // client.
    registry_ = serverSocket_ || !clientSocket_ ? static_cast<EntityRegistry*>(serverEndpoint_.get())
                                                : static_cast<EntityRegistry*>(clientEndpoint_.get());
}

void zrGameContext::PollNetwork(float) {
    if (serverSocket_) serverSocket_->Poll();
    if (clientSocket_) clientSocket_->Poll();
}

void zrGameContext::Update(float) {
    // The loading screen is destroyed only when it is done and the engine no longer has it on top.
    if (loadScreen_ && loadScreen_->IsDone() && (!engine_ || engine_->GetTopMLP() != loadScreen_.get()))
        loadScreen_.reset();
    if (startPending_) {
        // Cleared before the start, so a request made while the game is starting stays pending for
        // the next update.
        startPending_ = false;
        StartGame(pendingMission_, pendingRestart_, false);
    }
    // A replay that has reached its end starts over. The comparison is exact: the current time has
    // to land on the end time, not pass it.
    if (replayPlayer_ && replayPlayer_->IsLoaded() && replayPlayer_->GetCurrentTime() == replayPlayer_->GetEndTime())
        replayPlayer_->Seek(0.0f);
}

// Only notes the start. LoadLevel may destroy the running process and registry, so the work waits
// for Update instead of happening inside the caller. A second request before then replaces the
// first.
void zrGameContext::RequestStart(const WString& missionFile, bool restart) {
    pendingMission_ = missionFile;
    pendingRestart_ = restart;
    startPending_ = true;
}

void zrGameContext::StopReplay() {
    // A player still outside the registry is the context's own; one inside goes with the registry.
    zrReplay* registeredPlayer = replayPlayer_ && replayPlayer_->GetOwner() ? replayPlayer_ : nullptr;
    zrReplayRecorder* recorder = replayRecorder_;
    // Both pointers are cleared before the entities are destroyed, so a Forget call made during
    // the destruction finds nothing left to clear.
    replayPlayer_ = nullptr;
    replayRecorder_ = nullptr;
    unregisteredPlayer_.reset();
    if (registeredPlayer) registeredPlayer->DestroyEntity();
    if (recorder) recorder->DestroyEntity();
}

void zrGameContext::SetReplayPlayer(zrReplay* player) {
    if (replayPlayer_ == player) return;
    if (replayPlayer_ && replayPlayer_->GetOwner()) replayPlayer_->DestroyEntity();
    // A player that no registry owns yet belongs to the context until LoadLevel registers it; one
    // with an owner is only pointed at.
    unregisteredPlayer_.reset(player && !player->GetOwner() ? player : nullptr);
    replayPlayer_ = player;
}

void zrGameContext::ForgetReplayRecorder(zrReplayRecorder* recorder) {
    // The test matters when a newer recorder has already taken the place: an older one reporting
    // late must not clear it.
    if (replayRecorder_ == recorder) replayRecorder_ = nullptr;
}

bool zrGameContext::SetRaceOutcome(const RaceOutcome& outcome) {
    if (hosted_ || replayPlayer_) return false;
    if (raceOutcome_) {
        LogMessage("The game's outcome is written already; a second one is not taken");
        return false;
    }
    // The outcome is kept as a shared constant copy, so whoever holds it keeps it after LoadLevel
    // resets this pointer for the next game.
    raceOutcome_ = std::make_shared<const RaceOutcome>(outcome);
    return true;
}

void zrGameContext::ForgetReplayPlayer(zrReplay* player) {
    if (replayPlayer_ == player) replayPlayer_ = nullptr;
    // release() and not reset(): the context gives up its ownership here and must not delete the
    // player.
    if (unregisteredPlayer_.get() == player) (void)unregisteredPlayer_.release();
}

void zrGameContext::PollServerEndpoint() {
    if (serverSocket_) serverSocket_->Poll();
}

void zrGameContext::PollClientEndpoint() {
    if (clientSocket_) clientSocket_->Poll();
}

void zrGameContext::FlushServerEndpoint() {
    if (serverSocket_) serverSocket_->Flush();
}

void zrGameContext::PlayReplayUntilNow(float dt) {
    if (replayPlayer_) replayPlayer_->Dispatch(dt);
}

void zrGameContext::AdvanceReplayRecorder(float dt) {
    if (replayRecorder_) replayRecorder_->Advance(dt);
}

void zrGameContext::SendToServer(int32_t destination, int32_t messageId, const void* payload, int32_t size) {
    if (clientEndpoint_) clientEndpoint_->Send(destination, messageId, payload, size);
}

void zrGameContext::SendToClients(int32_t destination, int32_t messageId, const void* payload, int32_t size,
                                  int32_t client, int32_t exceptClient, bool lossy) {
    if (!serverSocket_ || !serverEndpoint_) return;
    auto send = [&](int32_t id) {
        if (lossy)
            serverEndpoint_->SendLossy(destination, messageId, payload, size, id);
        else
            serverEndpoint_->Send(destination, messageId, payload, size, id);
    };
    // A given client wins and exceptClient is then ignored; with both 0 a single send goes out
    // with id 0. Only an exception without a given client needs the loop, which skips closed and
    // inactive connections.
    if (client != 0 || exceptClient == 0) {
        send(client);
        return;
    }
    for (const auto& r : serverSocket_->Clients())
        if (r && !r->closed && r->active && r->clientId != exceptClient) send(r->clientId);
}

// Carries the float's bits unchanged in an integer: 1.0 becomes 1065353216. The stamp is not a
// time in whole units, so it must go back through TimeFromStamp before it is used as one.
int32_t zrGameContext::StampFromTime(float time) {
    int32_t bits = 0;
    std::memcpy(&bits, &time, sizeof(bits));
    return bits;
}

float zrGameContext::TimeFromStamp(int32_t stamp) {
    float time = 0.0f;
    std::memcpy(&time, &stamp, sizeof(time));
    return time;
}

bool zrGameContext::IsHudShown() const { return HudVisible(); }

void zrGameContext::NoteMiniMapDrawn(Vector2 anchor, Vector2 mapSize, const Vector3& boxCentre,
                                     const Vector3& boxHalfExtents) {
    MiniMapFrame frame;
    frame.anchorX = anchor.x;
    frame.anchorY = anchor.y;
    frame.mapWidth = mapSize.x;
    frame.mapHeight = mapSize.y;
    frame.centreX = boxCentre.x;
    frame.centreZ = boxCentre.z;
    frame.halfX = boxHalfExtents.x;
    frame.halfZ = boxHalfExtents.z;
    NoteShownMiniMap(frame);
}

int32_t zrGameContext::GetViewedEntityId() const {
    const zrEntityCamera* camera = process_ ? process_->GetEntityCamera() : nullptr;
    // Without a camera, or with a camera that has no target, the local player's car counts as
    // viewed.
    return camera && camera->target != 0 ? camera->target : localPlayerCarId;
}

float zrGameContext::GetMotionBlur() const {
    return process_ ? process_->GetMotionBlur() : 0.0f;
}

void zrGameContext::SetMotionBlur(float amount) {
    if (process_) process_->SetMotionBlur(amount);
}

int32_t zrGameContext::GetHaltValue() const {
    // A value set explicitly wins over the game's own state, which can only give 1 or 0.
    if (haltValue != 0) return haltValue;
    const GameMLP* game = process_.get();
    return game && (game->IsPaused() || game->StoppedByMenu()) ? 1 : 0;
}

CarEffectsSink* zrGameContext::GetCarEffects() const {
    WorldFileLoader* world = process_ ? process_->GetWorld() : nullptr;
    return world ? world->GetCarEffects() : nullptr;
}

void zrGameContext::UpdateViewerRecord(int32_t entityId, const Vector3& position, const Quaternion& rotation) {
    zrProcessGame* game = process_ ? process_->GetProcessGame() : nullptr;
    if (game) game->UpdateViewer(entityId, position, rotation);
}

int32_t zrGameContext::GetReplayTimeStamp() const {
    return StampFromTime(replayRecorder_ ? replayRecorder_->GetClock() : 0.0f);
}

void zrGameContext::RecordReplayEvent(int32_t entityId, int32_t messageId, const void* data, int32_t size,
                                      int32_t timeStamp) {
    // During playback nothing is recorded (the player's deliveries must not be written back).
    if (!replayRecorder_ || replayPlayer_) return;
    replayRecorder_->WriteEvent(TimeFromStamp(timeStamp), entityId, messageId, data, size, 0);
}

WString zrGameContext::ReplayShelfFolder(ReplayShelf shelf) {
    return shelf == ReplayShelf::kMissions ? WString(u"Replays\\Missions") : WString(u"Replays");
}

WString zrGameContext::ReplayFileNameFor(int year, int month, int day, int hour, int minute, int second,
                                         int millisecond, ReplayShelf shelf) {
    // The numbers are not padded, so sorting the names does not sort by time; PruneOldReplays goes
    // by the write time for that reason.
    return ReplayShelfFolder(shelf) + FormatString("\\%d-%d-%d %d-%d-%d-%d.zrReplay", year, month, day, hour,
                                                   minute, second, millisecond);
}

namespace {

// One past the highest id in [first, end) that a registered entity holds; first when none does.
uint32_t IdPastUsed(const EntityRegistry& registry, uint32_t first, uint32_t end) {
    const auto& entities = registry.Entities();
    // lower_bound finds the first id at or above end, so the entry before it is the highest one
    // below end. With ids 5, 8 and 20, first 5 and end 20 the answer is 9. The test against
    // begin() must come before the decrement.
    auto it = entities.lower_bound(end);
    if (it == entities.begin() || (--it)->first < first) return first;
    return it->first + 1;
}

std::mutex g_replayFolderLock;
std::string g_replayFolder;

}  // namespace

void zrGameContext::SetReplayFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_replayFolderLock);
    g_replayFolder = folder;
}

std::string zrGameContext::GetReplayFolder() {
    std::lock_guard<std::mutex> lock(g_replayFolderLock);
    return g_replayFolder;
}

// Replays pile up one a game: before a new one starts, the oldest of its shelf go so that the
// newest "ReplayKeep" (default 10; 0 keeps all) remain with the new one.
void zrGameContext::PruneOldReplays(const std::string& baseFolder, ReplayShelf shelf) {
    const int32_t keep = ConfigStore().Find(u"ReplayKeep").GetInt(10);
    std::string folder;
    if (keep <= 0 || !ResolveExistingPath(baseFolder, ReplayShelfFolder(shelf), &folder)) return;
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> replays;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string ext = e.path().extension().string();
        // Anything but a regular file with the replay extension is passed over, so other files in
        // the folder are neither counted nor deleted.
        if (!e.is_regular_file(ec) || !WideEqualsNoCase(WidenString(ext), u".zrReplay")) continue;
        replays.emplace_back(e.last_write_time(ec), e.path());
    }
    if (replays.size() < static_cast<size_t>(keep)) return;
    // The pairs sort by write time, oldest first, and by path when two times are equal.
    std::sort(replays.begin(), replays.end());
    // The extra one makes room for the replay about to be written: with 12 files and a limit of
    // 10, 3 go, 9 stay, and the new one makes 10.
    const size_t drop = replays.size() - static_cast<size_t>(keep) + 1;
    for (size_t i = 0; i < drop; ++i) {
        if (!std::filesystem::remove(replays[i].second, ec))
            LogMessage("Replay: the old replay %s could not be removed", replays[i].second.string());
    }
    // Files were removed behind the back of the cached folder listing, so it has to be read
    // afresh.
    InvalidateFolderListing(folder);
}

WString zrGameContext::NewReplayFileName() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&t, &local);
    return ReplayFileNameFor(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                             local.tm_sec, ms, replayShelf);
}

void zrGameContext::DiscardReplay() {
    if (zrReplayRecorder* recorder = replayRecorder_) recorder->DiscardRecording();
    // Only the context's pointer is dropped, the entity itself is not destroyed here. With the
    // pointer null, the next LoadLevel outside a replay makes a new recorder.
    replayRecorder_ = nullptr;
}

void zrGameContext::CreateRecorder(const WString& missionFile) {
    PruneOldReplays(GetReplayFolder(), replayShelf);
    const WString name = NewReplayFileName();
    auto* recorder = new zrReplayRecorder(name, missionFile, this, GetReplayFolder());
    replayRecorder_ = recorder;
    // The registry takes over the new object; replayRecorder_ only points at it.
    registry_->AddToSceneNewId(recorder);
}

std::shared_ptr<const MapCacheEntry> zrGameContext::FindMapCacheEntry(WStringView worldFile) {
    return mapCache_.Find(worldFile);
}

void zrGameContext::StartGame(const WString& missionFile, bool restart, bool keepMissionName) {
    // When a loading screen takes over, LoadLevel returns no ids and nothing is fired by this
    // call.
    FireTriggers(LoadLevel(missionFile, restart, keepMissionName));
}

std::vector<int32_t> zrGameContext::LoadLevel(const WString& missionFile, bool restart, bool keepMissionName) {
    MissionRead pre;
    pre.phase = MissionRead::kPreRead;
    pre.context = this;
    pre.missionFile = missionFile;
    MissionReader reader = GetMissionReader();
    loadFailed_ = false;
    loadProblem_.clear();
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(LevelLock());
        // A missing reader counts as a mission that was not found.
        found = reader && reader(pre);
    }
    // Both early failures return before anything is torn down, so the process and registry that
    // were there remain.
    if (!found) {
        FailLoad(missionFile, pre.problem);
        return {};
    }
    // The world's name comes from the mission file: it must name a file inside the data.
    if (!IsSafeRelativePath(pre.worldFile)) {
        LogMessage("%s names the world ^1%s^7, which is not a file inside the game's folder", missionFile,
                   pre.worldFile);
        FailLoad(missionFile, FormatString("it names the world %s, which is not a file inside the game's folder.",
                                           pre.worldFile));
        return {};
    }

    // A new game has no outcome yet; a replay keeps the outcome of the game it shows.
    if (!replayPlayer_) raceOutcome_.reset();
    // Three cases follow: another world replaces the process, the same world with restart resets
    // it, and the same world without restart goes straight to reading the mission. The loading
    // screen's second call is of the third kind.
    const bool newWorld = !process_ || !WideEqualsNoCase(process_->GetWorldName(), pre.worldFile);
    const bool restarting = !newWorld && restart;
    if (newWorld) {
        // The old recorder goes with the old session registry (and finishes its file there).
        DropGameProcess();
        StartNetwork();
    } else if (restarting) {
        registry_->SetNextId(kRestartFirstId);
    }
    if (!replayPlayer_ && !replayRecorder_) CreateRecorder(missionFile);
    // Ownership of a waiting replay player passes to the registry, which was rebuilt above if the
    // world is new.
    if (unregisteredPlayer_) registry_->RegisterNewId(unregisteredPlayer_.release());

    GameMLP::RestartState saved;
    if (newWorld) {
        process_ = std::make_unique<GameMLP>(this, pre.worldFile, missionFile);
        if (engine_ && engine_->GetVideoDevice()) {
            // The loading screen runs the stages and reads the mission with a second call.
            loadScreen_ = std::make_unique<zrLoadScreen>(pre.picturePattern, this);
            engine_->PushMLP(loadScreen_.get(), true);
            // The steps from here to the end are left to the loading screen's second call, so no
            // mission has been read yet.
            return {};
        }
        // No loading screen: the stages run at once, their progress goes to the log.
        for (int32_t i = 0; i < kMaxLoadCalls && !process_->IsLoaded(); ++i) {
            const float progress = process_->RunNextLoadStep();
            LogDetail("%s: loading %.4f", pre.worldFile, progress);
        }
    } else if (restarting) {
        if (keepMissionName) process_->SetMissionName(missionFile);
        process_->ResetForRestart(&saved);
    }

    registry_->SetNextId(kMissionFirstId);
    MissionRead read;
    read.phase = MissionRead::kRead;
    read.context = this;
    read.game = process_.get();
    read.missionFile = missionFile;
    read.worldFile = pre.worldFile;
    read.picturePattern = pre.picturePattern;
    // A failed read does not return: the steps below still finish the process and end the restart,
    // and loadFailed_ decides later who gets the screen.
    if (!reader(read)) FailLoad(missionFile, read.problem);

    uint8_t preCache = 0;
    process_->GetChannel(WorldGame::kPreCacheChannel).Send(msg::zrTriggerPreCache, &preCache, 1, 0);
    if (restarting) process_->EndRestart(&saved);
    // Run-time entities that outlived a restart keep their ids: the new mission's start past them
    // (a car given a taken id would be refused and its racer would be missing).
    const bool serverIds = HasServerEndpoint() || !HasClientEndpoint();
    registry_->SetNextId(serverIds ? IdPastUsed(*registry_, kRunTimeFirstId, kClientRunTimeFirstId)
                                   : IdPastUsed(*registry_, kClientRunTimeFirstId, 0xFFFFFFFFu));
    if (newWorld && clientSocket_) WaitForServerReady();
    if (engine_) {
        engine_->RestartFrameTimer();
        // A mission that failed leaves the screen to whoever took it (the menus).
        if (newWorld && !(loadFailed_ && FailedHook())) {
            engine_->SetTopMLP(process_.get(), true);
            // As the loading screen does when it switches to the game: the starting script goes on.
            ApplicationSettings* settings = engine_->GetSettings();
            // Only a negative counter is released; a queue that is not blocked this way is left
            // alone.
            if (settings && settings->commandQueue && settings->commandQueue->GetBlockCounter() < 0)
                settings->commandQueue->Unblock();
        } else if (!(loadFailed_ && FailedHook()) && engine_->GetTopMLP() != process_.get() &&
                   engine_->GetTopMLP() != loadScreen_.get()) {
            // The same world again after its last race gave the screen to the menus.
            engine_->SetTopMLP(process_.get(), true);
        }
    }
    return read.roots;
}

void zrGameContext::WaitForServerReady() {
    const zrProgressMessage loaded = zrProgressMessage::FromProgress(1.0f);
    if (clientEndpoint_) clientEndpoint_->Send(0, msg::zrProgressMessage, &loaded.progress, 1);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const float waited = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
        // Asked before each pass. It also answers true without a client socket, which is why
        // clientSocket_ can be used below without a test.
        if (ServerWaitOver(waited)) return;
        // A host racing with its own client connection hands its own report through its server.
        if (serverSocket_) {
            serverSocket_->Poll();
            serverSocket_->Flush();
        }
        // The wait is shorter when this program also hosts, because its own server is served from
        // the same loop.
        clientSocket_->WaitForData(serverSocket_ ? 5 : 50);
        clientSocket_->Poll();
    }
}

int32_t JoinRefusalText(uint8_t reason) {
    switch (static_cast<JoinRefusal>(reason)) {
        case JoinRefusal::kNoSuchGame: return kJoinNoSuchGameText;
        case JoinRefusal::kGameFull: return kJoinGameFullText;
        case JoinRefusal::kBadToken: return kJoinBadTokenText;
    }
    // The reason is a plain byte that need not match a known refusal; other values get the general
    // text.
    return kServerClosedText;
}

bool zrGameContext::ServerWaitOver(float waited) {
    // The order of the tests decides: a server that has reported ready wins even if a
    // cancellation, a refusal or a lost connection is noted as well.
    if (serverReady == 1.0f) return true;
    if (serverCancelled) {
        LeaveServerGame(kServerCancelledText);
        return true;
    }
    if (joinRefusedText != 0) {
        LeaveServerGame(joinRefusedText);
        return true;
    }
    if (!clientSocket_ || !clientSocket_->IsConnected()) {
        LogMessage("Loading: the connection to the server is lost");
        LeaveServerGame(kServerClosedText);
        return true;
    }
    // The limit is read from the configuration on each check, and a wait of exactly the limit
    // already ends it.
    const float limit = ConfigStore().Find(u"LoadTimeout").GetFloat(kDefaultLoadTimeout);
    if (waited >= limit) {
        LogMessage("Loading: the server did not report every participant loaded within %.0f s", limit);
        LeaveServerGame(kServerSilentText);
        return true;
    }
    return false;
}

void zrGameContext::LeaveServerGame(int32_t textKey) {
    // After a first failure further calls do nothing, so the first reason stays and the hook is
    // not called twice.
    if (hosted_ || loadFailed_) return;
    // With borrowed sockets the connection stays open and the game is not marked as failed, since
    // the sockets belong to the lobby.
    if (socketsBorrowed_) {
        LogMessage("Network game: its lobby takes the player back");
        return;
    }
    if (clientSocket_) clientSocket_->Close();
    loadFailed_ = true;
    loadProblem_ = engine_ ? engine_->GetLanguage().GetText(textKey) : WString();
    LogMessage("Network game: it ends for this player (text %d)", textKey);
    if (FailedHook()) FailedHook()(process_ ? process_->GetMissionName() : WString(), loadProblem_);
}

void zrGameContext::FireTriggers(const std::vector<int32_t>& ids) {
    // A pure client never fires the mission: the server's events reach it over the network.
    if (!HasServerEndpoint() && HasClientEndpoint()) return;
    for (int32_t id : ids) {
        // A fresh copy for each message, so a receiver that writes into the payload cannot change
        // what the next one gets.
        int32_t sender = GetId();
        registry_->SendById(static_cast<uint32_t>(id), msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
    }
    if (!HasSockets() && engine_) engine_->RestartFrameTimer();
}

}  // namespace zr
