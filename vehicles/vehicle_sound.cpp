/*
 * Makes and gives back sounds on whatever audio device the engine has at the moment of the call. A
 * held sound is stored with the device that made it, and that pair is checked against the current
 * device before the sound is replayed or destroyed. The one-shots keep no handle and read the
 * effects group's volume when they start.
 */
#include "vehicles/vehicle_sound.h"

#include "core/engine/process/engine_access.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"

namespace zr {

AudioDevice* VehicleAudioDevice() {
    EngineAccess* engine = CurrentEngine();
    return engine ? engine->GetAudioDevice() : nullptr;
}

bool VehicleSound::Create(WStringView file, float minDistance, float maxDistance) {
    // Any earlier sound goes back first, so a failure below leaves the holder empty.
    Release();
    AudioDevice* device = VehicleAudioDevice();
    if (!device) return false;
    Sound* sound = device->CreateSound(file, true, false);
    if (!sound) return false;
    sound->SetDistances(minDistance, maxDistance);
    sound->SetPriority(1.0f);
    GameEffectsSoundGroup().AddMember(sound);
    sound_ = sound;
    device_ = device;
    return true;
}

void VehicleSound::Release() {
    Sound* sound = sound_;
    AudioDevice* device = device_;
    // Cleared before the early return, so a second call finds null and does nothing.
    sound_ = nullptr;
    device_ = nullptr;
    if (!sound || device != VehicleAudioDevice()) return;
    GameEffectsSoundGroup().RemoveMember(sound);
    device->DestroySound(sound);
}

void VehicleSound::PlayOnceAt(const Vector3& position) {
    if (!Live()) return;
    sound_->StopAndRewind();
    sound_->SetPosition3D(position);
    sound_->Play(false);
}

void PlayEffectSound3D(WStringView file, const Vector3& position, float minDistance, float maxDistance) {
    const float volume = GameEffectsSoundGroup().GetVolume();
    if (AudioDevice* device = VehicleAudioDevice(); device && volume > 0.0f)
        device->PlaySound3D(file, position, minDistance, maxDistance, volume);
}

void PlayEffectSound(WStringView file) {
    const float volume = GameEffectsSoundGroup().GetVolume();
    if (AudioDevice* device = VehicleAudioDevice(); device && volume > 0.0f) device->PlaySound(file, volume);
}

float SoundDistanceScale() {
    return kSoundDistanceScale;
}

}  // namespace zr
