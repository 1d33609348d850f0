/*
 * Carries glyph pictures from plain coverage to coloured, blurred and outlined images, and
 * measures how much of an image is used. ColourGlyphs turns the canvas into an image, BlurGlyphs
 * changes that image's alpha in place, and OutlineGlyphs builds a separate image from it. The
 * steps communicate through the alpha channel: a non-zero alpha means covered, both for the
 * outline and for GlyphExtent. The functions keep no state between calls.
 */
#include "gui/fonts/glyph_canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace zr {

// When the size already fits, the memory is reused and only zeroed, so clearing between batches
// does not allocate.
void GlyphCanvas::Clear() {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (coverage.size() != bytes)
        coverage.assign(bytes, 0);
    else
        std::memset(coverage.data(), 0, bytes);
}

uint8_t ColourByte(float v) {
    // The negated test also sends NaN to 0. Values are truncated, not rounded: 0.5 gives 127.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(v * 255.0f);
}

ColorF ColorLerp(const ColorF& a, const ColorF& b, float t) {
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return ColorF{a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b), a.a + t * (b.a - a.a)};
}

// The result is strictly greater than need below 1024: 100 gives 128, but 128 gives 256. NaN fails
// the first test and gets the full 2048.
int32_t GlyphTextureHeight(float need) {
    if (!(need < 1024.0f)) return GlyphCanvas::kSize;
    int32_t h = 1;
    while (static_cast<float>(h) <= need)
        h *= 2;
    return h;
}

// Every pixel gets the glyph colour, even where coverage is 0, so only alpha tells covered from
// empty. The height is limited to the canvas, which keeps the row reads in bounds.
GlyphImage ColourGlyphs(const GlyphCanvas& canvas, int32_t height, const ColorF& colour) {
    height = std::clamp(height, 0, canvas.height);
    GlyphImage image(canvas.width, height);
    const uint8_t b = ColourByte(colour.b), g = ColourByte(colour.g), r = ColourByte(colour.r);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = canvas.coverage.data() + static_cast<size_t>(y) * canvas.width;
        for (int32_t x = 0; x < canvas.width; ++x) {
            uint8_t* p = image.At(x, y);
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = src[x];
        }
    }
    return image;
}

void BlurGlyphs(GlyphImage& image, float amount) {
    if (image.width <= 0 || image.height <= 0 || !(amount > 0.0f)) return;
    // Rounds up to whole passes: 2.5 gives 3 passes with weights 1, 1 and 0.5. A fraction below
    // about 0.01 gets no pass of its own.
    const int32_t passes = static_cast<int32_t>(amount + 0.99f);
    float remaining = amount;
    for (int32_t pass = 0; pass < passes && remaining > 0.0f; ++pass) {
        const float w = std::min(remaining, 1.0f);
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x) {
                // Clamping the neighbour positions makes an edge pixel count itself in place of
                // the missing neighbour.
                const int32_t up = std::max(y - 1, 0), down = std::min(y + 1, image.height - 1);
                const int32_t left = std::max(x - 1, 0), right = std::min(x + 1, image.width - 1);
                const float s = static_cast<float>(image.Alpha(x, up)) + image.Alpha(x, down) +
                                image.Alpha(left, y) + image.Alpha(right, y);
                const float own = image.Alpha(x, y);
                // Rows and columns are processed in order within one buffer, so the upper and left
                // neighbours already hold this pass's values. A lone alpha of 255 at weight 1
                // becomes 255 / 5 = 51, and the empty pixel to its right then gets 51 / 5, stored
                // as 10.
                const float blended = std::trunc(w * s + own) / (4.0f * w + 1.0f);
                image.At(x, y)[3] = static_cast<uint8_t>(std::clamp(blended, 0.0f, 255.0f));
            }
        remaining -= w;
    }
}

GlyphImage OutlineGlyphs(const GlyphImage& image, float radius, const ColorF& glyphColour,
                         const ColorF& outlineColour) {
    if (!(radius > 0.0f) || image.width <= 0 || image.height <= 0) return image;
    // Pixels left transparent carry the outline colour: every colour of a block then lies between
    // the outline and glyph colours, which block compression keeps apart.
    GlyphImage out(image.width, image.height);
    const uint8_t fill[4] = {ColourByte(outlineColour.b), ColourByte(outlineColour.g),
                             ColourByte(outlineColour.r), 0};
    for (size_t i = 0; i < out.bgra.size(); i += 4)
        std::memcpy(&out.bgra[i], fill, 4);
    // One entry per possible alpha, so the colour blend is computed 256 times instead of once per
    // pixel. The factor is about 1/255 and maps 0..255 to 0..1; alpha is blended along with the
    // colour.
    std::array<std::array<uint8_t, 4>, 256> ramp;
    for (int i = 0; i < 256; ++i) {
        const ColorF c = ColorLerp(outlineColour, glyphColour, static_cast<float>(i) * 0.003921569f);
        ramp[static_cast<size_t>(i)] = {ColourByte(c.b), ColourByte(c.g), ColourByte(c.r), ColourByte(c.a)};
    }
    const uint8_t ob = ColourByte(outlineColour.b), og = ColourByte(outlineColour.g),
                  orr = ColourByte(outlineColour.r);
    const float outlineAlpha = outlineColour.a;
    const float r2 = radius * radius;
    // Bounds the square searched around each covered pixel; the distance test below cuts it to a
    // circle. The work per covered pixel grows with the square of the radius.
    const int32_t reach = static_cast<int32_t>(std::ceil(radius));
    for (int32_t row = 0; row < image.height; ++row)
        for (int32_t col = 0; col < image.width; ++col) {
            const uint8_t a = image.Alpha(col, row);
            if (a == 0) continue;
            std::memcpy(out.At(col, row), ramp[a].data(), 4);
            const int32_t y0 = std::max(row - reach, 0), y1 = std::min(row + reach, image.height - 1);
            const int32_t x0 = std::max(col - reach, 0), x1 = std::min(col + reach, image.width - 1);
            for (int32_t ny = y0; ny <= y1; ++ny)
                for (int32_t nx = x0; nx <= x1; ++nx) {
                    const float dx = static_cast<float>(nx - col), dy = static_cast<float>(ny - row);
                    const float d2 = dx * dx + dy * dy;
                    // Coverage is read from the source image, not from out; otherwise fresh
                    // outline pixels would count as covered and stop later updates.
                    if (d2 > r2 || image.Alpha(nx, ny) != 0) continue;
                    uint8_t* p = out.At(nx, ny);
                    if (p[3] == 255) continue;
                    // Full strength up to one pixel inside the radius, then a linear fade. With
                    // radius 2, distance 1 gives 1, a diagonal neighbour at 1.414 gives 0.586, and
                    // distance 2 gives 0.
                    const float m = std::clamp(radius - std::sqrt(d2), 0.0f, 1.0f);
                    p[0] = ob;
                    p[1] = og;
                    p[2] = orr;
                    const int32_t v =
                        static_cast<int32_t>(std::clamp(m * outlineAlpha * 255.0f, 0.0f, 255.0f));
                    // Scaled by the covered pixel's alpha: 0.586 with an opaque outline gives 149,
                    // and a source alpha of 128 lowers it to 74. Taking the maximum keeps the
                    // strongest contribution, whatever order the pixels are visited in.
                    p[3] = std::max<uint8_t>(p[3], static_cast<uint8_t>(v * a / 255));
                }
        }
    return out;
}

void GlyphExtent(const GlyphImage& image, int32_t* maxColumn, int32_t* maxRow) {
    int32_t mc = -1, mr = -1;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            if (image.Alpha(x, y) != 0) {
                mc = std::max(mc, x);
                // Rows are visited from top to bottom, so the latest hit is the largest row;
                // columns restart on each row and need the maximum.
                mr = y;
            }
    *maxColumn = mc;
    *maxRow = mr;
}

}  // namespace zr
