// The audio device: sounds, one-shots, the listener, and the volume groups. Without a sound card
// (the dedicated server, tests) the engine runs with no audio device at all.
//
// Volumes run from 0 to 1, pan from -1 (left) to 1 (right), pitch is a factor on the playback
// rate (1: as recorded), distances are in world units and times in seconds.
//
// Start-up: RegisterAudioDecoders() (audio_decoders.h) once, then CreateAudioDevice(); a null
// device means the game runs without sound. Then Init(0, window) on the device.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/strings.h"
#include "core/math/math.h"
#include "devices/audio/sound_group.h"

namespace zr {

class Decoder;
class WindowBase;

// The position and orientation sound is heard from. The camera that carries it sets the position
// and orientation every frame, and the velocity from the change of position.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void SetPosition(const Vector3& p) { position_ = p; }
    // Keeps rows 0-2 of the rotation matrix of q.
    virtual void SetOrientation(const Quaternion& q);
    virtual void SetVelocity(const Vector3& v) { velocity_ = v; }
    virtual Vector3 GetPosition() const { return position_; }
    virtual Vector3 GetVelocity() const { return velocity_; }
    virtual RotationRows GetOrientation() const { return orientation_; }

protected:
    Vector3 position_{0, 0, 0};
    RotationRows orientation_;
    Vector3 velocity_{0, 0, 0};
};

// A sound object handed out by the device. A sound is 2D or 3D: a 3D sound takes its volume, pan
// and pitch from the listener at every device update, so SetPan has no effect on it and
// SetVolume and SetPitch only change what that update starts from. The operations marked 3D do
// nothing on a 2D sound.
class Sound : public SoundGroupMember {
public:
    // Clamped to 0..1; the effective volume is this times the group chain's volume.
    void SetVolume(float volume) override = 0;
    // The own volume (not the effective one).
    float GetVolume() const override = 0;
    // A sound of the same device over the same decoded data (3D when this one is); the caller
    // owns it and deletes it before the device goes.
    virtual std::unique_ptr<Sound> Clone() = 0;
    // Plays once, or endlessly with loop; a playing sound keeps its place.
    virtual void Play(bool loop) = 0;
    // Leaves the mixer; the play position stays.
    virtual void Stop() = 0;
    virtual void Rewind() = 0;
    virtual void StopAndRewind() {
        Stop();
        Rewind();
    }
    // Clamped to 0.1..10.
    virtual void SetPitch(float pitch) = 0;
    // The device's time scale (slow motion) does not change this sound's rate.
    virtual void SetIgnoreTimeScale(bool ignore) = 0;
    // Only the most important sounds are heard when more play than the device mixes.
    virtual void SetPriority(float priority) = 0;
    virtual void SetTime(float seconds) = 0;
    virtual float GetTime() = 0;
    virtual float GetLength() = 0;
    virtual bool IsPlaying() = 0;
    virtual void Make2D() = 0;
    virtual void Make3D() = 0;
    // Clamped to -1..1; 2D only.
    virtual void SetPan(float pan) = 0;
    // 3D: full volume up to the minimum distance, falling to silence at the maximum.
    virtual void SetDistances(float minDistance, float maxDistance) = 0;
    virtual void GetDistances(float* minDistance, float* maxDistance) = 0;
    virtual void SetPosition3D(const Vector3& p) = 0;
    virtual void SetVelocity3D(const Vector3& v) = 0;
    // 3D: the pitch follows the change of distance to the listener.
    virtual void SetDoppler(bool on) = 0;
    // 3D: takes the other sound's Doppler history (both must be 3D).
    virtual void CopyDopplerState(Sound* other) = 0;
};

// Told when a one-shot sound has ended. The device sets sound when it starts the one-shot and
// clears it when the one-shot has ended, just before OnSoundFinished. A handle that goes away
// before its sound ends must be forgotten first (AudioDevice::ForgetHandle).
class SoundHandle {
public:
    virtual ~SoundHandle() = default;
    virtual void OnSoundFinished() {}
    Sound* sound = nullptr;
};

// What to create or play: a resolved file name (or "Default"), 3D and streaming flags, and the
// decoder that reads it. The request owns the decoder until a device takes it (TakeDecoder, which
// clears the pointer); a decoder still held when the request goes is deleted with it.
struct SoundRequest {
    SoundRequest();
    ~SoundRequest();
    SoundRequest(const SoundRequest&) = delete;
    SoundRequest& operator=(const SoundRequest&) = delete;
    // The built-in one second of silence.
    void SetDefault();
    // Hands the decoder to the caller (the device) and clears it here.
    Decoder* TakeDecoder();

    WString fileName;
    bool is3D = false;
    bool streamed = false;
    Decoder* decoder = nullptr;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Opens the output for the application window (reserved: 0). False when nothing can be heard.
    virtual bool Init(int32_t reserved, WindowBase* window) = 0;
    virtual void BeginFrame() {}
    // Once per engine update: steps the 3D sounds and retires one finished one-shot.
    virtual void Update(float frameTime) = 0;
    virtual void EndFrame() {}
    // How many sounds are heard at once (64 at start).
    virtual void SetMaxMixedSounds(int32_t count) = 0;
    // A persistent sound; the request's decoder goes to the device. Destroy it with DestroySound.
    virtual Sound* CreateSound(SoundRequest& request) = 0;
    virtual void DestroySound(Sound* sound) = 0;
    // Fire-and-forget sounds at a final volume (not scaled by any group). handle may be null.
    virtual void PlaySound3D(SoundRequest& request, const Vector3& position, float minDistance,
                             float maxDistance, float volume, SoundHandle* handle) = 0;
    virtual void PlaySound(SoundRequest& request, float volume, SoundHandle* handle) = 0;
    // The handle is no longer told; its one-shot plays on.
    virtual void ForgetHandle(SoundHandle* handle) = 0;
    // 0 mutes everything (sounds keep advancing in time); any other value unmutes.
    virtual void SetEnabled(float enabled) = 0;
    // A factor on every sound's rate except those that ignore it; 1 at start.
    virtual void SetTimeScale(float scale) = 0;

    Listener* GetListener() const { return listener_; }

    // ---- by file name, as game data names sounds ("Audio\Beep.WAV") ----------------------
    // Resolves the name with SoundFactory() (logging a missing file), stores the resolved path in
    // the request and opens the decoder of the file's extension. False when either fails.
    bool FindSound(WStringView name, SoundRequest& request);
    // Always a sound: a file that cannot be found or decoded gives the silent "Default" sound.
    Sound* CreateSound(WStringView name, bool is3D, bool streamed);
    // Nothing plays for a volume of 0 or less or a missing file.
    void PlaySound(WStringView name, float volume, SoundHandle* handle = nullptr);
    void PlaySound3D(WStringView name, const Vector3& position, float minDistance, float maxDistance,
                     float volume, SoundHandle* handle = nullptr);

protected:
    Listener* listener_ = nullptr;
};

// The engine's audio device over the system's sound output. Null, with a "DS8Audio: " log line,
// when no output can be opened (no sound hardware, no driver): the game then runs without sound.
AudioDevice* CreateAudioDevice();

}  // namespace zr
