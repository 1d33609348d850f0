// The place a stream's seek counts from, shared by the streams over files on disk and over
// package entries. Each stream bounds the target itself: a file on disk may be sought past its
// end, a package entry may not.
#pragma once

#include <cstdint>

#include "core/base/stream.h"

namespace zr {

// Where a seek by origin counts from: 0 for Stream::kFromStart, the position for kFromCurrent,
// the size for kFromEnd; -1 for any other origin (the seek fails).
inline int64_t SeekBase(int32_t origin, int64_t position, int64_t size) {
    return origin == Stream::kFromStart     ? 0
           : origin == Stream::kFromCurrent ? position
           : origin == Stream::kFromEnd     ? size
                                            : -1;
}

}  // namespace zr
