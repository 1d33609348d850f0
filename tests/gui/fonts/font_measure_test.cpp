// Measuring text with colour codes, glyph lookup with on-demand batches, and the character sets.
#include <gtest/gtest.h>

#include <map>

#include "gui/fonts/font.h"

namespace zr::test {
namespace {

// A font whose batches give every character an advance from a table (1 for others) and leave out
// the characters it cannot supply.
class TableFont : public Font {
public:
    explicit TableFont(float offset = 0.0f) : Font(u"Table", 10, false) { offsetX_ = offsetY_ = offset; }
    void AddGlyphs(const CharArray& characters) override {
        batches.push_back(characters);
        for (char16_t c : characters) {
            if (c == u'~') continue;  // not in this font
            auto it = advances.find(c);
            Glyph g;
            g.x0 = 2.0f * c;
            g.x1 = g.x0 + 1.0f;
            g.advance = it == advances.end() ? 1.0f : it->second;
            AddGlyph(c, g);
        }
    }
    std::map<char16_t, float> advances{{u'a', 3}, {u'b', 5}, {u'^', 7}, {u'H', 11}, {u'i', 13}, {u' ', 2}};
    std::vector<CharArray> batches;
};

TEST(FontMeasureTest, ColourCodesAreSkippedAndADoubledCaretCountsOnce) {
    TableFont font;
    struct Case {
        WString text;
        int32_t first, count;
        float width;
    };
    const Case cases[] = {
        {u"", 0, 0, 0},      {u"Hi", 0, 2, 24},
        {u"^1Hi", 0, 4, 24}, {u"^xHi", 0, 4, 24},  // a pair without a colour is skipped as well
        {u"a^^b", 0, 4, 15},                       // a, one caret, b
        {u"ab^", 0, 3, 15},                        // a caret at the end is measured
        {u"a^1b", 0, 2, 10},                       // the range ends between the caret and its digit
        {u"a^1b", 1, 3, 5},                        // the range starts at the caret
        {u"a b", 0, 3, 10},  {WString(u"a\0b", 3), 0, 3, 9},  // a NUL measures as a character
        {u"ab", -5, 6, 3},                                    // ranges are cut to the text
        {u"ab", 1, 99, 5},   {u"ab", 2, 1, 0},
        {u"ab", 0, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(font.GetTextRangeWidth(c.text, c.first, c.count), c.width)
            << ToUtf8(c.text) << " " << c.first << "+" << c.count;
    EXPECT_FLOAT_EQ(font.GetTextWidth(u"^2a b^^"), 17.0f);
}

TEST(FontMeasureTest, WidthsStartAtMinusTheMargin) {
    TableFont font(2.5f);
    EXPECT_FLOAT_EQ(font.GetTextWidth(u""), -2.5f);
    EXPECT_FLOAT_EQ(font.GetTextWidth(u"ab"), 5.5f);
    EXPECT_FLOAT_EQ(font.GetOffsetX(), 2.5f);
    EXPECT_FLOAT_EQ(font.GetOffsetY(), 2.5f);
}

TEST(FontMeasureTest, AMissingCharacterIsAddedAsABatchOfItsOwn) {
    TableFont font;
    font.AddGlyphs(CharArray{u'a', u'b'});
    TextureRectF rect;
    float advance = 0;
    Texture* texture = reinterpret_cast<Texture*>(1);
    font.GetGlyph(u'a', &rect, &advance, &texture);
    EXPECT_EQ(font.batches.size(), 1u);
    EXPECT_FLOAT_EQ(advance, 3.0f);
    EXPECT_FLOAT_EQ(rect.left, 194.0f);
    EXPECT_EQ(texture, nullptr);

    const char16_t wide = 0x0120;  // beyond the base set
    EXPECT_FLOAT_EQ(font.GetAdvance(wide), 1.0f);
    ASSERT_EQ(font.batches.size(), 2u);
    EXPECT_EQ(font.batches[1], CharArray{wide});
    font.GetAdvance(wide);
    EXPECT_EQ(font.batches.size(), 2u) << "found directly afterwards";

    // A character the font cannot supply: an empty cell and no advance.
    font.GetGlyph(u'~', &rect, &advance, &texture);
    EXPECT_FLOAT_EQ(advance, 0.0f);
    EXPECT_FLOAT_EQ(rect.right, 0.0f);
    EXPECT_FLOAT_EQ(font.GetTextWidth(u"a~b"), 8.0f);
}

TEST(FontMeasureTest, TheFirstGlyphOfACharacterStays) {
    TableFont font;
    font.AddGlyphs(CharArray{u'a'});
    font.advances[u'a'] = 100;
    font.AddGlyphs(CharArray{u'a', u'b'});
    EXPECT_FLOAT_EQ(font.GetAdvance(u'a'), 3.0f);
    EXPECT_FLOAT_EQ(font.GetAdvance(u'b'), 5.0f);
}

TEST(FontCharacterSetTest, EachFlagGivesItsCharactersInOrder) {
    struct Case {
        int32_t flag;
        size_t count;
        char16_t first, last;
    };
    const Case cases[] = {{1, 26, u'a', u'z'},
                          {2, 26, u'A', u'Z'},
                          {4, 10, u'0', u'9'},
                          {8, 33, u' ', u'~'},
                          {16, 161, 127, 287}};
    for (const Case& c : cases) {
        const CharArray set = MakeCharacterSet(c.flag);
        ASSERT_EQ(set.size(), c.count) << c.flag;
        EXPECT_EQ(set.front(), c.first) << c.flag;
        EXPECT_EQ(set.back(), c.last) << c.flag;
    }
    const CharArray punctuation = MakeCharacterSet(8);
    EXPECT_EQ(punctuation[15], u'/');
    EXPECT_EQ(punctuation[16], u':');
    EXPECT_EQ(punctuation[23], u'[');
    EXPECT_EQ(punctuation[29], u'{');
    EXPECT_TRUE(MakeCharacterSet(32).empty());
    EXPECT_TRUE(MakeCharacterSet(3).empty()) << "one flag at a time";

    const CharArray base = MakeCharacterSets(kBaseCharacterSet);
    ASSERT_EQ(base.size(), 256u);
    EXPECT_EQ(base[0], u'a');
    EXPECT_EQ(base[26], u'A');
    EXPECT_EQ(base[52], u'0');
    EXPECT_EQ(base[62], u' ');
    EXPECT_EQ(base[95], 127);
    EXPECT_EQ(MakeCharacterSets(4 | 1),
              (CharArray{u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l',
                         u'm', u'n', u'o', u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x',
                         u'y', u'z', u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9'}));
}

}  // namespace
}  // namespace zr::test
