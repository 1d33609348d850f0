#include "devices/audio/mixer_audio_device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/base/log.h"
#include "devices/audio/decoder.h"
#include "platform/audio/audio_output.h"

namespace zr {

namespace {

// A one-shot or created sound is decoded whole up to this length; longer files should stream.
constexpr double kMaxDecodedSeconds = 600.0;
constexpr int32_t kDecodeChunkBytes = 1 << 20;
// The stream thread leaves a gap this small before the play position for the next pass.
constexpr int32_t kStreamMinRefillFrames = 2048;

float ClampFinite(float v, float lo, float hi) {
    if (!std::isfinite(v)) return lo;
    return std::clamp(v, lo, hi);
}

}  // namespace

// ---- voice --------------------------------------------------------------------------------------

MixerVoice::MixerVoice(MixerAudioDevice& owner, SoundData* data) : owner_(owner) {
    channel_.Attach(data);
}

MixerVoice::~MixerVoice() {
    if (stream_) owner_.StopStream(*stream_);
    owner_.mixer_.Remove(&channel_);
    channel_.Attach(nullptr);
}

void MixerVoice::SetVolume(float volume) {
    ownVolume_ = ClampFinite(volume, 0.0f, 1.0f);
    effectiveVolume_ = parent_ ? ownVolume_ * parent_->GetVolume() : ownVolume_;
    if (!state3D_) channel_.SetVolumePan(effectiveVolume_, channel_.Pan());
    if (stream_) {
        std::lock_guard<std::mutex> hold(stream_->lock);
        stream_->decoder->SetVolume(effectiveVolume_);
    }
}

std::unique_ptr<Sound> MixerVoice::Clone() {
    CriticalSectionLock hold(owner_.deviceLock_);
    auto copy = std::make_unique<MixerVoice>(owner_, channel_.Data());
    if (state3D_) copy->Make3D();
    return copy;
}

void MixerVoice::Play(bool loop) {
    owner_.PlayVoice(*this, loop);
}

void MixerVoice::Stop() {
    owner_.mixer_.Remove(&channel_);
}

void MixerVoice::Rewind() {
    CriticalSectionLock hold(owner_.mixer_.Lock());
    channel_.SetPosition(0);
}

void MixerVoice::SetPitch(float pitch) {
    pitch_ = ClampFinite(pitch, 0.1f, 10.0f);
    if (!state3D_) channel_.SetPitch(pitch_);
}

void MixerVoice::SetIgnoreTimeScale(bool ignore) {
    channel_.SetIgnoreTimeScale(ignore);
}

void MixerVoice::SetPriority(float priority) {
    channel_.SetPriority(priority);
}

void MixerVoice::SetTime(float seconds) {
    if (stream_) {
        owner_.SetStreamTime(*this, seconds);
        return;
    }
    SoundData* data = channel_.Data();
    if (!data) return;
    double frames = static_cast<double>(seconds) * data->sampleRate;
    if (!(frames > 0.0)) frames = 0.0;
    if (frames > data->frameCount) frames = data->frameCount;
    CriticalSectionLock hold(owner_.mixer_.Lock());
    channel_.SetPosition(static_cast<int32_t>(frames));
}

float MixerVoice::GetTime() {
    if (stream_) {
        std::lock_guard<std::mutex> hold(stream_->lock);
        return stream_->decoder->Tell();
    }
    SoundData* data = channel_.Data();
    if (!data || data->sampleRate <= 0) return 0.0f;
    return static_cast<float>(static_cast<double>(channel_.Position()) / data->sampleRate);
}

float MixerVoice::GetLength() {
    if (stream_) {
        std::lock_guard<std::mutex> hold(stream_->lock);
        return stream_->decoder->Length();
    }
    SoundData* data = channel_.Data();
    if (!data || data->sampleRate <= 0) return 0.0f;
    return static_cast<float>(static_cast<double>(data->frameCount) / data->sampleRate);
}

bool MixerVoice::IsPlaying() {
    return channel_.InMixer();
}

void MixerVoice::Make2D() {
    if (!state3D_) return;
    state3D_.reset();
    // From now on the sound's own settings apply, centred.
    channel_.SetVolumePan(effectiveVolume_, 0.0f);
    channel_.SetPitch(pitch_);
}

void MixerVoice::Make3D() {
    if (!state3D_) state3D_ = std::make_unique<Sound3DState>();
}

void MixerVoice::SetPan(float pan) {
    if (state3D_) return;
    channel_.SetVolumePan(effectiveVolume_, ClampFinite(pan, -1.0f, 1.0f));
}

void MixerVoice::SetDistances(float minDistance, float maxDistance) {
    if (!state3D_) return;
    state3D_->minDistance = minDistance;
    state3D_->maxDistance = maxDistance;
    state3D_->maxDistanceSquared = maxDistance * maxDistance;
}

void MixerVoice::GetDistances(float* minDistance, float* maxDistance) {
    if (!state3D_) return;
    if (minDistance) *minDistance = state3D_->minDistance;
    if (maxDistance) *maxDistance = state3D_->maxDistance;
}

void MixerVoice::SetPosition3D(const Vector3& p) {
    if (state3D_) state3D_->position = p;
}

void MixerVoice::SetVelocity3D(const Vector3& v) {
    if (state3D_) state3D_->velocity = v;
}

void MixerVoice::SetDoppler(bool on) {
    if (state3D_) state3D_->doppler = on;
}

void MixerVoice::CopyDopplerState(Sound* other) {
    auto* source = dynamic_cast<MixerVoice*>(other);
    if (!state3D_ || !source || !source->state3D_) return;
    state3D_->previousWarpedDistance = source->state3D_->previousWarpedDistance;
    state3D_->previousShift = source->state3D_->previousShift;
}

// ---- device: life ------------------------------------------------------------------------------

MixerAudioDevice::MixerAudioDevice(std::unique_ptr<platform::AudioOutput> output, Options options)
    : options_(options), output_(std::move(output)) {
    listener_ = this;
    if (options_.threads) {
        for (LoaderSlot& slot : loaders_)
            slot.thread.Start([this, &slot](Thread&, void*) { return LoaderThread(slot); }, nullptr, 0.5f);
    }
}

MixerAudioDevice::~MixerAudioDevice() {
    mixerRunning_ = false;
    mixerWake_.Set();
    mixerThread_.Join();
    if (output_) output_->Pause();

    for (LoaderSlot& slot : loaders_) {
        {
            CriticalSectionLock hold(deviceLock_);
            slot.quit = true;
        }
        slot.event.Set();
        slot.thread.Join();
    }

    std::vector<MixerVoice*> voices;
    {
        CriticalSectionLock hold(deviceLock_);
        voices.swap(created_);
        for (const OneShot& o : oneShots_)
            voices.push_back(o.voice);  // their handles are not told any more
        oneShots_.clear();
        for (LoaderSlot& slot : loaders_) {
            if (slot.voice) voices.push_back(slot.voice);
            slot.voice = nullptr;
            slot.decoder.reset();
        }
    }
    for (MixerVoice* v : voices)
        delete v;  // a streamed one stops its thread first
    {
        CriticalSectionLock hold(deviceLock_);
        cache_.clear();
    }
    output_.reset();
}

bool MixerAudioDevice::Init(int32_t, WindowBase*) {
    if (!output_) {
        LogMessage("DS8Audio: no sound output; nothing will be heard");
        return false;
    }
    if (mixerRunning_) return true;
    mixerRunning_ = true;
    if (options_.threads) mixerThread_.Start([this](Thread&, void*) { return MixerThread(); }, nullptr, 1.0f);
    output_->Start();
    LogDebug("DS8Audio: sound output started (%s)", output_->DriverName());
    return true;
}

int32_t MixerAudioDevice::MixerThread() {
    // Blocks of 20 ms go to the output while less than the lead is queued. The lead is also kept
    // against the clock, so an output that swallows samples faster than it plays them (a file
    // writer) does not make the mixer run ahead of time.
    std::vector<int16_t> block(static_cast<size_t>(kBlockFrames) * 2);
    Clock& clock = SystemClock();
    const double start = clock.Seconds();
    int64_t produced = 0;
    while (mixerRunning_) {
        int64_t due = static_cast<int64_t>((clock.Seconds() - start) * Mixer::kOutputRate);
        if (produced < due) produced = due;  // fell behind: no burst to catch up
        if (output_->QueuedFrames() < kLeadFrames && produced - due < kLeadFrames) {
            mixer_.Mix(block.data(), kBlockFrames);
            output_->Write(block.data(), kBlockFrames);
            writtenFrames_ += kBlockFrames;
            produced += kBlockFrames;
            NotifyProgress();  // sounds may have ended
            continue;
        }
        mixerWake_.WaitFor(0.0025);
    }
    return 0;
}

// ---- device: settings and listener ---------------------------------------------------------------

void MixerAudioDevice::SetMaxMixedSounds(int32_t count) {
    mixer_.SetAudibleLimit(count);
}

void MixerAudioDevice::SetEnabled(float enabled) {
    mixer_.SetMuted(enabled == 0.0f);
}

void MixerAudioDevice::SetTimeScale(float scale) {
    mixer_.SetRateFactor(scale);
}

void MixerAudioDevice::SetPosition(const Vector3& p) {
    std::lock_guard<std::mutex> hold(listenerLock_);
    position_ = p;
}

void MixerAudioDevice::SetOrientation(const Quaternion& q) {
    RotationRows rows = RotationRows::FromQuaternion(q);
    std::lock_guard<std::mutex> hold(listenerLock_);
    orientation_ = rows;
}

void MixerAudioDevice::SetVelocity(const Vector3& v) {
    std::lock_guard<std::mutex> hold(listenerLock_);
    velocity_ = v;
}

Vector3 MixerAudioDevice::GetPosition() const {
    std::lock_guard<std::mutex> hold(listenerLock_);
    return position_;
}

Vector3 MixerAudioDevice::GetVelocity() const {
    std::lock_guard<std::mutex> hold(listenerLock_);
    return velocity_;
}

RotationRows MixerAudioDevice::GetOrientation() const {
    std::lock_guard<std::mutex> hold(listenerLock_);
    return orientation_;
}

// ---- device: data and cache ----------------------------------------------------------------------

std::unique_ptr<SoundData> MixerAudioDevice::CreateSoundData(Decoder& decoder, bool streamed) {
    auto data = std::make_unique<SoundData>();
    const bool playable = (decoder.channels == 1 || decoder.channels == 2) && decoder.bitsPerSample == 16 &&
                          decoder.blockSize == decoder.channels * 2 && decoder.samplesPerSecond > 0 &&
                          decoder.samplesPerSecond <= 384000;
    if (!playable) {
        LogMessage("DS8Audio: %s has a sample format that cannot be mixed", decoder.name);
        return data;
    }
    data->sampleRate = static_cast<int32_t>(decoder.samplesPerSecond);
    data->stereo = decoder.channels == 2;
    const int32_t bytesPerFrame = data->BytesPerFrame();
    const int32_t samplesPerFrame = data->stereo ? 2 : 1;
    int64_t frames;
    if (streamed) {
        // One second of ring, silent until the stream thread fills it.
        frames = data->sampleRate;
        data->samples.assign(static_cast<size_t>(frames) * samplesPerFrame, 0);
    } else {
        int64_t want = decoder.totalBytes / bytesPerFrame;
        const auto limit = static_cast<int64_t>(kMaxDecodedSeconds * data->sampleRate);
        if (want > limit) {
            LogMessage("DS8Audio: %s is longer than %d seconds; only its start is played", decoder.name,
                       static_cast<int32_t>(kMaxDecodedSeconds));
            want = limit;
        }
        // Read once through, however the decoder was set to loop; a file shorter than its header
        // claimed keeps only what it delivered. The length comes from the file and may be a lie:
        // the buffer grows with the data actually decoded, never to the claimed length at once.
        decoder.SetLoopCount(0);
        const int64_t wantBytes = want * bytesPerFrame;
        int64_t got = 0;
        while (got < wantBytes) {
            auto ask = static_cast<int32_t>(std::min<int64_t>(kDecodeChunkBytes, wantBytes - got));
            ask -= ask % bytesPerFrame;
            if (ask <= 0) break;
            data->samples.resize(static_cast<size_t>((got + ask) / 2));
            auto* bytes = reinterpret_cast<uint8_t*>(data->samples.data());
            int32_t n = decoder.Read(bytes + got, ask);
            if (n > 0) got += n;
            if (n < ask) break;
        }
        frames = got / bytesPerFrame;
        data->samples.resize(static_cast<size_t>(frames) * samplesPerFrame);
        data->samples.shrink_to_fit();
    }
    data->frameCount = static_cast<int32_t>(frames);
    data->byteCount = static_cast<int32_t>(frames * bytesPerFrame);
    return data;
}

SoundData* MixerAudioDevice::FindCached(WStringView name) {
    // A streamed sound's ring is its own: it holds one second of the file at a time, rewritten
    // while it plays, so no other sound may take it for the file's data.
    for (CacheEntry& e : cache_)
        if (!e.streamed && WideEqualsNoCase(e.name, name)) return e.data.get();
    return nullptr;
}

void MixerAudioDevice::PurgeCache() {
    cache_.erase(std::remove_if(cache_.begin(), cache_.end(),
                                [](const CacheEntry& e) { return e.data->useCount.load() == 0; }),
                 cache_.end());
}

template <class Use>
void MixerAudioDevice::WithCachedData(WStringView name, Decoder& decoder, Use use) {
    {
        CriticalSectionLock hold(deviceLock_);
        if (SoundData* d = FindCached(name)) {
            use(d);
            return;
        }
    }
    // Decoding happens outside the device lock, so the main thread and the other loaders do not
    // wait for it; whoever is first puts its data in the cache.
    std::unique_ptr<SoundData> fresh = CreateSoundData(decoder, false);
    CriticalSectionLock hold(deviceLock_);
    SoundData* d = FindCached(name);
    if (!d) {
        cache_.push_back({WString(name), std::move(fresh), false});
        d = cache_.back().data.get();
    }
    use(d);
}

// ---- device: sounds -----------------------------------------------------------------------------

Sound* MixerAudioDevice::CreateSound(SoundRequest& request) {
    std::unique_ptr<Decoder> decoder(request.TakeDecoder());
    if (!decoder) {
        request.SetDefault();
        decoder.reset(request.TakeDecoder());
    }
    const WString name = request.fileName.empty() ? decoder->name : request.fileName;
    MixerVoice* voice = nullptr;
    if (request.streamed) {
        std::unique_ptr<SoundData> ring = CreateSoundData(*decoder, true);
        CriticalSectionLock hold(deviceLock_);
        cache_.push_back({name, std::move(ring), true});
        voice = new MixerVoice(*this, cache_.back().data.get());
        created_.push_back(voice);
    } else {
        WithCachedData(name, *decoder, [&](SoundData* data) {
            voice = new MixerVoice(*this, data);
            created_.push_back(voice);
        });
    }
    if (request.streamed) StartStream(voice, std::move(decoder));
    if (request.is3D) voice->Make3D();
    return voice;
}

void MixerAudioDevice::DestroySound(Sound* sound) {
    if (!sound) return;
    MixerVoice* voice = nullptr;
    {
        CriticalSectionLock hold(deviceLock_);
        for (size_t i = 0; i < created_.size() && !voice; ++i)
            if (static_cast<Sound*>(created_[i]) == sound) {
                voice = created_[i];
                created_.erase(created_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        // A one-shot destroyed by its player: the device forgets it and its handle.
        for (size_t i = 0; i < oneShots_.size() && !voice; ++i)
            if (static_cast<Sound*>(oneShots_[i].voice) == sound) {
                voice = oneShots_[i].voice;
                if (oneShots_[i].handle && oneShots_[i].handle->sound == sound)
                    oneShots_[i].handle->sound = nullptr;
                oneShots_.erase(oneShots_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        // Still loading: the loader finds its voice gone and only caches the data.
        for (LoaderSlot& slot : loaders_)
            if (!voice && static_cast<Sound*>(slot.voice) == sound) {
                voice = slot.voice;
                if (slot.handle && slot.handle->sound == sound) slot.handle->sound = nullptr;
                slot.voice = nullptr;
                slot.handle = nullptr;
            }
    }
    if (!voice) {
        LogMessage("DS8Audio: a sound this device did not make cannot be destroyed");
        return;
    }
    delete voice;  // leaves the mixer; a streamed voice stops its thread first
    CriticalSectionLock hold(deviceLock_);
    PurgeCache();
}

void MixerAudioDevice::PlayVoice(MixerVoice& voice, bool loop) {
    if (voice.stream_) {
        // The ring repeats for ever; the decoder decides whether the file starts over.
        {
            std::lock_guard<std::mutex> hold(voice.stream_->lock);
            voice.stream_->decoder->SetLoopCount(loop ? -1 : 0);
        }
        CriticalSectionLock hold(mixer_.Lock());
        voice.channel_.SetLoopCount(-1);
    } else {
        CriticalSectionLock hold(mixer_.Lock());
        voice.channel_.SetLoopCount(loop ? -1 : 1);
    }
    if (voice.channel_.InMixer()) return;
    if (voice.state3D_) Update3D(voice, 0.0f);
    mixer_.Add(&voice.channel_);
    // Noted after the mixer lock is left: the device lock comes first.
    CriticalSectionLock hold(deviceLock_);
    SoundStart start;
    start.frame = voice.channel_.StartFrame();
    for (const CacheEntry& e : cache_)
        if (e.data.get() == voice.channel_.Data()) start.name = e.name;
    if (starts_.size() >= kStartsKept) starts_.erase(starts_.begin());
    starts_.push_back(std::move(start));
}

void MixerAudioDevice::Update3D(MixerVoice& voice, float frameTime) {
    Sound3DState* s = voice.state3D_.get();
    if (!s) return;
    Vector3 listenerPosition;
    RotationRows rows;
    {
        std::lock_guard<std::mutex> hold(listenerLock_);
        listenerPosition = position_;
        rows = orientation_;
    }
    MixChannel& channel = voice.channel_;
    const Vector3 d = s->position - listenerPosition;
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    float pitch = voice.pitch_;
    if (d2 > s->maxDistanceSquared) {
        // Out of hearing: silent, but the sound keeps its place in time.
        channel.SetVolumePan(0.0f, 0.0f);
        channel.SetPitch(pitch);
        s->previousWarpedDistance = std::sqrt(d2);
        return;
    }
    const float dist = std::sqrt(d2);
    const Vector3 local = Vector3::TransformNormal(d, rows);
    // At the listener's own position the sound is centred.
    const float pan = dist > 0.0f ? local.x / dist : 0.0f;
    const float range = s->maxDistance - s->minDistance;
    const float t = range > 0.0f ? (dist - s->minDistance) / range : (dist <= s->minDistance ? 0.0f : 1.0f);
    channel.SetVolumePan(LerpFloat(1.0f, 0.0f, t) * voice.effectiveVolume_, pan);

    const float warped = std::pow(dist, 1.35f);
    if (frameTime != 0.0f && s->doppler) {
        const float approach = (warped - s->previousWarpedDistance) * (-1.0f / frameTime);
        float shift = 33000.0f / (33000.0f - approach) - 1.0f;
        shift *= shift > 0.0f ? 0.25f : 0.5f;
        const float target = ClampFinite(shift, -0.2f, 0.25f);
        const float smoothed = LerpFloat(s->previousShift, target, 5.0f * frameTime);
        pitch += smoothed;
        s->previousWarpedDistance = warped;
        s->previousShift = smoothed;
    } else {
        s->previousWarpedDistance = warped;
        s->previousShift = 0.0f;
    }
    channel.SetPitch(pitch);
}

void MixerAudioDevice::Update(float frameTime) {
    SoundHandle* finished = nullptr;
    {
        CriticalSectionLock hold(deviceLock_);
        {
            CriticalSectionLock mixing(mixer_.Lock());
            for (MixerVoice* v : created_)
                if (v->state3D_ && v->channel_.InMixer()) Update3D(*v, frameTime);
        }
        // One ended one-shot is retired per update.
        for (size_t i = 0; i < oneShots_.size(); ++i) {
            if (oneShots_[i].voice->IsPlaying()) continue;
            OneShot done = oneShots_[i];
            oneShots_.erase(oneShots_.begin() + static_cast<std::ptrdiff_t>(i));
            if (done.handle) {
                done.handle->sound = nullptr;
                finished = done.handle;
            }
            delete done.voice;
            PurgeCache();
            break;
        }
    }
    // Told outside the lock, so that the handle may play or destroy sounds in turn.
    if (finished) finished->OnSoundFinished();
}

// ---- device: one-shots and loaders ---------------------------------------------------------------

void MixerAudioDevice::StartPlay(SoundRequest& request, float volume, SoundHandle* handle, bool is3D,
                                 const Vector3& position, float minDistance, float maxDistance) {
    std::unique_ptr<Decoder> decoder(request.TakeDecoder());
    if (!decoder || !(volume > 0.0f)) return;
    CriticalSectionLock hold(deviceLock_);
    LoaderSlot* slot = nullptr;
    for (LoaderSlot& s : loaders_)
        if (s.idle && !s.quit) {
            slot = &s;
            break;
        }
    if (!slot) return;  // every loader is busy: the sound is dropped
    auto* voice = new MixerVoice(*this, nullptr);
    voice->effectiveVolume_ = volume;
    if (is3D) {
        voice->Make3D();
        voice->SetPosition3D(position);
        voice->SetDistances(minDistance, maxDistance);
    }
    slot->voice = voice;
    slot->decoder = std::move(decoder);
    slot->handle = handle;
    if (handle) handle->sound = voice;
    slot->idle = false;
    if (options_.threads) slot->event.Set();
}

void MixerAudioDevice::PlaySound(SoundRequest& request, float volume, SoundHandle* handle) {
    StartPlay(request, volume, handle, false, Vector3{0, 0, 0}, 0.0f, 0.0f);
}

void MixerAudioDevice::PlaySound3D(SoundRequest& request, const Vector3& position, float minDistance,
                                   float maxDistance, float volume, SoundHandle* handle) {
    StartPlay(request, volume, handle, true, position, minDistance, maxDistance);
}

void MixerAudioDevice::ForgetHandle(SoundHandle* handle) {
    if (!handle) return;
    CriticalSectionLock hold(deviceLock_);
    for (OneShot& o : oneShots_)
        if (o.handle == handle) o.handle = nullptr;
    for (LoaderSlot& slot : loaders_)
        if (slot.handle == handle) slot.handle = nullptr;
}

void MixerAudioDevice::RunLoad(LoaderSlot& slot) {
    std::unique_ptr<Decoder> decoder;
    MixerVoice* voice;
    bool nothingToLoad;
    {
        CriticalSectionLock hold(deviceLock_);
        decoder = std::move(slot.decoder);
        voice = slot.voice;
        nothingToLoad = !decoder || !voice;
        if (nothingToLoad) {
            slot.voice = nullptr;
            slot.handle = nullptr;
            slot.idle = true;
        }
    }
    // Never under the device lock: a waiter holds the progress lock while it asks for the device's.
    if (nothingToLoad) {
        NotifyProgress();
        return;
    }
    const WString name = decoder->name;
    WithCachedData(name, *decoder, [&](SoundData* data) {
        // Under the device lock. The voice may have been destroyed while the file was decoded.
        if (voice && slot.voice == voice) {
            MixChannel& channel = voice->channel_;
            channel.Attach(data);
            channel.SetVolumePan(voice->effectiveVolume_, channel.Pan());
            PlayVoice(*voice, false);
            oneShots_.push_back({voice, slot.handle});
        }
        slot.voice = nullptr;
        slot.handle = nullptr;
        slot.idle = true;
    });
    NotifyProgress();
}

int32_t MixerAudioDevice::LoaderThread(LoaderSlot& slot) {
    for (;;) {
        slot.event.Wait();
        {
            CriticalSectionLock hold(deviceLock_);
            if (slot.quit) return 0;
        }
        RunLoad(slot);
    }
}

int32_t MixerAudioDevice::PumpLoaders() {
    if (options_.threads) return 0;
    int32_t ran = 0;
    for (LoaderSlot& slot : loaders_) {
        bool pending;
        {
            CriticalSectionLock hold(deviceLock_);
            pending = !slot.idle;
        }
        if (pending) {
            RunLoad(slot);
            ++ran;
        }
    }
    return ran;
}

void MixerAudioDevice::NotifyProgress() {
    { std::lock_guard<std::mutex> hold(progressLock_); }
    progress_.notify_all();
}

bool MixerAudioDevice::WaitForLoaders(double seconds) {
    std::unique_lock<std::mutex> hold(progressLock_);
    return progress_.wait_for(hold, std::chrono::duration<double>(seconds), [this] { return BusyLoaderCount() == 0; });
}

bool MixerAudioDevice::WaitUntilStopped(Sound* sound, double seconds) {
    if (!sound) return true;
    std::unique_lock<std::mutex> hold(progressLock_);
    return progress_.wait_for(hold, std::chrono::duration<double>(seconds), [sound] { return !sound->IsPlaying(); });
}

bool MixerAudioDevice::WaitForStream(Sound* sound, int64_t frames, double seconds) {
    SoundStream* stream = nullptr;
    {
        CriticalSectionLock hold(deviceLock_);
        for (MixerVoice* v : created_)
            if (static_cast<Sound*>(v) == sound) stream = v->stream_.get();
    }
    if (!stream) return false;
    std::unique_lock<std::mutex> hold(progressLock_);
    return progress_.wait_for(hold, std::chrono::duration<double>(seconds),
                              [stream, frames] { return stream->written.load() >= frames; });
}

// ---- device: streams -----------------------------------------------------------------------------

void MixerAudioDevice::StartStream(MixerVoice* voice, std::unique_ptr<Decoder> decoder) {
    auto stream = std::make_unique<SoundStream>();
    stream->voice = voice;
    stream->decoder = std::move(decoder);
    SoundData* data = voice->channel_.Data();
    // The ring starts a quarter of the way in, so the sound begins with a quarter second of
    // silence while the first part is read.
    stream->writePosition = data ? data->frameCount / 4 : 0;
    SoundStream* s = stream.get();
    voice->stream_ = std::move(stream);
    if (options_.threads)
        s->thread.Start([this, s](Thread&, void*) { return StreamThread(*s); }, nullptr, 0.5f);
}

void MixerAudioDevice::StopStream(SoundStream& stream) {
    stream.running = false;
    stream.wake.Set();
    stream.thread.Join();
}

int32_t MixerAudioDevice::StreamThread(SoundStream& stream) {
    while (stream.running) {
        RefillStream(stream);
        stream.wake.WaitFor(stream.voice->IsPlaying() ? 0.001 : 0.1);
    }
    return 0;
}

bool MixerAudioDevice::RefillStream(SoundStream& stream) {
    SoundData* data = stream.voice->channel_.Data();
    if (!data || data->frameCount <= 0) return false;
    const int32_t frames = data->frameCount;
    const int32_t bytesPerFrame = data->BytesPerFrame();
    const int32_t samplesPerFrame = data->stereo ? 2 : 1;
    std::lock_guard<std::mutex> hold(stream.lock);
    bool any = false;
    for (int pass = 0; pass < 4; ++pass) {
        // The mixer leaves the position at the ring's length (or a little past it) when a block
        // ends exactly there; the next block wraps it. That is the ring's start, not its end: taken
        // for the end, the whole ring would look free and the part still to be played would be
        // overwritten with the second after it.
        int32_t play = std::max(stream.voice->channel_.Position(), 0);
        if (play >= frames) play %= frames;
        const int32_t write = stream.writePosition;
        int32_t n;
        if (play < write) {
            n = frames - write;
        } else {
            n = play - write;
            if (n <= kStreamMinRefillFrames) break;
        }
        if (n <= 0) break;
        stream.scratch.resize(static_cast<size_t>(n) * bytesPerFrame);
        // What the decoder cannot fill (its end, when it does not loop) comes back as silence,
        // and the ring moves on over it like over data.
        stream.decoder->Read(stream.scratch.data(), n * bytesPerFrame);
        {
            CriticalSectionLock mixing(mixer_.Lock());
            std::memcpy(data->samples.data() + static_cast<size_t>(write) * samplesPerFrame,
                        stream.scratch.data(), stream.scratch.size());
        }
        stream.writePosition = (write + n) % frames;
        stream.written += n;
        any = true;
    }
    if (any) NotifyProgress();
    return any;
}

void MixerAudioDevice::SetStreamTime(MixerVoice& voice, float seconds) {
    SoundStream& stream = *voice.stream_;
    std::lock_guard<std::mutex> hold(stream.lock);
    stream.decoder->Seek(seconds);
    if (voice.channel_.InMixer()) return;
    // Not playing: the ring starts again from its quiet quarter.
    SoundData* data = voice.channel_.Data();
    if (!data) return;
    CriticalSectionLock mixing(mixer_.Lock());
    voice.channel_.SetPosition(0);
    std::fill(data->samples.begin(), data->samples.end(), int16_t{0});
    stream.writePosition = data->frameCount / 4;
}

void MixerAudioDevice::PumpStreams() {
    if (options_.threads) return;
    std::vector<SoundStream*> streams;
    {
        CriticalSectionLock hold(deviceLock_);
        for (MixerVoice* v : created_)
            if (v->stream_) streams.push_back(v->stream_.get());
    }
    for (SoundStream* s : streams)
        RefillStream(*s);
}

// ---- state ---------------------------------------------------------------------------------------

std::vector<MixerAudioDevice::SoundStart> MixerAudioDevice::RecentStarts() {
    CriticalSectionLock hold(deviceLock_);
    return starts_;
}

int64_t MixerAudioDevice::OutputTakenFrames() {
    if (!output_) return 0;
    // Written first: a block written meanwhile is then counted as queued only, so the answer lies
    // between what was taken at the two reads, never above.
    const int64_t written = writtenFrames_.load();
    return written - output_->QueuedFrames();
}

size_t MixerAudioDevice::CachedDataCount() {
    CriticalSectionLock hold(deviceLock_);
    return cache_.size();
}

size_t MixerAudioDevice::OneShotCount() {
    CriticalSectionLock hold(deviceLock_);
    return oneShots_.size();
}

size_t MixerAudioDevice::CreatedSoundCount() {
    CriticalSectionLock hold(deviceLock_);
    return created_.size();
}

int32_t MixerAudioDevice::BusyLoaderCount() {
    CriticalSectionLock hold(deviceLock_);
    int32_t busy = 0;
    for (const LoaderSlot& slot : loaders_)
        if (!slot.idle) ++busy;
    return busy;
}

// ---- factory -------------------------------------------------------------------------------------

AudioDevice* CreateAudioDevice() {
    std::string error;
    std::unique_ptr<platform::AudioOutput> output = platform::OpenAudioOutput(&error);
    if (!output) {
        LogMessage("DS8Audio: Failed initing the sound output (%s); running without sound", error);
        return nullptr;
    }
    LogDebug("DS8Audio: sound output opened (%s)", output->DriverName());
    return new MixerAudioDevice(std::move(output));
}

}  // namespace zr
