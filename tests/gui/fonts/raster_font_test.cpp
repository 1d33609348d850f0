// RasterFont without a video device: the layout of a batch, the glyph cache and its repair, a
// full canvas, and on-demand characters.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/file_system.h"
#include "core/base/stream.h"
#include "gui/fonts/glyph_rasteriser.h"
#include "tests/gui/fonts/font_fixtures.h"

namespace zr::test {
namespace {

// Builds fonts with a null device, so the layout of the cells, the number of batches and the cache
// files can be checked without a texture. The tests compare a font's glyphs with a second source:
// a face measured directly, the cache file read back, or another font of the same look. Fonts in
// one test share the cache files in the fixture's folder: the first one made writes them and later
// ones load them, so the order of the Make calls is part of what is tested.
class RasterFontTest : public FontFolderFixture {
protected:
    void SetUp() override {
        FontFolderFixture::SetUp();
        RegisterDejaVu();
    }
    std::unique_ptr<RasterFont> Make(const FontLook& look, const CharArray& chars) {
        return CreateRasterFont(nullptr, chars, look);
    }
    bool CacheFileExists(const RasterFont& font, const CharArray& chars) {
        return DiskFileExists(FontCacheFileName(font.GetCacheKey(chars)));
    }
    // The characters must be the list the batch was made from, since they are part of the key. A
    // bad status fails the test but still returns the data, so a caller that indexes the records
    // asserts their number first.
    GlyphCacheData ReadCache(const RasterFont& font, const CharArray& chars) {
        std::unique_ptr<Stream> s = Files().OpenUnique(FontCacheFileName(font.GetCacheKey(chars)));
        GlyphCacheData d;
        EXPECT_EQ(ReadGlyphCacheFile(*s, &d), GlyphCacheStatus::kOk);
        return d;
    }
};

TEST_F(RasterFontTest, FacesAreFoundAmongTheRegisteredFilesFirst) {
    FontFaceFile file;
    ASSERT_TRUE(FindFontFaceFile(u"dejavu sans", false, &file));
    // The fixture's folder in the path shows that the registered file was chosen, not a font of
    // the same name installed on the machine.
    EXPECT_NE(file.path.find(dir_.Path()), std::string::npos) << file.path;
    EXPECT_FALSE(file.embolden);
    ASSERT_TRUE(FindFontFaceFile(u"DejaVu Sans", true, &file));
    EXPECT_TRUE(file.embolden) << "only the regular face is registered";
    // A face the machine lacks still gives some font.
    EXPECT_TRUE(FindFontFaceFile(u"No Such Face At All", false, &file));
}

TEST_F(RasterFontTest, WithoutAnOutlineCellsAreTheCharacterExtents) {
    const CharArray chars{u'A', u'W', u'i', u' '};
    auto font = Make(DejaVu(20), chars);
    // A face opened apart from the font gives the expected sizes, so the layout is not checked
    // against itself.
    std::unique_ptr<GlyphFace> face = GlyphFace::Open(u"DejaVu Sans", 20, false);
    ASSERT_NE(face, nullptr);
    EXPECT_FLOAT_EQ(font->GetOffsetX(), 0.0f);
    // Left edge expected for the next cell. A first character 14 wide would put the second at 14 +
    // 4 = 18. The four characters stay in the first row, so y0 remains 0.
    float x = 0.0f;
    for (char16_t c : chars) {
        int32_t cx = 0, cy = 0;
        face->Measure(c, &cx, &cy);
        const Glyph* g = font->FindGlyph(c);
        ASSERT_NE(g, nullptr);
        EXPECT_FLOAT_EQ(g->x0, x) << "4 pixels apart";
        EXPECT_FLOAT_EQ(g->y0, 0.0f);
        EXPECT_FLOAT_EQ(g->x1 - g->x0, static_cast<float>(cx));
        EXPECT_FLOAT_EQ(g->y1 - g->y0, static_cast<float>(cy));
        EXPECT_FLOAT_EQ(g->advance, static_cast<float>(cx));
        x += cx + 4.0f;
    }
    EXPECT_GT(font->GetAdvance(u'W'), font->GetAdvance(u'i'));
    EXPECT_GE(face->CellHeight(), 20);
    EXPECT_EQ(font->GetRenderedBatches(), 1);
    // The list holds an entry for the batch even when there is no texture, so its size still
    // counts batches.
    ASSERT_EQ(font->GetTextures().size(), 1u);
    EXPECT_EQ(font->GetTextures()[0], nullptr) << "no device, no texture";
}

TEST_F(RasterFontTest, AnOutlineWidensEveryCellByItsMargin) {
    FontLook look = DejaVu(16);
    look.outline = 2.0f;
    auto font = Make(look, CharArray{u'H', u'H', u'e'});
    EXPECT_FLOAT_EQ(font->GetOffsetX(), 2.0f);
    EXPECT_FLOAT_EQ(font->GetOffsetY(), 2.0f);
    const Glyph* h = font->FindGlyph(u'H');
    const Glyph* e = font->FindGlyph(u'e');
    ASSERT_TRUE(h && e);
    EXPECT_FLOAT_EQ(h->x0, 0.0f);
    // The margin of 2 lies on both sides of the glyph: an advance of 12 gives a cell 2 + 12 + 2 =
    // 16 wide. The advance itself leaves the margin out.
    EXPECT_FLOAT_EQ(h->x1 - h->x0, h->advance + 4.0f);
    // The second H has its own cell, but the map keeps the first.
    const GlyphCacheData data = ReadCache(*font, CharArray{u'H', u'H', u'e'});
    ASSERT_EQ(data.records.size(), 3u);
    EXPECT_FLOAT_EQ(data.records[1].x0, h->x1 + 4.0f);
    EXPECT_FLOAT_EQ(e->x0, data.records[1].x1 + 4.0f);
    // The two advances lose 2 together, so advances of 12 and 9 would measure 19.
    EXPECT_FLOAT_EQ(font->GetTextWidth(u"He"), h->advance + e->advance - 2.0f);
}

TEST_F(RasterFontTest, ASecondFontOfTheSameLookLoadsTheCachedBatch) {
    const CharArray chars = MakeCharacterSets(kBaseCharacterSet);
    auto first = Make(DejaVu(12), chars);
    ASSERT_TRUE(CacheFileExists(*first, chars));
    const GlyphCacheData data = ReadCache(*first, chars);
    EXPECT_EQ(data.width, 2048);
    // A row of 2048 pixels at 4 bytes each.
    EXPECT_EQ(data.pitch, 8192);
    EXPECT_EQ(data.records.size(), 256u);
    EXPECT_EQ(data.height, 64) << "two rows of 12-pixel glyphs";

    auto second = Make(DejaVu(12), chars);
    // The same look and characters give the same key, so nothing is rendered; the glyphs compared
    // below come from the file alone.
    EXPECT_EQ(second->GetRenderedBatches(), 0);
    EXPECT_EQ(second->GetLoadedBatches(), 1);
    for (char16_t c : chars) {
        const Glyph* a = first->FindGlyph(c);
        const Glyph* b = second->FindGlyph(c);
        ASSERT_TRUE(a && b);
        EXPECT_FLOAT_EQ(a->x0, b->x0);
        EXPECT_FLOAT_EQ(a->y1, b->y1);
        EXPECT_FLOAT_EQ(a->advance, b->advance);
    }
    // Another look is another file.
    FontLook green = DejaVu(12);
    // One changed colour component is enough to change the key.
    green.colour1.g = 0.5f;
    auto third = Make(green, chars);
    EXPECT_EQ(third->GetRenderedBatches(), 1);
}

TEST_F(RasterFontTest, ADamagedCacheFileIsRenderedAgainAndRewritten) {
    const CharArray chars{u'x', u'y'};
    auto first = Make(DejaVu(14), chars);
    const std::string name = ToUtf8(FontCacheFileName(first->GetCacheKey(chars)));
    std::string path = name;
    // The cache name uses backslashes, while the helpers that read and write the file here take a
    // path with slashes.
    for (char& c : path)
        if (c == '\\') c = '/';
    const std::string good = ReadBytes(path);
    // Only the last five bytes go, so the start of the file still looks right and the damage has
    // to be noticed from its missing end.
    dir_.Write(path, good.substr(0, good.size() - 5));
    // Must exist before the second font is made, because the message is logged while that font
    // loads.
    LogCapture log(1);
    auto second = Make(DejaVu(14), chars);
    EXPECT_TRUE(log.Contains("is damaged"));
    EXPECT_EQ(second->GetRenderedBatches(), 1);
    ASSERT_NE(second->FindGlyph(u'y'), nullptr);
    EXPECT_EQ(ReadBytes(path), good) << "written anew";
    auto third = Make(DejaVu(14), chars);
    // Loading once more proves that the repaired file is usable and not just present.
    EXPECT_EQ(third->GetLoadedBatches(), 1);
}

TEST_F(RasterFontTest, WhatAFullCanvasLeavesOverGoesIntoFurtherBatches) {
    const CharArray chars = MakeCharacterSets(kBaseCharacterSet);
    // At this size the 256 characters do not fit on one canvas of 2048 by 2048.
    auto font = Make(DejaVu(160), chars);
    ASSERT_GE(font->GetTextures().size(), 2u);
    EXPECT_EQ(font->GetRenderedBatches(), static_cast<int32_t>(font->GetTextures().size()));
    for (char16_t c : chars) {
        const Glyph* g = font->FindGlyph(c);
        ASSERT_NE(g, nullptr) << static_cast<int>(c);
        EXPECT_LE(g->x1, 2048.0f);
        EXPECT_LE(g->y1, 2048.0f);
    }
    // A later start loads every batch.
    auto again = Make(DejaVu(160), chars);
    EXPECT_EQ(again->GetRenderedBatches(), 0);
    // Each further batch has its own file, keyed by its characters, so loading must split the list
    // just as rendering did or a key would not match.
    EXPECT_EQ(again->GetLoadedBatches(), font->GetRenderedBatches());
    EXPECT_EQ(again->GetGlyphs().size(), 256u);
}

TEST_F(RasterFontTest, TheBlurOfAFontStaysForItsLaterBatches) {
    FontLook look = DejaVu(14);
    look.blur = 1.5f;
    auto font = Make(look, CharArray{u'o'});
    EXPECT_FLOAT_EQ(font->GetBlur(), 1.5f);
    // Called for its side effect: the character is not in the first list, so asking for its
    // advance renders a second batch holding only it.
    font->GetAdvance(0x0150);
    EXPECT_EQ(font->GetRenderedBatches(), 2);
    EXPECT_TRUE(CacheFileExists(*font, CharArray{0x0150})) << "keyed with the same blur";
    // A font of the same face and size without blur gets another key, so the check above cannot be
    // met by an unblurred batch.
    EXPECT_NE(RasterFont(nullptr, u"DejaVu Sans", 14, false).GetCacheKey(CharArray{0x0150}),
              font->GetCacheKey(CharArray{0x0150}));
}

TEST_F(RasterFontTest, AnEmptyListStillMakesABatchAndACacheFile) {
    auto font = Make(DejaVu(10), CharArray{});
    EXPECT_EQ(font->GetRenderedBatches(), 1);
    const GlyphCacheData data = ReadCache(*font, CharArray{});
    EXPECT_TRUE(data.records.empty());
    // An empty batch still gets a canvas with room for a row, not the height of 1 that a need of 0
    // would give.
    EXPECT_EQ(data.height, 16);
}

}  // namespace
}  // namespace zr::test
