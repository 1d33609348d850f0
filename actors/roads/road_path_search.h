// Route search over a road network: from a start node to the nearest of a set of goal points (the
// positions of goal nodes, such as the road nodes a checkpoint collected within its radius).
//
// A best-first search whose estimate is the path length so far plus 1.1 times the straight
// distance to the nearest goal point. It ends at the first node reached over an edge that lies
// within 1/1.1 of a goal point; the start node itself is never tested against the goals.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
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
        SearchRecord* parent = nullptr;
        const RoadNode* node = nullptr;
        float g = 0.0f;  // path length from the start
        float f = 0.0f;  // estimate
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
    void Clear();

    bool IsEmpty() const { return records_.empty() && open_.empty() && closed_.empty() && best_.empty(); }

private:
    // Open set: ordered by estimate, then by insertion.
    using OpenKey = std::pair<float, uint64_t>;
    void PushOpen(SearchRecord* r);
    void EraseOpen(SearchRecord* r);

    std::vector<std::unique_ptr<SearchRecord>> records_;
    std::map<OpenKey, SearchRecord*> open_;
    std::map<const SearchRecord*, OpenKey> openKeys_;
    std::map<const RoadNode*, SearchRecord*> best_;
    std::set<const RoadNode*> closed_;
    uint64_t sequence_ = 0;

    SearchRecord* found_ = nullptr;
    const RoadNode* goal_ = nullptr;
    float length_ = 0.0f;
    float estimate_ = 0.0f;
};

}  // namespace zr
