/*
 * Turns a TestMovie into a real movie file with FFmpeg and supplies the geometry and colour
 * comparison that tests use to check what comes back. WriteTestMovie opens the encoders, adds
 * their streams, writes the header, and then alternates between sound and pictures before it
 * flushes the encoders and writes the trailer. Every frame goes through Encoder::Send, and one
 * Encoder object holds the FFmpeg state, so a return at any step cleans up. ExpectedColour decides
 * the layout both when pictures are painted and when they are checked, and CentresOf must stay in
 * step with it.
 */
#include "tests/devices/movie/movie_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "tests/devices/audio/audio_fixtures.h"

namespace zr::test {

namespace {

// Samples per frame for encoders without a fixed frame size, such as PCM. One second at 44100 Hz
// becomes 43 full chunks and a last one of 68 samples.
constexpr int kSoundChunk = 1024;

std::vector<int16_t> MovieTone(const TestMovie& content) {
    // An empty result is how WriteTestMovie learns that there is no sound stream to make.
    if (content.toneFrequency <= 0.0) return {};
    const double seconds = static_cast<double>(content.pictures.size()) / content.framesPerSecond;
    const int rate = content.toneRate;
    return Tone(content.toneFrequency, rate, static_cast<int>(std::lround(seconds * rate)), 1, content.toneAmplitude);
}

// The encoder of the sound codec's name, or null.
const AVCodec* SoundEncoder(const std::string& codec) {
    if (codec == "pcm") return avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    if (codec == "aac") return avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (codec == "mp3") return avcodec_find_encoder(AV_CODEC_ID_MP3);
    if (codec == "vorbis") {
        // The external library's encoder is preferred, and FFmpeg's own is taken only when that
        // one is not built in.
        const AVCodec* c = avcodec_find_encoder_by_name("libvorbis");
        return c ? c : avcodec_find_encoder(AV_CODEC_ID_VORBIS);
    }
    return nullptr;
}

// The sample format the encoder takes, 16-bit or float, packed or planar (mono either way).
AVSampleFormat SoundFormat(const AVCodec* codec) {
    const AVSampleFormat preferred[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_FLT,
                                        AV_SAMPLE_FMT_FLTP};
    if (!codec->sample_fmts) return AV_SAMPLE_FMT_S16;
    // The outer loop runs over the preferences, so their order decides and not the encoder's. An
    // encoder that lists only planar float gets the fourth choice.
    for (AVSampleFormat want : preferred)
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == want) return want;
    return AV_SAMPLE_FMT_NONE;
}

// Everything the encoder holds; freed at the end whatever happened.
struct Encoder {
    // The pointers start as null so that the destructor can run after a failure at any step;
    // FFmpeg's free functions accept null.
    AVFormatContext* out = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    // The two streams belong to out and are freed with it, which is why the destructor does not
    // mention them.
    AVStream* videoStream = nullptr;
    AVStream* soundStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;

    ~Encoder() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&sound);
        if (out) {
            // The file is open only once avio_open has succeeded, and avformat_free_context would
            // not close it.
            if (out->pb) avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }

    // Sends one frame and writes whatever packets are ready, which may be none or several. A null
    // frame tells the encoder that no more will come and brings out what it still holds.
    bool Send(AVCodecContext* c, AVStream* s, AVFrame* f) {
        if (avcodec_send_frame(c, f) < 0) return false;
        while (avcodec_receive_packet(c, packet) == 0) {
            // The muxer may choose its own time base when the header is written. Picture 3 at 1/10
            // s becomes 300 in a stream that counts milliseconds.
            av_packet_rescale_ts(packet, c->time_base, s->time_base);
            packet->stream_index = s->index;
            // This call takes over the packet's data and leaves the packet blank, so the same one
            // can be used for the next round.
            if (av_interleaved_write_frame(out, packet) < 0) return false;
        }
        return true;
    }
};

std::vector<uint8_t> PictureBgra(const MoviePicture& p, int w, int h) {
    std::vector<uint8_t> bgra(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = ExpectedColour(p, x, y, w, h);
            uint8_t* px = bgra.data() + (static_cast<size_t>(y) * w + x) * 4;
            // Blue comes first in memory: yellow, 0xFFFF00, is stored as 00 FF FF and then the
            // opaque FF.
            px[0] = c & 0xFF;
            px[1] = (c >> 8) & 0xFF;
            px[2] = (c >> 16) & 0xFF;
            px[3] = 0xFF;
        }
    return bgra;
}

}  // namespace

bool WriteTestMovie(const std::string& path, const TestMovie& content, std::string* reason) {
    const AVCodecID videoId = content.videoCodec == "mjpeg" ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_MPEG4;
    const AVCodec* videoCodec = avcodec_find_encoder(videoId);
    const AVCodec* soundCodec = SoundEncoder(content.soundCodec);
    // A sound encoder is required even for a movie without a tone; the default, PCM, is what
    // silent movies ask for.
    if (!videoCodec || !soundCodec) {
        *reason = "the library has no " + content.videoCodec + " or " + content.soundCodec + " encoder";
        return false;
    }
    std::error_code ec;
    // The error code keeps this from throwing. A folder that could not be made shows up later,
    // when avio_open fails.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    Encoder e;
    if (avformat_alloc_output_context2(&e.out, nullptr, content.container.c_str(), path.c_str()) < 0 ||
        !e.out) {
        *reason = "no muxer " + content.container;
        return false;
    }

    // Pictures: high quality, no B-frames, so the colours come back close.
    e.video = avcodec_alloc_context3(videoCodec);
    e.video->width = content.width;
    e.video->height = content.height;
    // One tick is one picture, so a frame's pts is simply its position in pictures.
    e.video->time_base = AVRational{1, content.framesPerSecond};
    e.video->framerate = AVRational{content.framesPerSecond, 1};
    e.video->pix_fmt = videoId == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    // With 5, pictures 0, 5, 10 and so on are key pictures and those between build on earlier
    // ones; with 1 each stands alone.
    e.video->gop_size = content.keyPicturesOnly ? 1 : 5;
    e.video->max_b_frames = 0;
    e.video->flags |= AV_CODEC_FLAG_QSCALE;
    e.video->global_quality = FF_QP2LAMBDA * 2;
    // Some containers keep the codec's setup data in the file header and not in the packets. The
    // flag must be set before the encoder is opened, as that is when the data is made.
    if (e.out->oformat->flags & AVFMT_GLOBALHEADER) e.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.video, videoCodec, nullptr) < 0) {
        *reason = "the picture encoder does not start";
        return false;
    }
    e.videoStream = avformat_new_stream(e.out, nullptr);
    // Done after opening, because only then do the parameters include the encoder's setup data.
    avcodec_parameters_from_context(e.videoStream->codecpar, e.video);
    e.videoStream->time_base = e.video->time_base;
    e.videoStream->avg_frame_rate = e.video->framerate;

    const int soundRate = content.toneRate;
    std::vector<int16_t> tone = MovieTone(content);
    int soundChunk = kSoundChunk;
    if (!tone.empty()) {
        e.sound = avcodec_alloc_context3(soundCodec);
        e.sound->sample_fmt = SoundFormat(soundCodec);
        e.sound->sample_rate = soundRate;
        av_channel_layout_default(&e.sound->ch_layout, 1);
        e.sound->time_base = AVRational{1, soundRate};
        if (content.soundCodec == "vorbis") {
            e.sound->flags |= AV_CODEC_FLAG_QSCALE;
            e.sound->global_quality = FF_QP2LAMBDA * 6;
        } else if (content.soundCodec != "pcm") {
            e.sound->bit_rate = 64000;
        }
        // Lets FFmpeg open encoders that it marks as experimental, which it otherwise refuses.
        e.sound->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
        if (e.out->oformat->flags & AVFMT_GLOBALHEADER) e.sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (e.sound->sample_fmt == AV_SAMPLE_FMT_NONE || avcodec_open2(e.sound, soundCodec, nullptr) < 0) {
            *reason = "the " + content.soundCodec + " encoder does not start at " + std::to_string(soundRate) + " Hz";
            return false;
        }
        // Encoders of fixed frames take whole frames: the tone ends in silence up to the last one.
        if (e.sound->frame_size > 0 && !(soundCodec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
            soundChunk = e.sound->frame_size;
            // Rounds up to whole frames. With frames of 1024, 44100 samples become 44 * 1024 =
            // 45056, the last 956 of them silent.
            tone.resize((tone.size() + soundChunk - 1) / soundChunk * soundChunk, 0);
        }
        e.soundStream = avformat_new_stream(e.out, nullptr);
        avcodec_parameters_from_context(e.soundStream->codecpar, e.sound);
        e.soundStream->time_base = e.sound->time_base;
    }

    // Both streams must have been added by now, since the header describes them.
    if (avio_open(&e.out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(e.out, nullptr) < 0) {
        *reason = "cannot write " + path;
        return false;
    }
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    // Source and target have the same size, so only the colour format changes and the edges
    // between the parts are not smoothed by scaling.
    e.scaler = sws_getContext(content.width, content.height, AV_PIX_FMT_BGRA, content.width, content.height,
                              e.video->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
    if (!e.scaler) {
        *reason = "no colour conversion";
        return false;
    }

    const size_t soundFrames = tone.size();
    size_t soundDone = 0;
    // Sends whole chunks until the given time is reached, and may run past it. At 10 pictures a
    // second with chunks of 1024, the first call wants 4410 samples and sends 5120; the next wants
    // 8820 and goes on to 9216.
    auto writeSoundUpTo = [&](double seconds) {
        const size_t until = std::min(soundFrames, static_cast<size_t>(seconds * soundRate));
        while (e.sound && soundDone < until) {
            const int n = static_cast<int>(std::min<size_t>(soundChunk, soundFrames - soundDone));
            // Sound and pictures share this one frame. It is emptied and given a new buffer each
            // time, because the encoder may still hold a reference to the last one.
            av_frame_unref(e.frame);
            e.frame->nb_samples = n;
            e.frame->format = e.sound->sample_fmt;
            e.frame->sample_rate = soundRate;
            av_channel_layout_copy(&e.frame->ch_layout, &e.sound->ch_layout);
            if (av_frame_get_buffer(e.frame, 0) < 0) return false;
            const int16_t* from = tone.data() + soundDone;
            if (e.sound->sample_fmt == AV_SAMPLE_FMT_FLT || e.sound->sample_fmt == AV_SAMPLE_FMT_FLTP) {
                // With one channel, packed and planar layouts are alike: all samples lie in the
                // first plane.
                auto* to = reinterpret_cast<float*>(e.frame->data[0]);
                for (int i = 0; i < n; ++i)
                    to[i] = static_cast<float>(from[i]) / 32768.0f;
            } else {
                std::copy_n(from, static_cast<size_t>(n), reinterpret_cast<int16_t*>(e.frame->data[0]));
            }
            // The sound's time base is one sample, so the number of samples already sent is the
            // time of this chunk.
            e.frame->pts = static_cast<int64_t>(soundDone);
            if (!e.Send(e.sound, e.soundStream, e.frame)) return false;
            soundDone += static_cast<size_t>(n);
        }
        return true;
    };

    for (size_t i = 0; i < content.pictures.size(); ++i) {
        // The sound up to the end of picture i goes in before the picture itself, which keeps the
        // two streams close together in the file.
        if (!writeSoundUpTo(static_cast<double>(i + 1) / content.framesPerSecond)) {
            *reason = "encoding the sound failed";
            return false;
        }
        const std::vector<uint8_t> bgra = PictureBgra(content.pictures[i], content.width, content.height);
        av_frame_unref(e.frame);
        e.frame->format = e.video->pix_fmt;
        e.frame->width = content.width;
        e.frame->height = content.height;
        if (av_frame_get_buffer(e.frame, 0) < 0) {
            *reason = "out of memory";
            return false;
        }
        const uint8_t* src[4] = {bgra.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {content.width * 4, 0, 0, 0};
        sws_scale(e.scaler, src, srcStride, 0, content.height, e.frame->data, e.frame->linesize);
        // When positions is shorter than the list of pictures, the remaining pictures fall back to
        // their own index.
        e.frame->pts = i < content.positions.size() ? content.positions[i] : static_cast<int64_t>(i);
        if (!e.Send(e.video, e.videoStream, e.frame)) {
            *reason = "encoding the pictures failed";
            return false;
        }
    }
    // The huge time simply means the rest of the tone, as it is capped at the tone's length. Both
    // encoders must then be flushed before the trailer, or the packets they still hold would be
    // missing.
    bool ok = writeSoundUpTo(1e9) && e.Send(e.video, e.videoStream, nullptr);
    if (ok && e.sound) ok = e.Send(e.sound, e.soundStream, nullptr);
    if (!ok || av_write_trailer(e.out) < 0) {
        *reason = "finishing the file failed";
        return false;
    }
    return true;
}

TestMovie MovieOf(const std::vector<MoviePicture>& pictures, int count) {
    TestMovie content;
    for (int i = 0; i < count; ++i)
        content.pictures.push_back(pictures[static_cast<size_t>(i) % pictures.size()]);
    return content;
}

bool NearRgb(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
            tolerance)
            return false;
    return true;
}

uint32_t ExpectedColour(const MoviePicture& p, int x, int y, int w, int h) {
    // In a 64 x 48 picture rows 0 to 23 are the top half, split between columns 31 and 32; from
    // row 24 on the bottom colour fills the width.
    if (y >= h / 2) return p.bottom;
    return x < w / 2 ? p.topLeft : p.topRight;
}

PartCentres CentresOf(int w, int h) {
    // For 64 x 48 this gives (16, 12), (48, 12) and (32, 36), well away from the edges where a
    // lossy codec mixes neighbouring colours.
    return PartCentres{{w / 4, 3 * w / 4, w / 2}, {h / 4, h / 4, 3 * h / 4}};
}

}  // namespace zr::test
