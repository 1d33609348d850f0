// Particles animated on the graphics card: camera-facing smoke quads (zrFastParticleRenderer) and
// ten-segment spark streaks (zrFastSparks).
//
// Both keep a ring of records and the matching slots of a vertex buffer: a record is written once,
// at emission, with its start position, velocity, acceleration, birth time and lifetime, and the
// vertex shader ("zrFastParticle.ZRS", "zrFastSpark.ZRS") places every vertex from them and the
// clock it gets as "Timer". Per frame the processor only advances the clock, drops expired records
// from the old end of the ring and draws the live range that may be visible in at most two draws.
//
// Emissions come in runs: BeginEmit(n), n Emit calls, EndEmit. A run's vertices are gathered in
// memory and copied into the buffer at EndEmit (the buffer takes one lock at a time); an emission
// outside a run, or beyond the count a run announced, writes its own record at once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "devices/video/video_device.h"
#include "world/effects/effects_member.h"

namespace zr {

struct Frustum;
class Shader;
class Texture;
struct zrRender;

// A smoke particle as emitted, and its vertex layout (116 bytes).
struct FastParticle {
    Vector3 position;
    float startColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float endColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float textureExtent[2] = {1.0f, 1.0f};
    float acceleration[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float velocity[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float birthTime = 0.0f;
    float p1 = 0.0f;
    float p2 = 1.0f;
    float lifetime = 1.0f;
    float halfWidth = 0.0f;
    float halfHeight = 0.0f;
    float p3 = 0.0f;
    float p4 = 0.0f;

    // position + velocity a + acceleration a² / 2 for a = t - birth time.
    Vector3 PositionAt(float t) const;
};
static_assert(sizeof(FastParticle) == 116, "a fast particle is 29 floats");

// A spark as emitted.
struct FastSpark {
    Vector3 position;
    Vector3 velocity;
    Vector3 acceleration;
    float birthTime = 0.0f;
    float trailTime = 0.08f;
    float lifetime = 0.25f;
    float width = 0.0f;

    Vector3 PositionAt(float age) const { return position + velocity * age + acceleration * (0.5f * age * age); }
};

// The gravity sparks fall with (units per second squared).
constexpr float kSparkGravity = -392.39999f;

// The ring both kinds share. Records live at fixed slots; record k owns the vertices from
// k x vertices-per-record on.
class GpuParticleRing : public ShaderParams, public EffectsMember {
public:
    ~GpuParticleRing() override;

    // Announces n records (clamped to capacity - 1): the first piece runs from the tail towards
    // the end of the ring, the rest from slot 0.
    void BeginEmit(int32_t n);
    // Writes the pieces of the run into the vertex buffer.
    void EndEmit();

    void Update(float step);
    void Render(const zrRender& payload);
    // Loads the texture ("Tex0").
    void SetTexture(WStringView fileName);

    int32_t Capacity() const { return capacity_; }
    int32_t Head() const { return head_; }
    int32_t Tail() const { return tail_; }
    float Clock() const { return clock_; }
    // Live records (at most capacity - 1).
    int32_t LiveCount() const { return (tail_ - head_ + capacity_) % capacity_; }
    // The records drawn by the last Render, as (first, count) pairs.
    const std::vector<ElementRange>& LastDraws() const { return lastDraws_; }
    // The records the open run still expects in its two pieces.
    int32_t PendingFirst() const { return pieceCount_[0]; }
    int32_t PendingSecond() const { return pieceCount_[1]; }
    VertexBuffer* GetVertexBuffer() const { return vertices_.get(); }
    IndexBuffer* GetIndexBuffer() const { return indices_.get(); }
    Shader* GetShader() const { return shader_; }
    Texture* GetTexture() const { return texture_.get(); }

    // Test use: the ring's ends and clock.
    void SetRingState(int32_t head, int32_t tail, float clock);

protected:
    struct Layout {
        const char16_t* name;         // of both buffers
        const char16_t* shaderFile;
        int32_t verticesPerRecord;
        int32_t indicesPerRecord;
        std::vector<VertexElement> elements;
    };

    GpuParticleRing(VideoDevice* device, int32_t capacity, const Layout& layout);

    // Where the vertices of the record at the tail go (vertices-per-record x stride bytes), then
    // FinishRecord once they are written.
    uint8_t* BeginRecord();
    void FinishRecord();

    virtual float ExpiryOf(int32_t slot) const = 0;
    virtual bool MayBeVisible(int32_t slot, const Frustum& frustum) const = 0;
    // The indices of record k (indices-per-record of them).
    virtual void RecordIndices(int32_t k, uint32_t* out) const = 0;
    // Fills the index buffer (call from the derived constructor).
    void FillIndices();

    VideoDevice* device_;
    int32_t capacity_;
    int32_t verticesPerRecord_;
    int32_t indicesPerRecord_;
    int32_t stride_ = 0;
    int32_t head_ = 0;
    int32_t tail_ = 0;
    float clock_ = 0.0f;

private:
    void FlushPiece(int32_t piece);

    std::unique_ptr<VertexFormat> format_;
    std::unique_ptr<VertexBuffer> vertices_;
    std::unique_ptr<IndexBuffer> indices_;
    Shader* shader_ = nullptr;
    std::unique_ptr<Texture> texture_;
    int32_t textureParam_ = -1;
    int32_t timerParam_ = -1;
    // The open run: each piece's first slot, records announced and records written, in memory.
    int32_t pieceFirst_[2] = {0, 0};
    int32_t pieceCount_[2] = {0, 0};
    int32_t pieceWritten_[2] = {0, 0};
    bool runOpen_ = false;
    std::vector<uint8_t> pieceBytes_[2];
    // The record being written: 0 or 1 a piece, -1 its own lock, -2 nowhere (no buffer).
    int32_t writing_ = -2;
    std::vector<uint8_t> scratch_;
    bool overrunLogged_ = false;
    std::vector<ElementRange> lastDraws_;
};

class zrFastParticleRenderer : public GpuParticleRing, public Entity {
    ZR_ENTITY_ROOT_CLASS(zrFastParticleRenderer)
public:
    zrFastParticleRenderer(VideoDevice* device, int32_t capacity);

    // Writes one particle at the tail, born now.
    void Emit(const FastParticle& particle);
    const FastParticle& Record(int32_t slot) const { return ring_[static_cast<size_t>(slot)].particle; }

private:
    struct Slot {
        FastParticle particle;
        float radius = 0.0f;
    };
    void OnUpdate(void* payload, int32_t size);
    void OnRender(void* payload);
    float ExpiryOf(int32_t slot) const override;
    bool MayBeVisible(int32_t slot, const Frustum& frustum) const override;
    void RecordIndices(int32_t k, uint32_t* out) const override;

    std::vector<Slot> ring_;
};

class zrFastSparks : public GpuParticleRing, public Entity {
    ZR_ENTITY_ROOT_CLASS(zrFastSparks)
public:
    zrFastSparks(VideoDevice* device, int32_t capacity);

    // One spark: its width is size x 2.5; alpha its start colour's.
    void Emit(const Vector3& position, float size, float alpha, const Vector3& velocity);
    const FastSpark& Record(int32_t slot) const { return ring_[static_cast<size_t>(slot)]; }

private:
    void OnUpdate(void* payload, int32_t size);
    void OnRender(void* payload);
    float ExpiryOf(int32_t slot) const override;
    bool MayBeVisible(int32_t slot, const Frustum& frustum) const override;
    void RecordIndices(int32_t k, uint32_t* out) const override;

    std::vector<FastSpark> ring_;
};

}  // namespace zr
