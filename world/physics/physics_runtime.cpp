/*
 * Starts the dynamics library once per process, prepares each thread that uses it, and guards mesh
 * collision tests. The handlers are installed before initialisation so that its own errors reach
 * the log. A NarrowPhaseScope combines a per-thread depth, which catches nesting, with one
 * process-wide lock, taken only when the mesh colliders are shared.
 */
#include "world/physics/physics_runtime.h"

#include <ode/ode.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "core/base/log.h"

namespace zr {
namespace {

std::once_flag gInitOnce;
// Whether the mesh colliders are shared by all threads (decided once at initialisation).
bool gSharedMeshColliders = true;
std::mutex gMeshColliderLock;
thread_local int tlsMeshDepth = 0;

void FormatOdeText(char* buffer, size_t size, const char* text, va_list args) {
    if (!text) {
        buffer[0] = 0;
        return;
    }
    // Text longer than 511 characters is cut to fit the handlers' buffers and still ends in a
    // null.
    std::vsnprintf(buffer, size, text, args);
}

// The library calls abort() or exit() after its error and debug handlers return; the line in the
// log is what is left to explain it.
void OnOdeError(int number, const char* text, va_list args) {
    char buffer[512];
    FormatOdeText(buffer, sizeof(buffer), text, args);
    LogMessage("^1ODE error %d^7: %s", number, buffer);
}

void OnOdeDebug(int number, const char* text, va_list args) {
    char buffer[512];
    FormatOdeText(buffer, sizeof(buffer), text, args);
    LogMessage("^1ODE internal error %d^7: %s", number, buffer);
}

void OnOdeMessage(int number, const char* text, va_list args) {
    char buffer[512];
    FormatOdeText(buffer, sizeof(buffer), text, args);
    LogWarning("ODE: %s", buffer);
}

}  // namespace

void InitPhysics() {
    std::call_once(gInitOnce, [] {
        dSetErrorHandler(&OnOdeError);
        dSetDebugHandler(&OnOdeDebug);
        dSetMessageHandler(&OnOdeMessage);
        if (!dInitODE2(0)) LogMessage("^1PhysicsWorld^7: the dynamics library failed to initialise");
        // A library built with this option keeps collider storage per thread, so mesh tests can
        // then run without the lock.
        gSharedMeshColliders = !dCheckConfiguration("ODE_EXT_mt_collisions");
    });
}

void PreparePhysicsThread() {
    thread_local bool prepared = false;
    if (prepared) return;
    InitPhysics();
    if (!dAllocateODEDataForThread(dAllocateMaskAll))
        LogMessage("^1PhysicsWorld^7: no per-thread data for the dynamics library on this thread");
    prepared = true;
}

NarrowPhaseScope::NarrowPhaseScope(bool involvesMesh) {
    if (!involvesMesh) return;
    // The depth is tested before locking because the mutex is not recursive: a nested mesh test
    // would otherwise wait for a lock its own thread holds.
    if (tlsMeshDepth > 0) {
        LogWarning("PhysicsWorld: a mesh collision inside a mesh triangle message was refused");
        refused_ = true;
        return;
    }
    ++tlsMeshDepth;
    entered_ = true;
    if (gSharedMeshColliders) {
        gMeshColliderLock.lock();
        locked_ = true;
    }
}

NarrowPhaseScope::~NarrowPhaseScope() {
    // A refused scope set neither flag, so its end leaves the outer scope's lock and depth alone.
    if (locked_) gMeshColliderLock.unlock();
    if (entered_) --tlsMeshDepth;
}

#ifdef ZR_PHYSICS_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);

namespace {
char geometryCache;  // stands for the library's cache of placement records
}  // namespace

void GeometryReleasing() {
    __tsan_release(&geometryCache);
}

void GeometryAcquired() {
    __tsan_acquire(&geometryCache);
}
#endif

}  // namespace zr
