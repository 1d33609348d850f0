// Particle sprites: corners already placed in the world by the particle renderer (and the rain),
// tinted by their vertex colour. World and ViewProj hold their matrices transposed, as the world's
// shared parameters set them.
float4x4 World;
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
    Out.Pos = mul(mul(float4(In.Pos, 1.0), World), ViewProj);
    Out.Col = In.Col;
    Out.Tex = In.Tex;
    return Out;
}
