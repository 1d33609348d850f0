// Mesh files (".ZRM"): the record, then the device's buffers and materials built from it.
#include "devices/meshes/mesh.h"
#include "core/base/stream.h"
#include "devices/meshes/mesh_data.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    zr::fuzz::MountMemoryFiles(true);
    zr::fuzz::HeadlessVideoDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::MemoryStream s(u"Models\\Fuzz.ZRM", std::vector<uint8_t>(data, data + size));
    zr::MeshData mesh;
    zr::WString reason;
    if (zr::ReadMeshData(s, u"Models\\Fuzz.ZRM", &mesh, &reason) != zr::MeshReadResult::kOk) return 0;
    if (zr::VideoDevice* device = zr::fuzz::HeadlessVideoDevice()) {
        zr::Mesh* built = zr::AcquireMeshFromData(mesh, u"", device);
        ++built->refCount;
        zr::ReleaseMesh(built);
    }
    return 0;
}
