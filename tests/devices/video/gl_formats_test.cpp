// The format table, the fall-back chains and pixel conversion (no GL needed).
#include <gtest/gtest.h>

#include <cmath>

#include "devices/video/gl/gl_formats.h"
#include "devices/video/texture.h"

namespace zr::gl {
namespace {

// Feeds fixed inputs to the format functions and compares the answers with literal values, so no
// device is created and the tests share no state or order. The helper here joins two of those
// functions: it walks the fall-back chain of the wanted format in order, returns the first entry
// accepted for the usage, resource type and s3tc flag, and gives 0 when none is. The pixel tests
// decode hand-written bytes, or encode a generated picture and decode it again.
uint32_t First(uint32_t wanted, uint32_t usage, int32_t type, bool s3tc) {
    for (DevFormat f : FormatChain(wanted))
        if (IsFormatAccepted(f, usage, type, s3tc)) return f;
    return 0;
}

TEST(VideoFormatTest, CodesMapBothWays) {
    // The position in this table is the engine's code, so its order matters: code 4 must give
    // kDevDXT1, and kDevDXT1 must give 4 back.
    const uint32_t expected[16] = {21,  22,  20,  28, kDevDXT1, kDevDXT3, kDevDXT5, 111,
                                   114, 113, 116, 71, 75,       80,       36,       35};
    for (int32_t code = 0; code < 16; ++code) {
        EXPECT_EQ(static_cast<uint32_t>(FormatFromCode(code)), expected[code]) << "code " << code;
        EXPECT_EQ(CodeFromFormat(expected[code]), code);
    }
    // 16 is the first code past the table and -3 lies below it, so both ends of the range are
    // covered.
    EXPECT_EQ(FormatFromCode(16), kDevUnknown);
    EXPECT_EQ(FormatFromCode(-3), kDevUnknown);
    EXPECT_EQ(CodeFromFormat(kDevL8), kFormatNone) << "a format without a code";
    EXPECT_EQ(CodeFromFormat(0), kFormatNone);
    // The first character sits in the lowest byte: 0x44 is D, 0x58 X, 0x54 T and 0x31 the digit 1.
    EXPECT_EQ(kDevDXT1, 0x31545844u) << "the four characters DXT1";
}

TEST(VideoFormatTest, TheChainsFallBackToWhatTheDeviceTakes) {
    struct Case {
        uint32_t wanted;
        uint32_t usage;
        int32_t type;
        bool s3tc;
        uint32_t chosen;
    };
    // Without s3tc, DXT1 ends at a format without alpha, while DXT3 and DXT5 end at one that keeps
    // it. A chosen value of 0 means that the chain was empty or that no entry was accepted.
    const Case cases[] = {
        {kDevA8R8G8B8, 0, kResourceTexture, true, kDevA8R8G8B8},
        {kDevA8, 0, kResourceTexture, true, kDevL8},  // luminance is tried first
        {kDevDXT1, 0, kResourceTexture, true, kDevDXT1},
        {kDevDXT1, 0, kResourceTexture, false, kDevX8R8G8B8},
        {kDevDXT3, 0, kResourceTexture, false, kDevA8R8G8B8},
        {kDevDXT5, 0, kResourceCube, false, kDevA8R8G8B8},
        {kDevDXT1, 0, kResourceVolume, true, kDevX8R8G8B8},  // no compressed volumes
        {kDevR8G8B8, kUsageRenderTarget, kResourceTexture, true, kDevX8R8G8B8},
        {kDevX8R8G8B8, 0, kResourceTexture, false, kDevX8R8G8B8},
        {kDevR16F, kUsageRenderTarget, kResourceTexture, true, kDevR16F},
        {kDevA2R10G10B10, 0, kResourceTexture, true, kDevA2R10G10B10},
        {kDevD24S8, kUsageDepthStencil, kResourceTexture, true, kDevD24S8},
        {kDevD16, kUsageDepthStencil, kResourceCube, true, kDevD16},
        {kDevD16, kUsageDepthStencil, kResourceVolume, true, 0},
        {kDevL8, 0, kResourceTexture, true, 0},  // not in any chain: nothing
        {kDevUnknown, 0, kResourceTexture, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(First(c.wanted, c.usage, c.type, c.s3tc), c.chosen)
            << "wanted " << c.wanted << " usage " << c.usage << " type " << c.type << " s3tc " << c.s3tc;
    // The comparison includes the order: a D32 request steps down through the depths, a D16
    // request steps up.
    EXPECT_EQ(DepthFormatChain(kDevD32), (std::vector<DevFormat>{kDevD32, kDevD24S8, kDevD16}));
    EXPECT_EQ(DepthFormatChain(kDevD16), (std::vector<DevFormat>{kDevD16, kDevD24S8, kDevD32}));
    EXPECT_TRUE(DepthFormatChain(kDevA8R8G8B8).empty());
}

TEST(VideoFormatTest, PitchesAndLevelSizes) {
    // Rows are packed without padding: 5 texels of 3 bytes give 15, not 16. Block formats round up
    // to whole blocks in both directions, so DXT3 at 8 x 6 takes 2 x 2 blocks.
    EXPECT_EQ(RowPitch(kDevR8G8B8, 5), 15);
    EXPECT_EQ(RowPitch(kDevA8R8G8B8, 5), 20);
    EXPECT_EQ(RowPitch(kDevDXT1, 5), 16) << "two blocks of 8 bytes";
    EXPECT_EQ(RowPitch(kDevDXT5, 4), 16);
    EXPECT_EQ(LevelBytes(kDevDXT3, 8, 6), 2u * 2u * 16u);
    EXPECT_EQ(LevelBytes(kDevA16B16G16R16F, 3, 2), 48u);
    EXPECT_EQ(LevelSize(64, 3), 8);
    // 5 halved four times would be 0; a level never gets smaller than 1.
    EXPECT_EQ(LevelSize(5, 4), 1);
    EXPECT_EQ(FullMipCount(256, 64), 9);
    EXPECT_EQ(FullMipCount(1, 1), 1);
}

// Red fills the left half, green the top half, and alpha alternates between 0 and 1 like a
// chessboard. At 8 x 8 the halves meet at 4, on a block edge; a width of 6 would split at 3 and
// mix two colours in one block.
FloatImage Picture(int32_t w, int32_t h) {
    FloatImage image;
    image.width = w;
    image.height = h;
    image.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            image.At(x, y) =
                Rgba{x < w / 2 ? 1.0f : 0.0f, y < h / 2 ? 1.0f : 0.0f, 0.0f, (x + y) % 2 ? 1.0f : 0.0f};
    return image;
}

TEST(VideoFormatTest, BlocksCompressAndDecompressFlatColoursExactly) {
    for (uint32_t format : {kDevDXT1, kDevDXT3, kDevDXT5}) {
        const FloatImage in = Picture(8, 8);
        std::vector<uint8_t> bytes(LevelBytes(format, 8, 8));
        ASSERT_TRUE(EncodePixels(format, in, bytes.data(), RowPitch(format, 8)));
        FloatImage out;
        ASSERT_TRUE(DecodePixels(format, bytes.data(), RowPitch(format, 8), 0, 0, 8, 8, &out));
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                const Rgba& a = in.At(x, y);
                const Rgba& b = out.At(x, y);
                // Each 4 x 4 block has one colour here, so it survives as it is; DXT1 keeps one
                // bit of alpha, and its transparent texels are black.
                if (format == kDevDXT1) {
                    EXPECT_EQ(b.a, a.a) << "at " << x << ", " << y;
                    // The source still has its colour where alpha is 0, but the decoded texel is
                    // black, so comparing the colours would fail.
                    if (a.a == 0.0f) continue;
                } else {
                    EXPECT_NEAR(a.a, b.a, 0.01f);
                }
                EXPECT_NEAR(a.r, b.r, 0.01f) << format << " at " << x << ", " << y;
                EXPECT_NEAR(a.g, b.g, 0.01f);
            }
    }
}

TEST(VideoFormatTest, DecodingFollowsTheEnginesByteOrders) {
    // Blue comes first in memory, so 0x10 is blue and 0x30 is red.
    const uint8_t bgra[4] = {0x10, 0x20, 0x30, 0x40};
    FloatImage out;
    ASSERT_TRUE(DecodePixels(kDevA8R8G8B8, bgra, 4, 0, 0, 1, 1, &out));
    EXPECT_NEAR(out.At(0, 0).r, 0x30 / 255.0f, 1e-6f);
    EXPECT_NEAR(out.At(0, 0).b, 0x10 / 255.0f, 1e-6f);
    EXPECT_NEAR(out.At(0, 0).a, 0x40 / 255.0f, 1e-6f);
    // The same four bytes again: the last one, 0x40, is now ignored and alpha reads as 1.
    ASSERT_TRUE(DecodePixels(kDevX8R8G8B8, bgra, 4, 0, 0, 1, 1, &out));
    EXPECT_EQ(out.At(0, 0).a, 1.0f);
    const uint8_t bgr[6] = {1, 2, 3, 4, 5, 6};
    // The window starts at x = 1, so decoding begins three bytes in, at 4, 5, 6, and red is 6.
    ASSERT_TRUE(DecodePixels(kDevR8G8B8, bgr, 6, 1, 0, 1, 1, &out));
    EXPECT_NEAR(out.At(0, 0).r, 6 / 255.0f, 1e-6f);
    // Read with the lowest byte first this is 0xC00003FF: the low ten bits are all set, the top
    // two are 3.
    const uint8_t packed[4] = {0xFF, 0x03, 0x00, 0xC0};  // blue 1023, alpha 3
    ASSERT_TRUE(DecodePixels(kDevA2R10G10B10, packed, 4, 0, 0, 1, 1, &out));
    EXPECT_EQ(out.At(0, 0).b, 1.0f);
    EXPECT_EQ(out.At(0, 0).r, 0.0f);
    EXPECT_EQ(out.At(0, 0).a, 1.0f);
    EXPECT_FALSE(DecodePixels(kDevD24S8, bgra, 4, 0, 0, 1, 1, &out)) << "depth cannot be read as colour";
    EXPECT_FALSE(DecodePixels(kDevA8R8G8B8, nullptr, 4, 0, 0, 1, 1, &out));
}

TEST(VideoFormatTest, ScalingMapsTexelCentresOntoTexelCentres) {
    FloatImage two;
    two.width = 2;
    two.height = 1;
    two.pixels = {Rgba{0, 0, 0, 1}, Rgba{1, 1, 1, 1}};
    // Target centre x falls at (x + 0.5) * 2 / 4 - 0.5 in the source: -0.25, 0.25, 0.75 and 1.25.
    // The outer two are held at the edge texels, which gives 0 and 1.
    const FloatImage four = ScaleImage(two, 4, 1);
    EXPECT_NEAR(four.At(0, 0).r, 0.0f, 1e-6f);
    EXPECT_NEAR(four.At(1, 0).r, 0.25f, 1e-6f);
    EXPECT_NEAR(four.At(2, 0).r, 0.75f, 1e-6f);
    EXPECT_NEAR(four.At(3, 0).r, 1.0f, 1e-6f);
}

TEST(VideoFormatTest, HalfFloatsRoundTrip) {
    // Each value is exactly representable as a half, so the comparison can be exact. 65504 is the
    // largest finite half, 6.1e-05 the smallest normal one and 5.96e-08 the smallest subnormal.
    const float values[] = {0.0f, 1.0f, -2.5f, 0.333251953125f, 65504.0f, 6.103515625e-05f, 5.9604645e-08f};
    for (float v : values)
        EXPECT_EQ(HalfToFloat(FloatToHalf(v)), v) << v;
    EXPECT_EQ(FloatToHalf(1.0f), 0x3C00);
    // One million is beyond 65504, so it becomes infinity instead of wrapping or stopping at the
    // largest value.
    EXPECT_TRUE(std::isinf(HalfToFloat(FloatToHalf(1.0e6f))));
}

}  // namespace
}  // namespace zr::gl
