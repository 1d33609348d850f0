// Readers of the world file's sections that only a world with rendering reads: the deco routes,
// the render meshes, the materials and the models' parts (the layout is in world/world_file.h).
//
// Every count is bounded by the bytes left. A record that is read in full but cannot be used (a
// vertex element outside its vertex, a part whose mesh, material or ranges do not fit) is reported
// through the file's report and left out; the stream stays in step. A reader answers false only
// when the stream is damaged (cut short, an impossible count): what came before stays usable and
// the caller reads no further.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/vector.h"
#include "devices/video/vertex_format.h"
#include "world/world_file.h"
#include "world/world_object.h"

namespace zr {

class Stream;

// ---- deco routes -----------------------------------------------------------------------------------

struct DecoNodeRecord {
    Vector3 position;
    float speed = 0.0f;
    // Indices into the same network; those outside it are left out (with a log line).
    std::vector<int32_t> neighbours;
};

struct DecoRouteRecord {
    int32_t model = 0;
    std::vector<int32_t> nodes;
};

bool ReadDecoNetwork(Stream& stream, std::vector<DecoNodeRecord>* nodes, WorldFileReport& report);
bool ReadDecoRoutes(Stream& stream, std::vector<DecoRouteRecord>* routes);

// ---- render meshes ---------------------------------------------------------------------------------

constexpr int32_t kMaxVertexStride = 1024;
constexpr int32_t kMaxVertexElements = 64;

struct RenderStreamRecord {
    uint8_t flag = 0;
    int32_t vertexCount = 0;
    std::vector<uint8_t> bytes;
};

struct RenderMeshRecord {
    std::vector<VertexElement> elements;
    int32_t stride = 0;
    std::vector<RenderStreamRecord> streams;
    // 32-bit indices.
    std::vector<uint32_t> indices;
    // False for a mesh whose layout cannot be drawn; its parts are left out.
    bool usable = true;

    // The vertices every stream has (0 without streams).
    int32_t VertexCount() const;
};

// The mesh count (bounded by the bytes left).
bool ReadRenderMeshCount(Stream& stream, int32_t* count);
// One mesh. The layout is checked: a stride from 1 to kMaxVertexStride, every element inside the
// stride and on a stream the mesh has, a known element type; a mesh that fails is read but marked
// unusable, with a log line naming it.
bool ReadRenderMesh(Stream& stream, int32_t index, RenderMeshRecord* mesh, WorldFileReport& report);

// ---- materials -------------------------------------------------------------------------------------

constexpr int32_t kMaterialTextureKind = 1;

struct MaterialParamRecord {
    WString name;
    int32_t kind = 0;
    // Kind 1: the texture file, blanks trimmed.
    WString texture;
    // Other kinds: the value's bytes.
    std::vector<uint8_t> data;
};

struct MaterialRecord {
    WString shader;
    WString technique;
    std::vector<MaterialParamRecord> params;
};

bool ReadMaterialCount(Stream& stream, int32_t* count);
bool ReadMaterial(Stream& stream, MaterialRecord* material);

// ---- models ----------------------------------------------------------------------------------------

// What a part is checked against: the meshes as loaded and the number of materials.
struct RenderMeshLimits {
    bool usable = false;
    int32_t vertexCount = 0;
    // The mesh's indices (empty once the loader let them go).
    const std::vector<uint32_t>* indices = nullptr;
};

bool ReadModelCount(Stream& stream, int32_t* count);
// One model with its parts as stored (shaders not set).
bool ReadModel(Stream& stream, WorldModel* model);
// Whether a part can be drawn: mesh -1 (not drawn) or a usable mesh, material -1 or one of the
// list, its index range inside the mesh's indices, its vertex range inside the mesh's vertices and
// every index of its range below the vertex count. A part that fails is logged with its model.
bool CheckModelPart(const WorldModelPart& part, int32_t model, int32_t partIndex,
                    const std::vector<RenderMeshLimits>& meshes, int32_t materialCount, WorldFileReport& report);

}  // namespace zr
