#include "game/mission_editor_link.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "actors/drivers/driver_services.h"
#include "core/base/log.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "core/math/camera/camera.h"
#include "core/objects/registry.h"
#include "core/window/window.h"
#include "devices/input/sdl_input_device.h"
#include "game/game_mlp.h"
#include "platform/window/app_window.h"
#include "world/objects/view_ray.h"

namespace zr {

namespace {

struct Link {
    std::atomic<bool> active{false};
    bool started = false;
    EntityRegistry* registry = nullptr;
    MissionEditorSelection selection;
    MissionEditorOpener opener;
    MissionEditorOverlay overlay;
    std::mutex listenersLock;
    std::vector<MissionEditorGameListener*> listeners;
};

Link& TheLink() {
    static Link link;
    return link;
}

}  // namespace

bool MissionEditorActive() {
    return TheLink().active.load();
}

void SetMissionEditorActive(bool active) {
    TheLink().active = active;
}

EntityRegistry* MissionEditorRegistry() {
    return TheLink().registry;
}

void SetMissionEditorRegistry(EntityRegistry* registry) {
    TheLink().registry = registry;
}

void ForgetMissionEditorRegistry(EntityRegistry* registry) {
    Link& link = TheLink();
    if (link.registry == registry) link.registry = nullptr;
    ForgetMissionEditorSelection(registry);
}

const MissionEditorSelection& PublishedMissionEditorSelection() {
    return TheLink().selection;
}

void PublishMissionEditorSelection(std::vector<int32_t> ids, EntityRegistry* registry) {
    Link& link = TheLink();
    link.selection.ids = std::move(ids);
    link.selection.registry = registry;
}

void ForgetMissionEditorSelection(EntityRegistry* registry) {
    Link& link = TheLink();
    if (link.selection.registry != registry) return;
    link.selection.ids.clear();
    link.selection.registry = nullptr;
}

int32_t PlaceMissionEditorSelection(const TriggerPlacement& placement) {
    const MissionEditorSelection selection = TheLink().selection;
    if (!selection.registry) return 0;
    std::vector<int32_t> placed;
    for (int32_t id : selection.ids) {
        Entity* node = id != 0 ? selection.registry->FindById(static_cast<uint32_t>(id)) : nullptr;
        TriggerPlacement copy = placement;
        if (node && node->HandleMessage(msg::zrTriggerSendOrientation.Hash(), &copy, sizeof copy, 0))
            placed.push_back(id);
    }
    if (!placed.empty()) {
        Link& link = TheLink();
        std::vector<MissionEditorGameListener*> listeners;
        {
            std::lock_guard<std::mutex> hold(link.listenersLock);
            listeners = link.listeners;
        }
        for (MissionEditorGameListener* l : listeners)
            l->NodesPlaced(selection.registry, placed);
    }
    return static_cast<int32_t>(placed.size());
}

namespace {

// A steeper surface than this (the up part of its normal) is a wall, not ground.
constexpr float kGroundSlope = 0.5f;
// How far above a point the ray to the ground starts, and how far a wall's hit steps back out of it.
constexpr float kGroundLift = 2.0f;
constexpr float kWallMargin = 5.0f;

// The game's view ray cast into the world's geometry: the nearest hit and its normal.
bool CastIntoWorld(GameMLP& game, const Vector3& from, const Vector3& direction, float length, Vector3* hit,
                   Vector3* normal) {
    zrViewRay* ray = game.GetViewRay();
    if (!ray) return false;
    ray->target = nullptr;
    ray->ignored = nullptr;
    ray->Set(from, direction);
    if (!ray->Cast(nullptr, length)) return false;
    *hit = ray->hitPosition;
    if (normal) *normal = ray->hitNormal;
    return true;
}

// Where the camera looks (a unit vector; zero when the camera has no direction).
Vector3 LookDirection(const zrCamera& camera) {
    // The camera looks along its view's third column.
    const Matrix4 view =
        zrCamera::BuildViewMatrix(camera.GetPosition(), camera.GetRotation(), Vector3(1, 1, 1));
    const Vector3 forward = view.Column(2);
    return forward.LengthSquared() > 0.0f ? forward.Normalized() : Vector3(0, 0, 0);
}

}  // namespace

bool MissionEditorLookPoint(GameMLP& game, Vector3* point) {
    zrCamera* camera = game.GetCamera();
    if (!camera) return false;
    const Vector3 forward = LookDirection(*camera);
    if (forward.LengthSquared() <= 0.0f) return false;
    return CastIntoWorld(game, camera->GetPosition(), forward, kViewRayLength, point, nullptr);
}

Quaternion CameraPose(const zrCamera& camera) {
    // The camera's rotation takes the world into its view: a node's takes the node into the world.
    return camera.GetRotation().Conjugate();
}

Quaternion UprightHeading(const Quaternion& rotation) {
    const Matrix4 axes = Matrix4::Rotation(rotation);
    Vector3 heading = axes.Row(2) * -1.0f;
    heading.y = 0.0f;
    if (heading.LengthSquared() < 1e-6f) {
        // Looking straight up or down: the top of the view points ahead.
        heading = axes.Row(1);
        heading.y = 0.0f;
    }
    if (heading.LengthSquared() < 1e-6f) return Quaternion();
    return FacingAlong(heading.Normalized());
}

bool GroundBelow(GameMLP& game, const Vector3& point, Vector3* ground) {
    return CastIntoWorld(game, point + Vector3(0.0f, kGroundLift, 0.0f), Vector3(0.0f, -1.0f, 0.0f),
                         kViewRayLength, ground, nullptr);
}

TriggerPlacement StandOnGround(const TriggerPlacement& placement) {
    TriggerPlacement stood = placement;
    stood.rotation = UprightHeading(placement.rotation);
    GameMLP* game = GameMLP::Current();
    Vector3 ground;
    if (game && GroundBelow(*game, placement.position, &ground)) stood.position = ground;
    return stood;
}

bool LookPlacement(GameMLP& game, TriggerPlacement* placement) {
    zrCamera* camera = game.GetCamera();
    if (!camera) return false;
    const Vector3 forward = LookDirection(*camera);
    Vector3 hit, normal;
    if (forward.LengthSquared() <= 0.0f ||
        !CastIntoWorld(game, camera->GetPosition(), forward, kViewRayLength, &hit, &normal))
        return false;
    Vector3 at = hit;
    // A wall: the ground at its foot, a step out of it towards the camera.
    if (std::fabs(normal.y) < kGroundSlope) {
        const Vector3 out = hit - forward * kWallMargin;
        if (!GroundBelow(game, out, &at)) at = hit;
    }
    placement->position = at;
    placement->rotation = UprightHeading(CameraPose(*camera));
    return true;
}

bool NewNodePlacement(GameMLP& game, TriggerPlacement* placement) {
    zrCamera* camera = game.GetCamera();
    if (!camera) return false;
    *placement = TriggerPlacement();
    if (LookPlacement(game, placement)) return true;
    placement->position = camera->GetPosition();
    placement->rotation = UprightHeading(CameraPose(*camera));
    return true;
}

int32_t SendMissionEditorPlacements(GameMLP& game) {
    // Keyboard scan codes of the placement keys.
    constexpr int32_t kBackspace = 14, kEnd = 207, kInsert = 210;
    // Placement holds while the editor is open: a later MISSIONEDITOR switches only the drawing.
    if (!MissionEditorStarted() || !game.IsDebug()) return 0;
    const MissionEditorSelection& selection = TheLink().selection;
    if (!selection.registry || selection.ids.empty()) return 0;
    zrCamera* camera = game.GetCamera();
    if (!camera) return 0;
    TriggerPlacement placement;
    placement.endPose = game.IsKeyDown(kInsert) ? 1 : 0;
    int32_t sent = 0;
    if (game.IsKeyDown(kBackspace) && LookPlacement(game, &placement)) {
        PlaceMissionEditorSelection(placement);
        ++sent;
    }
    if (game.IsKeyDown(kEnd)) {
        placement.position = camera->GetPosition();
        placement.rotation = CameraPose(*camera);
        PlaceMissionEditorSelection(placement);
        ++sent;
    }
    return sent;
}

void SetMissionEditorOpener(MissionEditorOpener opener) {
    TheLink().opener = std::move(opener);
}

namespace {

// A full-screen game covers the desktop and takes every click: the editor's windows could be neither
// seen nor reached. The game goes into a window of its configured size, centred on the desktop, and
// the mouse is the game's only over that window. Back to full screen with undo. False when the game
// was not full screen (nothing changed).
bool SwitchGameToWindow(zrEngine& engine, bool undo = false) {
    WindowBase* window = engine.GetWindow();
    platform::AppWindow* shown = window ? window->GetPlatformWindow() : nullptr;
    if (!shown || shown->IsFullScreen() == undo) return false;
    if (!shown->SetFullScreen(undo)) return false;
    if (!undo) {
        const ApplicationSettings* settings = engine.GetSettings();
        const int32_t width = settings && settings->resX > 0 ? settings->resX : 800;
        const int32_t height = settings && settings->resY > 0 ? settings->resY : 600;
        window->CenterOnDesktop(width, height);
        LogMessage("MISSIONEDITOR: the game runs in a window beside the editor");
    }
    if (auto* input = dynamic_cast<SdlInputDevice*>(engine.GetInputDevice())) input->SetFullScreen(undo);
    return true;
}

}  // namespace

void RunMissionEditorCommand(zrEngine* engine) {
    Link& link = TheLink();
    link.active = !link.active.load();
    if (link.started) return;
    link.started = true;
    if (!engine) return;
    if (!link.opener) {
        LogMessage("MISSIONEDITOR: this program has no mission editor");
        return;
    }
    const bool windowed = SwitchGameToWindow(*engine);
    WString why;
    if (!link.opener(*engine, &why)) {
        if (windowed) SwitchGameToWindow(*engine, true);
        LogMessage("MISSIONEDITOR: the mission editor could not be opened (%s)",
                   why.empty() ? WString(u"no reason given") : why);
    }
}

bool MissionEditorStarted() {
    return TheLink().started;
}

void ResetMissionEditorLink() {
    Link& link = TheLink();
    link.active = false;
    link.started = false;
    link.registry = nullptr;
    link.selection = MissionEditorSelection();
}

void AddMissionEditorGameListener(MissionEditorGameListener* listener) {
    Link& link = TheLink();
    std::lock_guard<std::mutex> hold(link.listenersLock);
    if (std::find(link.listeners.begin(), link.listeners.end(), listener) == link.listeners.end())
        link.listeners.push_back(listener);
}

void RemoveMissionEditorGameListener(MissionEditorGameListener* listener) {
    Link& link = TheLink();
    std::lock_guard<std::mutex> hold(link.listenersLock);
    link.listeners.erase(std::remove(link.listeners.begin(), link.listeners.end(), listener), link.listeners.end());
}

void NotifyMissionEditorGameEnded(GameMLP* game) {
    Link& link = TheLink();
    std::vector<MissionEditorGameListener*> listeners;
    {
        std::lock_guard<std::mutex> hold(link.listenersLock);
        listeners = link.listeners;
    }
    for (MissionEditorGameListener* l : listeners)
        l->GameEnded(game);
}

void SetMissionEditorOverlay(MissionEditorOverlay overlay) {
    TheLink().overlay = std::move(overlay);
}

void DrawMissionEditorOverlay(GameMLP& game) {
    Link& link = TheLink();
    if (!link.active.load() || !link.registry || !link.overlay) return;
    link.overlay(game, *link.registry);
}

}  // namespace zr
