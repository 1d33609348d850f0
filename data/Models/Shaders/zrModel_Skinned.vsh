// Skinned models: each vertex follows one bone. The skeleton hands over its bones as the texture
// BoneMatrices, 4 x 100 texels of four floats: texel (j, i) is row j of bone i's matrix, the
// world placement included. The lighting is that of zrModel.vsh.
#define COMPILE_TARGET vs_3_0
float4x4 View;
float4x4 Proj;
float4 Diffuse;
sampler2D BoneMatrices : register(s0);

struct VS_IN
{
    float3 Pos : POSITION;
    float Bone : BLENDINDICES;
    float3 Normal : NORMAL;
    float2 Tex : TEXCOORD0;
};

struct VS_OUT
{
    float4 Pos : POSITION;
    float4 Col : COLOR0;
    float2 Tex : TEXCOORD0;
};

float4 BoneRow(float bone, float row)
{
    return tex2Dlod(BoneMatrices, float4((row + 0.5) / 4.0, (bone + 0.5) / 100.0, 0.0, 0.0));
}

VS_OUT main(VS_IN In)
{
    VS_OUT Out;
    float bone = floor(In.Bone);
    float4 r0 = BoneRow(bone, 0.0);
    float4 r1 = BoneRow(bone, 1.0);
    float4 r2 = BoneRow(bone, 2.0);
    float4 r3 = BoneRow(bone, 3.0);
    float3 worldPos = In.Pos.x * r0.xyz + In.Pos.y * r1.xyz + In.Pos.z * r2.xyz + r3.xyz;
    Out.Pos = mul(mul(float4(worldPos, 1.0), View), Proj);
    float3 normal = normalize(In.Normal.x * r0.xyz + In.Normal.y * r1.xyz + In.Normal.z * r2.xyz);
    float light = 0.55 + 0.45 * saturate(dot(normal, normalize(float3(0.4, 0.8, -0.45))));
    Out.Col = float4(Diffuse.rgb * light, Diffuse.a);
    Out.Tex = In.Tex;
    return Out;
}
