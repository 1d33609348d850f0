// The glyph cache files "Fonts\Cache\<key>.ZRF": one batch of glyphs of one font.
//
// Layout (little-endian): "ZR2", int32 0, int32 kind 8, int32 version 1, int32 texture width W,
// int32 texture height H, int32 pitch P (bytes per row of 4 x 4 blocks), P * H / 4 bytes of DXT3
// blocks (block rows from the top), int32 glyph count N, then N records of 22 bytes: uint16
// character, float32 x0, y0, x1, y1 (the cell in texels), float32 advance.
//
// A file is only used when everything in it is sound: sizes from 4 to 2048 in steps of 4, the
// pitch of a DXT3 row of that width, the blocks and exactly N records in the bytes that follow, and
// every cell finite and inside the texture. Anything else is a damaged file (logged), which the
// font treats as absent.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"

namespace zr {

class Stream;

struct GlyphCacheRecord {
    char16_t character = 0;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    float advance = 0.0f;
};

struct GlyphCacheData {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    std::vector<uint8_t> blocks;
    std::vector<GlyphCacheRecord> records;
};

constexpr int32_t kGlyphCacheKind = 8;
constexpr int32_t kGlyphCacheVersion = 1;
constexpr int32_t kGlyphCacheRecordBytes = 22;

enum class GlyphCacheStatus {
    kOk,
    kNotACacheFile,  // too short for the header, or no "ZR2"
    kWrongKind,      // a "ZR2" file of another kind
    kDamaged,        // sizes, pitch, counts or cells that cannot be right
};

// Reads a whole file from the stream. Logs what is wrong with a file that cannot be used.
GlyphCacheStatus ReadGlyphCacheFile(Stream& stream, GlyphCacheData* out);

// Writes a cache file (through the output-file layer, relative to the working folder). False when
// it could not be written completely.
bool WriteGlyphCacheFile(WStringView path, const GlyphCacheData& data);

}  // namespace zr
