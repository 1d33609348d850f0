// Lines, points and triangles drawn from caller memory: world-space positions with one colour.
float4x4 ViewProj;

struct VS_IN
{
    float3 Pos : POSITION;
    float4 Col : COLOR0;
};

struct VS_OUT
{
    float4 Pos : POSITION;
    float4 Col : COLOR0;
};

VS_OUT main(VS_IN In)
{
    VS_OUT Out;
    Out.Pos = mul(float4(In.Pos, 1.0), ViewProj);
    Out.Col = In.Col;
    return Out;
}
