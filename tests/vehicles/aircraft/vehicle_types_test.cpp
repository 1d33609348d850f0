// The type lists over a data folder of the test's own, without a video device: the type folders
// (folders only, sorted ignoring case), the lookup by the exact characters, the body box from the
// CHOPPER or HULL nodes (the whole model without them, a unit box without a model), the camera
// records with their missing files logged once each, saving them, an empty kind found later, and
// the editor's preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/format.h"
#include "devices/meshes/mesh_data.h"
#include "tests/support/test_support.h"
#include "vehicles/aircraft/vehicle_types.h"

namespace zr::test {
namespace {

// A model file with one empty group per node: each node (name, group box centre, half size, node
// position).
struct NodeSpec {
    const char16_t* name;
    Vector3 centre;
    Vector3 half;
    Vector3 position;
};

// Each node gets a group of its own, and its box is written straight into the bounds. The groups
// hold no geometry, so a test picks the exact box it wants and can work out the expected union by
// hand.
std::string ModelBytes(std::initializer_list<NodeSpec> nodes) {
    MeshData data;
    for (const NodeSpec& n : nodes) {
        MeshGroupData g;
        g.name = n.name;
        g.bounds.centre = n.centre;
        g.bounds.halfExtents = n.half;
        MeshNodeData node;
        node.name = n.name;
        node.position = n.position;
        // Taken before the push below, so it is the index the group is about to get: 0 for the
        // first node, 1 for the second.
        node.group = static_cast<int32_t>(data.groups.size());
        data.groups.push_back(g);
        data.nodes.push_back(node);
    }
    const std::vector<uint8_t> bytes = EncodeMeshData(data);
    return std::string(bytes.begin(), bytes.end());
}

std::string CameraBytes(const Vector3& offset, float fov) {
    zrCamMode r;
    r.offset = offset;
    r.fov = r.fov2 = fov;
    r.mode = 4;
    const std::vector<uint8_t> bytes = EncodeCamModeFile(r);
    return std::string(bytes.begin(), bytes.end());
}

// Counts lines, not occurrences, so a line holding the text twice counts once. The tests need the
// number to tell "logged once" from "logged on every lookup".
int32_t LinesWith(const LogCapture& log, const std::string& text) {
    const std::vector<std::string> lines = log.Lines();
    return static_cast<int32_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// The fixture swaps the mounted data for its own folder. The members are built before the
// constructor body, so the log is already capturing when the first list loads and the counts cover
// the whole test.
class VehicleTypesTest : public ::testing::Test {
protected:
    // The folders cover the cases apart: b has two CHOPPER nodes in different letter case beside a
    // much wider node, A has a model without such a node, c has no model, and NotAType is a file
    // among the folders. Dart carries both prefixes, to show which one an airplane takes.
    VehicleTypesTest() {
        dir.Write("Choppers/b/Body.ZRM",
                  ModelBytes({{u"CHOPPER_Body", Vector3(0, 5, 0), Vector3(2, 3, 4), Vector3(10, 0, 0)},
                              {u"chopper_tail", Vector3(0, 0, 0), Vector3(1, 1, 1), Vector3(10, 0, 20)},
                              {u"Blades", Vector3(0, 0, 0), Vector3(50, 1, 50), Vector3(10, 20, 0)}}));
        dir.Write("Choppers/b/1.CAM", CameraBytes(Vector3(0, 60, -200), 1.1f));
        dir.Write("Choppers/A/Body.ZRM", ModelBytes({{u"Other", Vector3(1, 1, 1), Vector3(3, 3, 3), Vector3()}}));
        dir.Write("Choppers/c/readme.txt", "no model");
        dir.Write("Choppers/NotAType", "a file without extension");
        dir.Write("Planes/Dart/Body.ZRM", ModelBytes({{u"HULL_Body", Vector3(0, 0, 0), Vector3(5, 4, 50), Vector3()},
                                                      {u"CHOPPER_x", Vector3(0, 0, 0), Vector3(99, 99, 99), Vector3()}}));
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
    }
    // The body runs before dir is destroyed, so the mount goes while its folder still exists. When
    // ZR_TEST_DATA is set, that folder is mounted again for the tests that run after this one in
    // the same process.
    ~VehicleTypesTest() override {
        Files().UnmountAll();
        if (const char* data = std::getenv("ZR_TEST_DATA")) Files().Mount(std::make_unique<DirectoryFileSystem>(data));
    }

    TempDir dir;
    LogCapture log{3};
};

TEST_F(VehicleTypesTest, TypesAreTheFoldersSortedIgnoringCase) {
    VehicleTypeList list(VehicleKind::kChopper);
    // Loaded by hand here. The other tests go straight to Find, which has to load the list by
    // itself.
    list.Load();
    // The file NotAType is left out, while c counts although it has no model.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Get(0)->name, u"A");
    EXPECT_EQ(list.Get(1)->name, u"b");
    EXPECT_EQ(list.Get(2)->name, u"c");
    EXPECT_EQ(list.Get(1)->path, u"Choppers\\b");
    EXPECT_EQ(list.Get(1)->engineSoundFile, u"Choppers\\b\\EngineBase.WAV");
    // The index equal to the count is already out of range and gives null.
    EXPECT_EQ(list.Get(3), nullptr);
    // Get hands out the base type. The cast shows that a chopper list builds ChopperType objects,
    // and the last check of this test shows that an airplane list does not.
    auto* chopper = dynamic_cast<ChopperType*>(list.Get(1));
    ASSERT_NE(chopper, nullptr);
    EXPECT_EQ(chopper->startHealth, 250.0f) << "set when the type is loaded";
    EXPECT_EQ(chopper->forwardSpeed, 1600.0f);
    EXPECT_EQ(chopper->forwardResponse, 0.0025f);
    VehicleTypeList planes(VehicleKind::kAirplane);
    ASSERT_NE(planes.Find(u"Dart"), nullptr);
    EXPECT_EQ(planes.Find(u"Dart")->engineSoundFile, u"Planes\\Dart\\Engine.WAV");
    EXPECT_EQ(dynamic_cast<ChopperType*>(planes.Find(u"Dart")), nullptr);
}

TEST_F(VehicleTypesTest, LookupMatchesTheExactCharactersElseTheFirstType) {
    VehicleTypeList list(VehicleKind::kChopper);
    EXPECT_EQ(list.Find(u"b")->name, u"b");
    EXPECT_EQ(list.Find(u"c")->name, u"c");
    EXPECT_EQ(list.Find(u"B")->name, u"A") << "another letter case finds no type";
    // An empty name is handled like an unknown one: it falls back to the first type in sorted
    // order, here A.
    EXPECT_EQ(list.Find(u"")->name, u"A");
    EXPECT_EQ(list.Find(u"Nothing")->name, u"A");
}

TEST_F(VehicleTypesTest, TheBodyBoxComesFromTheNamedNodesTheWholeModelOrAUnitBox) {
    VehicleTypeList list(VehicleKind::kChopper);
    // b: CHOPPER_Body (centre 10,5,0, half 2,3,4) and chopper_tail (centre 10,0,20, half 1,1,1).
    const VehicleType* b = list.Find(u"b");
    // Body spans x 8..12, y 2..8, z -4..4 and the tail x 9..11, y -1..1, z 19..21. Together that
    // is x 8..12, y -1..8, z -4..21, so the centre is (10, 3.5, 8.5) and the half size (2, 4.5,
    // 12.5). The tail counts only if the prefix is matched ignoring case.
    EXPECT_EQ(b->bodyCentre, Vector3(10.0f, 3.5f, 8.5f));
    EXPECT_EQ(b->bodyHalfSize, Vector3(2.0f, 4.5f, 12.5f));
    // Blades reaches from x -40 to 60 and encloses the other two nodes in x, which leaves a half
    // size of 50.
    EXPECT_EQ(b->modelBounds.halfExtents.x, 50.0f) << "the whole model takes in the blades";
    EXPECT_EQ(b->Nodes().size(), 3u);
    // A: no CHOPPER node: the whole model.
    const VehicleType* a = list.Find(u"A");
    EXPECT_EQ(a->bodyCentre, Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(a->bodyHalfSize, Vector3(3.0f, 3.0f, 3.0f));
    EXPECT_EQ(LinesWith(log, "has no CHOPPER node"), 1);
    // c: no model: a unit box.
    const VehicleType* c = list.Find(u"c");
    EXPECT_EQ(c->bodyCentre, Vector3());
    // Half sizes of 0.5 around the origin make a box one unit wide, so a type without a model
    // still has a body of some size.
    EXPECT_EQ(c->bodyHalfSize, Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(c->Nodes().size(), 0u);
    // Airplanes take the HULL nodes only.
    VehicleTypeList planes(VehicleKind::kAirplane);
    // Had CHOPPER_x been taken in as well, the half size would be 99 on each axis.
    EXPECT_EQ(planes.Find(u"Dart")->bodyHalfSize, Vector3(5.0f, 4.0f, 50.0f));
}

TEST_F(VehicleTypesTest, CameraRecordsComeFromTheirFilesOrAsAMissingFileGivesThem) {
    VehicleTypeList list(VehicleKind::kChopper);
    const VehicleType* b = list.Find(u"b");
    EXPECT_EQ(b->cameras[0].offset, Vector3(0.0f, 60.0f, -200.0f));
    EXPECT_FLOAT_EQ(b->cameras[0].fov, 1.1f);
    for (int32_t i = 0; i < kTypeCameraCount; ++i) {
        // The file of camera 0 was encoded from a record with mode 4, yet mode 0 is expected: the
        // mode follows the slot in the array, not the file.
        EXPECT_EQ(b->cameras[static_cast<size_t>(i)].mode, i);
        if (i > 0) EXPECT_EQ(b->cameras[static_cast<size_t>(i)].fov, 75.0f) << "camera " << i;
    }
    // Camera checks its index on both sides and gives null outside the range.
    EXPECT_EQ(b->Camera(10), nullptr);
    EXPECT_EQ(b->Camera(-1), nullptr);
    // Each missing file is named once.
    EXPECT_EQ(LinesWith(log, "Choppers\\b\\2.CAM"), 1);
    EXPECT_EQ(LinesWith(log, "Choppers\\b\\1.CAM"), 0);
    // A second lookup must not read the files again, so the count checked below stays at 1.
    list.Find(u"b");
    EXPECT_EQ(LinesWith(log, "Choppers\\b\\2.CAM"), 1);
}

TEST_F(VehicleTypesTest, SavingWritesTheFourCameraFilesThatReadBackEqual) {
    VehicleTypeList list(VehicleKind::kChopper);
    VehicleType* b = list.Find(u"b");
    b->cameras[2].offset = Vector3(0.0f, 33.0f, -99.0f);
    b->cameras[3].fov = 0.9f;
    // The folder passed is the root; the type's own path is added below it. It is also the mounted
    // folder, so the files written here are the ones the next list reads.
    ASSERT_TRUE(b->SaveCameras(dir.Path()));
    // A new list is needed because the first one keeps the records it has loaded and would not
    // show what is on disk.
    VehicleTypeList again(VehicleKind::kChopper);
    const VehicleType* read = again.Find(u"b");
    for (int32_t i = 0; i < kTypeCameraFiles; ++i) {
        const zrCamMode& x = b->cameras[static_cast<size_t>(i)];
        const zrCamMode& y = read->cameras[static_cast<size_t>(i)];
        EXPECT_EQ(x.offset, y.offset) << i;
        EXPECT_EQ(x.lookOffset, y.lookOffset) << i;
        EXPECT_EQ(x.fov, y.fov) << i;
        EXPECT_EQ(x.fov2, y.fov2) << i;
        EXPECT_EQ(x.viewCar, y.viewCar) << i;
        EXPECT_EQ(x.attached, y.attached) << i;
    }
    // Compared with the literal values as well: if saving had altered the record in memory, the
    // loop above would still find both sides equal.
    EXPECT_EQ(read->cameras[2].offset, Vector3(0.0f, 33.0f, -99.0f));
    EXPECT_FALSE(Files().FileExists(u"Choppers\\b\\5.CAM")) << "four files, no more";
}

TEST_F(VehicleTypesTest, AKindWithoutTypesHasNoneUntilOneComes) {
    VehicleTypeList ships(VehicleKind::kShip);
    // With no types at all there is no first type to fall back on, so the result is null and
    // callers have to check for it.
    EXPECT_EQ(ships.Find(u"Skiff"), nullptr);
    EXPECT_EQ(ships.Count(), 0);
    dir.Write("Ships/Skiff/Body.ZRM", ModelBytes({{u"HULL", Vector3(), Vector3(1, 1, 1), Vector3()}}));
    // Has to come between the write and the next lookup, so that a folder listing taken earlier
    // cannot hide the new folder.
    ClearFolderListings();
    // The same list object finds the type, so an empty result is not final: Find looks again while
    // the list has no types.
    ASSERT_NE(ships.Find(u"Skiff"), nullptr);
    EXPECT_EQ(ships.Count(), 1);
}

TEST_F(VehicleTypesTest, ThePreviewDrawsTheTypesModelAtThePlace) {
    VehicleTypeList list(VehicleKind::kChopper);
    const VehicleType* b = list.Find(u"b");
    Matrix4 at;
    at.SetTranslation(Vector3(1.0f, 2.0f, 3.0f));
    WString drawn;
    Matrix4 where;
    uint32_t layers = 0;
    // The drawing is left to the callback, which is how the preview can be tested without a video
    // device. The model path arrives as a view, so it is copied to outlast the call.
    b->RenderPreview(at, 4u, [&](WStringView model, const Matrix4& world, uint32_t bit) {
        drawn = WString(model);
        where = world;
        layers = bit;
    });
    EXPECT_EQ(drawn, u"Choppers\\b\\Body.ZRM");
    EXPECT_EQ(where.GetTranslation(), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(layers, 4u);
}

}  // namespace
}  // namespace zr::test
