// The text widget: one line or a word-wrapped block of text in a box, in a named font, aligned
// left, right, centred or justified, optionally clipped to its box. The text comes from the
// language table (a numeric key) or from a menu function answering zrMenuText.
//
// Elements (besides the button's):
//   Size    x, y (the box, 1000 by 1000 at first), Clip (non-zero: clip to the box)
//   Font    Name ("DefaultMenu" at first)
//   Shader  Name ("zrSprite_Alpha.ZRS" at first)
//   Text    Key (language key), Func (text function), LineCount (1 draws one line, anything else
//           wraps), Align (Left, Right, Center or Justified); every attribute is also an argument
//           of the text function, after a copy of the page's variables
// The blank breaks lines when wrapping; U+2026 forces a break. A single line aligned Center or
// Right stands centred or at the right of the box the page's Size gives. The pointer takes the
// button on its text (and a line height beside it) over the height of its box; a text field and a
// list's row take it anywhere in their box.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/widgets/button.h"

namespace zr {

class Font;
class Shader;

enum class TextAlign : int32_t { Left = 0, Right = 1, Center = 2, Justified = 3 };

// The character that forces a line break when wrapping.
constexpr char16_t kForcedLineBreak = u'\u2026';

// Wraps a text into lines no wider than width (measured with the font, colour codes taking no
// room); a line's flag is set when it was broken because the next word did not fit.
void WrapText(WStringView text, Font* font, float width, std::vector<WString>& lines, std::vector<bool>& justify);

class zrTextButton : public zrButton {
    ZR_ENTITY_CLASS(zrTextButton, zrButton)
public:
    zrTextButton();
    // A new text button with the button's initial values and the other's box, text, alignment,
    // font, shader, line count, clipping and text binding (the console stamps its lines out so).
    explicit zrTextButton(const zrTextButton& other);
    ~zrTextButton() override;

    void Init() override;
    RectF GetRect() override;
    // Where the pointer takes it: its text's rectangle, as tall as its box, and as wide for a field
    // or a list's row (see above).
    RectF HitRect() override;
    // Whether the pointer takes it anywhere in its box: its click goes to a text field, or to the
    // list it is a row of.
    bool TakesWholeBox() const;
    // Where a single line of its text starts (its alignment in the box applied).
    float TextLeft();
    // How far right of the box's left edge a line of that width stands (0 unless the box's width is
    // given, the line is narrower and aligned Center or Right).
    float AlignedTextOffset(float textWidth) const;
    // The box as the page places it: the position, aligned, and the size.
    RectF BoxRect();
    // Whether the page gave the box's width, its height.
    bool BoxGivenX() const { return boxGivenX_; }
    bool BoxGivenY() const { return boxGivenY_; }
    bool ReadElement(MenuParseContext& context, const char* name, const char** attributes) override;
    virtual void Render(void* payload, int32_t size);
    virtual void GetText(void* payload, int32_t size);

    // The text shown (through the text function) and the font.
    WString QueryText(Font** font = nullptr);

    const WString& GetTextValue() const { return text_; }
    void SetText(WStringView text) { text_.assign(text.data(), text.size()); }
    float boxWidth = 1000.0f;
    float boxHeight = 1000.0f;
    TextAlign textAlign = TextAlign::Justified;
    WString fontName = u"DefaultMenu";
    int32_t lineCount = 1;
    bool clip = false;
    WString shaderName = u"zrSprite_Alpha.ZRS";
    MenuFunctionBinding& TextBinding() { return textBinding_; }
    const std::vector<WString>& Lines() const { return lines_; }
    const std::vector<bool>& JustifyLines() const { return justifyLine_; }

private:
    std::vector<WString> lines_;
    std::vector<bool> justifyLine_;
    WString text_;
    Shader* shader_ = nullptr;
    MenuFunctionBinding textBinding_;
    bool boxGivenX_ = false;
    bool boxGivenY_ = false;
};

}  // namespace zr
