// Mesh instances: placed, drawable copies of a shared mesh.
//
// An instance holds one reference to its mesh and its own copy of the mesh's nodes as entries,
// which game code may hide, move or find by name; each entry carries the draw items of its group.
// The instance is a parameter holder: it owns the parameter "World" and lends itself to the
// mesh's shaders as their parent while it draws, so per-object values reach the shaders.
//
// Drawing goes by pass: SelectTechnique works out, per item, the passes its shader draws in for a
// technique (a style hash, 0 for each shader's current style) and caches the result; RenderPass
// draws the entries and items whose masks have the pass. An item whose material has no shader is
// never drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "devices/meshes/mesh.h"
#include "devices/video/shader_params.h"

namespace zr {

class Shader;

struct MeshInstanceItem {
    int32_t part = 0;
    Shader* shader = nullptr;  // null: the item is not drawn
    int32_t firstIndex = 0;
    int32_t indexCount = 0;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t passMask = 0;
};

struct MeshInstanceEntry {
    BoundingBox groupBounds;
    std::vector<MeshInstanceItem> items;
    int32_t passMask = 0;
    WString name;
    Vector3 position;
    Quaternion rotation;
    Vector3 third;
    WString text;
    uint32_t words[4] = {0, 0, 0, 0};
    BoundingBox worldBounds;
    bool hidden = false;
    // The entry's placement is multiplied by the matrix given to RenderPass.
    bool relative = true;
    int32_t userValue = 0;
};

// The entries instances of a mesh file's record get, made without a mesh or a device (a world
// without a video device reads a model's nodes this way): names, placements, texts and each node's
// group box placed by the node (worldBounds); no draw items.
std::vector<MeshInstanceEntry> MeshEntriesOfData(const MeshData& data);
// The box around the entries' placed group boxes (a zero box at the origin without entries).
BoundingBox BoundsOfEntries(const std::vector<MeshInstanceEntry>& entries);
// Reads a mesh file found as meshes are (the name, else through the mesh folders) without a mesh
// or a device: its entries (MeshEntriesOfData) and markers. False, logged ("could not be read"),
// when the file is missing or not a readable mesh.
bool ReadMeshFileEntries(WStringView fileName, std::vector<MeshInstanceEntry>* entries,
                         std::vector<MeshMarker>* markers);

// The selected technique that forces the next SelectTechnique to work the masks out again.
constexpr int32_t kNoTechnique = -3;

class MeshInstance : public ShaderParams {
public:
    // The shared mesh of the file with the texture suffix (car skins), or without one.
    MeshInstance(WStringView fileName, WStringView textureSuffix);
    explicit MeshInstance(WStringView fileName);
    // A new mesh built from the record (the mesh optimiser's simplified copies), on the device
    // given or else the meshes' device.
    MeshInstance(const MeshData& data, WStringView textureSuffix, VideoDevice* device = nullptr);
    // Another instance of the same mesh.
    explicit MeshInstance(const MeshInstance& other);
    ~MeshInstance() override;
    MeshInstance& operator=(const MeshInstance&) = delete;

    MeshInstance* Clone() const { return new MeshInstance(*this); }

    // A new owner makes every item's shader drop its bound parameters first.
    virtual void SetOwner(ShaderParams* owner);
    // A plain instance draws its entries (RenderPass).
    virtual void Render(const Matrix4& matrix, int32_t pass, int32_t technique);
    // Draws the entries that take part in the pass, each placed by its own position and rotation
    // (times matrix when the entry is relative).
    virtual void RenderPass(const Matrix4& matrix, int32_t pass, int32_t technique);
    // The union of the passes the items draw in for the technique.
    virtual int32_t SelectTechnique(int32_t technique);
    // Draws with the bone matrices of a skeleton (skeleton.h): a plain instance draws its entries
    // with world as the placement and leaves the bones to its shaders' "WorldArray" parameters and
    // bone texture; a soft-mesh instance skins its vertices with them.
    virtual void RenderSkinned(const Matrix4* bones, int32_t boneCount, const Matrix4& world, int32_t pass,
                               int32_t technique);

    Mesh* GetMesh() const { return mesh_; }
    std::vector<MeshInstanceEntry>& GetEntries() { return entries_; }
    const std::vector<MeshInstanceEntry>& GetEntries() const { return entries_; }
    // The first entry of that name (ignoring case), or null.
    MeshInstanceEntry* FindEntry(WStringView name);
    const std::vector<MeshMarker>& GetMarkers() const { return markers_; }
    // The first marker of that name (ignoring case), or null.
    const MeshMarker* FindMarker(WStringView name) const;
    const std::vector<Shader*>& GetShaders() const { return shaders_; }
    const BoundingBox& GetBounds() const { return bounds_; }
    int32_t GetPassMask() const { return passMask_; }
    int32_t GetSelectedTechnique() const { return selectedTechnique_; }
    int32_t GetWorldParam() const { return worldParam_; }
    // True when a skeleton hands this holder its bone matrices as they are (not transposed).
    bool BoneMatricesUntransposed() const { return untransposed_; }

protected:
    // For the soft-mesh instance: binds to a mesh it acquired itself.
    MeshInstance(Mesh* mesh, bool untransposed);
    void Bind(Mesh* mesh);
    // The passes an item's shader draws in for a technique (0: the shader's current style).
    static int32_t ItemPassMask(Shader* shader, int32_t technique);
    // Draws one item from the part's buffers with its shader.
    void DrawItem(const MeshPart& part, const MeshInstanceItem& item, int32_t pass, int32_t technique);

    Mesh* mesh_ = nullptr;
    int32_t worldParam_ = -1;
    std::vector<Shader*> shaders_;
    std::vector<MeshInstanceEntry> entries_;
    std::vector<MeshMarker> markers_;
    int32_t passMask_ = 0;
    int32_t selectedTechnique_ = kNoTechnique;
    BoundingBox bounds_;
    bool untransposed_ = false;
};

}  // namespace zr
