// Shared libraries bound on first use.
//
// Some libraries are needed only by some runs: the window, input and sound layer (SDL) only with a
// window, the media decoders only when a movie or a compressed sound plays. The program is not
// linked with them. Instead, each of their functions is defined in the program as a small
// trampoline that jumps through a table; the table first points at a resolver that loads the
// library (dlopen) on the first call of any of its functions, looks the function up, stores it in
// the table and jumps on. A run that never calls the library never maps it.
//
// The trampolines are generated at configure time from the library's exported functions
// (cmake/ZrLazyLibrary.cmake); callers include the library's own headers and call it as usual.
// A library that cannot be loaded, or that lacks a function, ends the program with a message
// naming it, as the dynamic loader would have done at start-up.
#pragma once

#include <cstdint>

extern "C" {

// One library's table, as the generated file lays it out.
struct ZrLazyLibrary {
    const char* soname;        // what dlopen is given
    const char* const* names;  // the functions, in table order
    void** table;              // where the trampolines jump
    uint64_t count;
    void* handle;  // once loaded
};

// Called by the trampolines' resolver with the library and the function's index: loads the library
// when needed and returns the function (which is also stored in the table).
void* zr_lazy_resolve(ZrLazyLibrary* library, uint64_t index);
}

namespace zr::platform {

// Whether the library with this soname has been loaded through its trampolines (tests, tools).
bool IsLazyLibraryLoaded(const char* soname);

}  // namespace zr::platform
