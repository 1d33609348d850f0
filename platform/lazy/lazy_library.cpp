/*
 * Loads a library on the first call into it, looks up one function per request and writes its
 * address into the library's jump table; one process-wide lock guards the handles and the list of
 * loaded libraries.
 */
#include "platform/lazy/lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Built on first use, so it also works for a call made during static initialisation. Recursive
// because dlopen runs the library's constructors on this thread, and those may lead back here.
std::recursive_mutex& Lock() {
    static std::recursive_mutex lock;
    return lock;
}

std::vector<ZrLazyLibrary*>& Loaded() {
    static std::vector<ZrLazyLibrary*> loaded;
    return loaded;
}

[[noreturn]] void Fail(const char* what, const char* soname, const char* detail) {
    std::fprintf(stderr, "zrgame: %s %s: %s\n", what, soname, detail ? detail : "unknown error");
    std::fflush(stderr);
    std::abort();
}

}  // namespace

extern "C" void* zr_lazy_resolve(ZrLazyLibrary* library, uint64_t index) {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    if (!library->handle) {
        void* handle = dlopen(library->soname, RTLD_NOW | RTLD_GLOBAL);
        if (!handle) Fail("cannot load", library->soname, dlerror());
        library->handle = handle;
        Loaded().push_back(library);
    }
    if (index >= library->count) Fail("bad function index for", library->soname, nullptr);
    void* function = dlsym(library->handle, library->names[index]);
    if (!function) Fail("cannot find a function of", library->soname, library->names[index]);
    // A thread that waited for the lock with the same index looks the function up again and stores
    // the same address.
    __atomic_store_n(&library->table[index], function, __ATOMIC_RELEASE);
    return function;
}

namespace zr::platform {

bool IsLazyLibraryLoaded(const char* soname) {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    for (const ZrLazyLibrary* library : Loaded())
        if (std::strcmp(library->soname, soname) == 0) return true;
    return false;
}

}  // namespace zr::platform
