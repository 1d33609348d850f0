// Glyphs of a typeface at a pixel size, measured and drawn anti-aliased into the coverage canvas.
//
// A face name is looked for among the font files registered with RegisterFontFile first (family
// names compared ignoring case, the bold face preferred for bold), then through the system's font
// configuration, which answers a similar face when the machine lacks the one asked for; a face
// without a bold version is emboldened. Sizes are character heights in pixels (the em square).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/base/strings.h"
#include "gui/fonts/glyph_canvas.h"

namespace zr {

// Where a face was found.
struct FontFaceFile {
    std::string path;
    int32_t index = 0;
    bool embolden = false;  // bold was asked for and the face has no bold weight
};

// Finds the file of a face; false when no font at all can be found (logged).
bool FindFontFaceFile(WStringView face, bool bold, FontFaceFile* out);

class GlyphFace {
public:
    // The face at size pixels; null (logged) when no font can be found or read.
    static std::unique_ptr<GlyphFace> Open(WStringView face, int32_t size, bool bold);
    // The face of a file found before.
    static std::unique_ptr<GlyphFace> Open(const FontFaceFile& file, int32_t size);
    ~GlyphFace();
    GlyphFace(const GlyphFace&) = delete;
    GlyphFace& operator=(const GlyphFace&) = delete;

    // The extent of one character: its advance (cx) and the face's cell height (cy), in pixels.
    void Measure(char16_t c, int32_t* cx, int32_t* cy);
    // Draws a character with its cell's top-left corner at (x, y); what falls outside the canvas is
    // left out. Coverage combines with what is there by taking the larger value.
    void Draw(char16_t c, int32_t x, int32_t y, GlyphCanvas& canvas);

    int32_t CellHeight() const { return ascent_ + descent_; }
    int32_t Ascent() const { return ascent_; }
    const FontFaceFile& GetFile() const { return file_; }

private:
    struct Impl;
    explicit GlyphFace(std::unique_ptr<Impl> impl);
    bool Load(char16_t c, bool render);

    std::unique_ptr<Impl> impl_;
    FontFaceFile file_;
    int32_t ascent_ = 0;
    int32_t descent_ = 0;
};

}  // namespace zr
