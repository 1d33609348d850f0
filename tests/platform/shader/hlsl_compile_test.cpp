/*
 * Checks the translation of HLSL shaders to GLSL 3.30. Most tests go through Compile, which fills
 * a request and returns a CompiledShader; they then look at its ok flag, its error text, the GLSL
 * and the reflection that lists constants, samplers, attributes and varyings. MatchPixelToVertex
 * takes two such results and adapts the pixel stage's inputs to what the vertex stage writes. The
 * last tests call the text preparation and the entry-point writer directly, without the compiler
 * behind them. GLSL is checked by searching for pieces of text, so a change of naming or spacing
 * in the output shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/base/include_budget.h"
#include "platform/shader/hlsl_compiler.h"
#include "platform/shader/hlsl_source.h"
#include "tests/platform/shader/shader_test_sources.h"

namespace zr::platform {
namespace {

// Defines and include function are taken by value and moved into the request. No entry point is
// set, so the request's default applies, and the sources here name theirs main. Without an include
// function every #include fails.
CompiledShader Compile(const std::string& source, const std::string& profile,
                       const std::string& name = "test.hlsl", std::vector<ShaderDefine> defines = {},
                       ShaderIncludeFunc include = nullptr) {
    HlslCompileRequest r;
    r.source = source;
    r.sourceName = name;
    r.profile = profile;
    r.defines = std::move(defines);
    r.include = std::move(include);
    return CompileHlsl(r);
}

#define EXPECT_COMPILED(shader) EXPECT_TRUE((shader).ok) << (shader).errors << "\n" << (shader).glsl

TEST(PlatformShaderProfileTest, ProfilesOfShaderModelsOneToThree) {
    struct Case {
        const char* text;
        bool ok;
        ShaderStage stage;
        int major, minor;
    };
    // The letter profiles come out as minor numbers: 2_a is 2.1 and 2_b is 2.2, the latter for
    // pixel shaders only. Case is ignored, but the text must match to its end, so "ps_2_0 " with a
    // trailing space is refused.
    const Case cases[] = {
        {"vs_1_1", true, ShaderStage::Vertex, 1, 1},  {"vs_2_0", true, ShaderStage::Vertex, 2, 0},
        {"VS_2_a", true, ShaderStage::Vertex, 2, 1},  {"vs_3_0", true, ShaderStage::Vertex, 3, 0},
        {"ps_1_1", true, ShaderStage::Pixel, 1, 1},   {"ps_1_4", true, ShaderStage::Pixel, 1, 4},
        {"ps_2_0", true, ShaderStage::Pixel, 2, 0},   {"ps_2_a", true, ShaderStage::Pixel, 2, 1},
        {"ps_2_b", true, ShaderStage::Pixel, 2, 2},   {"ps_3_0", true, ShaderStage::Pixel, 3, 0},
        {"vs_1_4", false, ShaderStage::Vertex, 0, 0}, {"vs_2_b", false, ShaderStage::Vertex, 0, 0},
        {"ps_1_5", false, ShaderStage::Pixel, 0, 0},  {"ps_4_0", false, ShaderStage::Pixel, 0, 0},
        {"gs_3_0", false, ShaderStage::Pixel, 0, 0},  {"ps_2_0 ", false, ShaderStage::Pixel, 0, 0},
        {"ps20", false, ShaderStage::Pixel, 0, 0},    {"", false, ShaderStage::Pixel, 0, 0},
    };
    for (const Case& c : cases) {
        ShaderProfile p;
        EXPECT_EQ(ParseShaderProfile(c.text, &p), c.ok) << c.text;
        // For a refused profile only the return value counts; the numbers in those rows are
        // fillers.
        if (!c.ok) continue;
        EXPECT_EQ(p.stage, c.stage) << c.text;
        EXPECT_EQ(p.major, c.major) << c.text;
        EXPECT_EQ(p.minor, c.minor) << c.text;
    }
}

TEST(PlatformShaderAttributeTest, LocationsBySemantic) {
    // A missing number means 0, and case is ignored. TEXCOORD starts at 8, so texcoord3 is 8 + 3 =
    // 11 and TEXCOORD8 falls off the table. PSIZE and BINORMAL share location 4, so one shader
    // can't take both as inputs.
    const std::pair<const char*, int> cases[] = {
        {"POSITION", 0},      {"POSITION0", 0},  {"POSITIONT", 0},   {"SV_Position", 0}, {"BLENDWEIGHT", 1},
        {"BLENDINDICES0", 2}, {"normal", 3},     {"PSIZE", 4},       {"BINORMAL0", 4},   {"COLOR", 5},
        {"COLOR0", 5},        {"COLOR1", 6},     {"TANGENT", 7},     {"TEXCOORD", 8},    {"TEXCOORD0", 8},
        {"texcoord3", 11},    {"TEXCOORD7", 15}, {"TEXCOORD8", -1},  {"COLOR2", -1},     {"POSITION1", -1},
        {"NORMAL1", -1},      {"FOG", -1},       {"TESSFACTOR", -1}, {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AttributeLocationForSemantic(c.first), c.second) << c.first;
    // The same table with name and number apart: 8 + 5 = 13. A negative number gives -1 instead of
    // a location below the base.
    EXPECT_EQ(AttributeLocation("TEXCOORD", 5), 13);
    EXPECT_EQ(AttributeLocation("Color", 1), 6);
    EXPECT_EQ(AttributeLocation("TEXCOORD", -1), -1);
    // Every location of the table is below the number GL 3.3 guarantees.
    for (int i = 0; i < 8; ++i)
        EXPECT_LT(AttributeLocation("TEXCOORD", i), kAttributeLocationCount);
}

TEST(PlatformShaderCompileTest, EngineStylePairReflectsWhatTheDeviceNeeds) {
    const CompiledShader vs = Compile(test_sources::kVertex, "vs_2_0", "Shaders\\Test.vsh");
    const CompiledShader ps = Compile(test_sources::kPixel, "ps_2_0", "Shaders\\Test.psh");
    ASSERT_TRUE(vs.ok) << vs.errors;
    ASSERT_TRUE(ps.ok) << ps.errors;
    EXPECT_EQ(vs.stage, ShaderStage::Vertex);
    EXPECT_EQ(ps.stage, ShaderStage::Pixel);
    // rfind with position 0 can match only at the very start, so this tests for a prefix. The
    // version has to come first in the GLSL text.
    EXPECT_EQ(vs.glsl.rfind("#version 330", 0), 0u) << vs.glsl;
    EXPECT_EQ(ps.glsl.rfind("#version 330", 0), 0u) << ps.glsl;
    EXPECT_EQ(vs.glsl.find("#extension"), std::string::npos) << "nothing beyond GL 3.3 core";
    EXPECT_EQ(ps.glsl.find("#extension"), std::string::npos);
    EXPECT_EQ(ps.glsl.find("binding"), std::string::npos) << "GLSL 3.30 cannot bind units in the text";

    const ShaderReflection& v = vs.reflection;
    ASSERT_EQ(v.constants.size(), 3u);
    const ShaderConstant* wvp = v.FindConstant("WorldViewProj");
    ASSERT_NE(wvp, nullptr);
    // Globals live in a block whose name carries the stage, and this full name is the one to look
    // up in GL; FindConstant takes the plain HLSL name.
    EXPECT_EQ(wvp->glslName, "vs_Globals.WorldViewProj");
    EXPECT_EQ(wvp->type, ConstantType::Float);
    EXPECT_EQ(wvp->rows, 4);
    EXPECT_EQ(wvp->columns, 4);
    EXPECT_FALSE(wvp->isArray);
    EXPECT_FALSE(wvp->rowMajor);
    // One register for each of the four columns, as the matrix is not row-major.
    EXPECT_EQ(wvp->registersPerElement, 4);
    const ShaderConstant* offsets = v.FindConstant("Offsets");
    ASSERT_NE(offsets, nullptr);
    EXPECT_TRUE(offsets->isArray);
    EXPECT_EQ(offsets->elements, 3);
    EXPECT_EQ(offsets->rows, 1);
    EXPECT_EQ(offsets->columns, 4);
    // Three elements of one register each.
    EXPECT_EQ(offsets->RegisterCount(), 3);
    EXPECT_EQ(offsets->ElementName(2), "vs_Globals.Offsets[2]");
    const ShaderConstant* scale = v.FindConstant("OffsetScale");
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->columns, 1);
    // Something that is no array gets no subscript, unlike Offsets[2] above.
    EXPECT_EQ(scale->ElementName(0), "vs_Globals.OffsetScale");

    // Inputs at the fixed locations, outputs named by semantic.
    std::map<std::string, int> attributes;
    // Collected in a map so that the comparison doesn't depend on the order in which the
    // reflection lists the inputs.
    for (const auto& a : v.attributes)
        attributes[a.semantic] = a.location;
    EXPECT_EQ(attributes, (std::map<std::string, int>{{"POSITION0", 0}, {"TEXCOORD0", 8}, {"COLOR0", 5}}));
    EXPECT_NE(vs.glsl.find("layout(location = 8) in vec2 a_TEXCOORD0;"), std::string::npos) << vs.glsl;
    ASSERT_EQ(v.varyings.size(), 2u) << "POSITION is the clip position, not a varying";
    EXPECT_NE(v.FindVarying("TEXCOORD0"), nullptr);
    // Lookup ignores case and takes a missing number as 0.
    EXPECT_NE(v.FindVarying("color"), nullptr);
    EXPECT_NE(vs.glsl.find("gl_Position"), std::string::npos);

    const ShaderReflection& p = ps.reflection;
    ASSERT_EQ(p.constants.size(), 1u);
    EXPECT_EQ(p.constants[0].name, "Tint");
    EXPECT_EQ(p.constants[0].glslName, "ps_Globals.Tint");
    ASSERT_EQ(p.samplers.size(), 1u);
    EXPECT_EQ(p.samplers[0].name, "Tex0");
    EXPECT_EQ(p.samplers[0].glslName, "ps_Tex0");
    EXPECT_EQ(p.samplers[0].type, SamplerType::Sampler2D);
    EXPECT_EQ(p.samplers[0].registerIndex, 0);
    EXPECT_EQ(p.samplers[0].textureUnit, 0);
    EXPECT_EQ(p.colorOutputs, std::vector<int>{0});
    EXPECT_FALSE(p.writesDepth);
    ASSERT_EQ(p.varyings.size(), 2u);
    for (const auto& in : p.varyings) {
        const ShaderVarying* out = v.FindVarying(in.semantic);
        ASSERT_NE(out, nullptr) << in.semantic;
        // GL links the output of one stage to the input of the next by name, so both compilations,
        // which know nothing of each other, must derive the same name from the semantic.
        EXPECT_EQ(out->glslName, in.glslName) << "the stages meet by semantic";
    }
}

TEST(PlatformShaderCompileTest, ConstantsOfEveryKind) {
    const char* src = R"(
float4x3 Bones[2];
row_major float3x4 Rows;
float3x3 Rot;
int Count;
int2 Pair;
bool Flag;
half4 Soft;
float4 filter;       // a GLSL built-in name
struct Light { float4 Pos; float3 Col; };
Light Lights[2];
Light Sun;
float4 main(float4 p : POSITION) : POSITION
{
    float4 r = float4(mul(p, Bones[1]), 1) + mul(Rows, p).xyzz + float4(mul(p.xyz, Rot), 0);
    r += Count + Pair.y + (Flag ? 1 : 0) + Soft + filter + Lights[1].Pos + Sun.Col.x;
    return r;
}
)";
    const CompiledShader vs = Compile(src, "vs_2_0");
    ASSERT_TRUE(vs.ok) << vs.errors;
    struct Expect {
        const char* name;
        ConstantType type;
        int rows, columns, elements;
        bool rowMajor;
        int registers;
    };
    // Registers are counted for one element: a float4x3 stored by columns takes 3, a row_major
    // float3x4 takes 3 for its rows, and a scalar takes a whole one. Bones has 2 elements and so
    // fills 6 in all. A half counts as Float.
    const Expect expected[] = {
        {"Bones", ConstantType::Float, 4, 3, 2, false, 3},
        {"Rows", ConstantType::Float, 3, 4, 1, true, 3},
        {"Rot", ConstantType::Float, 3, 3, 1, false, 3},
        {"Count", ConstantType::Int, 1, 1, 1, false, 1},
        {"Pair", ConstantType::Int, 1, 2, 1, false, 1},
        {"Flag", ConstantType::Bool, 1, 1, 1, false, 1},
        {"Soft", ConstantType::Float, 1, 4, 1, false, 1},
        {"filter", ConstantType::Float, 1, 4, 1, false, 1},
        {"Lights[0].Pos", ConstantType::Float, 1, 4, 1, false, 1},
        {"Lights[1].Col", ConstantType::Float, 1, 3, 1, false, 1},
        {"Sun.Col", ConstantType::Float, 1, 3, 1, false, 1},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        const ShaderConstant* c = vs.reflection.FindConstant(e.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->type, e.type);
        EXPECT_EQ(c->rows, e.rows);
        EXPECT_EQ(c->columns, e.columns);
        EXPECT_EQ(c->elements, e.elements);
        EXPECT_EQ(c->rowMajor, e.rowMajor);
        EXPECT_EQ(c->registersPerElement, e.registers);
        // The GLSL name is what the text declares (a built-in's name is changed, not kept).
        const std::string member = c->glslName.substr(c->glslName.rfind('.') + 1);
        // Only the part after the last dot is searched for, because the text declares members on
        // their own: "vs_Globals.Lights[1].Col" gives "Col".
        EXPECT_NE(vs.glsl.find(member), std::string::npos) << c->glslName;
    }
    EXPECT_EQ(vs.reflection.FindConstant("filter")->glslName.find("vs_Globals."), 0u);
    // The constant is still found under its HLSL name, while the GLSL name has to differ. Code
    // that sets constants must therefore use glslName and not build the name itself.
    EXPECT_NE(vs.reflection.FindConstant("filter")->glslName, "vs_Globals.filter");
    EXPECT_EQ(vs.reflection.FindConstant("Lights[1].Pos")->glslName, "vs_Globals.Lights[1].Pos");
    EXPECT_EQ(vs.reflection.FindConstant("Lights"), nullptr) << "structures are listed by member";
    EXPECT_NE(vs.glsl.find("VS_Light"), std::string::npos) << "structure types carry the stage";
}

TEST(PlatformShaderCompileTest, SamplersKeepTheirRegistersAndGetFreeOnesInOrder) {
    const char* src = R"(
sampler2D Detail : register(s3);
sampler2D Base;
samplerCUBE Env;
sampler3D Volume : register(s1);
sampler Plain;
float4 main(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(Detail, uv) + tex2D(Base, uv) + texCUBE(Env, uv.xyy) + tex3D(Volume, uv.xyx) + tex2D(Plain, uv);
}
)";
    const CompiledShader ps = Compile(src, "ps_2_0");
    ASSERT_TRUE(ps.ok) << ps.errors;
    std::map<std::string, std::pair<SamplerType, int>> got;
    // Registers 3 and 1 are taken by the explicit declarations, wherever those stand in the
    // source. The others fill the gaps in order of declaration: Base gets 0, Env 2 and Plain 4.
    for (const auto& s : ps.reflection.samplers) {
        got[s.name] = {s.type, s.registerIndex};
        // In the pixel stage the texture unit is simply the register.
        EXPECT_EQ(s.textureUnit, s.registerIndex);
        EXPECT_EQ(s.glslName, "ps_" + s.name);
    }
    const std::map<std::string, std::pair<SamplerType, int>> want = {
        {"Detail", {SamplerType::Sampler2D, 3}}, {"Volume", {SamplerType::Sampler3D, 1}},
        {"Base", {SamplerType::Sampler2D, 0}},   {"Env", {SamplerType::SamplerCube, 2}},
        {"Plain", {SamplerType::Sampler2D, 4}},
    };
    EXPECT_EQ(got, want);
}

TEST(PlatformShaderCompileTest, VertexTextureSamplersUseTheirOwnUnits) {
    const char* src = R"(
sampler2D HeightMap : register(s1);
float4 main(float4 p : POSITION, float2 uv : TEXCOORD0) : POSITION
{
    return p + tex2Dlod(HeightMap, float4(uv, 0, 0));
}
)";
    const CompiledShader vs = Compile(src, "vs_3_0");
    ASSERT_TRUE(vs.ok) << vs.errors;
    ASSERT_EQ(vs.reflection.samplers.size(), 1u);
    EXPECT_EQ(vs.reflection.samplers[0].glslName, "vs_HeightMap");
    EXPECT_EQ(vs.reflection.samplers[0].registerIndex, 1);
    // Vertex samplers are shifted by a fixed base, so s1 here and s1 of a pixel shader are not the
    // same unit.
    EXPECT_EQ(vs.reflection.samplers[0].textureUnit, kVertexSamplerFirstUnit + 1);
}

TEST(PlatformShaderCompileTest, PixelOutputsByColourNumberAndDepth) {
    const char* src = R"(
struct PS_OUT
{
    float4 Second : COLOR1;
    float4 First : COLOR0;
    float Depth : DEPTH;
};
PS_OUT main(float4 c : COLOR0)
{
    PS_OUT o;
    o.First = c;
    o.Second = c.wzyx;
    o.Depth = 0.25;
    return o;
}
)";
    const CompiledShader ps = Compile(src, "ps_2_0");
    ASSERT_TRUE(ps.ok) << ps.errors;
    // Listed by colour number, not in the order of the structure, which declares COLOR1 first.
    // Depth is reported by its own flag and takes no place in this list.
    EXPECT_EQ(ps.reflection.colorOutputs, (std::vector<int>{0, 1}));
    EXPECT_TRUE(ps.reflection.writesDepth);
    EXPECT_NE(ps.glsl.find("layout(location = 1) out vec4"), std::string::npos) << ps.glsl;
    EXPECT_NE(ps.glsl.find("gl_FragDepth"), std::string::npos) << ps.glsl;
}

TEST(PlatformShaderCompileTest, PointSizeOutputBecomesTheBuiltIn) {
    const char* src = R"(
struct O { float4 p : POSITION; float s : PSIZE; float f : FOG; };
O main(float4 p : POSITION) { O o; o.p = p; o.s = 4; o.f = 0.5; return o; }
)";
    const CompiledShader vs = Compile(src, "vs_1_1");
    ASSERT_TRUE(vs.ok) << vs.errors;
    // The flag tells the caller that the shader sets the point size itself.
    EXPECT_TRUE(vs.reflection.writesPointSize);
    EXPECT_NE(vs.glsl.find("gl_PointSize"), std::string::npos);
    EXPECT_NE(vs.reflection.FindVarying("FOG"), nullptr) << "fog stays an ordinary varying";
}

TEST(PlatformShaderCompileTest, SemanticsAreMatchedWithoutRegardToCaseAndOnlyAfterADeclaration) {
    // "position" is also a local variable, used in a conditional expression and a switch label.
    const char* src = R"(
float4 Pick;
struct OUTPUT { float4 pos : position; float4 colour : Color; };
OUTPUT main(float4 position : Position, float4 c : COLOR)
{
    OUTPUT o;
    float4 other = Pick.x > 0 ? position : position * 2;
    switch ((int)Pick.y)
    {
        case 1: other = Pick.z > 0 ? other : position; break;
        default: break;
    }
    o.pos = other;
    o.colour = c;
    return o;
}
)";
    const CompiledShader vs = Compile(src, "vs_2_0");
    ASSERT_TRUE(vs.ok) << vs.errors;
    EXPECT_EQ(vs.reflection.attributes.size(), 2u);
    // Only the colour is left, since the position output becomes the clip position.
    EXPECT_EQ(vs.reflection.varyings.size(), 1u);
    EXPECT_NE(vs.reflection.FindVarying("COLOR0"), nullptr);
}

TEST(PlatformShaderCompileTest, EffectFileSyntaxIsIgnoredAndLinesStayWhereTheyWere) {
    const char* src = R"(texture DiffuseMap < string UIName = "Diffuse"; >;
string Description = "a { brace } in a string";
float4 Tint < string UIName = "Tint"; > = { 1, 1, 1, 1 };
float4x4 World : WORLD;
sampler2D Diffuse = sampler_state
{
    Texture = <DiffuseMap>;
    MinFilter = Linear;
};
float4 main(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(Diffuse, uv) * Tint + World[0];
}
technique Default < string Name = "x"; >
{
    pass P0
    {
        PixelShader = compile ps_2_0 main();
        AlphaBlendEnable = true;
    }
}
Technique Lowercase { pass P0 { PixelShader = compile ps_1_1 main(); } }
PixelShader Compiled = compile ps_2_0 main();
float4 broken() { return undefinedThing; }
)";
    const CompiledShader ps = Compile(src, "ps_2_0", "fx.fx");
    ASSERT_FALSE(ps.ok);
    // The only error is the one on line 24, and it is reported there.
    EXPECT_NE(ps.errors.find("fx.fx(24): error"), std::string::npos) << ps.errors;
    EXPECT_NE(ps.errors.find("undefinedThing"), std::string::npos) << ps.errors;

    std::string fixed = src;
    // Cuts from broken() to the end of the text. What remains is all the effect syntax, and its
    // compiling proves that none of it caused the error above.
    fixed.erase(fixed.find("float4 broken()"));
    const CompiledShader ok = Compile(fixed, "ps_2_0", "fx.fx");
    ASSERT_TRUE(ok.ok) << ok.errors;
    // The sampler survives although its sampler_state block is ignored; only the block's contents
    // are dropped.
    ASSERT_EQ(ok.reflection.samplers.size(), 1u);
    EXPECT_EQ(ok.reflection.samplers[0].name, "Diffuse");
    EXPECT_NE(ok.reflection.FindConstant("World"), nullptr) << "a semantic on a constant is accepted";
}

TEST(PlatformShaderCompileTest, ErrorsNameTheFileAndLine) {
    struct Case {
        const char* source;
        const char* profile;
        const char* expected;  // in the error text
    };
    const Case cases[] = {
        {"float4 main() : COLOR\n{\n    return missing;\n}\n", "ps_2_0", "bad.hlsl(3): error"},
        {"float4 main() : COLOR\n{\n    return float4(1, 2, 3, 4)\n}\n", "ps_2_0", "bad.hlsl(4): error"},
        {"float4 entry() : COLOR { return 1; }\n", "ps_2_0", "entry point main"},
        {"", "vs_2_0", "main"},
        {"\x01\x02\xff garbage", "vs_2_0", "bad.hlsl"},
        {"float4 main() : COLOR { return 1; }", "ps_9_0", "unknown shader profile"},
        {"float4 main(float4 p : FOG) : POSITION { return p; }", "vs_2_0", "FOG0 has no attribute location"},
        {"float4 main(float4 p : POSITION, float3 b : BINORMAL, float s : PSIZE) : POSITION { return p + b.x "
         "+ s; }",
         "vs_2_0", "shares attribute location 4"},
        {"float4 main(float4 c : COLOR0) : TEXCOORD0 { return c; }", "ps_2_0", "not a colour output"},
        {"sampler2D S : register(s16); float4 main(float2 t : TEXCOORD0) : COLOR { return tex2D(S, t); }",
         "ps_3_0", "s0 to s15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const CompiledShader s = Compile(c.source, c.profile, "bad.hlsl");
        EXPECT_FALSE(s.ok);
        // A failed compilation must not hand out partial GLSL that a caller might use by mistake.
        EXPECT_TRUE(s.glsl.empty());
        EXPECT_NE(s.errors.find(c.expected), std::string::npos) << s.errors;
    }
}

TEST(PlatformShaderCompileTest, DefinesAreAppliedInOrderAndChecked) {
    const char* src = R"(
float4 main() : COLOR
{
#ifdef USE_RED
    return float4(RED_LEVEL, 0, 0, 1);
#else
    return float4(0, 1, 0, 1);
#endif
}
)";
    const CompiledShader red = Compile(src, "ps_2_0", "d.hlsl", {{"USE_RED", "1"}, {"RED_LEVEL", "0.5"}});
    ASSERT_TRUE(red.ok) << red.errors;
    EXPECT_NE(red.glsl.find("0.5"), std::string::npos) << red.glsl;
    const CompiledShader green = Compile(src, "ps_2_0", "d.hlsl");
    ASSERT_TRUE(green.ok) << green.errors;
    // Shows that the 0.5 found above came from the define and not from something the compiler adds
    // to the text.
    EXPECT_EQ(green.glsl.find("0.5"), std::string::npos);
    // USE_RED without RED_LEVEL does not compile, and says where.
    const CompiledShader missing = Compile(src, "ps_2_0", "d.hlsl", {{"USE_RED", ""}});
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.errors.find("d.hlsl(5)"), std::string::npos) << missing.errors;

    // A name has to be an identifier, so it can't begin with a digit.
    EXPECT_FALSE(Compile(src, "ps_2_0", "d.hlsl", {{"2BAD", "1"}}).ok);
    // A line break in the value would end the #define and let the rest be read as a directive of
    // its own.
    EXPECT_FALSE(Compile(src, "ps_2_0", "d.hlsl", {{"A", "1\n#define B 2"}}).ok);
}

TEST(PlatformShaderCompileTest, IncludesAreBoundedPerCompilation) {
    // Seven headers that each include the next ten times: ten million includes without a bound.
    int asked = 0;
    ShaderIncludeFunc include = [&](const std::string& name, const std::string&, std::string* content) {
        // Counts the refused requests too, so the limit checked at the end covers every call the
        // compiler makes.
        ++asked;
        // Accepts only names of the form H0.fxh: six characters, a level digit at index 1 and the
        // extension from index 2.
        if (name.size() != 6 || name.compare(0, 1, "H") != 0 || name.compare(2, 4, ".fxh") != 0) return false;
        const int level = name[1] - '0';
        if (level < 0 || level > 7) return false;
        content->clear();
        for (int k = 0; level < 7 && k < 10; ++k)
            *content += "#include \"H" + std::to_string(level + 1) + ".fxh\"\n";
        *content += "// H" + std::to_string(level) + "\n";
        return true;
    };
    const CompiledShader result =
        Compile("#include \"H0.fxh\"\nfloat4 main() : COLOR { return 1; }\n", "ps_2_0", "Main.psh", {}, include);
    // Each header exists and the main source is valid, so the only thing left to fail is the limit
    // on includes.
    EXPECT_FALSE(result.ok);
    // Leaves room for asking for each counted include twice and a few more, which is still far
    // below the millions that unbounded nesting would reach.
    EXPECT_LT(asked, 2 * IncludeBudget::kMaxIncludes + 16);
}

TEST(PlatformShaderCompileTest, IncludesGoThroughTheCallerAndCarryTheirOwnNames) {
    std::map<std::string, std::string> files = {
        {"Common.fxh", "#include \"Structs.fxh\"\nfloat4 Tint;\n"},
        {"Structs.fxh", "struct VS_OUT\n{\n    float4 Pos : POSITION;\n    float2 Tex : TEXCOORD0;\n};\n"},
        {"Broken.fxh", "float4 Fine;\nfloat4 Oops = undefinedInHeader;\n"},
    };
    // Pairs of requested name and including file, in the order of the calls.
    std::vector<std::pair<std::string, std::string>> asked;
    ShaderIncludeFunc include = [&](const std::string& name, const std::string& includer,
                                    std::string* content) {
        asked.emplace_back(name, includer);
        // The map is captured by reference, so a file added later in the test is seen by the same
        // function.
        auto it = files.find(name);
        if (it == files.end()) return false;
        *content = it->second;
        return true;
    };
    const std::string src =
        "#include \"Common.fxh\"\nfloat4 main(VS_OUT In) : COLOR { return Tint * In.Tex.x; }\n";
    const CompiledShader ok = Compile(src, "ps_2_0", "Main.psh", {}, include);
    ASSERT_TRUE(ok.ok) << ok.errors;
    EXPECT_NE(ok.reflection.FindConstant("Tint"), nullptr);
    ASSERT_EQ(asked.size(), 2u) << "each include is asked for once";
    EXPECT_EQ(asked[0], (std::pair<std::string, std::string>{"Common.fxh", "Main.psh"}));
    // The includer is the header that holds the directive, not the main source. A caller can use
    // it to resolve names relative to the including file.
    EXPECT_EQ(asked[1], (std::pair<std::string, std::string>{"Structs.fxh", "Common.fxh"}));

    const CompiledShader missing = Compile("#include \"Nowhere.fxh\"\nfloat4 main() : COLOR { return 1; }\n",
                                           "ps_2_0", "Main.psh", {}, include);
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.errors.find("Nowhere.fxh"), std::string::npos) << missing.errors;

    const CompiledShader broken = Compile("#include \"Broken.fxh\"\nfloat4 main() : COLOR { return Fine; }\n",
                                          "ps_2_0", "Main.psh", {}, include);
    EXPECT_FALSE(broken.ok);
    EXPECT_NE(broken.errors.find("Broken.fxh(2): error"), std::string::npos) << broken.errors;

    const CompiledShader none =
        Compile("#include \"Common.fxh\"\nfloat4 main() : COLOR { return 1; }\n", "ps_2_0");
    EXPECT_FALSE(none.ok) << "no include function: includes fail";

    // Each copy asks for the next, so without a limit this would never end.
    files["Loop.fxh"] = "#include \"Loop.fxh\"\n";
    const CompiledShader loop = Compile("#include \"Loop.fxh\"\nfloat4 main() : COLOR { return 1; }\n",
                                        "ps_2_0", "Main.psh", {}, include);
    EXPECT_FALSE(loop.ok) << "an include that includes itself ends with an error, not a hang";
}

TEST(PlatformShaderCompileTest, VPosAndVFaceComeThroughAGeneratedEntryPoint) {
    const char* src = R"(
sampler2D Tex0;
struct PS_IN
{
    float2 Tex : TEXCOORD0;
    float2 Screen : VPOS;
    float4 Pos : POSITION;
};
float4 main(PS_IN In, float Face : VFACE) : COLOR
{
    return tex2D(Tex0, In.Tex) * Face + float4(In.Screen, In.Pos.zw);
}
)";
    const CompiledShader ps = Compile(src, "ps_3_0");
    ASSERT_TRUE(ps.ok) << ps.errors;
    // The flags are set both for a semantic inside a structure and for one on a plain parameter.
    EXPECT_TRUE(ps.reflection.usesVPos);
    EXPECT_TRUE(ps.reflection.usesVFace);
    EXPECT_NE(ps.glsl.find("gl_FragCoord"), std::string::npos);
    EXPECT_NE(ps.glsl.find("gl_FrontFacing"), std::string::npos);
    // Screen, Pos and Face come from GL built-ins, so only Tex has to be supplied by the vertex
    // stage.
    ASSERT_EQ(ps.reflection.varyings.size(), 1u);
    EXPECT_EQ(ps.reflection.varyings[0].semantic, "TEXCOORD0");

    // An entry point whose parameters cannot be read is reported, not guessed at.
    const CompiledShader odd =
        Compile("#define ENTRY main\nfloat4 ENTRY(float2 p : VPOS) : COLOR { return p.xyxy; }", "ps_3_0");
    // Here main occurs only in the #define and never in front of a parameter list. The generated
    // entry point needs those parameters, so the compiler has to refuse.
    EXPECT_FALSE(odd.ok);
    EXPECT_NE(odd.errors.find("no definition of the entry point main"), std::string::npos) << odd.errors;
}

TEST(PlatformShaderCompileTest, ConstantsOfTheTwoStagesNeverShareANameInGlsl) {
    const CompiledShader vs = Compile(
        "float4 Colour; float4 main(float4 p : POSITION) : POSITION { return p * Colour; }", "vs_2_0");
    const CompiledShader ps = Compile("float4 Colour; float4 main() : COLOR { return Colour; }", "ps_2_0");
    ASSERT_TRUE(vs.ok && ps.ok) << vs.errors << ps.errors;
    // Both stages are linked into one GL program, where uniforms of the same name would count as
    // one. Each shader may have its own Colour, set separately.
    EXPECT_NE(vs.reflection.FindConstant("Colour")->glslName, ps.reflection.FindConstant("Colour")->glslName);
}

TEST(PlatformShaderCompileTest, CompilationsFromManyThreadsAgree) {
    const CompiledShader reference = Compile(test_sources::kVertex, "vs_2_0");
    ASSERT_TRUE(reference.ok) << reference.errors;
    std::vector<int> mismatches(6, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                const CompiledShader s = Compile(test_sources::kVertex, "vs_2_0");
                // A failing compilation runs between the good ones, so that errors left over in
                // shared state would spoil a neighbour's result.
                const CompiledShader bad = Compile("float4 main() : COLOR { return nope; }", "ps_2_0");
                // The GLSL must match the reference to the letter, so the output may not depend on
                // timing or on how many shaders were compiled before. Each thread counts in its
                // own slot, which is read after the join.
                if (!s.ok || s.glsl != reference.glsl || bad.ok) ++mismatches[static_cast<size_t>(t)];
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches, std::vector<int>(6, 0));
}

TEST(PlatformShaderMatchTest, PixelInputsAreBridgedToWhatTheVertexStageWrites) {
    // Against the pixel shader below this gives one case each: TEXCOORD1 is written wider than it
    // is read, TEXCOORD2 narrower, TEXCOORD3 is not written at all, and TEXCOORD4 holds integers.
    const CompiledShader vs = Compile(R"(
struct O { float4 p : POSITION; float4 wide : TEXCOORD1; float2 narrow : TEXCOORD2; int4 n : TEXCOORD4; };
O main(float4 p : POSITION) { O o; o.p = p; o.wide = p; o.narrow = p.xy; o.n = int4(1, 2, 3, 4); return o; }
)",
                                      "vs_3_0");
    ASSERT_TRUE(vs.ok) << vs.errors;
    const CompiledShader ps = Compile(R"(
float4 main(float2 a : TEXCOORD1, float4 b : TEXCOORD2, float4 c : TEXCOORD3) : COLOR { return a.xyxy + b + c; }
)",
                                      "ps_3_0");
    ASSERT_TRUE(ps.ok) << ps.errors;
    std::string glsl, error;
    ASSERT_TRUE(MatchPixelToVertex(vs, ps, &glsl, &error)) << error;
    // The input is declared with the type the vertex stage writes, because GLSL 3.30 wants both
    // sides alike. The shader's own float2 is then cut out of it with .xy.
    EXPECT_NE(glsl.find("in vec4 v_TEXCOORD1;"), std::string::npos) << glsl;
    EXPECT_NE(glsl.find("v_TEXCOORD1.xy"), std::string::npos) << glsl;
    EXPECT_NE(glsl.find("in vec2 v_TEXCOORD2;"), std::string::npos) << glsl;
    // Missing components are filled from (0, 0, 0, 1), so a float2 gets z = 0 and w = 1.
    EXPECT_NE(glsl.find("vec4(v_TEXCOORD2, 0.0, 1.0)"), std::string::npos) << glsl;
    // An input nobody writes becomes a constant with the same default, since declaring it as an
    // input would leave it without a source.
    EXPECT_NE(glsl.find("const vec4 v_TEXCOORD3 = vec4(0.0, 0.0, 0.0, 1.0);"), std::string::npos) << glsl;
    EXPECT_EQ(glsl.find("in vec4 v_TEXCOORD3"), std::string::npos) << glsl;

    const CompiledShader floatsIn =
        Compile("float4 main(float4 n : TEXCOORD4) : COLOR { return n; }", "ps_3_0");
    ASSERT_TRUE(floatsIn.ok) << floatsIn.errors;
    // Integers and floats can't be bridged by widening or cutting, so this is an error that names
    // the semantic.
    EXPECT_FALSE(MatchPixelToVertex(vs, floatsIn, &glsl, &error));
    EXPECT_NE(error.find("TEXCOORD4"), std::string::npos) << error;
}

TEST(PlatformShaderSourceTest, PreparationKeepsEveryLineAndOnlyBlanksEffectSyntax) {
    const std::string src =
        "technique T\n{\n    pass P { VertexShader = compile vs_2_0 main(); }\n}\n"
        "sampler2D S = sampler_state { Texture = <Tex>; };\n"
        "/* technique inside a comment */ float4 x; // sampler_state in a comment\n"
        "#define MACRO technique\n"
        "float4 main(float4 p : POSITION) : POSITION { return p; }\n";
    const hlsl::PreparedSource vs = hlsl::PrepareSource(src, ShaderStage::Vertex);
    // Blanked parts keep their line breaks. Without that, each compiler message after a technique
    // block would point to the wrong line.
    EXPECT_EQ(std::count(vs.text.begin(), vs.text.end(), '\n'), std::count(src.begin(), src.end(), '\n'));
    EXPECT_EQ(vs.text.find("technique T"), std::string::npos);
    // The inside of the sampler block is gone, yet the declaration in front of it has to stay, as
    // the shader samples through it.
    EXPECT_EQ(vs.text.find("Texture ="), std::string::npos);
    EXPECT_NE(vs.text.find("sampler2D S"), std::string::npos);
    // Keywords in comments and macro bodies are not effect syntax and must pass through untouched.
    EXPECT_NE(vs.text.find("/* technique inside a comment */"), std::string::npos);
    EXPECT_NE(vs.text.find("#define MACRO technique"), std::string::npos);
    // Both places are rewritten, the parameter's semantic and the one of the return value.
    EXPECT_NE(vs.text.find("float4 p : SV_Position) : SV_Position"), std::string::npos) << vs.text;

    // A pixel shader's POSITION input also becomes the built-in; VPOS and VFACE are noticed.
    const hlsl::PreparedSource ps = hlsl::PrepareSource(
        "float4 main(float4 p : POSITION0, float2 v : vpos) : COLOR { return p; }", ShaderStage::Pixel);
    EXPECT_NE(ps.text.find("p : SV_Position"), std::string::npos);
    EXPECT_TRUE(ps.usesVPos);
    EXPECT_FALSE(ps.usesVFace);

    // Unterminated things end the walk without reading past the text.
    for (const char* bad : {"technique T {", "sampler2D S = sampler_state {", "texture T", "/* open",
                            "\"open", "float4 x : "}) {
        const hlsl::PreparedSource r = hlsl::PrepareSource(bad, ShaderStage::Pixel);
        // Blanking replaces characters one for one. The lengths can be compared here because none
        // of these texts holds a semantic that would be replaced by a longer word.
        EXPECT_EQ(r.text.size(), std::string(bad).size()) << bad;
    }
}

TEST(PlatformShaderSourceTest, MangledSourcesGiveErrorsNotCrashes) {
    // Token soup through the preparation and the entry-point writer, and cut-up shaders through the
    // whole compiler: every failure must come with a message.
    const char* pieces[] = {"technique",
                            "sampler_state",
                            "{",
                            "}",
                            "(",
                            ")",
                            ":",
                            "?",
                            ";",
                            "VPOS",
                            "VFACE",
                            "POSITION",
                            "main",
                            "float4",
                            "struct",
                            "S",
                            "texture",
                            "<",
                            ">",
                            "=",
                            ",",
                            "[",
                            "]",
                            "case",
                            "\"",
                            "/*",
                            "//",
                            "\n",
                            "#include \"x\"\n",
                            "register",
                            "out",
                            "DEPTH",
                            "x"};
    // The fixed seed gives the same number sequence on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (int i = 0; i < 2000; ++i) {
        std::string s;
        // Takes 0 to 39 pieces, so the empty source is among those tried.
        for (int n = static_cast<int>(rng() % 40); n > 0; --n)
            s += std::string(pieces[rng() % std::size(pieces)]) + " ";
        const hlsl::PreparedSource p =
            hlsl::PrepareSource(s, i % 2 ? ShaderStage::Pixel : ShaderStage::Vertex);
        // Line breaks come from two of the pieces, the bare one and the #include. They must
        // survive even inside an unfinished string, comment or block.
        EXPECT_EQ(std::count(p.text.begin(), p.text.end(), '\n'), std::count(s.begin(), s.end(), '\n'));
        std::string wrapper, error;
        // Whether a given soup is accepted doesn't matter; a refusal just has to explain itself.
        if (!hlsl::WritePixelEntryWrapper({s}, "main", &wrapper, &error)) {
            EXPECT_FALSE(error.empty());
        }
    }
    const std::string base =
        "struct I { float2 v : VPOS; float4 t : TEXCOORD0; };\n"
        "float4 main(I i, float f : VFACE, out float d : DEPTH) : COLOR { d = 0; return i.t * f + i.v.xyxy; "
        "}\n";
    // Makes sure that the uncut text compiles, so that failures in the loop come from the cuts.
    ASSERT_TRUE(Compile(base, "ps_3_0").ok);
    for (int i = 0; i < 150; ++i) {
        std::string s = base;
        // Removes 1 to 6 characters at a position inside the text; near the end erase simply stops
        // at the last character.
        s.erase(rng() % s.size(), 1 + rng() % 6);
        const CompiledShader c = Compile(s, "ps_3_0");
        // Some cuts leave a valid shader, for instance when just a space goes, so success is
        // allowed as well.
        if (!c.ok) {
            EXPECT_FALSE(c.errors.empty()) << s;
        }
    }
}

}  // namespace
}  // namespace zr::platform
