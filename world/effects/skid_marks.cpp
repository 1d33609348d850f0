/*
 * Lays skid marks as ribbons of quads in one vertex buffer and one index buffer, which are filled
 * from front to back and then started over. AddPoint appends a pair of vertices and, while a run
 * is active, joins it to the previous pair; before writing it drops the old runs whose space it
 * needs. Update counts down the life of the runs, and Render draws those left, each with its own
 * alpha. While active_ is set, the last entry of runs_ is the run being laid.
 */
#include "world/effects/skid_marks.h"

#include <algorithm>
#include <cstring>

#include "core/math/matrix.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/video/texture.h"

namespace zr {

namespace {

struct SkidVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(SkidVertex) == 20, "a skid vertex is 20 bytes");

// Compares half-open ranges, and an empty one overlaps nothing: 4 with count 2 covers 4 and 5, so
// it is clear of a range starting at 6.
bool Overlaps(int32_t first, int32_t count, int32_t from, int32_t length) {
    return count > 0 && length > 0 && first < from + length && from < first + count;
}

}  // namespace

zrSkidMarks::zrSkidMarks(VideoDevice* device, ShaderParams* owner) : device_(device) {
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdateMessage);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRenderMessage);
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
    ShaderParams::SetParent(owner);
    const int32_t texture = AddParam(u"Tex0", kParamObject, false, true);
    alphaParam_ = AddParam(u"Alpha", kParamScalar, false, true);
    const int32_t world = AddParam(u"World", kParamMatrix, false, true);
    // The vertices are stored in world space, so the world matrix stays the identity.
    const Matrix4 identity;
    SetMatrix(world, &identity);
    if (!device_) return;
    device_->AddListener(this);
    format_.reset(device_->CreateVertexFormat(
        {MakeVertexElement(0, kDeclFloat3, kUsagePosition), MakeVertexElement(12, kDeclFloat2, kUsageTexCoord)}));
    vertices_.reset(device_->CreateVertexBuffer(static_cast<int32_t>(sizeof(SkidVertex)), kVertices, true, true));
    if (vertices_) vertices_->SetName(u"SkidMarks");
    indices_.reset(device_->CreateIndexBuffer(kIndices, kVertices, true, true));
    if (indices_) indices_->SetName(u"SkidMarks");
    texture_.reset(device_->LoadResource(u"Skid.ZRT"));
    SetTexture(texture, texture_.get());
    shader_ = device_->CreateShader(u"zrSkidMarks.ZRS");
    if (shader_) shader_->SetParent(this);
}

zrSkidMarks::~zrSkidMarks() {
    if (device_ && VideoDevice::IsAlive(device_)) delete shader_;
    shader_ = nullptr;
}

// Gives null for a null strip and for one of another type.
zrSkidMarks* zrSkidMarks::FromCarStrip(CarSkidStrip* strip) {
    auto* s = dynamic_cast<Strip*>(strip);
    return s ? s->marks_ : nullptr;
}

// The write positions are kept, so later points go on behind the old vertices rather than at the
// start of the buffers.
void zrSkidMarks::Clear() {
    active_ = 0;
    distance_ = 0.0f;
    runs_.clear();
}

// Runs already laid stay and fade as usual; only the joining stops, and the texture starts again
// at 0 with the next point.
void zrSkidMarks::EndRun() {
    active_ = 0;
    distance_ = 0.0f;
}

bool zrSkidMarks::CanDraw() {
    return shader_ && shader_->GetPassMask(shader_->GetStyleHash()) != 0 && vertices_ && indices_;
}

void zrSkidMarks::AddPoint(const Vector3& c, const Vector3& n, const Vector3& d, float lift) {
    if (!CanDraw()) return;
    // Every run of the ribbon being laid has faded (its wheel held the strip without a point for
    // the runs' whole life): there is nothing left to join, so this point starts a new ribbon.
    if (active_ && runs_.empty()) EndRun();
    // Out of vertices (many runs of one point each) or of indices: start again at the beginning.
    if (nextVertex_ + 2 > kVertices || (active_ && nextIndex_ + 6 > kIndices)) {
        nextVertex_ = 0;
        nextIndex_ = 0;
        active_ = 0;
    }
    const int32_t indexWrites = active_ ? 6 : 0;
    runs_.erase(std::remove_if(runs_.begin(), runs_.end(),
                               [&](const SkidRun& r) {
                                   // After a restart the space ahead may still belong to an old
                                   // run. That run has to go as a whole before the write, or
                                   // Render would draw it with the new vertices or indices.
                                   return Overlaps(r.firstVertex, r.vertexCount, nextVertex_, 2) ||
                                          Overlaps(r.firstIndex, r.indexCount, nextIndex_, indexWrites);
                               }),
                runs_.end());
    Matrix4 frame;
    MakeOrientationKeepUp(n, d, &frame);
    const Vector3 right = frame.Row(0);
    const Vector3 p = c + n * lift;
    // The texture advances by 0.1 per unit of length: two points 30 units apart differ by 3 in v.
    if (active_) distance_ += (p - lastPoint_).Length() * 0.1f;
    const int32_t k = nextVertex_;
    auto* v = static_cast<SkidVertex*>(vertices_->Lock(ElementRange{k, 2}, kLockNoOverwrite));
    if (!v) return;
    const Vector3 left = p - right * kHalfWidth, rightEdge = p + right * kHalfWidth;
    v[0] = {left.x, left.y, left.z, 0.0f, distance_};
    v[1] = {rightEdge.x, rightEdge.y, rightEdge.z, 1.0f, distance_};
    vertices_->Unlock();
    nextVertex_ += 2;
    lastPoint_ = p;
    if (!active_) {
        SkidRun run;
        run.firstVertex = k;
        run.firstIndex = nextIndex_;
        runs_.push_back(run);
        active_ = 1;
    } else if (void* ip = indices_->Lock(ElementRange{nextIndex_, 6}, kLockNoOverwrite)) {
        // Joins the previous pair, k - 2 and k - 1, to the new one: k = 6 gives 4, 6, 5 and 5, 6,
        // 7. This relies on a run's vertices being contiguous, which holds because a restart also
        // ends the run.
        const uint32_t q[6] = {static_cast<uint32_t>(k - 2), static_cast<uint32_t>(k),     static_cast<uint32_t>(k - 1),
                               static_cast<uint32_t>(k - 1), static_cast<uint32_t>(k),     static_cast<uint32_t>(k + 1)};
        for (int i = 0; i < 6; ++i) {
            if (indices_->Is16Bit())
                static_cast<uint16_t*>(ip)[i] = static_cast<uint16_t>(q[i]);
            else
                static_cast<uint32_t*>(ip)[i] = q[i];
        }
        indices_->Unlock();
        nextIndex_ += 6;
    }
    SkidRun& newest = runs_.back();
    // Each point renews the life of the whole run, so a ribbon starts to fade only after its last
    // point, and the newest run outlasts the older ones.
    newest.life = 40.0f;
    newest.vertexCount = nextVertex_ - newest.firstVertex;
    newest.indexCount = nextIndex_ - newest.firstIndex;
    // The index buffer is exactly full, so the next point opens a new run at the start of both
    // buffers.
    if (nextIndex_ == kIndices) {
        nextVertex_ = 0;
        nextIndex_ = 0;
        active_ = 0;
    }
}

void zrSkidMarks::Update(float step) {
    for (size_t i = 0; i < runs_.size();) {
        runs_[i].life -= step;
        // Erasing in place keeps the order of the runs, which AddPoint needs to find the newest at
        // the back.
        if (runs_[i].life <= 0.0f)
            runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void zrSkidMarks::Render(const zrRender& payload) {
    lastAlphas_.clear();
    if (!shader_ || !device_ || !vertices_ || !indices_) return;
    const int32_t technique = payload.technique != 0 ? payload.technique : shader_->GetStyleHash();
    if ((static_cast<uint32_t>(shader_->GetPassMask(technique)) & payload.passMask) == 0) return;
    // Run ranges and indices count from the start of the buffers, so both offsets must be 0.
    vertices_->SetStartVertex(0);
    indices_->SetStartIndex(0);
    for (const SkidRun& run : runs_) {
        device_->SetVertexStreams(0, vertices_.get());
        device_->SetIndexBuffer(indices_.get());
        device_->SetVertexFormat(format_.get());
        const float alpha = AlphaOf(run.life);
        lastAlphas_.push_back(alpha);
        SetFloat(alphaParam_, alpha);
        device_->SetShader(shader_, payload.pass, 0);
        // A run of a single point has two vertices and no indices yet, so there is nothing to
        // draw.
        if (run.indexCount > 0)
            device_->DrawIndexed(ElementRange{run.firstIndex, run.indexCount},
                                 ElementRange{run.firstVertex, run.vertexCount}, kTriangleList);
    }
}

void zrSkidMarks::OnGameReset() {
    if (EntityRegistry* registry = GetOwner()) registry->RemoveFromScene(this);
    Clear();
}

void zrSkidMarks::OnUpdateMessage(void* payload, int32_t size) {
    if (payload && size >= static_cast<int32_t>(sizeof(float))) Update(*static_cast<const float*>(payload));
}

void zrSkidMarks::OnRenderMessage(void* payload) { Render(*static_cast<const zrRender*>(payload)); }

}  // namespace zr
