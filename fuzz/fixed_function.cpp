// Fixed-function files (".ZRLS"): vertex settings and texture stages, read as the device's
// stand-ins for compiled shaders. The input is read as both kinds.
#include "core/base/resource_factory.h"
#include "devices/materials/legacy_shaders.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    zr::fuzz::HeadlessVideoDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::VideoDevice* device = zr::fuzz::HeadlessVideoDevice();
    if (!device) return 0;
    zr::fuzz::MountMemoryFiles().Add(u"Fuzz.ZRLS", std::string(reinterpret_cast<const char*>(data), size));
    zr::LegacyVertexShader vertex(*device, u"Fuzz.ZRLS");
    zr::LegacyPixelShader pixel(*device, u"Fuzz.ZRLS");
    return 0;
}
