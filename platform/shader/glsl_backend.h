// SPIR-V to GLSL 3.30 with renaming and reflection (internal to the shader layer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shader/hlsl_compiler.h"

namespace zr::platform::detail {

// Fills out->glsl and out->reflection (usesVPos and usesVFace are left as they are); out->profile
// must be set. False with
// *error when the module uses something GLSL 3.30 cannot express or the engine cannot feed.
bool TranslateToGlsl(const std::vector<uint32_t>& spirv, ShaderStage stage, bool depthZeroToOne,
                     CompiledShader* out, std::string* error);

}  // namespace zr::platform::detail
