// The local player's driver. Each input step it hands the frame's input tick to its vehicle as
// zrHumanInput (the vehicle reads its own bindings); it owns the camera keys (F1 to F4, the
// "ChangeCameraKey" and "LookBackKey" bindings) and the lap's ghost recording, to which it adds
// every input record its car passes back.
//
// The racing HUD page, the rear-view mirror and the force-feedback effects belong to the HUD, video
// and input devices: without them (a headless game) the driver makes none of them.
#pragma once

#include <memory>

#include "actors/drivers/driver.h"
#include "actors/drivers/ghost_recording.h"

namespace zr {

class FollowCamera;

// What the race tells the human driver about its ghost file: the participant the car stands for.
struct HumanGhostSetup {
    WString participantName;
    int32_t participantId = 0;
};

class zrHumanDriver : public zrDriver {
    ZR_ENTITY_CLASS(zrHumanDriver, zrDriver)
public:
    explicit zrHumanDriver(WorldGame* game);

    // Links the driver to its player and the follow camera (may be null) and, when the race names a
    // ghost file (ghost not null), starts a recording of the player's car.
    void Setup(zrPlayer* player, FollowCamera* camera, const HumanGhostSetup* ghost = nullptr);

    virtual void OnCarInput(void* payload, int32_t size);
    virtual void OnUserInput(void* payload, int32_t size);
    virtual void OnUpdate(void* payload, int32_t size);

    // The recording, handed over to the race finish.
    std::unique_ptr<GhostRecording> TakeRecording() { return std::move(recording); }

    FollowCamera* followCamera = nullptr;
    uint8_t mirrorRequested = 0;
    float mirrorTimer = 0.0f;
    float ffTimer = 0.0f;
    std::unique_ptr<GhostRecording> recording;
};

}  // namespace zr
