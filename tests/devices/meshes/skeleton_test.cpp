// Skeleton files and the bone tree: every version, damaged files, bone frames and searches.
#include <gtest/gtest.h>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/math/scalar.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/meshes/skeleton.h"
#include "tests/devices/meshes/meshes_fixture.h"

namespace zr::test {
namespace {

// Root (index 3) carries Hips (0), which carries the two legs (1, 2).
std::vector<SkeletonBone> Tree() {
    SkeletonBone root = Bone(u"Root", 3, {0, 0, 0}, {0, 0.1f, 0});
    // Upright, from y = 0.9 to 1.6. The asymmetry between its head and tail lets the tests below
    // tell an offset taken from the parent's tail from one taken from its head.
    SkeletonBone hips = Bone(u"Hips", 0, {0, 0.9f, 0}, {0, 1.6f, 0});
    hips.third = Vector3(7, 8, 9);
    hips.boxCentre = Vector3(0, 0, 0.35f);
    hips.boxHalfExtents = Vector3(0.3f, 0.15f, 0.35f);
    hips.children.push_back(Bone(u"LeftLeg", 1, {-0.15f, 0.9f, 0}, {-0.15f, 0, 0}));
    hips.children.push_back(Bone(u"RightLeg", 2, {0.15f, 0.9f, 0}, {0.15f, 0, 0}));
    // push_back copies the bone with its children, so both legs must already hang on Hips; one
    // added to hips after this line would be missing from the tree.
    root.children.push_back(hips);
    return {root};
}

int CountLines(const LogCapture& log, const std::string& text) {
    int n = 0;
    // Each matching line adds one, however often the text occurs in it, so the result counts
    // messages and not occurrences.
    for (const std::string& l : log.Lines())
        n += l.find(text) != std::string::npos;
    return n;
}

using SkeletonFileTest = MeshDataFixture;

TEST_F(SkeletonFileTest, EveryVersionLoadsWithWhatItHolds) {
    struct Case {
        int32_t version;
        int updateLines;  // "Update your AM exporter": per missing piece per bone
    };
    // The tree has four bones. Version 2 holds neither the third vector nor the box, so each bone
    // is reported twice (8 lines); version 3 lacks only the box (4 lines). Version 1 gives a
    // single line per bone although all of its geometry is absent.
    for (const Case c : {Case{1, 4}, Case{2, 8}, Case{3, 4}, Case{4, 0}}) {
        SCOPED_TRACE(c.version);
        WriteBytes("Body.ZRSK", EncodeSkeleton(Tree(), c.version));
        // The capture has to exist before the skeleton, because the constructor itself reads the
        // file and writes the lines counted below.
        LogCapture log;
        Skeleton s(u"Body.ZRSK", nullptr);
        ASSERT_TRUE(s.IsLoaded());
        EXPECT_EQ(CountLines(log, "Update your AM exporter"), c.updateLines);
        EXPECT_EQ(s.GetBoneCount(), 4);
        // No Update has run yet, and until then the bone matrices are the identity, which leaves a
        // skinned body in its bind pose.
        for (const Matrix4& m : s.GetBoneMatrices())
            EXPECT_EQ(m, Matrix4::Identity);
        // The root-motion bone is the child of the top-level bone here, not the top-level bone
        // itself.
        const SkeletonBone* hips = s.GetRootMotionBone();
        ASSERT_NE(hips, nullptr);
        EXPECT_EQ(hips->name, u"Hips");
        const SkeletonBone* left = s.FindBone(u"leftleg");
        ASSERT_NE(left, nullptr);
        if (c.version == 1) {
            // Numbered in reading order, without geometry.
            EXPECT_EQ(s.GetTopLevelBones()[0].index, 0);
            // A parent is numbered before its children: Root 0, Hips 1, LeftLeg 2. The indices 3,
            // 0 and 1 given in Tree() do not survive this version.
            EXPECT_EQ(hips->index, 1);
            EXPECT_EQ(left->index, 2);
            EXPECT_EQ(hips->head, Vector3());
            continue;
        }
        EXPECT_EQ(hips->index, 0);
        EXPECT_EQ(left->index, 1);
        // Comparing addresses shows that the lookup by index leads to the bone inside the tree and
        // not to a copy of it.
        EXPECT_EQ(s.BoneByIndex(3), &s.GetTopLevelBones()[0]);
        EXPECT_EQ(left->tail, Vector3(-0.15f, 0, 0));
        // The offset runs from the parent's tail to the bone's head: (-0.15, 0.9, 0) less (0, 1.6,
        // 0) is (-0.15, -0.7, 0).
        EXPECT_TRUE(Near(left->offset, Vector3(-0.15f, -0.7f, 0)));
        // A piece the version does not hold reads as zero, so code using it must cope with zero
        // vectors from older files.
        EXPECT_EQ(hips->third, c.version >= 3 ? Vector3(7, 8, 9) : Vector3());
        EXPECT_EQ(hips->boxHalfExtents, c.version >= 4 ? Vector3(0.3f, 0.15f, 0.35f) : Vector3());
        // Without a box the body centre is the bone's middle; with one, the box centre in the
        // bone's frame (Hips points up: its forward row is +Y, so the box's z goes along +Y).
        EXPECT_TRUE(
            Near(BoneBodyCentre(*hips), c.version >= 4 ? Vector3(0, 0.35f, 0) : Vector3(0, 1.25f, 0)));
    }
}

TEST_F(SkeletonFileTest, DamagedFilesAreRefusedWithALineNamingThem) {
    std::vector<SkeletonBone> tooMany = {Bone(u"Root", 0, {}, {0, 1, 0})};
    tooMany[0].children.push_back(Bone(u"Chain", 1, {}, {0, 1, 0}));
    // Root and Chain take indices 0 and 1, and the loop adds 2 up to and including kMaxBones. That
    // makes kMaxBones + 1 bones with distinct indices, so only the count is at fault.
    for (int32_t i = 2; i <= kMaxBones; ++i)
        tooMany[0].children.push_back(Bone(u"Bone", i, {}, {0, 1, 0}));
    std::vector<SkeletonBone> outOfRange = Tree();
    // Four bones allow indices 0 to 3, so 4 is the first value out of range.
    outOfRange[0].children[0].children[1].index = 4;
    std::vector<SkeletonBone> shared = Tree();
    // RightLeg takes the index of LeftLeg. The value is within range, so only a check for
    // duplicates can find it.
    shared[0].children[0].children[1].index = 1;
    std::vector<uint8_t> cut = EncodeSkeleton(Tree(), 4);
    // Only the end is lost; the header stays whole, so the file is recognised as a skeleton and
    // fails while its contents are read.
    cut.resize(cut.size() - 5);
    std::vector<uint8_t> mesh = EncodeSkeleton(Tree(), 4);
    // Byte 7 tells the kind of file, and a skeleton has 4 there, as the nine-byte case below also
    // does. The signature stays intact, hence "not a skeleton" where a broken signature gives "not
    // a valid skeleton".
    mesh[7] = 3;
    std::vector<uint8_t> foreign = EncodeSkeleton(Tree(), 4);
    foreign[1] = 'X';
    std::vector<uint8_t> hugeCount = EncodeSkeleton(Tree(), 4);
    // Filling the three low bytes of the count gives 0xFFFFFF, over 16 million, while the top byte
    // keeps it from turning negative. The reader must refuse it without trusting it as a size.
    hugeCount[19] = hugeCount[20] = hugeCount[21] = 0xFF;

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* line;
    };
    const Case cases[] = {
        {"101 bones", EncodeSkeleton(tooMany, 4), "Body.ZRSK is damaged: more than 100 bones"},
        {"an index past the bones", EncodeSkeleton(outOfRange, 4),
         "Body.ZRSK is damaged: bone RightLeg has index 4"},
        {"two bones of one index", EncodeSkeleton(shared, 4), "share index 1"},
        {"cut short", cut, "Body.ZRSK is damaged"},
        {"a huge count", hugeCount, "Body.ZRSK is damaged"},
        {"a mesh", mesh, "Body.ZRSK is not a skeleton"},
        {"foreign", foreign, "Body.ZRSK is not a valid skeleton"},
        {"nine bytes", {'Z', 'R', '2', 0, 0, 0, 0, 4, 0}, "Body.ZRSK is not a valid skeleton"},
    };
    // The cases end in one state, whichever check failed: a skeleton that is not loaded and has no
    // bones. For a bad index the bones could be read, so this also shows that a refused tree is
    // not kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes("Body.ZRSK", c.bytes);
        LogCapture log;
        Skeleton s(u"Body.ZRSK", nullptr);
        EXPECT_TRUE(log.Contains(c.line));
        EXPECT_FALSE(s.IsLoaded());
        EXPECT_EQ(s.GetBoneCount(), 0);
        EXPECT_EQ(s.FindBone(u"Hips"), nullptr);
        // An empty skeleton updates and answers without bones.
        s.Update(0.1f);
        EXPECT_EQ(s.TakeRootMotion(), Vector3());
    }
    // A missing file is not valid either.
    LogCapture log;
    Skeleton missing(u"Nowhere.ZRSK", nullptr);
    EXPECT_TRUE(log.Contains("Nowhere.ZRSK is not a valid skeleton"));
}

TEST_F(SkeletonFileTest, ASkeletonWithAHolderGivesItTheBoneParameters) {
    WriteBytes("Models/Body.ZRM", EncodeMeshData(MeshBuilder(true).data));
    MeshInstance body(u"Body.ZRM");
    // Declared after its holder, the skeleton is destroyed first, while the holder it was given
    // still exists.
    Skeleton s(Tree(), &body);
    // The parameters cover every index up to the bone limit, not just the four bones of this tree:
    // 99 is the last and 100, checked below, has none.
    for (int i : {0, 1, 99})
        EXPECT_NE(body.FindOwnParam(InternParamName(FormatString("WorldArray[%d]", i))), nullptr) << i;
    EXPECT_NE(body.FindOwnParam(InternParamName(u"BoneMatrices")), nullptr);
    EXPECT_EQ(body.FindOwnParam(InternParamName(u"WorldArray[100]")), nullptr);
}

TEST(SkeletonBonesTest, SearchesStartAtTheRootMotionBone) {
    Skeleton s(Tree(), nullptr);
    // The count includes the bone it starts from: Root, Hips and two legs.
    EXPECT_EQ(Skeleton::CountBones(s.GetTopLevelBones()[0]), 4);
    EXPECT_EQ(s.FindBone(u"HIPS"), s.GetRootMotionBone());
    EXPECT_NE(s.FindBone(u"RightLeg"), nullptr);
    // The top-level bone lies outside the search.
    EXPECT_EQ(s.FindBone(u"Root"), nullptr);
    Vector3 p(1, 2, 3), d(0, 1, 0);
    // With no bone the point is left as it was, so a caller may pass on the result of a failed
    // search.
    s.TransformByBone(nullptr, &p, &d);
    EXPECT_EQ(p, Vector3(1, 2, 3));
    EXPECT_EQ(s.GetTopAnimation(), nullptr);
    EXPECT_EQ(s.GetTopTrackTime(), 0.0f);
}

TEST(SkeletonBonesTest, TheSkinningMatrixTakesTheBindBodyToItsPose) {
    // The bones point up, down and aslant, and the last has its head on its tail, so that it gives
    // no direction to build a frame from and must still produce a usable one.
    for (const SkeletonBone& bone :
         {Bone(u"Up", 0, {0, 1, 0}, {0, 2, 0}), Bone(u"Down", 0, {1, 1, 1}, {1, 0, 1}),
          Bone(u"Slanted", 0, {0.2f, -0.3f, 0.5f}, {1.1f, 0.4f, -0.2f}),
          Bone(u"Point", 0, {1, 1, 1}, {1, 1, 1})}) {
        SCOPED_TRACE(ToUtf8(bone.name));
        // In the bind pose the body is where it always was: the identity.
        Vector3 position;
        Quaternion rotation;
        // BoneBodyFrame turns a bone matrix into the position and rotation of a body, and
        // BoneSkinMatrix turns these back into a bone matrix. The two must agree on the bind
        // frame, or a body at rest would already deform the mesh.
        BoneBodyFrame(bone, Matrix4::Identity, &position, &rotation);
        const Matrix4 rest = BoneSkinMatrix(bone, position, rotation);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(rest.m[r][c], Matrix4::Identity.m[r][c], 1e-5f);
        // Under a world matrix, the skinning matrix is that matrix.
        Matrix4 world = Matrix4::Rotation(Quaternion::FromAxisAngle(Vector3(1, 2, 3).Normalized(), 0.7f));
        world.SetTranslation({4, -5, 6});
        BoneBodyFrame(bone, world, &position, &rotation);
        const Matrix4 moved = BoneSkinMatrix(bone, position, rotation);
        // Head and tail alone would not reveal a wrong twist about the bone's own axis; the third
        // point lies off the bone and does.
        for (const Vector3& p : {bone.head, bone.tail, Vector3(3, 1, -2)})
            EXPECT_TRUE(Near(Vector3::TransformPoint(p, moved), Vector3::TransformPoint(p, world), 1e-4f));
    }
}

TEST(SkeletonBonesTest, ATreeMadeInMemoryIsCheckedAsAFileIs) {
    std::vector<SkeletonBone> bad = Tree();
    // The tree has four bones, so 7 is out of range, and the message names the bone just as it
    // does for a file.
    bad[0].index = 7;
    LogCapture log;
    Skeleton s(bad, nullptr);
    EXPECT_FALSE(s.IsLoaded());
    EXPECT_TRUE(log.Contains("bone Root has index 7"));
    EXPECT_EQ(s.GetRootMotionBone(), nullptr);
}

}  // namespace
}  // namespace zr::test
