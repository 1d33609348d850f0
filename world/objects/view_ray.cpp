/*
 * Runs immediate ray tests outside the normal physics step. Cast clears the last result and
 * collides the ray with the world geometry and the target; the contacts arrive in OnContact, which
 * narrows them to the nearest before Cast reads the answer. The result stays in the members until
 * the next cast.
 */
#include "world/objects/view_ray.h"

#include "world/physics/physics_messages.h"
#include "world/physics/physics_world.h"
#include "world/world_game.h"
#include "world/world_geometry.h"
#include "world/world_loader.h"

namespace zr {

std::atomic<zrViewRay*>& zrViewRay::Current() {
    static std::atomic<zrViewRay*> current{nullptr};
    return current;
}

zrViewRay::zrViewRay(WorldGame* game) : PhysicsRay(kViewRayLength), game_(game) {
    ZR_HANDLE_MESSAGE(msg::zrCollisionCull, OnCollisionCull);
    ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
    SetFlag(PhysicsObject::kGhost, true);
    SetFlag(PhysicsObject::kActive, true);
    SetCategoryBits(kSensingCategory);
    SetCollideBits(0xFFFFFFFFu);
    PhysicsObject::SetOwner(this);
}

bool zrViewRay::Cast(void*, float length) {
    hitDistance = kNoHit;
    hitObject = nullptr;
    SetLength(length);
    SetParams(false, false);
    PhysicsWorld* world = game_ ? game_->GetPhysicsWorld() : nullptr;
    WorldFileLoader* loader = game_ ? game_->GetWorld() : nullptr;
    // Immediate tests are not culled by the world: the ignored object is left out here.
    zrWorldGeometry* geometry = loader ? loader->GetCollisionGeometry() : nullptr;
    if (geometry && geometry != ignored) PhysicsWorld::CollideWith(world, this, geometry);
    // World and target compete for the nearest contact: with a wall at 20 and the target at 30,
    // hitObject is the wall and the answer is false.
    if (target) {
        if (target != ignored) PhysicsWorld::CollideWith(world, this, target);
        return hitObject != nullptr && hitObject == target;
    }
    return hitDistance != kNoHit;
}

void zrViewRay::OnCollisionCull(void* payload) {
    auto* p = static_cast<CollisionPayload*>(payload);
    p->proceed = p->other == ignored ? 0 : 1;
}

void zrViewRay::OnContact(void* payload) {
    const auto* p = static_cast<const ContactPayload*>(payload);
    if (p->other == ignored) return;
    // On equal depths the earlier contact stays, so the world, tested first, hides a target at the
    // same distance.
    if (p->depth < hitDistance) {
        hitObject = p->other;
        hitPosition = p->position;
        hitNormal = p->normal;
        hitDistance = p->depth;
    }
}

}  // namespace zr
