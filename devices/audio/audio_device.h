// The audio device: sounds, one-shots, the listener, and the volume groups. Without a sound card
// (the dedicated server, tests) the engine runs with no audio device at all.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/strings.h"
#include "core/math/math.h"
#include "devices/audio/sound_group.h"

namespace zr {

class Decoder;
class WindowBase;

// The position and orientation sound is heard from.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void SetPosition(const Vector3& p) { position_ = p; }
    virtual void SetOrientation(const Quaternion& q);
    virtual void SetVelocity(const Vector3& v) { velocity_ = v; }
    virtual Vector3 GetPosition() const { return position_; }
    virtual Vector3 GetVelocity() const { return velocity_; }
    virtual const RotationRows& GetOrientation() const { return orientation_; }

protected:
    Vector3 position_{0, 0, 0};
    RotationRows orientation_;
    Vector3 velocity_{0, 0, 0};
};

// A sound object handed out by the device.
class Sound : public SoundGroupMember {
public:
    void SetVolume(float volume) override = 0;
    float GetVolume() const override = 0;
    virtual std::unique_ptr<Sound> Clone() = 0;
    virtual void Play(bool loop) = 0;
    virtual void Stop() = 0;
    virtual void Rewind() = 0;
    virtual void StopAndRewind() {
        Stop();
        Rewind();
    }
    virtual void SetPitch(float pitch) = 0;
    virtual void SetIgnoreTimeScale(bool ignore) = 0;
    virtual void SetPriority(float priority) = 0;
    virtual void SetTime(float seconds) = 0;
    virtual float GetTime() = 0;
    virtual float GetLength() = 0;
    virtual bool IsPlaying() = 0;
    virtual void Make2D() = 0;
    virtual void Make3D() = 0;
    virtual void SetPan(float pan) = 0;
    virtual void SetDistances(float minDistance, float maxDistance) = 0;
    virtual void GetDistances(float* minDistance, float* maxDistance) = 0;
    virtual void SetPosition3D(const Vector3& p) = 0;
    virtual void SetVelocity3D(const Vector3& v) = 0;
    virtual void SetDoppler(bool on) = 0;
    virtual void CopyDopplerState(Sound* other) = 0;
};

// Told when a one-shot sound has ended.
class SoundHandle {
public:
    virtual ~SoundHandle() = default;
    virtual void OnSoundFinished() {}
    Sound* sound = nullptr;
};

// What to create or play: a resolved file name (or "Default"), 3D and streaming flags, and the
// decoder that reads it. The request owns the decoder until a device takes it (streamed set).
struct SoundRequest {
    SoundRequest();
    ~SoundRequest();
    SoundRequest(const SoundRequest&) = delete;
    SoundRequest& operator=(const SoundRequest&) = delete;
    // The built-in one second of silence.
    void SetDefault();

    WString fileName;
    bool is3D = false;
    bool streamed = false;
    Decoder* decoder = nullptr;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual bool Init(int32_t reserved, WindowBase* window) = 0;
    virtual void BeginFrame() {}
    virtual void Update(float frameTime) = 0;
    virtual void EndFrame() {}
    virtual void SetMaxMixedSounds(int32_t count) = 0;
    virtual Sound* CreateSound(SoundRequest& request) = 0;
    virtual void DestroySound(Sound* sound) = 0;
    virtual void PlaySound3D(SoundRequest& request, const Vector3& position, float minDistance,
                             float maxDistance, float volume, SoundHandle* handle) = 0;
    virtual void PlaySound(SoundRequest& request, float volume, SoundHandle* handle) = 0;
    virtual void ForgetHandle(SoundHandle* handle) = 0;
    virtual void SetEnabled(float enabled) = 0;
    virtual void SetTimeScale(float scale) = 0;

    Listener* GetListener() const { return listener_; }

protected:
    Listener* listener_ = nullptr;
};

}  // namespace zr
