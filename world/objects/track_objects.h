// Three small kinds of world object that act through the collision triangles they own or through
// their shader parameters:
//   zrCollisionWall   an invisible wall that stops player and AI cars but lets traffic cars and
//                     most other objects through;
//   zrContactSurface  a patch of road with its own grip, taken by a car with three wheels on it;
//   zrTrackArrow      a route arrow whose texture scrolls in quarter steps and whose direction
//                     follows the race's finish node.
#pragma once

#include "core/math/matrix.h"
#include "world/world_object.h"

namespace zr {

class WorldGame;

class zrCollisionWall : public zrWorldObject {
    ZR_ENTITY_CLASS(zrCollisionWall, zrWorldObject)
public:
    explicit zrCollisionWall(WorldGame* game);
    // zrTriangleContact on a triangle of the wall.
    virtual void OnTriangleContact(void* payload);

    WorldGame* gameProcess;
};

class zrContactSurface : public zrWorldObject {
    ZR_ENTITY_CLASS(zrContactSurface, zrWorldObject)
public:
    explicit zrContactSurface(WorldGame* game);
    // zrTriangleContact: marks the car's wheel as on the surface; with three wheels on it the car
    // takes the surface's grip.
    virtual void OnTriangleContact(void* payload);

    WorldGame* gameProcess;
    float sticky = 0.25f;
    float slip = 0.5f;
    float slippery = 1.5f;
    float steerScale = 1.5f;
};

class zrTrackArrow : public zrWorldObject {
    ZR_ENTITY_CLASS(zrTrackArrow, zrWorldObject)
public:
    explicit zrTrackArrow(WorldGame* game);
    // Adds "ArrowOffset", "ArrowDirection" and "ArrowMatrix" to the world's shader parameters.
    void OnPlaced() override;
    // Sets the offset (the texture steps back a quarter every quarter second) and the direction
    // (the finish node's track direction, 1 without one) on the shader.
    void SetupMaterial(ShaderParams* shader) override;
    // zrUpdate: the time runs on.
    virtual void OnUpdate(void* payload);

    float Offset() const;
    float Direction() const;

    WorldGame* gameProcess;
    float time = 0.0f;
    Matrix4 arrowMatrix;
    int32_t offsetParam = -1;
    int32_t directionParam = -1;
    int32_t matrixParam = -1;
};

// Enters the three kinds into the world-object factory.
void RegisterTrackObjectKinds();

}  // namespace zr
