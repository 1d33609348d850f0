// The shader factory: sharing, compile targets, includes and compile errors.
#include <gtest/gtest.h>

#include "devices/materials/legacy_shaders.h"
#include "devices/materials/shader_factory.h"
#include "tests/devices/materials/materials_fixture.h"

namespace zr::test {
namespace {

// Creates vertex and pixel shaders from small source files and checks which requests share an
// object, which profile a pixel shader is compiled for, and which requests are refused with a null
// pointer and a log line. The shared tables and the compilation counter are common to the whole
// process, so counts are compared as differences, and each created shader has to be released for
// the tables to end up empty. Caps are changed on the device before a shader is created, because
// that is when they are checked. Fixed-function files go through the same calls but follow their
// own rules for sharing and defines.
class MaterialsFactoryTest : public ShaderDataFixture {
protected:
    void SetUp() override {
        ShaderDataFixture::SetUp();
        Write("Shaders/Plain.vsh", kPlainVertex);
        Write("Shaders/Plain.psh", kPlainPixel);
    }

    // The profile a pixel shader object was compiled for.
    static std::string ProfileOf(PixelShader* p) {
        // The cast gives null for a null pointer as well as for a fixed-function shader, so a
        // refused shader reads as an empty profile.
        auto* compiled = dynamic_cast<CompiledPixelShader*>(p);
        if (!compiled) return "";
        const platform::ShaderProfile& pr = compiled->GetStage()->GetCompiled().profile;
        return "ps_" + std::to_string(pr.major) + "_" + std::to_string(pr.minor);
    }

    RecordingDevice device_;
};

TEST_F(MaterialsFactoryTest, TheSameSourceAndDefinesCompileOnce) {
    // The counter keeps running across tests, so just the difference from here on means anything.
    const int64_t before = ShaderCompilationCount();
    VertexShader* a = CreateVertexShader(device_, u"Shaders\\Plain.vsh", {{u"A", u"1"}});
    // Another spelling of the path and defines that differ only in case share the object.
    VertexShader* b = CreateVertexShader(device_, u"shaders\\PLAIN.vsh", {{u"a", u"1"}});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // The second request returned the same object with one more reference, so it has to be
    // released twice.
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(ShaderCompilationCount() - before, 1);

    // Other defines, or the same ones in another order, compile again.
    VertexShader* c = CreateVertexShader(device_, u"Shaders\\Plain.vsh", {{u"A", u"1"}, {u"B", u""}});
    // The order of defines is part of the key: A then B and B then A are two different shaders,
    // even though they hold the same entries.
    VertexShader* d = CreateVertexShader(device_, u"Shaders\\Plain.vsh", {{u"B", u""}, {u"A", u"1"}});
    VertexShader* e = CreateVertexShader(device_, u"Shaders\\Plain.vsh", {{u"A", u"2"}});
    EXPECT_NE(c, a);
    EXPECT_NE(d, c);
    EXPECT_NE(e, a);
    // One compilation for the pair a and b, and one each for c, d and e.
    EXPECT_EQ(ShaderCompilationCount() - before, 4);
    EXPECT_EQ(SharedVertexShaderCount(), 4u);

    // Another device gets its own objects.
    RecordingDevice other;
    // Same path and defines as the first request, so the device alone makes the difference.
    VertexShader* f = CreateVertexShader(other, u"Shaders\\Plain.vsh", {{u"A", u"1"}});
    EXPECT_NE(f, a);

    // a and b are the same pointer and appear twice on purpose, one release for each reference.
    // The loop also releases f while its own device still exists.
    for (VertexShader* s : {a, b, c, d, e, f})
        ReleaseVertexShader(s);
    EXPECT_EQ(SharedVertexShaderCount(), 0u);
}

TEST_F(MaterialsFactoryTest, DefinitionsShareTheirCompiledShaders) {
    // The second fragment puts its Define after VShader, so DOUBLE reaches the pixel shader alone
    // and the vertex shader stays the same.
    Write(
        "Shaders/One.ZRS",
        "<S><Style><Technique><Define Q=\"1\"/><Pass><Fragment VShader=\"Plain.vsh\" PShader=\"Plain.psh\"/>"
        "<Fragment VShader=\"Plain.vsh\" Define=\"DOUBLE\" "
        "PShader=\"Plain.psh\"/></Pass></Technique></Style></S>");
    // The define is spelled q here and Q in the other file. The difference in case must not
    // prevent sharing.
    Write(
        "Shaders/Two.ZRS",
        "<S><Style><Technique><Define q=\"1\"/><Pass><Fragment VShader=\"Plain.vsh\" PShader=\"Plain.psh\"/>"
        "</Pass></Technique></Style></S>");
    const int64_t before = ShaderCompilationCount();
    {
        // The inner block destroys both definitions before the counts are checked again.
        ShaderDefinition one(device_, u"Shaders\\One.ZRS");
        ShaderDefinition two(device_, u"Shaders\\Two.ZRS");
        // One vertex shader; the pixel shader with and without DOUBLE.
        EXPECT_EQ(ShaderCompilationCount() - before, 3);
        EXPECT_EQ(SharedVertexShaderCount(), 1u);
        EXPECT_EQ(SharedPixelShaderCount(), 2u);
        const ShaderFragment& f1 = one.Styles()[0].techniques[0].passes[0].fragments[0];
        const ShaderFragment& f2 = two.Styles()[0].techniques[0].passes[0].fragments[0];
        EXPECT_EQ(f1.pixelShader, f2.pixelShader);
        // Two references come from the fragments of the first definition and one from the second.
        EXPECT_EQ(f1.vertexShader->refCount, 3);
    }
    // Destroying a definition gives up its references, so the last one to go empties the tables.
    EXPECT_EQ(SharedVertexShaderCount(), 0u);
    EXPECT_EQ(SharedPixelShaderCount(), 0u);
}

TEST_F(MaterialsFactoryTest, FixedFunctionFilesWithDefinesAreNeverShared) {
    Write("Shaders/Legacy/Lit.ZRLS", "<Root Lighting=\"1\"/>");
    Write("Shaders/Legacy/Tex.ZRLS", "<S><Stage Texture=\"Tex0\"/></S>");
    VertexShader* a = CreateVertexShader(device_, u"Shaders\\Legacy\\Lit.ZRLS", {});
    VertexShader* b = CreateVertexShader(device_, u"Shaders\\Legacy\\lit.zrls", {});
    // With a define in the request, each call makes a new object, even when path and defines are
    // identical.
    VertexShader* c = CreateVertexShader(device_, u"Shaders\\Legacy\\Lit.ZRLS", {{u"X", u""}});
    VertexShader* d = CreateVertexShader(device_, u"Shaders\\Legacy\\Lit.ZRLS", {{u"X", u""}});
    EXPECT_EQ(a, b);
    EXPECT_NE(c, a);
    EXPECT_NE(c, d);
    // The object does not keep the defines it was requested with: a fixed-function file has no use
    // for them.
    EXPECT_TRUE(c->GetDefines().empty());
    ASSERT_NE(dynamic_cast<LegacyVertexShader*>(a), nullptr);
    EXPECT_TRUE(dynamic_cast<LegacyVertexShader*>(a)->GetLighting());
    PixelShader* p = CreatePixelShader(device_, u"Shaders\\Legacy\\Tex.ZRLS", {{u"X", u""}});
    PixelShader* q = CreatePixelShader(device_, u"Shaders\\Legacy\\Tex.ZRLS", {{u"X", u""}});
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, q);
    // a and b are one shared object with two references, while c and d are separate, so four
    // releases are right.
    for (VertexShader* s : {a, b, c, d})
        ReleaseVertexShader(s);
    ReleasePixelShader(p);
    ReleasePixelShader(q);
}

// A PSxx define picks the profile, and the device must reach the level of each such define in the
// list, not just of the one that wins.
TEST_F(MaterialsFactoryTest, PixelTargetsFollowDefinesAndTheDeviceLevel) {
    struct Case {
        ShaderDefineList defines;
        int32_t level;
        const char* profile;  // empty: refused
    };
    const Case cases[] = {
        {{}, 30, "ps_2_0"},  // the device's profile
        {{{u"ps11", u""}}, 30, "ps_1_1"},
        {{{u"PS14", u""}}, 30, "ps_1_4"},
        {{{u"PS14", u""}}, 13, ""},
        {{{u"PS20", u""}, {u"PS11", u""}}, 30, "ps_1_1"},  // the last one wins
        {{{u"PS20", u""}, {u"PS11", u""}}, 14, ""},        // but PS20 still needs 2.0
        {{{u"PS11", u""}, {u"PS20", u""}}, 20, "ps_2_0"},
    };
    for (const Case& c : cases) {
        // The level is written as major times ten plus minor: 14 stands for 1.4. PS14 needs 14 and
        // is refused at 13. With PS20 then PS11 the target would be 1.1, but level 14 is below the
        // 20 that PS20 asks for.
        device_.caps.pixelShaderLevel = c.level;
        PixelShader* p = CreatePixelShader(device_, u"Shaders\\Plain.psh", c.defines);
        EXPECT_EQ(ProfileOf(p), c.profile) << "level " << c.level;
        // In the refused cases p is null, and it is handed to the release call all the same.
        ReleasePixelShader(p);
    }
}

TEST_F(MaterialsFactoryTest, ASourceCanPinItsTarget) {
    // The pinned 1.4 replaces the 2.0 that the same source gets without the define.
    Write("Shaders/Pinned.psh", std::string("#define COMPILE_TARGET ps_1_4\n") + kPlainPixel);
    PixelShader* p = CreatePixelShader(device_, u"Shaders\\Pinned.psh", {});
    EXPECT_EQ(ProfileOf(p), "ps_1_4");
    ReleasePixelShader(p);

    // A device below the pinned target refuses it without compiling.
    device_.caps.pixelShaderLevel = 11;
    const int64_t before = ShaderCompilationCount();
    EXPECT_EQ(CreatePixelShader(device_, u"Shaders\\Pinned.psh", {}), nullptr);
    // The counter has not moved, so the target was read from the source text and refused before
    // the compiler ran.
    EXPECT_EQ(ShaderCompilationCount(), before);
}

// ChooseTarget works on the text alone, so no file or device is needed. A pin it cannot use is
// logged, and the device's own profile, ps_2_0 here, is returned.
TEST_F(MaterialsFactoryTest, APinnedTargetIsCheckedBeforeUse) {
    struct Case {
        std::string text;
        const char* target;
        const char* logged;  // null: nothing
    };
    const Case cases[] = {
        {"// nothing pinned\n", "ps_2_0", nullptr},
        {"#define COMPILE_TARGET ps_1_4\n", "ps_1_4", nullptr},
        {"#DEFINE compile_target ps_1_1 // any case\n", "ps_1_1", nullptr},
        {"#define COMPILE_TARGET ps_2_a\n", "ps_2_a", nullptr},
        {"#define COMPILE_TARGET ps", "ps_2_0", "is cut short"},
        {"#define COMPILE_TARGET", "ps_2_0", "is cut short"},
        {"#define COMPILE_TARGET vs_1_1\n", "ps_2_0", "not a pixel profile"},
        {"#define COMPILE_TARGET ps_x_y\n", "ps_2_0", "not a pixel profile"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // Starts as false, so the check below shows that a rejected pin does not set it.
        bool pinned = false;
        EXPECT_EQ(
            ShaderSource::ChooseTarget(c.text, platform::ShaderStage::Pixel, "ps_2_0", u"T.psh", &pinned),
            c.target)
            << c.text;
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << c.text;
            EXPECT_FALSE(pinned);
        }
    }
    // A device whose own profile has version 0 turns a pinned profile into version 0 too.
    EXPECT_EQ(ShaderSource::ChooseTarget("#define COMPILE_TARGET ps_1_4\n", platform::ShaderStage::Pixel,
                                         "ps_0_0", u"T.psh", nullptr),
              "ps_0_0");
}

TEST_F(MaterialsFactoryTest, IncludesAreFoundThroughTheShaderFolders) {
    Write("Shaders/Utils/Common.inc", "float4 Tint;\n");
    // The shader returns Tint, which is declared in the include alone, so it compiles only if the
    // include was found, although it is named without its Utils folder.
    Write("Shaders/Inc.psh", "#include \"Common.inc\"\nfloat4 main() : COLOR { return Tint; }\n");
    Write("Shaders/Missing.psh", "#include \"Nowhere.inc\"\nfloat4 main() : COLOR { return 1; }\n");
    PixelShader* p = CreatePixelShader(device_, u"Shaders\\Inc.psh", {});
    ASSERT_NE(p, nullptr);
    ReleasePixelShader(p);

    // A missing include: the resource factory's message and the compiler's.
    LogCapture log;
    EXPECT_EQ(CreatePixelShader(device_, u"Shaders\\Missing.psh", {}), nullptr);
    EXPECT_TRUE(log.Contains("ShaderFactory: Shader ^1Nowhere.inc^7 not found!"));
    EXPECT_TRUE(
        log.Contains("zrShaderCompiler: Nowhere.inc is not found while compiling Shaders\\Missing.psh"));
}

TEST_F(MaterialsFactoryTest, FailuresAreLoggedAndGiveNoShader) {
    Write("Shaders/Broken.psh", "float4 main() : COLOR { return undefinedThing; }\n");
    Write("Shaders/Empty.vsh", "");
    LogCapture log;
    // The defines in use are logged with the error as #define lines, so that a failing combination
    // can be reproduced.
    EXPECT_EQ(CreatePixelShader(device_, u"Shaders\\Broken.psh", {{u"MODE", u"3"}}), nullptr);
    EXPECT_TRUE(log.Contains("ShaderFactory: Error compiling pixel shader ^1Shaders\\Broken.psh: "));
    EXPECT_TRUE(log.Contains("undefinedThing"));
    EXPECT_TRUE(log.Contains("#define MODE 3"));

    // An empty source and an absent file both give null, the same as a compile error.
    EXPECT_EQ(CreateVertexShader(device_, u"Shaders\\Empty.vsh", {}), nullptr);
    EXPECT_EQ(CreateVertexShader(device_, u"Shaders\\Absent.vsh", {}), nullptr);

    // Plain.vsh is a sound source, so here the failure comes from the device refusing to create
    // the stage.
    device_.refuseStages = true;
    EXPECT_EQ(CreateVertexShader(device_, u"Shaders\\Plain.vsh", {}), nullptr);
    device_.refuseStages = false;

    // More constant registers than the device has.
    device_.caps.vertexShaderConstantRegisters = 3;
    // The log is cleared so that the message below can only come from the register check.
    log.Clear();
    EXPECT_EQ(CreateVertexShader(device_, u"Shaders\\Plain.vsh", {}), nullptr);
    EXPECT_TRUE(log.Contains("needs 4 constant registers, the device has 3"));

    // None of the failed attempts may leave an entry behind, or a later request for the same key
    // would find it.
    EXPECT_EQ(SharedVertexShaderCount(), 0u);
    EXPECT_EQ(SharedPixelShaderCount(), 0u);
}

TEST_F(MaterialsFactoryTest, TextureStageFilesMustFitTheDevice) {
    std::string stages;
    for (int i = 0; i < 4; ++i)
        stages += "<Stage/>";
    Write("Shaders/Legacy/Four.ZRLS", "<S>" + stages + "</S>");
    Write("Shaders/Legacy/Textured.ZRLS", "<S><Stage/><Stage/><Stage Texture=\"T\"/></S>");
    // The device must offer more stages than the file has: 4 against 4 is refused, 5 against 4 is
    // accepted.
    device_.caps.maxTextureBlendStages = 4;  // as many stages as the file: refused
    EXPECT_EQ(CreatePixelShader(device_, u"Shaders\\Legacy\\Four.ZRLS", {}), nullptr);
    device_.caps.maxTextureBlendStages = 5;
    PixelShader* p = CreatePixelShader(device_, u"Shaders\\Legacy\\Four.ZRLS", {});
    EXPECT_NE(p, nullptr);
    ReleasePixelShader(p);

    // A texture's stage number must be below the count of textures: stage 2 fails with 2 and
    // passes with 3. The stage limit is still 5, so the three stages themselves fit.
    device_.caps.maxSimultaneousTextures = 2;  // the texture on stage 2 is out of reach
    EXPECT_EQ(CreatePixelShader(device_, u"Shaders\\Legacy\\Textured.ZRLS", {}), nullptr);
    device_.caps.maxSimultaneousTextures = 3;
    p = CreatePixelShader(device_, u"Shaders\\Legacy\\Textured.ZRLS", {});
    EXPECT_NE(p, nullptr);
    ReleasePixelShader(p);
}

}  // namespace
}  // namespace zr::test
