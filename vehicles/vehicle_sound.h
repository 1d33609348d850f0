// The sounds of vehicles, their add-ons, weapons and projectiles: 3D sounds of the engine's audio
// device in the game's effects group, and one-shots at the effects group's volume. Without an
// audio device (the dedicated server, most tests) there are none, and everything works the same.
#pragma once

#include "core/base/strings.h"
#include "core/math/vector.h"

namespace zr {

class AudioDevice;
class Sound;

// The engine's audio device, or null.
AudioDevice* VehicleAudioDevice();

// A sound its holder owns: made on the engine's audio device, given back to that device when it
// goes (unless the device has gone or been replaced since: it then took its sounds with it).
class VehicleSound {
public:
    VehicleSound() = default;
    ~VehicleSound() { Release(); }
    VehicleSound(const VehicleSound&) = delete;
    VehicleSound& operator=(const VehicleSound&) = delete;

    // A 3D sound of the file (a missing file gives the device's silent sound) with the distances,
    // in the effects group at priority 1; false without an audio device.
    bool Create(WStringView file, float minDistance, float maxDistance);
    void Release();
    // Plays it once from its start at a position.
    void PlayOnceAt(const Vector3& position);

    // The sound while the device that made it is still the engine's (null once it has gone or been
    // replaced: it took the sound with it). Test it before each use.
    Sound* Get() const { return Live() ? sound_ : nullptr; }
    Sound* operator->() const { return sound_; }
    explicit operator bool() const { return Live(); }

private:
    bool Live() const { return sound_ != nullptr && device_ == VehicleAudioDevice(); }

    Sound* sound_ = nullptr;
    AudioDevice* device_ = nullptr;
};

// One-shots at the effects group's volume: at a position, or without one (the local player's
// bonus sounds). Nothing without an audio device or while the effects are silent.
void PlayEffectSound3D(WStringView file, const Vector3& position, float minDistance, float maxDistance);
void PlayEffectSound(WStringView file);

// The factor on the distances of weapon and projectile sounds.
float SoundDistanceScale();

}  // namespace zr
