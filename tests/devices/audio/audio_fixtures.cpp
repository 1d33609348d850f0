/*
 * Makes the sound data the audio tests run on and measures what comes back. Samples travel as
 * interleaved 16-bit vectors: the generators fill them, the WAV builders and the two encoders turn
 * them into bytes or a file, and the measures read decoded or mixed output. WAV files are put
 * together from small pieces, numbers into chunks and chunks into a RIFF body, so a test can
 * replace one piece with a damaged one. The folder fixture changes state shared by the whole
 * process, the file layer and the sound factory, so making a second one unmounts the first one's
 * folder.
 */
#include "tests/devices/audio/audio_fixtures.h"

#include <vorbis/vorbisenc.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/base/resource_factory.h"
#include "devices/audio/audio_decoders.h"

namespace zr::test {

// Computes one sine value per frame and copies it to each channel. An amplitude of 0.5 peaks near
// 0.5 * 32767 = 16383; above 1 the value would no longer fit the 16-bit cast.
std::vector<int16_t> Tone(double frequency, int rate, int frames, int channels, double amplitude) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        double v = std::sin(2.0 * M_PI * frequency * i / rate) * amplitude * 32767.0;
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lround(v));
    }
    return out;
}

std::vector<int16_t> Constant(int16_t value, int frames, int channels) {
    return std::vector<int16_t>(static_cast<size_t>(frames) * channels, value);
}

std::string SampleBytes(const std::vector<int16_t>& samples) {
    std::string out(samples.size() * 2, '\0');
    for (size_t i = 0; i < samples.size(); ++i) {
        // Going through the unsigned type makes the shift work on plain bits for negative samples
        // too: -2 is 0xFFFE and is stored as FE FF.
        auto u = static_cast<uint16_t>(samples[i]);
        out[2 * i] = static_cast<char>(u & 0xFF);
        out[2 * i + 1] = static_cast<char>(u >> 8);
    }
    return out;
}

std::vector<int16_t> BytesToSamples(const uint8_t* bytes, size_t count) {
    // An odd last byte is dropped: 5 bytes give two samples.
    std::vector<int16_t> out(count / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

std::string Le16(uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string Le32(uint32_t v) {
    // The low half goes first, so 0x12345678 comes out as 78 56 34 12.
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

std::string Chunk(const std::string& id, const std::string& payload) {
    // The size field leaves out the pad byte: a payload of 7 bytes is stored with size 7 but takes
    // 8 + 7 + 1 = 16 bytes in the file.
    std::string c = id + Le32(static_cast<uint32_t>(payload.size())) + payload;
    if (payload.size() & 1) c += '\0';
    return c;
}

std::string FormatPayload(int channels, int rate, int bits, int tag, int block) {
    // A negative block asks for the fitting one, such as 2 * 16 / 8 = 4 for 16-bit stereo. A block
    // given by the caller is written unchanged and also sets the byte rate, so a test can build a
    // header whose fields disagree.
    if (block < 0) block = channels * bits / 8;
    return Le16(static_cast<uint32_t>(tag)) + Le16(static_cast<uint32_t>(channels)) +
           Le32(static_cast<uint32_t>(rate)) + Le32(static_cast<uint32_t>(rate * block)) +
           Le16(static_cast<uint32_t>(block)) + Le16(static_cast<uint32_t>(bits));
}

std::string Riff(const std::string& chunks) {
    // The size counts the four letters of WAVE and the chunks, but not the eight bytes of "RIFF"
    // and the size itself.
    return "RIFF" + Le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

std::string MakeWav(const std::vector<int16_t>& samples, int channels, int rate) {
    // The samples start at byte 44: 12 bytes of RIFF header, 8 + 16 of format chunk and 8 of data
    // chunk header.
    return Riff(Chunk("fmt ", FormatPayload(channels, rate, 16)) + Chunk("data", SampleBytes(samples)));
}

std::string MakeWav8(const std::vector<uint8_t>& samples, int channels, int rate) {
    // 8-bit WAV samples are unsigned with silence at 128, so they go in as they are; Chunk pads an
    // odd count.
    return Riff(Chunk("fmt ", FormatPayload(channels, rate, 8)) +
                Chunk("data", std::string(samples.begin(), samples.end())));
}

// ---- Ogg Vorbis -----------------------------------------------------------------------------------

std::string EncodeOgg(const std::vector<int16_t>& samples, int channels, int rate, float quality) {
    std::string out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        // The info structure is cleared on this path too, since its init has already run.
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // A fixed stream number keeps the page headers the same from run to run.
    ogg_stream_init(&os, 12345);
    ogg_packet header, comments, codebooks;
    // A Vorbis stream must open with these three packets in this order, before any audio.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    // Flushing closes the page even when it is not full, so the first audio packet starts on a
    // fresh page, as Vorbis in Ogg requires.
    while (ogg_stream_flush(&os, &page) != 0) {
        out.append(reinterpret_cast<char*>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<char*>(page.body), static_cast<size_t>(page.body_len));
    }
    // Moves everything the encoder has ready into out: blocks are analysed, pass the bitrate
    // manager, come out as packets and are gathered into pages. One write of samples may complete
    // no block or several, hence the loops.
    auto drain = [&]() {
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                // This gives a page only once enough data has gathered; the rest stays in the
                // stream until a later packet or the final flush.
                while (ogg_stream_pageout(&os, &page) != 0) {
                    out.append(reinterpret_cast<char*>(page.header), static_cast<size_t>(page.header_len));
                    out.append(reinterpret_cast<char*>(page.body), static_cast<size_t>(page.body_len));
                }
            }
        }
    };
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    for (size_t done = 0; done < frames;) {
        // The last piece may be shorter: 11025 frames go in as ten pieces of 1024 and one of 785.
        size_t n = std::min<size_t>(1024, frames - done);
        float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
        // Vorbis takes one float array per channel, so the interleaved samples are split up and
        // scaled to the range -1 to 1.
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                buffer[c][i] =
                    samples[(done + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] / 32768.0f;
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        drain();
        done += n;
    }
    // Writing zero samples tells the encoder that the input has ended, so the drain that follows
    // gets the blocks it still held back and the end-of-stream mark.
    vorbis_analysis_wrote(&vd, 0);
    drain();
    // The last page is usually only partly filled and would be lost without this flush.
    while (ogg_stream_flush(&os, &page) != 0) {
        out.append(reinterpret_cast<char*>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<char*>(page.body), static_cast<size_t>(page.body_len));
    }
    // The info structure is cleared last because the encoder state refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// ---- FFmpeg ----------------------------------------------------------------------------------------

bool EncodeMedia(const std::string& path, const std::string& container, const std::vector<int16_t>& samples,
                 int channels, int rate, std::string* reason, bool* missing) {
    *missing = false;
    // Any container name other than "mp3" gets the AAC encoder.
    const AVCodecID id = container == "mp3" ? AV_CODEC_ID_MP3 : AV_CODEC_ID_AAC;
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) {
        *reason = "no encoder for " + container;
        *missing = true;
        return false;
    }
    // With an error code the call does not throw; a folder that could not be made shows up later,
    // when avio_open fails.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, container.c_str(), path.c_str()) < 0 || !oc) {
        *reason = "no muxer " + container;
        *missing = true;
        return false;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // A planar sample format the encoder takes.
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // The list ends with AV_SAMPLE_FMT_NONE. Planar float is preferred, then planar 16-bit; if
    // neither is listed the first entry is taken, and the check after avcodec_open2 turns that
    // into a failure, because the copy loop fills only those two formats.
    if (codec->sample_fmts) {
        bool fltp = false, s16p = false;
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
            fltp = fltp || *f == AV_SAMPLE_FMT_FLTP;
            s16p = s16p || *f == AV_SAMPLE_FMT_S16P;
        }
        c->sample_fmt = fltp ? AV_SAMPLE_FMT_FLTP : s16p ? AV_SAMPLE_FMT_S16P : codec->sample_fmts[0];
    }
    c->sample_rate = rate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->bit_rate = 128000;
    // One tick is one sample frame, so a time stamp is simply a count of frames.
    c->time_base = AVRational{1, rate};
    // Such containers keep the codec's setup data in the file header, and the encoder must know
    // this before it is opened.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // From here on ok carries the first failure forward: later steps are skipped, but control
    // still reaches the common cleanup at the end.
    bool ok = avcodec_open2(c, codec, nullptr) >= 0 &&
              (c->sample_fmt == AV_SAMPLE_FMT_FLTP || c->sample_fmt == AV_SAMPLE_FMT_S16P);
    AVStream* st = ok ? avformat_new_stream(oc, nullptr) : nullptr;
    ok = ok && st && avcodec_parameters_from_context(st->codecpar, c) >= 0;
    if (ok) st->time_base = AVRational{1, rate};
    ok = ok && avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(oc, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // Sends one frame, or null to end the input, and stores the packets that are ready. An encoder
    // may hold frames back, so getting no packet is not a failure.
    auto write = [&](AVFrame* f) {
        if (avcodec_send_frame(c, f) < 0) return false;
        while (avcodec_receive_packet(c, packet) == 0) {
            // The muxer may choose another time base for the stream when the header is written, so
            // the stamps are converted from the encoder's.
            av_packet_rescale_ts(packet, c->time_base, st->time_base);
            packet->stream_index = st->index;
            if (av_interleaved_write_frame(oc, packet) < 0) return false;
        }
        return true;
    };
    // The encoder sets its frame size when opened; 0 means it takes any size, and 1024 is used.
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    const size_t total = samples.size() / static_cast<size_t>(channels);
    for (size_t done = 0; ok && done < total;) {
        // With a frame size of 1152, 44100 frames go out as 38 full pieces and a last one of 324.
        int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(frameSize), total - done));
        // The encoder may still hold a reference to the previous buffers, so each round lets go of
        // them and asks for new ones.
        av_frame_unref(frame);
        frame->nb_samples = n;
        frame->format = c->sample_fmt;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        for (int ch = 0; ok && ch < channels; ++ch)
            for (int i = 0; i < n; ++i) {
                int16_t s = samples[(done + static_cast<size_t>(i)) * static_cast<size_t>(channels) +
                                    static_cast<size_t>(ch)];
                if (c->sample_fmt == AV_SAMPLE_FMT_FLTP)
                    reinterpret_cast<float*>(frame->data[ch])[i] = s / 32768.0f;
                else
                    reinterpret_cast<int16_t*>(frame->data[ch])[i] = s;
            }
        frame->pts = static_cast<int64_t>(done);
        ok = ok && write(frame);
        done += static_cast<size_t>(n);
    }
    // The null frame makes the encoder give up what it held back; this has to happen before the
    // trailer is written.
    ok = ok && write(nullptr);
    if (ok) ok = av_write_trailer(oc) >= 0;
    // Freeing the format context does not close the file, so it is closed here, also after a
    // failure.
    if (oc->pb) avio_closep(&oc->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    avformat_free_context(oc);
    // *missing stays false here, so a caller can tell a failed encode from a library that lacks
    // the codec.
    if (!ok) *reason = "encoding failed";
    return ok;
}

// ---- measures -------------------------------------------------------------------------------------

std::vector<int16_t> ChannelOf(const std::vector<int16_t>& stereo, int channel) {
    std::vector<int16_t> out(stereo.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = stereo[2 * i + static_cast<size_t>(channel)];
    return out;
}

int32_t PeakOf(const std::vector<int16_t>& samples, size_t from, size_t count) {
    // 32 bits are needed because the size of -32768 is 32768, one more than a 16-bit sample holds.
    int32_t peak = 0;
    // SIZE_MAX stands for "to the end" and is tested first, as adding from to it would overflow.
    size_t end = count == SIZE_MAX ? samples.size() : std::min(samples.size(), from + count);
    for (size_t i = from; i < end; ++i)
        peak = std::max(peak, std::abs(static_cast<int32_t>(samples[i])));
    return peak;
}

double RmsOf(const std::vector<int16_t>& samples, size_t from, size_t count) {
    size_t end = count == SIZE_MAX ? samples.size() : std::min(samples.size(), from + count);
    // An empty range, or one starting past the end, gives 0 and avoids a division by zero.
    if (end <= from) return 0.0;
    double sum = 0.0;
    for (size_t i = from; i < end; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(end - from));
}

double ZeroCrossingFrequency(const std::vector<int16_t>& samples, int rate, size_t from, size_t count) {
    size_t end = count == SIZE_MAX ? samples.size() : std::min(samples.size(), from + count);
    if (end <= from + 1) return 0.0;
    int crossings = 0;
    for (size_t i = from + 1; i < end; ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
    // A full cycle crosses upward once, so 880 crossings in 88200 samples at 44100 Hz give 880 *
    // 44100 / 88200 = 440 Hz.
    return crossings * static_cast<double>(rate) / static_cast<double>(end - from);
}

std::vector<int16_t> Pull(Mixer& mixer, int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    mixer.Mix(out.data(), frames);
    return out;
}

std::unique_ptr<SoundData> MakeData(const std::vector<int16_t>& samples, int channels, int rate) {
    auto d = std::make_unique<SoundData>();
    d->samples = samples;
    d->stereo = channels == 2;
    d->sampleRate = rate;
    // The vector counts samples of all channels: 88200 stereo samples are 44100 frames.
    d->frameCount = static_cast<int32_t>(samples.size() / static_cast<size_t>(channels));
    d->byteCount = d->frameCount * d->BytesPerFrame();
    return d;
}

// ---- file layer -------------------------------------------------------------------------------------

MountedAudioFolder::MountedAudioFolder() {
    // Drops whatever is still mounted, so that lookups see only this folder.
    Files().UnmountAll();
    Files().Mount(new DirectoryFileSystem(dir_.Path()));
    // The factory outlives the fixture, so its folder list is emptied first or "Audio" would be
    // added again each time.
    SoundFactory().ClearFolders();
    SoundFactory().AddFolder(u"Audio");
    RegisterAudioDecoders();
}

MountedAudioFolder::~MountedAudioFolder() {
    // The destructor's body runs before dir_ is destroyed, so the folder is unmounted before the
    // member goes.
    Files().UnmountAll();
}

}  // namespace zr::test
