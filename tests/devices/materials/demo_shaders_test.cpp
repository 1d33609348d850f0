// The demo shaders of the data folder, compiled and drawn by the real device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/devices/materials/materials_gl_fixture.h"

namespace zr::test {
namespace {

struct SpriteVertex {
    float x, y;
    uint32_t colour;
    float u, v;
};

struct MeshVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

class MaterialsDemoTest : public MaterialsGlFixture {
protected:
    // The shaders of the assembled demo data go into the test's data folder before the device is
    // made, so that the device finds its line shader.
    void BeforeDevice() override {
        std::filesystem::path data;
        if (const char* runData = std::getenv("ZR_TEST_DATA"))
            data = runData;
        else if (const char* source = std::getenv("ZR_SOURCE_DIR"))
            data = std::filesystem::path(source) / "data";
        ASSERT_TRUE(std::filesystem::is_directory(data / "Shaders")) << data;
        std::filesystem::copy(data / "Shaders", std::filesystem::path(dir_.Path()) / "Shaders",
                              std::filesystem::copy_options::recursive);
    }

    void SetMatrixAsIs(ShaderParams& p, const char16_t* name, const Matrix4& m) {
        p.SetMatrix(p.AddParam(name, kParamMatrix, false, true), &m);
    }
    void SetFloats(ShaderParams& p, const char16_t* name, float a, float b, float c, float d) {
        const float v[4] = {a, b, c, d};
        p.SetData(p.AddParam(name, kParamData, false, true), v, sizeof v);
    }

    // Draws a sprite over pixels (8, 8)-(24, 40) of a frame cleared to red.
    std::vector<uint32_t> DrawSprite(const char16_t* file, uint32_t colour) {
        MaterialShader* s = LoadShader(file);
        EXPECT_NE(s->GetDefinition(), nullptr);
        // Pixels to clip space, as the sprite renderer hands it over: untransposed.
        Matrix4 world;
        world.m[0][0] = 2.0f / kWidth;
        world.m[1][1] = -2.0f / kHeight;
        world.m[3][0] = -1.0f;
        world.m[3][1] = 1.0f;
        SetMatrixAsIs(*s, u"World", world);
        Texture* white = MakeTexture(1, 1, {0xFFFFFFFFu});
        s->SetTexture(s->AddParam(u"Tex0", kParamObject, false, true), white);
        const SpriteVertex tl{8, 8, colour, 0, 0}, tr{24, 8, colour, 1, 0}, bl{8, 40, colour, 0, 1},
            br{24, 40, colour, 1, 1};
        Upload({Element(0, kDeclFloat2, kUsagePosition), Element(8, kDeclColor, kUsageColor),
                Element(12, kDeclFloat2, kUsageTexCoord)},
               std::vector<SpriteVertex>{tl, tr, br, tl, br, bl});
        device_->Clear(kClearTarget | kClearDepth, ColorF{1, 0, 0, 1}, 1.0f, 0);
        device_->SetShader(s, 0, 0);
        device_->Draw(ElementRange{0, 6}, kTriangleList);
        return Capture();
    }
};

TEST_F(MaterialsDemoTest, SpriteShadersBlendAsTheirNamesSay) {
    struct Case {
        const char16_t* file;
        uint32_t colour;
        uint32_t expected;
    };
    const Case cases[] = {
        {u"zrSprite_Solid.ZRS", 0x800000FFu, Rgb(0, 0, 1)},
        {u"zrSprite_Alpha.ZRS", 0x800000FFu, Rgb(0.5f, 0, 0.5f)},
        {u"zrSprite_Add.ZRS", 0x800000FFu, Rgb(1, 0, 0.5f)},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> p = DrawSprite(c.file, c.colour);
        EXPECT_TRUE(NearRgb(At(p, 16, 24), c.expected)) << ToUtf8(c.file);
        EXPECT_TRUE(NearRgb(At(p, 30, 24), Rgb(1, 0, 0))) << ToUtf8(c.file);
        EXPECT_TRUE(NearRgb(At(p, 16, 44), Rgb(1, 0, 0))) << ToUtf8(c.file);
    }
}

TEST_F(MaterialsDemoTest, TheDeviceDrawsLinesWithTheLineShader) {
    ShaderParams view;
    // World positions into clip space one unit to the right (the device's own fallback, which
    // knows nothing of ViewProj, would leave them where they are).
    Matrix4 right;
    right.SetTranslation(Vector3(1, 0, 0));
    SetMatrixAsIs(view, u"ViewProj", ShaderOrder(right));
    device_->SetViewport(&view, RectF{0, 0, static_cast<float>(kWidth), static_cast<float>(kHeight)}, 0, 1);
    ClearFrame();
    device_->DrawTriangle(Vector3(-1, -1, 0.5f), Vector3(-1, 1, 0.5f), Vector3(1, 1, 0.5f),
                          ColorF{0, 1, 0, 1});
    const std::vector<uint32_t> p = Capture();
    EXPECT_TRUE(NearRgb(At(p, 40, 8), Rgb(0, 1, 0)));
    EXPECT_TRUE(NearRgb(At(p, 8, 8), Rgb(0, 0, 0)));    // where it would be without ViewProj
    EXPECT_TRUE(NearRgb(At(p, 56, 40), Rgb(0, 0, 0)));  // below the diagonal
}

TEST_F(MaterialsDemoTest, TheLitMeshShaderAndItsFixedFunctionFilesAgree) {
    // The fixed-function technique of the mesh shader on its own.
    Write("Shaders/MeshFallback.ZRS",
          "<Shader><Style Name=\"Default\"><Technique><Pass><Fragment VShader=\"zrMesh_Lit_Vertex.ZRLS\" "
          "PShader=\"zrMesh_Lit_Stages.ZRLS\"/></Pass></Technique></Style></Shader>");
    // A quad facing the camera at the origin, moved to z = 2 by World.
    std::vector<MeshVertex> quad;
    const MeshVertex tl{-1, 1, 0, 0, 0, -1, 0, 0}, tr{1, 1, 0, 0, 0, -1, 1, 0}, bl{-1, -1, 0, 0, 0, -1, 0, 1},
        br{1, -1, 0, 0, 0, -1, 1, 1};
    quad = {tl, tr, br, tl, br, bl};
    Upload({Element(0, kDeclFloat3, kUsagePosition), Element(12, kDeclFloat3, kUsageNormal),
            Element(24, kDeclFloat2, kUsageTexCoord)},
           quad);
    Matrix4 world;
    world.SetTranslation(Vector3(0, 0, 2));
    Matrix4 proj;  // w = z, depth z - 1
    proj.m[2][3] = 1.0f;
    proj.m[3][2] = -1.0f;
    proj.m[3][3] = 0.0f;
    Texture* texture = MakeTexture(1, 1, {0xFFFF80FFu});

    ShaderParams scene;  // what the world keeps: transposed matrices, and the light
    SetMatrixAsIs(scene, u"World", ShaderOrder(world));
    SetMatrixAsIs(scene, u"View", Matrix4());
    SetMatrixAsIs(scene, u"Proj", ShaderOrder(proj));
    SetMatrixAsIs(scene, u"ViewProj", ShaderOrder(proj));
    SetFloats(scene, u"LightDirection", 0, 0, -1, 0);
    SetFloats(scene, u"LightDiffuse", 0.5f, 0.5f, 0.5f, 1);
    SetFloats(scene, u"LightAmbient", 0.25f, 0.25f, 0.25f, 1);
    scene.SetTexture(scene.AddParam(u"Tex0", kParamObject, false, true), texture);

    const uint32_t lit = Rgb(0.75f, 0.375f, 0.75f);
    for (const char16_t* file : {u"zrMesh_Lit.ZRS", u"MeshFallback.ZRS"}) {
        MaterialShader* s = LoadShader(file);
        s->SetParent(&scene);
        ClearFrame();
        device_->SetShader(s, 0, 0);
        device_->Draw(ElementRange{0, 6}, kTriangleList);
        const std::vector<uint32_t> p = Capture();
        EXPECT_TRUE(NearRgb(At(p, 32, 24), lit)) << ToUtf8(file);
        EXPECT_TRUE(NearRgb(At(p, 4, 4), Rgb(0, 0, 0))) << ToUtf8(file);  // half size: the corner stays empty
    }
}

TEST_F(MaterialsDemoTest, EveryDemoDefinitionLoadsCleanly) {
    for (const char16_t* file : {u"zrSprite_Solid.ZRS", u"zrSprite_Alpha.ZRS", u"zrSprite_Add.ZRS",
                                 u"zrLine.ZRS", u"zrMesh_Lit.ZRS"}) {
        LogCapture log(1);
        MaterialShader* s = LoadShader(file);
        ASSERT_NE(s->GetDefinition(), nullptr) << ToUtf8(file);
        EXPECT_TRUE(log.Lines().empty())
            << ToUtf8(file) << ": " << (log.Lines().empty() ? "" : log.Lines()[0]);
        const auto& styles = s->GetDefinition()->Styles();
        ASSERT_FALSE(styles.empty());
        for (const ShaderTechnique& t : styles[0].techniques)
            for (const ShaderPass& pass : t.passes)
                for (const ShaderFragment& f : pass.fragments) {
                    EXPECT_NE(f.vertexShader, nullptr) << ToUtf8(file);
                    EXPECT_NE(f.pixelShader, nullptr) << ToUtf8(file);
                }
        EXPECT_TRUE(s->ValidatePass(0, 0)) << ToUtf8(file);
    }
}

}  // namespace
}  // namespace zr::test
