/*
 * Turns a mono or stereo Vorbis stream into 16-bit PCM. The constructor opens the stream through
 * four callbacks and publishes format and length in the inherited fields; a refused stream leaves
 * open_ false, and the decoder then yields silence and zero times. Read, Seek, Tell and Length
 * share one library state, so each holds lock_ while touching it. Read pads what it cannot decode
 * and starts over at the end while loopCount allows.
 */
#include "devices/audio/ogg_decoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "devices/audio/audio_device.h"

namespace zr {

struct OggDecoder::State {
    OggVorbis_File file{};
};

namespace {

// The library reads the engine stream through these.
size_t ReadCallback(void* buffer, size_t size, size_t count, void* source) {
    Stream* s = static_cast<Stream*>(source);
    if (size == 0 || count == 0) return 0;
    size_t n = size * count;
    size_t left = static_cast<size_t>(s->Remaining());
    if (n > left) n = left;
    if (n > static_cast<size_t>(INT32_MAX)) n = INT32_MAX;
    int32_t got = s->Read(buffer, static_cast<int32_t>(n));
    // Counts whole items, not bytes; an error and the end of the data both come back as 0.
    return got > 0 ? static_cast<size_t>(got) / size : 0;
}

int SeekCallback(void* source, ogg_int64_t offset, int origin) {
    Stream* s = static_cast<Stream*>(source);
    // The engine stream seeks with 32-bit offsets, so a larger one is refused rather than cut to a
    // wrong position.
    if (offset < INT32_MIN || offset > INT32_MAX) return -1;
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) return -1;
    int32_t code = origin == SEEK_SET   ? Stream::kFromStart
                   : origin == SEEK_CUR ? Stream::kFromCurrent
                                        : Stream::kFromEnd;
    if (s->Seek(static_cast<int32_t>(offset), code) != 0) return -1;
    s->ClearFailed();
    return 0;
}

// ov_clear calls this, but stream_ owns the stream and deletes it, so closing here does nothing.
int CloseCallback(void*) {
    return 0;
}

long TellCallback(void* source) {
    return static_cast<Stream*>(source)->Tell();
}

}  // namespace

OggDecoder::OggDecoder(const SoundRequest& request)
    : OggDecoder(request.fileName, Files().Open(request.fileName)) {}

OggDecoder::OggDecoder(WStringView fileName, Stream* stream) : stream_(stream) {
    name = WString(fileName);
    totalBytes = 0;
    loopCount = 1;
    if (!stream_) stream_ = std::make_unique<NullStream>(fileName);
    state_ = std::make_unique<State>();
    const ov_callbacks callbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};
    if (!stream_->IsOpen() || ov_open_callbacks(stream_.get(), &state_->file, nullptr, 0, callbacks) != 0) {
        LogMessage("OGGLOADER: %s is not a valid OGG file", name);
        state_.reset();
        return;
    }
    open_ = true;
    vorbis_info* info = ov_info(&state_->file, -1);
    ogg_int64_t frames = ov_pcm_total(&state_->file, -1);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0 || info->rate > 384000) {
        // info points into the library's state, so it is logged before ov_clear frees it.
        LogMessage("OGGLOADER: %s has %d channels at %d Hz; only mono and stereo can be played", name,
                   info ? info->channels : 0, info ? static_cast<int32_t>(info->rate) : 0);
        ov_clear(&state_->file);
        state_.reset();
        open_ = false;
        return;
    }
    formatTag = 1;
    channels = static_cast<uint16_t>(info->channels);
    samplesPerSecond = static_cast<uint32_t>(info->rate);
    blockSize = static_cast<uint16_t>(channels * 2);
    bytesPerSecond = samplesPerSecond * blockSize;
    bitsPerSample = 16;
    // The length in whole frames (the time total times the byte rate, without rounding).
    if (frames < 0) frames = 0;
    ogg_int64_t bytes = frames * blockSize;
    // Capped at a whole number of frames: for stereo, 2147483647 / 4 * 4 gives 2147483644.
    if (bytes > INT32_MAX) bytes = INT32_MAX / blockSize * blockSize;
    totalBytes = static_cast<uint32_t>(bytes);
}

OggDecoder::~OggDecoder() {
    // Runs before the members are destroyed, while the stream behind the callbacks still exists.
    if (open_) ov_clear(&state_->file);
}

// Returns the decoded bytes only, though the rest of the buffer is zeroed. loopCount holds the
// start-overs left: 0 stops at the first end, 1 plays the data once more, -1 never runs out.
int32_t OggDecoder::Read(uint8_t* buffer, int32_t count) {
    if (!buffer || count <= 0) return 0;
    std::lock_guard<std::mutex> hold(lock_);
    int32_t filled = 0;
    if (open_) {
        int32_t passBytes = 0;  // delivered since the last start-over
        bool restarted = false;
        int32_t holes = 0;
        while (filled < count) {
            int section = 0;
            // Asks for little-endian, 2-byte, signed samples. One call may deliver far less than
            // requested, hence the loop.
            long got = ov_read(&state_->file, reinterpret_cast<char*>(buffer) + filled, count - filled, 0, 2,
                               1, &section);
            if (got > 0) {
                // A later link of a chained stream in another format cannot be mixed.
                vorbis_info* info = ov_info(&state_->file, section);
                // These bytes are not added to filled, so the padding below overwrites them with
                // silence.
                if (!info || info->channels != channels) break;
                filled += static_cast<int32_t>(got);
                passBytes += static_cast<int32_t>(got);
                continue;
            }
            // Up to 63 gaps are skipped per call; the 64th falls through and counts as damage,
            // which bounds the loop.
            if (got == OV_HOLE && ++holes < 64) continue;  // a gap in the data: go on after it
            if (got < 0) {
                if (!damaged_) LogMessage("OGGLOADER: %s is damaged", name);
                damaged_ = true;
                break;
            }
            // The end of the stream: start over while the loop count allows, unless the pass
            // after a start-over delivered nothing (it would spin for ever).
            if (loopCount == 0 || (restarted && passBytes == 0)) break;
            if (loopCount != -1) --loopCount;
            if (ov_pcm_seek(&state_->file, 0) != 0) break;
            passBytes = 0;
            restarted = true;
        }
    }
    if (filled < count) std::memset(buffer + filled, 0, static_cast<size_t>(count - filled));
    return filled;
}

void OggDecoder::Seek(float seconds) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!open_) return;
    double t = seconds > 0.0f ? seconds : 0.0;
    double total = ov_time_total(&state_->file, -1);
    // A time past the end would make the library refuse the seek, so it is clamped. A negative
    // total means the length is unknown, and t stays as given.
    if (total >= 0.0 && t > total) t = total;
    ov_time_seek(&state_->file, t);
}

float OggDecoder::Tell() {
    std::lock_guard<std::mutex> hold(lock_);
    // The position of the next sample to decode, which drops back to 0 when Read starts over.
    return open_ ? static_cast<float>(ov_time_tell(&state_->file)) : 0.0f;
}

float OggDecoder::Length() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!open_) return 0.0f;
    double t = ov_time_total(&state_->file, -1);
    return t > 0.0 ? static_cast<float>(t) : 0.0f;
}

}  // namespace zr
