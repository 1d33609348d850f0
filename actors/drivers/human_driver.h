// The local player's driver. Each input step it hands the frame's input tick to its vehicle as
// zrHumanInput (the vehicle reads its own bindings); it owns the camera keys (F1 to F4, the
// "ChangeCameraKey" and "LookBackKey" bindings) and the lap's ghost recording, to which it adds
// every input record its car passes back.
//
// It also owns what belongs to the person at the screen: the racing HUD page ("<prefix>RacingHUD.zrMenu",
// through the game's presentation when it has a HUD, added by Setup when the player drives a car;
// other vehicles draw their own HUD), the rear-view mirror (rendered into a texture
// of the size of "HUD_MirrorMask.ZRT" at most every 0.05 s while the HUD's mirror item asks for it;
// only with a video device) and the force-feedback effects of the first joystick with the steering
// spring (only with an input device that has a joystick).
#pragma once

#include <array>
#include <memory>

#include "actors/drivers/driver_services.h"
#include "actors/drivers/ghost_recording.h"
#include "vehicles/driver.h"

namespace zr {

class FollowCamera;
class ForceFeedbackEffect;
class Texture;

// The force-feedback effects of the human driver, in file order.
enum HumanEffect : int32_t {
    kSteerSpringEffect = 0,
    kBoostEffect,
    kCollisionLeftEffect,
    kCollisionRightEffect,
    kCollisionFrontEffect,
    kCollisionBackEffect,
    kHumanEffectCount,
};
// "Misc\SteerSpring.FFE" and the others, by HumanEffect.
extern const char16_t* const kHumanEffectFiles[kHumanEffectCount];

// What the race tells the human driver about its ghost file: the participant the car stands for.
struct HumanGhostSetup {
    WString participantName;
    int32_t participantId = 0;
};

class zrHumanDriver : public zrDriver {
    ZR_ENTITY_CLASS(zrHumanDriver, zrDriver)
public:
    explicit zrHumanDriver(WorldGame* game);
    // Removes the HUD page and releases the effects and the mirror's targets.
    ~zrHumanDriver() override;

    // Links the driver to its player and the follow camera (may be null), adds the racing HUD page
    // when the player's vehicle is a car and, when the race names a ghost file (ghost not null),
    // starts a recording of the player's car.
    void Setup(zrPlayer* player, FollowCamera* camera, const HumanGhostSetup* ghost = nullptr);

    virtual void OnCarInput(void* payload, int32_t size);
    virtual void OnUserInput(void* payload, int32_t size);
    virtual void OnUpdate(void* payload, int32_t size);

    // The recording, handed over to the race finish.
    std::unique_ptr<GhostRecording> TakeRecording() { return std::move(recording); }

    // The HUD's mirror item asks for an image each time it draws and shows GetMirrorTexture().
    void RequestMirror() { mirrorRequested = 1; }
    Texture* GetMirrorTexture() const { return mirrorTexture.get(); }
    // The name of the HUD page the driver added (empty: none).
    const WString& GetHudPage() const { return hudPage; }
    ForceFeedbackEffect* GetEffect(int32_t i) const {
        return i >= 0 && i < kHumanEffectCount ? ffEffects[static_cast<size_t>(i)].get() : nullptr;
    }

    FollowCamera* followCamera = nullptr;
    std::unique_ptr<Texture> mirrorMask;
    std::unique_ptr<Texture> mirrorTexture;
    std::unique_ptr<Texture> mirrorDepth;
    MirrorView mirrorView;
    WString hudPage;
    std::array<std::unique_ptr<ForceFeedbackEffect>, kHumanEffectCount> ffEffects;
    uint8_t mirrorRequested = 0;
    float mirrorTimer = 0.0f;
    float ffTimer = 0.0f;
    std::unique_ptr<GhostRecording> recording;

private:
    void SetUpMirror();
    void UpdateSteeringSpring();
    void RenderMirror();
};

}  // namespace zr
