/*
 * Draws sprites, filled rectangles and text as quads through two streamed buffers. A batch runs
 * Begin, then quads, then End: Begin picks texture and shader, measures the drawing area and locks
 * the buffers, the Add methods work out corners and texture coordinates for WriteQuad, and End
 * unlocks and hands over to DrawBatch. The renderer is itself the parameter holder its own three
 * shaders look up, so the matrix and texture DrawBatch sets reach them. Text is gathered into runs
 * sharing a texture and takes the same path. The viewport stack, the offsets and the virtual
 * resolution decide where quads land.
 */
#include "devices/video/sprite_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/log.h"

namespace zr {

namespace {

// Not owned: SetSpriteRenderer just stores the pointer, and the destructor clears it when it still
// names the renderer being destroyed.
SpriteRenderer* g_spriteRenderer = nullptr;

// How far right and down a text's shadow lies under each glyph, in pixels.
constexpr float kShadowOffset = 1.0f;

uint32_t WrapByte(float v) {
    if (!(v == v)) return 0;  // NaN
    const double t = std::trunc(static_cast<double>(v) * 255.0);
    // A double beyond the int64 range has no defined conversion, so huge values and infinities
    // become 0 before the cast.
    if (t > 9.0e18 || t < -9.0e18) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(t) & 0xFF);
}

// The offsets must match the order in which WriteQuad fills a Vertex: two position floats (8
// bytes), the packed colour (4 bytes), then two texture coordinates from byte 12.
std::vector<VertexElement> SpriteVertexElements() {
    return {MakeVertexElement(0, kDeclFloat2, kUsagePosition), MakeVertexElement(8, kDeclColor, kUsageColor),
            MakeVertexElement(12, kDeclFloat2, kUsageTexCoord)};
}

// The glyph rectangle at whole texels.
RectF TruncatedRect(const TextureRectF& r) {
    return RectF{std::trunc(r.left), std::trunc(r.top), std::trunc(r.right), std::trunc(r.bottom)};
}

// The position of a w x h quad placed by the flags and moved by the screen flags over a drawing
// area of 2 * halfWidth x 2 * halfHeight.
Vector2 AlignedPosition(float w, float h, int32_t flags, Vector2 p, int32_t screenFlags, float halfWidth,
                        float halfHeight) {
    // The first flags shift the quad by its own size, the screen flags by the size of the drawing
    // area. A 100 x 50 quad centred both ways at p = (0, 0) in an 800 x 600 area gets x = -50 +
    // 400 = 350 and y = -25 + 300 = 275. Where both a centre and a far-edge flag match, the centre
    // wins.
    float y = p.y, x = p.x;
    if (flags & kAlignVCentre)
        y -= h / 2.0f;
    else if (flags & kAlignBottom)
        y -= h;
    if (flags & kAlignHCentre)
        x -= w / 2.0f;
    else if (flags & kAlignRight)
        x -= w;
    if (screenFlags & kAlignVCentre)
        y += halfHeight;
    else if (screenFlags & kAlignBottom)
        y += 2.0f * halfHeight;
    if (screenFlags & kAlignHCentre)
        x += halfWidth;
    else if (screenFlags & kAlignRight)
        x += 2.0f * halfWidth;
    return Vector2(x, y);
}

}  // namespace

// Alpha takes the top byte, then red, green and blue: r 1, g 0.5, b 0, a 1 packs to 0xFFFF7F00.
uint32_t PackSpriteColour(const ColorF& c) {
    return WrapByte(c.a) << 24 | WrapByte(c.r) << 16 | WrapByte(c.g) << 8 | WrapByte(c.b);
}

// Null until a renderer is registered, and again after the registered one is destroyed.
SpriteRenderer* GetSpriteRenderer() {
    return g_spriteRenderer;
}

void SetSpriteRenderer(SpriteRenderer* renderer) {
    g_spriteRenderer = renderer;
}

// ---- life ---------------------------------------------------------------------------------------

SpriteRenderer::SpriteRenderer(VideoDevice& device) : device_(device) {
    // Either stream may come back without a buffer; Begin then opens no batch and the calls that
    // follow it do nothing.
    vertexStream_ = device_.NewStreamVertexBuffer(kVertexBytes, kStreamVertices, true);
    if (vertexStream_.buffer) vertexStream_.buffer->SetName(u"SpriteRenderer");
    indexStream_ = device_.NewStreamIndexBuffer(kStreamIndices, kStreamVertices, true);
    if (indexStream_.buffer) indexStream_.buffer->SetName(u"SpriteRenderer");
    format_.reset(device_.CreateVertexFormat(SpriteVertexElements()));

    solid_ = device_.CreateShader(u"zrSprite_Solid.ZRS");
    alpha_ = device_.CreateShader(u"zrSprite_Alpha.ZRS");
    additive_ = device_.CreateShader(u"zrSprite_Add.ZRS");
    // With this holder as parent, a shader that lacks a parameter of its own finds the ones added
    // below.
    for (Shader* s : {solid_, alpha_, additive_})
        if (s) s->SetParent(this);

    worldId_ = AddParam(u"World", kParamMatrix, false, true);
    // For an object parameter the copy flag means the texture is only referenced. Without it the
    // holder would delete whatever texture was last drawn, which belongs to a caller or to white_.
    textureId_ = AddParam(u"Tex0", kParamObject, false, true);
    AddParam(u"OffsetX", kParamScalar);
    AddParam(u"OffsetY", kParamScalar);

    // One opaque white texel, three bytes with a row pitch of 3. Begin falls back on it when it
    // gets no texture, and FillRect draws with it.
    TextureDesc desc;
    desc.format = kFormatR8G8B8;
    desc.imageWidth = desc.allocWidth = 1;
    desc.imageHeight = desc.allocHeight = 1;
    desc.levels = 1;
    white_.reset(device_.CreateTexture(desc));
    if (white_) {
        uint8_t pixel[3] = {0xFF, 0xFF, 0xFF};
        white_->LoadFromMemory(TextureRect{0, 0, 1, 1}, 0, LockedBits{pixel, 3}, kFormatR8G8B8);
        white_->SetName(u"SpriteRenderer_White");
    }
}

SpriteRenderer::~SpriteRenderer() {
    // A batch still open here holds locks on both buffers, which must be released before the
    // streams go.
    if (batchOpen_) {
        if (vertexStream_.buffer) vertexStream_.buffer->Unlock();
        if (indexStream_.buffer) indexStream_.buffer->Unlock();
    }
    if (g_spriteRenderer == this) g_spriteRenderer = nullptr;
    // A device deletes the shaders it made when it goes first.
    if (VideoDevice::IsAlive(&device_)) {
        delete solid_;
        delete alpha_;
        delete additive_;
    }
}

// ---- batches ------------------------------------------------------------------------------------

void SpriteRenderer::MeasureDrawingArea() {
    // The half sizes are in the caller's units. With a virtual width of 1280 on a 1920 pixel back
    // buffer, a 960 pixel viewport gives 480 * 1280 / 1920 = 320.
    halfWidth_ = static_cast<float>(device_.GetViewportWidth()) / 2.0f;
    halfHeight_ = static_cast<float>(device_.GetViewportHeight()) / 2.0f;
    if (virtual_ && device_.GetBackBufferWidth() > 0 && device_.GetBackBufferHeight() > 0) {
        halfWidth_ *= virtualWidth_ / static_cast<float>(device_.GetBackBufferWidth());
        halfHeight_ *= virtualHeight_ / static_cast<float>(device_.GetBackBufferHeight());
    }
    // Written as a negated comparison so that NaN is replaced as well as zero and negative sizes:
    // FlushMatrix divides by both values.
    if (!(halfWidth_ > 0.0f)) halfWidth_ = 1.0f;
    if (!(halfHeight_ > 0.0f)) halfHeight_ = 1.0f;
}

// When this returns early with no batch open, batchOpen_ stays false, and WriteQuad and End ignore
// their calls. Callers can therefore run the whole sequence without testing for success.
void SpriteRenderer::Begin(int32_t count, Texture* texture, Shader* shader) {
    if (!enabled_) return;
    // Batches do not nest: there is one pair of locked pointers and one quad count, so the open
    // batch is left as it was.
    if (batchOpen_) {
        LogWarning("SpriteRenderer: a batch was begun inside another one");
        return;
    }
    if (count < 1 || count > kMaxBatchQuads) {
        LogWarning("SpriteRenderer: a batch of %d quads cannot be drawn (1 to %d)", count, kMaxBatchQuads);
        return;
    }
    texture_ = texture ? texture->GetCurrent() : white_.get();
    if (!texture_) texture_ = white_.get();
    // AddQuad and AddTransformedQuad divide texel positions by these sizes, so they must stay
    // above zero even without a texture.
    textureWidth_ = texture_ ? texture_->GetWidth() : 1.0f;
    textureHeight_ = texture_ ? texture_->GetHeight() : 1.0f;
    if (!(textureWidth_ > 0.0f)) textureWidth_ = 1.0f;
    if (!(textureHeight_ > 0.0f)) textureHeight_ = 1.0f;
    // Measured again for each batch, since the device's viewport may have changed since the last
    // one; aligned quads and the flush matrix both depend on it.
    MeasureDrawingArea();
    shader_ = shader ? shader : alpha_;
    if (!vertexStream_.buffer || !indexStream_.buffer) return;
    // A quad takes six indices and four vertices. Room for the full count is locked now, and
    // WriteQuad refuses quads beyond it.
    indices_ = static_cast<uint16_t*>(indexStream_.Lock(6 * count));
    if (!indices_) return;
    vertices_ = static_cast<Vertex*>(vertexStream_.Lock(4 * count));
    if (!vertices_) {
        // The index lock already succeeded, so it has to be undone before giving up, or the buffer
        // would stay locked with no batch to close it.
        indexStream_.buffer->Unlock();
        indices_ = nullptr;
        return;
    }
    quads_ = 0;
    batchQuads_ = count;
    batchOpen_ = true;
}

// Expects the corners as top left, bottom left, bottom right, top right, and splits them along the
// diagonal from the first to the third. Quads written with no open batch, or beyond the count
// given to Begin, are dropped.
void SpriteRenderer::WriteQuad(const Vector2 corners[4], const float u[4], const float v[4],
                               const ColorF& colour) {
    if (!batchOpen_ || quads_ >= batchQuads_) return;
    const int32_t q = quads_;
    // Indices count from the batch's own first vertex, because DrawBatch sets the start vertex.
    // The second quad has base 4 and writes 4, 6, 5, 4, 7, 6. The 16-bit type limits how many
    // quads a batch may hold.
    const uint16_t base = static_cast<uint16_t>(4 * q);
    uint16_t* idx = indices_ + 6 * q;
    idx[0] = base;
    idx[1] = static_cast<uint16_t>(base + 2);
    idx[2] = static_cast<uint16_t>(base + 1);
    idx[3] = base;
    idx[4] = static_cast<uint16_t>(base + 3);
    idx[5] = static_cast<uint16_t>(base + 2);
    const uint32_t packed = PackSpriteColour(colour);
    Vertex* vx = vertices_ + 4 * q;
    for (int i = 0; i < 4; ++i)
        vx[i] = Vertex{corners[i].x, corners[i].y, packed, u[i], v[i]};
    ++quads_;
}

// Maps source texels s onto the rectangle d, stretching when their sizes differ. The source edges
// move by half a texel: 0 to 32 on a 64 wide texture become 0.5 / 64 and 32.5 / 64. Where pixel
// centres lie at whole coordinates, an unscaled quad at whole pixels then reads exact texel
// centres.
void SpriteRenderer::AddQuad(const RectF& s, const RectF& d, const ColorF& colour) {
    const Vector2 corners[4] = {{d.left, d.top}, {d.left, d.bottom}, {d.right, d.bottom}, {d.right, d.top}};
    const float l = (s.left + 0.5f) / textureWidth_, r = (s.right + 0.5f) / textureWidth_;
    const float t = (s.top + 0.5f) / textureHeight_, b = (s.bottom + 0.5f) / textureHeight_;
    const float u[4] = {l, l, r, r};
    const float v[4] = {t, b, b, t};
    WriteQuad(corners, u, v, colour);
}

// Transforms the quad about the top left corner of d, which stays in place. The rows of m are the
// images of the x and y axes. With rows (0, 1) and (-1, 0), a 10 x 20 quad at (100, 100) gets its
// top right corner at (100, 110) and its bottom left at (80, 100).
void SpriteRenderer::AddTransformedQuad(const RectF& s, const RectF& d, const Matrix2& m,
                                        const ColorF& colour) {
    const float hw = (d.right - d.left) / 2.0f, hh = (d.bottom - d.top) / 2.0f;
    // The centre is the top left corner plus half of each transformed side, so corner(-1, -1)
    // comes back to d.left, d.top.
    const Vector2 c(d.left + hw * m.m00 + hh * m.m10, d.top + hw * m.m01 + hh * m.m11);
    auto corner = [&](float sx, float sy) {
        return Vector2(c.x + sx * hw * m.m00 + sy * hh * m.m10, c.y + sx * hw * m.m01 + sy * hh * m.m11);
    };
    const Vector2 corners[4] = {corner(-1, -1), corner(-1, 1), corner(1, 1), corner(1, -1)};
    // The half texel shift follows the matrix: the identity gives 0.5 and 0.5, the same as
    // AddQuad, and rows (0, 1) and (-1, 0) give 0.5 and -0.5.
    const float ou = (m.m00 + m.m01) / 2.0f, ov = (m.m10 + m.m11) / 2.0f;
    const float l = (s.left + ou) / textureWidth_, r = (s.right + ou) / textureWidth_;
    const float t = (s.top + ov) / textureHeight_, b = (s.bottom + ov) / textureHeight_;
    const float u[4] = {l, l, r, r};
    const float v[4] = {t, b, b, t};
    WriteQuad(corners, u, v, colour);
}

// The quad keeps the size of its source rectangle. Call it after Begin, which measures the half
// sizes used for the screen flags.
void SpriteRenderer::AddAlignedQuad(const RectF& s, int32_t flags, Vector2 p, int32_t screenFlags,
                                    const ColorF& colour) {
    const float w = s.right - s.left, h = s.bottom - s.top;
    const Vector2 at = AlignedPosition(w, h, flags, p, screenFlags, halfWidth_, halfHeight_);
    AddQuad(s, RectF{at.x, at.y, at.x + w, at.y + h}, colour);
}

// Draws the smaller of count and the quads really written: after Begin(10) and seven quads,
// End(10) draws seven. With nothing to draw it still releases both locks.
void SpriteRenderer::End(int32_t count) {
    if (!batchOpen_) return;
    batchOpen_ = false;
    const int32_t n = std::min(count, quads_);
    // The vertices are hashed through the locked pointer, so this must come before Unlock.
    if (n > 0 && vertices_) MixSignature(vertices_, sizeof(Vertex) * 4 * static_cast<size_t>(n));
    vertexStream_.buffer->Unlock();
    indexStream_.buffer->Unlock();
    // The draw comes after both unlocks, since the device reads the buffers that were being
    // filled.
    if (n > 0) DrawBatch(shader_, n);
    indices_ = nullptr;
    vertices_ = nullptr;
    quads_ = 0;
}

// Takes drawing units to clip space after world_ and the offsets. With a half width of 400, x = 0
// goes to -1 and x = 800 to 1; y is flipped, so the top edge lands at 1 and the bottom at -1.
Matrix4 SpriteRenderer::FlushMatrix() const {
    // The sum is truncated, not its parts, so offsets of 0.6 and 0.6 move the picture by one whole
    // unit.
    const float tx = std::trunc(drawingOffset_.x + originOffset_.x);
    const float ty = std::trunc(drawingOffset_.y + originOffset_.y);
    Matrix4 m = world_;
    m.Translate(Vector3(tx, ty, 0.0f));
    m.Scale(Vector3(1.0f / halfWidth_, -1.0f / halfHeight_, 1.0f));
    m.Translate(Vector3(-1.0f, 1.0f, 0.0f));
    return m;
}

void SpriteRenderer::DrawBatch(Shader* shader, int32_t quads) {
    // The start positions must be taken before nextFree moves on: they point at the first vertex
    // and index of this batch. The advance counts the quads drawn, not the number locked.
    vertexStream_.buffer->SetStartVertex(vertexStream_.nextFree);
    indexStream_.buffer->SetStartIndex(indexStream_.nextFree);
    vertexStream_.nextFree += 4 * quads;
    indexStream_.nextFree += 6 * quads;
    // Texture and matrix go into this holder before SetShader and the draw, so that the shaders
    // find this batch's values when they look them up.
    SetTexture(textureId_, texture_);
    flushMatrix_ = FlushMatrix();
    SetMatrix(worldId_, &flushMatrix_);
    device_.SetVertexStreams(0, vertexStream_.buffer.get());
    device_.SetIndexBuffer(indexStream_.buffer.get());
    device_.SetVertexFormat(format_.get());
    const ElementRange indexRange{0, 6 * quads}, vertexRange{0, 4 * quads};
    // The frame's digest: what decides the pixels of this batch.
    const void* identities[2] = {shader, texture_};
    // Shader and texture enter the digest by address, so digests can be compared only within one
    // run of the program.
    MixSignature(identities, sizeof identities);
    MixSignature(&flushMatrix_, sizeof flushMatrix_);
    const RectF viewport = device_.GetViewportRect();
    MixSignature(&viewport, sizeof viewport);
    const int32_t drawsBefore = device_.GetCounter(VideoDevice::kDrawCalls);
    const int32_t before = device_.GetCounter(VideoDevice::kVertices);
    device_.SetShader(shader, 0, 0);
    device_.DrawIndexed(indexRange, vertexRange, kTriangleList);
    // A shader without a technique for this device draws nothing: the alpha shader stands in.
    if (device_.GetCounter(VideoDevice::kVertices) == before && alpha_ && shader != alpha_) {
        device_.SetShader(alpha_, 0, 0);
        device_.DrawIndexed(indexRange, vertexRange, kTriangleList);
    }
    signatureDraws_ += device_.GetCounter(VideoDevice::kDrawCalls) - drawsBefore;
}

// ---- what a frame drew ------------------------------------------------------------------------

void SpriteRenderer::ResetFrameSignature() {
    // Starts from the 64-bit FNV offset basis. Call it at the start of a frame, as later batches
    // keep mixing into the same value.
    signature_ = 14695981039346656037ull;
    signatureDraws_ = 0;
}

void SpriteRenderer::MixSignature(const void* bytes, size_t size) {
    // FNV-1a over the bytes, eight at a time where it can.
    const auto* b = static_cast<const uint8_t*>(bytes);
    // Continues from the hash so far, so the same batches in another order give another signature.
    uint64_t h = signature_;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        // Copied rather than read through a cast pointer, because the bytes need not be aligned
        // for a 64-bit load.
        std::memcpy(&word, b + i, 8);
        h = (h ^ word) * 1099511628211ull;
        // Multiplication carries changes only toward higher bits. The shift brings the high bits
        // of a word back down, so they affect the low half of the hash as well.
        h ^= h >> 29;
    }
    // The remainder goes in byte by byte: 20 bytes make two words and four single steps.
    for (; i < size; ++i)
        h = (h ^ b[i]) * 1099511628211ull;
    signature_ = h;
}

// ---- one quad -----------------------------------------------------------------------------------

void SpriteRenderer::DrawQuad(Texture* texture, const RectF& s, const RectF& d, const ColorF& colour,
                              Shader* shader) {
    // If Begin refuses the batch, the two calls after it do nothing.
    Begin(1, texture, shader);
    AddQuad(s, d, colour);
    End(1);
}

void SpriteRenderer::FillRect(const RectF& d, const ColorF& colour, Shader* shader) {
    RectF s;
    if (white_) {
        const TextureSize size = white_->GetImageSize();
        s = RectF{0.0f, 0.0f, size.width, size.height};
    }
    DrawQuad(white_.get(), s, d, colour, shader);
}

void SpriteRenderer::DrawImageAt(Texture* texture, const RectF& s, Vector2 p, const ColorF& colour,
                                 Shader* shader) {
    DrawQuad(texture, s, RectF{p.x, p.y, p.x + (s.right - s.left), p.y + (s.bottom - s.top)}, colour, shader);
}

void SpriteRenderer::DrawSprite(Texture* texture, const RectF& s, int32_t flags, Vector2 p,
                                int32_t screenFlags, const ColorF& colour, Shader* shader) {
    // Alignment has to happen inside the batch, since Begin measures the drawing area that the
    // screen flags refer to.
    Begin(1, texture, shader);
    AddAlignedQuad(s, flags, p, screenFlags, colour);
    End(1);
}

void SpriteRenderer::DrawSpriteTransformed(Texture* texture, const RectF& s, int32_t flags, Vector2 p,
                                           const Matrix2& m, int32_t screenFlags, const ColorF& colour,
                                           Shader* shader) {
    Begin(1, texture, shader);
    if (batchOpen_) {
        // Alignment uses the size of the whole image, while the quad drawn has the size of s.
        // Centring a 16 x 16 part of a 64 x 64 image therefore shifts it by 32, not 8. A null
        // texture aligns as a zero-sized one.
        const float w = texture ? texture->GetImageWidth() : 0.0f;
        const float h = texture ? texture->GetImageHeight() : 0.0f;
        const Vector2 at = AlignedPosition(w, h, flags, p, screenFlags, halfWidth_, halfHeight_);
        AddTransformedQuad(s, RectF{at.x, at.y, at.x + (s.right - s.left), at.y + (s.bottom - s.top)}, m,
                           colour);
    }
    End(1);
}

// ---- text ---------------------------------------------------------------------------------------

void SpriteRenderer::DrawGlyphs(WStringView text, int32_t first, int32_t count, SpriteFont& font, Vector2 p,
                                int32_t screenFlags, const ColorF& k, Shader* shader, bool shadow,
                                bool aligned, float extraSpace) {
    if (!enabled_ || count == 0) return;
    const TextRange range = ClampTextRange(text.size(), first, count);
    // Text starts white and a colour code replaces this colour for the glyphs after it. It is
    // multiplied by k, so red text with k of 0.5 grey is drawn as (0.5, 0, 0), and its alpha comes
    // from k alone.
    ColorF current{1, 1, 1, 1};
    float x = p.x - font.GetOffsetX();
    const float y = p.y - font.GetOffsetY();
    const ColorF shade{0, 0, 0, k.a * 0.5f};
    // Glyphs that follow one another on one texture are drawn together.
    Texture* runTexture = nullptr;
    glyphRun_.clear();
    // The loop has no step of its own: NextTextItem moves i past the item it returns, which may be
    // a colour code longer than one character.
    for (int32_t i = range.first; i < range.end;) {
        const TextItem item = NextTextItem(text, range, &i);
        if (item.kind == TextItem::kEnd) break;
        if (item.kind == TextItem::kColour) {
            float rgb[3];
            ColourCodeRgb(item.colour, rgb);
            current = ColorF{rgb[0], rgb[1], rgb[2], 1.0f};
            continue;
        }
        if (item.kind != TextItem::kCharacter) continue;
        TextureRectF glyph;
        float advance = 0.0f;
        Texture* texture = nullptr;
        font.GetGlyph(item.character, &glyph, &advance, &texture);
        const RectF s = TruncatedRect(glyph);
        const ColorF tint{current.r * k.r, current.g * k.g, current.b * k.b, current.a * k.a};
        // A glyph without a texture or with an empty rectangle adds no quad, but the pen still
        // advances below.
        if (texture && s.right > s.left && s.bottom > s.top) {
            // The pending glyphs belong to the previous texture and must be drawn before the new
            // one replaces it. The first time round the run is empty and nothing is drawn.
            if (texture != runTexture) DrawGlyphRun(runTexture, shader, screenFlags, shadow, aligned, shade);
            runTexture = texture;
            glyphRun_.push_back(PendingGlyph{s, x, y, tint});
            if (!GlyphRuns()) DrawGlyphRun(runTexture, shader, screenFlags, shadow, aligned, shade);
        }
        // The pen keeps its fraction; unaligned glyphs are truncated only when drawn. Advances of
        // 7.6 from 0 put glyphs at 0, 7 and 15, so rounding errors do not add up.
        x += advance;
        if (!aligned && item.character == u' ') x += extraSpace;
    }
    // The last run has no following glyph to trigger its draw.
    DrawGlyphRun(runTexture, shader, screenFlags, shadow, aligned, shade);
}

// Draws the pending glyphs in as many batches as they need and empties the list, which the caller
// counts on before adding glyphs of another texture. With a null texture it only empties the list.
void SpriteRenderer::DrawGlyphRun(Texture* texture, Shader* shader, int32_t screenFlags, bool shadow, bool aligned,
                                  const ColorF& shade) {
    // The quads of one draw go down in their order, each blended over the ones before: the
    // picture is that of a draw per glyph.
    const int32_t perGlyph = aligned && shadow ? 2 : 1;
    // A shadowed glyph takes two quads, so half as many fit in a batch. Dividing first keeps a
    // glyph and its shadow in the same batch, and a run of 2 * most + 1 glyphs takes three
    // batches.
    const int32_t most = kMaxBatchQuads / perGlyph;
    const int32_t glyphs = static_cast<int32_t>(glyphRun_.size());
    for (int32_t first = 0; first < glyphs && texture; first += most) {
        const int32_t n = std::min(most, glyphs - first);
        const int32_t quads = n * perGlyph;
        Begin(quads, texture, shader);
        for (int32_t i = first; i < first + n; ++i) {
            const PendingGlyph& g = glyphRun_[static_cast<size_t>(i)];
            if (aligned) {
                // The shadow goes first so that its own glyph covers it. The unaligned branch
                // draws no shadow.
                if (shadow)
                    AddAlignedQuad(g.source, kAlignTopLeft, Vector2(g.x + kShadowOffset, g.y + kShadowOffset),
                                   screenFlags, shade);
                AddAlignedQuad(g.source, kAlignTopLeft, Vector2(g.x, g.y), screenFlags, g.tint);
            } else {
                const float gx = std::trunc(g.x), gy = std::trunc(g.y);
                AddQuad(g.source, RectF{gx, gy, gx + (g.source.right - g.source.left), gy + (g.source.bottom - g.source.top)},
                        g.tint);
            }
        }
        End(quads);
    }
    glyphRun_.clear();
}

void SpriteRenderer::DrawTextRange(WStringView text, int32_t first, int32_t count, SpriteFont& font,
                                   Vector2 p, int32_t screenFlags, const ColorF& colour, Shader* shader,
                                   bool shadow) {
    // The aligned path: screen flags and shadow apply, positions keep their fractions and spaces
    // are not widened.
    DrawGlyphs(text, first, count, font, p, screenFlags, colour, shader, shadow, true, 0.0f);
}

void SpriteRenderer::DrawText(WStringView text, SpriteFont& font, Vector2 p, int32_t screenFlags,
                              const ColorF& colour, Shader* shader, bool shadow) {
    // The length is capped before the cast, so a size beyond the int32_t range cannot turn into a
    // negative count.
    DrawTextRange(text, 0, static_cast<int32_t>(std::min<size_t>(text.size(), 0x7FFFFFFF)), font, p,
                  screenFlags, colour, shader, shadow);
}

void SpriteRenderer::DrawColouredTextRange(WStringView text, int32_t first, int32_t count, SpriteFont& font,
                                           Vector2 p, const ColorF& colour, Shader* shader,
                                           float extraSpace) {
    // The unaligned path: glyphs land on whole positions, without screen flags or shadow, and
    // extraSpace is added after each space.
    DrawGlyphs(text, first, count, font, p, 0, colour, shader, false, false, extraSpace);
}

void SpriteRenderer::DrawColouredText(WStringView text, SpriteFont& font, Vector2 p, const ColorF& colour,
                                      Shader* shader) {
    DrawColouredTextRange(text, 0, static_cast<int32_t>(std::min<size_t>(text.size(), 0x7FFFFFFF)), font, p,
                          colour, shader, 0.0f);
}

// Shares the unused width equally among the spaces: a width of 200, advances summing to 170 and
// three spaces give 10 each. Returns 0 when there is no space or the text already fills the width.
// Colour codes add no width, as in DrawGlyphs.
float SpriteRenderer::JustifiedSpaceWidth(WStringView text, int32_t first, int32_t count, SpriteFont& font,
                                          float width) {
    const TextRange range = ClampTextRange(text.size(), first, count);
    float sum = 0.0f;
    int32_t spaces = 0;
    for (int32_t i = range.first; i < range.end;) {
        const TextItem item = NextTextItem(text, range, &i);
        if (item.kind == TextItem::kEnd) break;
        if (item.kind != TextItem::kCharacter) continue;
        sum += font.GetAdvance(item.character);
        if (item.character == u' ') ++spaces;
    }
    return spaces > 0 && width > sum ? (width - sum) / static_cast<float>(spaces) : 0.0f;
}

void SpriteRenderer::DrawJustifiedTextRange(WStringView text, int32_t first, int32_t count, SpriteFont& font,
                                            Vector2 p, const ColorF& colour, Shader* shader, float width) {
    // Measured over the same range that is drawn, so the widened spaces bring the text out to the
    // requested width.
    const float extra = JustifiedSpaceWidth(text, first, count, font, width);
    DrawColouredTextRange(text, first, count, font, p, colour, shader, extra);
}

void SpriteRenderer::DrawJustifiedText(WStringView text, SpriteFont& font, Vector2 p, const ColorF& colour,
                                       Shader* shader, float width) {
    DrawJustifiedTextRange(text, 0, static_cast<int32_t>(std::min<size_t>(text.size(), 0x7FFFFFFF)), font, p,
                           colour, shader, width);
}

// ---- transform, virtual resolution, visibility ---------------------------------------------------

void SpriteRenderer::SetVirtualResolution(float width, float height) {
    // The half sizes do not change here; they follow at the next Begin or SetViewport.
    virtualWidth_ = width;
    virtualHeight_ = height;
    virtual_ = true;
}

// Tests a box with centre c and half extents e against the drawing area in clip space, after both
// offsets but without world_. Touching an edge counts as visible: with e.x = 5, a box at x = -5
// passes and one at x = -10 does not.
bool SpriteRenderer::IsVisible(Vector2 c, Vector2 e) const {
    const float hw = halfWidth_ > 0.0f ? halfWidth_ : 1.0f, hh = halfHeight_ > 0.0f ? halfHeight_ : 1.0f;
    const float x = c.x + originOffset_.x + drawingOffset_.x;
    const float y = c.y + originOffset_.y + drawingOffset_.y;
    return !((x - e.x) / hw - 1.0f > 1.0f || (x + e.x) / hw - 1.0f < -1.0f || 1.0f - (y - e.y) / hh < -1.0f ||
             1.0f - (y + e.y) / hh > 1.0f);
}

// ---- viewports ----------------------------------------------------------------------------------

void SpriteRenderer::SetViewport(ShaderParams* source, const RectF& r, float minDepth, float maxDepth) {
    if (!virtual_) {
        device_.SetViewport(source, r, minDepth, maxDepth);
        // Must follow the device call, because it reads the new viewport's size back from the
        // device.
        MeasureDrawingArea();
        return;
    }
    const float bw = static_cast<float>(device_.GetBackBufferWidth());
    const float bh = static_cast<float>(device_.GetBackBufferHeight());
    // Scales from virtual units to back buffer pixels: 1280 virtual on 1920 real gives 1.5, so a
    // right edge of 640 becomes 960. A zero virtual size gives a zero scale and ends in the empty
    // case below.
    const float sx = virtualWidth_ != 0.0f ? bw / virtualWidth_ : 0.0f;
    const float sy = virtualHeight_ != 0.0f ? bh / virtualHeight_ : 0.0f;
    const IntRect pixels = RectF{r.left * sx, r.top * sy, r.right * sx, r.bottom * sy}.ToIntRect();
    // With no whole pixel to draw into, the device keeps its viewport and drawing is switched off,
    // so Begin returns at once until a later viewport has an area.
    if (pixels.Width() <= 0 || pixels.Height() <= 0) {
        enabled_ = false;
        return;
    }
    enabled_ = true;
    device_.SetViewport(source, IntRectToFloat(pixels), minDepth, maxDepth);
    MeasureDrawingArea();
}

void SpriteRenderer::ApplyViewport() {
    // With an empty stack the device keeps the viewport it has.
    if (viewports_.empty()) return;
    const ViewportRecord& t = viewports_.back();
    originOffset_ = t.originOffset;
    // The rectangle is moved by the drawing offset that was in force when it was pushed, so a
    // viewport follows the content it was placed in.
    SetViewport(t.source, Moved(t.rect, t.savedDrawingOffset), t.minDepth, t.maxDepth);
}

void SpriteRenderer::PushViewport(ShaderParams* source, const RectF& r, float minDepth, float maxDepth) {
    ViewportRecord record;
    record.source = source;
    record.rect = r;
    record.minDepth = minDepth;
    record.maxDepth = maxDepth;
    // The current offset is kept for PopViewport and then reset, so drawing inside the new
    // viewport starts without the outer offset.
    record.savedDrawingOffset = drawingOffset_;
    drawingOffset_ = Vector2();
    if (!viewports_.empty()) {
        const ViewportRecord& t = viewports_.back();
        const RectF parent = Moved(t.rect, t.savedDrawingOffset);
        // A nested rectangle is relative to its parent, including the part of the parent's origin
        // that was cut off. originOffset_ still holds the parent's value here; ApplyViewport
        // replaces it at the end.
        RectF n = Moved(r, Vector2(parent.left + originOffset_.x, parent.top + originOffset_.y));
        // Clipping on the left or top would shift the contents, so the amount cut is kept as a
        // negative offset. With a parent from 100 to 300 and r from -20 to 80, n runs from 80 to
        // 180, the offset is -20 and the clipped rectangle runs from 100 to 180.
        record.originOffset.x = parent.left > n.left ? n.left - parent.left : 0.0f;
        record.originOffset.y = parent.top > n.top ? n.top - parent.top : 0.0f;
        // The upper bound goes through max because std::clamp needs its low bound not above the
        // high one, which an inverted parent would break.
        n.left = std::clamp(n.left, parent.left, std::max(parent.left, parent.right));
        n.right = std::clamp(n.right, parent.left, std::max(parent.left, parent.right));
        n.top = std::clamp(n.top, parent.top, std::max(parent.top, parent.bottom));
        n.bottom = std::clamp(n.bottom, parent.top, std::max(parent.top, parent.bottom));
        record.rect = n;
    }
    viewports_.push_back(record);
    ApplyViewport();
}

void SpriteRenderer::PopViewport() {
    if (viewports_.empty()) {
        LogWarning("SpriteRenderer: a viewport was popped from an empty stack");
        return;
    }
    // Restored before pop_back destroys the record that holds it; ApplyViewport then sets the
    // parent's viewport and origin offset again.
    drawingOffset_ = viewports_.back().savedDrawingOffset;
    viewports_.pop_back();
    ApplyViewport();
}

// Overwrites the top record in place, or makes one when the stack is empty. The rectangle is used
// as given, with no shift or clipping against a parent, and the current offsets stay as they are.
void SpriteRenderer::ReplaceViewport(ShaderParams* source, const RectF& r, float minDepth, float maxDepth) {
    if (viewports_.empty()) {
        ViewportRecord zeros;
        zeros.maxDepth = 0.0f;
        viewports_.push_back(zeros);
    }
    ViewportRecord& t = viewports_.back();
    t.source = source;
    t.rect = r;
    t.minDepth = minDepth;
    t.maxDepth = maxDepth;
    SetViewport(source, r, minDepth, maxDepth);
}

// The top rectangle after clipping against its parent, in the caller's units and without the saved
// drawing offset that ApplyViewport adds. An empty stack gives a default rectangle.
RectF SpriteRenderer::TopViewport() const {
    return viewports_.empty() ? RectF{} : viewports_.back().rect;
}

}  // namespace zr
