// Speed trails: each ring vertex sits on the car's path; it moves out along its radial direction
// and fades as the run's clock ("Timer") passes the ring's stamp: a ring lasts 3.1 clock units.
// The axis the ring turns about comes in as the binormal (the device binds one normal a vertex).
float4x4 ViewProj;
float Timer;

struct VS_IN
{
    float3 Pos : POSITION;
    float3 Radial : NORMAL;
    float3 Axis : BINORMAL;
    float Stamp : TEXCOORD0;
    float Size : TEXCOORD1;
    float Intensity : TEXCOORD2;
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
    float t = saturate((Timer - In.Stamp) / 3.1);
    float3 p = In.Pos + In.Radial * (In.Size * (1.0 + 3.0 * t));
    Out.Pos = mul(float4(p, 1.0), ViewProj);
    Out.Col = float4(1.0, 1.0, 1.0, In.Intensity * (1.0 - t));
    Out.Tex = float2(t, 0.5);
    return Out;
}
