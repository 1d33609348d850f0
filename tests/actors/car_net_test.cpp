// The road network entity: its nodes, bounds and colour, and networks sharing a cache's nodes.
#include <gtest/gtest.h>

#include "actors/roads/car_net.h"

namespace zr::test {
namespace {

std::vector<RoadNodeRecord> Records() {
    std::vector<RoadNodeRecord> r(3);
    r[0].position = {-10, 0, 0};
    r[0].inBounds = 1;
    r[0].neighbours = {1, 2};
    r[1].position = {30, 4, 2};
    r[1].inBounds = 1;
    r[1].value = 5;
    r[2].position = {1000, 0, 0};
    r[2].neighbours = {0, 7};
    return r;
}

TEST(CarNetTest, NodesBecomeAnArrayWithPointers) {
    const float bounds[6] = {1, 2, 3, 4, 5, 6};
    zrCarNet net(nullptr, bounds);
    EXPECT_EQ(net.GetBounds()[5], 6.0f);
    EXPECT_EQ(net.GetScale()[3], 1.0f);
    EXPECT_EQ(net.GetNodeCount(), 0);
    net.SetNodes(Records());
    ASSERT_EQ(net.GetNodeCount(), 3);
    const std::vector<RoadNode>& n = net.GetNodes();
    EXPECT_EQ(n[0].neighbours, (std::vector<RoadNode*>{const_cast<RoadNode*>(&n[1]), const_cast<RoadNode*>(&n[2])}));
    EXPECT_EQ(n[1].value, 5);
    EXPECT_EQ(n[1].flag, 1);
    // An index outside the network never becomes a pointer.
    EXPECT_EQ(n[2].neighbours.size(), 1u);
    // The bounds of the nodes marked inBounds only.
    EXPECT_EQ(net.GetCentre(), Vector3(10, 2, 1));
    EXPECT_EQ(net.GetHalfExtents(), Vector3(20, 2, 1));
    const float red[4] = {1, 0, 0, 1};
    net.SetDisplayColour(red);
    EXPECT_EQ(net.GetDisplayColour()[0], 1.0f);
    EXPECT_EQ(net.GetDisplayColour()[3], 1.0f);
}

TEST(CarNetTest, NetworksOverACachesNodesShareThemAndOutliveNothing) {
    const float bounds[6] = {};
    std::unique_ptr<WorldRoadNetwork> cached(DefaultRoadNetworkMaker().CreateRoadNetwork(nullptr, bounds, nullptr));
    cached->SetNodes(Records());
    std::unique_ptr<WorldRoadNetwork> a(DefaultRoadNetworkMaker().CreateRoadNetwork(nullptr, bounds, cached.get()));
    std::unique_ptr<WorldRoadNetwork> b(DefaultRoadNetworkMaker().CreateRoadNetwork(nullptr, bounds, cached.get()));
    auto* ca = dynamic_cast<zrCarNet*>(a.get());
    auto* cc = dynamic_cast<zrCarNet*>(cached.get());
    EXPECT_EQ(&ca->GetNodes(), &cc->GetNodes());
    EXPECT_EQ(b->GetCentre(), cached->GetCentre());
    // One game's network going leaves the others and the cache's as they were.
    a.reset();
    EXPECT_EQ(b->GetNodeCount(), 3);
    // Even the cache going first leaves the games' networks usable.
    cached.reset();
    EXPECT_EQ(dynamic_cast<zrCarNet*>(b.get())->GetNodes()[1].value, 5);
}

}  // namespace
}  // namespace zr::test
