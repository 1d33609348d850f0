/*
 * Limits a requested range to a text and then splits it into characters, colour switches and
 * dropped caret pairs, one item per call. A caller clamps the range first, starts its index at the
 * range's first position and calls until the item is kEnd; the index carries the position between
 * calls.
 */
#include "devices/video/font.h"

#include <algorithm>

namespace zr {

TextRange ClampTextRange(size_t length, int32_t first, int32_t count) {
    const int64_t size = static_cast<int64_t>(std::min<size_t>(length, 0x7FFFFFFF));
    int64_t f = std::clamp<int64_t>(first, 0, size);
    // Added in 64 bits from the unclamped first, so a huge count cannot overflow: first -2 with
    // count 5 ends at 3.
    int64_t e = count <= 0 ? f : std::clamp<int64_t>(static_cast<int64_t>(first) + count, f, size);
    return TextRange{static_cast<int32_t>(f), static_cast<int32_t>(e)};
}

TextItem NextTextItem(WStringView text, const TextRange& range, int32_t* index) {
    TextItem item;
    const int32_t i = *index;
    // The index stays put here, so further calls keep answering kEnd.
    if (i < range.first || i >= range.end || static_cast<size_t>(i) >= text.size()) return item;
    const char16_t c = text[static_cast<size_t>(i)];
    if (c == 0) return item;
    if (c == u'^' && i + 1 < range.end) {
        const char16_t d = text[static_cast<size_t>(i) + 1];
        *index = i + 2;
        if (d == u'^') {
            item.kind = TextItem::kCharacter;
            item.character = u'^';
        } else if (d >= u'0' && d <= u'7') {
            item.kind = TextItem::kColour;
            item.colour = d - u'0';
        } else {
            item.kind = TextItem::kSkip;
        }
        return item;
    }
    *index = i + 1;
    item.kind = TextItem::kCharacter;
    item.character = c;
    return item;
}

void ColourCodeRgb(int32_t code, float rgb[3]) {
    // Black, red, green, yellow, blue, cyan, magenta, white.
    static const float kTable[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                       {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
    // Codes outside 0..7 become white.
    const int32_t k = code < 0 || code > 7 ? 7 : code;
    rgb[0] = kTable[k][0];
    rgb[1] = kTable[k][1];
    rgb[2] = kTable[k][2];
}

}  // namespace zr
