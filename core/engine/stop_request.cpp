#include "core/engine/stop_request.h"

namespace zr {

namespace {

// Constant-initialised and lock-free: a signal handler may store to it.
std::atomic<int> g_requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

std::atomic<int>& StopRequested() {
    return g_requested;
}

}  // namespace zr
