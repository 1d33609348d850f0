/*
 * Runs bombs, bullets and rockets as message-driven entities, together with the explosions they
 * leave and a long ray for aiming. A Create function takes a projectile from its class's free list
 * and fills in its state; the scene-add message then puts its probe into the physics world. Each
 * update moves the projectile and tests the probe at once, and the contact handler, called during
 * that test, judges what was met. A hit or a spent timer takes the projectile out of the scene,
 * and the scene-del message puts the object back in its free list for the next shot.
 */
#include "vehicles/weapons/projectiles.h"

#include <algorithm>
#include <cmath>

#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/base/strings.h"
#include "core/math/camera/camera.h"
#include "core/objects/step_messages.h"
#include "devices/audio/audio_device.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/video_device.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_world.h"
#include "world/explosion_effects.h"
#include "world/world_game.h"
#include "world/world_loader.h"
#include "world/world_object.h"

namespace zr {

namespace {

// A class's free list; what still waits in it when the program ends is deleted then.
template <class T>
struct FreeList {
    std::vector<T*> list;
    ~FreeList() {
        // Each projectile's destructor calls Forget on this same list. Looping over the list
        // itself would have elements erased under the iterator, so the waiting objects are swapped
        // out first and Forget then finds nothing.
        std::vector<T*> waiting;
        waiting.swap(list);
        for (T* object : waiting) delete object;
    }
};

std::vector<zrBomb*>& FreeBombs() {
    static FreeList<zrBomb> pool;
    return pool.list;
}
std::vector<zrNewBullet*>& FreeBullets() {
    static FreeList<zrNewBullet> pool;
    return pool.list;
}
std::vector<zrNewRocket*>& FreeRockets() {
    static FreeList<zrNewRocket> pool;
    return pool.list;
}

template <class T>
T* TakeFree(std::vector<T*>& list) {
    if (list.empty()) return new T();
    // The object returned last is reused first. It still holds the values of its previous flight,
    // so a Create function must set each field that the new flight reads.
    T* object = list.back();
    list.pop_back();
    return object;
}

template <class T>
void Forget(std::vector<T*>& list, T* object) {
    list.erase(std::remove(list.begin(), list.end(), object), list.end());
}

template <class T>
void ReturnFree(std::vector<T*>& list, T* object) {
    // The search keeps an object in the list at most once, even if it is returned twice. A double
    // entry would hand the same object to two shots.
    if (std::find(list.begin(), list.end(), object) == list.end()) list.push_back(object);
}

// A missing, short or non-finite time step counts as 0, so a NaN cannot spread into timers and
// positions. Other values pass unchanged.
float DtOf(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return 0.0f;
    const float dt = *static_cast<const float*>(payload);
    return std::isfinite(dt) ? dt : 0.0f;
}

PhysicsWorld* WorldOf(WorldGame* game) { return game ? game->GetPhysicsWorld() : nullptr; }

// A projectile's probe: a ghost the world's pass leaves out, tested at once when it moves.
void SetUpProbe(PhysicsObject* probe, Entity* owner, uint32_t category) {
    probe->SetOwner(owner);
    probe->SetCategoryBits(category);
    probe->SetCollideBits(5);
    probe->SetFlag(PhysicsObject::kGhost, true);
    probe->SetFlag(PhysicsObject::kActive, true);
    // Stays disabled between moves; TestProbe enables it for the length of its own test.
    probe->Disable();
}

// A pooled object's probe serves again when it still has its geometry in the game's world.
bool ProbeUsable(const PhysicsObject* probe, WorldGame* game) {
    if (!probe || !probe->GetGeom()) return false;
    // A probe in no world passes, as its projectile adds it on entering the scene. One still in
    // another world fails and is replaced.
    return !probe->GetWorld() || probe->GetWorld() == WorldOf(game);
}

// The contact messages arrive inside TestCollisions, so a caller can read what its contact handler
// stored as soon as this returns. A probe outside a world is not tested and meets nothing.
void TestProbe(PhysicsObject* probe) {
    if (!probe->GetWorld()) return;
    probe->Enable();
    probe->TestCollisions();
    probe->Disable();
}

void LeaveScene(Entity* e) {
    if (EntityRegistry* registry = e->GetOwner()) registry->RemoveFromScene(e);
}

// A pooled projectile of the game, its probe made again (by make) when the old one cannot serve.
template <class T, class Probe, class Make>
T* TakeProjectile(std::vector<T*>& pool, WorldGame* game, std::unique_ptr<Probe> T::*probe, uint32_t category,
                  Make make) {
    T* p = TakeFree(pool);
    p->game = game;
    // The member pointer lets one template serve the box of bombs and rockets and the ray of
    // bullets. A probe that is kept needs no new set-up: its owner is the same object, and its
    // bits are those of the same class.
    if (!ProbeUsable((p->*probe).get(), game)) {
        p->*probe = make();
        SetUpProbe((p->*probe).get(), p, category);
    }
    return p;
}

// The probe is in the game's world while its projectile is in the scene.
void ProbeEntersScene(bool* inScene, PhysicsObject* probe, WorldGame* game) {
    *inScene = true;
    // Without a physics world the projectile still enters the scene and flies until its time is
    // up; TestProbe then returns early.
    if (PhysicsWorld* world = WorldOf(game)) probe->AddToWorld(world);
}

void ProbeLeavesWorld(PhysicsObject* probe) {
    // The world is asked of the probe, so a destructor can call this without touching the game
    // pointer.
    if (probe && probe->GetWorld()) probe->RemoveFromWorld(probe->GetWorld());
}

// An explosive hit: the damage goes to the entity hit; when none takes it, an explosion at the
// probe's place. The projectile then leaves the scene.
void ExplodeProjectile(Entity* projectile, WorldGame* game, const PhysicsObject& probe, int32_t hitId,
                       int32_t shooterId, float amount) {
    zrDamageMessage damage;
    damage.source = shooterId;
    damage.amount = amount;
    damage.kind = kDamageExplosive;
    // Id 0 stands for no entity, as when a fuse runs out, and goes straight to the explosion
    // without sending damage. Otherwise the explosion is made only when the message comes back as
    // not taken.
    if (hitId == 0 || !SendDamageMessage(projectile->GetOwner(), static_cast<uint32_t>(hitId), &damage, 0))
        SpawnExplosion(game, probe.GetPosition(), hitId, shooterId, 0, amount);
    LeaveScene(projectile);
}

// A model of the game's mesh group, with a video device only.
std::unique_ptr<MeshInstance> MakeModel(WorldGame* game, WStringView file) {
    // The result is null without video, so users of a model must test it.
    if (!game || !game->GetVideoDevice()) return nullptr;
    auto model = std::make_unique<MeshInstance>(file);
    model->SetOwner(game->GetWorldShaderParams());
    return model;
}

// The half extents of the model's first part whose name begins with the prefix, else the model's.
Vector3 ModelHalfExtents(const MeshInstance& model, WStringView prefix) {
    for (const MeshInstanceEntry& e : model.GetEntries())
        if (WideStartsWithNoCase(e.name, prefix)) return e.groupBounds.halfExtents;
    return model.GetBounds().halfExtents;
}

// The visibility answer of a box: whether the view's frustum meets it.
void AnswerVisTest(void* payload, int32_t size, const BoundingBox& box, MeshInstance* model) {
    if (!payload || size < static_cast<int32_t>(sizeof(VisibilityQuery))) return;
    auto* q = static_cast<VisibilityQuery*>(payload);
    // A query without a camera is answered as not visible.
    q->visible = q->camera && q->camera->GetFrustum().IntersectsBox(box) ? 1 : 0;
    if (q->visible) q->KeepInMainViewUnlessLit(model);
}

// Draws the model placed by the matrix in the pass of the render message, when it takes part.
void DrawModel(MeshInstance* model, WorldGame* game, const Matrix4& placement, void* payload, int32_t size) {
    if (!model || !payload || size < static_cast<int32_t>(sizeof(zrRender))) return;
    const auto* r = static_cast<const zrRender*>(payload);
    // The model's answer for the technique is a set of bits, and it is drawn only if one of them
    // is also in the message's mask. An answer of 2 against a mask of 4 shares no bit, so the
    // model sits this pass out.
    if ((static_cast<uint32_t>(model->SelectTechnique(r->technique)) & r->passMask) == 0) return;
    if (VideoDevice* device = game ? game->GetVideoDevice() : nullptr) {
        const BoundingBox& b = model->GetBounds();
        device->SetObjectBounds(Vector3::TransformPoint(b.centre, placement), b.halfExtents);
    }
    model->RenderPass(placement, r->pass, r->technique);
}

// The world matrix of a probe.
Matrix4 PlacementOf(const PhysicsObject& probe) {
    Matrix4 m;
    m.SetRotation(probe.GetOrientation());
    m.SetTranslation(probe.GetPosition());
    return m;
}

Quaternion FacingRotation(const Vector3& direction) {
    Matrix4 m;
    MakeOrientationFromDirection(direction, &m);
    Quaternion q = Quaternion::FromMatrix(m);
    // Normalised because the way through a matrix can leave the quaternion slightly off unit
    // length, which would distort the placements and blends made from it.
    q.Normalize();
    return q;
}

}  // namespace

// These count the objects waiting for reuse, not the ones in flight.
size_t FreeBombCount() { return FreeBombs().size(); }
size_t FreeBulletCount() { return FreeBullets().size(); }
size_t FreeRocketCount() { return FreeRockets().size(); }

// ---- bombs ------------------------------------------------------------------------------------------------

zrBomb::zrBomb() {
    // The handlers are bound once for the object's life; a bomb taken from the free list is not
    // constructed again and keeps them.
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrVisTest, OnVisTest);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
}

zrBomb::~zrBomb() {
    // Needed for a bomb deleted while it waits in the list: its dangling pointer would otherwise
    // be handed out by a later CreateBomb.
    Forget(FreeBombs(), this);
    ProbeLeavesWorld(box.get());
}

// The bomb comes back outside the scene, and the caller has to add it. Until the scene-add message
// sets inScene, updates are ignored and the fuse does not burn.
zrBomb* CreateBomb(WorldGame* game, const Vector3& position, const Quaternion& rotation, const Vector3& velocity,
                   int32_t shooterId, float fuse) {
    zrBomb* bomb = TakeProjectile(FreeBombs(), game, &zrBomb::box, 32,
                                  [] { return std::make_unique<PhysicsBox>(Vector3(1.0f, 1.0f, 3.0f)); });
    // A new model each time (a reused bomb lets its old one go); the box takes its size.
    bomb->model = MakeModel(game, u"Models\\Bomb.ZRM");
    // Without a model the box keeps the size it already has, which for a new bomb is the one it
    // was made with.
    if (bomb->model) bomb->box->SetHalfExtents(ModelHalfExtents(*bomb->model, u"Bomb"));
    bomb->box->SetPosition(position);
    bomb->box->SetOrientation(rotation);
    bomb->velocity = velocity;
    bomb->shooterId = shooterId;
    bomb->fuse = fuse;
    return bomb;
}

void zrBomb::OnGameReset() { LeaveScene(this); }

void zrBomb::OnSceneAdd() {
    ProbeEntersScene(&inScene, box.get(), game);
    const float scale = SoundDistanceScale();
    PlayEffectSound3D(u"Bomb_Fire.WAV", box->GetPosition(), 50.0f * scale, 250.0f * scale);
}

void zrBomb::OnVisTest(void* payload, int32_t size) {
    if (inScene) AnswerVisTest(payload, size, box->GetBounds(), model.get());
}

void zrBomb::OnRender(void* payload, int32_t size) {
    if (inScene) DrawModel(model.get(), game, PlacementOf(*box), payload, size);
}

void zrBomb::OnSceneDel() {
    // Cleared first, so that a contact, update or draw arriving from here on is ignored.
    inScene = false;
    ProbeLeavesWorld(box.get());
    // Nothing of the device waits in the free list (it may outlive the device).
    model.reset();
    // Comes last, because from here on the next CreateBomb may take this object.
    ReturnFree(FreeBombs(), this);
}

void zrBomb::OnUpdate(void* payload, int32_t size) {
    if (!inScene) return;
    const float dt = DtOf(payload, size);
    fuse -= dt;
    // The fuse must fall below 0, so one at exactly 0 flies another step. A fuse of 0.05 with
    // steps of 0.02 goes to 0.03, 0.01 and -0.01, and the bomb explodes on the third update
    // without having hit anyone.
    if (fuse < 0.0f) {
        Explode(0);
        return;
    }
    // Sideways speed decays by 30 percent a second while the fall gains speed steadily. With a
    // step of 0.1, an x velocity of 100 drops to 97 and y loses 35.316. The move below uses these
    // new values.
    velocity.x -= velocity.x * dt * 0.3f;
    velocity.y -= dt * 353.16f;
    velocity.z -= velocity.z * dt * 0.3f;
    box->SetPosition(box->GetPosition() + velocity * dt);
    // The nose follows the flight path, so the rotation given to CreateBomb lasts only until the
    // first full update.
    box->SetOrientation(FacingRotation(velocity));
    TestProbe(box.get());
}

void zrBomb::OnContact(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(ContactPayload))) return;
    auto* c = static_cast<ContactPayload*>(payload);
    c->accept = 0;
    const Entity* other = c->other ? c->other->GetOwner() : nullptr;
    const int32_t otherId = other ? other->GetId() : 0;
    // The bomb starts beside its shooter, whose contacts must not set it off. A contact with an
    // object that has no owner counts as id 0 and explodes the bomb where it is.
    if (inScene && otherId != shooterId) Explode(otherId);
}

void zrBomb::Explode(int32_t hitId) {
    // Once the bomb has left the scene, a further contact or timer cannot explode it a second
    // time.
    if (inScene) ExplodeProjectile(this, game, *box, hitId, shooterId, 100.0f);
}

// ---- bullets ----------------------------------------------------------------------------------------------

zrNewBullet::zrNewBullet() {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrVisTest, OnVisTest);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
}

zrNewBullet::~zrNewBullet() {
    Forget(FreeBullets(), this);
    ProbeLeavesWorld(ray.get());
}

zrNewBullet* CreateBullet(WorldGame* game, const Vector3& origin, const Vector3& direction, float carrierSpeed,
                          int32_t shooterId, const BulletRecord& record) {
    zrNewBullet* bullet = TakeProjectile(FreeBullets(), game, &zrNewBullet::ray, 128,
                                         [] { return std::make_unique<PhysicsRay>(1.0f); });
    if (!bullet->model) bullet->model = MakeModel(game, u"Models\\Bullet.ZRM");
    bullet->record = record;
    // The carrier's speed is added here, and OnUpdate later scales the damage by how far this
    // total differs from the record's speed.
    bullet->speed = record.bulletSpeed + carrierSpeed;
    bullet->origin = origin;
    // A zero direction cannot be normalised, so it falls back to the z axis. The steps along the
    // ray rely on unit length.
    bullet->direction = direction.LengthSquared() > 0.0f ? direction.Normalized() : Vector3::UnitZ;
    bullet->ray->Set(bullet->origin, bullet->direction);
    bullet->shooterId = shooterId;
    bullet->age = 0.0f;
    return bullet;
}

void zrNewBullet::OnGameReset() { LeaveScene(this); }

void zrNewBullet::OnSceneAdd() { ProbeEntersScene(&inScene, ray.get(), game); }

void zrNewBullet::OnSceneDel() {
    inScene = false;
    ProbeLeavesWorld(ray.get());
    model.reset();
    ReturnFree(FreeBullets(), this);
}

void zrNewBullet::OnUpdate(void* payload, int32_t size) {
    if (!inScene) return;
    const float dt = DtOf(payload, size);
    const float length = speed * dt;
    if (length > 0.0f) {
        // The ray covers exactly the distance of this step, so a fast bullet cannot jump over a
        // thin target. At a speed of 1000 and a step of 0.02 it is 20 units long.
        ray->SetLength(length);
        ray->Set(origin, direction);
        // Must be cleared before the test: OnContact sets it again during TestProbe, and a hit
        // left from before would count as a new one.
        hit_ = false;
        TestProbe(ray.get());
        if (hit_) {
            const ContactPayload c = hitContact_;
            Entity* target = c.other ? c.other->GetOwner() : nullptr;
            // Damage grows with the speed gained from the carrier. With a record speed of 1000 and
            // a carrier at 100 the factor is 1.1; a base of 10 plus a roll of 0.4 on an additional
            // 5 gives 12, and so 13.2 in the end. A record speed of 0 uses the factor 1 to avoid
            // dividing by zero.
            const float nominal = record.bulletSpeed != 0.0f ? speed / record.bulletSpeed : 1.0f;
            zrExtDamageMessage ext;
            ext.damage.source = shooterId;
            ext.damage.geometry = c.other;
            ext.damage.amount = (RandomRange(0.0f, 1.0f) * record.additionalDamage + record.baseDamage) * nominal;
            ext.damage.kind = record.damageType;
            ext.contactPosition = c.position;
            ext.contactNormal = c.normal;
            // The extended message with the place and normal of the contact is offered first. Only
            // a target that does not handle it gets the plain one, so the damage is not counted
            // twice.
            if (target && !target->HandleMessage(msg::zrExtDamageMessage.Hash(), &ext, sizeof(ext), 0)) {
                zrDamageMessage plain = ext.damage;
                target->HandleMessage(msg::zrDamageMessage.Hash(), &plain, sizeof(plain), 0);
            }
            LeaveScene(this);
            return;
        }
        // Moves on only after a miss, and the next ray starts where this one ended, leaving no gap
        // between steps.
        origin += direction * length;
    }
    // Ageing stands outside the length test, so a bullet with no forward speed also runs out of
    // time and leaves.
    age += dt;
    if (age >= kLifeTime) LeaveScene(this);
}

void zrNewBullet::OnVisTest(void* payload, int32_t size) {
    if (!inScene) return;
    // Without a model a small box around the bullet stands in for its bounds.
    const Vector3 extents = model ? model->GetBounds().halfExtents : Vector3(1.0f, 1.0f, 1.0f);
    AnswerVisTest(payload, size, BoundingBox{origin, extents}, model.get());
}

void zrNewBullet::OnRender(void* payload, int32_t size) {
    if (!inScene || !model) return;
    Matrix4 placement;
    // Built from the bullet's own origin and direction: after a miss the origin is already at the
    // end of the step, while the ray still lies at its start.
    placement.SetRotation(FacingRotation(direction));
    placement.SetTranslation(origin);
    DrawModel(model.get(), game, placement, payload, size);
}

void zrNewBullet::OnContact(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(ContactPayload))) return;
    auto* c = static_cast<ContactPayload*>(payload);
    c->accept = 0;
    const Entity* other = c->other ? c->other->GetOwner() : nullptr;
    // Unlike bombs and rockets, a bullet ignores contacts with objects that have no owner and
    // flies on through them.
    if (!inScene || !other || other->GetId() == shooterId) return;
    const float distance = (c->position - origin).Length();
    // Contacts may come in any order, so the nearest to the start of the step is kept: distances
    // of 12, 5 and 8 leave 5. The stored distance is read only when hit_ is set, so it needs no
    // reset.
    if (!hit_ || distance < hitDistance_) {
        hit_ = true;
        hitDistance_ = distance;
        hitContact_ = *c;
    }
}

// ---- rockets ----------------------------------------------------------------------------------------------

zrNewRocket::zrNewRocket() {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrVisTest, OnVisTest);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
}

zrNewRocket::~zrNewRocket() {
    Forget(FreeRockets(), this);
    ProbeLeavesWorld(box.get());
}

zrNewRocket* CreateRocket(WorldGame* game, const Vector3& position, const Quaternion& rotation, float carrierSpeed,
                          const Vector3& aimDirection, int32_t targetId, int32_t shooterId, float timeToLive,
                          int32_t launcherId) {
    // Looked up before the pool is touched, so an unknown launcher returns null and no rocket is
    // lost from the list.
    const RocketParameters* parameters = FindRocketParameters(launcherId);
    if (!parameters) return nullptr;
    zrNewRocket* rocket = TakeProjectile(FreeRockets(), game, &zrNewRocket::box, 32,
                                         [] { return std::make_unique<PhysicsBox>(Vector3(1.0f, 1.0f, 4.0f)); });
    // A copy, so the flight and damage values stay those of the launch even if the launcher's
    // record changes or goes.
    rocket->parameters = *parameters;
    // The box of the launcher's model (its "rocket" part), twice as long.
    if (const MeshInstance* model = parameters->model) {
        Vector3 extents = ModelHalfExtents(*model, u"rocket");
        extents.z *= 2.0f;
        rocket->box->SetHalfExtents(extents);
    }
    rocket->box->SetPosition(position);
    rocket->box->SetOrientation(rotation);
    // The rocket leaves at its carrier's speed, and OnUpdate then blends it towards the maximum.
    rocket->speed = carrierSpeed;
    rocket->aimDirection = aimDirection;
    rocket->timeToLive = timeToLive;
    rocket->targetId = targetId;
    rocket->shooterId = shooterId;
    rocket->flightVolume = 0.0f;
    return rocket;
}

void zrNewRocket::OnGameReset() { LeaveScene(this); }

void zrNewRocket::OnSceneAdd() {
    ProbeEntersScene(&inScene, box.get(), game);
    const float scale = SoundDistanceScale();
    const Vector3 at = box->GetPosition();
    if (flightSound.Create(parameters.flightSound, 50.0f * scale, 250.0f * scale)) {
        // Volume and place are set before the start, so the flight sound does not begin at full
        // strength or in the wrong spot. OnUpdate then raises it from silence.
        flightSound->SetVolume(0.0f);
        flightSound->SetPosition3D(at);
        flightSound->Play(true);
    }
    PlayEffectSound3D(parameters.fireSound, at, 50.0f * scale, 250.0f * scale);
}

void zrNewRocket::OnSceneDel() {
    inScene = false;
    ProbeLeavesWorld(box.get());
    // The test keeps Stop from reaching a sound whose device has been replaced. Release needs no
    // such test, as it makes its own.
    if (flightSound) flightSound->Stop();
    flightSound.Release();
    ReturnFree(FreeRockets(), this);
}

void zrNewRocket::OnVisTest(void* payload, int32_t size) {
    if (!inScene) return;
    // The model belongs to the launcher's record, so the record is looked up afresh here and in
    // OnRender instead of using the pointer in the rocket's copy. When the record is gone, the
    // rocket has no model to draw but flies on.
    const RocketParameters* launcher = FindRocketParameters(parameters.launcherId);
    AnswerVisTest(payload, size, box->GetBounds(), launcher ? launcher->model : nullptr);
}

void zrNewRocket::OnRender(void* payload, int32_t size) {
    const RocketParameters* launcher = inScene ? FindRocketParameters(parameters.launcherId) : nullptr;
    MeshInstance* model = launcher ? launcher->model : nullptr;
    if (!model) return;
    // A negative index is skipped. The model is shared through the launcher's record, so the value
    // is set again before each draw.
    if (launcher->alphaFader >= 0) model->SetFloat(launcher->alphaFader, 1.0f);
    DrawModel(model, game, PlacementOf(*box), payload, size);
}

void zrNewRocket::OnUpdate(void* payload, int32_t size) {
    if (!inScene) return;
    const float dt = DtOf(payload, size);
    timeToLive -= dt;
    if (timeToLive < 0.0f) {
        Explode(0);
        return;
    }
    Vector3 p = box->GetPosition();
    // Fades the sound in over one second: steps of 0.25 reach full volume on the fourth update.
    flightVolume = std::min(flightVolume + dt, 1.0f);
    if (flightSound) {
        flightSound->SetVolume(flightVolume);
        flightSound->SetPosition3D(p);
    }
    // A slow rocket does not steer yet. The limit also keeps the division by speed below away from
    // zero.
    if (speed > 10.0f) {
        float turnRate = parameters.homingBlend;
        zrTargetMessage target;
        if (targetId != 0 && QueryEntityTarget(GetOwner(), static_cast<uint32_t>(targetId), &target, 0)) {
            // Aims ahead of a moving target by a third of the flight time, one second at most. At
            // a distance of 150 and a speed of 100 that is 0.5 seconds, so a target moving at 40
            // is led by 20 units. At a distance of 600 the 2 seconds are cut to 1.
            const float t = std::min((target.position - p).Length() / speed / 3.0f, 1.0f);
            Vector3 aim = target.position + target.velocity * t - p;
            if (aim.LengthSquared() > 0.0f) aimDirection = aim.Normalized();
            if (target.velocity == Vector3()) turnRate *= 3.0f;
        } else {
            // With no target to follow, the rocket turns three times as fast towards the last aim
            // direction it had, at first the one given at launch. A target standing still gets the
            // same faster turn.
            turnRate *= 3.0f;
        }
        const Quaternion current = box->GetOrientation();
        const Quaternion wanted = FacingRotation(aimDirection);
        const Vector3 forwardNow = RotationRows::FromQuaternion(current).Row(2);
        const Vector3 forwardWanted = RotationRows::FromQuaternion(wanted).Row(2);
        // Steers only while the wanted heading lies within the cone set by the cosine. With 0.5
        // that is 60 degrees: a target at a right angle gives 0, and the rocket keeps its heading.
        // Both rows point against the flight, and in their product the signs cancel.
        if (Vector3::Dot(forwardWanted, forwardNow) > parameters.homingCosine)
            box->SetOrientation(QuaternionSlerpNormalized(current, wanted, turnRate * dt));
    }
    // Closes a share of the gap on each step. From 100 towards 500 with a blend of 2 and a step of
    // 0.1, the share is 0.2 and the speed becomes 180.
    speed = LerpFloat(speed, parameters.maxSpeed, parameters.speedBlend * dt);
    // Flies along the negated third row of the rotation just turned, so steering takes effect
    // within the same step.
    p += RotationRows::FromQuaternion(box->GetOrientation()).Row(2).Negate() * (speed * dt);
    box->SetPosition(p);
    // Tested after the move, at the new place. The contact handler may explode the rocket during
    // this call, so nothing of the flight is updated after it.
    TestProbe(box.get());
}

void zrNewRocket::OnContact(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(ContactPayload))) return;
    auto* c = static_cast<ContactPayload*>(payload);
    c->accept = 0;
    const Entity* other = c->other ? c->other->GetOwner() : nullptr;
    const int32_t otherId = other ? other->GetId() : 0;
    if (inScene && otherId != shooterId) Explode(otherId);
}

void zrNewRocket::Explode(int32_t hitId) {
    if (inScene) ExplodeProjectile(this, game, *box, hitId, shooterId, parameters.baseDamage);
}

// ---- explosions -------------------------------------------------------------------------------------------

zrNewExplosion::zrNewExplosion() {
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
}

namespace {

ExplosionEffects* WorldExplosions(WorldGame* game) {
    WorldFileLoader* world = game ? game->GetWorld() : nullptr;
    // Null at any link of the chain means no effects. Start then leaves the remaining time at 0,
    // and SpawnExplosion drops the explosion.
    return world ? world->GetExplosionEffects() : nullptr;
}

}  // namespace

// The attached entity is asked afresh on each call, so an explosion on a moving entity goes along
// with it.
Vector3 zrNewExplosion::CurrentPosition() const {
    zrTargetMessage target;
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    if (attachedId != 0 && QueryEntityTarget(registry, static_cast<uint32_t>(attachedId), &target, 0))
        return target.position + target.rotation.Rotate(point);
    return point;
}

void zrNewExplosion::Start() {
    position = CurrentPosition();
    // Zero time and handle 0 mean that nothing started; they stay so unless the effects give a
    // real handle and a finite duration.
    remaining = 0.0f;
    effect = 0;
    if (ExplosionEffects* effects = WorldExplosions(game)) {
        const ExplosionEffects::Started started = effects->StartExplosion(kind, position);
        effect = started.handle;
        if (effect != 0 && std::isfinite(started.duration)) remaining = started.duration;
    }
}

void zrNewExplosion::OnUpdate(void* payload, int32_t size) {
    remaining -= DtOf(payload, size);
    // Explosions are allocated one by one and have no free list, so the entity is destroyed at the
    // end and not just taken out of the scene.
    if (remaining <= 0.0f) DestroyEntity();
}

void zrNewExplosion::OnRender(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrRender)) || effect == 0) return;
    if (static_cast<const zrRender*>(payload)->marker != 0) return;
    // Nothing is drawn here: the handler only moves the running effect to its present place, and
    // only for messages whose marker is 0.
    position = CurrentPosition();
    if (ExplosionEffects* effects = WorldExplosions(game)) effects->PlaceExplosion(effect, position);
}

zrNewExplosion* SpawnExplosion(WorldGame* game, const Vector3& point, int32_t attachedId, int32_t attackerId,
                               int32_t kind, float value) {
    auto* explosion = new zrNewExplosion();
    explosion->game = game;
    explosion->point = point;
    explosion->attachedId = attachedId;
    explosion->attackerId = attackerId;
    explosion->kind = kind;
    explosion->value = value;
    // Needs the fields above, since it works out the position from them and picks the effect by
    // kind.
    explosion->Start();
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    if (explosion->remaining <= 0.0f) {
        // Gone at once, but with the id it would have had: with and without video the game's
        // later ids stay the same.
        if (registry) registry->NewId();
        delete explosion;
        return nullptr;
    }
    if (!registry || !registry->AddToSceneNewId(explosion)) {
        // The registry did not take the explosion, so it still belongs to this function. Callers
        // must expect null.
        delete explosion;
        return nullptr;
    }
    return explosion;
}

// ---- target ray -------------------------------------------------------------------------------------------

zrTargetRay::zrTargetRay(PhysicsWorld* world) {
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
    ray = std::make_unique<PhysicsRay>(15000.0f);
    SetUpProbe(ray.get(), this, 16);
    // Replaces the collide bits that SetUpProbe has just set, so it has to come after that call.
    ray->SetCollideBits(1);
    if (world) ray->AddToWorld(world);
}

zrTargetRay::~zrTargetRay() {
    if (ray && ray->GetWorld()) ray->RemoveFromWorld(ray->GetWorld());
}

Vector3 zrTargetRay::Cast(const Vector3& from, const Vector3& direction) {
    origin = from;
    const Vector3 d = direction.LengthSquared() > 0.0f ? direction.Normalized() : Vector3::UnitZ;
    // The far end of the ray is both the answer for a miss and the first limit that OnContact
    // compares with, so it must be set before the test.
    hitPoint = from + d * 15000.0f;
    ray->Set(from, d);
    TestProbe(ray.get());
    return hitPoint;
}

void zrTargetRay::OnContact(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(ContactPayload))) return;
    auto* c = static_cast<ContactPayload*>(payload);
    c->accept = 0;
    // Keeps the contact nearest to the start, comparing squares to save the roots. A contact at
    // 900 replaces the far end at 15000, one at 400 then replaces that, and a later one at 700
    // changes nothing.
    if ((c->position - origin).LengthSquared() < (hitPoint - origin).LengthSquared()) hitPoint = c->position;
}

}  // namespace zr
