#include "actors/drivers/human_driver.h"

#include "actors/drivers/driver_services.h"
#include "core/objects/step_messages.h"
#include "vehicles/car/car.h"
#include "vehicles/control_bindings.h"

namespace zr {

namespace {
void Nothing(Entity*, void*, int32_t, int32_t) {}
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
}

void zrHumanDriver::Setup(zrPlayer* p, FollowCamera* cam, const HumanGhostSetup* ghost) {
    player = p;
    followCamera = cam;
    const int32_t vehicleId = p ? p->currentVehicle : 0;
    if (followCamera) {
        followCamera->SetTarget(vehicleId);
        if (followCamera->GetMode() != 16) followCamera->SetMode(0);
    }
    SetPlayer(p);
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
    if (!recording || !payload || size < static_cast<int32_t>(sizeof(zrCarInput))) return;
    recording->AddSample(*static_cast<const zrCarInput*>(payload));
}

void zrHumanDriver::OnUserInput(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return;
    const float frameTime = *static_cast<const float*>(payload);
    ControlBindings* keys = GetControlBindings();
    if (followCamera && keys) {
        int32_t mode = followCamera->GetMode();
        for (int32_t i = 0; i < 4; ++i)
            if (keys->IsCodeHeld(59 + i)) mode = i;
        if (keys->WasPressed(u"ChangeCameraKey")) mode = (mode + 1) % 4;
        followCamera->SetMode(mode);
        followCamera->SetLookBack(keys->IsActive(u"LookBackKey"));
    }
    if (Entity* vehicle = GetVehicle()) {
        zrHumanInput h;
        h.frameTime = frameTime;
        h.driverEnabled = enabled;
        vehicle->HandleMessage(msg::zrHumanInput.Hash(), &h, sizeof(h), 0);
    }
}

void zrHumanDriver::OnUpdate(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return;
    const float dt = *static_cast<const float*>(payload);
    if (recording) recording->clock += dt;
    ffTimer -= dt;
    mirrorTimer -= dt;
    // The mirror image is drawn by the video device's render pass; without one the request is
    // simply taken back at the mirror's rate.
    if (mirrorTimer <= 0.0f && mirrorRequested) {
        mirrorTimer = 0.05f;
        mirrorRequested = 0;
    }
}

}  // namespace zr
