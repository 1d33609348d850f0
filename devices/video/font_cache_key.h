// The key of a batch of glyphs in the glyph cache.
//
// A font's glyphs are rendered in batches; each batch is kept in the file "Fonts\Cache\<key>.ZRF",
// where the key is a hash over the batch's characters and everything that shapes the rendered
// pixels: face, size, weight, blur, outline width and both colours (all four components of each).
// Any change of these gives a new key, and so a new file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/strings.h"
#include "devices/video/video_device.h"

namespace zr {

// The values of a font that enter its glyphs' pixels.
struct FontLook {
    WString face;
    int32_t size = 10;
    bool bold = false;
    float blur = 0.0f;           // extra edge smoothing, 0 for none
    float outline = 0.0f;        // outline width in pixels, 0 for none
    ColorF colour1{1, 1, 1, 1};  // the glyphs
    ColorF colour2{0, 0, 0, 1};  // the outline
};

// HashBuffer chained from 0 over, in order: the characters (two bytes each, low byte first, in
// list order), the face (two bytes per unit, no terminator), the size (int32), bold (one byte 0 or
// 1), blur and outline (float32 each), colour 1 and colour 2 (four float32 each: red, green, blue,
// alpha). Every value little-endian; each step's seed is the previous result.
uint32_t FontCacheKey(const FontLook& look, const char16_t* characters, size_t count);

// "Fonts\Cache\<key>.ZRF" with the key written as a signed 32-bit decimal number.
WString FontCacheFileName(uint32_t key);

}  // namespace zr
