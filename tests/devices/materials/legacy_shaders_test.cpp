// Fixed-function files: what they read, and what applying them sends to the device.
#include <gtest/gtest.h>

#include "devices/materials/legacy_shaders.h"
#include "devices/materials/shader_factory.h"
#include "tests/devices/materials/materials_fixture.h"

namespace zr::test {
namespace {

// Checks fixed-function shader files in two steps: what parsing leaves in the stage, light and
// clip-plane lists, and which calls Apply then makes on a recording device. Vertex and Pixel write
// a small file, build the shader from it and return a pointer that the fixture owns. A second call
// to the same helper destroys the shader returned before, so the older pointer must not be used
// again. The device and its counters are shared by the shaders of one test, so a count covers all
// Apply calls since the last ClearRecords.
class MaterialsLegacyTest : public ShaderDataFixture {
protected:
    LegacyVertexShader* Vertex(const std::string& body) {
        Write("Shaders/Legacy/T.ZRLS", "<Root-less>" + body + "</Root-less>");
        vertex_ = std::make_unique<LegacyVertexShader>(device_, u"Shaders\\Legacy\\T.ZRLS");
        return vertex_.get();
    }
    LegacyPixelShader* Pixel(const std::string& body) {
        Write("Shaders/Legacy/P.ZRLS", "<Stages>" + body + "</Stages>");
        pixel_ = std::make_unique<LegacyPixelShader>(device_, u"Shaders\\Legacy\\P.ZRLS");
        return pixel_.get();
    }

    // Declared before the two shaders so that it is destroyed after them; both are built on this
    // device.
    RecordingDevice device_;
    std::unique_ptr<LegacyVertexShader> vertex_;
    std::unique_ptr<LegacyPixelShader> pixel_;
};

TEST_F(MaterialsLegacyTest, TextureCoordinateSources) {
    struct Case {
        const char16_t* value;
        uint32_t source;
    };
    // The low 16 bits hold the coordinate set and the bits above hold the generation mode:
    // 1.SphereMap is 0x40000 + 1 = 0x40001. A name without a number counts as set 0, and upper or
    // lower case makes no difference.
    const Case cases[] = {
        {u"3", 3},
        {u"1.SphereMap", 0x40001},
        {u"2.camspacenormal", 0x10002},
        {u"0.CamSpacePosition", 0x20000},
        {u"1.CamSpaceReflection", 0x30001},
        {u".SphereMap", 0x40000},
        {u"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LegacyVertexShader::ParseTexCoordSource(c.value), c.source) << ToUtf8(c.value);

    // Stages without a source use their own coordinate set.
    LegacyVertexShader* v = Vertex("<Stage/><STAGE texcoordsource=\"0\" TexTransform=\"Scroll\"/><Stage/>");
    // ASSERT stops the test here, because the lines below index up to element 2.
    ASSERT_EQ(v->GetStages().size(), 3u);
    EXPECT_EQ(v->GetStages()[0].texCoordSource, 0u);
    // The explicit 0 wins over the stage's own position, which would have given 1. The element and
    // attribute names of this stage are also written in another case and are still recognised.
    EXPECT_EQ(v->GetStages()[1].texCoordSource, 0u);
    // Parameter names are stored as interned numbers, so the expected name has to go through the
    // same interning.
    EXPECT_EQ(v->GetStages()[1].texTransform, InternParamName(u"Scroll"));
    EXPECT_EQ(v->GetStages()[2].texCoordSource, 2u);
}

TEST_F(MaterialsLegacyTest, VertexFilesKeepAtMostEightLightsAndStages) {
    std::string body = "<Root Lighting=\"1\"/><Specular/><Fogging/><ClipPlane Data=\"Water\"/><ClipPlane/>";
    // Nine of each, numbered D0 to D8: one more than fits. The entry at index 7 must then be D7,
    // which shows that the first eight are kept and the later ones dropped.
    for (int i = 0; i < 9; ++i)
        body += "<Light Type=\"Spot\" Diffuse=\"D" + std::to_string(i) + "\"/><Stage/>";
    // These two arrive when the light list is already full, so this file says nothing about how
    // they are read. The second file below repeats them where there is room.
    body += "<Light/><Light Type=\"Torch\" Dir=\"\"/>";
    // Must exist before the shader is built, since the warnings are logged while the file is
    // parsed.
    LogCapture log;
    LegacyVertexShader* v = Vertex(body);
    EXPECT_TRUE(log.Contains("more than 8 Light elements"));
    EXPECT_TRUE(log.Contains("more than 8 Stage elements"));
    EXPECT_TRUE(v->GetLighting());
    EXPECT_TRUE(v->GetSpecular());
    EXPECT_TRUE(v->GetFogging());
    ASSERT_EQ(v->GetLights().size(), 8u);
    EXPECT_EQ(v->GetLights()[7].type, kLightSpot);
    EXPECT_EQ(v->GetLights()[7].diffuse, InternParamName(u"D7"));
    EXPECT_EQ(v->GetStages().size(), 8u);
    // A ClipPlane without Data still takes its place in the list, with 0 as its name.
    EXPECT_EQ(v->GetClipPlanes(), std::vector<int32_t>({InternParamName(u"Water"), 0}));

    LegacyVertexShader* w = Vertex("<Light/><Light Type=\"Torch\" Dir=\"\"/><Light Type=\"directional\"/>");
    ASSERT_EQ(w->GetLights().size(), 3u);
    // A missing Type and an unknown word end in the same value. The light stays in the list either
    // way, so the lights after it keep their index.
    EXPECT_EQ(w->GetLights()[0].type, 0x7FFFFFFF);
    EXPECT_EQ(w->GetLights()[1].type, 0x7FFFFFFF);
    EXPECT_EQ(w->GetLights()[1].direction, -1);
    EXPECT_EQ(w->GetLights()[2].type, kLightDirectional);
    // Lights alone do not turn lighting on; this file has no Root element with Lighting.
    EXPECT_FALSE(w->GetLighting());
}

TEST_F(MaterialsLegacyTest, TransformsAreSentOnlyWhenTheyChange) {
    LegacyVertexShader* v = Vertex("<Stage TexTransform=\"Scroll\"/>");
    ShaderParams params;
    Matrix4 world;
    world.SetTranslation(Vector3(1, 2, 3));
    Matrix4 worldParam = ShaderOrder(world);
    const int32_t id = params.AddParam(u"World", kParamMatrix, false, true);
    params.SetMatrix(id, &worldParam);
    // Starts empty and is passed to each Apply of this shader, which keeps its parameter lookups
    // there.
    BindingCache cache;

    v->Apply(&params, cache);
    EXPECT_EQ(device_.transformsSent[kTransformWorld], 1);
    // The parameter holds the transpose: the device gets the engine matrix back.
    EXPECT_EQ(device_.GetTransform(kTransformWorld).GetTranslation().z, 3.0f);
    EXPECT_EQ(device_.transformsSent[kTransformView], 1);  // identity: no parameter
    // A stage whose TexTransform parameter does not exist sends nothing at all, while a missing
    // View parameter above sends the identity.
    EXPECT_EQ(device_.transformsSent.count(kTransformTexture0), 0u);
    EXPECT_EQ(device_.GetTextureStageState(0, kTssTexCoordIndex), 0u);

    v->Apply(&params, cache);
    // Writing an equal value must not lead to a send: the values decide, not the fact that the
    // parameter was written.
    params.SetMatrix(id, &worldParam);  // the same value again
    v->Apply(&params, cache);
    EXPECT_EQ(device_.transformsSent[kTransformWorld], 1);
    EXPECT_EQ(device_.transformsSent[kTransformView], 1);

    world.SetTranslation(Vector3(4, 5, 6));
    worldParam = ShaderOrder(world);
    params.SetMatrix(id, &worldParam);
    v->Apply(&params, cache);
    // One send for the first Apply and one for the new value. The same cache still serves, as the
    // parameter stays the same and only its value changes.
    EXPECT_EQ(device_.transformsSent[kTransformWorld], 2);
    EXPECT_EQ(device_.GetTransform(kTransformWorld).GetTranslation().x, 4.0f);

    // The texture matrix once the holder has one.
    BindingCache fresh;
    Matrix4 scroll;
    params.SetMatrix(params.AddParam(u"Scroll", kParamMatrix, false, true), &scroll);
    // The empty cache makes Apply look up its names again, so Scroll, added after the earlier
    // calls, is found whatever the old cache holds for it.
    v->Apply(&params, fresh);
    EXPECT_EQ(device_.transformsSent[kTransformTexture0], 1);
    // Still 2 although the cache is new: the record of what the device already has is not kept in
    // the cache.
    EXPECT_EQ(device_.transformsSent[kTransformWorld], 2);
}

TEST_F(MaterialsLegacyTest, TheDefaultMaterialGoesOnceAfterEveryReset) {
    LegacyVertexShader* v = Vertex("");
    BindingCache cache;
    // Apply accepts a null parameter holder; the world matrix is then sent without a parameter
    // behind it.
    v->Apply(nullptr, cache);
    v->Apply(nullptr, cache);
    EXPECT_EQ(device_.materialsSent, 1);
    EXPECT_EQ(device_.material.power, 16.0f);
    EXPECT_EQ(device_.material.specular.r, 0.5f);
    EXPECT_EQ(device_.transformsSent[kTransformWorld], 1);
    // The cache passed below is the same one, so the second send of material and matrix comes from
    // the reset notice alone.
    device_.SimulateReset();
    v->Apply(nullptr, cache);
    EXPECT_EQ(device_.materialsSent, 2);
    EXPECT_EQ(device_.transformsSent[kTransformWorld], 2);

    // A new device starts with nothing sent, whatever the last one had.
    RecordingDevice other;
    // Reads the file that Vertex wrote above. This shader is declared after its device, so it is
    // destroyed before it.
    LegacyVertexShader w(other, u"Shaders\\Legacy\\T.ZRLS");
    BindingCache otherCache;
    w.Apply(nullptr, otherCache);
    EXPECT_EQ(other.materialsSent, 1);
    EXPECT_EQ(other.transformsSent[kTransformWorld], 1);
}

TEST_F(MaterialsLegacyTest, LightsAreSentEnabledAndDisabled) {
    std::string eight = "<Root Lighting=\"1\"/>";
    for (int i = 0; i < 8; ++i)
        eight += "<Light Type=\"Positional\"/>";
    LegacyVertexShader* v = Vertex(eight);
    BindingCache cache;
    v->Apply(nullptr, cache);
    EXPECT_EQ(device_.GetRenderState(kRsLighting), 1u);
    EXPECT_EQ(device_.GetRenderState(kRsSpecularEnable), 0u);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(device_.IsLightEnabled(i)) << i;
    // One call for each of the eight slots, none of them repeated.
    EXPECT_EQ(device_.lightEnableCalls, 8);
    EXPECT_EQ(device_.lightsSent.size(), 0u);  // nothing changed from the reset records

    // Two lights with parameters: sent once, the others switched off.
    Write("Shaders/Legacy/Two.ZRLS",
          "<X><Root Lighting=\"1\"/><Specular/><Light Type=\"Directional\" Dir=\"SunDir\" "
          "Diffuse=\"SunColour\"/>"
          "<Light Type=\"Spot\" Position=\"LampPos\"/></X>");
    LegacyVertexShader two(device_, u"Shaders\\Legacy\\Two.ZRLS");
    ShaderParams params;
    const float dir[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    params.SetData(params.AddParam(u"SunDir", kParamData, false, true), dir, sizeof dir);
    const int32_t colourId = params.AddParam(u"SunColour", kParamData, false, true);
    params.SetData(colourId, colour, sizeof colour);
    BindingCache twoCache;
    // Clears the counters but not the enabled flags, so all eight lights still count as on from
    // the first shader.
    device_.ClearRecords();
    two.Apply(&params, twoCache);
    EXPECT_EQ(device_.GetRenderState(kRsSpecularEnable), 1u);
    ASSERT_EQ(device_.lightsSent[0], 1);
    EXPECT_EQ(device_.lights[0].type, kLightDirectional);
    EXPECT_EQ(device_.lights[0].direction.y, -1.0f);  // shines along the negated vector
    // The colour arrives in r, g, b, a order: g is the second float of SunColour, 0.5.
    EXPECT_EQ(device_.lights[0].diffuse.g, 0.5f);
    EXPECT_FLOAT_EQ(device_.lights[0].range, 1.8446743e19f);
    EXPECT_EQ(device_.lights[0].attenuation0, 1.0f);
    EXPECT_EQ(device_.lightsSent.count(1), 0u);  // the spot has no parameters yet
    // These slots were on before this Apply, so false here proves that they were switched off and
    // not merely left unset.
    for (int i = 2; i < 8; ++i)
        EXPECT_FALSE(device_.IsLightEnabled(i)) << i;

    two.Apply(&params, twoCache);
    // No parameter changed between the two calls, so the count stays at 1.
    EXPECT_EQ(device_.lightsSent[0], 1);
    const float brighter[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    params.SetData(colourId, brighter, sizeof brighter);
    two.Apply(&params, twoCache);
    // Changing the colour alone sends the light record once more, making 2.
    EXPECT_EQ(device_.lightsSent[0], 2);
    EXPECT_EQ(device_.lights[0].diffuse.g, 1.0f);

    // Lighting off leaves the lights alone.
    LegacyVertexShader* off = Vertex("<Light Type=\"Spot\"/>");
    BindingCache offCache;
    device_.ClearRecords();
    off->Apply(&params, offCache);
    EXPECT_EQ(device_.GetRenderState(kRsLighting), 0u);
    // Not even a call to switch them off: with lighting disabled the old flags may stay as they
    // are.
    EXPECT_EQ(device_.lightEnableCalls, 0);
}

TEST_F(MaterialsLegacyTest, StageArgumentsAndOperations) {
    struct Arg {
        const char16_t* value;
        uint32_t code;
    };
    // The low digit selects the source, 0x10 adds the complement and 0x20 the alpha replicate. So
    // tfactor.alpha.complement is 3 + 0x20 + 0x10 = 0x33, and Texture.Complement is 2 + 0x10 =
    // 0x12.
    const Arg args[] = {
        {u"Diffuse.Alpha", 0x20},
        {u"Texture.Complement", 0x12},
        {u"tfactor.alpha.complement", 0x33},
        {u"Current", 1},
        {u"Specular", 4},
        {u"temp", 5},
        {u"Texture.Diffuse", 0},  // the first word of the search order decides
    };
    for (const Arg& a : args)
        EXPECT_EQ(LegacyPixelShader::ParseArgument(a.value), a.code) << ToUtf8(a.value);
    EXPECT_EQ(LegacyPixelShader::ParseOperation(u"MODULATE2X"), 5u);
    EXPECT_EQ(LegacyPixelShader::ParseOperation(u"mad"), 25u);
    EXPECT_EQ(LegacyPixelShader::ParseOperation(u"Lerp"), 26u);
    LogCapture log;
    // An unknown word gives its own value and a log line. It cannot fall back to 0, because 0
    // already means Diffuse.
    EXPECT_EQ(LegacyPixelShader::ParseArgument(u"Constant"), 0x7FFFFFFFu);
    EXPECT_EQ(LegacyPixelShader::ParseOperation(u"Blend"), 0x7FFFFFFFu);
    EXPECT_TRUE(log.Contains("BlendArg Constant is invalid"));
    EXPECT_TRUE(log.Contains("BlendOp Blend is invalid"));

    LegacyPixelShader* p = Pixel(
        "<Stage/><Stage Texture=\"Tex1\" ColorOp=\"Add\" ColorArg1=\"Current\" "
        "ColorArg2=\"Texture.Alpha\" AlphaOp=\"SelectArg2\" ResultArg=\"Temp\"/>");
    ASSERT_EQ(p->GetStages().size(), 2u);
    // The first stage has no attributes, so these are the defaults: texture times diffuse, written
    // to the current result.
    const LegacyPixelShader::Stage& d = p->GetStages()[0];
    EXPECT_EQ(d.texture, -1);
    EXPECT_EQ(d.colorOp, kTopModulate);
    EXPECT_EQ(d.colorArg1, kTaTexture);
    EXPECT_EQ(d.colorArg2, kTaDiffuse);
    EXPECT_EQ(d.resultArg, kTaCurrent);
    const LegacyPixelShader::Stage& s = p->GetStages()[1];
    EXPECT_EQ(s.texture, InternParamName(u"Tex1"));
    EXPECT_EQ(s.colorOp, kTopAdd);
    // Texture is 2 and the alpha replicate adds 0x20.
    EXPECT_EQ(s.colorArg2, 0x22u);
    EXPECT_EQ(s.alphaOp, kTopSelectArg2);
    EXPECT_EQ(s.resultArg, kTaTemp);
}

TEST_F(MaterialsLegacyTest, ApplyingStagesDisablesTheRestAndBindsTextures) {
    LegacyPixelShader* p = Pixel("<Stage ColorOp=\"SelectArg1\"/><Stage Texture=\"Tex1\"/>");
    ShaderParams params;
    StubTexture texture;
    // Bound beforehand on a stage the file does not use, so the null expected for stage 5 below
    // can only come from Apply.
    device_.textures[5] = &texture;
    BindingCache cache;
    LogCapture log;
    p->Apply(&params, cache);
    EXPECT_EQ(device_.GetRenderState(kRsTextureFactor), 0x80808080u);
    EXPECT_EQ(device_.GetTextureStageState(0, kTssColorOp), kTopSelectArg1);
    EXPECT_EQ(device_.GetTextureStageState(1, kTssColorOp), kTopModulate);
    EXPECT_EQ(device_.GetTextureStageState(1, kTssResultArg), kTaCurrent);
    // at() throws when there is no entry, so this also proves that null was really sent.
    EXPECT_EQ(device_.textures.at(0), nullptr);  // a stage without Texture: none bound
    EXPECT_EQ(device_.textures.count(1), 0u);    // its parameter is missing: left as it is
    for (int k = 2; k < 8; ++k) {
        EXPECT_EQ(device_.GetTextureStageState(k, kTssColorOp), kTopDisable) << k;
        EXPECT_EQ(device_.GetTextureStageState(k, kTssAlphaOp), kTopDisable) << k;
        EXPECT_EQ(device_.textures.at(k), nullptr) << k;
    }
    // The missing texture is reported at every Apply.
    p->Apply(&params, cache);
    int reports = 0;
    for (const std::string& l : log.Lines())
        if (l.find("PixelShader Constant Tex1 not found") != std::string::npos) ++reports;
    EXPECT_EQ(reports, 2);

    // The cache is the one that met the missing name before. The texture is bound further down all
    // the same, so a miss must not be remembered for good here.
    const int32_t id = params.AddParam(u"Tex1", kParamObject, false, true);
    p->Apply(&params, cache);
    EXPECT_EQ(device_.textures.count(1), 0u);  // declared without a value: still left alone
    params.SetTexture(id, &texture);
    p->Apply(&params, cache);
    EXPECT_EQ(device_.textures.at(1), &texture);
    p->Preload(&params, cache);
    // The Apply calls before did not preload the texture; the one count comes from Preload.
    EXPECT_EQ(texture.preloads, 1);
    // The pixel stage of a compiled shader is taken away.
    device_.pixelStage = reinterpret_cast<GpuShaderStage*>(&texture);
    p->Apply(&params, cache);
    EXPECT_EQ(device_.pixelStage, nullptr);
}

}  // namespace
}  // namespace zr::test
