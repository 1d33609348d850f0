// Road network operations: nearest node, node index, random neighbours, route search and the
// painted image of a network.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "actors/roads/car_net.h"
#include "actors/roads/road_path_search.h"
#include "core/base/random.h"

namespace zr::test {
namespace {

RoadNodeRecord Node(float x, float y, float z, std::vector<int32_t> next, uint8_t active = 1) {
    RoadNodeRecord r;
    r.position = {x, y, z};
    r.inBounds = active;
    r.neighbours = std::move(next);
    return r;
}

std::unique_ptr<zrCarNet> Net(const std::vector<RoadNodeRecord>& records) {
    const float bounds[6] = {};
    auto net = std::make_unique<zrCarNet>(nullptr, bounds);
    if (!records.empty()) net->SetNodes(records);
    return net;
}

TEST(RoadNetworkTest, NearestNodeWeighsHeightThreeTimesAndKeepsTheFirstOfEquals) {
    EXPECT_EQ(Net({})->FindNearestNode(Vector3(), false), -1);
    EXPECT_EQ(Net({})->FindNearestNode(Vector3(), true), -1);
    // Node 0 lies 1 above, node 1 lies 2.9 aside: the height difference of 1 counts as 3.
    auto net = Net({Node(0, 1, 0, {}), Node(2.9f, 0, 0, {}), Node(-2.9f, 0, 0, {})});
    EXPECT_EQ(net->FindNearestNode(Vector3(), false), 1);
    // Two nodes at the same distance: the lower index.
    auto tie = Net({Node(5, 0, 0, {}), Node(-5, 0, 0, {})});
    EXPECT_EQ(tie->FindNearestNode(Vector3(), false), 0);
    // Nodes at 1e9 squared distance or more never qualify.
    auto far = Net({Node(40000, 0, 0, {})});
    EXPECT_EQ(far->FindNearestNode(Vector3(), false), -1);
    // The coarse search always tests node 0.
    EXPECT_EQ(tie->FindNearestNode(Vector3(), true), 0);
}

TEST(RoadNetworkTest, NodeIndexOfNodesOfTheNetOnly) {
    auto net = Net({Node(0, 0, 0, {1}), Node(1, 0, 0, {0})});
    EXPECT_EQ(net->NodeIndex(nullptr), -1);
    EXPECT_EQ(net->NodeIndex(net->GetNode(1)), 1);
    RoadNode stranger;
    EXPECT_EQ(net->NodeIndex(&stranger), -1);
    EXPECT_EQ(net->GetNode(2), nullptr);
    EXPECT_EQ(net->GetNode(-1), nullptr);
}

TEST(RoadNetworkTest, RandomNeighbour) {
    auto net = Net({Node(0, 0, 0, {1, 2}), Node(1, 0, 0, {0}), Node(2, 0, 0, {}), Node(3, 0, 0, {1, 1})});
    const RoadNode* n0 = net->GetNode(0);
    const RoadNode* n1 = net->GetNode(1);
    const RoadNode* n2 = net->GetNode(2);
    const RoadNode* n3 = net->GetNode(3);
    uint32_t seed = 7;
    // One neighbour: that one, even when it is the one to avoid; the seed stays.
    EXPECT_EQ(n1->PickRandomNeighbour(&seed, n0), n0);
    EXPECT_EQ(seed, 7u);
    // None: the node itself.
    EXPECT_EQ(n2->PickRandomNeighbour(&seed, nullptr), n2);
    // Two, one avoided: the other one, with the generator's draws.
    for (uint32_t s = 0; s < 50; ++s) {
        uint32_t state = s;
        EXPECT_EQ(n0->PickRandomNeighbour(&state, n1), n2);
        LcgRandom expect(s);
        int32_t draws = 0;
        while (expect.NextIndex(2) != 1)
            ++draws;
        EXPECT_EQ(state, expect.State()) << "seed " << s << " after " << draws + 1 << " draws";
    }
    // Every neighbour avoided: null after ten draws.
    seed = 1;
    EXPECT_EQ(n3->PickRandomNeighbour(&seed, n1), nullptr);
    LcgRandom ten(1);
    for (int i = 0; i < 10; ++i)
        ten.Next();
    EXPECT_EQ(seed, ten.State());
}

// A ladder: 0 - 1 - 2 - 3 along x, and a detour 0 - 4 - 3 far off to the side.
std::vector<RoadNodeRecord> Ladder() {
    return {Node(0, 0, 0, {1, 4}), Node(100, 0, 0, {2}), Node(200, 0, 0, {3}), Node(300, 0, 0, {}),
            Node(150, 0, 500, {3})};
}

TEST(RoadPathSearchTest, FindsTheShorterRouteStartFirstGoalLast) {
    auto net = Net(Ladder());
    RoadPathSearch search;
    std::vector<const RoadNode*> route;
    const float length = search.FindPath({net->GetNode(3)}, net->GetNode(0), &route);
    ASSERT_EQ(route.size(), 4u);
    EXPECT_EQ(route.front(), net->GetNode(0));
    EXPECT_EQ(route[1], net->GetNode(1));
    EXPECT_EQ(route.back(), net->GetNode(3));
    EXPECT_FLOAT_EQ(length, 300.0f);
    EXPECT_TRUE(search.IsEmpty());
    // The nearest of several goal points.
    search.FindPath({net->GetNode(3), net->GetNode(1)}, net->GetNode(0), &route);
    ASSERT_EQ(route.size(), 2u);
    EXPECT_EQ(route.back(), net->GetNode(1));
}

TEST(RoadPathSearchTest, NoRouteCases) {
    auto net = Net(Ladder());
    RoadPathSearch search;
    std::vector<const RoadNode*> route{net->GetNode(2)};
    // An empty goal list: every estimate stays about 1.1e8, nothing is reached.
    EXPECT_EQ(search.FindPath({}, net->GetNode(0), &route), kNoRoute);
    EXPECT_TRUE(route.empty());
    // The start lies on the goal and no node reached over an edge is near it.
    EXPECT_EQ(search.FindPath({net->GetNode(0)}, net->GetNode(0), &route), kNoRoute);
    // A goal that cannot be reached (edges are directed).
    EXPECT_EQ(search.FindPath({net->GetNode(0)}, net->GetNode(3), &route), kNoRoute);
    EXPECT_EQ(search.FindPath({net->GetNode(0)}, nullptr, &route), kNoRoute);
    EXPECT_TRUE(search.IsEmpty());
    EXPECT_FLOAT_EQ(MinDistanceToPoints({}, Vector3()), 1e8f);
    EXPECT_FLOAT_EQ(MinDistanceToPoints({net->GetNode(1), net->GetNode(2)}, Vector3(0, 0, 0)), 100.0f);
}

TEST(RoadPathSearchTest, ALoopIsSearchedOnce) {
    // A ring of 40 nodes, each linked both ways: a route halfway round.
    std::vector<RoadNodeRecord> ring;
    for (int32_t i = 0; i < 40; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / 40.0f;
        ring.push_back(Node(1000.0f * std::cos(a), 0, 1000.0f * std::sin(a), {(i + 1) % 40, (i + 39) % 40}));
    }
    auto net = Net(ring);
    RoadPathSearch search;
    std::vector<const RoadNode*> route;
    search.FindPath({net->GetNode(10)}, net->GetNode(0), &route);
    ASSERT_EQ(route.size(), 11u);
    for (size_t i = 0; i < route.size(); ++i)
        EXPECT_EQ(net->NodeIndex(route[i]), static_cast<int32_t>(i));
}

TEST(RoadPathSearchTest, ANodeReachedAgainOnAShorterPathTakesThatPath) {
    // A lies nearest the goal and is taken first, reaching C the long way round; B, taken next,
    // reaches C sooner, and the route goes through B. The search reused for a second route keeps
    // nothing of the first.
    auto net = Net({Node(0, 0, 0, {1, 2}), Node(150, 0, 0, {3}), Node(50, 0, 20, {3}), Node(100, 0, 0, {4}),
                    Node(200, 0, 0, {})});
    RoadPathSearch search;
    std::vector<const RoadNode*> route;
    const float length = search.FindPath({net->GetNode(4)}, net->GetNode(0), &route);
    ASSERT_EQ(route.size(), 4u);
    const int32_t expected[] = {0, 2, 3, 4};
    for (size_t i = 0; i < route.size(); ++i)
        EXPECT_EQ(net->NodeIndex(route[i]), expected[i]);
    const float side = (net->GetNode(2)->position - net->GetNode(0)->position).Length();
    EXPECT_FLOAT_EQ(length, side + side + 100.0f);
    EXPECT_TRUE(search.IsEmpty());
    EXPECT_FLOAT_EQ(search.FindPath({net->GetNode(1)}, net->GetNode(0), &route), 150.0f);
    ASSERT_EQ(route.size(), 2u);
    EXPECT_EQ(net->NodeIndex(route[1]), 1);
}

class PaintTest : public ::testing::Test {
protected:
    PaintTest() {
        char folder[] = "/tmp/zr-paint-XXXXXX";
        dir_ = mkdtemp(folder);
        char* cwd = getcwd(nullptr, 0);
        old_ = cwd;
        free(cwd);
        EXPECT_EQ(chdir(dir_.c_str()), 0);
    }
    ~PaintTest() override {
        EXPECT_EQ(chdir(old_.c_str()), 0);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::vector<uint8_t> Read(const std::string& name) {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& name) { return access((dir_ + "/" + name).c_str(), F_OK) == 0; }

    std::string dir_, old_;
};

TEST_F(PaintTest, ASquareNetMakesA2047SquareImageWithItsLinesRowZeroFirst) {
    // A square with one edge along its lower side (z = 0) and an inactive node's edge.
    auto net = Net({Node(0, 0, 0, {1}), Node(1000, 0, 0, {}), Node(1000, 0, 1000, {3}), Node(0, 0, 1000, {}),
                    Node(500, 0, 500, {0}, 0)});
    ASSERT_TRUE(net->PaintNodes(u"Track.TGA"));
    const std::vector<uint8_t> file = Read("Track.TGA");
    ASSERT_EQ(file.size(), 18u + 2047u * 2047u * 3u);
    EXPECT_EQ(file[2], 2);
    EXPECT_EQ(file[12] | (file[13] << 8), 2047);
    EXPECT_EQ(file[14] | (file[15] << 8), 2047);
    EXPECT_EQ(file[16], 24);
    EXPECT_EQ(file[17], 0);
    auto pixel = [&](int u, int v) { return file[18 + (static_cast<size_t>(v) * 2047 + u) * 3]; };
    // Row v = 0 (z = 0) holds the first edge and comes first.
    EXPECT_EQ(pixel(0, 0), 0xFF);
    EXPECT_EQ(pixel(1000, 0), 0xFF);
    // The edge from the inactive node is not painted.
    EXPECT_EQ(pixel(700, 700), 0);
    EXPECT_EQ(pixel(1000, 1000), 0);
}

TEST_F(PaintTest, UnsafeNamesAndEmptyBoxesWriteNothing) {
    auto net = Net({Node(0, 0, 0, {1}), Node(1000, 0, 500, {})});
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(net->PaintImage(&pixels, &w, &h));
    EXPECT_EQ(w, 2047);
    EXPECT_EQ(h, 1023);
    for (const char16_t* bad : {u"..\\Track.TGA", u"\\tmp\\Track.TGA", u"/tmp/Track.TGA", u"C:Track.TGA", u""})
        EXPECT_FALSE(net->PaintNodes(bad));
    // A single node, and a net of inactive nodes, have no area.
    EXPECT_FALSE(Net({Node(5, 0, 5, {})})->PaintNodes(u"One.TGA"));
    EXPECT_FALSE(Net({Node(0, 0, 0, {1}, 0), Node(9, 0, 9, {}, 0)})->PaintNodes(u"None.TGA"));
    EXPECT_FALSE(Exists("One.TGA"));
    EXPECT_FALSE(Exists("None.TGA"));
}

}  // namespace
}  // namespace zr::test

#include "actors/roads/node_graph_ops.h"
#include "world/world_file.h"

namespace zr::test {
namespace {

WorldNodeGraph Graph(const std::vector<Vector3>& points) {
    WorldNodeGraph g;
    g.nodes.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        g.nodes[i].position = points[i];
    return g;
}

TEST(NodeGraphTest, RandomNeighbourAndSpawnRings) {
    WorldNodeGraph g = Graph({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
    g.nodes[0].neighbours = {&g.nodes[1], &g.nodes[2]};
    g.nodes[1].neighbours = {&g.nodes[0]};
    g.nodes[2].neighbours = {&g.nodes[1], &g.nodes[1]};
    EXPECT_EQ(PickRandomNeighbour(g.nodes[1], &g.nodes[0]), &g.nodes[0]);
    EXPECT_EQ(PickRandomNeighbour(Graph({{0, 0, 0}}).nodes[0], nullptr) != nullptr, true);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(PickRandomNeighbour(g.nodes[0], &g.nodes[1]), &g.nodes[2]);
    // Every neighbour avoided: the avoided node itself.
    EXPECT_EQ(PickRandomNeighbour(g.nodes[2], &g.nodes[1]), &g.nodes[1]);

    EXPECT_EQ(PickSpawnNode(WorldNodeGraph(), {}, true), -1);
    EXPECT_GE(PickSpawnNode(g, {}, false), 0);
    // Only node 1 lies strictly between 5 and 15 from the origin (squared 25 and 225); height is
    // not counted.
    SpawnRing ring;
    ring.outerSquared = 225.0f;
    ring.innerSquared = 25.0f;
    ring.centre = Vector3(0, 500, 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(PickSpawnNode(g, {ring}, false), 1);
    // A distance on the ring's edge does not fit.
    ring.outerSquared = 100.0f;
    EXPECT_EQ(PickSpawnNode(g, {ring}, false), -1);
}

}  // namespace
}  // namespace zr::test
