// World geometry: the world matrix of the object, the view of the pass, and what the pixel stage
// needs of the position (fog, fade and depth).
//
// World and ViewProj hold their matrices transposed, as the world's shared parameters set them, so
// mul(v, M) works as the engine's row-vector matrices expect.
float4x4 World;
float4x4 ViewProj;
float3 CamPos;
float FogNear;
float InvFogRange;
float AlphaNear;
float InvAlphaRange;

struct VS_IN
{
    float3 Pos : POSITION;
    float3 Normal : NORMAL;
    float2 Tex : TEXCOORD0;
};

struct VS_OUT
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
    float3 Normal : TEXCOORD1;
    float3 WorldPos : TEXCOORD2;
    // x: fog amount, y: fade (1 within AlphaNear), z and w: clip depth.
    float4 Extra : TEXCOORD3;
};

VS_OUT main(VS_IN In)
{
    VS_OUT Out;
    float4 worldPos = mul(float4(In.Pos, 1.0), World);
    Out.Pos = mul(worldPos, ViewProj);
    Out.Tex = In.Tex;
    Out.Normal = normalize(mul(In.Normal, (float3x3)World));
    Out.WorldPos = worldPos.xyz;
    float dist = length(worldPos.xyz - CamPos);
    Out.Extra.x = saturate((dist - FogNear) * InvFogRange);
    Out.Extra.y = 1.0 - saturate((dist - AlphaNear) * InvAlphaRange);
    Out.Extra.zw = Out.Pos.zw;
    return Out;
}
