// Damage objects, their pieces and the wreck entity.
#include <cmath>
#include <cstdlib>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/engine/process/engine_access.h"
#include "core/math/camera/camera.h"
#include "core/math/orientation.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "core/objects/target_messages.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/video/video_device.h"
#include "world/effects/fast_particles.h"
#include "world/effects/world_effects.h"
#include "world/explosion_effects.h"
#include "world/objects/destructibles.h"
#include "world/physics/physics_body.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_object.h"
#include "world/visibility/vis_node.h"
#include "world/world_car.h"
#include "world/world_game.h"
#include "world/world_geometry.h"
#include "world/world_loader.h"
#include "world/world_object_factory.h"

namespace zr {

// ---- shared helpers ----------------------------------------------------------------------------------

namespace {

// The function-local static is built on first use, so SetExplosionSpawner works even when called
// from another file's static initialisation.
ExplosionSpawner& Spawner() {
    static ExplosionSpawner spawner;
    return spawner;
}

}  // namespace

namespace {

RaceQueries& Queries() {
    static RaceQueries queries;
    return queries;
}

}  // namespace

// Replaces the whole set at once. Any member left empty falls back to the neutral answer in the
// functions below: not a ghost race, no cars, entity 0.
void SetRaceQueries(RaceQueries queries) {
    Queries() = std::move(queries);
}

bool IsGhostRace(WorldGame* game) {
    return game && Queries().isGhostRace && Queries().isGhostRace(game);
}

std::vector<int32_t> ParticipantCarIds(WorldGame* game) {
    if (!game || !Queries().participantCars) return {};
    return Queries().participantCars(game);
}

int32_t FollowedEntityId(WorldGame* game) {
    return game && Queries().followedEntity ? Queries().followedEntity(game) : 0;
}

void SetExplosionSpawner(ExplosionSpawner spawner) {
    Spawner() = std::move(spawner);
}

// An installed spawner takes over completely. Only the fallback goes to the world's own effects,
// and it uses just the kind and position, so source and attacker ids are dropped there.
void SpawnWorldExplosion(WorldGame* game, const Vector3& position, int32_t sourceId, int32_t attackerId,
                         int32_t kind) {
    if (Spawner()) {
        Spawner()(game, position, sourceId, attackerId, kind);
        return;
    }
    WorldFileLoader* world = game ? game->GetWorld() : nullptr;
    if (ExplosionEffects* effects = world ? world->GetExplosionEffects() : nullptr)
        effects->StartExplosion(kind, position);
}

// Advances the caller's state by one generator step, so the same starting state gives the same
// sequence. The raw value is both the new state and the source of the result.
int32_t NextRandom(int32_t* state, int32_t minimum, int32_t range) {
    LcgRandom generator(static_cast<uint32_t>(*state));
    const uint32_t value = generator.Next();
    *state = static_cast<int32_t>(value);
    const int32_t s = static_cast<int32_t>(value);
    // Negating in unsigned arithmetic stays defined even for the most negative int. Example: value
    // 3221225472 reads as -1073741824, its magnitude is 1073741824, a quarter of 2^32, so a range
    // of 8 adds 2 to the minimum.
    const uint32_t magnitude = s < 0 ? 0u - value : value;
    return minimum + static_cast<int32_t>(static_cast<double>(range) * static_cast<double>(magnitude) / 4294967296.0);
}

void PlayRandomSound3D(const std::vector<WString>& sounds, const Vector3& position, float minDistance,
                       float maxDistance) {
    // Must come before the modulo below, which would divide by zero on an empty list.
    if (sounds.empty()) return;
    const size_t index = static_cast<size_t>(Random15()) % sounds.size();
    EngineAccess* engine = CurrentEngine();
    if (AudioDevice* audio = engine ? engine->GetAudioDevice() : nullptr)
        audio->PlaySound3D(sounds[index], position, minDistance, maxDistance, GameEffectsSoundGroup().GetVolume());
}

std::vector<WString> FindObjectFiles(WStringView pattern) {
    std::vector<WString> names;
    if (!pattern.empty()) Files().Find(names, pattern, true, true);
    return names;
}

// Replaces values that the simulation could not work with and sets mended if anything was changed,
// so the caller can report it. A mass of 0, -5 or NaN becomes 100; a non-finite force or torque
// scale becomes 0.
PieceDynamics MendPieceDynamics(float mass, float forceScale, float torqueScale, const Vector3& halfExtents) {
    PieceDynamics d;
    d.mass = mass;
    d.forceScale = forceScale;
    d.torqueScale = torqueScale;
    d.halfExtents = halfExtents;
    if (!std::isfinite(mass) || !(mass > 0.0f)) {
        d.mass = 100.0f;
        d.mended = true;
    }
    if (!std::isfinite(forceScale)) {
        d.forceScale = 0.0f;
        d.mended = true;
    }
    if (!std::isfinite(torqueScale)) {
        d.torqueScale = 0.0f;
        d.mended = true;
    }
    float* e[3] = {&d.halfExtents.x, &d.halfExtents.y, &d.halfExtents.z};
    for (float* v : e) {
        // Written as a negated comparison because every comparison with NaN is false; a plain
        // "less than" test would let it through.
        if (!(*v >= 0.01f)) {
            // NaN too.
            *v = 0.01f;
            d.mended = true;
        }
    }
    return d;
}

Matrix4 PlacementMatrix(const Vector3& position, const Quaternion& orientation) {
    Matrix4 m;
    m.SetRotation(orientation);
    m.SetTranslation(position);
    return m;
}

// Duplicates are kept: an id added twice is told twice and needs two removals.
void DestructionListeners::Add(const void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(int32_t))) return;
    ids.push_back(static_cast<const zrEntityIdMessage*>(payload)->id);
}

void DestructionListeners::Remove(const void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(int32_t))) return;
    const int32_t id = static_cast<const zrEntityIdMessage*>(payload)->id;
    // Removes the first match only. The return right after the erase matters, since the erase
    // invalidates the iterator.
    for (auto it = ids.begin(); it != ids.end(); ++it)
        if (*it == id) {
            ids.erase(it);
            return;
        }
}

void DestructionListeners::Tell(EntityRegistry* registry, int32_t killer, int32_t victim) const {
    if (!registry) return;
    // A listener may change the list while it is told.
    const std::vector<int32_t> copy = ids;
    // Because the walk uses the copy, a listener removed during this round is still told, and one
    // added during it is not.
    for (int32_t id : copy) {
        zrEntityKilled killed;
        killed.killer = killer;
        killed.victim = victim;
        registry->SendById(static_cast<uint32_t>(id), msg::zrEntityKilled.Hash(), &killed,
                           static_cast<int32_t>(sizeof killed), 0);
    }
}

// A missing or short payload is left untouched, so a sender should preset the fields if it has to
// tell an answer from silence.
void AnswerOrientation(const zrWorldObject& object, void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(Vector3) + sizeof(Quaternion))) return;
    auto* o = static_cast<zrOrientation*>(payload);
    o->position = object.GetPosition();
    o->rotation = object.GetOrientation();
}

void AnswerWorldGeometry(WorldGame* game, void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(PhysicsObject*))) return;
    // Null is written when there is no world, so with a large enough payload the sender always
    // gets a defined pointer.
    WorldFileLoader* world = game ? game->GetWorld() : nullptr;
    *static_cast<PhysicsObject**>(payload) = world ? world->GetCollisionGeometry() : nullptr;
}

// ---- pieces ------------------------------------------------------------------------------------------

DamagePiece::DamagePiece(WorldGame* game) : gameProcess(game) {
    // Without a physics world both box and body stay null for the piece's whole life, which is why
    // the other methods test them before use.
    PhysicsWorld* world = game ? game->GetPhysicsWorld() : nullptr;
    if (!world) return;
    // The unit size is only a placeholder; WholeBodyPiece sets the real half extents before adding
    // the box to the world.
    box = std::make_unique<PhysicsBox>(Vector3(1.0f, 1.0f, 1.0f));
    body = std::make_unique<OffsetPhysicsBody>(world);
    // Watched as every loose body is: a piece that has come to rest sleeps (a sleeping body costs
    // the step nothing) until something awake touches it.
    body->SetWatched(true);
}

DamagePiece::~DamagePiece() {
    DropBody();
}

// The body goes first because it may hold the box as its listener, by raw pointer. Dropping both
// ends the simulation, while the piece itself stays in its owner's list.
void DamagePiece::DropBody() {
    body.reset();
    box.reset();
}

// Handles the step of a sleeping piece and returns true when the caller has nothing left to do.
// The body must not be null on entry, but it may be null afterwards if the lifetime ran out here.
bool DamagePiece::Asleep(float dt) {
    if (body->IsEnabled()) return false;
    // Nothing moves: the placement and bounds stand; only the lifetime runs.
    ResetSparkRecord();
    lifetime -= dt;
    if (lifetime < 0.0f) DropBody();
    return true;
}

// Puts a piece to sleep once it has stayed near one spot, turning slowly, for more than 1.0 of
// summed dt. After that Asleep handles its updates until the body is enabled again.
void DamagePiece::Settle(float dt) {
    if (!body || !body->IsEnabled()) {
        restTime = 0.0f;
        return;
    }
    const Vector3 at = body->GetPosition();
    // Distance is measured from the stored restPlace, not from the previous step, so a slow creep
    // still adds up and restarts the timer once it exceeds kSettleDistance. The spin must also
    // stay below 1.0.
    if ((at - restPlace).LengthSquared() < kSettleDistance * kSettleDistance &&
        body->GetAngularVelocity().LengthSquared() < 1.0f) {
        restTime += dt;
        if (restTime > 1.0f) {
            body->Disable();
            restTime = 0.0f;
        }
        return;
    }
    restPlace = at;
    restTime = 0.0f;
}

void DamagePiece::ResetSparkRecord() {
    normalSum = Vector3();
    // The box starts inside out, with minimum above maximum, so the first contact sets both
    // corners through min and max.
    contactMin = Vector3(1e7f, 1e7f, 1e7f);
    contactMax = Vector3(-1e7f, -1e7f, -1e7f);
    contactCount = 0;
}

// Contacts are gathered in the body's own space, so the region stays attached to the piece as it
// moves between the contact and EmitSparks.
void DamagePiece::AddSparkContact(const Vector3& position, const Vector3& normal) {
    if (!body) return;
    Matrix4 m;
    body->GetWorldMatrix(&m);
    const Vector3 local = Vector3::TransformPoint(position, m.InverseRigid());
    for (int32_t k = 0; k < 3; ++k) {
        contactMin = Vector3(std::min(contactMin.x, local.x), std::min(contactMin.y, local.y),
                             std::min(contactMin.z, local.z));
        contactMax = Vector3(std::max(contactMax.x, local.x), std::max(contactMax.y, local.y),
                             std::max(contactMax.z, local.z));
        normalSum += normal;
        ++contactCount;
    }
}

// Turns the contacts gathered since the last call into one burst of 32 sparks, spread at random
// through the box that encloses them.
void DamagePiece::EmitSparks() {
    if (contactCount == 0) return;
    WorldEffects* effects = FindWorldEffects(gameProcess);
    zrFastSparks* sparks = effects ? effects->GetSparks() : nullptr;
    if (sparks && body) {
        const Vector3 extent = contactMax - contactMin;
        // The mean contact normal scaled by 20. If all normals are the same unit vector, base has
        // length 20; the factor 3 below makes that 60, against 18 for the random direction.
        const Vector3 base = normalSum * (20.0f / static_cast<float>(contactCount));
        Matrix4 m;
        body->GetWorldMatrix(&m);
        for (int32_t i = 0; i < 32; ++i) {
            const float r1 = effects->RandomRange(0.0f, 1.0f);
            const float r2 = effects->RandomRange(0.0f, 1.0f);
            const float r3 = effects->RandomRange(0.0f, 1.0f);
            const Vector3 local = contactMin + Vector3(r1 * extent.x, r2 * extent.y, r3 * extent.z);
            const Vector3 w = Vector3::TransformPoint(local, m);
            // Each draw has its own statement because the evaluation order of constructor
            // arguments is unspecified; this keeps the random sequence fixed. The y part is never
            // negative.
            const float dz = effects->RandomRange(-1.0f, 1.0f);
            const float dy = effects->RandomRange(0.0f, 1.0f);
            const float dx = effects->RandomRange(-1.0f, 1.0f);
            const Vector3 d = Vector3(dx, dy, dz).Normalized();
            // The velocity of the piece at the spark's starting point is added, so sparks inherit
            // its motion and spin.
            const Vector3 v = (base + d * 6.0f) * 3.0f + body->GetPointVelocity(w);
            const float size = effects->RandomRange(0.01f, 0.25f) * 0.25f;
            const float k = effects->RandomRange(0.0f, 0.1f);
            // Each spark starts up to 0.1 along its own path, so the burst does not begin as a
            // single sheet.
            sparks->Emit(w + v * k, size, 1.0f, v);
        }
    }
    // Cleared even when no spark system was found; otherwise old contacts would pile up and widen
    // a later burst.
    ResetSparkRecord();
}

// Simulates the whole model as one box. The piece keeps a plain pointer to its owner and moves it
// on each awake update, so the owner must outlive it.
WholeBodyPiece::WholeBodyPiece(WorldGame* game, zrDamageObject* o) : DamagePiece(game), owner(o) {
    const BoundingBox modelBox = o->ModelBox();
    float mass = o->pieceProperties.Find(u"Mass").GetFloat(100.0f);
    // The box is one per cent smaller than the model on each axis. An object without a model gives
    // an empty box, whose extents are then raised to the minimum. Force and torque scales are
    // passed as 0 because this piece does not use them.
    const PieceDynamics d = MendPieceDynamics(mass, 0.0f, 0.0f, modelBox.halfExtents * 0.99f);
    // The flag limits the message to once per object, however often it is destroyed.
    if (d.mended && !o->reportedDynamics) {
        o->reportedDynamics = 1;
        LogMessage("%s: the wreck's mass or size cannot be simulated; it flies with mass %g", o->name, d.mass);
    }
    if (box && body) {
        box->SetOwner(o);
        box->SetCategoryBits(4);
        box->SetCollideBits(1);
        box->SetHalfExtents(d.halfExtents);
        box->AddToWorld(game->GetPhysicsWorld());
        body->SetListener(box.get());
        body->SetMass(d.mass);
        body->SetOffset(modelBox.centre);
        body->SetOrientation(o->orientation);
        body->SetPosition(o->position);
        const float radius = modelBox.halfExtents.Length();
        // A NaN radius fails the first comparison and an infinite one fails the second; both end
        // up as 0.01, so the inertia is never zero or invalid.
        body->SetSphereInertia(radius > 0.01f && std::isfinite(radius) ? radius : 0.01f);
        body->Enable();
    }
    lifetime = kPieceLifetime;
    // A zero step places the owner and fills the bounds at once, without ageing the piece or
    // damping its speed.
    Update(0.0f);
}

// Sparks are emitted before the owner is moved, and Settle runs after it, so the pose copied last
// is the one the wreck keeps when the body goes to sleep.
void WholeBodyPiece::Update(float dt) {
    if (!body) return;
    if (Asleep(dt)) return;
    EmitSparks();
    // A drag of its own, on top of the linearDamping that the owner's UpdatePieces applies
    // afterwards. With dt 0.02 this one removes 0.2 per cent of the speed.
    body->SetLinearVelocity(LerpVector3(body->GetLinearVelocity(), Vector3(), dt * 0.1f));
    owner->PlaceAt(body->GetPosition(), body->GetOrientation());
    bounds = box->GetBounds();
    owner->worldBox = bounds;
    Settle(dt);
    lifetime -= dt;
    if (lifetime < 0.0f) DropBody();
}

// ---- the base ----------------------------------------------------------------------------------------

zrDamageObjectBase::zrDamageObjectBase() {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
    ZR_HANDLE_MESSAGE(msg::zrTriangleContact, OnTriangleContact);
    ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
    ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
    ZR_HANDLE_MESSAGE(msg::zrGetGeometry, OnGetGeometry);
    ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTargetMessage);
    ZR_HANDLE_MESSAGE(msg::zrExtDamageMessage, OnExtDamage);
    ZR_HANDLE_MESSAGE(msg::zrDamageMessage, OnDamage);
    ZR_HANDLE_MESSAGE(msg::zrAddEntityListener, AddEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrDelEntityListener, RemoveEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
}

zrDamageObjectBase::~zrDamageObjectBase() {
    // The wreck never outlives its object.
    if (zrDamageObjectVis* w = wreck) {
        // Both links are cut before the entity is destroyed, so its destructor and handlers cannot
        // reach back into an object that is being torn down.
        wreck = nullptr;
        w->owner = nullptr;
        w->DestroyEntity();
    }
    pieces.clear();
}

void zrDamageObjectBase::LoadProperties(const PropertySet& p) {
    // Without HP the object gets -1, and OnDamage treats negative hit points as indestructible.
    hitPoints = p.GetFloat(u"HP", -1.0f);
    // A set without MAXHP restores HP at the reset.
    maxHitPoints = p.GetFloat(u"MAXHP", hitPoints);
    reward = p.GetFloat(u"PR", 0.0f);
    type = p.GetInt(u"TYPE", -1);
    explosive = p.Has(u"EXPLOSIVE") ? 1 : 0;
    virtualCollision = p.GetInt(u"VirtualCollision", 1) != 0 ? 1 : 0;
    contactCFM = p.GetFloat(u"CFM", 0.0f);
    contactERP = p.GetFloat(u"ERP", 0.0f);
    friction = p.GetFloat(u"Friction", 10.0f);
    linearDamping = p.GetFloat(u"LinearDamping", 0.1f);
    angularDamping = p.GetFloat(u"AngularDamping", 1.0f);
    const float v = p.GetFloat(u"SparkVelLimit", 10.0f);
    // Stored squared so that OnContact can compare squared lengths without a root; the default
    // limit of 10 becomes 100.
    sparkSpeedSquared = v * v;
}

BoundingBox zrDamageObjectBase::ModelBox() const {
    return model ? model->box : BoundingBox{};
}

DamagePiece* zrDamageObjectBase::FindPiece(const PhysicsObject* object) const {
    // Needed for more than speed: a piece that has dropped its box holds null, and a null argument
    // would match it.
    if (!object) return nullptr;
    for (const auto& p : pieces)
        if (p->box.get() == object) return p.get();
    return nullptr;
}

PhysicsObject* zrDamageObjectBase::WorldCollision() const {
    WorldFileLoader* world = gameProcess ? gameProcess->GetWorld() : nullptr;
    return world ? world->GetCollisionGeometry() : nullptr;
}

bool zrDamageObjectBase::IsGhostRace() const {
    return zr::IsGhostRace(gameProcess);
}

// Hit points are zeroed before the listeners are told, so damage sent back in response finds the
// object already destroyed and does not kill it again. Returns whether the object is explosive.
uint8_t zrDamageObjectBase::Kill(int32_t attackerId) {
    hitPoints = 0.0f;
    PlayRandomSound3D(sounds, GetPosition(), 100.0f, 1000.0f);
    if (explosive) SpawnWorldExplosion(gameProcess, GetPosition(), 0, attackerId, kDestroyedExplosion);
    listeners.Tell(GetOwner(), attackerId, GetId());
    // One wreck entity per destruction; one left from before (a kill without a reset) goes.
    if (wreck) {
        zrDamageObjectVis* old = wreck;
        wreck = nullptr;
        old->owner = nullptr;
        old->DestroyEntity();
    }
    auto* vis = new zrDamageObjectVis(this);
    wreck = vis;
    EntityRegistry* registry = GetOwner();
    // On success the registry holds the entity. On failure it is deleted here, after both links
    // are cleared, and the object stays destroyed without a wreck entity.
    if (!registry || !registry->AddToSceneNewId(vis)) {
        wreck = nullptr;
        vis->owner = nullptr;
        delete vis;
    }
    return explosive;
}

// Listeners are dropped too, so they have to register again. lingerTime is refilled here; left at
// its spent value, it would make the next wreck disappear on its first update.
void zrDamageObjectBase::Reset() {
    hitPoints = maxHitPoints;
    pieces.clear();
    listeners.ids.clear();
    lingerTime = kPieceLifetime;
}

void zrDamageObjectBase::UpdatePieces(float dt) {
    for (const auto& piece : pieces) {
        piece->Update(dt);
        // Tested after the piece's update because that call may have dropped the body or put it to
        // sleep.
        if (!piece->body || !piece->body->IsEnabled()) continue;
        // Each step moves the velocity towards zero by dt times the damping. With dt 0.02 and the
        // defaults, 0.2 per cent of the linear and 2 per cent of the angular velocity go.
        piece->body->SetLinearVelocity(LerpVector3(piece->body->GetLinearVelocity(), Vector3(), dt * linearDamping));
        piece->body->SetAngularVelocity(
            LerpVector3(piece->body->GetAngularVelocity(), Vector3(), dt * angularDamping));
    }
}

// Decides for one triangle whether a contact may form; it only ever clears accept. Others without
// category bits, or with the sensing bit, are refused.
void zrDamageObjectBase::OnTriangleContact(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(TriangleContactPayload))) return;
    auto* t = static_cast<TriangleContactPayload*>(payload);
    const uint32_t c = t->other ? t->other->GetCategoryBits() : 0;
    if (c == 0 || (c & kSensingCategory) != 0) t->accept = 0;
    // The null test keeps a missing self from matching a missing world. A destroyed object's place
    // in the world geometry no longer stops anything.
    if (t->self && t->self == WorldCollision()) {
        if (hitPoints == 0.0f) t->accept = 0;
        return;
    }
    DamagePiece* piece = FindPiece(t->self);
    if (!piece) return;
    const int32_t surface = t->otherSurface ? t->otherSurface->GetId() : 0;
    // While broken is zero, a touched surface is recorded for the piece and refused. Afterwards
    // only the recorded surfaces are refused and the rest collide normally.
    if (broken) {
        for (int32_t id : piece->ignoredSurfaces)
            if (id == surface) {
                t->accept = 0;
                break;
            }
        return;
    }
    piece->ignoredSurfaces.push_back(surface);
    t->accept = 0;
}

void zrDamageObjectBase::OnContact(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(ContactPayload))) return;
    auto* c = static_cast<ContactPayload*>(payload);
    const uint32_t other = c->other ? c->other->GetCategoryBits() : 0;
    const bool car = (other & kCarCategoryBit) != 0;
    const bool ghostRace = IsGhostRace();
    if (c->self && c->self == WorldCollision()) {
        if (hitPoints == 0.0f) {
            c->accept = 0;
        } else if (car && ghostRace) {
            Kill(0);
            c->accept = 0;
        }
    } else if (!car) {
        DamagePiece* piece = FindPiece(c->self);
        PhysicsBody* body = piece ? piece->body.get() : nullptr;
        if (body && body->GetPointVelocity(c->position).LengthSquared() > sparkSpeedSquared)
            piece->AddSparkContact(c->position, c->normal);
    }
    if ((virtualCollision && car) || ghostRace) c->keepOtherStill = 1;
    c->softCfm = contactCFM;
    c->softErp = contactERP;
    c->friction = friction;
}

void zrDamageObjectBase::OnOrientation(void* payload, int32_t size) {
    AnswerOrientation(*this, payload, size);
}

void zrDamageObjectBase::OnGetGeometry(void* payload, int32_t size) {
    AnswerWorldGeometry(gameProcess, payload, size);
}

void zrDamageObjectBase::OnTargetMessage(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrTargetMessage))) return;
    auto* t = static_cast<zrTargetMessage*>(payload);
    t->geometry = WorldCollision();
    t->position = GetPosition();
    t->rotation = GetOrientation();
    t->health = hitPoints;
    t->maxHealth = maxHitPoints;
    t->radius = ModelBox().halfExtents.Length();
    // A destroyed object reports priority 0. An indestructible one, with negative hit points,
    // still reports its reward.
    t->priority = hitPoints != 0.0f ? reward : 0.0f;
}

// Zero hit points mean destroyed, negative mean indestructible, positive mean alive. The destroyed
// flag is set both for the killing hit and for later hits on the remains.
void zrDamageObjectBase::OnDamage(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrDamageMessage))) return;
    auto* d = static_cast<zrDamageMessage*>(payload);
    if (hitPoints == 0.0f) {
        d->destroyed = 1;
        return;
    }
    // Negative hit points: indestructible.
    if (hitPoints < 0.0f) return;
    hitPoints -= ScaleDamage(d->amount, d->kind, kWorldObjectDamageRow);
    if (hitPoints > 0.0f) {
        if (d->kind == kExplodingDamageKind)
            SpawnWorldExplosion(gameProcess, GetPosition(), GetId(), d->source, kSurvivedHitExplosion);
        return;
    }
    // Clamped before Kill runs: 50 hit points minus 80 would leave -30, which reads as
    // indestructible.
    hitPoints = 0.0f;
    Kill(d->source);
    d->destroyed = 1;
}

void zrDamageObjectBase::OnExtDamage(void* payload, int32_t size) {
    OnDamage(payload, size);
}

void zrDamageObjectBase::AddEntityListener(void* payload, int32_t size) {
    listeners.Add(payload, size);
}

void zrDamageObjectBase::RemoveEntityListener(void* payload, int32_t size) {
    listeners.Remove(payload, size);
}

// Tests the frustum first, then cell visibility. The node found is kept in the caller's pointer
// and searched for again only when the box centre is more than 100 units from it (10000 is the
// square). If no node is found, the box counts as visible.
bool zrDamageObjectBase::WreckBoxVisible(VisibilityQuery* q, const BoundingBox& box,
                                         const PositionedVisNode** node) const {
    if (!q->camera || !q->camera->GetFrustum().IntersectsBox(box)) return false;
    // Without vis data the frustum decides.
    if (!q->scene) return true;
    if (!*node || (box.centre - (*node)->position).LengthSquared() > 10000.0f)
        *node = q->scene->FindNearestNode(box.centre, false);
    if (!*node) return true;
    return q->IsCellVisible(q->GetViewerCell(), *node);
}

// ---- zrDamageObject ----------------------------------------------------------------------------------

zrDamageObject::zrDamageObject(WorldGame* game, WStringView soundPattern) {
    gameProcess = game;
    sounds = FindObjectFiles(soundPattern);
}

// Once destroyed, the object skips its ordinary test; the wreck entity then calls DetailedVisTest
// instead, so the model is not handled twice.
void zrDamageObject::VisTest(void* payload) {
    if (hitPoints != 0.0f) zrWorldObject::VisTest(payload);
}

void zrDamageObject::PlaceAt(const Vector3& p, const Quaternion& q) {
    position = p;
    orientation = q;
    // The stored matrix is the transpose of what PlacementMatrix returns, so the two cannot be
    // swapped for one another.
    worldMatrix = PlacementMatrix(p, q).Transposed();
    worldBox = PlaceModelBox(ModelBox(), p, q);
}

uint8_t zrDamageObject::Kill(int32_t attackerId) {
    // The pose must be saved before the piece is built, because the piece's constructor already
    // calls PlaceAt. Reset returns the object here.
    restPosition = position;
    restOrientation = orientation;
    broken = 0;
    // The piece exists before the base Kill adds the wreck entity, so that entity's first update
    // already has something to move.
    pieces.push_back(std::make_unique<WholeBodyPiece>(gameProcess, this));
    broken = 1;
    return zrDamageObjectBase::Kill(attackerId);
}

uint8_t zrDamageObject::DetailedVisTest(VisibilityQuery* q) {
    if (WreckBoxVisible(q, worldBox, &visNode)) {
        QueueParts(kSolid);
        q->visible = 1;
        q->putInLists = 0;
        return 1;
    }
    q->visible = 0;
    return 0;
}

void zrDamageObject::Reset() {
    zrDamageObjectBase::Reset();
    // The rest pose is only filled in by Kill, so an object that was never destroyed must stay
    // where it is.
    if (broken) PlaceAt(restPosition, restOrientation);
}

void zrDamageObject::UpdatePieces(float dt) {
    zrDamageObjectBase::UpdatePieces(dt);
    // Runs only while destroyed. When it reaches zero, the wreck entity removes itself in its
    // OnUpdate.
    if (hitPoints == 0.0f) lingerTime -= dt;
}

// Draws diagnostic lines: white from the object's position to the world origin, red from its box
// centre to the origin, and each piece's box in white. The 24 indices are pairs, giving 12 edges.
void zrDamageObject::OnRender(void* payload, int32_t size) {
    VideoDevice* device = gameProcess ? gameProcess->GetVideoDevice() : nullptr;
    if (!device) return;
    device->DrawLine(position, Vector3(), ColorF{1, 1, 1, 1});
    device->DrawLine(worldBox.centre, Vector3(), ColorF{1, 0, 0, 1});
    for (const auto& piece : pieces) {
        if (!piece->box) continue;
        Vector3 corners[8];
        int32_t edges[24];
        piece->box->GetWireframe(corners, edges);
        for (int32_t e = 0; e < 24; e += 2)
            device->DrawLine(corners[edges[e]], corners[edges[e + 1]], ColorF{1, 1, 1, 1});
    }
}

// ---- the wreck entity --------------------------------------------------------------------------------

zrDamageObjectVis::zrDamageObjectVis(zrDamageObjectBase* o) : owner(o) {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, RemoveObjectFromOwner);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrVisTest, OnVisTest);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
}

zrDamageObjectVis::~zrDamageObjectVis() {
    // The owner's pointer is cleared only if it still names this entity; it may already refer to a
    // newer wreck.
    if (owner && owner->wreck == this) owner->wreck = nullptr;
}

// Also handles the game reset. The links are cut before the entity is destroyed, so the owner
// cannot destroy it a second time, and later messages find no owner and return.
void zrDamageObjectVis::RemoveObjectFromOwner() {
    if (owner && owner->wreck == this) owner->wreck = nullptr;
    owner = nullptr;
    DestroyEntity();
}

void zrDamageObjectVis::OnUpdate(void* payload, int32_t size) {
    if (!owner) return;
    // A missing or short payload counts as a zero step: pieces are still updated, but no time
    // passes.
    const float dt = payload && size >= static_cast<int32_t>(sizeof(float)) ? *static_cast<const float*>(payload) : 0.0f;
    owner->UpdatePieces(dt);
    // Checked after UpdatePieces, which counts the time down. The owner pointer is null after this
    // call, so nothing that uses it may follow.
    if (owner->lingerTime <= 0.0f) RemoveObjectFromOwner();
}

void zrDamageObjectVis::OnVisTest(void* payload, int32_t size) {
    if (!owner || !payload || size < static_cast<int32_t>(sizeof(VisibilityQuery))) return;
    owner->DetailedVisTest(static_cast<VisibilityQuery*>(payload));
}

void zrDamageObjectVis::OnRender(void* payload, int32_t size) {
    if (!owner) return;
    // Passes the message on with its payload, so the owner's own render handler draws for the
    // wreck.
    owner->HandleMessage(msg::zrRender.Hash(), payload, size, 0);
}

}  // namespace zr
