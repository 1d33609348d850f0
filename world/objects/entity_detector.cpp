/*
 * Senses when watched entities enter or leave a sphere that can ride along with a followed entity.
 * Each update first moves the sphere to the followed entity's placement, then tests it against the
 * collision geometry each watched entity reports, and sends a message only when the result differs
 * from the remembered one. The sphere also serves as the detector's own position and geometry when
 * other entities ask for them.
 */
#include "world/objects/entity_detector.h"

#include "core/math/matrix.h"
#include "core/math/orientation.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "core/objects/target_messages.h"
#include "world/physics/physics_world.h"
#include "world/world_game.h"
#include "world/world_geometry.h"

namespace zr {

zrEntityDetector::zrEntityDetector(WorldGame* game, int32_t followed, const Vector3& offset, float radius,
                                   bool destroyWhenLost, const std::vector<int32_t>& watchedIds)
    : game_(game), offset_(offset), followed_(followed), destroyWhenLost_(destroyWhenLost) {
    ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
    ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTargetMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetGeometry, OnGetGeometry);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
    // The state -1 means not yet tested. It equals neither 0 nor 1, so the first test reports
    // either way: an entity that starts outside yields a zrVolumeLeave without an earlier enter.
    for (int32_t id : watchedIds)
        watched_.push_back(Watched{id, -1});
    sphere_ = std::make_unique<PhysicsSphere>(1.0f);
    // With no followed entity the offset stays the sphere's world position; otherwise it holds
    // only until the first answered update.
    sphere_->SetPosition(offset);
    sphere_->SetLength(radius);
    sphere_->SetFlag(PhysicsObject::kGhost, true);
    sphere_->SetFlag(PhysicsObject::kActive, true);
    sphere_->SetCategoryBits(kSensingCategory);
    sphere_->SetCollideBits(0xFFFFFFFFu);
    sphere_->Disable();
    if (PhysicsWorld* world = game_ ? game_->GetPhysicsWorld() : nullptr) sphere_->AddToWorld(world);
}

zrEntityDetector::~zrEntityDetector() {
    // The world must let go of the sphere before the member is freed. A sphere that was never
    // added has no world to leave.
    if (PhysicsWorld* world = sphere_->GetWorld()) world->RemoveObject(sphere_.get());
}

void zrEntityDetector::OnOrientation(void* payload) {
    static_cast<zrOrientation*>(payload)->position = sphere_->GetPosition();
}

void zrEntityDetector::OnTargetMessage(void* payload) {
    auto* p = static_cast<zrTargetMessage*>(payload);
    p->geometry = sphere_.get();
    p->position = sphere_->GetPosition();
    p->health = 1.0f;
    p->maxHealth = 0.0f;
}

void zrEntityDetector::OnGetGeometry(void* payload) {
    *static_cast<PhysicsObject**>(payload) = sphere_.get();
}

void zrEntityDetector::OnGameReset(void*) {
    DestroyEntity();
}

// The payload names the followed entity first, then the watched one; the first is 0 once nothing
// is followed. The caller has already stored the new state, so a change that occurs while notify
// is 0 is not sent later.
void zrEntityDetector::Notify(const TypeId& message, int32_t entity) {
    EntityRegistry* registry = GetOwner();
    if (!registry || notify == 0) return;
    VolumeMessage payload{followed_, entity};
    registry->SendById(static_cast<uint32_t>(notify), message.Hash(), &payload, sizeof(payload), 0);
}

void zrEntityDetector::OnUpdate(void* payload) {
    EntityRegistry* registry = GetOwner();
    if (followed_ != 0) {
        zrOrientation placement;
        const int32_t answered =
            registry ? registry->SendById(static_cast<uint32_t>(followed_), msg::zrOrientation.Hash(), &placement,
                                          sizeof(placement), 0)
                     : 0;
        // Without an answer the followed entity counts as lost. A detector that survives this
        // stays at its last position and skips this step's tests; from the next update on it tests
        // there as a fixed sphere.
        if (!answered) {
            if (destroyWhenLost_)
                DestroyEntity();
            else
                followed_ = 0;
            return;
        }
        // The offset is in the followed entity's own frame and turns with it. Unrotated at (100,
        // 0, 20), an offset of (0, 0, 5) puts the sphere at (100, 0, 25).
        Matrix4 m;
        m.SetRotation(placement.rotation);
        m.SetTranslation(placement.position);
        sphere_->SetPosition(Vector3::TransformPoint(offset_, m));
    }
    PhysicsWorld* world = game_ ? game_->GetPhysicsWorld() : nullptr;
    for (size_t i = 0; i < watched_.size();) {
        Entity* entity = registry ? registry->FindById(static_cast<uint32_t>(watched_[i].id)) : nullptr;
        PhysicsObject* geometry = nullptr;
        // The geometry is asked for anew each step, so no pointer to another entity's object is
        // kept between updates.
        if (entity) entity->HandleMessage(msg::zrGetGeometry.Hash(), &geometry, sizeof(geometry), 0);
        if (!geometry) {
            // An entity that is gone or reports no geometry is dropped for good, with no leave
            // message even if it was inside. The index stays put because the next entry moves into
            // this slot.
            watched_.erase(watched_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const int32_t inside = PhysicsWorld::CollideWith(world, sphere_.get(), geometry) ? 1 : 0;
        if (inside != watched_[i].inside) {
            watched_[i].inside = inside;
            Notify(inside ? msg::zrVolumeEnter : msg::zrVolumeLeave, watched_[i].id);
        }
        ++i;
    }
}

}  // namespace zr
