// The sprite renderer on a device without GL: what each batch writes and draws, text with colour
// codes, and the viewport stack.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "devices/video/sprite_renderer.h"
#include "tests/devices/video/sprite_fixtures.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// A font whose every character is a 6 x 12 cell at (8 * code, 0) in one texture, advancing 10
// pixels; a space has an empty cell.
class GridFont : public SpriteFont {
public:
    GridFont(float offsetX = 0.0f, float offsetY = 0.0f)
        : texture_(2048, 16, u"Glyphs"), ox_(offsetX), oy_(offsetY) {}
    // The low byte of the code picks the cell: 'A' (65) starts at x = 520, and 255 still ends
    // within the 2048 wide texture. The fractional 6.7 and 12.9 are there to show that the
    // renderer cuts cells to whole texels. A space has no cell but advances like the rest.
    void GetGlyph(char16_t c, TextureRectF* rect, float* advance, Texture** texture) override {
        // Counts requests for a cell and not those for a plain advance, which lets a test prove
        // that a character was skipped altogether.
        ++lookups[c];
        const float x = 8.0f * (c & 0xFF);
        *rect = c == u' ' ? TextureRectF{} : TextureRectF{x, 0.0f, x + 6.7f, 12.9f};
        *advance = 10.0f;
        *texture = &texture_;
    }
    float GetAdvance(char16_t) override { return 10.0f; }
    float GetOffsetX() const override { return ox_; }
    float GetOffsetY() const override { return oy_; }

    std::map<char16_t, int> lookups;

private:
    SizedTexture texture_;
    float ox_, oy_;
};

// Multiplies the point as a row vector, with the translation taken from row 3. z and w are left
// out, which is enough for the flat matrices used here.
Vector2 Apply(const Matrix4& m, float x, float y) {
    return Vector2(x * m.m[0][0] + y * m.m[1][0] + m.m[3][0], x * m.m[0][1] + y * m.m[1][1] + m.m[3][1]);
}

class SpriteRendererTest : public ::testing::Test {
protected:
    // The renderer is built on the device, so device_ must stay declared before sprites_: members
    // are constructed in that order and destroyed in reverse.
    SpriteRendererTest() : device_(800, 600), sprites_(device_) {}

    // The reference points into the list of draws, so another draw can invalidate it. Read what is
    // needed before drawing again.
    const RecordedDraw& LastDraw() {
        EXPECT_FALSE(device_.draws.empty());
        return device_.draws.back();
    }
    // The top-left corner of each quad drawn in a draw (its first vertex).
    static std::vector<Vector2> Corners(const RecordedDraw& d) {
        std::vector<Vector2> c;
        // Every quad takes four vertices in a row, so steps of four land on first corners.
        for (size_t i = 0; i < d.vertexList.size(); i += 4)
            c.emplace_back(d.vertexList[i].x, d.vertexList[i].y);
        return c;
    }

    SpriteTestDevice device_;
    SpriteRenderer sprites_;
    SizedTexture picture_{64, 32, u"Picture"};
};

// Each channel is multiplied by 255, cut towards zero and reduced to its low byte, then packed as
// alpha, red, green, blue. 0.5 gives 127.5 and so 7F, 0.25 gives 63 or 3F, 1.5 gives 382 or 17E
// and keeps 7E. Not a number counts as 0.
TEST(SpriteColourTest, ChannelsAreTruncatedAndWrapAroundOutsideTheRange) {
    struct Case {
        ColorF colour;
        uint32_t packed;
    };
    const Case cases[] = {
        {{1.0f, 0.5f, 0.25f, 1.0f}, 0xFFFF7F3Fu}, {{0, 0, 0, 0}, 0x00000000u}, {{1, 1, 1, 1}, 0xFFFFFFFFu},
        {{1.5f, 0, 0, 1}, 0xFF7E0000u},   // 382 keeps its low byte
        {{0, -0.5f, 0, 1}, 0xFF008100u},  // -127
        {{0, 0, std::nanf(""), 1}, 0xFF000000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackSpriteColour(c.colour), c.packed)
            << c.colour.r << " " << c.colour.g << " " << c.colour.b;
}

// The stride of 20 is two floats of position, four bytes of colour at offset 8 and two floats of
// texture coordinates at offset 12. The recorded vertex in the fixtures relies on this layout.
TEST_F(SpriteRendererTest, ItsResourcesAreMadeOnceWithTheirNames) {
    EXPECT_EQ(device_.vertexBuffer->GetName(), u"SpriteRenderer");
    EXPECT_EQ(device_.vertexBuffer->GetStride(), 20);
    EXPECT_EQ(device_.vertexBuffer->GetVertexCount(), 65536);
    EXPECT_EQ(device_.indexBuffer->GetIndexCount(), 65536);
    ASSERT_EQ(device_.elements.size(), 3u);
    EXPECT_EQ(device_.elements[1].offset, 8);
    EXPECT_EQ(device_.elements[1].type, kDeclColor);
    EXPECT_EQ(device_.elements[2].offset, 12);
    EXPECT_EQ(device_.elements[2].usage, kUsageTexCoord);
    ASSERT_NE(sprites_.GetWhiteTexture(), nullptr);
    EXPECT_EQ(sprites_.GetWhiteTexture()->GetName(), u"SpriteRenderer_White");
    EXPECT_EQ(sprites_.GetSolidShader()->GetName(), u"zrSprite_Solid.ZRS");
    EXPECT_EQ(sprites_.GetAlphaShader()->GetName(), u"zrSprite_Alpha.ZRS");
    EXPECT_EQ(sprites_.GetAdditiveShader()->GetName(), u"zrSprite_Add.ZRS");
    EXPECT_EQ(sprites_.GetAlphaShader()->GetParent(), &sprites_) << "the shaders read World and Tex0 from it";
}

// Corners are written top left, bottom left, bottom right, top right, and the triangles are 0 2 1
// and 0 3 2. Other tests depend on this order when they take vertex 0 as the top left and vertex 2
// as the opposite corner.
TEST_F(SpriteRendererTest, AQuadHasTwoTrianglesAndHalfTexelCoordinates) {
    sprites_.DrawQuad(&picture_, RectF{0, 0, 64, 32}, RectF{10, 20, 74, 52}, ColorF{1, 0.5f, 0.25f, 1},
                      sprites_.GetSolidShader());
    const RecordedDraw& d = LastDraw();
    EXPECT_EQ(d.shader, u"zrSprite_Solid.ZRS");
    EXPECT_EQ(d.texture, u"Picture");
    EXPECT_EQ(d.indexList, (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}));
    ASSERT_EQ(d.vertexList.size(), 4u);
    const float x[4] = {10, 10, 74, 74}, y[4] = {20, 52, 52, 20};
    // Half a texel is added to both edges, so the rectangle is shifted and not shrunk: 0 becomes
    // 0.5 and 64 becomes 64.5, each divided by the texture's size.
    const float u[4] = {0.5f / 64, 0.5f / 64, 64.5f / 64, 64.5f / 64};
    const float v[4] = {0.5f / 32, 32.5f / 32, 32.5f / 32, 0.5f / 32};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(d.vertexList[i].x, x[i]) << i;
        EXPECT_FLOAT_EQ(d.vertexList[i].y, y[i]) << i;
        EXPECT_FLOAT_EQ(d.vertexList[i].u, u[i]) << i;
        EXPECT_FLOAT_EQ(d.vertexList[i].v, v[i]) << i;
        EXPECT_EQ(d.vertexList[i].colour, 0xFFFF7F3Fu);
    }
}

// The 800 x 600 area maps to -1 to 1 with y turned over, since pixels count downwards and clip
// space upwards. A null shader and FillRect's lack of a texture are covered by the renderer's own
// alpha shader and white texture.
TEST_F(SpriteRendererTest, PixelsOfTheDrawingAreaMapToClipSpace) {
    sprites_.FillRect(RectF{0, 0, 1, 1}, ColorF{1, 1, 1, 1}, nullptr);
    const RecordedDraw& d = LastDraw();
    EXPECT_EQ(d.shader, u"zrSprite_Alpha.ZRS") << "no shader: the alpha shader";
    EXPECT_EQ(d.texture, u"SpriteRenderer_White");
    const Vector2 topLeft = Apply(d.world, 0, 0), bottomRight = Apply(d.world, 800, 600);
    EXPECT_FLOAT_EQ(topLeft.x, -1.0f);
    EXPECT_FLOAT_EQ(topLeft.y, 1.0f);
    EXPECT_FLOAT_EQ(bottomRight.x, 1.0f);
    EXPECT_FLOAT_EQ(bottomRight.y, -1.0f);

    // The drawing offset (whole pixels) moves everything; the caller transform comes first.
    sprites_.SetDrawingOffset(Vector2(40.7f, 30.2f));
    Matrix4 twice;
    twice.m[0][0] = twice.m[1][1] = 2.0f;
    sprites_.SetTransform(twice);
    sprites_.FillRect(RectF{0, 0, 1, 1}, ColorF{1, 1, 1, 1}, nullptr);
    // The point is doubled first and then moved by the offset cut to 40 and 30: x is 200 + 40 =
    // 240, which maps to -0.4, and y is 300 + 30 = 330, which maps to -0.1. In the other order the
    // offset would be doubled too and x would be 280.
    const Vector2 p = Apply(LastDraw().world, 100, 150);
    EXPECT_FLOAT_EQ(p.x, (200.0f + 40.0f) / 400.0f - 1.0f);
    EXPECT_FLOAT_EQ(p.y, 1.0f - (300.0f + 30.0f) / 300.0f);
}

// Batches share one vertex and one index stream. Three quads use 12 vertices and 18 indices, so
// the next batch starts there, while its indices begin at 0 again. Locking without overwriting
// promises to leave alone the parts that earlier draws may still be reading.
TEST_F(SpriteRendererTest, BatchesFollowEachOtherInTheStreamsUntilTheyAreFull) {
    sprites_.Begin(3, &picture_, nullptr);
    for (int i = 0; i < 3; ++i)
        sprites_.AddQuad(RectF{0, 0, 1, 1}, RectF{0, 0, 1, 1}, ColorF{});
    sprites_.End(3);
    sprites_.DrawQuad(&picture_, RectF{0, 0, 1, 1}, RectF{0, 0, 1, 1}, ColorF{}, nullptr);
    ASSERT_EQ(device_.draws.size(), 2u);
    EXPECT_EQ(device_.draws[1].startVertex, 12);
    EXPECT_EQ(device_.draws[1].startIndex, 18);
    EXPECT_EQ(device_.draws[1].indices.first, 0);
    EXPECT_EQ(device_.draws[1].indices.count, 6);
    EXPECT_EQ(device_.draws[1].indexList, (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}))
        << "relative to the batch";
    EXPECT_EQ(device_.vertexBuffer->lockFlags.back(), kLockNoOverwrite);

    // The largest batch still fits behind them in the vertices but not in the indices: the index
    // stream starts over (discarding), the vertex stream goes on.
    const int32_t n = SpriteRenderer::kMaxBatchQuads;
    sprites_.Begin(n, &picture_, nullptr);
    for (int i = 0; i < n; ++i)
        sprites_.AddQuad(RectF{0, 0, 1, 1}, RectF{0, 0, 1, 1}, ColorF{});
    sprites_.End(n);
    ASSERT_EQ(device_.draws.size(), 3u);
    EXPECT_EQ(device_.draws[2].startIndex, 0);
    EXPECT_EQ(device_.draws[2].startVertex, 16);
    EXPECT_EQ(device_.indexBuffer->lockFlags.back(), kLockDiscard);
    EXPECT_EQ(device_.vertexBuffer->lockFlags.back(), kLockNoOverwrite);
    EXPECT_EQ(device_.draws[2].indices.count, 6 * n);
    // The last index is the third corner of the last quad. It is read back through a 16-bit value,
    // so equality also shows that the largest batch does not overflow its indices.
    EXPECT_EQ(device_.draws[2].indexList.back(), 4 * (n - 1) + 2);
}

// Begin may refuse a batch, yet callers still go through AddQuad and End, so both must do nothing
// when no batch is open. Here that holds for zero quads and for one quad more than the limit.
TEST_F(SpriteRendererTest, BatchesThatCannotBeMadeDrawNothing) {
    LogCapture log(1);
    sprites_.Begin(0, &picture_, nullptr);
    sprites_.AddQuad(RectF{0, 0, 1, 1}, RectF{0, 0, 1, 1}, ColorF{});
    sprites_.End(0);
    sprites_.Begin(SpriteRenderer::kMaxBatchQuads + 1, &picture_, nullptr);
    sprites_.End(SpriteRenderer::kMaxBatchQuads + 1);
    EXPECT_TRUE(device_.draws.empty());
    EXPECT_TRUE(log.Contains("cannot be drawn"));

    // More quads than announced are left out; a Begin inside a batch is refused.
    sprites_.Begin(1, &picture_, nullptr);
    sprites_.AddQuad(RectF{0, 0, 1, 1}, RectF{0, 0, 1, 1}, ColorF{});
    sprites_.AddQuad(RectF{0, 0, 1, 1}, RectF{5, 5, 6, 6}, ColorF{});
    // The refused Begin leaves the open batch as it was: the End that follows closes the first one
    // and draws its single quad, hence one draw with four vertices.
    sprites_.Begin(1, &picture_, nullptr);
    sprites_.End(1);
    ASSERT_EQ(device_.draws.size(), 1u);
    EXPECT_EQ(device_.draws[0].vertices.count, 4);
    EXPECT_TRUE(log.Contains("inside another"));
}

// The silent shader makes the device return without a record, so the one draw logged is the second
// attempt. Its start vertex of 0 shows that the quad already in the buffers was reused and not
// written again.
TEST_F(SpriteRendererTest, AShaderThatDrawsNothingIsReplacedByTheAlphaShader) {
    NamedShader silent(u"Silent.ZRS");
    silent.drawsNothing = true;
    silent.SetParent(&sprites_);
    sprites_.DrawQuad(&picture_, RectF{0, 0, 8, 8}, RectF{0, 0, 8, 8}, ColorF{1, 1, 1, 1}, &silent);
    ASSERT_EQ(device_.draws.size(), 1u);
    EXPECT_EQ(device_.draws[0].shader, u"zrSprite_Alpha.ZRS");
    EXPECT_EQ(device_.draws[0].startVertex, 0) << "the same ranges again";
}

// The first flags say which point of the 20 x 10 quad lies at the position: centred moves it back
// by 10 and 5, right and bottom by 20 and 10. The screen flags then add half or all of the 800 x
// 600 area, so 100 becomes 500 or 900 across and 400 or 700 down, less any centring.
TEST_F(SpriteRendererTest, AlignedQuadsArePlacedByTheirFlagsAndTheScreenFlags) {
    struct Case {
        int32_t flags, screenFlags;
        float x, y;
    };
    const Case cases[] = {
        {kAlignTopLeft, 0, 100, 100},
        {kAlignVCentre | kAlignHCentre, 0, 90, 95},
        {kAlignBottom | kAlignRight, 0, 80, 90},
        {kAlignVCentre | kAlignBottom, 0, 100, 95},  // centre wins over bottom
        {kAlignTopLeft, kAlignRight | 1, 900, 100},
        {kAlignTopLeft, kAlignHCentre | kAlignVCentre, 500, 400},
        {kAlignHCentre, kAlignBottom, 90, 700},
    };
    for (const Case& c : cases) {
        sprites_.DrawSprite(&picture_, RectF{0, 0, 20, 10}, c.flags, Vector2(100, 100), c.screenFlags,
                            ColorF{1, 1, 1, 1}, nullptr);
        const RecordedDraw& d = LastDraw();
        EXPECT_FLOAT_EQ(d.vertexList[0].x, c.x) << c.flags << "/" << c.screenFlags;
        EXPECT_FLOAT_EQ(d.vertexList[0].y, c.y) << c.flags << "/" << c.screenFlags;
        // Vertices 0 and 2 are opposite corners, so their difference is the drawn size, which
        // alignment must not change.
        EXPECT_FLOAT_EQ(d.vertexList[2].x - d.vertexList[0].x, 20.0f);
        EXPECT_FLOAT_EQ(d.vertexList[2].y - d.vertexList[0].y, 10.0f);
    }
}

// Corners are taken relative to the position, turned, and moved back. The bottom left (0, 10)
// turns into (-10, 0) and lands at (90, 50); the bottom right (20, 10) turns into (-10, 20) and
// lands at (90, 70).
TEST_F(SpriteRendererTest, ATransformedQuadTurnsAboutItsTopLeftCorner) {
    // A quarter turn: x becomes y and y becomes -x.
    Matrix2 turn;
    turn.m00 = 0;
    turn.m01 = 1;
    turn.m10 = -1;
    turn.m11 = 0;
    sprites_.DrawSpriteTransformed(&picture_, RectF{0, 0, 20, 10}, kAlignTopLeft, Vector2(100, 50), turn, 0,
                                   ColorF{1, 1, 1, 1}, nullptr);
    const RecordedDraw& d = LastDraw();
    const float want[4][2] = {{100, 50}, {90, 50}, {90, 70}, {100, 70}};
    for (int i = 0; i < 4; ++i) {
        // A tolerance is used because turning may leave small rounding errors.
        EXPECT_NEAR(d.vertexList[i].x, want[i][0], 1e-4) << i;
        EXPECT_NEAR(d.vertexList[i].y, want[i][1], 1e-4) << i;
    }
    // The identity gives the plain quad with the usual half texel.
    sprites_.Begin(1, &picture_, nullptr);
    sprites_.AddTransformedQuad(RectF{0, 0, 64, 32}, RectF{1, 2, 65, 34}, Matrix2{}, ColorF{1, 1, 1, 1});
    sprites_.End(1);
    EXPECT_FLOAT_EQ(LastDraw().vertexList[0].x, 1.0f);
    EXPECT_FLOAT_EQ(LastDraw().vertexList[2].y, 34.0f);
    EXPECT_FLOAT_EQ(LastDraw().vertexList[0].u, 0.5f / 64);
    EXPECT_FLOAT_EQ(LastDraw().vertexList[2].v, 32.5f / 32);
}

// ---- text ---------------------------------------------------------------------------------------

struct DrawnGlyph {
    float x, y;
    uint32_t colour;
};

// Joins the quads of several draws in drawing order, so text tests need not care how the glyphs
// were split into batches. Shadows count as entries of their own.
std::vector<DrawnGlyph> Glyphs(const std::vector<RecordedDraw>& draws) {
    std::vector<DrawnGlyph> g;
    for (const RecordedDraw& d : draws)
        for (size_t i = 0; i < d.vertexList.size(); i += 4)
            g.push_back({d.vertexList[i].x, d.vertexList[i].y, d.vertexList[i].colour});
    return g;
}

// A caret pair is consumed as a whole and takes up no width. "^1" turns the text red, "^^" gives
// one caret glyph and "^x" vanishes, so the three glyphs lie at 98, 108 and 118. The font's
// offsets of 2 and 3 are subtracted from the position.
TEST_F(SpriteRendererTest, ColourCodesTintTheTextAndDoubledCaretsDrawOne) {
    GridFont font(2.0f, 3.0f);
    sprites_.DrawText(u"^1A^^B^x", font, Vector2(100, 50), 0, ColorF{1, 1, 1, 1}, nullptr, false);
    const std::vector<DrawnGlyph> g = Glyphs(device_.draws);
    ASSERT_EQ(g.size(), 3u) << "A, a caret and B; the last pair draws nothing";
    for (size_t i = 0; i < g.size(); ++i) {
        EXPECT_FLOAT_EQ(g[i].x, 98.0f + 10.0f * i) << "the offsets move the text back";
        EXPECT_FLOAT_EQ(g[i].y, 47.0f);
        EXPECT_EQ(g[i].colour, 0xFFFF0000u) << i;
    }
    // The character after an unknown code is skipped before the font is asked for it, not merely
    // left undrawn.
    EXPECT_EQ(font.lookups.count(u'x'), 0u);
    EXPECT_EQ(device_.draws[0].texture, u"Glyphs");

    // A caret at the end of the range is drawn; the text's colour multiplies the code's.
    device_.draws.clear();
    // No code comes first, so both glyphs carry the text's own colour: a red of 0.5 is cut to 127,
    // or 7F.
    sprites_.DrawText(u"A^", font, Vector2(0, 0), 0, ColorF{0.5f, 1, 1, 1}, nullptr, false);
    ASSERT_EQ(Glyphs(device_.draws).size(), 2u);
    EXPECT_EQ(Glyphs(device_.draws)[1].colour, 0xFF7FFFFFu);

    // Each code's colour.
    const uint32_t colours[8] = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFFFFFF00u,
                                 0xFF0000FFu, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFFFFu};
    // The digits are a table and not a set of red, green and blue bits: 5 is cyan and 6 is
    // magenta, where bits would give these two the other way round.
    for (int code = 0; code < 8; ++code) {
        device_.draws.clear();
        WString text = u"^0X";
        text[1] = static_cast<char16_t>(u'0' + code);
        sprites_.DrawText(text, font, Vector2(0, 0), 0, ColorF{1, 1, 1, 1}, nullptr, false);
        ASSERT_EQ(Glyphs(device_.draws).size(), 1u);
        EXPECT_EQ(Glyphs(device_.draws)[0].colour, colours[code]) << code;
    }
}

// The shadow lies a pixel right of and below its glyph: further off (it was 5 right and 2 down), the
// statistics' small numbers read as drawn twice over each other.
TEST_F(SpriteRendererTest, AShadowGoesUnderEachGlyphInTheSameBatch) {
    // Each glyph gives two quads, eight vertices, with the shadow first so that the glyph covers
    // it. Drawing all shadows before all glyphs would break the order checked here.
    GridFont font;
    sprites_.DrawText(u"ab", font, Vector2(10, 20), kAlignRight | 1, ColorF{1, 1, 1, 0.8f}, nullptr, true);
    ASSERT_EQ(device_.draws.size(), 1u) << "the glyphs of one texture in one batch";
    const RecordedDraw& d = device_.draws[0];
    ASSERT_EQ(d.vertexList.size(), 16u) << "each glyph after its shadow, in the text's order";
    for (int glyph = 0; glyph < 2; ++glyph) {
        const size_t shadow = 8u * static_cast<size_t>(glyph), ink = shadow + 4;
        EXPECT_FLOAT_EQ(d.vertexList[shadow].x, 10.0f + 800.0f + 1.0f + 10.0f * glyph)
            << "the screen flags move the text right";
        EXPECT_FLOAT_EQ(d.vertexList[shadow].y, 21.0f);
        // The text's alpha of 0.8 is 204 or CC, and half of it is 102 or 66. The shadow's colour
        // channels are black whatever the text's colour.
        EXPECT_EQ(d.vertexList[shadow].colour, 0x66000000u) << "black at half the alpha";
        EXPECT_FLOAT_EQ(d.vertexList[ink].x, 810.0f + 10.0f * glyph);
        EXPECT_EQ(d.vertexList[ink].colour, 0xCCFFFFFFu);
        // The glyph rectangle is cut to whole texels.
        EXPECT_FLOAT_EQ(d.vertexList[ink + 2].x - d.vertexList[ink].x, 6.0f);
        EXPECT_FLOAT_EQ(d.vertexList[ink + 2].y - d.vertexList[ink].y, 12.0f);
    }
}

// A font of two textures: capitals on one, the rest on the other.
class TwoTextureFont : public SpriteFont {
public:
    // Both textures have the same size and cells, so texture names alone tell the draws apart.
    TwoTextureFont() : upper_(2048, 16, u"Upper"), lower_(2048, 16, u"Lower") {}
    // Unlike the grid font, a space has a real cell here, on the lower texture, and is therefore
    // drawn as a quad.
    void GetGlyph(char16_t c, TextureRectF* rect, float* advance, Texture** texture) override {
        const float x = 8.0f * (c & 0xFF);
        *rect = TextureRectF{x, 0.0f, x + 6.0f, 12.0f};
        *advance = 10.0f;
        *texture = c >= u'A' && c <= u'Z' ? &upper_ : &lower_;
    }
    float GetAdvance(char16_t) override { return 10.0f; }
    float GetOffsetX() const override { return 0.0f; }
    float GetOffsetY() const override { return 0.0f; }

private:
    SizedTexture upper_, lower_;
};

// Only neighbours are joined: a batch ends where the texture changes, and an earlier one is not
// taken up again. Sorting by texture would save draws but could change which glyph lies on top.
// Plain and justified text must agree on this.
TEST_F(SpriteRendererTest, GlyphsInARowOnOneTextureShareABatchInTheTextsOrder) {
    TwoTextureFont font;
    for (const bool justified : {false, true}) {
        device_.draws.clear();
        if (justified)
            sprites_.DrawJustifiedText(u"ABcdE fG", font, Vector2(0, 0), ColorF{1, 1, 1, 1}, nullptr, 100.0f);
        else
            sprites_.DrawText(u"ABcdE fG", font, Vector2(0, 0), 0, ColorF{1, 1, 1, 1}, nullptr, false);
        // The text splits into AB, cd, E, space with f, and G. The fourth batch has two quads
        // because this font's space is drawn.
        const char16_t* textures[] = {u"Upper", u"Lower", u"Upper", u"Lower", u"Upper"};
        const size_t quads[] = {2, 2, 1, 2, 1};
        ASSERT_EQ(device_.draws.size(), 5u) << justified;
        // The first glyph sits at x = 0, so the start value has to lie below that.
        float last = -1.0f;
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(device_.draws[i].texture, textures[i]) << i;
            EXPECT_EQ(device_.draws[i].vertexList.size(), 4 * quads[i]) << i;
            for (const Vector2& c : Corners(device_.draws[i])) {
                EXPECT_GT(c.x, last) << "left to right";
                last = c.x;
            }
        }
    }
}

// A range is cut to the part inside the string, not moved: first -3 with count 5 covers -3 to 1
// and leaves two characters, while first -3 with count 2 ends before the string begins. Zero and
// negative counts draw nothing.
TEST_F(SpriteRendererTest, TextRangesStayInsideTheString) {
    GridFont font;
    struct Case {
        int32_t first, count;
        size_t glyphs;
    };
    const Case cases[] = {{0, 5, 5}, {2, 100, 3}, {-3, 5, 2}, {-3, 2, 0},
                          {5, 1, 0}, {9, 9, 0},   {1, 0, 0},  {1, -4, 0}};
    for (const Case& c : cases) {
        device_.draws.clear();
        sprites_.DrawTextRange(u"abcde", c.first, c.count, font, Vector2(0, 0), 0, ColorF{1, 1, 1, 1},
                               nullptr, false);
        EXPECT_EQ(Glyphs(device_.draws).size(), c.glyphs) << c.first << "+" << c.count;
    }
    // A NUL ends the text.
    device_.draws.clear();
    // The length is passed because a plain literal would stop at the NUL. The string thus really
    // holds five characters, and it is the drawing that ends after two.
    sprites_.DrawText(WString(u"ab\0cd", 5), font, Vector2(0, 0), 0, ColorF{1, 1, 1, 1}, nullptr, false);
    EXPECT_EQ(Glyphs(device_.draws).size(), 2u);
}

// The extra width per space is the target width less the text's own, divided by the number of
// spaces: (70 - 50) / 2 = 10 for "a b c". It is 0 when the text is already too wide or has no
// space, which also avoids dividing by zero.
TEST_F(SpriteRendererTest, JustifiedTextWidensItsSpaces) {
    GridFont font;
    struct Case {
        const char16_t* text;
        float width, extra;
    };
    const Case cases[] = {
        {u"a b c", 70, 10},     // two spaces, glyphs 50 wide
        {u"a b c", 40, 0},      // narrower than the glyphs
        {u"abc", 70, 0},        // nothing to widen
        {u"^1a b^^", 100, 60},  // the code adds nothing, the doubled caret one caret: 40 wide
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SpriteRenderer::JustifiedSpaceWidth(c.text, 0, 100, font, c.width), c.extra)
            << ToUtf8(c.text);

    // Each space now takes its advance of 10 plus the extra 10, so b starts at 10 + 20 = 30 and c
    // at 40 + 20 = 60.
    sprites_.DrawJustifiedText(u"a b c", font, Vector2(0.5f, 7.9f), ColorF{1, 1, 1, 1}, nullptr, 70);
    const std::vector<DrawnGlyph> g = Glyphs(device_.draws);
    ASSERT_EQ(g.size(), 3u) << "spaces have no cell";
    EXPECT_FLOAT_EQ(g[0].x, 0.0f) << "at whole pixels";
    EXPECT_FLOAT_EQ(g[0].y, 7.0f);
    EXPECT_FLOAT_EQ(g[1].x, 30.0f);
    EXPECT_FLOAT_EQ(g[2].x, 60.0f);
}

// ---- viewports ----------------------------------------------------------------------------------

TEST_F(SpriteRendererTest, NestedViewportsAreClippedToTheirParents) {
    ShaderParams source;
    sprites_.PushViewport(&source, RectF{50, 50, 150, 150}, 0, 1);
    EXPECT_EQ(device_.viewportSources.back(), &source);
    // Moved by the parent's corner, 0 to 100 becomes 50 to 150, which fills the parent exactly and
    // needs no cutting.
    sprites_.PushViewport(nullptr, RectF{0, 0, 100, 100}, 0, 1);
    EXPECT_FLOAT_EQ(device_.GetViewportRect().left, 50.0f);
    EXPECT_FLOAT_EQ(device_.GetViewportRect().right, 150.0f);
    sprites_.PopViewport();

    // Moved by 50, the child spans 30 to 80 and loses the 20 pixels left of its parent. The origin
    // offset of -20 remembers that loss, so drawing coordinates still count from where the child
    // would have begun.
    sprites_.PushViewport(nullptr, RectF{-20, 0, 30, 10}, 0, 1);
    const RectF r = device_.GetViewportRect();
    EXPECT_FLOAT_EQ(r.left, 50.0f);
    EXPECT_FLOAT_EQ(r.top, 50.0f);
    EXPECT_FLOAT_EQ(r.right, 80.0f);
    EXPECT_FLOAT_EQ(r.bottom, 60.0f);
    EXPECT_FLOAT_EQ(sprites_.GetOriginOffset().x, -20.0f);
    EXPECT_FLOAT_EQ(sprites_.GetOriginOffset().y, 0.0f);
    // The child's own x = 20 lies at the clipped viewport's left edge.
    sprites_.FillRect(RectF{0, 0, 1, 1}, ColorF{1, 1, 1, 1}, nullptr);
    EXPECT_FLOAT_EQ(Apply(LastDraw().world, 20, 0).x, -1.0f);
    EXPECT_EQ(sprites_.ViewportDepth(), 2u);

    sprites_.PopViewport();
    sprites_.PopViewport();
    EXPECT_EQ(sprites_.ViewportDepth(), 0u);
    LogCapture log(1);
    // Popping more than was pushed is reported in the log and otherwise harmless, so the depth was
    // checked to be 0 first.
    sprites_.PopViewport();
    EXPECT_TRUE(log.Contains("empty stack"));
}

// Push uses the current offset to place the rectangle, 10 + 7 = 17, then saves it and starts the
// child at zero. Pop restores the saved 7 and 9, so whatever the child set, here 3 and 3, does not
// leak into its parent.
TEST_F(SpriteRendererTest, APushedViewportStartsWithoutTheDrawingOffsetAndPopGivesItBack) {
    sprites_.SetDrawingOffset(Vector2(7, 9));
    sprites_.PushViewport(nullptr, RectF{10, 10, 110, 110}, 0, 1);
    EXPECT_FLOAT_EQ(sprites_.GetDrawingOffset().x, 0.0f);
    EXPECT_FLOAT_EQ(device_.GetViewportRect().left, 17.0f) << "placed by the offset it saved";
    sprites_.SetDrawingOffset(Vector2(3, 3));
    sprites_.PopViewport();
    EXPECT_FLOAT_EQ(sprites_.GetDrawingOffset().x, 7.0f);
    EXPECT_FLOAT_EQ(sprites_.GetDrawingOffset().y, 9.0f);
}

// A virtual size of 800 x 600 on a 1024 x 768 device scales by 1.28, so 400 x 300 becomes 512 x
// 384. Callers go on working in virtual units.
TEST_F(SpriteRendererTest, VirtualViewportsAreScaledAndAnEmptyOneStopsDrawing) {
    SpriteTestDevice device(1024, 768);
    SpriteRenderer sprites(device);
    sprites.SetVirtualResolution(800, 600);
    sprites.SetViewport(nullptr, RectF{0, 0, 400, 300}, 0, 1);
    EXPECT_FLOAT_EQ(device.GetViewportRect().right, 512.0f);
    EXPECT_FLOAT_EQ(device.GetViewportRect().bottom, 384.0f);
    // The drawing area is measured in virtual pixels: 400 x 300 of them.
    sprites.FillRect(RectF{0, 0, 1, 1}, ColorF{1, 1, 1, 1}, nullptr);
    EXPECT_FLOAT_EQ(Apply(device.draws.back().world, 400, 300).x, 1.0f);

    const size_t viewports = device.viewports.size();
    // Left and right are both 10, so the area has no width. The renderer switches itself off
    // instead of passing an empty viewport on, and quads and text are then dropped without an
    // error.
    sprites.SetViewport(nullptr, RectF{10, 10, 10, 50}, 0, 1);
    EXPECT_FALSE(sprites.IsEnabled());
    EXPECT_EQ(device.viewports.size(), viewports) << "the device keeps its viewport";
    sprites.FillRect(RectF{0, 0, 1, 1}, ColorF{1, 1, 1, 1}, nullptr);
    GridFont font;
    sprites.DrawText(u"abc", font, Vector2(0, 0), 0, ColorF{1, 1, 1, 1}, nullptr, false);
    // The count of 1 is the draw made before the empty viewport was set.
    EXPECT_EQ(device.draws.size(), 1u);
    // The next viewport with an area switches drawing on again; no separate call is needed.
    sprites.SetViewport(nullptr, RectF{0, 0, 100, 100}, 0, 1);
    EXPECT_TRUE(sprites.IsEnabled());
    sprites.FillRect(RectF{0, 0, 1, 1}, ColorF{1, 1, 1, 1}, nullptr);
    EXPECT_EQ(device.draws.size(), 2u);

    // Without a virtual resolution the rectangle goes to the device as it is.
    sprites.ResetVirtualResolution();
    // This rectangle's right edge lies before its left, yet drawing stays enabled: the check for
    // an empty area belongs to the virtual resolution path.
    sprites.SetViewport(nullptr, RectF{0.5f, 0, 0, 10}, 0, 1);
    EXPECT_FLOAT_EQ(device.GetViewportRect().left, 0.5f);
    EXPECT_TRUE(sprites.IsEnabled());
}

// Replacing on an empty stack adds the first entry, and after that it overwrites the top one. Code
// that sets its viewport every frame can use it without a matching pop.
TEST_F(SpriteRendererTest, ReplacingTheTopViewportKeepsTheStackDepth) {
    sprites_.ReplaceViewport(nullptr, RectF{0, 0, 300, 200}, 0, 1);
    EXPECT_EQ(sprites_.ViewportDepth(), 1u);
    EXPECT_FLOAT_EQ(sprites_.TopViewport().right, 300.0f);
    sprites_.ReplaceViewport(nullptr, RectF{10, 10, 20, 20}, 0, 1);
    EXPECT_EQ(sprites_.ViewportDepth(), 1u);
    EXPECT_FLOAT_EQ(device_.GetViewportRect().left, 10.0f);
}

// The area is 800 x 600 and the second argument is half the size of the box. A box centred at 810
// has its left edge at 800 and still counts as visible, while at 811 the edge is at 801 and it
// does not.
TEST_F(SpriteRendererTest, VisibilityIsJudgedAgainstTheDrawingArea) {
    sprites_.FillRect(RectF{0, 0, 1, 1}, ColorF{1, 1, 1, 1}, nullptr);  // measures the area
    struct Case {
        Vector2 centre, half;
        bool visible;
    };
    const Case cases[] = {
        {{400, 300}, {10, 10}, true}, {{-5, 300}, {10, 10}, true},   {{-15, 300}, {10, 10}, false},
        {{810, 300}, {10, 10}, true}, {{811, 300}, {10, 10}, false}, {{400, -11}, {10, 10}, false},
        {{400, 609}, {10, 10}, true}, {{400, 611}, {10, 10}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sprites_.IsVisible(c.centre, c.half), c.visible) << c.centre.x << "," << c.centre.y;
    sprites_.SetDrawingOffset(Vector2(-20, 0));
    // The drawing offset is part of the test: 825 - 20 = 805 puts the left edge at 795, inside the
    // area, whereas without the offset it would be at 815.
    EXPECT_TRUE(sprites_.IsVisible(Vector2(825, 300), Vector2(10, 10)));
}

// A frame's signature is the same for the same drawing and changes with anything that changes its
// pixels: where, what colour, which texture or shader, which text, which viewport.
TEST_F(SpriteRendererTest, AFramesSignatureChangesWithWhatItDrawsAndOnlyWithIt) {
    GridFont font;
    SizedTexture other(64, 32, u"Other");
    // The defaults form the reference frame, and each case below changes one field, so a failure
    // names the input that the signature misses.
    struct Frame {
        float x = 10.0f;
        ColorF colour{1, 1, 1, 1};
        Texture* texture = nullptr;
        Shader* shader = nullptr;
        const char16_t* text = u"Idle";
        float viewportRight = 800.0f;
    };
    // Draws a whole frame and returns its signature. The reset must come first, or the signature
    // would carry over the previous frame and even equal frames would differ.
    auto draw = [&](const Frame& f) {
        sprites_.ResetFrameSignature();
        // The device's counter runs on from frame to frame, so the frame's own draws are a
        // difference.
        const int32_t before = device_.GetCounter(VideoDevice::kDrawCalls);
        // Replacing keeps the stack at one entry over all these frames; pushing would nest each
        // viewport inside the last.
        sprites_.ReplaceViewport(nullptr, RectF{0, 0, f.viewportRight, 600}, 0.0f, 1.0f);
        sprites_.DrawQuad(f.texture ? f.texture : &picture_, RectF{0, 0, 64, 32}, RectF{f.x, 20, f.x + 64, 52},
                          f.colour, f.shader);
        sprites_.DrawText(f.text, font, Vector2(100, 100), 0, ColorF{1, 1, 1, 1}, nullptr, false);
        EXPECT_EQ(sprites_.FrameSignatureDraws(), device_.GetCounter(VideoDevice::kDrawCalls) - before)
            << "every draw of the frame is the renderer's";
        return sprites_.FrameSignature();
    };
    const uint64_t first = draw(Frame{});
    EXPECT_EQ(draw(Frame{}), first) << "the same frame again";
    struct Case {
        const char* what;
        Frame frame;
    };
    Frame moved, tinted, retextured, reshaded, retexted, narrowed;
    moved.x = 11.0f;
    tinted.colour = ColorF{1, 1, 1, 0.5f};
    // This texture has the same size as the usual one, so the vertices come out identical and only
    // the texture itself can change the signature.
    retextured.texture = &other;
    reshaded.shader = sprites_.GetAdditiveShader();
    // The same length as "Idle" and the same number of glyphs and draws, so the signature has to
    // take in which cells are drawn.
    retexted.text = u"Idly";
    narrowed.viewportRight = 400.0f;
    const Case cases[] = {{"moved", moved},         {"tinted", tinted},     {"another texture", retextured},
                          {"another shader", reshaded}, {"another text", retexted}, {"another viewport", narrowed}};
    for (const Case& c : cases) EXPECT_NE(draw(c.frame), first) << c.what;
}

TEST_F(SpriteRendererTest, TheRendererCanBeFoundByThoseThatDrawThroughIt) {
    // Building a renderer does not register it: the fixture's own already exists here and the
    // lookup still gives null.
    EXPECT_EQ(GetSpriteRenderer(), nullptr);
    {
        SpriteRenderer other(device_);
        // Registration stores a plain pointer. The destructor clears it at the end of this scope,
        // which keeps later callers from reaching a dead renderer.
        SetSpriteRenderer(&other);
        EXPECT_EQ(GetSpriteRenderer(), &other);
    }
    EXPECT_EQ(GetSpriteRenderer(), nullptr) << "a renderer that goes takes itself out";
}

}  // namespace
}  // namespace zr::test
