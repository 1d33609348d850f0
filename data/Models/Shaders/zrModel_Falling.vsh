// A falling model (the trees' damage models): as zrModel.vsh, with each triangle dropped by the
// time since the fall (FallTimer, seconds). The game writes one random pair (a, b) per triangle
// into a second stream (TEXCOORD1): a sets how soon the triangle lets go, b which way it drifts.
float4x4 World;
float4x4 View;
float4x4 Proj;
float4 Diffuse;
float FallTimer;

struct VS_IN
{
    float3 Pos : POSITION;
    float3 Normal : NORMAL;
    float2 Tex : TEXCOORD0;
    float2 Fall : TEXCOORD1;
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
    float t = max(FallTimer - In.Fall.x * 0.5, 0.0);
    float angle = In.Fall.y * 6.2831853;
    worldPos.xyz += float3(cos(angle), 0.0, sin(angle)) * (t * 8.0);
    worldPos.y -= t * t * 30.0;
    Out.Pos = mul(mul(worldPos, View), Proj);
    float3 normal = normalize(mul(In.Normal, (float3x3)World));
    float light = 0.55 + 0.45 * saturate(dot(normal, normalize(float3(0.4, 0.8, -0.45))));
    Out.Col = float4(Diffuse.rgb * light, Diffuse.a);
    Out.Tex = In.Tex;
    return Out;
}
