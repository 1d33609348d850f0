// Speed trails: a glowing tube behind a fast car. Each step adds a ring of 15 vertices around the
// car's path; rings are joined by quads and expanded and faded by the vertex shader
// ("zrSpeedTrail.ZRS") from per-vertex data and a per-run clock that runs at 7 times real time. A
// joined ring leaves its run 3.1 clock units (about 0.44 s) after it was added; a run ends when all
// its rings have left. Instances come from the world's pool (WorldEffects), as skid marks do.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "devices/video/video_device.h"
#include "world/car_effects_sink.h"
#include "world/effects/effects_member.h"

namespace zr {

class Texture;
struct zrRender;

struct TrailRun {
    float clock = 0.0f;
    std::vector<float> expiry;  // one per joined ring, oldest first
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t firstIndex = 0;
    int32_t indexCount = 0;
};

class zrSpeedTrail : public Entity, public ShaderParams, public EffectsMember, public CarSpeedTrail {
    ZR_ENTITY_ROOT_CLASS(zrSpeedTrail)
public:
    static constexpr int32_t kVertices = 2415;
    static constexpr int32_t kIndices = 7200;
    static constexpr int32_t kRingVertices = 15;

    // Buffers, texture ("Trail.ZRT") and shader on the device; owner: the world's shared parameters.
    zrSpeedTrail(VideoDevice* device, ShaderParams* owner);
    ~zrSpeedTrail() override;

    // The next point starts a new run.
    void EndTrail();
    // A ring around the point, turned about the axis (the car's direction); cars pass size 2.
    void AddPoint(const Vector3& position, const Vector3& axis, float size, float intensity) override;
    void End() override { EndTrail(); }

    void Update(float step);
    void Render(const zrRender& payload);
    // zrGameReset: back to the pool, out of the scene, no runs.
    void OnGameReset();

    // The radial direction of ring vertex i about an axis.
    static Vector3 Radial(const Vector3& axis, int32_t i);

    const std::vector<TrailRun>& Runs() const { return runs_; }
    int32_t VertexCount() const { return vertexCount_; }
    int32_t IndexCount() const { return indexCount_; }
    bool IsActive() const { return active_ != 0; }
    VertexBuffer* GetVertexBuffer() const { return vertices_.get(); }
    IndexBuffer* GetIndexBuffer() const { return indices_.get(); }

private:
    void OnUpdateMessage(void* payload, int32_t size);
    void OnRenderMessage(void* payload);
    void Add(const Vector3& p, const Vector3& axis, float size, float intensity, bool again);

    VideoDevice* device_;
    std::unique_ptr<VertexFormat> format_;
    std::unique_ptr<VertexBuffer> vertices_;
    std::unique_ptr<IndexBuffer> indices_;
    std::unique_ptr<Texture> texture_;
    Shader* shader_ = nullptr;
    int32_t timerParam_ = -1;
    int32_t vertexCount_ = 0;
    int32_t indexCount_ = 0;
    uint8_t active_ = 0;
    std::vector<TrailRun> runs_;
};

}  // namespace zr
