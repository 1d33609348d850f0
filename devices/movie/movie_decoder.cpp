/*
 * Opens a movie stream, picks its best picture stream and hands the pictures out one by one, each
 * with a corrected time. Opening fills the decoder state or, on any failure, logs the reason and
 * drops that state, so a null state is the mark of an unusable movie that the other methods test
 * first. NextFrame and PeekNextFrameTime both draw on DecodeNext, which feeds packets to the codec
 * until a picture comes out; a peeked picture waits in a second frame until NextFrame takes it
 * over. GetPixels converts the current frame on request and remembers the outcome until the next
 * NextFrame.
 */
#include "devices/movie/movie_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "devices/audio/media_input.h"

namespace zr {

namespace {

// Decoding errors tolerated while looking for one picture before the pictures are given up.
constexpr int kMaxErrorsInARow = 100;
// Frame rates outside this range are taken for damage and replaced by 25 pictures a second.
constexpr double kMinFrameDuration = 1.0 / 240.0;
constexpr double kMaxFrameDuration = 1.0;
// A picture this much later than the one before is taken for a damaged time: it follows the one
// before at the frame rate instead, so that the movie is not held up.
constexpr double kMaxPictureStep = 10.0;

}  // namespace

// Everything FFmpeg allocates for one open movie. The container context is only borrowed from the
// input, so the destructor does not free it. Members are destroyed after the destructor body has
// run, which keeps the input open until the codec and frames are gone.
struct MovieDecoder::State {
    MediaInput input;  // closed last
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* next = nullptr;  // the picture after the current one, once looked at
    AVPacket* packet = nullptr;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    int64_t origin = 0;  // the stream's start time, in its time base
    bool draining = false;
    bool ended = false;
    bool haveFrame = false;
    bool converted = false;
    bool convertedOk = false;
    bool peeked = false;    // the next picture was looked at
    bool nextExists = false;
    double nextTime = 0.0;
    std::vector<uint32_t> pixels;

    // Also runs on a half-opened state: each of these calls accepts a null pointer, so Open can
    // return at any step without cleaning up itself.
    ~State() {
        av_packet_free(&packet);
        av_frame_free(&next);
        av_frame_free(&frame);
        sws_freeContext(scaler);
        avcodec_free_context(&codec);
    }
};

MovieDecoder::MovieDecoder(WStringView fileName) : MovieDecoder(fileName, Files().OpenUnique(fileName)) {}

MovieDecoder::MovieDecoder(WStringView fileName, std::unique_ptr<Stream> stream)
    : name_(fileName), stream_(std::move(stream)) {
    WString reason;
    if (!Open(&reason)) {
        LogMessage("zrMovie: ^1%s^7 cannot be played: %s", name_, reason);
        // The reason is logged first; Close then drops whatever Open had built, which is what
        // makes the decoder report itself as not valid.
        Close();
    }
}

MovieDecoder::~MovieDecoder() = default;

void MovieDecoder::Close() {
    state_.reset();
    width_ = height_ = 0;
    hasSound_ = false;
}

// Works from cheap checks to costly ones and returns at the first failure with the reason filled
// in. The sizes are set only near the end, when nothing can fail any more.
bool MovieDecoder::Open(WString* reason) {
    if (!stream_ || !stream_->IsOpen()) {
        *reason = u"no such file";
        return false;
    }
    if (stream_->GetSize() == 0) {
        *reason = u"the file is empty";
        return false;
    }
    // The state is stored before the file is known to be good, so a failure below leaves it half
    // filled until the constructor calls Close.
    state_ = std::make_unique<State>();
    State& st = *state_;
    if (!st.input.Open(*stream_, name_)) {
        *reason = u"not a movie file that can be read";
        return false;
    }
    st.format = st.input.Format();

    const AVCodec* codec = nullptr;
    st.streamIndex = av_find_best_stream(st.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    // This code is negative as well, so it has to be tested before the general check below, or a
    // movie with an unsupported codec would be reported as having no pictures.
    if (st.streamIndex == AVERROR_DECODER_NOT_FOUND) {
        *reason = u"its pictures are in a format that cannot be decoded";
        return false;
    }
    if (st.streamIndex < 0 || !codec) {
        *reason = u"it has no pictures";
        return false;
    }
    AVStream* stream = st.format->streams[st.streamIndex];
    const int w = stream->codecpar->width, h = stream->codecpar->height;
    if (w <= 0 || h <= 0 || w > kMaxSize || h > kMaxSize) {
        *reason = FormatString("its pictures are %d x %d pixels (1 to %d on each side can be shown)", w, h,
                               kMaxSize);
        return false;
    }
    // Only the pictures are read here; the sound has a decoder of its own.
    for (unsigned i = 0; i < st.format->nb_streams; ++i)
        if (static_cast<int>(i) != st.streamIndex) st.format->streams[i]->discard = AVDISCARD_ALL;
    // No decoder is asked for here, so sound in a format that cannot be decoded still counts as
    // sound.
    hasSound_ = av_find_best_stream(st.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;

    st.timeBase = stream->time_base;
    // A time base with a zero or negative part would give useless times; microseconds stand in for
    // it.
    if (st.timeBase.num <= 0 || st.timeBase.den <= 0) st.timeBase = AVRational{1, AV_TIME_BASE};
    // Some files start their timestamps above zero. Subtracting this origin makes the first
    // picture's time count from the start of the stream.
    st.origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;

    st.codec = avcodec_alloc_context3(codec);
    if (!st.codec || avcodec_parameters_to_context(st.codec, stream->codecpar) < 0 ||
        avcodec_open2(st.codec, codec, nullptr) < 0) {
        *reason = u"its picture decoder cannot be started";
        return false;
    }
    st.frame = av_frame_alloc();
    st.next = av_frame_alloc();
    st.packet = av_packet_alloc();
    if (!st.frame || !st.next || !st.packet) {
        *reason = u"out of memory";
        return false;
    }

    width_ = w;
    height_ = h;
    // The rate is pictures per second, so it is inverted: 30000/1001 gives about 0.0334 seconds. A
    // rate of 1000/1 gives 0.001, which is below the minimum, and the default of 0.04 stays.
    const AVRational rate = av_guess_frame_rate(st.format, stream, nullptr);
    if (rate.num > 0 && rate.den > 0) {
        const double d = av_q2d(av_inv_q(rate));
        if (d >= kMinFrameDuration && d <= kMaxFrameDuration) frameDuration_ = d;
    }
    // The picture stream's own length is preferred, counted in its time base; the container's
    // length, counted in microseconds, is the fallback.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        duration_ = static_cast<double>(stream->duration) * av_q2d(st.timeBase);
    else if (st.format->duration != AV_NOPTS_VALUE && st.format->duration > 0)
        duration_ = static_cast<double>(st.format->duration) / AV_TIME_BASE;
    return true;
}

// Takes the peeked picture if there is one, otherwise decodes a new one. At the end the time and
// the count keep the values of the last picture, while GetPixels returns null.
bool MovieDecoder::NextFrame() {
    if (!state_) return false;
    State& st = *state_;
    st.haveFrame = false;
    st.converted = false;
    double t = 0.0;
    if (st.peeked) {
        st.peeked = false;
        if (!st.nextExists) return false;
        // Moving a reference does not release what the target held, so the old picture must be let
        // go first or its buffers would leak.
        av_frame_unref(st.frame);
        av_frame_move_ref(st.frame, st.next);
        t = st.nextTime;
    } else if (st.ended || !DecodeNext(st.frame, &t)) {
        return false;
    }
    frameTime_ = t;
    ++frameCount_;
    st.haveFrame = true;
    return true;
}

// The result is kept until NextFrame, so repeated calls decode nothing more. The current frame,
// its time and its converted pixels stay untouched because the picture goes into the second frame.
bool MovieDecoder::PeekNextFrameTime(double* time) {
    if (!state_) return false;
    State& st = *state_;
    if (!st.peeked) {
        st.peeked = true;
        st.nextExists = !st.ended && DecodeNext(st.next, &st.nextTime);
    }
    if (st.nextExists && time) *time = st.nextTime;
    return st.nextExists;
}

// Asks the codec for a picture first and reads another packet only when none comes. The error
// count starts afresh on each call, so damage spread thinly over a movie does not add up.
bool MovieDecoder::DecodeNext(AVFrame* into, double* time) {
    State& st = *state_;
    int errors = 0;
    for (;;) {
        int r = avcodec_receive_frame(st.codec, into);
        if (r == 0) {
            // Times follow the current picture: only forward, and not by leaps.
            const int64_t ts = into->best_effort_timestamp;
            // Without a timestamp the picture follows the current one at the frame rate. With one,
            // 180000 in a time base of 1/90000 and an origin of 90000 gives 1.0 second.
            double t = frameCount_ == 0 ? 0.0 : frameTime_ + frameDuration_;
            if (ts != AV_NOPTS_VALUE) t = static_cast<double>(ts - st.origin) * av_q2d(st.timeBase);
            const double previous = frameCount_ == 0 ? 0.0 : frameTime_;
            // Written as a negation so that a time that is not a number is replaced too.
            if (!(t >= previous)) t = previous;
            // With the current picture at 5.0 seconds and 25 pictures a second, a time of 20.0
            // exceeds 15.0 and becomes 5.04.
            if (t > previous + kMaxPictureStep) t = frameCount_ == 0 ? 0.0 : previous + frameDuration_;
            *time = t;
            return true;
        }
        if (r == AVERROR_EOF) break;
        // EAGAIN only means that the codec wants more input, so it is not counted as an error.
        if (r != AVERROR(EAGAIN) && ++errors > kMaxErrorsInARow) break;
        if (st.draining) break;
        r = av_read_frame(st.format, st.packet);
        if (r < 0) {
            // The end of the file (or of what can be read of it): take what the decoder holds.
            st.draining = true;
            // A null packet puts the codec into draining mode, where it gives out the pictures it
            // held back for reordering and then reports the end.
            avcodec_send_packet(st.codec, nullptr);
            continue;
        }
        if (st.packet->stream_index == st.streamIndex) {
            const int s = avcodec_send_packet(st.codec, st.packet);
            if (s < 0 && s != AVERROR(EAGAIN) && ++errors > kMaxErrorsInARow) {
                av_packet_unref(st.packet);
                break;
            }
        }
        // Packets of other streams are released here too; the same packet object is refilled by
        // the next read.
        av_packet_unref(st.packet);
    }
    if (errors > kMaxErrorsInARow)
        LogMessage("zrMovie: ^1%s^7 is damaged after picture %d; its pictures end there", name_, frameCount_);
    st.ended = true;
    return false;
}

// Converts at most once per picture. The returned memory belongs to the decoder and is overwritten
// when a later picture is converted.
const uint32_t* MovieDecoder::GetPixels() {
    if (!state_ || !state_->haveFrame) return nullptr;
    State& st = *state_;
    if (st.converted) return st.convertedOk ? st.pixels.data() : nullptr;
    // Marked before the attempt, so a failed conversion is not tried again for the same picture.
    st.converted = true;
    st.convertedOk = false;
    const AVFrame& f = *st.frame;
    if (f.width <= 0 || f.height <= 0 || f.format < 0) return nullptr;
    // Reuses the scaler while the source size and format stay the same and builds a new one when
    // they change midway; the target size is fixed at opening.
    st.scaler =
        sws_getCachedContext(st.scaler, f.width, f.height, static_cast<AVPixelFormat>(f.format), width_,
                             height_, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!st.scaler) return nullptr;
    st.pixels.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(st.pixels.data()), nullptr, nullptr, nullptr};
    const int strides[4] = {width_ * 4, 0, 0, 0};
    // The scaler returns the number of rows it wrote; fewer than the full height counts as a
    // failure.
    if (sws_scale(st.scaler, f.data, f.linesize, 0, f.height, planes, strides) != height_) return nullptr;
    // The screen shows no transparency, whatever the movie's pictures carry.
    for (uint32_t& p : st.pixels)
        p |= 0xFF000000u;
    st.convertedOk = true;
    return st.pixels.data();
}

}  // namespace zr
