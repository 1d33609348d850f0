// Fixtures of the audio tests: generated tones, WAV files built byte by byte, Ogg Vorbis and
// compressed media files encoded by the libraries, a temporary data folder mounted in the file
// layer, and measures of mixed output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/file_system.h"
#include "devices/audio/mixer.h"
#include "tests/support/test_support.h"

namespace zr::test {

// ---- samples ------------------------------------------------------------------------------------

// A sine of the given amplitude (0..1 of full scale), interleaved over channels (all alike).
std::vector<int16_t> Tone(double frequency, int rate, int frames, int channels, double amplitude);
// Every sample the same value.
std::vector<int16_t> Constant(int16_t value, int frames, int channels);

// Little-endian bytes of 16-bit samples.
std::string SampleBytes(const std::vector<int16_t>& samples);
std::vector<int16_t> BytesToSamples(const uint8_t* bytes, size_t count);

// ---- WAV ----------------------------------------------------------------------------------------

std::string Le16(uint32_t v);
std::string Le32(uint32_t v);
// One RIFF chunk: id, size, payload and a pad byte when the size is odd.
std::string Chunk(const std::string& id, const std::string& payload);
// The 16-byte PCM format payload (block and byte rate computed unless given).
std::string FormatPayload(int channels, int rate, int bits, int tag = 1, int block = -1);
// "RIFF" <size> "WAVE" followed by the chunks.
std::string Riff(const std::string& chunks);
// A whole PCM file.
std::string MakeWav(const std::vector<int16_t>& samples, int channels, int rate);
std::string MakeWav8(const std::vector<uint8_t>& samples, int channels, int rate);

// ---- encoded files ------------------------------------------------------------------------------

// Ogg Vorbis of the samples (interleaved, 16-bit) at the given quality (-0.1..1); empty on failure.
std::string EncodeOgg(const std::vector<int16_t>& samples, int channels, int rate, float quality = 0.6f);
// Encodes the samples with FFmpeg into a file on disk: "mp3" with the MP3 encoder or "ipod" (an
// .m4a) with the AAC encoder. False with the reason when it fails; *missing is set when the
// library has no such encoder or container at all.
bool EncodeMedia(const std::string& path, const std::string& container, const std::vector<int16_t>& samples,
                 int channels, int rate, std::string* reason, bool* missing);

// ---- measures -----------------------------------------------------------------------------------

// Left or right channel of interleaved stereo output.
std::vector<int16_t> ChannelOf(const std::vector<int16_t>& stereo, int channel);
int32_t PeakOf(const std::vector<int16_t>& samples, size_t from = 0, size_t count = SIZE_MAX);
double RmsOf(const std::vector<int16_t>& samples, size_t from = 0, size_t count = SIZE_MAX);
// The frequency a signal crosses zero at (upward crossings per second).
double ZeroCrossingFrequency(const std::vector<int16_t>& samples, int rate, size_t from = 0,
                             size_t count = SIZE_MAX);

// Mixes frames of output from the mixer (interleaved stereo).
std::vector<int16_t> Pull(Mixer& mixer, int frames);

// Sound data for the mixer straight from samples.
std::unique_ptr<SoundData> MakeData(const std::vector<int16_t>& samples, int channels, int rate);

// ---- file layer -----------------------------------------------------------------------------------

// A temporary folder mounted as the process's file layer, with the sound factory searching its
// "Audio" folder and the decoders registered. Unmounted at the end.
class MountedAudioFolder {
public:
    MountedAudioFolder();
    ~MountedAudioFolder();
    // Writes a file under the folder ('/' separated name).
    void Write(const std::string& name, const std::string& bytes) const { dir_.Write(name, bytes); }
    std::string Path(const std::string& name) const { return dir_.File(name); }

private:
    TempDir dir_;
};

}  // namespace zr::test
