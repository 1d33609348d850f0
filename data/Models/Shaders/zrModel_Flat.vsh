// Unlit models: the material's colour (Diffuse) as it is, placed by World, View and Proj.
float4x4 World;
float4x4 View;
float4x4 Proj;
float4 Diffuse;

struct VS_OUT
{
    float4 Pos : POSITION;
    float4 Col : COLOR0;
};

VS_OUT main(float3 Pos : POSITION)
{
    VS_OUT Out;
    Out.Pos = mul(mul(mul(float4(Pos, 1.0), World), View), Proj);
    Out.Col = Diffuse;
    return Out;
}
