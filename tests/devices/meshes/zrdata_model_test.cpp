// The data tool's model writers run on small sources, and the demo models they wrote for the run
// data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/base/file_system.h"
#include "core/base/text_tree.h"
#include "core/math/scalar.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/meshes/soft_mesh.h"
#include "tests/devices/meshes/meshes_fixture.h"

namespace zr::test {
namespace {

// Each test writes small text sources into the fixture's folder, runs the tool there as a child
// process, and reads the result back with the engine's own reader. What is checked is therefore
// that writer and reader agree, not the bytes of a file.
class ZrdataModelTest : public MeshDataFixture {
protected:
    // Runs zrdata in the data folder; returns its exit code.
    int Run(const std::vector<std::string>& args) {
        // The working folder is the fixture's folder, so the relative paths in the tests'
        // arguments and those in the tool's messages ("src/A.obj:3") are the same on any machine.
        ChildProcess tool(ZRDATA_PATH, args, dir_.Path());
        EXPECT_TRUE(tool.Started());
        tool.CloseInput();
        const int code = tool.Wait(kEventTimeout);
        // Taken after the wait, so it holds what the tool said up to its end. Each run replaces
        // it, so a check on the output has to come before the next Run.
        output = tool.Output();
        return code;
    }

    // Opens the file by the same relative name that the tool was given. A failed read is reported
    // with the reader's reason but does not stop the test, because the ASSERT macros cannot be
    // used in a function that returns a value; callers assert on the sizes before they index.
    MeshData ReadMesh(const std::string& name) {
        std::unique_ptr<Stream> s = Files().OpenUnique(WidenString(name));
        MeshData d;
        WString reason;
        EXPECT_EQ(ReadMeshData(*s, WidenString(name), &d, &reason), MeshReadResult::kOk) << ToUtf8(reason);
        return d;
    }

    // The position is the first three floats (12 bytes) of a vertex, at v times the stride, so
    // this works for the 32-byte and the 36-byte layout alike. The bytes are copied out since a
    // byte buffer promises no alignment for floats.
    static Vector3 PositionOf(const MeshPartData& p, int32_t v) {
        Vector3 out;
        std::memcpy(&out, &p.streams[0].bytes[static_cast<size_t>(v * p.streams[0].stride)], 12);
        return out;
    }

    // What the last Run printed; most checks also stream it, so a failure shows the tool's own
    // message.
    std::string output;
};

// Follows one OBJ with two materials through the writer: winding, axes, normals, material
// constants, draw items and marker.
TEST_F(ZrdataModelTest, ObjFilesBecomeMeshesInTheEnginesSpace) {
    dir_.Write("src/Sign.mtl",
               "newmtl Board\nKd 1 0.5 0.25\nd 0.5\nmap_Kd Wood.tga\nNs 10\n"
               "newmtl Post\nzr_shader Special.ZRS\nzr_constant Shine 2 3\nzr_texture Tex1 Grain.tga\n");
    dir_.Write("src/Sign.obj",
               "# a board on a post\nmtllib Sign.mtl\n"
               "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 -1\n"
               "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
               "usemtl Board\nf 1/1/1 2/2/1 3/3/1 4/4/1\n"
               "usemtl Post\nf 1 5 2\n"
               "zr_marker TIP 0 1 0 0 2 -1\n");
    ASSERT_EQ(Run({"mesh", "src/Sign.obj", "Models/Sign.ZRM"}), 0) << output;
    const MeshData d = ReadMesh("Models/Sign.ZRM");
    ASSERT_EQ(d.parts.size(), 1u);
    const MeshPartData& p = d.parts[0];
    // Eight floats: position at 0 to 2, normal at 3 to 5, texture coordinates at 6 and 7.
    EXPECT_EQ(p.streams[0].stride, 32);
    EXPECT_EQ(p.vertexCount, 7);  // four corners of the board, three of the post (own normal)
    // The quad's corners come in reverse order, z is negated, v counts from the top.
    EXPECT_EQ(PositionOf(p, p.indices[0]), Vector3(0, 1, 0));
    // The face 1 2 3 4 is written from its last corner, so index 0 is corner 4 at (0, 1, 0) and
    // index 1 is corner 3 at (1, 1, 0). Negating z mirrors the model, and turning the order round
    // keeps its faces looking outwards.
    EXPECT_EQ(PositionOf(p, p.indices[1]), Vector3(1, 1, 0));
    float corner[8];
    std::memcpy(corner, &p.streams[0].bytes[static_cast<size_t>(p.indices[0]) * 32], 32);
    // The file's normal (0, 0, 1) has its z negated together with the positions.
    EXPECT_EQ(corner[5], -1.0f);  // normal z
    EXPECT_EQ(corner[7], 0.0f);   // v of (0, 1) is 0
    // The quad's two triangles take indices 0 to 5, so the post starts at 6. Index 7 is the middle
    // corner of 1 5 2, which stays in the middle when the order is reversed: vertex 5, (0, 0, -1)
    // in the file.
    EXPECT_EQ(PositionOf(p, p.indices[7]), Vector3(0, 0, 1));
    // The post lies on the ground facing down, and gets that face normal.
    std::memcpy(corner, &p.streams[0].bytes[static_cast<size_t>(p.indices[7]) * 32], 32);
    // The post's corners give no normal. With the corners (1, 0, 0), (0, 0, 1), (0, 0, 0), the
    // edges from the first are (-1, 0, 1) and (-1, 0, 0), and their cross product points along -y.
    EXPECT_TRUE(Near(Vector3(corner[3], corner[4], corner[5]), Vector3(0, -1, 0)));

    ASSERT_EQ(d.materials.size(), 2u);
    EXPECT_EQ(d.materials[0].shader, u"Models\\Shaders\\zrModel_Textured.ZRS");
    // The colour and the texture only: the Ns line of the source adds no constant.
    ASSERT_EQ(d.materials[0].constants.size(), 2u);
    float colour[4];
    std::memcpy(colour, d.materials[0].constants[0].data.data(), 16);
    // Kd gives the first three numbers and d the fourth, the alpha.
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{1, 0.5f, 0.25f, 0.5f}));
    EXPECT_EQ(d.materials[0].constants[1].name, u"Tex0");
    // The string is built from all the stored bytes, so this also shows that the name is kept
    // without a closing zero.
    EXPECT_EQ(std::string(d.materials[0].constants[1].data.begin(), d.materials[0].constants[1].data.end()),
              "Wood.tga");
    EXPECT_EQ(d.materials[1].shader, u"Special.ZRS");
    // One constant comes first, then the source's own two in the order of their lines.
    ASSERT_EQ(d.materials[1].constants.size(), 3u);
    EXPECT_EQ(d.materials[1].constants[1].name, u"Shine");
    // Two floats, 2 and 3, at four bytes each: a constant is as long as the numbers given for it.
    EXPECT_EQ(d.materials[1].constants[1].data.size(), 8u);
    EXPECT_EQ(d.materials[1].constants[2].type, kMaterialConstantTexture);

    // Without --nodes the whole file is one group, with an item for each material.
    ASSERT_EQ(d.groups.size(), 1u);
    ASSERT_EQ(d.groups[0].items.size(), 2u);
    EXPECT_EQ(d.groups[0].items[0].indexCount, 6);
    EXPECT_EQ(d.groups[0].items[1].material, 1);
    EXPECT_EQ(d.groups[0].items[1].firstIndex, 6);
    // The board spans 0 to 1 in x and y, and the post reaches z = 1 after negation. The marker's
    // end at y = 2 takes no part, or the centre would be at y = 1.
    EXPECT_EQ(d.groups[0].bounds.centre, Vector3(0.5f, 0.5f, 0.5f));
    ASSERT_EQ(d.nodes.size(), 1u);
    EXPECT_EQ(d.nodes[0].name, u"Sign");
    ASSERT_EQ(d.markers.size(), 1u);
    // Markers go through the same change of axes: (0, 2, -1) becomes (0, 2, 1).
    EXPECT_EQ(d.markers[0].second, Vector3(0, 2, 1));

    // Older layouts on request.
    ASSERT_EQ(Run({"mesh", "src/Sign.obj", "Models/Old.ZRM", "--version", "2", "--node", "Board"}), 0)
        << output;
    EXPECT_EQ(ReadMesh("Models/Old.ZRM").version, 2);
}

// Covers --nodes: a node for each group name, and a wheel's vertices stored relative to its own
// centre.
TEST_F(ZrdataModelTest, WithNodesEveryGroupIsANodeAndWheelsTurnAboutTheirCentres) {
    dir_.Write("src/Kart.mtl", "newmtl Paint\nKd 1 0 0\nnewmtl Tyre\nKd 0 0 0\n");
    dir_.Write("src/Kart.obj",
               "mtllib Kart.mtl\n"
               "g CAR_BODY\nusemtl Paint\nv -1 0 -2\nv 1 0 -2\nv 1 1 2\nf 1 2 3\n"
               "g WHEEL_1\nusemtl Tyre\nv 3 -1 -5\nv 3 1 -5\nv 3 1 -3\nv 3 -1 -3\nf 4 5 6 7\n"
               "g CAR_BODY\nusemtl Tyre\nf 1 3 2\n");
    ASSERT_EQ(Run({"mesh", "src/Kart.obj", "Vehicles/Kart.ZRM", "--nodes"}), 0) << output;
    const MeshData d = ReadMesh("Vehicles/Kart.ZRM");
    // There are three g lines but two nodes: the second CAR_BODY block joins the first.
    ASSERT_EQ(d.nodes.size(), 2u);
    ASSERT_EQ(d.groups.size(), 2u);
    EXPECT_EQ(d.nodes[0].name, u"CAR_BODY");
    // The body stays at the origin although the centre of its box is at (0, 0.5, 0); only the
    // wheel is moved to its centre.
    EXPECT_EQ(d.nodes[0].position, Vector3());
    // The body's group draws both of its materials; the wheel's one.
    EXPECT_EQ(d.groups[static_cast<size_t>(d.nodes[0].group)].items.size(), 2u);
    EXPECT_EQ(d.nodes[1].name, u"WHEEL_1");
    // OBJ z is negated: the wheel's centre is (3, 0, 4), its vertices lie about it.
    EXPECT_EQ(d.nodes[1].position, Vector3(3, 0, 4));
    const MeshGroupData& wheel = d.groups[static_cast<size_t>(d.nodes[1].group)];
    ASSERT_EQ(wheel.items.size(), 1u);
    // The group's bounds are in the node's space, so the wheel's box lies about zero. Its x half
    // extent is 0 because the wheel is a flat quad.
    EXPECT_TRUE(Near(wheel.bounds.centre, Vector3()));
    EXPECT_TRUE(Near(wheel.bounds.halfExtents, Vector3(0, 1, 1)));
    const MeshPartData& p = d.parts[0];
    for (int32_t i = 0; i < wheel.items[0].indexCount; ++i) {
        // An item's indices are a run in the part's shared index list, so firstIndex has to be
        // added; starting from 0 would read the body's vertices.
        const Vector3 v = PositionOf(p, p.indices[static_cast<size_t>(wheel.items[0].firstIndex + i)]);
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(std::fabs(v.y), 1.0f);
        EXPECT_EQ(std::fabs(v.z), 1.0f);
    }
    // Without --nodes the same file is one node, as before.
    ASSERT_EQ(Run({"mesh", "src/Kart.obj", "Vehicles/One.ZRM"}), 0) << output;
    EXPECT_EQ(ReadMesh("Vehicles/One.ZRM").nodes.size(), 1u);
}

// Covers names with blanks and brackets, the text lines of a node, and the pivot asked for by
// zr_pivot.
TEST_F(ZrdataModelTest, QuotedGroupNamesNodeTextsAndPivotsReadBack) {
    dir_.Write("src/Heli.mtl", "newmtl Paint\nKd 1 1 0\n");
    dir_.Write("src/Heli.obj",
               "mtllib Heli.mtl\nusemtl Paint\n"
               "g CHOPPER_Body\nv -1 0 -2\nv 1 0 -2\nv 1 1 2\nf 1 2 3\n"
               "g \"Heli blades [main]\"\nzr_pivot\nv -4 3 -1\nv 4 3 -1\nv 4 3 3\nf 4 5 6\n"
               "g Gun\nzr_text \"ENTITY zrTurret\"\nzr_text \"WEAPON zrChaingun\"  # the gun\n"
               "zr_text \"WEAPONID 1\"\nv 0 -1 1\nv 1 -1 1\nv 0 -2 1\nf 7 8 9\n");
    ASSERT_EQ(Run({"mesh", "src/Heli.obj", "Choppers/Heli/Body.ZRM", "--nodes"}), 0) << output;
    const MeshData d = ReadMesh("Choppers/Heli/Body.ZRM");
    ASSERT_EQ(d.nodes.size(), 3u);
    EXPECT_EQ(d.nodes[0].name, u"CHOPPER_Body");
    EXPECT_EQ(d.nodes[0].text, u"");
    EXPECT_EQ(d.nodes[1].name, u"Heli blades [main]");
    // Pivoted: the blades turn about the centre of their box (OBJ z negated).
    EXPECT_EQ(d.nodes[1].position, Vector3(0, 3, -1));
    EXPECT_EQ(d.nodes[2].name, u"Gun");
    // The zr_text lines are joined by CR LF with none after the last, and the comment after the
    // closing quote is dropped.
    EXPECT_EQ(d.nodes[2].text, u"ENTITY zrTurret\r\nWEAPON zrChaingun\r\nWEAPONID 1");
    EXPECT_EQ(d.nodes[2].position, Vector3()) << "not pivoted";
    // A quote left open, or a text without quotes, is refused with its line.
    dir_.Write("src/Open.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng \"Heli blades\nf 1 2 3\n");
    EXPECT_EQ(Run({"mesh", "src/Open.obj", "Open.ZRM", "--nodes"}), 1);
    // The line named is that of the g statement, the fourth, not the end of the file where the
    // search for a quote could have stopped.
    EXPECT_NE(output.find("src/Open.obj:4: a quoted group name needs its closing quote"), std::string::npos) << output;
    dir_.Write("src/Bare.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nzr_text WEAPONID\nf 1 2 3\n");
    EXPECT_EQ(Run({"mesh", "src/Bare.obj", "Bare.ZRM", "--nodes"}), 1);
    EXPECT_NE(output.find("src/Bare.obj:4: expected: zr_text \"TEXT\""), std::string::npos) << output;
}

// Covers zr_properties, which writes key and value pairs into the text of a named group.
TEST_F(ZrdataModelTest, DamageModelPartsCarryTheirProperties) {
    dir_.Write("src/Hut.mtl", "newmtl Wall\nKd 1 1 1\n");
    // The properties may come before their group is given, and add to its zr_text lines.
    dir_.Write("src/Hut.obj",
               "mtllib Hut.mtl\nusemtl Wall\nzr_properties Roof Mass 30 ForceScale 2000\n"
               "g RUIN_Base\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
               "g Roof\nzr_text \"TYPE 2\"\nv 0 2 0\nv 1 2 0\nv 0 3 0\nf 4 5 6\n"
               "zr_properties Roof TorqueScale 500\n");
    ASSERT_EQ(Run({"mesh", "src/Hut.obj", "Models/Damage/Hut1.ZRM", "--nodes"}), 0) << output;
    const MeshData d = ReadMesh("Models/Damage/Hut1.ZRM");
    ASSERT_EQ(d.nodes.size(), 2u);
    EXPECT_EQ(d.nodes[0].text, u"");
    // The zr_text line leads although the first properties line stands above it in the source. The
    // pairs follow in source order, one to a line, with the pair given after the group at the end.
    EXPECT_EQ(d.nodes[1].text, u"TYPE 2\r\nMass 30\r\nForceScale 2000\r\nTorqueScale 500");
    // Pairs that do not pair up, and a group that never comes, are refused.
    dir_.Write("src/Odd.obj", "g A\nv 0 0 0\nv 1 0 0\nv 0 1 0\nzr_properties A Mass\nf 1 2 3\n");
    EXPECT_EQ(Run({"mesh", "src/Odd.obj", "Odd.ZRM", "--nodes"}), 1);
    // Mass has no value here, so the error carries the line of the statement itself.
    EXPECT_NE(output.find("src/Odd.obj:5: expected: zr_properties GROUP key value"), std::string::npos) << output;
    dir_.Write("src/Lost.obj", "g A\nv 0 0 0\nv 1 0 0\nv 0 1 0\nzr_properties B Mass 1\nf 1 2 3\n");
    EXPECT_EQ(Run({"mesh", "src/Lost.obj", "Lost.ZRM", "--nodes"}), 1);
    // That a group is missing can only be known once the whole file is read, since properties may
    // come before their group.
    EXPECT_NE(output.find("names the group B"), std::string::npos) << output;
}

// Takes one arm through the three writers. The mesh and the animation are both given the
// skeleton's source, from which their bone names are resolved.
TEST_F(ZrdataModelTest, SkinnedBodiesSkeletonsAndAnimationsFromText) {
    dir_.Write("src/Arm.skel.txt",
               "# an arm\nbone Root - 0 0 0 0 0.1 0\nbone Upper Root 0 0 0 0 1 0\n"
               "bone Lower Upper 0 1 0 0 2 0   # the forearm\nbox Lower 0 0 0.5 0.1 0.1 0.5\n");
    // The two faces share the corners 2 and 3, but belong to different bones.
    dir_.Write("src/Arm.obj", "g Upper\nv 0 0 0\nv 0 1 0\nv 1 0 0\nf 1 2 3\ng Lower\nv 0 2 0\nf 2 4 3\n");
    // The order of the bones line decides the order of the poses in a key: Lower is pose 0 and
    // Upper pose 1, the reverse of their order in the skeleton.
    dir_.Write("src/Bend.txt",
               "bones Lower Upper\nkey 0.5\nkey 0.25\nturn Lower 0 0 1 90\nmove Upper 0 0 2\nkey 0\n");
    ASSERT_EQ(Run({"skeleton", "src/Arm.skel.txt", "Models/Arm.ZRSK"}), 0) << output;
    ASSERT_EQ(Run({"mesh", "src/Arm.obj", "Models/Arm.ZRM", "--skeleton", "src/Arm.skel.txt"}), 0) << output;
    ASSERT_EQ(Run({"animation", "src/Bend.txt", "Models/Bend.ZRA", "--skeleton", "src/Arm.skel.txt"}), 0)
        << output;
    // The same source in the older layout, so that the loop below can hold both files to the same
    // results.
    ASSERT_EQ(Run({"animation", "src/Bend.txt", "Models/Old.ZRA", "--skeleton", "src/Arm.skel.txt",
                   "--older-layout"}),
              0)
        << output;

    Skeleton skeleton(u"Models\\Arm.ZRSK", nullptr);
    ASSERT_TRUE(skeleton.IsLoaded());
    const SkeletonBone* lower = skeleton.FindBone(u"Lower");
    ASSERT_NE(lower, nullptr);
    // Bones are numbered in the order of their lines: Root 0, Upper 1, Lower 2.
    EXPECT_EQ(lower->index, 2);
    EXPECT_EQ(lower->boxHalfExtents, Vector3(0.1f, 0.1f, 0.5f));
    // Root motion is taken from Upper, the child of Root, and not from bone 0.
    EXPECT_EQ(skeleton.GetRootMotionBone()->name, u"Upper");

    // The body: 36-byte vertices, each with the bone of its group.
    const MeshData body = ReadMesh("Models/Arm.ZRM");
    // Four bytes more than the 32 of a mesh written without a skeleton.
    EXPECT_EQ(body.parts[0].streams[0].stride, 36);
    EXPECT_EQ(body.materials[0].shader, u"Models\\Shaders\\zrModel_Skinned.ZRS");
    SoftMeshInstance soft(u"Arm.ZRM");
    const SoftStream& stream = soft.GetSoftMesh()->GetSoftParts()[0].streams[0];
    ASSERT_EQ(stream.vertexCount, 6);  // the shared corners are a vertex for each bone
    int upper = 0, lowerCount = 0;
    for (const SoftVertex& v : stream.source) {
        // The comparison adds 1 or 0. As the two counts make up all six vertices, none is left on
        // Root or another bone.
        upper += v.bone == 1;
        lowerCount += v.bone == 2;
    }
    EXPECT_EQ(upper, 3);
    EXPECT_EQ(lowerCount, 3);

    // The turn is about Lower's head; the move comes on top.
    for (const char16_t* file : {u"Models\\Bend.ZRA", u"Models\\Old.ZRA"}) {
        const Animation bend(file, true);
        ASSERT_EQ(bend.KeyCount(), 3);
        // The number of a key is a length of time, not a moment: 0.5 + 0.25 + 0 = 0.75.
        EXPECT_FLOAT_EQ(bend.GetLoopLength(), 0.75f);
        const KeyPose turned = bend.GetKeys()[1].poses[0];
        Matrix4 m = Matrix4::Rotation(turned.rotation);
        // Turning (0, 1, 0) by 90 degrees about z gives (-1, 0, 0), so the pose needs the position
        // (1, 1, 0) to hold Lower's head in place. Its tail (0, 2, 0) then goes to (-2, 0, 0) +
        // (1, 1, 0) = (-1, 1, 0).
        m.SetTranslation(turned.position);
        EXPECT_TRUE(Near(Vector3::TransformPoint({0, 1, 0}, m), Vector3(0, 1, 0)));
        EXPECT_TRUE(Near(Vector3::TransformPoint({0, 2, 0}, m), Vector3(-1, 1, 0)));
        // Upper moves by 2 along z, yet the checks on Lower above find z = 0: the parent's move is
        // not worked into the child's pose.
        EXPECT_TRUE(Near(bend.GetKeys()[1].poses[1].position, Vector3(0, 0, 2)));
        // A key starts from rest. The turn given under the second key does not carry over into the
        // third.
        EXPECT_EQ(bend.GetKeys()[2].poses[0].rotation, Quaternion::Identity);
    }
}

// Runs a table of faulty sources, each with the message it must give.
TEST_F(ZrdataModelTest, SourcesWithMistakesAreRefusedWithTheLine) {
    // Shared by the cases that pass --skeleton; it has the bones Root and Arm, so Leg is the name
    // it lacks.
    dir_.Write("src/Arm.skel.txt", "bone Root - 0 0 0 0 1 0\nbone Arm Root 0 1 0 0 2 0\n");
    // One faulty source: the label shown on failure, the file to write and its text, the tool's
    // arguments, and a part of the message expected.
    struct Case {
        const char* what;
        const char* file;
        const char* text;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"a face of a missing vertex",
         "src/A.obj",
         "v 0 0 0\nv 1 0 0\nf 1 2 3\n",
         {"mesh", "src/A.obj", "A.ZRM"},
         "src/A.obj:3: corner 3 names no vertex"},
        {"a group without a bone",
         "src/A.obj",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\ng Leg\nf 1 2 3\n",
         {"mesh", "src/A.obj", "A.ZRM", "--skeleton", "src/Arm.skel.txt"},
         "src/A.obj:4: no bone of the skeleton is named Leg"},
        {"no faces", "src/A.obj", "v 0 0 0\n", {"mesh", "src/A.obj", "A.ZRM"}, "no faces"},
        {"a parent given later",
         "src/S.txt",
         "bone Arm Root 0 1 0 0 2 0\nbone Root - 0 0 0 0 1 0\n",
         {"skeleton", "src/S.txt", "S.ZRSK"},
         "src/S.txt:1: parent Root is not a bone given before"},
        {"a bone given twice",
         "src/S.txt",
         "bone Root - 0 0 0 0 1 0\nbone Root - 0 0 0 0 1 0\n",
         {"skeleton", "src/S.txt", "S.ZRSK"},
         "src/S.txt:2: bone Root is given twice"},
        {"a bone the skeleton lacks",
         "src/W.txt",
         "bones Arm Leg\nkey 1\n",
         {"animation", "src/W.txt", "W.ZRA", "--skeleton", "src/Arm.skel.txt"},
         "Leg is not a bone of the skeleton"},
        {"a turn before any key",
         "src/W.txt",
         "bones Arm\nturn Arm 1 0 0 10\n",
         {"animation", "src/W.txt", "W.ZRA", "--skeleton", "src/Arm.skel.txt"},
         "src/W.txt:2: turn needs a key"},
        {"a negative key",
         "src/W.txt",
         "bones Arm\nkey -1\n",
         {"animation", "src/W.txt", "W.ZRA", "--skeleton", "src/Arm.skel.txt"},
         "expected: key SECONDS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir_.Write(c.file, c.text);
        // A fault in a source exits with 1. Checks that do not stop the test are used here, so one
        // failing case leaves the others to run.
        EXPECT_EQ(Run(c.args), 1);
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
    // The file left by the last case is still faulty, but the missing option is what gets
    // reported, and with 2: a wrong command line has its own exit code.
    EXPECT_EQ(Run({"animation", "src/W.txt", "W.ZRA"}), 2);
    EXPECT_NE(output.find("--skeleton"), std::string::npos) << output;
}

// A file of another kind given as a source is refused by naming what it is, not by a complaint
// about its first line, and nothing is written.
TEST_F(ZrdataModelTest, AFileOfAnotherKindIsRefusedByTheKindItIs) {
    // Takes ints because values such as 0xAC do not fit a signed char and would be refused as
    // narrowing in a braced list of chars.
    auto bytes = [](std::initializer_list<int> values) {
        std::string out;
        for (int v : values) out += static_cast<char>(v);
        return out;
    };
    // 16-bit little-endian units of the text.
    auto utf16 = [](const std::string& text, bool mark) {
        // The length is given because the mark is raw bytes and not text; without the mark the
        // result starts with the first character's own unit.
        std::string out = mark ? std::string("\xFF\xFE", 2) : std::string();
        // The braces matter: they make a string of the two characters, low byte first, while
        // parentheses would mean a count and a fill character. This holds for ASCII text only.
        for (char c : text) out += std::string{c, '\0'};
        return out;
    };
    std::string threeDs = bytes({0x4D, 0x4D, 0, 0, 0, 0, 0x02, 0x00, 0x0A, 0, 0, 0, 3, 0, 0, 0});
    // Byte 2 is filled in from the finished string's size, 16, so it follows if the list above is
    // changed.
    threeDs[2] = static_cast<char>(threeDs.size());
    // The literal holds zero bytes, at which a plain conversion would stop, so its length is
    // given. The 20 must be counted anew if the literal changes.
    const std::string wav = std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00", 20) +
                            bytes({1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0}) + "data" +
                            bytes({0, 0, 0, 0});
    const std::string font = bytes({0, 1, 0, 0, 0, 10, 0, 0x80, 0, 3, 0, 0x20}) + "cmap" + bytes({0, 0, 0, 0});
    // The content is a std::string, not a char pointer as in the test above, because these
    // contents have zero bytes inside.
    struct Case {
        const char* what;
        std::string content;
        const char* kind;
    };
    const Case cases[] = {
        {"a 3D Studio model", threeDs, "a 3D Studio (.3ds) model"},
        {"a UTF-16 text with its mark", utf16("v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n", true), "a UTF-16 text"},
        {"a UTF-16 text without it", utf16("v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n", false), "a UTF-16 text"},
        {"a WAV sound", wav, "a WAV sound"},
        {"a font", font, "a TrueType or OpenType font"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same .obj name serves for each kind, so only the content can tell the tool what it
        // was given.
        dir_.Write("src/Given.obj", c.content);
        EXPECT_EQ(Run({"mesh", "src/Given.obj", "Models/Given.ZRM"}), 1);
        EXPECT_NE(output.find(std::string("src/Given.obj is ") + c.kind + ", not an OBJ mesh"), std::string::npos)
            << output;
        // These are complaints of the OBJ reader itself; finding one would mean that the content
        // had been read as OBJ text.
        for (const char* old : {"no faces", "expected three numbers"})
            EXPECT_EQ(output.find(old), std::string::npos) << output;
        EXPECT_FALSE(std::filesystem::exists(dir_.File("Models/Given.ZRM")));
    }
    // The material library and the skeleton are told apart the same way.
    dir_.Write("src/Sound.mtl", wav);
    // The OBJ is a valid triangle, so the failure can only come from its library. A library of the
    // wrong kind is an error, unlike one that is not there, which gives a warning.
    dir_.Write("src/Tri.obj", "mtllib Sound.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    EXPECT_EQ(Run({"mesh", "src/Tri.obj", "Models/Tri.ZRM"}), 1);
    EXPECT_NE(output.find("src/Sound.mtl is a WAV sound, not an MTL material library"), std::string::npos) << output;
    dir_.Write("src/Bones.txt", font);
    EXPECT_EQ(Run({"skeleton", "src/Bones.txt", "Bones.ZRSK"}), 1);
    EXPECT_NE(output.find("src/Bones.txt is a TrueType or OpenType font, not a skeleton source"), std::string::npos)
        << output;
    // A UTF-8 text with its mark is a text.
    dir_.Write("src/Marked.obj", "\xEF\xBB\xBFv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    EXPECT_EQ(Run({"mesh", "src/Marked.obj", "Models/Marked.ZRM"}), 0) << output;
}

// The number forms OBJ writers use: "2." (no digits after the point) and "+1" (a plus sign), in
// vertices and in face corners.
TEST_F(ZrdataModelTest, ObjNumbersWithATrailingPointOrAPlusSignAreRead) {
    // All three corners use the one vt, in the forms +1/+1, 2/1 and 3/+1, so the signs are tried
    // on both sides of the slash.
    dir_.Write("src/Forms.obj", "v 2. +1 0\nv +1. 0 -0.\nv 0 2. +.5\nvt +1 0.\nf +1/+1 2/1 3/+1\n");
    ASSERT_EQ(Run({"mesh", "src/Forms.obj", "Models/Forms.ZRM"}), 0) << output;
    const MeshData d = ReadMesh("Models/Forms.ZRM");
    ASSERT_EQ(d.parts.size(), 1u);
    const MeshPartData& p = d.parts[0];
    ASSERT_EQ(p.vertexCount, 3);
    std::vector<Vector3> positions;
    for (int32_t v = 0; v < 3; ++v) positions.push_back(PositionOf(p, v));
    // The positions are looked for in any order, as the writer may order vertices by its faces.
    // The +.5 comes back as -0.5 because z is negated.
    for (const Vector3& want : {Vector3(2, 1, 0), Vector3(1, 0, 0), Vector3(0, 2, -0.5f)})
        EXPECT_NE(std::find(positions.begin(), positions.end(), want), positions.end())
            << want.x << " " << want.y << " " << want.z;
}

// A material whose texture the source folder does not hold (as named, or as the .ZRT the engine
// loads), or an OBJ whose material library is not there, is written: the mesh is usable (untextured,
// or drawn white), and a warning names the file.
TEST_F(ZrdataModelTest, AMissingTextureOrMaterialLibraryIsWrittenWithAWarning) {
    dir_.Write("src/Wood.tga", "not read, only looked for");
    // The library asks for Stone.tga, and this converted file of the same name is enough to keep
    // the warning away.
    dir_.Write("src/Stone.ZRT", "not read, only looked for");
    dir_.Write("src/Walls.mtl",
               "newmtl Wood\nmap_Kd Wood.tga\nnewmtl Stone\nmap_Kd Stone.tga\nnewmtl Glass\nmap_Kd Glass.tga\n");
    // Three faces on the same corners, each under its own material, so that all three materials
    // are in use and must be written.
    const std::string faces = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Wood\nf 1 2 3\nusemtl Stone\nf 1 3 2\nusemtl Glass\nf 2 1 3\n";
    // Besides the warning expected, a case lists texts that must not appear, so that files which
    // are there are not complained about.
    const struct Case {
        const char* what;
        std::string obj;
        const char* warning;
        std::vector<const char*> unsaid;
    } cases[] = {
        {"a texture",
         "mtllib Walls.mtl\n" + faces,
         "src/Walls.mtl:6: warning: the texture Glass.tga is not beside the material library",
         {"Wood.tga", "Stone.tga", "error"}},
        {"the material library",
         "mtllib Walls.mtl Gone.mtl\n" + faces,
         "src/Walls.obj:1: warning: the material library Gone.mtl is not beside the OBJ file; its materials are "
         "drawn white",
         {"cannot read", "Walls.mtl is not"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the mesh of the case before, so that ReadMesh cannot pass on an old file.
        std::filesystem::remove(dir_.File("Models/Walls.ZRM"));
        dir_.Write("src/Walls.obj", c.obj);
        ASSERT_EQ(Run({"mesh", "src/Walls.obj", "Models/Walls.ZRM"}), 0) << output;
        // The count stays at three: the material with the absent texture is kept, not dropped.
        EXPECT_EQ(ReadMesh("Models/Walls.ZRM").materials.size(), 3u);
        EXPECT_NE(output.find(c.warning), std::string::npos) << output;
        for (const char* text : c.unsaid)
            EXPECT_EQ(output.find(text), std::string::npos) << text << " in:\n" << output;
    }
}

// Material names as OBJ and MTL writers put them, blanks and all: the material is found and drawn in
// its colour; only a newmtl without a name is refused, with its line.
TEST_F(ZrdataModelTest, MaterialNamesWithBlanksAreTheirMaterials) {
    // The first name is followed by blanks and a comment, which are not part of it. The second has
    // a tab where the OBJ's usemtl has a space, and the two must still match.
    dir_.Write("src/Van.mtl", "newmtl Red Paint  # the body\nKd 1 0 0\nnewmtl Tyre\tRubber\nKd 0 0 1\n");
    dir_.Write("src/Van.obj",
               "mtllib Van.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Red Paint\nf 1 2 3\nusemtl Tyre Rubber\nf 1 3 2\n");
    ASSERT_EQ(Run({"mesh", "src/Van.obj", "Models/Van.ZRM"}), 0) << output;
    EXPECT_EQ(output.find("expected"), std::string::npos) << output;
    // Without this check a name that found no material could go unnoticed, as such a mesh might
    // still be written.
    EXPECT_EQ(output.find("not defined"), std::string::npos) << output;
    const MeshData d = ReadMesh("Models/Van.ZRM");
    ASSERT_EQ(d.materials.size(), 2u);
    const std::vector<float> colours[2] = {{1, 0, 0}, {0, 0, 1}};
    for (size_t m = 0; m < 2; ++m) {
        float colour[4];
        // The size is checked before the copy: four floats, 16 bytes, the last of which is the
        // alpha that this test leaves alone.
        ASSERT_EQ(d.materials[m].constants[0].data.size(), sizeof colour);
        std::memcpy(colour, d.materials[m].constants[0].data.data(), sizeof colour);
        EXPECT_EQ(std::vector<float>(colour, colour + 3), colours[m]);
    }
    // Only the library is written anew; the OBJ is the one from above. With the comment taken off,
    // the third line has no name left.
    dir_.Write("src/Van.mtl", "newmtl Red Paint\nKd 1 0 0\nnewmtl   # a name forgotten\n");
    EXPECT_EQ(Run({"mesh", "src/Van.obj", "Models/Nameless.ZRM"}), 1);
    EXPECT_NE(output.find("src/Van.mtl:3: newmtl needs the material's name"), std::string::npos) << output;
}

// The mission editor's guide takes a model from OBJ to a mission: its OBJ and MTL, and its zrdata
// commands run as written (the sources' folder and the play folder the test's own), give the mesh
// and the texture its material names, with nothing to say.
TEST_F(ZrdataModelTest, TheEditorGuidesMarkerIsWrittenAsTheGuideSays) {
    std::ifstream in(std::string(ZR_SOURCE_DIR) + "/docs/mission-editor.md", std::ios::binary);
    ASSERT_TRUE(in) << "no docs/mission-editor.md";
    // The extra parentheses about the first iterator keep this from being read as the declaration
    // of a function.
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fenced block after the first line that holds the marker.
    auto blockAfter = [&](const std::string& marker) {
        const size_t at = page.find(marker);
        const size_t open = at == std::string::npos ? at : page.find("```\n", at);
        const size_t close = open == std::string::npos ? open : page.find("```", open + 4);
        return close == std::string::npos ? std::string() : page.substr(open + 4, close - open - 4);
    };
    const std::string obj = blockAfter("`~/models/Marker.obj`:");
    const std::string mtl = blockAfter("`~/models/Marker.mtl`");
    const std::string commands = blockAfter("From the project's folder");
    ASSERT_NE(obj, "");
    ASSERT_NE(mtl, "");
    ASSERT_NE(commands.find("./build/zrdata mesh"), std::string::npos) << commands;
    dir_.Write("models/Marker.obj", obj);
    dir_.Write("models/Marker.mtl", mtl);
    int run = 0;
    for (std::string line : SplitOutputLines(commands)) {
        // Other lines of the block, which do not start with the tool's path, are passed over.
        if (line.rfind("./build/zrdata ", 0) != 0) continue;
        SCOPED_TRACE(line);
        // Points the guide's two folders into the test's own. The inner loop replaces each
        // occurrence and comes to an end because neither new text contains the one it replaces.
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"~/models/", "models/"},
                                       std::pair<std::string, std::string>{"build/play/", "play/"}})
            for (size_t at; (at = line.find(from)) != std::string::npos;)
                line.replace(at, from.size(), to);
        // The rest is split at blanks, with no regard for quotes as a shell would have, so the
        // guide's arguments must be free of blanks.
        std::istringstream words(line.substr(std::string("./build/zrdata ").size()));
        std::vector<std::string> args{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        EXPECT_EQ(Run(args), 0) << output;
        EXPECT_EQ(output, "") << "a warning, or a message of another kind";
        ++run;
    }
    // Guards the loop: if the guide's commands changed their form, they would all be skipped and
    // nothing would fail above.
    EXPECT_EQ(run, 3) << commands;
    const MeshData d = ReadMesh("play/Models/Marker.ZRM");
    ASSERT_EQ(d.materials.size(), 2u);
    ASSERT_EQ(d.materials[0].constants.size(), 2u);
    const std::vector<uint8_t>& texture = d.materials[0].constants[1].data;
    // The material keeps the name as its source gives it, while the file in the play folder is the
    // converted .ZRT.
    EXPECT_EQ(std::string(texture.begin(), texture.end()), "Marker.png");
    EXPECT_TRUE(std::filesystem::exists(dir_.File("play/Textures/Marker.ZRT")));
}

// ---- the demo models -----------------------------------------------------------------------------

class DemoModelTest : public ::testing::Test {
protected:
    // Mounts the folder named by ZR_TEST_DATA as the only file system and gives the factories
    // their folders. If the variable is not set, the fatal assertion ends SetUp and the test's
    // body is not run.
    void SetUp() override {
        const char* data = std::getenv("ZR_TEST_DATA");
        ASSERT_NE(data, nullptr);
        // The file system and the factories are shared by the whole process, so what an earlier
        // test left is cleared before anything is added.
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(data));
        MeshFactory().ClearFolders();
        MeshFactory().AddFolder(u"Models");
        TextureFactory().ClearFolders();
        TextureFactory().AddFolder(u"Textures");
        // The models are read with no mesh device set; the tests look at data and draw nothing.
        SetMeshDevice(nullptr);
    }
    // Leaves the shared factories and the file system empty for the tests that follow.
    void TearDown() override {
        MeshFactory().ClearFolders();
        TextureFactory().ClearFolders();
        Files().UnmountAll();
    }
};

// Both shapes must be centred on the origin with half extents of 1, and have a single node.
TEST_F(DemoModelTest, TheUnitMeshesSpanMinusOneToOne) {
    for (const char16_t* name : {u"Models\\UnitBox.ZRM", u"Models\\UnitSphere.ZRM"}) {
        SCOPED_TRACE(ToUtf8(name));
        MeshInstance unit(name);
        ASSERT_EQ(unit.GetEntries().size(), 1u);
        EXPECT_TRUE(Near(unit.GetBounds().centre, Vector3(), 1e-4f));
        EXPECT_TRUE(Near(unit.GetBounds().halfExtents, Vector3(1, 1, 1), 1e-4f));
        EXPECT_EQ(unit.GetMesh()->GetMaterials()[0].shaderFile, u"Models\\Shaders\\zrModel_Lit.ZRS");
    }
}

// Checks the node names and texts of three craft: a body node known by its prefix, and turret
// nodes whose text says what they carry.
TEST_F(DemoModelTest, TheDemoAircraftCarryTheirBodyRotorAndTurretNodes) {
    // A turret node's name, with the WEAPON and WEAPONID that its text must give. The ids are not
    // places in the list: the second turret of the Dart has 4.
    struct Turret {
        const char16_t* node;
        const char16_t* weapon;
        int32_t mask;
    };
    struct Case {
        const char16_t* file;
        const char16_t* bodyPrefix;
        std::vector<Turret> turrets;
    } cases[] = {
        {u"Choppers\\Hornet\\Body.ZRM", u"CHOPPER",
         {{u"Gun", u"zrChaingun", 1}, {u"Rockets", u"zrRocketLauncher", 2}, {u"Bombs", u"zrBombLauncher", 4}}},
        {u"Planes\\Dart\\Body.ZRM", u"HULL", {{u"Gun", u"zrChaingun", 1}, {u"Rockets", u"zrRocketLauncher", 4}}},
        {u"Ships\\Skiff\\Body.ZRM", u"HULL",
         {{u"Gun", u"zrChaingun", 1}, {u"Launcher", u"zrRocketLauncher", 2}, {u"Bombs", u"zrBombLauncher", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.file));
        MeshInstance model(c.file);
        const std::vector<MeshInstanceEntry>& nodes = model.GetEntries();
        // One node with the prefix is enough, wherever it stands in the list, and the case of the
        // letters does not count.
        EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(),
                                [&](const MeshInstanceEntry& e) { return WideStartsWithNoCase(e.name, c.bodyPrefix); }));
        for (const Turret& t : c.turrets) {
            MeshInstanceEntry* e = model.FindEntry(t.node);
            ASSERT_NE(e, nullptr) << ToUtf8(t.node);
            TextNode text;
            // The node's text is lines of a key and its value, the form that zr_text writes.
            text.Parse(e->text, WStringView());
            // The fallbacks, an empty string and 0, differ from the values expected in the table,
            // so a missing key fails the check.
            EXPECT_EQ(text.Find(u"ENTITY").GetString(u""), u"zrTurret");
            EXPECT_EQ(text.Find(u"WEAPON").GetString(u""), t.weapon);
            EXPECT_EQ(text.Find(u"WEAPONID").GetInt(0), t.mask);
        }
    }
    MeshInstance hornet(u"Choppers\\Hornet\\Body.ZRM");
    EXPECT_NE(hornet.FindEntry(u"Heli blades [main]"), nullptr);
    EXPECT_NE(hornet.FindEntry(u"Heli blades [back]"), nullptr);
    MeshInstance rocket(u"Models\\Rocket.ZRM");
    EXPECT_EQ(rocket.GetEntries().size(), 1u);
}

TEST_F(DemoModelTest, TheCrateWearsTheCheckerboard) {
    // Given without a folder, unlike the names above; it is found through the Models folder added
    // in SetUp.
    MeshInstance crate(u"Crate.ZRM");
    const MeshMarker* top = crate.FindMarker(u"TOP");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->first, Vector3(0, 1, 0));
    const std::vector<MaterialConstant>& constants = crate.GetMesh()->GetMaterials()[0].constants;
    ASSERT_EQ(constants.size(), 2u);
    EXPECT_EQ(std::string(constants[1].data.begin(), constants[1].data.end()), "Textures\\Checker.ZRT");
    // Six sides of two triangles with three indices each.
    EXPECT_EQ(crate.GetEntries()[0].items[0].indexCount, 36);
}

// Plays the walk and checks that the way forward comes out as root motion while the body itself
// stays in place.
TEST_F(DemoModelTest, TheWalkerWalksOnTheSpot) {
    MeshInstance body(u"Walker.ZRM");
    Skeleton skeleton(u"Models\\Walker.ZRSK", &body);
    ASSERT_TRUE(skeleton.IsLoaded());
    EXPECT_EQ(skeleton.GetBoneCount(), 4);
    const Animation walk(u"Models\\Walk.ZRA", true);
    ASSERT_EQ(walk.KeyCount(), 5);
    EXPECT_FLOAT_EQ(walk.GetLoopLength(), 1.0f);
    skeleton.AttachAnimation(&walk);
    AnimationTrack* track = skeleton.PlayAnimation(&walk, 0, -1, 0, 1);
    ASSERT_NE(track, nullptr);
    // How far one loop of the walk carries the body; the sum over two loops below must be twice
    // this.
    EXPECT_TRUE(Near(track->loopDisplacement, Vector3(0, 0, 0.8f)));
    // At the start the legs stand apart: the left foot forward (+Z), the right one back.
    skeleton.Update(0.0f);
    Vector3 left(-0.15f, 0, 0), right(0.15f, 0, 0);
    // The point is changed in place: it goes in as a spot at the foot of the unposed body and
    // comes out where the bone has carried it.
    skeleton.TransformByBone(skeleton.FindBone(u"LeftLeg"), &left, nullptr);
    skeleton.TransformByBone(skeleton.FindBone(u"RightLeg"), &right, nullptr);
    EXPECT_GT(left.z, 0.4f);
    EXPECT_LT(right.z, -0.4f);
    // Over two loops the walker moves 1.6 along +Z, and its hips stay above the origin.
    Vector3 travelled;
    // 201 steps of 0.01 make 2.01 seconds, one step past two loops of 1 second, so rounding in the
    // sum cannot leave the second loop unfinished. At 0.8 a second the extra step adds about
    // 0.008, within the tolerance of 0.01.
    for (int i = 0; i < 201; ++i) {
        skeleton.Update(0.01f);
        // The motion is collected after each step, as a caller that moves the whole body would do.
        travelled += skeleton.TakeRootMotion();
    }
    EXPECT_TRUE(Near(travelled, Vector3(0, 0, 1.6f), 0.01f));
    Vector3 hips(0, 0.9f, 0);
    skeleton.TransformByBone(skeleton.FindBone(u"Hips"), &hips, nullptr);
    // The hips are back at their height with no z offset, so the 1.6 travelled is not also in the
    // bones.
    EXPECT_TRUE(Near(hips, Vector3(0, 0.9f, 0), 1e-4f));
    // Its body reads as a soft body too: three parts' worth of bones 1 to 3.
    SoftMeshInstance soft(u"Walker.ZRM");
    ASSERT_EQ(soft.GetSoftMesh()->GetSoftParts().size(), 1u);
    for (const SoftVertex& v : soft.GetSoftMesh()->GetSoftParts()[0].streams[0].source) {
        // The skeleton's four bones are 0 to 3; no vertex may hang on bone 0.
        EXPECT_GE(v.bone, 1);
        EXPECT_LE(v.bone, 3);
    }
}

}  // namespace
}  // namespace zr::test
