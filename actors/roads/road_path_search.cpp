/*
 * Finds a route by expanding the open record with the lowest estimate until an edge reaches a
 * goal. Records live in one vector and refer to their parents by index; the heap orders them and
 * the hash table maps a node to its record. Search leaves its result in the members, and FindPath
 * copies the route out before clearing them. The scratch state belongs to the object, so one
 * object can run only one search at a time.
 */
#include "actors/roads/road_path_search.h"

#include <algorithm>
#include <cmath>

#include "actors/roads/car_net.h"

namespace zr {

float MinDistanceToPoints(const std::vector<const RoadNode*>& goalPoints, const Vector3& position) {
    bool any = false;
    float best = 0.0f;
    for (const RoadNode* goal : goalPoints) {
        if (!goal) continue;
        const Vector3 d = goal->position - position;
        const float sq = d.x * d.x + d.y * d.y + d.z * d.z;
        if (!any || sq < best) best = sq;
        any = true;
    }
    // Without goals the estimate can't fall below the goal threshold, so Search visits all it can
    // reach and fails.
    return any ? std::sqrt(best) : 1e8f;
}

// Copies f into the heap entry, so the record's estimate must be set before this call. The new
// sequence number makes the record's older entries stale.
void RoadPathSearch::PushOpen(int32_t record) {
    SearchRecord& r = records_[static_cast<size_t>(record)];
    r.sequence = sequence_++;
    open_.push_back({r.f, r.sequence, record});
    std::push_heap(open_.begin(), open_.end(), Later());
}

namespace {

size_t HomeSlot(const RoadNode* node, size_t mask) {
    const auto key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node));
    // Multiplying spreads the address bits, and the mask needs a power-of-two table size, which
    // growth from 64 by doubling keeps.
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

int32_t RoadPathSearch::FindRecord(const RoadNode* node) const {
    if (slots_.empty()) return -1;
    const size_t mask = slots_.size() - 1;
    for (size_t i = HomeSlot(node, mask);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        // A slot of an older generation ends the probe as an empty one would; entries are never
        // removed singly, so no chain is broken.
        if (s.generation != generation_) return -1;
        if (s.node == node) return s.record;
    }
}

void RoadPathSearch::SetRecord(const RoadNode* node, int32_t record) {
    // At most half full, so that a probe always ends.
    if (2 * (used_ + 1) > slots_.size()) {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(std::max<size_t>(64, 2 * old.size()), Slot());
        used_ = 0;
        for (const Slot& s : old)
            if (s.generation == generation_) SetRecord(s.node, s.record);
    }
    const size_t mask = slots_.size() - 1;
    size_t i = HomeSlot(node, mask);
    while (slots_[i].generation == generation_ && slots_[i].node != node)
        i = (i + 1) & mask;
    if (slots_[i].generation != generation_) ++used_;
    slots_[i] = {node, record, generation_};
}

void RoadPathSearch::Clear() {
    // The slots of older generations count as empty.
    if (used_ > 0) {
        used_ = 0;
        // When the counter wraps to 0, the value fresh slots carry, all slots are wiped so that
        // old ones can't pass as current.
        if (++generation_ == 0) {
            std::fill(slots_.begin(), slots_.end(), Slot());
            generation_ = 1;
        }
    }
    open_.clear();
    records_.clear();
    sequence_ = 0;
    found_ = -1;
    goal_ = nullptr;
    length_ = 0.0f;
    estimate_ = 0.0f;
}

bool RoadPathSearch::Search(const RoadNode* start, const std::vector<const RoadNode*>& goalPoints) {
    Clear();
    if (!start) return false;
    SearchRecord first;
    first.node = start;
    first.f = MinDistanceToPoints(goalPoints, start->position);
    records_.push_back(first);
    PushOpen(0);
    SetRecord(start, 0);
    while (!open_.empty()) {
        std::pop_heap(open_.begin(), open_.end(), Later());
        const OpenEntry top = open_.back();
        open_.pop_back();
        // An entry left behind by a better estimate, or a node already taken.
        SearchRecord& popped = records_[static_cast<size_t>(top.record)];
        if (popped.closed || popped.sequence != top.sequence) continue;
        popped.closed = true;
        // Copied out because push_back below may move records_, after which the reference popped
        // would dangle.
        const int32_t ri = top.record;
        const RoadNode* node = popped.node;
        const float rg = popped.g;
        for (const RoadNode* n : node->neighbours) {
            if (!n) continue;
            const int32_t known = FindRecord(n);
            if (known >= 0 && records_[static_cast<size_t>(known)].closed) continue;
            const float g = rg + (n->position - node->position).Length();
            const float h = 1.1f * MinDistanceToPoints(goalPoints, n->position);
            // Tested when an edge is followed, not when a node is taken from the heap, so the
            // route found need not be the shortest. The goal gets no record; found_ is the record
            // before it.
            if (h < 1.0f) {
                found_ = ri;
                goal_ = n;
                length_ = g;
                estimate_ = g + h;
                return true;
            }
            if (known < 0) {
                SearchRecord rec;
                rec.parent = ri;
                rec.node = n;
                rec.g = g;
                rec.f = g + h;
                records_.push_back(rec);
                const auto index = static_cast<int32_t>(records_.size() - 1);
                SetRecord(n, index);
                PushOpen(index);
            } else if (g + h < records_[static_cast<size_t>(known)].f) {
                // Still open (a closed record was passed by above): it has no children yet.
                SearchRecord& e = records_[static_cast<size_t>(known)];
                e.parent = ri;
                e.g = g;
                e.f = g + h;
                PushOpen(known);
            }
        }
    }
    return false;
}

float RoadPathSearch::FindPath(const std::vector<const RoadNode*>& goalPoints, const RoadNode* start,
                               std::vector<const RoadNode*>* route) {
    route->clear();
    float result = kNoRoute;
    if (Search(start, goalPoints)) {
        // Collected backwards: for A, B and goal C the list is C, B, A before the reversal.
        route->push_back(goal_);
        // A parent chain is finite: a record's parent was expanded before it.
        for (int32_t r = found_; r >= 0; r = records_[static_cast<size_t>(r)].parent)
            route->push_back(records_[static_cast<size_t>(r)].node);
        std::reverse(route->begin(), route->end());
        result = length_;
    }
    // Must follow the copying, since it drops the records and resets length_.
    Clear();
    return result;
}

}  // namespace zr
