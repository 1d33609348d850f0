// Start-up of the materials library.
#pragma once

namespace zr {

// Registers the materials with the video layer: the shader objects that VideoDevice::CreateShader
// returns (MaterialShader), the generated fixed-function stages, and the hook that applies a new
// shader detail level to every loaded shader definition. Call once at start-up, before the video
// device is created. Calling it again does no harm.
void RegisterMaterials();

}  // namespace zr
