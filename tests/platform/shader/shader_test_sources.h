// HLSL sources shared by the shader tests, written the way the engine's own shaders are.
#pragma once

namespace zr::platform::test_sources {

// A vertex shader with a translation matrix (not symmetric), an array and a structure in and out.
inline const char* const kVertex = R"(// Transforms and passes colour and texture coordinates.
float4x4 WorldViewProj;
float4 Offsets[3];
float OffsetScale;

struct VS_IN
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
    float4 Col : COLOR0;
};

struct VS_OUT
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
    float4 Col : COLOR0;
};

VS_OUT main(VS_IN In)
{
    VS_OUT Out;
    Out.Pos = mul(In.Pos, WorldViewProj);
    Out.Tex = In.Tex;
    Out.Col = In.Col + Offsets[2] * OffsetScale;
    return Out;
}
)";

// Its pixel shader: the same output structure as input, a sampler in register s0.
inline const char* const kPixel = R"(// Texture times vertex colour times tint.
float4 Tint;
sampler2D Tex0 : register(s0);

struct VS_OUT
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
    float4 Col : COLOR0;
};

float4 main(VS_OUT In) : COLOR
{
    return tex2D(Tex0, In.Tex) * In.Col * Tint;
}
)";

}  // namespace zr::platform::test_sources
