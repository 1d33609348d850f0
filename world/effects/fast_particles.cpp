/*
 * Keeps short-lived particles in a ring whose slots match fixed stretches of a vertex buffer, so a
 * particle's vertices are written once and then moved by the shader's clock. Emit stores a record
 * at the tail, gets a place for its vertices from BeginRecord and moves the tail with
 * FinishRecord. Update advances the clock and drops expired records at the head; Render trims
 * hidden records from both ends and draws the rest. The smoke and spark classes supply only the
 * record, its vertices and indices, its expiry and its visibility test. The processor keeps its
 * own copy of each record because expiry and culling need it after emission.
 */
#include "world/effects/fast_particles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/log.h"
#include "core/math/camera/camera.h"
#include "core/math/camera/frustum.h"
#include "core/objects/step_messages.h"
#include "devices/video/texture.h"

namespace zr {

namespace {


// A missing or too short payload counts as a step of 0, so the clock stands still.
float StepOf(void* payload, int32_t size) {
    return payload && size >= static_cast<int32_t>(sizeof(float)) ? *static_cast<const float*>(payload) : 0.0f;
}

// The offsets follow the members of FastParticle in order, since Emit copies whole FastParticle
// structs as vertices. A change to that struct has to be made here too.
std::vector<VertexElement> ParticleElements() {
    return {MakeVertexElement(0, kDeclFloat3, kUsagePosition),     MakeVertexElement(12, kDeclFloat4, kUsageColor, 0),
            MakeVertexElement(28, kDeclFloat4, kUsageColor, 1),    MakeVertexElement(44, kDeclFloat2, kUsageTexCoord, 0),
            MakeVertexElement(52, kDeclFloat4, kUsageTexCoord, 1), MakeVertexElement(68, kDeclFloat4, kUsageTexCoord, 2),
            MakeVertexElement(84, kDeclFloat4, kUsageTexCoord, 3), MakeVertexElement(100, kDeclFloat4, kUsageTexCoord, 4)};
}

// The spark vertex: 26 floats.
struct SparkVertex {
    float position[3];
    float startColour[4];
    float endColour[4];
    float side, along;
    float acceleration[3];
    float velocity[3];
    float segmentBirth, p1, p2, segmentLife;
    float offset[3];
};
// Emit places vertices by sizeof(SparkVertex), while the buffer's stride comes from SparkElements,
// so the two must agree: the last element starts at 92 and takes 12 bytes, which makes 104.
static_assert(sizeof(SparkVertex) == 104, "a spark vertex is 26 floats");

std::vector<VertexElement> SparkElements() {
    return {MakeVertexElement(0, kDeclFloat3, kUsagePosition),     MakeVertexElement(12, kDeclFloat4, kUsageColor, 0),
            MakeVertexElement(28, kDeclFloat4, kUsageColor, 1),    MakeVertexElement(44, kDeclFloat2, kUsageTexCoord, 0),
            MakeVertexElement(52, kDeclFloat3, kUsageTexCoord, 1), MakeVertexElement(64, kDeclFloat3, kUsageTexCoord, 2),
            MakeVertexElement(76, kDeclFloat4, kUsageTexCoord, 3), MakeVertexElement(92, kDeclFloat3, kUsageTexCoord, 4)};
}

}  // namespace

// Here t is a time on the ring's clock, unlike FastSpark::PositionAt, which takes an age. The
// fourth components of velocity and acceleration play no part.
Vector3 FastParticle::PositionAt(float t) const {
    const float a = t - birthTime;
    return position + Vector3(velocity[0], velocity[1], velocity[2]) * a +
           Vector3(acceleration[0], acceleration[1], acceleration[2]) * (0.5f * a * a);
}

// ---- the ring ------------------------------------------------------------------------------------

GpuParticleRing::GpuParticleRing(VideoDevice* device, int32_t capacity, const Layout& layout)
    : device_(device),
      capacity_(std::max(2, capacity)),
      verticesPerRecord_(layout.verticesPerRecord),
      indicesPerRecord_(layout.indicesPerRecord) {
    stride_ = VertexStride(layout.elements);
    scratch_.resize(static_cast<size_t>(verticesPerRecord_) * static_cast<size_t>(stride_));
    textureParam_ = AddParam(u"Tex0", kParamObject, false, true);
    timerParam_ = AddParam(u"Timer", kParamScalar, false, true);
    // Without a device the ring still takes, ages and drops records; it just has no buffers or
    // shader, and vertices go to the scratch memory. At least two slots are needed because one
    // always stays empty, so that head equal to tail can mean an empty ring.
    if (!device_) return;
    format_.reset(device_->CreateVertexFormat(layout.elements));
    const int32_t vertexCount = capacity_ * verticesPerRecord_;
    vertices_.reset(device_->CreateVertexBuffer(stride_, vertexCount, true, true));
    if (vertices_) vertices_->SetName(layout.name);
    // More than 65,536 vertices take 32-bit indices.
    indices_.reset(device_->CreateIndexBuffer(capacity_ * indicesPerRecord_, vertexCount, false, true));
    if (indices_) indices_->SetName(layout.name);
    shader_ = device_->CreateShader(layout.shaderFile);
    if (shader_) shader_->SetParent(this);
}

GpuParticleRing::~GpuParticleRing() {
    if (vertices_ && vertices_->IsLocked()) vertices_->Unlock();
    // The shader is a plain pointer because it may be deleted only while its device is alive.
    if (device_ && VideoDevice::IsAlive(device_)) delete shader_;
    shader_ = nullptr;
}

// Runs once, since a slot's vertices never move. The base constructor cannot call it, because
// RecordIndices is still pure virtual at that point.
void GpuParticleRing::FillIndices() {
    if (!indices_) return;
    void* p = indices_->Lock(ElementRange{0, capacity_ * indicesPerRecord_}, 0);
    if (!p) return;
    std::vector<uint32_t> record(static_cast<size_t>(indicesPerRecord_));
    for (int32_t k = 0; k < capacity_; ++k) {
        RecordIndices(k, record.data());
        const size_t at = static_cast<size_t>(k) * static_cast<size_t>(indicesPerRecord_);
        for (int32_t i = 0; i < indicesPerRecord_; ++i) {
            // For sparks of 20 vertices, 3,276 records make 65,520 vertices and fit 16-bit
            // indices; 3,277 make 65,540 and do not.
            if (indices_->Is16Bit())
                static_cast<uint16_t*>(p)[at + static_cast<size_t>(i)] = static_cast<uint16_t>(record[static_cast<size_t>(i)]);
            else
                static_cast<uint32_t*>(p)[at + static_cast<size_t>(i)] = record[static_cast<size_t>(i)];
        }
    }
    indices_->Unlock();
}

void GpuParticleRing::SetTexture(WStringView fileName) {
    if (!device_) return;
    texture_.reset(device_->LoadResource(fileName));
    ShaderParams::SetTexture(textureParam_, texture_.get());
}

void GpuParticleRing::SetRingState(int32_t head, int32_t tail, float clock) {
    // Adding the capacity brings negative values into range: with 8 slots, -1 becomes 7.
    head_ = ((head % capacity_) + capacity_) % capacity_;
    tail_ = ((tail % capacity_) + capacity_) % capacity_;
    clock_ = clock;
}

void GpuParticleRing::BeginEmit(int32_t n) {
    if (runOpen_) EndEmit();
    // A run longer than the ring holds would overwrite itself.
    n = std::clamp(n, 0, capacity_ - 1);
    // With 8 slots, the tail at 6 and n = 5, the first piece takes slots 6 and 7 and the second
    // takes 0 to 2. The tail itself moves only as records are finished.
    const int32_t first = std::min(n, capacity_ - tail_);
    pieceFirst_[0] = tail_;
    pieceCount_[0] = first;
    pieceFirst_[1] = 0;
    pieceCount_[1] = n - first;
    const size_t recordBytes = static_cast<size_t>(verticesPerRecord_) * static_cast<size_t>(stride_);
    for (int p = 0; p < 2; ++p) {
        pieceWritten_[p] = 0;
        pieceBytes_[p].resize(static_cast<size_t>(pieceCount_[p]) * recordBytes);
    }
    runOpen_ = true;
}

// Copies only the records really written, so a run may emit fewer than it announced.
void GpuParticleRing::FlushPiece(int32_t piece) {
    const int32_t records = pieceWritten_[piece];
    if (records <= 0 || !vertices_) return;
    void* p = vertices_->Lock(ElementRange{pieceFirst_[piece] * verticesPerRecord_, records * verticesPerRecord_},
                              kLockNoOverwrite);
    if (p) {
        std::memcpy(p, pieceBytes_[piece].data(),
                    static_cast<size_t>(records) * static_cast<size_t>(verticesPerRecord_) * static_cast<size_t>(stride_));
        vertices_->Unlock();
    }
}

void GpuParticleRing::EndEmit() {
    if (!runOpen_) return;
    FlushPiece(0);
    FlushPiece(1);
    for (int p = 0; p < 2; ++p) {
        pieceCount_[p] = 0;
        pieceWritten_[p] = 0;
    }
    runOpen_ = false;
}

// Piece 0 is used until its count reaches 0, then piece 1. The result is never null, so Emit can
// write without a check; writing_ remembers the place for FinishRecord.
uint8_t* GpuParticleRing::BeginRecord() {
    const size_t recordBytes = static_cast<size_t>(verticesPerRecord_) * static_cast<size_t>(stride_);
    for (int p = 0; p < 2; ++p)
        if (runOpen_ && pieceCount_[p] > 0) {
            writing_ = p;
            return pieceBytes_[static_cast<size_t>(p)].data() + static_cast<size_t>(pieceWritten_[p]) * recordBytes;
        }
    // Logged once in the life of the ring, however many runs overrun.
    if (runOpen_ && !overrunLogged_) {
        LogMessage("Error: more particles were emitted than announced; each further one is written on its own");
        overrunLogged_ = true;
    }
    if (vertices_) {
        if (void* own = vertices_->Lock(ElementRange{tail_ * verticesPerRecord_, verticesPerRecord_}, kLockNoOverwrite)) {
            writing_ = -1;
            return static_cast<uint8_t*>(own);
        }
    }
    writing_ = -2;
    return scratch_.data();
}

// Moves the tail, so Emit has to fill its ring slot before calling this.
void GpuParticleRing::FinishRecord() {
    if (writing_ == -1) {
        vertices_->Unlock();
    } else if (writing_ >= 0) {
        ++pieceWritten_[writing_];
        --pieceCount_[writing_];
    }
    writing_ = -2;
    tail_ = (tail_ + 1) % capacity_;
    // A full ring gives up its oldest record. With 4 slots, head 0 and tail 3, finishing slot 3
    // brings the tail to 0 and pushes the head to 1, which leaves 3 live records.
    if (tail_ == head_) head_ = (head_ + 1) % capacity_;
}

void GpuParticleRing::Update(float step) {
    clock_ += step;
    // Stops at the first record still alive. A short-lived particle behind a longer-lived one
    // therefore stays in the ring until the head gets to it. Sparks share one lifetime and so
    // expire in order.
    while (head_ != tail_ && ExpiryOf(head_) < clock_)
        head_ = (head_ + 1) % capacity_;
}

void GpuParticleRing::Render(const zrRender& payload) {
    // Cleared before the early returns, so a Render that draws nothing also reports nothing.
    lastDraws_.clear();
    if (!shader_ || !payload.camera) return;
    const int32_t technique = payload.technique != 0 ? payload.technique : shader_->GetStyleHash();
    if ((static_cast<uint32_t>(shader_->GetPassMask(technique)) & payload.passMask) == 0) return;
    const Frustum& frustum = payload.camera->GetFrustum();
    // Only the two ends are trimmed; hidden records between visible ones are drawn along with
    // them. The second loop may stop at first without testing it, as that one is already known to
    // be visible.
    int32_t first = head_;
    while (first != tail_ && !MayBeVisible(first, frustum))
        first = (first + 1) % capacity_;
    if (first == tail_) return;
    int32_t last = (tail_ + capacity_ - 1) % capacity_;
    while (last != first && !MayBeVisible(last, frustum))
        last = (last + capacity_ - 1) % capacity_;
    // A range that wraps takes two draws: with 8 slots, first = 6 and last = 2, they are slots 6
    // to 7 and 0 to 2.
    if (last >= first) {
        lastDraws_.push_back({first, last - first + 1});
    } else {
        lastDraws_.push_back({first, capacity_ - first});
        lastDraws_.push_back({0, last + 1});
    }
    if (!device_ || !vertices_ || !indices_) return;
    // The shader gets the same clock that the visibility tests used, so culling and drawing agree
    // on where the particles are.
    ShaderParams::SetFloat(timerParam_, clock_);
    vertices_->SetStartVertex(0);
    indices_->SetStartIndex(0);
    device_->SetVertexStreams(0, vertices_.get());
    device_->SetIndexBuffer(indices_.get());
    device_->SetVertexFormat(format_.get());
    device_->SetShader(shader_, payload.pass, technique);
    for (const ElementRange& r : lastDraws_)
        device_->DrawIndexed(ElementRange{r.first * indicesPerRecord_, r.count * indicesPerRecord_},
                             ElementRange{r.first * verticesPerRecord_, r.count * verticesPerRecord_}, kTriangleList);
}

// ---- smoke -------------------------------------------------------------------------------------------

zrFastParticleRenderer::zrFastParticleRenderer(VideoDevice* device, int32_t capacity)
    : GpuParticleRing(device, capacity, Layout{u"FastParticleRenderer", u"zrFastParticle.ZRS", 4, 6, ParticleElements()}) {
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    // Sized by capacity_, not by the argument, because the base class raises small values to 2.
    ring_.resize(static_cast<size_t>(capacity_));
    FillIndices();
}

// Record 2 starts at vertex 8 and gives 8, 9, 10 and 9, 11, 10: two triangles sharing the edge
// from 9 to 10, in the corner order Emit writes.
void zrFastParticleRenderer::RecordIndices(int32_t k, uint32_t* out) const {
    const uint32_t b = 4u * static_cast<uint32_t>(k);
    const uint32_t q[6] = {b, b + 1, b + 2, b + 1, b + 3, b + 2};
    std::copy(q, q + 6, out);
}

void zrFastParticleRenderer::Emit(const FastParticle& particle) {
    Slot& slot = ring_[static_cast<size_t>(tail_)];
    slot.particle = particle;
    // The caller's birth time is replaced, so a particle always starts at the ring's present time.
    slot.particle.birthTime = clock_;
    // Half the quad's diagonal, which covers it however it is turned: half sizes 3 and 4 give 5.
    slot.radius = std::sqrt(particle.halfWidth * particle.halfWidth + particle.halfHeight * particle.halfHeight);
    uint8_t* out = BeginRecord();
    static const float kCorners[4][4] = {{-1, -1, 0, 0}, {-1, 1, 0, 1}, {1, -1, 1, 0}, {1, 1, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        // The four vertices differ only in the signs of the half sizes and in which texture
        // extents are zeroed. The slot keeps the unsigned values.
        FastParticle v = slot.particle;
        v.halfWidth = kCorners[i][0] * slot.particle.halfWidth;
        v.halfHeight = kCorners[i][1] * slot.particle.halfHeight;
        v.textureExtent[0] = kCorners[i][2] * slot.particle.textureExtent[0];
        v.textureExtent[1] = kCorners[i][3] * slot.particle.textureExtent[1];
        std::memcpy(out + static_cast<size_t>(i) * sizeof(FastParticle), &v, sizeof(FastParticle));
    }
    FinishRecord();
}

float zrFastParticleRenderer::ExpiryOf(int32_t slot) const {
    const FastParticle& p = ring_[static_cast<size_t>(slot)].particle;
    return p.birthTime + p.lifetime;
}

// Tests a sphere around the particle's present centre and rejects it once it lies wholly behind
// any one plane. The negated comparison also rejects a position that is not a number.
bool zrFastParticleRenderer::MayBeVisible(int32_t slot, const Frustum& frustum) const {
    const Slot& s = ring_[static_cast<size_t>(slot)];
    const Vector3 centre = s.particle.PositionAt(clock_);
    for (const ClipPlane& plane : frustum.planes)
        if (!(plane.Distance(centre) > -s.radius)) return false;
    return true;
}

void zrFastParticleRenderer::OnUpdate(void* payload, int32_t size) { Update(StepOf(payload, size)); }

void zrFastParticleRenderer::OnRender(void* payload) { Render(*static_cast<const zrRender*>(payload)); }

// ---- sparks ------------------------------------------------------------------------------------------

zrFastSparks::zrFastSparks(VideoDevice* device, int32_t capacity)
    : GpuParticleRing(device, capacity, Layout{u"FastSparkRenderer", u"zrFastSpark.ZRS", 20, 54, SparkElements()}) {
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ring_.resize(static_cast<size_t>(capacity_));
    FillIndices();
}

// Ten pairs of vertices make nine quads, each joining pair i to pair i + 1. Record 1 uses vertices
// 20 to 39, and its last quad starts at 36.
void zrFastSparks::RecordIndices(int32_t k, uint32_t* out) const {
    for (uint32_t i = 0; i < 9; ++i) {
        const uint32_t b = 20u * static_cast<uint32_t>(k) + 2u * i;
        const uint32_t q[6] = {b, b + 1, b + 2, b + 1, b + 3, b + 2};
        std::copy(q, q + 6, out + 6 * i);
    }
}

void zrFastSparks::Emit(const Vector3& position, float size, float alpha, const Vector3& velocity) {
    FastSpark& s = ring_[static_cast<size_t>(tail_)];
    s.position = position;
    s.velocity = velocity;
    s.acceleration = Vector3(0.0f, kSparkGravity, 0.0f);
    s.birthTime = clock_;
    // The loop below repeats 0.08 and 0.25 as literals. They have to match these fields, since
    // MayBeVisible relies on the trail time and ExpiryOf on the lifetime.
    s.trailTime = 0.08f;
    s.lifetime = 0.25f;
    s.width = size * 2.5f;
    uint8_t* out = BeginRecord();
    for (int32_t segment = 0; segment < 10; ++segment) {
        const float f = static_cast<float>(segment) / 9.0f;
        for (int32_t side = 0; side < 2; ++side) {
            SparkVertex v;
            v.position[0] = position.x;
            v.position[1] = position.y;
            v.position[2] = position.z;
            const float start[4] = {1.0f, 1.0f, 1.0f, alpha}, end[4] = {1.0f, 1.0f, 1.0f, 0.0f};
            std::copy(start, start + 4, v.startColour);
            std::copy(end, end + 4, v.endColour);
            v.side = static_cast<float>(side);
            v.along = 0.5f - 0.5f * std::cos(kPi * f);
            v.acceleration[0] = 0.0f;
            v.acceleration[1] = kSparkGravity;
            v.acceleration[2] = 0.0f;
            v.velocity[0] = velocity.x;
            v.velocity[1] = velocity.y;
            v.velocity[2] = velocity.z;
            // Segment 0 counts as born 0.08 seconds early and segment 9 as born now, which
            // stretches the streak along its own path.
            v.segmentBirth = clock_ - (1.0f - f) * 0.08f;
            v.p1 = 0.5f;
            v.p2 = 2.0f;
            // Birth plus life runs from clock + 0.09 for segment 0 to clock + 0.25 for segment 9,
            // so no segment outlasts the record.
            v.segmentLife = 0.25f - (1.0f - f) * 0.08f;
            // The two sides lie a full width either way: a size of 2 gives a width of 5 and
            // offsets of -5 and 5.
            v.offset[0] = side == 0 ? -s.width : s.width;
            v.offset[1] = 0.0f;
            v.offset[2] = 0.0f;
            std::memcpy(out + static_cast<size_t>(2 * segment + side) * sizeof(SparkVertex), &v, sizeof v);
        }
    }
    FinishRecord();
}

float zrFastSparks::ExpiryOf(int32_t slot) const {
    const FastSpark& s = ring_[static_cast<size_t>(slot)];
    return s.birthTime + s.lifetime;
}

// The streak covers the path between ages a and b, so the box starts from those two positions.
// Testing only the spark's present point would cull streaks whose other end is still in view.
bool zrFastSparks::MayBeVisible(int32_t slot, const Frustum& frustum) const {
    const FastSpark& s = ring_[static_cast<size_t>(slot)];
    const float a = clock_ - s.birthTime;
    const float b = a + s.trailTime;
    Vector3 lo = s.PositionAt(a), hi = lo;
    auto widen = [&](const Vector3& p) {
        lo = Vector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    };
    widen(s.PositionAt(b));
    const float acc[3] = {s.acceleration.x, s.acceleration.y, s.acceleration.z};
    const float vel[3] = {s.velocity.x, s.velocity.y, s.velocity.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (acc[axis] == 0.0f) continue;
        // The time at which this axis turns round. With an upward speed of 39.24 it is 0.1
        // seconds; at age 0.05 the streak covers 0.05 to 0.13, so its peak is higher than both
        // ends and has to widen the box. An axis without acceleration cannot turn, and skipping it
        // avoids a division by zero.
        const float t = -vel[axis] / acc[axis];
        if (t > a && t < b) widen(s.PositionAt(t));
    }
    const Vector3 centre = (lo + hi) * 0.5f;
    // Widened by the spark's width on every axis, because the side offsets may point any way once
    // the streak faces the camera.
    const Vector3 half = (hi - lo) * 0.5f + Vector3(s.width, s.width, s.width);
    return frustum.IntersectsBox(centre, half);
}

void zrFastSparks::OnUpdate(void* payload, int32_t size) { Update(StepOf(payload, size)); }

void zrFastSparks::OnRender(void* payload) { Render(*static_cast<const zrRender*>(payload)); }

}  // namespace zr
