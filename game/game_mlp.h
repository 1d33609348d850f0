// The main-loop process of a running game ("Game"). It owns the world of one world file, runs the
// world's staged loading, and each frame advances the simulation through the world's fixed step
// (the engine's input step runs inside each fixed step, not once a frame), renders the world and
// drives the in-game menu.
//
// Process-wide: the newest game (Current) and its view ray (zrViewRay::Current).
//
// The objects its world puts into the session registry refer to the game: the registry (or those
// objects) must go before the game does, as zrGameContext ends a game.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "actors/pedestrians/pedestrian_game.h"
#include "core/engine/process/mlp.h"
#include "core/math/camera/camera.h"
#include "core/objects/registry.h"
#include "devices/video/video_device.h"
#include "world/road_network.h"
#include "world/world_game.h"
#include "world/world_object.h"
#include "world/world_view.h"

namespace zr {

class Animation;
class FollowCamera;
class GameMLP;
class RaceStandings;
class Shader;
class Texture;
class WorldFileLoader;
class zrEntityCamera;
class zrGameContext;
class zrProcessGame;
class zrCamera;
class zrViewRay;

// The menu of the screen, as the game drives it: the GUI sets the current one.
class GameMenuHook {
public:
    virtual ~GameMenuHook() = default;
    virtual bool IsEnabled() const = 0;
    // The in-game menu is open and holds the game.
    virtual bool HoldsGame() const = 0;
    virtual void Input(float frameTime) = 0;
    virtual void Update(float frameTime) = 0;
    virtual void Render() = 0;
    // Whether a page is open (Escape may show it) and showing it (the menu's pause flag).
    virtual bool HasOpenPage() const { return false; }
    virtual void Open() {}
    // The top-most open dialog: its fade (1 while shown; 0 without one) and whether it covers the
    // game (the game then draws nothing beneath it).
    virtual float TopDialogFade() const { return 0.0f; }
    virtual bool TopDialogCoversGame() const { return false; }
    // The program's clients (the online service's, the racing session's, the lobby's), which the
    // menu's frame ticks; the game's frame ticks them while the menu does not hold the game.
    virtual void TickClients(float) {}
};

void SetCurrentGameMenu(GameMenuHook* menu);

// The drivers' follow camera of a game: its entity camera (null for another kind of game). The
// program hands this to the driver nodes.
FollowCamera* GameFollowCamera(WorldGame* game);
GameMenuHook* CurrentGameMenu();

// A finish node of the running mission, as the game keeps the live ones (the mission's finish node
// implements it): what the game and its HUD read of a race, and the HUD's one request.
class LiveFinishNode {
public:
    virtual ~LiveFinishNode() = default;
    // The node's "Track direction" setting.
    virtual int32_t GetTrackDirection() const = 0;
    // The race's live standings.
    virtual const RaceStandings& Standings() const = 0;
    // The registry the node and the race's cars live in (null: none).
    virtual EntityRegistry* RaceRegistry() const = 0;
    // The player continues from the results pages: the node enters the results (zrEnterHighScores).
    virtual void EnterHighScores() = 0;
    // The player of a connection (its client id) has left the race: its car stands, and the race
    // no longer waits for it (at the race's server).
    virtual void ParticipantLeft(int32_t clientId) = 0;
};

constexpr float kMaxFrameTime = 0.25f;
// The Pause key (single player only) and the language text the pause shows.
constexpr int32_t kPauseKey = 197;
constexpr int32_t kPausedText = 9900606;
// The frame counter of a newly activated game stops here.
constexpr int32_t kActivationFrames = 10;

// The n-th video frame's file (RECORDVIDEO): the folders "RecordPath0" .. "RecordPath9" (up to the
// first absent one; else "DEFAULTRECORDPATH", default "Video\") in turn, "Video" and the number,
// zero-padded to four digits, ".JPG". A folder that is not a plain relative path is replaced by
// the default (logged).
WString VideoFrameFileName(int32_t frame);

class GameMLP : public MLP, public WorldGame, public DeviceListener {
public:
    // What ResetForRestart saves for EndRestart.
    struct RestartState {
        std::vector<Entity*> reset;
        std::vector<Entity*> destroy;
    };

    // Makes the world (the rendering world when the engine has a video device) and initialises it;
    // with the engine's DEBUG flag, adds the game's developer commands (game_commands.h).
    GameMLP(zrGameContext* context, WStringView worldName, WStringView missionName);
    ~GameMLP() override;

    // ---- MLP --------------------------------------------------------------------------------------------
    void Input(float frameTime) override;
    void Update(float frameTime) override;
    void Render() override;
    void Activate() override;
    // The game's sounds go silent; the next activation counts its frames anew.
    void Deactivate() override;
    // Runs the world forward by the time (in pieces the world takes whole), without the rest of a
    // frame: what a replay's seek does.
    void AdvanceWorld(float seconds);

    // ---- loading ---------------------------------------------------------------------------------------
    // Runs the current loading stage once: (stage + progress) / 8, and 1.0 once all eight are done
    // (the game is then loaded).
    float RunNextLoadStep();
    bool IsLoaded() const { return loaded_; }
    int32_t GetLoadStage() const { return currentStep_; }

    // ---- restarts --------------------------------------------------------------------------------------
    // Sends zrGameReset and zrTriggerDestroy to their channels' members with the registry's deletions
    // held back until EndRestart, and starts the scripts afresh from their sources as they are now.
    void ResetForRestart(RestartState* saved);
    void EndRestart(RestartState* saved);

    // ---- state -----------------------------------------------------------------------------------------
    zrGameContext* GetContext() const { return context_; }
    const WString& GetMissionName() const { return missionName_; }
    void SetMissionName(WStringView name) { missionName_ = WString(name); }
    const WString& GetWorldName() const { return worldName_; }
    zrViewRay* GetViewRay() const override { return viewRay_.get(); }
    // The game camera (the main camera) and the game object, both in the session registry under
    // fresh ids after the world's (null without a registry).
    zrEntityCamera* GetEntityCamera() const { return camera_; }
    zrProcessGame* GetProcessGame() const { return processGame_; }
    float GetTimeScale() const { return timeScale_; }
    void SetTimeScale(float s) { timeScale_ = s; }
    // The id of the running cut-scene camera node (0: none); one per game, a newer one replaces it.
    int32_t GetCutSceneCameraId() const { return cutSceneCameraId_; }
    void SetCutSceneCameraId(int32_t id) { cutSceneCameraId_ = id; }
    // A cut-scene node placed the entity camera: from now on the main view is drawn from it, with or
    // without a target, until the level is restarted.
    void SetEntityCameraScripted() { entityCameraScripted_ = true; }
    bool IsEntityCameraScripted() const { return entityCameraScripted_; }
    bool IsPaused() const { return paused_; }
    void SetPaused(bool paused) { paused_ = paused; }
    // 0..1: moves towards 1 while paused and back at one per second.
    float GetPauseFade() const { return pauseFade_; }
    // Frames since the game was last activated (counting up to kActivationFrames).
    int32_t GetActivationFrames() const { return activationFrames_; }

    // ---- focus mode (the mission's start pause) ------------------------------------------------
    // Only the listed entities are updated until a key goes down; the world stands still.
    void BeginFocus(const std::vector<int32_t>& entities);
    bool InFocusMode() const { return focus_; }
    // 0..1, like the pause fade.
    float GetFocusFade() const { return focusFade_; }
    uint32_t GetInitialNextId() const { return initialNextId_; }
    // The live finish nodes, oldest first.
    void AddFinishNode(LiveFinishNode* node);
    void RemoveFinishNode(LiveFinishNode* node);
    const std::vector<LiveFinishNode*>& LiveFinishNodes() const { return finishNodes_; }
    // The local player: the player entity the HUD and camera follow (0: none).
    int32_t GetLocalPlayerId() const { return localPlayerId_; }
    void SetLocalPlayerId(int32_t id) { localPlayerId_ = id; }
    // The animation of the file (any case), loaded at the first request and kept until the game
    // ends, so that the skeletons it is attached to never outlive it; null when the file gives no
    // animation.
    const Animation* KeepAnimation(WStringView file);

    // The newest game process, or null.
    static GameMLP* Current();

    // The cooldown of the pedestrians' sounds in this game.
    PedestrianSoundClock pedestrianSounds;

    // ---- the game camera -------------------------------------------------------------------------
    // The camera the main view is drawn from (GetCamera): one set here, else the entity camera once
    // it follows a target that answers where it is or a cut-scene node has placed it, else the
    // game's own camera (null: back to that choice). The own camera is placed at the first start marker when the world has loaded.
    // The drawing camera's viewport follows the screen and its matrices its fields each frame.
    void SetCamera(zrCamera* camera) { activeCamera_ = camera ? camera : &ownCamera_; }
    // A camera set from outside holds the view (a mission's camera sequence).
    bool HasOutsideCamera() const { return activeCamera_ != &ownCamera_; }
    zrCamera& GetOwnCamera() { return ownCamera_; }
    // Puts the own camera behind and above the first marker whose name begins with "Start",
    // looking along its heading. False when there is no such marker.
    bool PlaceCameraAtStart();

    // The vehicle of the local player: the race's local car, else the game's local player record's
    // vehicle, else the car the game camera follows; 0 when none of them is registered.
    int32_t GetLocalVehicleId() const;

    // ---- developer tools ---------------------------------------------------------------------------
    // The motion-blur amount (MOTIONBLUR): 0 without a video device, while "MotionBlur" is 0 or
    // without both blur targets. Switching the pass on draws the current frame into the final
    // target first, so that the blend starts from a whole picture.
    void SetMotionBlur(float amount);
    float GetMotionBlur() const { return blurAmount_; }
    // The blur pass runs for the amount: never below pixel shaders 1.4; always while RECORDVIDEO is
    // set; else from an amount of 0.01.
    bool IsBlurPassActive(float amount) const;
    Texture* GetBlurTarget() const { return blurTarget_.get(); }
    Texture* GetFinalTarget() const { return finalTarget_.get(); }

    // ---- the device listener ---------------------------------------------------------------------
    // The blur targets go with a lost device and come back (while "MotionBlur" is on) with its reset.
    void OnDeviceLost(VideoDevice& device) override;
    void OnDeviceReset(VideoDevice& device) override;
    // Lens-flare editing (LENSFLARE): in a debugging run numpad 4 and 6 turn the sky's flare
    // direction about the vertical axis, 8 and 2 about the depth axis, at a third of a radian per
    // second.
    bool flareEditing = false;
    // GAMESCREENSHOT: draws the world into a target of "ShotX" x "ShotY" and saves it under the
    // first free "Shot%04d" name. False (logged) without a video device or a free name.
    bool TakeScreenshot();

    // ---- WorldGame -------------------------------------------------------------------------------------
    WorldSession* GetSession() override;
    const WString& GetWorldFile() const override { return worldName_; }
    WorldFileLoader* GetWorld() override { return world_.get(); }
    EntityRegistry* GetRegistry() const override { return registry_; }
    void SetRegistry(EntityRegistry* registry) override { registry_ = registry; }
    MessageChannel& GetChannel(int32_t channel) override;
    PhysicsWorld* GetPhysicsWorld() const override { return physicsWorld_; }
    void SetPhysicsWorld(PhysicsWorld* world) override { physicsWorld_ = world; }
    RoadNetworks* GetRoadNetworks() override { return roadNetworks_.get(); }
    RoadNetworks* CreateRoadNetworks() override;
    // The game's HUD (zrHUD), made by the render-side world's set-up.
    Entity* CreateHud() override;
    WorldRoadNetwork* CreateRoadNetwork(const float bounds[6], const WorldRoadNetwork* shareNodesOf) override;
    void RunEngineInput(float dt) override;
    VideoDevice* GetVideoDevice() const override;
    ShaderParams* GetWorldShaderParams() override { return worldParams_; }
    void SetWorldShaderParams(ShaderParams* params) override { worldParams_ = params; }
    zrCamera* GetCamera() override;
    Entity* CreateAmbientSound(const Vector3& position, float minDistance, float maxDistance,
                               WStringView soundName) override;
    int32_t GetCameraMode() const override;
    bool IsDebug() const override;
    bool IsKeyDown(int32_t scanCode) const override;
    int32_t GetFrameNumber() const override;
    DrawBucketArray& GetMainDrawBuckets() override { return drawBuckets_; }
    // What the rear-view mirror sees: its buckets are made from this game's world, so they go
    // with it (a view kept past the game would hold the materials of an ended world).
    VisibleSet& MirrorView() { return mirrorView_; }
    void AddCommand(ConsoleCommand* command) override { MLP::AddCommand(command); }
    void RemoveCommand(ConsoleCommand* command) override { MLP::RemoveCommand(command); }
    bool GetFinishTrackDirection(int32_t* direction) const override;

    // The in-game menu holds a single-player game that does not keep running under it.
    bool StoppedByMenu() const;
    // The program's menu (CurrentGameMenu), or none for a hosted game.
    GameMenuHook* ProgramMenu() const;
    // Input of focus mode: the listed entities' update; the first key down ends it.
    void FocusInput(float frameTime);
    // The debugging keys of the free camera (mode 16) and of leaving it.
    void FreeCameraInput(float frameTime);
    // The world into the blur target, blended into the final target (and saved as a video frame).
    void RunBlurPass();
    void SaveVideoFrame();
    // The pause darkening and its text, over the world.
    void RenderPauseOverlay();

private:
    // The view camera's viewport follows the screen (width x height) and its matrices are made.
    void PrepareViewCamera(zrCamera* camera, int32_t width, int32_t height);
    void RenderWorld(zrCamera* camera);
    // Once per frame: zrHumanRender (the HUD pass) to the local player's vehicle, unless a race HUD
    // page already shows its gauges.
    void SendHumanRender(zrCamera* camera);
    // The main view's passes with the local vehicle's own HUD drawn just before the HUD page pass:
    // the HUD pages and the mini-map's markers (whose window that HUD may draw) lie over it.
    void RenderPassesWithVehicleHud(zrCamera* camera, PassRange passes);
    void EditFlare(float frameTime);

    zrGameContext* context_;
    WString missionName_;
    WString worldName_;
    int32_t loadCounter_ = 0;
    int32_t currentStep_ = 0;
    bool loaded_ = false;
    EntityRegistry* registry_ = nullptr;
    // Every channel holds the registry's deletions back while it sends, so that a receiver may destroy
    // any entity, itself included.
    std::array<MessageChannel, kChannelCount> channels_{MessageChannel(true), MessageChannel(true),
                                                        MessageChannel(true), MessageChannel(true),
                                                        MessageChannel(true), MessageChannel(true)};
    PhysicsWorld* physicsWorld_ = nullptr;
    std::unique_ptr<RoadNetworks> roadNetworks_;
    DrawBucketArray drawBuckets_;
    VisibleSet mirrorView_;
    std::unique_ptr<WorldFileLoader> world_;
    std::unique_ptr<zrViewRay> viewRay_;
    // Owned by the registry.
    zrEntityCamera* camera_ = nullptr;
    zrProcessGame* processGame_ = nullptr;
    std::vector<std::unique_ptr<ConsoleCommand>> commands_;
    std::vector<LiveFinishNode*> finishNodes_;
    int32_t localPlayerId_ = 0;
    // KeepAnimation's, by folded file name.
    std::map<WString, std::unique_ptr<Animation>> keptAnimations_;
    float timeScale_ = 1.0f;
    int32_t cutSceneCameraId_ = 0;
    bool entityCameraScripted_ = false;
    ShaderParams* worldParams_ = nullptr;
    zrCamera ownCamera_;
    zrCamera* activeCamera_ = &ownCamera_;
    bool paused_ = false;
    float pauseFade_ = 0.0f;
    bool focus_ = false;
    float focusFade_ = 0.0f;
    std::vector<int32_t> focusList_;
    int32_t activationFrames_ = 0;
    float blurAmount_ = 0.0f;
    // The blur pass: the world is drawn into the blur target and blended into the final target
    // with the blur shader (its "BlurMask" the mask texture).
    std::unique_ptr<Texture> blurTarget_;
    std::unique_ptr<Texture> finalTarget_;
    std::unique_ptr<Shader> blurShader_;
    std::unique_ptr<Texture> blurMask_;
    VideoDevice* blurDevice_ = nullptr;
    // GAMESCREENSHOT's target and depth buffer, kept while the size stays.
    std::unique_ptr<Texture> shotTarget_;
    std::unique_ptr<Texture> shotDepth_;
    int32_t shotWidth_ = 0;
    int32_t shotHeight_ = 0;
    uint32_t initialNextId_ = 0;
};

// What a pedestrian needs of the game: its world, its view ray and its sounds' cooldown (null: none
// of them).
PedestrianGame PedestrianGameOf(GameMLP* game);

// The local player of a game (its GetLocalPlayerId), set by the node that gives the local human
// its driver; 0 and nothing without a game.
void SetLocalPlayer(GameMLP* game, int32_t playerId);
int32_t GetLocalPlayer(GameMLP* game);

}  // namespace zr
