// The texture cache: VideoDevice::LoadResource shares every texture loaded from a file among its
// users, keyed by the file's checksum rather than its name, so that one picture reached under two
// names is loaded once.
//
// Keys: 0, 1 and 2 are never used (0 marks a texture that did not come from the cache); 3 is the
// checkerboard that stands in for missing files; any other value is a file's checksum. A texture
// file carries its checksum at offset 7. A file without one (the field holds 3 or less), and any
// picture file, is keyed by the checksum computed in memory from its bytes; the file itself is never
// written. Files shorter than 16 bytes are not textures.
//
// The first request for a key loads the file; later requests get a clone of the first handle (a
// new handle on the same device texture). A texture kind that cannot hand out a second handle of
// its own (a cube) is loaded again instead, so that every user can release what it received.
#pragma once

#include <cstdint>

#include "core/base/strings.h"

namespace zr {

// The key of the cache for the placeholder of missing files.
constexpr int32_t kMissingTextureKey = 3;

// The cache key of a file (resolved path through the file layer): the stored checksum of a texture
// file, else the checksum of its bytes. False, with a log line naming the file, when it cannot be
// read or is shorter than 16 bytes.
bool ReadTextureCacheKey(WStringView path, uint32_t* key);

}  // namespace zr
