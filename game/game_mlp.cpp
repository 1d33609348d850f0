#include "game/game_mlp.h"

#include <algorithm>
#include <atomic>

#include "actors/car_net.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "core/objects/step_messages.h"
#include "game/camera/entity_camera.h"
#include "game/game_context.h"
#include "game/rules/game_rules.h"
#include "core/math/scalar.h"
#include "devices/input/input_manager.h"
#include "devices/video/post_effects.h"
#include "devices/video/video_device.h"
#include "game/game_context.h"
#include "world/lights/sky.h"
#include "world/map_cache_loader.h"
#include "world/objects/view_ray.h"
#include "world/render/render_world_loader.h"
#include "world/render/world_render.h"

namespace zr {

namespace {

std::atomic<GameMLP*> g_currentGame{nullptr};
std::atomic<GameMenuHook*> g_currentMenu{nullptr};

}  // namespace

void SetCurrentGameMenu(GameMenuHook* menu) {
    g_currentMenu = menu;
}

GameMenuHook* CurrentGameMenu() {
    return g_currentMenu.load();
}

GameMLP* GameMLP::Current() {
    return g_currentGame.load();
}

GameMLP::GameMLP(zrGameContext* context, WStringView worldName, WStringView missionName)
    : MLP(u"Game"), context_(context), missionName_(missionName), worldName_(worldName) {
    RegisterStepMessages();
    channels_[kInputChannel].AddMessage(msg::zrUserInput);
    channels_[kInputChannel].AddMessage(msg::zrPreUpdate);
    channels_[kUpdateChannel].AddMessage(msg::zrUpdate);
    channels_[kResetChannel].AddMessage(msg::zrGameReset);
    channels_[kDestroyChannel].AddMessage(msg::zrTriggerDestroy);
    channels_[kPreCacheChannel].AddMessage(msg::zrTriggerPreCache);
    channels_[kFinalUpdateChannel].AddMessage(msg::zrFinalUpdate);
    SetFlags(GetFlags() | kSkipEngineInput);
    g_currentGame = this;

    zrEngine* engine = context_ ? context_->GetEngine() : nullptr;
    const bool debug = engine && engine->GetSettings() && engine->GetSettings()->debug;
    if (debug) {
        commands_.push_back(std::make_unique<FunctionCommand>(u"ENTITYDUMP", [this](const WString&) {
            if (registry_) registry_->EntityDump();
        }));
        commands_.push_back(std::make_unique<FunctionCommand>(
            u"SETSTEPSIZE", [](const WString& argument) { SetStepRateCommand(WideTrim(argument)); }));
        commands_.push_back(std::make_unique<FunctionCommand>(u"SETGRAVITY", [this](const WString& argument) {
            float g = 0.0f;
            if (!TryParseFloat(WideTrim(argument), &g)) {
                LogMessage("SETGRAVITY: ^1%s^7 is not a number", argument);
                return;
            }
            if (physicsWorld_) physicsWorld_->SetGravity(Vector3(0.0f, -g, 0.0f));
        }));
        commands_.push_back(std::make_unique<FunctionCommand>(
            u"FINDTEXTURE", [](const WString& argument) { AddTextureFilter(WideTrim(argument)); }));
        commands_.push_back(std::make_unique<FunctionCommand>(u"SAVELIGHT", [](const WString&) {
            if (zrSky* sky = zrSky::Current()) sky->SaveLighting();
        }));
        commands_.push_back(std::make_unique<FunctionCommand>(u"FLARESAVE", [](const WString&) {
            if (zrSky* sky = zrSky::Current()) sky->SaveFlare();
        }));
        for (auto& c : commands_)
            MLP::AddCommand(c.get());
    }

    if (GetVideoDevice())
        world_ = std::make_unique<RenderWorldLoader>(this);
    else
        world_ = std::make_unique<MapCacheWorldLoader>(this);
    world_->Init();
    viewRay_ = std::make_unique<zrViewRay>(this);
    zrViewRay::Current() = viewRay_.get();
    if (registry_) {
        initialNextId_ = registry_->GetNextId();
        // The game object takes the id the world's Init drew for it; the camera the next one.
        scriptGame_ = new zrScriptGame(this);
        if (!registry_->AddToScene(scriptGame_, initialNextId_ - 1)) registry_->AddToSceneNewId(scriptGame_);
        camera_ = new zrEntityCamera(this);
        camera_->mainCamera = 1;
        registry_->AddToSceneNewId(camera_);
    }
}

GameMLP::~GameMLP() {
    if (context_ && context_->GetEngine()) context_->GetEngine()->RemoveMLP(this);
    zrViewRay* ray = viewRay_.get();
    zrViewRay::Current().compare_exchange_strong(ray, nullptr);
    GameMLP* self = this;
    g_currentGame.compare_exchange_strong(self, nullptr);
    for (auto& c : commands_)
        MLP::RemoveCommand(c.get());
    viewRay_.reset();
    world_.reset();
}

// ---- WorldGame -------------------------------------------------------------------------------------

WorldSession* GameMLP::GetSession() {
    return context_;
}

MessageChannel& GameMLP::GetChannel(int32_t channel) {
    return channels_[static_cast<size_t>(std::clamp(channel, 0, kChannelCount - 1))];
}

RoadNetworks* GameMLP::CreateRoadNetworks() {
    roadNetworks_ = std::make_unique<RoadNetworks>();
    return roadNetworks_.get();
}

WorldRoadNetwork* GameMLP::CreateRoadNetwork(const float bounds[6], const WorldRoadNetwork* shareNodesOf) {
    return DefaultRoadNetworkMaker().CreateRoadNetwork(this, bounds, shareNodesOf);
}

void GameMLP::RunEngineInput(float dt) {
    if (zrEngine* engine = context_ ? context_->GetEngine() : nullptr) engine->Input(dt);
}

bool GameMLP::IsDebug() const {
    zrEngine* engine = context_ ? context_->GetEngine() : nullptr;
    return engine && engine->GetSettings() && engine->GetSettings()->debug;
}

bool GameMLP::IsKeyDown(int32_t scanCode) const {
    zrEngine* engine = context_ ? context_->GetEngine() : nullptr;
    InputManager* input = engine ? engine->GetInputDevice() : nullptr;
    return input && input->IsDown(scanCode);
}

int32_t GameMLP::GetFrameNumber() const {
    zrEngine* engine = context_ ? context_->GetEngine() : nullptr;
    return engine ? engine->GetFrameNumber() : 0;
}

bool GameMLP::PlaceCameraAtStart() {
    Vector3 at, heading;
    if (!world_ || world_->FindMarker(u"Start", 0, &at, &heading) < 0) return false;
    heading.y = 0.0f;
    const Vector3 forward = heading.LengthSquared() > 0.0f ? heading.Normalized() : Vector3(1.0f, 0.0f, 0.0f);
    ownCamera_.SetPosition(at - forward * 150.0f + Vector3(0.0f, 60.0f, 0.0f));
    Matrix4 frame;
    MakeOrientationWithUp((forward + Vector3(0.0f, -0.15f, 0.0f)).Normalized(), Vector3::UnitY, &frame);
    MultiplyMatrixByAxisRotation(&frame, Vector3::UnitY, -kPi);
    ownCamera_.SetRotation(Quaternion::FromMatrix(frame));
    return true;
}

VideoDevice* GameMLP::GetVideoDevice() const {
    zrEngine* engine = context_ ? context_->GetEngine() : nullptr;
    return engine ? engine->GetVideoDevice() : nullptr;
}

bool GameMLP::GetFinishTrackDirection(int32_t* direction) const {
    if (finishNodes_.empty()) return false;
    *direction = finishNodes_.back()->GetTrackDirection();
    return true;
}

void GameMLP::AddFinishNode(const LiveFinishNode* node) {
    if (node && std::find(finishNodes_.begin(), finishNodes_.end(), node) == finishNodes_.end())
        finishNodes_.push_back(node);
}

void GameMLP::RemoveFinishNode(const LiveFinishNode* node) {
    finishNodes_.erase(std::remove(finishNodes_.begin(), finishNodes_.end(), node), finishNodes_.end());
}

// ---- loading ---------------------------------------------------------------------------------------

float GameMLP::RunNextLoadStep() {
    if (currentStep_ >= WorldFileLoader::kLoadStageCount) {
        loaded_ = true;
        return 1.0f;
    }
    const int32_t stage = currentStep_;
    const float progress = world_->RunLoadStage(stage, &loadCounter_);
    if (progress == 1.0f) {
        ++currentStep_;
        loadCounter_ = 0;
        if (currentStep_ == WorldFileLoader::kLoadStageCount) PlaceCameraAtStart();
    }
    return static_cast<float>(stage) / 8.0f + progress / 8.0f;
}

// ---- restarts --------------------------------------------------------------------------------------

void GameMLP::ResetForRestart(RestartState* saved) {
    saved->reset = channels_[kResetChannel].Members();
    saved->destroy = channels_[kDestroyChannel].Members();
    channels_[kPreCacheChannel].Reset();
    if (registry_) registry_->BeginWalk();
    uint8_t zero = 0;
    for (Entity* e : saved->reset)
        e->HandleMessage(msg::zrGameReset, &zero, 1, 0);
    for (Entity* e : saved->destroy)
        e->HandleMessage(msg::zrTriggerDestroy, &zero, 1, 0);
}

void GameMLP::EndRestart(RestartState* saved) {
    if (registry_) registry_->EndWalk();
    saved->reset.clear();
    saved->destroy.clear();
}

// ---- the frame ---------------------------------------------------------------------------------------

bool GameMLP::StoppedByMenu() const {
    GameMenuHook* menu = CurrentGameMenu();
    return menu && menu->HoldsGame() && !(context_ && context_->keepRunningUnderMenu) &&
           !(context_ && context_->HasSockets());
}

void GameMLP::Input(float frameTime) {
    GameMenuHook* menu = CurrentGameMenu();
    if (menu && menu->HoldsGame() && !(context_ && context_->HasReplayPlayer())) {
        menu->Input(frameTime);
        return;
    }
    float payload = frameTime;
    channels_[kInputChannel].Send(msg::zrUserInput, &payload, sizeof(payload), 0);
}

void GameMLP::Update(float frameTime) {
    float dt = frameTime;
    TextNode& config = ConfigStore();
    if (config.Find(u"TimeDemo").GetInt(0) != 0) {
        const int32_t fps = config.Find(u"TimeDemoFPS").GetInt(75);
        dt = 1.0f / static_cast<float>(fps > 0 ? fps : 75);
    }
    // The clamp applies only where nothing outside the game keeps time: no endpoints, no replay.
    const bool networked = context_ && (context_->HasSockets() || context_->HasReplayPlayer());
    if (!networked && dt > kMaxFrameTime) dt = kMaxFrameTime;
    if (context_) context_->PollNetwork(dt);
    const bool stopped = paused_ || StoppedByMenu();
    if (registry_) registry_->FlushDeletions();
    pauseFade_ = std::clamp(pauseFade_ + (paused_ ? dt : -dt), 0.0f, 1.0f);
    if (stopped)
        RunEngineInput(dt * timeScale_);
    else
        world_->Advance(dt * timeScale_);
    if (context_) context_->Update(dt);
    GameMenuHook* menu = CurrentGameMenu();
    if (menu && menu->HoldsGame()) menu->Update(dt);
}

void GameMLP::AdvanceWorld(float seconds) {
    constexpr float kPiece = 0.5f;
    while (seconds > 0.0f) {
        const float piece = seconds < kPiece ? seconds : kPiece;
        if (registry_) registry_->FlushDeletions();
        world_->Advance(piece * timeScale_);
        seconds -= piece;
    }
}

void GameMLP::Render() {
    if (VideoDevice* device = GetVideoDevice()) {
        zrPostEffects* post = CurrentPostEffects();
        if (post)
            post->BeforeRender();
        else
            device->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
        if (activeCamera_ == &ownCamera_) {
            const IntRect& v = ownCamera_.GetViewport();
            if (v.Width() != device->GetBackBufferWidth() || v.Height() != device->GetBackBufferHeight())
                ownCamera_.SetViewport(IntRect{0, 0, device->GetBackBufferWidth(), device->GetBackBufferHeight()});
            ownCamera_.UpdateMatrices();
        }
        world_->PrepareFrame();
        world_->Render(activeCamera_, kFramePasses, world_->GetMainView());
        world_->FinishFrame();
        if (post) post->AfterRender();
    }
    GameMenuHook* menu = CurrentGameMenu();
    if (menu && menu->IsEnabled()) menu->Render();
}

void GameMLP::Activate() {
    SetFade(1.5f);
}

}  // namespace zr
