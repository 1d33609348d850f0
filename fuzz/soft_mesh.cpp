// Mesh files read as soft meshes, the bodies skinned on the processor.
#include "devices/meshes/soft_mesh.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    zr::fuzz::HeadlessVideoDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::fuzz::MemoryFileSystem& files = zr::fuzz::MountMemoryFiles(true);
    files.Add(u"Fuzz.ZRM", std::string(reinterpret_cast<const char*>(data), size));
    zr::SoftMesh mesh(zr::fuzz::HeadlessVideoDevice(), u"Fuzz.ZRM");
    return 0;
}
