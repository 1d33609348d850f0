// The engine's 2D drawing: textured, tinted quads in screen pixels, text, and nested viewports.
//
// Quads are written in batches into two streaming buffers (65536 vertices of 20 bytes, 65536
// 16-bit indices) and drawn with one indexed draw per batch through a sprite shader. A batch is
// Begin(n, texture, shader), exactly n Add calls, then End(n); the index buffer limits n to
// kMaxBatchQuads. The one-batch helpers (DrawQuad, FillRect, DrawImageAt, DrawSprite...) do all
// three.
//
// Coordinates are pixels of the current drawing area, x to the right, y downwards, from the area's
// top-left corner; End maps them to clip space through the "World" parameter, which the sprite
// shaders read as it is (not transposed). Colours are four floats from 0 to 1. Rectangles are
// (left, top, right, bottom).
//
// Text is drawn one batch per run of glyphs on one texture (in order, so the same picture as a
// batch per glyph), with colour codes (see devices/video/font.h), an optional shadow,
// justification and placement flags. Viewports nest: a pushed viewport lies inside its
// parent, its coordinates start at its own corner, and a part of it outside the parent is clipped.
// With a virtual resolution set, viewports are given in virtual pixels and scaled to the back
// buffer; a virtual viewport of zero area stops all drawing until the next non-empty one.
//
// The renderer is a parameter holder: its "World" and "Tex0" feed the sprite shaders and every
// shader whose parent it is (the post effects').
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "devices/video/font.h"
#include "devices/video/video_device.h"

namespace zr {

// A 2 x 2 matrix that turns and scales a quad: rows (m00, m01) and (m10, m11).
struct Matrix2 {
    float m00 = 1.0f, m01 = 0.0f;
    float m10 = 0.0f, m11 = 1.0f;
};

// Placement flags of DrawSprite and the text operations. The first set places the quad relative
// to the position; the same bits as screen flags move the position by half or the whole drawing
// area.
enum SpriteAlign : int32_t {
    kAlignTopLeft = 9,  // what callers pass for "no special placement"
    kAlignVCentre = 0x2,
    kAlignBottom = 0x4,
    kAlignHCentre = 0x10,
    kAlignRight = 0x20,
};

// Packs a colour to 0xAARRGGBB: each channel times 255, truncated toward zero, the low byte kept
// (values outside 0..1 wrap around instead of being clamped). NaN becomes 0.
uint32_t PackSpriteColour(const ColorF& c);

class SpriteRenderer : public ShaderParams {
public:
    static constexpr int32_t kStreamVertices = 65536;
    static constexpr int32_t kStreamIndices = 65536;
    static constexpr int32_t kMaxBatchQuads = kStreamIndices / 6;
    static constexpr int32_t kVertexBytes = 20;

    // The vertex as the buffers hold it.
    struct Vertex {
        float x, y;
        uint32_t colour;  // 0xAARRGGBB
        float u, v;
    };
    static_assert(sizeof(Vertex) == kVertexBytes, "a sprite vertex is 20 bytes");

    // Makes the buffers, the vertex format, the three sprite shaders ("zrSprite_Solid.ZRS",
    // "zrSprite_Alpha.ZRS", "zrSprite_Add.ZRS", with this renderer as their parameter parent) and a
    // 1 x 1 white texture named "SpriteRenderer_White".
    explicit SpriteRenderer(VideoDevice& device);
    ~SpriteRenderer() override;
    SpriteRenderer(const SpriteRenderer&) = delete;
    SpriteRenderer& operator=(const SpriteRenderer&) = delete;

    VideoDevice& GetDevice() const { return device_; }
    // Opaque, alpha-blended and additive drawing. The alpha shader is also the stand-in for a
    // shader that draws nothing.
    Shader* GetSolidShader() const { return solid_; }
    Shader* GetAlphaShader() const { return alpha_; }
    Shader* GetAdditiveShader() const { return additive_; }
    Texture* GetWhiteTexture() const { return white_.get(); }

    // ---- batches (nothing happens while drawing is disabled) ----------------------------------
    // texture: what the batch binds (its GetCurrent); null binds the white texture. shader: null
    // draws with the alpha shader. A count outside 1..kMaxBatchQuads is refused (logged), and so
    // is a Begin while a batch is open.
    void Begin(int32_t count, Texture* texture, Shader* shader);
    void AddQuad(const RectF& source, const RectF& dest, const ColorF& colour);
    // The quad turned and scaled by m about the destination's top-left corner.
    void AddTransformedQuad(const RectF& source, const RectF& dest, const Matrix2& m, const ColorF& colour);
    // A quad of the source's size placed at the position by the flags (SpriteAlign) and moved by
    // the screen flags.
    void AddAlignedQuad(const RectF& source, int32_t flags, Vector2 position, int32_t screenFlags,
                        const ColorF& colour);
    // Draws the quads added since Begin (at most count of them).
    void End(int32_t count);
    bool IsBatchOpen() const { return batchOpen_; }

    // ---- one quad -----------------------------------------------------------------------------
    void DrawQuad(Texture* texture, const RectF& source, const RectF& dest, const ColorF& colour,
                  Shader* shader);
    void FillRect(const RectF& dest, const ColorF& colour, Shader* shader);
    // The source's size with its top-left corner at the position.
    void DrawImageAt(Texture* texture, const RectF& source, Vector2 position, const ColorF& colour,
                     Shader* shader);
    void DrawSprite(Texture* texture, const RectF& source, int32_t flags, Vector2 position,
                    int32_t screenFlags, const ColorF& colour, Shader* shader);
    // Placed by the texture's whole image size, then turned by m about the placed corner.
    void DrawSpriteTransformed(Texture* texture, const RectF& source, int32_t flags, Vector2 position,
                               const Matrix2& m, int32_t screenFlags, const ColorF& colour, Shader* shader);

    // ---- text ---------------------------------------------------------------------------------
    // The characters first .. first + count - 1 (clamped to the text), tinted by colour and the
    // colour codes, each glyph placed by AddAlignedQuad with the screen flags. shadow: each glyph
    // first in black at half the colour's alpha, a pixel right and down (further off, the shadow of
    // a small font reads as a second copy of the text).
    void DrawTextRange(WStringView text, int32_t first, int32_t count, SpriteFont& font, Vector2 position,
                       int32_t screenFlags, const ColorF& colour, Shader* shader, bool shadow);
    void DrawText(WStringView text, SpriteFont& font, Vector2 position, int32_t screenFlags,
                  const ColorF& colour, Shader* shader, bool shadow);
    // Without shadow and screen flags, each glyph at whole pixels; every space advances by extra
    // pixels more.
    void DrawColouredTextRange(WStringView text, int32_t first, int32_t count, SpriteFont& font,
                               Vector2 position, const ColorF& colour, Shader* shader, float extraSpace);
    void DrawColouredText(WStringView text, SpriteFont& font, Vector2 position, const ColorF& colour,
                          Shader* shader);
    // Whether glyphs in a row on one texture share a batch (on by default; off: a batch per glyph,
    // the same picture, for benchmarks that measure the difference).
    static bool& GlyphRuns() {
        static bool on = true;
        return on;
    }
    // Widens the spaces so that the text fills width (when it has spaces and is narrower).
    void DrawJustifiedTextRange(WStringView text, int32_t first, int32_t count, SpriteFont& font,
                                Vector2 position, const ColorF& colour, Shader* shader, float width);
    void DrawJustifiedText(WStringView text, SpriteFont& font, Vector2 position, const ColorF& colour,
                           Shader* shader, float width);
    // The extra width per space that justification gives (0 without spaces or room).
    static float JustifiedSpaceWidth(WStringView text, int32_t first, int32_t count, SpriteFont& font,
                                     float width);

    // ---- transform, virtual resolution, visibility --------------------------------------------
    // A caller transform applied before the pixel mapping of every batch.
    void SetTransform(const Matrix4& world) { world_ = world; }
    const Matrix4& GetTransform() const { return world_; }
    void SetVirtualResolution(float width, float height);
    void ResetVirtualResolution() { virtual_ = false; }
    bool HasVirtualResolution() const { return virtual_; }
    // Whether a box (centre, half extents) would be on screen: judged against the drawing area of
    // the viewport set last (or of the last batch).
    bool IsVisible(Vector2 centre, Vector2 halfExtents) const;
    bool IsEnabled() const { return enabled_; }
    // A translation added to everything drawn.
    void SetDrawingOffset(Vector2 offset) { drawingOffset_ = offset; }
    Vector2 GetDrawingOffset() const { return drawingOffset_; }
    Vector2 GetOriginOffset() const { return originOffset_; }
    // The matrix End hands to the shaders: world, then the drawing and origin offsets, then
    // pixels of the drawing area to clip space.
    Matrix4 FlushMatrix() const;

    // ---- viewports ----------------------------------------------------------------------------
    // source: handed to the device (the parameter parent of its line shader); may be null.
    void SetViewport(ShaderParams* source, const RectF& rect, float minDepth, float maxDepth);
    void ApplyViewport();
    void PushViewport(ShaderParams* source, const RectF& rect, float minDepth, float maxDepth);
    // Ignored (logged) on an empty stack.
    void PopViewport();
    void ReplaceViewport(ShaderParams* source, const RectF& rect, float minDepth, float maxDepth);
    size_t ViewportDepth() const { return viewports_.size(); }
    // The top viewport's rectangle, as pushed after clipping; (0, 0, 0, 0) with an empty stack.
    RectF TopViewport() const;

    // ---- what a frame drew --------------------------------------------------------------------
    // A digest of every batch drawn since ResetFrameSignature (shader, texture, vertices, matrix
    // and viewport) and how many of the device's draw calls those batches made. Two frames of equal
    // digests that drew nothing else show the same picture.
    void ResetFrameSignature();
    uint64_t FrameSignature() const { return signature_; }
    int32_t FrameSignatureDraws() const { return signatureDraws_; }

private:
    void MixSignature(const void* bytes, size_t size);

    struct ViewportRecord {
        ShaderParams* source = nullptr;
        RectF rect;
        float minDepth = 0.0f;
        float maxDepth = 1.0f;
        Vector2 originOffset;
        Vector2 savedDrawingOffset;
    };

    // The half size of the drawing area (in virtual pixels when a virtual resolution is set).
    void MeasureDrawingArea();
    void WriteQuad(const Vector2 corners[4], const float u[4], const float v[4], const ColorF& colour);
    void DrawBatch(Shader* shader, int32_t quads);
    void DrawGlyphs(WStringView text, int32_t first, int32_t count, SpriteFont& font, Vector2 position,
                    int32_t screenFlags, const ColorF& colour, Shader* shader, bool shadow, bool aligned,
                    float extraSpace);
    struct PendingGlyph {
        RectF source;
        float x, y;
        ColorF tint;
    };
    // Draws the glyphs gathered in glyphRun_ (all of one texture) and empties it.
    void DrawGlyphRun(Texture* texture, Shader* shader, int32_t screenFlags, bool shadow, bool aligned,
                      const ColorF& shade);
    static RectF Moved(const RectF& r, Vector2 by) {
        return RectF{r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y};
    }

    VideoDevice& device_;
    StreamVertexBuffer vertexStream_;
    StreamIndexBuffer indexStream_;
    std::unique_ptr<VertexFormat> format_;
    Matrix4 world_;
    uint16_t* indices_ = nullptr;
    Vertex* vertices_ = nullptr;
    int32_t quads_ = 0;
    int32_t batchQuads_ = 0;
    bool batchOpen_ = false;
    Texture* texture_ = nullptr;
    Shader* shader_ = nullptr;
    float textureWidth_ = 1.0f;
    float textureHeight_ = 1.0f;
    float halfWidth_ = 1.0f;
    float halfHeight_ = 1.0f;
    int32_t worldId_ = -1;
    int32_t textureId_ = -1;
    std::unique_ptr<Texture> white_;
    Shader* solid_ = nullptr;
    Shader* alpha_ = nullptr;
    Shader* additive_ = nullptr;
    float virtualWidth_ = 0.0f;
    float virtualHeight_ = 0.0f;
    bool virtual_ = false;
    bool enabled_ = true;
    Vector2 originOffset_;
    Vector2 drawingOffset_;
    Matrix4 flushMatrix_;
    std::vector<ViewportRecord> viewports_;
    std::vector<PendingGlyph> glyphRun_;
    uint64_t signature_ = 0;
    int32_t signatureDraws_ = 0;
};

// The renderer the engine made for its video device, for the code that draws through it (post
// effects, menus, HUD). Null until one is set.
SpriteRenderer* GetSpriteRenderer();
void SetSpriteRenderer(SpriteRenderer* renderer);

}  // namespace zr
