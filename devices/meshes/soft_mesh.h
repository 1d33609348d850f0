// Soft meshes: skinned bodies whose vertices are skinned on the processor.
//
// A soft mesh reads a body's mesh file (mesh_data.h) with its own view of the vertex data: every
// vertex of a stream starts with a 36-byte skinned vertex, position (3 float32), bone index (one
// float32, truncated), normal (3 float32) and texture coordinates (2 float32); a longer stride
// carries further bytes that are skipped. Each frame the instance transforms every vertex by its
// bone's matrix into a ring of 65,536 output vertices (position, normal, texture coordinates:
// 32 bytes) and draws the items from there with the material's shader in the style "Soft" (the
// skinned style of the same shader needs bone data that the output vertices no longer carry).
//
// File versions as the soft reader takes them: version 0 has no group section, each node carrying
// its own draw items after its fields ("Please re-export %s" once); from version 1 groups are read
// as in every mesh file, and nodes carry their last word from version 2 on ("Please re-export %s"
// per node before that). Materials are read as in every mesh file, so one body file serves both
// the hardware and the processor path.
//
// Soft meshes are shared through a list of their own, by resolved path.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "devices/meshes/mesh.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/video_device.h"

namespace zr {

// A skinned vertex as the soft mesh keeps it (36 bytes).
struct SoftVertex {
    Vector3 position;
    Vector3 normal;
    int32_t bone = 0;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(SoftVertex) == 36, "a soft vertex is 36 bytes");

// An output vertex (32 bytes), in the soft vertex format.
struct SoftOutputVertex {
    Vector3 position;
    Vector3 normal;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(SoftOutputVertex) == 32, "an output vertex is 32 bytes");

// The bytes of one skinned vertex in a body file's stream.
constexpr int32_t kSkinnedVertexBytes = 36;
// Vertices of one output ring.
constexpr int32_t kSoftRingVertices = 65536;
// The style soft meshes draw with when asked for technique 0.
constexpr char16_t kSoftStyleName[] = u"Soft";

// The soft vertex format: position (float3, offset 0), normal (float3, 12), texture coordinate 0
// (float2, 24), all in stream 0.
std::vector<VertexElement> SoftVertexElements();

// Skins n vertices: position by the whole bone matrix, normal by its 3x3 part (not renormalised),
// texture coordinates copied. A bone index outside 0 .. boneCount - 1 leaves the vertex as it is.
void SkinSoftVertices(const SoftVertex* source, int32_t n, const Matrix4* bones, int32_t boneCount,
                      SoftOutputVertex* out);

struct SoftStream {
    std::vector<SoftVertex> source;
    int32_t vertexCount = 0;
    StreamVertexBuffer output;
};

struct SoftMeshPart {
    std::unique_ptr<VertexFormat> format;
    std::vector<SoftStream> streams;
    std::unique_ptr<IndexBuffer> indices;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
};

class SoftMesh : public Mesh {
public:
    // Reads the file at the resolved path (the messages of a static mesh, and "%s is damaged:
    // <reason>" for a damaged body); an empty path gives an empty mesh.
    SoftMesh(VideoDevice* device, WStringView resolvedPath);
    ~SoftMesh() override;

    bool IsSoft() const override { return true; }
    void Unlist() override;
    std::vector<SoftMeshPart>& GetSoftParts() { return parts_; }
    const std::vector<SoftMeshPart>& GetSoftParts() const { return parts_; }

private:
    bool Read(Stream& s, WStringView path, WString* reason);

    std::vector<SoftMeshPart> parts_;
};

// The shared soft mesh of a file (resolved through the mesh search folders; a miss is logged and
// gives an empty unlisted mesh). The caller raises the reference count.
SoftMesh* AcquireSoftMesh(WStringView fileName);
const std::vector<Mesh*>& LoadedSoftMeshes();

class SoftMeshInstance : public MeshInstance {
public:
    explicit SoftMeshInstance(WStringView fileName);

    // Skins every stream with the bones (untransposed, as the skeleton hands them to this holder)
    // and draws the items that take part in the pass.
    void RenderSkinned(const Matrix4* bones, int32_t boneCount, const Matrix4& world, int32_t pass,
                       int32_t technique) override;
    // Draws the body unskinned, every vertex placed by the matrix.
    void RenderPass(const Matrix4& matrix, int32_t pass, int32_t technique) override;
    // Technique 0 stands for the style "Soft".
    int32_t SelectTechnique(int32_t technique) override;

    SoftMesh* GetSoftMesh() const { return static_cast<SoftMesh*>(mesh_); }
    // The vertex the last RenderSkinned wrote for source vertex i of a part's stream (tests).
    bool ReadOutput(int32_t part, int32_t stream, int32_t vertex, SoftOutputVertex* out) const;

private:
    int32_t Technique(int32_t technique) const;
};

}  // namespace zr
