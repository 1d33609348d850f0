// Lit meshes: world transform, one directional light per vertex, one texture coordinate set.
//
// World and ViewProj hold their matrices transposed, as the mesh instances and the world's shared
// parameters set them; with HLSL's default packing mul(v, M) then works as the engine's row-vector
// matrices expect.
#include "zrLighting.inc"

float4x4 World;
float4x4 ViewProj;

struct VS_IN
{
    float3 Pos : POSITION;
    float3 Normal : NORMAL;
    float2 Tex : TEXCOORD0;
};

struct VS_OUT
{
    float4 Pos : POSITION;
    float4 Col : COLOR0;
    float2 Tex : TEXCOORD0;
};

VS_OUT main(VS_IN In)
{
    VS_OUT Out;
    float4 worldPos = mul(float4(In.Pos, 1.0), World);
    Out.Pos = mul(worldPos, ViewProj);
    float3 normal = normalize(mul(In.Normal, (float3x3)World));
    Out.Col = float4(saturate(DirectionalLight(normal)), 1.0);
    Out.Tex = In.Tex;
    return Out;
}
