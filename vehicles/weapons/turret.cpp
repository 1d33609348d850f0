/*
 * Aims turrets and fires the weapons mounted on them. Orders set a turret's aim or target; each
 * final update then turns it by a limited angle and stores its world pose. A fire order is rebuilt
 * from that stored pose and sent on to the weapon, a separate entity reached by id, which counts
 * its own reload time and creates the projectile or casts the ray. Aim directions point from the
 * target back to the turret, because weapons shoot along the negated third row of their rotation.
 * Rocket launchers also list their parameters here, so that rockets can find them by launcher id.
 */
#include "vehicles/weapons/turret.h"

#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/audio/audio_device.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/shader_params.h"
#include "vehicles/weapons/projectiles.h"
#include "world/physics/physics_world.h"
#include "world/world_game.h"

namespace zr {

namespace {


// The rocket parameters of every rocket weapon in a scene.
std::vector<const RocketParameters*>& RocketParameterList() {
    // Holds pointers into living launchers and owns nothing: a launcher enters itself when it
    // joins the scene and its destructor takes it out again.
    static std::vector<const RocketParameters*> list;
    return list;
}

// Brings an angle into -pi to pi by whole turns, so 4.0 becomes about -2.283. The angle must be
// finite, since an infinite one would never leave the loops.
float Wrap(float a) {
    while (a > kPi) a -= kTwoPi;
    while (a < -kPi) a += kTwoPi;
    return a;
}

}  // namespace

// Moves current towards wanted by at most step, the short way round. From 3.0 to -3.0 the plain
// difference is -6.0, which becomes 0.283; with a step of 0.1 the result is 3.1, and the next call
// passes pi and wraps to about -3.083. One correction of a full turn is enough as long as both
// angles lie within -pi to pi.
float StepAngle(float wanted, float current, float step) {
    float difference = wanted - current;
    if (difference > kPi)
        difference -= kTwoPi;
    else if (difference < -kPi)
        difference += kTwoPi;
    difference = ClampFloat(difference, -step, step);
    // The old angle stands when the step is not a finite number; otherwise a NaN would enter the
    // stored yaw or pitch, from which each later step starts.
    if (!std::isfinite(difference)) return current;
    return Wrap(current + difference);
}

// Null when no listed launcher has this id. The result points into the launcher itself, so it must
// not be kept beyond the launcher's life.
const RocketParameters* FindRocketParameters(int32_t launcherId) {
    for (const RocketParameters* p : RocketParameterList())
        if (p->launcherId == launcherId) return p;
    return nullptr;
}

// ---- zrTurret ------------------------------------------------------------------------------------------

zrTurret::zrTurret(WorldGame* g) : game(g) {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrFinalUpdate, OnFinalUpdate);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
    ZR_HANDLE_MESSAGE(msg::zrTurretPosAim, OnPosAim);
    ZR_HANDLE_MESSAGE(msg::zrTurretAim, OnAim);
    ZR_HANDLE_MESSAGE(msg::zrTurretTarget, OnTarget);
    ZR_HANDLE_MESSAGE(msg::zrTurretFire, OnFire);
    ZR_HANDLE_MESSAGE(msg::zrTurretFind, OnFind);
}

// The weapon is an entity of its own in the registry, so the turret has to remove it by id before
// it goes itself.
void zrTurret::OnGameReset() {
    if (EntityRegistry* registry = GetOwner()) registry->DestroyById(static_cast<uint32_t>(weaponId));
    weaponId = 0;
    DestroyEntity();
}

// Works out where the turret sits on its parent from the placed pose of its first part: with an
// unrotated parent at (10, 0, 0) and the part at (10, 2, 0), the local position is (0, 2, 0). This
// must come before the first Step, which rebuilds the world pose from these local values.
void zrTurret::OnSceneAdd() {
    if (!parts.empty() && parent) {
        zrOrientation o;
        parent->HandleMessage(msg::zrOrientation.Hash(), &o, sizeof(o), 0);
        const Quaternion inverse = o.rotation.Conjugate();
        localPosition = inverse.Rotate(parts[0]->position - o.position);
        localRotation = parts[0]->rotation * inverse;
        localRotation.Normalize();
        // A step of zero time places the parts and fills the stored orientation without turning
        // the turret, so both are ready before the children join the scene.
        Step(0.0f);
    }
    EntityRegistry* registry = GetOwner();
    for (Entity* child : children)
        if (registry && child) registry->SendSceneAdd(child);
}

void zrTurret::OnFinalUpdate(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return;
    Step(*static_cast<const float*>(payload));
}

// Finds the mount's world pose, turns yaw and pitch towards the aim within their limits and
// speeds, then writes the resulting pose to orientation and to the parts. Without a parent, or
// when the parent answers neither pose request, the last pose stays as it was, though the idle
// time has already grown.
void zrTurret::Step(float dt) {
    idleTime += dt;
    if (!parent) return;
    zrTurretOrientation ask;
    ask.turret = GetId();
    zrOrientation parentPose;
    // The parent is first asked for a pose meant for this turret, which lets it give different
    // turrets different mounts; its general orientation is the fallback.
    if (parent->HandleMessage(msg::zrTurretOrientation.Hash(), &ask, sizeof(ask), 0)) {
        parentPose = ask.orientation;
    } else if (!parent->HandleMessage(msg::zrOrientation.Hash(), &parentPose, sizeof(parentPose), 0)) {
        return;
    }
    const Vector3 mountPosition = parentPose.position + parentPose.rotation.Rotate(localPosition);
    Quaternion mountRotation = localRotation * parentPose.rotation;
    mountRotation.Normalize();
    EntityRegistry* registry = GetOwner();
    if (targetId != 0 && registry) {
        zrTargetMessage target;
        // A target that can be found replaces the aim on every step, overriding earlier aim
        // orders. When the query fails, the last direction stays in use.
        if (QueryEntityTarget(registry, static_cast<uint32_t>(targetId), &target, 0)) {
            Vector3 d = mountPosition - target.position;
            d.Normalize();
            aimDirection = d;
        }
    }
    // The aim is taken into the mount's space, where yaw and pitch are measured. For a mount at
    // the origin without rotation and a target at (0, 100, -100), the direction is (0, -0.707,
    // 0.707), which gives yaw 0 and pitch 45 degrees.
    const Vector3 d = mountRotation.Conjugate().Rotate(aimDirection);
    const float wantedYaw = ClampFloat(std::atan2(d.x, d.z), minYaw, maxYaw);
    const float wantedPitch = ClampFloat(std::atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z)), minPitch, maxPitch);
    yaw = StepAngle(wantedYaw, yaw, yawSpeed * dt);
    pitch = StepAngle(wantedPitch, pitch, pitchSpeed * dt);
    Matrix4 r;
    r.RotateAxisAngle(Vector3::UnitY, yaw);
    r.PreRotateAxisAngle(Vector3::UnitX, pitch);
    Quaternion worldRotation = Quaternion::FromMatrix(r) * mountRotation;
    Vector3 worldPosition = mountPosition;
    if (weaponId != 0 && registry) {
        zrOrientation w;
        Entity* weapon = registry->FindById(static_cast<uint32_t>(weaponId));
        // The weapon may add a pose of its own; the chain gun answers with a zero position and its
        // barrel spin. The spin stands on the left of the product, so it turns about the weapon's
        // own axis and not the world's.
        if (weapon && weapon->HandleMessage(msg::zrOrientation.Hash(), &w, sizeof(w), 0)) {
            worldPosition += w.position;
            worldRotation = w.rotation * worldRotation;
        }
    }
    worldRotation.Normalize();
    orientation.position = worldPosition;
    orientation.rotation = worldRotation;
    // OnFire passes this on as the velocity of the order, so the parent's value has to travel with
    // the pose.
    orientation.extra = parentPose.extra;
    for (MeshInstanceEntry* part : parts) {
        // The pose written here is already in world space, so the part must not be placed relative
        // to anything else.
        part->relative = false;
        part->position = worldPosition;
        part->rotation = worldRotation;
    }
}

void zrTurret::OnOrientation(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrOrientation))) return;
    *static_cast<zrOrientation*>(payload) = orientation;
}

void zrTurret::OnPosAim(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrTurretPosAim))) return;
    const auto* m = static_cast<const zrTurretPosAim*>(payload);
    if (!Accepts(m->mask)) return;
    // Runs from the point back to the turret, the same sign that Step uses for targets. The
    // position is that of the last Step.
    Vector3 d = orientation.position - m->point;
    d.Normalize();
    aimDirection = d;
}

void zrTurret::OnAim(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrTurretAim))) return;
    const auto* m = static_cast<const zrTurretAim*>(payload);
    // Copied as it is, so the sender must already supply a direction that points from the target
    // back to the turret.
    if (Accepts(m->mask)) aimDirection = m->direction;
}

void zrTurret::OnTarget(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrTurretTarget))) return;
    zrTurretTarget m = *static_cast<const zrTurretTarget*>(payload);
    if (!Accepts(m.mask)) return;
    // An id of 0 ends the tracking and leaves the turret on its last aim. The weapon gets the
    // message too, because a rocket launcher hands its own copy of the target id to each rocket.
    targetId = m.target;
    if (EntityRegistry* registry = GetOwner())
        registry->SendById(static_cast<uint32_t>(weaponId), msg::zrTurretTarget.Hash(), &m, sizeof(m), 0);
}

void zrTurret::OnFire(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrTurretFire))) return;
    const auto* m = static_cast<const zrTurretFire*>(payload);
    if (!Accepts(m->mask)) return;
    // Only the mask of the incoming order is read; pose, velocity and aim come from the turret's
    // last Step.
    zrTurretFire order;
    order.mask = 0;
    order.position = orientation.position;
    order.rotation = orientation.rotation;
    order.velocity = orientation.extra;
    order.aim = aimDirection;
    if (EntityRegistry* registry = GetOwner())
        registry->SendById(static_cast<uint32_t>(weaponId), msg::zrTurretFire.Hash(), &order, sizeof(order), 0);
    // Starts again from zero even if the weapon is still reloading and drops the order.
    idleTime = 0.0f;
}

void zrTurret::OnFind(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrTurretFind))) return;
    auto* m = static_cast<zrTurretFind*>(payload);
    if (!Accepts(m->mask) || weaponId == 0) return;
    // Sent to several turrets with the same payload, this picks the one idle longest, as each
    // raises the mark it beats. With idle times 3, 5 and 5 and a mark starting at 0, the second
    // turret wins, since a tie does not replace it.
    if (idleTime > m->idleTime) {
        m->turret = GetId();
        m->idleTime = idleTime;
    }
}

// ---- weapons -------------------------------------------------------------------------------------------

zrWeapon::zrWeapon(WorldGame* g, Entity* o) : game(g), owner(o) {}

// Prefers the registry that holds the weapon and falls back to the game's; the result is null when
// there is neither.
EntityRegistry* zrWeapon::Registry() const {
    if (GetOwner()) return GetOwner();
    return game ? game->GetRegistry() : nullptr;
}

namespace {

// A missing, short or non-finite payload counts as no time passed. A NaN taken into reloadTime
// would stay there, and the test against 0 would then let every shot through.
float DtOf(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return 0.0f;
    const float dt = *static_cast<const float*>(payload);
    return std::isfinite(dt) ? dt : 0.0f;
}

bool ReadFire(void* payload, int32_t size, zrTurretFire* out) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrTurretFire))) return false;
    *out = *static_cast<const zrTurretFire*>(payload);
    return true;
}

void ReadTarget(void* payload, int32_t size, int32_t* target) {
    if (payload && size >= static_cast<int32_t>(sizeof(zrTurretTarget)))
        *target = static_cast<const zrTurretTarget*>(payload)->target;
}

// Takes ownership of the new object: the registry gets it under a new id, or it is deleted when
// there is no registry. Null is accepted because CreateRocket can return it.
void AddNew(EntityRegistry* registry, Entity* e) {
    if (!e) return;
    if (registry)
        registry->AddToSceneNewId(e);
    else
        delete e;
}

}  // namespace

zrBombLauncher::zrBombLauncher(WorldGame* g, Entity* o) : zrWeapon(g, o) {
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrTurretTarget, OnTurretTarget);
    ZR_HANDLE_MESSAGE(msg::zrTurretFire, OnTurretFire);
}

void zrBombLauncher::OnUpdate(void* payload, int32_t size) { reloadTime -= DtOf(payload, size); }

void zrBombLauncher::OnTurretTarget(void* payload, int32_t size) { ReadTarget(payload, size, &targetId); }

void zrBombLauncher::OnTurretFire(void* payload, int32_t size) {
    zrTurretFire order;
    // An order that arrives during the reload is dropped, not queued. The reload time is set
    // afresh after a shot, so a long wait saves up no extra bombs: 0.25 seconds means at most four
    // a second.
    if (!ReadFire(payload, size, &order) || reloadTime > 0.0f) return;
    AddNew(Registry(), CreateBomb(game, order.position, order.rotation, order.velocity, OwnerId(), 10.0f));
    reloadTime = 0.25f;
}

zrChainGun::zrChainGun(WorldGame* g, Entity* o) : zrWeapon(g, o) {
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrTurretTarget, OnTurretTarget);
    ZR_HANDLE_MESSAGE(msg::zrTurretFire, OnTurretFire);
}

void zrChainGun::OnSceneAdd() {
    // Emptied first so that joining the scene again does not double the sounds. Files that fail to
    // load are left out, so this list can be shorter than fireSounds.
    sounds.clear();
    const float scale = SoundDistanceScale();
    for (const WString& file : fireSounds) {
        auto sound = std::make_unique<VehicleSound>();
        if (sound->Create(file, 100.0f * scale, 1000.0f * scale)) sounds.push_back(std::move(sound));
    }
}

void zrChainGun::OnOrientation(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrOrientation))) return;
    auto* o = static_cast<zrOrientation*>(payload);
    o->position = Vector3();
    o->rotation = Quaternion::FromAxisAngle(Vector3::UnitZ, spinAngle);
}

void zrChainGun::OnTurretTarget(void* payload, int32_t size) { ReadTarget(payload, size, &targetId); }

// Only notes the order; the bullets leave in OnUpdate. That clears the flag, so steady fire needs
// a new order for each update, and of several orders between two updates the last pose counts.
void zrChainGun::OnTurretFire(void* payload, int32_t size) {
    zrTurretFire order;
    if (!ReadFire(payload, size, &order)) return;
    firePosition = order.position;
    fireRotation = order.rotation;
    fireVelocity = order.velocity;
    firing = 1;
}

void zrChainGun::OnUpdate(void* payload, int32_t size) {
    const float dt = DtOf(payload, size);
    if (!firing) {
        // Heat falls from 1 to 0 in 0.2 seconds, the same rate at which firing raises it. The shot
        // timer stops at 0, so a pause builds up no burst, while time still owed from the last
        // shot is kept.
        heat = std::max(heat - dt / 0.2f, 0.0f);
        shotTimer = std::max(shotTimer - dt, 0.0f);
        return;
    }
    firing = 0;
    spinAngle += kTwoPi * 19.25f * dt;
    heat = std::min(heat + dt / 0.2f, 1.0f);
    // Written as a negated comparison so that NaN is caught as well. An infinite rate is refused
    // because 1 / bps would be 0 and the timer would never rise.
    if (!(bps > 0.0f) || !std::isfinite(bps)) {
        // A gun without a rate would fire without end.
        if (!warnedBps) LogMessage("zrChainGun: BPS %g is not above 0; the gun does not fire", bps);
        warnedBps = true;
        return;
    }
    // The timer goes below zero by the time to be filled with shots, and each shot adds 1 / bps.
    // At 20 bullets a second and a step of 0.12 from 0, it runs -0.12, -0.07, -0.02, 0.03: three
    // bullets, with 0.03 seconds carried into the next step.
    shotTimer -= dt;
    const Vector3 forward = RotationRows::FromQuaternion(fireRotation).Row(2).Negate();
    const float carrierSpeed = fireVelocity.Length();
    EntityRegistry* registry = Registry();
    int32_t shots = 0;
    while (shotTimer < 0.0f) {
        if (shots == kMaxShotsPerStep) {
            // A rate this high would fire without end (1 / BPS below the timer's resolution): the
            // rest of this step's shots are dropped.
            if (!warnedBps)
                LogMessage("zrChainGun: BPS %g fires more than %d bullets in one step; the rest are dropped", bps,
                           kMaxShotsPerStep);
            warnedBps = true;
            shotTimer = 0.0f;
            break;
        }
        Vector3 direction = forward + Vector3(RandomRange(-spread, spread), RandomRange(-spread, spread),
                                              RandomRange(-spread, spread));
        // The random offsets change the length as well as the direction, so the vector is brought
        // back to length 1.
        direction.Normalize();
        AddNew(registry, CreateBullet(game, firePosition, direction, carrierSpeed, OwnerId(), bullet));
        ++bulletsFired;
        ++shots;
        // One of the fire sounds at the muzzle.
        if (!sounds.empty()) {
            for (auto& sound : sounds)
                if (*sound) (*sound)->Stop();
            const auto pick = static_cast<size_t>(RandomRange(0.0f, static_cast<float>(sounds.size())));
            // The limit keeps the index valid should the random value equal the number of sounds.
            sounds[std::min(pick, sounds.size() - 1)]->PlayOnceAt(firePosition);
        }
        shotTimer += 1.0f / bps;
    }
}

zrRocketLauncher::zrRocketLauncher(WorldGame* g, Entity* o) : zrWeapon(g, o) {
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrTurretTarget, OnTurretTarget);
    ZR_HANDLE_MESSAGE(msg::zrTurretFire, OnTurretFire);
}

zrRocketLauncher::~zrRocketLauncher() {
    auto& list = RocketParameterList();
    // The list points at a member of this object, so the entry must go before the memory does.
    list.erase(std::remove(list.begin(), list.end(), &parameters), list.end());
}

void zrRocketLauncher::OnSceneAdd() {
    if (!model_ && game && game->GetVideoDevice()) {
        model_ = std::make_unique<MeshInstance>(parameters.modelFile);
        model_->SetOwner(game->GetWorldShaderParams());
        parameters.alphaFader = model_->AddParam(u"AlphaFader", kParamScalar);
    }
    // Stays null without a video device, yet the launcher is still listed, so rockets can be
    // created without being drawn. Joining the scene again refreshes the id but adds no second
    // entry.
    parameters.model = model_.get();
    parameters.launcherId = GetId();
    auto& list = RocketParameterList();
    if (std::find(list.begin(), list.end(), &parameters) == list.end()) list.push_back(&parameters);
}

void zrRocketLauncher::OnUpdate(void* payload, int32_t size) { reloadTime -= DtOf(payload, size); }

void zrRocketLauncher::OnTurretTarget(void* payload, int32_t size) { ReadTarget(payload, size, &targetId); }

void zrRocketLauncher::OnTurretFire(void* payload, int32_t size) {
    zrTurretFire order;
    if (!ReadFire(payload, size, &order) || reloadTime > 0.0f) return;
    // Passes this launcher's id, under which OnSceneAdd listed the parameters; without that entry
    // no rocket is made, but the reload starts all the same.
    AddNew(Registry(), CreateRocket(game, order.position, order.rotation, order.velocity.Length(), order.aim, targetId,
                                    OwnerId(), parameters.timeToLive, GetId()));
    reloadTime = ReloadAfterShot();
    AfterShot();
}

zrRocket::zrRocket(WorldGame* g, Entity* o) : zrRocketLauncher(g, o) {}

void zrRocket::OnUpdate(void* payload, int32_t size) {
    zrRocketLauncher::OnUpdate(payload, size);
    // The parts hidden by AfterShot come back once the reload has run out, so the mounted rocket
    // is seen only when it can be fired.
    if (reloadTime <= 0.0f)
        for (MeshInstanceEntry* part : parts)
            part->hidden = false;
}

void zrRocket::AfterShot() {
    for (MeshInstanceEntry* part : parts)
        part->hidden = true;
}

zrTankCannon::zrTankCannon(WorldGame* g, Entity* o) : zrWeapon(g, o) {
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrTurretTarget, OnTurretTarget);
    ZR_HANDLE_MESSAGE(msg::zrTurretFire, OnTurretFire);
    ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
    ray = std::make_unique<PhysicsRay>(10000.0f);
    ray->SetOwner(this);
    ray->SetCategoryBits(32);
    ray->SetCollideBits(5);
    ray->SetFlag(PhysicsObject::kGhost, true);
    ray->SetFlag(PhysicsObject::kActive, true);
    if (PhysicsWorld* world = g ? g->GetPhysicsWorld() : nullptr) ray->AddToWorld(world);
    // The ray stays disabled except during the test in OnTurretFire, which is the one moment its
    // contacts are wanted.
    ray->Disable();
}

zrTankCannon::~zrTankCannon() {
    // The world must let go of the ray before the unique_ptr destroys it.
    if (ray && ray->GetWorld()) ray->RemoveFromWorld(ray->GetWorld());
}

void zrTankCannon::OnUpdate(void* payload, int32_t size) { reloadTime -= DtOf(payload, size); }

void zrTankCannon::OnTurretFire(void* payload, int32_t size) {
    zrTurretFire order;
    if (!ReadFire(payload, size, &order) || reloadTime > 0.0f) return;
    PlayEffectSound3D(u"Cannon.WAV", order.position, 100.0f, 1000.0f);
    // The result of the last shot is cleared first, or a miss would strike the old target again.
    // The starting distance lies far beyond the ray's length of 10000, so the first contact with
    // an entity is accepted.
    hitId = 0;
    nearest = 1e14f;
    ray->Set(order.position, RotationRows::FromQuaternion(order.rotation).Row(2).Negate());
    ray->Enable();
    // Calls OnContact for the contacts found before it returns, so hitId, nearest and hitPoint are
    // ready below and the shot lands at once, with no projectile in flight.
    ray->TestCollisions();
    ray->Disable();
    if (hitId != 0) {
        zrDamageMessage damage;
        damage.source = OwnerId();
        damage.amount = 500.0f;
        damage.kind = kDamageExplosive;
        // The entity hit gets the damage directly; only when the message is not taken does an
        // explosion of the same value start at the hit point. SpawnExplosion adds it to the
        // registry itself, so AddNew is not used.
        if (!SendDamageMessage(Registry(), static_cast<uint32_t>(hitId), &damage, 0))
            SpawnExplosion(game, hitPoint, hitId, OwnerId(), 0, 500.0f);
    }
    reloadTime = 5.0f;
}

// Keeps the nearest contact whose object belongs to an entity: depths of 80, 30 and 50 leave 30,
// whatever their order. The accept field is cleared for each contact, since the ray is only there
// to find a hit.
void zrTankCannon::OnContact(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(ContactPayload))) return;
    auto* c = static_cast<ContactPayload*>(payload);
    c->accept = 0;
    const Entity* other = c->other ? c->other->GetOwner() : nullptr;
    if (c->depth < nearest && other) {
        hitId = other->GetId();
        nearest = c->depth;
        hitPoint = c->position;
    }
}

}  // namespace zr
