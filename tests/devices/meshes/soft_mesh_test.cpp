// Soft meshes: the body file as the soft reader takes it, processor skinning, and the output ring.
#include <gtest/gtest.h>

#include "core/base/log.h"
#include "devices/meshes/byte_writer.h"
#include "devices/meshes/soft_mesh.h"
#include "tests/devices/meshes/meshes_fixture.h"

namespace zr::test {
namespace {

// A body file in the layout of a version as the soft reader knows it: version 0 keeps each node's
// draw items with the node, version 1 has groups but no node word.
std::vector<uint8_t> EncodeBody(const MeshData& d, int32_t version) {
    ByteWriter w;
    w.Magic();
    w.Int(0);
    w.Int(kMeshFileKind);
    w.Int(version);
    w.Int(0);
    w.String(u"");
    w.Int(static_cast<int32_t>(d.parts.size()));
    for (const MeshPartData& p : d.parts) {
        w.Int(static_cast<int32_t>(p.elements.size()));
        // The element is written as 8 raw bytes of the struct, so the order and size of its fields
        // are those of the file.
        for (const VertexElement& e : p.elements)
            w.Bytes(&e, 8);
        w.Int(p.vertexCount);
        w.Int(static_cast<int32_t>(p.streams.size()));
        for (const MeshVertexStream& s : p.streams) {
            w.Byte(0);
            w.Int(s.stride);
            // No length goes before the vertex bytes, so they must number exactly vertexCount
            // times stride; otherwise everything after them is read from the wrong place.
            w.Bytes(s.bytes.data(), s.bytes.size());
        }
        w.Int(static_cast<int32_t>(p.indices.size()));
        for (int32_t i : p.indices)
            w.Int(i);
    }
    w.Int(static_cast<int32_t>(d.materials.size()));
    for (const MeshMaterialData& m : d.materials) {
        w.String(m.shader);
        w.Int(static_cast<int32_t>(m.constants.size()));
        for (const MaterialConstant& c : m.constants) {
            w.String(c.name);
            w.Int(c.type);
            w.Int(static_cast<int32_t>(c.data.size()));
            w.Bytes(c.data.data(), c.data.size());
        }
    }
    // Shared by both layouts: version 0 calls it for each node, later versions for each group. The
    // six numbers follow the order of the file, with the vertex range before the index range.
    auto items = [&w](const std::vector<MeshDrawItem>& list) {
        w.Int(static_cast<int32_t>(list.size()));
        for (const MeshDrawItem& i : list)
            for (int32_t v : {i.part, i.material, i.firstVertex, i.vertexCount, i.firstIndex, i.indexCount})
                w.Int(v);
    };
    // Writes the part of a node that is the same in all versions. What differs, the items or the
    // group and word, is added by the caller straight after it.
    auto node = [&w](const MeshNodeData& n) {
        w.String(n.name);
        w.Vector(n.position);
        w.Rotation(n.rotation);
        w.Vector(n.third);
        w.Int(0);
        w.String(n.text);
    };
    if (version == 0) {
        w.Int(static_cast<int32_t>(d.nodes.size()));
        for (const MeshNodeData& n : d.nodes) {
            node(n);
            // The group's index is not written in this layout; its items are copied in behind the
            // node. Two nodes of one group would each get their own copy.
            items(d.groups[static_cast<size_t>(n.group)].items);
        }
    } else {
        w.Int(static_cast<int32_t>(d.groups.size()));
        for (const MeshGroupData& g : d.groups) {
            // The bounds came with version 4 but stand before the name, which came with version 3,
            // so the order of these two tests is the order in the file.
            if (version >= 4) {
                w.Vector(g.bounds.centre);
                w.Vector(g.bounds.halfExtents);
            }
            if (version >= 3) w.String(g.name);
            items(g.items);
        }
        w.Int(static_cast<int32_t>(d.nodes.size()));
        for (const MeshNodeData& n : d.nodes) {
            node(n);
            w.Int(n.group);
            // Version 1 ends a node with its group; the word follows from version 2 on.
            if (version >= 2) w.Int(n.word);
        }
    }
    w.Int(static_cast<int32_t>(d.markers.size()));
    for (const MeshMarker& m : d.markers) {
        w.String(m.name);
        w.Vector(m.first);
        w.Vector(m.second);
    }
    return w.Take();
}

// Two nodes, each with a quad of its own group; bones 0 and 1.
MeshData Body() {
    MeshBuilder b(true);
    const int32_t m = b.Material(u"Models\\Shaders\\zrModel_Skinned.ZRS", {ColourConstant(1, 1, 1)});
    // The first quad takes vertices 0 to 3 on bone 0, the second 4 to 7 on bone 1. Both land in
    // the first group, as the builder knows only one.
    b.Quad(0, 0, 1, 1, 0, m, 0.0f);
    b.Quad(0, 1, 1, 2, 0, m, 1.0f);
    MeshData d = b.data;
    // The second quad's item is copied into the new group before it is popped from the first; in
    // the other order it would be gone. Each quad then belongs to one group only.
    d.groups.push_back(MeshGroupData{u"Second", {}, {d.groups[0].items[1]}});
    d.groups[0].items.pop_back();
    MeshNodeData second;
    second.name = u"Upper";
    second.group = 1;
    d.nodes.push_back(second);
    d.markers.push_back(MeshMarker{u"HEAD", {0, 2, 0}, {0, 3, 0}});
    return d;
}

using SoftMeshFileTest = MeshDataFixture;

TEST_F(SoftMeshFileTest, EveryVersionReadsTheBodyAndAsksForOldOnesAgain) {
    struct Case {
        int32_t version;
        int reexports;  // "Please re-export": once for version 0; per group and per node for 1
    };
    // The body has two groups and two nodes, so version 1 gives 2 + 2 = 4 lines and version 2,
    // which lacks only group names and bounds, gives one per group. Version 3 lacks the bounds
    // alone, and that brings no request.
    for (const Case c : {Case{0, 1}, Case{1, 4}, Case{2, 2}, Case{3, 0}, Case{4, 0}}) {
        SCOPED_TRACE(c.version);
        const std::string name = "Models/Body" + std::to_string(c.version) + ".ZRM";
        WriteBytes(name, EncodeBody(Body(), c.version));
        LogCapture log;
        // Dropping the 7 characters of "Models/" leaves the bare file name, which is then found
        // through the mesh search folder.
        SoftMeshInstance body(WidenString(name.substr(7)));
        int lines = 0;
        for (const std::string& l : log.Lines())
            lines += l.find("Please re-export Models\\Body") != std::string::npos;
        EXPECT_EQ(lines, c.reexports);
        const SoftMesh* mesh = body.GetSoftMesh();
        ASSERT_EQ(mesh->GetSoftParts().size(), 1u);
        const SoftStream& stream = mesh->GetSoftParts()[0].streams[0];
        ASSERT_EQ(stream.vertexCount, 8);
        // Vertex 5 is the second corner of the second quad, 4 + 1: its x0 and y1 give (0, 2, 0),
        // it follows bone 1, and its texture v is 0.
        EXPECT_EQ(stream.source[5].position, Vector3(0, 2, 0));
        EXPECT_EQ(stream.source[5].bone, 1);
        EXPECT_EQ(stream.source[5].normal, Vector3(0, 0, -1));
        EXPECT_EQ(stream.source[5].v, 0.0f);
        // There is one entry per node, each with the items of its group, so all versions give the
        // same entries even though version 0 has no groups in the file.
        ASSERT_EQ(body.GetEntries().size(), 2u);
        EXPECT_EQ(body.GetEntries()[1].name, u"Upper");
        ASSERT_EQ(body.GetEntries()[1].items.size(), 1u);
        EXPECT_EQ(body.GetEntries()[1].items[0].firstVertex, 4);
        ASSERT_NE(body.FindMarker(u"head"), nullptr);
        EXPECT_TRUE(body.BoneMatricesUntransposed());
    }
    // Soft meshes are shared among themselves, not with static meshes.
    SoftMeshInstance a(u"Body4.ZRM"), b(u"body4.zrm");
    // The names differ only in case and lead to one mesh object.
    EXPECT_EQ(a.GetMesh(), b.GetMesh());
    // One mesh, although the loop loaded five: each of those went when its only instance left the
    // scope.
    EXPECT_EQ(LoadedSoftMeshes().size(), 1u);
    EXPECT_TRUE(LoadedMeshes().empty());
}

TEST_F(SoftMeshFileTest, BodiesThatCannotBeSkinnedAreRefused) {
    struct Case {
        const char* what;
        void (*damage)(MeshData*);
        const char* line;
    };
    // Each case spoils one thing and keeps the rest readable, so that the expected line comes from
    // the check it is meant for. The bone number is a float at byte 12 of the 36-byte vertex, so
    // that of vertex 2 lies at 2 * 36 + 12 = 84. Bone 100 is the first past the limit, as indices
    // end at 99.
    const Case cases[] = {
        {"32-byte vertices",
         [](MeshData* d) {
             // The bytes shrink along with the stride, to 32 for each of the 8 vertices, so the
             // file stays readable and only the stride is wrong.
             MeshVertexStream& s = d->parts[0].streams[0];
             s.stride = 32;
             s.bytes.resize(32 * 8);
         },
         "stride 32 cannot hold skinned vertices"},
        {"bone 100",
         [](MeshData* d) { std::memcpy(&d->parts[0].streams[0].bytes[36 * 2 + 12], "\0\0\xc8\x42", 4); },
         "vertex 2 has bone 100"},
        {"a negative bone",
         [](MeshData* d) { std::memcpy(&d->parts[0].streams[0].bytes[12], "\0\0\x80\xbf", 4); },
         "vertex 0 has bone -1"},
        {"an index past the vertices", [](MeshData* d) { d->parts[0].indices[4] = 8; },
         "outside the 8 vertices"},
        {"a vertex range past the vertices", [](MeshData* d) { d->groups[1].items[0].vertexCount = 9; },
         "outside the part's 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new body for each case, so that the damage of one does not carry over into the next.
        MeshData d = Body();
        c.damage(&d);
        WriteBytes("Models/Bad.ZRM", EncodeBody(d, 4));
        LogCapture log;
        SoftMeshInstance body(u"Bad.ZRM");
        EXPECT_TRUE(log.Contains(c.line));
        EXPECT_TRUE(log.Contains("Models\\Bad.ZRM is damaged"));
        // One bad value refuses the whole body: neither parts nor entries remain, so nothing
        // half-read can be drawn.
        EXPECT_TRUE(body.GetSoftMesh()->GetSoftParts().empty());
        EXPECT_TRUE(body.GetEntries().empty());
    }
    // More vertices than the output ring holds.
    std::vector<uint8_t> big = EncodeBody(Body(), 4);
    const int32_t tooMany = kSoftRingVertices + 1;
    // 27 bytes come before the part. Its element count takes 4 and its four elements 32, so the
    // vertex count lies at byte 63. A change to the header or to the builder's elements moves it.
    // Only the count is raised, not the vertex data, so the refusal has to come from the count
    // itself.
    std::memcpy(&big[27 + 4 + 4 * 8], &tooMany, 4);  // after the part's four elements
    WriteBytes("Models/Big.ZRM", big);
    LogCapture log;
    SoftMeshInstance body(u"Big.ZRM");
    EXPECT_TRUE(log.Contains("more vertices than a soft mesh can skin"));
}

TEST(SoftSkinningTest, EachVertexFollowsItsBone) {
    Matrix4 bones[2];
    bones[0] = Matrix4::Translation({1, 2, 3});
    // Scaling by 2, then a turn of one radian about z. The scale is there to show what happens to
    // normals: (1, 0, 0) becomes (2 cos 1, 2 sin 1, 0), of length 2, and is not brought back to
    // unit length.
    bones[1] = Matrix4::Scaling({2, 2, 2}) * Matrix4::AxisRotation(Vector3::UnitZ, 1.0f);
    bones[1].SetTranslation({0, 0, 5});
    SoftVertex in[3];
    in[0].position = Vector3(1, 0, 0);
    in[0].normal = Vector3(0, 1, 0);
    in[0].bone = 0;
    in[1].position = Vector3(0, 1, 0);
    in[1].normal = Vector3(1, 0, 0);
    in[1].bone = 1;
    in[1].u = 0.25f;
    in[1].v = 0.75f;
    in[2].position = Vector3(4, 4, 4);
    // The call below passes two bones, so 2 is the first index without a matrix. It must be tested
    // against the count and not read past the array.
    in[2].bone = 2;  // no such bone: the vertex stays
    SoftOutputVertex out[3];
    SkinSoftVertices(in, 3, bones, 2, out);
    // (1, 0, 0) moved by (1, 2, 3). The normal checked next stays as it was, because a translation
    // applies to positions only.
    EXPECT_EQ(out[0].position, Vector3(2, 2, 3));
    EXPECT_EQ(out[0].normal, Vector3(0, 1, 0));
    EXPECT_TRUE(Near(out[1].position, Vector3::TransformPoint(in[1].position, bones[1])));
    // Normals turn with the bone and keep its scale.
    EXPECT_TRUE(Near(out[1].normal, Vector3(2 * std::cos(1.0f), 2 * std::sin(1.0f), 0)));
    EXPECT_EQ(out[1].u, 0.25f);
    EXPECT_EQ(out[1].v, 0.75f);
    EXPECT_EQ(out[2].position, Vector3(4, 4, 4));
}

// A body of n vertices on bone 0, drawn as one triangle.
MeshData Crowd(int32_t n) {
    MeshBuilder b(true);
    const int32_t m = b.Material(u"Models\\Shaders\\zrModel_Skinned.ZRS", {ColourConstant(1, 1, 1)});
    MeshPartData& p = b.data.parts[0];
    p.vertexCount = n;
    // Zero bytes put every vertex at the origin on bone 0, so after skinning each position is
    // simply the translation of that bone. 36 is the stride of the builder's skinned layout.
    p.streams[0].bytes.assign(static_cast<size_t>(n) * 36, 0);
    p.indices = {0, 1, 2};
    // The item draws three vertices, whatever n is, but the ring has to take all n, since the
    // whole stream is skinned.
    b.data.groups[0].items.push_back(MeshDrawItem{0, m, 0, 3, 0, 3});
    return b.data;
}

using SoftMeshRingTest = MeshGlFixture;

TEST_F(SoftMeshRingTest, FramesAppendUntilTheRingIsFullThenStartAgain) {
    struct Case {
        int32_t vertices;
        std::vector<int32_t> starts;  // where each of three frames writes
    };
    // A frame starts where the last one ended if all its vertices still fit, and otherwise at 0.
    // With 20000 the third frame ends at 60000 and fits; with 30000 it would end at 90000, so it
    // starts again. With 40000 the second frame would already end at 80000, and 65536 leaves no
    // room for another.
    for (const Case& c : {Case{40000, {0, 0, 0}}, Case{20000, {0, 20000, 40000}}, Case{65536, {0, 0, 0}},
                          Case{30000, {0, 30000, 0}}}) {
        SCOPED_TRACE(c.vertices);
        const std::string name = "Models/Crowd" + std::to_string(c.vertices) + ".ZRM";
        WriteBytes(name, EncodeMeshData(Crowd(c.vertices)));
        SoftMeshInstance crowd(WidenString(name.substr(7)));
        ASSERT_EQ(crowd.GetSoftMesh()->GetSoftParts().size(), 1u);
        const SoftStream& stream = crowd.GetSoftMesh()->GetSoftParts()[0].streams[0];
        // The buffer exists because the fixture sets a real mesh device before the body is loaded.
        ASSERT_NE(stream.output.buffer, nullptr);
        EXPECT_EQ(stream.output.Capacity(), kSoftRingVertices);
        const Matrix4 bone = Matrix4::Translation({0, 0, 1});
        for (int32_t start : c.starts) {
            // Each call skins the stream anew and takes the next place in the ring, so the order
            // of these calls decides the starts compared below.
            crowd.RenderSkinned(&bone, 1, Matrix4::Identity, 0, 0);
            EXPECT_EQ(stream.output.buffer->GetStartVertex(), start);
        }
        SoftOutputVertex out;
        // The last vertex is not part of the triangle, so finding it moved by the bone shows that
        // skinning reached the end of the stream.
        ASSERT_TRUE(crowd.ReadOutput(0, 0, c.vertices - 1, &out));
        EXPECT_EQ(out.position, Vector3(0, 0, 1));
    }
}

}  // namespace
}  // namespace zr::test
