#include "core/base/package_map_guard.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <setjmp.h>
#include <signal.h>

#include <cstring>
#include <mutex>

#include "core/base/crc32.h"

namespace zr::package {

namespace {

// The jump of the guarded read running on this thread (null outside one).
thread_local sigjmp_buf* t_mapGuard = nullptr;
struct sigaction g_previousBusHandler;

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* guard = t_mapGuard) {
        t_mapGuard = nullptr;
        siglongjmp(*guard, 1);
    }
    sigaction(SIGBUS, &g_previousBusHandler, nullptr);
    // A fault repeats with the previous handler when the access runs again; a signal sent by
    // another process is raised again.
    if (info->si_code <= 0) raise(signal);
    static_cast<void>(context);
}

}  // namespace

void InstallMapGuard() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = OnBusError;
        // SA_NODEFER: a jump out of the handler leaves the signal unblocked for the next fault.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_previousBusHandler);
    });
}

bool CopyFromMap(uint8_t* out, const uint8_t* from, size_t size, uint32_t* crc) {
    sigjmp_buf guard;
    if (sigsetjmp(guard, 0) != 0) return false;
    t_mapGuard = &guard;
    *crc = CopyCrc32(out, from, size, *crc);
    t_mapGuard = nullptr;
    return true;
}

bool InflateFromMap(libdeflate_decompressor* inflater, const uint8_t* from, size_t raw, uint8_t* out,
                    size_t size) {
    sigjmp_buf guard;
    if (sigsetjmp(guard, 0) != 0) return false;
    t_mapGuard = &guard;
    size_t produced = 0;
    const bool ok = libdeflate_deflate_decompress(inflater, from, raw, out, size, &produced) ==
                        LIBDEFLATE_SUCCESS &&
                    produced == size;
    t_mapGuard = nullptr;
    return ok;
}

bool InflateStepGuarded(inflate_state* state, bool fromMap) {
    if (!fromMap) return isal_inflate(state) >= 0;
    sigjmp_buf guard;
    if (sigsetjmp(guard, 0) != 0) return false;
    t_mapGuard = &guard;
    const bool ok = isal_inflate(state) >= 0;
    t_mapGuard = nullptr;
    return ok;
}

}  // namespace zr::package
