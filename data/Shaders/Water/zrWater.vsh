// Water surfaces: placed by World and ViewProj (held transposed, as the world's shared parameters
// set them), with the clip position passed on for the reflection's screen coordinates and the fog.
float4x4 World;
float4x4 ViewProj;
float3 CamPos;
float FogNear;
float InvFogRange;

struct VS_IN
{
    float3 Pos : POSITION;
    float3 Normal : NORMAL;
    float2 Tex : TEXCOORD0;
};

struct VS_OUT
{
    float4 Pos : POSITION;
    float4 Screen : TEXCOORD0;
    float Fog : TEXCOORD1;
};

VS_OUT main(VS_IN In)
{
    VS_OUT Out;
    float4 worldPos = mul(float4(In.Pos, 1.0), World);
    Out.Pos = mul(worldPos, ViewProj);
    Out.Screen = Out.Pos;
    Out.Fog = saturate((length(worldPos.xyz - CamPos) - FogNear) * InvFogRange);
    return Out;
}
