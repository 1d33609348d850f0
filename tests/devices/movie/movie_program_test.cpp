// The movie player in the program itself: zrgame runs headless with SDL's file-writing sound
// driver, plays a movie the test encodes, and the script goes on after it. The screenshot taken by
// the script line after the movie shows the picture the movie left on the screen (SCREENSHOT reads
// the frame shown last), and the sound file holds what the mixer played.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/devices/audio/audio_fixtures.h"
#include "tests/devices/movie/movie_fixtures.h"
#include "tests/support/screen_shot.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

constexpr int kScreenWidth = 160;
constexpr int kScreenHeight = 120;

const MoviePicture kFirst = {kRgbRed, kRgbGreen, kRgbBlue};
const MoviePicture kLast = {kRgbYellow, kRgbBlue, kRgbWhite};

// The recorded sound without its silent frames: the file-writing driver puts silence between the
// mixer's blocks whenever it runs ahead, so only the frames that are not silent count. (The tone's
// own zero samples, one in fifty, go with them.)
struct Heard {
    std::vector<int16_t> left, right;
    double Seconds() const { return static_cast<double>(left.size()) / 44100.0; }
};
Heard ReadSound(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::vector<int16_t> all = BytesToSamples(bytes.data(), bytes.size());
    Heard h;
    for (size_t i = 0; i + 1 < all.size(); i += 2)
        if (all[i] != 0 || all[i + 1] != 0) {
            h.left.push_back(all[i]);
            h.right.push_back(all[i + 1]);
        }
    return h;
}

class MovieProgramTest : public ::testing::Test {
protected:
    MovieProgramTest() { CopyRunData(dir_.Path()); }

    // A movie of the first picture for firstCount pictures, then the last one, with a tone all along.
    void WriteMovie(int firstCount, int total) {
        TestMovie content;
        for (int i = 0; i < total; ++i)
            content.pictures.push_back(i < firstCount ? kFirst : kLast);
        content.toneFrequency = 441.0;
        content.toneAmplitude = 0.5;
        // Whichever pictures a busy machine makes the player skip, each one shown is whole.
        content.keyPicturesOnly = true;
        std::string reason;
        ASSERT_TRUE(WriteTestMovie(dir_.File("Movies/Test.avi"), content, &reason)) << reason;
    }

    // Runs the script with the sound going to a file; returns the exit code.
    int Run(const std::string& script, std::vector<std::string> environment = {}) {
        dir_.Write("Movie.cfg", script);
        environment.push_back("ZR_HEADLESS=1");
        environment.push_back("SDL_AUDIODRIVER=disk");
        environment.push_back("SDL_DISKAUDIOFILE=" + dir_.File("Sound.raw"));
        // The driver writes at the pace of a sound card (its own delay), not as fast as it can.
        ChildProcess game(ZRGAME_PATH, {"Movie.cfg"}, dir_.Path(), environment);
        EXPECT_TRUE(game.Started());
        game.CloseInput();
        const int code = game.Wait(kEventTimeout);
        output_ = game.Output();
        return code;
    }

    void ExpectOnScreen(const MoviePicture& want) {
        Shot shot;
        ASSERT_TRUE(shot.Parse(dir_.Read("Shot0001.TGA"))) << output_;
        ASSERT_EQ(shot.width, kScreenWidth);
        ASSERT_EQ(shot.height, kScreenHeight);
        // The picture fills the screen the right way up: its parts at the screen's parts.
        const PartCentres c = CentresOf(kScreenWidth, kScreenHeight);
        const uint32_t wants[3] = {want.topLeft, want.topRight, want.bottom};
        for (int part = 0; part < 3; ++part)
            EXPECT_TRUE(NearRgb(shot.At(c.x[part], c.y[part]), wants[part]))
                << "part " << part << ": " << std::hex << shot.At(c.x[part], c.y[part]) << " for "
                << wants[part];
        // And its corners: the whole window, no border.
        EXPECT_TRUE(NearRgb(shot.At(0, 0), want.topLeft));
        EXPECT_TRUE(NearRgb(shot.At(kScreenWidth - 1, 0), want.topRight));
        EXPECT_TRUE(NearRgb(shot.At(0, kScreenHeight - 1), want.bottom));
        EXPECT_TRUE(NearRgb(shot.At(kScreenWidth - 1, kScreenHeight - 1), want.bottom));
    }

    // The pictures shown and skipped, from the player's last line ("<how> after N pictures (K
    // skipped)"); false when there is no such line.
    bool Counts(const std::string& how, int* shown, int* skipped, double* seconds = nullptr) const {
        const std::string head = "zrMovie: Movies\\Test.avi " + how + " after ";
        const size_t at = output_.find(head);
        if (at == std::string::npos) return false;
        double s = 0.0;
        const bool ok = std::sscanf(output_.c_str() + at + head.size(), "%d pictures (%d skipped) at %lf s", shown,
                                    skipped, &s) == 3;
        if (seconds) *seconds = s;
        return ok;
    }

    // Whether the first text comes before the second in the output.
    bool InOrder(const std::string& a, const std::string& b) const {
        const size_t i = output_.find(a);
        return i != std::string::npos && output_.find(b, i + a.size()) != std::string::npos;
    }

    TempDir dir_;
    std::string output_;
};

const char* const kScript =
    "VAR VideoMode 160x120@32\r\n"
    "WARNINGLEVEL 2\r\n"
    "BLOCK\r\n"
    "PUSHMLP zrMovie Movies\\Test.avi\r\n"
    "BLOCK\r\n"
    "SCREENSHOT\r\n"
    "VER\r\n"
    "EXIT\r\n";

TEST_F(MovieProgramTest, AMovieIsSeenFullWindowAndHeardThenTheScriptGoesOn) {
    WriteMovie(5, 10);  // one second
    ASSERT_EQ(Run(kScript), 0) << output_;
    EXPECT_TRUE(InOrder("zrMovie: playing Movies\\Test.avi (64 x 48, with sound)",
                        "zrMovie: Movies\\Test.avi finished after "))
        << output_;
    EXPECT_TRUE(InOrder("zrMovie: Movies\\Test.avi finished after ", "zrEngine [Build 3.5.250]")) << output_;
    // Every picture was shown, or skipped when a busy machine made it late; the last one always
    // shows, and stays on the screen.
    int shown = 0, skipped = 0;
    ASSERT_TRUE(Counts("finished", &shown, &skipped)) << output_;
    EXPECT_EQ(shown + skipped, 10) << output_;
    EXPECT_GE(shown, 2) << output_;
    ExpectOnScreen(kLast);

    // The tone, for the length of the movie at most: the movie stops its sound when its time is up,
    // and a mixer held up by a busy machine (the software renderer starting) may have played less.
    const Heard heard = ReadSound(dir_.File("Sound.raw"));
    EXPECT_GT(heard.Seconds(), 0.5);
    EXPECT_LT(heard.Seconds(), 1.05);
    EXPECT_NEAR(ZeroCrossingFrequency(heard.left, 44100), 441.0 * 100 / 98, 5.0);
    EXPECT_NEAR(PeakOf(heard.left), 16383, 2);
    EXPECT_TRUE(heard.left == heard.right) << "a mono tone on both sides";
}

TEST_F(MovieProgramTest, EscapeStopsTheMovieEarlyAndTheScriptGoesOn) {
    WriteMovie(10, 30);  // three seconds, the first one of the first picture
    ASSERT_EQ(Run(kScript, {"ZR_TEST_MOVIE_ESCAPE_AFTER=3"}), 0) << output_;
    EXPECT_TRUE(
        InOrder("zrMovie: Movies\\Test.avi stopped by a key after 3 pictures", "zrEngine [Build 3.5.250]"))
        << output_;
    // The third picture shown stays on the screen: picture 2, or a later one when a busy machine
    // made the player skip some.
    int shown = 0, skipped = 0;
    double stoppedAt = 0.0;
    ASSERT_TRUE(Counts("stopped by a key", &shown, &skipped, &stoppedAt)) << output_;
    ExpectOnScreen(2 + skipped < 10 ? kFirst : kLast);
    // The sound had begun (the third picture is due 0.2 s after the sound's start) and stopped
    // with the pictures: no more of it than the movie had played when the key stopped it, and
    // the sound output's short lead.
    const Heard heard = ReadSound(dir_.File("Sound.raw"));
    EXPECT_GE(stoppedAt, 0.2) << output_;
    EXPECT_GT(heard.left.size(), 0u) << "the sound had begun";
    EXPECT_LT(heard.Seconds(), stoppedAt + 0.1) << output_;
}

TEST_F(MovieProgramTest, AMissingMovieIsReportedAndTheScriptGoesOn) {
    ASSERT_EQ(Run("BLOCK\r\n"
                  "PUSHMLP zrmovie Movies\\Nowhere.avi\r\n"
                  "BLOCK\r\n"
                  "VER\r\n"
                  "EXIT\r\n"),
              0)
        << output_;
    EXPECT_TRUE(
        InOrder("zrMovie: Movies\\Nowhere.avi cannot be played: no such file", "zrEngine [Build 3.5.250]"))
        << output_;
}

}  // namespace
}  // namespace zr::test
