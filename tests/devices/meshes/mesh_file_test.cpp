// Mesh files: the layouts of every version, damaged files, and the shared meshes read from them.
#include <gtest/gtest.h>

#include "core/base/log.h"
#include "devices/meshes/mesh.h"
#include "devices/meshes/mesh_data.h"
#include "devices/meshes/mesh_instance.h"
#include "tests/devices/meshes/meshes_fixture.h"

namespace zr::test {
namespace {

// Two quads in two groups placed by two nodes, a marker and closing lists.
MeshData Sample(int32_t version) {
    // The tests below count on these sizes: one part with 8 vertices of 32 bytes and 12 indices,
    // one material, two groups and two nodes. A change here moves the limits and byte offsets they
    // use.
    MeshBuilder b;
    const int32_t m = b.Material(u"Lit.ZRS", {ColourConstant(1, 0, 0), TextureConstant(u"Tex0", "Body.tga")});
    b.Quad(0, 0, 1, 1, 0, m);
    b.Quad(2, 0, 3, 1, 0, -1);
    MeshData d = b.data;
    d.version = version;
    d.groups[0].bounds = BoundingBox{{0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.1f}};
    // The second quad's item must be copied before the pop_back below takes it out of the first
    // group. It keeps its ranges, first index 6 and first vertex 4, because they count from the
    // start of the part and not of the group.
    d.groups.push_back(
        MeshGroupData{u"Second", BoundingBox{{2.5f, 0.5f, 0}, {0.5f, 0.5f, 0}}, {d.groups[0].items[1]}});
    d.groups[0].items.pop_back();
    MeshNodeData second;
    second.name = u"Wheel";
    second.text = u"spins";
    second.position = Vector3(10, 0, 0);
    // The turn and the offset make the node's placement differ from the identity, so a lost or
    // swapped field shows up in the world bounds as well as in the plain comparisons.
    second.rotation = Quaternion::FromAxisAngle(Vector3::UnitY, 0.5f);
    second.third = Vector3(1, 2, 3);
    second.group = 1;
    second.word = 77;
    d.nodes.push_back(second);
    d.markers.push_back(MeshMarker{u"HEADLIGHT", {1, 2, 3}, {1, 2, 4}});
    // One filled and one empty list, so that an empty list has to come back as a list and not
    // vanish. Their encoded size is counted by hand in EveryCutShortFileIsRefused.
    d.extraLists = {{1, 2, 3}, {}};
    return d;
}

// Parses bytes straight from memory, without the file system or the shared mesh list. The name
// passed to ReadMeshData is the one the re-export message shows.
MeshReadResult Read(const std::vector<uint8_t>& bytes, MeshData* out, WString* reason) {
    MemoryStream s(u"Test.ZRM", bytes);
    return ReadMeshData(s, u"Test.ZRM", out, reason);
}

// Writes the same sample in each layout and reads it back. What a layout cannot hold must come
// back as a default: version 2 loses the group names and bounds, version 3 only the bounds, while
// versions 4 and 7 keep both.
TEST(MeshFileTest, EveryVersionReadsBackWhatItHolds) {
    struct Case {
        int32_t version;
        bool bounds;
        bool names;
    };
    for (const Case c :
         {Case{2, false, false}, Case{3, false, true}, Case{4, true, true}, Case{7, true, true}}) {
        SCOPED_TRACE(c.version);
        const MeshData written = Sample(c.version);
        LogCapture log;
        MeshData read;
        WString reason;
        ASSERT_EQ(Read(EncodeMeshData(written), &read, &reason), MeshReadResult::kOk) << ToUtf8(reason);
        // Files without group names ask once per group to be exported again.
        int reexports = 0;
        for (const std::string& l : log.Lines())
            reexports += l.find("Please re-export Test.ZRM") != std::string::npos;
        // Two lines are expected for version 2 because the sample has two groups.
        EXPECT_EQ(reexports, c.names ? 0 : 2);
        EXPECT_EQ(read.version, c.version);
        ASSERT_EQ(read.parts.size(), 1u);
        EXPECT_EQ(read.parts[0].elements, written.parts[0].elements);
        EXPECT_EQ(read.parts[0].streams[0].bytes, written.parts[0].streams[0].bytes);
        EXPECT_EQ(read.parts[0].indices, written.parts[0].indices);
        ASSERT_EQ(read.materials.size(), 1u);
        EXPECT_EQ(read.materials[0].shader, u"Lit.ZRS");
        ASSERT_EQ(read.materials[0].constants.size(), 2u);
        EXPECT_EQ(read.materials[0].constants[1].type, kMaterialConstantTexture);
        // Built from the whole byte range, so a terminating zero left in the data would make the
        // strings differ.
        EXPECT_EQ(std::string(read.materials[0].constants[1].data.begin(),
                              read.materials[0].constants[1].data.end()),
                  "Body.tga");
        ASSERT_EQ(read.groups.size(), 2u);
        EXPECT_EQ(read.groups[1].name, c.names ? u"Second" : u"");
        EXPECT_EQ(read.groups[1].bounds.centre, c.bounds ? Vector3(2.5f, 0.5f, 0) : Vector3());
        // The reader hands out -1 unchanged. Only the shared mesh turns it into material 0, as
        // NodesPlaceTheirGroupsBoundsAndInstancesCopyThem checks.
        EXPECT_EQ(read.groups[1].items[0].material, -1);
        EXPECT_EQ(read.groups[1].items[0].firstIndex, 6);
        EXPECT_EQ(read.groups[1].items[0].firstVertex, 4);
        ASSERT_EQ(read.nodes.size(), 2u);
        EXPECT_EQ(read.nodes[1].text, u"spins");
        EXPECT_EQ(read.nodes[1].third, Vector3(1, 2, 3));
        EXPECT_EQ(read.nodes[1].word, 77);
        ASSERT_EQ(read.markers.size(), 1u);
        EXPECT_EQ(read.markers[0].second, Vector3(1, 2, 4));
        EXPECT_EQ(read.extraLists, written.extraLists);
    }
}

TEST(MeshFileTest, VertexDataFollowsTheStride) {
    // Vertices of 44 bytes: position, normal, texture, and 12 bytes the elements do not use.
    MeshData d = Sample(4);
    MeshVertexStream& s = d.parts[0].streams[0];
    std::vector<uint8_t> wide;
    // Takes each 32-byte vertex and adds three floats, giving 44 bytes. The old bytes are the
    // source, so the stream's stride and bytes may be replaced only after the loop: 8 vertices
    // grow from 256 to 352 bytes.
    for (int32_t v = 0; v < d.parts[0].vertexCount; ++v) {
        wide.insert(wide.end(), s.bytes.begin() + v * 32, s.bytes.begin() + v * 32 + 32);
        PutFloats(&wide, {9, 9, 9});
    }
    s.stride = 44;
    s.bytes = wide;
    MeshData read;
    WString reason;
    ASSERT_EQ(Read(EncodeMeshData(d), &read, &reason), MeshReadResult::kOk) << ToUtf8(reason);
    EXPECT_EQ(read.parts[0].streams[0].bytes, wide);
    // The markers are stored after the vertices, so they are found only if the reader moved on by
    // the full stride. Stepping 32 bytes a vertex would leave it 96 bytes short.
    EXPECT_EQ(read.markers.size(), 1u);
}

TEST(MeshFileTest, EveryCutShortFileIsRefused) {
    const std::vector<uint8_t> whole = EncodeMeshData(Sample(4));
    // Cut before the closing lists, the file is still whole (they are optional); any earlier cut
    // is damage, and nothing is read past the end.
    const size_t listsAt = whole.size() - 4 * 6;
    // Starts with an empty file and stops one byte before the lists, since a cut exactly at
    // listsAt leaves a file that can be read.
    for (size_t n = 0; n < listsAt; ++n) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        MeshData read;
        WString reason;
        const MeshReadResult r = Read(cut, &read, &reason);
        // Both answers are accepted because the shortest cuts fail as no mesh at all and the
        // longer ones as damage. HeadersTellWhatTheFileIs pins where one becomes the other.
        EXPECT_TRUE(r == MeshReadResult::kNotValid || r == MeshReadResult::kDamaged) << n << " bytes";
        // A failed read must hand out nothing, even when whole parts or groups came before the
        // cut.
        EXPECT_TRUE(read.parts.empty() && read.groups.empty()) << n << " bytes";
    }
}

TEST(MeshFileTest, RangesThatDoNotFitTheirBuffersAreDamage) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        void (*damage)(MeshData*);
    };
    // Most cases go just past a limit of Sample. Index 8 is the first beyond 8 vertices, and part
    // 1 and material 1 follow the only ones there are. The second item starts at index 6 and
    // vertex 4, so 7 indices end at 13 of 12 and 5 vertices at 9 of 8. Material -1 is allowed and
    // so is not listed.
    const Case cases[] = {
        {"an index past the vertices", [](MeshData* d) { d->parts[0].indices[3] = 8; }},
        {"a negative index", [](MeshData* d) { d->parts[0].indices[0] = -1; }},
        {"an item of a missing part", [](MeshData* d) { d->groups[0].items[0].part = 1; }},
        {"an item of a missing material", [](MeshData* d) { d->groups[0].items[0].material = 1; }},
        {"an index range past the indices", [](MeshData* d) { d->groups[1].items[0].indexCount = 7; }},
        {"a vertex range past the vertices", [](MeshData* d) { d->groups[1].items[0].vertexCount = 5; }},
        {"a negative first index", [](MeshData* d) { d->groups[0].items[0].firstIndex = -3; }},
        {"a stride shorter than the elements",
         [](MeshData* d) {
             MeshVertexStream& s = d->parts[0].streams[0];
             s.stride = 28;
             // The bytes shrink along with the stride, so the buffer still matches 8 vertices of
             // 28 bytes and the only thing wrong is that the elements need 32.
             s.bytes.resize(28 * 8);
         }},
        {"an element of a stream the part lacks",
         [](MeshData* d) { d->parts[0].elements.push_back(Element(0, kDeclFloat2, kUsageTexCoord, 1)); }},
        {"an element of an unknown type", [](MeshData* d) { d->parts[0].elements[1].type = 40; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sample for each case keeps one kind of damage from hiding another.
        MeshData d = Sample(4);
        c.damage(&d);
        MeshData read;
        WString reason;
        EXPECT_EQ(Read(EncodeMeshData(d), &read, &reason), MeshReadResult::kDamaged);
        EXPECT_FALSE(reason.empty());
        EXPECT_TRUE(read.parts.empty());
    }
}

TEST(MeshFileTest, CountsBeyondTheFileAreRefusedBeforeAnythingIsMade) {
    std::vector<uint8_t> bytes = EncodeMeshData(Sample(4));
    // The part count follows the 23-byte header (with its empty string); the first part's element
    // count follows that.
    for (size_t at : {23u, 27u}) {
        std::vector<uint8_t> huge = bytes;
        // Stored low byte first, the four bytes make 0x7FFFFFFF, the largest positive count. A
        // check for negative counts would let it through, so it has to be held against the bytes
        // left in the file. Offset 27 is 23 plus the four bytes of the part count.
        huge[at] = huge[at + 1] = huge[at + 2] = 0xFF;
        huge[at + 3] = 0x7F;
        MeshData read;
        WString reason;
        EXPECT_EQ(Read(huge, &read, &reason), MeshReadResult::kDamaged) << at;
    }
}

TEST(MeshFileTest, HeadersTellWhatTheFileIs) {
    MeshData read;
    WString reason;
    // Ten bytes are enough to be taken for a mesh file whose contents are missing, which is
    // damage. The nine bytes of the next call are too few to be recognised at all.
    EXPECT_EQ(Read({'Z', 'R', '2', 0, 0, 0, 0, 3, 0, 0}, &read, &reason), MeshReadResult::kDamaged);
    EXPECT_EQ(Read({'Z', 'R', '2', 0, 0, 0, 0, 3, 0}, &read, &reason), MeshReadResult::kNotValid);
    std::vector<uint8_t> foreign = EncodeMeshData(Sample(4));
    foreign[2] = '3';
    EXPECT_EQ(Read(foreign, &read, &reason), MeshReadResult::kNotValid);
    std::vector<uint8_t> skeleton = EncodeMeshData(Sample(4));
    // Byte 7 holds the kind of file, 3 for a mesh. The rest stays intact, so the answer must come
    // from this byte alone.
    skeleton[7] = 4;
    EXPECT_EQ(Read(skeleton, &read, &reason), MeshReadResult::kWrongKind);
}

// ---- shared meshes (no device) -------------------------------------------------------------------

using SharedMeshTest = MeshDataFixture;

TEST_F(SharedMeshTest, BadFilesGiveEmptyMeshesWithALineNamingThem) {
    WriteBytes("Models/Short.ZRM", {'Z', 'R', '2', 0, 0, 0, 0, 3, 0});
    std::vector<uint8_t> foreign = EncodeMeshData(Sample(4));
    foreign[0] = 'X';
    WriteBytes("Models/Foreign.ZRM", foreign);
    std::vector<uint8_t> kind = EncodeMeshData(Sample(4));
    kind[7] = 5;
    WriteBytes("Models/Kind.ZRM", kind);
    std::vector<uint8_t> cut = EncodeMeshData(Sample(4));
    // Half the file still has its whole header, so it is recognised as a mesh and reported as
    // damaged, not as invalid.
    cut.resize(cut.size() / 2);
    WriteBytes("Models/Cut.ZRM", cut);
    struct Case {
        const char16_t* file;
        const char* line;
    };
    // The files are asked for by bare name, yet the log line gives the path they were found under,
    // with a backslash although they were written with a slash.
    for (const Case c : {Case{u"Short.ZRM", "Models\\Short.ZRM is not a valid mesh"},
                         Case{u"Foreign.ZRM", "Models\\Foreign.ZRM is not a valid mesh"},
                         Case{u"Kind.ZRM", "Models\\Kind.ZRM is not a mesh"},
                         Case{u"Cut.ZRM", "Models\\Cut.ZRM is damaged"}}) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        MeshInstance instance(c.file);
        EXPECT_TRUE(log.Contains(c.line));
        EXPECT_TRUE(instance.GetEntries().empty());
        EXPECT_EQ(instance.GetBounds().centre, Vector3());
        // With negative half extents the minimum, 1e8, lies above the maximum, -1e8, on each axis,
        // so the box of an empty mesh contains no point.
        EXPECT_EQ(instance.GetBounds().halfExtents, Vector3(-1e8f, -1e8f, -1e8f));
        // The empty mesh stays listed: asking again says nothing more.
        log.Clear();
        MeshInstance again(c.file);
        EXPECT_EQ(again.GetMesh(), instance.GetMesh());
        EXPECT_FALSE(log.Contains("mesh"));
    }
    // Both instances of each round ended with the loop body, and the listed empty meshes went with
    // them.
    EXPECT_TRUE(LoadedMeshes().empty());
}

TEST_F(SharedMeshTest, AMissingModelIsReportedByItsName) {
    LogCapture log(0);
    MeshInstance instance(u"Nowhere.ZRM");
    EXPECT_TRUE(instance.GetEntries().empty());
    // Comparing the whole list also proves that nothing else was logged. The name has no folder
    // because no path was found for it.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"ResourceFactory: Resource ^1Nowhere.ZRM^7 not found!"});
}

TEST_F(SharedMeshTest, MeshesAreSharedByPathAndSuffixIgnoringCase) {
    WriteBytes("Models/Car.ZRM", EncodeMeshData(Sample(4)));
    // One byte is enough because only the existence of the file matters here. There is
    // deliberately no such file for _Blue.
    WriteBytes("Textures/Body_Red.ZRT", {'x'});
    MeshInstance a(u"Car.ZRM");
    MeshInstance b(u"CAR.zrm");
    MeshInstance red(u"Car.ZRM", u"_Red");
    MeshInstance blue(u"Car.ZRM", u"_Blue");
    EXPECT_EQ(a.GetMesh(), b.GetMesh());
    EXPECT_NE(a.GetMesh(), red.GetMesh());
    EXPECT_NE(red.GetMesh(), blue.GetMesh());
    // The plain name in either case shares one mesh, and each suffix adds another, since a suffix
    // changes the texture names stored in the mesh's materials.
    EXPECT_EQ(LoadedMeshes().size(), 3u);
    auto texture = [](const MeshInstance& i) {
        const std::vector<uint8_t>& d = i.GetMesh()->GetMaterials()[0].constants[1].data;
        return std::string(d.begin(), d.end());
    };
    // The suffix goes before the extension; a file that exists gives its path.
    EXPECT_EQ(texture(a), "Body.ZRT");
    // Body.tga becomes Body_Red.ZRT, which is found in Textures and so is replaced by its path.
    // Body_Blue.ZRT is not found and stays a bare name.
    EXPECT_EQ(texture(red), "Textures\\Body_Red.ZRT");
    EXPECT_EQ(texture(blue), "Body_Blue.ZRT");
    // Without a device no shader is made.
    EXPECT_EQ(a.GetMesh()->GetMaterials()[0].shader, nullptr);
}

TEST_F(SharedMeshTest, TheLastInstanceTakesTheMeshAlong) {
    WriteBytes("Models/Car.ZRM", EncodeMeshData(Sample(4)));
    {
        MeshInstance a(u"Car.ZRM");
        // Clone returns an object the caller owns. At the end of the block the copy goes first and
        // then the original, taking the count from 2 to 0, which removes the mesh from the list.
        std::unique_ptr<MeshInstance> copy(a.Clone());
        EXPECT_EQ(copy->GetMesh(), a.GetMesh());
        EXPECT_EQ(a.GetMesh()->refCount, 2);
    }
    EXPECT_TRUE(LoadedMeshes().empty());
    // An unresolvable name gives an unlisted empty mesh.
    LogCapture log;
    MeshInstance missing(u"Nowhere.ZRM");
    EXPECT_TRUE(missing.GetEntries().empty());
    // Checked while the instance is still alive. An empty mesh for a damaged file would be listed
    // at this point, but one for an unresolved name is not.
    EXPECT_TRUE(LoadedMeshes().empty());
}

TEST_F(SharedMeshTest, NodesPlaceTheirGroupsBoundsAndInstancesCopyThem) {
    WriteBytes("Models/Four.ZRM", EncodeMeshData(Sample(4)));
    WriteBytes("Models/Three.ZRM", EncodeMeshData(Sample(3)));
    MeshInstance four(u"Four.ZRM");
    ASSERT_EQ(four.GetEntries().size(), 2u);
    const MeshInstanceEntry& wheel = four.GetEntries()[1];
    EXPECT_EQ(wheel.name, u"Wheel");
    EXPECT_EQ(wheel.text, u"spins");
    EXPECT_TRUE(wheel.relative);
    EXPECT_FALSE(wheel.hidden);
    // The group's box turned half a radian about Y (+X towards -Z) and moved to (10, 0, 0).
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    // The box centre (2.5, 0.5, 0) turns to about (2.19, 0.5, -1.20) and then moves by 10 in x.
    // The group is flat in z, so its half width of 0.5 alone gives the new half extents, about
    // 0.44 in x and 0.24 in z.
    EXPECT_TRUE(Near(wheel.worldBounds.centre, Vector3(10 + 2.5f * c, 0.5f, -2.5f * s)));
    EXPECT_TRUE(Near(wheel.worldBounds.halfExtents, Vector3(0.5f * c, 0.5f, 0.5f * s)));
    // The instance's box holds both entries.
    EXPECT_TRUE(Near(four.GetBounds().Min(), Vector3(0, 0, -3.0f * s)));
    // The far x, about 12.63, comes from the wheel, but the far z of 0.1 comes from the first
    // group, since the wheel's z runs only from -3s to -2s.
    EXPECT_TRUE(Near(four.GetBounds().Max(), Vector3(10 + 3.0f * c, 1, 0.1f)));
    EXPECT_NE(four.FindEntry(u"wheel"), nullptr);
    ASSERT_NE(four.FindMarker(u"headlight"), nullptr);
    EXPECT_EQ(four.FindMarker(u"HEADLIGHT")->first, Vector3(1, 2, 3));
    // Without bounds in the file a node's box is the point where it stands.
    MeshInstance three(u"Three.ZRM");
    EXPECT_EQ(three.GetEntries()[1].worldBounds.centre, Vector3(10, 0, 0));
    EXPECT_EQ(three.GetEntries()[1].worldBounds.halfExtents, Vector3());
    // Material -1 draws with the first material.
    EXPECT_EQ(three.GetMesh()->GetGroups()[1].items[0].material, 0);
}

TEST_F(SharedMeshTest, ANodeOfAMissingGroupHasNoItems) {
    MeshData d = Sample(4);
    // Only groups 0 and 1 exist. Unlike an item's bad part or material, a node's bad group does
    // not make the file damaged: the node keeps its entry, with no items and a box of no size.
    d.nodes[1].group = 9;
    WriteBytes("Models/Odd.ZRM", EncodeMeshData(d));
    MeshInstance odd(u"Odd.ZRM");
    ASSERT_EQ(odd.GetEntries().size(), 2u);
    EXPECT_TRUE(odd.GetEntries()[1].items.empty());
    EXPECT_EQ(odd.GetEntries()[1].worldBounds.halfExtents, Vector3());
}

TEST(MeshGeometryTest, SpheresAndPlanes) {
    // The point lies exactly on the surface, which counts as inside. In the next check the
    // distance is the square root of 2, about 1.41, beyond the radius of 1 although neither axis
    // alone differs by more than 1.
    EXPECT_TRUE(SphereContainsPoint({0, 0, 0}, 2, {2, 0, 0}));
    EXPECT_FALSE(SphereContainsPoint({1, 1, 1}, 1, {2, 2, 1}));
    // The plane y = 1, moved up by 2 and turned a quarter about Z (y becomes -x).
    Plane p;
    p.SetFromPointNormal({0, 1, 0}, {0, 1, 0});
    // With the left factor applied first, (5, 1, 7) goes to (5, 3, 7) and then to (-3, 5, 7), so
    // the plane becomes x = -3 with its normal along -x. The point that started one unit above
    // ends at x = -4, still on the positive side.
    Matrix4 m = Matrix4::Translation({0, 2, 0}) * Matrix4::AxisRotation(Vector3::UnitZ, kPi / 2.0f);
    TransformPlane(&p, m);
    const Vector3 onIt = Vector3::TransformPoint({5, 1, 7}, m);
    EXPECT_NEAR(p.Distance(onIt), 0.0f, 1e-5f);
    EXPECT_GT(p.Distance(Vector3::TransformPoint({5, 2, 7}, m)), 0.5f);
    // A singular matrix leaves the plane alone.
    Plane q = p;
    // Scaling x by 0 leaves a matrix without an inverse.
    TransformPlane(&q, Matrix4::Scaling({0, 1, 1}));
    EXPECT_EQ(q.normal, p.normal);
}

}  // namespace
}  // namespace zr::test
