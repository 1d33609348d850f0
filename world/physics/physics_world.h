// The physics world: dynamics, the collision space, contact joints and the watch over bodies.
//
// One world per loaded game world. Each fixed step the game calls Collide and then Step. The
// collision pass turns the library's overlapping pairs into messages to the owners of the objects:
// zrCollisionCull (may the pair collide?), zrCollision (it does), zrContact (each contact point,
// per side, which the receiver may drop or shape) and, after the step, zrPhysicsForce (the forces
// each contact applied). Watched bodies whose state becomes unusable go back to their last sound
// state; watched bodies that rest for a second are put to sleep.
//
// Space changes asked for while a collision pass runs (adding, removing or destroying geometry)
// are queued and carried out when the pass ends; so are adds asked for before the space exists.
// Message receivers may move, attach and re-shape objects and bodies during the pass, and may
// destroy objects and bodies (the pair in hand then ends). An entity that listens for contact
// forces and goes before the step ends calls ForgetEntity. Receivers of zrTriangleContact only
// answer: the mesh colliders are busy then, and a mesh test started from there is refused.
//
// Values the dynamics library would end the process on never reach it: bodies whose spin, torque
// or rotation is not a number are repaired before the step as well as after it, contacts and
// surfaces that are not numbers are left out, and a step length that is not above zero moves
// nothing.
//
// Everything runs on the thread that steps the world; different worlds may run on different
// threads at once.
#pragma once

#include <ode/ode.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "world/physics/physics_body.h"
#include "world/physics/physics_joint.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_object.h"
#include "world/physics/physics_runtime.h"
#include "world/physics/physics_trimesh.h"

namespace zr {

class Entity;

// A body's placement as the watch stores it.
struct BodyState {
    Vector3 position;
    Quaternion orientation;
};

// The world's record of one of its bodies.
struct BodyEntry {
    PhysicsBody* body = nullptr;
    // The last sound states, at most PhysicsWorld::kHistorySize.
    std::vector<BodyState> history;
    // The slot written next once the history is full.
    int32_t next = 0;
    // Seconds the body has been slow.
    float restTime = 0.0f;
};

// A space change waiting for the end of a collision pass.
struct PendingGeomOp {
    int32_t ops = 0;  // kAddToSpace | kRemoveFromSpace | kDestroyGeom
    dGeomID geom = nullptr;
    // Mesh data the geometry reads, referenced until the geometry is destroyed.
    TriMeshData* keepAlive = nullptr;
};

class PhysicsWorld {
public:
    static constexpr int32_t kMaxContactJoints = 4096;
    static constexpr int32_t kMaxContactsPerPair = 50;
    static constexpr int32_t kMaxImmediateContacts = 4096;
    static constexpr int32_t kHistorySize = 50;
    static constexpr int32_t kQuickStepIterations = 3;
    static constexpr int32_t kAddToSpace = 1;
    static constexpr int32_t kRemoveFromSpace = 2;
    static constexpr int32_t kDestroyGeom = 4;

    // The dynamics world (constraint force mixing 1e-8, error reduction 0.99), the contact records
    // and the joint group. No space yet.
    PhysicsWorld();
    // Bodies, joints and objects that still refer to the world are let go: their library objects
    // are destroyed, they stay alive and take no further part.
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Creates the collision space (a simple space) once; answers it.
    dSpaceID CreateSpace();
    void SetGravity(const Vector3& gravity);
    Vector3 GetGravity() const;

    // Puts the object's geometry into the space (queued while the space is locked or absent).
    void AddObject(PhysicsObject* object);
    // Takes it out (queued likewise); the object keeps its world.
    void RemoveObject(PhysicsObject* object);
    // Destroys the geometry of an object that is going (queued while the space is locked).
    void DestroyObjectGeom(PhysicsObject* object, TriMeshData* keepAlive = nullptr);
    // Carries out the queued changes unless a collision pass runs.
    void ApplyPending();
    // ApplyPending, then brings the bounds of every moved geometry up to date.
    void CleanSpace();
    // Forgets a body that is going: its entry, and every force report of this step about it.
    void RemoveBody(PhysicsBody* body);
    // Forgets an entity that is going: it is taken off every force report of this step.
    void ForgetEntity(Entity* entity);

    // The collision pass of a step.
    void Collide();
    // One object against the whole space, at once, with the rules and effects of the full pass.
    void CollideObject(PhysicsObject* object);
    // Two objects at once (ray casts, probes). With a world, the contacts become joints of the
    // current step; without one, only the zrContact messages are sent. True when the pair had
    // contacts. Without a world it may run on any number of threads at once.
    static bool CollideWith(PhysicsWorld* world, PhysicsObject* a, PhysicsObject* b);
    // Advances the dynamics by dt seconds, watches the bodies, reports the contact forces and
    // ends the step's contacts. A dt that is not a finite number above 0 moves nothing.
    void Step(float dt);

    // The collision filter on the objects' flags and bodies (symmetric).
    static bool ShouldCollide(PhysicsObject* a, PhysicsObject* b);
    // The contact surface from both sides' payloads.
    static void MixSurfaces(dContact* contact, const ContactPayload& a, const ContactPayload& b);

    dWorldID GetOdeWorld() const { return world_; }
    dSpaceID GetSpace() const { return space_; }
    float GetStepSize() const { return stepSize_; }
    bool IsLocked() const { return lockDepth_ > 0; }
    int32_t GetContactCount() const { return contactCount_; }
    ContactJoint* GetContact(int32_t i) { return &contacts_[i]; }
    const std::vector<BodyEntry>& GetBodies() const { return bodies_; }
    const std::vector<PendingGeomOp>& GetPending() const { return pending_; }

private:
    friend class PhysicsBody;
    friend class PhysicsObject;
    friend class HingeJoint;
    // A pair from the broad phase; quiet: both geometries were resting or fixed when gathered.
    struct GeomPair {
        // Built in place in the list: a copy made on the stack first is read back before its last
        // store has landed, which stalls the gathering.
        GeomPair(dGeomID a, dGeomID b, bool q) : first(a), second(b), quiet(q) {}
        dGeomID first;
        dGeomID second;
        bool quiet;
    };

    void AddBody(PhysicsBody* body);
    void AddJoint(HingeJoint* joint);
    void RemoveJoint(HingeJoint* joint);
    // An object's geometry was wrapped in a transform: queue entries and space follow it.
    void GeomReplaced(PhysicsObject* object, dGeomID oldGeom, dGeomID newGeom);
    // Called by the destructors of objects and bodies: pairs in hand end.
    static void ObjectGoing(PhysicsObject* object);
    static void BodyGoing();
    // Called when a body wakes or an object's flags, body or geometry change: a pair gathered as
    // quiet before that is looked at again.
    static void QuietChanged();

    void Queue(dGeomID geom, int32_t op, TriMeshData* keepAlive = nullptr);
    void Enlist(PhysicsObject* object);
    void Delist(PhysicsObject* object);
    // Runs the library's broad phase (which only gathers), then the pipeline over the pairs.
    void CollideGathered(dGeomID first, dGeomID second);
    void NearCallback(dGeomID g1, dGeomID g2);
    bool QueryCollisionCull(PhysicsObject* a, PhysicsObject* b);
    // False when the receiver vetoed the pair or the pair ended under it.
    bool SendCollision(PhysicsObject* a, PhysicsObject* b, std::vector<Entity*>& listeners,
                       const bool& broken);
    int32_t CollidePair(PhysicsObject* a, PhysicsObject* b, dGeomID ga, dGeomID gb);
    void AddContactJoint(const dContact& contact, PhysicsBody* bodyA, PhysicsBody* bodyB, PhysicsObject* a,
                         PhysicsObject* b, const std::vector<Entity*>& listeners);
    // Puts a body whose state the dynamics cannot take back to a sound one.
    void RepairBody(BodyEntry& entry);
    void GuardBodiesBeforeStep();
    void WatchBodies(float dt);
    void ReportForces(float dt);

    std::unique_ptr<ContactJoint[]> contacts_;
    int32_t contactCount_ = 0;
    std::vector<BodyEntry> bodies_;
    dSpaceID space_ = nullptr;
    dWorldID world_ = nullptr;
    // Each world steps through a job list of its own: the library's shared default one breaks when
    // worlds step on several threads at once.
    dThreadingImplementationID threading_ = nullptr;
    // The force records of the step's contacts that report forces, by contact index.
    std::unique_ptr<dJointFeedback[]> feedback_;
    // The indices of the step's contacts that have force listeners, in the order they were made.
    std::vector<int32_t> reporting_;
    // Contact scratch space: each nested pair (a receiver colliding during a pass) has its own
    // kMaxContactsPerPair slots.
    std::vector<dContact> contactBuffer_;
    int32_t pairDepth_ = 0;
    // What a pair in hand keeps, one per nesting level: the force listeners gathered, and the two
    // sides' contact payloads (each contact fills them afresh).
    struct PairScratch {
        std::vector<Entity*> listeners;
        ContactPayload a;
        ContactPayload b;
    };
    static constexpr int32_t kMaxPairDepth = kMaxContactJoints / kMaxContactsPerPair;
    std::unique_ptr<PairScratch[]> pairScratch_;
    // Pairs from the broad phase, one list per nesting level.
    std::deque<std::vector<GeomPair>> pairLists_;
    int32_t gatherDepth_ = 0;
    dJointGroupID jointGroup_ = nullptr;
    int32_t lockDepth_ = 0;
    float stepSize_ = 0.0f;
    std::vector<PendingGeomOp> pending_;
    // Objects that name this world, hinges in it.
    std::vector<PhysicsObject*> objects_;
    std::vector<HingeJoint*> joints_;
    bool warnedNoSpace_ = false;
    // This world's own state of the dynamics' random stream (see Step): every world starts alike.
    unsigned long randomState_ = 0;
};

}  // namespace zr
