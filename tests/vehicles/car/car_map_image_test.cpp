// The demo world's mini-map image as the build writes it: the track over the race network's box
// with a margin of 16 transparent pixels, 256 pixels along the longer side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/video/texture_file.h"

namespace zr::test {
namespace {

std::vector<uint8_t> ReadRunDataFile(const std::string& name) {
    const char* data = std::getenv("ZR_TEST_DATA");
    if (!data) return {};
    std::ifstream in(std::string(data) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DemoMapImageTest, TheTrackFillsTheBoxInsideATransparentMargin) {
    const std::vector<uint8_t> bytes = ReadRunDataFile("Maps/World.ZRT");
    ASSERT_FALSE(bytes.empty()) << "Maps/World.ZRT is missing from the run data (ZR_TEST_DATA)";
    TextureFileData file;
    WString why;
    ASSERT_TRUE(ReadTextureFile(bytes, &file, &why)) << ToUtf8(why);
    ASSERT_EQ(file.frames.size(), 1u);
    const TextureFileLevel& level = file.frames[0].faces.at(0).at(0);
    const int32_t w = level.width, h = level.height;
    // The demo loop is about twice as wide as it is deep.
    EXPECT_EQ(std::max(w, h), 256);
    EXPECT_GT(w, h);
    ASSERT_EQ(level.bytes.size(), static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    auto alpha = [&](int32_t x, int32_t y) { return level.bytes[(static_cast<size_t>(y) * w + x) * 4 + 3]; };
    int32_t marginOpaque = 0, insideOpaque = 0;
    int32_t touchesLeft = 0, touchesRight = 0, touchesTop = 0, touchesBottom = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (alpha(x, y) == 0) continue;
            const bool inMargin = x < 8 || y < 8 || x >= w - 8 || y >= h - 8;
            (inMargin ? marginOpaque : insideOpaque)++;
            touchesLeft += x == 16;
            touchesRight += x == w - 17;
            touchesTop += y == 16;
            touchesBottom += y == h - 17;
        }
    // The road reaches a little past the centre line's box, never to the edge of the image.
    EXPECT_EQ(marginOpaque, 0);
    EXPECT_GT(insideOpaque, 1000);
    EXPECT_GT(touchesLeft, 0);
    EXPECT_GT(touchesRight, 0);
    EXPECT_GT(touchesTop, 0);
    EXPECT_GT(touchesBottom, 0);
}

}  // namespace
}  // namespace zr::test
