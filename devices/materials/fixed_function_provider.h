// The stages a draw uses when it has no vertex or no pixel stage of its own: generated for the
// device's fixed-function states.
//
// The device builds a key from its cached states and the bound vertex format and asks once per key
// (devices/video/device_state.h). The provider writes HLSL that does what the fixed pipeline did
// for those states and compiles it like any other shader; the device sets the zr_ constants the
// code declares.
//
// Vertex stage: pre-transformed positions (pixels of the target, z 0..1, 1/w) or the world, view and
// projection transforms; lighting in camera space with up to eight directional, point and spot
// lights (ambient, diffuse and, when SPECULARENABLE is on, specular terms; the material colours
// from the material or, with COLORVERTEX, from the vertex colours as the material sources say);
// without lighting the vertex colours pass through (white diffuse and black specular when the
// format has none). One coordinate set per texture stage: the set TEXCOORDINDEX names, or a
// generated one (camera-space normal, position or reflection vector, or sphere map), transformed
// by the stage's texture matrix when TEXTURETRANSFORMFLAGS gives a count; input sets are padded
// to four components with 1 after the last one given and 0 after that, the way texture matrices of
// the engine's data expect (a 2D set's translation sits in the third row). A projected stage
// carries its divisor in w.
//
// Pixel stage: the texture stages from stage 0 until the first whose colour operation is Disable,
// each with its colour and alpha operation on up to three arguments (diffuse, current, texture,
// texture factor, specular, temp; complement and alpha replication), the result saturated into
// current or temp; then the specular colour added when SPECULARENABLE is on. A stage without a
// texture reads its Texture argument as white. The bump-mapping operations pass current through.
#pragma once

#include <string>

#include "devices/video/device_state.h"

namespace zr {

class GeneratedFixedFunction : public FixedFunctionProvider {
public:
    bool MakeVertexStage(const FixedFunctionVertexKey& key, platform::CompiledShader* out) override;
    bool MakePixelStage(const FixedFunctionPixelKey& key, platform::CompiledShader* out) override;

    // The HLSL of a key.
    static std::string VertexSource(const FixedFunctionVertexKey& key);
    static std::string PixelSource(const FixedFunctionPixelKey& key);
};

// The provider RegisterMaterials installs.
GeneratedFixedFunction& FixedFunctionGenerator();

}  // namespace zr
