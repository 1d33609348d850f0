// The mesh optimiser: cleaning, simplification item by item, and its place on the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/base/format.h"
#include "core/base/log.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/meshes/mesh_optimizer.h"
#include "tests/devices/meshes/meshes_fixture.h"

namespace zr::test {
namespace {

// A flat grid of n x n vertices over [x0, x0 + 1] x [0, 1], appended to the builder's part as one
// item of a group of its own; the surface rolls gently so that simplification has work to weigh.
void Grid(MeshBuilder* b, int n, float x0, int32_t material) {
    MeshPartData& p = b->data.parts[0];
    const int32_t first = p.vertexCount, firstIndex = static_cast<int32_t>(p.indices.size());
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const float x = static_cast<float>(i) / static_cast<float>(n - 1),
                        y = static_cast<float>(j) / static_cast<float>(n - 1);
            b->Vertex({x0 + x, y, 0.02f * std::sin(6.0f * x) * std::cos(5.0f * y)}, 0, x, y);
        }
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int32_t a = first + j * n + i;
            p.indices.insert(p.indices.end(), {a, a + n, a + n + 1, a, a + n + 1, a + 1});
        }
    MeshGroupData g;
    g.name = u"Grid";
    g.items.push_back(MeshDrawItem{0, material, firstIndex,
                                   static_cast<int32_t>(p.indices.size()) - firstIndex, first, n * n});
    b->data.groups.push_back(g);
}

MeshData TwoGrids(int n) {
    MeshBuilder b;
    const int32_t m = b.Material(u"Models\\Shaders\\zrModel_Lit.ZRS", {ColourConstant(1, 1, 1)});
    b.data.groups.clear();
    Grid(&b, n, 0.0f, m);
    Grid(&b, n, 2.0f, m);
    b.data.nodes[0].group = 0;
    MeshNodeData second;
    second.name = u"Second";
    second.group = 1;
    b.data.nodes.push_back(second);
    return b.data;
}

// Every item's triangles use only vertices of its own range, the ranges do not overlap, and the
// vertices of item k lie where grid k lay.
void ExpectItemsKeepTheirRanges(const MeshData& d) {
    WString reason;
    ASSERT_TRUE(ValidateMeshData(d, &reason)) << ToUtf8(reason);
    const MeshPartData& p = d.parts[0];
    int32_t nextVertex = 0;
    for (size_t g = 0; g < d.groups.size(); ++g) {
        const MeshDrawItem& item = d.groups[g].items[0];
        EXPECT_EQ(item.firstVertex, nextVertex);
        nextVertex = item.firstVertex + item.vertexCount;
        for (int32_t i = item.firstIndex; i < item.firstIndex + item.indexCount; ++i) {
            const int32_t v = p.indices[static_cast<size_t>(i)];
            ASSERT_GE(v, item.firstVertex);
            ASSERT_LT(v, item.firstVertex + item.vertexCount);
        }
        for (int32_t v = item.firstVertex; v < item.firstVertex + item.vertexCount; ++v) {
            float x;
            std::memcpy(&x, &p.streams[0].bytes[static_cast<size_t>(v) * 32], 4);
            EXPECT_GE(x, 2.0f * static_cast<float>(g));
            EXPECT_LE(x, 2.0f * static_cast<float>(g) + 1.0f);
        }
    }
    EXPECT_EQ(nextVertex, p.vertexCount);
}

TEST(MeshOptimizerTest, CleaningDropsTrianglesThatUseAVertexTwice) {
    MeshBuilder b;
    b.Quad(0, 0, 1, 1, 0, -1);
    b.Quad(2, 0, 3, 1, 0, -1);
    MeshData& d = b.data;
    // (0, 2, 2) in the first item and (7, 7, 4) in the second.
    d.parts[0].indices[5] = 2;
    d.parts[0].indices[6] = 7;
    d.parts[0].indices[7] = 7;
    d.parts[0].indices[8] = 4;
    EXPECT_EQ(CleanMeshData(&d), 2);
    EXPECT_EQ(d.parts[0].indices, (std::vector<int32_t>{0, 1, 2, 4, 6, 7}));
    EXPECT_EQ(d.groups[0].items[0].firstIndex, 0);
    EXPECT_EQ(d.groups[0].items[0].indexCount, 3);
    EXPECT_EQ(d.groups[0].items[1].firstIndex, 3);
    EXPECT_EQ(d.groups[0].items[1].indexCount, 3);
    EXPECT_EQ(CountMeshTriangles(d), 2);
}

TEST(MeshOptimizerTest, SimplifyingReducesEachItemWithinItsOwnRange) {
    const MeshData grids = TwoGrids(24);
    const int32_t triangles = CountMeshTriangles(grids);
    for (float ratio : {0.5f, 0.25f, 0.0f}) {
        SCOPED_TRACE(ratio);
        const MeshData simple = SimplifyMeshData(grids, ratio);
        ExpectItemsKeepTheirRanges(simple);
        EXPECT_LT(CountMeshTriangles(simple), triangles * 3 / 4);
        EXPECT_GT(simple.groups[1].items[0].indexCount, 0);
    }
    // A ratio of one or more (or nonsense) leaves the mesh as it was.
    for (float ratio : {1.0f, 3.0f, std::nanf("")}) {
        const MeshData same = SimplifyMeshData(grids, ratio);
        EXPECT_EQ(same.parts[0].indices, grids.parts[0].indices);
    }
}

TEST(MeshOptimizerTest, IndicesBeyond16BitsSurvive) {
    MeshBuilder b;
    b.data.groups.clear();
    Grid(&b, 200, 0.0f, -1);
    b.data.nodes[0].group = 0;
    ASSERT_GT(b.data.parts[0].vertexCount, 32768);
    const MeshData simple = SimplifyMeshData(b.data, 0.9f);
    ExpectItemsKeepTheirRanges(simple);
    EXPECT_LT(CountMeshTriangles(simple), CountMeshTriangles(b.data));
    EXPECT_GT(simple.parts[0].vertexCount, 32768);
    EXPECT_GT(*std::max_element(simple.parts[0].indices.begin(), simple.parts[0].indices.end()), 32767);
}

using MeshOptimizerDeviceTest = MeshGlFixture;

TEST_F(MeshOptimizerDeviceTest, TheDeviceHandsOutOptimisersThatMakeDrawableCopies) {
    RegisterMeshOptimizer();
    std::unique_ptr<MeshOptimizer> optimizer(device_->CreateMeshOptimizer());
    ASSERT_NE(optimizer, nullptr);
    WriteBytes("Models/Grids.ZRM", EncodeMeshData(TwoGrids(16)));
    optimizer->Build(u"Grids.ZRM");
    ASSERT_EQ(optimizer->GetMeshData().groups.size(), 2u);
    LogCapture log;
    std::unique_ptr<MeshInstance> half(optimizer->Simplify(0.5f));
    ASSERT_NE(half, nullptr);
    const int32_t after = CountMeshTriangles(SimplifyMeshData(optimizer->GetMeshData(), 0.5f));
    EXPECT_TRUE(log.Contains(ToUtf8(FormatString("900 reduced to %d", after))));
    // The copy is a mesh of its own, with buffers and the materials' shaders.
    EXPECT_TRUE(LoadedMeshes().empty());
    ASSERT_EQ(half->GetEntries().size(), 2u);
    EXPECT_EQ(half->GetEntries()[1].items[0].indexCount, half->GetMesh()->GetGroups()[1].items[0].indexCount);
    ASSERT_EQ(half->GetMesh()->GetParts().size(), 1u);
    EXPECT_NE(half->GetMesh()->GetParts()[0].indices, nullptr);
    EXPECT_NE(half->GetShaders()[0], nullptr);
    // The record stays as it was built.
    EXPECT_EQ(CountMeshTriangles(optimizer->GetMeshData()), 900);

    // Damaged files are said so; missing ones leave the record empty.
    std::vector<uint8_t> bad = EncodeMeshData(TwoGrids(4));
    bad.resize(bad.size() - 40);
    WriteBytes("Models/Bad.ZRM", bad);
    log.Clear();
    optimizer->Build(u"Bad.ZRM");
    EXPECT_TRUE(log.Contains("Models\\Bad.ZRM is damaged"));
    EXPECT_TRUE(optimizer->GetMeshData().parts.empty());
    optimizer->Build(u"Missing.ZRM");
    EXPECT_TRUE(optimizer->GetMeshData().parts.empty());
    std::unique_ptr<MeshInstance> nothing(optimizer->Simplify(0.5f));
    EXPECT_TRUE(nothing->GetEntries().empty());
}

}  // namespace
}  // namespace zr::test
