// Trams: one car of a tram train, a model and a physics box carried by two bogies that run along a
// chain of tram segments (the TRAM markers of the world file) at a fixed speed. At a fork a bogie
// takes a following segment at random; at a dead end it starts again at the first segment of its
// route. The loader makes a train of five cars at each segment that no other segment leads into.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/strings.h"
#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "world/physics/physics_object.h"

namespace zr {

class MeshInstance;
class Sound;
class WorldGame;
struct PositionedVisNode;
struct TramSegment;

// Units per second of every tram.
constexpr float kTramSpeed = 222.22221f;
// Cars of a train, and the car that carries the engine sound.
constexpr int32_t kTramCars = 5;
constexpr int32_t kTramSoundCar = 2;

// The model of car i of a train: the rear, three centre cars, the front.
WString TramCarModel(int32_t car);

// The train of kTramCars cars at the route's first segment, one car length apart, added to the
// game's scene (the cars the scene refuses are deleted).
void MakeTramTrain(WorldGame* game, TramSegment& first);

class zrTram : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrTram)
public:
    // The model is made when the game has a video device; the box joins the game's physics world;
    // with sound the car plays the looped engine sound. A game without video reads the model
    // file's bounds (the same as the model's), so its car has the same box and length.
    zrTram(WorldGame* game, WStringView modelFile, TramSegment* first, float offset, bool withSound);
    ~zrTram() override;
    zrTram(const zrTram&) = delete;
    zrTram& operator=(const zrTram&) = delete;

    // zrGameReset: both bogies at the first segment's start, then the rear moved on by the offset and
    // the front by the offset and the car's length.
    void OnGameReset(void* payload);
    // zrUpdate (step length): both bogies run on; the box and the sound follow.
    void OnUpdate(void* payload);
    // zrVisTest: not while the bogies are on different laps; else when the box meets the frustum and
    // the vis node near the car is seen from the viewer's.
    void OnVisTest(void* payload);
    // zrRender.
    void OnRender(void* payload);

    // Twice the model box's half length (0 without a model or its file's bounds).
    float GetLength() const;
    // Moves a bogie on by the distance along the route.
    void Advance(Vector3& position, float distance, uint32_t& seed, int32_t& laps, TramSegment*& segment) const;
    // At the bogies' midpoint, its z axis from the front bogie to the rear one.
    Matrix4 ComputeMatrix() const;

    TramSegment* firstSegment = nullptr;
    float offset = 0.0f;
    TramSegment* segments[2] = {nullptr, nullptr};
    // Rear and front.
    Vector3 bogies[2];
    uint32_t seeds[2] = {0, 0};
    int32_t laps[2] = {0, 0};
    std::unique_ptr<MeshInstance> model;
    PhysicsBox box;
    Sound* engineSound = nullptr;
    const PositionedVisNode* visNode = nullptr;

private:
    WorldGame* game_;
    Matrix4 matrix_;
    // The model's bounds, or its file's without video; zero without either.
    BoundingBox bounds_;
};

}  // namespace zr
