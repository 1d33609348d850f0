#include "game/game_context.h"

#include <mutex>

#include "core/base/file_paths.h"
#include "core/base/log.h"
#include "core/engine/engine.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "game/game_mlp.h"
#include "world/world_loader.h"

namespace zr {

namespace {

struct ReaderSlot {
    std::mutex mutex;
    MissionReader reader;
};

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

// A loading stage answers 1.0 after a bounded number of calls; this only guards against a stage
// that never does.
constexpr int32_t kMaxLoadCalls = 1 << 20;

}  // namespace

void zrGameContext::SetMissionReader(MissionReader reader) {
    std::lock_guard<std::mutex> lock(Reader().mutex);
    Reader().reader = std::move(reader);
}

MissionReader zrGameContext::GetMissionReader() {
    std::lock_guard<std::mutex> lock(Reader().mutex);
    return Reader().reader;
}

zrGameContext::zrGameContext(zrEngine* engine) : engine_(engine) {
    StartNetwork();
}

zrGameContext::~zrGameContext() {
    DropGameProcess();
}

void zrGameContext::DropGameProcess() {
    // The objects of the world and the mission reach their game while they go.
    registry_.reset();
    process_.reset();
}

void zrGameContext::StartNetwork() {
    registry_ = std::make_unique<CountingEntityRegistry>();
    registry_->SetDefaultReceiver(this);
}

std::shared_ptr<const MapCacheEntry> zrGameContext::FindMapCacheEntry(WStringView worldFile) {
    return mapCache_.Find(worldFile);
}

void zrGameContext::StartGame(const WString& missionFile, bool restart, bool keepMissionName) {
    FireTriggers(LoadLevel(missionFile, restart, keepMissionName));
}

std::vector<int32_t> zrGameContext::LoadLevel(const WString& missionFile, bool restart, bool keepMissionName) {
    MissionRead pre;
    pre.phase = MissionRead::kPreRead;
    pre.context = this;
    pre.missionFile = missionFile;
    MissionReader reader = GetMissionReader();
    {
        std::lock_guard<std::mutex> lock(LevelLock());
        if (!reader || !reader(pre)) {
            LogMessage("Failed loading %s", missionFile);
            return {};
        }
    }
    // The world's name comes from the mission file: it must name a file inside the data.
    if (!IsSafeRelativePath(pre.worldFile)) {
        LogMessage("%s names the world ^1%s^7, which is not a file inside the game's folder", missionFile,
                   pre.worldFile);
        LogMessage("Failed loading %s", missionFile);
        return {};
    }

    const bool newWorld = !process_ || !WideEqualsNoCase(process_->GetWorldName(), pre.worldFile);
    const bool restarting = !newWorld && restart;
    if (newWorld) {
        DropGameProcess();
        StartNetwork();
    } else if (restarting) {
        registry_->SetNextId(kRestartFirstId);
    }

    GameMLP::RestartState saved;
    if (newWorld) {
        process_ = std::make_unique<GameMLP>(this, pre.worldFile, missionFile);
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
    if (!reader(read)) LogMessage("Failed loading %s", missionFile);

    uint8_t preCache = 0;
    process_->GetChannel(WorldGame::kPreCacheChannel).Send(msg::zrTriggerPreCache, &preCache, 1, 0);
    if (restarting) process_->EndRestart(&saved);
    registry_->SetNextId(HasServerEndpoint() || !HasClientEndpoint() ? kRunTimeFirstId : kClientRunTimeFirstId);
    if (engine_) {
        engine_->RestartFrameTimer();
        if (newWorld) engine_->SetTopMLP(process_.get(), true);
    }
    return read.roots;
}

void zrGameContext::FireTriggers(const std::vector<int32_t>& ids) {
    // A pure client never fires the mission: the server's events reach it over the network.
    if (!HasServerEndpoint() && HasClientEndpoint()) return;
    for (int32_t id : ids) {
        int32_t sender = GetId();
        registry_->SendById(static_cast<uint32_t>(id), msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
    }
    if (!HasSockets() && engine_) engine_->RestartFrameTimer();
}

}  // namespace zr
