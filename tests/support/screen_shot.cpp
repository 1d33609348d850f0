/*
 * Unpacks the bytes of a 24-bit image into 0xRRGGBB pixels, top row first, which the two counts
 * then scan within a rectangle.
 */
#include "tests/support/screen_shot.h"

#include <algorithm>

namespace zr::test {

bool Shot::Parse(const std::string& bytes) {
    if (bytes.size() < 18) return false;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    if (b[2] != 2 || b[16] != 24) return false;
    width = b[12] | b[13] << 8;
    height = b[14] | b[15] << 8;
    if (bytes.size() < 18 + static_cast<size_t>(width) * height * 3) return false;
    rows.assign(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The stored rows run bottom up: with height 600, y 0 reads stored row 599.
            const uint8_t* p = b + 18 + (static_cast<size_t>(height - 1 - y) * width + x) * 3;
            // Blue comes first: the bytes 10 20 30 (hex) become 0x302010.
            rows[static_cast<size_t>(y) * width + x] = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        }
    return true;
}

// x1 and y1 are exclusive; the clamping makes a rectangle wholly outside the image count 0.
int Shot::Count(int x0, int y0, int x1, int y1, const std::function<bool(uint32_t)>& test) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
            if (test(At(x, y))) ++n;
    return n;
}

// Stays within both images, so pixels that only the larger one has don't count as changed.
int Shot::CountChanged(const Shot& other, int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min({height, other.height, y1}); ++y)
        for (int x = std::max(0, x0); x < std::min({width, other.width, x1}); ++x)
            if (At(x, y) != other.At(x, y)) ++n;
    return n;
}

}  // namespace zr::test
