// The software mixer: every playing sound is mixed into one 16-bit stereo stream at 44.1 kHz.
//
// The mixer is pulled: Mix(out, frames) mixes the next frames of every playing channel and writes
// them as interleaved left/right samples. The device's mixer thread calls it in blocks of 20 ms
// and hands the blocks to the sound output; a test calls it directly, with no thread, and looks at
// the samples.
//
// Mixing is integer arithmetic: a channel's gains are 0..65535, each sample times its gain is
// divided by 65535 and summed, and the sums are clamped to the 16-bit range. A channel whose
// sample rate (times its pitch and the time scale) differs from the output rate takes the sample
// at or before the exact source position, without interpolation.
//
// When more channels play than the audible limit, the most important ones are mixed (the highest
// priority, then the loudest); the rest only advance in time, so they still end on time.
//
// Threads and locks: the mixer lock guards the list of playing channels, their play positions and
// loop counts, and the mixer's settings. Volume, pan, pitch and priority of a channel are atomics
// that any thread may set; the mixer picks them up at its next block. The device takes its own
// lock before the mixer lock, never the other way round.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/base/threads.h"

namespace zr {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "sound data is little-endian PCM");

// Decoded samples shared by every channel that plays them (the device's cache holds them by file
// name while any channel uses them). Always 16-bit; mono or stereo interleaved.
struct SoundData {
    std::vector<int16_t> samples;
    int32_t byteCount = 0;
    int32_t frameCount = 0;
    int32_t sampleRate = 44100;
    bool stereo = false;
    // Channels using the data.
    std::atomic<int32_t> useCount{0};

    int32_t BytesPerFrame() const { return stereo ? 4 : 2; }
};

class MixChannel {
public:
    // How the channel is mixed: not at all (its volume is 0 or it has no data: it only advances
    // in time), or from mono or stereo samples.
    enum class Routine : uint8_t { Silent, Mono, Stereo };

    MixChannel() = default;
    ~MixChannel() { Attach(nullptr); }
    MixChannel(const MixChannel&) = delete;
    MixChannel& operator=(const MixChannel&) = delete;

    // Plays data from now on (counted in its use count; the previous data is released): priority
    // 0, volume 1, pan 0, pitch 1, position 0.
    void Attach(SoundData* data);
    SoundData* Data() const { return data_; }

    // Stores volume and pan and sets the gains: left = volume x (1 - pan) when pan > 0, else
    // volume; right = volume when pan > 0, else volume x (1 + pan). Volume is used up to 1.
    void SetVolumePan(float volume, float pan);
    float Volume() const { return volume_.load(std::memory_order_relaxed); }
    float Pan() const { return pan_.load(std::memory_order_relaxed); }
    int32_t LeftGain() const { return leftGain_.load(std::memory_order_relaxed); }
    int32_t RightGain() const { return rightGain_.load(std::memory_order_relaxed); }
    Routine GetRoutine() const { return routine_.load(std::memory_order_relaxed); }

    void SetPitch(float pitch) { pitch_.store(pitch, std::memory_order_relaxed); }
    float Pitch() const { return pitch_.load(std::memory_order_relaxed); }
    void SetPriority(float priority) { priority_.store(priority, std::memory_order_relaxed); }
    float Priority() const { return priority_.load(std::memory_order_relaxed); }
    void SetIgnoreTimeScale(bool on) { ignoreTimeScale_.store(on, std::memory_order_relaxed); }
    bool IgnoresTimeScale() const { return ignoreTimeScale_.load(std::memory_order_relaxed); }

    // Play position in frames of the data. Set under the mixer lock; readable from any thread.
    int32_t Position() const { return position_.load(std::memory_order_acquire); }
    void SetPosition(int32_t frames) { position_.store(frames, std::memory_order_release); }
    // 1: play once; n: n times; -1: endlessly. Under the mixer lock.
    int32_t LoopCount() const { return loopCount_; }
    void SetLoopCount(int32_t count) { loopCount_ = count; }
    // Whether the channel is in the mixer's list (playing).
    bool InMixer() const { return inMixer_.load(std::memory_order_acquire); }
    // The frame of the mixer's output (Mixer::MixedFrames) at which the channel's last start
    // begins: the first frame of the block after the one mixed when it was added.
    int64_t StartFrame() const { return startFrame_.load(std::memory_order_acquire); }

private:
    friend class Mixer;
    // The mixing routines return false when the channel has ended.
    bool MixSamples(int32_t* accumulator, int32_t frames, float rateFactor, bool stereo);
    bool Advance(int32_t frames, float rateFactor);
    // Source frames per second for the current pitch and time scale.
    int32_t Rate(float rateFactor) const;

    SoundData* data_ = nullptr;
    std::atomic<float> volume_{1.0f};
    std::atomic<float> pan_{0.0f};
    std::atomic<float> priority_{0.0f};
    std::atomic<int32_t> leftGain_{65535};
    std::atomic<int32_t> rightGain_{65535};
    std::atomic<float> pitch_{1.0f};
    int32_t loopCount_ = 1;
    std::atomic<int32_t> position_{0};
    std::atomic<Routine> routine_{Routine::Silent};
    std::atomic<bool> inMixer_{false};
    std::atomic<bool> ignoreTimeScale_{false};
    std::atomic<int64_t> startFrame_{0};
};

class Mixer {
public:
    static constexpr int32_t kOutputRate = 44100;
    static constexpr int32_t kBytesPerSecond = kOutputRate * 4;
    static constexpr int32_t kDefaultAudibleLimit = 64;

    Mixer() = default;
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Mixes the next frames into out (2 x frames samples, left then right) under the mixer lock.
    // Channels that end leave the mixer. Returns frames.
    int32_t Mix(int16_t* out, int32_t frames);

    // Starts and stops channels (the sounds' Play and Stop).
    void Add(MixChannel* channel);
    void Remove(MixChannel* channel);

    void SetAudibleLimit(int32_t count);
    int32_t AudibleLimit();
    // The time scale: a factor on every channel's rate except those that ignore it.
    void SetRateFactor(float factor);
    float RateFactor();
    void SetMuted(bool muted);
    bool Muted();

    // The playing channels, in mixing order.
    std::vector<MixChannel*> Channels();
    // The frames mixed so far: where the next block begins in the mixer's output.
    int64_t MixedFrames() const { return mixedFrames_.load(std::memory_order_acquire); }
    CriticalSection& Lock() { return lock_; }

private:
    void SortByImportance();

    std::vector<int32_t> accumulator_;  // left, right per frame
    float limiterGain_ = 1.0f;          // the limiter's gain on the sum, 1 when under full scale
    std::vector<MixChannel*> ended_;
    std::vector<MixChannel*> channels_;
    CriticalSection lock_;
    int32_t audibleLimit_ = kDefaultAudibleLimit;
    float rateFactor_ = 1.0f;
    bool muted_ = false;
    std::atomic<int64_t> mixedFrames_{0};
};

}  // namespace zr
