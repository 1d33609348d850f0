/*
 * Holds the one engine pointer of the process in an atomic, without owning the engine.
 */
#include "core/engine/process/engine_access.h"

#include <atomic>

namespace zr {

namespace {
std::atomic<EngineAccess*> g_engine{nullptr};
}

EngineAccess* CurrentEngine() {
    return g_engine.load();
}

void SetCurrentEngine(EngineAccess* engine) {
    g_engine.store(engine);
}

}  // namespace zr
