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
};

// A box's place in the sweep: its lower bound along the axis and its index.
struct SweepKey {
    dReal lo;
    int32_t index;
};

// Scratch space of one thread's sweeps. A sweep calls nothing outside the library before it is
// done, so one set per thread is enough.
struct SweepScratch {
    std::vector<dGeomID> geoms;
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
    for (int i = 0; i < 6; ++i)
        if (std::isnan(b[i])) return true;
    return false;
}

// The library's own tests that pass a pair by before its bounds: both on one body, or neither
// one's category in the other's collide bits.
bool Filtered(const SweepBox& a, const SweepBox& b) {
    return (a.body && a.body == b.body) || ((a.category & b.collide) == 0 && (b.category & a.collide) == 0);
}

uint64_t PairKey(int32_t a, int32_t b) {
    return a < b ? (uint64_t(uint32_t(a)) << 32) | uint32_t(b) : (uint64_t(uint32_t(b)) << 32) | uint32_t(a);
}

// The axis along which the boxes' lower corners spread farthest.
int SweepAxis(const std::vector<SweepBox>& boxes, const std::vector<SweepKey>& keys) {
    int best = 0;
    dReal widest = -1;
    for (int axis = 0; axis < 3; ++axis) {
        dReal lo = dInfinity, hi = -dInfinity;
        for (const SweepKey& k : keys) {
            const dReal v = boxes[k.index].bounds[2 * axis];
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

void SweepSpace(dSpaceID space, void* data, dNearCallback* callback, int minGeoms, const SweepQuiet* quiet) {
    SweepScratch& s = tlsSweep;
    // The bounds the walk would use: it brings the moved geometries' bounds up to date first.
    dSpaceClean(space);
    const int count = dSpaceGetNumGeoms(space);
    s.geoms.clear();
    s.boxes.clear();
    s.keys.clear();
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
    s.boxes.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        SweepBox& box = s.boxes[static_cast<size_t>(i)];
        dGeomID g = s.geoms[static_cast<size_t>(i)];
        dGeomGetAABB(g, box.bounds);
        box.category = dGeomGetCategoryBits(g);
        box.collide = dGeomGetCollideBits(g);
        box.body = dGeomGetBody(g);
        box.quiet = quiet && quiet->isQuiet(g);
        if (HasNaN(box.bounds))
            s.loose.push_back(i);
        else
            s.keys.push_back({0, i});
    }
    const int axis = SweepAxis(s.boxes, s.keys);
    const int lo = 2 * axis, hi = lo + 1;
    for (SweepKey& k : s.keys)
        k.lo = s.boxes[static_cast<size_t>(k.index)].bounds[lo];
    std::sort(s.keys.begin(), s.keys.end(), [](const SweepKey& a, const SweepKey& b) {
        return a.lo < b.lo || (a.lo == b.lo && a.index < b.index);
    });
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
    // each one's own test of the other's bounds) calls back with the two in the order given.
    for (const uint64_t pair : s.pairs) {
        const size_t a = pair >> 32, b = pair & 0xffffffffu;
        if (s.boxes[a].quiet && s.boxes[b].quiet)
            quiet->callback(data, s.geoms[a], s.geoms[b]);
        else
            dSpaceCollide2(s.geoms[a], s.geoms[b], data, callback);
    }
}

}  // namespace zr
