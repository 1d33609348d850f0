// A joystick's force-feedback motors over SDL: its haptic device when it has one, else its rumble
// motors.
#pragma once

#include <SDL.h>

#include <map>
#include <memory>

#include "devices/input/force_feedback.h"

namespace zr {

// The SDL effect that plays the parameters. Times become milliseconds, levels the signed 16-bit
// range, and the direction (where the force pushes) SDL's polar direction (where it comes from).
SDL_HapticEffect MakeSdlHapticEffect(const EffectParams& params);

// SDL's haptic device opened from a joystick. It owns the SDL_Haptic and closes it when it goes.
class SdlHapticDevice : public HapticDevice {
public:
    explicit SdlHapticDevice(SDL_Haptic* haptic);
    ~SdlHapticDevice() override;
    SdlHapticDevice(const SdlHapticDevice&) = delete;
    SdlHapticDevice& operator=(const SdlHapticDevice&) = delete;

    int32_t Upload(const EffectParams& params) override;
    bool Modify(int32_t handle, const EffectParams& params) override;
    bool Run(int32_t handle, int32_t iterations) override;
    bool Stop(int32_t handle) override;
    void Release(int32_t handle) override;

private:
    SDL_Haptic* haptic_;
};

// The two rumble motors most game pads have in place of force feedback. Constant and periodic
// effects shake them (periods shorter than kHeavyMotorPeriod drive the light, high-frequency
// motor; everything else the heavy one); the condition and ramp kinds cannot be played. Running
// effects are mixed, each motor taking the strongest, and the mix is sent again before SDL's
// rumble time-out runs out, so effects that play until stopped keep playing.
class SdlRumbleDevice : public HapticDevice {
public:
    static constexpr float kHeavyMotorPeriod = 0.05f;

    // The joystick must outlive the device.
    explicit SdlRumbleDevice(SDL_Joystick* joystick);
    ~SdlRumbleDevice() override;

    int32_t Upload(const EffectParams& params) override;
    bool Modify(int32_t handle, const EffectParams& params) override;
    bool Run(int32_t handle, int32_t iterations) override;
    bool Stop(int32_t handle) override;
    void Release(int32_t handle) override;
    void Update(float dt) override;

private:
    struct Effect {
        EffectParams params;
        bool running = false;
        float time = 0;    // since Run
        float length = 0;  // total play time, 0 for until stopped
    };
    void Send();

    SDL_Joystick* joystick_;
    std::map<int32_t, Effect> effects_;
    int32_t nextHandle_ = 0;
    uint16_t low_ = 0, high_ = 0;
    float sinceSend_ = 0;
};

// The motors of an SDL joystick, or null when it has none.
std::shared_ptr<HapticDevice> OpenSdlHapticDevice(SDL_Joystick* joystick);

}  // namespace zr
