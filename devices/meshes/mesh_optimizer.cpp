/*
 * Reduces the triangle count of mesh records with meshoptimizer. Build reads a file into data_ and
 * removes degenerate triangles; Simplify then makes a reduced copy of that record and wraps it in
 * a new MeshInstance. The work goes part by part and, within a part, item by item, rebuilding the
 * index list and the items' ranges together. The ranges must fit their buffers beforehand, as they
 * are used here without another check.
 */
#include "devices/meshes/mesh_optimizer.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/resource_factory.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/video_device.h"

namespace zr {

namespace {

// The items of every group in order (the numbering of the items across groups).
std::vector<MeshDrawItem*> AllItems(MeshData* data) {
    std::vector<MeshDrawItem*> items;
    for (MeshGroupData& g : data->groups)
        for (MeshDrawItem& i : g.items)
            items.push_back(&i);
    return items;
}

// The stream and byte offset of the part's positions, or false when it has no float3 POSITION that
// the simplifier can read (floats on 4-byte boundaries, vertices of at most 256 bytes).
bool FindPositions(const MeshPartData& part, int32_t* stream, int32_t* offset) {
    for (const VertexElement& e : part.elements)
        if (e.usage == kUsagePosition && e.usageIndex == 0 && e.type == kDeclFloat3 &&
            e.stream < part.streams.size()) {
            const int32_t stride = part.streams[e.stream].stride;
            if (e.offset % 4 != 0 || stride % 4 != 0 || stride > 256) return false;
            *stream = e.stream;
            *offset = e.offset;
            return true;
        }
    return false;
}

}  // namespace

int32_t CountMeshTriangles(const MeshData& data) {
    int32_t n = 0;
    for (const MeshGroupData& g : data.groups)
        for (const MeshDrawItem& i : g.items)
            n += i.indexCount / 3;
    return n;
}

// Rebuilds each part's index list from its items, packed one after another. An item of 9 indices
// with one degenerate triangle keeps 6 and adds 1 to the result. Indices that no item draws
// disappear, and items that shared a range each get their own copy. Vertices and vertex ranges
// stay as they are.
int32_t CleanMeshData(MeshData* data) {
    int32_t dropped = 0;
    std::vector<MeshDrawItem*> items = AllItems(data);
    for (size_t p = 0; p < data->parts.size(); ++p) {
        MeshPartData& part = data->parts[p];
        std::vector<int32_t> indices;
        for (MeshDrawItem* item : items) {
            if (item->part != static_cast<int32_t>(p)) continue;
            const int32_t first = static_cast<int32_t>(indices.size());
            const int32_t triangles = item->indexCount / 3;
            for (int32_t t = 0; t < triangles; ++t) {
                const int32_t* tri = &part.indices[static_cast<size_t>(item->firstIndex + 3 * t)];
                // Compares indices, not positions: a triangle of three different vertices at the
                // same point is kept.
                if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) {
                    ++dropped;
                    continue;
                }
                indices.insert(indices.end(), tri, tri + 3);
            }
            item->firstIndex = first;
            item->indexCount = static_cast<int32_t>(indices.size()) - first;
        }
        // Replaced only after the last item of the part, since tri points into the old list until
        // then.
        part.indices = std::move(indices);
    }
    return dropped;
}

MeshData SimplifyMeshData(const MeshData& source, float ratio) {
    MeshData data = source;
    // Written as a negation so that NaN also returns the plain copy. Below, zero and negative
    // ratios become 0.
    if (!(ratio < 1.0f)) return data;
    if (!(ratio > 0.0f)) ratio = 0.0f;
    std::vector<MeshDrawItem*> items = AllItems(&data);
    for (size_t p = 0; p < data.parts.size(); ++p) {
        MeshPartData& part = data.parts[p];
        const MeshPartData& original = source.parts[p];
        int32_t posStream = 0, posOffset = 0;
        // A part without usable positions keeps its geometry, and its items keep their ranges.
        if (!FindPositions(original, &posStream, &posOffset)) continue;
        const MeshVertexStream& positions = original.streams[static_cast<size_t>(posStream)];
        const auto* posBase = reinterpret_cast<const float*>(positions.bytes.data() + posOffset);

        // Maps an old vertex to its new number within the current item; -1 means not copied yet.
        std::vector<int32_t> newIndex(static_cast<size_t>(original.vertexCount), -1);
        // Copied for the stride and the dynamic flag; the bytes are then refilled vertex by
        // vertex.
        std::vector<MeshVertexStream> streams = original.streams;
        for (MeshVertexStream& s : streams)
            s.bytes.clear();
        std::vector<int32_t> indices;
        int32_t vertexCount = 0;
        for (MeshDrawItem* item : items) {
            if (item->part != static_cast<int32_t>(p)) continue;
            const size_t count = static_cast<size_t>(item->indexCount / 3 * 3);
            std::vector<unsigned int> in(count), out(count);
            for (size_t i = 0; i < count; ++i)
                in[i] =
                    static_cast<unsigned int>(original.indices[static_cast<size_t>(item->firstIndex) + i]);
            // Rounded down to whole triangles: 30 indices at ratio 0.5 give 15, and 9 indices give
            // 3, because 1.5 triangles become 1.
            const size_t target =
                static_cast<size_t>(std::floor(static_cast<double>(count) * ratio / 3.0)) * 3;
            // The error limit of 1.0 is relative to the mesh's size and so very loose, leaving the
            // target as the main limit. Locked borders keep the open edges of an item in place, so
            // neighbouring items still meet, but the result can stay above the target.
            const size_t kept = count == 0 ? 0
                                           : meshopt_simplify(out.data(), in.data(), count, posBase,
                                                              static_cast<size_t>(original.vertexCount),
                                                              static_cast<size_t>(positions.stride), target,
                                                              1.0f, meshopt_SimplifyLockBorder, nullptr);
            // The item's vertices, gathered into a range of its own in the order first used.
            const int32_t firstVertex = vertexCount;
            std::vector<int32_t> used;
            const int32_t firstIndex = static_cast<int32_t>(indices.size());
            for (size_t i = 0; i < kept; ++i) {
                const size_t v = out[i];
                if (newIndex[v] < 0) {
                    newIndex[v] = vertexCount++;
                    used.push_back(static_cast<int32_t>(v));
                    // Every stream receives the vertex at the same time, which keeps each one at
                    // stride x vertex count bytes.
                    for (size_t s = 0; s < streams.size(); ++s) {
                        const MeshVertexStream& from = original.streams[s];
                        const size_t stride = static_cast<size_t>(from.stride);
                        streams[s].bytes.insert(
                            streams[s].bytes.end(),
                            from.bytes.begin() + static_cast<std::ptrdiff_t>(v * stride),
                            from.bytes.begin() + static_cast<std::ptrdiff_t>((v + 1) * stride));
                    }
                }
                // New indices count from the start of the part, not from the item's firstVertex.
                indices.push_back(newIndex[v]);
            }
            // Forgets this item's vertices, so a vertex shared with a later item is copied again
            // and each item keeps one unbroken vertex range. Only the used entries are reset, not
            // the whole map.
            for (int32_t v : used)
                newIndex[static_cast<size_t>(v)] = -1;
            item->firstVertex = firstVertex;
            item->vertexCount = vertexCount - firstVertex;
            item->firstIndex = firstIndex;
            item->indexCount = static_cast<int32_t>(indices.size()) - firstIndex;
        }
        part.vertexCount = vertexCount;
        part.streams = std::move(streams);
        part.indices = std::move(indices);
    }
    // Group boxes are carried over unchanged. The kept vertices are a subset of the old ones, so
    // none leaves a box that held it before.
    return data;
}

void MeshoptOptimizer::Build(WStringView fileName) {
    data_ = MeshData();
    data_.name = WString(fileName);
    const WString resolved = MeshFactory().Resolve(fileName, false);
    const WString path = resolved.empty() ? WString(fileName) : resolved;
    std::unique_ptr<Stream> stream = Files().OpenUnique(path);
    WString reason;
    const MeshReadResult result = ReadMeshData(*stream, path, &data_, &reason);
    // Only damage is logged here; a file that is missing or of another kind gives an empty record
    // without a message.
    if (result == MeshReadResult::kDamaged) LogWarning("%s is damaged: %s", path, reason);
    if (result != MeshReadResult::kOk) {
        data_ = MeshData();
        data_.name = WString(fileName);
        return;
    }
    // The record keeps the name the caller asked for, not the resolved path.
    data_.name = WString(fileName);
    CleanMeshData(&data_);
}

// Works on a copy, so data_ stays complete and each ratio refers to the cleaned mesh, not to an
// earlier reduction. The new instance is not kept here; it passes to the caller.
MeshInstance* MeshoptOptimizer::Simplify(float ratio) {
    MeshData copy = SimplifyMeshData(data_, ratio);
    LogMessage("%d reduced to %d", CountMeshTriangles(data_), CountMeshTriangles(copy));
    return new MeshInstance(copy, WStringView(), device_);
}

void RegisterMeshOptimizer() {
    // Each call of the factory makes a new optimizer that gets the device's address, so the device
    // has to outlive it.
    SetMeshOptimizerFactory(
        [](VideoDevice& device) -> MeshOptimizer* { return new MeshoptOptimizer(&device); });
}

}  // namespace zr
