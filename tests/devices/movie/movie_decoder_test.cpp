// The decoding side of the movie player: pictures and sound of encoded test movies read through the
// file layer, the end of the pictures, and files that are missing, damaged or no movies at all.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "devices/audio/media_decoder.h"
#include "devices/movie/movie_decoder.h"
#include "tests/devices/audio/audio_fixtures.h"
#include "tests/devices/movie/movie_fixtures.h"

namespace zr::test {
namespace {

// Each test encodes small movies of three solid colour parts, or writes altered bytes of one, and
// opens the result with MovieDecoder through a file-layer name. The decoder is then stepped with
// NextFrame, and GetPixels, GetFrameTime and the captured log are compared with what went into the
// file. These three pictures are the shared yardstick: movies made from them by MovieOf repeat
// them in turn, so picture i must show entry i % 3. NextFrame has to succeed before there are
// pixels to look at, and after the end or a refused file GetPixels gives null again.
const std::vector<MoviePicture> kPictures = {
    {kRgbRed, kRgbGreen, kRgbBlue},
    {kRgbYellow, kRgbBlack, kRgbWhite},
    {kRgbCyan, kRgbMagenta, kRgbRed},
};

class MovieDecoderTest : public ::testing::Test {
protected:
    // Encodes the movie into the mounted folder; the test is skipped when the libraries cannot.
    void Write(const std::string& name, const TestMovie& content) {
        std::string reason;
        ASSERT_TRUE(WriteTestMovie(folder_.Path(name), content, &reason)) << reason;
    }
    std::string Bytes(const std::string& name) const { return TempRead(folder_.Path(name)); }
    // Reads in blocks of 4096 bytes until fread returns nothing. A file that cannot be opened
    // gives an empty string, the same as an empty file.
    static std::string TempRead(const std::string& path) {
        std::string out;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                out.append(buf, n);
            std::fclose(f);
        }
        return out;
    }

    // Checks the current picture's three parts against the expected picture.
    static void ExpectPicture(MovieDecoder& d, const MoviePicture& want) {
        // The fatal check on the next line ends only this helper, which keeps the loop below from
        // reading through a null pointer.
        const uint32_t* pixels = d.GetPixels();
        ASSERT_NE(pixels, nullptr);
        const PartCentres c = CentresOf(d.GetWidth(), d.GetHeight());
        const uint32_t wants[3] = {want.topLeft, want.topRight, want.bottom};
        for (int part = 0; part < 3; ++part) {
            // Rows lie one after the other without padding, the top row first. In a 64 x 48
            // picture the top left centre is (16, 12), so its index is 12 * 64 + 16 = 784.
            const uint32_t p = pixels[static_cast<size_t>(c.y[part]) * d.GetWidth() + c.x[part]];
            EXPECT_EQ(p >> 24, 0xFFu) << "opaque";
            EXPECT_TRUE(NearRgb(p & 0xFFFFFF, wants[part]))
                << "part " << part << ": got " << std::hex << (p & 0xFFFFFF) << ", want " << wants[part];
        }
    }

    MountedAudioFolder folder_;
};

TEST_F(MovieDecoderTest, PicturesComeInOrderAtTheirTimesTheRightWayUp) {
    struct Case {
        const char* codec;
        const char* container;
        const char* file;
    };
    for (const Case& c :
         {Case{"mpeg4", "avi", "Movies/Intro.avi"}, Case{"mjpeg", "matroska", "Movies/Intro.mkv"},
          Case{"mpeg4", "mov", "Movies/Intro.mov"}}) {
        SCOPED_TRACE(c.file);
        // Six pictures at the default 10 a second last 0.6 s and run through the three test
        // pictures twice.
        TestMovie content = MovieOf(kPictures, 6);
        content.videoCodec = c.codec;
        content.container = c.container;
        Write(c.file, content);
        // The file layer's names: backslashes, any case.
        std::string name = c.file;
        // Movies/Intro.avi ends up as MOVIES\INTRO.AVI, while the file on disk keeps the spelling
        // it was written with.
        name.replace(name.find('/'), 1, "\\");
        for (char& ch : name)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        MovieDecoder d(WidenString(name));
        ASSERT_TRUE(d.IsValid());
        EXPECT_EQ(d.GetWidth(), 64);
        EXPECT_EQ(d.GetHeight(), 48);
        EXPECT_NEAR(d.GetFrameDuration(), 0.1, 1e-6);
        // The tolerance is half a picture's time, so a length that is one whole picture off fails.
        EXPECT_NEAR(d.GetDuration(), 0.6, 0.05);
        EXPECT_FALSE(d.HasSound());
        EXPECT_EQ(d.GetPixels(), nullptr) << "nothing before the first picture";
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(d.NextFrame());
            EXPECT_NEAR(d.GetFrameTime(), 0.1 * i, 1e-3);
            ExpectPicture(d, kPictures[static_cast<size_t>(i) % kPictures.size()]);
        }
        EXPECT_FALSE(d.NextFrame()) << "the end of the pictures";
        EXPECT_FALSE(d.NextFrame()) << "and ever after";
        EXPECT_EQ(d.GetPixels(), nullptr);
        // The two calls that failed at the end must not have been counted.
        EXPECT_EQ(d.GetFrameCount(), 6);
    }
}

TEST_F(MovieDecoderTest, PicturesAreConvertedOnlyWhenAskedAndOnlyOnce) {
    Write("Movies/Skip.avi", MovieOf(kPictures, 3));
    MovieDecoder d(u"Movies\\Skip.avi");
    ASSERT_TRUE(d.IsValid());
    // GetPixels is not called between these two steps, so the first request for pixels comes while
    // the second picture is current.
    ASSERT_TRUE(d.NextFrame());
    ASSERT_TRUE(d.NextFrame());  // the first picture skipped without converting it
    const uint32_t* first = d.GetPixels();
    EXPECT_EQ(d.GetPixels(), first) << "the same buffer for the same picture";
    // Top left tells the pictures apart: yellow here, where the skipped first picture has red.
    ExpectPicture(d, kPictures[1]);
}

TEST_F(MovieDecoderTest, ADamagedTimeDoesNotHoldThePicturesUp) {
    TestMovie content = MovieOf(kPictures, 4);
    // Matroska stores a time with its blocks, so the leap set below gets into the file.
    content.container = "matroska";
    // The third picture claims to come a quarter of an hour after the second.
    content.positions = {0, 1, 9000, 9001};
    Write("Movies/Leap.mkv", content);
    MovieDecoder d(u"Movies\\Leap.mkv");
    ASSERT_TRUE(d.IsValid());
    std::vector<double> times;
    while (d.NextFrame())
        times.push_back(d.GetFrameTime());
    // All four pictures must arrive, and the size has to be settled before the entries are
    // indexed.
    ASSERT_EQ(times.size(), 4u);
    EXPECT_NEAR(times[1], 0.1, 1e-3);
    // Position 9000 at 10 pictures a second would be 900 s. The expected time is instead one
    // picture after the second: 0.1 + 0.1 = 0.2.
    EXPECT_NEAR(times[2], 0.2, 1e-3) << "the leap is taken for damage";
    EXPECT_NEAR(times[3], 0.3, 1e-3) << "and the next picture, one step after, follows it";
}

TEST_F(MovieDecoderTest, TheSoundOfAMovieIsTheToneItWasMadeWith) {
    // Ten pictures at 10 a second make one second of movie, and MovieTone makes the tone equally
    // long: 44100 samples.
    TestMovie content = MovieOf(kPictures, 10);
    content.toneFrequency = 441.0;
    content.toneAmplitude = 0.5;
    Write("Movies/Tone.avi", content);
    MovieDecoder pictures(u"Movies\\Tone.avi");
    ASSERT_TRUE(pictures.IsValid());
    EXPECT_TRUE(pictures.HasSound());

    // The player reads the sound through the media decoder, over a stream of its own.
    MediaDecoder sound(u"Movies\\Tone.avi", Files().Open(u"Movies\\Tone.avi"));
    ASSERT_TRUE(sound.IsValid());
    EXPECT_NEAR(sound.Length(), 1.0, 0.01);
    EXPECT_EQ(sound.samplesPerSecond, 44100u);
    // One second at four bytes a frame: the mono tone is expected back as 16-bit stereo, and a
    // single Read must fill the whole buffer.
    std::vector<uint8_t> pcm(44100 * 4);
    EXPECT_EQ(sound.Read(pcm.data(), static_cast<int32_t>(pcm.size())), 44100 * 4);
    const std::vector<int16_t> left = ChannelOf(BytesToSamples(pcm.data(), pcm.size()), 0);
    EXPECT_NEAR(ZeroCrossingFrequency(left, 44100), 441.0, 5.0);
    // Half of full scale: 0.5 * 32767 is about 16383.
    EXPECT_NEAR(PeakOf(left), 16383, 2);
    EXPECT_TRUE(left == Tone(441.0, 44100, 44100, 1, 0.5)) << "PCM comes back sample for sample";

    // The pictures are not disturbed by the sound beside them.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(pictures.NextFrame());
    EXPECT_FALSE(pictures.NextFrame());
}

TEST_F(MovieDecoderTest, FilesThatAreNoMoviesAreRefusedWithALogLineNamingThem) {
    Write("Movies/Good.avi", MovieOf(kPictures, 4));
    const std::string good = Bytes("Movies/Good.avi");
    // Proves that the file was read back at all, and that the 64 bytes taken below are a real cut
    // and not the whole movie.
    ASSERT_GT(good.size(), 200u);
    folder_.Write("Movies/Empty.avi", "");
    folder_.Write("Movies/Noise.avi", std::string(4096, '\x5A'));
    folder_.Write("Movies/Header.avi", good.substr(0, 64));
    folder_.Write("Movies/Sound.wav", MakeWav(Tone(441.0, 44100, 4410, 1, 0.5), 1, 44100));
    TestMovie huge;
    // Both sides are multiples of 16, so the encoder gets whole blocks and the width is the only
    // unusual thing about this movie.
    huge.width = 4112;
    huge.height = 16;
    huge.pictures = {{kRgbRed, kRgbRed, kRgbRed}};
    Write("Movies/Huge.avi", huge);

    struct Case {
        const char16_t* file;
        const char* reason;
    };
    for (const Case& c :
         {Case{u"Movies\\Missing.avi", "no such file"}, Case{u"Movies\\Empty.avi", "empty"},
          Case{u"Movies\\Noise.avi", "not a movie file"}, Case{u"Movies\\Header.avi", "cannot be played"},
          Case{u"Movies\\Sound.wav", "it has no pictures"}, Case{u"Movies\\Huge.avi", "4112 x 16"}}) {
        const std::string file = ToUtf8(c.file);
        SCOPED_TRACE(file);
        // The capture must stand before the decoder is made, because the constructor is what opens
        // the file and reports the failure.
        LogCapture log;
        MovieDecoder d(c.file);
        EXPECT_FALSE(d.IsValid());
        // A refused decoder must still answer calls: no picture, no pixels and a width of 0.
        EXPECT_FALSE(d.NextFrame());
        EXPECT_EQ(d.GetPixels(), nullptr);
        EXPECT_EQ(d.GetWidth(), 0);
        EXPECT_TRUE(log.Contains("zrMovie: ^1" + file + "^7 cannot be played"))
            << ::testing::PrintToString(log.Lines());
        EXPECT_TRUE(log.Contains(c.reason)) << ::testing::PrintToString(log.Lines());
    }
}

// A 55-byte file whose header names a list of 1.3 GB: the library would allocate and zero the
// claim before reading it.
TEST_F(MovieDecoderTest, AHeaderClaimingAGigabyteCostsNoGigabyte) {
    const unsigned char kClaim[] = {
        0x52, 0x49, 0x46, 0x46, 0xb8, 0x17, 0x00, 0x00, 0x41, 0x56, 0x49, 0x20, 0x4c, 0x49, 0x53, 0x54,
        0xec, 0x11, 0x00, 0x00, 0x68, 0x00, 0x00, 0x00, 0x4c, 0x49, 0x53, 0x54, 0x94, 0x10, 0x08, 0x5b,
        0x49, 0x4e, 0x46, 0x4f, 0x52, 0x4d, 0x41, 0x54, 0x49, 0x4f, 0x4e, 0x5d, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x29};
    // The length is passed explicitly because the bytes contain zeros, and a string built from the
    // pointer alone would end at the first one.
    folder_.Write("Movies/Claim.avi", std::string(reinterpret_cast<const char*>(kClaim), sizeof kClaim));
    struct rusage before {};
    // ru_maxrss is the highest memory use of the process so far and never falls, so the difference
    // is what this decoder adds above any earlier peak.
    getrusage(RUSAGE_SELF, &before);
    {
        LogCapture log;
        MovieDecoder d(u"Movies\\Claim.avi");
        EXPECT_FALSE(d.IsValid());
        EXPECT_TRUE(log.Contains("zrMovie: ^1Movies\\Claim.avi^7 cannot be played"))
            << ::testing::PrintToString(log.Lines());
    }
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    // On Linux the figure is in KiB, which makes the limit 256 MiB, well below the size the header
    // claims.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "peak grew (KiB)";
}

TEST_F(MovieDecoderTest, DamageInsideAMovieCostsPicturesButNotTheProgram) {
    const int kCount = 200;  // enough pictures that they outweigh the header
    Write("Movies/Good.avi", MovieOf(kPictures, kCount));
    const std::string good = Bytes("Movies/Good.avi");
    std::string scrambled = good;
    // Changes the middle third only: in a file of 300 bytes, bytes 100 to 199. The value mixed in
    // moves on by 7 per byte, so it takes all 256 values in turn and leaves just one byte in 256
    // as it was.
    for (size_t i = good.size() / 3; i < 2 * good.size() / 3; ++i)
        scrambled[i] = static_cast<char>(scrambled[i] ^ static_cast<char>(0xA5 + i * 7));
    folder_.Write("Movies/Scrambled.avi", scrambled);
    // Keeps the first 60 percent. The header at the front survives, but the index that AVI puts
    // after the pictures is lost.
    folder_.Write("Movies/Cut.avi", good.substr(0, good.size() * 6 / 10));

    for (const char16_t* file : {u"Movies\\Scrambled.avi", u"Movies\\Cut.avi"}) {
        SCOPED_TRACE(ToUtf8(file));
        LogCapture log;
        MovieDecoder d(file);
        ASSERT_TRUE(d.IsValid()) << "the header is whole" << ::testing::PrintToString(log.Lines());
        // Starts below zero so that a first picture at time 0 passes the comparison.
        double last = -1.0;
        int count = 0;
        while (d.NextFrame()) {
            EXPECT_GE(d.GetFrameTime(), last) << "times only move forward";
            last = d.GetFrameTime();
            d.GetPixels();  // converting a damaged picture is safe too
            // Also ends the loop if the decoder should go on delivering pictures without end.
            ASSERT_LE(++count, kCount);
        }
        EXPECT_GT(count, 0) << "the pictures before the damage";
        EXPECT_LT(count, kCount) << "fewer pictures than the whole movie";
        EXPECT_FALSE(d.NextFrame());
    }
}

}  // namespace
}  // namespace zr::test
