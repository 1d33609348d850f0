// The car entity: construction, lifecycle and the small handlers.
#include "vehicles/car/car.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/math/orientation.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/shader_params.h"
#include "devices/video/texture.h"
#include "vehicles/cam_mode.h"
#include "vehicles/car/car_session_link.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/driver.h"
#include "vehicles/weapons/turret.h"
#include "world/lights/spot_light.h"
#include "world/physics/physics_world.h"
#include "world/world_object.h"
#include "world/world_game.h"

namespace zr {

namespace {

// Shared by every car without a session link, so callers can use the result of Link() without a
// null check.
CarSessionLink g_noSession;

// Copies a message out of its payload. A missing or short payload leaves out as it was, so
// handlers go on with the default values of their local message; a longer payload is cut to the
// wanted size.
void ReadPayload(void* payload, int32_t size, void* out, size_t want) {
    if (payload && size >= static_cast<int32_t>(want)) std::memcpy(out, payload, want);
}

}  // namespace

// Looks for the link in three steps: the one the session hands out, then the session itself if it
// implements the interface, then the shared empty link. The result is never null.
CarSessionLink* FindCarSessionLink(WorldGame* game) {
    WorldSession* session = game ? game->GetSession() : nullptr;
    if (!session) return &g_noSession;
    CarSessionLink* link = session->GetCarSessionLink();
    if (!link) link = dynamic_cast<CarSessionLink*>(session);
    return link ? link : &g_noSession;
}

// ---- construction ----------------------------------------------------------------------------------

zrCar::zrCar(WorldGame* game, const CarDescription* description, int32_t skinIndex)
    : game_(game),
      description_(description),
      body_(game ? game->GetPhysicsWorld() : nullptr),
      chassisBox_(Vector3(1.0f, 1.0f, 1.0f)),
      boundingSphere_(1.0f) {
    ZR_HANDLE_MESSAGE(msg::zrHumanInput, OnHumanInput);
    ZR_HANDLE_MESSAGE(msg::zrHumanRender, OnHumanRender);
    // A game reset destroys the car through this handler; it does not put the car back to its
    // start.
    ZR_HANDLE_MESSAGE(msg::zrGameReset, RemoveObjectFromOwner);
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
    ZR_HANDLE_MESSAGE(msg::zrGetGeometry, OnGetGeometry);
    ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTarget);
    ZR_HANDLE_MESSAGE(msg::zrRespawnMessage, OnRespawn);
    ZR_HANDLE_MESSAGE(msg::zrTurretTarget, OnTurretTarget);
    ZR_HANDLE_MESSAGE(msg::zrTurretFire, OnTurretFire);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    // Drawing and the camera's questions (car_render.cpp, car_camera.cpp).
    ZR_HANDLE_MESSAGE(msg::zrVisTest, OnVisTest);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrCamOrientation, OnCamOrientation);
    ZR_HANDLE_MESSAGE(msg::zrCamModeOverride, OnCamModeOverride);
    ZR_HANDLE_MESSAGE(msg::zrCamMode, OnCamMode);
    ZR_HANDLE_MESSAGE(msg::zrCamEdit, OnCamEdit);
    ZR_HANDLE_MESSAGE(msg::zrCamSave, OnCamSave);
    // Both damage messages end in the same handler, so a change to OnDamage affects both.
    ZR_HANDLE_MESSAGE(msg::zrDamageMessage, OnDamage);
    ZR_HANDLE_MESSAGE(msg::zrExtDamageMessage, OnDamage);
    ZR_HANDLE_MESSAGE(msg::zrCollisionCull, OnCollisionCull);
    ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
    ZR_HANDLE_MESSAGE(msg::zrPhysicsForce, OnPhysicsForce);
    ZR_HANDLE_MESSAGE(msg::zrBodyStep, OnBodyStep);
    ZR_HANDLE_MESSAGE(msg::zrAddEntityListener, OnAddEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrDelEntityListener, OnDelEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrAddCheckpoint, OnAddCheckpoint);
    ZR_HANDLE_MESSAGE(msg::zrDelCheckpoint, OnDelCheckpoint);
    ZR_HANDLE_MESSAGE(msg::zrGetCheckpoint, OnGetCheckpoint);
    ZR_HANDLE_MESSAGE(msg::zrCarInit, OnCarInit);
    ZR_HANDLE_MESSAGE(msg::zrCarInput, OnCarInput);
    ZR_HANDLE_MESSAGE(msg::zrServerCarInput, OnServerCarInput);
    ZR_HANDLE_MESSAGE(msg::zrCarData, OnCarData);

    // From here on description_ is never null, which is why the other methods dereference it
    // unchecked. The car keeps only the pointer and reads it again when it is placed or enters a
    // scene, so the description must outlive the car.
    static const CarDescription kEmpty;
    if (!description_) description_ = &kEmpty;
    const CarDescription& d = *description_;
    const int32_t skins = static_cast<int32_t>(d.skins.size());
    // Wraps the index into the skins there are: 5 with 3 skins gives 2. The unsigned remainder
    // keeps negative input in range as well: -1 with 4 skins gives 3, where a signed remainder
    // would give -1. Without skins the index is 0.
    skinIndex_ = skins > 0 ? static_cast<int32_t>(static_cast<uint32_t>(skinIndex) % static_cast<uint32_t>(skins)) : 0;
    surfaceSticky = 0.0f;
    surfaceSlip = 0.0f;
    surfaceSlippery = 100000.0f;
    surfaceSteerScale = 1.0f;

    // Models, lights, HUD and the weapons of the models come with a video device; without one the
    // car has none of them.

    chassisBox_.SetHalfExtents(d.boundsHalfExtents);
    chassisBox_.SetOffset(d.boundsCentre);
    chassisBox_.SetCategoryBits(kCarChassisCategory);
    chassisBox_.SetCollideBits(kCarChassisCollideAwake);
    // The length of the half extents is half the box's diagonal, so a sphere of that radius around
    // the box's centre encloses it: half extents 2, 1, 2 give a radius of 3. An empty box keeps
    // the radius of 1 from the initializer list.
    const float sensorRadius = d.boundsHalfExtents.Length();
    if (sensorRadius > 0.0f) boundingSphere_.SetRadius(sensorRadius);
    boundingSphere_.SetCategoryBits(kCarSensorCategory | kCarCategoryBit);
    boundingSphere_.SetCollideBits(kCarCategoryBit);
    boundingSphere_.SetOwner(this);
    body_.SetWatched(true);
    body_.SetListener(&chassisBox_);
    body_.SetOwner(this);
    // A description without a positive mass leaves the body's own default in place.
    if (d.mass > 0.0f) body_.SetMass(d.mass);
    chassisBox_.SetOwner(this);
    // OnCollisionCull refuses every pair of the car's own geometries.
    chassisBox_.SetApartFromOwnObjects(true);
    boundingSphere_.SetApartFromOwnObjects(true);
    body_.SetBoxInertia(d.boundsHalfExtents);
    for (int32_t i = 0; i < 4; ++i) {
        Wheel& w = wheels_[static_cast<size_t>(i)];
        // The collision sphere is a fifth larger than the wheel: a radius of 0.35 gives 0.42. A
        // radius of 0 or less falls back to kMinimumSize on the next line, so the sphere always
        // has a size.
        const float r = 1.2f * d.wheelRadii[i];
        w.sphere = std::make_unique<PhysicsSphere>(r > 0.0f ? r : kMinimumSize);
        w.sphere->SetFlag(PhysicsObject::kActive, true);
        w.sphere->SetCategoryBits(kCarCategoryBit);
        w.sphere->SetCollideBits(kCarWheelCollide);
        w.sphere->SetOwner(this);
        w.sphere->SetApartFromOwnObjects(true);
        w.position = d.wheelPositions[i];
        // The four wheels start at the angles 0, 1, 2 and 3, so they do not all stand alike.
        w.spinAngle = static_cast<float>(i);
    }
    // A scale of 1.5 gives 750 points, and the car starts with all of them.
    maxHitPoints = hitPoints = d.hitpointsScale * 500.0f;
    // Skin, models, sounds and head light, with the devices (car_devices.cpp).
    CreateDeviceResources();
    LoadHudResources();
}

zrCar::~zrCar() {
    // The turrets first: their parts belong to the car's models.
    DestroyTurrets();
    ReleaseDeviceResources();
    // The world outlives the car here, so it is told to forget the car before the members are
    // destroyed.
    if (PhysicsWorld* world = body_.GetWorld()) world->ForgetEntity(this);
    damageParts_.clear();
    DropHorn();
    // The special is not the car's to delete. It is only detached, so that it keeps no pointer to
    // a car that is gone.
    if (special_) special_->AttachToCar(nullptr);
}

// Puts the car into the scene first and places it afterwards. An id other than 0 becomes the car's
// entity id, while 0 lets the registry choose a new one. Without a registry the car is placed all
// the same.
void zrCar::Spawn(zrCar* car, const Vector3& position, const Quaternion& rotation, const Vector3& velocity,
                  int32_t id) {
    if (!car) return;
    EntityRegistry* registry = car->Registry();
    if (registry) {
        if (id != 0)
            registry->AddToScene(car, static_cast<uint32_t>(id));
        else
            registry->AddToSceneNewId(car);
    }
    // The velocity is given in the car's own frame; OnRespawn turns it by the rotation. The
    // message is handled directly, so the car stands in its place when this method returns.
    zrRespawnMessage m;
    m.position = position;
    m.rotation = rotation;
    m.velocity = velocity;
    car->HandleMessage(msg::zrRespawnMessage.Hash(), &m, sizeof(m), 0);
}

void zrCar::RemoveFromScene() {
    // Asks the owner and not Registry(), whose fallback to the game's registry would also name one
    // the car was never added to.
    if (EntityRegistry* registry = GetOwner()) registry->RemoveFromScene(this);
}

void zrCar::PlaceAt(const Vector3& position, const Quaternion& rotation) {
    const CarDescription& d = *description_;
    Quaternion q = rotation;
    q.Normalize();
    // The position is a point on the ground, and the body is raised above it. With a wheel radius
    // of 0.35, a box centre at 0.1 and a half height of 0.5 the body goes up by 0.75; the box's
    // centre is then at 0.85 and its underside at 0.35, one radius of wheel 0 above the ground.
    // The lift is along the world's up axis whatever the rotation.
    body_.SetPosition(position + Vector3(0.0f, d.wheelRadii[0] - d.boundsCentre.y + d.boundsHalfExtents.y, 0.0f));
    body_.SetOrientation(q);
}

// Horn and boost hold a state of their own, so zeroing the axes would not let go of them. Either
// may be null before the car's first scene.
void zrCar::ClearInput() {
    throttle = brake = steering = handbrake = 0.0f;
    if (horn_) horn_->Use(false);
    specialKeyHeld_ = false;
    if (boost_) boost_->SetActive(false);
}

// OnSceneAdd makes the horn and OnSceneDel drops it, so outside a scene there is nothing to switch
// and the call has no effect.
void zrCar::SwitchHornAddOn(bool on) {
    if (!horn_) return;
    if (on)
        horn_->Activate();
    else
        horn_->Deactivate();
}

void zrCar::SetSpecial(zrCarSpecial* s) {
    // The old type is read before the old special is detached, since it is needed for the
    // comparison below. The new special is told true only when it replaces one of the same type; 0
    // stands for no special before, so a first special gets false.
    const int32_t previousType = special_ ? special_->GetTypeId() : 0;
    if (special_) special_->AttachToCar(nullptr);
    special_ = s;
    if (s) s->AttachToCar(this, previousType != 0 && previousType == s->GetTypeId());
}

// ---- WorldCar and accessors --------------------------------------------------------------------------

Vector3 zrCar::GetPosition() const { return body_.GetPosition(); }
Vector3 zrCar::GetLinearVelocity() const { return body_.GetLinearVelocity(); }
Quaternion zrCar::GetRotation() const { return body_.GetOrientation(); }

void zrCar::RequestRespawn() {
    flipTime = 0.0f;
    // Only starts a countdown when none is running, so repeated requests do not push the respawn
    // back. OnRespawn sets it to 0 again.
    if (respawnCountdown <= 0.0f) respawnCountdown = 2.0f;
}

PhysicsObject* zrCar::GetWheelGeometry(int32_t wheel) const {
    return wheel >= 0 && wheel < 4 ? wheels_[static_cast<size_t>(wheel)].sphere.get() : nullptr;
}

// The owner comes first. The game's registry serves a car that has not been added yet, which is
// how Spawn finds the registry to add it to.
EntityRegistry* zrCar::Registry() const {
    if (GetOwner()) return GetOwner();
    return game_ ? game_->GetRegistry() : nullptr;
}

CarSessionLink* zrCar::Link() const { return FindCarSessionLink(game_); }

bool zrCar::IsLocalPlayerCar() const {
    // Id 0 is ruled out first, so a car without an id cannot match a link that answers 0.
    return GetId() != 0 && static_cast<int32_t>(GetId()) == Link()->GetLocalPlayerCarId();
}

zrDriver* zrCar::GetDriver() const {
    EntityRegistry* registry = GetOwner();
    if (!registry || playerId == 0) return nullptr;
    // Called several times a step: while the registry's ids name the same entities, the player
    // and the driver found before are the ones a lookup would find (and still registered, so
    // alive); only the player's driver id is read again.
    DriverLookup& found = driverLookup_;
    const uint64_t stamp = registry->IdMapStamp();
    // A new stamp or another player makes both remembered pointers doubtful, so the driver half is
    // cleared together with the player half.
    if (found.stamp != stamp || found.playerId != playerId) {
        Entity* p = registry->FindById(static_cast<uint32_t>(playerId));
        found.stamp = stamp;
        found.playerId = playerId;
        // The id may name an entity of another class, hence the class check before the cast. A
        // failed search is remembered as null too and is not repeated until the stamp or the
        // player id changes.
        found.player = p && p->IsA(zrPlayer::ClassTypeId().Hash()) ? static_cast<const zrPlayer*>(p) : nullptr;
        found.driverId = 0;
        found.driver = nullptr;
    }
    if (!found.player) return nullptr;
    const int32_t driverId = found.player->driverId;
    if (driverId == 0) return nullptr;
    // The player can change drivers while the registry's ids stay the same. If driverId goes from
    // 30 to 31, only this second lookup runs; the player found before is kept.
    if (found.driverId != driverId) {
        Entity* d = registry->FindById(static_cast<uint32_t>(driverId));
        found.driverId = driverId;
        found.driver = d && d->IsA(zrDriver::ClassTypeId().Hash()) ? static_cast<zrDriver*>(d) : nullptr;
    }
    return found.driver;
}

// ---- lifecycle -----------------------------------------------------------------------------------------

void zrCar::RemoveObjectFromOwner() { DestroyEntity(); }

void zrCar::DropHorn() {
    zrCarSpecialImpl* horn = horn_;
    // The links in both directions are cut before the horn is destroyed, so nothing that runs
    // during its destruction can reach the car through the horn or the horn through the car. A
    // registered horn must go through its registry; one that never got there is deleted directly.
    horn_ = nullptr;
    if (!horn) return;
    horn->car = nullptr;
    if (horn->GetOwner())
        horn->GetOwner()->Destroy(horn);
    else
        delete horn;
}

void zrCar::OnSceneAdd() {
    EntityRegistry* registry = GetOwner();
    const CarDescription& d = *description_;
    const WString hornFile = FormatString("Vehicles\\%s\\Horn.wav", d.name);
    // Entering a scene again without having left it would otherwise leave the former horn behind.
    DropHorn();
    if (!d.copLights.empty())
        horn_ = new zrCarCop(hornFile);
    else
        horn_ = new zrCarHorn(hornFile);
    horn_->AttachToCar(this);
    // Once added, the horn is destroyed through its registry. Without one it stays the car's own,
    // and DropHorn deletes it.
    if (registry)
        registry->AddToSceneNewId(horn_);
    else
        LogWarning("zrCar: a car entered a scene without a registry");
    boost_ = std::make_unique<CarBoost>(game_);
    boost_->SetUp(this);
    PhysicsWorld* world = body_.GetWorld();
    // A car made without a game has no physics world; its shapes are then left out while the rest
    // of the setup still runs.
    if (world) {
        chassisBox_.AddToWorld(world);
        for (Wheel& w : wheels_)
            w.sphere->AddToWorld(world);
    }
    body_.Enable();
    // These figures belong to one stay in the scene, so a car that is taken out and added again
    // starts them afresh. The hit points and the passed checkpoints are not reset here.
    respawning = 0;
    crashShake = 0.0f;
    stuntPoints = 0.0f;
    airTime = 0.0f;
    honkTime = 0.0f;
    specialKeyHeld_ = false;
    jumpCount = nearMissCount = 0;
    nearMissPoints = jumpPoints = 0.0f;
    flashCount = destroyedCameras = 0;
    inWater = 0;
    scorePopup.age = 5.0f;
    nearestVisNode = nullptr;
    // Traffic cars go without the sensor sphere. The flag records that it was really added, so
    // OnSceneDel does not depend on trafficCar still having the same value.
    if (!trafficCar && world) {
        boundingSphere_.AddToWorld(world);
        sensorInWorld_ = true;
    }
    // Halo sprites, looping sounds (car_devices.cpp).
    EffectsSceneAdd();
    inScene_ = true;
}

void zrCar::OnSceneDel() {
    PhysicsWorld* world = body_.GetWorld();
    if (world) {
        chassisBox_.RemoveFromWorld(world);
        for (Wheel& w : wheels_)
            w.sphere->RemoveFromWorld(world);
        if (sensorInWorld_) boundingSphere_.RemoveFromWorld(world);
    }
    sensorInWorld_ = false;
    body_.Disable();
    DropHorn();
    // The horn above is destroyed, but the special is only detached, as in the destructor.
    SetSpecial(nullptr);
    // Halo sprites back, sounds stopped, head light out (car_devices.cpp).
    EffectsSceneDel();
    inScene_ = false;
}

// ---- small handlers ------------------------------------------------------------------------------------

void zrCar::OnOrientation(void* payload, int32_t size) {
    // The answer is written into the sender's payload, so a buffer too small for it is left
    // untouched.
    if (!payload || size < static_cast<int32_t>(sizeof(zrOrientation))) return;
    auto* o = static_cast<zrOrientation*>(payload);
    o->position = body_.GetPosition();
    o->rotation = body_.GetOrientation();
}

void zrCar::OnGetGeometry(void* payload, int32_t size) {
    // The payload is a slot for one pointer. The box it receives remains a member of the car and
    // must not be used after the car is gone.
    if (!payload || size < static_cast<int32_t>(sizeof(PhysicsObject*))) return;
    *static_cast<PhysicsObject**>(payload) = &chassisBox_;
}

void zrCar::OnTarget(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrTargetMessage))) return;
    auto* t = static_cast<zrTargetMessage*>(payload);
    t->geometry = &chassisBox_;
    t->position = body_.GetPosition();
    t->rotation = body_.GetOrientation();
    t->velocity = body_.GetLinearVelocity();
    t->health = hitPoints;
    t->maxHealth = maxHitPoints;
    // Half the diagonal of the chassis box, the same measure as the sensor's radius in the
    // constructor.
    t->radius = chassisBox_.GetHalfExtents().Length();
    t->priority = targetPriority;
}

void zrCar::OnRespawn(void* payload, int32_t size) {
    zrRespawnMessage m;
    // Without a complete payload the car is placed by the default values of the message.
    ReadPayload(payload, size, &m, sizeof(m));
    PlaceAt(m.position, m.rotation);
    // PlaceAt normalizes only its own copy. A rotation that is not of unit length would change the
    // speed as well as the direction when it turns the velocity.
    Quaternion q = m.rotation;
    q.Normalize();
    body_.SetLinearVelocity(q.Rotate(m.velocity));
    airTime = 0.0f;
    // The respawn has happened, so a countdown still running must not ask for another one.
    respawnCountdown = 0.0f;
}

void zrCar::OnTurretTarget(void* payload, int32_t size) {
    zrTurretTarget m;
    ReadPayload(payload, size, &m, sizeof(m));
    if (!GetOwner()) return;
    for (zrTurret* t : Turrets()) {
        // Each turret gets a copy of its own, so what one handler writes into the message does not
        // reach the next turret.
        zrTurretTarget copy = m;
        t->HandleMessage(msg::zrTurretTarget.Hash(), &copy, sizeof(copy), 0);
    }
}

void zrCar::OnTurretFire(void* payload, int32_t size) {
    zrTurretFire m;
    ReadPayload(payload, size, &m, sizeof(m));
    for (zrTurret* t : Turrets()) {
        zrTurretFire copy = m;
        t->HandleMessage(msg::zrTurretFire.Hash(), &copy, sizeof(copy), 0);
    }
}

// ---- turrets ---------------------------------------------------------------------------------------------

void zrCar::AdoptTurrets(const std::vector<zrTurret*>& turrets) {
    for (zrTurret* t : turrets) {
        if (!t) continue;
        const bool known = std::any_of(turrets_.begin(), turrets_.end(),
                                       [t](const MountedTurret& m) { return m.turret == t; });
        if (!known) turrets_.push_back(MountedTurret{t, static_cast<uint32_t>(t->GetOwner() ? t->GetId() : 0)});
    }
}

// A turret may have been destroyed elsewhere, so its stored pointer is compared but not followed:
// it counts as alive only if the registry still finds the same address under its id. Entries with
// id 0 cannot be looked up and are returned as they are.
std::vector<zrTurret*> zrCar::Turrets() const {
    std::vector<zrTurret*> live;
    EntityRegistry* registry = turrets_.empty() ? nullptr : Registry();
    for (const MountedTurret& m : turrets_)
        if (m.id == 0 || (registry && registry->FindById(m.id) == m.turret)) live.push_back(m.turret);
    return live;
}

void zrCar::DestroyTurrets() {
    if (turrets_.empty()) return;
    EntityRegistry* registry = Registry();
    // Turrets() returns a new list, so destroying entities in the loop does not disturb the
    // iteration, and turrets already gone are not touched.
    for (zrTurret* t : Turrets()) {
        // Nothing the turret or its weapon may still be asked points back at the car.
        t->owner = t->parent = nullptr;
        t->children.clear();
        t->parts.clear();
        // The weapon is an entity of its own and goes before its turret. It is detached first,
        // while both still exist, and the id is cleared afterwards so that the turret no longer
        // names it.
        if (registry && t->weaponId != 0) {
            if (auto* weapon = dynamic_cast<zrWeapon*>(registry->FindById(static_cast<uint32_t>(t->weaponId))))
                weapon->Detach();
            registry->DestroyById(static_cast<uint32_t>(t->weaponId));
        }
        t->weaponId = 0;
        if (t->GetOwner())
            t->GetOwner()->Destroy(t);
        else
            delete t;
    }
    turrets_.clear();
}

void zrCar::OnAddEntityListener(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(int32_t))) return;
    const int32_t id = static_cast<const zrEntityIdMessage*>(payload)->id;
    // An id is held once however often it is added, so a single removal is enough.
    if (std::find(listenerIds.begin(), listenerIds.end(), id) == listenerIds.end()) listenerIds.push_back(id);
}

void zrCar::OnDelEntityListener(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(int32_t))) return;
    const int32_t id = static_cast<const zrEntityIdMessage*>(payload)->id;
    auto it = std::find(listenerIds.begin(), listenerIds.end(), id);
    if (it != listenerIds.end()) listenerIds.erase(it);
}

void zrCar::OnAddCheckpoint(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(int32_t))) return;
    // The driver is handed this local copy, so its handler cannot alter the sender's message.
    // Without a driver the id is only kept in the car's list.
    zrEntityIdMessage m = *static_cast<const zrEntityIdMessage*>(payload);
    checkpointIds.push_back(m.id);
    if (zrDriver* driver = GetDriver()) driver->HandleMessage(msg::zrAddTarget.Hash(), &m, sizeof(m), 0);
}

void zrCar::OnDelCheckpoint(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(int32_t))) return;
    zrEntityIdMessage m = *static_cast<const zrEntityIdMessage*>(payload);
    // Counts every message with a complete payload, whether or not the id is in the list.
    // Checkpoints may be listed more than once, and the erase below takes out just the first
    // match: 7 added twice and deleted once leaves one 7.
    ++passedCheckpoints;
    auto it = std::find(checkpointIds.begin(), checkpointIds.end(), m.id);
    if (it != checkpointIds.end()) checkpointIds.erase(it);
    if (zrDriver* driver = GetDriver()) driver->HandleMessage(msg::zrDelTarget.Hash(), &m, sizeof(m), 0);
}

void zrCar::OnGetCheckpoint(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(int32_t))) return;
    static_cast<zrGetCheckpoint*>(payload)->count = passedCheckpoints;
}

void zrCar::OnCarInit(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(int32_t))) return;
    const int32_t id = static_cast<const zrEntityIdMessage*>(payload)->id;
    EntityRegistry* registry = GetOwner();
    // The id in the message is meant for the horn, not for the car. It replaces the one the
    // registry chose in OnSceneAdd; an id of 0 leaves that one in place.
    if (registry && horn_ && id != 0) registry->ChangeId(horn_, static_cast<uint32_t>(id));
}

}  // namespace zr
