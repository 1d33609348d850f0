// Shader objects of definition files: sharing, styles, render-style following, binding caches.
#include <gtest/gtest.h>

#include "core/objects/identifiers.h"
#include "devices/materials/material_shader.h"
#include "devices/materials/shader_factory.h"
#include "tests/devices/materials/materials_fixture.h"

namespace zr::test {
namespace {

// Follows shader objects from creation by the device, through the choice of style and technique,
// to applying fragments. Most tests use one file whose techniques have passes with different
// indexes, so a pass mask tells which style and technique answered. Shaders of one file share its
// parsed definition, while the current style, the render style followed and the binding caches
// belong to each shader. The render style and detail level are set for all shaders at once, and a
// shader takes up a new render style at its next GetPassMask. Hence the tests call GetPassMask
// first to settle a shader before they choose a style by hand.
int32_t Hash(const char16_t* name) {
    return static_cast<int32_t>(HashWideString(name));
}

class MaterialsShaderTest : public ShaderDataFixture {
protected:
    void SetUp() override {
        // The base goes first: it mounts the folder and puts the detail level and render style
        // back to their starting values.
        ShaderDataFixture::SetUp();
        Write("Shaders/Legacy/V.ZRLS", "<Root/>");
        Write("Shaders/Legacy/P.ZRLS", "<S><Stage/></S>");
        Write("Shaders/Plain.vsh", kPlainVertex);
        Write("Shaders/Plain.psh", kPlainPixel);
        // Four styles; B has two techniques, its first with passes 0 and 2.
        Write("Shaders/Styles.ZRS",
              "<Shader>"
              "<Style Name=\"Default\"><Technique><Pass Index=\"0\">" +
                  Fragment() +
                  "</Pass></Technique></Style>"
                  "<Style Name=\"A\"><Technique><Pass Index=\"1\">" +
                  Fragment() +
                  "</Pass></Technique></Style>"
                  "<Style Name=\"B\"><Technique DetailID=\"1\"><Pass Index=\"0\">" +
                  Fragment() + "</Pass><Pass Index=\"2\">" + Fragment() +
                  "</Pass></Technique>"
                  "<Technique DetailID=\"2\"><Pass Index=\"3\">" +
                  Fragment() +
                  "</Pass></Technique></Style>"
                  "<Style Name=\"C\"><Technique><Pass Index=\"4\">" +
                  Fragment() +
                  "</Pass></Technique></Style>"
                  "</Shader>");
    }

    static std::string Fragment() { return "<Fragment VShader=\"V.ZRLS\" PShader=\"P.ZRLS\"/>"; }

    // Outlives the shaders, which are locals of the test bodies. It has to, because a shader takes
    // itself off the device's list when it is destroyed.
    RecordingDevice device_;
};

TEST_F(MaterialsShaderTest, ShadersOfOneFileShareTheirDefinitionUntilTheLastGoes) {
    auto a = Make(device_, u"Styles.ZRS");
    // Another spelling in lower case must lead to the same definition, not to a second parse.
    auto b = Make(device_, u"styles.zrs");
    ASSERT_NE(a->GetDefinition(), nullptr);
    EXPECT_EQ(a->GetDefinition(), b->GetDefinition());
    EXPECT_EQ(a->GetDefinition()->refCount, 2);
    EXPECT_EQ(LoadedShaderDefinitionCount(), 1u);
    EXPECT_EQ(a->GetName(), u"Shaders\\Styles.ZRS");
    EXPECT_EQ(device_.GetShaders().size(), 2u);

    // A clone shares it too, but the device does not list it.
    std::unique_ptr<Shader> clone(a->Clone());
    EXPECT_EQ(static_cast<MaterialShader*>(clone.get())->GetDefinition(), a->GetDefinition());
    EXPECT_EQ(device_.GetShaders().size(), 2u);

    a.reset();
    clone.reset();
    // b is the last holder, so the definition stays although the first shader and the clone are
    // gone.
    EXPECT_EQ(LoadedShaderDefinitionCount(), 1u);
    EXPECT_EQ(device_.GetShaders().size(), 1u);
    b.reset();
    EXPECT_EQ(LoadedShaderDefinitionCount(), 0u);
    EXPECT_TRUE(device_.GetShaders().empty());

    // The next shader parses the file again.
    Write("Shaders/Styles.ZRS", "<Shader><Style Name=\"Only\"/></Shader>");
    // The new text is read only because the count fell to zero above; a shader still alive would
    // have kept the old definition in use.
    auto c = Make(device_, u"Styles.ZRS");
    ASSERT_EQ(c->GetDefinition()->Styles().size(), 1u);
    // A new shader starts with the first style of its file, even if that is not the current render
    // style.
    EXPECT_EQ(c->GetStyleHash(), Hash(u"Only"));
}

TEST_F(MaterialsShaderTest, AShaderWithoutAFileDrawsNothingAndAnswersEmpty) {
    LogCapture log;
    auto s = Make(device_, u"Nowhere.ZRS");
    EXPECT_TRUE(log.Contains("ShaderFactory: Shader ^1Nowhere.ZRS^7 not found!"));
    // A missing file is logged but still gives an object, so a caller can use the result without a
    // null check.
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(device_.GetShaders().empty());
    EXPECT_TRUE(s->GetName().empty());
    EXPECT_EQ(s->GetStyleIndex(), -1);
    // The empty answers differ by kind: 0 for masks and counts, -1 for indexes and validation
    // results, false for actions.
    EXPECT_EQ(s->GetPassMask(0), 0);
    EXPECT_EQ(s->StyleIndexOf(Hash(u"Default")), -1);
    EXPECT_FALSE(s->ValidatePass(0, 0));
    EXPECT_EQ(s->GetFragmentCount(0, 0), 0);
    EXPECT_FALSE(s->ApplyFragment(0, 0, 0));
    EXPECT_EQ(s->HasValidatedTechnique(0), -1);
    EXPECT_EQ(s->ValidateCurrentStyle(), -1);
    EXPECT_FALSE(s->IsTechniqueValidated(0));
    EXPECT_FALSE(s->SelectStyle(0));
    EXPECT_FALSE(s->SelectStyleByName(u"Default"));
    EXPECT_FALSE(s->RecordTechniqueChoice(Hash(u"Default")));
    // These three return nothing; the test is that they get through without a definition.
    s->SetStyleHash(1, 0);
    s->SelectTechniqueByLevel(2);
    s->ApplyAll();
    std::unique_ptr<Shader> clone(s->Clone());
    EXPECT_EQ(clone->GetStyleIndex(), -1);
}

TEST_F(MaterialsShaderTest, StylesAreChosenByNameIndexAndHash) {
    auto s = Make(device_, u"Styles.ZRS");
    EXPECT_EQ(s->GetStyleIndex(), 0);
    EXPECT_EQ(s->GetStyleHash(), Hash(u"Default"));
    // The name is found in either case.
    EXPECT_TRUE(s->SelectStyleByName(u"b"));
    EXPECT_EQ(s->GetStyleIndex(), 2);
    EXPECT_EQ(s->GetStyleHash(), Hash(u"B"));
    EXPECT_TRUE(s->SelectStyle(3));
    EXPECT_EQ(s->GetStyleHash(), Hash(u"C"));
    // Four styles have the indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_FALSE(s->SelectStyle(4));
    EXPECT_TRUE(s->SelectStyleByHash(Hash(u"A")));
    EXPECT_EQ(s->GetStyleIndex(), 1);
    // An unknown hash keeps the current style.
    EXPECT_FALSE(s->SelectStyleByHash(Hash(u"Nothing")));
    EXPECT_EQ(s->GetStyleIndex(), 1);
    EXPECT_EQ(s->StyleIndexOf(Hash(u"C")), 3);

    // Pass masks of the style asked for (0: the current one).
    EXPECT_EQ(s->GetPassMask(Hash(u"B")), (1 << 0) | (1 << 2));
    // Gives style 3, which was C, a new hash. Its only pass has index 4, so the mask found under
    // that hash is 16.
    s->SetStyleHash(Hash(u"Renamed"), 3);
    auto other = Make(device_, u"Styles.ZRS");
    // The definition is shared: the other shader sees the new hash too.
    EXPECT_EQ(other->GetPassMask(Hash(u"Renamed")), 1 << 4);
}

TEST_F(MaterialsShaderTest, TechniquesByLevelAndTheirValidation) {
    auto s = Make(device_, u"Styles.ZRS");
    s->GetPassMask(0);  // settles the render style it follows, so that B stays chosen
    ASSERT_TRUE(s->SelectStyleByName(u"B"));
    // The first technique whose DetailID is at least the level is taken. B has 1 and 2, so level 2
    // skips the first and level 0 stops at it.
    s->SelectTechniqueByLevel(2);
    EXPECT_EQ(s->GetPassMask(0), 1 << 3);
    s->SelectTechniqueByLevel(9);  // none reaches it: the last one
    EXPECT_EQ(s->GetPassMask(0), 1 << 3);
    s->SelectTechniqueByLevel(0);
    EXPECT_EQ(s->GetPassMask(0), (1 << 0) | (1 << 2));

    // Three answers are possible: 0 for not yet validated, 1 for validated and -1 for a style the
    // file does not have.
    EXPECT_EQ(s->HasValidatedTechnique(0), 0);
    EXPECT_FALSE(s->IsTechniqueValidated(0));
    // Returns the index of the accepted technique, not a success flag: 0 is the first one.
    EXPECT_EQ(s->ValidateCurrentStyle(), 0);
    // Only pass 0 was checked: the technique waits for pass 2.
    EXPECT_EQ(s->HasValidatedTechnique(Hash(u"B")), 0);
    // The technique has passes 0 and 2; with this call both are checked and the answer below turns
    // to 1.
    EXPECT_TRUE(s->ValidatePass(2, s->GetStyleIndex()));
    EXPECT_EQ(s->HasValidatedTechnique(Hash(u"B")), 1);
    EXPECT_TRUE(s->IsTechniqueValidated(Hash(u"B")));
    EXPECT_EQ(s->HasValidatedTechnique(Hash(u"Nothing")), -1);
    EXPECT_EQ(s->GetPassMasks().at(Hash(u"B")), (1 << 0) | (1 << 2));

    EXPECT_TRUE(s->RecordTechniqueChoice(Hash(u"B")));
    EXPECT_FALSE(s->RecordTechniqueChoice(Hash(u"Nothing")));
    EXPECT_EQ(s->GetTechniqueChoices().at(Hash(u"B")), 0);
    // The failed choice is recorded too, as -1, although the call returned false.
    EXPECT_EQ(s->GetTechniqueChoices().at(Hash(u"Nothing")), -1);

    // A new detail level forgets every validation and choice.
    SetShaderDetailLevel(2);
    // Both maps must be emptied, because their masks and indexes belong to techniques chosen under
    // the old level.
    EXPECT_TRUE(s->GetPassMasks().empty());
    EXPECT_TRUE(s->GetTechniqueChoices().empty());
    EXPECT_EQ(s->GetDefinition()->GetDetailLevel(), 2);
    // Level 2 takes the second technique; it has no pass 0 and is accepted as it is.
    EXPECT_EQ(s->ValidateCurrentStyle(), 1);
    // Style 2 is B, and pass 3 is the only pass of its second technique.
    EXPECT_TRUE(s->ValidatePass(3, 2));
    EXPECT_EQ(s->GetPassMask(0), 1 << 3);
}

TEST_F(MaterialsShaderTest, ShadersFollowTheRenderStyleUntilChosenByHand) {
    auto follower = Make(device_, u"Styles.ZRS");
    auto chooser = Make(device_, u"Styles.ZRS");
    auto plain = Make(device_, u"Styles.ZRS");
    EXPECT_EQ(follower->GetPassMask(0), 1 << 0);  // first look: the render style "Default"
    // All three shaders look once now, so they start from the same followed style. plain then does
    // not look again until the end.
    chooser->GetPassMask(0);
    plain->GetPassMask(0);
    EXPECT_EQ(follower->GetFollowedRenderStyle(), Hash(u"Default"));

    // Changes no shader by itself; each one reacts at its next GetPassMask.
    SetRenderStyle(u"A");
    EXPECT_EQ(follower->GetPassMask(0), 1 << 1);
    EXPECT_EQ(follower->GetStyleHash(), Hash(u"A"));
    // Chosen after the render style became A but before this shader has looked at it. The next
    // look must not replace C with A.
    ASSERT_TRUE(chooser->SelectStyleByName(u"C"));
    chooser->GetPassMask(0);
    EXPECT_EQ(chooser->GetStyleHash(), Hash(u"C"));

    SetRenderStyle(u"B");
    follower->GetPassMask(0);
    chooser->GetPassMask(0);
    EXPECT_EQ(follower->GetStyleHash(), Hash(u"B"));
    EXPECT_EQ(chooser->GetStyleHash(), Hash(u"C"));  // chosen by hand: kept

    // A render style the file lacks leaves the style, and the shader follows on afterwards.
    SetRenderStyle(u"Unknown");
    follower->GetPassMask(0);
    EXPECT_EQ(follower->GetStyleHash(), Hash(u"B"));
    SetRenderStyle(u"A");
    follower->GetPassMask(0);
    // The follower stays on B although the file has a style A: its look at the unknown style came
    // in between.
    EXPECT_EQ(follower->GetStyleHash(), Hash(u"B"));
    // The plain shader skipped every change and now jumps straight to the current one.
    plain->GetPassMask(0);
    // plain was still on Default, the style it had followed, so A takes effect at once without B
    // in between.
    EXPECT_EQ(plain->GetStyleHash(), Hash(u"A"));
}

TEST_F(MaterialsShaderTest, BindingCachesAreClearedWhenTheOwnerChanges) {
    Write("Shaders/Bound.ZRS",
          "<S><Style><Technique><Pass Index=\"0\"><Fragment VShader=\"Plain.vsh\" "
          "PShader=\"Plain.psh\"/></Pass>"
          "<Pass Index=\"5\"><Fragment VShader=\"Plain.vsh\" "
          "PShader=\"Plain.psh\"/></Pass></Technique></Style></S>");
    auto s = Make(device_, u"Bound.ZRS");
    ShaderParams first, second;
    // Both holders get the same matrix, so only the parameter pointer can show which holder was
    // used.
    const Matrix4 m;
    const float tint[4] = {1, 0, 0, 1};
    first.SetMatrix(first.AddParam(u"WorldViewProj", kParamMatrix, false, true), &m);
    first.SetVector(first.AddParam(u"Tint", kParamVector), tint);
    // The second holder has no Tint, which gives the missing case further down.
    second.SetMatrix(second.AddParam(u"WorldViewProj", kParamMatrix, false, true), &m);

    s->SetParent(&first);
    ASSERT_TRUE(s->ValidatePass(0, 0));
    ASSERT_TRUE(s->ApplyFragment(0, 0, 0));
    // The third argument is the pass Index; the last one picks the vertex cache (false) or the
    // pixel cache (true).
    const BindingCache* vc = s->FindBindingCache(0, 0, 0, 0, false);
    const BindingCache* pc = s->FindBindingCache(0, 0, 0, 0, true);
    ASSERT_NE(vc, nullptr);
    ASSERT_EQ(vc->size(), 1u);
    // An entry is a pointer to the holder's own parameter. That is why the caches must be cleared
    // with a new owner: the old entries would go on reading the old one.
    EXPECT_EQ((*vc)[0], first.FindOwnParam(InternParamName(u"WorldViewProj")));
    EXPECT_EQ((*pc)[0], first.FindOwnParam(InternParamName(u"Tint")));

    // The same owner again keeps the caches.
    s->SetParent(&first);
    EXPECT_NE((*vc)[0], nullptr);

    s->SetParent(&second);
    // The entries become null but the cache itself stays in place, so the pointers fetched above
    // remain usable.
    EXPECT_EQ((*vc)[0], nullptr);
    EXPECT_EQ((*pc)[0], nullptr);
    device_.ClearRecords();
    ASSERT_TRUE(s->ApplyFragment(0, 0, 0));
    ASSERT_EQ(device_.vertexConstants.size(), 1u);
    EXPECT_EQ(device_.vertexConstants[0].param, second.FindOwnParam(InternParamName(u"WorldViewProj")));
    // Null means not looked up yet, while this marker means looked up and not there. No pixel
    // constant is sent for it.
    EXPECT_EQ((*pc)[0], MissingParamMarker());
    EXPECT_TRUE(device_.pixelConstants.empty());

    // A pass Index that no pass has uses the first pass's caches.
    const BindingCache* other = s->FindBindingCache(0, 0, 5, 0, false);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->empty());
    ASSERT_TRUE(s->ApplyFragment(7, 0, 0));
    // Index 7 does not exist, so that call worked on the caches of pass 0 and left those of pass 5
    // untouched.
    EXPECT_TRUE(other->empty());
    ASSERT_TRUE(s->ApplyFragment(5, 0, 0));
    EXPECT_EQ(other->size(), 1u);
    EXPECT_FALSE(s->ApplyFragment(0, 1, 0));  // no such fragment
    EXPECT_FALSE(s->ApplyFragment(0, 0, 3));  // no such style
}

TEST_F(MaterialsShaderTest, ApplyAllAppliesEveryPassInIndexOrder) {
    Write("Shaders/Passes.ZRS",
          "<S><Style><Technique>"
          "<Pass Index=\"1\"><Fragment VShader=\"V.ZRLS\" PShader=\"P.ZRLS\" ZTest=\"Greater\"/></Pass>"
          "<Pass Index=\"0\"><Fragment VShader=\"V.ZRLS\" PShader=\"P.ZRLS\" ZTest=\"Less\"/>"
          "<Fragment VShader=\"V.ZRLS\" PShader=\"P.ZRLS\" ZTest=\"Equal\"/></Pass>"
          "</Technique></Style></S>");
    auto s = Make(device_, u"Passes.ZRS");
    s->ApplyAll();
    // Pass 0's two fragments, then pass 1's: the last state set is pass 1's.
    EXPECT_EQ(device_.GetRenderState(kRsZFunc), kCmpGreater);
    // One flush for each fragment: two in pass 0 and one in pass 1.
    EXPECT_EQ(device_.flushes, 3);
}

TEST_F(MaterialsShaderTest, TheDeviceMakesShadersThroughTheRegisteredFactory) {
    Shader* s = device_.CreateShader(u"Styles.ZRS");
    // Proves that the factory made the object, and that the unchecked cast in the fixture's Make
    // is valid.
    ASSERT_NE(dynamic_cast<MaterialShader*>(s), nullptr);
    EXPECT_TRUE(s->IsAvailable());
    EXPECT_EQ(device_.GetShaders().size(), 1u);
    // The device draws through these three.
    EXPECT_TRUE(s->ValidatePass(0, s->StyleIndexOf(Hash(u"Default"))));
    EXPECT_EQ(s->GetFragmentCount(0, 0), 1);
    EXPECT_TRUE(s->ApplyFragment(0, 0, 0));
    // CreateShader hands the object to its caller. The device keeps only a list entry, which goes
    // with the shader.
    delete s;
    EXPECT_TRUE(device_.GetShaders().empty());
}

}  // namespace
}  // namespace zr::test
