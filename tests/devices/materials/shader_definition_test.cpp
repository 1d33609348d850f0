// Shader definition files: parsing, technique choice, validation, pass masks and the states a
// fragment applies. The fragments draw with fixed-function files so that no compiler is involved.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/objects/identifiers.h"
#include "devices/materials/shader_definition.h"
#include "devices/materials/shader_factory.h"
#include "tests/devices/materials/materials_fixture.h"

namespace zr::test {
namespace {

// Writes small definition files to the test data, loads each one into a ShaderDefinition over a
// recording device, and checks the result from both ends: the styles, techniques, passes and
// fragments that were parsed, and the render states that reach the device. Parsing happens in the
// constructor, so files, process-wide defines and device caps have to be in place before a
// definition is made. Validation comes next: it applies fragments, asks the device's validate
// hook, and writes the technique it settled on back through its in-out argument. The tests steer
// all this through one shared device, by changing its caps, its operational flag or the hook
// between calls.
constexpr const char* kVertexFile = "<Root Lighting=\"0\"/>";
constexpr const char* kPixelFile = "<Stages><Stage ColorOp=\"SelectArg1\" ColorArg1=\"Diffuse\"/></Stages>";
// The element is left open on purpose: callers append further attributes and must close it with
// "/>" themselves.
constexpr const char* kFragment = "<Fragment VShader=\"V.ZRLS\" PShader=\"P.ZRLS\"";

// Both stage files are written before each test, because a fragment needs a vertex and a pixel
// shader to apply. Tests that are about parsing alone leave the shaders out.
class MaterialsDefinitionTest : public ShaderDataFixture {
protected:
    void SetUp() override {
        ShaderDataFixture::SetUp();
        // Fragments name these files without a folder; the definition has to find them under
        // Shaders/Legacy by itself.
        Write("Shaders/Legacy/V.ZRLS", kVertexFile);
        Write("Shaders/Legacy/P.ZRLS", kPixelFile);
    }

    // A definition of the given body, read from "Shaders/Test.ZRS".
    std::unique_ptr<ShaderDefinition> Load(const std::string& body) {
        // The body gets its root element here, so callers pass just the styles. A second call in
        // the same test replaces the file, so bodies do not add up.
        Write("Shaders/Test.ZRS", "<Shader>" + body + "</Shader>");
        return std::make_unique<ShaderDefinition>(device_, u"Shaders\\Test.ZRS");
    }

    // The one fragment of a definition with one style, technique and pass.
    const ShaderFragment& OnlyFragment(const ShaderDefinition& d) {
        // at() throws when a level is missing, so a body that did not parse into a fragment fails
        // the test instead of reading out of range.
        return d.Styles().at(0).techniques.at(0).passes.at(0).fragments.at(0);
    }

    // Definitions are built with this device. They are locals of the test bodies, so they are gone
    // before the fixture destroys it.
    RecordingDevice device_;
};

// Builds a technique with one pass of Index 0 and one complete fragment. Technique(1,
// "Culling=\"CW\"") gives DetailID 1 and a fragment that names both shaders and culls clockwise.
std::string Technique(int detailId, const std::string& fragmentAttributes = "") {
    return "<Technique DetailID=\"" + std::to_string(detailId) + "\"><Pass Index=\"0\">" + kFragment + " " +
           fragmentAttributes + "/></Pass></Technique>";
}

// The techniques of a case differ in DetailID alone, so the index that comes back depends on the
// level and the order in the file, not on what the device accepts.
TEST_F(MaterialsDefinitionTest, TheDetailLevelChoosesTheTechnique) {
    struct Case {
        std::vector<int> detailIds;
        int level;
        int chosen;
    };
    const Case cases[] = {
        {{1, 3}, 2, 0},     // the highest DetailID at or below the level
        {{1, 3}, 3, 1},     //
        {{1, 3}, 7, 1},     //
        {{1, 3}, 0, 0},     // level 0 starts with the first technique
        {{3, 1}, 0, 0},     // whatever its DetailID
        {{3, 1}, -4, 0},    //
        {{2, 2, 1}, 2, 1},  // the same DetailID twice: the later one
        {{5}, 2, 0},        // nothing fits: the first technique
    };
    for (const Case& c : cases) {
        std::string body = "<Style Name=\"Default\">";
        for (int id : c.detailIds)
            body += Technique(id);
        body += "</Style>";
        auto d = Load(body);
        // The level has to be set before validating: once a technique is validated, a new level
        // does not change the answer until the validation is reset.
        d->SetDetailLevel(c.level);
        int32_t technique = 0;
        // The index goes in as 0 and comes back as the chosen one. With DetailIDs 1 and 3 at level
        // 7 it returns as 1, the position of DetailID 3.
        EXPECT_TRUE(d->ValidatePass(0, technique, 0, nullptr));
        EXPECT_EQ(technique, c.chosen) << "level " << c.level;
        // The technique has a single pass, so validating that pass completes the whole technique.
        EXPECT_TRUE(d->Styles()[0].techniques[static_cast<size_t>(technique)].validated);
    }
}

TEST_F(MaterialsDefinitionTest, ARefusedPassMovesOnAndTheLastFailureGivesUp) {
    // The device refuses whatever culls clockwise.
    device_.validate = [](RecordingDevice& d) { return d.GetRenderState(kRsCullMode) != kCullCW; };
    // The first technique of "Default" can never pass this hook and the second can. "Broken" has
    // no second technique to turn to.
    auto d =
        Load("<Style Name=\"Default\">" + Technique(1, "Culling=\"CW\"") + Technique(1, "Culling=\"None\"") +
             "</Style><Style Name=\"Broken\">" + Technique(0, "Culling=\"CW\"") + "</Style>");
    int32_t technique = 0;
    EXPECT_TRUE(d->ValidatePass(0, technique, 0, nullptr));
    EXPECT_EQ(technique, 1);
    EXPECT_FALSE(d->Styles()[0].techniques[0].passes[0].validated);
    // The masks are keyed by the hash of the style name, cast to signed. The accepted technique
    // has just the pass of Index 0, so its mask is 1 << 0 = 1.
    EXPECT_EQ(d->PassMasks().at(static_cast<int32_t>(HashWideString(u"Default"))), 1);

    LogCapture log;
    // The previous call left 1 here, and "Broken" has one technique, so the request is set back to
    // 0.
    technique = 0;
    EXPECT_FALSE(d->ValidatePass(1, technique, 0, nullptr));
    // With no technique left the index becomes -1, which a caller must not use to index the
    // technique list.
    EXPECT_EQ(technique, -1);
    EXPECT_TRUE(log.Contains("style 'Broken' failed to validate"));
}

TEST_F(MaterialsDefinitionTest, ValidationIsKeptUntilResetAndSkippedWhileTheDeviceIsLost) {
    // DetailIDs 1 and 2 let the later change to level 2 point at a different technique than the
    // one validated first.
    auto d = Load("<Style Name=\"Default\">" + Technique(1) + Technique(2) + "</Style>");
    int32_t technique = 0;
    ASSERT_TRUE(d->ValidatePass(0, technique, 0, nullptr));
    EXPECT_EQ(technique, 0);

    // A validated technique answers at once, even on a lost device.
    device_.operational = false;
    // At level 2 a fresh choice would give technique 1. The answer stays 0, because changing the
    // level does not drop a validation that was already made.
    d->SetDetailLevel(2);
    EXPECT_TRUE(d->ValidatePass(0, technique, 0, nullptr));
    EXPECT_EQ(technique, 0);

    // After a reset the next validation chooses again, once the device works.
    d->ResetValidation();
    // The reset also empties the pass masks, which describe techniques that were validated.
    EXPECT_TRUE(d->PassMasks().empty());
    // On a lost device the call fails but leaves the index at 0. That differs from a style that
    // was really refused, where it becomes -1, so the caller can simply try again later.
    EXPECT_FALSE(d->ValidatePass(0, technique, 0, nullptr));
    EXPECT_EQ(technique, 0);
    device_.operational = true;
    EXPECT_TRUE(d->ValidatePass(0, technique, 0, nullptr));
    // The level set before the reset takes effect here: DetailID 2 fits level 2 and sits at
    // position 1.
    EXPECT_EQ(technique, 1);
}

TEST_F(MaterialsDefinitionTest, PassMasksAndFragmentCounts) {
    // The first technique has passes of Index 0 with two fragments, 3 with one and 33 with none.
    // The second technique has no pass at all.
    auto d = Load(std::string("<Style Name=\"Default\"><Technique>") + "<Pass Index=\"0\">" + kFragment +
                  "/>" + kFragment + "/></Pass><Pass Index=\"3\">" + kFragment +
                  "/></Pass><Pass Index=\"33\"/>" + "</Technique><Technique/></Style>");
    // Bits wrap at 32: Index 33 lands on bit 33 - 32 = 1. The mask is 1 + 8 + 2 = 11, although no
    // pass has Index 1.
    EXPECT_EQ(d->GetPassMask(0, 0), (1 << 0) | (1 << 3) | (1 << 1));
    EXPECT_EQ(d->GetPassMask(0, 1), 0);
    // A technique number out of range gives an empty mask, the same answer as a technique without
    // passes.
    EXPECT_EQ(d->GetPassMask(0, 5), 0);
    // The last argument is the pass's Index attribute, not its position: Index 3 is the second
    // pass in the list.
    EXPECT_EQ(d->GetFragmentCount(0, 0, 0), 2);
    EXPECT_EQ(d->GetFragmentCount(0, 0, 3), 1);
    EXPECT_EQ(d->GetFragmentCount(0, 0, 33), 0);
    // A pass Index that no pass has counts the first pass.
    EXPECT_EQ(d->GetFragmentCount(0, 0, 9), 2);
    EXPECT_EQ(d->GetFragmentCount(0, 1, 0), 0);

    // Validating pass 3 validates the empty pass 33 with it; pass 0 is still to be checked, so the
    // technique is not validated yet and no pass mask is entered.
    int32_t technique = 0;
    EXPECT_TRUE(d->ValidatePass(0, technique, 3, nullptr));
    // Here the subscript is the position: passes[2] is the pass of Index 33. It has no fragments
    // that could be refused.
    EXPECT_TRUE(d->Styles()[0].techniques[0].passes[2].validated);
    EXPECT_FALSE(d->Styles()[0].techniques[0].validated);
    EXPECT_TRUE(d->PassMasks().empty());
    // Pass 0 was the last one unchecked, so this call completes the technique, and the style's
    // mask is entered now.
    EXPECT_TRUE(d->ValidatePass(0, technique, 0, nullptr));
    EXPECT_TRUE(d->Styles()[0].techniques[0].validated);
    EXPECT_EQ(d->PassMasks().size(), 1u);

    // A technique without a pass of the requested Index is accepted as it is.
    auto e = Load("<Style><Technique><Pass Index=\"2\">" + std::string(kFragment) +
                  "/></Pass></Technique></Style>");
    // The hook now refuses everything, so the acceptance below cannot come from a device check:
    // Index 0 is requested and the technique has just Index 2.
    device_.validate = [](RecordingDevice&) { return false; };
    technique = 0;
    EXPECT_TRUE(e->ValidatePass(0, technique, 0, nullptr));
    EXPECT_EQ(technique, 0);
}

// Each case parses one fragment and looks at its fields. Nothing is applied to the device, so the
// fragments need no shaders.
TEST_F(MaterialsDefinitionTest, FragmentAttributesSetTheirStates) {
    struct Case {
        const char* attributes;
        // The check is a std::function because one of the lambdas captures the interned plane id.
        std::function<bool(const ShaderFragment&)> check;
    };
    // A fragment stores clip planes as interned name ids, so the expected id is interned from the
    // same name. An empty ClipPlane still adds an entry, -1, instead of leaving the list empty.
    const int32_t planeId = InternParamName(u"WaterPlane");
    // Names match in any case. An unknown blend name is stored as 0x7FFFFFFF, while an unknown
    // Culling falls back on CCW. RefAlpha keeps its low eight bits: 300 - 256 = 44. Flags count as
    // set when not zero, so AlphaBlend="2" turns blending on.
    const Case cases[] = {
        {"",
         [](const ShaderFragment& f) {
             // These are the states of a fragment without attributes. The clip plane list starts
             // empty and alpha and stencil references start at 255.
             return f.cullMode == kCullCCW && f.zWrite && f.zTest == kCmpLessEqual &&
                    f.alphaTest == kCmpAlways && f.alphaRef == 255 && !f.alphaBlend &&
                    f.srcBlend == kBlendSrcAlpha && f.destBlend == kBlendInvSrcAlpha &&
                    f.colorWriteMask == 15 && f.blendOp == kBlendOpAdd && f.stencilRef == 255 &&
                    f.clipPlanes.empty();
         }},
        {"SrcBlend=\"BothInvSrcAlpha\" DestBlend=\"destcolor\"",
         [](const ShaderFragment& f) { return f.srcBlend == 13 && f.destBlend == 9; }},
        {"SrcBlend=\"Sideways\"", [](const ShaderFragment& f) { return f.srcBlend == 0x7FFFFFFF; }},
        {"ZTest=\"Greater\" AlphaTest=\"NotEqual\" RefAlpha=\"300\"",
         [](const ShaderFragment& f) { return f.zTest == 5 && f.alphaTest == 6 && f.alphaRef == 44; }},
        {"Culling=\"cw\"", [](const ShaderFragment& f) { return f.cullMode == kCullCW; }},
        {"Culling=\"NONE\"", [](const ShaderFragment& f) { return f.cullMode == kCullNone; }},
        {"Culling=\"Both\"", [](const ShaderFragment& f) { return f.cullMode == kCullCCW; }},
        {"ZWrite=\"0\" AlphaBlend=\"2\"", [](const ShaderFragment& f) { return !f.zWrite && f.alphaBlend; }},
        {"SeperateAlphaBlend=\"1\" SrcBlendAlpha=\"Zero\" DestBlendAlpha=\"InvBlendFactor\"",
         [](const ShaderFragment& f) {
             // The file format spells the attribute SeperateAlphaBlend. The parser matches that
             // spelling, so correcting it on one side alone would lose the state.
             return f.separateAlphaBlend && f.srcBlendAlpha == 1 && f.destBlendAlpha == 15;
         }},
        {"StencilEnable=\"1\" StencilFail=\"Set\" StencilZFail=\"IncrSat\" StencilPass=\"decr\" "
         "StencilTest=\"Equal\" RefStencil=\"513\" StencilMask=\"15\" StencilWriteMask=\"240\"",
         [](const ShaderFragment& f) {
             // The stencil reference also keeps its low eight bits: 513 - 512 = 1. Both masks
             // arrive as written.
             return f.stencilEnable && f.stencilFail == 3 && f.stencilZFail == 4 && f.stencilPass == 8 &&
                    f.stencilTest == 3 && f.stencilRef == 1 && f.stencilMask == 15 &&
                    f.stencilWriteMask == 240;
         }},
        {"StencilEnable2=\"1\" StencilFail2=\"Invert\" StencilZFail2=\"Zero\" StencilPass2=\"Incr\" "
         "StencilTest2=\"Never\"",
         [](const ShaderFragment& f) {
             // Attributes ending in 2 fill the counter-clockwise set, and StencilEnable2 turns
             // two-sided stencil on. The operations use the same name table as the first set.
             return f.twoSidedStencil && f.ccwStencilFail == 6 && f.ccwStencilZFail == 2 &&
                    f.ccwStencilPass == 7 && f.ccwStencilTest == 1;
         }},
        {"ZBias=\"0.25\" ZSlopeBias=\"-1.5\"",
         [](const ShaderFragment& f) { return f.depthBias == 0.25f && f.slopeScaleDepthBias == -1.5f; }},
        {"TSSProject2=\"whatever\" TSSTransform2=\"3\" TSSTransform0=\"2\"",
         [](const ShaderFragment& f) {
             // TSSProject2 counts by being present, since its text is no number. Its flag is
             // combined with the 3 from TSSTransform2 instead of being overwritten by it, and
             // stage 1, which is not mentioned, stays 0.
             return f.textureTransformFlags[2] == (kTtffProjected | 3) && f.textureTransformFlags[0] == 2 &&
                    f.textureTransformFlags[1] == 0;
         }},
        {"ClipPlane=\"WaterPlane\"",
         [planeId](const ShaderFragment& f) { return f.clipPlanes == std::vector<int32_t>{planeId}; }},
        {"ClipPlane=\"\"", [](const ShaderFragment& f) { return f.clipPlanes == std::vector<int32_t>{-1}; }},
        {"Opaque=\"1\"", [](const ShaderFragment& f) { return f.coversEveryPixel; }},
        {"Opaque=\"0\"", [](const ShaderFragment& f) { return !f.coversEveryPixel; }},
        // Blending that adds nothing becomes colour writes off where the device has them.
        {"AlphaBlend=\"1\" SrcBlend=\"Zero\" DestBlend=\"One\"",
         [](const ShaderFragment& f) { return !f.alphaBlend && f.colorWriteMask == 0; }},
    };
    for (const Case& c : cases) {
        auto d = Load("<Style><Technique><Pass><Fragment " + std::string(c.attributes) +
                      "/></Pass></Technique></Style>");
        // The attribute text is printed on failure, since all cases fail on this same line.
        EXPECT_TRUE(c.check(OnlyFragment(*d))) << c.attributes;
    }
    // Values outside the tables are said in the log.
    {
        LogCapture log;
        // The returned definition is dropped at once; the messages were already logged while it
        // was being constructed.
        Load(
            "<Style><Technique><Pass><Fragment SrcBlend=\"Sideways\" "
            "Culling=\"Both\"/></Pass></Technique></Style>");
        EXPECT_TRUE(log.Contains("SrcBlend=\"Sideways\" is not a value the format knows"));
        EXPECT_TRUE(log.Contains("Culling=\"Both\" is not CCW, CW or None"));
    }
    // Source times zero plus destination times one leaves the target as it was, which is why the
    // last case could switch colour writes off. Without that cap the fragment has to keep its
    // blending and the full mask of 15. The choice is made while loading, so the cap changes
    // first.
    device_.caps.colorWriteEnable = false;
    auto d = Load(
        "<Style><Technique><Pass><Fragment AlphaBlend=\"1\" SrcBlend=\"Zero\" DestBlend=\"One\"/>"
        "</Pass></Technique></Style>");
    EXPECT_TRUE(OnlyFragment(*d).alphaBlend);
    EXPECT_EQ(OnlyFragment(*d).colorWriteMask, 15u);
}

// DescribePass tells the states of a pass's first fragment, of the pass with that Index only.
TEST_F(MaterialsDefinitionTest, DescribePassTellsTheFirstFragmentOfThatPass) {
    // Pass 0 has a second fragment that blends, to show that its states do not leak into the
    // description. The pass of Index 2 sits at position 1, so a lookup by position would fail.
    auto d = Load(std::string("<Style><Technique><Pass Index=\"0\">") + kFragment +
                  " Opaque=\"1\" ZTest=\"Equal\" Culling=\"None\"/>" + kFragment + " AlphaBlend=\"1\"/></Pass>" +
                  "<Pass Index=\"2\">" + kFragment +
                  " AlphaBlend=\"1\" SrcBlend=\"One\" DestBlend=\"One\" ZWrite=\"0\" AlphaTest=\"Greater\" "
                  "StencilEnable=\"1\" ClipPlane=\"WaterPlane\" ZBias=\"0.5\"/></Pass></Technique></Style>");
    PassDescription first;
    ASSERT_TRUE(d->DescribePass(0, 0, 0, &first));
    // The count covers both fragments, although the states below come from the first one alone.
    EXPECT_EQ(first.fragments, 2);
    EXPECT_TRUE(first.coversEveryPixel);
    EXPECT_TRUE(first.zWrite);
    EXPECT_EQ(first.zTest, static_cast<uint32_t>(kCmpEqual));
    EXPECT_EQ(first.cullMode, static_cast<uint32_t>(kCullNone));
    // The alpha function of this fragment is the default, Always, which rejects no pixel and is
    // therefore reported as no alpha test.
    EXPECT_FALSE(first.alphaBlend || first.alphaTest || first.stencil || first.clipPlanes);
    EXPECT_EQ(first.colourWriteMask, 15u);
    EXPECT_NE(first.vertexStage, nullptr);
    PassDescription second;
    ASSERT_TRUE(d->DescribePass(0, 0, 2, &second));
    EXPECT_EQ(second.fragments, 1);
    EXPECT_FALSE(second.coversEveryPixel || second.zWrite);
    // The clip plane is reported because the fragment names one; no parameters are passed here
    // that could hold its values.
    EXPECT_TRUE(second.alphaBlend && second.alphaTest && second.stencil && second.clipPlanes);
    EXPECT_EQ(second.srcBlend, static_cast<uint32_t>(kBlendOne));
    EXPECT_EQ(second.destBlend, static_cast<uint32_t>(kBlendOne));
    EXPECT_EQ(second.depthBias, 0.5f);
    EXPECT_EQ(second.vertexStage, first.vertexStage) << "the same file and defines share a stage";
    // No fall-back on the first pass, and nothing for a missing style or technique.
    PassDescription none;
    // GetFragmentCount would answer for the first pass here. DescribePass returns false for Index
    // 1, so a caller has to check the result before reading the description.
    EXPECT_FALSE(d->DescribePass(0, 0, 1, &none));
    EXPECT_FALSE(d->DescribePass(1, 0, 0, &none));
    EXPECT_FALSE(d->DescribePass(0, 1, 0, &none));
}

TEST_F(MaterialsDefinitionTest, DefinesReachOnlyTheShadersNamedAfterThem) {
    Write("Shaders/Plain.vsh", kPlainVertex);
    Write("Shaders/Plain.psh", kPlainPixel);
    // Set before loading, since the technique's list starts with the process-wide defines when the
    // file is parsed.
    SetShaderDefine(u"GLOBAL", u"1");
    auto d = Load(
        "<Style><Technique><Define TECH=\"2\" OTHER=\"x\"/><Pass>"
        "<Fragment VShader=\"Plain.vsh\" Define=\"DOUBLE\" PShader=\"Plain.psh\"/>"
        "</Pass></Technique></Style>");
    // Attribute order is kept; the technique's defines begin with the process-wide ones.
    const ShaderTechnique& t = d->Styles()[0].techniques[0];
    const ShaderDefineList techniqueDefines = {{u"GLOBAL", u"1"}, {u"TECH", u"2"}, {u"OTHER", u"x"}};
    // The lists compare element by element, so this checks the order as well as the contents.
    EXPECT_EQ(t.defines, techniqueDefines);
    // The fragment's Define comes after its VShader: only the pixel shader gets it.
    const ShaderFragment& f = OnlyFragment(*d);
    ASSERT_NE(f.vertexShader, nullptr);
    ASSERT_NE(f.pixelShader, nullptr);
    EXPECT_EQ(f.vertexShader->GetDefines(), techniqueDefines);
    ShaderDefineList pixelDefines = techniqueDefines;
    // A Define attribute with a bare name becomes a define with an empty value, added after those
    // of the technique.
    pixelDefines.emplace_back(u"DOUBLE", u"");
    EXPECT_EQ(f.pixelShader->GetDefines(), pixelDefines);
}

// Damage is logged and the parser goes on where it can. The styles column tells how many styles
// have to survive.
TEST_F(MaterialsDefinitionTest, DamagedFilesAreLoggedAndKeepWhatWasRead) {
    struct Case {
        const char* name;
        std::string body;  // inside <Shader>..</Shader> unless raw
        bool raw;
        const char* logged;  // part of a log line
        size_t styles;
    };
    // In the file that is cut short, style A was complete enough to be kept. The length 11 of the
    // garbage counts its ten bytes and the literal's closing zero, so the file holds a null byte.
    // A misplaced element is dropped and the styles next to it still count, whether they stand
    // before or after it.
    const Case cases[] = {
        {"cut short", "<Shader><Style Name=\"A\"><Technique><Pass", true, "contains errors", 1},
        {"not XML", std::string("\x01\x02garbage\xFF", 11), true, "contains errors", 0},
        {"empty", "", true, "contains errors", 0},
        {"technique first", "<Technique/><Style/>", false, "Technique element before any Style", 1},
        {"pass first", "<Pass/><Style/>", false, "Pass element before any Technique", 1},
        {"define first", "<Style/><Define A=\"1\"/>", false, "Define element before any Technique", 1},
        {"fragment first", "<Style><Technique/></Style><Fragment VShader=\"V.ZRLS\"/>", false,
         "Fragment element before any Pass", 1},
        {"missing shader",
         "<Style><Technique><Pass><Fragment VShader=\"Nowhere.vsh\"/></Pass></Technique></Style>", false,
         "Nowhere.vsh^7 not found while compiling Shaders\\Test.ZRS!", 1},
        {"empty shader name", "<Style><Technique><Pass><Fragment PShader=\"\"/></Pass></Technique></Style>",
         false, "not found while compiling", 1},
        {"missing load", "<Load Name=\"Gone.ZRS\"/>", false, "Gone.ZRS^7 not found!", 1},
        {"self load", "<Style/><Load Name=\"Test.ZRS\"/>", false, "loads itself", 1},
        // Names are compared as the file layer opens them: the blanks do not make another file.
        {"self load with blanks", "<Style/><Load Name=\"Test.ZRS  \"/>", false, "loads itself", 1},
        {"load outside the data", "<Load Name=\"..\\Secret.ZRS\"/><Load Name=\"/etc/hostname\"/>", false,
         "not a plain relative name", 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // Written directly instead of through Load, because the raw cases must reach the parser
        // without a root element around them.
        Write("Shaders/Test.ZRS", c.raw ? c.body : "<Shader>" + c.body + "</Shader>");
        // The log capture already exists at this point, so it sees what the constructor reports.
        ShaderDefinition d(device_, u"Shaders\\Test.ZRS");
        EXPECT_TRUE(log.Contains(c.logged)) << c.name;
        EXPECT_EQ(d.Styles().size(), c.styles) << c.name;
        // Whatever was read can be asked about without harm.
        for (int32_t s = 0; s < static_cast<int32_t>(d.Styles().size()); ++s) {
            int32_t technique = 0;
            // The result is ignored, as some of these styles cannot validate. The call just has to
            // come back.
            d.ValidatePass(s, technique, 0, nullptr);
            // No case has a pass of Index 7, so the second count falls back on the first pass, or
            // is 0 where there is none. Both counts must agree.
            EXPECT_EQ(d.GetFragmentCount(s, 0, 0), d.GetFragmentCount(s, 0, 7)) << c.name;
        }
    }
}

TEST_F(MaterialsDefinitionTest, LoadParsesAnotherFileInPlaceAndAMissingOneAddsAStyle) {
    // The root is called Common here, not Shader: the parser goes by the elements inside it. The
    // Load below names the file without its Utils folder.
    Write("Shaders/Utils/Common.ZRS", "<Common><Style Name=\"Shared\"><Technique/></Style></Common>");
    auto d = Load(
        "<Style Name=\"Own\"/><Load Name=\"Common.ZRS\"/><Technique DetailID=\"4\"/>"
        "<Load Name=\"Nothing.ZRS\"/>");
    // One style of the file itself, one from Common.ZRS, and one that stands in for the file that
    // is not there.
    ASSERT_EQ(d->Styles().size(), 3u);
    EXPECT_EQ(d->Styles()[0].name, u"Own");
    EXPECT_EQ(d->Styles()[1].name, u"Shared");
    // Elements after the Load continue the lists the loaded file left.
    ASSERT_EQ(d->Styles()[1].techniques.size(), 2u);
    EXPECT_EQ(d->Styles()[1].techniques[1].detailId, 4);
    // The failed Load leaves a style named "Missing" with one technique of DetailID 0 and no
    // passes, so there is nothing in it to draw.
    EXPECT_EQ(d->Styles()[2].name, u"Missing");
    ASSERT_EQ(d->Styles()[2].techniques.size(), 1u);
    EXPECT_EQ(d->Styles()[2].techniques[0].detailId, 0);
    EXPECT_TRUE(d->Styles()[2].techniques[0].passes.empty());
    EXPECT_EQ(d->StyleIndexOf(static_cast<int32_t>(HashWideString(u"Missing"))), 2);
}

// The limit counts includes over the whole definition. A limit on nesting alone would not help, as
// the files are just eight levels deep.
TEST_F(MaterialsDefinitionTest, LoadsAreBoundedForTheWholeDefinition) {
    // Seven files that each load the next ten times: ten million loads without a bound.
    for (int i = 0; i < 7; ++i) {
        std::string text = "<L><Style Name=\"S" + std::to_string(i) + "\"/>";
        // Each file loads the next one ten times, so L1 would be read 10 times, L2 100 times and
        // L7 ten million times.
        for (int k = 0; k < 10; ++k)
            text += "<Load Name=\"L" + std::to_string(i + 1) + ".ZRS\"/>";
        Write("Shaders/L" + std::to_string(i) + ".ZRS", text + "</L>");
    }
    Write("Shaders/L7.ZRS", "<L><Style Name=\"S7\"/></L>");
    LogCapture log;
    auto d = Load("<Load Name=\"L0.ZRS\"/>");
    EXPECT_TRUE(log.Contains("passes the number of includes one load may read"));
    // Each of these files adds one style, so the number of styles shows how many files were read.
    EXPECT_LE(d->Styles().size(), static_cast<size_t>(IncludeBudget::kMaxIncludes) + 1);
    // A Load is followed at once, so the first way down adds S0 to S7 in order and S7 gets index
    // 7. The limit must leave room for that whole chain.
    EXPECT_EQ(d->StyleIndexOf(static_cast<int32_t>(HashWideString(u"S7"))), 7);
}

TEST_F(MaterialsDefinitionTest, StylesAreFoundByTheHashOfTheirFirstName) {
    // The positions are Default 0, unnamed 1, Shadow 2, default 3 and a second Default at 4, which
    // a lookup by name does not reach.
    auto d = Load(
        "<Style Name=\"Default\"/><Style/><Style Name=\"Shadow\"/><Style Name=\"default\"/>"
        "<Style Name=\"Default\"/>");
    EXPECT_EQ(d->Styles()[1].hash, 0);
    EXPECT_EQ(d->StyleIndexOf(static_cast<int32_t>(HashWideString(u"Default"))), 0);
    EXPECT_EQ(d->StyleIndexOf(static_cast<int32_t>(HashWideString(u"Shadow"))), 2);
    // The hash is of the name as written.
    EXPECT_EQ(d->StyleIndexOf(static_cast<int32_t>(HashWideString(u"default"))), 3);
    // The unnamed style at position 1 has hash 0, yet looking up 0 finds nothing: 0 means no name.
    EXPECT_EQ(d->StyleIndexOf(0), -1);
    EXPECT_EQ(d->StyleIndexOf(12345), -1);
}

TEST_F(MaterialsDefinitionTest, AFragmentWithoutBothShadersNeverApplies) {
    // In the first style, technique 0 lacks a pixel shader and technique 1 is complete. The second
    // style has a single technique, which lacks a vertex shader.
    auto d =
        Load("<Style><Technique><Pass><Fragment VShader=\"V.ZRLS\"/></Pass></Technique>" + Technique(0) +
             "</Style><Style><Technique><Pass><Fragment PShader=\"P.ZRLS\"/></Pass></Technique></Style>");
    BindingCache v, p;
    // A fragment with half its shaders fails in the same way as indices out of range: the call
    // returns false.
    EXPECT_FALSE(d->ApplyFragment(0, 0, 0, 0, nullptr, v, p));
    EXPECT_FALSE(d->ApplyFragment(0, 0, 0, 1, nullptr, v, p));   // no such fragment
    EXPECT_FALSE(d->ApplyFragment(0, 5, 0, 0, nullptr, v, p));   // no such technique
    EXPECT_FALSE(d->ApplyFragment(-1, 0, 0, 0, nullptr, v, p));  // no such style
    int32_t technique = 0;
    EXPECT_TRUE(d->ValidatePass(0, technique, 0, nullptr));
    // Validation ends on technique 1, the one whose fragment has both shaders.
    EXPECT_EQ(technique, 1);
    LogCapture log;
    technique = 0;
    EXPECT_FALSE(d->ValidatePass(1, technique, 0, nullptr));
    // No technique of this style can draw, so the index becomes -1.
    EXPECT_EQ(technique, -1);
}

TEST_F(MaterialsDefinitionTest, ApplyingAFragmentSetsItsStates) {
    // The three fragments are applied in turn: one that sets many states, one that names an
    // unknown plane, and one that names a known plane but is applied without parameters.
    auto d =
        Load("<Style><Technique><Pass>" + std::string(kFragment) +
             " AlphaTest=\"GreaterEqual\" RefAlpha=\"128\" StencilEnable=\"1\" StencilPass=\"Set\" "
             "StencilEnable2=\"1\" StencilFail2=\"Zero\" AlphaBlend=\"1\" SrcBlend=\"One\" DestBlend=\"One\" "
             "ZBias=\"0.5\" TSSTransform1=\"2\" ClipPlane=\"PlaneA\" ClipPlane2=\"x\" ZWrite=\"0\"/>" +
             std::string(kFragment) + " ClipPlane=\"PlaneMissing\"/>" + std::string(kFragment) +
             " ClipPlane=\"PlaneA\"/></Pass></Technique></Style>");
    ShaderParams params;
    const int32_t plane = params.AddParam(u"PlaneA", kParamData, false, true);
    const float values[4] = {0.0f, 1.0f, 0.0f, -2.0f};
    // The plane's values have to be stored before the fragment is applied, as they are read from
    // the parameters at that moment.
    params.SetData(plane, values, sizeof values);
    BindingCache v, p;
    ASSERT_TRUE(d->ApplyFragment(0, 0, 0, 0, &params, v, p));
    // This is a reference to the device's own table, so the checks after the later ApplyFragment
    // calls see the new values.
    const auto& rs = device_.renderStates;
    EXPECT_EQ(rs.at(kRsAlphaTestEnable), 1u);
    EXPECT_EQ(rs.at(kRsAlphaFunc), kCmpGreaterEqual);
    EXPECT_EQ(rs.at(kRsAlphaRef), 128u);
    EXPECT_EQ(rs.at(kRsStencilEnable), 1u);
    // The file's "Set" is the device's replace operation; the format does not know the name
    // "Replace".
    EXPECT_EQ(rs.at(kRsStencilPass), kStencilReplace);
    EXPECT_EQ(rs.at(kRsTwoSidedStencilMode), 1u);
    EXPECT_EQ(rs.at(kRsCcwStencilFail), kStencilZero);
    EXPECT_EQ(rs.at(kRsAlphaBlendEnable), 1u);
    EXPECT_EQ(rs.at(kRsSrcBlend), kBlendOne);
    // States the fragment does not ask for are written too, so nothing is left over from whatever
    // was drawn before.
    EXPECT_EQ(rs.at(kRsSeparateAlphaBlendEnable), 0u);
    EXPECT_EQ(rs.at(kRsBlendOp), kBlendOpAdd);
    EXPECT_EQ(rs.at(kRsZWriteEnable), 0u);
    // Render states are 32-bit integers, so a float travels as its bit pattern: 0.5f is
    // 0x3F000000, not 0.
    EXPECT_EQ(rs.at(kRsDepthBias), FloatBits(0.5f));
    EXPECT_EQ(device_.GetTextureStageState(1, kTssTextureTransformFlags), 2u);
    EXPECT_EQ(device_.GetTextureStageState(3, kTssTextureTransformFlags), 0u);
    // PlaneA takes bit 0, giving 1. The name "x" was not added to the parameters, so it
    // contributes no bit.
    EXPECT_EQ(rs.at(kRsClipPlaneEnable), 1u);
    EXPECT_EQ(device_.clipPlanes.at(0), std::vector<float>({0.0f, 1.0f, 0.0f, -2.0f}));
    // Applying one fragment flushes once, however many states it sets.
    EXPECT_EQ(device_.flushes, 1);

    // The second fragment's plane is missing: its bit stays clear. The third turns the tests off.
    device_.clipPlanes.clear();
    // A plane that is not found does not stop the fragment: it still applies, just without
    // clipping.
    ASSERT_TRUE(d->ApplyFragment(0, 0, 0, 1, &params, v, p));
    EXPECT_EQ(rs.at(kRsClipPlaneEnable), 0u);
    EXPECT_TRUE(device_.clipPlanes.empty());
    EXPECT_EQ(rs.at(kRsAlphaTestEnable), 0u);
    EXPECT_EQ(rs.at(kRsStencilEnable), 0u);
    EXPECT_EQ(rs.at(kRsAlphaBlendEnable), 0u);
    // Without parameters no plane is found.
    ASSERT_TRUE(d->ApplyFragment(0, 0, 0, 2, nullptr, v, p));
    EXPECT_EQ(rs.at(kRsClipPlaneEnable), 0u);
}

// The tables match names in any case and give the device's numeric value. A name they do not know
// becomes 0x7FFFFFFF, which the fragment then stores as it is.
TEST_F(MaterialsDefinitionTest, NameTables) {
    EXPECT_EQ(ParseCompareName(u"lessequal"), 4u);
    EXPECT_EQ(ParseCompareName(u"Always"), 8u);
    EXPECT_EQ(ParseBlendName(u"SRCALPHASAT"), 11u);
    EXPECT_EQ(ParseBlendName(u"BlendFactor"), 14u);
    EXPECT_EQ(ParseStencilOpName(u"Set"), 3u);
    EXPECT_EQ(ParseStencilOpName(u"Replace"), 0x7FFFFFFFu);
    EXPECT_EQ(ParseBlendName(u""), 0x7FFFFFFFu);
}

}  // namespace
}  // namespace zr::test
