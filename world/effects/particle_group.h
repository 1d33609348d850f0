// Particle groups: pools of sprite effects drawn facing the camera.
//
// A ParticleEffect is a small record (position, velocity, colour, angle, texture, blend, flags and
// a list of textured rectangles). A group owns a pool of them: whoever shows something (car
// lights, police lights, explosions, fire) acquires an effect, fills it and releases it again; the
// group moves the moving ones every step. Released effects are kept for reuse while the group
// lives, so a warm pool allocates nothing. zrParticleGroupImpl is a group bound to one texture and
// blend, drawn in pass 8 through the world's particle renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "world/effects/effects_member.h"

namespace zr {

class Texture;
struct zrRender;

// One textured rectangle of an effect, in the sprite plane. The renderer draws it from (2x, 2y) to
// (2(x + width), 2(y + height)): the stored geometry is half the drawn size.
struct SpriteQuad {
    float uA = 0.0f, vA = 0.0f;
    float uB = 1.0f, vB = 1.0f;
    float x = 0.0f, y = 0.0f;
    float width = 0.0f, height = 0.0f;
};
static_assert(sizeof(SpriteQuad) == 32, "a sprite quad is eight floats");

// Effect flags.
enum ParticleEffectFlag : uint16_t {
    kEffectMoving = 0x01,    // the group's step integrates it
    kEffectVisible = 0x02,   // the renderer draws it
    kEffectReset = 0x04,     // set by Reset
    kEffectMoveOnce = 0x08,  // one step, then the moving bit goes
    kEffectShowOnce = 0x10,  // one drawing, then the visible bit goes
    kEffectDrawn = 0x20,     // taken into the frame being drawn
    // Bits 6 to 15 belong to the owner; Reset keeps bits 5 to 15.
};

// The drawn half size s of a centred square: x = y = -s/2, width = height = s.
SpriteQuad CentredQuad(float s);

class ParticleEffect {
public:
    ParticleEffect() = default;
    virtual ~ParticleEffect() = default;

    // Position and velocity zero, radius, angle and blend 0, colour white, bits 0, 1 and 2 set,
    // bits 3 and 4 cleared, no quads (their storage stays). The texture stays.
    virtual void Reset();
    // The square root of the largest (x + width)² + (y + height)² of the quads (stored units); 0
    // without quads.
    void ComputeRadius();

    Vector3 position;
    float radius = 0.0f;
    Vector3 velocity;
    float angle = 0.0f;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Texture* texture = nullptr;  // not owned
    int16_t blend = 0;           // 0 modulating, 1 additive
    uint16_t flags = 0;
    std::vector<SpriteQuad> quads;
};

class zrParticleGroup : public Entity, public EffectsMember {
    ZR_ENTITY_ROOT_CLASS(zrParticleGroup)
public:
    enum AcquireMode : int32_t {
        kAcquireIfRoom = 0,   // only while fewer than the maximum are active
        kAcquireRecycle = 1,  // else the oldest active effect, reset, moved to the end
        kAcquireAlways = 2,   // the active list may grow past the maximum
    };

    zrParticleGroup();
    // Deletes every effect of both lists.
    ~zrParticleGroup() override;

    // The most recently released effect first (reset), else a new one while there is room (or
    // always with mode 2), else the oldest one with mode 1; null when mode 0 finds no room.
    ParticleEffect* Acquire(int32_t mode);
    // Moves an active effect to the free list; an effect that is not active here is ignored.
    void Release(ParticleEffect* effect);
    // The active effect at that index (the later ones move down by one).
    void ReleaseAt(size_t index);
    // Every active effect, in order.
    void ReleaseAll();

    // One step: the acceleration and velocity of every moving effect.
    virtual void Update(float step);
    // A new effect, reset. Makers return their own kind.
    virtual ParticleEffect* CreateEffect();

    const std::vector<ParticleEffect*>& Active() const { return active_; }
    const std::vector<ParticleEffect*>& Free() const { return free_; }

    Vector3 acceleration;
    int32_t maximum = 1000;

protected:
    // zrUpdate: Update with the step of the payload.
    void OnUpdate(void* payload, int32_t size);
    // Told of every effect that goes back to the free list.
    virtual void OnEffectReleased(ParticleEffect* effect) {}

    std::vector<ParticleEffect*> free_;
    std::vector<ParticleEffect*> active_;
};

// A group of one texture and blend, drawn in pass 8 through the world's particle renderer.
class zrParticleGroupImpl : public zrParticleGroup {
    ZR_ENTITY_CLASS(zrParticleGroupImpl, zrParticleGroup)
public:
    // Takes the texture (null: none); blend 0 modulating, 1 additive.
    zrParticleGroupImpl(std::unique_ptr<Texture> texture, int32_t blend);
    ~zrParticleGroupImpl() override;

    // The base's Acquire; the effect takes the group's texture and blend.
    ParticleEffect* Acquire(int32_t mode);
    ParticleEffect* CreateEffect() override;

    // zrRender: pass 8 draws the active effects.
    void OnRender(void* payload);

    Texture* GetTexture() const { return texture_.get(); }
    int32_t GetBlend() const { return blend_; }

private:
    std::unique_ptr<Texture> texture_;
    int32_t blend_;
};

}  // namespace zr
