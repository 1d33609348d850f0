// The font that renders its own glyphs: RasterFont.
//
// Each batch of characters becomes one texture: the characters are drawn anti-aliased into the
// 2048-pixel-wide canvas in rows (4 pixels apart, each cell widened by the outline margin), coloured,
// blurred and outlined as the font's look says, compressed to DXT3 and uploaded. The batch is also
// written to the glyph cache ("Fonts\Cache\<key>.ZRF", see devices/video/font_cache_key.h), and a
// batch whose cache file exists on disk is loaded from it instead. A cache file that cannot be used
// counts as absent: the batch is rendered again and the file written anew.
//
// When the canvas is full, the characters that did not fit go into a further batch of their own.
//
// The face is looked up when the font is made (while the data's font files are registered) and
// kept, so that characters added later come from the same file.
#pragma once

#include <cstdint>
#include <memory>

#include "devices/video/font_cache_key.h"
#include "gui/fonts/font.h"
#include "gui/fonts/glyph_cache_file.h"
#include "gui/fonts/glyph_rasteriser.h"

namespace zr {

class VideoDevice;

class RasterFont : public Font {
public:
    // device: where the glyph textures are made; without one the font measures but has nothing to
    // draw with.
    RasterFont(VideoDevice* device, WStringView face, int32_t size, bool bold);

    // AddGlyphsCached with the cell margin on.
    void AddGlyphs(const CharArray& characters) override { AddGlyphsCached(characters, true); }
    // Loads or renders one batch (and further ones for what a full canvas leaves over).
    void AddGlyphsCached(const CharArray& characters, bool margin);

    void SetBlur(float blur) { blur_ = blur; }
    void SetOutline(float width) { outline_ = width; }
    void SetColours(const ColorF& glyph, const ColorF& outline) {
        colour1_ = glyph;
        colour2_ = outline;
    }
    float GetBlur() const { return blur_; }
    float GetOutline() const { return outline_; }
    const ColorF& GetGlyphColour() const { return colour1_; }
    const ColorF& GetOutlineColour() const { return colour2_; }
    FontLook GetLook() const;
    uint32_t GetCacheKey(const CharArray& characters) const;

    // Batches rendered and batches loaded from the cache so far.
    int32_t GetRenderedBatches() const { return renderedBatches_; }
    int32_t GetLoadedBatches() const { return loadedBatches_; }

private:
    // Renders the characters from the first on until the canvas is full; *placed tells how many.
    Texture* RenderBatch(const CharArray& characters, bool margin, WStringView cachePath, size_t* placed);
    Texture* MakeTexture(const GlyphCacheData& data, int32_t imageWidth, int32_t imageHeight,
                         WStringView name);
    void EnterGlyphs(const std::vector<GlyphCacheRecord>& records, Texture* texture);
    // The characters of the list without a glyph, each once, in list order.
    CharArray Missing(const CharArray& characters) const;

    VideoDevice* device_;
    FontFaceFile faceFile_;  // empty path: no font was found
    float blur_ = 0.0f;
    float outline_ = 0.0f;
    ColorF colour1_{1, 1, 1, 1};
    ColorF colour2_{0, 0, 0, 1};
    int32_t renderedBatches_ = 0;
    int32_t loadedBatches_ = 0;
};

// A font with the look's values whose glyphs for the listed characters exist when it is returned.
std::unique_ptr<RasterFont> CreateRasterFont(VideoDevice* device, const CharArray& characters,
                                             const FontLook& look);

}  // namespace zr
