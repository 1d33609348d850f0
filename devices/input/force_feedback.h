// Force feedback: effect descriptions, the effect-file format, the motors of one joystick behind a
// small interface, and the effect objects the game holds.
//
// Effect files are key/value text (core/base/text_tree.h), read through the mounted file systems.
// A file describes one or more effects that start and stop together:
//
//   ; A steering wheel's road feel: a centring spring and a rumble.
//   Effects 2
//   Kind Spring
//   Magnitude 0.6
//   2.Kind Periodic
//   2.Waveform Sine
//   2.Magnitude 0.2
//   2.Period 0.05
//
// "Effects" gives the count (1 .. 8, default 1). A key written plainly applies to every effect;
// the same key prefixed with "n." (n from 1) applies to effect n only and wins over the plain one.
// Keys, case-insensitive (times in seconds, angles in degrees, levels as fractions of full force):
//
//   Kind        Constant | Periodic | Ramp | Spring | Damper | Inertia | Friction   (required)
//   Waveform    Sine | Triangle | SawtoothUp | SawtoothDown          (Periodic; default Sine)
//   Magnitude   -1 .. 1, default 1: the force of a Constant effect, the amplitude of a Periodic
//               one, the scale of a Ramp, the coefficient of the condition kinds (Spring, Damper,
//               Inertia, Friction). SetMagnitude replaces it at run time.
//   Offset      -1 .. 1, default 0: the Periodic wave's offset
//   Period      seconds, default 0.1 (Periodic)
//   Phase       0 .. 360, default 0 (Periodic)
//   Start, End  -1 .. 1, defaults 1 and 0: the Ramp's levels at its start and end, times Magnitude
//   Center      -1 .. 1, default 0; DeadBand 0 .. 1, default 0; Saturation 0 .. 1, default 1
//               (condition kinds)
//   Direction   0 .. 360, default 90: where a positive force pushes, clockwise from straight up
//               (90 pushes to the right: a positive Constant turns a wheel clockwise)
//   Duration    seconds, default 0: 0 or less plays until stopped
//   Delay       seconds before the effect starts, default 0
//   Repeat      how many times Start plays it, 1 .. 1000, default 1
//   Gain        0 .. 1, default 1: scales the effect's force; SetGain replaces it at run time
//   AttackTime, AttackLevel, FadeTime, FadeLevel   the envelope of Constant, Periodic and Ramp
//               effects: seconds, and levels 0 .. 1; defaults 0 (no envelope)
//
// Values out of range are clamped and a text that is not a number keeps the default, each with a
// log line naming the file and key. An effect without a known Kind is left out with a log line.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "devices/input/input_manager.h"

namespace zr {

enum class EffectKind : int32_t { kConstant, kPeriodic, kRamp, kSpring, kDamper, kInertia, kFriction };
enum class EffectWaveform : int32_t { kSine, kTriangle, kSawtoothUp, kSawtoothDown };

struct EffectParams {
    EffectKind kind = EffectKind::kConstant;
    EffectWaveform waveform = EffectWaveform::kSine;
    float magnitude = 1.0f;
    float offset = 0.0f;
    float period = 0.1f;
    float phase = 0.0f;
    float rampStart = 1.0f;
    float rampEnd = 0.0f;
    float center = 0.0f;
    float deadBand = 0.0f;
    float saturation = 1.0f;
    float direction = 90.0f;
    float duration = 0.0f;  // 0 or less: until stopped
    float delay = 0.0f;
    int32_t repeat = 1;
    float gain = 1.0f;
    float attackTime = 0.0f;
    float attackLevel = 0.0f;
    float fadeTime = 0.0f;
    float fadeLevel = 0.0f;

    bool IsCondition() const { return kind >= EffectKind::kSpring; }
    bool PlaysUntilStopped() const { return !(duration > 0.0f); }
};

constexpr int32_t kMaxEffectsPerFile = 8;

// The effects of an effect file, in order. Empty when the file is missing (logged) or holds no
// usable effect.
std::vector<EffectParams> ReadEffectFile(WStringView file);
// The same from text already read; source names it in log lines.
std::vector<EffectParams> ParseEffectText(WStringView text, WStringView source);

// The force-feedback motors of one joystick. Effects are uploaded once and then run, stopped and
// changed by handle. Gains are applied before upload: the parameters given are the ones to play.
class HapticDevice {
public:
    virtual ~HapticDevice() = default;
    // Uploads an effect; its handle, or -1 when the device cannot play it.
    virtual int32_t Upload(const EffectParams& params) = 0;
    // Changes an uploaded effect (also while it plays).
    virtual bool Modify(int32_t handle, const EffectParams& params) = 0;
    virtual bool Run(int32_t handle, int32_t iterations) = 0;
    virtual bool Stop(int32_t handle) = 0;
    // Stops the effect and frees its handle.
    virtual void Release(int32_t handle) = 0;
    // Once per input update, with the frame time.
    virtual void Update(float dt) {}
};

// The effect object the game holds: the effects of one file, uploaded to one joystick's motors.
// It does not keep the motors alive: when the joystick goes away (unplugged, or the input device
// shuts down) the effect quietly does nothing. Without motors or without an effect file it holds
// nothing from the start.
class HapticEffect : public ForceFeedbackEffect {
public:
    HapticEffect(std::weak_ptr<HapticDevice> device, std::vector<EffectParams> effects);
    ~HapticEffect() override;

    void Start() override;
    void Stop() override;
    // Replaces the magnitude of every effect (-1 .. 1); with apply, the motors get it at once,
    // else with the next Start or applied change.
    void SetMagnitude(float value, bool apply) override;
    // Replaces the gain of every effect (0 .. 1), applied as with SetMagnitude.
    void SetGain(float value, bool apply) override;

    // The effects that reached the motors.
    int32_t EffectCount() const { return static_cast<int32_t>(uploaded_.size()); }
    bool IsPlaying() const { return playing_; }
    // What the motors are given for an effect of the file: its parameters with the gain applied.
    static EffectParams Scaled(const EffectParams& params);

private:
    struct Uploaded {
        EffectParams params;
        int32_t handle;
    };
    void Apply(HapticDevice& device);

    std::weak_ptr<HapticDevice> device_;
    std::vector<Uploaded> uploaded_;
    bool playing_ = false;
    bool dirty_ = false;
};

}  // namespace zr
