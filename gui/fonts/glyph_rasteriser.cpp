/*
 * Finds a font file for a face name, opens it with FreeType at a pixel size, and measures or draws
 * single characters into a coverage canvas. The search tries the registered files first, then
 * fontconfig, then the first registered file of any family. A GlyphFace owns its FreeType face and
 * derives its ascent and descent once on opening. Measure and Draw both go through Load, which
 * overwrites the face's single glyph slot, so a loaded glyph is valid only until the next Load.
 */
#include "gui/fonts/glyph_rasteriser.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "devices/video/font_files.h"

namespace zr {

namespace {

// One library for the process, made on first use and kept (the rasteriser runs on the main thread).
FT_Library Library() {
    static FT_Library library = nullptr;
    // Remembers the attempt, not the success, so a failed start is logged once and later calls
    // return null at once.
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            LogMessage("Fonts: the glyph rasteriser cannot be started");
        }
    }
    return library;
}

bool FontConfigReady() {
    // The static initialiser runs FcInit on the first call only; a failure is remembered as well.
    static bool ready = FcInit() == FcTrue;
    return ready;
}

// A face of the registered files: the family asked for, bold or not as asked; else the family in
// any upright weight.
bool FindRegistered(WStringView face, bool bold, FontFaceFile* out) {
    // The list is held in a local because best points into it until the fields are copied out.
    const std::vector<RegisteredFontFace> faces = RegisteredFontFaces();
    const RegisteredFontFace* best = nullptr;
    int bestScore = -1;
    for (const RegisteredFontFace& f : faces) {
        if (!WideEqualsNoCase(f.family, face)) continue;
        // Matching weight counts 2 and upright counts 1. For a bold request, a bold italic (2)
        // therefore beats an upright regular (1), and an upright bold (3) beats both. On a tie the
        // first face stays.
        const int score = (f.bold == bold ? 2 : 0) + (f.italic ? 0 : 1);
        if (score > bestScore) {
            bestScore = score;
            best = &f;
        }
    }
    if (!best) return false;
    out->path = best->diskPath;
    out->index = best->index;
    // Bold is synthesised only when it was asked for and the chosen file does not have it.
    out->embolden = bold && !best->bold;
    return true;
}

bool FindConfigured(WStringView face, bool bold, FontFaceFile* out) {
    if (!FontConfigReady()) return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    const std::string family = ToUtf8(face);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // FcFontMatch expects a pattern that has been through both substitutions, the configuration's
    // rules first and then the defaults for unset properties.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Returns the closest font, not necessarily the family asked for, so an unknown face usually
    // still finds a file here.
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    bool found = false;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        int index = 0, weight = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        // The string belongs to match, so it has to be copied into out before match is destroyed
        // below.
        out->path = reinterpret_cast<const char*>(file);
        out->index = index;
        // A semi-bold or heavier match is left as it is; only lighter ones are thickened. If the
        // match states no weight, regular is assumed.
        out->embolden = bold && weight < FC_WEIGHT_DEMIBOLD;
        found = true;
    }
    FcPatternDestroy(match);
    return found;
}

}  // namespace

bool FindFontFaceFile(WStringView face, bool bold, FontFaceFile* out) {
    if (FindRegistered(face, bold, out)) return true;
    if (FindConfigured(face, bold, out)) return true;
    // A machine without any configured font still has the data's own files.
    const std::vector<RegisteredFontFace> faces = RegisteredFontFaces();
    // No registered file has the requested family at this point, so the first one stands in for
    // it.
    if (!faces.empty()) {
        out->path = faces.front().diskPath;
        out->index = faces.front().index;
        out->embolden = bold && !faces.front().bold;
        return true;
    }
    LogMessage("Fonts: no font can be found for the face ^1%s^7", face);
    return false;
}

// Has no destructor of its own: the face is released by ~GlyphFace, or by hand while no GlyphFace
// owns the Impl yet.
struct GlyphFace::Impl {
    FT_Face face = nullptr;
};

GlyphFace::GlyphFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GlyphFace::~GlyphFace() {
    if (impl_ && impl_->face) FT_Done_Face(impl_->face);
}

std::unique_ptr<GlyphFace> GlyphFace::Open(WStringView face, int32_t size, bool bold) {
    FontFaceFile file;
    if (!FindFontFaceFile(face, bold, &file)) return nullptr;
    return Open(file, size);
}

// Returns null when the library, the file or the size fails, so callers must check the result.
std::unique_ptr<GlyphFace> GlyphFace::Open(const FontFaceFile& file, int32_t size) {
    FT_Library library = Library();
    if (!library || file.path.empty()) return nullptr;
    auto impl = std::make_unique<Impl>();
    if (FT_New_Face(library, file.path.c_str(), file.index, &impl->face) != 0) {
        LogMessage("Fonts: the font file %s cannot be read", WidenString(file.path));
        return nullptr;
    }
    // A width of 0 tells FreeType to use the height for both. Sizes below 1 are raised to 1.
    if (FT_Set_Pixel_Sizes(impl->face, 0, static_cast<FT_UInt>(std::max(size, 1))) != 0) {
        LogMessage("Fonts: the font file %s has no size %d", WidenString(file.path), size);
        // No GlyphFace exists yet to release the face, so this path must do it.
        FT_Done_Face(impl->face);
        return nullptr;
    }
    std::unique_ptr<GlyphFace> result(new GlyphFace(std::move(impl)));
    result->file_ = file;
    const FT_Size_Metrics& m = result->impl_->face->size->metrics;
    // FreeType metrics are in 1/64 pixel and are rounded up so the cell does not cut glyphs: an
    // ascender of 1000 (15.6 pixels) gives 16. The descender is negative below the baseline, hence
    // the sign change.
    result->ascent_ = static_cast<int32_t>((m.ascender + 63) >> 6);
    result->descent_ = static_cast<int32_t>((-m.descender + 63) >> 6);
    return result;
}

// Leaves the glyph in the face's slot, as a bitmap if render is set. False means the slot must not
// be used.
bool GlyphFace::Load(char16_t c, bool render) {
    FT_Face face = impl_->face;
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0) return false;
    // Thickening precedes rendering because it works on the outline, and it is done for measuring
    // too, so that the advance matches the glyph that is drawn.
    if (file_.embolden) FT_GlyphSlot_Embolden(face->glyph);
    if (render && face->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    return true;
}

// The height is the same for every character. The advance is rounded to the nearest pixel: 700 /
// 64 = 10.9 gives 11. A character that cannot be loaded, or a negative advance, gives width 0.
void GlyphFace::Measure(char16_t c, int32_t* cx, int32_t* cy) {
    *cy = CellHeight();
    *cx = Load(c, false) ? static_cast<int32_t>((impl_->face->glyph->advance.x + 32) >> 6) : 0;
    if (*cx < 0) *cx = 0;
}

// x and y are the cell's top left corner. Pixels outside the canvas are skipped, and a character
// that cannot be loaded draws nothing.
void GlyphFace::Draw(char16_t c, int32_t x, int32_t y, GlyphCanvas& canvas) {
    if (!Load(c, true)) return;
    const FT_GlyphSlot slot = impl_->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int32_t left = x + slot->bitmap_left;
    // bitmap_top is the height of the bitmap's top row above the baseline: with y 10, ascent 16
    // and bitmap_top 12 the bitmap starts at row 14.
    const int32_t top = y + ascent_ - slot->bitmap_top;
    const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    if (!mono && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    for (int32_t row = 0; row < static_cast<int32_t>(bitmap.rows); ++row) {
        const int32_t cy = top + row;
        if (cy < 0 || cy >= canvas.height) continue;
        const uint8_t* src = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        uint8_t* dst = canvas.Row(cy);
        for (int32_t col = 0; col < static_cast<int32_t>(bitmap.width); ++col) {
            const int32_t cx = left + col;
            if (cx < 0 || cx >= canvas.width) continue;
            // One-bit bitmaps hold eight pixels per byte with the leftmost in the highest bit:
            // column 10 is byte 1, mask 0x20.
            uint8_t v = mono ? ((src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0) : src[col];
            // Grey bitmaps with fewer levels are stretched to 0..255: with 16 levels, 15 becomes
            // 255.
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays != 256 && bitmap.num_grays > 1)
                v = static_cast<uint8_t>(v * 255 / (bitmap.num_grays - 1));
            // Keeping the larger value lets neighbouring glyphs overlap without the empty part of
            // one erasing the other.
            dst[cx] = std::max(dst[cx], v);
        }
    }
}

}  // namespace zr
