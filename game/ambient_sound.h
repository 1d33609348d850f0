// A sound source of the world, made by the render-side world's loader for each "SOUND_<name>"
// marker: one looping 3D sound when exactly one file of the set "Audio\Ambient\<name>*.WAV" exists,
// else, with two or more files, a random one of them played once whenever the camera comes within
// the radius, then 5 to 10 seconds of quiet after it ends. A set that matches no file stays silent.
#pragma once

#include <vector>

#include "core/base/strings.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "devices/audio/audio_device.h"

namespace zr {

class AudioDevice;
class Sound;
class WorldGame;

class zrAmbientSound : public Entity, public SoundHandle {
    ZR_ENTITY_ROOT_CLASS(zrAmbientSound)
public:
    // The game's camera gives the listener's position; its audio device plays the sounds.
    explicit zrAmbientSound(WorldGame* game);
    ~zrAmbientSound() override;
    zrAmbientSound(const zrAmbientSound&) = delete;
    zrAmbientSound& operator=(const zrAmbientSound&) = delete;

    void LoadSounds(WStringView name);
    void OnUpdate(void* payload, int32_t size);
    void OnSoundFinished() override;

    const std::vector<WString>& GetFiles() const { return files_; }
    Sound* GetLoopSound() const { return loopSound_; }
    float GetTimer() const { return timer_; }

    Vector3 position;
    float nearDistance = 0.0f;
    float radius = 0.0f;

private:
    void ReleaseLoop();

    WorldGame* game_;
    AudioDevice* audio_ = nullptr;  // the device the loop sound and the one-shot came from
    Sound* loopSound_ = nullptr;
    bool waiting_ = false;  // a one-shot of ours is playing and will tell us
    std::vector<WString> files_;
    float timer_ = 0.0f;
};

}  // namespace zr
