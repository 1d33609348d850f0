/*
 * Turns mesh records into device buffers, shaders, groups and nodes, and shares meshes read from
 * files between their users. AcquireMesh resolves a name, searches the list, and on a miss
 * constructs a StaticMesh, which reads the file and hands the record to Build; that fills the
 * parts and ends in TakeDescription. A mesh stores its device as a plain pointer plus a serial
 * number, because the device can go first, and destruction checks both before using it. Reference
 * counts start at 0, so whoever acquires a mesh raises the count and later pairs that with
 * ReleaseMesh.
 */
#include "devices/meshes/mesh.h"

#include <algorithm>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/resource_factory.h"
#include "core/engine/process/engine_access.h"
#include "devices/video/video_device.h"

namespace zr {

namespace {

// Borrowed, not owned. GetMeshDevice hands it out without a liveness check, so it has to be set
// back to null before its device is destroyed.
VideoDevice* g_meshDevice = nullptr;

// Built on the first call, so the list exists whenever it is asked for, even during static
// initialisation. It holds plain pointers; ReleaseMesh takes an entry out before deleting the
// mesh.
std::vector<Mesh*>& MeshList() {
    static std::vector<Mesh*> list;
    return list;
}

// A lasting empty vector, so that Mesh::GetParts can return a reference that stays valid.
const std::vector<MeshPart>& NoParts() {
    static const std::vector<MeshPart> none;
    return none;
}

}  // namespace

void SetMeshDevice(VideoDevice* device) {
    g_meshDevice = device;
}

VideoDevice* GetMeshDevice() {
    if (g_meshDevice) return g_meshDevice;
    EngineAccess* engine = CurrentEngine();
    return engine ? engine->GetVideoDevice() : nullptr;
}

// ---- Mesh ----------------------------------------------------------------------------------------

Mesh::Mesh(VideoDevice* device, WStringView name)
    : device_(device), deviceSerial_(device ? device->GetSerial() : 0), name_(name) {}

bool Mesh::DeviceAlive() const {
    return device_ && VideoDevice::IsAlive(device_, deviceSerial_);
}

// Pointers are compared first, then the serial. If the mesh was made on a device with serial 3 and
// a later device with serial 4 sits at the same address, the pointers match but IsAlive is asked
// about 3. Two nulls match: a mesh made without a device can be shared while there is still none.
bool Mesh::MadeOn(const VideoDevice* device) const {
    if (device != device_) return false;
    return !device || VideoDevice::IsAlive(device, deviceSerial_);
}

void Mesh::ReleaseFormatBinding() {
    if (DeviceAlive()) device_->SetVertexFormat(nullptr);
}

Mesh::~Mesh() {
    // A shader the device listed went with the device when the device went first.
    const bool deviceAlive = DeviceAlive();
    for (MeshMaterial& m : materials_) {
        // With the device alive, listed and unlisted shaders are both deleted here. With the
        // device gone, an unlisted one is still ours to delete, while a listed one no longer
        // exists and must not be touched.
        if (m.shader && (deviceAlive || !m.shaderListed)) delete m.shader;
        m.shader = nullptr;
    }
}

const std::vector<MeshPart>& Mesh::GetParts() const {
    return NoParts();
}

void Mesh::Unlist() {
    EraseFirstPointer(MeshList(), this);
}

// With the suffix "_snow", "stone.tga" becomes "stone_snow.ZRT". A name of four characters or
// fewer has nothing left once the extension is cut, so the result is just the suffix and ".ZRT".
WString MeshTextureName(WStringView fileTexture, WStringView textureSuffix) {
    const WStringView base =
        fileTexture.size() > 4 ? fileTexture.substr(0, fileTexture.size() - 4) : WStringView();
    WString name = WString(base) + WString(textureSuffix) + u".ZRT";
    const WString resolved = TextureFactory().Resolve(name, false);
    return resolved.empty() ? name : resolved;
}

void Mesh::TakeDescription(const MeshData& data, WStringView textureSuffix) {
    materials_.resize(data.materials.size());
    for (size_t i = 0; i < data.materials.size(); ++i) {
        const MeshMaterialData& source = data.materials[i];
        MeshMaterial& m = materials_[i];
        m.shaderFile = source.shader;
        m.constants = source.constants;
        for (MaterialConstant& c : m.constants) {
            if (c.type != kMaterialConstantTexture) continue;
            // The name ends at the first zero byte or, without one, at the end of the data, so the
            // scan never runs past the vector.
            size_t n = 0;
            while (n < c.data.size() && c.data[n] != 0)
                ++n;
            const WString texture = MeshTextureName(
                WidenString(reinterpret_cast<const char*>(c.data.data()), static_cast<int>(n)),
                textureSuffix);
            // The rewritten name is stored without a closing zero; the size of the data now gives
            // its length.
            const std::string bytes = ToNarrowString(texture);
            c.data.assign(bytes.begin(), bytes.end());
        }
        if (device_ && !m.shaderFile.empty()) {
            m.shader = device_->CreateShader(m.shaderFile);
            if (m.shader) {
                const std::vector<Shader*>& listed = device_->GetShaders();
                // Noted while the device exists, since the destructor may run when there is no
                // device left to ask.
                m.shaderListed = std::find(listed.begin(), listed.end(), m.shader) != listed.end();
                // Comes after the loop over the constants, so the shader is bound to the rewritten
                // texture names and not to those of the file.
                m.shader->BindMaterialConstants(*device_, m.constants);
            }
        }
    }

    groups_.resize(data.groups.size());
    for (size_t g = 0; g < data.groups.size(); ++g) {
        groups_[g].bounds = data.groups[g].bounds;
        groups_[g].items = data.groups[g].items;
        // ValidateMeshData lets -1 through as a material number; here it becomes the first
        // material.
        for (MeshDrawItem& item : groups_[g].items)
            if (item.material == -1) item.material = 0;
    }

    nodes_.resize(data.nodes.size());
    for (size_t i = 0; i < data.nodes.size(); ++i) {
        const MeshNodeData& source = data.nodes[i];
        MeshNode& n = nodes_[i];
        n.name = source.name;
        n.text = source.text;
        n.position = source.position;
        n.rotation = source.rotation;
        n.third = source.third;
        n.group = source.group;
        // Needs groups_ filled above. Validation does not look at a node's group, so the range is
        // tested here; a node with group -1 keeps its default bounds.
        if (n.group >= 0 && n.group < static_cast<int32_t>(groups_.size()))
            n.worldBounds = PlaceNodeBounds(groups_[static_cast<size_t>(n.group)].bounds, n.position, n.rotation);
    }
    markers_ = data.markers;
}

// ---- StaticMesh ----------------------------------------------------------------------------------

StaticMesh::StaticMesh(VideoDevice* device, WStringView resolvedPath, WStringView textureSuffix)
    : Mesh(device, WString(resolvedPath) + WString(textureSuffix)) {
    // No file: the mesh stays empty (the resource factory said which name it did not find).
    if (resolvedPath.empty()) return;
    std::unique_ptr<Stream> stream = Files().OpenUnique(resolvedPath);
    MeshData data;
    // ReadMeshData keeps this name when it resets the record, and Build gives it to the buffers.
    data.name = WString(resolvedPath);
    WString reason;
    switch (ReadMeshData(*stream, resolvedPath, &data, &reason)) {
        case MeshReadResult::kNotValid:
            LogWarning("%s is not a valid mesh", resolvedPath);
            return;
        case MeshReadResult::kWrongKind:
            LogWarning("%s is not a mesh", resolvedPath);
            return;
        case MeshReadResult::kDamaged:
            LogWarning("%s is damaged: %s", resolvedPath, reason);
            return;
        case MeshReadResult::kOk:
            break;
    }
    // The record holds everything by now, so the file is closed before the device work starts.
    stream.reset();
    Build(data, textureSuffix);
}

StaticMesh::StaticMesh(VideoDevice* device, const MeshData& data, WStringView name, WStringView textureSuffix)
    : Mesh(device, name) {
    WString reason;
    // A record handed in has not been through ReadMeshData, and Build relies on the sizes and
    // ranges checked here.
    if (!ValidateMeshData(data, &reason)) {
        LogWarning("%s is damaged: %s", data.name, reason);
        return;
    }
    Build(data, textureSuffix);
}

StaticMesh::~StaticMesh() {
    // Runs before parts_ is destroyed, so the device lets go of the format while it still exists.
    if (!parts_.empty()) ReleaseFormatBinding();
}

// Expects a validated record. Without a device the parts get their counts but no buffers, and the
// description is taken either way.
void StaticMesh::Build(const MeshData& data, WStringView textureSuffix) {
    const WString& bufferName = data.name;
    parts_.resize(data.parts.size());
    if (device_) {
        for (size_t p = 0; p < data.parts.size(); ++p) {
            const MeshPartData& source = data.parts[p];
            MeshPart& part = parts_[p];
            part.vertexCount = source.vertexCount;
            part.indexCount = static_cast<int32_t>(source.indices.size());
            part.format.reset(device_->CreateVertexFormat(source.elements));
            for (const MeshVertexStream& s : source.streams) {
                std::unique_ptr<VertexBuffer> buffer;
                if (source.vertexCount > 0)
                    buffer.reset(device_->CreateVertexBuffer(s.stride, source.vertexCount, s.dynamic, true));
                if (buffer) {
                    buffer->SetName(bufferName);
                    if (void* bytes = buffer->Lock(ElementRange{0, source.vertexCount}, 0)) {
                        // Validation made the byte count equal stride times vertex count, so the
                        // copy fills the buffer exactly: 24 vertices of 32 bytes are 768 bytes.
                        std::copy(s.bytes.begin(), s.bytes.end(), static_cast<uint8_t*>(bytes));
                        buffer->Unlock();
                    }
                }
                // Pushed even when null, so that a buffer's position stays equal to its stream
                // number.
                part.buffers.push_back(std::move(buffer));
            }
            if (part.indexCount > 0)
                part.indices.reset(
                    device_->CreateIndexBuffer(part.indexCount, source.vertexCount, false, true));
            if (part.indices) {
                part.indices->SetName(bufferName);
                if (part.indices->Lock(ElementRange{0, part.indexCount}, 0)) {
                    for (int32_t i = 0; i < part.indexCount; ++i)
                        if (uint32_t* slot = part.indices->GetIndex(i))
                            *slot = static_cast<uint32_t>(source.indices[static_cast<size_t>(i)]);
                    part.indices->Unlock();
                }
            }
        }
    } else {
        for (size_t p = 0; p < data.parts.size(); ++p) {
            parts_[p].vertexCount = data.parts[p].vertexCount;
            parts_[p].indexCount = static_cast<int32_t>(data.parts[p].indices.size());
        }
    }
    TakeDescription(data, textureSuffix);
}

// ---- the shared list -----------------------------------------------------------------------------

Mesh* AcquireMesh(WStringView fileName, WStringView textureSuffix) {
    const WString resolved = MeshFactory().Resolve(fileName, true);
    VideoDevice* device = GetMeshDevice();
    if (resolved.empty()) return new StaticMesh(device, WString(), textureSuffix);
    const WString key = resolved + WString(textureSuffix);
    // The comparison works because the StaticMesh constructor builds its name the same way, from
    // resolved path and suffix.
    for (Mesh* m : MeshList())
        if (WideEqualsNoCase(m->GetName(), key) && m->MadeOn(device)) return m;
    Mesh* mesh = new StaticMesh(device, resolved, textureSuffix);
    // A mesh that failed to load is listed too, so a damaged file is not read and logged again
    // while that empty mesh is held.
    MeshList().push_back(mesh);
    return mesh;
}

Mesh* AcquireMeshFromData(const MeshData& data, WStringView textureSuffix, VideoDevice* device) {
    return new StaticMesh(device ? device : GetMeshDevice(), data, data.name + WString(textureSuffix),
                          textureSuffix);
}

void ReleaseMesh(Mesh* mesh) {
    if (!mesh) return;
    // A count of 2 drops to 1 and the mesh stays; 1 drops to 0 and it goes. A mesh nobody counted
    // goes from 0 to -1 and is deleted as well.
    if (--mesh->refCount > 0) return;
    // Called before the delete because it is virtual: inside ~Mesh an override in a derived class
    // would no longer be reached.
    mesh->Unlist();
    delete mesh;
}

const std::vector<Mesh*>& LoadedMeshes() {
    return MeshList();
}

// ---- geometry ------------------------------------------------------------------------------------

bool SphereContainsPoint(const Vector3& centre, float radius, const Vector3& p) {
    // Comparing squares saves the square root. A point exactly on the surface counts as inside:
    // radius 2 and distance 2 give 4 >= 4.
    return radius * radius >= (p - centre).LengthSquared();
}

// Multiplies the four numbers (normal, -d) by the inverse transpose, which keeps the plane on its
// points even under uneven scaling. The plane y = 2 moved up by 5 goes in as (0, 1, 0, -2) and
// comes out as (0, 1, 0, -7), so d is 7. The normal is not brought back to unit length: a uniform
// scale of 2 halves it and leaves d as it was.
void TransformPlane(Plane* plane, const Matrix4& m) {
    Matrix4 inverse;
    if (!m.Inverse(&inverse)) return;
    const Matrix4 t = inverse.Transposed();
    const float in[4] = {plane->normal.x, plane->normal.y, plane->normal.z, -plane->d};
    float out[4];
    for (int c = 0; c < 4; ++c)
        out[c] = in[0] * t.m[0][c] + in[1] * t.m[1][c] + in[2] * t.m[2][c] + in[3] * t.m[3][c];
    plane->normal = Vector3(out[0], out[1], out[2]);
    plane->d = -out[3];
}

}  // namespace zr
