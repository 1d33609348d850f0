/*
 * Plays a compressed audio file as 16-bit stereo PCM. Open sets up demuxer, codec and resampler;
 * Read copies out of the pending buffer and calls DecodeMore when that runs dry; SeekTo clears
 * what is buffered and marks the frame where sound resumes. Positions are output frames counted
 * from the stream's start, at the rate found on opening. If opening fails there is no state, and
 * the other methods answer with silence or zero.
 */
#include "devices/audio/media_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/media_input.h"

namespace zr {

namespace {

constexpr int kOutBytesPerFrame = 4;  // 16-bit stereo

}  // namespace

struct MediaDecoder::State {
    MediaInput input;  // closed last
    // Borrowed from input, which closes it.
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    int64_t origin = 0;  // the stream's start time, in its time base
    int rate = 0;  // of the output: the stream's first rate
    // What the resampler takes: frames of another format, channel count or rate (a damaged or
    // joined file) set it up again.
    int inFormat = -1;
    int inChannels = 0;
    int inRate = 0;

    std::vector<uint8_t> converted;
    std::vector<uint8_t> pending;  // decoded PCM not delivered yet
    size_t pendingPos = 0;
    bool draining = false;
    int64_t nextFrame = 0;      // the frame number after the last decoded frame
    int64_t skipTo = 0;         // frames before this one are dropped (after a seek)
    int64_t positionBytes = 0;  // bytes delivered since the start of the file

    // The resampler from frames of this layout, format and rate to the output (16-bit stereo at
    // the stream's first rate).
    bool SetUpResampler(const AVChannelLayout& layout, int sampleFormat, int inputRate) {
        // Clearing inFormat first means that after a failure the next frame does not match and
        // setup is tried again.
        swr_free(&swr);
        inFormat = -1;
        if (layout.nb_channels <= 0 || inputRate <= 0 || inputRate > 384000) return false;
        AVChannelLayout inLayout{};
        if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, layout.nb_channels);
        else if (av_channel_layout_copy(&inLayout, &layout) < 0)
            return false;
        AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
        int swrResult = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, rate, &inLayout,
                                            static_cast<AVSampleFormat>(sampleFormat), inputRate, 0,
                                            nullptr);
        const int channels = inLayout.nb_channels;
        av_channel_layout_uninit(&inLayout);
        if (swrResult < 0 || !swr) return false;
        if (channels == 1) {
            // A mono file plays at full level on both sides, as a mono WAV or Ogg file does.
            const double both[2] = {1.0, 1.0};
            // Has to come before swr_init. The stride of 1 gives each output side a row with one
            // input channel.
            if (swr_set_matrix(swr, both, 1) < 0) return false;
        }
        if (swr_init(swr) < 0) return false;
        inFormat = sampleFormat;
        inChannels = layout.nb_channels;
        inRate = inputRate;
        return true;
    }

    // The body runs before the members are destroyed, so the codec is freed while input still
    // holds the container. Pointers left null by a failed Open are accepted.
    ~State() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        swr_free(&swr);
        avcodec_free_context(&codec);
    }
};

MediaDecoder::MediaDecoder(const SoundRequest& request)
    : MediaDecoder(request.fileName, Files().Open(request.fileName)) {}

MediaDecoder::MediaDecoder(WStringView fileName, Stream* stream) : stream_(stream) {
    name = WString(fileName);
    loopCount = 1;
    totalBytes = 0;
    channels = 2;
    blockSize = kOutBytesPerFrame;
    bitsPerSample = 16;
    // A null stream is replaced, so Open can question stream_ without a null test.
    if (!stream_) stream_ = std::make_unique<NullStream>(fileName);
    if (!Open()) {
        LogMessage("MEDIALOADER: %s is not a playable audio file", name);
        state_.reset();
        totalBytes = 0;
    }
}

// state_ is declared after stream_ and so is destroyed first: the container closes while the
// stream it reads still exists.
MediaDecoder::~MediaDecoder() = default;

bool MediaDecoder::Open() {
    if (!stream_->IsOpen() || stream_->GetSize() == 0) return false;
    state_ = std::make_unique<State>();
    State& st = *state_;

    if (!st.input.Open(*stream_, name)) return false;
    st.format = st.input.Format();

    const AVCodec* codec = nullptr;
    st.streamIndex = av_find_best_stream(st.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (st.streamIndex < 0 || !codec) return false;
    AVStream* stream = st.format->streams[st.streamIndex];
    st.timeBase = stream->time_base;
    // Conversions need a positive time base; without one, microseconds are assumed.
    if (st.timeBase.num <= 0 || st.timeBase.den <= 0) st.timeBase = AVRational{1, AV_TIME_BASE};
    st.origin = stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0 ? stream->start_time : 0;

    st.codec = avcodec_alloc_context3(codec);
    if (!st.codec || avcodec_parameters_to_context(st.codec, stream->codecpar) < 0) return false;
    if (avcodec_open2(st.codec, codec, nullptr) < 0) return false;
    // Fixed here for the decoder's life: later frames at another rate are resampled to it, so
    // samplesPerSecond stays true.
    st.rate = st.codec->sample_rate;
    if (st.rate <= 0 || st.rate > 384000 || st.codec->ch_layout.nb_channels <= 0) return false;

    if (!st.SetUpResampler(st.codec->ch_layout, st.codec->sample_fmt, st.rate)) return false;

    st.frame = av_frame_alloc();
    st.packet = av_packet_alloc();
    if (!st.frame || !st.packet) return false;

    formatTag = 1;
    channels = 2;
    samplesPerSecond = static_cast<uint32_t>(st.rate);
    blockSize = kOutBytesPerFrame;
    bytesPerSecond = samplesPerSecond * blockSize;
    bitsPerSample = 16;
    double seconds = 0.0;
    // The stream's own duration, in its time base, is preferred over the container's, in
    // microseconds. With neither, the length stays 0 and Read still plays to the end.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds = static_cast<double>(stream->duration) * av_q2d(st.timeBase);
    else if (st.format->duration != AV_NOPTS_VALUE && st.format->duration > 0)
        seconds = static_cast<double>(st.format->duration) / AV_TIME_BASE;
    double frames = seconds * st.rate;
    double maxFrames = static_cast<double>(INT32_MAX / kOutBytesPerFrame);
    if (frames > maxFrames) frames = maxFrames;
    // The cap of 536870911 frames gives 2147483644 bytes, which still fits an int32_t. length_ is
    // not capped.
    totalBytes = static_cast<uint32_t>(frames) * kOutBytesPerFrame;
    length_ = static_cast<float>(seconds);
    return true;
}

// Asks the codec for a frame first and feeds it a packet when none came out. More than 100 errors
// in one call also count as the end.
bool MediaDecoder::DecodeMore() {
    State& st = *state_;
    int errors = 0;
    for (;;) {
        int r = avcodec_receive_frame(st.codec, st.frame);
        if (r == 0) {
            const int n = st.frame->nb_samples;
            int64_t start = st.nextFrame;
            // Timestamps count from origin in the stream's time base: at 1/1000 and 44100 Hz, 500
            // becomes frame 22050. Without one, the frame is taken to follow the last.
            if (st.frame->best_effort_timestamp != AV_NOPTS_VALUE)
                start = av_rescale_q(st.frame->best_effort_timestamp - st.origin, st.timeBase,
                                     AVRational{1, st.rate});
            // A frame unlike the ones before (the resampler would read planes it does not have):
            // the resampler is set up for it, and a frame it cannot take is skipped.
            if ((st.frame->format != st.inFormat || st.frame->ch_layout.nb_channels != st.inChannels ||
                 st.frame->sample_rate != st.inRate) &&
                !st.SetUpResampler(st.frame->ch_layout, st.frame->format, st.frame->sample_rate)) {
                av_frame_unref(st.frame);
                if (++errors > 100) return false;
                continue;
            }
            // An upper bound that includes samples the resampler still holds from earlier frames.
            int capacity = swr_get_out_samples(st.swr, n);
            if (capacity <= 0) capacity = n;
            st.converted.resize(static_cast<size_t>(capacity) * kOutBytesPerFrame);
            uint8_t* out = st.converted.data();
            int got =
                swr_convert(st.swr, &out, capacity, const_cast<const uint8_t**>(st.frame->extended_data), n);
            av_frame_unref(st.frame);
            // Zero is no error: the resampler may keep the input back until more arrives.
            if (got <= 0) {
                if (got < 0 && ++errors > 100) return false;
                continue;
            }
            st.nextFrame = start + got;
            // After a seek the decoder starts at the packet before the target: drop the frames
            // before it.
            int64_t drop = std::clamp<int64_t>(st.skipTo - start, 0, got);
            // With skipTo 10000, start 9500 and 1024 frames, 500 are dropped and 524 delivered; a
            // frame that ends at or before the target is dropped whole.
            if (drop >= got) continue;
            st.pending.assign(st.converted.begin() + drop * kOutBytesPerFrame,
                              st.converted.begin() + static_cast<int64_t>(got) * kOutBytesPerFrame);
            st.pendingPos = 0;
            return true;
        }
        if (r == AVERROR_EOF) return false;
        if (r != AVERROR(EAGAIN)) {
            // A damaged frame: go on with the next packet, within reason.
            if (++errors > 100) return false;
        }
        if (st.draining) return false;
        r = av_read_frame(st.format, st.packet);
        if (r < 0) {
            // The null packet makes the codec hand out frames it was still holding; the loop goes
            // on to collect them until the codec reports the end.
            st.draining = true;
            avcodec_send_packet(st.codec, nullptr);
            continue;
        }
        // Packets of other streams, such as a cover picture, are read and thrown away.
        if (st.packet->stream_index == st.streamIndex) {
            int s = avcodec_send_packet(st.codec, st.packet);
            if (s < 0 && s != AVERROR(EAGAIN) && ++errors > 100) {
                av_packet_unref(st.packet);
                return false;
            }
        }
        av_packet_unref(st.packet);
    }
}

void MediaDecoder::SeekTo(int64_t frame) {
    State& st = *state_;
    if (frame < 0) frame = 0;
    int64_t ts = st.origin + av_rescale_q(frame, AVRational{1, st.rate}, st.timeBase);
    // Seeking backward aims at or before the target, and skipTo trims the excess in DecodeMore. If
    // the start cannot be reached by time, byte 0 is tried.
    if (av_seek_frame(st.format, st.streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0 && frame == 0)
        av_seek_frame(st.format, st.streamIndex, 0, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_BACKWARD);
    // Also takes the codec out of the drained state; without this it would accept no packets after
    // the end of the file.
    avcodec_flush_buffers(st.codec);
    st.pending.clear();
    st.pendingPos = 0;
    st.draining = false;
    st.skipTo = frame;
    st.nextFrame = frame;
    st.positionBytes = frame * kOutBytesPerFrame;
}

int32_t MediaDecoder::Read(uint8_t* buffer, int32_t count) {
    if (!buffer || count <= 0) return 0;
    int32_t filled = 0;
    if (state_) {
        State& st = *state_;
        // Bytes since the last start-over in this call; together with restarted it keeps a file
        // that yields nothing from looping here forever.
        int32_t passBytes = 0;
        bool restarted = false;
        while (filled < count) {
            if (st.pendingPos < st.pending.size()) {
                size_t n = std::min(st.pending.size() - st.pendingPos, static_cast<size_t>(count - filled));
                std::memcpy(buffer + filled, st.pending.data() + st.pendingPos, n);
                st.pendingPos += n;
                st.positionBytes += static_cast<int64_t>(n);
                filled += static_cast<int32_t>(n);
                passBytes += static_cast<int32_t>(n);
                continue;
            }
            if (DecodeMore()) continue;
            // The end of the file: start over while the loop count allows, unless the pass after
            // a start-over delivered nothing.
            if (loopCount == 0 || (restarted && passBytes == 0)) break;
            // -1 is left as it is. A count of 2 allows two start-overs and is then 0, which ends
            // the sound.
            if (loopCount != -1) --loopCount;
            SeekTo(0);
            restarted = true;
            passBytes = 0;
        }
    }
    if (filled < count) std::memset(buffer + filled, 0, static_cast<size_t>(count - filled));
    return filled;
}

void MediaDecoder::Seek(float seconds) {
    if (!state_) return;
    // A negative or NaN request becomes 0, since the comparison fails for both. The upper limit
    // applies when the length is known.
    double s = seconds > 0.0f ? seconds : 0.0;
    if (length_ > 0.0f && s > length_) s = length_;
    SeekTo(static_cast<int64_t>(s * state_->rate));
}

float MediaDecoder::Tell() {
    if (!state_ || state_->rate <= 0) return 0.0f;
    // Counts delivered bytes, not decoded ones: 88200 bytes at 22050 Hz are 22050 frames, or 1
    // second.
    return static_cast<float>(static_cast<double>(state_->positionBytes / kOutBytesPerFrame) / state_->rate);
}

float MediaDecoder::Length() {
    return state_ ? length_ : 0.0f;
}

}  // namespace zr
