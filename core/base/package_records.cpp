/*
 * Loops over pread, which may return fewer bytes than asked, until the count is filled.
 */
#include "core/base/package_records.h"

#include <unistd.h>

#include <cerrno>

namespace zr::package {

bool ReadAt(int fd, void* buffer, size_t count, uint64_t offset) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        ssize_t n = pread(fd, out, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the end of the file; out may already be partly written.
        if (n <= 0) return false;
        out += n;
        count -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace zr::package
