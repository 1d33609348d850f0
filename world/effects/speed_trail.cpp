/*
 * Lays rings of vertices along a path, joins neighbouring rings with quads and draws each run with
 * one indexed call. AddPoint writes a ring at a write position that all runs share and notes in
 * the newest run when the ring expires. Update moves the run clocks on and shrinks runs from their
 * old end without touching the buffers. Render passes each run's clock as Timer. Without a device
 * or shader nothing is laid or drawn.
 */
#include "world/effects/speed_trail.h"

#include <algorithm>

#include "core/base/log.h"
#include "core/math/matrix.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/video/texture.h"
#include "world/effects/world_effects.h"

namespace zr {

namespace {

// The vertices of a ring differ only in radial; the position is the ring's centre. The field
// offsets (0, 12, 24, 36, 40, 44) must match the vertex format made in the constructor.
struct TrailVertex {
    float position[3];
    float radial[3];
    float axis[3];
    float stamp;
    float size;
    float intensity;
};
static_assert(sizeof(TrailVertex) == 48, "a trail vertex is 48 bytes");

}  // namespace

zrSpeedTrail::zrSpeedTrail(VideoDevice* device, ShaderParams* owner) : device_(device) {
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdateMessage);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRenderMessage);
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
    ShaderParams::SetParent(owner);
    const int32_t texture = AddParam(u"Tex0", kParamObject, false, true);
    timerParam_ = AddParam(u"Timer", kParamScalar, false, true);
    if (!device_) return;
    // The axis goes in as the binormal: the device binds one normal per vertex.
    format_.reset(device_->CreateVertexFormat({MakeVertexElement(0, kDeclFloat3, kUsagePosition),
                                               MakeVertexElement(12, kDeclFloat3, kUsageNormal),
                                               MakeVertexElement(24, kDeclFloat3, kUsageBinormal),
                                               MakeVertexElement(36, kDeclFloat1, kUsageTexCoord, 0),
                                               MakeVertexElement(40, kDeclFloat1, kUsageTexCoord, 1),
                                               MakeVertexElement(44, kDeclFloat1, kUsageTexCoord, 2)}));
    vertices_.reset(device_->CreateVertexBuffer(static_cast<int32_t>(sizeof(TrailVertex)), kVertices, true, true));
    if (vertices_) vertices_->SetName(u"SpeedTrail");
    indices_.reset(device_->CreateIndexBuffer(kIndices, kVertices, true, true));
    if (indices_) indices_->SetName(u"SpeedTrail");
    texture_.reset(device_->LoadResource(u"Trail.ZRT"));
    SetTexture(texture, texture_.get());
    shader_ = device_->CreateShader(u"zrSpeedTrail.ZRS");
    if (shader_) shader_->SetParent(this);
}

zrSpeedTrail::~zrSpeedTrail() {
    if (device_ && VideoDevice::IsAlive(device_)) delete shader_;
    shader_ = nullptr;
}

// Turns the y axis about the given axis in steps of 24 degrees (a full turn times 1/15), so i = 5
// gives 120 degrees. The result is square to a level axis.
Vector3 zrSpeedTrail::Radial(const Vector3& axis, int32_t i) {
    return RotationRows::FromAxisAngle(axis, static_cast<float>(i) * 6.2831855f * 0.06666667f).Row(1);
}

// Only the joining stops: rings already laid stay in their run and expire through Update.
void zrSpeedTrail::EndTrail() { active_ = 0; }

void zrSpeedTrail::AddPoint(const Vector3& p, const Vector3& axis, float size, float intensity) {
    Add(p, axis, size, intensity, true);
}

void zrSpeedTrail::Add(const Vector3& p, const Vector3& axis, float size, float intensity, bool again) {
    if (!shader_ || shader_->GetPassMask(shader_->GetStyleHash()) == 0 || !vertices_ || !indices_) return;
    if (indexCount_ > 7185 || vertexCount_ > 2400) {
        LogMessage("Couldnt happen!");
        vertexCount_ = indexCount_ = 0;
        active_ = 0;
        return;
    }
    auto* v = static_cast<TrailVertex*>(vertices_->Lock(ElementRange{vertexCount_, kRingVertices}, kLockNoOverwrite));
    if (!v) return;
    if (!active_ || runs_.empty()) {
        TrailRun run;
        run.firstVertex = vertexCount_;
        run.firstIndex = indexCount_;
        runs_.push_back(run);
    }
    TrailRun& newest = runs_.back();
    for (int32_t i = 0; i < kRingVertices; ++i) {
        const Vector3 r = Radial(axis, i);
        v[i] = TrailVertex{{p.x, p.y, p.z}, {r.x, r.y, r.z}, {axis.x, axis.y, axis.z}, newest.clock + 0.1f, size,
                           intensity};
    }
    vertices_->Unlock();
    vertexCount_ += kRingVertices;
    // The first ring of a run has nothing to join. It adds no indices and no expiry, so a run
    // starts with one ring more than it has expiry entries.
    if (!active_) {
        active_ = 1;
        return;
    }
    if (void* ip = indices_->Lock(ElementRange{indexCount_, 6 * kRingVertices}, kLockNoOverwrite)) {
        // f is the end of the ring just written, so the previous ring starts at f - 30 and this
        // one at f - 15. With f = 30, n = 0 gives the triangles 1, 0, 15 and 15, 16, 1; at n = 14,
        // h wraps to 0 and closes the tube.
        const int32_t f = vertexCount_;
        int32_t at = 0;
        for (int32_t n = 0; n < kRingVertices; ++n) {
            const int32_t h = (n + 1) % kRingVertices;
            const int32_t prev = f - 30, next = f - 15;
            const int32_t q[6] = {prev + h, prev + n, next + n, next + n, next + h, prev + h};
            for (int32_t i : q) {
                if (indices_->Is16Bit())
                    static_cast<uint16_t*>(ip)[at++] = static_cast<uint16_t>(i);
                else
                    static_cast<uint32_t*>(ip)[at++] = static_cast<uint32_t>(i);
            }
        }
        indices_->Unlock();
        indexCount_ += 6 * kRingVertices;
    }
    // Counted from the run's start, which Update moves forward, so rings that have already left
    // stay out.
    newest.vertexCount = vertexCount_ - newest.firstVertex;
    newest.indexCount = indexCount_ - newest.firstIndex;
    newest.expiry.push_back(newest.clock + 3.1f);
    if (indexCount_ < 7185 && vertexCount_ < 2400) return;
    // The buffers are full: the point becomes the first ring of a new run at their beginning.
    vertexCount_ = indexCount_ = 0;
    active_ = 0;
    // The same point ends the old run and begins the new one, which leaves no gap. Each stamp is
    // relative to its own run's clock and the clocks advance alike, so both copies age together.
    // again is false so that one point restarts the buffers at most once.
    if (again) Add(p, axis, size, intensity, false);
}

void zrSpeedTrail::Update(float step) {
    for (size_t i = 0; i < runs_.size();) {
        TrailRun& run = runs_[i];
        run.clock += 7.0f * step;
        size_t gone = 0;
        // Expiry times rise along the list, so the first live one ends the loop. Each expired
        // entry drops the oldest ring and the quads that began at it: 3 rings (45 vertices, 180
        // indices) become 2 (30 and 90).
        while (gone < run.expiry.size() && run.expiry[gone] < run.clock) {
            ++gone;
            run.firstVertex += kRingVertices;
            run.vertexCount -= kRingVertices;
            run.firstIndex += 6 * kRingVertices;
            run.indexCount -= 6 * kRingVertices;
        }
        run.expiry.erase(run.expiry.begin(), run.expiry.begin() + static_cast<std::ptrdiff_t>(gone));
        // The clock test gives a run of one ring 1/7 second to gain a second ring; without it the
        // run would go at the first update.
        if (run.expiry.empty() && run.clock > 1.0f)
            runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void zrSpeedTrail::Render(const zrRender& payload) {
    if (!shader_ || !device_ || !vertices_ || !indices_) return;
    const int32_t technique = payload.technique != 0 ? payload.technique : shader_->GetStyleHash();
    if ((static_cast<uint32_t>(shader_->GetPassMask(technique)) & payload.passMask) == 0) return;
    vertices_->SetStartVertex(0);
    indices_->SetStartIndex(0);
    for (const TrailRun& run : runs_) {
        device_->SetVertexStreams(0, vertices_.get());
        device_->SetIndexBuffer(indices_.get());
        device_->SetVertexFormat(format_.get());
        SetFloat(timerParam_, run.clock);
        device_->SetShader(shader_, payload.pass, 0);
        if (run.indexCount > 0)
            device_->DrawIndexed(ElementRange{run.firstIndex, run.indexCount},
                                 ElementRange{run.firstVertex, run.vertexCount}, kTriangleList);
    }
}

void zrSpeedTrail::OnGameReset() {
    if (WorldEffects* effects = GetEffects()) effects->ReturnSpeedTrail(this);
    if (EntityRegistry* registry = GetOwner()) registry->RemoveFromScene(this);
    active_ = 0;
    // vertexCount_ and indexCount_ keep their values, so the next run is written behind the old
    // ones.
    runs_.clear();
}

void zrSpeedTrail::OnUpdateMessage(void* payload, int32_t size) {
    if (payload && size >= static_cast<int32_t>(sizeof(float))) Update(*static_cast<const float*>(payload));
}

void zrSpeedTrail::OnRenderMessage(void* payload) { Render(*static_cast<const zrRender*>(payload)); }

}  // namespace zr
