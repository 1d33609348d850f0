// Whether a text widget shows its whole text in its box: one line no wider than the box, wrapped
// lines no more than its line count allows, and every line's glyphs (descenders and outline
// included) above the box's bottom; a clipped box cuts off what does not fit, an unclipped one lets
// it run over its neighbours.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "devices/video/texture.h"
#include "gui/fonts/font.h"
#include "gui/widgets/text_button.h"

namespace zr::test {

// The height of a text's glyph cells as drawn (ascent, descent and the outline's margin): the
// tallest cell of its characters.
inline float GlyphCellHeight(Font& font, WStringView text) {
    float cell = 0.0f;
    for (char16_t c : text) {
        TextureRectF r;
        float advance = 0.0f;
        Texture* texture = nullptr;
        font.GetGlyph(c, &r, &advance, &texture);
        cell = std::max(cell, r.bottom - r.top);
    }
    return cell;
}

// What of the widget's text its box does not hold ("" when the whole text fits): a line wider than
// the box, more wrapped lines than its line count, or lines reaching below the box (for a clipped
// box, below the rectangle it draws in). The width is checked only where the page gives the box's
// width, the height where it gives its height.
inline std::string TextOverflow(zrTextButton& b) {
    Font* font = nullptr;
    const WString text = b.QueryText(&font);
    if (!font || text.empty()) return std::string();
    const float size = static_cast<float>(font->GetSize());
    std::vector<WString> lines{text};
    std::vector<bool> justified;
    if (b.lineCount != 1) WrapText(text, font, b.boxWidth, lines, justified);
    std::string why;
    if (b.BoxGivenX())
        for (const WString& line : lines)
            if (font->GetTextWidth(line) > b.boxWidth + 0.5f)
                why += "\"" + ToUtf8(line) + "\" is wider than its box (" + std::to_string(font->GetTextWidth(line)) +
                       " > " + std::to_string(b.boxWidth) + "); ";
    if (b.lineCount > 1 && static_cast<int32_t>(lines.size()) > b.lineCount)
        why += "it wraps to " + std::to_string(lines.size()) + " lines, " + std::to_string(b.lineCount) + " shown; ";
    if (b.BoxGivenY() || b.clip) {
        const RectF r = b.GetRect();
        const float room = b.clip ? r.bottom - r.top : b.boxHeight;
        const size_t shown = b.lineCount > 1 ? std::min(lines.size(), static_cast<size_t>(b.lineCount)) : 1;
        const float bottom = static_cast<float>(shown - 1) * size * 1.25f - font->GetOffsetY() +
                             GlyphCellHeight(*font, text);
        if (bottom > room + 0.5f)
            why += "its lines reach " + std::to_string(bottom) + " below the top of a box " + std::to_string(room) +
                   " high; ";
    }
    return why.empty() ? why : ToUtf8(text) + ": " + why;
}

// True when the widget's clipped box cuts off part of its text.
inline bool TextIsCut(zrTextButton& b) {
    return b.clip && !TextOverflow(b).empty();
}

}  // namespace zr::test
