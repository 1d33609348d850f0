// The decoders: the WAV reader and its checks, Ogg Vorbis, the compressed media formats, and the
// lookup of a decoder by file extension.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/base/resource_factory.h"
#include "devices/audio/audio_decoders.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/media_decoder.h"
#include "devices/audio/ogg_decoder.h"
#include "devices/audio/wav_decoder.h"
#include "tests/devices/audio/audio_fixtures.h"

namespace zr {
namespace {

using test::Chunk;
using test::FormatPayload;
using test::Le16;
using test::Le32;
using test::Riff;

// Copies the bytes into a new stream, so a decoder can be tested without a file on disk.
Stream* Bytes(const std::string& bytes) {
    return new MemoryStream(u"test", std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Reads count bytes as samples.
std::vector<int16_t> ReadSamples(Decoder& d, int32_t count, int32_t* delivered = nullptr) {
    // The filler 0xAB shows up wherever the decoder writes nothing. Tests that expect zeros after
    // the data therefore prove that Read itself clears the rest of the buffer.
    std::vector<uint8_t> buffer(static_cast<size_t>(count), 0xAB);
    int32_t n = d.Read(buffer.data(), count);
    if (delivered) *delivered = n;
    // The whole buffer is converted, not just the n bytes delivered, so the part after the data
    // can be compared too.
    return test::BytesToSamples(buffer.data(), buffer.size());
}

// ---- WAV ------------------------------------------------------------------------------------------

TEST(WavDecoderTest, ReadsSixteenBitMonoAndSeeksByBytesPerSecond) {
    // 22050 Hz mono, 44100 data bytes: one second.
    std::vector<int16_t> samples(22050);
    // Each sample holds its own index, so a value that was read tells which position it came from.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i);
    WavDecoder d(u"Audio\\Ramp.WAV", Bytes(test::MakeWav(samples, 1, 22050)));
    ASSERT_TRUE(d.IsValid());
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.samplesPerSecond, 22050u);
    EXPECT_EQ(d.bytesPerSecond, 44100u);
    EXPECT_EQ(d.blockSize, 2);
    EXPECT_EQ(d.totalBytes, 44100u);
    EXPECT_FLOAT_EQ(d.Length(), 1.0f);

    // The count is in bytes: 8 bytes are four samples.
    std::vector<int16_t> first = ReadSamples(d, 8);
    EXPECT_EQ(first, (std::vector<int16_t>{0, 1, 2, 3}));
    d.Seek(0.5f);  // data byte 22050: sample 11025
    EXPECT_FLOAT_EQ(d.Tell(), 0.5f);
    EXPECT_EQ(ReadSamples(d, 4), (std::vector<int16_t>{11025, 11026}));
}

TEST(WavDecoderTest, WidensEightBitSamplesToSixteenBits) {
    WavDecoder d(u"Eight.WAV", Bytes(test::MakeWav8({0, 128, 255, 64, 192}, 1, 8000)));
    ASSERT_TRUE(d.IsValid());
    EXPECT_EQ(d.bitsPerSample, 16);
    EXPECT_EQ(d.blockSize, 2);
    EXPECT_EQ(d.bytesPerSecond, 16000u);
    // Sizes are given after widening: five source bytes become 10. The pad byte that follows the
    // odd data chunk is not counted.
    EXPECT_EQ(d.totalBytes, 10u);
    // 0 means a single pass. Without this call the data would be repeated once and fill the space
    // that is expected to be zero.
    d.SetLoopCount(0);
    int32_t n = 0;
    // A source byte v becomes (v - 128) * 256: 0 gives -32768, 255 gives 127 * 256 = 32512 and 64
    // gives -16384. The sixth sample lies past the data and is zero.
    EXPECT_EQ(ReadSamples(d, 12, &n), (std::vector<int16_t>{-32768, 0, 32512, -16384, 16384, 0}));
    EXPECT_EQ(n, 10);
    // Seeking in an 8-bit file lands on the matching source byte.
    d.Seek(2.0f / 8000.0f);
    // 2 / 8000 s is the third sample: 4 bytes into the widened data but only 2 into the source,
    // where the byte 255 stands.
    EXPECT_EQ(ReadSamples(d, 2), (std::vector<int16_t>{32512}));
}

TEST(WavDecoderTest, LoopCountOneDeliversTheDataTwiceThenZeros) {
    WavDecoder d(u"Loop.WAV", Bytes(test::MakeWav({1, 2, 3}, 1, 8000)));
    int32_t n = 0;
    // No loop count has been set, so this also fixes the default at one repeat: two passes of 6
    // bytes fill 12 of the 16 asked for.
    EXPECT_EQ(ReadSamples(d, 16, &n), (std::vector<int16_t>{1, 2, 3, 1, 2, 3, 0, 0}));
    EXPECT_EQ(n, 12);
    EXPECT_EQ(ReadSamples(d, 4, &n), (std::vector<int16_t>{0, 0}));
    EXPECT_EQ(n, 0);  // nothing claimed that was not delivered

    WavDecoder endless(u"Loop.WAV", Bytes(test::MakeWav({1, 2, 3}, 1, 8000)));
    endless.SetLoopCount(-1);
    // 10000 samples are 3333 passes of three and one sample more, so the last one is the first
    // value again.
    EXPECT_EQ(ReadSamples(endless, 20000, &n).back(), 1);  // 10000 samples: a large request, no recursion
    EXPECT_EQ(n, 20000);
}

TEST(WavDecoderTest, SkipsOtherChunksAndAcceptsLongerFormatChunks) {
    const std::string data = Chunk("data", test::SampleBytes({7, -7}));
    // Two of the extra chunks have odd payloads, 7 and 5 bytes, so the next chunk is found only if
    // the pad byte is skipped as well. The extensible case adds 2 + 2 + 4 + 2 + 14 = 24 bytes to
    // the plain 16, which makes a 40-byte format chunk with the real encoding tag inside it.
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"a list chunk between format and data",
         Riff(Chunk("fmt ", FormatPayload(1, 8000, 16)) + Chunk("LIST", "INFOabc") + data)},
        {"chunks before the format chunk",
         Riff(Chunk("JUNK", std::string(5, 'x')) + Chunk("fmt ", FormatPayload(1, 8000, 16)) + data)},
        {"an 18-byte format chunk", Riff(Chunk("fmt ", FormatPayload(1, 8000, 16) + Le16(0)) + data)},
        {"the extensible format with a PCM sub-format",
         Riff(Chunk("fmt ", FormatPayload(1, 8000, 16, 0xFFFE) + Le16(22) + Le16(16) + Le32(4) + Le16(1) +
                                std::string(14, '\0')) +
              data)},
        {"a chunk after the data",
         Riff(Chunk("fmt ", FormatPayload(1, 8000, 16)) + data + Chunk("cue ", "1234"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WavDecoder d(u"Chunks.WAV", Bytes(c.file));
        ASSERT_TRUE(d.IsValid());
        EXPECT_EQ(d.totalBytes, 4u);
        d.SetLoopCount(0);
        EXPECT_EQ(ReadSamples(d, 4), (std::vector<int16_t>{7, -7}));
    }
}

TEST(WavDecoderTest, DataSizeIsCutToTheFileAndToWholeFrames) {
    // Stereo, the data chunk claims 1000 bytes but 10 follow: two whole frames (8 bytes).
    std::string file = Riff(Chunk("fmt ", FormatPayload(2, 8000, 16))) + "data" + Le32(1000) +
                       test::SampleBytes({1, 2, 3, 4, 5});
    // The RIFF size covers only the format chunk here, since the data is appended after Riff has
    // run; the reader must still find the data.
    WavDecoder d(u"Cut.WAV", Bytes(file));
    ASSERT_TRUE(d.IsValid());
    EXPECT_EQ(d.totalBytes, 8u);
    d.SetLoopCount(0);
    int32_t n = 0;
    // The fifth sample is half a stereo frame, so it is left out and zeros stand in its place.
    EXPECT_EQ(ReadSamples(d, 12, &n), (std::vector<int16_t>{1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(n, 8);
}

TEST(WavDecoderTest, DamagedFilesAreRefusedWithALogLine) {
    // These two chunks are valid by themselves, so a case that uses one of them fails because of
    // its other parts.
    const std::string fmt = Chunk("fmt ", FormatPayload(1, 8000, 16));
    const std::string data = Chunk("data", test::SampleBytes({1, 2}));
    // The case without channels gives its block size by hand, as 0 * 16 / 8 would make that field
    // zero too. The block size case claims 16-bit stereo, which needs 4, with a block of 2. The
    // chunk that runs past the end claims nearly 2 GB with two bytes present, so its size has to
    // be held against the file before skipping.
    struct Case {
        const char* what;
        std::string file;
        const char* message;
    } cases[] = {
        {"an empty file", "", "is not an audiofile"},
        {"another container", "RIFX" + Le32(4) + "WAVE", "is not an audiofile"},
        {"not a wave", "RIFF" + Le32(4) + "AVI " + fmt + data, "is not a wave file"},
        {"no format chunk", Riff(data), "has no header"},
        {"cut inside the header", "RIFF" + Le32(4) + "WAVEfm", "has no header"},
        {"a format chunk of 12 bytes", Riff(Chunk("fmt ", FormatPayload(1, 8000, 16).substr(0, 12)) + data),
         "has an invalid header"},
        {"a format chunk larger than the file", Riff("fmt " + Le32(4000) + FormatPayload(1, 8000, 16)),
         "has an invalid header"},
        {"float samples", Riff(Chunk("fmt ", FormatPayload(1, 8000, 32, 3)) + data),
         "doesn't have PCM encoding"},
        {"an extensible float sub-format",
         Riff(Chunk("fmt ", FormatPayload(1, 8000, 16, 0xFFFE) + Le16(22) + Le16(16) + Le32(4) + Le16(3) +
                                std::string(14, '\0')) +
              data),
         "doesn't have PCM encoding"},
        {"three channels", Riff(Chunk("fmt ", FormatPayload(3, 8000, 16)) + data), "has 3 channels"},
        {"no channels", Riff(Chunk("fmt ", FormatPayload(0, 8000, 16, 1, 2)) + data), "has 0 channels"},
        {"24-bit samples", Riff(Chunk("fmt ", FormatPayload(1, 8000, 24)) + data), "has 24 bits per sample"},
        {"a block size that does not fit", Riff(Chunk("fmt ", FormatPayload(2, 8000, 16, 1, 2)) + data),
         "has an invalid block size"},
        {"a sample rate of 0", Riff(Chunk("fmt ", FormatPayload(1, 0, 16)) + data),
         "has an invalid sample rate"},
        {"no data chunk", Riff(fmt), "has no data"},
        {"a chunk running past the end", Riff(fmt + "LIST" + Le32(0x7FFFFFF0) + "xx"), "has no data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A capture made anew for each case keeps a line logged by an earlier one from passing the
        // check.
        test::LogCapture log;
        WavDecoder d(u"Audio\\Broken.WAV", Bytes(c.file));
        EXPECT_FALSE(d.IsValid());
        EXPECT_EQ(d.totalBytes, 0u);
        EXPECT_TRUE(log.Contains(std::string("Audio\\Broken.WAV ") + c.message))
            << testing::PrintToString(log.Lines());
        int32_t n = -1;
        // Even a refused decoder fills the buffer with zeros, so whoever plays it hears silence
        // and not old memory.
        EXPECT_EQ(ReadSamples(d, 8, &n), (std::vector<int16_t>{0, 0, 0, 0}));
        EXPECT_EQ(n, 0);
        d.SetLoopCount(-1);
        EXPECT_EQ(d.Read(std::vector<uint8_t>(8).data(), 8), 0);  // no endless start-over on nothing
    }
}

TEST(WavDecoderTest, AMissingFileReadsAsANullStream) {
    test::MountedAudioFolder folder;
    test::LogCapture log;
    SoundRequest request;
    request.fileName = u"Audio\\Nothing.WAV";
    // This constructor looks the name up in the file layer, and the mounted folder is empty. The
    // missing file gives the same message as an empty one.
    WavDecoder d(request);
    EXPECT_FALSE(d.IsValid());
    EXPECT_TRUE(log.Contains("Audio\\Nothing.WAV is not an audiofile"));
}

// ---- Ogg Vorbis -------------------------------------------------------------------------------------

TEST(OggDecoderTest, ReportsTheLengthAndDeliversEveryDecodedByte) {
    // 2.5 s at 44100 Hz stereo: 441000 bytes.
    std::string ogg = test::EncodeOgg(test::Tone(440.0, 44100, 110250, 2, 0.5), 2, 44100);
    // EncodeOgg answers a failure with an empty string, which would otherwise look like a fault of
    // the decoder.
    ASSERT_FALSE(ogg.empty());
    OggDecoder d(u"Audio\\Tone.OGG", Bytes(ogg));
    ASSERT_TRUE(d.IsValid());
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.samplesPerSecond, 44100u);
    EXPECT_EQ(d.bytesPerSecond, 176400u);
    EXPECT_EQ(d.blockSize, 4);
    EXPECT_EQ(d.bitsPerSample, 16);
    EXPECT_EQ(d.totalBytes, 441000u);
    EXPECT_NEAR(d.Length(), 2.5f, 1e-4);

    d.SetLoopCount(0);
    int32_t n = 0;
    // Asks for 400 bytes, or 100 frames, more than there are, so that the read crosses the end of
    // the data.
    std::vector<int16_t> all = ReadSamples(d, 441000 + 400, &n);
    EXPECT_EQ(n, 441000);
    std::vector<int16_t> left = test::ChannelOf(all, 0);
    // Starts 0.1 s in and covers two seconds, about 880 cycles. One crossing more or less moves
    // the result by 44100 / 88200 = 0.5 Hz, well inside the tolerance.
    EXPECT_NEAR(test::ZeroCrossingFrequency(left, 44100, 4410, 88200), 440.0, 2.0);
    // A sine's RMS is its peak divided by the root of 2, here 16383.5 / 1.414 or about 11585. The
    // margin is there because Vorbis is lossy.
    EXPECT_NEAR(test::RmsOf(left, 4410, 88200), 0.5 * 32767 / std::sqrt(2.0), 800.0);
    // The start is an index into 16-bit samples of both channels, hence bytes divided by 2 and not
    // by the block size of 4.
    EXPECT_EQ(test::PeakOf(all, 441000 / 2), 0);  // the part past the end is zero
}

TEST(OggDecoderTest, LoopCountOneDeliversTwiceThenZerosAndSeeks) {
    std::string ogg = test::EncodeOgg(test::Tone(1000.0, 22050, 11025, 1, 0.8), 1, 22050);
    OggDecoder d(u"Short.OGG", Bytes(ogg));
    ASSERT_TRUE(d.IsValid());
    // 11025 mono frames of 2 bytes are 22050 bytes, half a second; the positions below build on
    // this number.
    ASSERT_EQ(d.totalBytes, 22050u);
    int32_t n = 0;
    // Room for three passes is offered, but the default loop count gives two. The first fills
    // samples 0 to 11024, the second 11025 to 22049, and zeros follow from 22050 on.
    std::vector<int16_t> s = ReadSamples(d, 3 * 22050, &n);
    EXPECT_EQ(n, 2 * 22050);
    EXPECT_GT(test::PeakOf(s, 11025, 11025), 20000);  // the second pass
    EXPECT_EQ(test::PeakOf(s, 22050), 0);
    ReadSamples(d, 100, &n);
    EXPECT_EQ(n, 0);

    // The data and its repeat are used up by now, so this also shows that a seek brings the
    // decoder back from the end.
    d.Seek(0.25f);
    EXPECT_NEAR(d.Tell(), 0.25f, 0.01f);
    // A time before the start is taken as the start.
    d.Seek(-1.0f);
    EXPECT_NEAR(d.Tell(), 0.0f, 0.01f);
}

TEST(OggDecoderTest, DamagedFilesAreRefusedWithALogLine) {
    std::string good = test::EncodeOgg(test::Tone(440.0, 22050, 22050, 1, 0.5), 1, 22050);
    std::string garbage(4000, '\x5A');
    // The last two cases begin with a good file. The first Ogg page of a Vorbis stream is 27 + 1 +
    // 30 = 58 bytes, so a cut at 60 leaves the other two headers out. The final case zeroes 200
    // bytes from offset 30 but keeps the length, so the damage lies in the headers alone.
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"an empty file", ""},
        {"garbage", garbage},
        {"an Ogg page header over garbage", "OggS" + garbage},
        {"only the first 60 bytes", good.substr(0, 60)},
        {"the headers damaged", good.substr(0, 30) + std::string(200, '\0') + good.substr(230)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        OggDecoder d(u"Audio\\Broken.OGG", Bytes(c.file));
        EXPECT_FALSE(d.IsValid());
        EXPECT_EQ(d.totalBytes, 0u);
        EXPECT_TRUE(log.Contains("OGGLOADER: Audio\\Broken.OGG is not a valid OGG file"));
        // With endless looping a decoder without data must still return, as there is nothing to
        // start over on.
        d.SetLoopCount(-1);
        int32_t n = -1;
        EXPECT_EQ(test::PeakOf(ReadSamples(d, 64, &n)), 0);
        EXPECT_EQ(n, 0);
        // The exact compare also rules out NaN, which dividing zero bytes by a rate of zero would
        // give.
        EXPECT_EQ(d.Length(), 0.0f);
    }
}

TEST(OggDecoderTest, AFileCutShortDeliversWhatItHasAndNoMore) {
    // Noise, so that the pages after the headers hold most of the file.
    std::vector<int16_t> noise(44100);
    uint32_t seed = 1;
    for (int16_t& v : noise) {
        // A fixed seed and unsigned arithmetic, which wraps in a defined way, make the same noise
        // on every run.
        seed = seed * 1103515245u + 12345u;
        // Keeps 14 bits, 0 to 16383, and shifts them to -8192 to 8191, about a quarter of full
        // scale.
        v = static_cast<int16_t>((seed >> 16) & 0x3FFF) - 0x2000;
    }
    std::string good = test::EncodeOgg(noise, 1, 22050);
    OggDecoder d(u"Cut.OGG", Bytes(good.substr(0, good.size() * 6 / 10)));
    // The headers lie in the part that was kept, so the file still opens although its end is gone.
    ASSERT_TRUE(d.IsValid());
    EXPECT_GT(d.totalBytes, 0u);
    // The uncut file would be 44100 samples of 2 bytes, or 88200 bytes.
    EXPECT_LT(d.totalBytes, 88200u);
    d.SetLoopCount(0);
    // The 1000 spare bytes give a decoder that delivers more than it announced the room to show it
    // in n.
    std::vector<uint8_t> buffer(d.totalBytes + 1000);
    int32_t n = d.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
    EXPECT_GT(n, 0);
    EXPECT_LE(n, static_cast<int32_t>(d.totalBytes));
}

// ---- compressed media -------------------------------------------------------------------------------

struct MediaCase {
    // The name FFmpeg knows the muxer by, passed on to EncodeMedia; it is not a file extension.
    const char* container;
    const char* fileName;
};

// GoogleTest finds this function by its argument type and prints the file name in place of the
// structure's raw bytes.
void PrintTo(const MediaCase& c, std::ostream* os) {
    *os << c.fileName;
}

class MediaDecoderTest : public testing::TestWithParam<MediaCase> {};

TEST_P(MediaDecoderTest, DecodesAnEncodedToneThroughTheFileLayer) {
    test::MountedAudioFolder folder;
    const MediaCase& c = GetParam();
    std::string reason;
    bool missing = false;
    // The encoder writes to the real path on disk, while the decoder below opens the same file by
    // its name in the mounted folder.
    if (!test::EncodeMedia(folder.Path(std::string("Audio/") + c.fileName), c.container,
                           test::Tone(440.0, 44100, 44100, 1, 0.5), 1, 44100, &reason, &missing)) {
        // A library built without the encoder or the muxer skips the test; any other failure to
        // encode fails it.
        if (missing) GTEST_SKIP() << reason;
        FAIL() << reason;
    }
    SoundRequest request;
    request.fileName = u"Audio\\" + WidenString(c.fileName);
    MediaDecoder d(request);
    ASSERT_TRUE(d.IsValid());
    EXPECT_EQ(d.channels, 2);  // mono files come out as stereo
    EXPECT_EQ(d.samplesPerSecond, 44100u);
    EXPECT_EQ(d.blockSize, 4);
    EXPECT_EQ(d.bitsPerSample, 16);
    EXPECT_NEAR(d.Length(), 1.0f, 0.1f);
    // One second of 16-bit stereo is 44100 * 4 = 176400 bytes. The 10 % margin allows for the
    // padding that lossy encoders add at the ends.
    EXPECT_NEAR(static_cast<double>(d.totalBytes), 176400.0, 17640.0);

    d.SetLoopCount(0);
    int32_t n = 0;
    std::vector<int16_t> all = ReadSamples(d, 2 * 176400, &n);
    EXPECT_NEAR(n, 176400, 8820);
    std::vector<int16_t> left = test::ChannelOf(all, 0), right = test::ChannelOf(all, 1);
    // Both sides come from one mono channel, so they must be equal sample for sample.
    EXPECT_EQ(left, right);
    // Half a second holds about 220 cycles, so one crossing more or less moves the result by 2 Hz;
    // that is why the margin is wider than for a longer stretch.
    EXPECT_NEAR(test::ZeroCrossingFrequency(left, 44100, 4410, 22050), 440.0, 3.0);
    EXPECT_NEAR(test::RmsOf(left, 4410, 22050), 0.5 * 32767 / std::sqrt(2.0), 1200.0);

    // Seeking lands on the time asked, and the decoder starts over once with loop count 1.
    d.Seek(0.5f);
    EXPECT_NEAR(d.Tell(), 0.5f, 0.001f);
    d.SetLoopCount(1);
    // About 0.1 s is left from here. The 88200 bytes read next are 0.5 s, so some 0.4 s must come
    // from the second pass.
    d.Seek(0.9f);
    std::vector<int16_t> wrap = ReadSamples(d, 4 * 44100 / 2, &n);  // 0.5 s: over the end and on
    EXPECT_EQ(n, 4 * 44100 / 2);
    // The last 2000 samples are 1000 frames deep in the second pass. Without the new start they
    // would be zeros.
    EXPECT_GT(test::PeakOf(wrap, wrap.size() - 2000), 10000);
}

INSTANTIATE_TEST_SUITE_P(Containers, MediaDecoderTest,
                         testing::Values(MediaCase{"mp3", "Tone.MP3"}, MediaCase{"ipod", "Tone.M4A"}),
                         [](const testing::TestParamInfo<MediaCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // container name serves and the file name with its dot would not.
                             return std::string(info.param.container);
                         });

// Frames of an MP3 carry their own channel count and rate: a file whose frames change them (two
// files joined, or a damaged one) plays every part through the 16-bit stereo output.
TEST(MediaDecoderDamageTest, AFileWhoseFramesChangeChannelsAndRatePlaysEveryPart) {
    test::MountedAudioFolder folder;
    struct Part {
        int channels, rate;
    };
    // The joints change the channels alone, then the rate alone, then both at once.
    const Part parts[] = {{2, 44100}, {1, 44100}, {1, 22050}, {2, 44100}};
    std::string joined;
    for (const Part& p : parts) {
        std::string reason;
        bool missing = false;
        // The same file is overwritten in each round; its bytes are added to joined before the
        // next part is encoded.
        const std::string file = folder.Path("Part.MP3");
        // rate / 2 frames make half a second at either rate.
        ASSERT_TRUE(test::EncodeMedia(file, "mp3", test::Tone(440.0, p.rate, p.rate / 2, p.channels, 0.5), p.channels,
                                      p.rate, &reason, &missing))
            << reason;
        std::ifstream in(file, std::ios::binary);
        joined += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    folder.Write("Audio/Joined.MP3", joined);
    SoundRequest request;
    request.fileName = u"Audio\\Joined.MP3";
    MediaDecoder d(request);
    ASSERT_TRUE(d.IsValid());
    // The output runs at the rate the stream says (one of the parts' rates).
    const int32_t rate = static_cast<int32_t>(d.samplesPerSecond);
    EXPECT_TRUE(rate == 44100 || rate == 22050) << rate;
    d.SetLoopCount(0);
    int32_t n = 0;
    // Four half seconds: about 2 s of 16-bit stereo (up to 3 s asked for).
    const std::vector<int16_t> all = ReadSamples(d, 4 * 3 * rate, &n);
    // n counts bytes and a stereo frame has 4. The bounds are 1.8 and 2.5 s, at 44100 Hz 79380 and
    // 110250 frames. A part left out would give about 1.5 s, and the 22050 Hz part played at 44100
    // Hz without conversion about 1.75 s, both too short.
    const size_t frames = static_cast<size_t>(n) / 4;
    EXPECT_GT(frames, static_cast<size_t>(rate) * 18 / 10);
    EXPECT_LT(frames, static_cast<size_t>(rate) * 25 / 10);
    // The last part's tone is there, on both sides.
    ASSERT_GT(frames, static_cast<size_t>(rate) / 4);
    // The stretch begins 0.25 s before the end and lasts 0.2 s, so it lies inside the last
    // half-second part and stops short of its end. The check above keeps the subtraction from
    // wrapping below zero.
    const size_t from = frames - static_cast<size_t>(rate) / 4, count = static_cast<size_t>(rate) / 5;
    EXPECT_GT(test::PeakOf(test::ChannelOf(all, 0), from, count), 10000);
    EXPECT_GT(test::PeakOf(test::ChannelOf(all, 1), from, count), 10000);
}

TEST(MediaDecoderDamageTest, DamagedAndMissingFilesAreRefusedWithALogLine) {
    test::MountedAudioFolder folder;
    std::string garbage(8000, '\0');
    // The formula gives the same scattered bytes on every run, so a failure can be repeated.
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919) % 251);
    folder.Write("Audio/Garbage.MP3", garbage);
    folder.Write("Audio/Empty.M4A", "");
    // The third name is never written, so a missing file must end in the same refusal as a damaged
    // one.
    for (const char16_t* name : {u"Audio\\Garbage.MP3", u"Audio\\Empty.M4A", u"Audio\\Missing.WMA"}) {
        SCOPED_TRACE(ToUtf8(name));
        test::LogCapture log;
        SoundRequest request;
        request.fileName = name;
        MediaDecoder d(request);
        EXPECT_FALSE(d.IsValid());
        EXPECT_EQ(d.totalBytes, 0u);
        EXPECT_TRUE(log.Contains("MEDIALOADER: " + ToUtf8(name) + " is not a playable audio file"));
        d.SetLoopCount(-1);
        int32_t n = -1;
        ReadSamples(d, 64, &n);
        EXPECT_EQ(n, 0);
    }
}

// ---- lookup ---------------------------------------------------------------------------------------

TEST(DecoderLookupTest, FactoriesAreRegisteredOnceInOrder) {
    RegisterAudioDecoders();
    // The second call must add nothing. Other tests in the process may have registered the
    // decoders already, which the count of three allows for.
    RegisterAudioDecoders();
    const auto& loaders = SoundFactory().GetLoaders();
    ASSERT_EQ(loaders.size(), 3u);
    // The order matters to the next test, which names the expected factory by its index in this
    // list.
    EXPECT_NE(dynamic_cast<WavDecoderFactory*>(loaders[0]), nullptr);
    EXPECT_NE(dynamic_cast<OggDecoderFactory*>(loaders[1]), nullptr);
    EXPECT_NE(dynamic_cast<MediaDecoderFactory*>(loaders[2]), nullptr);
    EXPECT_EQ(loaders[2]->GetExtensions(), (std::vector<WString>{u".WMA", u".MP3", u".M4A"}));
}

TEST(DecoderLookupTest, TheExtensionChoosesTheFactoryIgnoringCase) {
    RegisterAudioDecoders();
    // The name "song.mp3.bak" shows that only the last extension counts, and "Readme" that a name
    // without one finds nothing.
    struct Case {
        const char16_t* name;
        int factory;  // index in registration order, -1 none
    } cases[] = {
        {u"Audio\\Beep.WAV", 0}, {u"beep.wav", 0},  {u"Engine.Ogg", 1},    {u"song.mp3", 2},
        {u"voice.M4a", 2},       {u"music.WMA", 2}, {u"song.mp3.bak", -1}, {u"Readme", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.name));
        test::LogCapture log;
        DecoderFactory* f = FindDecoder(SoundFactory(), c.name);
        if (c.factory < 0) {
            EXPECT_EQ(f, nullptr);
            EXPECT_TRUE(log.Contains("SoundFactory: Sound " + ToUtf8(c.name) + " cannot be decoded!"));
        } else {
            EXPECT_EQ(f, SoundFactory().GetLoaders()[static_cast<size_t>(c.factory)]);
            // A successful lookup writes nothing to the log.
            EXPECT_TRUE(log.Lines().empty());
        }
    }
}

TEST(DecoderLookupTest, AFactoryWithoutDecodersAnswersNothingQuietly) {
    ResourceFactory empty(u"Empty", u"Thing");
    test::LogCapture log;
    // Unlike a name that the registered decoders cannot handle, a lookup in a factory with no
    // decoders at all logs no line.
    EXPECT_EQ(FindDecoder(empty, u"a.wav"), nullptr);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(SilenceDecoderTest, IsOneSecondOfQuiet) {
    SilenceDecoder d;
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.samplesPerSecond, 22050u);
    // 22050 mono samples of 2 bytes are 44100 bytes, exactly one second.
    EXPECT_EQ(d.totalBytes, 44100u);
    // Filled with 0xFF so that the zeros counted below must have been written by Read.
    std::vector<uint8_t> buffer(50000, 0xFF);
    // More is asked for than one pass holds, and only one pass is reported, though no loop count
    // was set; the WAV decoder above repeats once in that state.
    EXPECT_EQ(d.Read(buffer.data(), 50000), 44100);
    EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 44100, 0), 44100);
}

}  // namespace
}  // namespace zr
