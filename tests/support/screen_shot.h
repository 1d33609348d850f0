// A picture as the tests read it: 0xRRGGBB pixels in rows from the top, from a screenshot file (an
// uncompressed 24-bit TGA) or from a virtual display's screen (virtual_display.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zr::test {

struct Shot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rows;
    // Reads an uncompressed 24-bit TGA.
    bool Parse(const std::string& bytes);
    uint32_t At(int x, int y) const { return rows[static_cast<size_t>(y) * width + x]; }
    // Pixels in the rectangle (x0, y0)-(x1, y1) for which the test holds.
    int Count(int x0, int y0, int x1, int y1, const std::function<bool(uint32_t)>& test) const;
    // Pixels in the rectangle that differ from the other shot's.
    int CountChanged(const Shot& other, int x0, int y0, int x1, int y1) const;
};

inline int Red(uint32_t p) {
    return static_cast<int>((p >> 16) & 0xFF);
}
inline int Green(uint32_t p) {
    return static_cast<int>((p >> 8) & 0xFF);
}
inline int Blue(uint32_t p) {
    return static_cast<int>(p & 0xFF);
}

}  // namespace zr::test
