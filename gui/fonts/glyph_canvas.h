// The pictures a glyph batch goes through before it becomes a texture: the coverage canvas the
// glyphs are drawn into, the coloured image made from it, its blur and its outline.
//
// Images are rows of pixels from the top, four bytes each: blue, green, red, alpha.
#pragma once

#include <cstdint>
#include <vector>

#include "devices/video/video_device.h"

namespace zr {

// The canvas glyphs are drawn into: one byte of coverage per pixel (0 none, 255 full).
struct GlyphCanvas {
    static constexpr int32_t kSize = 2048;
    int32_t width = kSize;
    int32_t height = kSize;
    std::vector<uint8_t> coverage;

    // Sets every pixel to 0 (allocating on first use).
    void Clear();
    uint8_t* Row(int32_t y) { return coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
};

struct GlyphImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgra;

    GlyphImage() = default;
    GlyphImage(int32_t w, int32_t h) : width(w), height(h), bgra(static_cast<size_t>(w) * h * 4, 0) {}
    uint8_t* At(int32_t x, int32_t y) { return bgra.data() + (static_cast<size_t>(y) * width + x) * 4; }
    const uint8_t* At(int32_t x, int32_t y) const {
        return bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
    }
    uint8_t Alpha(int32_t x, int32_t y) const { return At(x, y)[3]; }
};

// A channel 0..1 as a byte: times 255, truncated (clamped to 0..255).
uint8_t ColourByte(float v);

// a + clamp(t, 0, 1) * (b - a), per component.
ColorF ColorLerp(const ColorF& a, const ColorF& b, float t);

// The texture height for rows that need `need` pixels: 2048 from 1024 up, else the smallest power
// of two above need.
int32_t GlyphTextureHeight(float need);

// The top `height` rows of the canvas in the glyph colour, the coverage as alpha.
GlyphImage ColourGlyphs(const GlyphCanvas& canvas, int32_t height, const ColorF& colour);

// Softens the alpha in passes of at most 1 each, in place: each pixel's alpha becomes
// (w * (sum of its four neighbours' alpha) + its own) / (4w + 1), truncated, where w is the pass's
// share of the amount and a neighbour outside the image is the nearest pixel inside. The passes
// count down a copy of amount.
void BlurGlyphs(GlyphImage& image, float amount);

// A new image with an outline of the given radius: covered pixels take the colour ramp from the
// outline colour (alpha 0) to the glyph colour (alpha 255); uncovered pixels within the radius of a
// covered one take the outline colour, fading over the last pixel of the radius; the rest is
// transparent in the outline colour.
GlyphImage OutlineGlyphs(const GlyphImage& image, float radius, const ColorF& glyphColour,
                         const ColorF& outlineColour);

// The largest column and row holding a non-zero alpha; -1 and -1 for an empty image.
void GlyphExtent(const GlyphImage& image, int32_t* maxColumn, int32_t* maxRow);

}  // namespace zr
