// The cube-map capture, run by the program itself on a copy of the demo data.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "devices/meshes/cube_mapper.h"
#include "platform/image/image.h"
#include "tests/devices/meshes/meshes_fixture.h"

namespace zr::test {
namespace {

constexpr float kSide = 10.0f;  // the room's walls, well beyond the capture camera's near plane

struct Wall {
    const char* name;
    uint32_t rgb;    // 0xRRGGBB
    Vector3 normal;  // from the centre towards the wall
    Vector3 up;      // the top of the face that looks at it
};

// The face order of the cube: +X, -X, +Y, -Y, +Z, -Z, with the tops that order gives.
const Wall kWalls[6] = {
    {"+X", 0xFF0000, {1, 0, 0}, {0, 1, 0}},  {"-X", 0x00FF00, {-1, 0, 0}, {0, 1, 0}},
    {"+Y", 0x0000FF, {0, 1, 0}, {0, 0, -1}}, {"-Y", 0xFFFF00, {0, -1, 0}, {0, 0, 1}},
    {"+Z", 0xFF00FF, {0, 0, 1}, {0, 1, 0}},  {"-Z", 0x00FFFF, {0, 0, -1}, {0, 1, 0}},
};

// A room around the origin: six walls in their colours, each with a white band across the top
// quarter (as its face sees it), a little in front of the wall.
MeshData Room() {
    MeshData d;
    d.parts.resize(1);
    MeshPartData& part = d.parts[0];
    part.elements = {Element(0, kDeclFloat3, kUsagePosition)};
    part.streams.resize(1);
    part.streams[0].stride = 12;
    d.groups.resize(1);
    MeshNodeData node;
    node.name = u"Room";
    node.group = 0;
    d.nodes.push_back(node);
    auto quad = [&](const Vector3& centre, const Vector3& across, const Vector3& up, int32_t material) {
        const int32_t first = part.vertexCount;
        for (const Vector3& p :
             {centre - across - up, centre - across + up, centre + across + up, centre + across - up})
            PutFloats(&part.streams[0].bytes, {p.x, p.y, p.z});
        part.vertexCount += 4;
        MeshDrawItem item;
        item.material = material;
        item.firstIndex = static_cast<int32_t>(part.indices.size());
        item.indexCount = 6;
        item.firstVertex = first;
        item.vertexCount = 4;
        part.indices.insert(part.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
        d.groups[0].items.push_back(item);
    };
    MeshMaterialData white;
    white.shader = u"Models\\Shaders\\zrModel_Flat.ZRS";
    white.constants = {ColourConstant(1, 1, 1)};
    d.materials.push_back(white);
    for (const Wall& w : kWalls) {
        MeshMaterialData m;
        m.shader = u"Models\\Shaders\\zrModel_Flat.ZRS";
        m.constants = {ColourConstant(static_cast<float>((w.rgb >> 16) & 0xFF) / 255.0f,
                                      static_cast<float>((w.rgb >> 8) & 0xFF) / 255.0f,
                                      static_cast<float>(w.rgb & 0xFF) / 255.0f)};
        d.materials.push_back(m);
        const Vector3 across = Vector3::Cross(w.up, w.normal) * kSide;
        quad(w.normal * kSide, across, w.up * kSide, static_cast<int32_t>(d.materials.size()) - 1);
        // The band: from three quarters of the way up to the top edge.
        quad(w.normal * (kSide - 0.1f) + w.up * (kSide * 0.75f), across, w.up * (kSide * 0.25f), 0);
    }
    return d;
}

class CubeMapperTest : public ::testing::Test {
protected:
    CubeMapperTest() { CopyRunData(dir.Path()); }

    // Runs the program on a script; returns its exit code.
    int Run(const std::string& script) {
        dir.Write("Cube.cfg", script);
        ChildProcess game(ZRGAME_PATH, {"Cube.cfg"}, dir.Path(), {"ZR_HEADLESS=1"});
        EXPECT_TRUE(game.Started());
        game.CloseInput();
        const int code = game.Wait(kEventTimeout);
        output = game.Output();
        return code;
    }

    TempDir dir;
    std::string output;
};

TEST_F(CubeMapperTest, WritesSixFacesLookingAtTheRightWallsTheRightWayUpAndEnds) {
    const std::vector<uint8_t> room = EncodeMeshData(Room());
    dir.Write("Models/Room.ZRM", std::string(room.begin(), room.end()));
    ASSERT_EQ(Run("VAR CUBESIZE 64\r\nBLOCK\r\nPUSHMLP zrCubeMapper Models\\Room.ZRM\r\n"), 0) << output;
    EXPECT_NE(output.find("Shutting down..."), std::string::npos) << output;

    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(kWalls[face].name);
        platform::Image image;
        std::string error;
        ASSERT_TRUE(
            platform::ReadImageFile(dir.File("CubeFace_" + std::to_string(face) + ".TGA"), &image, &error))
            << error;
        ASSERT_EQ(image.width, 64);
        ASSERT_EQ(image.height, 64);
        // Pixel() gives 0xAABBGGRR.
        auto rgb = [&](int x, int y) {
            const uint32_t p = image.Pixel(x, y);
            return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
        };
        EXPECT_EQ(rgb(32, 32), kWalls[face].rgb) << std::hex << rgb(32, 32);
        EXPECT_EQ(rgb(32, 4), 0xFFFFFFu) << "the band is at the top";
        EXPECT_EQ(rgb(32, 60), kWalls[face].rgb) << "the bottom is the wall";
        EXPECT_EQ(rgb(4, 32), kWalls[face].rgb);
    }
}

TEST_F(CubeMapperTest, AModelThatCannotBeReadStillEndsTheProgram) {
    ASSERT_EQ(Run("BLOCK\r\nPUSHMLP zrCubeMapper Models\\Missing.ZRM\r\n"), 0) << output;
    EXPECT_NE(output.find("Missing.ZRM"), std::string::npos) << output;
    // Nothing was drawn: every face is what the target held, black.
    platform::Image image;
    ASSERT_TRUE(platform::ReadImageFile(dir.File("CubeFace_3.TGA"), &image));
    EXPECT_EQ(image.width, 128);
    EXPECT_EQ(image.Pixel(64, 64) & 0xFFFFFF, 0u);
}

}  // namespace
}  // namespace zr::test
