// The mission editor's graph coordinates and the small painter interface through which its node
// boxes and links draw themselves.
//
// Graph coordinates are the view's logical units: one unit is one pixel at 100 % zoom. A painter
// draws in them; the view's painter scales to the zoom and scrolls, a test's painter records. The
// node font is bold and counts as kNodeFontHeight units high whatever face stands in for it, so
// boxes have the same size everywhere.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/base/strings.h"

namespace zr {

constexpr int32_t kNodeFontHeight = 16;

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    constexpr Rgb() = default;
    constexpr Rgb(int red, int green, int blue)
        : r(static_cast<uint8_t>(red)), g(static_cast<uint8_t>(green)), b(static_cast<uint8_t>(blue)) {}
    constexpr bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    constexpr bool operator!=(const Rgb& o) const { return !(*this == o); }
};

struct GraphPoint {
    int32_t x = 0, y = 0;
    constexpr bool operator==(const GraphPoint& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const GraphPoint& o) const { return !(*this == o); }
};

struct GraphSize {
    int32_t width = 0, height = 0;
    constexpr bool operator==(const GraphSize& o) const { return width == o.width && height == o.height; }
};

// How far from the origin a box may lie: sizes, centres, grips and moves of boxes within it never
// overflow, nor do they at the view's largest zoom. Boxes read from a file are clamped to it.
constexpr int32_t kGraphCoordinateLimit = 1000000;

// A rectangle as left, top, right, bottom; the right and bottom edges lie outside it.
struct GraphRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // Every edge moved into -kGraphCoordinateLimit .. kGraphCoordinateLimit.
    GraphRect Clamped() const;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool Contains(GraphPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    // Left above right and top above bottom (crossed edges swapped).
    GraphRect Normalized() const;
    constexpr bool operator==(const GraphRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    constexpr bool operator!=(const GraphRect& o) const { return !(*this == o); }
};

inline GraphRect GraphRect::Clamped() const {
    auto clamp = [](int32_t v) { return std::clamp(v, -kGraphCoordinateLimit, kGraphCoordinateLimit); };
    return GraphRect{clamp(left), clamp(top), clamp(right), clamp(bottom)};
}

inline GraphRect GraphRect::Normalized() const {
    GraphRect r = *this;
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

class NodePainter {
public:
    virtual ~NodePainter() = default;
    // Save and Restore nest; Restore brings back the clip of the matching Save.
    virtual void Save() = 0;
    virtual void Restore() = 0;
    // Drawing until the matching Restore stays inside the rectangle (and the clip before it).
    virtual void ClipTo(const GraphRect& rect) = 0;
    // The rectangle filled with the colour and outlined one unit wide in black.
    virtual void OutlinedRect(const GraphRect& rect, Rgb fill) = 0;
    // The rectangle filled with the colour, without an outline.
    virtual void FillRect(const GraphRect& rect, Rgb fill) = 0;
    // Text in the node font with its top-left corner at the point, the background left as it is.
    virtual void Text(GraphPoint at, WStringView text, Rgb colour) = 0;
    // A solid line of the width (in units) from one point to the other, both ends included.
    virtual void Line(GraphPoint from, GraphPoint to, Rgb colour, int32_t width) = 0;
};

}  // namespace zr
