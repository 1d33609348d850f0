// Skid marks: ribbon vertices in the world, faded by the run's "Alpha".
float4x4 World;
float4x4 ViewProj;
float Alpha;

struct VS_IN
{
    float3 Pos : POSITION;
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
    Out.Pos = mul(mul(float4(In.Pos, 1.0), World), ViewProj);
    Out.Col = float4(1.0, 1.0, 1.0, Alpha);
    Out.Tex = In.Tex;
    return Out;
}
