/*
 * A road network keeps its nodes in one array that several networks can hold at the same time.
 * SetNodes builds the array from index-based records and turns the indices into pointers between
 * its elements; GetNodeLinks turns those pointers back into indices. CarNetMaker creates a network
 * either empty or on another network's array. Reads with a bad index, or before there are nodes,
 * give empty or zero results.
 */
#include "actors/car_net.h"

namespace zr {

namespace {

const std::vector<RoadNode>& NoNodes() {
    static const std::vector<RoadNode> none;
    return none;
}

}  // namespace

zrCarNet::zrCarNet(WorldGame* game, const float bounds[6]) : game_(game) {
    for (int i = 0; i < 6; ++i)
        bounds_[i] = bounds ? bounds[i] : 0.0f;
}

zrCarNet::zrCarNet(WorldGame* game, const float bounds[6], std::shared_ptr<const RoadNodeArray> shared)
    : zrCarNet(game, bounds) {
    nodes_ = std::move(shared);
}

void zrCarNet::SetNodes(const std::vector<RoadNodeRecord>& records) {
    auto array = std::make_shared<RoadNodeArray>();
    // The array gets its full size before any link is made: neighbours are pointers to its
    // elements, and growing it later would leave them dangling.
    array->nodes.resize(records.size());
    const int32_t count = static_cast<int32_t>(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        RoadNode& node = array->nodes[i];
        node.position = records[i].position;
        node.value = records[i].value;
        node.flag = records[i].inBounds;
        // An index outside the records is dropped; with 3 records, -1 and 3 make no link.
        for (int32_t n : records[i].neighbours)
            if (n >= 0 && n < count) node.neighbours.push_back(&array->nodes[static_cast<size_t>(n)]);
    }
    ComputeRoadNetworkBounds(records, &array->centre, &array->halfExtents);
    // Only this network switches to the new array; others sharing the old one keep it alive and
    // unchanged.
    nodes_ = std::move(array);
}

void zrCarNet::SetDisplayColour(const float colour[4]) {
    for (int i = 0; i < 4; ++i)
        colour_[i] = colour[i];
}

const std::vector<RoadNode>& zrCarNet::GetNodes() const {
    return nodes_ ? nodes_->nodes : NoNodes();
}

Vector3 zrCarNet::GetNodePosition(int32_t node) const {
    const std::vector<RoadNode>& nodes = GetNodes();
    return node >= 0 && node < static_cast<int32_t>(nodes.size()) ? nodes[static_cast<size_t>(node)].position
                                                                   : Vector3();
}

uint8_t zrCarNet::GetNodeFlag(int32_t node) const {
    const std::vector<RoadNode>& nodes = GetNodes();
    return node >= 0 && node < static_cast<int32_t>(nodes.size()) ? nodes[static_cast<size_t>(node)].flag : 0;
}

void zrCarNet::GetNodeLinks(int32_t node, std::vector<int32_t>* links) const {
    links->clear();
    const std::vector<RoadNode>& nodes = GetNodes();
    if (node < 0 || node >= static_cast<int32_t>(nodes.size())) return;
    // The difference of two pointers into the same vector is the neighbour's index.
    for (const RoadNode* n : nodes[static_cast<size_t>(node)].neighbours)
        if (n) links->push_back(static_cast<int32_t>(n - nodes.data()));
}

WorldRoadNetwork* CarNetMaker::CreateRoadNetwork(WorldGame* game, const float bounds[6],
                                                 const WorldRoadNetwork* shareNodesOf) {
    // A null network or one of another type makes the cast null, and the new network then starts
    // without nodes.
    const auto* shared = dynamic_cast<const zrCarNet*>(shareNodesOf);
    if (shared) return new zrCarNet(game, bounds, shared->GetNodeArray());
    return new zrCarNet(game, bounds);
}

CarNetMaker& DefaultRoadNetworkMaker() {
    static CarNetMaker maker;
    return maker;
}

}  // namespace zr
