/*
 * Makes one libdeflate decompressor per thread on first use; a failed allocation is not
 * remembered, so the next call tries again.
 */
#include "core/base/package_inflate.h"

#include <libdeflate.h>

namespace zr::package {

libdeflate_decompressor* ThreadInflater() {
    struct Holder {
        libdeflate_decompressor* d = nullptr;
        ~Holder() {
            if (d) libdeflate_free_decompressor(d);
        }
    };
    thread_local Holder holder;
    if (!holder.d) holder.d = libdeflate_alloc_decompressor();
    return holder.d;
}

}  // namespace zr::package
