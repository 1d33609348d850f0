/*
 * Binds instances to a shared mesh and draws their entries pass by pass. The constructors hand a
 * mesh to Bind, which takes the reference the destructor gives back, copies the shader pointers,
 * nodes and markers, and works out the bounds. RenderPass asks SelectTechnique for the pass masks,
 * sets World for an entry and then sends its items through DrawItem. The shaders belong to the
 * mesh and may serve several instances, so DrawItem checks their parent before drawing. The free
 * functions at the end make entries without draw items from a mesh record or file.
 */
#include "devices/meshes/mesh_instance.h"

#include <algorithm>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/resource_factory.h"
#include "devices/video/video_device.h"

namespace zr {

MeshInstance::MeshInstance(WStringView fileName, WStringView textureSuffix) {
    Bind(AcquireMesh(fileName, textureSuffix));
}

MeshInstance::MeshInstance(WStringView fileName) : MeshInstance(fileName, WStringView()) {}

MeshInstance::MeshInstance(const MeshData& data, WStringView textureSuffix, VideoDevice* device) {
    Bind(AcquireMeshFromData(data, textureSuffix, device));
}

// Only the mesh is taken from other. Bind fills the entries from the mesh's nodes again, so
// entries hidden or moved in other start here in the mesh's own state, and untransposed_ starts as
// false.
MeshInstance::MeshInstance(const MeshInstance& other) : ShaderParams() {
    Bind(other.mesh_);
}

MeshInstance::MeshInstance(Mesh* mesh, bool untransposed) {
    Bind(mesh);
    // Set after Bind, which resets the flag to false.
    untransposed_ = untransposed;
}

MeshInstance::~MeshInstance() {
    // The shaders are the mesh's: they must not keep this holder as their parent. Shaders the
    // device listed are gone already when the device went first.
    const bool deviceAlive = mesh_->DeviceAlive();
    const std::vector<MeshMaterial>& materials = mesh_->GetMaterials();
    for (size_t i = 0; i < shaders_.size() && i < materials.size(); ++i) {
        Shader* s = shaders_[i];
        // Another instance of the mesh may have become the parent since, so the parent is cleared
        // only while it is still this one. The device test stands before GetParent, so a listed
        // shader that went with its device is not touched.
        if (s && (deviceAlive || !materials[i].shaderListed) && s->GetParent() == this) s->SetParent(nullptr);
    }
    // Last, because the loop above still reads the mesh's materials and shaders.
    ReleaseMesh(mesh_);
}

void MeshInstance::Bind(Mesh* mesh) {
    // A copy: RenderPass sets it from a matrix of its own frame, and the device may read the
    // parameter again after the draw (validation, later passes).
    worldParam_ = AddParam(u"World", kParamMatrix, false, true);
    untransposed_ = false;
    mesh_ = mesh;
    ++mesh_->refCount;

    const std::vector<MeshMaterial>& materials = mesh_->GetMaterials();
    shaders_.resize(materials.size());
    for (size_t i = 0; i < materials.size(); ++i) {
        shaders_[i] = materials[i].shader;
        // With several instances of one mesh, the one bound last becomes the parent; DrawItem
        // takes the shader back when another instance draws.
        if (shaders_[i]) shaders_[i]->SetParent(this);
    }

    const std::vector<MeshGroup>& groups = mesh_->GetGroups();
    const std::vector<MeshNode>& nodes = mesh_->GetNodes();
    entries_.resize(nodes.size());
    for (size_t n = 0; n < nodes.size(); ++n) {
        const MeshNode& node = nodes[n];
        MeshInstanceEntry& e = entries_[n];
        // A node with a group outside the list, such as -1, still gets an entry, so it can be
        // found by name, but that entry has no items and draws nothing.
        if (node.group >= 0 && node.group < static_cast<int32_t>(groups.size())) {
            const MeshGroup& g = groups[static_cast<size_t>(node.group)];
            e.groupBounds = g.bounds;
            e.items.resize(g.items.size());
            for (size_t i = 0; i < g.items.size(); ++i) {
                const MeshDrawItem& d = g.items[i];
                MeshInstanceItem& item = e.items[i];
                item.part = d.part;
                // The material index becomes a shader pointer here. An index outside shaders_
                // gives null, which ItemPassMask turns into an empty mask.
                item.shader = d.material >= 0 && d.material < static_cast<int32_t>(shaders_.size())
                                  ? shaders_[static_cast<size_t>(d.material)]
                                  : nullptr;
                item.firstIndex = d.firstIndex;
                item.indexCount = d.indexCount;
                item.firstVertex = d.firstVertex;
                item.vertexCount = d.vertexCount;
            }
        }
        e.name = node.name;
        e.position = node.position;
        e.rotation = node.rotation;
        e.third = node.third;
        e.text = node.text;
        std::copy(std::begin(node.words), std::end(node.words), std::begin(e.words));
        e.worldBounds = node.worldBounds;
    }

    bounds_ = BoundsOfEntries(entries_);

    markers_ = mesh_->GetMarkers();
    // This first call fills the masks for the shaders' current styles, so GetPassMask has a value
    // before the first draw. Resetting the selection afterwards makes the next SelectTechnique
    // work them out again, even for technique 0.
    SelectTechnique(0);
    selectedTechnique_ = kNoTechnique;
}

void MeshInstance::SetOwner(ShaderParams* owner) {
    // Values of the owner reach the shaders through this instance, so what they bound under the
    // old owner is dropped before the parent changes. Setting the same owner again keeps the
    // bindings.
    if (owner != parent_ && !entries_.empty())
        for (MeshInstanceEntry& e : entries_)
            for (MeshInstanceItem& item : e.items)
                if (item.shader) item.shader->ClearBindings();
    SetParent(owner);
}

// The pointer leads into entries_ and is good only until that vector is resized or replaced.
MeshInstanceEntry* MeshInstance::FindEntry(WStringView name) {
    for (MeshInstanceEntry& e : entries_)
        if (WideEqualsNoCase(e.name, name)) return &e;
    return nullptr;
}

const MeshMarker* MeshInstance::FindMarker(WStringView name) const {
    for (const MeshMarker& m : markers_)
        if (WideEqualsNoCase(m.name, name)) return &m;
    return nullptr;
}

int32_t MeshInstance::ItemPassMask(Shader* shader, int32_t technique) {
    if (!shader) return 0;
    const int32_t hash = technique != 0 ? technique : shader->GetStyleHash();
    const std::map<int32_t, int32_t>& masks = shader->GetPassMasks();
    // Looks in the masks the shader already holds and asks GetPassMask only for a style hash that
    // is not among them.
    auto it = masks.find(hash);
    return it != masks.end() ? it->second : shader->GetPassMask(hash);
}

// Masks are joined upwards: items with masks 1 and 4 give their entry 5, and the entries together
// give passMask_. RenderPass can then skip the whole instance or an entry with one test.
int32_t MeshInstance::SelectTechnique(int32_t technique) {
    if (technique == selectedTechnique_) return passMask_;
    selectedTechnique_ = technique;
    passMask_ = 0;
    for (MeshInstanceEntry& e : entries_) {
        e.passMask = 0;
        for (MeshInstanceItem& item : e.items) {
            item.passMask = 0;
            if (!item.shader) continue;
            // One shader not yet validated for the technique keeps the result from being cached,
            // so the next call works out all the masks again. The masks found now are still
            // returned.
            if (!item.shader->IsTechniqueValidated(technique)) selectedTechnique_ = kNoTechnique;
            item.passMask = ItemPassMask(item.shader, technique);
            e.passMask |= item.passMask;
        }
        passMask_ |= e.passMask;
    }
    return passMask_;
}

void MeshInstance::Render(const Matrix4& matrix, int32_t pass, int32_t technique) {
    RenderPass(matrix, pass, technique);
}

void MeshInstance::RenderSkinned(const Matrix4*, int32_t, const Matrix4& world, int32_t pass,
                                 int32_t technique) {
    // Goes through the virtual Render, so a derived class that overrides Render also gets its
    // skinned draws here.
    Render(world, pass, technique);
}

void MeshInstance::DrawItem(const MeshPart& part, const MeshInstanceItem& item, int32_t pass,
                            int32_t technique) {
    VideoDevice* device = mesh_->GetDevice();
    if (!device || !item.shader || !part.indices || item.indexCount <= 0) return;
    for (size_t s = 0; s < part.buffers.size(); ++s)
        device->SetVertexStreams(static_cast<int32_t>(s), part.buffers[s].get());
    device->SetIndexBuffer(part.indices.get());
    device->SetVertexFormat(part.format.get());
    // Must come before SetShader, so that the shader finds the World of this instance and not that
    // of another one sharing the mesh.
    if (item.shader->GetParent() != this) item.shader->SetParent(this);
    device->SetShader(item.shader, pass, technique);
    device->DrawIndexed(ElementRange{item.firstIndex, item.indexCount},
                        ElementRange{item.firstVertex, item.vertexCount}, kTriangleList);
}

void MeshInstance::RenderPass(const Matrix4& matrix, int32_t pass, int32_t technique) {
    // A mask has 32 bits, one for each pass from 0 to 31; pass 3 tests bit 8. A shift by any other
    // number would be undefined.
    if (pass < 0 || pass > 31) return;
    const int32_t bit = static_cast<int32_t>(1u << pass);
    if (!(SelectTechnique(technique) & bit)) return;
    const std::vector<MeshPart>& parts = mesh_->GetParts();
    for (MeshInstanceEntry& e : entries_) {
        if (e.hidden || !(e.passMask & bit)) continue;
        Matrix4 placement = Matrix4::Rotation(e.rotation);
        placement.SetTranslation(e.position);
        if (e.relative) placement = placement * matrix;
        const Matrix4 world = placement.Transposed();
        // Set once for each entry and before its items, since they all share the one World
        // parameter.
        SetMatrix(worldParam_, &world);
        for (const MeshInstanceItem& item : e.items) {
            // The shader is asked again instead of reading item.passMask, so with technique 0 the
            // style it has at this moment decides.
            if (!(ItemPassMask(item.shader, technique) & bit)) continue;
            if (item.part < 0 || item.part >= static_cast<int32_t>(parts.size())) continue;
            DrawItem(parts[static_cast<size_t>(item.part)], item, pass, technique);
        }
    }
}

std::vector<MeshInstanceEntry> MeshEntriesOfData(const MeshData& data) {
    std::vector<MeshInstanceEntry> entries(data.nodes.size());
    for (size_t n = 0; n < data.nodes.size(); ++n) {
        const MeshNodeData& node = data.nodes[n];
        MeshInstanceEntry& e = entries[n];
        e.name = node.name;
        e.position = node.position;
        e.rotation = node.rotation;
        e.third = node.third;
        e.text = node.text;
        // An entry without a valid group keeps its default boxes, and BoundsOfEntries takes them
        // in like the others.
        if (node.group >= 0 && node.group < static_cast<int32_t>(data.groups.size())) {
            e.groupBounds = data.groups[static_cast<size_t>(node.group)].bounds;
            e.worldBounds = PlaceNodeBounds(e.groupBounds, node.position, node.rotation);
        }
    }
    return entries;
}

// Joins the boxes corner by corner. Corners of (0, 0, 0) and (4, 2, 2) give the centre (2, 1, 1)
// and half-extents (2, 1, 1). The starting values assume coordinates within 1e8 of the origin.
BoundingBox BoundsOfEntries(const std::vector<MeshInstanceEntry>& entries) {
    Vector3 low(1e8f, 1e8f, 1e8f), high(-1e8f, -1e8f, -1e8f);
    for (const MeshInstanceEntry& e : entries) {
        const Vector3 a = e.worldBounds.Min(), b = e.worldBounds.Max();
        low = Vector3(std::min(low.x, a.x), std::min(low.y, a.y), std::min(low.z, a.z));
        high = Vector3(std::max(high.x, b.x), std::max(high.y, b.y), std::max(high.z, b.z));
    }
    BoundingBox box;
    box.centre = (low + high) * 0.5f;
    box.halfExtents = high - box.centre;
    return box;
}

bool ReadMeshFileEntries(WStringView fileName, std::vector<MeshInstanceEntry>* entries,
                         std::vector<MeshMarker>* markers) {
    const WString resolved = MeshFactory().Resolve(fileName, false);
    std::unique_ptr<Stream> stream = Files().OpenUnique(resolved.empty() ? WString(fileName) : resolved);
    // A missing file still yields a stream object, recognised by its negative size.
    if (stream->GetSize() < 0) {
        LogMessage("^1%s^7 could not be read: it is missing", fileName);
        return false;
    }
    MeshData data;
    WString reason;
    if (ReadMeshData(*stream, fileName, &data, &reason) != MeshReadResult::kOk) {
        LogMessage("^1%s^7 could not be read%s%s", fileName, reason.empty() ? u"" : u": ", reason);
        return false;
    }
    // Either output may be null when the caller does not need it. Both are written only after a
    // successful read, so a failure leaves them as they were.
    if (entries) *entries = MeshEntriesOfData(data);
    if (markers) *markers = data.markers;
    return true;
}

}  // namespace zr
