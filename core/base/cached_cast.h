// A dynamic cast that remembers, per thread, its answer for the last class it saw.
//
// For every complete object of one class a cast gives the same answer: the same offset from the
// source pointer, or none. Code that casts object after object of a few classes on a hot path (a
// contact callback, a step) pays for the library's cast once per change of class instead of once
// per call. An object under construction or destruction has the class of the constructor or
// destructor that runs, here as in the plain cast.
#pragma once

#include <cstddef>
#include <typeinfo>

namespace zr {

template <class To, class From>
To* CachedDynamicCast(From* from) {
    if (!from) return nullptr;
    struct Last {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0;
        bool found = false;
    };
    thread_local Last last;
    const std::type_info* type = &typeid(*from);
    if (type != last.type) {
        To* to = dynamic_cast<To*>(from);
        last.type = type;
        last.found = to != nullptr;
        last.offset = to ? reinterpret_cast<const char*>(to) - reinterpret_cast<const char*>(from) : 0;
        return to;
    }
    return last.found ? reinterpret_cast<To*>(reinterpret_cast<char*>(from) + last.offset) : nullptr;
}

}  // namespace zr
