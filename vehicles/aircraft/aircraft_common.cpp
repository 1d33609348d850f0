/*
 * Building blocks that an aircraft entity calls from its constructor, message handlers and
 * destructor. Construction shapes the body box, creates the model, mounts its weapons and hands
 * the turrets back as ids, which later orders look up again through the registry. Damage runs from
 * a checked and scaled payload to the health, then on to the explosion hook and the kill
 * listeners. Code that reads a payload tests its pointer and size before the cast. The explosion
 * hook is the one piece of state that aircraft share here.
 */
#include "vehicles/aircraft/aircraft_common.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/math/camera/camera.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "core/objects/target_messages.h"
#include "vehicles/aircraft/vehicle_types.h"
#include "vehicles/spawn_parameters.h"
#include "vehicles/weapons/projectiles.h"
#include "vehicles/weapons/turret.h"
#include "vehicles/weapons/weapon_mount.h"
#include "devices/meshes/mesh_instance.h"
#include "world/physics/physics_object.h"
#include "world/physics/physics_world.h"
#include "world/world_game.h"
#include "world/world_loader.h"
#include "world/world_object.h"

namespace zr {

namespace {

// A borrowed pointer: nothing here deletes it, so the object has to outlive its registration. The
// release store and the acquire load pair up, so a thread that sees the pointer also sees the
// object it points to fully built.
std::atomic<ExplosionRequests*> g_explosions{nullptr};

}  // namespace

void SetExplosionRequests(ExplosionRequests* requests) {
    g_explosions.store(requests, std::memory_order_release);
}

// The hook replaces the weapons' explosion and does not add to it: exactly one of the two is asked
// for each call.
void RequestExplosion(WorldGame* game, const Vector3& point, int32_t attackerId) {
    if (ExplosionRequests* requests = g_explosions.load(std::memory_order_acquire)) {
        requests->RequestExplosion(game, point, attackerId);
        return;
    }
    SpawnExplosion(game, point, 0, attackerId, 0, 0.0f);
}

// ---- kill listeners ----------------------------------------------------------------------------------

void KillListeners::OnAdd(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrEntityIdMessage))) return;
    const int32_t id = static_cast<const zrEntityIdMessage*>(payload)->id;
    // An id is stored once, so an entity that registers twice hears of a kill once, and OnDel
    // needs to erase a single entry.
    if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) ids_.push_back(id);
}

void KillListeners::OnDel(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrEntityIdMessage))) return;
    const int32_t id = static_cast<const zrEntityIdMessage*>(payload)->id;
    auto it = std::find(ids_.begin(), ids_.end(), id);
    if (it != ids_.end()) ids_.erase(it);
}

void KillListeners::Tell(EntityRegistry* registry, int32_t killer, int32_t victim) const {
    if (!registry) return;
    // A listener may stop listening when it hears: the list is walked as it was.
    const std::vector<int32_t> ids = ids_;
    // The record is filled anew for each listener, so what one receiver writes into it does not
    // reach the next.
    for (int32_t id : ids) {
        zrEntityKilled killed;
        killed.killer = killer;
        killed.victim = victim;
        registry->SendById(static_cast<uint32_t>(id), msg::zrEntityKilled.Hash(), &killed,
                           static_cast<int32_t>(sizeof killed), 0);
    }
}

// ---- turrets -----------------------------------------------------------------------------------------

std::vector<int32_t> MountAircraftWeapons(WorldGame* game, MeshInstance* model, Entity* owner) {
    std::vector<int32_t> ids;
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    if (!model || !registry) return ids;
    // These pointers are used only within this call. Linking needs the complete set, so it runs
    // after mounting and before the pointers are reduced to ids.
    std::vector<zrTurret*> turrets;
    MountWeapons(game, model->GetEntries(), turrets, owner, WStringView());
    LinkTurretParents(game, turrets, owner);
    for (zrTurret* t : turrets)
        if (t) ids.push_back(t->GetId());
    return ids;
}

// The weapon is reached through its turret, so it goes first. Back pointers are cleared only where
// they name this owner: a turret whose parent is another turret keeps that parent. Both objects
// forget the owner before they are destroyed, because the owner is usually in its own destructor
// by then.
void ReleaseAircraftWeapons(EntityRegistry* registry, const std::vector<int32_t>& turrets, const Entity* owner) {
    if (!registry) return;
    for (int32_t id : turrets) {
        // The cast covers two cases at once: an id that is no longer found, and an id that now
        // belongs to something other than a turret.
        auto* t = dynamic_cast<zrTurret*>(registry->FindById(static_cast<uint32_t>(id)));
        if (!t) continue;
        if (t->owner == owner) t->owner = nullptr;
        if (t->parent == owner) t->parent = nullptr;
        if (auto* w = dynamic_cast<zrWeapon*>(registry->FindById(static_cast<uint32_t>(t->weaponId)))) {
            if (w->owner == owner) w->owner = nullptr;
            registry->DestroyById(static_cast<uint32_t>(t->weaponId));
        }
        t->weaponId = 0;
        registry->DestroyById(static_cast<uint32_t>(id));
    }
}

// The payload must have at least size readable bytes, since exactly that many are copied for each
// turret.
void SendToTurrets(EntityRegistry* registry, const std::vector<int32_t>& turrets, const TypeId& message,
                   const void* payload, int32_t size) {
    if (!registry) return;
    for (int32_t id : turrets) {
        // Each turret gets its own copy: a receiver may write into it.
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(payload), static_cast<const uint8_t*>(payload) + size);
        registry->SendById(static_cast<uint32_t>(id), message.Hash(), copy.data(), size, 0);
    }
}

void FireTurrets(EntityRegistry* registry, const std::vector<int32_t>& turrets, int32_t mask) {
    zrTurretFire fire;
    fire.mask = mask;
    SendToTurrets(registry, turrets, msg::zrTurretFire, &fire, static_cast<int32_t>(sizeof fire));
}

void TargetTurrets(EntityRegistry* registry, const std::vector<int32_t>& turrets, int32_t target) {
    zrTurretTarget m;
    m.target = target;
    m.mask = 0;
    SendToTurrets(registry, turrets, msg::zrTurretTarget, &m, static_cast<int32_t>(sizeof m));
}

bool FireFoundTurret(EntityRegistry* registry, const std::vector<int32_t>& turrets, int32_t mask) {
    if (!registry) return false;
    zrTurretFind find;
    find.mask = mask;
    find.turret = 0;
    // Starts below zero so that a wait of 0 seconds still counts as longer than no answer.
    find.idleTime = -1.0f;
    // One record passes from turret to turret, each writing itself in when it is the better one.
    for (int32_t id : turrets)
        registry->SendById(static_cast<uint32_t>(id), msg::zrTurretFind.Hash(), &find, static_cast<int32_t>(sizeof find),
                           0);
    // A turret id of 0 means nobody answered. An id outside the owner's list is refused too, so
    // the fire order cannot go to a turret of another aircraft.
    if (find.turret == 0 || std::find(turrets.begin(), turrets.end(), find.turret) == turrets.end()) return false;
    zrTurretFire fire;
    fire.mask = mask;
    registry->SendById(static_cast<uint32_t>(find.turret), msg::zrTurretFire.Hash(), &fire,
                       static_cast<int32_t>(sizeof fire), 0);
    return true;
}

// ---- damage and construction --------------------------------------------------------------------

bool TakeAircraftDamage(WorldGame* game, EntityRegistry* registry, int32_t selfId, const KillListeners& listeners,
                        const Vector3& at, void* payload, int32_t size, float* health, bool* killed,
                        int32_t* explosions) {
    // With 30 health left, an explosive hit scaled to 40 sets the health to 0, marks the payload
    // destroyed, adds 2 to the explosion count (one for the kill, one for the explosive kind),
    // tells the listeners and returns true. A further hit finds the health at 0, marks the payload
    // again and returns false.
    float amount = 0.0f;
    int32_t kind = 0, attacker = 0;
    if (!ScaledDamage(payload, size, kDamageClassAircraft, &amount, &kind, &attacker)) return false;
    auto* d = static_cast<zrDamageMessage*>(payload);
    // The exact comparison works because the killing branch below stores exactly 0 instead of
    // leaving a negative rest.
    if (*health == 0.0f) {
        d->destroyed = 1;
        return false;
    }
    *health -= amount;
    bool killing = false;
    if (*health <= 0.0f) {
        *health = 0.0f;
        d->destroyed = 1;
        // The caller keeps this flag between hits, so the kill is announced once even if the
        // health is raised and used up again.
        if (!*killed) {
            *killed = killing = true;
            ++*explosions;
            RequestExplosion(game, at, attacker);
            listeners.Tell(registry, attacker, selfId);
        }
    }
    if (kind == kDamageExplosive) {
        ++*explosions;
        RequestExplosion(game, at, attacker);
    }
    return killing;
}

void SetUpAircraftBody(PhysicsBox& box, const VehicleType* type, Entity* owner, uint32_t category, uint32_t collide) {
    // Without a type the box is a unit cube, and its offset is left as it was.
    box.SetHalfExtents(type ? type->bodyHalfSize : Vector3(0.5f, 0.5f, 0.5f));
    if (type) box.SetOffset(type->bodyCentre);
    SetUpAircraftObject(box, owner, category, collide, false);
}

std::unique_ptr<MeshInstance> MakeAircraftModel(WorldGame* game, const VehicleType* type, Entity* owner,
                                                std::vector<int32_t>* turrets) {
    // On each early return the turret list stays untouched, so a game without a video device has
    // aircraft with neither model nor turrets.
    if (!game || !game->GetVideoDevice() || !type) return nullptr;
    std::unique_ptr<MeshInstance> model = type->NewModelInstance();
    if (!model) return nullptr;
    model->SetOwner(game->GetWorldShaderParams());
    if (turrets) *turrets = MountAircraftWeapons(game, model.get(), owner);
    return model;
}

// The place travels as a message so that the owner's own respawn handler applies it. The owner
// must have registered that handler before this call.
void SendSpawnPlace(Entity* owner, const EntitySpawnParameters& spawn) {
    zrRespawnMessage place;
    place.position = spawn.position;
    place.rotation = spawn.rotation;
    owner->HandleMessage(msg::zrRespawnMessage.Hash(), &place, static_cast<int32_t>(sizeof place), 0);
}

void PlaceBoxFromRespawn(PhysicsBox& box, const void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrRespawnMessage))) return;
    const auto* m = static_cast<const zrRespawnMessage*>(payload);
    // Both parts are checked before either is written, so the box takes the whole place or stays
    // where it was.
    if (!IsFinite(m->position) || !IsFinite(m->rotation)) return;
    Quaternion q = m->rotation;
    q.Normalize();
    box.SetPosition(m->position);
    box.SetOrientation(q);
}

// ---- payloads ----------------------------------------------------------------------------------------

float StepTimeOf(const void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return 0.0f;
    const float dt = *static_cast<const float*>(payload);
    return std::isfinite(dt) ? dt : 0.0f;
}

// The three outputs are written only on success; a caller that gets false must not read them as
// results.
bool ScaledDamage(const void* payload, int32_t size, int32_t row, float* amount, int32_t* kind, int32_t* attacker) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrDamageMessage))) return false;
    const auto* d = static_cast<const zrDamageMessage*>(payload);
    if (!std::isfinite(d->amount)) return false;
    *amount = ScaleDamage(d->amount, d->kind, row);
    *kind = d->kind;
    *attacker = d->source;
    return true;
}

void AddToPhysics(WorldGame* game, PhysicsObject* object) {
    PhysicsWorld* world = game ? game->GetPhysicsWorld() : nullptr;
    // The flag test makes a repeated add or remove do nothing, so leaving the scene and then being
    // destroyed takes the object out just once.
    if (world && object && !object->HasFlag(PhysicsObject::kInSpace)) object->AddToWorld(world);
}

void RemoveFromPhysics(PhysicsObject* object) {
    if (object && object->HasFlag(PhysicsObject::kInSpace)) object->RemoveFromWorld(object->GetWorld());
}

void SetUpAircraftObject(PhysicsObject& object, Entity* owner, uint32_t category, uint32_t collide, bool probe) {
    object.SetOwner(owner);
    object.SetCategoryBits(category);
    object.SetCollideBits(collide);
    object.SetFlag(PhysicsObject::kActive, true);
    if (probe) object.Disable();
}

void TestProbe(PhysicsObject& object) {
    if (!object.GetWorld()) return;
    // The earlier state is restored, so an object that takes part in the pairwise pass stays
    // enabled afterwards. The contacts of the test arrive before this returns, and callers read
    // their results right after it.
    const bool wasEnabled = object.IsEnabled();
    object.Enable();
    object.TestCollisions();
    if (!wasEnabled) object.Disable();
}

void AnswerBoxVisibility(const PhysicsObject& object, MeshInstance* model, void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(VisibilityQuery))) return;
    auto* q = static_cast<VisibilityQuery*>(payload);
    if (!q->camera || !q->camera->GetFrustum().IntersectsBox(object.GetBounds())) return;
    // The answer is only ever raised to 1; a miss leaves whatever the query already held.
    q->visible = 1;
    q->KeepInMainViewUnlessLit(model);
}

void RenderAircraftModel(MeshInstance* model, const Matrix4& world, const void* payload, int32_t size) {
    if (!model || !payload || size < static_cast<int32_t>(sizeof(zrRender))) return;
    const auto* r = static_cast<const zrRender*>(payload);
    // The selected technique yields a mask of passes; without a bit in common with the requested
    // passes nothing is drawn.
    if ((static_cast<uint32_t>(model->SelectTechnique(r->technique)) & r->passMask) == 0) return;
    model->RenderPass(world, r->pass, r->technique);
}

Matrix4 PlacementMatrix(const Quaternion& rotation, const Vector3& position) {
    Matrix4 m = Matrix4::Rotation(rotation);
    m.SetTranslation(position);
    return m;
}

}  // namespace zr
