// Mesh files (".ZRM"): the record, then the device's buffers and materials built from it.
#include "devices/meshes/mesh.h"
#include "core/base/stream.h"
#include "devices/meshes/mesh_data.h"
#include "devices/video/vertex_format.h"
#include "fuzz/fuzz_support.h"

namespace {

// A damage model of two parts (a ruin and a wall), the wall's properties text giving a mass the
// world cannot simulate.
std::vector<uint8_t> DamageModelWithMass(const char* mass) {
    using namespace zr;
    MeshData data;
    MeshPartData part;
    // Position at 0 and normal at 12 take 12 bytes each, the texture coordinates at 24 take 8:
    // together the stride of 32 set below.
    part.elements = {VertexElement{0, 0, kDeclFloat3, 0, kUsagePosition, 0},
                     VertexElement{0, 12, kDeclFloat3, 0, kUsageNormal, 0},
                     VertexElement{0, 24, kDeclFloat2, 0, kUsageTexCoord, 0}};
    part.vertexCount = 4;
    MeshVertexStream stream;
    stream.stride = 32;
    stream.bytes.assign(32 * 4, 0);
    part.streams.push_back(stream);
    // Two triangles over the four vertices. These six indices and four vertices are the counts
    // given in each group's draw item below, so they must change together.
    part.indices = {0, 1, 2, 0, 2, 3};
    data.parts.push_back(part);
    MeshMaterialData material;
    material.shader = u"Shaders\\zrModel.ZRS";
    data.materials.push_back(material);
    const struct {
        const char16_t* name;
        std::string text;
        BoundingBox box;
    } groups[] = {{u"RUIN_Base", "", {{0, 5, 0}, {5, 5, 5}}},
                  {u"Wall", std::string("Mass ") + mass + "\r\nForceScale 2000\r\nTorqueScale 500", {{5, 5, 0}, {1, 5, 5}}}};
    // Each pass adds one group and one node of the same name, and both groups draw the same part.
    // Only the wall's node has a properties text; for "-1" it begins "Mass -1".
    for (const auto& g : groups) {
        MeshGroupData group;
        group.name = g.name;
        group.bounds = g.box;
        group.items.push_back(MeshDrawItem{0, 0, 0, 6, 0, 4});
        MeshNodeData node;
        node.name = g.name;
        node.text = WidenString(g.text);
        // Taken before the push_back below, so the size is the index this group is about to get: 0
        // for the ruin, 1 for the wall.
        node.group = static_cast<int32_t>(data.groups.size());
        data.groups.push_back(group);
        data.nodes.push_back(node);
    }
    return EncodeMeshData(data);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        write("DamageMass0.ZRM", DamageModelWithMass("0"));
        write("DamageMassMinus1.ZRM", DamageModelWithMass("-1"));
        write("DamageMassNaN.ZRM", DamageModelWithMass("nan"));
    });
    zr::fuzz::MountMemoryFiles(true);
    zr::fuzz::HeadlessVideoDevice();
    return 0;
}

// Bytes the reader refuses end the run here. An accepted record is built into a mesh on the
// headless device, or only read if there is no device.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::MemoryStream s(u"Models\\Fuzz.ZRM", std::vector<uint8_t>(data, data + size));
    zr::MeshData mesh;
    zr::WString reason;
    if (zr::ReadMeshData(s, u"Models\\Fuzz.ZRM", &mesh, &reason) != zr::MeshReadResult::kOk) return 0;
    if (zr::VideoDevice* device = zr::fuzz::HeadlessVideoDevice()) {
        zr::Mesh* built = zr::AcquireMeshFromData(mesh, u"", device);
        // Takes the reference that ReleaseMesh gives back on the next line, so that one input's
        // mesh is not held over into the next.
        ++built->refCount;
        zr::ReleaseMesh(built);
    }
    return 0;
}
