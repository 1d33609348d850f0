// Skid marks: the tyre marks of one wheel, a textured ribbon laid on the ground while the wheel
// skids, split into runs that stay fully visible for 20 seconds after they last grew and then fade
// out over another 20. Each instance writes its own small buffers (1024 vertices, 1536 indices: 256
// quads) as a ring; a write that reaches the end of either starts again at the beginning, and every
// run the new writes overlap goes. Instances come from the world's pool (WorldEffects) and go back
// to it when their car lets go; their marks stay and fade.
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

struct SkidRun {
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t firstIndex = 0;
    int32_t indexCount = 0;
    float life = 40.0f;  // seconds; 40 when the run starts or grows
};

class zrSkidMarks : public Entity, public ShaderParams, public DeviceListener, public EffectsMember {
    ZR_ENTITY_ROOT_CLASS(zrSkidMarks)
public:
    static constexpr int32_t kVertices = 1024;
    static constexpr int32_t kIndices = 1536;
    // Half the ribbon's width.
    static constexpr float kHalfWidth = 2.75f;

    // Buffers, texture ("Skid.ZRT") and shader ("zrSkidMarks.ZRS") on the device; owner: the world's
    // shared parameters.
    zrSkidMarks(VideoDevice* device, ShaderParams* owner);
    ~zrSkidMarks() override;

    // The next point starts a new ribbon.
    void EndRun();
    // A point of the ribbon: the contact point, the surface normal, the direction of travel and
    // the height the ribbon floats above the surface along the normal.
    void AddPoint(const Vector3& contact, const Vector3& normal, const Vector3& direction, float lift);

    void Update(float step);
    void Render(const zrRender& payload);
    // zrGameReset: leaves the scene and forgets its marks.
    void OnGameReset();
    // The alpha a run of that life is drawn with.
    static float AlphaOf(float life) { return life >= 20.0f ? 1.0f : life * 0.05f; }

    // What a car's wheel holds: its point already floats one unit up, so the lift is 0.
    CarSkidStrip* AsCarStrip() { return &strip_; }
    static zrSkidMarks* FromCarStrip(CarSkidStrip* strip);

    void OnDeviceLost(VideoDevice&) override { Clear(); }
    void OnDeviceReset(VideoDevice&) override { Clear(); }

    const std::vector<SkidRun>& Runs() const { return runs_; }
    int32_t NextVertex() const { return nextVertex_; }
    int32_t NextIndex() const { return nextIndex_; }
    float Distance() const { return distance_; }
    // The newest point laid (the ribbon's centre).
    const Vector3& LastPoint() const { return lastPoint_; }
    bool IsActive() const { return active_ != 0; }
    VertexBuffer* GetVertexBuffer() const { return vertices_.get(); }
    IndexBuffer* GetIndexBuffer() const { return indices_.get(); }
    // The alphas of the last Render's runs.
    const std::vector<float>& LastAlphas() const { return lastAlphas_; }

private:
    void OnUpdateMessage(void* payload, int32_t size);
    void OnRenderMessage(void* payload);
    void Clear();
    bool CanDraw();

    class Strip : public CarSkidStrip {
    public:
        explicit Strip(zrSkidMarks* marks) : marks_(marks) {}
        void AddPoint(const Vector3& position, const Vector3& direction, const Vector3& normal, float) override {
            marks_->AddPoint(position, normal, direction, 0.0f);
        }
        void Break() override { marks_->EndRun(); }
        zrSkidMarks* marks_;
    };

    Strip strip_{this};
    VideoDevice* device_;
    std::unique_ptr<VertexFormat> format_;
    std::unique_ptr<VertexBuffer> vertices_;
    std::unique_ptr<IndexBuffer> indices_;
    std::unique_ptr<Texture> texture_;
    Shader* shader_ = nullptr;
    int32_t alphaParam_ = -1;
    int32_t nextVertex_ = 0;
    int32_t nextIndex_ = 0;
    uint8_t active_ = 0;
    Vector3 lastPoint_;
    float distance_ = 0.0f;
    std::vector<SkidRun> runs_;
    std::vector<float> lastAlphas_;
};

}  // namespace zr
