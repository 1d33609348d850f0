// Rain drops and splashes: quads already placed in the world, white.
float4x4 ViewProj;

struct VS_IN
{
    float3 Pos : POSITION;
    float4 Col : COLOR0;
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
    Out.Pos = mul(float4(In.Pos, 1.0), ViewProj);
    Out.Col = In.Col;
    Out.Tex = In.Tex;
    return Out;
}
