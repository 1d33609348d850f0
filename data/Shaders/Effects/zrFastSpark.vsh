// Sparks animated on the card: a streak of ten segments along the spark's path. Each segment was
// born a little before the head (its birth in Life.x) and falls under its acceleration; the
// streak's two sides lie Offset.x to each side of the path, across the view. "Timer" is the clock.
float4x4 View;
float4x4 Proj;
float Timer;

struct VS_IN
{
    float3 Pos : POSITION;
    float4 StartCol : COLOR0;
    float4 EndCol : COLOR1;
    // Side (0 or 1) and how far along the streak.
    float2 Tex : TEXCOORD0;
    float3 Accel : TEXCOORD1;
    float3 Vel : TEXCOORD2;
    // Segment birth, fade exponent, brightness, segment lifetime.
    float4 Life : TEXCOORD3;
    float3 Offset : TEXCOORD4;
};

struct VS_OUT
{
    float4 Pos : POSITION;
    float4 Col : COLOR0;
    float2 Tex : TEXCOORD0;
};

float3 At(VS_IN In, float age)
{
    return In.Pos + In.Vel * age + In.Accel * (0.5 * age * age);
}

VS_OUT main(VS_IN In)
{
    VS_OUT Out;
    float age = max(Timer - In.Life.x, 0.0);
    float t = saturate(age / max(In.Life.w, 0.0001));
    float4 here = mul(float4(At(In, age), 1.0), View);
    float4 ahead = mul(float4(At(In, age + 0.01), 1.0), View);
    float2 d = ahead.xy - here.xy;
    float len = length(d);
    float2 across = len > 0.00001 ? float2(-d.y, d.x) / len : float2(1.0, 0.0);
    here.xy += across * In.Offset.x;
    Out.Pos = mul(here, Proj);
    Out.Col = lerp(In.StartCol, In.EndCol, pow(t, In.Life.y)) * In.Life.z;
    Out.Col.a = saturate(Out.Col.a) * step(age, In.Life.w);
    Out.Tex = float2(In.Tex.x, In.Tex.y);
    return Out;
}
