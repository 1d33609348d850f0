// Whether a text widget shows its whole text: a clipped box that is too narrow for its one line, or
// whose wrapped lines run past its width or below it, cuts the text off.
#pragma once

#include <vector>

#include "core/base/strings.h"
#include "gui/fonts/font.h"
#include "gui/widgets/text_button.h"

namespace zr::test {

// True when the widget's box cuts off part of its text (only clipped boxes cut).
inline bool TextIsCut(zrTextButton& b) {
    Font* font = nullptr;
    const WString text = b.QueryText(&font);
    if (!b.clip || !font || text.empty()) return false;
    const float size = static_cast<float>(font->GetSize());
    std::vector<WString> lines{text};
    std::vector<bool> justified;
    if (b.lineCount != 1) WrapText(text, font, b.boxWidth, lines, justified);
    bool fits = size + static_cast<float>(lines.size() - 1) * size * 1.25f <= b.boxHeight;
    for (const WString& line : lines) fits = fits && font->GetTextWidth(line) <= b.boxWidth;
    return !fits;
}

}  // namespace zr::test
