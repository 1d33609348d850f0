/*
 * Serves the human driver's HUD pages and rear-view mirror. Nothing is kept between calls: each
 * one looks up the current HUD or game root, and answers emptily or does nothing when there is
 * none. For a mirror image a temporary camera is placed by the vehicle, the game's mirror set is
 * filled with what that camera sees, and the set is drawn into the given textures.
 */
#include "game/driver_presentation.h"

#include "actors/drivers/driver_services.h"
#include "core/objects/step_messages.h"
#include "devices/video/video_device.h"
#include "game/camera/entity_camera.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/hud/hud.h"
#include "game/session_launcher.h"
#include "world/world_loader.h"
#include "world/world_view.h"

namespace zr {

namespace {

// The world passes the mirror draws.
constexpr PassRange kMirrorSolidPasses{2, 4};
constexpr PassRange kMirrorLatePasses{4, 16};

class GameDriverPresentation : public DriverPresentation {
public:
    WString GetHudPrefix() const override {
        zrGameContext* root = CurrentGameRoot();
        return root ? root->hudPrefix : WString();
    }
    bool HasHud() const override { return zrHUD::Current() != nullptr; }
    void AddHudPage(WStringView file) override {
        if (zrHUD* hud = zrHUD::Current()) hud->AddMenu(file);
    }
    void RemoveHudPage(WStringView file) override {
        if (zrHUD* hud = zrHUD::Current()) hud->RemoveMenu(file);
    }
    void RenderMirror(const MirrorView& v, Texture* colour, Texture* depth) override {
        zrGameContext* root = CurrentGameRoot();
        GameMLP* game = root ? root->GetGameProcess() : nullptr;
        VideoDevice* device = game ? game->GetVideoDevice() : nullptr;
        WorldFileLoader* world = game ? game->GetWorld() : nullptr;
        // The depth texture may be null, but without a device, a world or a colour texture the
        // mirror is left as it was.
        if (!device || !world || !colour) return;
        // A camera of its own for each image: it snaps behind the vehicle, looking back.
        zrEntityCamera camera(game);
        camera.target = v.vehicleId;
        camera.mode = v.mode;
        camera.lookBack = v.lookBack ? 1 : 0;
        camera.SetAspect(v.aspect);
        camera.SetNearPlane(v.nearPlane);
        camera.SetFarPlane(v.farPlane);
        camera.SnapToTarget();
        float step = v.placeStep;
        camera.HandleMessage(msg::zrFinalUpdate.Hash(), &step, static_cast<int32_t>(sizeof step), 0);
        // Set after the placement and before the matrices are built, so the mirror's own field of
        // view is the one in force.
        camera.SetFov(v.fieldOfView);
        camera.UpdateMatrices();
        VisibleSet& view = game->MirrorView();
        world->KeepView(view);
        // The set belongs to the game and serves one image after another, so the last contents
        // must go before collecting.
        view.ClearAll();
        world->CollectMainView(&camera, kMirrorSolidPasses, 0, view);
        device->BeginScene();
        device->PushRenderTarget(colour);
        if (depth) device->PushDepthStencil(depth);
        device->Clear(kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
        world->Render(&camera, kMirrorSolidPasses, view);
        world->Render(&camera, kMirrorLatePasses, view);
        // Popped in the reverse order of the pushes, under the same test as the depth push.
        if (depth) device->PopDepthStencil();
        device->PopRenderTarget();
        device->EndScene();
    }
};

}  // namespace

DriverPresentation* RunningGameDriverPresentation() {
    static GameDriverPresentation presentation;
    return &presentation;
}

}  // namespace zr
