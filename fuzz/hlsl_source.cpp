// Shader sources in the engine's HLSL dialect: the text-level preparation before compiling
// (tokens, effect syntax blanked, semantics mapped, the wrapper of a pixel entry point).
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/shader/hlsl_source.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zr::platform;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    hlsl::Tokenize(text);
    hlsl::PrepareSource(text, ShaderStage::Vertex);
    const hlsl::PreparedSource pixel = hlsl::PrepareSource(text, ShaderStage::Pixel);
    std::string wrapper, error;
    hlsl::WritePixelEntryWrapper({pixel.text}, "main", &wrapper, &error);
    for (const hlsl::Token& t : hlsl::Tokenize(text))
        if (t.kind == hlsl::Token::Identifier) hlsl::NormaliseSemantic(t.text);
    return 0;
}
