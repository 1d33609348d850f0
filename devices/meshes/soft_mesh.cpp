/*
 * Loads skinned bodies into CPU memory, shares them by resolved path and device, and draws them by
 * transforming their vertices on the processor. The constructor parses the file through Read,
 * which fills local data first and hands it to the mesh once it has been validated.
 * AcquireSoftMesh finds or creates the mesh behind an instance. RenderPass feeds one repeated
 * matrix into RenderSkinned, which writes transformed vertices to each stream's ring and then
 * issues the draws. The rings and their start vertices belong to the shared mesh, not to the
 * instance, so skinning and drawing have to stay together in one call.
 */
#include "devices/meshes/soft_mesh.h"

#include <array>
#include <cmath>
#include <cstring>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/resource_factory.h"
#include "core/objects/identifiers.h"
#include "devices/meshes/skeleton.h"

namespace zr {

namespace {

// Holds plain pointers and owns nothing: a mesh has to be taken out with Unlist before its memory
// goes. The list is constructed on first use, so static initialisation order does not matter.
std::vector<Mesh*>& SoftList() {
    static std::vector<Mesh*> list;
    return list;
}

// Copied with memcpy because a file's stride need not be a multiple of four, so p may be unaligned
// for a float.
float FloatAt(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

Vector3 VectorAt(const uint8_t* p) {
    return Vector3(FloatAt(p), FloatAt(p + 4), FloatAt(p + 8));
}

}  // namespace

// The offsets must match the layout of SoftOutputVertex: 0, 12 and 24, with the last 8 bytes
// ending at 32.
std::vector<VertexElement> SoftVertexElements() {
    return {MakeVertexElement(0, kDeclFloat3, kUsagePosition),
            MakeVertexElement(12, kDeclFloat3, kUsageNormal),
            MakeVertexElement(24, kDeclFloat2, kUsageTexCoord)};
}

void SkinSoftVertices(const SoftVertex* source, int32_t n, const Matrix4* bones, int32_t boneCount,
                      SoftOutputVertex* out) {
    for (int32_t i = 0; i < n; ++i) {
        const SoftVertex& s = source[i];
        // Both branches below fill every field of o, since out is normally a locked stretch of the
        // ring with undefined contents.
        SoftOutputVertex& o = out[i];
        if (s.bone >= 0 && s.bone < boneCount) {
            const Matrix4& b = bones[s.bone];
            o.position = Vector3::TransformPoint(s.position, b);
            o.normal = Vector3::TransformNormal(s.normal, b);
        } else {
            o.position = s.position;
            o.normal = s.normal;
        }
        o.u = s.u;
        o.v = s.v;
    }
}

// ---- reading -------------------------------------------------------------------------------------

SoftMesh::SoftMesh(VideoDevice* device, WStringView resolvedPath) : Mesh(device, resolvedPath) {
    if (resolvedPath.empty()) return;
    std::unique_ptr<Stream> s = Files().OpenUnique(resolvedPath);
    if (s->GetSize() < 10 || !s->ReadZr2Magic()) {
        LogWarning("%s is not a valid mesh", resolvedPath);
        return;
    }
    WString reason;
    if (!Read(*s, resolvedPath, &reason)) {
        // The reason is still empty when Read has already logged the failure itself, as it does
        // for a wrong file kind.
        if (!reason.empty()) LogWarning("%s is damaged: %s", resolvedPath, reason);
        // A damaged file leaves an empty mesh. AcquireSoftMesh lists it all the same, so later
        // requests for that path on the same device get it without reading the file again.
        parts_.clear();
        materials_.clear();
        groups_.clear();
        nodes_.clear();
        markers_.clear();
    }
}

// Reads the sections strictly in file order into d and sources. parts_ is not touched until
// ValidateMeshData has accepted the description, so an early return leaves no half-built parts.
bool SoftMesh::Read(Stream& s, WStringView path, WString* reason) {
    s.ReadInt();
    const int32_t kind = s.ReadInt();
    const int32_t version = s.ReadInt();
    if (kind != kMeshFileKind) {
        LogWarning("%s is not a mesh", path);
        return false;
    }
    s.ReadInt();
    s.ReadString();

    // The description goes through the checks every mesh file gets; the vertices stay here.
    MeshData d;
    d.name = WString(path);
    // Indexed by part, stream and vertex, in step with d.parts.
    std::vector<std::vector<std::vector<SoftVertex>>> sources;
    const int32_t partCount = s.ReadCount(12);
    d.parts.resize(static_cast<size_t>(partCount));
    sources.resize(static_cast<size_t>(partCount));
    for (size_t p = 0; p < d.parts.size(); ++p) {
        MeshPartData& part = d.parts[p];
        s.Skip(8 * s.ReadCount(8));
        // The limit is the ring's size because RenderSkinned writes a whole stream under a single
        // lock.
        part.vertexCount = s.ReadCount(0, kSoftRingVertices);
        if (s.Failed()) {
            *reason = FormatString("part %d has more vertices than a soft mesh can skin (%d)",
                                   static_cast<int32_t>(p), kSoftRingVertices);
            return false;
        }
        const int32_t streamCount = s.ReadCount(5);
        sources[p].resize(static_cast<size_t>(streamCount));
        for (std::vector<SoftVertex>& stream : sources[p]) {
            s.ReadByte();
            const int32_t stride = s.ReadInt();
            // The fixed offsets below read up to byte 36 of each vertex, so a shorter stride would
            // run into the next vertex or past the end of raw.
            if (s.Failed() || stride < kSkinnedVertexBytes) {
                *reason = FormatString("part %d: stride %d cannot hold skinned vertices",
                                       static_cast<int32_t>(p), stride);
                return false;
            }
            // Multiplied in 64 bits: 65,536 vertices of 40,000 bytes make 2,621,440,000, more than
            // an int32_t holds. The size is compared with the rest of the file before anything is
            // allocated for it.
            const int64_t bytes = static_cast<int64_t>(stride) * part.vertexCount;
            if (bytes > s.Remaining()) {
                *reason = u"vertex data longer than the file";
                return false;
            }
            std::vector<uint8_t> raw(static_cast<size_t>(bytes));
            if (bytes > 0) s.ReadExact(raw.data(), static_cast<int32_t>(bytes));
            stream.resize(static_cast<size_t>(part.vertexCount));
            for (int32_t i = 0; i < part.vertexCount; ++i) {
                const uint8_t* v = raw.data() + static_cast<size_t>(i) * static_cast<size_t>(stride);
                SoftVertex& sv = stream[static_cast<size_t>(i)];
                sv.position = VectorAt(v);
                const float bone = FloatAt(v + 12);
                // Checked before the cast, since converting NaN or an out-of-range float to an
                // integer is undefined. A bone of 3.7 becomes 3, while -0.5 is refused although it
                // would truncate to 0. The upper bound also lets RenderPass cover every bone with
                // kMaxBones matrices.
                if (!std::isfinite(bone) || bone < 0.0f || bone >= static_cast<float>(kMaxBones)) {
                    *reason =
                        FormatString("part %d: vertex %d has bone %g", static_cast<int32_t>(p), i, bone);
                    return false;
                }
                sv.bone = static_cast<int32_t>(bone);
                sv.normal = VectorAt(v + 16);
                sv.u = FloatAt(v + 28);
                sv.v = FloatAt(v + 32);
            }
        }
        const int32_t indexCount = s.ReadCount(4);
        part.indices.resize(static_cast<size_t>(indexCount));
        for (int32_t& i : part.indices)
            i = s.ReadInt();
        if (s.Failed()) {
            *reason = u"a part does not fit the file";
            return false;
        }
    }
    if (!ReadMeshMaterials(s, &d.materials)) {
        *reason = u"a material does not fit the file";
        return false;
    }
    if (version >= 1) {
        // The order matters: groups come before nodes in the file, and nodes are not read if the
        // groups failed.
        if (!ReadMeshGroups(s, version, path, &d.groups) || !ReadMeshNodes(s, version >= 2, path, &d.nodes)) {
            *reason = u"the groups or nodes do not fit the file";
            return false;
        }
    } else {
        // Each node carries its own group.
        LogMessage("Please re-export %s", path);
        // The sum is the smallest node, 56 bytes: name length 4, position 12, rotation 16, third
        // 12, the skipped integer 4, text length 4 and item count 4.
        const int32_t nodeCount = s.ReadCount(4 + 12 + 16 + 12 + 4 + 4 + 4);
        d.nodes.resize(static_cast<size_t>(nodeCount));
        d.groups.resize(static_cast<size_t>(nodeCount));
        for (size_t n = 0; n < d.nodes.size(); ++n) {
            MeshNodeData& node = d.nodes[n];
            node.name = s.ReadString();
            node.position.x = s.ReadFloat();
            node.position.y = s.ReadFloat();
            node.position.z = s.ReadFloat();
            node.rotation.x = s.ReadFloat();
            node.rotation.y = s.ReadFloat();
            node.rotation.z = s.ReadFloat();
            node.rotation.w = s.ReadFloat();
            node.third.x = s.ReadFloat();
            node.third.y = s.ReadFloat();
            node.third.z = s.ReadFloat();
            s.ReadInt();
            node.text = s.ReadString();
            // Node n gets group n, which gives old files the same node-to-group shape as newer
            // ones for the code that follows.
            node.group = static_cast<int32_t>(n);
            const int32_t itemCount = s.ReadCount(24);
            d.groups[n].items.resize(static_cast<size_t>(itemCount));
            for (MeshDrawItem& item : d.groups[n].items) {
                item.part = s.ReadInt();
                item.material = s.ReadInt();
                item.firstVertex = s.ReadInt();
                item.vertexCount = s.ReadInt();
                item.firstIndex = s.ReadInt();
                item.indexCount = s.ReadInt();
            }
            if (s.Failed()) {
                *reason = u"a node does not fit the file";
                return false;
            }
        }
    }
    if (!ReadMeshMarkers(s, &d.markers)) {
        *reason = u"the markers do not fit the file";
        return false;
    }
    if (!ValidateMeshData(d, reason)) return false;

    parts_.resize(d.parts.size());
    for (size_t p = 0; p < d.parts.size(); ++p) {
        SoftMeshPart& part = parts_[p];
        part.vertexCount = d.parts[p].vertexCount;
        part.indexCount = static_cast<int32_t>(d.parts[p].indices.size());
        part.streams.resize(sources[p].size());
        for (size_t i = 0; i < sources[p].size(); ++i) {
            // Moved rather than copied, as a full stream holds 65,536 * 36 = 2,359,296 bytes.
            // sources must not be used for this stream afterwards.
            part.streams[i].source = std::move(sources[p][i]);
            part.streams[i].vertexCount = part.vertexCount;
        }
        // Without a device the part keeps its source vertices and counts but gets no buffers, and
        // RenderSkinned skips such streams.
        if (!device_) continue;
        part.format.reset(device_->CreateVertexFormat(SoftVertexElements()));
        for (SoftStream& stream : part.streams) {
            // Each stream gets a full ring of 65,536 * 32 bytes (2 MiB) however few vertices it
            // has, so a small body can be written many times before the ring is used up.
            stream.output = device_->NewStreamVertexBuffer(sizeof(SoftOutputVertex), kSoftRingVertices, true);
            if (stream.output.buffer) stream.output.buffer->SetName(u"SoftMesh");
        }
        if (part.indexCount > 0)
            part.indices.reset(device_->CreateIndexBuffer(part.indexCount, part.vertexCount, false, true));
        if (part.indices) {
            part.indices->SetName(u"SoftMesh");
            // Indices are stored as the file gives them, counted from the stream's first vertex.
            // The start vertex set in RenderSkinned shifts them to the current place in the ring,
            // so this buffer is not rewritten per frame.
            if (part.indices->Lock(ElementRange{0, part.indexCount}, 0)) {
                for (int32_t i = 0; i < part.indexCount; ++i)
                    if (uint32_t* slot = part.indices->GetIndex(i))
                        *slot = static_cast<uint32_t>(d.parts[p].indices[static_cast<size_t>(i)]);
                part.indices->Unlock();
            }
        }
    }
    TakeDescription(d, WStringView());
    return true;
}

// The body runs before parts_ is destroyed, so the binding is released while the vertex formats
// still exist.
SoftMesh::~SoftMesh() {
    if (!parts_.empty()) ReleaseFormatBinding();
}

// Stops AcquireSoftMesh from handing out this mesh. It does not delete it, and the destructor
// above does not call it.
void SoftMesh::Unlist() {
    EraseFirstPointer(SoftList(), static_cast<const Mesh*>(this));
}

// A mesh is shared only if both the path, ignoring case, and the device match. An unresolved name
// gives a new empty mesh on each call, which stays out of the list. The downcast holds because
// only soft meshes are added here.
SoftMesh* AcquireSoftMesh(WStringView fileName) {
    const WString resolved = MeshFactory().Resolve(fileName, true);
    VideoDevice* device = GetMeshDevice();
    if (resolved.empty()) return new SoftMesh(device, WString());
    for (Mesh* m : SoftList())
        if (WideEqualsNoCase(m->GetName(), resolved) && m->MadeOn(device)) return static_cast<SoftMesh*>(m);
    auto* mesh = new SoftMesh(device, resolved);
    SoftList().push_back(mesh);
    return mesh;
}

// This is the live list, not a copy: acquiring or unlisting a mesh while iterating over it can
// invalidate the iterators.
const std::vector<Mesh*>& LoadedSoftMeshes() {
    return SoftList();
}

// ---- the instance --------------------------------------------------------------------------------

SoftMeshInstance::SoftMeshInstance(WStringView fileName) : MeshInstance(AcquireSoftMesh(fileName), true) {}

// Nonzero values pass through unchanged. Selecting a technique and drawing both go through here,
// so pass masks and shaders are asked for the same style.
int32_t SoftMeshInstance::Technique(int32_t technique) const {
    return technique != 0 ? technique : static_cast<int32_t>(HashWideString(kSoftStyleName));
}

int32_t SoftMeshInstance::SelectTechnique(int32_t technique) {
    return MeshInstance::SelectTechnique(Technique(technique));
}

// Gives every bone the same matrix, so each vertex is moved alike whatever its bone index. The
// array is shared by all instances and refilled on each call.
void SoftMeshInstance::RenderPass(const Matrix4& matrix, int32_t pass, int32_t technique) {
    static std::array<Matrix4, kMaxBones> same;
    same.fill(matrix);
    RenderSkinned(same.data(), kMaxBones, Matrix4::Identity, pass, technique);
}

// Works in two stages: first every stream of the mesh is skinned, then the visible items are
// drawn. The world matrix is ignored because the bones already carry the vertices to their final
// place.
void SoftMeshInstance::RenderSkinned(const Matrix4* bones, int32_t boneCount, const Matrix4&, int32_t pass,
                                     int32_t technique) {
    // Keeps the shift below defined for 32 bits; pass 3, for example, gives bit 8.
    if (pass < 0 || pass > 31) return;
    const int32_t bit = static_cast<int32_t>(1u << pass);
    const int32_t style = Technique(technique);
    // Leaves before any vertex is skinned when the style takes no part in this pass.
    if (!(SelectTechnique(technique) & bit)) return;
    SoftMesh* mesh = GetSoftMesh();
    for (SoftMeshPart& part : mesh->GetSoftParts())
        for (SoftStream& stream : part.streams) {
            const int32_t n = stream.vertexCount;
            if (n <= 0 || !stream.output.buffer) continue;
            auto* out = static_cast<SoftOutputVertex*>(stream.output.Lock(n));
            if (!out) continue;
            SkinSoftVertices(stream.source.data(), n, bones, boneCount, out);
            stream.output.buffer->Unlock();
            // Has to come after Lock and before nextFree advances. With nextFree at 1000 and n =
            // 300, draws start at 1000 and the next write at 1300; swapping the two lines would
            // draw from 1300, past the new vertices.
            stream.output.buffer->SetStartVertex(stream.output.nextFree);
            stream.output.nextFree += n;
        }

    VideoDevice* device = mesh->GetDevice();
    if (!device) return;
    // The vertices were already placed by their bones, so any other world matrix would transform
    // them twice.
    SetMatrix(worldParam_, &Matrix4::Identity);
    const std::vector<SoftMeshPart>& parts = mesh->GetSoftParts();
    for (const MeshInstanceEntry& e : entries_) {
        if (e.hidden || !(e.passMask & bit)) continue;
        for (const MeshInstanceItem& item : e.items) {
            if (!item.shader || item.indexCount <= 0 || !(ItemPassMask(item.shader, style) & bit)) continue;
            if (item.part < 0 || item.part >= static_cast<int32_t>(parts.size())) continue;
            const SoftMeshPart& part = parts[static_cast<size_t>(item.part)];
            // Draws take their vertices from stream 0 alone, where the soft vertex format has all
            // its elements.
            if (part.streams.empty() || !part.streams[0].output.buffer || !part.indices) continue;
            device->SetVertexStreams(0, part.streams[0].output.buffer.get());
            device->SetIndexBuffer(part.indices.get());
            device->SetVertexFormat(part.format.get());
            // A shader last drawn by another instance still has that one as parent, so it is
            // switched before SetShader.
            if (item.shader->GetParent() != this) item.shader->SetParent(this);
            device->SetShader(item.shader, pass, style);
            device->DrawIndexed(ElementRange{item.firstIndex, item.indexCount},
                                ElementRange{item.firstVertex, item.vertexCount}, kTriangleList);
        }
    }
}

// Gives meaningful data only after a RenderSkinned call. As the ring is shared with the mesh, the
// result is from whichever instance skinned last.
bool SoftMeshInstance::ReadOutput(int32_t part, int32_t stream, int32_t vertex, SoftOutputVertex* out) const {
    const std::vector<SoftMeshPart>& parts = GetSoftMesh()->GetSoftParts();
    if (part < 0 || part >= static_cast<int32_t>(parts.size())) return false;
    const SoftMeshPart& p = parts[static_cast<size_t>(part)];
    if (stream < 0 || stream >= static_cast<int32_t>(p.streams.size())) return false;
    const SoftStream& s = p.streams[static_cast<size_t>(stream)];
    if (!s.output.buffer || vertex < 0 || vertex >= s.vertexCount) return false;
    // The last write began where the buffer's start vertex points.
    const int32_t first = s.output.buffer->GetStartVertex();
    // Locks just the one vertex: with the last write at 1000, vertex 5 is read from 1005.
    void* bytes = s.output.buffer->Lock(ElementRange{first + vertex, 1}, 0);
    if (!bytes) return false;
    std::memcpy(out, bytes, sizeof *out);
    s.output.buffer->Unlock();
    return true;
}

}  // namespace zr
