/*
 * Draws a world source as a small picture from above. DrawMap fits a box around the race nodes
 * that are in bounds, sizes the image from it, and sets up a MapFrame that turns world x and z
 * into pixels. It then fills the flat collision triangles and draws the race links over them. Both
 * kinds of drawing end in PutPixel, which does the clipping, so geometry may reach beyond the
 * picture.
 */
#include "tools/zrdata/world_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zr::tools::world {

namespace {

// The margin lies inside the long side, which leaves 256 - 2 * 16 = 224 pixels for the box itself.
constexpr int32_t kMapMargin = 16;
constexpr int32_t kMapLongSide = 256;
constexpr uint8_t kMapRoad[4] = {200, 200, 200, 255};
constexpr uint8_t kMapRaceLine[4] = {255, 255, 255, 255};

// Where a world point falls on the map: x to the right, z up.
struct MapFrame {
    float lowX = 0.0f, highZ = 0.0f, scaleX = 0.0f, scaleZ = 0.0f;
    float PixelX(float x) const { return static_cast<float>(kMapMargin) + (x - lowX) * scaleX; }
    // The subtraction is turned round so that the highest z lands on row 16 and lower z on later
    // rows.
    float PixelY(float z) const { return static_cast<float>(kMapMargin) + (highZ - z) * scaleZ; }
};

// Points outside the image are dropped, because road and links can run past the box of the nodes.
// The buffer holds 4 bytes a pixel, row after row.
void PutPixel(platform::Image& image, int32_t x, int32_t y, const uint8_t colour[4]) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    std::memcpy(&image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4],
                colour, 4);
}

// Twice the signed area of the triangle a, b, p: zero when p is on the line through a and b, with
// opposite signs on its two sides. For (0,0), (4,0) and (0,3) it is 12.
float Edge(float ax, float ay, float bx, float by, float px, float py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

void FillTriangle(platform::Image& image, const float x[3], const float y[3], const uint8_t colour[4]) {
    const float area = Edge(x[0], y[0], x[1], y[1], x[2], y[2]);
    // Skips triangles that collapse to a line or point on the map; written this way round, the
    // test also rejects a NaN area.
    if (!(std::fabs(area) > 1e-6f)) return;
    // Clamping the box to the image bounds the loops by the picture's size, however large the
    // triangle is.
    const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(std::min({x[0], x[1], x[2]}))));
    const int32_t x1 = std::min(image.width - 1, static_cast<int32_t>(std::ceil(std::max({x[0], x[1], x[2]}))));
    const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(std::min({y[0], y[1], y[2]}))));
    const int32_t y1 = std::min(image.height - 1, static_cast<int32_t>(std::ceil(std::max({y[0], y[1], y[2]}))));
    for (int32_t py = y0; py <= y1; ++py)
        for (int32_t px = x0; px <= x1; ++px) {
            const float cx = static_cast<float>(px) + 0.5f, cy = static_cast<float>(py) + 0.5f;
            const float w0 = Edge(x[1], y[1], x[2], y[2], cx, cy);
            const float w1 = Edge(x[2], y[2], x[0], y[0], cx, cy);
            const float w2 = Edge(x[0], y[0], x[1], y[1], cx, cy);
            // The corners may run either way round, so the signs must match that of the area. Zero
            // counts as inside, so neighbouring triangles leave no gap along a shared edge.
            const bool inside = area > 0.0f ? (w0 >= 0.0f && w1 >= 0.0f && w2 >= 0.0f)
                                            : (w0 <= 0.0f && w1 <= 0.0f && w2 <= 0.0f);
            if (inside) PutPixel(image, px, py, colour);
        }
}

void DrawLine(platform::Image& image, float ax, float ay, float bx, float by, const uint8_t colour[4]) {
    const float length = std::max(std::fabs(bx - ax), std::fabs(by - ay));
    const int32_t steps = std::min(100000, static_cast<int32_t>(std::ceil(length)) + 1);
    for (int32_t i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        PutPixel(image, static_cast<int32_t>(std::floor(ax + (bx - ax) * t)),
                 static_cast<int32_t>(std::floor(ay + (by - ay) * t)), colour);
    }
}

}  // namespace

bool DrawMap(const WorldSource& w, platform::Image* image, std::string* error) {
    bool any = false;
    Vector3 low, high;
    for (const NetNode& n : w.race.nodes) {
        if (!n.inBounds) continue;
        if (!any) {
            low = high = n.position;
            any = true;
        }
        low = Vector3(std::min(low.x, n.position.x), std::min(low.y, n.position.y), std::min(low.z, n.position.z));
        high = Vector3(std::max(high.x, n.position.x), std::max(high.y, n.position.y), std::max(high.z, n.position.z));
    }
    if (!any) {
        *error = "the race network has no node inside the bounds; no map";
        return false;
    }
    const float sizeX = high.x - low.x, sizeZ = high.z - low.z;
    const int32_t inner = kMapLongSide - 2 * kMapMargin;
    int32_t innerX = inner, innerZ = inner;
    // The longer side keeps 224 pixels and the other shrinks in proportion: a box of 400 by 100
    // gives 224 by 56, so an image of 256 by 88. At least 1 pixel remains for a flat box, and a
    // single node leaves both at 224.
    if (sizeX > sizeZ && sizeX > 0.0f)
        innerZ = std::max(1, static_cast<int32_t>(std::lround(static_cast<float>(inner) * sizeZ / sizeX)));
    else if (sizeZ > 0.0f)
        innerX = std::max(1, static_cast<int32_t>(std::lround(static_cast<float>(inner) * sizeX / sizeZ)));
    image->width = innerX + 2 * kMapMargin;
    image->height = innerZ + 2 * kMapMargin;
    image->pixels.assign(static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4, 0);
    MapFrame f;
    f.lowX = low.x;
    f.highZ = high.z;
    // A box without extent along an axis puts everything at its low end.
    f.scaleX = sizeX > 0.0f ? static_cast<float>(innerX) / sizeX : 0.0f;
    f.scaleZ = sizeZ > 0.0f ? static_cast<float>(innerZ) / sizeZ : 0.0f;
    // Gives null for an index outside the vertex list, and the loop below then skips that
    // triangle.
    const auto vertex = [&](int32_t i) -> const Vector3* {
        return i >= 0 && i < static_cast<int32_t>(w.vertices.size()) ? &w.vertices[static_cast<size_t>(i)] : nullptr;
    };
    for (const Group& g : w.groups)
        for (const Triangle& t : g.triangles) {
            const Vector3* a = vertex(t.a);
            const Vector3* b = vertex(t.b);
            const Vector3* c = vertex(t.c);
            if (!a || !b || !c) continue;
            Vector3 normal = Vector3::Cross(*b - *a, *c - *a);
            const float length = normal.Length();
            if (!(length > 0.0f)) continue;
            // Keeps slopes up to about 45 degrees, whichever way the corners run, and drops walls,
            // whose normal has a y near 0.
            if (std::fabs(normal.y / length) < 0.7f) continue;
            const float x[3] = {f.PixelX(a->x), f.PixelX(b->x), f.PixelX(c->x)};
            const float y[3] = {f.PixelY(a->z), f.PixelY(b->z), f.PixelY(c->z)};
            FillTriangle(*image, x, y, kMapRoad);
        }
    // Drawn after the triangles so that the line stays visible on the road. Nodes out of bounds
    // take part too, although they did not shape the box.
    for (const NetNode& n : w.race.nodes)
        for (int32_t l : n.links) {
            if (l < 0 || l >= static_cast<int32_t>(w.race.nodes.size())) continue;
            const Vector3& to = w.race.nodes[static_cast<size_t>(l)].position;
            DrawLine(*image, f.PixelX(n.position.x), f.PixelY(n.position.z), f.PixelX(to.x), f.PixelY(to.z),
                     kMapRaceLine);
        }
    return true;
}

}  // namespace zr::tools::world
