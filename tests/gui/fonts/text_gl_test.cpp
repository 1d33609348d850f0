// Text and images drawn by the sprite renderer on the real device (headless GL), read back pixel by
// pixel: the glyphs lie where the measured widths say, in the colours of their codes, and a second
// run that loads the glyphs from the cache draws the same picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/resource_factory.h"
#include "devices/materials/materials.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/sprite_renderer.h"
#include "platform/gl/egl_context.h"
#include "tests/gui/fonts/font_fixtures.h"

namespace zr::test {
namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 64;

uint32_t Red(uint32_t p) {
    return (p >> 16) & 0xFF;
}
uint32_t Green(uint32_t p) {
    return (p >> 8) & 0xFF;
}
uint32_t Blue(uint32_t p) {
    return p & 0xFF;
}

class SpriteTextGlTest : public FontFolderFixture {
protected:
    void SetUp() override {
        FontFolderFixture::SetUp();
        // The demo shaders come from the assembled data, searched after the working folder.
        Files().Mount(std::make_unique<DirectoryFileSystem>(RunDataFolder().string()));
        ShaderFactory().ClearFolders();
        for (const char16_t* folder : {u"Shaders", u"Shaders\\Legacy", u"Shaders\\Sprite", u"Shaders\\Utils"})
            ShaderFactory().AddFolder(folder);
        RegisterMaterials();
        RegisterDejaVu();
        std::string error;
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
        uint32_t green[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
        ASSERT_TRUE(
            picture_->LoadFromMemory(TextureRect{0, 0, 2, 2}, 0, LockedBits{green, 8}, kFormatA8R8G8B8));
    }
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
        pixels.resize(static_cast<size_t>(kWidth * kHeight));
        return pixels;
    }

    std::unique_ptr<platform::HeadlessGlContext> context_;
    std::unique_ptr<VideoDevice> device_;
    std::unique_ptr<SpriteRenderer> sprites_;
    std::unique_ptr<Texture> picture_;
};

TEST_F(SpriteTextGlTest, ColouredTextLiesWhereItsMeasuredWidthSaysAndComesBackFromTheCache) {
    const FontLook look = DejaVu(20);
    const CharArray chars = MakeCharacterSets(kBaseCharacterSet);
    std::unique_ptr<RasterFont> font = CreateRasterFont(device_.get(), chars, look);
    ASSERT_EQ(font->GetRenderedBatches(), 1);
    ASSERT_NE(font->GetTextures()[0], nullptr);
    EXPECT_EQ(font->GetTextures()[0]->GetFormat(), kFormatDXT3);

    const WString text = u"^1AB^4CD";
    const std::vector<uint32_t> first = Draw(*font, text);

    const float x0 = 10.0f;
    const float a = font->GetAdvance(u'A'), ab = font->GetTextWidth(u"AB"), abc = font->GetTextWidth(u"ABC");
    const float all = font->GetTextWidth(text);
    EXPECT_FLOAT_EQ(all, font->GetTextWidth(u"ABCD")) << "the codes take no room";
    const Glyph* g = font->FindGlyph(u'A');
    ASSERT_NE(g, nullptr);
    const float bottom = 10.0f + (g->y1 - g->y0);

    // Where the ink of each colour lies, column by column.
    struct Span {
        float from, to;
        bool red;
        int ink = 0;
    };
    Span spans[] = {
        {x0, x0 + a, true}, {x0 + a, x0 + ab, true}, {x0 + ab, x0 + abc, false}, {x0 + abc, x0 + all, false}};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = first[static_cast<size_t>(y * kWidth + x)];
            if (x >= 200 && x < 232 && y >= 8 && y < 40) {
                EXPECT_TRUE(Green(p) > 250 && Red(p) < 5 && Blue(p) < 5) << x << "," << y << " the picture";
                continue;
            }
            if (Red(p) < 24 && Green(p) < 24 && Blue(p) < 24) continue;
            ASSERT_LT(Green(p), 24u) << x << "," << y << ": text is red or blue";
            ASSERT_GE(y, 10) << x << "," << y;
            ASSERT_LT(y, bottom) << x << "," << y;
            bool placed = false;
            for (Span& s : spans)
                if (x >= s.from && x < s.to) {
                    placed = true;
                    ++s.ink;
                    if (s.red)
                        EXPECT_TRUE(Red(p) > Blue(p)) << x << "," << y;
                    else
                        EXPECT_TRUE(Blue(p) > Red(p)) << x << "," << y;
                }
            ASSERT_TRUE(placed) << x << "," << y << " lies outside the measured text";
        }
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
    EXPECT_EQ(different, 0u);
}

TEST_F(SpriteTextGlTest, AnOutlinedFontDrawsItsOutlineAroundTheGlyphs) {
    FontLook look = DejaVu(32);
    look.outline = 2.0f;
    look.colour2 = ColorF{1, 0, 0, 1};
    std::unique_ptr<RasterFont> font = CreateRasterFont(device_.get(), CharArray{u'H'}, look);
    const std::vector<uint32_t> p = Draw(*font, u"H");
    int white = 0, red = 0;
    for (uint32_t px : p) {
        if (Red(px) > 200 && Green(px) > 200 && Blue(px) > 200) ++white;
        if (Red(px) > 120 && Green(px) < 60 && Blue(px) < 60) ++red;
    }
    EXPECT_GT(white, 20) << "the glyph";
    EXPECT_GT(red, 20) << "its outline";
}

}  // namespace
}  // namespace zr::test
