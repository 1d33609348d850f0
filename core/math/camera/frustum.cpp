#include "core/math/camera/frustum.h"

#include <cmath>

namespace zr {

void Frustum::FromViewProjection(const Matrix4& view, const Matrix4& projection) {
    const Matrix4 m = view * projection;
    const Vector3 c0 = m.Column(0);
    const Vector3 c1 = m.Column(1);
    const Vector3 c2 = m.Column(2);
    const Vector3 c3 = m.Column(3);
    const auto& t = m.m[3];
    const struct {
        Vector3 normal;
        float d;
    } raw[kPlaneCount] = {
        {c2, -t[2]},                // near:   z >= 0
        {c3 - c2, -(t[3] - t[2])},  // far:    z <= w
        {c0 + c3, -(t[0] + t[3])},  // left:   x >= -w
        {c3 - c0, -(t[3] - t[0])},  // right:  x <= w
        {c3 - c1, -(t[3] - t[1])},  // top:    y <= w
        {c1 + c3, -(t[1] + t[3])},  // bottom: y >= -w
    };
    for (int i = 0; i < kPlaneCount; ++i) {
        // A degenerate projection can leave a plane without a normal; it is kept unscaled then.
        const float len = raw[i].normal.Length();
        const float k = len > 0.0f ? len : 1.0f;
        const Vector3& n = raw[i].normal;
        planes[i].Set({n.x / k, n.y / k, n.z / k}, raw[i].d / k);
    }
}

bool Frustum::IntersectsBox(const Vector3& c, const Vector3& e) const {
    for (const ClipPlane& p : planes) {
        if (-Vector3::Dot(p.absNormal, e) >= Vector3::Dot(p.normal, c) - p.d) return false;
    }
    return true;
}

}  // namespace zr
