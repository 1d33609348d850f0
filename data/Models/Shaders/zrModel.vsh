// Models: world, view and projection, one fixed light from above and in front, and the
// material's colour (Diffuse).
//
// World, View and Proj hold their matrices transposed, as mesh instances and the capture process
// set them, so mul(v, M) works as the engine's row-vector matrices expect.
float4x4 World;
float4x4 View;
float4x4 Proj;
float4 Diffuse;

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
    Out.Pos = mul(mul(worldPos, View), Proj);
    float3 normal = normalize(mul(In.Normal, (float3x3)World));
    float light = 0.55 + 0.45 * saturate(dot(normal, normalize(float3(0.4, 0.8, -0.45))));
    Out.Col = float4(Diffuse.rgb * light, Diffuse.a);
    Out.Tex = In.Tex;
    return Out;
}
