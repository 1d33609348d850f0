// Fonts: a typeface at one size whose glyphs live in textures, and the measuring of text.
//
// A font keeps a map from character to glyph (a cell in one of its textures and the advance of the
// pen) and the textures of its glyph batches. Characters are added in batches by AddGlyphs, which
// the concrete font implements (RasterFont renders them or loads them from the glyph cache); a
// character looked up without a glyph is added on demand as a batch of its own. The first glyph of
// a character stays: a later batch that lists it again does not replace it.
//
// offsetX and offsetY are the margin around every glyph cell (the outline width of an outlined
// font): text is drawn at its position moved back by them, and a text's measured width starts at
// -offsetX. Text carries colour codes (devices/video/font.h): measuring skips every pair and counts
// "^^" as one caret, as drawing does.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "devices/video/font.h"
#include "devices/video/texture.h"

namespace zr {

// A list of characters handed to a font, in order; duplicates are kept.
using CharArray = std::vector<char16_t>;

// The character sets fonts are made with. Flag 1: a to z; 2: A to Z; 4: 0 to 9; 8: the blank and
// the ASCII punctuation (32-47, 58-64, 91-96, 123-126); 16: codes 127 to 287. Any other single flag
// gives an empty list.
CharArray MakeCharacterSet(int32_t flag);
// The sets of every flag bit, joined in the order 1, 2, 4, 8, 16 (31: the base set of 256).
CharArray MakeCharacterSets(int32_t flags);
constexpr int32_t kBaseCharacterSet = 31;

struct Glyph {
    Texture* texture = nullptr;  // one of the font's textures (null when the batch has none)
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;  // the cell in texels, margin included
    float advance = 0.0f;
};

class Font : public SpriteFont {
public:
    Font(WStringView face, int32_t size, bool bold);
    // Deletes the textures of every batch.
    ~Font() override;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Makes glyphs for the listed characters and enters them in the glyph map.
    virtual void AddGlyphs(const CharArray& characters) = 0;

    // ---- SpriteFont ----
    void GetGlyph(char16_t c, TextureRectF* rect, float* advance, Texture** texture) override;
    float GetAdvance(char16_t c) override;
    float GetOffsetX() const override { return offsetX_; }
    float GetOffsetY() const override { return offsetY_; }

    // Width of the characters first .. first + count - 1 (clamped to the text): -offsetX plus the
    // advance of every character measured, colour-code pairs skipped.
    float GetTextRangeWidth(WStringView text, int32_t first, int32_t count);
    float GetTextWidth(WStringView text);

    // The glyph of a character without adding it; null when it has none.
    const Glyph* FindGlyph(char16_t c) const;
    const std::map<char16_t, Glyph>& GetGlyphs() const { return glyphs_; }
    const WString& GetFace() const { return face_; }
    int32_t GetSize() const { return size_; }
    bool IsBold() const { return bold_; }
    // The batches' textures in batch order; an entry is null when its batch made none.
    const std::vector<std::unique_ptr<Texture>>& GetTextures() const { return textures_; }

protected:
    // Enters a glyph unless the character has one.
    void AddGlyph(char16_t c, const Glyph& glyph);
    const Glyph* FindOrAdd(char16_t c);

    std::map<char16_t, Glyph> glyphs_;
    WString face_;
    int32_t size_;
    bool bold_;
    float offsetX_ = 0.0f;
    float offsetY_ = 0.0f;
    std::vector<std::unique_ptr<Texture>> textures_;
};

}  // namespace zr
