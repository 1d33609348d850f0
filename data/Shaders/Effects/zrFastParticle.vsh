// Smoke animated on the card: each vertex carries its particle's birth, motion and lifetime, and
// its corner; "Timer" is the renderer's clock. The particle moves as position + velocity a +
// acceleration a² / 2 (a its age), turns from angle p1 at p2 radians a second, grows to twice its
// size over its life and fades from its start colour to its end colour and out.
float4x4 View;
float4x4 Proj;
float Timer;

struct VS_IN
{
    float3 Pos : POSITION;
    float4 StartCol : COLOR0;
    float4 EndCol : COLOR1;
    float2 Tex : TEXCOORD0;
    float4 Accel : TEXCOORD1;
    float4 Vel : TEXCOORD2;
    // Birth, angle, turning rate, lifetime.
    float4 Life : TEXCOORD3;
    // The corner's offsets across and up.
    float4 Corner : TEXCOORD4;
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
    float age = max(Timer - In.Life.x, 0.0);
    float t = saturate(age / max(In.Life.w, 0.0001));
    float3 p = In.Pos + In.Vel.xyz * age + In.Accel.xyz * (0.5 * age * age);
    float4 viewPos = mul(float4(p, 1.0), View);
    float angle = In.Life.y + In.Life.z * age;
    float s = sin(angle);
    float c = cos(angle);
    float2 corner = In.Corner.xy * (1.0 + t);
    viewPos.xy += float2(corner.x * c - corner.y * s, corner.x * s + corner.y * c);
    Out.Pos = mul(viewPos, Proj);
    Out.Col = lerp(In.StartCol, In.EndCol, t);
    // Gone once its life is over.
    Out.Col.a *= (1.0 - t) * 0.6 * step(age, In.Life.w);
    Out.Tex = In.Tex;
    return Out;
}
