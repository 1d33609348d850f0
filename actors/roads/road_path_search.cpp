#include "actors/roads/road_path_search.h"

#include <algorithm>
#include <cmath>

#include "actors/car_net.h"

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
    return any ? std::sqrt(best) : 1e8f;
}

void RoadPathSearch::PushOpen(SearchRecord* r) {
    const OpenKey key{r->f, sequence_++};
    open_.emplace(key, r);
    openKeys_[r] = key;
}

void RoadPathSearch::EraseOpen(SearchRecord* r) {
    auto it = openKeys_.find(r);
    if (it == openKeys_.end()) return;
    open_.erase(it->second);
    openKeys_.erase(it);
}

void RoadPathSearch::Clear() {
    open_.clear();
    openKeys_.clear();
    best_.clear();
    closed_.clear();
    records_.clear();
    sequence_ = 0;
    found_ = nullptr;
    goal_ = nullptr;
    length_ = 0.0f;
    estimate_ = 0.0f;
}

bool RoadPathSearch::Search(const RoadNode* start, const std::vector<const RoadNode*>& goalPoints) {
    Clear();
    if (!start) return false;
    records_.push_back(std::make_unique<SearchRecord>());
    SearchRecord* first = records_.back().get();
    first->node = start;
    first->f = MinDistanceToPoints(goalPoints, start->position);
    PushOpen(first);
    best_[start] = first;
    while (!open_.empty()) {
        SearchRecord* r = open_.begin()->second;
        EraseOpen(r);
        closed_.insert(r->node);
        for (const RoadNode* n : r->node->neighbours) {
            if (!n || closed_.count(n)) continue;
            const float g = r->g + (n->position - r->node->position).Length();
            const float h = 1.1f * MinDistanceToPoints(goalPoints, n->position);
            if (h < 1.0f) {
                found_ = r;
                goal_ = n;
                length_ = g;
                estimate_ = g + h;
                return true;
            }
            auto it = best_.find(n);
            if (it == best_.end()) {
                records_.push_back(std::make_unique<SearchRecord>());
                SearchRecord* rec = records_.back().get();
                *rec = SearchRecord{r, n, g, g + h};
                best_[n] = rec;
                PushOpen(rec);
            } else if (g + h < it->second->f) {
                SearchRecord* e = it->second;
                EraseOpen(e);
                *e = SearchRecord{r, n, g, g + h};
                PushOpen(e);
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
        route->push_back(goal_);
        // A parent chain is finite: a record's parent was expanded before it.
        for (const SearchRecord* r = found_; r; r = r->parent)
            route->push_back(r->node);
        std::reverse(route->begin(), route->end());
        result = length_;
    }
    Clear();
    return result;
}

}  // namespace zr
