// The pictures of a glyph batch: texture heights, colouring, blur, outline and extent.
#include <gtest/gtest.h>

#include "gui/fonts/glyph_canvas.h"

namespace zr::test {
namespace {

GlyphImage Dot(int32_t w, int32_t h, int32_t x, int32_t y, uint8_t alpha) {
    GlyphImage image(w, h);
    image.At(x, y)[3] = alpha;
    return image;
}

TEST(GlyphCanvasTest, TexturesAreAsHighAsTheRowsNeedInPowersOfTwo) {
    struct Case {
        float need;
        int32_t height;
    };
    const Case cases[] = {{0, 1},      {10, 16},     {15.5f, 16},  {16, 32},
                          {513, 1024}, {1023, 1024}, {1024, 2048}, {90000, 2048}};
    for (const Case& c : cases)
        EXPECT_EQ(GlyphTextureHeight(c.need), c.height) << c.need;
}

TEST(GlyphCanvasTest, TheCoverageBecomesTheAlphaOfTheGlyphColour) {
    GlyphCanvas canvas;
    canvas.width = 8;
    canvas.height = 4;
    canvas.Clear();
    canvas.Row(1)[3] = 200;
    canvas.Row(3)[0] = 9;  // below the rows asked for
    const GlyphImage image = ColourGlyphs(canvas, 2, ColorF{1.0f, 0.5f, 0.25f, 1.0f});
    ASSERT_EQ(image.width, 8);
    ASSERT_EQ(image.height, 2);
    const uint8_t* p = image.At(3, 1);
    EXPECT_EQ(p[0], 63);   // blue
    EXPECT_EQ(p[1], 127);  // green
    EXPECT_EQ(p[2], 255);  // red
    EXPECT_EQ(p[3], 200);
    EXPECT_EQ(image.Alpha(0, 0), 0);
    EXPECT_EQ(image.At(0, 0)[2], 255) << "uncovered pixels carry the colour too";
}

TEST(GlyphCanvasTest, BlurSpreadsTheAlphaAndKeepsFullAreasFull) {
    GlyphImage dot = Dot(5, 5, 2, 2, 255);
    BlurGlyphs(dot, 1.0f);
    // In place, row by row: the pixels above and left of the dot have taken 51 of it already.
    EXPECT_EQ(dot.Alpha(2, 1), 51);
    EXPECT_EQ(dot.Alpha(1, 2), 51);
    EXPECT_EQ(dot.Alpha(2, 2), 71) << "(51 + 51 + 255) / 5";
    EXPECT_GT(dot.Alpha(2, 3), 0) << "passed down";
    EXPECT_GT(dot.Alpha(3, 2), 0) << "passed right";
    EXPECT_EQ(dot.Alpha(0, 0), 0);

    GlyphImage full(4, 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            full.At(x, y)[3] = 255;
    BlurGlyphs(full, 1.5f);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(full.Alpha(x, y), 255) << "the edges count as their own neighbours";

    GlyphImage untouched = Dot(3, 3, 1, 1, 255);
    BlurGlyphs(untouched, 0.0f);
    EXPECT_EQ(untouched.Alpha(1, 1), 255);

    // A part of a pass blurs less than a whole one.
    GlyphImage half = Dot(5, 5, 2, 2, 255), whole = Dot(5, 5, 2, 2, 255);
    BlurGlyphs(half, 0.5f);
    BlurGlyphs(whole, 1.0f);
    EXPECT_EQ(half.Alpha(2, 1), 42) << "(0.5 * 255) / 3";
    EXPECT_EQ(half.Alpha(2, 2), 99) << "(0.5 * (42 + 42) + 255) / 3";
    EXPECT_GT(half.Alpha(2, 2), whole.Alpha(2, 2));
}

TEST(GlyphCanvasTest, OutlinesSurroundTheGlyphsAndFadeAtTheirRadius) {
    const ColorF white{1, 1, 1, 1}, red{1, 0, 0, 1};
    const GlyphImage out = OutlineGlyphs(Dot(7, 7, 3, 3, 255), 2.0f, white, red);
    struct Case {
        int32_t x, y;
        uint8_t alpha;
        bool outlined;
    };
    const Case cases[] = {
        {3, 3, 255, false},  // the glyph: the ramp's end, its own colour
        {4, 3, 255, true},   // one pixel away: fully outlined
        {4, 4, 149, true},   // 1.41 away: 2 - 1.41 of the outline alpha
        {5, 3, 0, true},     // at the radius: the colour but no alpha
        {5, 5, 0, false},    // outside the radius: untouched
    };
    for (const Case& c : cases) {
        const uint8_t* p = out.At(c.x, c.y);
        EXPECT_EQ(p[3], c.alpha) << c.x << "," << c.y;
        if (c.outlined) {
            EXPECT_EQ(p[2], 255) << c.x << "," << c.y;
            EXPECT_EQ(p[0], 0) << "red: no blue";
        }
    }
    EXPECT_EQ(out.At(3, 3)[0], 255) << "the glyph keeps its white";

    // Half-covered pixels take the ramp between the outline colour and the glyph colour.
    const GlyphImage ramp = OutlineGlyphs(Dot(3, 3, 1, 1, 128), 1.0f, white, red);
    EXPECT_EQ(ramp.At(1, 1)[0], ColourByte(ColorLerp(red, white, 128 * 0.003921569f).b));
    EXPECT_EQ(ramp.At(1, 1)[3], 255);
    EXPECT_EQ(ramp.At(2, 1)[3], 0) << "at the radius";

    // Without a radius nothing changes.
    const GlyphImage same = OutlineGlyphs(Dot(3, 3, 1, 1, 77), 0.0f, white, red);
    EXPECT_EQ(same.Alpha(1, 1), 77);
    EXPECT_EQ(same.Alpha(0, 1), 0);
}

TEST(GlyphCanvasTest, TheExtentIsTheLastColumnAndRowWithInk) {
    GlyphImage image(10, 6);
    int32_t col = 0, row = 0;
    GlyphExtent(image, &col, &row);
    EXPECT_EQ(col, -1);
    EXPECT_EQ(row, -1);
    image.At(7, 1)[3] = 1;
    image.At(2, 4)[3] = 1;
    GlyphExtent(image, &col, &row);
    EXPECT_EQ(col, 7);
    EXPECT_EQ(row, 4);
}

TEST(GlyphCanvasTest, ColoursLerpWithAClampedFactor) {
    const ColorF a{0, 0, 0, 0}, b{1, 0.5f, 0.25f, 1};
    EXPECT_FLOAT_EQ(ColorLerp(a, b, 0.5f).g, 0.25f);
    EXPECT_FLOAT_EQ(ColorLerp(a, b, 2.0f).r, 1.0f);
    EXPECT_FLOAT_EQ(ColorLerp(a, b, -1.0f).a, 0.0f);
    EXPECT_EQ(ColourByte(0.999f), 254);
    EXPECT_EQ(ColourByte(1.0f), 255);
    EXPECT_EQ(ColourByte(-0.5f), 0);
}

}  // namespace
}  // namespace zr::test
