/*
 * Parses the records of deco routes, render meshes, materials and models out of a stream, field by
 * field in stored order. Damage and bad content are kept apart: a failed stream makes a reader
 * answer false, while a record that was read whole but makes no sense is reported and dropped or
 * marked, so that the next one still starts at the right byte. Model parts refer to other sections
 * and are therefore checked separately, by CheckModelPart, once the meshes and materials are
 * known.
 */
#include "world/render/render_sections.h"

#include <algorithm>
#include <limits>

#include "core/base/format.h"
#include "core/base/stream.h"

namespace zr {

namespace {

// The fewest bytes a record can take, with its inner lists empty. ReadCount gets these sizes to
// bound a count by the bytes left, so no vector is sized from a wild number. A node is position
// 12, speed 4 and neighbour count 4, so 100 bytes allow at most 5 nodes.
constexpr int32_t kDecoNodeMinSize = 12 + 4 + 4;
constexpr int32_t kDecoRouteMinSize = 4 + 4;
constexpr int32_t kRenderMeshMinSize = 4 + 4 + 4 + 4;
constexpr int32_t kStreamMinSize = 1 + 4;
constexpr int32_t kMaterialMinSize = 4 + 4 + 4;
constexpr int32_t kParameterMinSize = 4 + 4;
constexpr int32_t kModelMinSize = 24 + 4 + 4;
constexpr int32_t kModelPartSize = 24;

Vector3 ReadVec(Stream& stream) {
    Vector3 v;
    v.x = stream.ReadFloat();
    v.y = stream.ReadFloat();
    v.z = stream.ReadFloat();
    return v;
}

// Reads count bytes that must all be there into out.
void ReadBytes(Stream& stream, int64_t count, std::vector<uint8_t>* out) {
    if (count <= 0) {
        out->clear();
        return;
    }
    // Running short must not leave a half-filled buffer: out is emptied and the stream is moved to
    // its end and marked failed, so callers learn of it through Failed and read nothing more.
    if (count > stream.Remaining()) {
        out->clear();
        stream.Seek(0, Stream::kFromEnd);
        stream.SetFailed();
        return;
    }
    out->resize(static_cast<size_t>(count));
    stream.ReadExact(out->data(), static_cast<int32_t>(count));
}

}  // namespace

// ---- deco routes -----------------------------------------------------------------------------------

bool ReadDecoNetwork(Stream& stream, std::vector<DecoNodeRecord>* nodes, WorldFileReport& report) {
    nodes->clear();
    const int32_t n = stream.ReadCount(kDecoNodeMinSize);
    nodes->reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        DecoNodeRecord r;
        r.position = ReadVec(stream);
        r.speed = stream.ReadFloat();
        const int32_t k = stream.ReadCount(4);
        r.neighbours.resize(static_cast<size_t>(k));
        for (int32_t j = 0; j < k; ++j)
            r.neighbours[static_cast<size_t>(j)] = stream.ReadInt();
        if (stream.Failed()) break;
        nodes->push_back(std::move(r));
    }
    // Links can be checked only now, because a node may name one that comes later in the stream.
    // The count is of the nodes kept: if 10 were announced and 6 were read, links to 6 to 9 go as
    // well.
    const int32_t count = static_cast<int32_t>(nodes->size());
    for (int32_t i = 0; i < count; ++i) {
        std::vector<int32_t>& links = (*nodes)[static_cast<size_t>(i)].neighbours;
        for (int32_t link : links)
            if (link < 0 || link >= count)
                report.BadEntry(FormatString("deco node %d names neighbour %d of %d; the link is left out", i, link,
                                             count));
        links.erase(std::remove_if(links.begin(), links.end(), [count](int32_t l) { return l < 0 || l >= count; }),
                    links.end());
    }
    return !stream.Failed();
}

// Node indices are handed on as stored, even impossible ones. This reader does not know the
// network's size, so the caller has to check them before use.
bool ReadDecoRoutes(Stream& stream, std::vector<DecoRouteRecord>* routes) {
    routes->clear();
    const int32_t n = stream.ReadCount(kDecoRouteMinSize);
    routes->reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        DecoRouteRecord r;
        r.model = stream.ReadInt();
        const int32_t length = stream.ReadCount(4);
        r.nodes.resize(static_cast<size_t>(length));
        for (int32_t j = 0; j < length; ++j)
            r.nodes[static_cast<size_t>(j)] = stream.ReadInt();
        if (stream.Failed()) break;
        routes->push_back(std::move(r));
    }
    return !stream.Failed();
}

// ---- render meshes ---------------------------------------------------------------------------------

int32_t RenderMeshRecord::VertexCount() const {
    if (streams.empty()) return 0;
    // Starting from the largest value lets the first stream set the minimum: streams of 100 and 80
    // vertices give 80, the range in which each vertex has data in every stream.
    int32_t n = std::numeric_limits<int32_t>::max();
    for (const RenderStreamRecord& s : streams)
        n = std::min(n, s.vertexCount);
    return n;
}

bool ReadRenderMeshCount(Stream& stream, int32_t* count) {
    *count = stream.ReadCount(kRenderMeshMinSize);
    return !stream.Failed();
}

// Reads to the end of the mesh first and judges the layout afterwards, so an unusable mesh still
// leaves the stream at the next one. False means damage; a bad layout gives true with usable
// cleared, so callers must look at both.
bool ReadRenderMesh(Stream& stream, int32_t index, RenderMeshRecord* mesh, WorldFileReport& report) {
    *mesh = RenderMeshRecord();
    const int32_t elementCount = stream.ReadCount(8);
    mesh->elements.resize(static_cast<size_t>(elementCount));
    for (VertexElement& e : mesh->elements) {
        e.stream = stream.ReadShort();
        e.offset = stream.ReadShort();
        e.type = stream.ReadByte();
        e.method = stream.ReadByte();
        e.usage = stream.ReadByte();
        e.usageIndex = stream.ReadByte();
    }
    mesh->stride = stream.ReadInt();
    // The stride decides how many bytes a stream takes, so a bad one stops the reading only if a
    // stream follows; a mesh without streams reads on and is reported below.
    const bool strideSound = mesh->stride > 0 && mesh->stride <= kMaxVertexStride;
    const int32_t streamCount = stream.ReadCount(kStreamMinSize);
    mesh->streams.resize(static_cast<size_t>(streamCount));
    for (RenderStreamRecord& s : mesh->streams) {
        s.flag = stream.ReadByte();
        // A stride that cannot be right leaves the vertices unreadable: the file is not in step.
        if (!strideSound) {
            stream.SetFailed();
            break;
        }
        s.vertexCount = stream.ReadCount(mesh->stride);
        ReadBytes(stream, int64_t(s.vertexCount) * mesh->stride, &s.bytes);
        if (stream.Failed()) break;
    }
    if (!stream.Failed()) {
        const int32_t indexCount = stream.ReadCount(4);
        mesh->indices.resize(static_cast<size_t>(indexCount));
        for (uint32_t& i : mesh->indices)
            i = static_cast<uint32_t>(stream.ReadInt());
    }
    if (stream.Failed()) {
        mesh->usable = false;
        return false;
    }

    // The layout must describe what the streams hold.
    WString problem;
    if (mesh->elements.empty() || elementCount > kMaxVertexElements)
        problem = FormatString("has %d vertex elements", elementCount);
    else if (mesh->streams.empty())
        problem = u"has no vertex stream";
    // Stops at the first problem, so a mesh gives one log line. An element must end inside the
    // vertex: a 12-byte type at offset 12 fits a stride of 24, while at offset 16 it would reach
    // 28 and fail.
    for (size_t i = 0; i < mesh->elements.size() && problem.empty(); ++i) {
        const VertexElement& e = mesh->elements[i];
        const int32_t size = VertexDeclTypeSize(e.type);
        if (e.type >= kDeclUnused || size <= 0)
            problem = FormatString("vertex element %d has the unknown type %d", static_cast<int32_t>(i),
                                   static_cast<int32_t>(e.type));
        else if (static_cast<int32_t>(e.offset) + size > mesh->stride)
            problem = FormatString("vertex element %d (offset %d, %d bytes) does not fit the stride %d",
                                   static_cast<int32_t>(i), static_cast<int32_t>(e.offset), size, mesh->stride);
        else if (e.stream >= mesh->streams.size())
            problem = FormatString("vertex element %d reads stream %d of %d", static_cast<int32_t>(i),
                                   static_cast<int32_t>(e.stream), static_cast<int32_t>(mesh->streams.size()));
    }
    if (!problem.empty()) {
        report.BadEntry(FormatString("render mesh %d %s; its parts are left out", index, problem));
        mesh->usable = false;
    }
    return true;
}

// ---- materials -------------------------------------------------------------------------------------

bool ReadMaterialCount(Stream& stream, int32_t* count) {
    *count = stream.ReadCount(kMaterialMinSize);
    return !stream.Failed();
}

bool ReadMaterial(Stream& stream, MaterialRecord* material) {
    *material = MaterialRecord();
    material->shader = stream.ReadString();
    material->technique = stream.ReadString();
    const int32_t params = stream.ReadCount(kParameterMinSize);
    for (int32_t p = 0; p < params && !stream.Failed(); ++p) {
        MaterialParamRecord r;
        r.name = stream.ReadString();
        r.kind = stream.ReadInt();
        // The kind selects what comes next in the stream, a string or a byte count with its bytes;
        // taking the wrong branch would put the later reads out of step.
        if (r.kind == kMaterialTextureKind) {
            r.texture = WideTrim(stream.ReadString());
        } else {
            const int32_t size = stream.ReadCount(1);
            ReadBytes(stream, size, &r.data);
        }
        if (stream.Failed()) break;
        material->params.push_back(std::move(r));
    }
    return !stream.Failed();
}

// ---- models ----------------------------------------------------------------------------------------

bool ReadModelCount(Stream& stream, int32_t* count) {
    *count = stream.ReadCount(kModelMinSize);
    return !stream.Failed();
}

bool ReadModel(Stream& stream, WorldModel* model) {
    *model = WorldModel();
    model->box.centre = ReadVec(stream);
    model->box.halfExtents = ReadVec(stream);
    model->reserved = stream.ReadInt();
    const int32_t parts = stream.ReadCount(kModelPartSize);
    model->parts.resize(static_cast<size_t>(parts));
    for (WorldModelPart& p : model->parts) {
        p.mesh = stream.ReadInt();
        p.material = stream.ReadInt();
        p.minVertex = stream.ReadInt();
        p.vertexCount = stream.ReadInt();
        p.startIndex = stream.ReadInt();
        p.indexCount = stream.ReadInt();
    }
    // On failure the parts vector already has its full length, with entries that were not read or
    // only partly, so the caller must not use them.
    return !stream.Failed();
}

// The checks are ordered so that each makes the next one possible: the mesh number before the mesh
// is looked up, the index range before indices are read. Mesh -1 passes with its ranges unchecked,
// as it is not drawn.
bool CheckModelPart(const WorldModelPart& part, int32_t model, int32_t partIndex,
                    const std::vector<RenderMeshLimits>& meshes, int32_t materialCount, WorldFileReport& report) {
    auto bad = [&](const WString& what) {
        report.BadEntry(FormatString("model %d part %d %s; the part is left out", model, partIndex, what));
        return false;
    };
    if (part.material < -1 || part.material >= materialCount)
        return bad(FormatString("names material %d of %d", part.material, materialCount));
    if (part.mesh == -1) return true;
    if (part.mesh < 0 || part.mesh >= static_cast<int32_t>(meshes.size()))
        return bad(FormatString("names render mesh %d of %d", part.mesh, static_cast<int32_t>(meshes.size())));
    const RenderMeshLimits& mesh = meshes[static_cast<size_t>(part.mesh)];
    if (!mesh.usable) return bad(FormatString("draws render mesh %d, which cannot be drawn", part.mesh));
    // A missing index list counts as empty, so just an empty range passes and the loop below does
    // not dereference the null pointer.
    const int64_t indexTotal = mesh.indices ? static_cast<int64_t>(mesh.indices->size()) : 0;
    // The sum is formed in 64 bits because two large stored values, such as 2000000000 twice,
    // would overflow 32 bits and could slip under the limit.
    if (part.startIndex < 0 || part.indexCount < 0 || int64_t(part.startIndex) + part.indexCount > indexTotal)
        return bad(FormatString("draws indices %d to %d of %d", part.startIndex,
                                part.startIndex + part.indexCount - 1, static_cast<int32_t>(indexTotal)));
    if (part.minVertex < 0 || part.vertexCount < 0 ||
        int64_t(part.minVertex) + part.vertexCount > int64_t(mesh.vertexCount))
        return bad(FormatString("draws vertices %d to %d of %d", part.minVertex,
                                part.minVertex + part.vertexCount - 1, mesh.vertexCount));
    for (int32_t i = 0; i < part.indexCount; ++i) {
        const uint32_t index = (*mesh.indices)[static_cast<size_t>(part.startIndex + i)];
        if (index >= static_cast<uint32_t>(mesh.vertexCount))
            return bad(FormatString("holds index %u of %d vertices", index, mesh.vertexCount));
    }
    return true;
}

}  // namespace zr
