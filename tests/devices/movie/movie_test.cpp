// The movie process inside an engine: pictures drawn full-window at their times on a recording
// video device, keys that stop it, the sound in the mixer, the hand-back to the process beneath, and
// movies that cannot be shown. A manual clock paces everything, so nothing waits for real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/mlp_factory.h"
#include "devices/audio/mixer_audio_device.h"
#include "devices/frame/frame_devices.h"
#include "devices/movie/movie.h"
#include "devices/video/sprite_renderer.h"
#include "tests/devices/audio/audio_fixtures.h"
#include "tests/devices/movie/movie_fixtures.h"
#include "tests/devices/video/sprite_fixtures.h"

namespace zr::test {
namespace {

// Six pictures, each different, so that which one is on the screen shows.
const std::vector<MoviePicture> kSix = {
    {kRgbRed, kRgbGreen, kRgbBlue}, {kRgbYellow, kRgbBlack, kRgbWhite}, {kRgbCyan, kRgbMagenta, kRgbRed},
    {kRgbBlue, kRgbRed, kRgbGreen}, {kRgbWhite, kRgbCyan, kRgbBlack},   {kRgbMagenta, kRgbYellow, kRgbCyan},
};

// The movie's texture: keeps the last picture loaded into it and its sampler settings.
class PictureTexture : public Texture {
public:
    // *self points here while the texture lives.
    PictureTexture(int32_t w, int32_t h, PictureTexture** self)
        : Texture(kTexture2D), width_(w), height_(h), self_(self) {
        *self_ = this;
    }
    ~PictureTexture() override { *self_ = nullptr; }
    float GetImageWidth() const override { return static_cast<float>(width_); }
    float GetImageHeight() const override { return static_cast<float>(height_); }
    int32_t GetFormat() const override { return kFormatA8R8G8B8; }
    WString GetName() const override { return u"movie picture"; }
    void SetAddressU(int32_t mode) override { sampler_.addressU = mode; }
    void SetAddressV(int32_t mode) override { sampler_.addressV = mode; }
    const SamplerSettings* GetSamplerSettings() const override { return &sampler_; }
    bool LoadFromMemory(const TextureRect& source, int32_t level, LockedBits bits,
                        int32_t formatCode) override {
        EXPECT_EQ(level, 0);
        EXPECT_EQ(formatCode, kFormatA8R8G8B8);
        EXPECT_EQ(source.right - source.left, width_);
        EXPECT_EQ(source.bottom - source.top, height_);
        pixels.resize(static_cast<size_t>(width_) * height_);
        for (int32_t y = 0; y < height_; ++y)
            std::memcpy(pixels.data() + static_cast<size_t>(y) * width_,
                        static_cast<const uint8_t*>(bits.bits) + static_cast<size_t>(y) * bits.pitch,
                        static_cast<size_t>(width_) * 4);
        ++uploads;
        return true;
    }
    // Which of the pictures is loaded (-1: none of them).
    int Showing(const std::vector<MoviePicture>& pictures) const {
        if (pixels.empty()) return -1;
        const PartCentres c = CentresOf(width_, height_);
        for (size_t i = 0; i < pictures.size(); ++i) {
            const uint32_t want[3] = {pictures[i].topLeft, pictures[i].topRight, pictures[i].bottom};
            bool all = true;
            for (int part = 0; part < 3; ++part)
                all = all && NearRgb(pixels[static_cast<size_t>(c.y[part]) * width_ + c.x[part]] & 0xFFFFFF,
                                     want[part]);
            if (all) return static_cast<int>(i);
        }
        return -1;
    }

    std::vector<uint32_t> pixels;
    int uploads = 0;

private:
    int32_t width_, height_;
    PictureTexture** self_;
    SamplerSettings sampler_;
};

// The sprite tests' recording device, with the movie's texture and a record of every present made
// while the movie's texture lives: when it happened and which picture was on the screen.
class MovieTestDevice : public SpriteTestDevice {
public:
    MovieTestDevice(Clock& clock, const std::vector<MoviePicture>& pictures)
        : SpriteTestDevice(160, 120), clock_(clock), pictures_(pictures) {}
    Texture* CreateTexture(const TextureDesc& d) override {
        if (!d.dynamic) return SpriteTestDevice::CreateTexture(d);
        if (refuseTextures) return nullptr;
        return new PictureTexture(d.imageWidth, d.imageHeight, &picture);
    }
    void Present() override {
        VideoDevice::Present();
        if (!picture) return;
        presentTimes.push_back(clock_.Seconds());
        shown.push_back(picture->Showing(pictures_));
    }

    PictureTexture* picture = nullptr;  // the movie's while it plays
    std::vector<double> presentTimes;
    std::vector<int> shown;

private:
    Clock& clock_;
    std::vector<MoviePicture> pictures_;
};

class FakeWindow : public WindowBase {
public:
    void CenterOnDesktop(int32_t, int32_t) override {}
    void Show() override {}
    void PumpMessages() override {
        ++pumps;
        if (onPump) onPump();
    }
    std::function<void()> onPump;
    int pumps = 0;
};

class MovieTest : public ::testing::Test {
protected:
    MovieTest() : device_(clock_, kSix), sprites_(device_) {}

    void SetUp() override {
        SetSpriteRenderer(&sprites_);
        engine_ = std::make_unique<zrEngine>(clock_);
        engine_->Startup(0);
        AttachDevices(*engine_, &device_, nullptr, nullptr);
        engine_->SetWindow(&window_);
        engine_->SetTopMLP(&beneath_, false);
        host_.engine = engine_.get();
        host_.releaseScript = [this] { ++released_; };
        host_.processBeneath = [this](MLP* self) {
            return NewestStackedOtherThan(engine_->GetStack(), self);
        };
    }
    void TearDown() override {
        engine_->SetTopMLP(nullptr, false);
        AttachDevices(*engine_, nullptr, nullptr, nullptr);
        engine_->SetWindow(nullptr);
        engine_.reset();
        SetSpriteRenderer(nullptr);
    }

    void WriteMovie(const std::string& name, const TestMovie& content) {
        std::string reason;
        ASSERT_TRUE(WriteTestMovie(folder_.Path(name), content, &reason)) << reason;
    }
    // A movie that lives until the engine is gone.
    zrMovie* Movie(WStringView file) {
        movies_.push_back(std::make_unique<zrMovie>(file, host_, clock_));
        return movies_.back().get();
    }
    // What PUSHMLP does with a movie; it plays inside.
    void Push(zrMovie& movie) { engine_->PushMLP(&movie, true); }

    ManualClock clock_;
    MountedAudioFolder folder_;
    MovieTestDevice device_;
    SpriteRenderer sprites_;
    FakeWindow window_;
    std::unique_ptr<zrEngine> engine_;
    MLP beneath_{u"Beneath"};
    MovieHost host_;
    int released_ = 0;
    std::vector<std::unique_ptr<zrMovie>> movies_;
};

TEST_F(MovieTest, EveryPictureIsShownFullWindowAtItsTimeThenTheTopGoesBack) {
    WriteMovie("Movies/Six.avi", MovieOf(kSix, 6));
    zrMovie* movie = Movie(u"Movies\\Six.avi");
    LogCapture log(2);
    const double start = clock_.Seconds();
    Push(*movie);

    EXPECT_EQ(movie->GetEnding(), zrMovie::Ending::kFinished);
    EXPECT_EQ(movie->GetFramesShown(), 6);
    EXPECT_EQ(device_.shown, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(device_.presentTimes.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(device_.presentTimes[i] - start, 0.1 * static_cast<double>(i), 0.002) << i;
    EXPECT_NEAR(clock_.Seconds() - start, 0.6, 0.002) << "the last picture stays for its time";
    EXPECT_EQ(released_, 1) << "the script goes on after the movie";
    EXPECT_TRUE(log.Contains("zrMovie: Movies\\Six.avi finished after 6 pictures (0 skipped)"))
        << ::testing::PrintToString(log.Lines());

    // Each picture: one opaque quad over the whole screen, the picture's top-left corner at the
    // screen's top-left.
    ASSERT_EQ(device_.draws.size(), 6u);
    for (const RecordedDraw& d : device_.draws) {
        EXPECT_EQ(ToUtf8(d.shader), "zrSprite_Solid.ZRS");
        EXPECT_EQ(ToUtf8(d.texture), "movie picture");
        ASSERT_EQ(d.vertexList.size(), 4u);
        for (const RecordedDraw::Vertex& v : d.vertexList) {
            EXPECT_TRUE(v.x == 0.0f || v.x == 160.0f);
            EXPECT_TRUE(v.y == 0.0f || v.y == 120.0f);
            // Each screen pixel samples the picture where its centre falls: u = (x + 1/2) / width.
            EXPECT_NEAR(v.u, (v.x + 0.5f) / 160.0f, 1e-6) << "left of the picture on the left";
            EXPECT_NEAR(v.v, (v.y + 0.5f) / 120.0f, 1e-6) << "top of the picture at the top";
            EXPECT_EQ(v.colour, 0xFFFFFFFFu) << "untinted";
        }
    }
    EXPECT_EQ(std::count(device_.events.begin(), device_.events.end(), "clear 7 0 0 0 1"), 6);

    // The key handler is gone with the playback.
    EXPECT_FALSE(window_.Dispatch(kMsgKeyDown, kVkEscape, 0, nullptr));
    // The next frame hands the top back to the process beneath.
    EXPECT_EQ(engine_->GetTopMLP(), movie);
    engine_->RunFrame();
    EXPECT_EQ(engine_->GetTopMLP(), &beneath_);
    EXPECT_EQ(released_, 1);
}

TEST_F(MovieTest, EscapeOrEnterStopsTheMovieOtherKeysDoNot) {
    WriteMovie("Movies/Six.avi", MovieOf(kSix, 6));
    struct Case {
        uint32_t message;
        uintptr_t key;
        zrMovie::Ending ending;
        int shown;
    };
    for (const Case& c : {Case{kMsgKeyDown, kVkEscape, zrMovie::Ending::kStopped, 2},
                          Case{kMsgKeyDown, kVkReturn, zrMovie::Ending::kStopped, 2},
                          Case{kMsgKeyDown, 'A', zrMovie::Ending::kFinished, 6},
                          Case{kMsgKeyUp, kVkEscape, zrMovie::Ending::kFinished, 6},
                          Case{kMsgChar, 27, zrMovie::Ending::kFinished, 6}}) {
        SCOPED_TRACE(::testing::Message() << "message " << c.message << " key " << c.key);
        released_ = 0;
        engine_->SetTopMLP(&beneath_, false);
        bool sent = false;
        window_.onPump = [&] {
            if (!sent && device_.presentTimes.size() == 2) {
                sent = true;
                window_.Dispatch(c.message, c.key, 0, nullptr);
            }
        };
        device_.presentTimes.clear();
        zrMovie* movie = Movie(u"Movies\\Six.avi");
        Push(*movie);
        EXPECT_TRUE(sent);
        EXPECT_EQ(movie->GetEnding(), c.ending);
        EXPECT_EQ(movie->GetFramesShown(), c.shown);
        EXPECT_EQ(released_, 1);
        engine_->RunFrame();
        EXPECT_EQ(engine_->GetTopMLP(), &beneath_);
    }
}

TEST_F(MovieTest, LatePicturesAreSkippedToKeepTime) {
    WriteMovie("Movies/Six.avi", MovieOf(kSix, 6));
    zrMovie* movie = Movie(u"Movies\\Six.avi");
    const double start = clock_.Seconds();
    bool stalled = false;
    // Right after the second picture the player is held up for a third of a second.
    window_.onPump = [&] {
        if (!stalled && device_.presentTimes.size() == 2) {
            stalled = true;
            clock_.Advance(0.35);
        }
    };
    LogCapture log(2);
    Push(*movie);
    // At 0.45 s the pictures of 0.2 s and 0.3 s are late; the one of 0.3 s is already behind the
    // one of 0.4 s, which is due: it is skipped. The one of 0.2 s is shown, since the screen has not
    // changed for too long.
    EXPECT_EQ(device_.shown, (std::vector<int>{0, 1, 2, 4, 5}));
    EXPECT_NEAR(device_.presentTimes[2] - start, 0.45, 0.002);
    EXPECT_NEAR(device_.presentTimes[3] - start, 0.45, 0.002);
    EXPECT_NEAR(device_.presentTimes[4] - start, 0.5, 0.002);
    EXPECT_TRUE(log.Contains("finished after 5 pictures (1 skipped)"))
        << ::testing::PrintToString(log.Lines());
}

TEST_F(MovieTest, TheLastPictureIsShownHoweverLate) {
    WriteMovie("Movies/Six.avi", MovieOf(kSix, 6));
    zrMovie* movie = Movie(u"Movies\\Six.avi");
    const double start = clock_.Seconds();
    bool stalled = false;
    // Held up after the fourth picture: at 0.65 s the fifth is shown (the screen has not changed
    // for too long), and the sixth is late by more than a picture at once. Nothing comes after it.
    window_.onPump = [&] {
        if (!stalled && device_.presentTimes.size() == 4) {
            stalled = true;
            clock_.Advance(0.35);
        }
    };
    LogCapture log(2);
    Push(*movie);
    EXPECT_EQ(device_.shown, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_NEAR(device_.presentTimes[5] - start, 0.65, 0.002);
    EXPECT_TRUE(log.Contains("finished after 6 pictures (0 skipped)"))
        << ::testing::PrintToString(log.Lines());
}

TEST_F(MovieTest, ClosingTheProgramStopsTheMovie) {
    WriteMovie("Movies/Six.avi", MovieOf(kSix, 6));
    zrMovie* movie = Movie(u"Movies\\Six.avi");
    window_.onPump = [&] {
        if (device_.presentTimes.size() == 3) engine_->RequestStop();
    };
    Push(*movie);
    EXPECT_EQ(movie->GetEnding(), zrMovie::Ending::kClosing);
    EXPECT_EQ(movie->GetFramesShown(), 3);
    EXPECT_EQ(released_, 1);
}

TEST_F(MovieTest, AMovieThatCannotBeShownEndsAsIfItHadFinished) {
    WriteMovie("Movies/Six.avi", MovieOf(kSix, 6));
    folder_.Write("Movies/Broken.avi", std::string(2048, '\x33'));
    struct Case {
        const char* what;
        const char16_t* file;
        std::function<void()> arrange;
        const char* logged;
    };
    const Case cases[] = {
        {"missing file", u"Movies\\Missing.avi", [] {}, "zrMovie: ^1Movies\\Missing.avi^7 cannot be played"},
        {"damaged file", u"Movies\\Broken.avi", [] {}, "zrMovie: ^1Movies\\Broken.avi^7 cannot be played"},
        {"no window", u"Movies\\Six.avi", [this] { engine_->SetWindow(nullptr); },
         "zrMovie: ^1Movies\\Six.avi^7 cannot be shown: there is no window"},
        {"no video device", u"Movies\\Six.avi", [this] { AttachDevices(*engine_, nullptr, nullptr, nullptr); },
         "zrMovie: ^1Movies\\Six.avi^7 cannot be shown: there is no video device"},
        {"no 2D drawing", u"Movies\\Six.avi", [] { SetSpriteRenderer(nullptr); },
         "zrMovie: ^1Movies\\Six.avi^7 cannot be shown: there is no video device"},
        {"no texture", u"Movies\\Six.avi", [this] { device_.refuseTextures = true; },
         "zrMovie: ^1Movies\\Six.avi^7 cannot be shown: no texture of 64 x 48 pixels can be made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        released_ = 0;
        engine_->SetTopMLP(&beneath_, false);
        c.arrange();
        LogCapture log;
        zrMovie* movie = Movie(c.file);
        Push(*movie);
        EXPECT_EQ(movie->GetEnding(), zrMovie::Ending::kFailed);
        EXPECT_TRUE(log.Contains(c.logged)) << ::testing::PrintToString(log.Lines());
        EXPECT_EQ(released_, 1) << "the script goes on";
        EXPECT_TRUE(device_.presentTimes.empty());
        EXPECT_EQ(window_.pumps, 0);
        engine_->RunFrame();
        EXPECT_EQ(engine_->GetTopMLP(), &beneath_) << "the process beneath is back on top";
        // Put back what the case took away.
        engine_->SetWindow(&window_);
        AttachDevices(*engine_, &device_, nullptr, nullptr);
        SetSpriteRenderer(&sprites_);
        device_.refuseTextures = false;
    }
}

TEST_F(MovieTest, TheSoundPlaysInTheMixerAlongThePicturesAndLeavesWithThem) {
    TestMovie content = MovieOf(kSix, 6);
    content.toneFrequency = 441.0;
    content.toneAmplitude = 0.5;
    WriteMovie("Movies/Tone.avi", content);
    MixerAudioDevice::Options options;
    options.threads = false;
    MixerAudioDevice audio(nullptr, options);
    AttachDevices(*engine_, &device_, &audio, nullptr);

    // The test plays the sound card: at every pump it mixes as much as the clock moved on.
    std::vector<int16_t> heard;
    double pulledUpTo = clock_.Seconds();
    size_t soundsDuring = 0, playingDuring = 0;
    window_.onPump = [&] {
        soundsDuring = audio.CreatedSoundCount();
        playingDuring = audio.GetMixer().Channels().size();
        audio.PumpStreams();
        const int frames = static_cast<int>((clock_.Seconds() - pulledUpTo) * 44100.0 + 0.5);
        pulledUpTo += frames / 44100.0;
        const std::vector<int16_t> block = Pull(audio.GetMixer(), frames);
        heard.insert(heard.end(), block.begin(), block.end());
    };
    const double start = clock_.Seconds();
    zrMovie* movie = Movie(u"Movies\\Tone.avi");
    Push(*movie);

    EXPECT_EQ(soundsDuring, 1u);
    EXPECT_EQ(playingDuring, 1u);
    EXPECT_EQ(audio.CreatedSoundCount(), 0u) << "the sound goes with the movie";
    EXPECT_TRUE(audio.GetMixer().Channels().empty());
    // The sound starts after its quiet lead-in; the pictures after the first wait for it.
    ASSERT_EQ(device_.presentTimes.size(), 6u);
    EXPECT_NEAR(device_.presentTimes[0] - start, 0.0, 0.002);
    EXPECT_NEAR(device_.presentTimes[1] - start, 0.35, 0.002);
    EXPECT_NEAR(device_.presentTimes[5] - start, 0.75, 0.002);
    EXPECT_NEAR(clock_.Seconds() - start, 0.85, 0.002);

    const std::vector<int16_t> left = ChannelOf(heard, 0), right = ChannelOf(heard, 1);
    ASSERT_GT(left.size(), 44100u * 8 / 10);
    EXPECT_EQ(PeakOf(left, 0, 44100 / 4 - 100), 0) << "the lead-in is quiet";
    const size_t toneStart = 44100 / 4, toneLength = 44100 * 6 / 10;
    EXPECT_NEAR(ZeroCrossingFrequency(left, 44100, toneStart, toneLength), 441.0, 5.0);
    EXPECT_NEAR(PeakOf(left, toneStart, toneLength), 16383, 2) << "full volume";
    EXPECT_EQ(left, right) << "a mono tone on both sides";
}

// The sound of movies made by FFmpeg at every common rate, in the usual containers, heard to the end
// of the movie. The test plays the sound card as the device's mixer thread does: whole 20 ms
// blocks, each after the stream has had its turn to refill the ring.
TEST_F(MovieTest, MovieSoundIsHeardToTheEndAtEveryRate) {
    struct Format {
        const char* codec;
        const char* container;
        const char* file;
    };
    const Format formats[] = {
        {"aac", "mp4", "Movies\\Tone.mp4"},
        {"pcm", "avi", "Movies\\Tone.avi"},
        {"vorbis", "matroska", "Movies\\Tone.mkv"},
        {"mp3", "avi", "Movies\\Mp3.avi"},
    };
    for (const Format& f : formats) {
        for (int rate : {11025, 22050, 32000, 44100, 48000}) {
            SCOPED_TRACE(std::string(f.codec) + " in " + f.container + " at " + std::to_string(rate));
            TestMovie content = MovieOf(kSix, 30);  // three seconds
            content.toneFrequency = 441.0;
            content.toneRate = rate;
            content.soundCodec = f.codec;
            content.container = f.container;
            std::string name = f.file;
            std::replace(name.begin(), name.end(), '\\', '/');
            std::string reason;
            ASSERT_TRUE(WriteTestMovie(folder_.Path(name), content, &reason)) << reason;

            MixerAudioDevice::Options options;
            options.threads = false;
            MixerAudioDevice audio(nullptr, options);
            AttachDevices(*engine_, &device_, &audio, nullptr);
            std::vector<int16_t> heard;
            double pulledUpTo = clock_.Seconds();
            window_.onPump = [&] {
                while (clock_.Seconds() - pulledUpTo >= MixerAudioDevice::kBlockFrames / 44100.0) {
                    audio.PumpStreams();
                    const std::vector<int16_t> block =
                        Pull(audio.GetMixer(), MixerAudioDevice::kBlockFrames);
                    heard.insert(heard.end(), block.begin(), block.end());
                    pulledUpTo += MixerAudioDevice::kBlockFrames / 44100.0;
                }
            };
            zrMovie* movie = Movie(WidenString(f.file));
            Push(*movie);
            window_.onPump = nullptr;
            AttachDevices(*engine_, &device_, nullptr, nullptr);
            EXPECT_EQ(movie->GetFramesShown(), 30);

            // After the quiet quarter and what the codec puts before the sound, the tone on and on
            // to the end of the movie's three seconds.
            const std::vector<int16_t> left = ChannelOf(heard, 0);
            ASSERT_GT(left.size(), 44100u * 32 / 10);
            EXPECT_EQ(PeakOf(left, 0, 44100 / 4 - 441), 0) << "the lead-in is quiet";
            const size_t window = 44100 / 20;
            int quiet = 0;
            for (size_t from = 44100 * 4 / 10; from + window <= 44100 * 31 / 10; from += window)
                if (RmsOf(left, from, window) < 0.5 * 16384 / std::sqrt(2.0)) ++quiet;
            EXPECT_EQ(quiet, 0) << "50 ms windows without the tone";
            EXPECT_NEAR(ZeroCrossingFrequency(left, 44100, 44100 * 4 / 10, 44100 * 27 / 10), 441.0, 3.0);
        }
    }
}

TEST_F(MovieTest, AMoviePlaysOnceEvenWhenAnotherMovieHandsTheTopBackToIt) {
    WriteMovie("Movies/Six.avi", MovieOf(kSix, 6));
    zrMovie* first = Movie(u"Movies\\Six.avi");
    Push(*first);
    // A script line after the first movie pushes a second one before any frame has run.
    zrMovie* second = Movie(u"Movies\\Six.avi");
    Push(*second);
    EXPECT_EQ(released_, 2);
    EXPECT_EQ(device_.presentTimes.size(), 12u);
    // The second movie hands the top to the first, which hands it on at once (a switch steps the
    // new top in the same frame) to the process beneath both.
    engine_->RunFrame();
    EXPECT_EQ(engine_->GetTopMLP(), &beneath_);
    EXPECT_EQ(device_.presentTimes.size(), 12u) << "the first movie did not play again";
    EXPECT_EQ(released_, 2);
    EXPECT_EQ(first->GetFramesShown(), 6);
}

TEST_F(MovieTest, TheFactoryNameIgnoresCaseAndTheRestOfTheLineNamesTheFile) {
    WriteMovie("Movies/Six.avi", MovieOf(kSix, 3));
    CommandQueue queue(*engine_);  // registers PUSHMLP
    engine_->GetFactories().Register(std::make_unique<FunctionMLPFactory>(
        u"zrMovie", false, [this](const WString& argument) { return CreateMovie(argument, host_); }));
    ASSERT_TRUE(engine_->ExecuteCommand(u"PUSHMLP", u"ZRMOVIE  Movies\\Six.avi "));
    EXPECT_EQ(device_.presentTimes.size(), 3u);
    EXPECT_EQ(released_, 1);
    auto* movie = dynamic_cast<zrMovie*>(engine_->GetTopMLP());
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(ToUtf8(movie->GetFileName()), "Movies\\Six.avi");
    EXPECT_EQ(ToUtf8(movie->GetName()), "zrMovie");
}

}  // namespace
}  // namespace zr::test
