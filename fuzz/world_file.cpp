// Fuzz target of the world file's readers: the input is a world file (seeds: the demo data's small
// Plaza, and the demo world cut down to a few collision triangles and render vertices: the same
// sections and records at a tenth of the size, as most of its bytes are geometry read in bulk or
// stepped over). Every section is read the way the loaders read it, and the map cache's reader runs
// over the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <cstdio>

#include "actors/roads/car_net.h"
#include "core/base/stream.h"
#include "fuzz/fuzz_support.h"
#include "world/map_cache.h"
#include "world/world_file.h"

namespace {

// Reads the sections of a world file (the layout in world/world_file.h) and writes them again,
// shrunk where asked; fails (ok false) on anything unexpected.
class WorldShrinker {
public:
    explicit WorldShrinker(const std::vector<uint8_t>& in) : in_(in) {}

    int32_t Int() {
        int32_t v = 0;
        if (Have(4)) std::memcpy(&v, &in_[p_], 4);
        p_ += 4;
        return v;
    }
    void Skip(int64_t n) {
        if (n < 0 || !Have(static_cast<size_t>(n))) ok_ = false;
        else p_ += static_cast<size_t>(n);
    }
    void SkipString() { Skip(Int()); }
    // Copies what was read since the last Keep or Put.
    void Keep() {
        if (ok_) out_.insert(out_.end(), in_.begin() + static_cast<std::ptrdiff_t>(kept_), in_.begin() + static_cast<std::ptrdiff_t>(p_));
        kept_ = p_;
    }
    // Drops what was read since the last Keep or Put and writes the value instead.
    void Put(int32_t v) {
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        out_.insert(out_.end(), b, b + 4);
        kept_ = p_;
    }
    void PutBytes(size_t from, size_t n) {
        if (ok_ && from + n <= in_.size()) out_.insert(out_.end(), in_.begin() + static_cast<std::ptrdiff_t>(from), in_.begin() + static_cast<std::ptrdiff_t>(from + n));
        kept_ = p_;
    }
    size_t Pos() const { return p_; }
    bool Ok() const { return ok_; }
    std::vector<uint8_t> Result() {
        p_ = in_.size();
        Keep();
        return ok_ ? out_ : std::vector<uint8_t>();
    }

private:
    bool Have(size_t n) {
        if (p_ + n > in_.size()) ok_ = false;
        return ok_;
    }
    const std::vector<uint8_t>& in_;
    std::vector<uint8_t> out_;
    size_t p_ = 0, kept_ = 0;
    bool ok_ = true;
};

// The demo world with its first kTriangles collision triangles (over the vertices they use, the
// objects' triangle ranges cut to them), at most 3 vertices in each render stream and 6 indices in
// each render mesh; everything else as it is. Empty when the file is not as expected.
constexpr int32_t kTriangles = 96;
std::vector<uint8_t> SmallWorld(const std::vector<uint8_t>& world) {
    WorldShrinker w(world);
    w.Skip(15);  // "ZR2" and three int32
    w.Keep();
    // Collision: the triangles kept, over their vertices in order of first use.
    const int32_t vertexCount = w.Int();
    const size_t vertices = w.Pos();
    w.Skip(12 * static_cast<int64_t>(vertexCount));
    const int32_t triangleCount = w.Int();
    std::vector<int32_t> corners;
    for (int32_t t = 0; t < triangleCount && w.Ok(); ++t)
        for (int k = 0; k < 3; ++k) {
            const int32_t i = w.Int();
            if (t < kTriangles) corners.push_back(i);
        }
    if (!w.Ok()) return {};
    std::vector<int32_t> used, index(static_cast<size_t>(std::max(vertexCount, 0)), -1);
    for (int32_t& c : corners) {
        if (c < 0 || c >= vertexCount) return {};
        if (index[static_cast<size_t>(c)] < 0) {
            index[static_cast<size_t>(c)] = static_cast<int32_t>(used.size());
            used.push_back(c);
        }
        c = index[static_cast<size_t>(c)];
    }
    w.Put(static_cast<int32_t>(used.size()));
    for (int32_t v : used)
        w.PutBytes(vertices + 12 * static_cast<size_t>(v), 12);
    w.Put(static_cast<int32_t>(corners.size() / 3));
    for (int32_t c : corners)
        w.Put(c);
    // Bounds, networks, graph, deco network and routes: as they are.
    w.Skip(24);
    for (int net = 0; net < 2; ++net)
        for (int32_t n = w.Int(); n > 0 && w.Ok(); --n) {
            w.Skip(21);
            w.Skip(4 * static_cast<int64_t>(w.Int()));
            w.Skip(4);
        }
    for (int32_t n = w.Int(); n > 0 && w.Ok(); --n) {
        w.Skip(12);
        w.Skip(4 * static_cast<int64_t>(w.Int()));
    }
    for (int32_t n = w.Int(); n > 0 && w.Ok(); --n) {
        w.Skip(16);
        w.Skip(4 * static_cast<int64_t>(w.Int()));
    }
    for (int32_t n = w.Int(); n > 0 && w.Ok(); --n) {
        w.Skip(4);
        w.Skip(4 * static_cast<int64_t>(w.Int()));
    }
    // Render meshes: elements and stride kept, few vertices and indices.
    for (int32_t meshes = w.Int(); meshes > 0 && w.Ok(); --meshes) {
        w.Skip(8 * static_cast<int64_t>(w.Int()));
        const int32_t stride = w.Int();
        for (int32_t streams = w.Int(); streams > 0 && w.Ok(); --streams) {
            w.Skip(1);
            w.Keep();
            const int32_t count = w.Int();
            const size_t data = w.Pos();
            w.Skip(static_cast<int64_t>(count) * stride);
            const int32_t kept = std::clamp(count, 0, 3);
            w.Put(kept);
            w.PutBytes(data, static_cast<size_t>(kept) * static_cast<size_t>(std::max(stride, 0)));
        }
        w.Keep();
        const int32_t indices = w.Int();
        const size_t data = w.Pos();
        w.Skip(4 * static_cast<int64_t>(indices));
        const int32_t kept = std::clamp(indices, 0, 6);
        w.Put(kept);
        w.PutBytes(data, 4 * static_cast<size_t>(kept));
    }
    // Materials and models as they are.
    for (int32_t n = w.Int(); n > 0 && w.Ok(); --n) {
        w.SkipString();
        w.SkipString();
        for (int32_t parameters = w.Int(); parameters > 0 && w.Ok(); --parameters) {
            w.SkipString();
            if (w.Int() == 1) w.SkipString();
            else w.Skip(w.Int());
        }
    }
    for (int32_t n = w.Int(); n > 0 && w.Ok(); --n) {
        w.Skip(28);
        w.Skip(24 * static_cast<int64_t>(w.Int()));
    }
    // Objects: their triangle ranges within the triangles kept.
    const int32_t kept = static_cast<int32_t>(corners.size() / 3);
    for (int32_t n = w.Int(); n > 0 && w.Ok(); --n) {
        w.SkipString();
        w.SkipString();
        w.Skip(12 + 16 + 12 + 4);
        w.Keep();
        const int32_t first = std::clamp(w.Int(), 0, kept);
        const int32_t count = std::clamp(w.Int(), 0, kept - first);
        w.Put(first);
        w.Put(count);
    }
    return w.Result();
}

void MakeSeeds(const zr::fuzz::SeedWriter& write) {
    std::ifstream in(zr::fuzz::DemoDataFolder() + "/Maps/World.ZRW", std::ios::binary);
    const std::vector<uint8_t> world((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<uint8_t> small = SmallWorld(world);
    if (small.empty()) std::fprintf(stderr, "fuzz: the demo world is missing or not as expected\n");
    else write("World-small.ZRW", small);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init(&MakeSeeds);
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
