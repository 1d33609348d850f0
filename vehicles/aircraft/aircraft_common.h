// What the helicopter, the airplane, the ship and the boss helicopter share: the request for an
// explosion (their destruction and explosive hits), their kill listeners, their turret orders and
// the reading of the step payloads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "vehicles/vehicle_messages.h"
#include "world/physics/physics_runtime.h"

namespace zr {

class Entity;
class MeshInstance;
class PhysicsBox;
class VehicleType;
struct EntitySpawnParameters;
class EntityRegistry;
class PhysicsObject;
class PhysicsWorld;
class WorldGame;
class zrTurret;

// Where an aircraft asks for an explosion. The effects system joins here; until one is set the
// weapons' explosions serve (SpawnExplosion: attached to nothing, kind 0, value 0).
class ExplosionRequests {
public:
    virtual ~ExplosionRequests() = default;
    virtual void RequestExplosion(WorldGame* game, const Vector3& point, int32_t attackerId) = 0;
};
// Null: back to the weapons' explosions.
void SetExplosionRequests(ExplosionRequests* requests);
void RequestExplosion(WorldGame* game, const Vector3& point, int32_t attackerId);

// The ids an entity tells of its destruction (zrAddEntityListener adds an id once, zrDelEntityListener
// removes it).
class KillListeners {
public:
    void OnAdd(void* payload, int32_t size);
    void OnDel(void* payload, int32_t size);
    // zrEntityKilled {killer, victim} to every listener that is still registered.
    void Tell(EntityRegistry* registry, int32_t killer, int32_t victim) const;
    const std::vector<int32_t>& Ids() const { return ids_; }

private:
    std::vector<int32_t> ids_;
};

// The turrets of an aircraft, kept by id: a turret that has left the registry is skipped.
//
// Mounts the weapons of the model's parts (turret parts: ENTITY zrTurret) for the owner, links
// their parents and answers the ids of the new turrets.
std::vector<int32_t> MountAircraftWeapons(WorldGame* game, MeshInstance* model, Entity* owner);
// The owner goes: each of its turrets that is still registered, and its weapon, forget the owner
// and are destroyed.
void ReleaseAircraftWeapons(EntityRegistry* registry, const std::vector<int32_t>& turrets, const Entity* owner);
// Turret orders of an owner to its own turrets.
void SendToTurrets(EntityRegistry* registry, const std::vector<int32_t>& turrets, const TypeId& message,
                   const void* payload, int32_t size);
void FireTurrets(EntityRegistry* registry, const std::vector<int32_t>& turrets, int32_t mask);
void TargetTurrets(EntityRegistry* registry, const std::vector<int32_t>& turrets, int32_t target);
// zrTurretFind {mask} to each turret in order, then zrTurretFire with the mask to the one that
// answered (the one of the mask that has waited longest). False when none did.
bool FireFoundTurret(EntityRegistry* registry, const std::vector<int32_t>& turrets, int32_t mask);

// Step D of the helicopter and the airplane, a zrDamageMessage scaled by their row of the damage
// table (an amount that is not finite is dropped). Nothing while the health is 0 (the payload is
// told the receiver is destroyed); else the health falls, an explosive hit (kind 5) asks for an
// explosion at the point, and the hit that takes the last health asks for one too and tells the
// listeners, unless *killed is set already. True for that killing hit (*killed is set then).
bool TakeAircraftDamage(WorldGame* game, EntityRegistry* registry, int32_t selfId, const KillListeners& listeners,
                        const Vector3& at, void* payload, int32_t size, float* health, bool* killed,
                        int32_t* explosions);

// The parts of an aircraft's construction: the body box about the type's body with the owner and
// its bits; with a video device the model (a new instance of the type's) and its weapons; the
// spawn place sent to the owner as zrRespawnMessage.
void SetUpAircraftBody(PhysicsBox& box, const VehicleType* type, Entity* owner, uint32_t category, uint32_t collide);
std::unique_ptr<MeshInstance> MakeAircraftModel(WorldGame* game, const VehicleType* type, Entity* owner,
                                                std::vector<int32_t>* turrets);
void SendSpawnPlace(Entity* owner, const EntitySpawnParameters& spawn);
// zrRespawnMessage of the airplane and the ship: the box goes to the place (a place that is not
// finite is not taken).
void PlaceBoxFromRespawn(PhysicsBox& box, const void* payload, int32_t size);

// The step time of a zrUpdate payload; 0 for a short payload or a number that is not finite.
float StepTimeOf(const void* payload, int32_t size);

// The damage amount of a zrDamageMessage scaled for the row, false (nothing to take) for a short
// payload or an amount that is not finite.
bool ScaledDamage(const void* payload, int32_t size, int32_t row, float* amount, int32_t* kind, int32_t* attacker);

// Adds the object to the game's physics world, or takes it out (no world: nothing).
void AddToPhysics(WorldGame* game, PhysicsObject* object);
void RemoveFromPhysics(PhysicsObject* object);
// An aircraft's collision object: owned by the aircraft, with its bits, and active (its contacts
// are reported to the aircraft, which lets none of them push anything). A probe is left out of the
// world's pairwise pass and tested when asked (TestProbe).
void SetUpAircraftObject(PhysicsObject& object, Entity* owner, uint32_t category, uint32_t collide, bool probe);
// Collides the object with its world at once (nothing outside a world); a probe is enabled for
// the test only.
void TestProbe(PhysicsObject& object);

// zrVisTest: visible when the camera's frustum meets the object's bounds.
void AnswerBoxVisibility(const PhysicsObject& object, MeshInstance* model, void* payload, int32_t size);
// zrRender: draws the model placed by the matrix when it draws in the payload's pass.
void RenderAircraftModel(MeshInstance* model, const Matrix4& world, const void* payload, int32_t size);
// The matrix of a rotation and a position.
Matrix4 PlacementMatrix(const Quaternion& rotation, const Vector3& position);


}  // namespace zr
