// The static collision geometry of a world: one triangle mesh with every collision triangle of the
// world file, and a catch plane far below. It is an entity of the scene and the physics owner of
// both shapes. A triangle may answer for a world object (a wall, a contact surface, a building):
// contacts on it then reach that object. A car that falls onto the catch plane asks to be
// respawned.
//
// SHOWCOLLISION and SHOWCOLLISIONFACES (commands of the game process) switch the mesh's debug
// drawing in render pass 20 and log its counts.
#pragma once

#include <memory>

#include "core/base/fixed_array.h"
#include "core/objects/entity.h"
#include "world/physics/physics_object.h"
#include "world/physics/physics_trimesh.h"

namespace zr {

class ConsoleCommand;
class WorldGame;

constexpr uint32_t kWorldMeshCategory = 0x1;
constexpr uint32_t kSensingCategory = 0x10;
constexpr uint32_t kCatchPlaneCollideBits = 0x1E00;
constexpr float kCatchPlaneHeight = -360.0f;
constexpr int32_t kCollisionRenderPass = 20;

class zrWorldGeometry : public PhysicsTriMesh, public Entity {
    ZR_ENTITY_ROOT_CLASS(zrWorldGeometry)
public:
    // Over the shared mesh data (a map cache's; the caller keeps its reference) or over data of its
    // own; registers the two commands with the game.
    zrWorldGeometry(TriMeshData* shared, WorldGame* game);
    ~zrWorldGeometry() override;

    // The owner of the triangle, or the geometry itself for an unowned triangle or an index outside
    // the mesh.
    Entity* GetSurface(int32_t triangle) override;

    // One entry per collision triangle, null until an object claims it.
    FixedArray<Entity*>& TriangleOwners() { return triangleOwners_; }
    void SizeTriangleOwners(int32_t count) { triangleOwners_.Reset(count, nullptr); }
    // Entity of each triangle of the range (the range is checked by the caller).
    void SetTriangleOwners(int32_t first, int32_t count, Entity* owner);
    PhysicsPlane& GetCatchPlane() { return catchPlane_; }
    int32_t GetVertexCount() const { return static_cast<int32_t>(GetData()->GetVertices().size()); }
    int32_t GetTriangleCount() const { return static_cast<int32_t>(GetData()->GetTriangles().size()); }

    // zrRender: in pass 20, the switched-on debug drawing of the triangles in the camera's view.
    void RenderCollision(void* payload);
    // zrCollision: a car (not of the traffic) on the catch plane asks to be respawned once the world
    // has road networks.
    void OnContact(void* payload);

    // The process-wide display switches.
    static std::atomic<bool>& ShowCollision();
    static std::atomic<bool>& ShowCollisionFaces();

private:
    void LogCounts() const;

    WorldGame* game_;
    FixedArray<Entity*> triangleOwners_;
    PhysicsPlane catchPlane_;
    std::unique_ptr<ConsoleCommand> showCollision_;
    std::unique_ptr<ConsoleCommand> showCollisionFaces_;
};

}  // namespace zr
