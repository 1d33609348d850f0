// The particle renderer: turns the visible effects of a particle group into camera-facing quads in
// one streaming vertex buffer and draws them in batches that share a texture and a blend. One per
// rendering world; the groups, the fire and the explosions call it from their own render passes.
//
// Blend 0 draws with "zrParticle_Mod.ZRS", blend 1 with "zrParticle_Add.ZRS". Vertices carry their
// colour as four floats when the device processes vertices in hardware, else as one 32-bit colour
// whose channels are clamped to 0..1. One build writes at most kMaxQuads quads: the first ones in
// list order are drawn when more are visible.
//
// Both blends leave the picture as it is where a sprite's alpha is zero (the shaders' alpha test
// drops such fragments before they are blended), so the renderer leaves out what cannot show
// (CutUnseen): the quads of effects whose alpha is below half a step of an 8-bit channel. The
// pictures are the same either way.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/matrix.h"
#include "core/objects/entity.h"
#include "devices/video/video_device.h"
#include "world/effects/effects_member.h"

namespace zr {

class ParticleEffect;
class Shader;
class Texture;
class zrCamera;
class zrParticleGroup;
struct zrRender;

// One draw: the quads of consecutive effects that share a texture and a blend.
struct ParticleBatch {
    Texture* texture = nullptr;
    int32_t blend = 0;
    int32_t count = 0;
};

class zrParticleRenderer : public ShaderParams, public Entity, public EffectsMember {
    ZR_ENTITY_ROOT_CLASS(zrParticleRenderer)
public:
    static constexpr int32_t kMaxQuads = 16384;

    // Buffers, format and shaders on the device (null: the batches are still built, nothing is
    // written or drawn).
    explicit zrParticleRenderer(VideoDevice* device, int32_t maxQuads = kMaxQuads);
    ~zrParticleRenderer() override;

    // Takes the visible effects of the list into this frame (their drawn bit), writes their quads
    // facing the camera and builds the batches.
    void BuildQuads(const zrCamera* camera, const std::vector<ParticleEffect*>& list);
    void BuildGroup(const zrCamera* camera, const zrParticleGroup& group);
    // Draws the batches of the last build in the payload's pass, with each batch's shader when it
    // serves the pass.
    void DrawBatches(const zrRender& payload);

    const std::vector<ParticleBatch>& Batches() const { return batches_; }
    // Quads written by the last build.
    int32_t LastQuadCount() const { return lastQuads_; }
    // Whether builds leave out what cannot show (on by default; off for comparisons).
    static bool& CutUnseen();
    // The shader of a blend (null outside 0 and 1, or without a device).
    Shader* GetShader(int32_t blend) const;
    bool UsesFloatColour() const { return floatColour_; }
    int32_t GetStride() const { return stride_; }
    StreamVertexBuffer& GetVertices() { return vertices_; }

    // The rotation that turns the sprite plane to face a camera.
    static Matrix4 BillboardRotation(const zrCamera& camera);

private:
    VideoDevice* device_;
    int32_t maxQuads_;
    std::unique_ptr<VertexFormat> format_;
    StreamVertexBuffer vertices_;
    std::unique_ptr<IndexBuffer> indices_;
    int32_t textureParam_ = -1;
    int32_t worldParam_ = -1;
    std::vector<ParticleBatch> batches_;
    Shader* shaders_[2] = {nullptr, nullptr};
    bool floatColour_ = true;
    int32_t stride_ = 36;
    int32_t lastQuads_ = 0;
};

}  // namespace zr
