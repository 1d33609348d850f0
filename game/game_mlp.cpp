#include "game/game_mlp.h"

#include <algorithm>
#include <atomic>

#include "actors/car_net.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "core/objects/step_messages.h"
#include "actors/drivers/driver.h"
#include "game/ambient_sound.h"
#include "game/camera/entity_camera.h"
#include "game/game_commands.h"
#include "game/game_context.h"
#include "game/hud/hud.h"
#include "game/rules/game_rules.h"
#include "core/math/scalar.h"
#include "devices/input/input_manager.h"
#include "devices/video/post_effects.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "vehicles/vehicle_messages.h"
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

FollowCamera* GameFollowCamera(WorldGame* game) {
    auto* process = dynamic_cast<GameMLP*>(game);
    return process ? process->GetEntityCamera() : nullptr;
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

    // The developer commands, in their order, while the engine's DEBUG flag is on.
    zrEngine* engine = context_ ? context_->GetEngine() : nullptr;
    const bool debug = engine && engine->GetSettings() && engine->GetSettings()->debug;
    if (debug) {
        commands_ = MakeGameCommands(this);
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
        // The game object takes the id the world's Init drew for the script manager (the render-side
        // world draws more after it, its HUD's among them); the camera takes the next free one.
        scriptGame_ = new zrScriptGame(this);
        const uint32_t gameObjectId = world_->GetScriptManagerId();
        if (gameObjectId == 0 || !registry_->AddToScene(scriptGame_, gameObjectId))
            registry_->AddToSceneNewId(scriptGame_);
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
    shotTarget_.reset();
    shotDepth_.reset();
    world_.reset();
}

// ---- WorldGame -------------------------------------------------------------------------------------

WorldSession* GameMLP::GetSession() {
    return context_;
}

MessageChannel& GameMLP::GetChannel(int32_t channel) {
    return channels_[static_cast<size_t>(std::clamp(channel, 0, kChannelCount - 1))];
}

Entity* GameMLP::CreateHud() {
    return new zrHUD;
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

Entity* GameMLP::CreateAmbientSound(const Vector3& position, float minDistance, float maxDistance,
                                    WStringView soundName) {
    auto* sound = new zrAmbientSound(this);
    sound->position = position;
    sound->nearDistance = minDistance;
    sound->radius = maxDistance;
    sound->LoadSounds(soundName);
    return sound;
}

zrCamera* GameMLP::GetCamera() {
    if (activeCamera_ != &ownCamera_) return activeCamera_;
    if (camera_ && camera_->FollowsTarget()) return camera_;
    return &ownCamera_;
}

int32_t GameMLP::GetLocalVehicleId() const {
    if (!registry_) return 0;
    auto known = [this](int32_t id) { return id != 0 && registry_->FindById(static_cast<uint32_t>(id)) != nullptr; };
    if (context_ && known(context_->localPlayerCarId)) return context_->localPlayerCarId;
    zrPlayer* player = scriptGame_ ? scriptGame_->GetLocalPlayer() : nullptr;
    if (player && known(player->currentVehicle)) return player->currentVehicle;
    if (camera_ && known(camera_->target)) return camera_->target;
    return 0;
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
    if (world_) world_->CarShadowRemoved();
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
    if (flareEditing && IsDebug()) EditFlare(frameTime);
}

void GameMLP::EditFlare(float frameTime) {
    constexpr int32_t kNumpad8 = 72, kNumpad4 = 75, kNumpad6 = 77, kNumpad2 = 80;
    zrSky* sky = zrSky::Current();
    if (!sky) return;
    const float step = frameTime / 3.0f;
    const struct {
        int32_t key;
        Vector3 axis;
        float angle;
    } turns[] = {{kNumpad4, Vector3::UnitY, step},
                 {kNumpad6, Vector3::UnitY, -step},
                 {kNumpad8, Vector3(0.0f, 0.0f, 1.0f), step},
                 {kNumpad2, Vector3(0.0f, 0.0f, 1.0f), -step}};
    for (const auto& t : turns)
        if (IsKeyDown(t.key)) sky->flareDirection = Quaternion::FromAxisAngle(t.axis, t.angle).Rotate(sky->flareDirection);
}

void GameMLP::SetMotionBlur(float amount) {
    if (!GetVideoDevice()) return;
    if (ConfigStore().Find(u"MotionBlur").GetInt(1) == 0) amount = 0.0f;
    blurAmount_ = amount;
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

void GameMLP::PrepareViewCamera(zrCamera* camera, int32_t width, int32_t height) {
    // The game's cameras follow the screen; one set from outside keeps its own viewport.
    if (camera == &ownCamera_ || camera == camera_) {
        const IntRect& v = camera->GetViewport();
        if (v.Width() != width || v.Height() != height) camera->SetViewport(IntRect{0, 0, width, height});
    }
    camera->UpdateMatrices();
}

void GameMLP::RenderWorld(zrCamera* camera) {
    world_->PrepareFrame();
    world_->Render(camera, kFramePasses, world_->GetMainView());
    world_->FinishFrame();
}

void GameMLP::Render() {
    zrCamera* camera = GetCamera();
    if (VideoDevice* device = GetVideoDevice()) {
        zrPostEffects* post = CurrentPostEffects();
        if (post)
            post->BeforeRender();
        else
            device->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
        PrepareViewCamera(camera, device->GetBackBufferWidth(), device->GetBackBufferHeight());
        RenderWorld(camera);
        if (post) post->AfterRender();
    }
    SendHumanRender(camera);
    GameMenuHook* menu = CurrentGameMenu();
    if (menu && menu->IsEnabled()) menu->Render();
}

// ---- the local player's vehicle HUD ------------------------------------------------------------------

void GameMLP::SendHumanRender(zrCamera* camera) {
    const int32_t vehicle = GetLocalVehicleId();
    if (vehicle == 0) return;
    zrHumanRender payload;
    payload.camera = camera;
    payload.pass = kHudRenderPass;
    registry_->SendById(static_cast<uint32_t>(vehicle), msg::zrHumanRender, &payload,
                        static_cast<int32_t>(sizeof payload), 0);
}

// ---- screenshots -------------------------------------------------------------------------------------

bool GameMLP::TakeScreenshot() {
    VideoDevice* device = GetVideoDevice();
    if (!device) {
        LogMessage("GAMESCREENSHOT: there is no video device");
        return false;
    }
    const ScreenshotSettings settings = ReadScreenshotSettings();
    if (settings.width != shotWidth_ || settings.height != shotHeight_ || !shotTarget_) {
        shotDepth_.reset();
        shotTarget_.reset();
        TextureDesc d;
        d.format = kFormatA8R8G8B8;
        d.type = kTextureType2D;
        d.imageWidth = d.allocWidth = settings.width;
        d.imageHeight = d.allocHeight = settings.height;
        d.levels = 1;
        d.renderTarget = 1;
        shotTarget_.reset(device->CreateTexture(d));
        if (shotTarget_) {
            shotTarget_->SetName(u"ScreenshotRT");
            shotDepth_.reset(
                device->CreateDepthStencil(settings.width, settings.height, kFormatD24S8, false, shotTarget_.get(), 0));
        }
        shotWidth_ = settings.width;
        shotHeight_ = settings.height;
    }
    if (!shotTarget_) {
        LogMessage("GAMESCREENSHOT: no %dx%d picture can be drawn", settings.width, settings.height);
        return false;
    }
    WString name;
    if (!FindFreeScreenshotName(settings.format, [](const WString& n) { return Files().Exists(n); }, &name))
        return false;
    zrCamera* camera = GetCamera();
    const IntRect savedViewport = camera->GetViewport();
    device->PushRenderTarget(shotTarget_.get(), 0);
    device->PushDepthStencil(shotDepth_.get(), 0);
    device->BeginScene();
    device->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
    camera->SetViewport(IntRect{0, 0, settings.width, settings.height});
    camera->UpdateMatrices();
    RenderWorld(camera);
    device->EndScene();
    device->PopDepthStencil();
    device->PopRenderTarget();
    camera->SetViewport(savedViewport);
    camera->UpdateMatrices();
    shotTarget_->SaveToFile(name, settings.SaveOptions());
    LogMessage("GAMESCREENSHOT: ^2%s^7", name);
    // The time spent here stays out of the simulation.
    if (zrEngine* engine = context_ ? context_->GetEngine() : nullptr) engine->RestartFrameTimer();
    return true;
}

void GameMLP::Activate() {
    SetFade(1.5f);
}

}  // namespace zr
