/*
 * Turns lists of characters into glyph textures, either by drawing them or by reading back an
 * earlier result. AddGlyphsCached derives a cache path from the look and the list, then reads that
 * file or calls RenderBatch; both ways fill a GlyphCacheData and end in MakeTexture for the pixels
 * and EnterGlyphs for the cells. What a batch did not cover goes round again as a shorter list.
 * The fonts share one canvas, so two batches must not be rendered at the same time.
 */
#include "gui/fonts/raster_font.h"

#include <algorithm>
#include <set>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "devices/video/texture_pixels.h"
#include "devices/video/video_device.h"
#include "gui/fonts/glyph_canvas.h"

namespace zr {

namespace {

constexpr int32_t kCanvasSize = GlyphCanvas::kSize;
// DXT3 packs each block of 4 by 4 pixels into 16 bytes: 2048 pixels are 512 blocks, so one row of
// blocks takes 8192 bytes.
constexpr int32_t kDxt3Pitch = kCanvasSize / 4 * 16;

// The canvas every font draws into, made on first use and kept.
GlyphCanvas& SharedCanvas() {
    static GlyphCanvas canvas;
    return canvas;
}

// Swaps the first and third byte of each pixel, as the glyph image is BGRA. The i + 3 bound leaves
// an incomplete pixel at the end untouched.
platform::Image ToRgba(const GlyphImage& image) {
    platform::Image out;
    out.width = image.width;
    out.height = image.height;
    out.pixels = image.bgra;
    for (size_t i = 0; i + 3 < out.pixels.size(); i += 4)
        std::swap(out.pixels[i], out.pixels[i + 2]);
    return out;
}

}  // namespace

RasterFont::RasterFont(VideoDevice* device, WStringView face, int32_t size, bool bold)
    : Font(face, size, bold), device_(device) {
    // Whatever a failed lookup left in the struct is dropped, so that an empty path marks a font
    // that was not found.
    if (!FindFontFaceFile(face, bold, &faceFile_)) faceFile_ = FontFaceFile();
}

FontLook RasterFont::GetLook() const {
    FontLook look;
    look.face = face_;
    look.size = size_;
    look.bold = bold_;
    look.blur = blur_;
    look.outline = outline_;
    look.colour1 = colour1_;
    look.colour2 = colour2_;
    return look;
}

uint32_t RasterFont::GetCacheKey(const CharArray& characters) const {
    return FontCacheKey(GetLook(), characters.data(), characters.size());
}

// With a glyph for A already present, the list ABAC gives BC: both As are skipped, B and C enter
// the set once.
CharArray RasterFont::Missing(const CharArray& characters) const {
    CharArray missing;
    std::set<char16_t> seen;
    for (char16_t c : characters)
        if (!FindGlyph(c) && seen.insert(c).second) missing.push_back(c);
    return missing;
}

// A null texture is entered too, so the advances are there for measuring when there is no device
// or the upload failed.
void RasterFont::EnterGlyphs(const std::vector<GlyphCacheRecord>& records, Texture* texture) {
    for (const GlyphCacheRecord& r : records)
        AddGlyph(r.character, Glyph{texture, r.x0, r.y0, r.x1, r.y1, r.advance});
}

Texture* RasterFont::MakeTexture(const GlyphCacheData& data, int32_t imageWidth, int32_t imageHeight,
                                 WStringView name) {
    if (!device_) return nullptr;
    TextureDesc desc;
    desc.format = kFormatDXT3;
    desc.type = kTextureType2D;
    desc.imageWidth = imageWidth;
    desc.imageHeight = imageHeight;
    desc.allocWidth = data.width;
    desc.allocHeight = data.height;
    desc.levels = 1;
    // The unique_ptr frees the texture if the upload below fails; on success it is released and
    // the caller must take ownership.
    std::unique_ptr<Texture> texture(device_->CreateTexture(desc));
    if (!texture) return nullptr;
    LockedBits bits{const_cast<uint8_t*>(data.blocks.data()), data.pitch};
    if (!texture->LoadFromMemory(TextureRect{0, 0, data.width, data.height}, 0, bits, kFormatDXT3)) {
        LogMessage("Fonts: the glyphs of ^1%s^7 could not be uploaded", name);
        return nullptr;
    }
    texture->SetName(name);
    // Cells touch the texture's edges; nothing wraps around to the far side.
    texture->SetAddressU(kAddressClamp);
    texture->SetAddressV(kAddressClamp);
    return texture.release();
}

void RasterFont::AddGlyphsCached(const CharArray& characters, bool margin) {
    const WString path = FontCacheFileName(GetCacheKey(characters));
    Texture* texture = nullptr;
    bool loaded = false;
    size_t placed = characters.size();
    if (DiskFileExists(path)) {
        std::unique_ptr<Stream> stream = Files().OpenUnique(path);
        GlyphCacheData data;
        const GlyphCacheStatus status = ReadGlyphCacheFile(*stream, &data);
        if (status == GlyphCacheStatus::kOk) {
            texture = MakeTexture(data, data.width, data.height, path);
            EnterGlyphs(data.records, texture);
            if (margin) offsetX_ = offsetY_ = outline_;
            loaded = true;
            ++loadedBatches_;
        }
    }
    if (!loaded) {
        texture = RenderBatch(characters, margin, path, &placed);
        ++renderedBatches_;
    }
    textures_.emplace_back(texture);
    // What a full canvas left over (or what a loaded batch lacks) becomes the next batch.
    if (placed < characters.size() || loaded) {
        const CharArray rest = Missing(characters);
        // Recursing only on a strictly shorter list guarantees an end: if the batch gave no listed
        // character a glyph, asking again would loop. The shorter list has its own key and so its
        // own cache file.
        if (!rest.empty() && rest.size() < characters.size()) AddGlyphsCached(rest, margin);
    }
}

Texture* RasterFont::RenderBatch(const CharArray& characters, bool margin, WStringView cachePath,
                                 size_t* placed) {
    GlyphCanvas& canvas = SharedCanvas();
    // The canvas still holds the previous batch, perhaps of another font, and Draw keeps the
    // larger coverage, so old glyphs would show through.
    canvas.Clear();
    std::unique_ptr<GlyphFace> face = GlyphFace::Open(faceFile_, size_);
    const float outline = outline_ > 0.0f ? std::min(outline_, 256.0f) : 0.0f;
    const float pad = margin ? outline : 0.0f;
    offsetX_ = offsetY_ = pad;

    const float limit = static_cast<float>(kCanvasSize);
    float x = outline, y = outline, bottom = 0.0f;
    std::vector<GlyphCacheRecord> records;
    records.reserve(characters.size());
    size_t i = 0;
    for (; i < characters.size(); ++i) {
        const char16_t c = characters[i];
        int32_t cx = 0, cy = 0;
        // Without a face the extent stays 0 by 0, yet the character still gets a record.
        if (face) face->Measure(c, &cx, &cy);
        // x and y are the glyph's corner inside its margin. With pad 2 and a 10 by 20 glyph, the
        // row breaks once x exceeds 2034, and y then grows by 28: a 24-pixel cell and the gap of
        // 4. The x > pad test keeps an overwide glyph at the start of a row from wasting a row.
        if (x + cx + pad + 2.0f > limit && x > pad) {
            x = pad;
            y += static_cast<float>(cy) + 4.0f + 2.0f * pad;
        }
        // A full canvas: the rest goes into a batch of its own (the first glyph always stays).
        if (y + cy + pad > limit && i > 0) break;
        if (face) face->Draw(c, static_cast<int32_t>(x), static_cast<int32_t>(y), canvas);
        GlyphCacheRecord r;
        r.character = c;
        r.x0 = x - pad;
        r.y0 = y - pad;
        const float w = static_cast<float>(cx) + 2.0f * pad, h = static_cast<float>(cy) + 2.0f * pad;
        r.x1 = std::min(r.x0 + w, limit);
        r.y1 = std::min(r.y0 + h, limit);
        r.advance = static_cast<float>(cx);
        records.push_back(r);
        bottom = std::max(bottom, y + cy + pad);
        x += w + 4.0f;
    }
    *placed = i;

    // Rows as deep as the cells reach, in a power-of-two height.
    const int32_t height = GlyphTextureHeight(std::max(y + outline + static_cast<float>(size_), bottom));
    GlyphImage image = ColourGlyphs(canvas, height, colour1_);
    // The order matters: the outline is made from the coloured and already blurred glyphs.
    BlurGlyphs(image, blur_);
    if (outline > 0.0f) image = OutlineGlyphs(image, outline, colour1_, colour2_);
    // An extent of -1 becomes 0 after the + 1 below and is raised to 1, so a batch without visible
    // pixels still asks for a 1 by 1 image.
    int32_t maxColumn = -1, maxRow = -1;
    GlyphExtent(image, &maxColumn, &maxRow);

    GlyphCacheData data;
    data.width = kCanvasSize;
    data.height = height;
    data.pitch = kDxt3Pitch;
    EncodeTexturePixels(ToRgba(image), kFormatDXT3, &data.blocks);
    data.records = std::move(records);
    Texture* texture = MakeTexture(data, std::max(maxColumn + 1, 1), std::max(maxRow + 1, 1), face_);
    EnterGlyphs(data.records, texture);
    WriteGlyphCacheFile(cachePath, data);
    return texture;
}

std::unique_ptr<RasterFont> CreateRasterFont(VideoDevice* device, const CharArray& characters,
                                             const FontLook& look) {
    auto font = std::make_unique<RasterFont>(device, look.face, look.size, look.bold);
    // The look must be complete before AddGlyphs, which bakes it into the pixels and the cache
    // key; a later change does not alter glyphs already made.
    font->SetBlur(look.blur);
    font->SetOutline(look.outline);
    font->SetColours(look.colour1, look.colour2);
    font->AddGlyphs(characters);
    return font;
}

}  // namespace zr
