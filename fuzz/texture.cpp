// Texture files (".ZRT"): plain, cube, volume and animated textures in every stored format, read
// and then made on the device (which converts formats it does not keep).
#include "devices/video/texture.h"
#include "devices/video/texture_file.h"
#include "devices/video/texture_loaders.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    zr::fuzz::HeadlessVideoDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::TextureFileData file;
    zr::WString reason;
    if (!zr::ReadTextureFile(std::vector<uint8_t>(data, data + size), &file, &reason)) return 0;
    zr::VideoDevice* device = zr::fuzz::HeadlessVideoDevice();
    if (!device) return 0;
    delete zr::CreateTextureFromFileData(file, u"Fuzz.ZRT", *device, &reason);
    return 0;
}
