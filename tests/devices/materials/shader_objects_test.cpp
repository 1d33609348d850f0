// Compiled shader objects: where their constants live, and how parameters reach them.
#include <gtest/gtest.h>

#include "devices/materials/shader_factory.h"
#include "devices/materials/shader_objects.h"
#include "tests/devices/materials/materials_fixture.h"

namespace zr::test {
namespace {

// The globals cover the shapes a record can take: matrix, array, structure, array of matrices and
// scalar. Packed in order they fill registers 0 to 412: WorldViewProj takes 0 to 3, Colours 4 to
// 6, Light 7 to 11, WorldArray 12 to 411 and Scale 412. Main reads each of them, because the HLSL
// compiler drops unused globals from the constant table, and the index taken from Idx.x keeps all
// 100 matrices. Changing a declaration shifts the numbers expected below.
const char* const kConstantsVertex = R"(float4x4 WorldViewProj;
float4 Colours[3];
struct LightInfo { float4 Colour; float4x4 Frame; };
LightInfo Light;
float4x4 WorldArray[100];
float Scale;
struct VS_OUT { float4 Pos : POSITION; float4 Col : COLOR0; };
VS_OUT main(float4 Pos : POSITION, float4 Idx : BLENDINDICES)
{
    VS_OUT o;
    float4 p = mul(Pos, WorldArray[(int)Idx.x]);
    p = mul(p, Light.Frame);
    o.Pos = mul(p, WorldViewProj) * Scale;
    o.Col = Colours[0] + Colours[1] + Colours[2] + Light.Colour;
    return o;
}
)";

// The gap between s0 and s3 separates a sampler's register from its place in the declarations:
// Detail is the second sampler but sits at register 3.
const char* const kSamplerPixel = R"(float4 Tint;
sampler2D Base : register(s0);
sampler2D Detail : register(s3);
float4 main(float2 Tex : TEXCOORD0) : COLOR
{
    return tex2D(Base, Tex) * tex2D(Detail, Tex) * Tint;
}
)";

class MaterialsObjectsTest : public ShaderDataFixture {
protected:
    void SetUp() override {
        ShaderDataFixture::SetUp();
        // Must be set before a test creates its shader, which needs 413 registers, more than the
        // 256 common on shader model 2 and 3 hardware.
        device_.caps.vertexShaderConstantRegisters = 512;
        Write("Shaders/Constants.vsh", kConstantsVertex);
        Write("Shaders/Samplers.psh", kSamplerPixel);
    }

    RecordingDevice device_;
};

// One expected record. Both numbers count whole registers of four floats, so a float4x4 has a
// count of 4.
struct Expected {
    const char16_t* name;
    int32_t first;
    int32_t count;
};

TEST_F(MaterialsObjectsTest, ConstantsArePackedInDeclarationOrder) {
    auto* v = dynamic_cast<CompiledVertexShader*>(CreateVertexShader(device_, u"Shaders\\Constants.vsh", {}));
    ASSERT_NE(v, nullptr);
    const std::vector<ShaderConstantRecord>& r = v->GetRecords();
    // Arrays are bound element by element; the structure is one constant over its members.
    const Expected expected[] = {
        {u"WorldViewProj", 0, 4}, {u"Colours", 4, 1},     {u"Colours[1]", 5, 1},     {u"Colours[2]", 6, 1},
        {u"Light", 7, 5},         {u"WorldArray", 12, 4}, {u"WorldArray[1]", 16, 4},
    };
    // WorldViewProj, three Colours, Light as a whole, 100 matrices and Scale: 106 records, with
    // WorldArray starting at record 5.
    ASSERT_EQ(r.size(), 1u + 3u + 1u + 100u + 1u);
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(r[i].paramId, InternParamName(expected[i].name)) << ToUtf8(GetParamName(r[i].paramId));
        EXPECT_EQ(r[i].registerIndex, expected[i].first) << ToUtf8(expected[i].name);
        EXPECT_EQ(r[i].registerCount, expected[i].count) << ToUtf8(expected[i].name);
        EXPECT_EQ(r[i].type, kConstantFloat);
    }
    // The loop above matched this same record against plain WorldArray, so both spellings must
    // intern to one id.
    EXPECT_EQ(r[5].paramId, InternParamName(u"WorldArray[0]"));
    EXPECT_EQ(r[104].paramId, InternParamName(u"WorldArray[99]"));
    // The last matrix starts at 12 + 396 = 408 and ends at 411, which puts Scale at 412.
    EXPECT_EQ(r[104].registerIndex, 12 + 99 * 4);
    EXPECT_EQ(r[105].paramId, InternParamName(u"Scale"));
    EXPECT_EQ(r[105].registerIndex, 412);

    // The device's table says the same by HLSL name.
    const std::vector<ConstantRegisterRange>& table = v->GetStage()->GetConstantTable();
    // Matches the exact name and returns a pointer into the shader's own table, or null when the
    // name is absent; hence the null checks before each use.
    auto find = [&](const char* name) -> const ConstantRegisterRange* {
        for (const auto& e : table)
            if (e.name == name) return &e;
        return nullptr;
    };
    ASSERT_NE(find("Light.Frame"), nullptr);
    // Light starts at 7 and its Colour fills one register, so Frame follows at 8.
    EXPECT_EQ(find("Light.Frame")->registerIndex, 8);
    EXPECT_EQ(find("Light.Frame")->registerCount, 4);
    ASSERT_NE(find("WorldArray"), nullptr);
    // The table holds the array as a single range of 100 * 4 registers, where the records split it
    // into 100 entries.
    EXPECT_EQ(find("WorldArray")->registerCount, 400);
    ReleaseVertexShader(v);
}

TEST_F(MaterialsObjectsTest, SamplersKeepTheirRegisters) {
    auto* p = dynamic_cast<CompiledPixelShader*>(CreatePixelShader(device_, u"Shaders\\Samplers.psh", {}));
    ASSERT_NE(p, nullptr);
    const std::vector<ShaderConstantRecord>& r = p->GetRecords();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].paramId, InternParamName(u"Tint"));
    EXPECT_EQ(r[1].paramId, InternParamName(u"Base"));
    // Samplers are numbered apart from float constants, so Base at 0 does not clash with Tint,
    // which is also at 0.
    EXPECT_EQ(r[1].registerIndex, 0);
    EXPECT_EQ(r[1].type, kConstantSampler2D);
    EXPECT_EQ(r[2].paramId, InternParamName(u"Detail"));
    EXPECT_EQ(r[2].registerIndex, 3);
    ReleasePixelShader(p);
}

TEST_F(MaterialsObjectsTest, ParametersReachTheirRegistersAndMissingOnesAreReportedOnce) {
    auto* v = dynamic_cast<CompiledVertexShader*>(CreateVertexShader(device_, u"Shaders\\Constants.vsh", {}));
    ASSERT_NE(v, nullptr);
    ShaderParams parent;
    ShaderParams params;
    // WorldViewProj is set only on the parent, so its upload shows that the lookup climbs from
    // params.
    params.SetParent(&parent);
    const Matrix4 m;
    const int32_t wvp = parent.AddParam(u"WorldViewProj", kParamMatrix, false, true);
    parent.SetMatrix(wvp, &m);
    const int32_t element = params.AddParam(u"WorldArray[1]", kParamMatrix, false, true);
    params.SetMatrix(element, &m);
    const float colour[4] = {1, 2, 3, 4};
    const int32_t c2 = params.AddParam(u"Colours[2]", kParamVector);
    params.SetVector(c2, colour);
    params.AddParam(u"Scale", kParamScalar);  // declared, never given a value: skipped silently
    const int32_t inactive = params.AddParam(u"Colours[1]", kParamVector);
    params.SetVector(inactive, colour);
    // It has a value, so only the cleared flag can keep register 5 from being uploaded.
    params.FindOwnParam(inactive)->active = false;

    BindingCache cache;
    LogCapture log;
    v->Apply(&params, cache);
    // Uploads follow the order of the records, not of AddParam: registers 0, 6 and 16, although
    // WorldArray[1] was added before Colours[2].
    ASSERT_EQ(device_.vertexConstants.size(), 3u);
    EXPECT_EQ(device_.vertexConstants[0].first, 0);
    EXPECT_EQ(device_.vertexConstants[0].count, 4);
    EXPECT_EQ(device_.vertexConstants[0].param, parent.FindOwnParam(wvp));
    EXPECT_EQ(device_.vertexConstants[1].first, 6);
    EXPECT_EQ(device_.vertexConstants[1].param, params.FindOwnParam(c2));
    EXPECT_EQ(device_.vertexConstants[2].first, 16);
    EXPECT_EQ(device_.vertexConstants[2].count, 4);
    EXPECT_EQ(device_.vertexStage, v->GetStage());
    EXPECT_EQ(device_.GetRenderState(kRsFogEnable), 0u);
    EXPECT_EQ(device_.GetTextureStageState(5, kTssTexCoordIndex), 5u);
    EXPECT_TRUE(log.Contains("VertexShader Constant Light not found"));
    EXPECT_FALSE(log.Contains("Constant Scale"));
    const auto missing = log.Lines().size();

    // The second Apply looks nothing up again: the misses stay quiet.
    device_.ClearRecords();
    v->Apply(&params, cache);
    EXPECT_EQ(device_.vertexConstants.size(), 3u);
    EXPECT_EQ(log.Lines().size(), missing);
    // Cache slots run parallel to the records, and slot 4 is Light. The marker stored there is
    // what keeps the second Apply quiet.
    EXPECT_EQ(cache[4], MissingParamMarker());

    // Without parameters the stage and states are still set.
    device_.ClearRecords();
    // Reset by hand, so that the pointer left by the earlier Apply cannot satisfy the check below.
    device_.vertexStage = nullptr;
    BindingCache empty;
    v->Apply(nullptr, empty);
    EXPECT_TRUE(device_.vertexConstants.empty());
    EXPECT_EQ(device_.vertexStage, v->GetStage());
    EXPECT_EQ(device_.GetTextureStageState(0, kTssTexCoordIndex), 0u);
    ReleaseVertexShader(v);
}

TEST_F(MaterialsObjectsTest, SamplerParametersBindTheirTextures) {
    PixelShader* p = CreatePixelShader(device_, u"Shaders\\Samplers.psh", {});
    ASSERT_NE(p, nullptr);
    ShaderParams params;
    StubTexture detail(u"Detail.ZRT");
    const int32_t id = params.AddParam(u"Detail", kParamObject, false, true);
    params.SetTexture(id, &detail);
    const float tint[4] = {1, 1, 1, 1};
    params.SetVector(params.AddParam(u"Tint", kParamVector), tint);

    BindingCache cache;
    p->Apply(&params, cache);
    EXPECT_EQ(device_.GetTexture(3), &detail);
    EXPECT_EQ(device_.textures.count(0), 0u);  // Base is missing: its stage is left alone
    // Only Tint counts here, since textures are bound by stage and not uploaded as constants.
    ASSERT_EQ(device_.pixelConstants.size(), 1u);
    EXPECT_EQ(device_.pixelConstants[0].first, 0);

    // Preload reports a missing parameter every time; Apply remembered it, so only a fresh cache
    // reports it.
    LogCapture log;
    BindingCache fresh;
    p->Preload(&params, fresh);
    p->Preload(&params, fresh);
    EXPECT_EQ(detail.preloads, 2);
    int reports = 0;
    for (const std::string& l : log.Lines())
        if (l.find("PixelShader Constant Base not found") != std::string::npos) ++reports;
    // One report for each Preload. The capture began after Apply, so the miss reported there is
    // not counted.
    EXPECT_EQ(reports, 2);

    log.Clear();
    p->Print(&params, fresh);
    EXPECT_TRUE(log.Contains("PShader = Shaders\\Samplers.psh"));
    EXPECT_TRUE(log.Contains("Using Detail.ZRT"));
    ReleasePixelShader(p);
}

}  // namespace
}  // namespace zr::test
