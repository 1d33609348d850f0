#include "game/mission_editor_link.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/base/log.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "core/window/window.h"
#include "devices/input/sdl_input_device.h"
#include "platform/window/app_window.h"
#include "core/math/camera/camera.h"
#include "core/objects/registry.h"
#include "game/game_mlp.h"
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

bool MissionEditorLookPoint(GameMLP& game, Vector3* point) {
    zrCamera* camera = game.GetCamera();
    zrViewRay* ray = game.GetViewRay();
    if (!camera || !ray) return false;
    // The camera looks along its view's third column.
    const Matrix4 view =
        zrCamera::BuildViewMatrix(camera->GetPosition(), camera->GetRotation(), Vector3(1, 1, 1));
    Vector3 forward = view.Column(2);
    if (forward.LengthSquared() <= 0.0f) return false;
    forward = forward.Normalized();
    ray->target = nullptr;
    ray->ignored = nullptr;
    ray->Set(camera->GetPosition(), forward);
    if (!ray->Cast(nullptr, kViewRayLength)) return false;
    *point = ray->hitPosition;
    return true;
}

bool NewNodePlacement(GameMLP& game, TriggerPlacement* placement) {
    zrCamera* camera = game.GetCamera();
    if (!camera) return false;
    *placement = TriggerPlacement();
    if (!MissionEditorLookPoint(game, &placement->position)) placement->position = camera->GetPosition();
    placement->rotation = Quaternion();
    return true;
}

int32_t SendMissionEditorPlacements(GameMLP& game) {
    // Keyboard scan codes of the placement keys.
    constexpr int32_t kBackspace = 14, kEnd = 207, kInsert = 210;
    if (!MissionEditorActive() || !game.IsDebug()) return 0;
    const MissionEditorSelection& selection = TheLink().selection;
    if (!selection.registry || selection.ids.empty()) return 0;
    zrCamera* camera = game.GetCamera();
    if (!camera) return 0;
    TriggerPlacement placement;
    placement.endPose = game.IsKeyDown(kInsert) ? 1 : 0;
    int32_t sent = 0;
    if (game.IsKeyDown(kBackspace) && MissionEditorLookPoint(game, &placement.position)) {
        placement.rotation = Quaternion();
        PlaceMissionEditorSelection(placement);
        ++sent;
    }
    if (game.IsKeyDown(kEnd)) {
        placement.position = camera->GetPosition();
        placement.rotation = camera->GetRotation();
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
