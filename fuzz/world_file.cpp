// Fuzz target of the world file's readers: the input is a world file (seed: the demo world,
// build/rundata/Maps/World.ZRW). Every section is read the way the loaders read it, and the map
// cache's reader runs over the same bytes.
#include <cstddef>
#include <cstdint>

#include "actors/car_net.h"
#include "core/base/stream.h"
#include "fuzz/fuzz_support.h"
#include "world/map_cache.h"
#include "world/world_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zr;
    MemoryStream s(u"Maps\\World.ZRW", std::vector<uint8_t>(data, data + size));
    if (ReadWorldHeader(s) == WorldHeader::kOk) {
        WorldFileReport report(u"Maps\\World.ZRW");
        std::vector<Vector3> vertices;
        std::vector<TriMeshTriangle> triangles;
        float bounds[6];
        std::vector<RoadNodeRecord> race, traffic;
        WorldNodeGraph graph;
        int32_t routes = 0, objects = 0;
        FixedArray<WorldModel> models;
        std::vector<WorldMarker> markers;
        std::vector<WorldLightPlacement> lights;
        bool ok = ReadCollisionVertices(s, &vertices) &&
                  ReadCollisionTriangles(s, static_cast<int32_t>(vertices.size()), &triangles, report) &&
                  ReadWorldBounds(s, bounds) && ReadRoadNetwork(s, "race", &race, report) &&
                  ReadRoadNetwork(s, "traffic", &traffic, report) && ReadNodeGraph(s, &graph, report) &&
                  SkipDecoRouteNetwork(s) && SkipDecoRoutes(s, &routes) && SkipRenderMeshes(s) &&
                  SkipMaterials(s) && ReadModelBoxes(s, &models) && ReadObjectCount(s, &objects);
        for (int32_t i = 0; ok && i < objects; ++i) {
            WorldObjectRecord record;
            ok = ReadObjectRecord(s, &record);
            if (ok)
                CheckObjectRecord(record, i, models.Count(), static_cast<int32_t>(triangles.size()), report);
        }
        if (ok) ReadMarkers(s, &markers, &lights);
    }
    fuzz::MountMemoryFiles().Add(u"Maps\\World.ZRW", std::string(reinterpret_cast<const char*>(data), size));
    std::shared_ptr<MapCacheEntry> entry = BuildMapCacheEntry(u"Maps\\World.ZRW", DefaultRoadNetworkMaker());
    return 0;
}
