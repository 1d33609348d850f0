/*
 * Plays force-feedback effects on an SDL joystick, through its haptic device or, failing that, its
 * rumble motors. OpenSdlHapticDevice picks the route. On the haptic route, MakeSdlHapticEffect
 * converts the parameters and SDL then times and mixes the effects itself. The rumble route does
 * that work here: Run, Stop, Modify and Release change a table of effects, Send reduces it to two
 * motor strengths, and Update must be called regularly to start delayed effects, end finished ones
 * and renew the rumble before SDL times it out.
 */
#include "devices/input/sdl_haptic.h"

#include <algorithm>
#include <cmath>

#include "core/base/log.h"

namespace zr {

namespace {

// SDL's rumble stops by itself after this long unless it is sent again.
constexpr uint32_t kRumbleSendMs = 2000;
// This must stay below kRumbleSendMs. One second against two leaves a second of slack for a late
// Update before the motors would fall silent.
constexpr float kRumbleResendSeconds = 1.0f;

// Scaling by 32767 keeps both signs symmetric and inside Sint16: -1 gives -32767 and 0.5 gives
// 16384.
Sint16 Level(float f) {
    return static_cast<Sint16>(std::lround(std::clamp(f, -1.0f, 1.0f) * 32767.0f));
}

// Envelope levels are unsigned in SDL but run to 32767, half of the type's range, hence the
// separate FullRange.
Uint16 PositiveLevel(float f) {
    return static_cast<Uint16>(std::lround(std::clamp(f, 0.0f, 1.0f) * 32767.0f));
}

Uint16 FullRange(float f) {
    return static_cast<Uint16>(std::lround(std::clamp(f, 0.0f, 1.0f) * 65535.0f));
}

// The clamp to 65.535 seconds is the largest value Uint16 can hold in milliseconds; a longer time
// would wrap to a short one.
Uint16 Milliseconds(float seconds) {
    return static_cast<Uint16>(std::lround(std::clamp(seconds, 0.0f, 65.535f) * 1000.0f));
}

Uint32 Length(const EffectParams& p) {
    if (p.PlaysUntilStopped()) return SDL_HAPTIC_INFINITY;
    // The one-hour cap gives at most 3600000 ms, far from the value SDL reserves for infinity.
    return static_cast<Uint32>(std::lround(std::min(p.duration, 3600.0f) * 1000.0f));
}

SDL_HapticDirection Direction(float degrees) {
    SDL_HapticDirection d{};
    d.type = SDL_HAPTIC_POLAR;
    // SDL names the side the force comes from; effect files name the side it pushes to.
    float from = std::fmod(std::fmod(degrees + 180.0f, 360.0f) + 360.0f, 360.0f);
    // SDL counts in hundredths of a degree. Rounding can reach 36000, as 359.999 does, and the
    // remainder turns that back into 0.
    d.dir[0] = static_cast<Sint32>(std::lround(from * 100.0f)) % 36000;
    return d;
}

Uint16 SdlType(const EffectParams& p) {
    switch (p.kind) {
        case EffectKind::kConstant:
            return SDL_HAPTIC_CONSTANT;
        case EffectKind::kPeriodic:
            switch (p.waveform) {
                case EffectWaveform::kTriangle:
                    return SDL_HAPTIC_TRIANGLE;
                case EffectWaveform::kSawtoothUp:
                    return SDL_HAPTIC_SAWTOOTHUP;
                case EffectWaveform::kSawtoothDown:
                    return SDL_HAPTIC_SAWTOOTHDOWN;
                // A waveform without a case of its own plays as a sine.
                default:
                    return SDL_HAPTIC_SINE;
            }
        case EffectKind::kRamp:
            return SDL_HAPTIC_RAMP;
        case EffectKind::kSpring:
            return SDL_HAPTIC_SPRING;
        case EffectKind::kDamper:
            return SDL_HAPTIC_DAMPER;
        case EffectKind::kInertia:
            return SDL_HAPTIC_INERTIA;
        case EffectKind::kFriction:
            return SDL_HAPTIC_FRICTION;
    }
    return SDL_HAPTIC_CONSTANT;
}

// SDL's constant, periodic and ramp structs share these field names but no base type, so a
// template serves them. Its condition struct has no envelope.
template <class T>
void SetEnvelope(T& e, const EffectParams& p) {
    e.attack_length = Milliseconds(p.attackTime);
    e.attack_level = PositiveLevel(p.attackLevel);
    e.fade_length = Milliseconds(p.fadeTime);
    e.fade_level = PositiveLevel(p.fadeLevel);
}

}  // namespace

SDL_HapticEffect MakeSdlHapticEffect(const EffectParams& p) {
    SDL_HapticEffect e;
    // SDL_HapticEffect is a union, so the whole of it is zeroed; fields not set below, such as the
    // trigger button, would otherwise hold garbage.
    SDL_memset(&e, 0, sizeof e);
    e.type = SdlType(p);
    switch (p.kind) {
        case EffectKind::kConstant:
            e.constant.type = e.type;
            e.constant.direction = Direction(p.direction);
            e.constant.length = Length(p);
            e.constant.delay = Milliseconds(p.delay);
            e.constant.level = Level(p.magnitude);
            SetEnvelope(e.constant, p);
            break;
        case EffectKind::kPeriodic:
            e.periodic.type = e.type;
            e.periodic.direction = Direction(p.direction);
            e.periodic.length = Length(p);
            e.periodic.delay = Milliseconds(p.delay);
            // A period under half a millisecond rounds to 0, so it is raised to 1 ms to keep the
            // wave's period nonzero.
            e.periodic.period = std::max<Uint16>(1, Milliseconds(p.period));
            e.periodic.magnitude = Level(p.magnitude);
            e.periodic.offset = Level(p.offset);
            // Phase is in hundredths of a degree, and a full turn of 360 wraps to 0.
            e.periodic.phase =
                static_cast<Uint16>(std::lround(std::clamp(p.phase, 0.0f, 360.0f) * 100.0f) % 36000);
            SetEnvelope(e.periodic, p);
            break;
        case EffectKind::kRamp:
            e.ramp.type = e.type;
            e.ramp.direction = Direction(p.direction);
            e.ramp.length = Length(p);
            e.ramp.delay = Milliseconds(p.delay);
            // Magnitude scales both ends of the ramp: magnitude 0.5 with rampStart -1 starts at
            // -16384.
            e.ramp.start = Level(p.magnitude * p.rampStart);
            e.ramp.end = Level(p.magnitude * p.rampEnd);
            SetEnvelope(e.ramp, p);
            break;
        // Spring, damper, inertia and friction share the condition struct. Both sides of an axis
        // get the same values, and the three axes are filled alike.
        default:
            e.condition.type = e.type;
            e.condition.direction = Direction(p.direction);
            e.condition.length = Length(p);
            e.condition.delay = Milliseconds(p.delay);
            for (int axis = 0; axis < 3; ++axis) {
                e.condition.right_sat[axis] = e.condition.left_sat[axis] = FullRange(p.saturation);
                e.condition.right_coeff[axis] = e.condition.left_coeff[axis] = Level(p.magnitude);
                e.condition.deadband[axis] = FullRange(p.deadBand);
                e.condition.center[axis] = Level(p.center);
            }
            break;
    }
    return e;
}

// ---- SdlHapticDevice ---------------------------------------------------------------------------

SdlHapticDevice::SdlHapticDevice(SDL_Haptic* haptic) : haptic_(haptic) {
    // Gain goes to SDL's maximum of 100 where it can be set, so strength is decided by the effect
    // levels alone.
    if (SDL_HapticQuery(haptic_) & SDL_HAPTIC_GAIN) SDL_HapticSetGain(haptic_, 100);
}

SdlHapticDevice::~SdlHapticDevice() {
    // Closing stops and frees every effect still uploaded.
    SDL_HapticClose(haptic_);
}

int32_t SdlHapticDevice::Upload(const EffectParams& params) {
    SDL_HapticEffect e = MakeSdlHapticEffect(params);
    // SDL's effect types are single bits of the query mask, so the type itself tests for support.
    // An unsupported kind returns -1 without a log line.
    if (!(SDL_HapticQuery(haptic_) & e.type)) return -1;
    int id = SDL_HapticNewEffect(haptic_, &e);
    if (id < 0) LogDetail("Force feedback: the effect was refused: %s", SDL_GetError());
    return id;
}

// SDL refuses to change the type of an uploaded effect, so params must keep the kind and waveform
// given to Upload; otherwise this returns false.
bool SdlHapticDevice::Modify(int32_t handle, const EffectParams& params) {
    SDL_HapticEffect e = MakeSdlHapticEffect(params);
    return SDL_HapticUpdateEffect(haptic_, handle, &e) == 0;
}

bool SdlHapticDevice::Run(int32_t handle, int32_t iterations) {
    // Raising the count to 1 matters for negative values: -1 cast to Uint32 equals
    // SDL_HAPTIC_INFINITY and would repeat without end.
    return SDL_HapticRunEffect(haptic_, handle, static_cast<Uint32>(std::max(1, iterations))) == 0;
}

bool SdlHapticDevice::Stop(int32_t handle) {
    return SDL_HapticStopEffect(haptic_, handle) == 0;
}

void SdlHapticDevice::Release(int32_t handle) {
    SDL_HapticDestroyEffect(haptic_, handle);
}

// ---- SdlRumbleDevice ---------------------------------------------------------------------------

SdlRumbleDevice::SdlRumbleDevice(SDL_Joystick* joystick) : joystick_(joystick) {}

SdlRumbleDevice::~SdlRumbleDevice() {
    // Nothing will call Send after this, so motors still shaking are stopped here instead of
    // running on until SDL's time-out.
    if (low_ || high_) SDL_JoystickRumble(joystick_, 0, 0, 0);
}

int32_t SdlRumbleDevice::Upload(const EffectParams& params) {
    if (params.kind != EffectKind::kConstant && params.kind != EffectKind::kPeriodic) return -1;
    // Handles count up and are not reused after Release, so an old handle cannot reach a newer
    // effect. Nothing shakes until Run.
    int32_t handle = nextHandle_++;
    effects_[handle].params = params;
    return handle;
}

bool SdlRumbleDevice::Modify(int32_t handle, const EffectParams& params) {
    auto it = effects_.find(handle);
    if (it == effects_.end()) return false;
    // New levels and delay count from the next mix, but the play length stays as Run computed it
    // until the effect is run again.
    it->second.params = params;
    Send();
    return true;
}

bool SdlRumbleDevice::Run(int32_t handle, int32_t iterations) {
    auto it = effects_.find(handle);
    if (it == effects_.end()) return false;
    Effect& e = it->second;
    e.running = true;
    // Running an effect that already plays restarts it, including its delay.
    e.time = 0;
    // Three iterations of 0.5 seconds give 1.5. The delay is not part of this length and is waited
    // once, before the first iteration.
    e.length =
        e.params.PlaysUntilStopped() ? 0.0f : e.params.duration * static_cast<float>(std::max(1, iterations));
    Send();
    return true;
}

bool SdlRumbleDevice::Stop(int32_t handle) {
    auto it = effects_.find(handle);
    if (it == effects_.end()) return false;
    // The entry and its parameters remain, so Run can start the effect again.
    it->second.running = false;
    Send();
    return true;
}

void SdlRumbleDevice::Release(int32_t handle) {
    if (effects_.erase(handle)) Send();
}

void SdlRumbleDevice::Update(float dt) {
    bool changed = false;
    for (auto& [handle, e] : effects_) {
        if (!e.running) continue;
        float before = e.time;
        e.time += dt;
        // Starting after its delay and ending after its length both change the mix.
        if ((before < e.params.delay) != (e.time < e.params.delay)) changed = true;
        // A length of 0 means until stopped, so such an effect is not ended here.
        if (e.length > 0 && e.time >= e.params.delay + e.length) {
            e.running = false;
            changed = true;
        }
    }
    sinceSend_ += dt;
    // Changes are gathered over the loop, so several effects starting or ending in one update cost
    // a single send.
    if (changed || ((low_ || high_) && sinceSend_ >= kRumbleResendSeconds)) Send();
}

void SdlRumbleDevice::Send() {
    float low = 0, high = 0;
    for (const auto& [handle, e] : effects_) {
        if (!e.running || e.time < e.params.delay) continue;
        const EffectParams& p = e.params;
        // The motors have no direction, so -0.8 shakes as hard as 0.8. A periodic effect adds its
        // offset up to full strength: 0.7 with offset 0.5 gives 1.
        float strength = std::fabs(p.magnitude);
        if (p.kind == EffectKind::kPeriodic) strength = std::min(1.0f, strength + std::fabs(p.offset));
        if (p.kind == EffectKind::kPeriodic && p.period < kHeavyMotorPeriod)
            high = std::max(high, strength);
        else
            low = std::max(low, strength);
    }
    // A constant effect of 0.5 beside a periodic one of 0.8 with period 0.02 gives l = 32768 and h
    // = 52428.
    uint16_t l = static_cast<uint16_t>(std::lround(std::clamp(low, 0.0f, 1.0f) * 65535.0f));
    uint16_t h = static_cast<uint16_t>(std::lround(std::clamp(high, 0.0f, 1.0f) * 65535.0f));
    // Silence after silence needs no call, but an unchanged nonzero mix is sent again because that
    // renews SDL's time-out.
    if (l == 0 && h == 0 && low_ == 0 && high_ == 0) return;
    SDL_JoystickRumble(joystick_, l, h, l || h ? kRumbleSendMs : 0);
    low_ = l;
    high_ = h;
    sinceSend_ = 0;
}

std::shared_ptr<HapticDevice> OpenSdlHapticDevice(SDL_Joystick* joystick) {
    if (!joystick) return nullptr;
    // SDL_JoystickIsHaptic can also return -1 for an error, so the result is compared with
    // SDL_TRUE and not just tested for nonzero.
    if (SDL_WasInit(SDL_INIT_HAPTIC) && SDL_JoystickIsHaptic(joystick) == SDL_TRUE) {
        if (SDL_Haptic* h = SDL_HapticOpenFromJoystick(joystick)) return std::make_shared<SdlHapticDevice>(h);
        LogDetail("Force feedback: the joystick's haptic device could not be opened: %s", SDL_GetError());
    }
    // This is reached as well when the haptic subsystem is not running or the device failed to
    // open, so such a joystick can still rumble.
    if (SDL_JoystickHasRumble(joystick)) return std::make_shared<SdlRumbleDevice>(joystick);
    return nullptr;
}

}  // namespace zr
