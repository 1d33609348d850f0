// What a car hands to the world's shared effects: its projected shadow, its light halo sprites,
// tyre smoke, spark and flame particles, skid-mark strips and speed trails. The game session offers one
// CarEffectsSink (the car reaches it through its session link); a game without one, or a sink that
// keeps a default, draws none of these and the car skips them.
//
// Also the question a car puts to the camera that looks at it: a camera that follows an entity
// says which one and whether it shows that entity's own body (a chase view does, a hood or bumper
// view does not).
#pragma once

#include <cstdint>

#include "core/base/random.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"

namespace zr {

class Shader;
class Texture;

// Head lights use the first halo group, brake and rear lights the second; police lights flash in
// red and blue.
enum class CarHaloKind : int32_t { kHead = 0, kBrake = 1, kRear = 2, kCopRed = 3, kCopBlue = 4 };

// One light halo sprite: where it shows (world), its four size values (offset x, offset y, width,
// height), its alpha and whether it is drawn.
struct CarHaloSprite {
    Vector3 position;
    float size[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float alpha = 0.0f;
    bool visible = false;
};

// One frame's shadow of one car: the box's full width (x) and length (z), the body's pose, and
// the skin's shadow texture, colour and shader (texture and shader may be null).
struct CarShadowInfo {
    int32_t carId = 0;
    float width = 0.0f;
    float length = 0.0f;
    Quaternion rotation;
    Vector3 position;
    Texture* texture = nullptr;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Shader* shader = nullptr;
};

// One emitted particle (tyre smoke or spark). Smoke fills every field; a spark only position,
// velocity and life.
struct CarParticle {
    Vector3 position;
    Vector3 velocity;
    float life = 0.0f;  // sparks: seconds; smoke: the duration value
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float size[2] = {0.0f, 0.0f};
    float angle = 0.0f;
    float turn = 0.0f;
};

// A skid-mark strip of one wheel.
class CarSkidStrip {
public:
    virtual ~CarSkidStrip() = default;
    virtual void AddPoint(const Vector3& position, const Vector3& direction, const Vector3& normal,
                          float intensity) = 0;
    // The next point starts a new segment.
    virtual void Break() = 0;
};

// A speed-trail emitter of one trail point.
class CarSpeedTrail {
public:
    virtual ~CarSpeedTrail() = default;
    virtual void AddPoint(const Vector3& position, const Vector3& direction, float width, float strength) = 0;
    virtual void End() = 0;
};

class CarEffectsSink {
public:
    virtual ~CarEffectsSink() = default;

    // Once per frame for a car the frame sees.
    virtual void UpdateCarShadow(const CarShadowInfo& shadow) {}
    // A halo sprite of the kind's sprite group, written by the car every frame until it hands it
    // back; null when the group has none.
    virtual CarHaloSprite* AcquireHalo(CarHaloKind kind) { return nullptr; }
    virtual void ReleaseHalo(CarHaloSprite* sprite) {}
    virtual void EmitTyreSmoke(const CarParticle& particle) {}
    virtual void EmitSpark(const CarParticle& particle) {}
    // After a burst of sparks.
    virtual void FlushSparks() {}
    // A flame of a burning wreck at the particle's position, rising at its velocity; it fades on
    // its own (the particle's other fields are not read).
    virtual void EmitFlame(const CarParticle& particle) {}
    // A new strip or trail, owned by the sink; the car hands it back with the release call.
    virtual CarSkidStrip* NewSkidStrip() { return nullptr; }
    virtual void ReleaseSkidStrip(CarSkidStrip* strip) {}
    virtual CarSpeedTrail* NewSpeedTrail() { return nullptr; }
    virtual void ReleaseSpeedTrail(CarSpeedTrail* trail) {}
    // The generator the car's smoke and spark draws come from (never the simulation's, so that a
    // game runs the same with and without effects); null: the car draws nothing.
    virtual Random15Generator* GetRandom() { return nullptr; }
};

// A camera that follows an entity.
class FollowingView {
public:
    virtual ~FollowingView() = default;
    // The id of the entity followed (0: none).
    virtual int32_t GetFollowedId() const = 0;
    // Whether the view shows the followed entity's own body.
    virtual bool ShowsFollowedBody() const = 0;
};

}  // namespace zr
