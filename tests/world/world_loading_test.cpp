// The world file's staged loading: progress, rejected files, ids, networks, damaged and truncated
// files, and the map-cache loader.
#include <gtest/gtest.h>

#include "tests/world/world_fixtures.h"
#include "world/map_cache_loader.h"
#include "world/world_geometry.h"
#include "world/world_object_factory.h"

namespace zr::test {
namespace {

// Provides one small, sound world file. Each test gets its own copy, changes the part it is about,
// writes it and loads it, so a difference in the result comes from that change.
class WorldLoadingTest : public WorldFixture {
protected:
    // A small sound world: a floor, two networks, a graph, four deco routes, a model and objects.
    static WorldFileBytes SoundWorld() {
        WorldFileBytes f;
        f.Floor(100.0f);
        // A node here is its position, the inBounds mark, its neighbours by index and a value. The
        // two nodes name each other.
        f.race = {{{0, 0, 0}, 1, {1}, 7}, {{50, 0, 0}, 1, {0}, 8}};
        // The third node is not marked inBounds and lies on the other side of the origin, so
        // counting it by mistake would visibly move the network's centre.
        f.traffic = {{{0, 0, 10}, 1, {1}}, {{60, 0, 10}, 1, {}}, {{-60, 0, 10}, 0, {0}}};
        f.graph = {{{1, 0, 1}, {1}}, {{2, 0, 2}, {0}}};
        f.decoNodes = {{{0, 50, 0}, {1}}, {{10, 50, 0}, {0}}};
        f.decoRoutes = {{0, {0, 1}}, {1, {1, 0}}, {0, {0}}, {2, {1}}};
        f.meshCount = 2;
        f.materialCount = 3;
        f.models = {{BoundingBox{{0, 5, 0}, {5, 5, 5}}, 2}};
        // The last three numbers are the model, the first collision triangle and the triangle
        // count: model 0, and triangle 1 alone.
        f.objects = {{"Patch", "Plain.txt", {10, 0, 0}, {}, 0, 1, 1}};
        // The sound marker stands between the two starts on purpose: once it is left out, Start02
        // moves from place 2 to place 1.
        f.markers = {{"Start01", {1, 2, 3}}, {"SOUND_Wind", {0, 0, 0}}, {"Start02", {4, 5, 6}}};
        f.lights = 1;
        return f;
    }

    // Asks the world on each call instead of keeping a pointer, because some tests make several
    // worlds one after the other.
    zrWorldGeometry* Geometry() const { return world->GetCollisionGeometry(); }
};

void ExpectValues(const std::vector<float>& got, const std::vector<float>& want) {
    // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves only this
    // helper, not the test that called it.
    ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6f) << i;
}

TEST_F(WorldLoadingTest, WithoutAFileEveryStageStillCompletes) {
    MakeWorld();
    // The total is (stage + part) / 8 over eight stages. Collision is stage 1 and reports 0.9
    // before it finishes, hence 0.125 + 0.9 / 8 = 0.2375, then 0.25. The other stages finish in
    // one call.
    ExpectValues(LoadAll(), {0.125f, 0.125f + 0.9f / 8.0f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f});
    EXPECT_TRUE(log.Contains("Maps\\World.ZRW is not a valid world"));
    // An empty geometry in the scene, with its catch plane; no networks; the buckets are current.
    ASSERT_NE(Geometry(), nullptr);
    // The geometry is both an entity and a physics object, so the call is qualified: as an entity
    // it is owned by the registry.
    EXPECT_EQ(Geometry()->Entity::GetOwner(), session.registry.get());
    EXPECT_EQ(Geometry()->GetTriangleCount(), 0);
    EXPECT_TRUE(Geometry()->HasFlag(PhysicsObject::kInSpace));
    EXPECT_TRUE(Geometry()->GetCatchPlane().HasFlag(PhysicsObject::kInSpace));
    EXPECT_EQ(game.GetRoadNetworks(), nullptr);
    EXPECT_EQ(CurrentDrawBuckets(), &game.buckets);
    // The stream is closed once loading is over, here after finding no usable file.
    EXPECT_EQ(world->GetWorldStream(), nullptr);
}

TEST_F(WorldLoadingTest, RejectedHeaders) {
    struct Case {
        std::string bytes;
        const char* message;
    };
    // A whole header of 3 + 12 = 15 bytes with the right first letters, so it passes the first
    // check and is refused for its fields, with a different message. The length 12 is given
    // because the bytes contain zeros, at which a plain C string would end.
    const std::string notAWorld = std::string("ZR2") + std::string("\0\0\0\0\3\0\0\0\1\0\0\0", 12);
    const Case cases[] = {
        {"ZR2abcdef", "is not a valid world"},                          // nine bytes
        {std::string("ZR1") + std::string(12, '\0'), "is not a valid world"},
        {std::string("ZR2") + std::string("\0\0\0\0\5\0\0", 7), "is not a valid world"},  // cut in the header
        {notAWorld, "is not a world"},
    };
    for (const Case& c : cases) {
        // Without this, a line logged for an earlier case could satisfy the check, since three
        // cases expect the same message.
        log.Clear();
        dir.Write("Maps/World.ZRW", c.bytes);
        // Each case gets a new registry, so neither entities nor ids carry over from the world
        // before.
        session.registry = std::make_unique<CountingEntityRegistry>();
        MakeWorld();
        const std::vector<float> values = LoadAll();
        EXPECT_TRUE(log.Contains(std::string("Maps\\World.ZRW ") + c.message))
            << c.message << ::testing::PrintToString(log.Lines());
        // A refused file must still bring the progress to 1, as a caller that loads until then
        // would otherwise never stop.
        EXPECT_EQ(values.back(), 1.0f);
        EXPECT_EQ(Geometry()->GetTriangleCount(), 0);
        session.registry.reset();
    }
}

TEST_F(WorldLoadingTest, SoundWorldBuildsGeometryNetworksGraphAndMarkers) {
    WriteWorld(SoundWorld());
    MakeWorld();
    // With a real file the collision stage reports 0.1, 0.3, 0.5, 0.9 and 1, the stage after it
    // 0.4, 0.5 and 1, and the other six report once: 5 + 3 + 6 = 14 values.
    ExpectValues(LoadAll(), {0.125f, 0.125f + 0.1f / 8, 0.125f + 0.3f / 8, 0.125f + 0.5f / 8, 0.125f + 0.9f / 8,
                             0.25f, 0.25f + 0.4f / 8, 0.25f + 0.5f / 8, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f});
    EXPECT_EQ(Geometry()->GetVertexCount(), 4);
    EXPECT_EQ(Geometry()->GetTriangleCount(), 2);
    // There is one owner entry for each triangle, so a triangle's index also finds its owner.
    EXPECT_EQ(Geometry()->TriangleOwners().Count(), 2);
    EXPECT_EQ(world->GetWorldBounds()[3], 100.0f);

    RoadNetworks* nets = game.GetRoadNetworks();
    ASSERT_NE(nets, nullptr);
    auto* race = dynamic_cast<zrCarNet*>(nets->race);
    auto* traffic = dynamic_cast<zrCarNet*>(nets->traffic);
    ASSERT_TRUE(race && traffic);
    ASSERT_EQ(race->GetNodes().size(), 2u);
    // The file stores neighbours as indices; after loading they are pointers into the network's
    // own node array, so that array must not move. The const_cast is there only because GetNodes
    // gives const nodes while the links are not const.
    EXPECT_EQ(race->GetNodes()[0].neighbours, std::vector<RoadNode*>{const_cast<RoadNode*>(&race->GetNodes()[1])});
    EXPECT_EQ(race->GetNodes()[1].value, 8);
    EXPECT_EQ(race->GetDisplayColour()[0], 1.0f);
    EXPECT_EQ(race->GetDisplayColour()[1], 0.0f);
    // The race nodes reach only x = 50. The 100 is the edge of the floor, so these bounds are not
    // taken from the nodes.
    EXPECT_EQ(race->GetBounds()[3], 100.0f);
    // Only the nodes marked inBounds count for the bounds.
    EXPECT_EQ(traffic->GetCentre(), Vector3(30, 0, 10));
    // The marked nodes lie at x = 0 and x = 60: centre 30, half extent 30. With the node at -60
    // counted it would be centre 0 and half extent 60. Y and z do not vary, so their extents are
    // 0.
    EXPECT_EQ(traffic->GetHalfExtents(), Vector3(30, 0, 0));

    ASSERT_NE(world->GetNodeGraph(), nullptr);
    ASSERT_EQ(world->GetNodeGraph()->nodes.size(), 2u);
    // Graph links are turned from indices into pointers as well, here into the graph's own nodes.
    EXPECT_EQ(world->GetNodeGraph()->nodes[0].neighbours[0], &world->GetNodeGraph()->nodes[1]);

    // Markers other than sounds and trams are kept.
    Vector3 a;
    // A name matches as a prefix and without regard to case. The answer is the marker's place
    // among those kept, or -1 when nothing matches.
    EXPECT_EQ(world->FindMarker(u"start", 0, &a), 0);
    EXPECT_EQ(a, Vector3(1, 2, 3));
    EXPECT_EQ(world->FindMarker(u"START", 1, &a), 1);
    EXPECT_EQ(a, Vector3(4, 5, 6));
    EXPECT_EQ(world->FindMarker(u"Start", 2), -1);
    EXPECT_EQ(world->FindMarker(u"SOUND", 0), -1);
    EXPECT_FALSE(log.Contains("damaged")) << ::testing::PrintToString(log.Lines());
}

TEST_F(WorldLoadingTest, ATramMarkerWithoutLengthIsRefusedWithALineNamingIt) {
    // Every marker of the file ends at (1, 0, 0): the first piece of rail starts there too, the
    // second starts 1 unit away and the third 0.3 units (too short for a bogie to stop on).
    WorldFileBytes f = SoundWorld();
    f.markers = {{"TRAM_Still", {1, 0, 0}}, {"TRAM_Short", {0, 0, 0}}, {"TRAM_Crumb", {0.7f, 0, 0}}};
    WriteWorld(f);
    MakeWorld();
    LoadAll();
    const std::vector<TramSegment>& tracks = world->GetTramSegments();
    // The lengths are 0, 1 and 0.3, so only TRAM_Short is kept.
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].start, Vector3(0, 0, 0));
    // TRAM_Short ends exactly where TRAM_Still would begin. An empty list shows that a refused
    // piece is not linked as a continuation either.
    EXPECT_TRUE(tracks[0].next.empty());
    for (const char* name : {"TRAM_Still", "TRAM_Crumb"}) {
        int lines = 0;
        for (const std::string& line : log.Lines())
            if (line.find(name) != std::string::npos && line.find("Maps\\World.ZRW") != std::string::npos) ++lines;
        // Exactly one line must hold both the marker's name and the file's, so a repeated report
        // fails as much as none at all.
        EXPECT_EQ(lines, 1) << name << ::testing::PrintToString(log.Lines());
    }
    EXPECT_FALSE(log.Contains("TRAM_Short"));
    // Tram markers are never plain markers.
    EXPECT_TRUE(world->GetMarkers().empty());
}

TEST_F(WorldLoadingTest, IdsFollowCreationOrder) {
    WriteWorld(SoundWorld());
    MakeWorld();
    // Init draws the first id (1000) for the script manager.
    EXPECT_EQ(session.registry->GetNextId(), 1001u);
    LoadAll();
    // GetNextId only looks: it answered 1001 before loading, and 1001 is still free for the
    // geometry, the first entity the file brings.
    EXPECT_EQ(Geometry()->GetId(), 1001);
    // The race network is made first (file order), so it has the lower id.
    EXPECT_EQ(game.GetRoadNetworks()->race->GetNetworkEntity()->GetId(), 1002);
    EXPECT_EQ(game.GetRoadNetworks()->traffic->GetNetworkEntity()->GetId(), 1003);
    // One id per deco route record: four; then one for the sound marker (a game with video makes
    // its ambient sound there).
    EXPECT_EQ(session.registry->GetNextId(), 1004u + 4u + 1u);
}

TEST_F(WorldLoadingTest, ANetworkWithoutBoundsNodesKeepsTheInitialBounds) {
    WorldFileBytes f = SoundWorld();
    // The nodes stay in the network and only lose their mark, so this differs from a network that
    // has no nodes.
    for (TestRoadNode& n : f.traffic)
        n.inBounds = 0;
    // An empty race network covers the other case, a node count of 0 in the file.
    f.race.clear();
    WriteWorld(f);
    MakeWorld();
    LoadAll();
    WorldRoadNetwork* traffic = game.GetRoadNetworks()->traffic;
    EXPECT_EQ(traffic->GetCentre(), Vector3(0, 0, 0));
    // This is what an unnarrowed box gives: a minimum of 1e13 and a maximum of -1e13 have centre 0
    // and half extent -1e13. A negative extent therefore means that no node was counted.
    EXPECT_EQ(traffic->GetHalfExtents(), Vector3(-1e13f, -1e13f, -1e13f));
    // A network stored without nodes gets one zeroed node.
    EXPECT_EQ(game.GetRoadNetworks()->race->GetNodeCount(), 1);
}

TEST_F(WorldLoadingTest, BadIndicesAreLeftOutWithALineNamingTheFileAndRecord) {
    WorldFileBytes f = SoundWorld();
    // With two nodes, 0 is a good link, 2 is the first index past the end and -1 lies below the
    // range, so both limits are tried.
    f.race[1].neighbours = {0, 2, -1};
    f.triangles.push_back({0, 1, 9});
    f.graph[0].second = {1, 5};
    WriteWorld(f);
    MakeWorld();
    LoadAll();
    EXPECT_TRUE(log.Contains("Maps\\World.ZRW: race road node 1 names neighbour 2 of 2; the link is left out"));
    EXPECT_TRUE(log.Contains("Maps\\World.ZRW: race road node 1 names neighbour -1 of 2"));
    EXPECT_TRUE(log.Contains("Maps\\World.ZRW: collision triangle 2 names vertex 9 of 4; it is left out"));
    EXPECT_TRUE(log.Contains("Maps\\World.ZRW: graph node 0 names neighbour 5 of 2"));
    auto* race = dynamic_cast<zrCarNet*>(game.GetRoadNetworks()->race);
    // Only the bad links go; the node and its good link to node 0 stay.
    ASSERT_EQ(race->GetNodes()[1].neighbours.size(), 1u);
    EXPECT_EQ(race->GetNodes()[1].neighbours[0], &race->GetNodes()[0]);
    // The refused triangle still counts, so its place is kept and the numbers of other triangles
    // do not shift. Objects claim their triangles by those numbers.
    EXPECT_EQ(Geometry()->GetTriangleCount(), 3);
    EXPECT_EQ(world->GetNodeGraph()->nodes[0].neighbours.size(), 1u);
    // The rest of the file was read on.
    EXPECT_EQ(world->FindMarker(u"Start02", 0), 1);
}

TEST_F(WorldLoadingTest, ATruncatedFileIsReportedAndWhatWasSoundStays) {
    const std::vector<uint8_t> whole = SoundWorld().Bytes();
    // Cut inside the traffic network: header 15 bytes, collision 104, race network 4 + 2 x 33.
    const size_t cut = 15 + 104 + 70 + 4 + 10;
    // The cut comes to 203 bytes: the traffic network's count has been read, and 10 of the 33
    // bytes of its first node. The check fails the test early if the file ever becomes shorter
    // than that.
    ASSERT_LT(cut, whole.size());
    dir.Write("Maps/World.ZRW", std::string(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    MakeWorld<MapCacheWorldLoader>();
    const std::vector<float> values = LoadAll();
    EXPECT_EQ(values.back(), 1.0f);
    EXPECT_TRUE(log.Contains("Maps\\World.ZRW is damaged: it ends early or holds an impossible count in its road networks"))
        << ::testing::PrintToString(log.Lines());
    // The collision part ends before the cut, so both floor triangles remain usable.
    EXPECT_EQ(Geometry()->GetTriangleCount(), 2);
    ASSERT_NE(game.GetRoadNetworks(), nullptr);
    // The race network was read whole; the traffic network was cut and is not made.
    EXPECT_EQ(game.GetRoadNetworks()->race->GetNodeCount(), 2);
    // The networks object exists with one of its two members null, so code using it has to check
    // each network as well as the pair.
    EXPECT_EQ(game.GetRoadNetworks()->traffic, nullptr);
    EXPECT_TRUE(world->GetMarkers().empty());
    EXPECT_EQ(dynamic_cast<MapCacheWorldLoader*>(world.get())->GetServerObjects().size(), 0u);
}

// Cuts at 0, 7, 14 and so on start with an empty file and one that ends inside the 15-byte header.
// As 7 is odd, the cuts fall at every offset within a four-byte field.
TEST_F(WorldLoadingTest, EveryCutOfTheFileLoadsWithoutFailing) {
    const std::vector<uint8_t> whole = SoundWorld().Bytes();
    // The file's one object names this property set, so the cuts that come after the object have a
    // set to read.
    dir.Write("Maps/Properties/Plain.txt", "; plain\n");
    for (size_t cut = 0; cut <= whole.size(); cut += 7) {
        dir.Write("Maps/World.ZRW", std::string(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        session.registry = std::make_unique<CountingEntityRegistry>();
        MakeWorld<MapCacheWorldLoader>();
        const std::vector<float> values = LoadAll();
        EXPECT_EQ(values.back(), 1.0f) << cut;
        // The stream must be closed wherever the data ran out, not only after a complete load.
        EXPECT_EQ(world->GetWorldStream(), nullptr) << cut;
        session.registry.reset();
    }
}

// ---- the map-cache loader ------------------------------------------------------------------------

class MapCacheLoaderTest : public WorldLoadingTest {
protected:
    void SetUp() override {
        dir.Write("Maps/Properties/Plain.txt", "; no ENTITY: a plain object\n");
        WorldFileBytes f = SoundWorld();
        // Three routes instead of four, so the ids that follow are counted from 1004 + 3.
        f.decoRoutes.resize(3);
        WriteWorld(f);
    }

    // Reads the file as it is on disk now, so it has to come after the world is written and before
    // the loader is made. The entry is stored under the lower-case path, where the loader finds it
    // for Maps\\World.ZRW.
    void AddCacheEntry() {
        entry = BuildMapCacheEntry(u"Maps\\World.ZRW", DefaultRoadNetworkMaker());
        ASSERT_NE(entry, nullptr);
        session.cache.Add(u"maps\\world.zrw", entry);
    }

    // The cast is unchecked: it holds only in tests that made their world as a
    // MapCacheWorldLoader.
    MapCacheWorldLoader* Loader() { return static_cast<MapCacheWorldLoader*>(world.get()); }

    // Shared with the session's cache, so a test can compare the loaded world with what was
    // cached.
    std::shared_ptr<MapCacheEntry> entry;
};

TEST_F(MapCacheLoaderTest, WithoutAnEntryTheFileIsReadAsTheBaseLoaderDoes) {
    MakeWorld<MapCacheWorldLoader>();
    LoadAll();
    EXPECT_TRUE(log.Contains("Maps\\World.ZRW was not found in map cache"));
    EXPECT_EQ(Geometry()->GetTriangleCount(), 2);
    EXPECT_NE(Geometry()->GetData(), nullptr);
    // Read from the file, the race network comes first and has the lower id. With a cache entry
    // the order is reversed.
    EXPECT_LT(game.GetRoadNetworks()->race->GetNetworkEntity()->GetId(),
              game.GetRoadNetworks()->traffic->GetNetworkEntity()->GetId());
}

TEST_F(MapCacheLoaderTest, WithAnEntryMeshAndNetworksComeFromTheCache) {
    AddCacheEntry();
    MakeWorld<MapCacheWorldLoader>();
    int32_t counter = 0;
    // Called directly, a stage returns its own part from 0 to 1, not the total over eight stages.
    // The counter holds the step within the stage and starts at 0 for each one.
    EXPECT_EQ(world->LoadHeader(&counter), 1.0f);
    counter = 0;
    std::vector<float> collision;
    for (int i = 0; i < 4; ++i)
        collision.push_back(world->LoadCollision(&counter));
    // The file loader's first step, 0.1, does not occur with a cached mesh, so collision takes
    // four calls instead of five.
    EXPECT_EQ(collision, (std::vector<float>{0.3f, 0.5f, 0.9f, 1.0f}));
    // Stages 0 and 1 have been run by hand above, so the loop starts at 2.
    for (int32_t stage = 2; stage < WorldFileLoader::kLoadStageCount; ++stage) {
        counter = 0;
        while (world->RunLoadStage(stage, &counter) != 1.0f) {
        }
    }
    EXPECT_FALSE(log.Contains("not found in map cache"));
    EXPECT_EQ(Geometry()->GetData(), entry->mesh);
    // One reference is the cache entry's and the other the geometry's: the mesh is shared, not
    // copied.
    EXPECT_EQ(entry->mesh->GetRefCount(), 2);
    // The owners are kept by the geometry and not by the shared mesh, since they point to objects
    // of this one game.
    EXPECT_EQ(Geometry()->TriangleOwners().Count(), 2);
    EXPECT_EQ(world->GetWorldBounds()[0], -100.0f);

    // The traffic network is added first here; each game has its own entities over the cached
    // nodes.
    RoadNetworks* nets = game.GetRoadNetworks();
    EXPECT_EQ(nets->traffic->GetNetworkEntity()->GetId(), 1002);
    EXPECT_EQ(nets->race->GetNetworkEntity()->GetId(), 1003);
    EXPECT_NE(nets->traffic, entry->traffic.get());
    // Only the network object is the game's own. Its node array is the cached one, so a change to
    // a node would show in every game that uses the entry.
    EXPECT_EQ(dynamic_cast<zrCarNet*>(nets->race)->GetNodeArray(),
              dynamic_cast<zrCarNet*>(entry->race.get())->GetNodeArray());
    // Three deco routes: three ids; the object one; the sound marker one (a game with video makes
    // its ambient sound there).
    EXPECT_EQ(session.registry->GetNextId(), 1004u + 3u + 1u + 1u);

    // The object: a plain zrWorldObjectBase with a box-only model, owning triangle 1.
    ASSERT_EQ(Loader()->GetServerObjects().size(), 1u);
    zrWorldObjectBase* object = Loader()->GetServerObjects()[0];
    EXPECT_EQ(object->GetTypeName(), u"zrWorldObjectBase");
    // The three routes draw 1004 to 1006 first, which leaves 1007 for the object and 1008 for the
    // sound marker.
    EXPECT_EQ(object->GetId(), 1007);
    EXPECT_EQ(object->name, u"Patch");
    EXPECT_TRUE(object->model->parts.empty());
    // The box is placed with the object: position (10, 0, 0) plus the model box's centre (0, 5, 0)
    // gives (10, 5, 0).
    EXPECT_EQ(object->worldBox.centre, Vector3(10, 5, 0));
    EXPECT_EQ(Geometry()->GetSurface(1), object);
    EXPECT_EQ(Geometry()->GetSurface(0), Geometry());

    // When this game's scene goes, the cache's networks and nodes stay.
    session.registry.reset();
    EXPECT_EQ(entry->race->GetNodeCount(), 2);
}

TEST_F(MapCacheLoaderTest, ObjectsWithBadModelsOrRangesAreLeftOut) {
    WorldFileBytes f = SoundWorld();
    // The last three numbers are model, first triangle and count, against one model and two
    // triangles. Good takes exactly 0 to 1. PastTheEnd starts inside but ends at 2, and Negative
    // starts below 0. Overflowing adds up to 4000000000, more than an int32 holds, so a 32-bit sum
    // could wrap round and pass the check; the logged 3999999999 shows that the full sum is used.
    f.objects = {{"Good", "Plain.txt", {}, {}, 0, 0, 2},
                 {"NoModel", "Plain.txt", {}, {}, 3, 0, 0},
                 {"PastTheEnd", "Plain.txt", {}, {}, 0, 1, 2},
                 {"Negative", "Plain.txt", {}, {}, 0, -1, 1},
                 {"Overflowing", "Plain.txt", {}, {}, 0, 2000000000, 2000000000}};
    WriteWorld(f);
    MakeWorld<MapCacheWorldLoader>();
    LoadAll();
    ASSERT_EQ(Loader()->GetServerObjects().size(), 1u);
    EXPECT_EQ(Loader()->GetServerObjects()[0]->name, u"Good");
    // The number in the message is the record's place in the file, with refused records counted.
    EXPECT_TRUE(log.Contains("Maps\\World.ZRW: object 1 (NoModel) names model 3 of 1; it is left out"));
    EXPECT_TRUE(log.Contains("Maps\\World.ZRW: object 2 (PastTheEnd) owns collision triangles 1 to 2 of 2"));
    EXPECT_TRUE(log.Contains("Maps\\World.ZRW: object 3 (Negative)"));
    EXPECT_TRUE(log.Contains(
        "Maps\\World.ZRW: object 4 (Overflowing) owns collision triangles 2000000000 to 3999999999 of 2"));
}

TEST_F(MapCacheLoaderTest, ARejectedFileLeavesTheCachedMeshButNoNetworks) {
    AddCacheEntry();
    // The order matters: the entry was built from the sound file, which is replaced only now by
    // one that ends inside the header.
    dir.Write("Maps/World.ZRW", "ZR2");
    MakeWorld<MapCacheWorldLoader>();
    EXPECT_EQ(LoadAll().back(), 1.0f);
    EXPECT_EQ(Geometry()->GetData(), entry->mesh);
    // The cached mesh has two triangles but there are no owner entries, so the two counts need not
    // agree after a refused file.
    EXPECT_EQ(Geometry()->TriangleOwners().Count(), 0);
    // The entry does hold networks, but they are not handed to the game when its file is refused.
    EXPECT_EQ(game.GetRoadNetworks(), nullptr);
}

}  // namespace
}  // namespace zr::test
