// Fuzz target: the payload of a compiled stage kept in the shader cache (platform/shader/
// shader_cache.h), as the cache reads it back. The cache's envelope (magic, key, CRC) keeps out
// files that were merely damaged; this reader must also stand a payload that is well wrapped but
// wrong.
//
// Seeds: fuzz/seeds/shader_cache_stage (payloads of the demo data's line shader stages).
#include <cstddef>
#include <cstdint>

#include "platform/shader/shader_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::platform::CompiledShader stage;
    if (zr::platform::ReadCachedStagePayload(data, size, &stage)) {
        // What the device takes from an accepted stage is within its limits.
        for (const auto& s : stage.reflection.samplers)
            if (s.textureUnit < 0) __builtin_trap();
    }
    return 0;
}
