#include "game/game_mlp.h"

#include <algorithm>
#include <atomic>

#include "actors/roads/car_net.h"
#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/language.h"
#include "core/base/log.h"
#include "core/base/option_table.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "core/engine/key_codes.h"
#include "core/math/scalar.h"
#include "core/objects/step_messages.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/input/input_manager.h"
#include "devices/input/sdl_input_device.h"
#include "devices/meshes/animation.h"
#include "devices/video/post_effects.h"
#include "devices/video/shader_params.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "game/ambient_sound.h"
#include "game/camera/entity_camera.h"
#include "game/game_commands.h"
#include "game/game_context.h"
#include "game/hud/hud.h"
#include "game/mission_editor_link.h"
#include "game/rules/game_rules.h"
#include "gui/fonts/font.h"
#include "gui/fonts/font_table.h"
#include "vehicles/car/car.h"
#include "vehicles/control_bindings.h"
#include "vehicles/driver.h"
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
// The video frames written so far (RECORDVIDEO), for every game of the run.
std::atomic<int32_t> g_videoFrame{0};

constexpr int32_t kFocusKeyCount = 256;
constexpr int32_t kKeyF1 = 59;
constexpr int32_t kKeyW = 17, kKeyA = 30, kKeyS = 31, kKeyD = 32;
constexpr int32_t kKeyLeftShift = 42;
constexpr int32_t kNumpad0 = 82, kNumpad1 = 79, kNumpadPlus = 78, kNumpadMinus = 74;
constexpr int32_t kCamModeFollow = 0, kCamModeFixed = 13;

Texture* MakeRenderTarget(VideoDevice& device, const char16_t* name) {
    TextureDesc d;
    d.format = kFormatA8R8G8B8;
    d.type = kTextureType2D;
    d.imageWidth = d.allocWidth = device.GetBackBufferWidth();
    d.imageHeight = d.allocHeight = device.GetBackBufferHeight();
    d.levels = 1;
    d.renderTarget = 1;
    Texture* t = device.CreateTexture(d);
    if (t) t->SetName(name);
    return t;
}

RectF FullRect(const Texture& t) {
    const TextureRectF r = Texture::GetFullRect(t);
    return RectF{r.left, r.top, r.right, r.bottom};
}

}  // namespace

WString VideoFrameFileName(int32_t frame) {
    TextNode& config = ConfigStore();
    std::vector<WString> folders;
    for (int32_t i = 0; i < 10; ++i) {
        const TextValue& v = config.Find(FormatString("RecordPath%d", i));
        if (!v.IsPresent()) break;
        folders.push_back(v.GetText());
    }
    if (folders.empty()) {
        const TextValue& base = config.Find(u"DEFAULTRECORDPATH");
        folders.push_back(base.IsPresent() ? base.GetText() : WString(u"Video\\"));
    }
    WString folder = folders[static_cast<size_t>(frame) % folders.size()];
    // A folder is a plain relative path inside the data folder (empty: the folder itself).
    if (!folder.empty() && !IsSafeRelativePath(folder)) {
        LogMessage("RECORDVIDEO: the folder ^1%s^7 is not a plain relative path; Video\\ is used", folder);
        folder = u"Video\\";
    }
    const char* padding = frame < 10 ? "000" : frame < 100 ? "00" : frame < 1000 ? "0" : "";
    return FormatString("%sVideo%s%d.JPG", folder, padding, frame);
}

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

PedestrianGame PedestrianGameOf(GameMLP* game) {
    PedestrianGame g;
    if (!game) return g;
    g.world = game;
    g.viewRay = game->GetViewRay();
    g.sounds = &game->pedestrianSounds;
    return g;
}

void SetLocalPlayer(GameMLP* game, int32_t playerId) {
    if (game) game->SetLocalPlayerId(playerId);
}

int32_t GetLocalPlayer(GameMLP* game) {
    return game ? game->GetLocalPlayerId() : 0;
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
    // A hosted game is nobody's current game.
    const bool hosted = context_ && context_->IsHosted();
    if (!hosted) g_currentGame = this;

    // The developer commands, in their order, while the engine's DEBUG flag is on.
    zrEngine* engine = context_ ? context_->GetEngine() : nullptr;
    const bool debug = engine && engine->GetSettings() && engine->GetSettings()->debug;
    if (debug) {
        commands_ = MakeGameCommands(this);
        for (auto& c : commands_)
            MLP::AddCommand(c.get());
    }

    // The blur pass: its targets (made by a reset while "MotionBlur" is on), its shader and mask.
    if (VideoDevice* device = GetVideoDevice()) {
        blurDevice_ = device;
        device->AddListener(this);
        OnDeviceReset(*device);
        blurShader_.reset(device->CreateShader(u"zrMotionBlur.ZRS"));
        blurMask_.reset(device->LoadResource(u"MotionBlurMask.ZRT"));
        if (blurShader_) {
            if (SpriteRenderer* sprites = GetSpriteRenderer()) blurShader_->SetParent(sprites);
            blurShader_->SetTexture(blurShader_->AddParam(u"BlurMask", kParamObject, false, true), blurMask_.get());
        }
    }

    if (GetVideoDevice())
        world_ = std::make_unique<RenderWorldLoader>(this);
    else
        world_ = std::make_unique<MapCacheWorldLoader>(this);
    world_->Init();
    viewRay_ = std::make_unique<zrViewRay>(this);
    if (!hosted) zrViewRay::Current() = viewRay_.get();
    if (registry_) {
        initialNextId_ = registry_->GetNextId();
        // The game object and the camera take the next free ids (the world's Init gave the first to
        // the script system's scheduler; the render-side world draws more after it).
        processGame_ = new zrProcessGame(this);
        registry_->AddToSceneNewId(processGame_);
        camera_ = new zrEntityCamera(this);
        camera_->mainCamera = 1;
        registry_->AddToSceneNewId(camera_);
    }
}

namespace {

// Whether the game's window holds the pointer for the free camera (one game at a time has a window).
bool g_pointerHeld = false;

// While the free camera flies every movement of the mouse turns it, wherever the pointer would be:
// the window holds the pointer (hidden) as long as it has the keyboard.
void HoldPointerWhileFlying(zrGameContext* context, bool flying) {
    if (flying == g_pointerHeld) return;
    zrEngine* engine = context ? context->GetEngine() : nullptr;
    auto* input = engine ? dynamic_cast<SdlInputDevice*>(engine->GetInputDevice()) : nullptr;
    if (!input) return;
    input->HoldPointer(flying);
    g_pointerHeld = flying;
}

}  // namespace

GameMLP::~GameMLP() {
    // Nothing the mission editor keeps may point at this game any longer.
    NotifyMissionEditorGameEnded(this);
    if (!(context_ && context_->IsHosted())) {
        HoldVehicleControls(false);
        HoldPointerWhileFlying(context_, false);
    }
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
    // The buckets the world's objects were queued into go with the game.
    if (CurrentDrawBuckets() == &drawBuckets_) CurrentDrawBuckets() = nullptr;
    // The device deletes what it made when it goes first.
    if (blurDevice_ && !VideoDevice::IsAlive(blurDevice_)) (void)blurShader_.release();
    blurShader_.reset();
    blurMask_.reset();
    blurTarget_.reset();
    finalTarget_.reset();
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
    if (camera_ && (entityCameraScripted_ || camera_->FollowsTarget())) return camera_;
    return &ownCamera_;
}

int32_t GameMLP::GetLocalVehicleId() const {
    if (!registry_) return 0;
    auto known = [this](int32_t id) { return id != 0 && registry_->FindById(static_cast<uint32_t>(id)) != nullptr; };
    if (context_ && known(context_->localPlayerCarId)) return context_->localPlayerCarId;
    zrPlayer* player = processGame_ ? processGame_->GetLocalPlayer() : nullptr;
    if (player && known(player->currentVehicle)) return player->currentVehicle;
    if (camera_ && known(camera_->target)) return camera_->target;
    return 0;
}

int32_t GameMLP::GetCameraMode() const {
    return camera_ ? camera_->mode : 0;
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

void GameMLP::AddFinishNode(LiveFinishNode* node) {
    if (node && std::find(finishNodes_.begin(), finishNodes_.end(), node) == finishNodes_.end())
        finishNodes_.push_back(node);
}

void GameMLP::RemoveFinishNode(LiveFinishNode* node) {
    finishNodes_.erase(std::remove(finishNodes_.begin(), finishNodes_.end(), node), finishNodes_.end());
}

const Animation* GameMLP::KeepAnimation(WStringView file) {
    std::unique_ptr<Animation>& kept = keptAnimations_[FoldedCopy(file)];
    // A file that gives nothing is not read again.
    if (!kept) kept = std::make_unique<Animation>(file, true);
    return kept->IsEmpty() ? nullptr : kept.get();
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
    // The new mission starts from the game's own view.
    entityCameraScripted_ = false;
    if (registry_) registry_->BeginWalk();
    uint8_t zero = 0;
    for (Entity* e : saved->reset)
        e->HandleMessage(msg::zrGameReset, &zero, 1, 0);
    if (world_) world_->CarShadowRemoved();
    for (Entity* e : saved->destroy)
        e->HandleMessage(msg::zrTriggerDestroy, &zero, 1, 0);
    // Every game compiles the scripts as they are now.
    if (world_) world_->RestartScripts();
}

void GameMLP::EndRestart(RestartState* saved) {
    if (registry_) registry_->EndWalk();
    saved->reset.clear();
    saved->destroy.clear();
}

// ---- the frame ---------------------------------------------------------------------------------------

GameMenuHook* GameMLP::ProgramMenu() const {
    // A hosted game runs on a server's worker thread: the program's menu and the clients it ticks
    // belong to the main thread.
    return context_ && context_->IsHosted() ? nullptr : CurrentGameMenu();
}

bool GameMLP::StoppedByMenu() const {
    GameMenuHook* menu = ProgramMenu();
    return menu && menu->HoldsGame() && !(context_ && context_->keepRunningUnderMenu) &&
           !(context_ && context_->HasSockets());
}

void GameMLP::Input(float frameTime) {
    GameMenuHook* menu = ProgramMenu();
    const bool flying = IsDebug() && camera_ && camera_->mode == kCamModeFree;
    // An open menu takes the pointer back.
    if (!(context_ && context_->IsHosted())) HoldPointerWhileFlying(context_, flying && !(menu && menu->HoldsGame()));
    // The open menu always gets the input; during a replay the game goes on getting it too.
    if (menu && menu->HoldsGame()) {
        menu->Input(frameTime);
        if (!(context_ && context_->HasReplayPlayer())) return;
    }
    // The free camera flies with the driving keys and the mouse: the player's vehicle stands still.
    if (!(context_ && context_->IsHosted())) HoldVehicleControls(flying);
    float payload = frameTime;
    channels_[kInputChannel].Send(msg::zrUserInput, &payload, sizeof(payload), 0);
    if (focus_) {
        FocusInput(frameTime);
        return;
    }
    zrEngine* engine = context_ ? context_->GetEngine() : nullptr;
    InputManager* input = engine ? engine->GetInputDevice() : nullptr;
    if (!input) return;
    // Pause: single player only.
    if (!(context_ && context_->HasSockets()) && input->WasPressed(kPauseKey)) paused_ = !paused_;
    if (paused_) return;
    // Escape opens the in-game menu (a page of it must be open), which stops the game under it.
    if (input->WasPressed(kKeyEscape) && ConfigStore().Find(u"MENUACCESS").GetInt(1) == 1 && menu &&
        menu->HasOpenPage() && !menu->HoldsGame()) {
        menu->Open();
        return;
    }
    if (!IsDebug()) return;
    if (flareEditing) EditFlare(frameTime);
    FreeCameraInput(frameTime);
    // The mission editor's placement keys (while it is active and has a selection).
    SendMissionEditorPlacements(*this);
}

void GameMLP::FocusInput(float frameTime) {
    float payload = frameTime;
    for (int32_t id : focusList_)
        if (registry_ && id != 0 && registry_->FindById(static_cast<uint32_t>(id)))
            registry_->SendById(static_cast<uint32_t>(id), msg::zrUpdate, &payload, sizeof(payload), 0);
    zrEngine* engine = context_ ? context_->GetEngine() : nullptr;
    InputManager* input = engine ? engine->GetInputDevice() : nullptr;
    if (!input) return;
    for (int32_t key = 0; key < kFocusKeyCount; ++key)
        if (input->WasPressed(key)) {
            focus_ = false;
            focusList_.clear();
            return;
        }
}

void GameMLP::BeginFocus(const std::vector<int32_t>& entities) {
    focus_ = true;
    focusList_ = entities;
}

void GameMLP::FreeCameraInput(float frameTime) {
    zrEntityCamera* camera = camera_;
    if (!camera || camera->mode != kCamModeFree) return;
    zrEngine* engine = context_ ? context_->GetEngine() : nullptr;
    InputManager* input = engine ? engine->GetInputDevice() : nullptr;
    if (!input) return;
    if (input->WasPressed(kKeyF1)) {
        camera->mode = camera->target != 0 ? kCamModeFollow : kCamModeFixed;
        return;
    }
    // The mouse turns the view: sideways about the world's up axis, up and down about the view's own
    // horizontal axis (so the horizon never tilts); W, S, A, D move along it and sideways, numpad 1
    // and 0 up and down, numpad + and - narrow and widen the field of view.
    // A pixel of the mouse turns the view by a 400th of its field of view (0.15 degrees at 60): a
    // sweep across a window of 800 pixels turns it twice its width, and a narrowed view aims finer.
    const MouseMotion m = input->GetMouseMotion();
    const float fov = camera->GetFov() > 0.0f ? camera->GetFov() : kPi / 3.0f;
    const float turn = fov / 400.0f;
    Quaternion r = camera->freeRotation;
    r = Quaternion::FromAxisAngle(Vector3::UnitY, m.x * turn) * r;
    r = r * Quaternion::FromAxisAngle(Vector3::UnitX, m.y * turn);
    r.Normalize();
    camera->freeRotation = r;
    Matrix4 frame;
    TextNode& config = ConfigStore();
    const float speed1 = config.Find(u"CAMERA_SPEED1").GetFloat(75.0f);
    float speed = input->IsDown(kKeyLeftShift) ? config.Find(u"CAMERA_SPEED2").GetFloat(25.0f * speed1) : speed1;
    speed *= frameTime;
    frame.SetRotation(camera->freeRotation.Conjugate());
    const Vector3 along = frame.Row(2) * -1.0f;
    const Vector3 side = frame.Row(0);
    Vector3 p = camera->freePosition;
    if (input->IsDown(kKeyW)) p = p + along * speed;
    if (input->IsDown(kKeyS)) p = p - along * speed;
    if (input->IsDown(kKeyD)) p = p + side * speed;
    if (input->IsDown(kKeyA)) p = p - side * speed;
    if (input->IsDown(kNumpad1)) p.y += speed;
    if (input->IsDown(kNumpad0)) p.y -= speed;
    camera->freePosition = p;
    float newFov = camera->GetFov();
    if (input->IsDown(kNumpadPlus)) newFov -= 0.5f * frameTime;
    if (input->IsDown(kNumpadMinus)) newFov += 0.5f * frameTime;
    if (newFov != camera->GetFov()) {
        camera->SetFov(newFov);
        LogMessage("FOV = %.2f", camera->GetFov() * 180.0f / kPi);
    }
    camera->SetPosition(camera->freePosition);
    camera->SetRotation(camera->freeRotation);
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

bool GameMLP::IsBlurPassActive(float amount) const {
    VideoDevice* device = GetVideoDevice();
    if (!device || device->GetPixelShaderLevel() < 14) return false;
    if (ConfigStore().Find(u"RECORDVIDEO").GetInt(0) != 0) return true;
    return amount >= 0.01f;
}

void GameMLP::SetMotionBlur(float amount) {
    VideoDevice* device = GetVideoDevice();
    if (!device) return;
    if (StoredOptionInt(OptionId::kMotionBlur) == 0 || !blurTarget_ || !finalTarget_) amount = 0.0f;
    // The blend starts from a whole picture: the frame as it stands goes into the final target.
    if (!IsBlurPassActive(blurAmount_) && IsBlurPassActive(amount) && finalTarget_) {
        zrCamera* camera = GetCamera();
        device->PushRenderTarget(finalTarget_.get(), 0);
        device->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
        PrepareViewCamera(camera, device->GetBackBufferWidth(), device->GetBackBufferHeight());
        RenderWorld(camera);
        device->PopRenderTarget();
    }
    blurAmount_ = amount;
}

void GameMLP::OnDeviceLost(VideoDevice&) {
    blurTarget_.reset();
    finalTarget_.reset();
}

void GameMLP::OnDeviceReset(VideoDevice& device) {
    if (blurTarget_ && finalTarget_) return;
    if (StoredOptionInt(OptionId::kMotionBlur) == 0) return;
    blurTarget_.reset(MakeRenderTarget(device, u"TempRT"));
    finalTarget_.reset(MakeRenderTarget(device, u"FinalRT"));
}

void GameMLP::RunBlurPass() {
    VideoDevice* device = GetVideoDevice();
    SpriteRenderer* sprites = GetSpriteRenderer();
    if (!device || !sprites || !blurTarget_ || !finalTarget_) return;
    zrCamera* camera = GetCamera();
    device->PushRenderTarget(blurTarget_.get(), 0);
    device->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
    PrepareViewCamera(camera, device->GetBackBufferWidth(), device->GetBackBufferHeight());
    world_->PrepareFrame();
    world_->Render(camera, PassRange{0, 16}, world_->GetMainView());
    world_->FinishFrame();
    device->PopRenderTarget();
    // The new picture over the old ones: the more blur, the more of the old ones stays (the mask
    // shapes it over the screen).
    device->PushRenderTarget(finalTarget_.get(), 0);
    const RectF from = FullRect(*blurTarget_), to = FullRect(*finalTarget_);
    const float weight = 1.0f - std::clamp(blurAmount_, 0.0f, 0.95f);
    sprites->DrawQuad(blurTarget_.get(), from, to, ColorF{1, 1, 1, weight},
                      blurShader_ ? blurShader_.get() : sprites->GetAlphaShader());
    device->PopRenderTarget();
    if (ConfigStore().Find(u"RECORDVIDEO").GetInt(0) != 0) SaveVideoFrame();
}

void GameMLP::SaveVideoFrame() {
    if (!finalTarget_) return;
    const int32_t frame = g_videoFrame.fetch_add(1);
    finalTarget_->SaveToFile(VideoFrameFileName(frame), u"JPG");
}

void GameMLP::Update(float frameTime) {
    float dt = frameTime;
    TextNode& config = ConfigStore();
    // A hosted game keeps its server's time and reads none of the program's settings while it runs.
    const bool hosted = context_ && context_->IsHosted();
    if (!hosted && config.Find(u"TimeDemo").GetInt(0) != 0) {
        const int32_t fps = config.Find(u"TimeDemoFPS").GetInt(75);
        dt = 1.0f / static_cast<float>(fps > 0 ? fps : 75);
    }
    // The clamp applies only where nothing outside the game keeps time: no endpoints, no replay.
    const bool networked = context_ && (context_->HasSockets() || context_->HasReplayPlayer());
    if (!networked && dt > kMaxFrameTime) dt = kMaxFrameTime;
    if (context_) context_->PollNetwork(dt);
    const bool stopped = paused_ || StoppedByMenu();
    if (registry_) registry_->FlushDeletions();
    if (activationFrames_ < kActivationFrames) ++activationFrames_;
    pauseFade_ = std::clamp(pauseFade_ + (paused_ ? dt : -dt), 0.0f, 1.0f);
    focusFade_ = std::clamp(focusFade_ + (focus_ ? dt : -dt), 0.0f, 1.0f);
    if (stopped || focus_)
        RunEngineInput(dt * timeScale_);
    else
        world_->Advance(dt * timeScale_);
    if (VideoDevice* device = GetVideoDevice(); device && IsBlurPassActive(blurAmount_)) RunBlurPass();
    if (context_) context_->Update(dt);
    GameMenuHook* menu = ProgramMenu();
    if (menu && menu->HoldsGame())
        menu->Update(dt);
    else if (menu)
        menu->TickClients(dt);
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
    // A game whose mission loaded no world has nothing to draw.
    if (!world_ || !camera) return;
    world_->PrepareFrame();
    world_->Render(camera, kFramePasses, world_->GetMainView());
    world_->FinishFrame();
}

void GameMLP::Render() {
    zrCamera* camera = GetCamera();
    GameMenuHook* menu = ProgramMenu();
    const bool menuOpen = menu && menu->IsEnabled();
    VideoDevice* device = GetVideoDevice();
    // A dialog that covers the game leaves nothing of it to draw.
    if (menuOpen && menu->TopDialogCoversGame()) {
        if (device) device->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
    } else {
        if (device) {
            SpriteRenderer* sprites = GetSpriteRenderer();
            if (IsBlurPassActive(blurAmount_) && finalTarget_ && sprites) {
                // The blended picture, then what is drawn over the world.
                device->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
                const RectF full = FullRect(*finalTarget_);
                sprites->DrawQuad(finalTarget_.get(), full,
                                  RectF{0.0f, 0.0f, static_cast<float>(device->GetBackBufferWidth()),
                                        static_cast<float>(device->GetBackBufferHeight())},
                                  ColorF{1, 1, 1, 1}, sprites->GetSolidShader());
                PrepareViewCamera(camera, device->GetBackBufferWidth(), device->GetBackBufferHeight());
                world_->PrepareFrame();
                RenderPassesWithVehicleHud(camera, PassRange{17, 15});
                world_->FinishFrame();
            } else {
                zrPostEffects* post = CurrentPostEffects();
                if (post)
                    post->BeforeRender();
                else
                    device->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
                PrepareViewCamera(camera, device->GetBackBufferWidth(), device->GetBackBufferHeight());
                world_->PrepareFrame();
                RenderPassesWithVehicleHud(camera, kFramePasses);
                world_->FinishFrame();
                if (post) post->AfterRender();
            }
        } else {
            SendHumanRender(camera);
        }
        RenderPauseOverlay();
    }
    if (menuOpen) menu->Render();
    // The game's sounds fade with the pause and under an open dialog.
    const float shown = menuOpen ? 1.0f - std::clamp(menu->TopDialogFade(), 0.0f, 1.0f) : 1.0f;
    GameMasterSoundGroup().SetVolume((1.0f - pauseFade_) * shown);
}

void GameMLP::RenderPauseOverlay() {
    if (!(pauseFade_ > 0.0f)) return;
    SpriteRenderer* sprites = GetSpriteRenderer();
    if (!sprites || !GetVideoDevice()) return;
    sprites->SetVirtualResolution(800.0f, 600.0f);
    sprites->FillRect(RectF{0.0f, 0.0f, 800.0f, 600.0f}, ColorF{0.0f, 0.0f, 0.0f, pauseFade_ * 0.5f},
                      sprites->GetAlphaShader());
    zrEngine* engine = context_ ? context_->GetEngine() : nullptr;
    if (Font* font = GetFont(u"BigFontHUD"); font && engine) {
        const WString text = engine->GetLanguage().GetText(kPausedText);
        const float width = font->GetTextWidth(text);
        sprites->DrawText(text, *font, Vector2(-width * 0.5f, -64.0f), kAlignHCentre | kAlignVCentre,
                          ColorF{1.0f, 1.0f, 1.0f, pauseFade_}, sprites->GetAlphaShader(), false);
    }
    sprites->ResetVirtualResolution();
}

// ---- the local player's vehicle HUD ------------------------------------------------------------------

void GameMLP::RenderPassesWithVehicleHud(zrCamera* camera, PassRange passes) {
    const int32_t end = passes.first + passes.count;
    const int32_t split = std::clamp(kHudPagePass, passes.first, end);
    world_->Render(camera, PassRange{passes.first, split - passes.first}, world_->GetMainView());
    // The mission editor's nodes, while it shows them: over the world, under the HUD (its pages,
    // the finish's panel and the mini-map stay in sight).
    DrawMissionEditorOverlay(*this);
    SendHumanRender(camera);
    world_->Render(camera, PassRange{split, end - split}, world_->GetMainView());
}

void GameMLP::SendHumanRender(zrCamera* camera) {
    const int32_t vehicle = GetLocalVehicleId();
    if (vehicle == 0) return;
    // A race HUD page shows a car's gauges already: one HUD at a time. Other vehicles (aircraft,
    // boats) keep their own HUD, which the page does not replace.
    Entity* shown = registry_->FindById(static_cast<uint32_t>(vehicle));
    if (zrHUD* hud = zrHUD::Current();
        hud && hud->ShowsRaceHudPage() && shown && shown->IsA(zrCar::ClassTypeId().Hash()))
        return;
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
    blurAmount_ = 0.0f;
}

void GameMLP::Deactivate() {
    activationFrames_ = 1;
    GameMasterSoundGroup().SetVolume(0.0f);
}

}  // namespace zr
