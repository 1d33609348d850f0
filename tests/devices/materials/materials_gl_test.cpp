// Shader definitions drawn by the real device on a headless GL context, checked pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>

#include "devices/materials/fixed_function_provider.h"
#include "tests/devices/materials/materials_gl_fixture.h"

namespace zr::test {
namespace {

// The vertex stage reads one element of an array of matrices and a matrix after it.
const char* const kTestVertex = R"(float4x4 WorldViewProj;
float4x4 WorldArray[3];
struct VS_IN { float4 Pos : POSITION; float2 Tex : TEXCOORD0; };
struct VS_OUT { float4 Pos : POSITION; float2 Tex : TEXCOORD0; };
VS_OUT main(VS_IN In)
{
    VS_OUT Out;
    Out.Pos = mul(mul(In.Pos, WorldArray[1]), WorldViewProj);
    Out.Tex = In.Tex;
    return Out;
}
)";

// The more detailed technique defines HIGH_DETAIL and reads a texture on sampler 2.
const char* const kTestPixel = R"(float4 Tint;
sampler2D Detail : register(s2);
float4 main(float2 Tex : TEXCOORD0) : COLOR
{
#ifdef HIGH_DETAIL
    return tex2D(Detail, Tex) * Tint;
#else
    return Tint;
#endif
}
)";

// Both techniques name the same two source files and differ in the define alone, so the pixel
// shader has to be compiled separately for each set of defines. Detail level 1 should give the
// plain tint, level 2 the texture times the tint.
const char* const kTestDefinition = R"(<Shader>
  <Style Name="Default">
    <Technique DetailID="1">
      <Pass Index="0"><Fragment VShader="Test.vsh" PShader="Test.psh" Culling="None"/></Pass>
    </Technique>
    <Technique DetailID="2">
      <Define HIGH_DETAIL="1"/>
      <Pass Index="0"><Fragment VShader="Test.vsh" PShader="Test.psh" Culling="None"/></Pass>
    </Technique>
  </Style>
</Shader>
)";

// Uploaded byte for byte: the texture coordinates start at byte 12, after three floats, and
// PosTexElements has to give the same offsets.
struct PosTex {
    float x, y, z;
    float u, v;
};

std::vector<VertexElement> PosTexElements() {
    return {Element(0, kDeclFloat3, kUsagePosition), Element(12, kDeclFloat2, kUsageTexCoord)};
}

// Two triangles over (x0, y0)-(x1, y1) at depth z, texture (0, 0) at the top left.
std::vector<PosTex> QuadAt(float x0, float y0, float x1, float y1, float z) {
    // Clip space has y pointing up while v runs down the texture, so the top corners take y1
    // together with v = 0. The six vertices match the default count of Draw.
    const PosTex tl{x0, y1, z, 0, 0}, tr{x1, y1, z, 1, 0}, bl{x0, y0, z, 0, 1}, br{x1, y0, z, 1, 1};
    return {tl, tr, br, tl, br, bl};
}

// Vectors are rows multiplied from the left, as in mul(In.Pos, WorldArray[1]).
Matrix4 Translation(float x, float y, float z) {
    Matrix4 m;
    m.SetTranslation(Vector3(x, y, z));
    return m;
}

// w = z, depth z - 1: a point at z = 2 lands at half size and depth 0.5.
Matrix4 Perspective() {
    Matrix4 m;
    m.m[2][3] = 1.0f;
    m.m[3][2] = -1.0f;
    m.m[3][3] = 0.0f;
    return m;
}

// A new Matrix4 is an identity, so each entry has to be cleared. A position multiplied by the
// result has w = 0 and produces no visible quad.
Matrix4 Zero() {
    Matrix4 m;
    for (auto& row : m.m)
        for (float& v : row)
            v = 0.0f;
    return m;
}

// Engine matrices go through ShaderOrder before they become parameters; a test that skipped this
// helper would hand over a matrix in the wrong layout.
void SetMatrix(ShaderParams& p, const char16_t* name, const Matrix4& engineMatrix) {
    const Matrix4 m = ShaderOrder(engineMatrix);
    p.SetMatrix(p.AddParam(name, kParamMatrix, false, true), &m);
}

// Four floats fill exactly one constant register. Calling this again with the same name gives the
// parameter a new value, which the tests with a changing Tint or Pick depend on.
void SetFloats(ShaderParams& p, const char16_t* name, float a, float b, float c, float d) {
    const float v[4] = {a, b, c, d};
    p.SetData(p.AddParam(name, kParamData, false, true), v, sizeof v);
}

void SetTexture(ShaderParams& p, const char16_t* name, Texture* t) {
    // Referenced, not owned: the test keeps the texture.
    p.SetTexture(p.AddParam(name, kParamObject, false, true), t);
}

// Writes the shared Test files once the base class has mounted the data folder. Tests that need
// other definitions write them before calling LoadShader, since loading reads the files.
class MaterialsGlTest : public MaterialsGlFixture {
protected:
    void SetUp() override {
        MaterialsGlFixture::SetUp();
        Write("Shaders/Test.vsh", kTestVertex);
        Write("Shaders/Test.psh", kTestPixel);
        Write("Shaders/Test.ZRS", kTestDefinition);
    }

    void Draw(Shader* s, int32_t count = 6) {
        // The last argument is the hash of a style name. Zero names no style and draws the first
        // one, as the texture matrix test shows by passing a real hash for its second style.
        device_->SetShader(s, 0, 0);
        device_->Draw(ElementRange{0, count}, kTriangleList);
    }

    // The quad of the first two tests: (-1, -1)-(1, 1) at z = 2, moved one unit right by the
    // world matrix and halved by the perspective: it covers clip x 0..1, y -0.5..0.5.
    static void ExpectQuadPlacement(const std::vector<uint32_t>& p, uint32_t colour) {
        // The quad covers pixels x 32 to 63 and y 12 to 35. Without the translation it would cover
        // x 16 to 47 and so paint pixel 20; without the division by w = 2 it would fill the full
        // height and paint row 4.
        EXPECT_TRUE(NearRgb(At(p, 48, 24), colour)) << "inside";
        EXPECT_TRUE(NearRgb(At(p, 20, 24), Rgb(0, 0, 0))) << "left of it: the translation was lost";
        EXPECT_TRUE(NearRgb(At(p, 48, 4), Rgb(0, 0, 0))) << "above it: the perspective was lost";
    }
};

// One loaded shader is drawn at detail levels 1, 2 and 1 again without reloading, so the technique
// has to be chosen anew when the level changes.
TEST_F(MaterialsGlTest, ADefinitionDrawsWithTheTechniqueOfTheDetailLevel) {
    device_->SetDetailLevel(1);
    MaterialShader* s = LoadShader(u"Test.ZRS");
    ASSERT_NE(s->GetDefinition(), nullptr);
    SetMatrix(*s, u"WorldViewProj", Perspective());
    // Only element 1 places the quad; the others would put it elsewhere or nowhere.
    SetMatrix(*s, u"WorldArray", Zero());
    // An index in the parameter name addresses a single matrix of the array. The vertex shader
    // reads element 1; element 2 would shift the quad to the left, and element 0 would make it
    // vanish.
    SetMatrix(*s, u"WorldArray[1]", Translation(1, 0, 0));
    SetMatrix(*s, u"WorldArray[2]", Translation(-1, 0, 0));
    // The tint has red and blue as well as half green, so the two techniques cannot be confused:
    // alone it gives (1, 0.5, 1), multiplied by the green texture it gives (0, 0.5, 0).
    SetFloats(*s, u"Tint", 1.0f, 0.5f, 1.0f, 1.0f);
    Texture* green = MakeTexture(2, 2, {kGreenArgb, kGreenArgb, kGreenArgb, kGreenArgb});
    SetTexture(*s, u"Detail", green);
    Upload(PosTexElements(), QuadAt(-1, -1, 1, 1, 2));

    ClearFrame();
    Draw(s);
    ExpectQuadPlacement(Capture(), Rgb(1, 0.5f, 1));

    // The next level takes the other technique: the texture on stage 2 times the tint.
    device_->SetDetailLevel(2);
    ClearFrame();
    Draw(s);
    ExpectQuadPlacement(Capture(), Rgb(0, 0.5f, 0));
    // The texture was set by the name Detail, and the shader declares that sampler on register s2,
    // so it has to arrive at stage 2.
    EXPECT_EQ(state_->GetTexture(2), green);
    // Index 1 is the second technique, the one with DetailID 2.
    EXPECT_EQ(s->GetDefinition()->Styles()[0].techniqueIndex, 1);

    // Going back down shows that the earlier technique and its constants are applied again and
    // nothing from level 2 remains.
    device_->SetDetailLevel(1);
    ClearFrame();
    Draw(s);
    EXPECT_TRUE(NearRgb(At(Capture(), 48, 24), Rgb(1, 0.5f, 1)));
}

// Draws the same quad through fixed-function description files instead of shader source. Placement
// and colour have to match what the second technique of the previous test produced, though no
// vertex shader is bound by the definition.
TEST_F(MaterialsGlTest, AFixedFunctionFileDrawsTheSamePicture) {
    // The first Stage is empty so that the second one describes stage 1. That stage reads
    // coordinate set 0, because the vertices carry one set only.
    Write("Shaders/Legacy/TestVertex.ZRLS",
          "<V><Root Lighting=\"0\"/><Stage/><Stage TexCoordSource=\"0\"/></V>");
    // Stage 0 passes on the texture factor and stage 1 multiplies it by the texture: (0.5, 0.5,
    // 0.5) times green gives (0, 0.5, 0).
    Write("Shaders/Legacy/TestStages.ZRLS",
          "<S><Stage ColorOp=\"SelectArg1\" ColorArg1=\"TFactor\" AlphaOp=\"SelectArg1\" "
          "AlphaArg1=\"TFactor\"/>"
          "<Stage Texture=\"Detail\" ColorOp=\"Modulate\" ColorArg1=\"Texture\" ColorArg2=\"Current\" "
          "AlphaOp=\"SelectArg1\" AlphaArg1=\"Texture\"/></S>");
    Write("Shaders/Legacy.ZRS",
          "<Shader><Style><Technique><Pass><Fragment VShader=\"TestVertex.ZRLS\" PShader=\"TestStages.ZRLS\" "
          "Culling=\"None\"/></Pass></Technique></Style></Shader>");
    MaterialShader* s = LoadShader(u"Legacy.ZRS");
    // The fixed-function transforms come from World, View (none: identity) and Proj.
    SetMatrix(*s, u"World", Translation(1, 0, 0));
    SetMatrix(*s, u"Proj", Perspective());
    Texture* green = MakeTexture(2, 2, {kGreenArgb, kGreenArgb, kGreenArgb, kGreenArgb});
    SetTexture(*s, u"Detail", green);
    Upload(PosTexElements(), QuadAt(-1, -1, 1, 1, 2));

    ClearFrame();
    Draw(s);
    // The texture factor the stages file sets (0x80808080) times the texture on stage 1.
    ExpectQuadPlacement(Capture(), Rgb(0, 0.5f, 0));
    EXPECT_EQ(state_->GetTexture(1), green);
    // A null vertex stage in the state means the fixed-function path is in use, with its stages
    // generated from the state.
    EXPECT_EQ(state_->GetVertexStage(), nullptr);
    // Confirms that TexCoordSource reached the state. By default a stage reads the coordinate set
    // of its own number, which would be set 1 here.
    EXPECT_EQ(state_->GetTextureStageState(1, kTssTexCoordIndex), 0u);
}

// Two shaders built from the same sources take turns with different parameter values. Parameters
// are set once, before the loop, so each switch has to bring back the right registers without help
// from the test.
TEST_F(MaterialsGlTest, ConstantsSetOnceStayRightAcrossShaderSwitches) {
    Write("Shaders/Plain.vsh", kPlainVertex);
    Write("Shaders/Plain.psh", kPlainPixel);
    Write("Shaders/Red.ZRS",
          "<S><Style><Technique><Pass><Fragment VShader=\"Plain.vsh\" PShader=\"Plain.psh\" "
          "Culling=\"None\"/></Pass></Technique></Style></S>");
    Write("Shaders/Blue.ZRS",
          "<S><Style><Technique><Pass><Fragment VShader=\"Plain.vsh\" PShader=\"Plain.psh\" "
          "Culling=\"None\" ZTest=\"Always\"/></Pass></Technique></Style></S>");
    MaterialShader* red = LoadShader(u"Red.ZRS");
    MaterialShader* blue = LoadShader(u"Blue.ZRS");
    // The same registers hold different parameters for the two shaders.
    SetMatrix(*red, u"WorldViewProj", Translation(-0.5f, 0, 0));
    SetFloats(*red, u"Tint", 1, 0, 0, 1);
    SetMatrix(*blue, u"WorldViewProj", Translation(0.5f, 0, 0));
    SetFloats(*blue, u"Tint", 0, 0, 1, 1);
    // The quad is 16 pixels wide. Red moves it to x 8 to 23 and blue to x 40 to 55, which leaves
    // the middle column black.
    Upload(PosTexElements(), QuadAt(-0.25f, -0.25f, 0.25f, 0.25f, 0.5f));

    // The second round begins with the shader that ended the first, so a repeated draw with
    // unchanged constants is covered too.
    for (int round = 0; round < 2; ++round) {
        ClearFrame();
        Draw(red);
        Draw(blue);
        // Drawing red again after blue is the telling step: with blue's matrix still in the
        // registers it would land on pixel 48 and cover the blue quad.
        Draw(red);
        const std::vector<uint32_t> p = Capture();
        EXPECT_TRUE(NearRgb(At(p, 16, 24), Rgb(1, 0, 0))) << round;
        EXPECT_TRUE(NearRgb(At(p, 48, 24), Rgb(0, 0, 1))) << round;
        EXPECT_TRUE(NearRgb(At(p, 32, 24), Rgb(0, 0, 0))) << round;
    }
}

// The same quad is drawn twice with the reference fixed at 128, and the alpha of the tint alone
// decides whether it appears.
TEST_F(MaterialsGlTest, TheAlphaTestOfAFragmentDiscardsPixels) {
    Write("Shaders/Plain.vsh", kPlainVertex);
    Write("Shaders/Plain.psh", kPlainPixel);
    Write("Shaders/Cutout.ZRS",
          "<S><Style><Technique><Pass><Fragment VShader=\"Plain.vsh\" PShader=\"Plain.psh\" "
          "Culling=\"None\" AlphaTest=\"Greater\" RefAlpha=\"128\"/></Pass></Technique>"
          "</Style></S>");
    MaterialShader* s = LoadShader(u"Cutout.ZRS");
    SetMatrix(*s, u"WorldViewProj", Matrix4());
    Upload(PosTexElements(), QuadAt(-1, -1, 1, 1, 0.5f));
    // Alpha 0.25 is about 64 of 255, not greater than 128, so the pixels are dropped and the clear
    // colour stays.
    SetFloats(*s, u"Tint", 1, 1, 1, 0.25f);
    ClearFrame();
    Draw(s);
    EXPECT_TRUE(NearRgb(At(Capture(), 32, 24), Rgb(0, 0, 0)));
    // Alpha 0.75 is about 191 and passes, so the white tint shows.
    SetFloats(*s, u"Tint", 1, 1, 1, 0.75f);
    ClearFrame();
    Draw(s);
    EXPECT_TRUE(NearRgb(At(Capture(), 32, 24), Rgb(1, 1, 1)));
}

// Reads one element of an array of three colours, or the constant declared after the array, as
// Pick chooses.
const char* const kArrayPixel = R"(float3 Lights[3];
float3 After;
float4 Pick;
float4 main() : COLOR
{
    return float4(Lights[0] * Pick.x + Lights[1] * Pick.y + Lights[2] * Pick.z + After * Pick.w, 1.0);
}
)";

// For each parameter name and size, the test reads back the three array elements and the constant
// behind them, one per draw. This shows both that the named element was written and that its
// neighbours were not.
TEST_F(MaterialsGlTest, AParameterNamedForAnArrayElementReachesThatElementAndNothingPastIt) {
    Write("Shaders/Plain.vsh", kPlainVertex);
    Write("Shaders/Array.psh", kArrayPixel);
    Write("Shaders/Array.ZRS",
          "<S><Style><Technique><Pass><Fragment VShader=\"Plain.vsh\" PShader=\"Array.psh\" "
          "Culling=\"None\"/></Pass></Technique></Style></S>");
    Upload(PosTexElements(), QuadAt(-1, -1, 1, 1, 0.5f));
    // kSet is the colour the named parameter writes, kBlack and kAfter are what the test puts into
    // the registers beforehand. White in a result would mean that surplus floats spilled into a
    // neighbour.
    const uint32_t kSet = Rgb(1, 0.5f, 0.25f), kBlack = Rgb(0, 0, 0), kAfter = Rgb(0, 0, 1);
    struct Case {
        const char16_t* name;
        int32_t floats;     // how many floats the parameter holds (four a register)
        uint32_t reads[4];  // Lights[0], Lights[1], Lights[2], After
    };
    const Case cases[] = {
        {u"Lights", 4, {kSet, kBlack, kBlack, kAfter}},
        {u"Lights[0]", 4, {kSet, kBlack, kBlack, kAfter}},
        {u"Lights[1]", 4, {kBlack, kSet, kBlack, kAfter}},
        {u"lights[1]", 4, {kBlack, kSet, kBlack, kAfter}},
        {u"Lights[2]", 4, {kBlack, kBlack, kSet, kAfter}},
        // Past the end or before the start: no element, and the constant after the array keeps
        // what its registers hold.
        {u"Lights[3]", 4, {kBlack, kBlack, kBlack, kAfter}},
        {u"Lights[-1]", 4, {kBlack, kBlack, kBlack, kAfter}},
        // More than an element holds: the rest goes nowhere, not into the next element or the
        // constant after the array.
        {u"Lights", 12, {kSet, kBlack, kBlack, kAfter}},
        {u"Lights[1]", 8, {kBlack, kSet, kBlack, kAfter}},
        {u"Lights[2]", 8, {kBlack, kBlack, kSet, kAfter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.name) + " with " + std::to_string(c.floats) + " floats");
        // Each case loads its own shader, because a parameter added for one case would still be
        // applied in the next.
        MaterialShader* s = LoadShader(u"Array.ZRS");
        SetMatrix(*s, u"WorldViewProj", Matrix4());
        // The named parameter is the only one of the four: the colour, then white in every
        // further register.
        std::vector<float> value(static_cast<size_t>(c.floats), 1.0f);
        // Element 0 of the vector stays 1, so the first register holds (1, 0.5, 0.25, 1), whose
        // colour is kSet.
        value[1] = 0.5f;
        value[2] = 0.25f;
        // With Lights[1] and 8 floats the first register goes to element 1 and the white one has
        // to be dropped: element 2 must still read black. The lowercase name in the table shows
        // that case does not matter.
        s->SetData(s->AddParam(c.name, kParamData, false, true), value.data(),
                   static_cast<int32_t>(value.size() * sizeof(float)));
        // Where the array and After live (Pick is given before the first draw: a parameter
        // missing then stays missing for the shader).
        SetFloats(*s, u"Pick", 0, 0, 0, 0);
        // This draw is made for its side effect: it gets the pixel shader compiled and bound, so
        // that its constant table can be read below.
        Draw(s);
        ASSERT_NE(state_->GetPixelStage(), nullptr);
        int32_t first = -1, after = -1;
        for (const ConstantRegisterRange& r : state_->GetPixelStage()->GetConstantTable()) {
            if (r.name == "Lights") first = r.registerIndex;
            if (r.name == "After") after = r.registerIndex;
        }
        ASSERT_GE(first, 0);
        // A float3 array takes a whole register per element, so After has to follow three
        // registers later. The fill below depends on this when it writes four registers in a row
        // from first.
        ASSERT_EQ(after, first + 3);
        for (int read = 0; read < 4; ++read) {
            // The comparisons turn into 0 or 1, so exactly one component of Pick is set and the
            // shader outputs that one value alone.
            SetFloats(*s, u"Pick", read == 0, read == 1, read == 2, read == 3);
            ClearFrame();
            // The registers of the array and of After hold black and blue before the shader's
            // parameters are applied: whatever the named one writes shows.
            const float fill[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
            // This has to happen for each read and directly before the draw, since the draw
            // applies the shader's parameters on top of it. The last register gets (0, 0, 1, 0),
            // the blue of kAfter.
            state_->SetPixelShaderConstantF(first, fill, 4);
            Draw(s);
            EXPECT_TRUE(NearRgb(At(Capture(), 32, 24), c.reads[read])) << "reading " << read;
        }
    }
}

// ---- generated fixed-function stages -------------------------------------------------------------

struct PosNormal {
    // The normal starts at byte 12, as the element list in the lighting test states.
    float x, y, z;
    float nx, ny, nz;
};

// Two directional lights and an ambient term are chosen so that each channel checks a different
// sum. The expected pixel can be worked out by hand from the lighting formula.
TEST_F(MaterialsGlTest, GeneratedLightingFollowsTheFixedPipeline) {
    Write("Shaders/Legacy/Lit.ZRLS",
          "<V><Root Lighting=\"1\"/><Light Type=\"Directional\" Dir=\"KeyDir\" Diffuse=\"KeyColour\" "
          "Ambient=\"KeyAmbient\"/><Light Type=\"Directional\" Dir=\"FillDir\" Diffuse=\"FillColour\"/></V>");
    // The single stage outputs the diffuse colour unchanged, so the pixel is the result of the
    // lighting itself.
    Write("Shaders/Legacy/Lit_Stages.ZRLS", "<S><Stage ColorOp=\"SelectArg1\" ColorArg1=\"Diffuse\"/></S>");
    Write("Shaders/Lit.ZRS",
          "<S><Style><Technique><Pass><Fragment VShader=\"Lit.ZRLS\" PShader=\"Lit_Stages.ZRLS\" "
          "Culling=\"None\"/></Pass></Technique></Style></S>");
    MaterialShader* s = LoadShader(u"Lit.ZRS");
    // The quad faces the camera (normal towards -z); the key light shines straight at it, the
    // fill light at 60 degrees.
    SetFloats(*s, u"KeyDir", 0, 0, -1, 0);
    SetFloats(*s, u"KeyColour", 0.25f, 0.5f, 0.75f, 1);
    SetFloats(*s, u"KeyAmbient", 0.25f, 0, 0, 1);
    // The vector has length 1 (0.75 + 0.25), and its dot product with the normal is 0.5. The fill
    // light therefore adds 0.5 * 0.4 = 0.2 green to the 0.5 of the key light, giving 0.7.
    SetFloats(*s, u"FillDir", 0, std::sqrt(3.0f) / 2, -0.5f, 0);
    SetFloats(*s, u"FillColour", 0, 0.4f, 0, 1);
    const PosNormal v[] = {{-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1},  {1, -1, 0.5f, 0, 0, -1},
                           {-1, 1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1}};
    Upload({Element(0, kDeclFloat3, kUsagePosition), Element(12, kDeclFloat3, kUsageNormal)},
           std::vector<PosNormal>(std::begin(v), std::end(v)));
    ClearFrame();
    Draw(s);
    // Ambient 0.25 red, key 1 x its colour, fill 0.5 x its colour; the default material is white.
    EXPECT_TRUE(NearRgb(At(Capture(), 32, 24), Rgb(0.5f, 0.7f, 0.75f)));
    // The two lights of the file take indexes 0 and 1, and index 2 has to stay off.
    EXPECT_TRUE(state_->IsLightEnabled(1));
    EXPECT_FALSE(state_->IsLightEnabled(2));
}

// A texture of two columns, red and blue.
TEST_F(MaterialsGlTest, TextureMatricesMoveCoordinatesTheWayTheDataExpects) {
    Write("Shaders/Legacy/Scroll.ZRLS", "<V><Stage TexTransform=\"Scroll\"/></V>");
    Write("Shaders/Legacy/Scroll_Stages.ZRLS", "<S><Stage Texture=\"Tex0\" ColorOp=\"SelectArg1\"/></S>");
    // The two styles differ only in TSSTransform0. Both are given the Scroll matrix, but the style
    // named Still does not switch the transform on, so it has to draw the texture unmoved.
    Write("Shaders/Scroll.ZRS",
          "<S><Style><Technique><Pass><Fragment VShader=\"Scroll.ZRLS\" PShader=\"Scroll_Stages.ZRLS\" "
          "Culling=\"None\" TSSTransform0=\"2\"/></Pass></Technique></Style>"
          "<Style Name=\"Still\"><Technique><Pass><Fragment VShader=\"Scroll.ZRLS\" "
          "PShader=\"Scroll_Stages.ZRLS\" "
          "Culling=\"None\"/></Pass></Technique></Style></S>");
    MaterialShader* s = LoadShader(u"Scroll.ZRS");
    Texture* t = MakeTexture(2, 1, {kRedArgb, kBlueArgb});
    SetTexture(*s, u"Tex0", t);
    // A 2D set's translation sits in the third row: u + 0.5.
    Matrix4 scroll;
    // Two coordinates are extended to (u, v, 1, 0) before the multiplication, so row 2 is the one
    // that is added as an offset; row 3 would have no effect.
    scroll.m[2][0] = 0.5f;
    SetMatrix(*s, u"Scroll", scroll);
    Upload(PosTexElements(), QuadAt(-1, -1, 1, 1, 0.5f));

    ClearFrame();
    // The style is chosen by the hash of its name, which is why Draw is not used here.
    device_->SetShader(s, 0, static_cast<int32_t>(HashWideString(u"Still")));
    device_->Draw(ElementRange{0, 6}, kTriangleList);
    std::vector<uint32_t> p = Capture();
    EXPECT_TRUE(NearRgb(At(p, 8, 24), Rgb(1, 0, 0)));
    EXPECT_TRUE(NearRgb(At(p, 56, 24), Rgb(0, 0, 1)));

    ClearFrame();
    Draw(s);
    p = Capture();
    // Pixel 8 has u of about 0.13, which becomes 0.63 and falls on the blue texel.
    EXPECT_TRUE(NearRgb(At(p, 8, 24), Rgb(0, 0, 1)));
    // Pixel 56 has u of about 0.88, which becomes 1.38, wraps to 0.38 and falls on the red texel.
    EXPECT_TRUE(NearRgb(At(p, 56, 24), Rgb(1, 0, 0)));
}

// Position and rhw fill 16 bytes, then come the two packed colours at bytes 16 and 20.
struct Transformed {
    float x, y, z, rhw;
    uint32_t diffuse;
    uint32_t specular;
};

// Sets texture stage states directly, without a material, and compares the drawn colour with the
// same formula computed in floats. Vertices, texture factor and render states stay the same across
// the cases; the stage chain and the specular switch change.
TEST_F(MaterialsGlTest, GeneratedTextureStagesCombineTheirArguments) {
    // Pre-transformed vertices in pixels, with diffuse and specular colours.
    const uint32_t diffuse = 0xFF804020u, specular = 0xFF102030u, factor = 0x80FF8040u;
    // Unpacked to floats the inputs are about (0.50, 0.25, 0.13) for diffuse, (0.06, 0.13, 0.19)
    // for specular and (1, 0.50, 0.25) with alpha 0.50 for the factor. The channels differ, so a
    // mixed-up argument or channel order shows.
    const ColorF d = UnpackColor(diffuse), sp = UnpackColor(specular), t = UnpackColor(factor);
    // The corners are pixel positions, so the quad covers the whole 64 by 48 target.
    const Transformed tl{0, 0, 0.5f, 1, diffuse, specular}, tr{64, 0, 0.5f, 1, diffuse, specular},
        bl{0, 48, 0.5f, 1, diffuse, specular}, br{64, 48, 0.5f, 1, diffuse, specular};
    Upload({Element(0, kDeclFloat4, kUsagePositionT), Element(16, kDeclColor, kUsageColor, 0),
            Element(20, kDeclColor, kUsageColor, 1)},
           std::vector<Transformed>{tl, tr, br, tl, br, bl});

    // The order matches the initialisers below. In this table arg0 matters only for the operations
    // with three arguments, multiply-add and lerp.
    struct Stage {
        uint32_t op, arg0, arg1, arg2, result;
    };
    // The expected r, g and b may lie outside 0 to 1, because Rgb clamps them as the target does:
    // modulate 2x gives 2 * 0.502 * 1 = 1.004 in red, which counts as 1.
    struct Case {
        const char* name;
        std::vector<Stage> stages;
        bool specularOn;
        float r, g, b;
    };
    // A weight of 1 gives a and 0 gives b. For red in the blend case that is 0.502 * 0.502 + 0.063
    // * 0.498, about 0.28.
    auto mix = [](float a, float b, float f) { return a * f + b * (1 - f); };
    // Each colour is shifted from 0..1 to -0.5..0.5, and the factor 4 makes up for the two halved
    // ranges. Here nearly all of it comes from blue: 4 * (-0.375 * -0.249) is about 0.37, repeated
    // in all three channels.
    const float dot =
        std::min(1.0f, std::max(0.0f, 4 * ((d.r - 0.5f) * (t.r - 0.5f) + (d.g - 0.5f) * (t.g - 0.5f) +
                                           (d.b - 0.5f) * (t.b - 0.5f))));
    // Two cases need more than one stage. The one through temp works only if the second stage
    // reads what the first stored there, and the disabled stage has a third stage behind it that
    // would select diffuse if the chain went on.
    const Case cases[] = {
        {"select diffuse", {{kTopSelectArg1, 0, kTaDiffuse, 0, kTaCurrent}}, false, d.r, d.g, d.b},
        {"modulate",
         {{kTopModulate, 0, kTaDiffuse, kTaTFactor, kTaCurrent}},
         false,
         d.r * t.r,
         d.g * t.g,
         d.b * t.b},
        {"add saturates", {{kTopAdd, 0, kTaDiffuse, kTaTFactor, kTaCurrent}}, false, 1, d.g + t.g, d.b + t.b},
        {"subtract",
         {{kTopSubtract, 0, kTaTFactor, kTaDiffuse, kTaCurrent}},
         false,
         t.r - d.r,
         t.g - d.g,
         t.b - d.b},
        {"add signed",
         {{kTopAddSigned, 0, kTaDiffuse, kTaTFactor, kTaCurrent}},
         false,
         d.r + t.r - 0.5f,
         d.g + t.g - 0.5f,
         d.b + t.b - 0.5f},
        {"modulate 2x",
         {{kTopModulate2x, 0, kTaDiffuse, kTaTFactor, kTaCurrent}},
         false,
         2 * d.r * t.r,
         2 * d.g * t.g,
         2 * d.b * t.b},
        {"blend by the factor's alpha",
         {{kTopBlendFactorAlpha, 0, kTaDiffuse, kTaSpecular, kTaCurrent}},
         false,
         mix(d.r, sp.r, t.a),
         mix(d.g, sp.g, t.a),
         mix(d.b, sp.b, t.a)},
        {"complement",
         {{kTopSelectArg1, 0, kTaTFactor | kTaComplement, 0, kTaCurrent}},
         false,
         1 - t.r,
         1 - t.g,
         1 - t.b},
        {"alpha replicate",
         {{kTopSelectArg1, 0, kTaTFactor | kTaAlphaReplicate, 0, kTaCurrent}},
         false,
         t.a,
         t.a,
         t.a},
        {"dot product", {{kTopDotProduct3, 0, kTaDiffuse, kTaTFactor, kTaCurrent}}, false, dot, dot, dot},
        {"multiply-add",
         {{kTopMultiplyAdd, kTaSpecular, kTaDiffuse, kTaTFactor, kTaCurrent}},
         false,
         sp.r + d.r * t.r,
         sp.g + d.g * t.g,
         sp.b + d.b * t.b},
        {"lerp",
         {{kTopLerp, kTaTFactor | kTaAlphaReplicate, kTaDiffuse, kTaSpecular, kTaCurrent}},
         false,
         mix(d.r, sp.r, t.a),
         mix(d.g, sp.g, t.a),
         mix(d.b, sp.b, t.a)},
        {"through temp",
         {{kTopSelectArg1, 0, kTaTFactor, 0, kTaTemp}, {kTopModulate, 0, kTaDiffuse, kTaTemp, kTaCurrent}},
         false,
         d.r * t.r,
         d.g * t.g,
         d.b * t.b},
        {"a disabled stage ends the chain",
         {{kTopSelectArg1, 0, kTaTFactor, 0, kTaCurrent},
          {kTopDisable, 0, 0, 0, kTaCurrent},
          {kTopSelectArg1, 0, kTaDiffuse, 0, kTaCurrent}},
         false,
         t.r,
         t.g,
         t.b},
        {"specular added",
         {{kTopSelectArg1, 0, kTaDiffuse, 0, kTaCurrent}},
         true,
         d.r + sp.r,
         d.g + sp.g,
         d.b + sp.b},
    };
    // With both stages null the device generates them from the states set here.
    state_->SetVertexStage(nullptr);
    state_->SetPixelStage(nullptr);
    state_->SetRenderStateCached(kRsTextureFactor, factor);
    // Lighting is off so the vertex colours reach the stages as given; culling and the depth test
    // are neutralised so that no case can lose its quad.
    state_->SetRenderStateCached(kRsLighting, 0);
    state_->SetRenderStateCached(kRsCullMode, kCullNone);
    state_->SetRenderStateCached(kRsZFunc, kCmpAlways);
    for (const Case& c : cases) {
        // All stages are written for each case, with the unused ones disabled, so that nothing of
        // a longer chain remains for the next case.
        for (int32_t i = 0; i < kTextureStageCount; ++i) {
            const bool used = i < static_cast<int32_t>(c.stages.size());
            const Stage st =
                used ? c.stages[static_cast<size_t>(i)] : Stage{kTopDisable, 0, 0, 0, kTaCurrent};
            state_->SetTextureStageStateCached(i, kTssColorOp, st.op);
            state_->SetTextureStageStateCached(i, kTssColorArg0, st.arg0);
            state_->SetTextureStageStateCached(i, kTssColorArg1, st.arg1);
            state_->SetTextureStageStateCached(i, kTssColorArg2, st.arg2);
            // Alpha follows the colour operation into the disabled state, and otherwise just
            // passes the diffuse alpha. The comparison ignores alpha, so its value does not matter
            // here.
            state_->SetTextureStageStateCached(i, kTssAlphaOp,
                                               st.op == kTopDisable ? kTopDisable : kTopSelectArg1);
            state_->SetTextureStageStateCached(i, kTssAlphaArg1, kTaDiffuse);
            state_->SetTextureStageStateCached(i, kTssResultArg, st.result);
            state_->SetTexture(i, nullptr);
        }
        state_->SetRenderStateCached(kRsSpecularEnable, c.specularOn ? 1 : 0);
        ClearFrame();
        // Drawing without a shader leaves the states set above as they are.
        device_->SetShader(nullptr, 0, 0);
        device_->Draw(ElementRange{0, 6}, kTriangleList);
        const std::vector<uint32_t> p = Capture();
        EXPECT_TRUE(NearRgb(At(p, 32, 24), Rgb(c.r, c.g, c.b))) << c.name;
    }
}

// Draws a white rectangle from (8, 8) to (24, 40) given in pixels, with no transform set. Two
// samples lie just inside opposite corners, one lies to the right of it and one below.
TEST_F(MaterialsGlTest, PreTransformedVerticesArePixelsOfTheTarget) {
    const uint32_t white = 0xFFFFFFFFu;
    const Transformed tl{8, 8, 0.5f, 1, white, 0}, tr{24, 8, 0.5f, 1, white, 0}, bl{8, 40, 0.5f, 1, white, 0},
        br{24, 40, 0.5f, 1, white, 0};
    Upload({Element(0, kDeclFloat4, kUsagePositionT), Element(16, kDeclColor, kUsageColor, 0),
            Element(20, kDeclColor, kUsageColor, 1)},
           std::vector<Transformed>{tl, tr, br, tl, br, bl});
    state_->SetVertexStage(nullptr);
    state_->SetPixelStage(nullptr);
    state_->SetRenderStateCached(kRsCullMode, kCullNone);
    // Stage 0 shows the vertex colour and stage 1 ends the chain, so the result does not depend on
    // a texture.
    state_->SetTextureStageStateCached(0, kTssColorOp, kTopSelectArg1);
    state_->SetTextureStageStateCached(0, kTssColorArg1, kTaDiffuse);
    state_->SetTextureStageStateCached(1, kTssColorOp, kTopDisable);
    ClearFrame();
    device_->Draw(ElementRange{0, 6}, kTriangleList);
    const std::vector<uint32_t> p = Capture();
    EXPECT_TRUE(NearRgb(At(p, 9, 9), Rgb(1, 1, 1)));
    EXPECT_TRUE(NearRgb(At(p, 22, 38), Rgb(1, 1, 1)));
    EXPECT_TRUE(NearRgb(At(p, 26, 20), Rgb(0, 0, 0)));
    EXPECT_TRUE(NearRgb(At(p, 16, 43), Rgb(0, 0, 0)));
}

// Every key the generator can meet compiles: lights of each type, every generation mode, every
// operation.
TEST_F(MaterialsGlTest, GeneratedStagesCompileForEveryKindOfState) {
    GeneratedFixedFunction& g = FixedFunctionGenerator();
    platform::CompiledShader out;
    FixedFunctionVertexKey v;
    v.hasNormal = v.hasColor0 = v.hasColor1 = 1;
    // Sets 0 to 2 have 2, 3 and 1 components; the sets after them are left unset.
    v.texCoordSize[0] = 2;
    v.texCoordSize[1] = 3;
    v.texCoordSize[2] = 1;
    v.lighting = v.specularEnable = v.colorVertex = v.normalizeNormals = v.localViewer = 1;
    v.diffuseSource = kMcsColor1;
    v.specularSource = kMcsColor2;
    v.lightType[0] = kLightDirectional;
    v.lightType[1] = kLightPoint;
    v.lightType[2] = kLightSpot;
    v.lightType[3] = 0xFF;  // a light of no known type is off
    // One entry per stage, so the array must not be shorter than kTextureStageCount. The
    // generation modes can be combined with a set number, as in the sphere map entry, and the last
    // entry asks for set 5, which the key gives no size.
    const uint32_t sources[] = {
        0, 1, 2, kTciCameraSpaceNormal, kTciCameraSpacePosition, kTciCameraSpaceReflection, kTciSphereMap | 1,
        5};
    for (int i = 0; i < kTextureStageCount; ++i) {
        v.texCoordIndex[i] = sources[i];
        // The counts run 0 to 4 and start over, and odd stages are also projected: stage 3 gets 3
        // with the projected flag, stage 6 gets 1 without it.
        v.textureTransformFlags[i] =
            static_cast<uint32_t>(i % 5) | (i % 2 ? static_cast<uint32_t>(kTtffProjected) : 0u);
    }
    EXPECT_TRUE(g.MakeVertexStage(v, &out)) << out.errors << "\n" << GeneratedFixedFunction::VertexSource(v);
    // The same key is compiled again for vertices that are already transformed, with lighting and
    // generated coordinates still requested.
    v.positionT = 1;
    EXPECT_TRUE(g.MakeVertexStage(v, &out)) << out.errors;

    // The range goes one past the last operation, so a value the generator does not know has to
    // compile as well.
    for (uint32_t op = kTopDisable; op <= kTopLerp + 1; ++op) {
        FixedFunctionPixelKey p;
        p.specularEnable = 1;
        for (int i = 0; i < 3; ++i) {
            FixedFunctionStageKey& s = p.stages[i];
            // A disabled colour operation in stage 0 would end the chain at once, so that stage
            // selects its first argument and the disabled case starts at stage 1.
            s.colorOp = op == kTopDisable && i == 0 ? static_cast<uint32_t>(kTopSelectArg1) : op;
            s.alphaOp = op;
            s.colorArg0 = kTaTemp;
            s.colorArg1 = kTaTexture | kTaAlphaReplicate;
            s.colorArg2 = kTaCurrent | kTaComplement;
            s.alphaArg0 = kTaSpecular;
            s.alphaArg1 = kTaTexture;
            s.alphaArg2 = kTaTFactor;
            // Stage 1 writes to temp and stage 2 reads it as argument 0. Stage 0 reads temp before
            // anything is written, so the generated source has to declare it with a value.
            s.resultArg = i == 1 ? kTaTemp : kTaCurrent;
            // The three stages get texture types 1, 2 and 3, and projection alternates with the
            // operation number, so one loop covers these variants too.
            s.textureType = static_cast<uint8_t>(i + 1);
            s.projected = static_cast<uint8_t>(op % 2);
        }
        EXPECT_TRUE(g.MakePixelStage(p, &out)) << "operation " << op << "\n"
                                               << out.errors << GeneratedFixedFunction::PixelSource(p);
    }
}

}  // namespace
}  // namespace zr::test
