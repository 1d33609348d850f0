/*
 * Turns the sections of a world file into vectors and records, or steps over them for callers that
 * do not need them. The readers share one stream that carries no offsets, so each section must be
 * read or skipped in full, in file order, before the next one can be found. Damage sets the
 * stream's failed flag, which the section readers and skippers return inverted, while an index out
 * of range goes to WorldFileReport and reading carries on. List counts pass through ReadCount with
 * the smallest possible record size, so that a damaged count cannot ask for a huge allocation.
 */
#include "world/world_file.h"

#include <algorithm>

#include "core/base/log.h"
#include "core/base/stream.h"

namespace zr {

namespace {

// Bytes of the smallest record of each list: what a count is bounded by.
constexpr int32_t kRoadNodeMinSize = 4 + 12 + 4 + 1 + 4 + 4;
constexpr int32_t kGraphNodeMinSize = 12 + 4;
constexpr int32_t kDecoNodeMinSize = 12 + 4 + 4;
constexpr int32_t kDecoRouteMinSize = 4 + 4;
constexpr int32_t kRenderMeshMinSize = 4 + 4 + 4 + 4;
constexpr int32_t kMaterialMinSize = 4 + 4 + 4;
constexpr int32_t kParameterMinSize = 4 + 4;
constexpr int32_t kModelMinSize = 24 + 4 + 4;
constexpr int32_t kModelPartSize = 24;
// Both strings may be empty, so each adds only its 4-byte count. The sum is 60, so 600 bytes left
// allow at most 10 objects; a value above the true minimum would refuse good files.
constexpr int32_t kObjectMinSize = 4 + 4 + 12 + 16 + 12 + 4 + 4 + 4;
constexpr int32_t kMarkerMinSize = 4 + 12 + 12;
constexpr int32_t kLightMinSize = 4 + 12 + 16;

// Steps over count bytes that must all be there.
void SkipBytes(Stream& stream, int64_t count) {
    // A zero or negative count moves nothing and does not fail the stream, so a caller whose
    // factor can be negative must reject it first.
    if (count <= 0) return;
    // The test is made in 64 bits because callers pass a count times a record size. On a shortfall
    // the stream is moved to its end as well as marked failed, so no later read takes the leftover
    // bytes for data.
    if (count > stream.Remaining()) {
        stream.Seek(0, Stream::kFromEnd);
        stream.SetFailed();
        return;
    }
    stream.Skip(static_cast<int32_t>(count));
}

// Each component is read in its own statement: C++ leaves the evaluation order of function
// arguments open, so three reads inside one call could swap the components.
Vector3 ReadVector3(Stream& stream) {
    Vector3 v;
    v.x = stream.ReadFloat();
    v.y = stream.ReadFloat();
    v.z = stream.ReadFloat();
    return v;
}

Quaternion ReadQuaternion(Stream& stream) {
    Quaternion q;
    q.x = stream.ReadFloat();
    q.y = stream.ReadFloat();
    q.z = stream.ReadFloat();
    q.w = stream.ReadFloat();
    return q;
}

// A list of neighbour indices (int32 count, then the indices).
void ReadIndexList(Stream& stream, std::vector<int32_t>* indices) {
    const int32_t k = stream.ReadCount(4);
    indices->resize(static_cast<size_t>(k));
    for (int32_t i = 0; i < k; ++i)
        (*indices)[static_cast<size_t>(i)] = stream.ReadInt();
}

// Has to consume exactly what ReadIndexList does, or the network skippers lose the start of the
// next record.
void SkipIndexList(Stream& stream) {
    const int32_t k = stream.ReadCount(4);
    SkipBytes(stream, int64_t(k) * 4);
}

// Leaves out the indices that do not name one of count records.
void CheckIndices(std::vector<int32_t>* indices, int32_t count, WorldFileReport& report, const char* list,
                  int32_t record) {
    auto bad = [count](int32_t i) { return i < 0 || i >= count; };
    // Reporting comes before the erase because remove_if overwrites the entries it drops. With 3
    // records, the list 2, 3, -1, 0 gives two reports and shrinks to 2, 0; the good links keep
    // their order, and duplicates stay.
    for (int32_t i : *indices)
        if (bad(i))
            report.BadEntry(FormatString("%s %d names neighbour %d of %d; the link is left out", list, record, i,
                                         count));
    indices->erase(std::remove_if(indices->begin(), indices->end(), bad), indices->end());
}

}  // namespace

WorldHeader ReadWorldHeader(Stream& stream) {
    if (stream.GetSize() < 10) return WorldHeader::kNotValid;
    if (!stream.ReadZr2Magic()) return WorldHeader::kNotValid;
    // The reserved number and the version are read only to move past them; no version is refused
    // here.
    stream.ReadInt();
    const int32_t kind = stream.ReadInt();
    stream.ReadInt();
    // A header cut short is no container at all.
    if (stream.Failed()) return WorldHeader::kNotValid;
    // The kind is compared only after the failed test, so a header cut off within it counts as not
    // valid rather than as another kind of container.
    return kind == kWorldFileKind ? WorldHeader::kOk : WorldHeader::kNotAWorld;
}

// ---- the report ------------------------------------------------------------------------------------

namespace {
constexpr int32_t kBadEntriesLogged = 8;
}

// The total is written only if lines were held back: 8 bad entries give 8 lines and no total, 9
// give 8 lines and then the total. One report should therefore live through the reading of one
// file.
WorldFileReport::~WorldFileReport() {
    if (bad_ > kBadEntriesLogged) LogMessage("%s: %d bad entries in all were left out", file_, bad_);
}

void WorldFileReport::BadEntry(const WString& text) {
    // Entries beyond the log limit are counted too, since BadEntries and the final total give the
    // full number.
    ++bad_;
    if (bad_ <= kBadEntriesLogged) LogMessage("%s: %s", file_, text);
}

// Only logs: the bad-entry count and the stream stay as they are, so the caller has to stop
// reading by itself.
void WorldFileReport::Damaged(const char* section) {
    LogMessage("%s is damaged: it ends early or holds an impossible count in its %s; the world is "
               "loaded without the rest of the file",
               file_, section);
}

// ---- collision -------------------------------------------------------------------------------------

bool ReadCollisionVertices(Stream& stream, std::vector<Vector3>* vertices) {
    const int32_t n = stream.ReadCount(12);
    vertices->resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        (*vertices)[static_cast<size_t>(i)] = ReadVector3(stream);
    return !stream.Failed();
}

bool ReadCollisionTriangles(Stream& stream, int32_t vertexCount, std::vector<TriMeshTriangle>* triangles,
                            WorldFileReport& report) {
    const int32_t n = stream.ReadCount(12);
    triangles->resize(static_cast<size_t>(n));
    for (int32_t t = 0; t < n; ++t) {
        TriMeshTriangle& tri = (*triangles)[static_cast<size_t>(t)];
        // All three indices are read before any is checked, so a bad triangle still leaves the
        // stream at the start of the next one.
        for (int32_t& index : tri.index)
            index = stream.ReadInt();
        if (stream.Failed()) break;
        for (int32_t index : tri.index) {
            if (index >= 0 && index < vertexCount) continue;
            report.BadEntry(FormatString("collision triangle %d names vertex %d of %d; it is left out", t, index,
                                         vertexCount));
            // Blanked in its slot instead of erased, because objects name their triangles by first
            // index and count. The break keeps it to one report per triangle, even with several
            // bad corners.
            tri = TriMeshTriangle();
            break;
        }
    }
    return !stream.Failed();
}

bool ReadWorldBounds(Stream& stream, float bounds[6]) {
    for (int i = 0; i < 6; ++i)
        bounds[i] = stream.ReadFloat();
    return !stream.Failed();
}

bool SkipCollisionVertices(Stream& stream) {
    const int32_t n = stream.ReadCount(12);
    SkipBytes(stream, int64_t(n) * 12);
    return !stream.Failed();
}

// The count lets a caller test the objects' triangle ranges without loading the triangles. On
// failure it is set to 0, so no unusable number gets out.
bool SkipCollisionTriangles(Stream& stream, int32_t* triangleCount) {
    const int32_t n = stream.ReadCount(12);
    SkipBytes(stream, int64_t(n) * 12);
    *triangleCount = stream.Failed() ? 0 : n;
    return !stream.Failed();
}

// ---- networks --------------------------------------------------------------------------------------

void ComputeRoadNetworkBounds(const std::vector<RoadNodeRecord>& nodes, Vector3* centre, Vector3* halfExtents) {
    // The seeds are inverted so that the first node replaces both. Nodes at x 10 and 30 give
    // centre 20 and half extent 10; with no node in bounds the seeds remain and give centre 0 and
    // half extents of -1e13.
    Vector3 low(1e13f, 1e13f, 1e13f), high(-1e13f, -1e13f, -1e13f);
    for (const RoadNodeRecord& n : nodes) {
        if (!n.inBounds) continue;
        low = Vector3(std::min(low.x, n.position.x), std::min(low.y, n.position.y), std::min(low.z, n.position.z));
        high =
            Vector3(std::max(high.x, n.position.x), std::max(high.y, n.position.y), std::max(high.z, n.position.z));
    }
    *centre = (low + high) * 0.5f;
    *halfExtents = high - *centre;
}

// Works in two passes, because a node may link to one that comes later in the file: first all
// records are read, then their links are checked against the finished list.
bool ReadRoadNetwork(Stream& stream, const char* label, std::vector<RoadNodeRecord>* nodes,
                     WorldFileReport& report) {
    nodes->clear();
    const int32_t n = stream.ReadCount(kRoadNodeMinSize);
    nodes->reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        RoadNodeRecord r;
        // The stored id is dropped; links name nodes by their place in the list.
        stream.ReadInt();
        r.position = ReadVector3(stream);
        stream.ReadFloat();
        r.inBounds = stream.ReadByte();
        ReadIndexList(stream, &r.neighbours);
        r.value = stream.ReadInt();
        if (stream.Failed()) break;
        nodes->push_back(std::move(r));
    }
    // Counts the nodes really read, not the number the file promised. If the file promises 5 and
    // ends after 3, links to nodes 3 and 4 are left out as well.
    const int32_t count = static_cast<int32_t>(nodes->size());
    const std::string list = std::string(label) + " road node";
    for (int32_t i = 0; i < count; ++i)
        CheckIndices(&(*nodes)[static_cast<size_t>(i)].neighbours, count, report, list.c_str(), i);
    // Added after the link check, and without touching the result: an empty network still returns
    // true if the stream is intact.
    if (nodes->empty()) nodes->push_back(RoadNodeRecord());
    return !stream.Failed();
}

bool SkipRoadNetwork(Stream& stream) {
    const int32_t n = stream.ReadCount(kRoadNodeMinSize);
    for (int32_t i = 0; i < n && !stream.Failed(); ++i) {
        // The fixed part before the neighbour list: id 4, position 12, reserved float 4 and
        // inBounds 1.
        SkipBytes(stream, 21);
        SkipIndexList(stream);
        SkipBytes(stream, 4);
    }
    return !stream.Failed();
}

// Positions and links are collected in local lists first, because the neighbours are stored as
// pointers, which can only be taken once the number of nodes is settled.
bool ReadNodeGraph(Stream& stream, WorldNodeGraph* graph, WorldFileReport& report) {
    const int32_t n = stream.ReadCount(kGraphNodeMinSize);
    std::vector<Vector3> positions;
    std::vector<std::vector<int32_t>> links;
    for (int32_t i = 0; i < n; ++i) {
        Vector3 p = ReadVector3(stream);
        std::vector<int32_t> l;
        ReadIndexList(stream, &l);
        if (stream.Failed()) break;
        positions.push_back(p);
        links.push_back(std::move(l));
    }
    const int32_t count = static_cast<int32_t>(positions.size());
    // The vector gets its final size here. Adding or removing nodes later could move them and
    // leave neighbour pointers dangling, and a copy of the graph would still point into the
    // original.
    graph->nodes.assign(static_cast<size_t>(count), WorldGraphNode());
    for (int32_t i = 0; i < count; ++i) {
        CheckIndices(&links[static_cast<size_t>(i)], count, report, "graph node", i);
        WorldGraphNode& node = graph->nodes[static_cast<size_t>(i)];
        node.position = positions[static_cast<size_t>(i)];
        // CheckIndices has already removed the bad indices, so each j names an existing node.
        for (int32_t j : links[static_cast<size_t>(i)])
            node.neighbours.push_back(&graph->nodes[static_cast<size_t>(j)]);
    }
    return !stream.Failed();
}

bool SkipNodeGraph(Stream& stream) {
    const int32_t n = stream.ReadCount(kGraphNodeMinSize);
    for (int32_t i = 0; i < n && !stream.Failed(); ++i) {
        SkipBytes(stream, 12);
        SkipIndexList(stream);
    }
    return !stream.Failed();
}

bool SkipDecoRouteNetwork(Stream& stream) {
    const int32_t n = stream.ReadCount(kDecoNodeMinSize);
    for (int32_t i = 0; i < n && !stream.Failed(); ++i) {
        // Position 12 and speed 4, the fixed part before the neighbour list.
        SkipBytes(stream, 16);
        SkipIndexList(stream);
    }
    return !stream.Failed();
}

bool SkipDecoRoutes(Stream& stream, int32_t* routeCount) {
    const int32_t n = stream.ReadCount(kDecoRouteMinSize);
    int32_t read = 0;
    for (int32_t i = 0; i < n && !stream.Failed(); ++i) {
        SkipBytes(stream, 4);
        SkipIndexList(stream);
        // Only routes skipped in full count: if the file ends within the fourth route, routeCount
        // becomes 3.
        if (!stream.Failed()) ++read;
    }
    *routeCount = read;
    return !stream.Failed();
}

// ---- render sections -------------------------------------------------------------------------------

bool SkipRenderMeshes(Stream& stream) {
    const int32_t n = stream.ReadCount(kRenderMeshMinSize);
    for (int32_t i = 0; i < n && !stream.Failed(); ++i) {
        const int32_t elements = stream.ReadCount(8);
        SkipBytes(stream, int64_t(elements) * 8);
        const int32_t stride = stream.ReadInt();
        // A negative stride would make the byte count below negative, which SkipBytes ignores
        // without failing, and the rest would be read from the wrong place.
        if (stride < 0) stream.SetFailed();
        // The smallest vertex stream is its flag byte and a count of 0, 5 bytes.
        const int32_t streams = stream.ReadCount(5);
        for (int32_t s = 0; s < streams && !stream.Failed(); ++s) {
            SkipBytes(stream, 1);
            const int32_t vertices = stream.ReadCount(stride > 0 ? stride : 0);
            SkipBytes(stream, int64_t(vertices) * stride);
        }
        const int32_t indices = stream.ReadCount(4);
        SkipBytes(stream, int64_t(indices) * 4);
    }
    return !stream.Failed();
}

bool SkipMaterials(Stream& stream) {
    const int32_t n = stream.ReadCount(kMaterialMinSize);
    for (int32_t i = 0; i < n && !stream.Failed(); ++i) {
        // Strings have no fixed size, so they are read and thrown away to get past them.
        stream.ReadString();
        stream.ReadString();
        const int32_t params = stream.ReadCount(kParameterMinSize);
        for (int32_t p = 0; p < params && !stream.Failed(); ++p) {
            stream.ReadString();
            const int32_t kind = stream.ReadInt();
            // The kind decides the layout of the value, so both branches are needed to reach the
            // next parameter.
            if (kind == 1) {
                stream.ReadString();
            } else {
                const int32_t size = stream.ReadCount(1);
                SkipBytes(stream, size);
            }
        }
    }
    return !stream.Failed();
}

bool SkipModels(Stream& stream) {
    const int32_t n = stream.ReadCount(kModelMinSize);
    for (int32_t i = 0; i < n && !stream.Failed(); ++i) {
        // The box takes 24 bytes and the reserved number 4.
        SkipBytes(stream, 28);
        const int32_t parts = stream.ReadCount(kModelPartSize);
        SkipBytes(stream, int64_t(parts) * kModelPartSize);
    }
    return !stream.Failed();
}

bool ReadModelBoxes(Stream& stream, FixedArray<WorldModel>* models) {
    const int32_t n = stream.ReadCount(kModelMinSize);
    // Room for all models is made up front and filled in place, which keeps each model at the
    // index that objects name it by.
    models->Reset(n);
    int32_t read = 0;
    for (int32_t i = 0; i < n; ++i) {
        WorldModel& m = (*models)[i];
        m.box.centre = ReadVector3(stream);
        m.box.halfExtents = ReadVector3(stream);
        m.reserved = stream.ReadInt();
        const int32_t parts = stream.ReadCount(kModelPartSize);
        SkipBytes(stream, int64_t(parts) * kModelPartSize);
        if (stream.Failed()) break;
        ++read;
    }
    // A model cut off by the end of the file is dropped: with 8 promised and the sixth incomplete,
    // 5 remain.
    if (read < n) models->Resize(read);
    return !stream.Failed();
}

// ---- objects and markers ---------------------------------------------------------------------------

bool ReadObjectCount(Stream& stream, int32_t* count) {
    *count = stream.ReadCount(kObjectMinSize);
    return !stream.Failed();
}

bool SkipObjects(Stream& stream) {
    int32_t n = 0;
    if (!ReadObjectCount(stream, &n)) return false;
    WorldObjectRecord record;
    // The loop condition does the reading. Records hold two strings of varying length, so there is
    // no fixed size to step over.
    for (int32_t i = 0; i < n && ReadObjectRecord(stream, &record); ++i) {
    }
    return !stream.Failed();
}

// Fills the record without judging it; CheckObjectRecord does that once the list sizes are known.
// After a false result the fields may be only partly read.
bool ReadObjectRecord(Stream& stream, WorldObjectRecord* r) {
    r->name = stream.ReadString();
    r->properties = stream.ReadString();
    r->position = ReadVector3(stream);
    r->orientation = ReadQuaternion(stream);
    // The reserved vector is read for its 12 bytes alone; without this call the model index would
    // come from the wrong place.
    ReadVector3(stream);
    r->model = stream.ReadInt();
    r->firstTriangle = stream.ReadInt();
    r->triangleCount = stream.ReadInt();
    return !stream.Failed();
}

bool CheckObjectRecord(const WorldObjectRecord& r, int32_t index, int32_t modelCount, int32_t triangleCount,
                       WorldFileReport& report) {
    if (r.model < 0 || r.model >= modelCount) {
        report.BadEntry(FormatString("object %d (%s) names model %d of %d; it is left out", index, r.name, r.model,
                                     modelCount));
        return false;
    }
    // The sum is made in 64 bits, since two large int32 values would overflow. With 15 triangles,
    // first 10 and count 5 just fit (10 to 14), and an object with count 0 may start at 15.
    if (r.firstTriangle < 0 || r.triangleCount < 0 ||
        int64_t(r.firstTriangle) + r.triangleCount > int64_t(triangleCount)) {
        report.BadEntry(FormatString("object %d (%s) owns collision triangles %d to %I64d of %d; it is left out",
                                     index, r.name, r.firstTriangle,
                                     int64_t(r.firstTriangle) + int64_t(r.triangleCount) - 1, triangleCount));
        return false;
    }
    return true;
}

// Appends to both lists without clearing them. The lights are read even if the caller passes null
// for them, so damage there still makes the result false.
bool ReadMarkers(Stream& stream, std::vector<WorldMarker>* markers, std::vector<WorldLightPlacement>* lights) {
    const int32_t n = stream.ReadCount(kMarkerMinSize);
    for (int32_t i = 0; i < n; ++i) {
        WorldMarker m;
        m.name = stream.ReadString();
        m.a = ReadVector3(stream);
        m.b = ReadVector3(stream);
        // Tested before the push, so a marker cut off by the end of the file is not kept.
        if (stream.Failed()) break;
        markers->push_back(std::move(m));
    }
    const int32_t l = stream.ReadCount(kLightMinSize);
    for (int32_t i = 0; i < l; ++i) {
        WorldLightPlacement p;
        p.name = stream.ReadString();
        p.position = ReadVector3(stream);
        p.rotation = ReadQuaternion(stream);
        if (stream.Failed()) break;
        if (lights) lights->push_back(std::move(p));
    }
    return !stream.Failed();
}

}  // namespace zr
