// The content of a mesh file (".ZRM") held in memory, its reader, its checks and its writer.
//
// A mesh file is a "ZR2" container of kind 3: vertex and index data in parts, materials (a shader
// file with named constants), geometry groups whose draw items draw ranges of a part with a
// material, nodes that place the groups, named markers, and a trailing section of integer lists.
// Layout (all numbers little-endian, strings an int32 count and 8-bit characters):
//
//   "ZR2", int32 0, int32 kind (3), int32 version, int32 (unused), string (unused)
//   int32 part count; per part:
//       int32 element count, 8-byte vertex elements (stream, offset, type, method, usage, index)
//       int32 vertex count
//       int32 stream count; per stream: uint8 dynamic, int32 stride, stride x vertex count bytes
//       int32 index count, int32 indices
//   int32 material count; per material: string shader file, int32 constant count; per constant:
//       string name, int32 type (1: texture file name), int32 size, size bytes
//   int32 group count; per group: [version 4+] 6 float32 bounds (centre, half-extents),
//       [version 3+] string name, int32 item count; per item: int32 part, material (-1: the
//       first), first vertex, vertex count, first index, index count
//   int32 node count; per node: string name, 3 float32 position, 4 float32 rotation (x, y, z, w),
//       3 float32 vector, int32 (unused), string text, int32 group index, int32 word
//   int32 marker count; per marker: string name, 3 float32 first point, 3 float32 second point
//   int32 list count; per list: int32 count and that many int32 values
//
// A file is only taken when every count fits in the bytes that are left and every range fits the
// buffer it addresses (ValidateMeshData); anything else is a damaged file.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/stream.h"
#include "core/base/strings.h"
#include "core/math/geometry.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "devices/video/shader_params.h"
#include "devices/video/vertex_format.h"

namespace zr {

constexpr int32_t kMeshFileKind = 3;
// The layout the writer uses by default: group bounds and names present.
constexpr int32_t kMeshFileVersion = 4;

struct MeshVertexStream {
    bool dynamic = false;
    int32_t stride = 0;
    std::vector<uint8_t> bytes;  // stride x vertex count
};

struct MeshPartData {
    std::vector<VertexElement> elements;  // without an end marker
    int32_t vertexCount = 0;
    std::vector<MeshVertexStream> streams;
    std::vector<int32_t> indices;
};

// A material: the shader definition file and the constants bound to it (a texture constant holds
// the 8-bit file name as its bytes).
struct MeshMaterialData {
    WString shader;
    std::vector<MaterialConstant> constants;
};

// One indexed triangle-list draw.
struct MeshDrawItem {
    int32_t part = 0;
    int32_t material = 0;  // -1 in a file: the first material
    int32_t firstIndex = 0;
    int32_t indexCount = 0;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
};

struct MeshGroupData {
    WString name;
    BoundingBox bounds;  // zero in files older than version 4
    std::vector<MeshDrawItem> items;
};

struct MeshNodeData {
    WString name;
    WString text;
    Vector3 position;
    Quaternion rotation;
    Vector3 third;  // carried, not used by the mesh code
    int32_t group = -1;
    int32_t word = 0;  // the node's last word, carried
};

// A named point and a second point (a direction and a length from the first).
struct MeshMarker {
    WString name;
    Vector3 first;
    Vector3 second;
};

struct MeshData {
    WString name;  // the file it was read from (or is meant for)
    int32_t version = kMeshFileVersion;
    std::vector<MeshPartData> parts;
    std::vector<MeshMaterialData> materials;
    std::vector<MeshGroupData> groups;
    std::vector<MeshNodeData> nodes;
    std::vector<MeshMarker> markers;
    std::vector<std::vector<int32_t>> extraLists;
};

enum class MeshReadResult {
    kOk,
    kNotValid,   // missing, shorter than 10 bytes, or not "ZR2"
    kWrongKind,  // a "ZR2" file of another kind
    kDamaged,    // counts or ranges that do not fit (see the reason)
};

// Reads a whole mesh file from the stream's position 0. Files older than version 3 carry no group
// names: for each group "Please re-export %s" is logged with logName. On kDamaged, *reason says
// what did not fit; *out is then left empty apart from its name.
MeshReadResult ReadMeshData(Stream& stream, WStringView logName, MeshData* out, WString* reason);

// Checks the parts' elements against their strides and streams, the indices against the vertex
// count, and every draw item's part, material, index range and vertex range. False with a reason.
bool ValidateMeshData(const MeshData& data, WString* reason);

// The file bytes in the layout of data.version (bounds from version 4, group names from 3).
std::vector<uint8_t> EncodeMeshData(const MeshData& data);

// The sections of a mesh file, for the readers that share them (soft_mesh.h). Each returns false
// when the stream failed (a count that does not fit the bytes left, or a short read).
bool ReadMeshMaterials(Stream& stream, std::vector<MeshMaterialData>* materials);
// Groups in the layout of the version; files older than version 3 log "Please re-export %s" with
// logName once per group.
bool ReadMeshGroups(Stream& stream, int32_t version, WStringView logName, std::vector<MeshGroupData>* groups);
// Nodes; withWord: the node's last word is present (else "Please re-export %s" per node).
bool ReadMeshNodes(Stream& stream, bool withWord, WStringView logName, std::vector<MeshNodeData>* nodes);
bool ReadMeshMarkers(Stream& stream, std::vector<MeshMarker>* markers);

// A group's box placed by a node (rotation, then the node's position): the box around it.
BoundingBox PlaceNodeBounds(const BoundingBox& groupBounds, const Vector3& position, const Quaternion& rotation);

// The vertex elements of stream s whose bytes reach furthest: offset + size of the last byte used.
int32_t ElementsExtent(const std::vector<VertexElement>& elements, int32_t stream);

}  // namespace zr
