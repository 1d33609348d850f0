// Sprites: quads in screen pixels, tinted by their vertex colour.
//
// The sprite renderer hands World over as the engine matrix itself (not transposed): it takes a
// pixel (x, y) to clip space as the row vector (x, y, 0, 1) times World. Stored untransposed, the
// HLSL matrix is its transpose, hence mul(World, p).
float4x4 World;

struct VS_IN
{
    float2 Pos : POSITION;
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
    Out.Pos = mul(World, float4(In.Pos, 0.0, 1.0));
    Out.Col = In.Col;
    Out.Tex = In.Tex;
    return Out;
}
