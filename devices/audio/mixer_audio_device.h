// The engine's audio device: every sound is mixed in software (Mixer) into one 16-bit stereo
// 44.1 kHz stream that a mixer thread hands to the sound output in blocks of 20 ms.
//
// Sounds made with CreateSound live until DestroySound; fire-and-forget sounds (PlaySound,
// PlaySound3D) are decoded by one of four loader threads, started, and retired by a later Update
// after they end. Decoded data is cached by file name while any sound uses it. A streamed sound
// (music) keeps one second of PCM in a ring that a thread of its own refills from the decoder
// while the mixer plays it.
//
// Threads: the main thread calls the device, its sounds and its listener. The mixer thread takes
// only the mixer lock. The device lock guards the cache, the lists of sounds and one-shots and the
// loader slots, and is always taken before the mixer lock. Each stream has a lock of its own for
// its decoder and ring position; nothing takes the device lock while holding it.
//
// Without threads (Options::threads false) nothing runs by itself: a test pulls the mixer
// (GetMixer().Mix), runs the pending loads (PumpLoaders) and refills the streams (PumpStreams)
// step by step.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "devices/audio/audio_device.h"
#include "devices/audio/mixer.h"
#include "platform/audio/audio_output.h"

namespace zr {

class MixerAudioDevice;
struct SoundStream;

// The 3D state of a sound.
struct Sound3DState {
    Vector3 position{0, 0, 0};
    Vector3 velocity{0, 0, 0};
    float minDistance = 0.0f;
    float maxDistance = 1.0f;
    float maxDistanceSquared = 1.0f;
    float previousWarpedDistance = 0.0f;
    float previousShift = 0.0f;
    bool doppler = true;
};

// A sound of the mixing device: one mixer channel over shared data.
class MixerVoice : public Sound {
public:
    MixerVoice(MixerAudioDevice& owner, SoundData* data);
    ~MixerVoice() override;

    void SetVolume(float volume) override;
    float GetVolume() const override { return ownVolume_; }
    std::unique_ptr<Sound> Clone() override;
    void Play(bool loop) override;
    void Stop() override;
    void Rewind() override;
    void SetPitch(float pitch) override;
    void SetIgnoreTimeScale(bool ignore) override;
    void SetPriority(float priority) override;
    void SetTime(float seconds) override;
    float GetTime() override;
    float GetLength() override;
    bool IsPlaying() override;
    void Make2D() override;
    void Make3D() override;
    void SetPan(float pan) override;
    void SetDistances(float minDistance, float maxDistance) override;
    void GetDistances(float* minDistance, float* maxDistance) override;
    void SetPosition3D(const Vector3& p) override;
    void SetVelocity3D(const Vector3& v) override;
    void SetDoppler(bool on) override;
    void CopyDopplerState(Sound* other) override;

    MixChannel& Channel() { return channel_; }
    const MixChannel& Channel() const { return channel_; }
    // Own volume times the group chain (or the final volume of a one-shot).
    float EffectiveVolume() const { return effectiveVolume_; }
    float OwnPitch() const { return pitch_; }
    bool Is3D() const { return state3D_ != nullptr; }
    const Sound3DState* State3D() const { return state3D_.get(); }
    bool IsStreamed() const { return stream_ != nullptr; }

private:
    friend class MixerAudioDevice;

    MixerAudioDevice& owner_;
    MixChannel channel_;
    std::unique_ptr<SoundStream> stream_;
    float effectiveVolume_ = 1.0f;
    float pitch_ = 1.0f;
    std::unique_ptr<Sound3DState> state3D_;
};

class MixerAudioDevice : public AudioDevice, public Listener {
public:
    struct Options {
        // Start the loader and stream threads (and the mixer thread at Init when there is an
        // output). Without them the caller pumps loads, streams and the mixer.
        bool threads = true;
    };
    static constexpr int32_t kLoaderCount = 4;
    // Frames of one mixing block (20 ms) and how far the mixer stays ahead of the output.
    static constexpr int32_t kBlockFrames = Mixer::kOutputRate / 50;
    static constexpr int32_t kLeadFrames = 2 * kBlockFrames;

    // output may be null (nothing is heard; the mixer is pulled by hand).
    MixerAudioDevice(std::unique_ptr<platform::AudioOutput> output, Options options);
    explicit MixerAudioDevice(std::unique_ptr<platform::AudioOutput> output = nullptr)
        : MixerAudioDevice(std::move(output), Options()) {}
    ~MixerAudioDevice() override;

    using AudioDevice::CreateSound;
    using AudioDevice::PlaySound;
    using AudioDevice::PlaySound3D;

    // Starts the output and the mixer thread (when there are both). window is not used.
    bool Init(int32_t reserved, WindowBase* window) override;
    void Update(float frameTime) override;
    void SetMaxMixedSounds(int32_t count) override;
    Sound* CreateSound(SoundRequest& request) override;
    void DestroySound(Sound* sound) override;
    void PlaySound3D(SoundRequest& request, const Vector3& position, float minDistance, float maxDistance,
                     float volume, SoundHandle* handle) override;
    void PlaySound(SoundRequest& request, float volume, SoundHandle* handle) override;
    void ForgetHandle(SoundHandle* handle) override;
    void SetEnabled(float enabled) override;
    void SetTimeScale(float scale) override;

    // The listener (guarded: a loader thread reads it when it starts a 3D one-shot).
    void SetPosition(const Vector3& p) override;
    void SetOrientation(const Quaternion& q) override;
    void SetVelocity(const Vector3& v) override;
    Vector3 GetPosition() const override;
    Vector3 GetVelocity() const override;
    RotationRows GetOrientation() const override;

    Mixer& GetMixer() { return mixer_; }
    bool HasOutput() const { return output_ != nullptr; }

    // ---- stepping without threads (tests) -------------------------------------------------
    // Runs every pending one-shot load; returns how many ran.
    int32_t PumpLoaders();
    // One refill pass of every streamed sound.
    void PumpStreams();
    // With threads: waits until no load is pending (woken by the loaders as they finish); false
    // when the time ran out.
    bool WaitForLoaders(double seconds);
    // With threads: waits until the stream thread of a streamed sound has written at least that many
    // frames into its ring since the sound was made (woken by each refill); false when the time ran
    // out or the sound is not streamed.
    bool WaitForStream(Sound* sound, int64_t frames, double seconds);
    // With threads: waits until the sound is no longer playing (woken by the mixer thread after each
    // block); false when the time ran out.
    bool WaitUntilStopped(Sound* sound, double seconds);

    // ---- state for tests and diagnostics -------------------------------------------------
    // A sound that started playing (a made sound's Play, a one-shot once loaded): its file and the
    // frame of the mixer's output at which it began (MixChannel::StartFrame). The device keeps the
    // last kStartsKept, oldest first.
    struct SoundStart {
        WString name;
        int64_t frame = 0;
    };
    static constexpr size_t kStartsKept = 64;
    std::vector<SoundStart> RecentStarts();
    // The frames of the mix that the sound output has taken from its queue so far (written by the
    // mixer thread less what is still queued). Where the output had nothing to take it played
    // silence of its own, so its stream may run ahead of these.
    int64_t OutputTakenFrames();
    size_t CachedDataCount();
    size_t OneShotCount();
    size_t CreatedSoundCount();
    int32_t BusyLoaderCount();

private:
    friend class MixerVoice;
    struct CacheEntry {
        WString name;
        std::unique_ptr<SoundData> data;
        // The ring of one streamed sound: never found by name.
        bool streamed = false;
    };
    struct OneShot {
        MixerVoice* voice;
        SoundHandle* handle;
    };
    struct LoaderSlot {
        MixerVoice* voice = nullptr;
        std::unique_ptr<Decoder> decoder;
        SoundHandle* handle = nullptr;
        bool idle = true;
        bool quit = false;
        Event event{true};
        Thread thread;
    };

    // Decodes a whole file (or makes the empty ring of a streamed one).
    static std::unique_ptr<SoundData> CreateSoundData(Decoder& decoder, bool streamed);
    // The cached data of a name (under the device lock); null when there is none.
    SoundData* FindCached(WStringView name);
    // Calls use, under the device lock, with the cached data of name; the data is decoded first
    // (outside the lock) and cached when there is none.
    template <class Use>
    void WithCachedData(WStringView name, Decoder& decoder, Use use);
    // Deletes the cache entries no channel uses (under the device lock).
    void PurgeCache();
    void StartPlay(SoundRequest& request, float volume, SoundHandle* handle, bool is3D,
                   const Vector3& position, float minDistance, float maxDistance);
    void RunLoad(LoaderSlot& slot);
    int32_t LoaderThread(LoaderSlot& slot);
    int32_t MixerThread();
    int32_t StreamThread(SoundStream& stream);
    // One refill pass of a stream's ring; true when anything was read.
    bool RefillStream(SoundStream& stream);
    void StopStream(SoundStream& stream);
    void StartStream(MixerVoice* voice, std::unique_ptr<Decoder> decoder);
    // Volume, pan and pitch of a 3D sound from the listener.
    void Update3D(MixerVoice& voice, float frameTime);
    void PlayVoice(MixerVoice& voice, bool loop);
    void SetStreamTime(MixerVoice& voice, float seconds);

    const Options options_;
    std::unique_ptr<platform::AudioOutput> output_;
    Mixer mixer_;
    CriticalSection deviceLock_;
    std::vector<CacheEntry> cache_;
    std::vector<MixerVoice*> created_;
    std::vector<OneShot> oneShots_;
    std::vector<SoundStart> starts_;
    LoaderSlot loaders_[kLoaderCount];

    Thread mixerThread_;
    std::atomic<bool> mixerRunning_{false};
    // Frames the mixer thread has written to the output.
    std::atomic<int64_t> writtenFrames_{0};
    Event mixerWake_{true};

    mutable std::mutex listenerLock_;

    // Wakes the waits above: taken after the state they wait for has changed.
    std::mutex progressLock_;
    std::condition_variable progress_;
    void NotifyProgress();
};

// The ring of a streamed sound and the thread that refills it.
struct SoundStream {
    MixerVoice* voice = nullptr;
    std::unique_ptr<Decoder> decoder;
    // Guards the decoder and the write position: the main thread seeks while the thread reads.
    std::mutex lock;
    int32_t writePosition = 0;
    // Frames written into the ring since the sound was made.
    std::atomic<int64_t> written{0};
    std::vector<uint8_t> scratch;
    std::atomic<bool> running{true};
    Event wake{true};
    Thread thread;
};

}  // namespace zr
