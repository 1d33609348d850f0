/*
 * Simulates falling drops and their splashes in two rings and turns those in view into quads in
 * streaming buffers. Update ages and moves the drops, turns landings into splashes and spawns new
 * drops around the camera. Rebuild, run from one render pass, wraps untested drops around the
 * camera, finds their landing times by ray and writes the vertices, which Draw submits in that
 * pass and in the ones after it. GroundTest and OnContact work together through current_ and the
 * drop's hitTime. Setup has to run before anything can be drawn, but the simulation itself needs
 * no device.
 */
#include "world/effects/rain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/format.h"
#include "core/math/camera/camera.h"
#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/video/texture.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_object.h"
#include "world/physics/physics_world.h"
#include "world/world_game.h"
#include "world/world_geometry.h"
#include "world/world_loader.h"

namespace zr {

namespace {

// 65536 vertices are 4 for each of 16384 quads. The 8192 splashes of 8 vertices that one build may
// draw fill a buffer exactly, and 16364 drops of 4 take 65456, so raising either limit means
// raising these two as well.
constexpr int32_t kStreamVertices = 65536;
constexpr int32_t kIndexQuads = 16384;

// Tests the bare point, without a radius. A point on a plane counts as outside, and so does one
// with a NaN distance, because the comparison is negated.
bool InsideFrustum(const zrCamera& camera, const Vector3& p) {
    for (const ClipPlane& plane : camera.GetFrustum().planes)
        if (!(plane.Distance(p) > 0.0f)) return false;
    return true;
}

}  // namespace

// The reason is written only on failure and must not be null. Width and streak length need only be
// finite, and a fall speed of 0 passes as long as there is wind.
bool RainSettings::Check(WString* reason) const {
    for (float v : {spawnRate, fallSpeed, windSpeed, width, streakLength})
        if (!std::isfinite(v)) {
            *reason = u"a setting is not a finite number";
            return false;
        }
    if (!(spawnRate > 0.0f)) {
        *reason = FormatString("the spawn rate %g is not above 0", spawnRate);
        return false;
    }
    if (fallSpeed == 0.0f && windSpeed == 0.0f) {
        *reason = u"neither fall speed nor wind moves the drops";
        return false;
    }
    return true;
}

// A generator passed in is kept by pointer, so it must outlive this object. Both rings get their
// full size here and are not resized later, so references to their entries stay valid.
zrWeather::zrWeather(WorldGame* game, ShaderParams* owner, Random15Generator* random)
    : game_(game), random_(random ? random : &own_) {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, RemoveFromOwner);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdateMessage);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRenderMessage);
    ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
    ShaderParams::SetParent(owner);
    drops_.resize(kRingSize);
    splashes_.resize(kRingSize);
    for (RainSplash& s : splashes_) {
        s.rows[0] = Vector3(1, 0, 0);
        s.rows[1] = Vector3(0, 1, 0);
        s.rows[2] = Vector3(0, 0, 1);
    }
    ray_ = std::make_unique<PhysicsRay>(1.0f);
    ray_->SetFlag(PhysicsObject::kGhost, true);
    ray_->SetOwner(this);
}

zrWeather::~zrWeather() {
    // The shaders are raw pointers, deleted only while their device is still alive; otherwise they
    // are just forgotten.
    if (device_ && VideoDevice::IsAlive(device_)) {
        delete dropShader_;
        delete splashShader_;
    }
    dropShader_ = splashShader_ = nullptr;
}

void zrWeather::RemoveFromOwner() { DestroyEntity(); }

void zrWeather::Setup(WStringView dropTexture, WStringView shaderFile) {
    device_ = game_ ? game_->GetVideoDevice() : nullptr;
    dropHead_ = dropTail_ = splashHead_ = splashTail_ = 0;
    dropsDrawn_ = splashesDrawn_ = 0;
    spawnAccumulator_ = 0.0f;
    if (!device_) return;
    floatColour_ = (device_->GetFlags() & VideoDevice::kHardwareVertexProcessing) != 0;
    // WriteVertex copies to these same offsets, so the two must change together. Float colour
    // gives 12 + 16 + 8 = 36 bytes a vertex, packed colour 12 + 4 + 8 = 24.
    std::vector<VertexElement> elements{MakeVertexElement(0, kDeclFloat3, kUsagePosition)};
    if (floatColour_) {
        elements.push_back(MakeVertexElement(12, kDeclFloat4, kUsageColor));
        elements.push_back(MakeVertexElement(28, kDeclFloat2, kUsageTexCoord));
    } else {
        elements.push_back(MakeVertexElement(12, kDeclColor, kUsageColor));
        elements.push_back(MakeVertexElement(16, kDeclFloat2, kUsageTexCoord));
    }
    stride_ = VertexStride(elements);
    format_.reset(device_->CreateVertexFormat(elements));
    dropVertices_ = device_->NewStreamVertexBuffer(stride_, kStreamVertices, true);
    splashVertices_ = device_->NewStreamVertexBuffer(stride_, kStreamVertices, true);
    if (dropVertices_.buffer) dropVertices_.buffer->SetName(u"Rain");
    if (splashVertices_.buffer) splashVertices_.buffer->SetName(u"RainSplash");
    indices_.reset(device_->CreateIndexBuffer(6 * kIndexQuads, kStreamVertices, false, true));
    if (indices_) {
        indices_->SetName(u"Rain");
        if (void* p = indices_->Lock(ElementRange{0, 6 * kIndexQuads}, 0)) {
            for (uint32_t k = 0; k < static_cast<uint32_t>(kIndexQuads); ++k) {
                // The two triangles of a quad share its middle edge: quad 1 gets 4, 6, 5 and 5, 6,
                // 7. The highest index, 4 * 16383 + 3 = 65535, still fits in 16 bits.
                const uint32_t q[6] = {4 * k, 4 * k + 2, 4 * k + 1, 4 * k + 1, 4 * k + 2, 4 * k + 3};
                for (int i = 0; i < 6; ++i) {
                    if (indices_->Is16Bit())
                        static_cast<uint16_t*>(p)[6 * k + static_cast<uint32_t>(i)] = static_cast<uint16_t>(q[i]);
                    else
                        static_cast<uint32_t*>(p)[6 * k + static_cast<uint32_t>(i)] = q[i];
                }
            }
            indices_->Unlock();
        }
    }
    dropTexture_.reset(device_->LoadResource(dropTexture));
    dropShader_ = device_->CreateShader(shaderFile);
    if (dropShader_) {
        dropShader_->SetParent(this);
        dropShader_->SetTexture(dropShader_->AddParam(u"Tex0", kParamObject, false, true), dropTexture_.get());
    }
    splashTexture_.reset(device_->LoadResource(u"RainSplat.ZRT"));
    // A second shader from the same file, so that its Tex0 can hold the splash texture while the
    // drop shader keeps its own.
    splashShader_ = device_->CreateShader(shaderFile);
    if (splashShader_) {
        splashShader_->SetParent(this);
        splashShader_->SetTexture(splashShader_->AddParam(u"Tex0", kParamObject, false, true), splashTexture_.get());
    }
}

Vector3 zrWeather::CameraPosition() const {
    zrCamera* camera = game_ ? game_->GetCamera() : nullptr;
    return camera ? camera->GetPosition() : Vector3();
}

RainDrop& zrWeather::AddDrop() {
    // Equal head and tail mean an empty ring, so one slot stays free and a full ring holds 32767
    // drops. At 15000 drops a second that takes about 2.2 seconds, after which each new drop
    // pushes out the oldest. The returned slot still holds the values of its former drop, so the
    // caller has to set them.
    if ((dropTail_ + 1) % kRingSize == dropHead_) dropHead_ = (dropHead_ + 1) % kRingSize;
    RainDrop& d = drops_[static_cast<size_t>(dropTail_)];
    dropTail_ = (dropTail_ + 1) % kRingSize;
    return d;
}

void zrWeather::Update(float step) {
    fallVelocity_ = Vector3(wind.x, wind.y - fallSpeed, wind.z);
    speed_ = fallVelocity_.Length();
    // Drops that do not move make no rain (the settings are checked when the rain is made).
    if (!(speed_ > 0.0f) || !std::isfinite(speed_)) return;
    fallDirection_ = fallVelocity_ / speed_;
    ray_->SetParams(false, false);
    ray_->SetLength(speed_ * 20.0f);
    ray_->Set(Vector3(), fallDirection_);
    ray_->SetCategoryBits(0);
    ray_->SetCollideBits(0);

    for (int32_t i = dropHead_; i != dropTail_; i = (i + 1) % kRingSize) {
        RainDrop& d = drops_[static_cast<size_t>(i)];
        d.age += step;
        // hitTime counts from the spawn, as age does. It is 20 until a ground test lowers it, and
        // the age limit of 20 is checked before the landing, so an untested drop cannot splash
        // with the hitPoint and hitNormal left in a reused slot.
        if (d.age < d.hitTime) {
            // Still falling.
        } else if (d.age >= 20.0f) {
            d.falling = 0;
        } else {
            // Only a surface that faces against the fall gets a splash. A landed drop stays in the
            // ring until it is the oldest and its time is up, so the falling flag is what keeps it
            // from splashing again in every step.
            if (d.falling && Vector3::Dot(fallDirection_, d.hitNormal) < 0.0f) {
                if ((splashTail_ + 1) % kRingSize == splashHead_) splashHead_ = (splashHead_ + 1) % kRingSize;
                RainSplash& s = splashes_[static_cast<size_t>(splashTail_)];
                splashTail_ = (splashTail_ + 1) % kRingSize;
                s.position = d.hitPoint + d.hitNormal;
                s.normal = d.hitNormal;
                Matrix4 frame;
                MakeOrientationKeepUp(fallDirection_, d.hitNormal, &frame);
                for (int r = 0; r < 3; ++r)
                    s.rows[r] = frame.Row(r);
                s.age = 0.0f;
                s.visible = 0;
            }
            d.falling = 0;
        }
        if (d.falling) d.position += fallVelocity_ * step;
    }
    // Dead drops leave from the old end.
    while (dropHead_ != dropTail_ && drops_[static_cast<size_t>(dropHead_)].age >= 20.0f)
        dropHead_ = (dropHead_ + 1) % kRingSize;

    const Vector3 camera = CameraPosition();
    // Between steps the accumulator is normally negative: minus the time left until the next drop.
    // With 15000 drops a second and a step of 1/60, about 250 drops spawn and the remainder
    // carries over, so the rate does not depend on the step length.
    spawnAccumulator_ += step;
    int32_t spawned = 0;
    const float interval = 1.0f / spawnRate;
    while (spawnAccumulator_ >= 0.0f) {
        // An infinite spawn rate makes the interval 0 and a negative rate makes it negative. The
        // accumulator would then never drop below zero, so this test is also what ends the loop.
        if (spawned == kMaxSpawnsPerStep || !(interval > 0.0f)) {
            // Beyond what one step may spawn the rest is dropped.
            spawnAccumulator_ = 0.0f;
            break;
        }
        RainDrop& d = AddDrop();
        const float x = RandomRange(*random_, -1500.0f, 1500.0f);
        const float z = RandomRange(*random_, -1500.0f, 1500.0f);
        // Going back half a second along the fall velocity moves the square upwind as well as up:
        // with a velocity of (500, -1000, 0) its centre is 500 above the camera and 250 to the
        // negative x side.
        d.position = camera - fallVelocity_ / 2.0f + Vector3(x, 0.0f, z);
        d.age = 0.0f;
        d.hitTime = 20.0f;
        d.falling = 1;
        d.visible = 0;
        d.tested = 0;
        spawnAccumulator_ -= interval;
        ++spawned;
    }

    // Splashes made earlier in this step age here too. They are added at the tail and live equally
    // long, so the oldest is at the head and the removal can stop at the first young one.
    for (int32_t i = splashHead_; i != splashTail_; i = (i + 1) % kRingSize)
        splashes_[static_cast<size_t>(i)].age += step;
    while (splashHead_ != splashTail_ && splashes_[static_cast<size_t>(splashHead_)].age >= 0.25f)
        splashHead_ = (splashHead_ + 1) % kRingSize;
}

void zrWeather::WrapAround(const Vector3& c) {
    for (int32_t i = dropHead_; i != dropTail_; i = (i + 1) % kRingSize) {
        RainDrop& d = drops_[static_cast<size_t>(i)];
        // A tested drop must stay where it is, because its hit point was found for the line it
        // falls along. The others shift at most once per axis and call: a drop 1200 units off on x
        // ends at -300, one at exactly 750 stays.
        if (!d.falling || d.tested) continue;
        const float dx = d.position.x - c.x;
        if (dx < -750.0f)
            d.position.x += 1500.0f;
        else if (dx > 750.0f)
            d.position.x -= 1500.0f;
        const float dz = d.position.z - c.z;
        if (dz < -750.0f)
            d.position.z += 1500.0f;
        else if (dz > 750.0f)
            d.position.z -= 1500.0f;
    }
}

void zrWeather::GroundTest(RainDrop& d) {
    // Goes back along the fall to the drop's start, so that distance along the ray divided by
    // speed is a time on the same clock as age. halfStreak_ moves the origin towards the leading
    // end of the streak.
    const Vector3 origin = d.position - fallVelocity_ * d.age + halfStreak_;
    current_ = &d;
    // During the cast hitTime holds a distance, which OnContact lowers to the nearest hit. At
    // speed 1000 it starts at 20000, and a hit at 3000 becomes 3 seconds below. Without a hit it
    // turns back into the full 20-second life.
    d.hitTime = speed_ * 20.0f;
    ray_->SetLength(speed_ * 20.0f);
    ray_->Set(origin, fallDirection_);
    PhysicsWorld* world = game_ ? game_->GetPhysicsWorld() : nullptr;
    WorldFileLoader* loader = game_ ? game_->GetWorld() : nullptr;
    // Only the world's own collision mesh: nothing that moves hears of rain.
    if (zrWorldGeometry* geometry = loader ? loader->GetCollisionGeometry() : nullptr)
        PhysicsWorld::CollideWith(world, ray_.get(), geometry);
    d.hitTime = speed_ > 0.0f ? d.hitTime / speed_ : 20.0f;
    d.tested = 1;
    current_ = nullptr;
}

void zrWeather::OnContact(void* payload) {
    auto* c = static_cast<ContactPayload*>(payload);
    // Cleared ahead of the checks, so a contact that is not from a running ground test is turned
    // down as well.
    c->accept = 0;
    if (!current_ || c->self != ray_.get()) return;
    // Contacts can come in any order: the nearest one wins, and of equal depths the first stays.
    if (c->depth < current_->hitTime) {
        current_->hitTime = c->depth;
        current_->hitPoint = c->position;
        current_->hitNormal = c->normal;
    }
}

void zrWeather::WriteVertex(uint8_t* at, const Vector3& p, float u, float v) const {
    std::memcpy(at, &p, 12);
    const float uv[2] = {u, v};
    if (floatColour_) {
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        std::memcpy(at + 12, white, 16);
        std::memcpy(at + 28, uv, 8);
    } else {
        const uint32_t white = 0xFFFFFFFFu;
        std::memcpy(at + 12, &white, 4);
        std::memcpy(at + 16, uv, 8);
    }
}

void zrWeather::Rebuild(const zrRender& payload) {
    const zrCamera& camera = *payload.camera;
    const Vector3 c = camera.GetPosition();
    // Wrapping has to come first: the frustum check and the ground test use the wrapped position,
    // and once tested a drop can no longer be moved.
    WrapAround(c);
    selected_.clear();
    for (int32_t i = dropHead_; i != dropTail_; i = (i + 1) % kRingSize) {
        RainDrop& d = drops_[static_cast<size_t>(i)];
        d.visible = 0;
        if (!d.falling || !InsideFrustum(camera, d.position)) continue;
        // A drop tested now is left out of this build. Its hitTime may already be behind its age,
        // and an Update before the next build can then land it before it is ever drawn.
        if (!d.tested) {
            GroundTest(d);
            continue;
        }
        if (static_cast<int32_t>(selected_.size()) < kMaxDrawnDrops) {
            d.visible = 1;
            selected_.push_back(i);
        }
    }
    dropsDrawn_ = static_cast<int32_t>(selected_.size());
    halfStreak_ = fallDirection_ * (streakLength / 2.0f);
    dropCorners_.clear();
    const float w = width / 2.0f;
    uint8_t* out = nullptr;
    if (dropsDrawn_ > 0 && dropVertices_.buffer) out = static_cast<uint8_t*>(dropVertices_.Lock(4 * dropsDrawn_));
    const int32_t dropBase = dropVertices_.nextFree;
    for (size_t k = 0; k < selected_.size(); ++k) {
        const Vector3 p = drops_[static_cast<size_t>(selected_[k])].position;
        const Vector3 ends[2] = {p - halfStreak_, p + halfStreak_};
        for (int e = 0; e < 2; ++e) {
            // The side vector is perpendicular to the fall and to the line of sight, which turns
            // the streak's broad side to the camera. Each end has its own line of sight and so its
            // own side. The texture's u runs along the streak and v across it.
            const Vector3 side = Vector3::Cross(fallDirection_, (ends[e] - c).Normalized()).Normalized() * w;
            const Vector3 a = ends[e] - side, b = ends[e] + side;
            dropCorners_.push_back(a);
            dropCorners_.push_back(b);
            if (out) {
                uint8_t* v = out + (k * 4 + static_cast<size_t>(e) * 2) * static_cast<size_t>(stride_);
                WriteVertex(v, a, static_cast<float>(e), 0.0f);
                WriteVertex(v + stride_, b, static_cast<float>(e), 1.0f);
            }
        }
    }
    if (out) {
        dropVertices_.buffer->Unlock();
        // Draw always uses indices from 0, so the buffer's start must point at the first vertex of
        // this build.
        dropVertices_.buffer->SetStartVertex(dropBase);
        dropVertices_.nextFree = dropBase + 4 * dropsDrawn_;
    }

    std::vector<int32_t> splashes;
    for (int32_t i = splashHead_; i != splashTail_; i = (i + 1) % kRingSize) {
        RainSplash& s = splashes_[static_cast<size_t>(i)];
        s.visible = 0;
        if (static_cast<int32_t>(splashes.size()) < kMaxDrawnSplashes && InsideFrustum(camera, s.position)) {
            s.visible = 1;
            splashes.push_back(i);
        }
    }
    splashesDrawn_ = static_cast<int32_t>(splashes.size());
    out = nullptr;
    if (splashesDrawn_ > 0 && splashVertices_.buffer)
        out = static_cast<uint8_t*>(splashVertices_.Lock(8 * splashesDrawn_));
    const int32_t splashBase = splashVertices_.nextFree;
    if (out) {
        for (size_t k = 0; k < splashes.size(); ++k) {
            const RainSplash& s = splashes_[static_cast<size_t>(splashes[k])];
            // Four frames lie side by side, each a quarter of the texture wide and shown for 1/16
            // second: age 0.1 gives 1.6, so frame 1 with u from 0.25 to 0.5. The clamp yields at
            // most 3.998, which keeps the frame at 3 or below.
            const float f = std::floor(std::min(s.age, 0.2499f) * 16.0f);
            const float u0 = f * 0.25f, u1 = u0 + 0.25f;
            auto local = [&](float x, float z) { return s.position + s.rows[0] * x + s.rows[2] * z; };
            uint8_t* v = out + k * 8 * static_cast<size_t>(stride_);
            // The first quad is 5 by 5 units around the position, in the plane of rows 0 and 2,
            // and shows the half of the texture with v from 0.5 to 1.
            WriteVertex(v, local(-2.5f, -2.5f), u0, 0.5f);
            WriteVertex(v + stride_, local(2.5f, -2.5f), u1, 0.5f);
            WriteVertex(v + 2 * stride_, local(-2.5f, 2.5f), u0, 1.0f);
            WriteVertex(v + 3 * stride_, local(2.5f, 2.5f), u1, 1.0f);
            // The second quad rises 2.5 units along the normal and turns about it to face the
            // camera, as a streak does. It shows the other half of the texture, v from 0 to 0.5.
            const Vector3 bottom = s.position, top = s.position + s.normal * 2.5f;
            const Vector3 sb = Vector3::Cross(s.normal, (bottom - c).Normalized()).Normalized() * 2.5f;
            const Vector3 st = Vector3::Cross(s.normal, (top - c).Normalized()).Normalized() * 2.5f;
            WriteVertex(v + 4 * stride_, bottom - sb, u0, 0.5f);
            WriteVertex(v + 5 * stride_, bottom + sb, u1, 0.5f);
            WriteVertex(v + 6 * stride_, top - st, u0, 0.0f);
            WriteVertex(v + 7 * stride_, top + st, u1, 0.0f);
        }
        splashVertices_.buffer->Unlock();
        splashVertices_.buffer->SetStartVertex(splashBase);
        splashVertices_.nextFree = splashBase + 8 * splashesDrawn_;
    }
}

void zrWeather::Draw(Shader* shader, StreamVertexBuffer& buffer, int32_t quads, const zrRender& payload) {
    if (!shader || !buffer.buffer || !indices_ || quads <= 0) return;
    // The style hash replaces technique 0 only for this mask test; SetShader gets the payload's
    // technique unchanged.
    const int32_t technique = payload.technique != 0 ? payload.technique : shader->GetStyleHash();
    if ((static_cast<uint32_t>(shader->GetPassMask(technique)) & payload.passMask) == 0) return;
    device_->SetVertexStreams(0, buffer.buffer.get());
    device_->SetIndexBuffer(indices_.get());
    device_->SetVertexFormat(format_.get());
    device_->SetShader(shader, payload.pass, payload.technique);
    device_->DrawIndexed(ElementRange{0, 6 * quads}, ElementRange{0, 4 * quads}, kTriangleList);
}

void zrWeather::Render(const zrRender& payload) {
    if (dropHead_ == dropTail_ || !payload.camera) return;
    // The passes that follow reuse this build, so they show the same drops. It comes before the
    // device check, so ground tests and visible flags are kept up without a device too.
    if (payload.pass == 1 && payload.technique == 0) Rebuild(payload);
    if (!device_) return;
    Draw(dropShader_, dropVertices_, dropsDrawn_, payload);
    // A splash is two quads, so the count reaches at most 16384, exactly what the index buffer
    // holds.
    Draw(splashShader_, splashVertices_, 2 * splashesDrawn_, payload);
}

void zrWeather::OnUpdateMessage(void* payload, int32_t size) {
    if (payload && size >= static_cast<int32_t>(sizeof(float))) Update(*static_cast<const float*>(payload));
}

void zrWeather::OnRenderMessage(void* payload) { Render(*static_cast<const zrRender*>(payload)); }

}  // namespace zr
