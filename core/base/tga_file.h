// The engine's own picture files: uncompressed 24-bit TGA (screenshots, cube-map faces).
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"

namespace zr {

// Writes 32-bit pixels (bytes blue, green, red, alpha; top row first) as an uncompressed 24-bit
// TGA with its bottom row first. False when the file could not be written completely.
bool WriteTga24(WStringView fileName, const std::vector<uint32_t>& pixels, int32_t width, int32_t height);

}  // namespace zr
