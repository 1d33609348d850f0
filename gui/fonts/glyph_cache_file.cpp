/*
 * Reads and writes a batch of glyphs as one binary file holding a compressed texture and its glyph
 * cells. The reader goes through the header, the blocks and the records in file order and checks
 * each size against the bytes left before it allocates memory for it. The writer emits the same
 * fields in the same order, so a change to one side needs the same change to the other and to the
 * byte counts.
 */
#include "gui/fonts/glyph_cache_file.h"

#include <cmath>

#include "core/base/log.h"
#include "core/base/output_file.h"
#include "core/base/stream.h"

namespace zr {

namespace {

// Three bytes of "ZR2" and six int32 values up to the pitch: 3 + 6 * 4 = 27. The glyph count after
// the blocks needs 4 more.
constexpr int32_t kHeaderBytes = 27;
constexpr int32_t kMaxSize = 2048;

// Multiples of 4 because the texture is stored in blocks of 4 x 4 pixels.
bool SoundSize(int32_t v) {
    return v >= 4 && v <= kMaxSize && v % 4 == 0;
}

// Finiteness is tested first. Edges may lie on the texture border and a cell may be empty (x0
// equal to x1); the advance may reach 4 * 2048 = 8192.
bool SoundCell(const GlyphCacheRecord& r, int32_t width, int32_t height) {
    const float values[5] = {r.x0, r.y0, r.x1, r.y1, r.advance};
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return r.x0 >= 0.0f && r.y0 >= 0.0f && r.x1 <= static_cast<float>(width) &&
           r.y1 <= static_cast<float>(height) && r.x0 <= r.x1 && r.y0 <= r.y1 && r.advance >= 0.0f &&
           r.advance <= 4.0f * kMaxSize;
}

// Logs the reason and returns kDamaged, so a failed check can report and leave in one statement.
GlyphCacheStatus Damaged(const Stream& stream, const char* what) {
    LogWarning("Fonts: the glyph cache file ^1%s^7 is damaged (%s) and is made again", stream.GetName(),
               WidenString(what));
    return GlyphCacheStatus::kDamaged;
}

}  // namespace

// The output is reset first but may be partly filled when the result is not kOk, so callers must
// go by the status.
GlyphCacheStatus ReadGlyphCacheFile(Stream& stream, GlyphCacheData* out) {
    *out = GlyphCacheData();
    if (!stream.IsOpen() || stream.GetSize() < 10) return GlyphCacheStatus::kNotACacheFile;
    if (!stream.ReadZr2Magic()) return GlyphCacheStatus::kNotACacheFile;
    stream.ReadInt();
    const int32_t kind = stream.ReadInt();
    if (stream.Failed()) return GlyphCacheStatus::kNotACacheFile;
    if (kind != kGlyphCacheKind) {
        LogMessage("%s is not a font", stream.GetName());
        return GlyphCacheStatus::kWrongKind;
    }
    stream.ReadInt();  // the version: every version so far has this layout
    if (stream.GetSize() < kHeaderBytes + 4) return Damaged(stream, "too short");
    const int32_t width = stream.ReadInt();
    const int32_t height = stream.ReadInt();
    const int32_t pitch = stream.ReadInt();
    if (!SoundSize(width) || !SoundSize(height)) return Damaged(stream, "texture size");
    // A DXT3 block takes 16 bytes: a width of 256 gives 64 blocks and a pitch of 1024.
    if (pitch != width / 4 * 16) return Damaged(stream, "pitch");
    // With a pitch of 1024 and a height of 128 this is 1024 * 32 = 32768 bytes. The size limit
    // keeps the product at 4 MiB or less, well inside int32.
    const int32_t blockBytes = pitch * (height / 4);
    if (blockBytes > stream.Remaining()) return Damaged(stream, "the blocks are cut short");
    out->width = width;
    out->height = height;
    out->pitch = pitch;
    out->blocks.resize(static_cast<size_t>(blockBytes));
    stream.ReadExact(out->blocks.data(), blockBytes);
    const int32_t count = stream.ReadInt();
    // The product is formed in 64 bits so that a huge count cannot overflow and match by accident.
    // The exact match also bounds the allocation below and rejects trailing bytes.
    if (stream.Failed() || count < 0 ||
        static_cast<int64_t>(count) * kGlyphCacheRecordBytes != stream.Remaining())
        return Damaged(stream, "glyph count");
    out->records.resize(static_cast<size_t>(count));
    for (GlyphCacheRecord& r : out->records) {
        r.character = stream.ReadShort();
        r.x0 = stream.ReadFloat();
        r.y0 = stream.ReadFloat();
        r.x1 = stream.ReadFloat();
        r.y1 = stream.ReadFloat();
        r.advance = stream.ReadFloat();
        if (!SoundCell(r, width, height)) return Damaged(stream, "glyph cell");
    }
    if (stream.Failed()) return Damaged(stream, "cut short");
    return GlyphCacheStatus::kOk;
}

// The data is written as given, without the reader's checks; sizes, pitch and block count must
// already agree or the file will be rejected on reading.
bool WriteGlyphCacheFile(WStringView path, const GlyphCacheData& data) {
    OutputFile file(path);
    if (!file.IsOpen()) return false;
    file.Write("ZR2", 3);
    file.WriteInt(0);
    file.WriteInt(kGlyphCacheKind);
    file.WriteInt(kGlyphCacheVersion);
    file.WriteInt(data.width);
    file.WriteInt(data.height);
    file.WriteInt(data.pitch);
    file.Write(data.blocks.data(), static_cast<int32_t>(data.blocks.size()));
    file.WriteInt(static_cast<int32_t>(data.records.size()));
    for (const GlyphCacheRecord& r : data.records) {
        file.WriteShort(r.character);
        file.WriteFloat(r.x0);
        file.WriteFloat(r.y0);
        file.WriteFloat(r.x1);
        file.WriteFloat(r.y1);
        file.WriteFloat(r.advance);
    }
    // Single writes are not checked; the result of Close decides whether the file counts as
    // written.
    return file.Close();
}

}  // namespace zr
