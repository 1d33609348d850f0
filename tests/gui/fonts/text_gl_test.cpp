// Text and images drawn by the sprite renderer on the real device (headless GL), read back pixel by
// pixel: the glyphs lie where the measured widths say, in the colours of their codes, and a second
// run that loads the glyphs from the cache draws the same picture.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/resource_factory.h"
#include "devices/materials/materials.h"
#include "devices/video/gl/gl_video.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/sprite_renderer.h"
#include "platform/gl/egl_context.h"
#include "tests/gui/fonts/font_fixtures.h"

namespace zr::test {
namespace {

// Draws text and a small picture on a headless GL device and judges the captured frame pixel by
// pixel. A test makes a font on the device, clears, draws through the sprite renderer and reads
// the screen back. Some checks hold the ink against measured positions and expected colours;
// others draw one scene in two ways and demand not a single differing pixel. The device and its
// renderer live through all the frames of a test, so each frame starts with a full clear.
constexpr int kWidth = 256;
constexpr int kHeight = 64;

// Captured pixels are packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
// 0xFF00FF00 gives red 0, green 255, blue 0.
uint32_t Red(uint32_t p) {
    return (p >> 16) & 0xFF;
}
uint32_t Green(uint32_t p) {
    return (p >> 8) & 0xFF;
}
uint32_t Blue(uint32_t p) {
    return p & 0xFF;
}

// Each step of the set-up needs the one before: context, device, renderer, picture. A failed
// ASSERT in SetUp skips the test body, but TearDown still runs, so it has to cope with members
// that are still null.
class SpriteTextGlTest : public FontFolderFixture {
protected:
    void SetUp() override {
        FontFolderFixture::SetUp();
        // The demo shaders come from the assembled data, searched after the working folder.
        Files().Mount(std::make_unique<DirectoryFileSystem>(RunDataFolder().string()));
        // The shader folders are shared by the whole process. Clearing them first keeps folders
        // added by earlier tests out of the search, and TearDown clears them again for later ones.
        ShaderFactory().ClearFolders();
        for (const char16_t* folder : {u"Shaders", u"Shaders\\Legacy", u"Shaders\\Sprite", u"Shaders\\Utils"})
            ShaderFactory().AddFolder(folder);
        RegisterMaterials();
        RegisterDejaVu();
        std::string error;
        // The device issues GL calls, so a context has to exist before it is created and until it
        // is gone.
        context_ = platform::HeadlessGlContext::Create({}, &error);
        ASSERT_NE(context_, nullptr) << error;
        device_.reset(CreateWindowlessVideoDevice());
        ASSERT_TRUE(device_->Reset(nullptr, kWidth, kHeight, kFormatX8R8G8B8, nullptr));
        sprites_ = std::make_unique<SpriteRenderer>(*device_);

        TextureDesc d;
        d.imageWidth = d.allocWidth = 2;
        d.imageHeight = d.allocHeight = 2;
        picture_.reset(device_->CreateTexture(d));
        ASSERT_NE(picture_, nullptr);
        // All four texels are the same opaque green, so stretching them over 32 by 32 pixels
        // blends no other colour into the picture. The pitch of 8 below is two texels of 4 bytes.
        uint32_t green[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
        ASSERT_TRUE(
            picture_->LoadFromMemory(TextureRect{0, 0, 2, 2}, 0, LockedBits{green, 8}, kFormatA8R8G8B8));
    }
    // Releases in the reverse order of creation, so that textures and shaders are freed while the
    // device and its context still exist. The base fixture goes last.
    void TearDown() override {
        picture_.reset();
        sprites_.reset();
        device_.reset();
        context_.reset();
        ShaderFactory().ClearFolders();
        FontFolderFixture::TearDown();
    }

    // Clears to black, draws the picture stretched over (200, 8)-(232, 40) and the text at (10, 10).
    std::vector<uint32_t> Draw(Font& font, WStringView text) {
        // Depth and stencil are cleared as well as colour, so a second call starts from the same
        // state and its picture can be compared with the first.
        device_->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
        sprites_->DrawQuad(picture_.get(), RectF{0, 0, 2, 2}, RectF{200, 8, 232, 40}, ColorF{1, 1, 1, 1},
                           sprites_->GetSolidShader());
        sprites_->DrawText(text, font, Vector2(10, 10), 0, ColorF{1, 1, 1, 1}, sprites_->GetAlphaShader(),
                           false);
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(device_->CaptureScreen(pixels, &w, &h));
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        // Fixes the size even if the capture failed or came back different, so callers can index
        // every pixel; the expectations above have already recorded the failure.
        pixels.resize(static_cast<size_t>(kWidth * kHeight));
        return pixels;
    }

    // Declared in order of dependence. Members are destroyed in reverse, so the context would
    // outlive its users even without TearDown.
    std::unique_ptr<platform::HeadlessGlContext> context_;
    std::unique_ptr<VideoDevice> device_;
    std::unique_ptr<SpriteRenderer> sprites_;
    std::unique_ptr<Texture> picture_;
};

TEST_F(SpriteTextGlTest, ColouredTextLiesWhereItsMeasuredWidthSaysAndComesBackFromTheCache) {
    const FontLook look = DejaVu(20);
    const CharArray chars = MakeCharacterSets(kBaseCharacterSet);
    std::unique_ptr<RasterFont> font = CreateRasterFont(device_.get(), chars, look);
    // The font must be rendered here and not loaded, or the comparison with the cached font below
    // would compare two loads.
    ASSERT_EQ(font->GetRenderedBatches(), 1);
    ASSERT_NE(font->GetTextures()[0], nullptr);
    // DXT3 keeps four bits of alpha for each texel and shares colours within blocks of 4 by 4, so
    // the checks on ink below use thresholds and not exact colours.
    EXPECT_EQ(font->GetTextures()[0]->GetFormat(), kFormatDXT3);

    // The code ^1 turns the letters after it red and ^4 turns them blue.
    const WString text = u"^1AB^4CD";
    const std::vector<uint32_t> first = Draw(*font, text);

    const float x0 = 10.0f;
    // Widths of growing prefixes give the right edge of each letter. With advances of 14 the edges
    // would be 14, 28 and 42, so C would cover x from 38 up to 52.
    const float a = font->GetAdvance(u'A'), ab = font->GetTextWidth(u"AB"), abc = font->GetTextWidth(u"ABC");
    const float all = font->GetTextWidth(text);
    EXPECT_FLOAT_EQ(all, font->GetTextWidth(u"ABCD")) << "the codes take no room";
    const Glyph* g = font->FindGlyph(u'A');
    ASSERT_NE(g, nullptr);
    const float bottom = 10.0f + (g->y1 - g->y0);

    // Where the ink of each colour lies, column by column.
    struct Span {
        // Half-open, from included and to excluded, so a pixel on the border of two letters counts
        // for just one of them.
        float from, to;
        bool red;
        int ink = 0;
    };
    Span spans[] = {
        {x0, x0 + a, true}, {x0 + a, x0 + ab, true}, {x0 + ab, x0 + abc, false}, {x0 + abc, x0 + all, false}};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = first[static_cast<size_t>(y * kWidth + x)];
            // The rectangle Draw gives the picture. Its pixels are checked here and skipped, or
            // their green would fail the test for text colours below.
            if (x >= 200 && x < 232 && y >= 8 && y < 40) {
                EXPECT_TRUE(Green(p) > 250 && Red(p) < 5 && Blue(p) < 5) << x << "," << y << " the picture";
                continue;
            }
            // Pixels this dark count as the black ground, which leaves out the faintest edges of
            // the glyphs.
            if (Red(p) < 24 && Green(p) < 24 && Blue(p) < 24) continue;
            ASSERT_LT(Green(p), 24u) << x << "," << y << ": text is red or blue";
            ASSERT_GE(y, 10) << x << "," << y;
            ASSERT_LT(y, bottom) << x << "," << y;
            bool placed = false;
            for (Span& s : spans)
                if (x >= s.from && x < s.to) {
                    placed = true;
                    ++s.ink;
                    // The channels are compared with each other because edge pixels are dimmed: a
                    // red of 40 still has to exceed its blue.
                    if (s.red)
                        EXPECT_TRUE(Red(p) > Blue(p)) << x << "," << y;
                    else
                        EXPECT_TRUE(Blue(p) > Red(p)) << x << "," << y;
                }
            ASSERT_TRUE(placed) << x << "," << y << " lies outside the measured text";
        }
    // The loop above judges only ink it finds, so a letter that was not drawn at all would pass
    // it. This catches that.
    for (const Span& s : spans)
        EXPECT_GT(s.ink, 10) << "a glyph between " << s.from << " and " << s.to;

    // Another run of the program: the same font comes from the cache file and looks the same.
    std::unique_ptr<RasterFont> again = CreateRasterFont(device_.get(), chars, look);
    EXPECT_EQ(again->GetRenderedBatches(), 0);
    EXPECT_EQ(again->GetLoadedBatches(), 1);
    const std::vector<uint32_t> second = Draw(*again, text);
    size_t different = 0;
    for (size_t i = 0; i < first.size(); ++i)
        if (first[i] != second[i]) ++different;
    // Even one differing pixel fails: the cache has to give back the glyphs exactly, not just
    // closely.
    EXPECT_EQ(different, 0u);
}

// The text as it was drawn before the glyphs of a text shared their draws: a batch of each glyph
// (with its shadow first), placed as the renderer places it (no colour codes in the text).
void DrawGlyphByGlyph(SpriteRenderer& sprites, Font& font, WStringView text, Vector2 p, const ColorF& tint,
                      bool shadow, bool aligned, float extraSpace) {
    // The offset is the outline's margin inside the cell. Taking it off puts the glyph itself, not
    // its margin, at the given point.
    float x = p.x - font.GetOffsetX();
    const float y = p.y - font.GetOffsetY();
    // Black at half the alpha of the text: a tint alpha of 0.7 gives a shadow of 0.35.
    const ColorF shade{0, 0, 0, tint.a * 0.5f};
    for (char16_t c : text) {
        TextureRectF glyph;
        float advance = 0.0f;
        Texture* texture = nullptr;
        font.GetGlyph(c, &glyph, &advance, &texture);
        // Cell edges are cut to whole texels, so the quads below, as large as the cell, map one
        // texel to one pixel.
        const RectF s{std::trunc(glyph.left), std::trunc(glyph.top), std::trunc(glyph.right), std::trunc(glyph.bottom)};
        // A character without a texture or with an empty cell draws nothing but still moves x on.
        if (texture && s.right > s.left && s.bottom > s.top) {
            if (aligned) {
                const int32_t quads = shadow ? 2 : 1;
                sprites.Begin(quads, texture, sprites.GetAlphaShader());
                // The shadow goes in before its own glyph, so the glyph covers it. It may still
                // fall on the glyph to its left, an overlap that drawing in runs has to reproduce.
                if (shadow) sprites.AddAlignedQuad(s, kAlignTopLeft, Vector2(x + 1.0f, y + 1.0f), 0, shade);
                sprites.AddAlignedQuad(s, kAlignTopLeft, Vector2(x, y), 0, tint);
                sprites.End(quads);
            } else {
                // Only the drawn position is cut to whole pixels; x keeps its fraction. From 3.6,
                // an advance of 10 and an extra 1.5 lead to 15.1: the glyphs land on 3 and 15, and
                // the rounding does not add up along the line.
                const float gx = std::trunc(x), gy = std::trunc(y);
                sprites.Begin(1, texture, sprites.GetAlphaShader());
                sprites.AddQuad(s, RectF{gx, gy, gx + (s.right - s.left), gy + (s.bottom - s.top)}, tint);
                sprites.End(1);
            }
        }
        x += advance;
        // Only justified text widens its spaces, and it does so after the space, so the next word
        // moves right.
        if (!aligned && c == u' ') x += extraSpace;
    }
}

TEST_F(SpriteTextGlTest, TextDrawnInRunsOfGlyphsIsTheTextDrawnGlyphByGlyph) {
    // Glyphs and shadows of a large, half-transparent font overlap one another and the picture.
    std::unique_ptr<RasterFont> font = CreateRasterFont(device_.get(), MakeCharacterSets(kBaseCharacterSet), DejaVu(28));
    const WString text = u"Wave 7: AVA jj";
    const ColorF tint{1.0f, 0.8f, 0.3f, 0.7f};
    const float width = 240.0f;
    // The glyph-by-glyph drawing needs the same widening that DrawJustifiedText uses for this
    // width. At 0 the justified case would test no widened space.
    const float extra = SpriteRenderer::JustifiedSpaceWidth(text, 0, static_cast<int32_t>(text.size()), *font, width);
    ASSERT_GT(extra, 0.0f) << "the justified text widens its spaces";
    // Draws the scene once, in runs or glyph by glyph, and reports the draw calls of the text.
    // Justified text starts at a fractional point, so both ways must cut positions alike; aligned
    // text starts on whole pixels and has shadows.
    auto frame = [&](bool runs, bool aligned, int32_t* draws) {
        device_->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0.1f, 0.2f, 0.4f, 1}, 1.0f, 0);
        // Half-transparent and under part of the text, so a wrong order of blending would show in
        // the pixels.
        sprites_->DrawQuad(picture_.get(), RectF{0, 0, 2, 2}, RectF{40, 0, 120, 64}, ColorF{1, 1, 1, 0.5f},
                           sprites_->GetAlphaShader());
        // Read after the picture is drawn, so its draw call is not counted with those of the text.
        const int32_t before = device_->GetCounter(VideoDevice::kDrawCalls);
        if (runs && aligned)
            sprites_->DrawText(text, *font, Vector2(3, 9), 0, tint, sprites_->GetAlphaShader(), true);
        else if (runs)
            sprites_->DrawJustifiedText(text, *font, Vector2(3.6f, 9.3f), tint, sprites_->GetAlphaShader(), width);
        else
            DrawGlyphByGlyph(*sprites_, *font, text, aligned ? Vector2(3, 9) : Vector2(3.6f, 9.3f), tint, aligned,
                             aligned, aligned ? 0.0f : extra);
        *draws = device_->GetCounter(VideoDevice::kDrawCalls) - before;
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(device_->CaptureScreen(pixels, &w, &h));
        pixels.resize(static_cast<size_t>(kWidth * kHeight));
        return pixels;
    };
    for (const bool aligned : {true, false}) {
        SCOPED_TRACE(aligned ? "aligned, with shadows" : "justified");
        int32_t glyphDraws = 0, runDraws = 0;
        const std::vector<uint32_t> expected = frame(false, aligned, &glyphDraws);
        const std::vector<uint32_t> drawn = frame(true, aligned, &runDraws);
        size_t different = 0, ink = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (expected[i] != drawn[i]) ++different;
            // Only text is this red: the ground has about 25 and the half-covered picture about
            // 13, while full ink at alpha 0.7 reaches well over 170.
            if (Red(expected[i]) > 60) ++ink;
        }
        EXPECT_EQ(different, 0u);
        EXPECT_GT(ink, 200u) << "the text was drawn";
        // Text of 14 characters makes 14 draws. Spaces count too, since they have cells, and a
        // shadow shares the draw of its glyph.
        EXPECT_EQ(glyphDraws, static_cast<int32_t>(text.size())) << "a draw for each character";
        EXPECT_EQ(runDraws, 1) << "one texture, one draw";
    }
}

// The alpha-blended sprites' alpha test drops the glyphs' clear texels: the same picture from fewer
// fragments.
TEST_F(SpriteTextGlTest, TextIsTheSamePictureFromFewerFragmentsWithTheAlphaTest) {
    // The switches for alpha tests and fragment counting belong to the GL device, not to the
    // general interface.
    auto* gl = dynamic_cast<gl::GLVideo*>(device_.get());
    ASSERT_NE(gl, nullptr);
    std::unique_ptr<RasterFont> font = CreateRasterFont(device_.get(), MakeCharacterSets(kBaseCharacterSet), DejaVu(28));
    // Draws the same scene with the alpha test allowed or not, and sums the fragments of the alpha
    // sprite shader. The picture uses that shader too, so its fragments are in both sums.
    auto frame = [&](bool alphaTests, int64_t* fragments) {
        gl->AllowAlphaTests(alphaTests);
        gl->CountFragments(true);
        device_->BeginScene();
        device_->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0.1f, 0.2f, 0.4f, 1}, 1.0f, 0);
        sprites_->DrawQuad(picture_.get(), RectF{0, 0, 2, 2}, RectF{40, 0, 120, 64}, ColorF{1, 1, 1, 0.5f},
                           sprites_->GetAlphaShader());
        sprites_->DrawText(u"Wave 7: AVA jj", *font, Vector2(3, 9), 0, ColorF{1.0f, 0.8f, 0.3f, 0.7f},
                           sprites_->GetAlphaShader(), true);
        device_->EndScene();
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(device_->CaptureScreen(pixels, &w, &h));
        // Counting stops after the capture, and alpha tests are allowed again, so the setting does
        // not carry over into the next frame.
        gl->CountFragments(false);
        gl->AllowAlphaTests(true);
        *fragments = 0;
        for (const gl::FragmentCount& c : gl->FragmentCounts())
            if (c.what.find("zrSprite_Alpha") != std::string::npos) *fragments += c.fragments;
        return pixels;
    };
    int64_t all = 0, drawn = 0;
    const std::vector<uint32_t> whole = frame(false, &all);
    const std::vector<uint32_t> tested = frame(true, &drawn);
    ASSERT_EQ(whole.size(), tested.size());
    size_t different = 0, ink = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (whole[i] != tested[i]) ++different;
        if (Red(whole[i]) > 60) ++ink;
    }
    EXPECT_EQ(different, 0u);
    EXPECT_GT(ink, 200u) << "the text was drawn";
    // The picture covers x from 40 to 120 and the full height, 80 by 64 = 5120 pixels. Its alpha
    // of 0.5 has to pass the test, so the count cannot fall below that.
    EXPECT_GE(drawn, 80 * 64) << "the half-clear picture's fragments all stay";
    // Strictly fewer, or the test would have dropped nothing; the zero difference above shows that
    // what it dropped was invisible.
    EXPECT_LT(drawn, all);
}

TEST_F(SpriteTextGlTest, AnOutlinedFontDrawsItsOutlineAroundTheGlyphs) {
    FontLook look = DejaVu(32);
    look.outline = 2.0f;
    look.colour2 = ColorF{1, 0, 0, 1};
    // The look leaves the glyph colour at its default, which the count of white pixels below
    // relies on; only the outline is made red.
    std::unique_ptr<RasterFont> font = CreateRasterFont(device_.get(), CharArray{u'H'}, look);
    const std::vector<uint32_t> p = Draw(*font, u"H");
    int white = 0, red = 0;
    for (uint32_t px : p) {
        if (Red(px) > 200 && Green(px) > 200 && Blue(px) > 200) ++white;
        // The limit for red is lower than for white because the outline fades towards its radius.
        // The green picture that Draw adds meets neither condition.
        if (Red(px) > 120 && Green(px) < 60 && Blue(px) < 60) ++red;
    }
    EXPECT_GT(white, 20) << "the glyph";
    EXPECT_GT(red, 20) << "its outline";
}

}  // namespace
}  // namespace zr::test
