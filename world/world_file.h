// The world file (".ZRW"): the readers of its sections, shared by the world loaders, the map
// cache and the tools.
//
// The file is read front to back; all numbers are 32-bit little-endian, a string is an int32
// count and that many 8-bit characters, and each section follows the previous one directly:
//   header      "ZR2", reserved int32, kind int32 (5), version int32
//   collision   int32 V, V x Vector3; int32 T, T x 3 int32 vertex indices; 6 floats of bounds
//   networks    race road network, traffic road network (int32 N, N road node records: id int32,
//               position Vector3, reserved float, inBounds byte, int32 k, k neighbour indices,
//               value int32); node graph (int32 N, N x {Vector3, int32 k, k indices}); deco route
//               network (int32 N, N x {Vector3, speed float, int32 k, k indices}); deco routes
//               (int32 R, R x {model int32, int32 L, L node indices})
//   meshes      int32 M, M x {int32 E, E x 8-byte vertex elements, stride int32, int32 S,
//               S x {flag byte, int32 C, C x stride bytes}, int32 I, I x int32 indices}
//   materials   int32 count, each: shader string, technique string, int32 P, P parameters (name
//               string, kind int32, kind 1: texture name string, else int32 n and n bytes)
//   models      int32 count, each: box (centre, half extents), reserved int32, int32 p, p parts of
//               six int32 (mesh, material, minVertex, vertexCount, startIndex, indexCount)
//   objects     int32 count, each: name string, property set string, position, orientation
//               (x, y, z, w), reserved Vector3, model int32, firstTriangle int32, triangleCount int32
//   markers     int32 count, each: name string, two Vector3; int32 count of light placements,
//               each: name string, position, rotation
//
// Every count is bounded by the bytes left before anything is allocated, and every index is
// checked against its list: a bad entry is left out with a log line naming the file and the
// record. A reader that runs past the end (a truncated file) answers false; what it read before
// the damage stays usable.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/fixed_array.h"
#include "core/base/strings.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "world/physics/physics_trimesh.h"
#include "world/road_network.h"
#include "world/world_object.h"

namespace zr {

class Stream;

constexpr int32_t kWorldFileKind = 5;
constexpr const char16_t* kDefaultWorldFile = u"Maps\\World.ZRW";

enum class WorldHeader { kOk, kNotValid, kNotAWorld };

// The header at the stream's start: kNotValid for a missing or short file or one that does not
// begin with "ZR2", kNotAWorld for a container of another kind.
WorldHeader ReadWorldHeader(Stream& stream);

// Logs the bad entries of a file, the first few one by one and then how many there were in all.
class WorldFileReport {
public:
    explicit WorldFileReport(WStringView file) : file_(file) {}
    ~WorldFileReport();
    WorldFileReport(const WorldFileReport&) = delete;
    WorldFileReport& operator=(const WorldFileReport&) = delete;

    // "<file>: <text>".
    void BadEntry(const WString& text);
    // The file ended early or held an impossible count in the named section.
    void Damaged(const char* section);
    int32_t BadEntries() const { return bad_; }
    const WString& File() const { return file_; }

private:
    WString file_;
    int32_t bad_ = 0;
};

// ---- collision section -----------------------------------------------------------------------------

bool ReadCollisionVertices(Stream& stream, std::vector<Vector3>* vertices);
// Triangles that name a vertex outside the list become empty (all three corners 0), keeping the
// indices of the later triangles.
bool ReadCollisionTriangles(Stream& stream, int32_t vertexCount, std::vector<TriMeshTriangle>* triangles,
                            WorldFileReport& report);
bool ReadWorldBounds(Stream& stream, float bounds[6]);
bool SkipCollisionVertices(Stream& stream);
// Reads the triangle count and steps over the triangles.
bool SkipCollisionTriangles(Stream& stream, int32_t* triangleCount);

// ---- networks --------------------------------------------------------------------------------------

// A road network; label names it in log lines. A network stored with no node gets one zeroed node.
// Neighbour indices outside the network are left out.
bool ReadRoadNetwork(Stream& stream, const char* label, std::vector<RoadNodeRecord>* nodes,
                     WorldFileReport& report);
bool SkipRoadNetwork(Stream& stream);

struct WorldGraphNode {
    Vector3 position;
    std::vector<WorldGraphNode*> neighbours;
};

// The world's node graph (pedestrians pick spawn points from it).
struct WorldNodeGraph {
    std::vector<WorldGraphNode> nodes;
};

bool ReadNodeGraph(Stream& stream, WorldNodeGraph* graph, WorldFileReport& report);
bool SkipNodeGraph(Stream& stream);
bool SkipDecoRouteNetwork(Stream& stream);
// Steps over the deco routes; routeCount gets the number of route records.
bool SkipDecoRoutes(Stream& stream, int32_t* routeCount);

// ---- render sections -------------------------------------------------------------------------------

bool SkipRenderMeshes(Stream& stream);
bool SkipMaterials(Stream& stream);
bool SkipModels(Stream& stream);
// The models' boxes alone: parts are stepped over.
bool ReadModelBoxes(Stream& stream, FixedArray<WorldModel>* models);

// ---- objects and markers ---------------------------------------------------------------------------

struct WorldObjectRecord {
    WString name;
    WString properties;
    Vector3 position;
    Quaternion orientation;
    int32_t model = 0;
    int32_t firstTriangle = 0;
    int32_t triangleCount = 0;
};

// The object count (bounded by the bytes left), then ReadObjectRecord that many times.
bool ReadObjectCount(Stream& stream, int32_t* count);
bool ReadObjectRecord(Stream& stream, WorldObjectRecord* record);
bool SkipObjects(Stream& stream);
// Whether the record's model and triangle range fit the lists; a record that does not is logged.
bool CheckObjectRecord(const WorldObjectRecord& record, int32_t index, int32_t modelCount, int32_t triangleCount,
                       WorldFileReport& report);

struct WorldMarker {
    WString name;
    Vector3 a;
    Vector3 b;
};

struct WorldLightPlacement {
    WString name;
    Vector3 position;
    Quaternion rotation;
};

bool ReadMarkers(Stream& stream, std::vector<WorldMarker>* markers, std::vector<WorldLightPlacement>* lights);

}  // namespace zr
