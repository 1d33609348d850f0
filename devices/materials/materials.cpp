/*
 * Connects the material code to the video layer through three setters, handing over a captureless
 * lambda that makes a MaterialShader, a generator's address and a plain function.
 */
#include "devices/materials/materials.h"

#include "devices/materials/fixed_function_provider.h"
#include "devices/materials/material_shader.h"
#include "devices/video/video_device.h"

namespace zr {

void RegisterMaterials() {
    SetShaderObjectFactory([](VideoDevice& device, WStringView fileName) -> Shader* {
        return new MaterialShader(device, fileName);
    });
    SetFixedFunctionProvider(&FixedFunctionGenerator());
    SetShaderDetailLevelHook(ApplyShaderDetailLevel);
}

}  // namespace zr
