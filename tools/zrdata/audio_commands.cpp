// zrdata tone <output.WAV> <frequency> <seconds> [options]
// zrdata tone-ogg <output.OGG> <frequency> <seconds> [options]
//
// Generated sounds for the demo data: a tone of the given frequency (Hz) and length (seconds),
// written as a PCM WAV file or as Ogg Vorbis. Options, each as "--name value" or "--name=value":
//   --volume v    peak level, 0 to 1 (default 0.5)
//   --rate r      sample rate, 8000 to 96000 (default 44100)
//   --wave w      sine, square, saw or harmonic (default sine); harmonic: the first four
//                 harmonics with amplitudes 1, 1/2, 1/3 and 1/4, scaled to the peak level
//   --fade ms     fades in and out over that many milliseconds (default 0: a tone that loops
//                 cleanly when the length holds whole periods)
//   --stereo      two equal channels instead of one
//   --bits b      WAV only: 16 (default) or 8 bits per sample
//   --quality q   Ogg only: encoder quality, -0.1 to 1 (default 0.5)

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tools/zrdata/commands.h"

namespace zr::tools {

namespace {

// The initial values stand for options that are not given. Frequency and length come from
// positional arguments, and their zeros would not pass the parser's checks.
struct ToneOptions {
    std::string output;
    double frequency = 0.0;
    double seconds = 0.0;
    double volume = 0.5;
    int rate = 44100;
    std::string wave = "sine";
    double fadeMs = 0.0;
    int channels = 1;
    int bits = 16;
    double quality = 0.5;
};

// The whole text must be one finite number, independent of the locale: "5x", an empty text, a
// leading space or plus, "inf" and "nan" all fail. *out may be changed even then ("5x" stores 5),
// so it counts only when this returns true.
bool ParseNumber(const std::string& text, double* out) {
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, *out);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(*out);
}

// Reads the arguments; an error message when they are wrong.
bool ParseToneArguments(const std::vector<std::string>& args, bool ogg, ToneOptions* o, std::string* error) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "--" and anything with a single dash are positional, so a frequency of "-5"
        // reaches the range check below and is not called an unknown option.
        if (a.size() <= 2 || a.compare(0, 2, "--") != 0) {
            positional.push_back(a);
            continue;
        }
        std::string name = a.substr(2), value;
        size_t eq = name.find('=');
        // "--volume=0.3" splits into "volume" and "0.3". The value is copied before the name is
        // cut, and eq keeps telling which of the two forms was used.
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name == "stereo") {
            if (eq != std::string::npos) {
                *error = "--stereo takes no value";
                return false;
            }
            o->channels = 2;
            continue;
        }
        // An option of the other format is refused as unknown instead of being silently ignored.
        const bool known = name == "volume" || name == "rate" || name == "wave" || name == "fade" ||
                           (!ogg && name == "bits") || (ogg && name == "quality");
        if (!known) {
            *error = "unknown option " + a;
            return false;
        }
        if (eq == std::string::npos) {
            if (i + 1 >= args.size()) {
                *error = "--" + name + " needs a value";
                return false;
            }
            // Takes the next argument whatever it looks like: "--fade -5" gets as far as the range
            // check, and "--fade --stereo" fails because "--stereo" is not a number.
            value = args[++i];
        }
        double number = 0.0;
        if (name == "wave") {
            if (value != "sine" && value != "square" && value != "saw" && value != "harmonic") {
                *error = "--wave is sine, square, saw or harmonic, not " + value;
                return false;
            }
            o->wave = value;
        } else if (!ParseNumber(value, &number)) {
            *error = "--" + name + " needs a number, not " + value;
            return false;
        } else if (name == "volume") {
            if (number < 0.0 || number > 1.0) {
                *error = "--volume must lie between 0 and 1";
                return false;
            }
            o->volume = number;
        } else if (name == "rate") {
            // Checked while still a double, so that 44100.5 is refused and not cut to 44100 by the
            // cast below.
            if (number < 8000 || number > 96000 || number != std::floor(number)) {
                *error = "--rate must be a whole number from 8000 to 96000";
                return false;
            }
            o->rate = static_cast<int>(number);
        } else if (name == "fade") {
            if (number < 0.0 || number > 10000.0) {
                *error = "--fade must lie between 0 and 10000 milliseconds";
                return false;
            }
            o->fadeMs = number;
        } else if (name == "bits") {
            if (number != 8 && number != 16) {
                *error = "--bits is 8 or 16";
                return false;
            }
            o->bits = static_cast<int>(number);
        } else if (name == "quality") {
            if (number < -0.1 || number > 1.0) {
                *error = "--quality must lie between -0.1 and 1";
                return false;
            }
            o->quality = number;
        }
    }
    if (positional.size() != 3) {
        *error = "expected an output file, a frequency and a length";
        return false;
    }
    o->output = positional[0];
    // Checked after the loop because it needs the final rate, and options may follow the
    // positional arguments. The limit is half the rate, above which a tone cannot be represented:
    // 22050 Hz by default, 4000 Hz with "--rate 8000".
    if (!ParseNumber(positional[1], &o->frequency) || o->frequency <= 0.0 || o->frequency >= o->rate / 2.0) {
        *error = "the frequency must be a number above 0 and below half the sample rate";
        return false;
    }
    // The upper bound also keeps the WAV sizes within 32 bits: 600 s at 96000 Hz in 16-bit stereo
    // are 230400000 bytes.
    if (!ParseNumber(positional[2], &o->seconds) || o->seconds <= 0.0 || o->seconds > 600.0) {
        *error = "the length must be a number of seconds above 0 and at most 600";
        return false;
    }
    return true;
}

// The harmonic wave at a phase (0 to 1): the first four harmonics with amplitudes 1/n, divided by
// the peak of their sum (1.5273) so that it spans -1 to 1.
double HarmonicSample(double phase) {
    double v = 0.0;
    for (int n = 1; n <= 4; ++n)
        v += std::sin(2.0 * M_PI * n * phase) / n;
    // The peak lies at phase 0.1, where the terms are 0.5878, 0.4755, 0.3170 and 0.1469. The
    // divisor is rounded up slightly, so the result stays within 1 and the 16-bit conversion
    // cannot overflow.
    return v / 1.5273;
}

// The tone as samples from -1 to 1, one channel.
std::vector<float> MakeTone(const ToneOptions& o) {
    // Rounded to the nearest frame: 0.5 s at 44100 Hz gives 22050. A length under half a frame
    // gives none, and the loop below is then skipped.
    const auto frames = static_cast<size_t>(std::llround(o.seconds * o.rate));
    const auto fade = static_cast<size_t>(o.fadeMs * o.rate / 1000.0);
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        // Computed from the index and not by adding up steps, so rounding errors do not build up
        // over a long tone. At 440 Hz and 44100 frames a second, frame 100 has phase 0.9977 and
        // frame 101 wraps to 0.0077.
        double phase = std::fmod(o.frequency * static_cast<double>(i) / o.rate, 1.0);
        double v;
        if (o.wave == "square")
            v = phase < 0.5 ? 1.0 : -1.0;
        else if (o.wave == "saw")
            v = 2.0 * phase - 1.0;
        else if (o.wave == "harmonic")
            v = HarmonicSample(phase);
        else
            v = std::sin(2.0 * M_PI * phase);
        double gain = o.volume;
        if (fade > 0) {
            // The distance to the nearer end, so one ramp serves both fades, and the first and
            // last frames are silent. A 10 ms fade at 44100 Hz is 441 frames, and frame 220 gets
            // 220/441 of the volume. When the fades overlap the tone does not reach its full
            // level: 100 frames with that fade peak at 49/441.
            size_t edge = std::min(i, frames - 1 - i);
            if (edge < fade) gain *= static_cast<double>(edge) / static_cast<double>(fade);
        }
        out[i] = static_cast<float>(v * gain);
    }
    return out;
}

// Appends the lowest bytes first, whatever the byte order of the machine: 44100 in 4 bytes becomes
// 44 AC 00 00 in hexadecimal.
void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

std::vector<uint8_t> EncodeWav(const std::vector<float>& tone, const ToneOptions& o) {
    // Bytes of one frame over all channels: 4 for 16-bit stereo, 1 for 8-bit mono.
    const uint32_t block = static_cast<uint32_t>(o.channels * o.bits / 8);
    const auto dataBytes = static_cast<uint32_t>(tone.size() * block);
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The size of what follows this field: 4 bytes for WAVE, 24 for the format chunk, 8 for the
    // data chunk's header, then the data and its padding. Three 8-bit mono samples give 36 + 3 + 1
    // = 40, in a file of 48 bytes.
    PutLe(out, 36 + dataBytes + (dataBytes & 1u), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);  // PCM
    PutLe(out, static_cast<uint32_t>(o.channels), 2);
    PutLe(out, static_cast<uint32_t>(o.rate), 4);
    // Bytes per second, 176400 for 16-bit stereo at 44100 Hz.
    PutLe(out, static_cast<uint32_t>(o.rate) * block, 4);
    PutLe(out, block, 2);
    PutLe(out, static_cast<uint32_t>(o.bits), 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe(out, dataBytes, 4);
    for (float v : tone) {
        for (int c = 0; c < o.channels; ++c) {
            // 8-bit WAV samples are unsigned around 128, so -1, 0 and 1 become 1, 128 and 255.
            // 16-bit ones are signed: -1 becomes -32767, and the cast to uint16_t keeps its bit
            // pattern 0x8001 for PutLe.
            if (o.bits == 8)
                out.push_back(static_cast<uint8_t>(std::lround(128.0 + v * 127.0)));
            else
                PutLe(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0))), 2);
        }
    }
    // Chunks are padded to an even length. The padding counts in the RIFF size but not in the data
    // chunk's own size.
    if (dataBytes & 1u) out.push_back(0);
    return out;
}

// Appends the whole stream to *out; when the encoder refuses the settings it prints the reason and
// adds nothing.
bool EncodeOgg(const std::vector<float>& tone, const ToneOptions& o, std::vector<uint8_t>* out) {
    vorbis_info info;
    vorbis_info_init(&info);
    // Not every mix of rate, channels and quality has an encoder mode, so settings that passed the
    // parser can still fail here.
    if (vorbis_encode_init_vbr(&info, o.channels, o.rate, static_cast<float>(o.quality)) != 0) {
        vorbis_info_clear(&info);
        PrintError("the Vorbis encoder refused these settings");
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "zrdata tone-ogg");
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x7A72);  // a fixed serial number: the same input gives the same file

    // The page points into memory of the stream, which later calls reuse, so its bytes are copied
    // at once.
    auto appendPage = [&](const ogg_page& page) {
        out->insert(out->end(), page.header, page.header + page.header_len);
        out->insert(out->end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, commentHeader, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codebooks);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    // Flushing forces out a page that is not full. Vorbis in Ogg needs the audio to begin on a
    // fresh page after the three headers.
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(page);

    // Encodes each block the samples so far allow; the rest stays in the encoder until more
    // samples or the end arrive. Packets come from the bitrate manager, which is why
    // vorbis_analysis gets no packet of its own.
    auto drain = [&]() {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                // Gives out full pages only, so the last part of a page waits for the flush at the
                // end.
                while (ogg_stream_pageout(&stream, &page) != 0)
                    appendPage(page);
            }
        }
    };
    for (size_t done = 0; done < tone.size();) {
        const size_t n = std::min<size_t>(4096, tone.size() - done);
        // The library lends one buffer for each channel, and vorbis_analysis_wrote then says how
        // much was filled. 10000 frames go in as 4096, 4096 and 1808.
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
        for (int c = 0; c < o.channels; ++c)
            std::memcpy(buffer[c], tone.data() + done, n * sizeof(float));
        vorbis_analysis_wrote(&dsp, static_cast<int>(n));
        drain();
        done += n;
    }
    // Zero samples mark the end of the input. The second drain then gets the remaining blocks, and
    // the last packet carries the end-of-stream mark.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(page);

    // Cleared in the reverse order of setting up, because the block uses the encoder state and
    // that state uses the info.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}

// Wrong arguments end in the usage error; a refused encoding or a failed write gives kExitData.
// The sound is built completely in memory first, so a failed encoding leaves the output file
// untouched.
int RunTone(const std::vector<std::string>& args, bool ogg) {
    const Command* command = FindCommand(ogg ? "tone-ogg" : "tone");
    ToneOptions options;
    std::string error;
    if (!ParseToneArguments(args, ogg, &options, &error)) return UsageError(*command, error);
    std::vector<float> tone = MakeTone(options);
    std::vector<uint8_t> bytes;
    if (ogg) {
        if (!EncodeOgg(tone, options, &bytes)) return kExitData;
    } else {
        bytes = EncodeWav(tone, options);
    }
    return WriteOutputFile(options.output, bytes) ? kExitOk : kExitData;
}

}  // namespace

// The false selects WAV, and with it "--bits" in place of "--quality".
int RunTone(const std::vector<std::string>& args) {
    return RunTone(args, false);
}

int RunToneOgg(const std::vector<std::string>& args) {
    return RunTone(args, true);
}

}  // namespace zr::tools
