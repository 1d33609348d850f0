/*
 * Lends out sprite effects and takes them back by moving them between an active and a free list,
 * both owned by the group. An effect sits in one list at a time. Acquire appends to the active
 * list, so its front is the oldest, and releases append to the free list, so its back is the
 * newest. Update moves the active effects, and zrParticleGroupImpl adds a texture, a blend and
 * drawing.
 */
#include "world/effects/particle_group.h"

#include <algorithm>
#include <cmath>

#include "core/base/strings.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/video/texture.h"
#include "world/effects/particle_renderer.h"
#include "world/effects/world_effects.h"

namespace zr {

// For s = 5 the quad runs from -2.5 to 2.5, which the renderer doubles to -5 to 5.
SpriteQuad CentredQuad(float s) {
    SpriteQuad q;
    q.x = q.y = -s / 2.0f;
    q.width = q.height = s;
    return q;
}

// ---- ParticleEffect ----------------------------------------------------------------------------

void ParticleEffect::Reset() {
    position = Vector3();
    velocity = Vector3();
    radius = 0.0f;
    angle = 0.0f;
    blend = 0;
    for (float& c : color)
        c = 1.0f;
    // The owner's bits survive: flags of 0x58 lose 0x18, keep 0x40 and come out as 0x47.
    flags = static_cast<uint16_t>((flags & ~(kEffectMoveOnce | kEffectShowOnce)) | kEffectMoving | kEffectVisible |
                                  kEffectReset);
    quads.clear();
}

void ParticleEffect::ComputeRadius() {
    float largest = 0.0f;
    for (const SpriteQuad& q : quads) {
        // Just the corner at (x + width, y + height) is measured; in a centred quad the other
        // three are equally far out.
        const float x = q.x + q.width, y = q.y + q.height;
        largest = std::max(largest, x * x + y * y);
    }
    radius = std::sqrt(largest);
}

// ---- zrParticleGroup ---------------------------------------------------------------------------

zrParticleGroup::zrParticleGroup() { ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate); }

zrParticleGroup::~zrParticleGroup() {
    for (ParticleEffect* e : free_)
        delete e;
    for (ParticleEffect* e : active_)
        delete e;
    free_.clear();
    active_.clear();
}

ParticleEffect* zrParticleGroup::Acquire(int32_t mode) {
    // A free effect is reused without a look at maximum, which limits only the making of new ones.
    if (!free_.empty()) {
        ParticleEffect* e = free_.back();
        free_.pop_back();
        active_.push_back(e);
        e->Reset();
        return e;
    }
    if (mode == kAcquireAlways || static_cast<int64_t>(active_.size()) < maximum) {
        // CreateEffect must hand back an effect that is already reset, as this path, unlike the
        // other two, does not call Reset.
        ParticleEffect* e = CreateEffect();
        active_.push_back(e);
        return e;
    }
    if (mode == kAcquireRecycle && !active_.empty()) {
        // A recycled effect goes straight from the front to the back and skips the free list, so
        // OnEffectReleased is not called for it.
        ParticleEffect* e = active_.front();
        active_.erase(active_.begin());
        active_.push_back(e);
        e->Reset();
        return e;
    }
    return nullptr;
}

void zrParticleGroup::Release(ParticleEffect* effect) {
    // A second release of the same effect finds it no longer active, which keeps it from entering
    // the free list twice.
    if (effect && RemoveValueFromVector(active_, effect)) {
        free_.push_back(effect);
        OnEffectReleased(effect);
    }
}

void zrParticleGroup::ReleaseAt(size_t index) {
    if (index >= active_.size()) return;
    ParticleEffect* e = active_[index];
    active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(index));
    free_.push_back(e);
    OnEffectReleased(e);
}

void zrParticleGroup::ReleaseAll() {
    const size_t first = free_.size();
    free_.insert(free_.end(), active_.begin(), active_.end());
    active_.clear();
    // The hook runs once the active list is empty, and only for the effects just moved, from index
    // first on.
    for (size_t i = first; i < free_.size(); ++i)
        OnEffectReleased(free_[i]);
}

void zrParticleGroup::Update(float step) {
    const bool accelerating = acceleration.LengthSquared() != 0.0f;
    const Vector3 dv = acceleration * step;
    for (ParticleEffect* e : active_) {
        if (!(e->flags & kEffectMoving)) continue;
        // Velocity changes before position: from rest, with acceleration 10 and a step of 0.1,
        // velocity becomes 1 and the effect moves 0.1 in the same step.
        if (accelerating) e->velocity += dv;
        e->position += e->velocity * step;
        if (e->flags & kEffectMoveOnce) e->flags = static_cast<uint16_t>(e->flags & ~kEffectMoving);
    }
}

ParticleEffect* zrParticleGroup::CreateEffect() {
    auto* e = new ParticleEffect();
    e->Reset();
    return e;
}

void zrParticleGroup::OnUpdate(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return;
    Update(*static_cast<const float*>(payload));
}

// ---- zrParticleGroupImpl -----------------------------------------------------------------------

zrParticleGroupImpl::zrParticleGroupImpl(std::unique_ptr<Texture> texture, int32_t blend)
    : texture_(std::move(texture)), blend_(blend) {
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
}

zrParticleGroupImpl::~zrParticleGroupImpl() = default;

ParticleEffect* zrParticleGroupImpl::Acquire(int32_t mode) {
    ParticleEffect* e = zrParticleGroup::Acquire(mode);
    if (e) {
        e->texture = texture_.get();
        // Reset puts blend back to 0, so a reused effect needs the group's blend again.
        e->blend = static_cast<int16_t>(blend_);
    }
    return e;
}

ParticleEffect* zrParticleGroupImpl::CreateEffect() {
    ParticleEffect* e = zrParticleGroup::CreateEffect();
    e->texture = texture_.get();
    e->blend = static_cast<int16_t>(blend_);
    return e;
}

void zrParticleGroupImpl::OnRender(void* payload) {
    auto* p = static_cast<zrRender*>(payload);
    if (p->pass != 8) return;
    WorldEffects* effects = GetEffects();
    zrParticleRenderer* renderer = effects ? effects->GetParticleRenderer() : nullptr;
    if (!renderer) return;
    // This comes before BuildQuads, which reads active_, so that what it changes in this group is
    // part of the same drawing.
    effects->CopyHalosInto(*this);
    renderer->BuildQuads(p->camera, active_);
    renderer->DrawBatches(*p);
}

}  // namespace zr
