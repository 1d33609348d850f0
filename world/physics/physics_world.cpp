#include "world/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/base/log.h"
#include "core/objects/entity.h"
#include "world/physics/ode_convert.h"
#include "world/physics/space_sweep.h"

namespace zr {
namespace {

// The pairs in hand on this thread, innermost first. Destroying an object or a body while a pair
// is in hand ends that pair: its objects' memory may be gone.
struct PairGuard {
    PairGuard(PhysicsObject* a_, PhysicsObject* b_);
    ~PairGuard();
    PairGuard(const PairGuard&) = delete;
    PairGuard& operator=(const PairGuard&) = delete;

    PhysicsObject* a;
    PhysicsObject* b;
    bool broken = false;
    PairGuard* outer;
};

thread_local PairGuard* tlsPairGuards = nullptr;

// Raised on this thread whenever what makes a geometry quiet (see IsQuietGeom) may have changed.
thread_local uint32_t tlsQuietChanges = 0;

// The dynamics draw on one random stream for the whole process (the order in which a step visits
// its constraints). A world's step swaps its own stream in under this lock, so that what a world
// does never depends on what other worlds stepped before it or beside it; the process's stream is
// left as the step found it.
std::mutex& DynamicsRandomLock() {
    static std::mutex lock;
    return lock;
}

PairGuard::PairGuard(PhysicsObject* a_, PhysicsObject* b_) : a(a_), b(b_), outer(tlsPairGuards) {
    tlsPairGuards = this;
}

PairGuard::~PairGuard() {
    tlsPairGuards = outer;
}

// Raises a counter for the life of a scope.
class DepthScope {
public:
    explicit DepthScope(int32_t& depth) : depth_(depth) { ++depth_; }
    ~DepthScope() { --depth_; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

private:
    int32_t& depth_;
};

// Contact scratch space of the collision tests without a world: one buffer per nesting level and
// thread, so that worlds on several threads never share one.
struct ImmediateBuffers {
    std::vector<std::unique_ptr<dContact[]>> levels;
    int32_t depth = 0;
};

thread_local ImmediateBuffers tlsImmediate;
constexpr int32_t kMaxImmediateNesting = 8;

bool IsMeshGeom(dGeomID g) {
    int geomClass = dGeomGetClass(g);
    if (geomClass == dGeomTransformClass) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        dGeomID inner = dGeomTransformGetGeom(g);
#pragma GCC diagnostic pop
        geomClass = inner ? dGeomGetClass(inner) : -1;
    }
    return geomClass == dTriMeshClass;
}

// The narrow phase of two geometries into contacts (skip: sizeof(dContact)).
int CollideGeoms(dGeomID a, dGeomID b, int maxContacts, dContact* contacts) {
    NarrowPhaseScope scope(IsMeshGeom(a) || IsMeshGeom(b));
    if (scope.Refused()) return 0;
    return dCollide(a, b, maxContacts, &contacts[0].geom, sizeof(dContact));
}

PhysicsObject* ObjectOf(dGeomID g) {
    return static_cast<PhysicsObject*>(dGeomGetData(g));
}

int32_t FlagsOf(const PhysicsObject* o) {
    return o ? o->GetFlags() : 0;
}

PhysicsBody* BodyOf(const PhysicsObject* o) {
    return o ? o->GetBody() : nullptr;
}

bool IsGhost(const PhysicsObject* o) {
    return (FlagsOf(o) & PhysicsObject::kGhost) != 0;
}

bool IsActive(const PhysicsObject* o) {
    return (FlagsOf(o) & PhysicsObject::kActive) != 0;
}

// A geometry whose pairs with other quiet ones the collision filter passes by, whatever their
// bounds: an object that is neither active nor always collides, with no body or a resting one.
// This is the filter's own test (PhysicsWorld::ShouldCollide) of two such objects.
// The pairs of geom with the geometries of space, in the order and orientation in which the
// library's walk of the two hands them on, without that walk's first act: it brings the bounds of
// the geometries moved since the last pass up to date and marks them clean, and a geometry marked
// clean goes to the head of the space's list again when it next moves. A query in the middle of a
// step (a spawner's probe) would so change the list order of the step's own pass, and with it the
// order of the step's contacts: a game would step apart from its replay, a server from the same
// race without peers.
void WalkSpaceAgainst(dGeomID geom, dSpaceID space, void* data, dNearCallback* callback) {
    const int count = dSpaceGetNumGeoms(space);
    for (int i = 0; i < count; ++i) {
        dGeomID g = dSpaceGetGeom(space, i);
        if (g == geom || !dGeomIsEnabled(g)) continue;
        dSpaceCollide2(geom, g, data, callback);
    }
}

bool IsQuietGeom(dGeomID g) {
    const PhysicsObject* o = ObjectOf(g);
    if (FlagsOf(o) & (PhysicsObject::kActive | PhysicsObject::kAlwaysCollide)) return false;
    if (o && o->GetGeom() != g) {
        const PhysicsBody* body = BodyOf(o);
        return !body || !body->IsEnabled();
    }
    // The object's body is the geometry's (an awake library body without one counts as awake).
    dBodyID body = dGeomGetBody(g);
    return !body || !dBodyIsEnabled(body);
}

bool IsFinite3(const dReal* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool IsFinite4(const dReal* v) {
    return IsFinite3(v) && std::isfinite(v[3]);
}

bool IsFiniteContact(const dContactGeom& g) {
    return IsFinite3(g.pos) && IsFinite3(g.normal) && std::isfinite(g.depth);
}

// No parameter in use that the dynamics would turn into a non-number (an infinite friction is
// allowed, a negative one is not).
bool IsUsableSurface(const dContact& c) {
    const dSurfaceParameters& s = c.surface;
    if (std::isnan(s.mu) || s.mu < 0.0) return false;
    if ((s.mode & dContactFDir1) && !IsFinite3(c.fdir1)) return false;
    if ((s.mode & dContactSlip1) && !std::isfinite(s.slip1)) return false;
    if ((s.mode & dContactSlip2) && !std::isfinite(s.slip2)) return false;
    if ((s.mode & dContactSoftERP) && !std::isfinite(s.soft_erp)) return false;
    if ((s.mode & dContactSoftCFM) && !std::isfinite(s.soft_cfm)) return false;
    if ((s.mode & dContactBounce) && !(std::isfinite(s.bounce) && std::isfinite(s.bounce_vel))) return false;
    return true;
}

bool IsBad(const Vector3& v) {
    return IsBadPhysicsValue(v.x) || IsBadPhysicsValue(v.y) || IsBadPhysicsValue(v.z);
}

bool IsBad(const Quaternion& q) {
    return IsBadPhysicsValue(q.x) || IsBadPhysicsValue(q.y) || IsBadPhysicsValue(q.z) ||
           IsBadPhysicsValue(q.w);
}

constexpr float kDefaultFriction = 100.0f;

// One side's zrContact payload of a contact, written in place over whatever the payload held (a
// receiver may have changed any field of the last contact's): every field is set, the ones a
// receiver answers with to their defaults. second is true for the pair's second object. Plain
// stores: clearing the payload first cost more than the rest of a contact's own work.
// selfBody and otherBody: the objects' bodies (BodyOf), found once per pair.
void FillContactPayload(ContactPayload* p, PhysicsObject* self, PhysicsObject* other, PhysicsBody* selfBody,
                        PhysicsBody* otherBody, const dContactGeom& g, bool second) {
    static_assert(sizeof(ContactPayload) == 136, "FillContactPayload sets every field of ContactPayload");
    p->self = self;
    p->other = other;
    p->selfBody = selfBody;
    p->otherBody = otherBody;
    const int selfSide = second ? g.side2 : g.side1;
    const int otherSide = second ? g.side1 : g.side2;
    p->selfSurface = self ? self->GetSurface(selfSide) : nullptr;
    p->otherSurface = other ? other->GetSurface(otherSide) : nullptr;
    p->position = ode::ToVector3(g.pos);
    const Vector3 normal = ode::ToVector3(g.normal);
    p->normal = second ? -normal : normal;
    p->depth = static_cast<float>(g.depth);
    p->accept = 1;
    p->proceed = 1;
    p->keepSelfStill = 0;
    p->keepOtherStill = 0;
    p->frictionDirection = Vector3(0.0f, 0.0f, 0.0f);
    p->friction = kDefaultFriction;
    p->secondFriction = kDefaultFriction;
    p->slip1 = 0.0f;
    p->slip2 = 0.0f;
    p->softErp = 0.0f;
    p->softCfm = 0.0f;
    p->bounce = 0.0f;
    p->bounceVelocity = 0.0f;
}

// The surface MixSurfaces makes of two payloads left at their defaults.
void SetDefaultSurface(dContact* contact) {
    contact->surface.mode = 0;
    contact->surface.mu = double(kDefaultFriction) * double(kDefaultFriction);
}

enum class ContactVerdict { kUse, kSkip, kStopPair };

// Asks one side's surface about a contact.
ContactVerdict AskSurface(ContactPayload& p, const bool& broken) {
    if (!p.selfSurface) return ContactVerdict::kUse;
    const int32_t answered = p.selfSurface->HandleMessage(msg::zrContact, &p, sizeof(p), 0);
    if (broken) return ContactVerdict::kStopPair;
    if (answered && !p.accept) return p.proceed ? ContactVerdict::kSkip : ContactVerdict::kStopPair;
    return ContactVerdict::kUse;
}

// Both sides' payloads of one contact, a's side first; b is asked only when a keeps the contact.
ContactVerdict AskBothSides(PhysicsObject* a, PhysicsObject* b, PhysicsBody* bodyA, PhysicsBody* bodyB,
                            const dContactGeom& g, const bool& broken, ContactPayload* pa,
                            ContactPayload* pb) {
    FillContactPayload(pa, a, b, bodyA, bodyB, g, false);
    const ContactVerdict first = AskSurface(*pa, broken);
    if (first != ContactVerdict::kUse) return first;
    FillContactPayload(pb, b, a, bodyB, bodyA, g, true);
    return AskSurface(*pb, broken);
}

// A body the contact may act on: one of this world's that still has its dynamics.
PhysicsBody* UsableBody(PhysicsBody* body, PhysicsWorld* world) {
    if (!body) return nullptr;
    if (body->GetWorld() == world && body->GetOdeBody()) return body;
    LogWarning("PhysicsWorld: a contact was handed a body of another world; the contact leaves it alone");
    return nullptr;
}

}  // namespace

// Construction and tear-down.

PhysicsWorld::PhysicsWorld() {
    PreparePhysicsThread();
    world_ = dWorldCreate();
    threading_ = dThreadingAllocateSelfThreadedImplementation();
    if (threading_)
        dWorldSetStepThreadingImplementation(world_, dThreadingImplementationGetFunctions(threading_),
                                             threading_);
    else
        LogMessage("^1PhysicsWorld^7: no job list of its own; this world must not step beside another");
    dWorldSetCFM(world_, 1e-8);
    dWorldSetERP(world_, 0.99);
    contacts_.reset(new ContactJoint[kMaxContactJoints]);
    feedback_.reset(new dJointFeedback[kMaxContactJoints]);
    pairScratch_.reset(new PairScratch[kMaxPairDepth]);
    contactBuffer_.assign(kMaxContactJoints, dContact{});
    jointGroup_ = dJointGroupCreate(0);
}

PhysicsWorld::~PhysicsWorld() {
    for (HingeJoint* joint : joints_)
        joint->DetachFromWorld();
    joints_.clear();
    contactCount_ = 0;
    dJointGroupDestroy(jointGroup_);
    for (BodyEntry& entry : bodies_)
        entry.body->DetachFromWorld();
    bodies_.clear();
    for (PhysicsObject* object : objects_) {
        if (object->geom_ && space_ && dGeomGetSpace(object->geom_) == space_)
            dSpaceRemove(space_, object->geom_);
        object->flags_ &= ~PhysicsObject::kInSpace;
        object->world_ = nullptr;
        object->worldIndex_ = -1;
    }
    objects_.clear();
    for (PendingGeomOp& op : pending_) {
        if (!(op.ops & kDestroyGeom)) continue;
        if (dSpaceID space = dGeomGetSpace(op.geom)) dSpaceRemove(space, op.geom);
        GeometryReleasing();
        dGeomDestroy(op.geom);
        if (op.keepAlive) op.keepAlive->Release();
    }
    pending_.clear();
    if (space_) dSpaceDestroy(space_);
    dWorldSetStepThreadingImplementation(world_, nullptr, nullptr);
    dWorldDestroy(world_);
    if (threading_) dThreadingFreeImplementation(threading_);
}

dSpaceID PhysicsWorld::CreateSpace() {
    if (space_) return space_;
    PreparePhysicsThread();
    space_ = dSimpleSpaceCreate(nullptr);
    // The objects own their geometry; the space never destroys it.
    dSpaceSetCleanup(space_, 0);
    return space_;
}

void PhysicsWorld::SetGravity(const Vector3& gravity) {
    if (!IsFinite(gravity)) {
        LogWarning("PhysicsWorld: gravity (%g, %g, %g) refused: not a finite vector", gravity.x, gravity.y,
                   gravity.z);
        return;
    }
    dWorldSetGravity(world_, gravity.x, gravity.y, gravity.z);
}

Vector3 PhysicsWorld::GetGravity() const {
    dVector3 g;
    dWorldGetGravity(world_, g);
    return ode::ToVector3(g);
}

// Objects and the queue.

void PhysicsWorld::Enlist(PhysicsObject* object) {
    if (object->world_ == this && object->worldIndex_ >= 0) return;
    object->world_ = this;
    object->worldIndex_ = static_cast<int32_t>(objects_.size());
    objects_.push_back(object);
}

void PhysicsWorld::Delist(PhysicsObject* object) {
    if (object->world_ != this || object->worldIndex_ < 0) return;
    PhysicsObject* last = objects_.back();
    objects_[object->worldIndex_] = last;
    last->worldIndex_ = object->worldIndex_;
    objects_.pop_back();
    object->worldIndex_ = -1;
}

void PhysicsWorld::Queue(dGeomID geom, int32_t op, TriMeshData* keepAlive) {
    for (PendingGeomOp& entry : pending_) {
        if (entry.geom != geom) continue;
        entry.ops |= op;
        if (keepAlive && !entry.keepAlive) {
            keepAlive->AddRef();
            entry.keepAlive = keepAlive;
        }
        return;
    }
    if (keepAlive) keepAlive->AddRef();
    pending_.push_back({op, geom, keepAlive});
}

void PhysicsWorld::AddObject(PhysicsObject* object) {
    if (!object || !object->geom_) return;
    if (object->world_ && object->world_ != this) {
        PhysicsWorld* old = object->world_;
        if (object->flags_ & PhysicsObject::kInSpace) old->RemoveObject(object);
        old->Delist(object);
    }
    Enlist(object);
    object->flags_ |= PhysicsObject::kInSpace;
    dGeomID geom = object->geom_;
    if (space_ && lockDepth_ == 0) {
        dSpaceID current = dGeomGetSpace(geom);
        if (current == space_) return;
        if (current) dSpaceRemove(current, geom);
        dSpaceAdd(space_, geom);
    } else {
        Queue(geom, kAddToSpace);
    }
}

void PhysicsWorld::RemoveObject(PhysicsObject* object) {
    if (!object || object->world_ != this || !object->geom_) return;
    object->flags_ &= ~PhysicsObject::kInSpace;
    dGeomID geom = object->geom_;
    if (space_ && lockDepth_ == 0) {
        if (dGeomGetSpace(geom) == space_) dSpaceRemove(space_, geom);
    } else {
        Queue(geom, kRemoveFromSpace);
    }
}

void PhysicsWorld::DestroyObjectGeom(PhysicsObject* object, TriMeshData* keepAlive) {
    dGeomID geom = object ? object->geom_ : nullptr;
    if (!geom) return;
    for (int32_t i = 0; i < contactCount_; ++i) {
        ContactJoint& record = contacts_[i];
        if (record.objectA_ == object) record.objectA_ = nullptr;
        if (record.objectB_ == object) record.objectB_ = nullptr;
    }
    Delist(object);
    if (lockDepth_ == 0) {
        // An add still waiting for the space must not outlive the geometry.
        for (size_t i = 0; i < pending_.size(); ++i) {
            if (pending_[i].geom != geom) continue;
            if (pending_[i].keepAlive) pending_[i].keepAlive->Release();
            pending_.erase(pending_.begin() + i);
            break;
        }
        if (dSpaceID space = dGeomGetSpace(geom)) dSpaceRemove(space, geom);
        GeometryReleasing();
        dGeomDestroy(geom);
        return;
    }
    // The geometry outlives its object until the pass ends: nothing may find the object through
    // it any more, and the broad phase passes it by.
    dGeomSetData(geom, nullptr);
    if (object->shape_ && object->shape_ != geom) dGeomSetData(object->shape_, nullptr);
    dGeomDisable(geom);
    Queue(geom, kDestroyGeom, keepAlive);
}

void PhysicsWorld::GeomReplaced(PhysicsObject* object, dGeomID oldGeom, dGeomID newGeom) {
    for (PendingGeomOp& entry : pending_)
        if (entry.geom == oldGeom) entry.geom = newGeom;
    if (!(object->flags_ & PhysicsObject::kInSpace) || object->world_ != this) return;
    if (space_ && lockDepth_ == 0) {
        if (dGeomGetSpace(newGeom) != space_) dSpaceAdd(space_, newGeom);
    } else {
        Queue(newGeom, kAddToSpace);
    }
}

void PhysicsWorld::ApplyPending() {
    if (lockDepth_ > 0 || pending_.empty()) return;
    size_t kept = 0;
    for (size_t i = 0; i < pending_.size(); ++i) {
        const PendingGeomOp op = pending_[i];
        dGeomID geom = op.geom;
        if (op.ops & kDestroyGeom) {
            if (dSpaceID space = dGeomGetSpace(geom)) dSpaceRemove(space, geom);
            GeometryReleasing();
            dGeomDestroy(geom);
            if (op.keepAlive) op.keepAlive->Release();
            continue;
        }
        if (!space_) {
            // Adds and removes wait for the space.
            pending_[kept++] = op;
            continue;
        }
        // An entry may hold both an add and a remove; the object's in-space bit has the last word.
        PhysicsObject* object = ObjectOf(geom);
        const bool wanted = object && object->world_ == this && object->geom_ == geom &&
                            (object->flags_ & PhysicsObject::kInSpace);
        dSpaceID current = dGeomGetSpace(geom);
        if (wanted && current != space_) {
            if (current) dSpaceRemove(current, geom);
            dSpaceAdd(space_, geom);
        } else if (!wanted && current == space_) {
            dSpaceRemove(space_, geom);
        }
        if (op.keepAlive) op.keepAlive->Release();
    }
    pending_.resize(kept);
}

void PhysicsWorld::CleanSpace() {
    ApplyPending();
    if (space_) dSpaceClean(space_);
}

// Bodies and joints.

void PhysicsWorld::AddBody(PhysicsBody* body) {
    BodyEntry entry;
    entry.body = body;
    bodies_.push_back(std::move(entry));
}

void PhysicsWorld::RemoveBody(PhysicsBody* body) {
    for (size_t i = 0; i < bodies_.size(); ++i) {
        if (bodies_[i].body != body) continue;
        bodies_.erase(bodies_.begin() + i);
        break;
    }
    for (int32_t i = 0; i < contactCount_; ++i) {
        ContactJoint& record = contacts_[i];
        if (record.bodyA_ != body && record.bodyB_ != body) continue;
        record.forceListeners_.clear();
        record.BodyGone(body);
    }
    for (HingeJoint* joint : joints_)
        joint->BodyGone(body);
}

void PhysicsWorld::AddJoint(HingeJoint* joint) {
    joints_.push_back(joint);
}

void PhysicsWorld::RemoveJoint(HingeJoint* joint) {
    joints_.erase(std::remove(joints_.begin(), joints_.end(), joint), joints_.end());
}

void PhysicsWorld::ForgetEntity(Entity* entity) {
    for (int32_t i = 0; i < contactCount_; ++i) {
        auto& list = contacts_[i].forceListeners_;
        list.erase(std::remove(list.begin(), list.end(), entity), list.end());
    }
    for (int32_t level = 0; level < pairDepth_; ++level) {
        auto& list = pairScratch_[level].listeners;
        list.erase(std::remove(list.begin(), list.end(), entity), list.end());
    }
}

void PhysicsWorld::ObjectGoing(PhysicsObject* object) {
    for (PairGuard* guard = tlsPairGuards; guard; guard = guard->outer)
        if (guard->a == object || guard->b == object) guard->broken = true;
}

void PhysicsWorld::QuietChanged() {
    ++tlsQuietChanges;
}

void PhysicsWorld::BodyGoing() {
    for (PairGuard* guard = tlsPairGuards; guard; guard = guard->outer)
        guard->broken = true;
}

// The collision filter and the pipeline.

bool PhysicsWorld::ShouldCollide(PhysicsObject* a, PhysicsObject* b) {
    const int32_t fa = FlagsOf(a), fb = FlagsOf(b);
    if ((fa | fb) & PhysicsObject::kAlwaysCollide) return true;
    const bool activeA = fa & PhysicsObject::kActive, activeB = fb & PhysicsObject::kActive;
    const bool ghostA = fa & PhysicsObject::kGhost, ghostB = fb & PhysicsObject::kGhost;
    if (activeA && activeB) return true;
    if ((activeA && !ghostB) || (activeB && !ghostA)) return true;
    if (!activeA && !activeB && ghostA && ghostB) return false;
    // One active and the other a ghost, or neither active: a body has to be awake. The other
    // object being active makes a sleeping body count as awake.
    PhysicsBody* bodyA = BodyOf(a);
    PhysicsBody* bodyB = BodyOf(b);
    return (bodyA && (activeB || bodyA->IsEnabled())) || (bodyB && (activeA || bodyB->IsEnabled()));
}

void PhysicsWorld::MixSurfaces(dContact* contact, const ContactPayload& a, const ContactPayload& b) {
    dSurfaceParameters& s = contact->surface;
    s.mode = 0;
    s.mu = double(a.friction) * double(b.friction);
    const Vector3* direction = nullptr;
    if (a.frictionDirection != Vector3::Zero)
        direction = &a.frictionDirection;
    else if (b.frictionDirection != Vector3::Zero)
        direction = &b.frictionDirection;
    if (direction) {
        // The dynamics expect a unit direction.
        const Vector3 d = direction->Normalized();
        s.mode |= dContactFDir1;
        contact->fdir1[0] = d.x;
        contact->fdir1[1] = d.y;
        contact->fdir1[2] = d.z;
        contact->fdir1[3] = 0.0;
    }
    const double slip1 = double(a.slip1) + b.slip1;
    if (slip1 > 0.0) {
        s.mode |= dContactSlip1;
        s.slip1 = slip1;
    }
    const double slip2 = double(a.slip2) + b.slip2;
    if (slip2 > 0.0) {
        s.mode |= dContactSlip2;
        s.slip2 = slip2;
    }
    const double softErp = double(a.softErp) + b.softErp;
    if (softErp > 0.0) {
        s.mode |= dContactSoftERP;
        s.soft_erp = softErp;
    }
    const double softCfm = double(a.softCfm) + b.softCfm;
    if (softCfm > 0.0) {
        s.mode |= dContactSoftCFM;
        s.soft_cfm = softCfm;
    }
    const double bounce = double(a.bounce) + b.bounce;
    if (bounce > 0.0) {
        s.mode |= dContactBounce;
        s.bounce = bounce;
        s.bounce_vel = double(a.bounceVelocity) * b.bounceVelocity;
    }
}

void PhysicsWorld::Collide() {
    PreparePhysicsThread();
    if (!space_) {
        if (!warnedNoSpace_) LogWarning("PhysicsWorld: a collision pass without a space collides nothing");
        warnedNoSpace_ = true;
        return;
    }
    {
        DepthScope lock(lockDepth_);
        CollideGathered(reinterpret_cast<dGeomID>(space_), nullptr);
    }
    ApplyPending();
}

void PhysicsWorld::CollideObject(PhysicsObject* object) {
    PreparePhysicsThread();
    if (!object || !object->geom_ || !space_) return;
    {
        DepthScope lock(lockDepth_);
        CollideGathered(object->geom_, reinterpret_cast<dGeomID>(space_));
    }
    ApplyPending();
}

void PhysicsWorld::CollideGathered(dGeomID first, dGeomID second) {
    // The library's space may not change while it walks it (it ends the process if a geometry is
    // moved then), so its walk only gathers the pairs; the messages go out afterwards.
    if (gatherDepth_ >= static_cast<int32_t>(pairLists_.size())) pairLists_.emplace_back();
    std::vector<GeomPair>& pairs = pairLists_[gatherDepth_];
    DepthScope depth(gatherDepth_);
    pairs.clear();
    auto gather = [](void* data, dGeomID g1, dGeomID g2) {
        static_cast<std::vector<GeomPair>*>(data)->emplace_back(g1, g2, false);
    };
    // Pairs of resting bodies and the fixed scene skip the library's pair test and the filter:
    // while nothing wakes, the filter would pass them by. Once something wakes or changes, the
    // quiet pairs still to come go through the filter as any other.
    auto gatherQuiet = [](void* data, dGeomID g1, dGeomID g2) {
        static_cast<std::vector<GeomPair>*>(data)->emplace_back(g1, g2, true);
    };
    const SweepQuiet quiet{&IsQuietGeom, gatherQuiet};
    const uint32_t changes = tlsQuietChanges;
    if (second && second == reinterpret_cast<dGeomID>(space_) && !dGeomIsSpace(first))
        WalkSpaceAgainst(first, space_, &pairs, gather);
    else if (second)
        dSpaceCollide2(first, second, &pairs, gather);
    else
        SweepSpace(reinterpret_cast<dSpaceID>(first), &pairs, gather, kSweepFromGeoms, &quiet);
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].quiet && tlsQuietChanges == changes) continue;
        NearCallback(pairs[i].first, pairs[i].second);
    }
}

void PhysicsWorld::NearCallback(dGeomID g1, dGeomID g2) {
    // A geometry switched off or destroyed since the broad phase takes no part.
    if (g1 == g2 || !dGeomIsEnabled(g1) || !dGeomIsEnabled(g2)) return;
    PhysicsObject* a = ObjectOf(g1);
    PhysicsObject* b = ObjectOf(g2);
    // Two objects of an owner that would refuse the pair (SetApartFromOwnObjects).
    if (a && b && a->owner_ == b->owner_ && a->owner_ && a->apartFromOwn_ && b->apartFromOwn_) return;
    if (!ShouldCollide(a, b)) return;
    PairGuard guard(a, b);
    if (QueryCollisionCull(a, b) || guard.broken) return;
    if (QueryCollisionCull(b, a) || guard.broken) return;
    CollidePair(a, b, g1, g2);
}

bool PhysicsWorld::QueryCollisionCull(PhysicsObject* a, PhysicsObject* b) {
    if (!a || !a->owner_) return false;
    CollisionPayload payload{a, b, 1};
    a->owner_->HandleMessage(msg::zrCollisionCull, &payload, sizeof(payload), 0);
    return payload.proceed == 0;
}

bool PhysicsWorld::SendCollision(PhysicsObject* a, PhysicsObject* b, std::vector<Entity*>& listeners,
                                 const bool& broken) {
    if (!a || !a->owner_) return true;
    Entity* owner = a->owner_;
    CollisionPayload payload{a, b, 1};
    owner->HandleMessage(msg::zrCollision, &payload, sizeof(payload), 0);
    if (broken) return false;
    if (owner->HandlesMessage(msg::zrPhysicsForce)) listeners.push_back(owner);
    return payload.proceed != 0;
}

int32_t PhysicsWorld::CollidePair(PhysicsObject* a, PhysicsObject* b, dGeomID ga, dGeomID gb) {
    if (dGeomIsSpace(ga) || dGeomIsSpace(gb)) {
        CollideGathered(ga, gb);
        return 0;
    }
    const int32_t level = pairDepth_;
    if (level >= kMaxPairDepth) {
        LogWarning("PhysicsWorld: collisions nested %d deep inside collision messages; the pair is left out",
                   level);
        return 0;
    }
    DepthScope depth(pairDepth_);
    // Geometry destroyed by a receiver stays until the pair is done.
    DepthScope lock(lockDepth_);
    PairGuard guard(a, b);
    dContact* contacts = &contactBuffer_[level * kMaxContactsPerPair];
    const int count = CollideGeoms(ga, gb, kMaxContactsPerPair, contacts);
    if (count <= 0) return 0;
    if (guard.broken) return count;

    PairScratch& scratch = pairScratch_[level];
    std::vector<Entity*>& listeners = scratch.listeners;
    listeners.clear();
    if (!(IsGhost(b) && !IsActive(a)) && !SendCollision(a, b, listeners, guard.broken)) return 0;
    if (!(IsGhost(a) && !IsActive(b)) && !SendCollision(b, a, listeners, guard.broken)) return 0;

    ContactPayload& pa = scratch.a;
    ContactPayload& pb = scratch.b;
    PhysicsBody* const ownBodyA = BodyOf(a);
    PhysicsBody* const ownBodyB = BodyOf(b);
    for (int i = 0; i < count; ++i) {
        dContact& contact = contacts[i];
        if (!IsFiniteContact(contact.geom)) continue;
        // Neither side has a surface to ask: the contact keeps the payloads' defaults (the
        // objects' own bodies, nobody kept still, the default surface) without filling them.
        const bool asked = (a && a->GetSurface(contact.geom.side1)) || (b && b->GetSurface(contact.geom.side2));
        if (asked) {
            const ContactVerdict verdict =
                AskBothSides(a, b, ownBodyA, ownBodyB, contact.geom, guard.broken, &pa, &pb);
            if (verdict == ContactVerdict::kStopPair) break;
            if (verdict == ContactVerdict::kSkip) continue;
        }

        PhysicsBody* bodyA = UsableBody(asked ? pa.selfBody : ownBodyA, this);
        PhysicsBody* bodyB = UsableBody(asked ? pb.selfBody : ownBodyB, this);
        if (!asked) {
            if (IsGhost(a)) {
                if (bodyA) bodyA->Enable();
                bodyB = nullptr;
            }
            if (IsGhost(b)) {
                if (bodyB) bodyB->Enable();
                bodyA = nullptr;
            }
            if ((!bodyA && !bodyB) || bodyA == bodyB) continue;
            SetDefaultSurface(&contact);
            AddContactJoint(contact, bodyA, bodyB, a, b, listeners);
            continue;
        }
        int32_t keepA = pa.keepSelfStill;
        int32_t keepB = pb.keepSelfStill;
        if (keepA == 1 && keepB == 1) keepA = keepB = 0;
        if (IsGhost(a) || pa.keepOtherStill) {
            if (bodyA) bodyA->Enable();
            bodyB = nullptr;
        }
        if (IsGhost(b) || pb.keepOtherStill) {
            if (bodyB) bodyB->Enable();
            bodyA = nullptr;
        }
        if (keepA == 1 && bodyA) {
            bodyA = nullptr;
            if (bodyB) bodyB->Enable();
        }
        if (keepB == 1 && bodyB) {
            bodyB = nullptr;
            if (bodyA) bodyA->Enable();
        }
        if ((!bodyA && !bodyB) || bodyA == bodyB) continue;
        MixSurfaces(&contact, pa, pb);
        if (!IsUsableSurface(contact)) {
            LogWarning("PhysicsWorld: a contact surface that is not a number was left out");
            continue;
        }
        AddContactJoint(contact, bodyA, bodyB, a, b, listeners);
    }
    return count;
}

void PhysicsWorld::AddContactJoint(const dContact& contact, PhysicsBody* bodyA, PhysicsBody* bodyB,
                                   PhysicsObject* a, PhysicsObject* b,
                                   const std::vector<Entity*>& listeners) {
    if (contactCount_ >= kMaxContactJoints) return;
    const int32_t index = contactCount_++;
    ContactJoint& record = contacts_[index];
    dJointID joint = dJointCreateContact(world_, jointGroup_, &contact);
    dJointSetData(joint, &record);
    dJointAttach(joint, bodyA ? bodyA->GetOdeBody() : nullptr, bodyB ? bodyB->GetOdeBody() : nullptr);
    record.joint_ = joint;
    if (bodyA) {
        record.bodyA_ = bodyA;
        record.bodyB_ = bodyB;
        record.objectA_ = a;
        record.objectB_ = b;
    } else {
        record.bodyA_ = bodyB;
        record.bodyB_ = nullptr;
        record.objectA_ = b;
        record.objectB_ = a;
    }
    record.flags_ |= PhysicsJoint::kAttached;
    // A new joint of the library reports no forces.
    if (listeners.empty()) {
        record.forceListeners_.clear();
        record.feedback_ = nullptr;
    } else {
        record.forceListeners_.assign(listeners.begin(), listeners.end());
        dJointFeedback* feedback = &feedback_[index];
        *feedback = PhysicsJoint::kNoFeedback;
        record.feedback_ = feedback;
        dJointSetFeedback(joint, feedback);
        reporting_.push_back(index);
    }
}

bool PhysicsWorld::CollideWith(PhysicsWorld* world, PhysicsObject* a, PhysicsObject* b) {
    PreparePhysicsThread();
    if (!a || !b || !a->geom_ || !b->geom_) return false;
    if (world) {
        world->ApplyPending();
        const int32_t count = world->CollidePair(a, b, a->geom_, b->geom_);
        world->ApplyPending();
        return count != 0;
    }

    ImmediateBuffers& buffers = tlsImmediate;
    if (buffers.depth >= kMaxImmediateNesting) {
        LogWarning("PhysicsWorld: immediate collisions nested %d deep; the test is left out", buffers.depth);
        return false;
    }
    if (static_cast<int32_t>(buffers.levels.size()) <= buffers.depth)
        buffers.levels.emplace_back(new dContact[kMaxImmediateContacts]);
    dContact* contacts = buffers.levels[buffers.depth].get();
    DepthScope depth(buffers.depth);
    PairGuard guard(a, b);
    const int count = CollideGeoms(a->geom_, b->geom_, kMaxImmediateContacts, contacts);
    if (count <= 0) return false;
    ContactPayload pa, pb;
    for (int i = 0; i < count && !guard.broken; ++i) {
        if (!IsFiniteContact(contacts[i].geom)) continue;
        if (AskBothSides(a, b, BodyOf(a), BodyOf(b), contacts[i].geom, guard.broken, &pa, &pb) ==
            ContactVerdict::kStopPair)
            break;
    }
    return true;
}

// The step and the watch over the bodies.

void PhysicsWorld::Step(float dt) {
    PreparePhysicsThread();
    stepSize_ = dt;
    // The dynamics end the process on a step that is not above zero.
    const bool move = std::isfinite(dt) && dt > 0.0f;
    if (!move && dt != 0.0f) LogWarning("PhysicsWorld: step length %g refused; nothing moves", dt);
    if (move) {
        GuardBodiesBeforeStep();
        dWorldSetQuickStepNumIterations(world_, kQuickStepIterations);
        {
            std::lock_guard<std::mutex> lock(DynamicsRandomLock());
            const unsigned long outside = dRandGetSeed();
            dRandSetSeed(randomState_);
            dWorldQuickStep(world_, dt);
            randomState_ = dRandGetSeed();
            dRandSetSeed(outside);
        }
        WatchBodies(dt);
        ReportForces(dt);
    }
    contactCount_ = 0;
    reporting_.clear();
    dJointGroupEmpty(jointGroup_);
}

void PhysicsWorld::RepairBody(BodyEntry& entry) {
    PhysicsBody* body = entry.body;
    if (!entry.history.empty()) {
        const int32_t size = static_cast<int32_t>(entry.history.size());
        const int32_t slot = ((entry.next - 1) % size + size) % size;
        const BodyState state = entry.history[slot];
        body->SetOrientation(state.orientation);
        body->SetPosition(state.position);
        body->SetLinearVelocity(Vector3::Zero);
        body->SetAngularVelocity(Vector3::Zero);
        body->ClearForces();
        LogMessage("Fixing body. Resetting to:");
        LogMessage("Pos = %.2f, %.2f, %.2f", state.position.x, state.position.y, state.position.z);
        LogMessage("Rot = %.2f, %.2f, %.2f", state.orientation.x, state.orientation.y, state.orientation.z);
        return;
    }
    // No sound state known yet: stop the body, where it is when that is still a place.
    dBodyID ode = body->GetOdeBody();
    if (!IsFinite4(dBodyGetQuaternion(ode))) {
        const dQuaternion identity = {1, 0, 0, 0};
        dBodySetQuaternion(ode, identity);
    }
    if (!IsFinite3(dBodyGetPosition(ode))) dBodySetPosition(ode, 0, 0, 0);
    dBodySetLinearVel(ode, 0, 0, 0);
    dBodySetAngularVel(ode, 0, 0, 0);
    body->ClearForces();
    const Vector3 p = ode::ToVector3(dBodyGetPosition(ode));
    LogMessage(
        "^1PhysicsWorld^7: a body's state is not a number and no sound state is known; stopped at "
        "%.2f, %.2f, %.2f",
        p.x, p.y, p.z);
}

void PhysicsWorld::GuardBodiesBeforeStep() {
    // The dynamics end the process when a rotation cannot be normalised, which is what a spin or
    // torque that is not a number leads to; positions and velocities that are not numbers do the
    // same through a joint.
    for (BodyEntry& entry : bodies_) {
        dBodyID ode = entry.body->GetOdeBody();
        if (!ode) continue;
        // Has a joint: the first of the body's joints (counting them walks them all).
        const bool joined = dBodyGetJoint(ode, 0) != nullptr;
        // A resting body that no joint ties to another is left alone by the step.
        if (!joined && !dBodyIsEnabled(ode)) continue;
        bool bad = !IsFinite4(dBodyGetQuaternion(ode)) || !IsFinite3(dBodyGetAngularVel(ode)) ||
                   !IsFinite3(dBodyGetTorque(ode));
        if (!bad && joined)
            bad = !IsFinite3(dBodyGetPosition(ode)) || !IsFinite3(dBodyGetLinearVel(ode)) ||
                  !IsFinite3(dBodyGetForce(ode));
        if (bad) RepairBody(entry);
    }
}

void PhysicsWorld::WatchBodies(float dt) {
    for (BodyEntry& entry : bodies_) {
        PhysicsBody* body = entry.body;
        if (!body->IsWatched()) continue;
        if (!body->IsEnabled()) {
            entry.restTime = 0.0f;
            continue;
        }
        const Vector3 position = body->GetPosition();
        const Quaternion orientation = body->GetOrientation();
        Vector3 linear = body->GetLinearVelocity();
        Vector3 angular = body->GetAngularVelocity();
        const bool bad = IsBad(position) || IsBad(orientation) || IsBad(linear) || IsBad(angular);
        const bool finite =
            IsFinite(position) && IsFinite(orientation) && IsFinite(linear) && IsFinite(angular);
        if (bad && (!entry.history.empty() || !finite)) {
            // A state that is not a number never goes into the history: it could not be set again.
            RepairBody(entry);
            linear = angular = Vector3::Zero;
        } else if (static_cast<int32_t>(entry.history.size()) < kHistorySize) {
            if (entry.history.empty()) entry.history.reserve(kHistorySize);
            entry.history.push_back({position, orientation});
        } else {
            entry.history[entry.next] = {position, orientation};
            entry.next = (entry.next + 1) % kHistorySize;
        }

        if (!body->IsEnabled()) {
            entry.restTime = 0.0f;
        } else if (linear.LengthSquared() < 1.0f && angular.LengthSquared() < 1.0f) {
            entry.restTime += dt;
            if (entry.restTime > 1.0f) {
                body->Disable();
                entry.restTime = 0.0f;
            }
        } else {
            entry.restTime = 0.0f;
        }
    }
}

void PhysicsWorld::ReportForces(float dt) {
    // Receivers may take entities off the lists (ForgetEntity) or destroy bodies while this runs.
    // Only contacts made with listeners can have any; the list grows when a receiver makes more.
    for (size_t n = 0; n < reporting_.size(); ++n) {
        ContactJoint& record = contacts_[reporting_[n]];
        for (size_t k = 0; k < record.forceListeners_.size(); ++k) {
            const dJointFeedback& f = record.GetFeedback();
            PhysicsForcePayload payload{&record,
                                        dt,
                                        ode::ToVector3(f.f1),
                                        ode::ToVector3(f.t1),
                                        ode::ToVector3(f.f2),
                                        ode::ToVector3(f.t2)};
            record.forceListeners_[k]->HandleMessage(msg::zrPhysicsForce, &payload, sizeof(payload), 0);
        }
    }
}

}  // namespace zr
