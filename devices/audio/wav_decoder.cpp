/*
 * Walks the chunks of a RIFF/WAVE stream once at construction, then hands out its samples as
 * 16-bit PCM. ReadHeader leaves the stream at the first sample and fills the inherited format
 * fields with the output format, not the file's. Read, Seek, Tell and Length count in output bytes
 * through position_ and totalBytes; ReadSamples and Seek convert to file bytes, half as many for
 * an 8-bit file. The stream's place and position_ must move together, or the reported time and the
 * sound drift apart.
 */
#include "devices/audio/wav_decoder.h"

#include <algorithm>
#include <cstring>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "devices/audio/audio_device.h"

namespace zr {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Also keeps the output byte rate small: 384000 frames of 4 bytes are 1536000 bytes per second,
// well inside 32 bits.
constexpr uint32_t kMaxSampleRate = 384000;

bool ReadTag(Stream& s, char (&tag)[4]) {
    return s.Read(tag, 4) == 4;
}

// Compares exactly four bytes, since a tag has no terminating zero; the blank in "fmt " counts.
bool TagIs(const char (&tag)[4], const char* text) {
    return std::memcmp(tag, text, 4) == 0;
}

}  // namespace

WavDecoder::WavDecoder(const SoundRequest& request)
    : WavDecoder(request.fileName, Files().Open(request.fileName)) {}

WavDecoder::WavDecoder(WStringView fileName, Stream* stream) : stream_(stream) {
    name = WString(fileName);
    totalBytes = 0;
    loopCount = 1;
    // A null stream fails here without a call to ReadHeader, which dereferences stream_ unchecked.
    valid_ = stream_ && ReadHeader();
    // ReadHeader sets totalBytes before its last failure check, so a late refusal has to be
    // undone. With zero here Read returns 0 without touching the stream.
    if (!valid_) totalBytes = 0;
    position_ = 0;
}

WavDecoder::~WavDecoder() = default;

// Loops over tag and size pairs until a data chunk ends the search. True means that the output
// fields are set and the stream stands on the first sample; each refusal is logged.
bool WavDecoder::ReadHeader() {
    Stream& s = *stream_;
    char tag[4];
    // "RIFF", then its size (not trusted: the chunks are bounded by the file instead), "WAVE".
    if (!ReadTag(s, tag) || !TagIs(tag, "RIFF")) {
        LogMessage("%s is not an audiofile", name);
        return false;
    }
    s.ReadDword();
    if (!ReadTag(s, tag) || !TagIs(tag, "WAVE")) {
        LogMessage("%s is not a wave file", name);
        return false;
    }

    bool haveFormat = false;
    uint16_t tagValue = 0, fileChannels = 0, fileBlock = 0, fileBits = 0;
    uint32_t rate = 0;
    for (;;) {
        // A chunk needs 8 bytes for its tag and size. Running out before "data" is an error whose
        // text depends on whether a format was seen.
        if (s.Remaining() < 8 || !ReadTag(s, tag)) {
            LogMessage(haveFormat ? "%s has no data" : "%s has no header", name);
            return false;
        }
        uint32_t size = s.ReadDword();
        const uint32_t left = static_cast<uint32_t>(s.Remaining());
        if (TagIs(tag, "fmt ")) {
            if (size < 16 || size > left) {
                LogMessage("%s has an invalid header", name);
                return false;
            }
            tagValue = s.ReadShort();
            fileChannels = s.ReadShort();
            rate = s.ReadDword();
            s.ReadDword();  // bytes per second: recomputed below
            fileBlock = s.ReadShort();
            fileBits = s.ReadShort();
            // The 16 common bytes are consumed by now; extra counts what is left of the chunk. An
            // extensible chunk of 40 bytes gives 24, and 14 after the sub-format's tag is read.
            // With fewer than 24 the tag stays extensible and the PCM test refuses it.
            uint32_t extra = size - 16;
            if (tagValue == kFormatExtensible) {
                // cbSize, valid bits, channel mask, then the sub-format's GUID, which starts
                // with the plain format tag.
                if (extra >= 24) {
                    s.Skip(8);
                    tagValue = s.ReadShort();
                    extra -= 10;
                }
            }
            s.Skip(static_cast<int32_t>(extra + (size & 1u)));
            if (tagValue != kFormatPcm) {
                LogMessage("%s doesn't have PCM encoding", name);
                return false;
            }
            if (fileChannels != 1 && fileChannels != 2) {
                LogMessage("%s has %d channels; only mono and stereo can be played", name,
                           static_cast<int32_t>(fileChannels));
                return false;
            }
            if (fileBits != 8 && fileBits != 16) {
                LogMessage("%s has %d bits per sample; only 8 and 16 can be played", name,
                           static_cast<int32_t>(fileBits));
                return false;
            }
            // Stereo 16-bit must give 2 * 16 / 8 = 4. Passing this also proves fileBlock nonzero,
            // which the division in the data branch relies on.
            if (fileBlock != fileChannels * fileBits / 8) {
                LogMessage("%s has an invalid block size", name);
                return false;
            }
            if (rate == 0 || rate > kMaxSampleRate) {
                LogMessage("%s has an invalid sample rate", name);
                return false;
            }
            haveFormat = true;
        } else if (TagIs(tag, "data")) {
            if (!haveFormat) {
                LogMessage("%s has no header", name);
                return false;
            }
            // A size beyond the end of the file is cut to what is there; a partial frame at the
            // end is dropped.
            uint32_t bytes = std::min(size, left);
            uint32_t frames = bytes / fileBlock;
            dataStart_ = s.Tell();
            eightBit_ = fileBits == 8;
            formatTag = kFormatPcm;
            channels = fileChannels;
            samplesPerSecond = rate;
            // Two bytes per channel whatever the file holds: a mono 8-bit file at 22050 Hz is
            // described as blockSize 2 and 44100 bytes per second.
            blockSize = static_cast<uint16_t>(fileChannels * 2);
            bytesPerSecond = rate * blockSize;
            bitsPerSample = 16;
            // Output bytes (16-bit) are bounded by the int32 counts the device works with.
            uint64_t out = static_cast<uint64_t>(frames) * blockSize;
            // Cut to a whole number of frames: with blockSize 4 the limit becomes 2147483644.
            if (out > 0x7FFFFFFFu) out = (0x7FFFFFFFu / blockSize) * blockSize;
            totalBytes = static_cast<uint32_t>(out);
            if (s.Failed()) {
                LogMessage("%s has an invalid header", name);
                return false;
            }
            return true;
        } else {
            // Any other chunk is skipped, with its pad byte; one that runs past the end leaves no
            // room for the data.
            uint64_t skip = static_cast<uint64_t>(size) + (size & 1u);
            if (skip > left) {
                LogMessage(haveFormat ? "%s has no data" : "%s has no header", name);
                return false;
            }
            s.Skip(static_cast<int32_t>(skip));
        }
        if (s.Failed()) {
            LogMessage("%s has an invalid header", name);
            return false;
        }
    }
}

// Expects an even byte count for 8-bit files, which Read ensures. The result may be short, and a
// failed read counts as 0 bytes.
int32_t WavDecoder::ReadSamples(uint8_t* out, int32_t bytes) {
    if (!eightBit_) {
        int32_t n = stream_->Read(out, bytes);
        return n > 0 ? n : 0;
    }
    // 8-bit samples are unsigned around 128; each becomes one 16-bit sample.
    int32_t samples = bytes / 2;
    uint8_t chunk[1024];
    int32_t done = 0;
    while (done < samples) {
        int32_t want = std::min<int32_t>(samples - done, static_cast<int32_t>(sizeof chunk));
        int32_t got = stream_->Read(chunk, want);
        if (got <= 0) break;
        for (int32_t i = 0; i < got; ++i) {
            // Byte 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
            int16_t v = static_cast<int16_t>((static_cast<int32_t>(chunk[i]) - 128) * 256);
            // Copied bytewise because out need not be aligned for int16_t.
            std::memcpy(out + 2 * (done + i), &v, 2);
        }
        done += got;
        if (got < want) break;
    }
    return done * 2;
}

// Fills the buffer across loop ends. The whole buffer is zeroed first, so whatever lies past the
// returned count is silence.
int32_t WavDecoder::Read(uint8_t* buffer, int32_t count) {
    if (!buffer || count <= 0) return 0;
    std::memset(buffer, 0, static_cast<size_t>(count));
    int32_t delivered = 0;
    while (delivered < count) {
        if (position_ >= totalBytes) {
            if (totalBytes == 0 || loopCount == 0) break;
            // loopCount holds the rewinds still allowed; -1 is not counted down and so repeats
            // without end.
            if (loopCount != -1) --loopCount;
            Seek(0.0f);
            continue;
        }
        int32_t want = static_cast<int32_t>(
            std::min<uint32_t>(static_cast<uint32_t>(count - delivered), totalBytes - position_));
        // An 8-bit source yields two output bytes per sample, so an odd last byte of the buffer
        // stays zero.
        if (eightBit_) want &= ~1;
        if (want <= 0) break;
        int32_t got = ReadSamples(buffer + delivered, want);
        position_ += static_cast<uint32_t>(got);
        delivered += got;
        // The file ended before its data did (it was cut after the header was read): no more.
        if (got < want) {
            // Later calls loop at the shortened end, and Length shrinks with it. If nothing was
            // read at the start, totalBytes becomes 0 and looping stops.
            totalBytes = position_;
            break;
        }
    }
    return delivered;
}

void WavDecoder::Seek(float seconds) {
    if (!valid_) return;
    double bytes = static_cast<double>(bytesPerSecond) * static_cast<double>(seconds);
    // Written as a negated test so that NaN goes to the start as well as negative times.
    if (!(bytes > 0.0)) bytes = 0.0;
    if (bytes > totalBytes) bytes = totalBytes;
    // Whole frames only: a position inside a frame would swap bytes or channels.
    position_ = static_cast<uint32_t>(bytes) / blockSize * blockSize;
    // For 8-bit mono at 11025 Hz, 0.5 s is 11025 output bytes, rounded down to 11024, which is
    // byte 5512 of the file's data.
    int32_t offset = static_cast<int32_t>(eightBit_ ? position_ / 2 : position_);
    stream_->Seek(dataStart_ + offset, Stream::kFromStart);
    stream_->ClearFailed();
}

// Seconds within the current pass: a rewind by Read sets it back to 0.
float WavDecoder::Tell() {
    return bytesPerSecond ? static_cast<float>(static_cast<double>(position_) / bytesPerSecond) : 0.0f;
}

float WavDecoder::Length() {
    return bytesPerSecond ? static_cast<float>(static_cast<double>(totalBytes) / bytesPerSecond) : 0.0f;
}

}  // namespace zr
