// Shader definition files (".ZRS") with their Load elements and the shaders their fragments name
// (compiled on the device). The input is up to eight files "0" .. "7" separated by NUL bytes; "0"
// is read; the demo data is mounted behind them, so its shaders can be named. As in the game, the
// compiled shaders are kept in a shader cache (a folder of the run's working folder): a shader
// source met before is read from it instead of being compiled again, which is most of an input's
// time otherwise.
#include "devices/materials/shader_definition.h"
#include "core/base/resource_factory.h"
#include "devices/video/shader_params.h"
#include "fuzz/fuzz_support.h"
#include "platform/shader/shader_cache.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    zr::platform::SetShaderCacheFolder("ShaderCache");
    zr::fuzz::HeadlessVideoDevice();
    for (const char16_t* folder : {u"Shaders", u"Shaders\\Legacy", u"Shaders\\Sprite", u"Shaders\\Utils"})
        zr::ShaderFactory().AddFolder(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::VideoDevice* device = zr::fuzz::HeadlessVideoDevice();
    if (!device) return 0;
    zr::fuzz::MemoryFileSystem& files = zr::fuzz::MountMemoryFiles(true);
    const std::vector<std::string> parts = zr::fuzz::SplitParts(data, size);
    for (size_t i = 0; i < parts.size(); ++i)
        files.Add(zr::WidenString(std::to_string(i)), parts[i]);
    zr::ShaderDefinition definition(*device, u"0");
    zr::ShaderParams params;
    int32_t technique = 0;
    for (int32_t style = 0; style < static_cast<int32_t>(definition.Styles().size()) && style < 4; ++style)
        definition.ValidatePass(style, technique, 0, &params);
    return 0;
}
