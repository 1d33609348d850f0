/*
 * Turns a list of effects into camera-facing quads in one vertex buffer and draws them in batches
 * of equal texture and blend. BuildQuads marks and counts the visible effects, writes four
 * vertices a quad and records the batches; DrawBatches then walks those batches. The index buffer
 * is filled once, in the constructor, because the corner pattern is the same for each quad. Every
 * build replaces the batches of the one before, so a group has to draw before another group
 * builds.
 */
#include "world/effects/particle_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/camera/camera.h"
#include "core/math/quaternion.h"
#include "core/objects/step_messages.h"
#include "devices/video/texture.h"
#include "world/effects/particle_group.h"

namespace zr {

namespace {


// A corner of a quad in the sprite plane and its texture coordinates.
struct Corner {
    float x, y, u, v;
};

// Half a step of an 8-bit channel: a sprite whose alpha is below it adds (or blends in) less than
// the rounding to a channel's step takes away.
constexpr float kUnseenAlpha = 0.5f / 255.0f;

// Whether an effect can change the picture (the shader's colour is clamped to 0..1: an alpha below
// zero is zero).
bool Seen(const ParticleEffect& e, bool cutUnseen) {
    // The test is written as a negated "less than", so an alpha that is not a number counts as
    // seen.
    return !cutUnseen || !(e.color[3] < kUnseenAlpha);
}

}  // namespace

zrParticleRenderer::zrParticleRenderer(VideoDevice* device, int32_t maxQuads)
    : device_(device), maxQuads_(std::max(1, maxQuads)) {
    textureParam_ = AddParam(u"Tex0", kParamObject, false, true);
    worldParam_ = AddParam(u"World", kParamMatrix, false, true);
    if (!device_) return;
    // Colour is four floats or one packed value, which makes a vertex 12 + 16 + 8 = 36 bytes or 12
    // + 4 + 8 = 24. BuildQuads writes at these same offsets, so the two must change together.
    floatColour_ = (device_->GetFlags() & VideoDevice::kHardwareVertexProcessing) != 0;
    std::vector<VertexElement> elements;
    elements.push_back(MakeVertexElement(0, kDeclFloat3, kUsagePosition));
    if (floatColour_) {
        elements.push_back(MakeVertexElement(12, kDeclFloat4, kUsageColor));
        elements.push_back(MakeVertexElement(28, kDeclFloat2, kUsageTexCoord));
    } else {
        elements.push_back(MakeVertexElement(12, kDeclColor, kUsageColor));
        elements.push_back(MakeVertexElement(16, kDeclFloat2, kUsageTexCoord));
    }
    stride_ = VertexStride(elements);
    format_.reset(device_->CreateVertexFormat(elements));
    vertices_ = device_->NewStreamVertexBuffer(stride_, 4 * maxQuads_, true);
    if (vertices_.buffer) vertices_.buffer->SetName(u"ParticleRenderer");
    indices_.reset(device_->CreateIndexBuffer(6 * maxQuads_, 4 * maxQuads_, false, true));
    if (indices_) {
        indices_->SetName(u"ParticleRenderer");
        if (void* p = indices_->Lock(ElementRange{0, 6 * maxQuads_}, 0)) {
            for (int32_t k = 0; k < maxQuads_; ++k) {
                const uint32_t b = 4u * static_cast<uint32_t>(k);
                // Quad 1 gets the indices 4, 5, 6 and 5, 7, 6: two triangles that share the edge
                // from corner 1 to corner 2 and wind the same way. This relies on the corner order
                // in BuildQuads.
                const uint32_t quad[6] = {b, b + 1, b + 2, b + 1, b + 3, b + 2};
                for (int i = 0; i < 6; ++i) {
                    if (indices_->Is16Bit())
                        static_cast<uint16_t*>(p)[6 * k + i] = static_cast<uint16_t>(quad[i]);
                    else
                        static_cast<uint32_t*>(p)[6 * k + i] = quad[i];
                }
            }
            indices_->Unlock();
        }
    }
    // The position in shaders_ is the blend value that GetShader looks up: 0 modulating, 1
    // additive.
    shaders_[0] = device_->CreateShader(u"zrParticle_Mod.ZRS");
    shaders_[1] = device_->CreateShader(u"zrParticle_Add.ZRS");
    for (Shader* s : shaders_)
        if (s) s->SetParent(this);
}

zrParticleRenderer::~zrParticleRenderer() {
    if (vertices_.buffer && vertices_.buffer->IsLocked()) vertices_.buffer->Unlock();
    // A device deletes the shaders it made when it goes first.
    if (device_ && VideoDevice::IsAlive(device_))
        for (Shader*& s : shaders_) {
            delete s;
            s = nullptr;
        }
}

// Any other blend gives null, and DrawBatches then skips that batch.
Shader* zrParticleRenderer::GetShader(int32_t blend) const {
    return blend == 0 || blend == 1 ? shaders_[blend] : nullptr;
}

// Takes the camera's rotation with a half turn about Y and inverts it: negating x, y and z of a
// unit quaternion gives the opposite rotation. BuildQuads applies the result to each corner.
Matrix4 zrParticleRenderer::BillboardRotation(const zrCamera& camera) {
    Quaternion q = camera.GetRotation();
    q.PostMultiplyAxisAngle(Vector3::UnitY, kPi);
    q.x = -q.x;
    q.y = -q.y;
    q.z = -q.z;
    Matrix4 m;
    m.SetRotation(q);
    return m;
}

// Hands out a reference to one static value, so a change made through it affects every renderer.
bool& zrParticleRenderer::CutUnseen() {
    static bool cut = true;
    return cut;
}

void zrParticleRenderer::BuildQuads(const zrCamera* camera, const std::vector<ParticleEffect*>& list) {
    batches_.clear();
    lastQuads_ = 0;
    // Read once, so that the counting loop and the writing loop agree on which effects are left
    // out.
    const bool cutUnseen = CutUnseen();
    int64_t total = 0;
    for (ParticleEffect* e : list) {
        if (e->flags & kEffectVisible) {
            // The writing loop tests this bit and not the visible one, because a show-once effect
            // loses its visible bit a few lines down, before its quads are written.
            e->flags |= kEffectDrawn;
            if (Seen(*e, cutUnseen)) total += static_cast<int64_t>(e->quads.size());
            if (e->flags & kEffectShowOnce) e->flags = static_cast<uint16_t>(e->flags & ~kEffectVisible);
        } else {
            e->flags = static_cast<uint16_t>(e->flags & ~kEffectDrawn);
        }
    }
    // The batches were cleared above, so a DrawBatches after this return draws nothing.
    if (total == 0 || list.empty()) return;
    // More than the buffer holds: the first quads in list order are drawn.
    const int32_t quads = static_cast<int32_t>(std::min<int64_t>(total, maxQuads_));
    const Matrix4 rotation = camera ? BillboardRotation(*camera) : Matrix4();

    uint8_t* out = nullptr;
    if (vertices_.buffer) out = static_cast<uint8_t*>(vertices_.Lock(4 * quads));
    const int32_t base = vertices_.nextFree;

    // The key may come from an effect that is not drawn. That does no harm, as a batch is recorded
    // only when count is above 0.
    Texture* keyTexture = list.front()->texture;
    int32_t keyBlend = list.front()->blend;
    int32_t count = 0, start = 0;
    bool full = false;
    for (ParticleEffect* e : list) {
        if (full) break;
        if (!(e->flags & kEffectDrawn) || !Seen(*e, cutUnseen)) continue;
        // List order is kept, so effects with textures A, A, B, A make three batches. Effects that
        // share a texture draw in fewer calls when they are neighbours in the list.
        if (e->texture != keyTexture || e->blend != keyBlend) {
            if (count > 0) {
                batches_.push_back({keyTexture, keyBlend, count});
                start += count;
                count = 0;
            }
            keyTexture = e->texture;
            keyBlend = e->blend;
        }
        const bool turned = e->angle != 0.0f;
        // The negated angle turns a sprite clockwise, with x to the right and y up: at a quarter
        // turn the corner (1, 0) goes to (0, -1).
        const float c = std::cos(-e->angle), s = std::sin(-e->angle);
        ColorF colour{e->color[0], e->color[1], e->color[2], e->color[3]};
        const uint32_t packed = PackColor(colour);
        for (const SpriteQuad& q : e->quads) {
            // start counts the quads of finished batches and count those of the open one. With
            // room for 4 quads and three effects of 2 each, the third effect is dropped.
            if (start + count >= quads) {
                full = true;
                break;
            }
            const float x0 = 2.0f * q.x, y0 = 2.0f * q.y;
            const float x1 = 2.0f * (q.x + q.width), y1 = 2.0f * (q.y + q.height);
            // The lower edge, y0, takes vB and the upper edge takes vA, since y grows upward while
            // v grows down the texture.
            const Corner corners[4] = {{x0, y0, q.uA, q.vB}, {x0, y1, q.uA, q.vA}, {x1, y0, q.uB, q.vB},
                                       {x1, y1, q.uB, q.vA}};
            if (out) {
                uint8_t* v = out + static_cast<size_t>(start + count) * 4 * static_cast<size_t>(stride_);
                for (const Corner& k : corners) {
                    float cx = k.x, cy = k.y;
                    if (turned) {
                        const float tx = cx * c - cy * s;
                        cy = cx * s + cy * c;
                        cx = tx;
                    }
                    // The corner is turned to face the camera about the effect's own centre and
                    // only then moved to its position, so the vertices are already in world space.
                    const Vector3 p = e->position + Vector3::TransformNormal(Vector3(cx, cy, 0.0f), rotation);
                    std::memcpy(v, &p, 12);
                    if (floatColour_) {
                        std::memcpy(v + 12, e->color, 16);
                        const float uv[2] = {k.u, k.v};
                        std::memcpy(v + 28, uv, 8);
                    } else {
                        std::memcpy(v + 12, &packed, 4);
                        const float uv[2] = {k.u, k.v};
                        std::memcpy(v + 16, uv, 8);
                    }
                    v += stride_;
                }
            }
            ++count;
        }
    }
    if (out) {
        vertices_.buffer->Unlock();
        // The index and vertex ranges in DrawBatches count from 0, so the start vertex has to be
        // where this build begins in the buffer.
        vertices_.buffer->SetStartVertex(base);
        vertices_.nextFree = base + 4 * quads;
    }
    // The loop records a batch only when the key changes, so the last one is still open here, also
    // when the loop stopped at the limit.
    if (count > 0) batches_.push_back({keyTexture, keyBlend, count});
    lastQuads_ = start + count;
}

void zrParticleRenderer::BuildGroup(const zrCamera* camera, const zrParticleGroup& group) {
    BuildQuads(camera, group.Active());
}

void zrParticleRenderer::DrawBatches(const zrRender& payload) {
    if (batches_.empty() || !device_ || !vertices_.buffer || !indices_) return;
    device_->SetVertexStreams(0, vertices_.buffer.get());
    device_->SetIndexBuffer(indices_.get());
    device_->SetVertexFormat(format_.get());
    const Matrix4 identity;
    // Counts the quads before the current batch. After a batch of 3, a batch of 2 draws 12 indices
    // from 18 and 8 vertices from 12.
    int32_t first = 0;
    for (const ParticleBatch& b : batches_) {
        Shader* shader = GetShader(b.blend);
        if (shader && (static_cast<uint32_t>(shader->GetPassMask(shader->GetStyleHash())) & payload.passMask) != 0) {
            SetTexture(textureParam_, b.texture ? b.texture->GetCurrent() : nullptr);
            SetMatrix(worldParam_, &identity);
            device_->SetShader(shader, payload.pass, 0);
            device_->DrawIndexed(ElementRange{6 * first, 6 * b.count}, ElementRange{4 * first, 4 * b.count},
                                 kTriangleList);
        }
        // A skipped batch still takes up its vertices, so first has to advance outside the test.
        first += b.count;
    }
}

}  // namespace zr
