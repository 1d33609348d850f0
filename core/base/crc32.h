// The CRC-32 of zip entries (the reflected polynomial 0xEDB88320, as zlib's crc32 computes it).
//
// On processors with 512-bit carry-less multiplication the bytes are folded 256 at a time, which
// keeps up with a memory copy; CopyCrc32 copies and checks in one pass over the source, so a copy
// from memory costs about what the copy alone does. Elsewhere both fall back to the byte-wise
// library routine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zr {

// The CRC of size bytes at data, continuing from crc (0 to start).
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

// Copies size bytes from in to out (not overlapping) and returns the CRC of them, continuing from crc.
uint32_t CopyCrc32(void* out, const void* in, size_t size, uint32_t crc);

}  // namespace zr
