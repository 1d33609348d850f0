// Skeleton files (".ZRSK").
#include "devices/meshes/skeleton.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The skeleton is given only a name, so the bytes must be mounted under that same name before
    // it is constructed.
    zr::fuzz::MountMemoryFiles().Add(u"Fuzz.ZRSK", std::string(reinterpret_cast<const char*>(data), size));
    zr::Skeleton skeleton(u"Fuzz.ZRSK", nullptr);
    skeleton.Update(0.1f);
    return 0;
}
