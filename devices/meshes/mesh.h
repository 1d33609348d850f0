// Shared mesh data: the read-only geometry of a model, loaded once and shared by every placed copy
// (MeshInstance, mesh_instance.h).
//
// A StaticMesh holds the vertex and index buffers of its parts on the video device, one shader per
// material (made by the device from the material's shader file, with the material's constants
// bound to it), the geometry groups with their draw items, the nodes that place the groups, and the
// named markers. Meshes read from files are kept in one list by key (resolved path followed by the
// texture suffix, compared without regard to case) and the device they were made with, so asking
// twice on one device gives the same mesh, and a device made after another went gets meshes of its
// own (the old ones stay with the instances that hold them); the last instance to let go of a mesh
// deletes it.
//
// Without a video device (the dedicated server) a mesh still reads its groups, nodes and markers,
// and has no buffers and no shaders.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "devices/meshes/mesh_data.h"
#include "devices/video/shader_params.h"
#include "devices/video/vertex_format.h"

namespace zr {

class VideoDevice;
class Shader;

// The device meshes, skeletons and soft meshes are made on: the one set here (tests and tools set
// one), else the running engine's; null when there is none.
void SetMeshDevice(VideoDevice* device);
VideoDevice* GetMeshDevice();

struct MeshMaterial {
    WString shaderFile;
    std::vector<MaterialConstant> constants;
    // Made by the device from the file (null without a device or when the device made none). The
    // mesh deletes it, unless the device went first and took it along.
    Shader* shader = nullptr;
    bool shaderListed = false;  // the device keeps it in its list (and deletes it when it goes)
};

struct MeshGroup {
    BoundingBox bounds;
    std::vector<MeshDrawItem> items;
};

struct MeshNode {
    WString name;
    Vector3 position;
    Quaternion rotation;
    Vector3 third;
    WString text;
    uint32_t words[4] = {0, 0, 0, 0};
    BoundingBox worldBounds;  // the group's bounds placed by the node
    int32_t group = -1;
};

// The vertex format, vertex buffers (one per stream) and index buffer of one part.
struct MeshPart {
    std::unique_ptr<VertexFormat> format;
    std::vector<std::unique_ptr<VertexBuffer>> buffers;
    std::unique_ptr<IndexBuffer> indices;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
};

class Mesh {
public:
    Mesh(VideoDevice* device, WStringView name);
    virtual ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // Soft meshes (soft_mesh.h) answer true.
    virtual bool IsSoft() const { return false; }

    VideoDevice* GetDevice() const { return device_; }
    const WString& GetName() const { return name_; }
    const std::vector<MeshMaterial>& GetMaterials() const { return materials_; }
    const std::vector<MeshGroup>& GetGroups() const { return groups_; }
    const std::vector<MeshNode>& GetNodes() const { return nodes_; }
    const std::vector<MeshMarker>& GetMarkers() const { return markers_; }
    // Whether the device that made the mesh's resources still exists (not a later device at its
    // address).
    bool DeviceAlive() const;
    // Whether the mesh was made with this device (null: without one), which exists: only then can
    // it be drawn, or shared by a new instance, there.
    bool MadeOn(const VideoDevice* device) const;
    // Unbinds the vertex format from the device before the mesh's own formats go, so that the
    // device never holds one that no longer exists.
    void ReleaseFormatBinding();
    // The parts of a static mesh (a soft mesh has none of these).
    virtual const std::vector<MeshPart>& GetParts() const;
    // Takes the mesh out of the list it is shared through (when it is in one).
    virtual void Unlist();

    int32_t refCount = 0;

protected:
    // Fills materials, groups, nodes and markers from the record. Materials get their shaders (with
    // their constants, texture names rewritten with the suffix) when the mesh has a device.
    void TakeDescription(const MeshData& data, WStringView textureSuffix);

    VideoDevice* device_;
    uint64_t deviceSerial_;  // the device's number (0 without one)
    WString name_;
    std::vector<MeshMaterial> materials_;
    std::vector<MeshGroup> groups_;
    std::vector<MeshNode> nodes_;
    std::vector<MeshMarker> markers_;
};

class StaticMesh : public Mesh {
public:
    // An empty mesh (no parts, materials, groups, nodes or markers).
    StaticMesh(VideoDevice* device, WStringView name) : Mesh(device, name) {}
    // Reads the file at the resolved path. A missing, short or foreign file logs "%s is not a valid
    // mesh", another kind "%s is not a mesh", a damaged one "%s is damaged: <reason>"; the mesh
    // then stays empty.
    StaticMesh(VideoDevice* device, WStringView resolvedPath, WStringView textureSuffix);
    // Builds the mesh from a record (the mesh optimiser's simplified copies); name is the key.
    StaticMesh(VideoDevice* device, const MeshData& data, WStringView name, WStringView textureSuffix);
    ~StaticMesh() override;

    const std::vector<MeshPart>& GetParts() const override { return parts_; }

private:
    void Build(const MeshData& data, WStringView textureSuffix);

    std::vector<MeshPart> parts_;
};

// The shared static mesh of a file and a texture suffix on the meshes' device, loaded on first use.
// An unresolvable name gives an empty mesh that is not listed. The caller raises the reference
// count.
Mesh* AcquireMesh(WStringView fileName, WStringView textureSuffix);
// A new unlisted static mesh built from a record (each simplified copy is a mesh of its own), on
// the device given or else the meshes' device.
Mesh* AcquireMeshFromData(const MeshData& data, WStringView textureSuffix, VideoDevice* device = nullptr);
// Lowers the reference count; at zero the mesh leaves its list and is deleted.
void ReleaseMesh(Mesh* mesh);
// The listed static meshes.
const std::vector<Mesh*>& LoadedMeshes();

// The texture name a material constant of the file becomes: the name without its last four
// characters, the suffix and ".ZRT", or that file's resolved path when it resolves.
WString MeshTextureName(WStringView fileTexture, WStringView textureSuffix);

// True when the sphere's radius squared is at least the squared distance from its centre to p.
bool SphereContainsPoint(const Vector3& centre, float radius, const Vector3& p);
// Transforms a plane (normal·p - d = 0) by a matrix, in place: the plane through the transformed
// points. A singular matrix leaves the plane alone.
void TransformPlane(Plane* plane, const Matrix4& m);

}  // namespace zr
