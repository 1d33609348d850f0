// The mesh optimiser: reduced copies of a model (distant versions of world objects).
//
// Build reads a mesh file into a MeshData record and cleans it: the triangles of every draw item
// that use a vertex twice are dropped, and each item keeps exactly its own triangles. Simplify then
// makes any number of reduced copies: each draw item's triangles are simplified on their own (the
// edges an item shares with the rest of the model stay where they are, so no cracks open), the
// vertices each item still uses are gathered into a range of their own, and the copy is drawn by a
// new MeshInstance. Every part and stream is handled, whatever its stride; the positions are the
// part's first float3 POSITION element.
//
// The video device hands out optimisers through CreateMeshOptimizer once RegisterMeshOptimizer
// has been called.
#pragma once

#include <cstdint>

#include "core/base/strings.h"
#include "devices/meshes/mesh_data.h"

namespace zr {

class MeshInstance;
class VideoDevice;

class MeshOptimizer {
public:
    virtual ~MeshOptimizer() = default;
    // Replaces the record with the file's, cleaned. A missing or foreign file leaves it empty; a
    // damaged one too, with a log line naming it.
    virtual void Build(WStringView fileName) = 0;
    // A new instance (the caller's) of a copy reduced to about ratio (0 to 1) of the triangles of
    // each draw item. The record is left as it is. Logs "%d reduced to %d" with the triangle counts.
    virtual MeshInstance* Simplify(float ratio) = 0;
    // The record of the last Build.
    virtual const MeshData& GetMeshData() const = 0;
};

// The optimiser of this engine; its copies are made on the device given (null: the meshes' device).
class MeshoptOptimizer : public MeshOptimizer {
public:
    explicit MeshoptOptimizer(VideoDevice* device) : device_(device) {}
    void Build(WStringView fileName) override;
    MeshInstance* Simplify(float ratio) override;
    const MeshData& GetMeshData() const override { return data_; }

private:
    VideoDevice* device_;
    MeshData data_;
};

// Drops the triangles that use a vertex twice (and a trailing partial triangle) from every draw
// item, and rebuilds each part's indices from its items' triangles in item order. Returns the
// number of triangles dropped.
int32_t CleanMeshData(MeshData* data);
// The reduced copy that Simplify draws (see above).
MeshData SimplifyMeshData(const MeshData& data, float ratio);
// Triangles drawn by all the items.
int32_t CountMeshTriangles(const MeshData& data);

// Makes the video device's CreateMeshOptimizer hand out MeshoptOptimizer objects.
void RegisterMeshOptimizer();

}  // namespace zr
