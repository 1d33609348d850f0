/*
 * Plays a loaded replay back into a running game. The constructor reads the file and copies the
 * session data into the context, Restart starts the mission, and Dispatch sends the due events to
 * their entities by id. next_ is the first event not yet handled and only moves forward during a
 * run, which is why Seek goes backwards through Restart. Going forwards, Seek advances the world
 * and relies on Dispatch being called in its steps to move currentTime_.
 */
#include "game/replay/replay_player.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/base/log.h"
#include "core/engine/engine.h"
#include "core/engine/process/console_command.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/session_launcher.h"
#include "world/world_loader.h"

namespace zr {

namespace {

// A counter, not a flag, so that nested restarts stay visible until the outermost one ends.
std::atomic<int32_t> g_restarting{0};

}  // namespace

bool ReplayRestartInProgress() {
    return g_restarting.load() != 0;
}

zrReplay::zrReplay(WStringView fileName, zrGameContext* context) : context_(context) {
    ZR_HANDLE_MESSAGE(msg::zrUserInput, OnUserInput);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    if (!ReplayFileReader::ReadFile(fileName, &data_)) {
        data_ = ReplayFileData();
        return;
    }
    if (!context_) return;
    context_->lapCount = data_.lapCount;
    context_->raceKind = data_.raceKind;
    context_->participants = data_.participants;
}

zrReplay::~zrReplay() {
    if (context_) context_->ForgetReplayPlayer(this);
}

void zrReplay::Restart() {
    ++g_restarting;
    if (context_) context_->StartGame(data_.missionPath, true, true);
    --g_restarting;
    next_ = 0;
    currentTime_ = 0.0f;
}

void zrReplay::Dispatch(float dt) {
    EntityRegistry* registry = context_ ? context_->GetRegistry() : nullptr;
    // With the clock at 0.50, events at 0.495 and 0.50 go out now and one at 0.505 waits for a
    // later call.
    while (next_ < data_.events.size() && currentTime_ >= data_.events[next_].time) {
        ReplayEvent& e = data_.events[next_];
        // Moved on first, so an event whose entity is gone is dropped rather than tried again.
        ++next_;
        if (!registry || !registry->FindById(static_cast<uint32_t>(e.entityId))) continue;
        registry->SendById(static_cast<uint32_t>(e.entityId), e.messageId,
                           e.payload.empty() ? nullptr : e.payload.data(), static_cast<int32_t>(e.payload.size()),
                           e.flag);
    }
    currentTime_ = std::min(currentTime_ + dt, data_.endTime);
}

void zrReplay::Seek(float time) {
    if (!std::isfinite(time)) return;
    const float target = std::clamp(time, 0.0f, data_.endTime);
    // From 30 to 20 seconds: Restart sets the clock to 0 and the world then advances by 20.
    if (currentTime_ > target) Restart();
    GameMLP* game = context_ ? context_->GetGameProcess() : nullptr;
    if (game && target > currentTime_) {
        game->AdvanceWorld(target - currentTime_);
        // The steps' float sums may stop a hair short of the target: a few more single steps.
        const float rate = StepRate().load();
        const float step = rate >= kMinStepRate ? 1.0f / rate : 1.0f / kDefaultStepRate;
        for (int32_t i = 0; i < 4 && currentTime_ < target; ++i)
            game->AdvanceWorld(step);
    }
    if (zrEngine* engine = context_ ? context_->GetEngine() : nullptr) engine->RestartFrameTimer();
}

void RegisterSeekCommand(zrEngine& engine) {
    engine.AddOwnedCommand(std::make_unique<FunctionCommand>(u"SEEK", [](const WString& argument) {
        // Looked up when the command runs, so the lambda keeps no pointer to a player that may be
        // gone.
        zrGameContext* root = CurrentGameRoot();
        zrReplay* player = root ? root->GetReplayPlayer() : nullptr;
        if (!player) return;
        float seconds = 0.0f;
        if (!TryParseFloat(WideTrim(argument), &seconds)) {
            LogMessage("SEEK: ^1%s^7 is not a number of seconds", argument);
            return;
        }
        player->Seek(player->GetCurrentTime() + seconds);
    }));
}

}  // namespace zr
