// The data tool's world writer: a source written and read back section by section, the generated
// track, and sources it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/base/stream.h"
#include "devices/video/texture_file.h"
#include "tests/world/world_fixtures.h"
#include "world/map_cache_loader.h"
#include "world/objects/track_objects.h"
#include "world/world_file.h"
#include "world/world_geometry.h"

namespace zr::test {
namespace {

// Runs the real data tool as a child process in the test's own folder, then reads its output with
// the game's readers and loaders. Writer and readers are thereby checked against each other.
class ZrdataWorldTest : public WorldFixture {
protected:
    // Runs the world command and returns its exit code. Both paths are relative to the test
    // folder, which is the tool's working directory. Standard input is closed at once, so a read
    // from it would end instead of waiting.
    int Tool(const std::string& source, const std::string& output) {
        ChildProcess tool(ZRDATA_PATH, {"world", source, output}, dir.Path());
        EXPECT_TRUE(tool.Started());
        tool.CloseInput();
        const int code = tool.Wait(30);
        toolOutput = tool.Output();
        return code;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir.File(name)); }

    // What the last run printed; each call of Tool replaces it. The tests add it to their failure
    // messages.
    std::string toolOutput;
};

// Corners count from 1, and negative ones count back from the latest vertex. The first face comes
// before any "g" line and falls into the group World, which a later "g World" takes up again.
const char* kSmallWorld =
    "# a small world\n"
    "v 0 0 0\nv 10 0 0\nv 10 0 10\nv 0 0 10\n"
    "f 1 3 2\n"
    "g Ramp\n"
    "f 1 4 3 2   # a quad, fanned\n"
    "g World\n"
    "f -4 -2 -3\n"
    "bounds -1 -2 -3 4 5 6\n"
    "node race R1 0 0 0\nnode race R2 5 0 0 inbounds 0 value 9\nlink race R1 R2 R1\n"
    "node traffic T1 1 1 1\n"
    "gnode G1 0 0 0\ngnode G2 1 0 0\nglink G1 G2\n"
    "deconode D1 0 50 0 20\ndeconode D2 10 50 0 20\ndecolink D1 D2\ndecoroute B D1 D2\n"
    "mesh Sign Sign.obj\n"
    "model Box 0 1 0 2 1 2\n"
    "object Ramp1 Ramp.txt Box at 5 0 5 yaw 90 owns Ramp\n"
    "object Sign1 Sign.txt Sign at 1 2 3 rot 0 0 0 2\n"
    "marker Start01 1 2 3 4 5 6\n"
    "light Lamp 7 8 9 yaw 0\n";

// The readers are called in the order of the file's sections, because each one starts where the
// one before it stopped. Moving or leaving out a call would make all later reads start at the
// wrong place.
TEST_F(ZrdataWorldTest, ASourceRoundTrips) {
    dir.Write("src/Sign.mtl", "newmtl Board\nKd 1 0 0\nmap_Kd Wood.tga\nnewmtl Post\nKd 0 1 0\n");
    dir.Write("src/Sign.obj",
              "mtllib Sign.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nusemtl Board\nf 1 2 3 4\nusemtl Post\nf 1 2 3\n");
    dir.Write("src/World.txt", kSmallWorld);
    ASSERT_EQ(Tool("src/World.txt", "Maps/World.ZRW"), 0) << toolOutput;

    std::unique_ptr<Stream> s = Files().OpenUnique(u"Maps\\World.ZRW");
    ASSERT_EQ(ReadWorldHeader(*s), WorldHeader::kOk);
    WorldFileReport report(u"Maps\\World.ZRW");
    std::vector<Vector3> vertices;
    std::vector<TriMeshTriangle> triangles;
    float bounds[6];
    ASSERT_TRUE(ReadCollisionVertices(*s, &vertices));
    ASSERT_TRUE(ReadCollisionTriangles(*s, 4, &triangles, report));
    ASSERT_TRUE(ReadWorldBounds(*s, bounds));
    EXPECT_EQ(vertices.size(), 4u);
    // Groups in order of first use: World (two faces), then Ramp (the fanned quad).
    ASSERT_EQ(triangles.size(), 4u);
    // The file counts vertices from 0, so the source's "1 3 2" becomes 0, 2, 1.
    EXPECT_EQ(triangles[0].index[1], 2);
    // -4 -2 -3 of four vertices.
    EXPECT_EQ(triangles[1].index[0], 0);
    // With four vertices, a corner -n becomes 4 - n: -4 gives 0, -2 gives 2 and -3 gives 1.
    EXPECT_EQ(triangles[1].index[1], 2);
    EXPECT_EQ(triangles[1].index[2], 1);
    // The quad "1 4 3 2" is fanned from its first corner into 0, 3, 2 and 0, 2, 1, so the second
    // corner of the first half is 3.
    EXPECT_EQ(triangles[2].index[1], 3);
    EXPECT_EQ(bounds[0], -1.0f);
    EXPECT_EQ(bounds[5], 6.0f);

    std::vector<RoadNodeRecord> race, traffic;
    ASSERT_TRUE(ReadRoadNetwork(*s, "race", &race, report));
    ASSERT_TRUE(ReadRoadNetwork(*s, "traffic", &traffic, report));
    ASSERT_EQ(race.size(), 2u);
    // Road records hold neighbours as indexes into their own network's list.
    EXPECT_EQ(race[0].neighbours, std::vector<int32_t>{1});
    EXPECT_EQ(race[1].neighbours, std::vector<int32_t>{0});
    EXPECT_EQ(race[1].inBounds, 0);
    EXPECT_EQ(race[1].value, 9);
    EXPECT_EQ(traffic.size(), 1u);
    WorldNodeGraph graph;
    ASSERT_TRUE(ReadNodeGraph(*s, &graph, report));
    ASSERT_EQ(graph.nodes.size(), 2u);
    // Here neighbours are addresses of elements in the graph's own node list, unlike the road
    // records' indexes. They hold only as long as the nodes stay where they are.
    EXPECT_EQ(graph.nodes[1].neighbours[0], &graph.nodes[0]);
    ASSERT_TRUE(SkipDecoRouteNetwork(*s));
    int32_t routes = 0;
    ASSERT_TRUE(SkipDecoRoutes(*s, &routes));
    EXPECT_EQ(routes, 1);
    ASSERT_TRUE(SkipRenderMeshes(*s));
    ASSERT_TRUE(SkipMaterials(*s));
    FixedArray<WorldModel> models;
    ASSERT_TRUE(ReadModelBoxes(*s, &models));
    // Models keep the order of the source whether they come from a "mesh" or a "model" line: Sign
    // is 0 and Box is 1.
    ASSERT_EQ(models.Count(), 2);
    // The last three numbers of the "model" line are stored unchanged as half extents, so this box
    // is 4 x 2 x 4.
    EXPECT_EQ(models[1].box.halfExtents, Vector3(2, 1, 2));
    int32_t objects = 0;
    ASSERT_TRUE(ReadObjectCount(*s, &objects));
    ASSERT_EQ(objects, 2);
    WorldObjectRecord ramp, sign;
    ASSERT_TRUE(ReadObjectRecord(*s, &ramp));
    ASSERT_TRUE(ReadObjectRecord(*s, &sign));
    EXPECT_EQ(ramp.properties, u"Ramp.txt");
    EXPECT_EQ(ramp.model, 1);
    // "owns Ramp" becomes a range of triangles. The two World triangles come first, so the ramp's
    // range starts at 2. This works only because the writer keeps each group's triangles together.
    EXPECT_EQ(ramp.firstTriangle, 2);
    EXPECT_EQ(ramp.triangleCount, 2);
    // A yaw of 90 degrees gives y = sin(45) = 0.7071. The sign is left open, since it depends on
    // the direction of turning and a quaternion and its negative are the same rotation.
    EXPECT_NEAR(std::fabs(ramp.orientation.y), std::sqrt(0.5f), 1e-6f);
    // The source gives "rot 0 0 0 2", of length 2; the writer scales it to unit length.
    EXPECT_EQ(sign.orientation.w, 1.0f);
    // An object without "owns" has an empty triangle range.
    EXPECT_EQ(sign.triangleCount, 0);
    std::vector<WorldMarker> markers;
    std::vector<WorldLightPlacement> lights;
    ASSERT_TRUE(ReadMarkers(*s, &markers, &lights));
    ASSERT_EQ(markers.size(), 1u);
    // The six numbers of a marker are two points; b is the second.
    EXPECT_EQ(markers[0].b, Vector3(4, 5, 6));
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].position, Vector3(7, 8, 9));
    // With no bytes left over, the readers and the writer agree on the size of every section.
    EXPECT_EQ(s->Remaining(), 0);
    EXPECT_EQ(report.BadEntries(), 0);
}

// Reads the mesh and material sections value by value, so the order of these calls spells out the
// file layout itself.
TEST_F(ZrdataWorldTest, TheRenderSectionsHoldTheMeshAndItsMaterials) {
    dir.Write("src/Sign.mtl", "newmtl Board\nKd 1 0 0\nmap_Kd Wood.tga\nnewmtl Post\nKd 0 1 0\n");
    dir.Write("src/Sign.obj",
              "mtllib Sign.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nusemtl Board\nf 1 2 3 4\nusemtl Post\nf 1 2 3\n");
    dir.Write("src/World.txt", "mesh Sign Sign.obj\n");
    ASSERT_EQ(Tool("src/World.txt", "W.ZRW"), 0) << toolOutput;
    std::unique_ptr<Stream> s = Files().OpenUnique(u"W.ZRW");
    ASSERT_EQ(ReadWorldHeader(*s), WorldHeader::kOk);
    // Empty collision and networks.
    s->Skip(4 + 4 + 24 + 4 + 4 + 4 + 4 + 4);
    ASSERT_EQ(s->ReadInt(), 1);     // one mesh
    ASSERT_EQ(s->ReadInt(), 3);     // position, normal, texture coordinates
    s->Skip(3 * 8);
    // Three floats of position, three of normal and two of texture coordinates: 8 x 4 = 32 bytes.
    EXPECT_EQ(s->ReadInt(), 32);    // stride
    ASSERT_EQ(s->ReadInt(), 1);     // one stream
    EXPECT_EQ(s->ReadByte(), 0);
    // The vertex count is taken from the file and not checked, so the test does not depend on how
    // the writer shares vertices between faces.
    const int32_t vertices = s->ReadInt();
    s->Skip(vertices * 32);
    // The quad gives two triangles and the other face one: 3 x 3 = 9 indexes of 4 bytes.
    EXPECT_EQ(s->ReadInt(), 9);     // a fanned quad and a triangle
    s->Skip(9 * 4);
    ASSERT_EQ(s->ReadInt(), 2);     // two materials
    EXPECT_EQ(s->ReadString(), u"Models\\Shaders\\zrModel_Textured.ZRS");
    EXPECT_EQ(s->ReadString(), u"Default");
    ASSERT_EQ(s->ReadInt(), 2);     // Diffuse and Tex0
    EXPECT_EQ(s->ReadString(), u"Diffuse");
    // This number tells what follows the parameter's name: 0 is followed by a byte size and that
    // many bytes, 1 by a string, as with Tex0 below.
    EXPECT_EQ(s->ReadInt(), 0);
    EXPECT_EQ(s->ReadInt(), 16);
    s->Skip(16);
    EXPECT_EQ(s->ReadString(), u"Tex0");
    EXPECT_EQ(s->ReadInt(), 1);
    EXPECT_EQ(s->ReadString(), u"Wood.tga");
    EXPECT_FALSE(s->Failed());
}

// Two straights of 400 joined by two half turns of radius 100 bring the line back to its start, as
// a track must close.
TEST_F(ZrdataWorldTest, AGeneratedTrackIsAClosedRoadWithWallsAndNetworks) {
    dir.Write("src/Track.txt",
              "track T width 100 wall 20 step 25 barrier 60\n"
              "  start 0 0 0\n  straight 400\n  turn 100 180\n  straight 400\n  turn 100 180\n"
              "  hill 100 300 10\n  section T.Patch 50 150\n  racenodes 2\n  trafficnodes 4 20\nend\n");
    ASSERT_EQ(Tool("src/Track.txt", "Maps/World.ZRW"), 0) << toolOutput;
    MakeWorld<MapCacheWorldLoader>();
    LoadAll();
    zrWorldGeometry* g = world->GetCollisionGeometry();
    const std::vector<Vector3>& v = g->GetData()->GetVertices();
    const std::vector<TriMeshTriangle>& t = g->GetData()->GetTriangles();
    // Length 800 + 2 x pi x 100 = 1428.3: 57 samples, four vertices and six triangles each.
    EXPECT_EQ(v.size(), 57u * 4u);
    // The last sample is joined to the first, so there are as many spans as samples: 57 x 4 = 228
    // vertices and 57 x 6 = 342 triangles.
    EXPECT_EQ(t.size(), 57u * 6u);
    int32_t up = 0, walls = 0;
    for (const TriMeshTriangle& tri : t) {
        // The cross product of two edges is the face's normal, and its sign shows which way the
        // winding turns the face. It is not of unit length, so the wall test below compares y with
        // the normal's own length.
        const Vector3 n = Vector3::Cross(v[tri.index[1]] - v[tri.index[0]], v[tri.index[2]] - v[tri.index[0]]);
        if (n.y > 0.0f) ++up;
        if (std::fabs(n.y) < 1e-3f * n.Length()) ++walls;
    }
    // Each span has two road triangles facing up and two for each of its two walls.
    EXPECT_EQ(up, 57 * 2);
    EXPECT_EQ(walls, 57 * 4);
    // The hill: the road rises by 10 at its middle (distance 200 along the line: x = 200).
    float top = 0.0f;
    // Wall tops stand at 60 or more, so the limit of 15 leaves only the road's own vertices.
    for (const Vector3& p : v)
        if (p.y < 15.0f) top = std::max(top, p.y);
    EXPECT_NEAR(top, 10.0f, 0.2f);
    // The walls' collision faces rise to the barrier (60 above the road, 70 on the hill's top).
    float highest = 0.0f;
    for (const Vector3& p : v)
        highest = std::max(highest, p.y);
    EXPECT_NEAR(highest, 70.0f, 0.2f);
    // A box dropped on the road rests on it.
    world->GetPhysicsWorld().CreateSpace();
    // x = 300 is the far end of the hill, where the road is back at height 0.
    auto* box = new TestBox(&world->GetPhysicsWorld(), {300, 30, 0});
    session.registry->AddToSceneNewId(box);
    // 150 steps are 2 s. The fall of 25 units takes about 0.5 s at the default gravity of 196.2,
    // and the rest lets the box settle.
    for (int i = 0; i < 150; ++i)
        world->Step(1.0f / 75.0f);
    EXPECT_NEAR(box->body.GetPosition().y, 5.0f, 0.5f);
    // Race nodes every second sample, one traffic lane each way.
    EXPECT_EQ(game.GetRoadNetworks()->race->GetNodeCount(), 29);
    // 57 samples taken two at a time give 29 race nodes, rounded up; four at a time give 15 for
    // each traffic lane.
    EXPECT_EQ(game.GetRoadNetworks()->traffic->GetNodeCount(), 2 * 15);
    const auto& race = dynamic_cast<zrCarNet*>(game.GetRoadNetworks()->race)->GetNodes();
    // The last node leads to the first, so the race network is a closed ring.
    EXPECT_EQ(race.back().neighbours[0], &race.front());
}

TEST_F(ZrdataWorldTest, BadSourcesNameFileAndLineAndWriteNothing) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"v 0 0\n", "src/Bad.txt:1: expected: v x y z"},
        {"v 0 0 0\nv 1 0 0\n\nf 1 2 3\n", "src/Bad.txt:4: corner 3 names no vertex given before"},
        {"object A Set.txt NoModel\n", "src/Bad.txt:1: model NoModel is not given before"},
        {"model M 0 0 0 1 1 1\nobject A S M owns Nowhere\n", "src/Bad.txt:2: no collision group is named Nowhere"},
        {"node race A 0 0 0\nlink race A B\n", "src/Bad.txt:2: no node is named B"},
        {"track T width 10 wall 5 step 5\n  start 0 0 0\n  straight 100\nend\n", "does not close"},
        {"track T width 10 wall 5 step 5\n  start 0 0 0\n", "src/Bad.txt:1: track T has no end"},
        {"track T width 10 wall 5 step 5 barrier 4\nend\n", "src/Bad.txt:1: expected: barrier B"},
        {"track T width 10 wall 5 step 5 fence 40\nend\n", "src/Bad.txt:1: expected: barrier B"},
        {"track T width 10 wall 5 step 5 barrier nan\nend\n", "src/Bad.txt:1: expected: barrier B"},
        {"frobnicate\n", "src/Bad.txt:1: unknown statement frobnicate"},
        {"decoroute AB D1\n", "expected: decoroute MODEL"},
    };
    for (const Case& c : cases) {
        dir.Write("src/Bad.txt", c.source);
        EXPECT_EQ(Tool("src/Bad.txt", "Out.ZRW"), 1) << c.source;
        EXPECT_NE(toolOutput.find(c.message), std::string::npos) << c.source << toolOutput;
        // All cases share one output name, so a file written by one of them would fail the later
        // ones too.
        EXPECT_FALSE(Exists("Out.ZRW")) << c.source;
    }
}

// --map writes the mini-map image beside the world: the upward faces over the race network's box
// with a transparent margin of 16 pixels.
TEST_F(ZrdataWorldTest, TheMapOptionDrawsTheRoadOverTheRaceBox) {
    // Besides the road there is an upright triangle, which faces sideways and is not to be drawn,
    // and node C far outside. If C counted despite "inbounds 0", the box would grow to 9000 units
    // and the image size below would be wrong.
    dir.Write("src/Map.txt",
              "v 0 0 0\nv 400 0 0\nv 400 0 100\nv 0 0 100\nf 1 4 3 2\n"
              "v 0 0 0\nv 0 50 0\nv 0 50 100\nf -3 -2 -1\n"
              "node race A 0 0 0\nnode race B 400 0 100\nnode race C 9000 0 9000 inbounds 0\nlink race A B\n");
    // Started directly, as Tool passes no options.
    ChildProcess tool(ZRDATA_PATH, {"world", "src/Map.txt", "Maps/Map.ZRW", "--map", "Maps/Map.ZRT"}, dir.Path());
    ASSERT_TRUE(tool.Started());
    tool.CloseInput();
    ASSERT_EQ(tool.Wait(30), 0) << tool.Output();
    ASSERT_TRUE(Exists("Maps/Map.ZRW"));
    std::unique_ptr<Stream> s = Files().OpenUnique(u"Maps\\Map.ZRT");
    ASSERT_NE(s, nullptr);
    TextureFileData file;
    WString why;
    ASSERT_TRUE(ReadTextureFile(*s, &file, &why)) << ToUtf8(why);
    const TextureFileLevel& level = file.frames.at(0).faces.at(0).at(0);
    // 400 x 100 units: 224 x 56 pixels inside the margin.
    EXPECT_EQ(level.width, 256);
    // 256 - 2 x 16 = 224 pixels for 400 units is 0.56 a unit, so 100 units take 56 pixels, plus
    // both margins.
    EXPECT_EQ(level.height, 56 + 32);
    auto alpha = [&](int32_t x, int32_t y) {
        // Four bytes a pixel with alpha last: pixel 17, 17 has its alpha at (17 x 256 + 17) x 4 +
        // 3 = 17479.
        return level.bytes[(static_cast<size_t>(y) * static_cast<size_t>(level.width) + static_cast<size_t>(x)) * 4 + 3];
    };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(15, 40), 0);
    // The drawn columns are 16 to 239, so 240 is the first one of the right margin.
    EXPECT_EQ(alpha(240, 40), 0);
    EXPECT_NE(alpha(17, 17), 0);
    EXPECT_NE(alpha(238, 70), 0);
    EXPECT_NE(alpha(128, 44), 0);

    // A missing file name, and a race network without a node inside the bounds, write nothing.
    ChildProcess bare(ZRDATA_PATH, {"world", "src/Map.txt", "Maps/Other.ZRW", "--map"}, dir.Path());
    ASSERT_TRUE(bare.Started());
    bare.CloseInput();
    // Exit code 2 is for a wrong command line, 1 for a source that cannot be turned into a world.
    EXPECT_EQ(bare.Wait(30), 2);
    dir.Write("src/Empty.txt", "v 0 0 0\nv 1 0 0\nv 1 0 1\nf 1 2 3\nnode race A 0 0 0 inbounds 0\n");
    // Exit code 1 rather than 2 also shows that the "--map=FILE" spelling is understood.
    ChildProcess empty(ZRDATA_PATH, {"world", "src/Empty.txt", "Maps/Empty.ZRW", "--map=Maps/Empty.ZRT"}, dir.Path());
    ASSERT_TRUE(empty.Started());
    empty.CloseInput();
    EXPECT_EQ(empty.Wait(30), 1);
    EXPECT_FALSE(Exists("Maps/Empty.ZRT"));
    // The world file is held back as well, although only the map could not be made.
    EXPECT_FALSE(Exists("Maps/Empty.ZRW"));
}

// The demo world of the run data, read by the loaders as written by the build.
TEST_F(ZrdataWorldTest, TheDemoWorldLoadsWhole) {
    const char* data = std::getenv("ZR_TEST_DATA");
    // Without the variable the test fails rather than being skipped.
    ASSERT_NE(data, nullptr);
    // The files are copied into the test's own folder, so the run leaves the built data as it was.
    std::filesystem::copy(std::filesystem::path(data) / "Maps", dir.File("Maps"),
                          std::filesystem::copy_options::recursive);
    // Registered before LoadAll, so the kinds are known when the world's objects are read.
    RegisterTrackObjectKinds();
    MakeWorld<MapCacheWorldLoader>();
    LoadAll();
    EXPECT_FALSE(log.Contains("damaged"));
    EXPECT_FALSE(log.Contains("left out"));
    const std::vector<Vector3>& v = world->GetCollisionGeometry()->GetData()->GetVertices();
    // About 4,000 x 2,000 units.
    Vector3 low(1e9f, 1e9f, 1e9f), high(-1e9f, -1e9f, -1e9f);
    // The two corners start out reversed and far apart, so the first vertex sets both.
    for (const Vector3& p : v) {
        low = Vector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = Vector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    EXPECT_NEAR(high.x - low.x, 4160.0f, 20.0f);
    EXPECT_NEAR(high.z - low.z, 2160.0f, 20.0f);
    // The hill's crest (60) and the walls' collision barrier on it (150).
    EXPECT_NEAR(high.y, 60.0f + 150.0f, 1.0f);
    // Twelve placed objects (the last the jump ramp), the seven destructibles after them and the
    // track's drawn surface in 28 pieces of 8 samples.
    EXPECT_EQ(static_cast<MapCacheWorldLoader*>(world.get())->GetServerObjects().size(), 12u + 7u + 28u);
    EXPECT_GE(world->FindMarker(u"Start04", 0), 0);
    ASSERT_NE(world->GetNodeGraph(), nullptr);
    EXPECT_EQ(world->GetNodeGraph()->nodes.size(), 4u);
}

}  // namespace
}  // namespace zr::test
