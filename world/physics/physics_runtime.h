// Start-up of the dynamics library and the checks every value passes before it reaches it.
//
// The library is initialised once per process (any thread may be first). Every thread that
// collides or steps a world needs the library's per-thread data; the physics classes prepare the
// calling thread themselves, and worker threads may call PreparePhysicsThread up front.
//
// The library ends the process on a bad argument even when its error handlers return, so values
// from data (masses, sizes, rotations, step lengths) are checked here first, and refused with a
// log line.
#pragma once

#include <cmath>

#include "core/math/quaternion.h"
#include "core/math/vector.h"

namespace zr {

// Initialises the library once (thread-safe) and installs error, debug and message handlers that
// write to the log. Safe to call any number of times from any thread.
void InitPhysics();

// InitPhysics, then allocates the library's data for the calling thread once per thread.
void PreparePhysicsThread();

// Held around every narrow-phase test. The library's triangle-mesh colliders keep their working
// storage per thread only when it is built for that; otherwise tests that involve a mesh are run
// one at a time across all threads. A mesh test started on a thread that is already inside one (a
// zrTriangleContact receiver colliding) would overwrite the colliders in use: it is refused with a
// log line.
class NarrowPhaseScope {
public:
    explicit NarrowPhaseScope(bool involvesMesh);
    ~NarrowPhaseScope();
    NarrowPhaseScope(const NarrowPhaseScope&) = delete;
    NarrowPhaseScope& operator=(const NarrowPhaseScope&) = delete;
    bool Refused() const { return refused_; }

private:
    bool entered_ = false;
    bool locked_ = false;
    bool refused_ = false;
};

// The library keeps one freed placement record (position and rotation) of a shape in a lock-free
// cache and gives it to the next shape made or detached from a body, on whatever thread. That
// hand-off is an atomic exchange inside the library, which the thread sanitizer cannot see, so it
// takes a record one thread wrote and another reads for a race. The calls below tell it of the
// hand-off: GeometryReleasing before a call that may put a record in the cache (destroying a shape,
// attaching one to a body), GeometryAcquired after one that may take it (making a shape, detaching
// one). They do nothing in other builds.
#if defined(__SANITIZE_THREAD__)
#define ZR_PHYSICS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZR_PHYSICS_TSAN 1
#endif
#endif
#ifdef ZR_PHYSICS_TSAN
void GeometryReleasing();
void GeometryAcquired();
#else
inline void GeometryReleasing() {}
inline void GeometryAcquired() {}
#endif

// True when the value is not a number, infinite, or larger than 1,000,000 in magnitude.
inline bool IsBadPhysicsValue(float v) {
    return !(std::fabs(v) <= 1000000.0f);
}

inline bool IsFinite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool IsFinite(const Quaternion& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// A length, radius or extent the shapes accept: a finite number above zero.
inline bool IsUsableSize(float v) {
    return std::isfinite(v) && v > 0.0f;
}

// A quaternion that can be normalised: finite and not (nearly) zero.
inline bool IsUsableRotation(const Quaternion& q) {
    return IsFinite(q) && Quaternion::Dot(q, q) > 1e-12f;
}

}  // namespace zr
