// Movie files for the tests, encoded with FFmpeg's libraries: pictures of solid-coloured parts (so
// that orientation shows) at a fixed frame rate, and optionally a tone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zr::test {

// One picture: the top half split into a left and a right part, and the bottom half. Colours are
// 0xRRGGBB.
struct MoviePicture {
    uint32_t topLeft = 0;
    uint32_t topRight = 0;
    uint32_t bottom = 0;
};

struct TestMovie {
    int width = 64;  // multiples of 16 keep the parts' edges on the codec's blocks
    int height = 48;
    int framesPerSecond = 10;
    std::vector<MoviePicture> pictures;
    // Where each picture goes, counted in pictures at the frame rate; empty: one after the other.
    std::vector<int64_t> positions;
    // "mpeg4" (MPEG-4 part 2) or "mjpeg".
    std::string videoCodec = "mpeg4";
    // "avi", "matroska", "mov".
    std::string container = "avi";
    // A mono sine tone as long as the pictures; none when the frequency is 0.
    double toneFrequency = 0.0;
    double toneAmplitude = 0.5;
    int toneRate = 44100;
    // How the tone is stored: "pcm" (16-bit), "aac", "mp3" or "vorbis".
    std::string soundCodec = "pcm";
    // Every picture a key picture (each comes out alike whichever pictures were skipped before it).
    bool keyPicturesOnly = false;
};

// Writes the movie to a file on disk (folders made as needed). False with the reason when the
// libraries lack what it needs or encoding fails.
bool WriteTestMovie(const std::string& path, const TestMovie& content, std::string* reason);

// A movie of count pictures cycling through the given ones.
TestMovie MovieOf(const std::vector<MoviePicture>& pictures, int count);

// Whether two 0xRRGGBB colours agree within a tolerance per channel (a lossy codec's error).
bool NearRgb(uint32_t a, uint32_t b, int tolerance = 12);
// The colour of a picture's part at a point of a w x h frame (the parts' layout).
uint32_t ExpectedColour(const MoviePicture& p, int x, int y, int w, int h);

// The points of a w x h frame at the centres of the three parts: top left, top right, bottom.
struct PartCentres {
    int x[3];
    int y[3];
};
PartCentres CentresOf(int w, int h);

// Named colours.
constexpr uint32_t kRgbRed = 0xFF0000u;
constexpr uint32_t kRgbGreen = 0x00FF00u;
constexpr uint32_t kRgbBlue = 0x0000FFu;
constexpr uint32_t kRgbYellow = 0xFFFF00u;
constexpr uint32_t kRgbWhite = 0xFFFFFFu;
constexpr uint32_t kRgbBlack = 0x000000u;
constexpr uint32_t kRgbMagenta = 0xFF00FFu;
constexpr uint32_t kRgbCyan = 0x00FFFFu;

}  // namespace zr::test
