#include "world/physics/space_sweep.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace zr {
namespace {

struct SweepBox {
    dReal bounds[6];  // min x, max x, min y, max y, min z, max z
    int32_t index;    // the geometry's place in the space's list
};

// Scratch space of one thread's sweeps. A sweep calls nothing outside the library before it is
// done, so one set per thread is enough.
struct SweepScratch {
    std::vector<dGeomID> geoms;
    std::vector<SweepBox> boxes;
    std::vector<int32_t> loose;  // boxes with a bound that is not a number
    std::vector<std::pair<int32_t, int32_t>> pairs;
};

thread_local SweepScratch tlsSweep;

// The library's walk calls two bounds apart only when one lies wholly beyond the other on an axis;
// a bound that is not a number makes both comparisons false, so such a box touches every box.
bool Apart(const dReal* a, const dReal* b) {
    return a[0] > b[1] || a[1] < b[0] || a[2] > b[3] || a[3] < b[2] || a[4] > b[5] || a[5] < b[4];
}

bool HasNaN(const dReal* b) {
    for (int i = 0; i < 6; ++i)
        if (std::isnan(b[i])) return true;
    return false;
}

// The axis along which the boxes' lower corners spread farthest.
int SweepAxis(const std::vector<SweepBox>& boxes) {
    int best = 0;
    dReal widest = -1;
    for (int axis = 0; axis < 3; ++axis) {
        dReal lo = dInfinity, hi = -dInfinity;
        for (const SweepBox& b : boxes) {
            const dReal v = b.bounds[2 * axis];
            if (!std::isfinite(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (hi - lo > widest) {
            widest = hi - lo;
            best = axis;
        }
    }
    return best;
}

}  // namespace

void SweepSpace(dSpaceID space, void* data, dNearCallback* callback, int minGeoms) {
    SweepScratch& s = tlsSweep;
    // The bounds the walk would use: it brings the moved geometries' bounds up to date first.
    dSpaceClean(space);
    const int count = dSpaceGetNumGeoms(space);
    s.geoms.clear();
    s.boxes.clear();
    s.loose.clear();
    s.pairs.clear();
    for (int i = 0; i < count; ++i) {
        dGeomID g = dSpaceGetGeom(space, i);
        if (dGeomIsSpace(g)) {
            // A pair with a space is the space's own walk against the other: the library's.
            dSpaceCollide(space, data, callback);
            return;
        }
        if (dGeomIsEnabled(g)) s.geoms.push_back(g);
    }
    const int n = static_cast<int>(s.geoms.size());
    if (n < minGeoms) {
        dSpaceCollide(space, data, callback);
        return;
    }
    for (int i = 0; i < n; ++i) {
        SweepBox box;
        dGeomGetAABB(s.geoms[i], box.bounds);
        box.index = i;
        if (HasNaN(box.bounds))
            s.loose.push_back(i);
        else
            s.boxes.push_back(box);
    }
    const int axis = SweepAxis(s.boxes);
    const int lo = 2 * axis, hi = lo + 1;
    std::sort(s.boxes.begin(), s.boxes.end(), [lo](const SweepBox& a, const SweepBox& b) {
        return a.bounds[lo] < b.bounds[lo] || (a.bounds[lo] == b.bounds[lo] && a.index < b.index);
    });
    const size_t sorted = s.boxes.size();
    for (size_t k = 0; k < sorted; ++k) {
        const SweepBox& a = s.boxes[k];
        for (size_t m = k + 1; m < sorted && s.boxes[m].bounds[lo] <= a.bounds[hi]; ++m) {
            const SweepBox& b = s.boxes[m];
            if (Apart(a.bounds, b.bounds)) continue;
            s.pairs.emplace_back(std::min(a.index, b.index), std::max(a.index, b.index));
        }
    }
    for (size_t k = 0; k < s.loose.size(); ++k) {
        const int a = s.loose[k];
        for (const SweepBox& b : s.boxes)
            s.pairs.emplace_back(std::min(a, b.index), std::max(a, b.index));
        for (size_t m = k + 1; m < s.loose.size(); ++m)
            s.pairs.emplace_back(std::min(a, s.loose[m]), std::max(a, s.loose[m]));
    }
    // The walk's order: each geometry in list order with each one after it.
    std::sort(s.pairs.begin(), s.pairs.end());
    // The library's pair test of two geometries (same body, category and collide bits, bounds and
    // each one's own test of the other's bounds) calls back with the two in the order given.
    for (const auto& [a, b] : s.pairs)
        dSpaceCollide2(s.geoms[a], s.geoms[b], data, callback);
}

}  // namespace zr
