// Route search over a road network: from a start node to the nearest of a set of goal points (the
// positions of goal nodes, such as the road nodes a checkpoint collected within its radius).
//
// A best-first search whose estimate is the path length so far plus 1.1 times the straight
// distance to the nearest goal point. It ends at the first node reached over an edge that lies
// within 1/1.1 of a goal point; the start node itself is never tested against the goals.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/vector.h"

namespace zr {

struct RoadNode;

// The distance from position to the nearest goal node's position; 1e8 for an empty list.
float MinDistanceToPoints(const std::vector<const RoadNode*>& goalPoints, const Vector3& position);

// The route length FindPath answers when there is no route.
constexpr float kNoRoute = 1e10f;

class RoadPathSearch {
public:
    struct SearchRecord {
        int32_t parent = -1;  // index of the record the node was reached from; -1 for the start
        const RoadNode* node = nullptr;
        float g = 0.0f;  // path length from the start
        float f = 0.0f;  // estimate
        uint64_t sequence = 0;  // of its newest entry in the open set
        bool closed = false;
    };

    // The search state is scratch: a copy (a node copied with its search) starts empty.
    RoadPathSearch() = default;
    RoadPathSearch(const RoadPathSearch&) {}
    RoadPathSearch& operator=(const RoadPathSearch& other) {
        if (this != &other) Clear();
        return *this;
    }
    RoadPathSearch(RoadPathSearch&&) = default;
    RoadPathSearch& operator=(RoadPathSearch&&) = default;

    // Empties route and, when a route is found, fills it from the start node to the goal node and
    // answers its length; else answers kNoRoute. The search state is emptied afterwards.
    float FindPath(const std::vector<const RoadNode*>& goalPoints, const RoadNode* start,
                   std::vector<const RoadNode*>* route);
    // The search alone; true when a goal was reached (state kept until Clear).
    bool Search(const RoadNode* start, const std::vector<const RoadNode*>& goalPoints);
    // Empties the state; the scratch storage is kept for the next search.
    void Clear();

    bool IsEmpty() const { return records_.empty() && open_.empty() && used_ == 0; }

private:
    // An entry of the open set: ordered by estimate, then by insertion. A record whose estimate
    // improved is pushed again; its older entries no longer match its sequence and are passed by.
    struct OpenEntry {
        float f;
        uint64_t sequence;
        int32_t record;
    };
    struct Later {
        bool operator()(const OpenEntry& a, const OpenEntry& b) const {
            return a.f > b.f || (a.f == b.f && a.sequence > b.sequence);
        }
    };
    // A node's record, by an open-addressed table of node addresses. A slot is in use only when
    // it carries the current generation: Clear empties the table by starting the next one.
    struct Slot {
        const RoadNode* node = nullptr;
        int32_t record = -1;
        uint32_t generation = 0;
    };
    void PushOpen(int32_t record);
    int32_t FindRecord(const RoadNode* node) const;
    void SetRecord(const RoadNode* node, int32_t record);

    std::vector<SearchRecord> records_;
    std::vector<OpenEntry> open_;  // a heap by Later
    std::vector<Slot> slots_;
    size_t used_ = 0;
    uint32_t generation_ = 1;
    uint64_t sequence_ = 0;

    int32_t found_ = -1;
    const RoadNode* goal_ = nullptr;
    float length_ = 0.0f;
    float estimate_ = 0.0f;
};

}  // namespace zr
