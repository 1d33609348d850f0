// What 2D text drawing needs of a font, and the rules of colour codes in text.
//
// The sprite renderer draws text glyph by glyph: it asks the font for each character's glyph (a
// rectangle in one of the font's textures and the advance of the pen) and places the text at the
// position moved back by the font's offsets. The GUI's fonts implement this interface; the video
// layer knows nothing else of them.
//
// Colour codes: "^" and the character after it form a pair. "^0" to "^7" choose black, red, green,
// yellow, blue, cyan, magenta and white; "^^" stands for one caret; any other pair is dropped. A
// caret in the last place of a range is an ordinary character. Measuring and drawing walk a text
// with the same rules (NextTextItem), so a measured width matches the drawn text.
#pragma once

#include <cstdint>

#include "core/base/strings.h"
#include "devices/video/texture.h"

namespace zr {

class SpriteFont {
public:
    virtual ~SpriteFont() = default;

    // The glyph of a character: its rectangle in texels of its texture (left, top, right, bottom),
    // the pixels the pen moves on after it, and the texture. A character the font cannot supply
    // answers an empty rectangle, advance 0 and no texture.
    virtual void GetGlyph(char16_t c, TextureRectF* rect, float* advance, Texture** texture) = 0;
    virtual float GetAdvance(char16_t c) = 0;
    // Text is placed at (x - offset x, y - offset y): the margin around every glyph cell.
    virtual float GetOffsetX() const = 0;
    virtual float GetOffsetY() const = 0;
};

// A range of a text limited to the text: first clamped into [0, length], the end (first + count)
// into [first, length]. A negative count is an empty range.
struct TextRange {
    int32_t first = 0;
    int32_t end = 0;
};
TextRange ClampTextRange(size_t length, int32_t first, int32_t count);

// One step through a text under the colour-code rules.
struct TextItem {
    enum Kind : uint8_t {
        kCharacter,  // draw or measure `character`
        kColour,     // switch to colour number `colour` (0..7)
        kSkip,       // a pair without meaning
        kEnd,        // a NUL character or the end of the range
    };
    Kind kind = kEnd;
    char16_t character = 0;
    int32_t colour = 0;
};

// Reads the item at *index (which must lie in [range.first, range.end]) and moves *index past it.
TextItem NextTextItem(WStringView text, const TextRange& range, int32_t* index);

// The colour of code 0..7 as red, green, blue (alpha 1).
void ColourCodeRgb(int32_t code, float rgb[3]);

}  // namespace zr
