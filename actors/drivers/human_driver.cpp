/*
 * Connects the person at the screen to the vehicle and records the drive. The constructor creates
 * the effects and the mirror targets; Setup then links player and camera, adds the HUD page and
 * may start a recording. After that, user input drives the camera, the vehicle and the steering
 * spring, while car input messages become ghost samples. OnUpdate advances the time the others
 * depend on: the recording's clock that stamps samples, and the two timers that limit how often
 * the spring and the mirror are refreshed.
 */
#include "actors/drivers/human_driver.h"

#include <algorithm>
#include <cmath>

#include "actors/drivers/driver_services.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/process/engine_access.h"
#include "core/math/scalar.h"
#include "core/objects/step_messages.h"
#include "devices/input/input_manager.h"
#include "devices/video/shader_params.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "vehicles/car/car.h"
#include "vehicles/control_bindings.h"
#include "world/world_game.h"

namespace zr {

// Indexed by HumanEffect, so the order must follow that enum.
const char16_t* const kHumanEffectFiles[kHumanEffectCount] = {
    u"Misc\\SteerSpring.FFE", u"Misc\\Boost.FFE",      u"Misc\\CollisionL.FFE",
    u"Misc\\CollisionR.FFE",  u"Misc\\CollisionF.FFE", u"Misc\\CollisionB.FFE"};

namespace {
// Registered in the constructor for messages this driver takes without doing anything.
void Nothing(Entity*, void*, int32_t, int32_t) {}

constexpr float kMirrorInterval = 0.05f;
constexpr float kSpringInterval = 0.1f;
constexpr int32_t kDepthStencilFormat = 11;

InputManager* InputDevice() {
    EngineAccess* engine = CurrentEngine();
    return engine ? engine->GetInputDevice() : nullptr;
}

// The force-feedback level of the selected input device ("<device>_FFLevel"; 0 when unset).
float ForceFeedbackLevel() {
    ControlBindings* keys = GetControlBindings();
    const WString device = keys ? keys->GetDeviceName() : WString();
    const float level = ConfigStore().Find(FormatString("%s_FFLevel", device)).GetFloat(0.0f);
    // A setting that is not finite counts as 0, so it cannot reach the spring's offset.
    return std::isfinite(level) ? level : 0.0f;
}
}  // namespace

zrHumanDriver::zrHumanDriver(WorldGame* g) : zrDriver(g) {
    using ZrThisClass = zrHumanDriver;
    ZR_HANDLE_MESSAGE_WITH(msg::zrSceneAdd, &Nothing);
    ZR_HANDLE_MESSAGE_WITH(msg::zrSceneDel, &Nothing);
    ZR_HANDLE_MESSAGE_WITH(msg::zrRender, &Nothing);
    ZR_HANDLE_MESSAGE_WITH(msg::zrAddTarget, &Nothing);
    ZR_HANDLE_MESSAGE_WITH(msg::zrDelTarget, &Nothing);
    ZR_HANDLE_MESSAGE(msg::zrCarInput, OnCarInput);
    ZR_HANDLE_MESSAGE(msg::zrUserInput, OnUserInput);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    humanControlled = 1;
    // Force feedback on the first joystick.
    InputManager* input = InputDevice();
    if (input && input->GetJoystickCount() > 0) {
        for (int32_t i = 0; i < kHumanEffectCount; ++i)
            ffEffects[static_cast<size_t>(i)] = input->CreateEffect(0, kHumanEffectFiles[i]);
        if (ForceFeedbackEffect* spring = ffEffects[kSteerSpringEffect].get()) {
            // The spring starts with no force and keeps running; UpdateSteeringSpring later
            // changes just its magnitude and gain.
            spring->SetMagnitude(0.0f, true);
            spring->Start();
        }
    }
    SetUpMirror();
}

zrHumanDriver::~zrHumanDriver() {
    // The name is set only when Setup added the page, so a driver without one removes nothing.
    if (!hudPage.empty()) {
        DriverPresentation* presentation = GetDriverPresentation();
        if (presentation && presentation->HasHud()) presentation->RemoveHudPage(hudPage);
    }
    recording.reset();
    for (auto& effect : ffEffects) {
        if (effect) effect->Stop();
        effect.reset();
    }
    // The world's shader parameter was given this mask, so it is cleared before the mask is
    // released below. The parameter is looked up first and left alone if it no longer exists.
    if (mirrorMask && game) {
        if (ShaderParams* params = game->GetWorldShaderParams()) {
            const int32_t id = InternParamName(u"MirrorMask");
            ShaderParam* p = params->FindOwnParam(id);
            if (p) params->SetTexture(id, nullptr);
        }
    }
    // The depth target was created with the mirror texture as an argument and goes before it.
    mirrorDepth.reset();
    mirrorTexture.reset();
    mirrorMask.reset();
}

// Each early return leaves mirrorTexture null, which RenderMirror takes as having no mirror. The
// mask's size decides the size of both targets.
void zrHumanDriver::SetUpMirror() {
    VideoDevice* video = game ? game->GetVideoDevice() : nullptr;
    if (!video) return;
    mirrorMask.reset(video->LoadResource(u"HUD_MirrorMask.ZRT"));
    if (!mirrorMask) {
        LogMessage("zrHumanDriver: HUD_MirrorMask.ZRT cannot be loaded; no mirror");
        return;
    }
    if (ShaderParams* params = game->GetWorldShaderParams()) {
        const int32_t id = params->AddParam(u"MirrorMask", 4);
        params->SetTexture(id, mirrorMask.get());
    }
    const int32_t width = TruncateToInt(mirrorMask->GetWidth());
    const int32_t height = TruncateToInt(mirrorMask->GetHeight());
    if (width <= 0 || height <= 0) {
        LogMessage("zrHumanDriver: HUD_MirrorMask.ZRT is empty; no mirror");
        return;
    }
    TextureDesc desc;
    desc.imageWidth = width;
    desc.imageHeight = height;
    desc.renderTarget = 1;
    mirrorTexture.reset(video->CreateRenderTarget(desc, 0));
    mirrorDepth.reset(video->CreateDepthStencil(width, height, kDepthStencilFormat, false, mirrorTexture.get(), 0));
    mirrorTimer = 0.0f;
    // The height is above zero here because of the check above; a 512 by 128 mask gives an aspect
    // of 4.
    mirrorView.aspect = static_cast<float>(width) / static_cast<float>(height);
}

void zrHumanDriver::Setup(zrPlayer* p, FollowCamera* cam, const HumanGhostSetup* ghost) {
    player = p;
    followCamera = cam;
    const int32_t vehicleId = p ? p->currentVehicle : 0;
    if (followCamera) {
        followCamera->SetTarget(vehicleId);
        // Camera mode 16 is kept as it is; any other mode starts again at 0.
        if (followCamera->GetMode() != 16) followCamera->SetMode(0);
    }
    SetPlayer(p);
    // The racing HUD page shows a car's gauges, mirror and race; the driver of another vehicle (a
    // helicopter, an airplane, a boat, a fighter on foot) sees that vehicle's own HUD alone.
    DriverPresentation* presentation = GetDriverPresentation();
    // The test for an empty name keeps a second Setup call from adding the page twice. Without a
    // vehicle the cast gives null and no page is added.
    if (hudPage.empty() && dynamic_cast<zrCar*>(GetVehicle()) && presentation && presentation->HasHud()) {
        hudPage = presentation->GetHudPrefix() + u"RacingHUD.zrMenu";
        presentation->AddHudPage(hudPage);
    }
    // The mirror camera behind the vehicle, looking back.
    mirrorView.vehicleId = vehicleId;
    mirrorView.fieldOfView = kPi / 180.0f * 45.0f;
    mirrorView.nearPlane = 1.0f;
    mirrorView.farPlane = 100000.0f;
    mirrorView.mode = 3;
    mirrorView.lookBack = true;
    // An earlier recording is dropped even when no new one is asked for, and a new one starts with
    // its clock at 0.
    recording.reset();
    if (ghost) {
        recording = std::make_unique<GhostRecording>();
        recording->driverName = ghost->participantName;
        recording->participantId = ghost->participantId;
        if (auto* car = dynamic_cast<zrCar*>(GetVehicle())) {
            if (car->GetDescription()) recording->carName = car->GetDescription()->name;
            recording->carSetup = car->setup;
        }
    }
}

void zrHumanDriver::OnCarInput(void* payload, int32_t size) {
    // Without a recording, as after TakeRecording has handed it over, the inputs are ignored.
    if (!recording || !payload || size < static_cast<int32_t>(sizeof(zrCarInput))) return;
    recording->AddSample(*static_cast<const zrCarInput*>(payload));
}

void zrHumanDriver::OnUserInput(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return;
    const float frameTime = *static_cast<const float*>(payload);
    ControlBindings* keys = GetControlBindings();
    if (followCamera && keys) {
        int32_t mode = followCamera->GetMode();
        // Codes 59 to 62 select modes 0 to 3; if several are held, the highest wins.
        for (int32_t i = 0; i < 4; ++i)
            if (keys->IsCodeHeld(59 + i)) mode = i;
        // Steps through the modes and wraps, so 3 goes back to 0. From mode 16 it gives 17 % 4 =
        // 1.
        if (keys->WasPressed(u"ChangeCameraKey")) mode = (mode + 1) % 4;
        followCamera->SetMode(mode);
        followCamera->SetLookBack(keys->IsActive(u"LookBackKey"));
    }
    if (Entity* vehicle = GetVehicle()) {
        zrHumanInput h;
        h.frameTime = frameTime;
        // The message goes out even while the driver is disabled; the flag travels with it for the
        // vehicle to judge.
        h.driverEnabled = enabled;
        vehicle->HandleMessage(msg::zrHumanInput.Hash(), &h, sizeof(h), 0);
    }
    UpdateSteeringSpring();
}

void zrHumanDriver::UpdateSteeringSpring() {
    ForceFeedbackEffect* spring = ffEffects[kSteerSpringEffect].get();
    InputManager* input = InputDevice();
    // OnUpdate counts ffTimer down, and nothing happens until it has dropped below zero, which
    // limits refreshes to about one per kSpringInterval.
    if (!spring || !input || input->GetJoystickCount() < 1 || !(ffTimer < 0.0f)) return;
    Entity* vehicle = GetVehicle();
    // Compares the exact type, so the static cast below holds; a vehicle of any other type leaves
    // the spring as it was.
    if (!vehicle || vehicle->GetTypeId() != zrCar::ClassTypeId().Hash()) return;
    auto* car = static_cast<zrCar*>(vehicle);
    const float shake = std::isfinite(car->impactShake.x) ? car->impactShake.x : 0.0f;
    const float offset = ClampFloat(shake * ForceFeedbackLevel(), -1.0f, 1.0f);
    float strength = std::max(std::fabs(shake), 0.1f);
    if (car->IsOnGround()) {
        const float base = LerpFloat(0.5f, 1.0f, ClampFloat(car->throttle, 0.0f, 1.0f));
        // On the ground the strength moves from the shake value towards the throttle value as
        // speed rises, reaching it at 150. With no shake, half throttle and speed 75, base is 0.75
        // and the result is halfway from 0.1 to 0.75, or 0.425.
        strength = LerpFloat(strength, base, ClampFloat(car->GetLinearVelocity().Length() * 0.006666667f, 0.0f, 1.0f));
    }
    // The spring's centre goes by its magnitude, its stiffness by its gain.
    spring->SetMagnitude(offset, true);
    // Strong shake can push the strength above 1, hence the clamp.
    spring->SetGain(ClampFloat(strength, 0.0f, 1.0f), true);
    ffTimer = kSpringInterval;
}

void zrHumanDriver::OnUpdate(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return;
    const float dt = *static_cast<const float*>(payload);
    if (recording) recording->clock += dt;
    ffTimer -= dt;
    mirrorTimer -= dt;
    // A request waits until the timer runs out, and one image uses it up, so the HUD has to ask
    // again. In steps of 0.02 s the timer goes 0.03, 0.01, -0.01, giving an image every third
    // step. It keeps falling while nobody asks, so a request after a pause is served at the next
    // update.
    if (mirrorTimer <= 0.0f && mirrorRequested) {
        mirrorTimer = kMirrorInterval;
        mirrorRequested = 0;
        RenderMirror();
    }
}

void zrHumanDriver::RenderMirror() {
    if (!mirrorTexture) return;
    DriverPresentation* presentation = GetDriverPresentation();
    if (!presentation) return;
    // Of the stored view only the aspect, taken from the mask, is carried over. The vehicle id is
    // read from the player again for each image, so the mirror follows a change of vehicle.
    MirrorView view = mirrorView;
    view.vehicleId = player ? player->currentVehicle : 0;
    view.nearPlane = 1.0f;
    view.farPlane = 1000.0f;
    view.mode = 3;
    view.lookBack = true;
    view.placeStep = kMirrorInterval;
    view.fieldOfView = kPi / 180.0f * 50.0f;
    presentation->RenderMirror(view, mirrorTexture.get(), mirrorDepth.get());
}

}  // namespace zr
