#include "gui/widgets/text_button.h"

#include <algorithm>

#include "core/base/format.h"
#include "core/math/scalar.h"
#include "devices/video/sprite_renderer.h"
#include "gui/fonts/font.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/text_field.h"

namespace zr {

namespace {

float RangeWidth(Font* font, WStringView text, size_t first, size_t count) {
    if (!font) return 0.0f;
    return font->GetTextRangeWidth(text, static_cast<int32_t>(first), static_cast<int32_t>(count));
}

// Position of the n-th blank (n from 1) in text, or its length.
size_t NthBlank(WStringView text, int n) {
    return static_cast<size_t>(WideFindChar(text, u' ', n));
}

}  // namespace

void WrapText(WStringView text, Font* font, float width, std::vector<WString>& lines, std::vector<bool>& justify) {
    lines.clear();
    justify.clear();
    WString rest(text);
    while (!rest.empty()) {
        const size_t forced = rest.find(kForcedLineBreak);
        const size_t f = forced == WString::npos ? rest.size() : forced;
        int n = 1;
        int words = 0;
        bool stretch = false;
        bool broke = false;
        for (;;) {
            const size_t e = NthBlank(rest, n);
            if (f < e) {
                lines.push_back(rest.substr(0, f));
                justify.push_back(false);
                rest = rest.substr(f + 1);
                broke = true;
                break;
            }
            if (RangeWidth(font, rest, 0, e) > width) {
                words = n - 1;
                stretch = true;
                break;
            }
            if (e >= rest.size()) {
                words = n;
                stretch = false;
                break;
            }
            ++n;
        }
        if (broke) continue;
        // The line ends before the blank after its last word (an over-long first word stands alone).
        const size_t end = NthBlank(rest, words == 0 ? 1 : words);
        lines.push_back(rest.substr(0, end));
        justify.push_back(stretch);
        rest = end < rest.size() ? rest.substr(end + 1) : WString();
    }
}

zrTextButton::zrTextButton() : text_(MenuLanguageText(32768)) {
    ZR_HANDLE_MESSAGE(msg::zrGameMenuRender, Render);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

zrTextButton::zrTextButton(const zrTextButton& o)
    : zrButton(),
      boxWidth(o.boxWidth),
      boxHeight(o.boxHeight),
      textAlign(o.textAlign),
      fontName(o.fontName),
      lineCount(o.lineCount),
      clip(o.clip),
      shaderName(o.shaderName),
      text_(o.text_),
      shader_(o.shader_),
      textBinding_(o.textBinding_),
      boxGivenX_(o.boxGivenX_),
      boxGivenY_(o.boxGivenY_) {
    ZR_HANDLE_MESSAGE(msg::zrGameMenuRender, Render);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    zrButton::Init();
}

zrTextButton::~zrTextButton() = default;

void zrTextButton::Init() {
    zrButton::Init();
    shader_ = GetMenuShader(shaderName);
}

bool zrTextButton::ReadElement(MenuParseContext& context, const char* name, const char** attributes) {
    if (ElementIs(name, "Size")) {
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            if (a.Is("x")) {
                boxWidth = a.Float();
                boxGivenX_ = true;
            }
            if (a.Is("y")) {
                boxHeight = a.Float();
                boxGivenY_ = true;
            }
            if (a.Is("Clip")) clip = a.Int() != 0;
        });
        return true;
    }
    if (ElementIs(name, "Font")) {
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            if (a.Is("Name")) fontName = a.Text();
        });
        return true;
    }
    if (ElementIs(name, "Shader")) {
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            if (a.Is("Name")) shaderName = a.Text();
        });
        return true;
    }
    if (ElementIs(name, "Text")) {
        textBinding_.arguments = context.variables;
        ForEachAttribute(attributes, [this](const MenuAttribute& a) {
            const WString value = a.Text();
            textBinding_.arguments.Set(WidenString(a.name), value);
            if (a.Is("Key")) {
                text_ = MenuLanguageText(a.Int());
            } else if (a.Is("Func")) {
                textBinding_.name = value;
            } else if (a.Is("LineCount")) {
                lineCount = a.Int();
            } else if (a.Is("Align")) {
                if (WideEqualsNoCase(value, u"Left")) textAlign = TextAlign::Left;
                if (WideEqualsNoCase(value, u"Right")) textAlign = TextAlign::Right;
                if (WideEqualsNoCase(value, u"Center")) textAlign = TextAlign::Center;
                if (WideEqualsNoCase(value, u"Justified")) textAlign = TextAlign::Justified;
            }
        });
        return true;
    }
    return zrButton::ReadElement(context, name, attributes);
}

void zrTextButton::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (!p) return;
    p->text = text_;
    p->font = GetMenuFont(fontName);
    textBinding_.Send(msg::zrMenuText, *p);
    // A text function with nothing to fill in yet (the shop's prices before a car is owned) leaves its
    // format as it was: nothing is shown rather than the raw directives.
    if (!textBinding_.name.empty() && p->text == text_) {
        FormatResult needsArguments = FormatResult::Ok;
        FormatWideArgs(p->text, FormatArgs{}, &needsArguments);
        if (needsArguments == FormatResult::Mismatch) p->text.clear();
    }
}

WString zrTextButton::QueryText(Font** font) {
    MenuTextPayload p;
    p.item = this;
    SendMenuMessage(this, msg::zrMenuText, p);
    if (font) *font = GetMenuFont(fontName);
    return p.text;
}

float zrTextButton::AlignedTextOffset(float textWidth) const {
    // Alignment places a line inside the box the page gives; without a width, or for a text wider
    // than the box, the line starts at the left (and a clipped one is cut at the right).
    if (!boxGivenX_ || !(textWidth < boxWidth)) return 0.0f;
    if (textAlign == TextAlign::Center) return (boxWidth - textWidth) * 0.5f;
    if (textAlign == TextAlign::Right) return boxWidth - textWidth;
    return 0.0f;
}

RectF zrTextButton::GetRect() {
    Font* font = nullptr;
    const WString text = QueryText(&font);
    const float lineHeight = font ? static_cast<float>(font->GetSize()) : 0.0f;
    const float textWidth = font ? font->GetTextWidth(text) : 0.0f;
    const float w = std::min(textWidth, boxWidth);
    const float h = std::min(lineHeight, boxHeight);
    const Vector2 at = QueryPosition();
    float x = at.x, y = at.y;
    ApplyAlignment(&x, &y, w, h);
    const float x0 = static_cast<float>(TruncateToInt(x)), y0 = static_cast<float>(TruncateToInt(y));
    const float bottom = y0 + std::min(static_cast<float>(lineCount) * h * 1.6666666f, boxHeight);
    const bool aligned = boxGivenX_ && (textAlign == TextAlign::Center || textAlign == TextAlign::Right);
    if (!aligned) return RectF{x0, y0, x0 + std::min(w + lineHeight, boxWidth), bottom};
    // A centred or right-aligned text: its line where it stands in the box, with the margin of a
    // line height around it (half on each side when centred), inside the box; wrapped lines spread
    // over the box's width.
    const RectF box = BoxRect();
    if (lineCount != 1) return RectF{box.left, y0, box.right, bottom};
    const float left = box.left + AlignedTextOffset(textWidth);
    const float margin = textAlign == TextAlign::Center ? lineHeight * 0.5f : lineHeight;
    const float l = std::max(box.left, left - margin);
    const float r = std::min(box.right, left + textWidth + (textAlign == TextAlign::Center ? margin : lineHeight));
    const float xl = static_cast<float>(TruncateToInt(l));
    return RectF{xl, y0, std::max(xl, r), bottom};
}

float zrTextButton::TextLeft() {
    Font* font = nullptr;
    const WString text = QueryText(&font);
    const float textWidth = font ? font->GetTextWidth(text) : 0.0f;
    const RectF r = GetRect();
    if (lineCount != 1 || !boxGivenX_ || (textAlign != TextAlign::Center && textAlign != TextAlign::Right))
        return r.left;
    return static_cast<float>(TruncateToInt(BoxRect().left + AlignedTextOffset(textWidth)));
}

RectF zrTextButton::BoxRect() {
    const Vector2 at = QueryPosition();
    float x = at.x, y = at.y;
    ApplyAlignment(&x, &y, boxWidth, boxHeight);
    return RectF{x, y, x + boxWidth, y + boxHeight};
}

bool zrTextButton::TakesWholeBox() const {
    // A text field (its box is where one types) and a list's row (it reports to its list, which
    // gave it a binding without a name) take the pointer over their box.
    return std::any_of(clicked_.begin(), clicked_.end(), [](const MenuFunctionBinding& b) {
        return (b.name.empty() && b.function != nullptr) || dynamic_cast<zrTextField*>(b.Target()) != nullptr;
    });
}

RectF zrTextButton::HitRect() {
    // The text's rectangle, as tall as the box the page gives; as wide as the box only for a field
    // or a list's row, so that a click on the empty part of a wide box beside a short text does
    // nothing.
    RectF r = GetRect();
    if (!boxGivenX_ && !boxGivenY_) return r;
    const RectF box = BoxRect();
    if (boxGivenX_ && TakesWholeBox()) {
        r.left = std::min(r.left, box.left);
        r.right = std::max(r.right, box.right);
    }
    if (boxGivenY_) {
        r.top = std::min(r.top, box.top);
        r.bottom = std::max(r.bottom, box.bottom);
    }
    return r;
}

void zrTextButton::Render(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuRenderPayload>(payload, size);
    SpriteRenderer* sprites = MenuSprites();
    if (!p || !sprites) return;
    if (!sprites->IsVisible(pos_, Vector2(2.0f * boxWidth, 2.0f * boxHeight))) return;
    Font* font = nullptr;
    const WString text = QueryText(&font);
    ColorF colour = QueryColour();
    colour.a *= p->fade;
    if (colour.a == 0.0f) return;
    if (!shader_) shader_ = GetMenuShader(shaderName);
    const RectF r = GetRect();
    Vector2 origin(r.left, r.top);
    if (clip) {
        sprites->PushViewport(nullptr, r, 0.0f, 1.0f);
        origin = Vector2();
    }
    if (font) {
        if (lineCount == 1) {
            // A centred or right-aligned line stands where the box puts it, inside the rectangle.
            sprites->DrawColouredText(text, *font, Vector2(origin.x + (TextLeft() - r.left), origin.y), colour, shader_);
        } else {
            WrapText(text, font, boxWidth, lines_, justifyLine_);
            const float lineHeight = static_cast<float>(font->GetSize());
            for (size_t i = 0; i < lines_.size(); ++i) {
                const float y = origin.y + static_cast<float>(i) * lineHeight * 1.25f;
                const float lw = font->GetTextWidth(lines_[i]);
                switch (textAlign) {
                    case TextAlign::Left:
                        sprites->DrawColouredText(lines_[i], *font, Vector2(origin.x, y), colour, shader_);
                        break;
                    case TextAlign::Right:
                        sprites->DrawColouredText(lines_[i], *font, Vector2(origin.x + (boxWidth - lw), y), colour,
                                                  shader_);
                        break;
                    case TextAlign::Center:
                        sprites->DrawColouredText(lines_[i], *font, Vector2(origin.x + (boxWidth - lw) * 0.5f, y),
                                                  colour, shader_);
                        break;
                    case TextAlign::Justified:
                        if (justifyLine_[i])
                            sprites->DrawJustifiedText(lines_[i], *font, Vector2(origin.x, y), colour, shader_,
                                                       boxWidth);
                        else
                            sprites->DrawColouredText(lines_[i], *font, Vector2(origin.x, y), colour, shader_);
                        break;
                }
            }
        }
    }
    if (p->highlight == this) sprites->FillRect(clip ? RectF{0, 0, r.Width(), r.Height()} : r, p->highlightColour,
                                                GetMenuShader(u"zrSprite_Alpha.ZRS"));
    if (clip) sprites->PopViewport();
}

}  // namespace zr
