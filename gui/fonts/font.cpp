/*
 * Builds the character lists that fonts are made from, and looks up and measures glyphs. Metrics
 * are fetched through FindOrAdd, which asks the concrete font for a missing character, so merely
 * measuring text can create glyphs. Range measuring walks the text item by item and adds up the
 * advances of the characters.
 */
#include "gui/fonts/font.h"

#include <algorithm>

namespace zr {

CharArray MakeCharacterSet(int32_t flag) {
    CharArray list;
    auto add = [&list](int from, int to) {
        for (int c = from; c <= to; ++c)
            list.push_back(static_cast<char16_t>(c));
    };
    switch (flag) {
        case 1:
            add('a', 'z');
            break;
        case 2:
            add('A', 'Z');
            break;
        case 4:
            add('0', '9');
            break;
        case 8:
            add(32, 47);
            add(58, 64);
            add(91, 96);
            add(123, 126);
            break;
        case 16:
            add(127, 287);
            break;
        default:
            break;
    }
    return list;
}

CharArray MakeCharacterSets(int32_t flags) {
    CharArray list;
    for (int32_t flag : {1, 2, 4, 8, 16})
        if (flags & flag) {
            const CharArray part = MakeCharacterSet(flag);
            list.insert(list.end(), part.begin(), part.end());
        }
    return list;
}

Font::Font(WStringView face, int32_t size, bool bold) : face_(face), size_(size), bold_(bold) {}

Font::~Font() = default;

void Font::AddGlyph(char16_t c, const Glyph& glyph) {
    glyphs_.emplace(c, glyph);
}

const Glyph* Font::FindGlyph(char16_t c) const {
    // The returned pointer survives later additions, because std::map does not move its entries.
    auto it = glyphs_.find(c);
    return it == glyphs_.end() ? nullptr : &it->second;
}

const Glyph* Font::FindOrAdd(char16_t c) {
    if (const Glyph* g = FindGlyph(c)) return g;
    AddGlyphs(CharArray{c});
    // Looks again instead of assuming success: if the batch gave no glyph the result is null, and
    // callers report an empty cell and no advance.
    return FindGlyph(c);
}

void Font::GetGlyph(char16_t c, TextureRectF* rect, float* advance, Texture** texture) {
    const Glyph* g = FindOrAdd(c);
    if (rect) *rect = g ? TextureRectF{g->x0, g->y0, g->x1, g->y1} : TextureRectF{};
    if (advance) *advance = g ? g->advance : 0.0f;
    if (texture) *texture = g ? g->texture : nullptr;
}

float Font::GetAdvance(char16_t c) {
    const Glyph* g = FindOrAdd(c);
    return g ? g->advance : 0.0f;
}

float Font::GetTextRangeWidth(WStringView text, int32_t first, int32_t count) {
    const TextRange range = ClampTextRange(text.size(), first, count);
    float width = -offsetX_;
    // No step in the loop head: NextTextItem moves i itself, and the NUL branch must do so by
    // hand. With offsetX_ 2 and three advances of 10 the width is 28.
    for (int32_t i = range.first; i < range.end;) {
        // A NUL measures like any other character (drawing stops there).
        if (text[static_cast<size_t>(i)] == 0) {
            width += GetAdvance(0);
            ++i;
            continue;
        }
        const TextItem item = NextTextItem(text, range, &i);
        if (item.kind == TextItem::kCharacter) width += GetAdvance(item.character);
    }
    return width;
}

float Font::GetTextWidth(WStringView text) {
    // Capped so that the length fits the signed count.
    return GetTextRangeWidth(text, 0, static_cast<int32_t>(std::min<size_t>(text.size(), 0x7FFFFFFF)));
}

}  // namespace zr
