#include "world/physics/space_sweep.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <utility>
#include <vector>

namespace zr {
namespace {

struct SweepBox {
    dReal bounds[6];  // min x, max x, min y, max y, min z, max z
    unsigned long category;
    unsigned long collide;
    dBodyID body;
    bool quiet;
    bool plain;  // a shape whose pair test in the library is only the tests made here
};

// A box's place in the sweep: its lower bound along the axis and its index.
struct SweepKey {
    dReal lo;
    int32_t index;
};

// Scratch space of one thread's sweeps, and the sweep order of its last pass. A sweep calls
// nothing outside the library before it is done, so one set per thread is enough. From one pass
// to the next the geometry barely moves: when the space hands over the same geometry in the same
// list order, the last pass's order is the start of this one's and sorts in a few steps.
struct SweepScratch {
    dSpaceID space = nullptr;    // the space of the last pass that left keys in sweep order
    int axis = -1;               // the axis of that order
    std::vector<dGeomID> geoms;  // enabled geometries in list order
    std::vector<SweepBox> boxes;  // by the geometry's place in the space's list
    std::vector<SweepKey> keys;   // boxes whose bounds are numbers, in sweep order
    std::vector<int32_t> loose;   // boxes with a bound that is not a number
    std::vector<uint64_t> pairs;  // (first << 32) | second, by list place
};

thread_local SweepScratch tlsSweep;

// The library's walk calls two bounds apart only when one lies wholly beyond the other on an axis;
// a bound that is not a number makes both comparisons false, so such a box touches every box.
bool Apart(const dReal* a, const dReal* b) {
    return a[0] > b[1] || a[1] < b[0] || a[2] > b[3] || a[3] < b[2] || a[4] > b[5] || a[5] < b[4];
}

bool HasNaN(const dReal* b) {
    return std::isnan(b[0]) || std::isnan(b[1]) || std::isnan(b[2]) || std::isnan(b[3]) || std::isnan(b[4]) ||
           std::isnan(b[5]);
}

// The library's own tests that pass a pair by before its bounds: both on one body, or neither
// one's category in the other's collide bits.
bool Filtered(const SweepBox& a, const SweepBox& b) {
    return (a.body && a.body == b.body) || ((a.category & b.collide) == 0 && (b.category & a.collide) == 0);
}

uint64_t PairKey(int32_t a, int32_t b) {
    return a < b ? (uint64_t(uint32_t(a)) << 32) | uint32_t(b) : (uint64_t(uint32_t(b)) << 32) | uint32_t(a);
}

// The library's shapes that leave the pair test to the bounds (no test of their own of the other's
// bounds): for a pair of them with bounds that are numbers the library's pair test is the one made
// here.
bool IsPlainClass(int geomClass) {
    switch (geomClass) {
        case dSphereClass:
        case dBoxClass:
        case dCapsuleClass:
        case dCylinderClass:
        case dPlaneClass:
        case dRayClass:
        case dGeomTransformClass:
        case dTriMeshClass:
            return true;
        default:
            return false;
    }
}

bool KeyBefore(const SweepKey& a, const SweepKey& b) {
    return a.lo < b.lo || (a.lo == b.lo && a.index < b.index);
}

// Sorts keys that are nearly in order already.
void InsertionSort(std::vector<SweepKey>& keys) {
    for (size_t i = 1; i < keys.size(); ++i) {
        if (!KeyBefore(keys[i], keys[i - 1])) continue;
        const SweepKey k = keys[i];
        size_t j = i;
        do {
            keys[j] = keys[j - 1];
            --j;
        } while (j > 0 && KeyBefore(k, keys[j - 1]));
        keys[j] = k;
    }
}

}  // namespace

void SweepSpace(dSpaceID space, void* data, dNearCallback* callback, int minGeoms, const SweepQuiet* quiet) {
    SweepScratch& s = tlsSweep;
    // The bounds the walk would use: it brings the moved geometries' bounds up to date first.
    dSpaceClean(space);
    const int count = dSpaceGetNumGeoms(space);
    // Whether the list is the last pass's, geometry for geometry.
    bool sameList = s.space == space;
    size_t n = 0;
    for (int i = 0; i < count; ++i) {
        dGeomID g = dSpaceGetGeom(space, i);
        if (dGeomIsSpace(g)) {
            // A pair with a space is the space's own walk against the other: the library's.
            s.space = nullptr;
            dSpaceCollide(space, data, callback);
            return;
        }
        if (!dGeomIsEnabled(g)) continue;
        if (n < s.geoms.size()) {
            if (s.geoms[n] != g) {
                sameList = false;
                s.geoms[n] = g;
            }
        } else {
            sameList = false;
            s.geoms.push_back(g);
        }
        ++n;
    }
    if (n != s.geoms.size()) {
        sameList = false;
        s.geoms.resize(n);
    }
    if (static_cast<int>(n) < minGeoms) {
        s.space = nullptr;
        dSpaceCollide(space, data, callback);
        return;
    }
    s.boxes.resize(n);
    s.loose.clear();
    s.pairs.clear();
    // The spread of the boxes' lower corners along each axis.
    dReal low[3] = {dInfinity, dInfinity, dInfinity}, high[3] = {-dInfinity, -dInfinity, -dInfinity};
    for (size_t i = 0; i < n; ++i) {
        SweepBox& box = s.boxes[i];
        dGeomID g = s.geoms[i];
        dGeomGetAABB(g, box.bounds);
        box.category = dGeomGetCategoryBits(g);
        box.collide = dGeomGetCollideBits(g);
        box.body = dGeomGetBody(g);
        box.quiet = quiet && quiet->isQuiet(g);
        box.plain = IsPlainClass(dGeomGetClass(g));
        if (HasNaN(box.bounds)) {
            // Bounds that are not numbers are left to the library's own pair test.
            box.plain = false;
            s.loose.push_back(static_cast<int32_t>(i));
            continue;
        }
        for (int axis = 0; axis < 3; ++axis) {
            const dReal v = box.bounds[2 * axis];
            if (!std::isfinite(v)) continue;
            low[axis] = std::min(low[axis], v);
            high[axis] = std::max(high[axis], v);
        }
    }
    // The axis along which the boxes' lower corners spread farthest.
    int axis = 0;
    dReal widest = -1;
    for (int a = 0; a < 3; ++a) {
        if (high[a] - low[a] > widest) {
            widest = high[a] - low[a];
            axis = a;
        }
    }
    const int lo = 2 * axis, hi = lo + 1;
    // The last pass's order serves while the list, the axis and the boxes in it stay the same.
    if (sameList && s.loose.empty() && axis == s.axis && s.keys.size() == n) {
        for (SweepKey& k : s.keys)
            k.lo = s.boxes[static_cast<size_t>(k.index)].bounds[lo];
        InsertionSort(s.keys);
    } else {
        s.keys.clear();
        for (size_t i = 0; i < n; ++i)
            if (!HasNaN(s.boxes[i].bounds)) s.keys.push_back({s.boxes[i].bounds[lo], static_cast<int32_t>(i)});
        std::sort(s.keys.begin(), s.keys.end(), KeyBefore);
    }
    s.space = space;
    s.axis = axis;
    const size_t sorted = s.keys.size();
    for (size_t k = 0; k < sorted; ++k) {
        const SweepBox& a = s.boxes[static_cast<size_t>(s.keys[k].index)];
        const dReal reach = a.bounds[hi];
        for (size_t m = k + 1; m < sorted && s.keys[m].lo <= reach; ++m) {
            const SweepBox& b = s.boxes[static_cast<size_t>(s.keys[m].index)];
            if (Apart(a.bounds, b.bounds) || Filtered(a, b)) continue;
            s.pairs.push_back(PairKey(s.keys[k].index, s.keys[m].index));
        }
    }
    for (size_t k = 0; k < s.loose.size(); ++k) {
        const int32_t a = s.loose[k];
        const SweepBox& boxA = s.boxes[static_cast<size_t>(a)];
        for (const SweepKey& other : s.keys)
            if (!Filtered(boxA, s.boxes[static_cast<size_t>(other.index)])) s.pairs.push_back(PairKey(a, other.index));
        for (size_t m = k + 1; m < s.loose.size(); ++m)
            if (!Filtered(boxA, s.boxes[static_cast<size_t>(s.loose[m])])) s.pairs.push_back(PairKey(a, s.loose[m]));
    }
    // The walk's order: each geometry in list order with each one after it.
    std::sort(s.pairs.begin(), s.pairs.end());
    // The library's pair test of two geometries (same body, category and collide bits, bounds and
    // each one's own test of the other's bounds) calls back with the two in the order given; for
    // two plain shapes it is the tests already made.
    for (const uint64_t pair : s.pairs) {
        const size_t a = pair >> 32, b = pair & 0xffffffffu;
        if (s.boxes[a].quiet && s.boxes[b].quiet)
            quiet->callback(data, s.geoms[a], s.geoms[b]);
        else if (s.boxes[a].plain && s.boxes[b].plain)
            callback(data, s.geoms[a], s.geoms[b]);
        else
            dSpaceCollide2(s.geoms[a], s.geoms[b], data, callback);
    }
}

}  // namespace zr
