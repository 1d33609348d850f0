// Texture pixels in memory: level sizes, the engine's byte orders, block compression and mip chains.
#include <gtest/gtest.h>

#include <cstdlib>

#include "devices/video/texture.h"
#include "devices/video/texture_pixels.h"
#include "tests/devices/video/texture_fixtures.h"

namespace zr {
namespace {

using test::MakePicture;
using Rgba = std::array<uint8_t, 4>;

// Sides in the DXT formats are rounded up to whole 4 x 4 blocks before bytes are counted. A DXT1
// level of 5 x 5 takes 2 blocks of 8 bytes a row and 2 rows, 32 bytes in all, and a DXT5 level of
// 2 x 9 takes one 16-byte block in each of 3 rows, 48 bytes.
TEST(TexturePixelsTest, LevelSizes) {
    const struct Case {
        int32_t format, width, height;
        // The row count depends on the height alone: an unknown format or a width of 0 still has 4
        // rows, and it is the row size of 0 that makes the level empty.
        int32_t rowBytes, rows;
        int64_t levelBytes;
    } cases[] = {
        {kFormatA8R8G8B8, 4, 4, 16, 4, 64},
        {kFormatX8R8G8B8, 3, 2, 12, 2, 24},
        {kFormatR8G8B8, 3, 1, 9, 1, 9},
        {kFormatA8, 5, 3, 5, 3, 15},
        {kFormatDXT1, 1, 1, 8, 1, 8},
        {kFormatDXT1, 5, 5, 16, 2, 32},
        {kFormatDXT3, 8, 4, 32, 1, 32},
        {kFormatDXT5, 2, 9, 16, 3, 48},
        {kFormatA16B16G16R16F, 2, 2, 16, 2, 32},
        {kFormatR16F, 3, 1, 6, 1, 6},
        {kFormatNone, 4, 4, 0, 4, 0},
        {kFormatA8R8G8B8, 0, 4, 0, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.width << "x" << c.height);
        EXPECT_EQ(TextureRowBytes(c.format, c.width), c.rowBytes);
        EXPECT_EQ(TextureRowCount(c.format, c.height), c.rows);
        EXPECT_EQ(TextureLevelBytes(c.format, c.width, c.height), c.levelBytes);
    }
    // The longer side decides: 256 reaches 1 after 8 halvings, which with the picture itself makes
    // 9 levels. 640 rounds down on its way (5, 2, 1) and needs 9 halvings, so 10 levels.
    EXPECT_EQ(FullMipLevelCount(256, 128), 9);
    EXPECT_EQ(FullMipLevelCount(640, 480), 10);
    EXPECT_EQ(FullMipLevelCount(1, 1), 1);
    EXPECT_TRUE(IsPowerOfTwo(1));
    EXPECT_TRUE(IsPowerOfTwo(512));
    // The usual n & (n - 1) test alone would accept 0, so zero has to be refused separately.
    EXPECT_FALSE(IsPowerOfTwo(0));
    EXPECT_FALSE(IsPowerOfTwo(480));
    EXPECT_FALSE(IsPowerOfTwo(-4));
}

TEST(TexturePixelsTest, UncompressedFormatsKeepTheEnginesByteOrder) {
    // Four different channel values make any swapped pair of channels visible.
    const platform::Image one = MakePicture(1, 1, [](int, int) { return Rgba{0x11, 0x22, 0x33, 0x44}; });
    const struct Case {
        int32_t format;
        std::vector<uint8_t> bytes;
        // What decoding gives differs from the source where the format has no room for a channel:
        // missing alpha reads as 0xFF, missing colour as 0.
        Rgba back;
    } cases[] = {
        {kFormatA8R8G8B8, {0x33, 0x22, 0x11, 0x44}, {0x11, 0x22, 0x33, 0x44}},
        {kFormatX8R8G8B8, {0x33, 0x22, 0x11, 0xFF}, {0x11, 0x22, 0x33, 0xFF}},
        {kFormatR8G8B8, {0x33, 0x22, 0x11}, {0x11, 0x22, 0x33, 0xFF}},
        {kFormatA8, {0x44}, {0, 0, 0, 0x44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeTexturePixels(one, c.format, &bytes));
        EXPECT_EQ(bytes, c.bytes);
        platform::Image back;
        // A pitch of 0 means rows packed without gaps.
        ASSERT_TRUE(DecodeTexturePixels(c.format, bytes.data(), bytes.size(), 1, 1, 0, &back));
        EXPECT_EQ(back.pixels, std::vector<uint8_t>(c.back.begin(), c.back.end()));
    }
    // Formats the conversion does not know, and too few bytes.
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(EncodeTexturePixels(one, kFormatR16F, &bytes));
    platform::Image back;
    const uint8_t three[3] = {1, 2, 3};
    // One A8R8G8B8 pixel needs 4 bytes, so 3 are refused rather than read past their end.
    EXPECT_FALSE(DecodeTexturePixels(kFormatA8R8G8B8, three, 3, 1, 1, 0, &back));
    EXPECT_FALSE(DecodeTexturePixels(kFormatA8R8G8B8, three, 3, 1, 1, 2, &back));  // pitch below a row
}

TEST(TexturePixelsTest, RowsOfAnyPitchAreRead) {
    const platform::Image picture = MakePicture(3, 2, [](int x, int y) {
        return Rgba{uint8_t(x * 40), uint8_t(y * 90), 7, 255};
    });
    std::vector<uint8_t> tight;
    ASSERT_TRUE(EncodeTexturePixels(picture, kFormatR8G8B8, &tight));
    // A row is 3 pixels of 3 bytes, so the first 9 bytes are row 0, and 3 bytes of filler bring it
    // to the pitch of 12. The filler value 0xAA (170) occurs nowhere in the picture, so reading it
    // by mistake changes the result.
    std::vector<uint8_t> padded(tight.begin(), tight.begin() + 9);
    padded.insert(padded.end(), {0xAA, 0xAA, 0xAA});
    // The last row gets no filler: the buffer holds 12 + 9 = 21 bytes, not 2 x 12, and the decoder
    // has to accept that.
    padded.insert(padded.end(), tight.begin() + 9, tight.end());
    platform::Image back;
    ASSERT_TRUE(DecodeTexturePixels(kFormatR8G8B8, padded.data(), padded.size(), 3, 2, 12, &back));
    EXPECT_EQ(back.pixels, picture.pixels);
}

// Pictures whose blocks hold two colours that the 5:6:5 end points carry exactly come back exactly.
TEST(TexturePixelsTest, BlockFormatsKeepTwoColourBlocksExactly) {
    // Channels of 0 and 255 are the lowest and highest 5- and 6-bit values, so these colours lose
    // nothing as end points.
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255}, black{0, 0, 0, 255};
    const struct Case {
        const char* name;
        int32_t format;
        platform::Image picture;
    } cases[] = {
        {"DXT1 checker", kFormatDXT1,
         MakePicture(8, 8, [&](int x, int y) { return (x + y) % 2 ? red : blue; })},
        {"DXT1 of 5 x 3", kFormatDXT1, MakePicture(5, 3, [&](int x, int) { return x < 2 ? white : black; })},
        {"DXT1 of 1 x 1", kFormatDXT1, MakePicture(1, 1, [&](int, int) { return red; })},
        {"DXT1 one colour", kFormatDXT1, MakePicture(4, 4, [&](int, int) { return white; })},
        {"DXT3 alpha steps", kFormatDXT3,
         MakePicture(4, 4,
                     [&](int x, int y) {
                         // The alphas run from 0 to 15 * 17 = 255 in steps of 17, which are
                         // exactly the 16 values a 4-bit alpha expands to.
                         return Rgba{255, 255, 255, uint8_t((x + 4 * y) * 17)};
                     })},
        {"DXT5 two alphas", kFormatDXT5,
         MakePicture(8, 4,
                     [&](int x, int y) {
                         // DXT5 stores its two alpha end points with 8 bits each, so two alphas in
                         // a block can both be exact.
                         return Rgba{0, 0, 255, uint8_t((x + y) % 2 ? 40 : 200)};
                     })},
        {"DXT5 one alpha", kFormatDXT5, MakePicture(4, 4, [&](int x, int) { return x % 2 ? red : white; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeTexturePixels(c.picture, c.format, &bytes));
        EXPECT_EQ(static_cast<int64_t>(bytes.size()),
                  TextureLevelBytes(c.format, c.picture.width, c.picture.height));
        platform::Image back;
        // Decoding cuts the blocks back to the picture: 5 x 3 takes two blocks with 32 pixels, of
        // which 15 come back.
        ASSERT_TRUE(DecodeTexturePixels(c.format, bytes.data(), bytes.size(), c.picture.width,
                                        c.picture.height, 0, &back));
        EXPECT_EQ(back.pixels, c.picture.pixels);
    }
}

TEST(TexturePixelsTest, DXT1MakesLowAlphaTransparent) {
    const platform::Image picture = MakePicture(4, 4, [](int x, int) {
        return x < 2 ? Rgba{255, 255, 255, 255} : Rgba{255, 255, 255, 20};
    });
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeTexturePixels(picture, kFormatDXT1, &bytes));
    platform::Image back;
    ASSERT_TRUE(DecodeTexturePixels(kFormatDXT1, bytes.data(), bytes.size(), 4, 4, 0, &back));
    EXPECT_EQ(back.Pixel(0, 0), 0xFFFFFFFFu);
    // A transparent DXT1 pixel keeps no colour either: white with alpha 20 comes back as 0 in all
    // four channels.
    EXPECT_EQ(back.Pixel(3, 3), 0x00000000u);
}

// A gradient stays close to itself: the blocks' end points follow the direction the colours change
// in, whichever it is.
TEST(TexturePixelsTest, BlockFormatsFollowGradients) {
    const platform::Image picture = MakePicture(16, 16, [](int x, int y) {
        const int t = x + y;
        // Red rises while green falls, so end points built from each channel's minimum and maximum
        // would lie on the wrong diagonal. With t at most 30 no channel leaves 0..255, and alpha
        // stays at 135 or more, where DXT1 has to keep the colours.
        return Rgba{uint8_t(t * 8), uint8_t(255 - t * 8), uint8_t(64 + t * 4), uint8_t(255 - x * 8)};
    });
    for (int32_t format : {kFormatDXT1, kFormatDXT3, kFormatDXT5}) {
        SCOPED_TRACE(format);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeTexturePixels(picture, format, &bytes));
        platform::Image back;
        ASSERT_TRUE(DecodeTexturePixels(format, bytes.data(), bytes.size(), 16, 16, 0, &back));
        int worstColour = 0, worstAlpha = 0;
        for (size_t i = 0; i < back.pixels.size(); ++i) {
            const int d = std::abs(int(back.pixels[i]) - int(picture.pixels[i]));
            if (i % 4 == 3)
                worstAlpha = std::max(worstAlpha, d);
            else
                worstColour = std::max(worstColour, d);
        }
        EXPECT_LE(worstColour, 12);
        // DXT3 alphas lie 17 apart, so rounding to the nearest is off by 8 at most. DXT5
        // interpolates between two alphas per block and gets a tighter limit. DXT1 has no graded
        // alpha, and 255 lets any difference pass.
        const int alphaLimit = format == kFormatDXT3 ? 8 : format == kFormatDXT5 ? 6 : 255;
        EXPECT_LE(worstAlpha, alphaLimit);
    }
}

TEST(TexturePixelsTest, MipChainsHalveDownToOnePixel) {
    const platform::Image picture = MakePicture(4, 2, [](int x, int y) {
        return Rgba{uint8_t(x * 10 + y * 100), 0, 255, uint8_t(x < 2 ? 0 : 255)};
    });
    // A level limit of 0 asks for the whole chain down to 1 x 1; the picture itself is the first
    // entry.
    const std::vector<platform::Image> chain = BuildMipChain(picture, 0);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[1].width, 2);
    EXPECT_EQ(chain[1].height, 1);
    // (0 + 10 + 100 + 110) / 4 = 55 and (20 + 30 + 120 + 130) / 4 = 75; alpha 0 and 255.
    EXPECT_EQ(chain[1].Pixel(0, 0), 0x00FF0037u);
    // Pixel() holds alpha in the top byte, then blue, green and red, so this is red 75 (0x4B) with
    // blue and alpha 255. Colours are averaged without regard to alpha: the transparent left half
    // keeps its 55.
    EXPECT_EQ(chain[1].Pixel(1, 0), 0xFFFF004Bu);
    EXPECT_EQ(chain[2].width, 1);
    EXPECT_EQ(chain[2].height, 1);
    // A side of 1 averages along the other side only: (55 + 75) / 2, (0 + 255) / 2 rounded.
    EXPECT_EQ(chain[2].Pixel(0, 0), 0x80FF0041u);
    // The limit counts the picture itself, so 2 leaves one smaller level, and a limit beyond the
    // full chain adds nothing after 1 x 1.
    EXPECT_EQ(BuildMipChain(picture, 2).size(), 2u);
    EXPECT_EQ(BuildMipChain(picture, 99).size(), 3u);
    const std::vector<platform::Image> odd =
        BuildMipChain(MakePicture(5, 3, [](int, int) { return Rgba{}; }), 0);
    ASSERT_EQ(odd.size(), 3u);
    // Odd sides are halved rounding down: 5 x 3 becomes 2 x 1, then 1 x 1.
    EXPECT_EQ(odd[1].width, 2);
    EXPECT_EQ(odd[1].height, 1);
}

}  // namespace
}  // namespace zr
