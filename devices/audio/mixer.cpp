/*
 * Mixes the playing channels into 16-bit stereo at one output rate. Mix handles a block under the
 * lock: the most important channels, up to the audible limit, add their samples to a 32-bit
 * accumulator, while the others just advance, so they can be heard again at the right place.
 * Channels whose plays are used up then leave the list, and a limiter brings the sum down to 16
 * bits.
 */
#include "devices/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zr {

namespace {

constexpr int64_t kFullGain = 65535;
// Rates above this many times the output rate are mixed as if they were this fast.
constexpr float kMaxRate = 64.0f * Mixer::kOutputRate;

}  // namespace

// ---- channel ------------------------------------------------------------------------------------

void MixChannel::Attach(SoundData* data) {
    // The new data is counted before the old is released, so attaching the same data again does
    // not drop its count to zero in between.
    if (data) data->useCount.fetch_add(1);
    if (data_) data_->useCount.fetch_sub(1);
    data_ = data;
    priority_ = 0.0f;
    pitch_ = 1.0f;
    position_ = 0;
    // Runs after data_ is set, because the mono or stereo routine is picked from the new data;
    // null data gives the silent routine.
    SetVolumePan(1.0f, 0.0f);
}

void MixChannel::SetVolumePan(float volume, float pan) {
    volume_.store(volume, std::memory_order_relaxed);
    pan_.store(pan, std::memory_order_relaxed);
    // Groups are not clamped, so an effective volume may exceed 1; the gains stop at full scale.
    float v = std::isfinite(volume) ? std::min(volume, 1.0f) : 0.0f;
    float p = std::isfinite(pan) ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
    // Pan lowers the far side and leaves the near one alone: volume 1 with pan 0.5 gives left 0.5
    // and right 1, stored as gains 32767 and 65535.
    float left = p > 0.0f ? v * (1.0f - p) : v;
    float right = p > 0.0f ? v : v * (1.0f + p);
    if (v <= 0.0f || !data_) {
        leftGain_.store(0, std::memory_order_relaxed);
        rightGain_.store(0, std::memory_order_relaxed);
        routine_.store(Routine::Silent, std::memory_order_relaxed);
        return;
    }
    leftGain_.store(static_cast<int32_t>(left * static_cast<float>(kFullGain)), std::memory_order_relaxed);
    rightGain_.store(static_cast<int32_t>(right * static_cast<float>(kFullGain)), std::memory_order_relaxed);
    routine_.store(data_->stereo ? Routine::Stereo : Routine::Mono, std::memory_order_relaxed);
}

int32_t MixChannel::Rate(float rateFactor) const {
    if (!data_) return 0;
    float factor = IgnoresTimeScale() ? 1.0f : rateFactor;
    float rate = static_cast<float>(data_->sampleRate) * factor * Pitch();
    if (!(rate > 0.0f)) return 0;  // also NaN
    if (rate > kMaxRate) rate = kMaxRate;
    return static_cast<int32_t>(rate);
}

// Adds one block to the accumulator, picking whole source samples without interpolation. False
// means the last play ran out; later frames then get nothing from this channel.
bool MixChannel::MixSamples(int32_t* acc, int32_t frames, float rateFactor, bool stereo) {
    const SoundData* d = data_;
    const int32_t count = d ? d->frameCount : 0;
    if (count <= 0) {
        // No data: the sound ends at once instead of looping over nothing.
        SetPosition(0);
        return false;
    }
    const int16_t* s = d->samples.data();
    const int64_t leftGain = LeftGain();
    const int64_t rightGain = RightGain();
    int32_t pos = Position();
    if (pos < 0) pos = 0;
    const int32_t rate = Rate(rateFactor);

    if (rate == Mixer::kOutputRate) {
        for (int32_t i = 0; i < frames; ++i) {
            if (pos >= count) {
                pos = 0;
                // A count of 1 is the last play and -1 loops endlessly: 3 goes to 2 and then 1 at
                // the wraps, and the next end stops the sound.
                if (loopCount_ == 1) {
                    SetPosition(0);
                    return false;
                }
                if (loopCount_ != -1) --loopCount_;
            }
            int64_t l = stereo ? s[2 * pos] : s[pos];
            int64_t r = stereo ? s[2 * pos + 1] : l;
            acc[2 * i] += static_cast<int32_t>(l * leftGain / kFullGain);
            acc[2 * i + 1] += static_cast<int32_t>(r * rightGain / kFullGain);
            ++pos;
        }
        SetPosition(pos);
        return true;
    }

    const float ratio = static_cast<float>(rate) / static_cast<float>(Mixer::kOutputRate);
    for (int32_t i = 0; i < frames; ++i) {
        // The offset is computed afresh from i, so rounding does not add up over the block; at
        // ratio 0.5, frames 0 to 3 read offsets 0, 0, 1, 1.
        int32_t offset = static_cast<int32_t>(static_cast<float>(i) * ratio);
        int64_t index = static_cast<int64_t>(pos) + offset;
        if (index >= count) {
            if (loopCount_ == 1) {
                SetPosition(0);
                return false;
            }
            index %= count;
            // The block goes on from the wrapped index, so a looping sound plays on without a jump.
            pos = static_cast<int32_t>(index) - offset;
            if (loopCount_ != -1) --loopCount_;
        }
        int64_t l = stereo ? s[2 * index] : s[index];
        int64_t r = stereo ? s[2 * index + 1] : l;
        acc[2 * i] += static_cast<int32_t>(l * leftGain / kFullGain);
        acc[2 * i + 1] += static_cast<int32_t>(r * rightGain / kFullGain);
    }
    // A wrap can leave pos negative, and this step brings it back to zero or above: with 1000
    // samples, pos 990 and ratio 2, frame 5 wraps to index 0 and pos -10, and after 20 frames pos
    // is 30.
    pos += static_cast<int32_t>(static_cast<float>(frames) * ratio);
    SetPosition(pos);
    return true;
}

// Moves the position and uses up plays without producing sound, for channels that Mix leaves
// unheard.
bool MixChannel::Advance(int32_t frames, float rateFactor) {
    const int32_t count = data_ ? data_->frameCount : 0;
    if (count <= 0) {
        SetPosition(0);
        return false;
    }
    const int32_t rate = Rate(rateFactor);
    int64_t step = rate == Mixer::kOutputRate ? frames
                                              : static_cast<int64_t>(static_cast<float>(rate) /
                                                                     static_cast<float>(Mixer::kOutputRate) *
                                                                     static_cast<float>(frames));
    int64_t pos = std::max(Position(), 0) + step;
    if (pos >= count) {
        // Each pass over the end uses up one play; the one that finds a single play left ends the
        // sound.
        int64_t wraps = pos / count;
        if (loopCount_ != -1) {
            // With 1000 samples, position 900 and a step of 2200 the sum is 3100, three wraps: 3
            // plays left end the sound, while 4 leave 1 play and position 100.
            if (loopCount_ >= 1 && loopCount_ <= wraps) {
                SetPosition(0);
                return false;
            }
            loopCount_ -=
                static_cast<int32_t>(std::min<int64_t>(wraps, loopCount_ >= 1 ? loopCount_ : wraps));
        }
        pos %= count;
    }
    SetPosition(static_cast<int32_t>(pos));
    return true;
}

// ---- mixer --------------------------------------------------------------------------------------

void Mixer::Add(MixChannel* channel) {
    CriticalSectionLock hold(lock_);
    // A channel listed twice would be advanced twice per block, so one already in the mixer is
    // turned away.
    if (!channel || channel->InMixer()) return;
    channels_.push_back(channel);
    channel->startFrame_.store(mixedFrames_.load(std::memory_order_relaxed), std::memory_order_release);
    // Set after the start frame, so a thread that acquires the flag as true also sees the frame
    // count the channel started at.
    channel->inMixer_.store(true, std::memory_order_release);
}

// Mix holds the same lock for its whole block, so once this returns no running block still uses
// the channel.
void Mixer::Remove(MixChannel* channel) {
    CriticalSectionLock hold(lock_);
    if (!channel) return;
    auto it = std::find(channels_.begin(), channels_.end(), channel);
    if (it != channels_.end()) channels_.erase(it);
    channel->inMixer_.store(false, std::memory_order_release);
}

void Mixer::SetAudibleLimit(int32_t count) {
    CriticalSectionLock hold(lock_);
    // Mix converts the limit to size_t, where a negative value would turn into a huge one.
    audibleLimit_ = count > 0 ? count : 0;
}

int32_t Mixer::AudibleLimit() {
    CriticalSectionLock hold(lock_);
    return audibleLimit_;
}

void Mixer::SetRateFactor(float factor) {
    CriticalSectionLock hold(lock_);
    rateFactor_ = std::isfinite(factor) && factor > 0.0f ? factor : 0.0f;
}

float Mixer::RateFactor() {
    CriticalSectionLock hold(lock_);
    return rateFactor_;
}

void Mixer::SetMuted(bool muted) {
    CriticalSectionLock hold(lock_);
    muted_ = muted;
}

bool Mixer::Muted() {
    CriticalSectionLock hold(lock_);
    return muted_;
}

std::vector<MixChannel*> Mixer::Channels() {
    CriticalSectionLock hold(lock_);
    return channels_;
}

void Mixer::SortByImportance() {
    // Highest priority first, then the loudest; equal ones keep their order. The keys are read
    // once, since other threads may change them meanwhile. The order stays for later blocks.
    struct Key {
        float priority;
        float volume;
        MixChannel* channel;
    };
    std::vector<Key> keys;
    keys.reserve(channels_.size());
    for (MixChannel* c : channels_)
        keys.push_back({c->Priority(), c->Volume(), c});
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.priority != b.priority) return a.priority > b.priority;
        return a.volume > b.volume;
    });
    for (size_t i = 0; i < keys.size(); ++i)
        channels_[i] = keys[i].channel;
}

int32_t Mixer::Mix(int16_t* out, int32_t frames) {
    if (frames <= 0) return 0;
    CriticalSectionLock hold(lock_);
    if (static_cast<int32_t>(channels_.size()) > audibleLimit_) SortByImportance();
    accumulator_.assign(static_cast<size_t>(frames) * 2, 0);
    // Muting makes the audible count 0, so the channels keep advancing and come back in time when
    // the sound returns.
    const size_t audible = muted_ ? 0 : std::min(static_cast<size_t>(audibleLimit_), channels_.size());
    ended_.clear();
    for (size_t i = 0; i < channels_.size(); ++i) {
        MixChannel* c = channels_[i];
        bool alive;
        MixChannel::Routine routine = c->GetRoutine();
        if (i < audible && routine != MixChannel::Routine::Silent)
            alive = c->MixSamples(accumulator_.data(), frames, rateFactor_,
                                  routine == MixChannel::Routine::Stereo);
        else
            alive = c->Advance(frames, rateFactor_);
        if (!alive) ended_.push_back(c);
    }
    for (MixChannel* c : ended_) {
        c->inMixer_.store(false, std::memory_order_release);
        channels_.erase(std::find(channels_.begin(), channels_.end(), c));
    }
    ended_.clear();
    // The clock and the channels move on even when out is null; Add takes a channel's start frame
    // from this count.
    mixedFrames_.fetch_add(frames, std::memory_order_acq_rel);
    // A limiter keeps the sum under full scale: a frame louder than the ceiling lowers the gain at
    // once, which then returns to full over about half a second. What it lets through is clamped to
    // the 16-bit range (never wrapped).
    if (out) {
        constexpr float kCeiling = 30000.0f;
        constexpr float kRecovery = 1.0f / 22050.0f;
        for (size_t i = 0; i + 1 < accumulator_.size(); i += 2) {
            const float peak = static_cast<float>(
                std::max(std::abs(static_cast<int64_t>(accumulator_[i])), std::abs(static_cast<int64_t>(accumulator_[i + 1]))));
            limiterGain_ = std::min(1.0f, limiterGain_ + kRecovery);
            // Both sides share one gain, which keeps the stereo balance: a peak of 60000 at full
            // gain sets it to 0.5 and the output to 30000. limiterGain_ carries over to the next
            // block.
            if (peak * limiterGain_ > kCeiling) limiterGain_ = kCeiling / peak;
            for (size_t k = i; k < i + 2; ++k)
                out[k] = static_cast<int16_t>(std::clamp<int32_t>(
                    static_cast<int32_t>(std::lround(static_cast<float>(accumulator_[k]) * limiterGain_)), -32768, 32767));
        }
    }
    return frames;
}

}  // namespace zr
