// Shader parameters: names, holders and their chains, the setters' flags, and the process-wide
// shader settings.
#include <gtest/gtest.h>

#include <cstring>

#include "core/math/matrix.h"
#include "core/objects/identifiers.h"
#include "devices/video/shader_params.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"

namespace zr::test {
namespace {

// The empty name gets -1 rather than an id, and GetParamName answers ids outside the table with an
// empty string. Reading id a back gives the name without its "[0]", because element 0 and the bare
// name share one entry, while "[1]" has its own.
TEST(VideoShaderParamsTest, NamesInternCaseInsensitivelyAndArraysByTheirFirstElement) {
    const int32_t a = InternParamName(u"WorldArray[0]");
    EXPECT_EQ(InternParamName(u"WorldArray"), a);
    EXPECT_EQ(InternParamName(u"worldarray"), a);
    EXPECT_NE(InternParamName(u"WorldArray[1]"), a);
    EXPECT_EQ(InternParamName(u""), -1);
    EXPECT_EQ(GetParamName(a), u"WorldArray");
    EXPECT_EQ(GetParamName(-5), u"");
    EXPECT_EQ(GetParamName(1 << 30), u"");
    // This name must not be interned earlier in the process, since an existing entry would return
    // its old id and the comparison with a could fail.
    const int32_t b = InternParamName(u"SomethingNewForThisTest");
    EXPECT_GT(b, a) << "new names take the next id";
}

// A repeated AddParam, whatever its case or kind, returns the existing id and leaves the stored
// kind and spelling alone, yet the use count of the name still goes up by one.
TEST(VideoShaderParamsTest, AddingTwiceKeepsOneParameterAndCountsBothUses) {
    ShaderParams holder;
    const int32_t id = holder.AddParam(u"UseCountedName", kParamVector);
    // The count is read here and compared as a difference, because names are counted in a table
    // outside the holder and other holders may have used the same name.
    const int32_t uses = GetParamNameUseCount(id);
    EXPECT_EQ(holder.AddParam(u"usecountedname", kParamMatrix), id);
    EXPECT_EQ(GetParamNameUseCount(id), uses + 1);
    EXPECT_EQ(holder.GetParams().size(), 1u);
    EXPECT_EQ(holder.FindParam(id)->kind, kParamVector) << "the first one stays as it was";
    EXPECT_EQ(holder.FindParam(id)->name, u"UseCountedName");
    // The last two arguments are the local flag and the copy flag. The copy is asked for here and
    // dropped, as the kind is a scalar.
    ShaderParam* scalar = holder.FindParam(holder.AddParam(u"ScalarWithCopy", kParamScalar, false, true));
    EXPECT_FALSE(scalar->copy) << "a scalar never has a copy";
    EXPECT_TRUE(scalar->active);
}

// A setter on a holder without the parameter passes the value up to the parent that has it. The
// first pair shows this with 42; the second marks the parameter local, which stops writes from
// below but not lookups.
TEST(VideoShaderParamsTest, ChildrenWriteThroughToTheirParentsUnlessTheParentKeepsItLocal) {
    ShaderParams parent, child;
    child.SetParent(&parent);
    const int32_t time = parent.AddParam(u"Time", kParamScalar);
    EXPECT_EQ(child.FindParam(time), parent.FindParam(time)) << "lookups go up the chain";
    child.SetScalar(time, 42);
    EXPECT_EQ(parent.FindParam(time)->scalar, 42u);
    EXPECT_EQ(parent.FindParam(time)->valueHash, 42u) << "a scalar's hash is its value";

    ShaderParams localParent, localChild;
    localChild.SetParent(&localParent);
    // "Time" gets the same id in this second pair of holders, because ids belong to names and not
    // to holders. Only the local flag differs from the first pair.
    const int32_t id = localParent.AddParam(u"Time", kParamScalar, true);
    localParent.SetScalar(id, 1);
    localChild.SetScalar(id, 2);
    EXPECT_EQ(localParent.FindParam(id)->scalar, 1u) << "local: the child does not write it";
    EXPECT_EQ(localChild.FindParam(id)->scalar, 1u) << "reading ignores the local flag";
    localParent.SetScalar(id, 3);
    EXPECT_EQ(localParent.FindParam(id)->scalar, 3u) << "the owner itself still writes it";

    ShaderParams lonely;
    lonely.SetScalar(time, 9);  // no such parameter anywhere: nothing happens
    EXPECT_EQ(lonely.FindParam(time), nullptr);
    // -1 is the id an empty name gets, so a lookup with it has to end in null and must not match a
    // parameter.
    EXPECT_EQ(lonely.FindParam(-1), nullptr);
}

// With the copy flag set, SetMatrix and SetData take the bytes at the time of the call. Without it
// the parameter keeps the caller's pointer, so that memory must outlive its use and later edits
// show through without setting the changed flag.
TEST(VideoShaderParamsTest, CopiedMatricesAreSnapshotsAndReferencedOnesFollowTheCaller) {
    ShaderParams holder;
    const int32_t copied = holder.AddParam(u"CopiedMatrix", kParamMatrix, false, true);
    const int32_t referenced = holder.AddParam(u"ReferencedMatrix", kParamMatrix, false, false);
    Matrix4 m = Matrix4::Translation(Vector3{1, 2, 3});
    holder.SetMatrix(copied, &m);
    holder.SetMatrix(referenced, &m);
    ShaderParam* c = holder.FindParam(copied);
    ShaderParam* r = holder.FindParam(referenced);
    // 64 bytes are the sixteen 4-byte floats of a matrix.
    EXPECT_EQ(c->size, 64);
    EXPECT_TRUE(c->changed);
    const uint32_t hash = c->UpdateHash();
    EXPECT_FALSE(c->changed);
    EXPECT_EQ(hash, HashBuffer(0, &m, 64));
    // Hashing clears the changed flag that SetMatrix set. Without this call the later check on
    // r->changed would see the old flag and say nothing about the edit of m.
    r->UpdateHash();
    m.m[3][0] = 5.0f;
    EXPECT_EQ(static_cast<const Matrix4*>(c->data)->m[3][0], 1.0f) << "the copy does not see the change";
    EXPECT_EQ(static_cast<const Matrix4*>(r->data)->m[3][0], 5.0f) << "the reference does";
    EXPECT_FALSE(r->changed) << "but nothing told the parameter";

    // The keyed setter stores the caller's number as the hash and leaves changed clear, so
    // UpdateHash returns 1234 and does not hash the matrix bytes, which by now hold 5 in the
    // edited cell.
    holder.SetMatrixKeyed(referenced, &m, 1234);
    EXPECT_EQ(r->valueHash, 1234u);
    EXPECT_FALSE(r->changed);
    EXPECT_EQ(r->UpdateHash(), 1234u) << "a keyed hash is the caller's";

    const int32_t data = holder.AddParam(u"DataBlock", kParamData, false, true);
    uint8_t bytes[3] = {'a', 'b', 'c'};
    holder.SetData(data, bytes, 3);
    // The caller's buffer is changed before the hash is first computed, so the hash of "abc"
    // proves that the holder's own bytes are read and not "zbc".
    bytes[0] = 'z';
    ShaderParam* d = holder.FindParam(data);
    EXPECT_EQ(static_cast<const uint8_t*>(d->data)[0], 'a');
    EXPECT_EQ(d->UpdateHash(), 0x2C17398Fu) << "HashBuffer of \"abc\"";
}

// Reports its own destruction through a counter of the caller, which must therefore outlive the
// texture.
class CountedTexture : public Texture {
public:
    explicit CountedTexture(int* deleted) : Texture(kTexture2D), deleted_(deleted) {}
    ~CountedTexture() override { ++*deleted_; }
    int32_t GetFormat() const override { return 0; }

private:
    int* deleted_;
};

// For objects the last AddParam argument decides ownership: false hands the texture to the holder,
// which deletes it in its destructor, and true leaves it with the caller. Only the first of the
// two is gone when the holder's scope ends, so the count is 1.
TEST(VideoShaderParamsTest, AHolderDeletesTheObjectsItWasGivenButNotTheOnesItReferences) {
    int deleted = 0;
    auto* owned = new CountedTexture(&deleted);
    // This one lives on the stack, so a holder that deleted it would corrupt memory. Its own
    // destructor runs after the final check and still finds the counter, which is declared before
    // it.
    CountedTexture referenced(&deleted);
    {
        ShaderParams holder;
        const int32_t a = holder.AddParam(u"OwnedTexture", kParamObject, false, false);
        const int32_t b = holder.AddParam(u"ReferencedTexture", kParamObject, false, true);
        holder.SetTexture(a, owned);
        holder.SetTexture(b, &referenced);
        EXPECT_EQ(holder.FindParam(a)->GetTexture(), owned);
        EXPECT_TRUE(holder.FindParam(a)->HasValue());
        holder.RemoveParam(999999);  // none: nothing
    }
    EXPECT_EQ(deleted, 1);
}

// Setting an existing name, compared without case, removes the old entry and appends the new one.
// A, UNSIGNED_CUBEMAP, a therefore ends as UNSIGNED_CUBEMAP, a. The list is process-wide, hence
// the clearing before and after.
TEST(VideoShaderParamsTest, DefinesAreReplacedByNameAndAppended) {
    ClearShaderDefines();
    SetShaderDefine(u"A", u"1");
    SetShaderDefine(u"UNSIGNED_CUBEMAP", u"1");
    SetShaderDefine(u"a", u"2");
    const auto defines = GetShaderDefines();
    ASSERT_EQ(defines.size(), 2u);
    EXPECT_EQ(defines[0].first, u"UNSIGNED_CUBEMAP");
    EXPECT_EQ(defines[1].first, u"a");
    EXPECT_EQ(defines[1].second, u"2");
    ClearShaderDefines();
}

// A style is identified by the hash of its name. Changing it runs the detail level hook once more
// with the current level, so one call with 3 and one style change record 3 twice.
TEST(VideoShaderParamsTest, TheRenderStyleSetsTheDetailLevelAgain) {
    EXPECT_EQ(GetRenderStyle(), static_cast<int32_t>(HashWideString(u"Default")));
    std::vector<int32_t> calls;
    SetShaderDetailLevelHook([&calls](int32_t level) { calls.push_back(level); });
    SetShaderDetailLevel(3);
    SetRenderStyle(u"SinglePass_ShadowMap");
    EXPECT_EQ(GetRenderStyle(), static_cast<int32_t>(HashWideString(u"SinglePass_ShadowMap")));
    EXPECT_EQ(calls, (std::vector<int32_t>{3, 3}));
    // The hook refers to the local vector and has to go before the test returns. Removing it first
    // also lets the next two calls restore the style and level without recording anything.
    SetShaderDetailLevelHook(nullptr);
    SetRenderStyle(u"Default");
    SetShaderDetailLevel(0);
}

// A shader stand-in: a definition is "found" when the file name is not empty.
class StubShader : public Shader {
public:
    StubShader(VideoDevice& device, WString name) : device_(device), name_(std::move(name)) {}
    // The device keeps plain pointers to its shaders, so each one must take itself off the list as
    // it dies. This also runs for a shader that was not listed, and it needs the device to be
    // still alive.
    ~StubShader() override { device_.UnlistShader(this); }
    void ClearBindings() override {}
    Shader* Clone() override { return nullptr; }
    bool IsAvailable() override { return true; }
    WString GetName() override { return name_; }
    void SetStyleHash(int32_t, int32_t) override {}
    bool RecordTechniqueChoice(int32_t) override { return false; }
    bool SelectStyleByName(WStringView) override { return false; }
    bool SelectStyle(int32_t) override { return false; }
    bool SelectStyleByHash(int32_t) override { return false; }
    int32_t GetStyleIndex() override { return 0; }
    int32_t GetStyleHash() override { return 0; }
    void SelectTechniqueByLevel(int32_t) override {}
    int32_t HasValidatedTechnique(int32_t) override { return 0; }
    void ApplyAll() override {}
    int32_t GetPassMask(int32_t) override { return 0; }
    int32_t ValidateCurrentStyle() override { return 0; }
    bool IsTechniqueValidated(int32_t) override { return false; }
    int32_t StyleIndexOf(int32_t) override { return 0; }
    bool ValidatePass(int32_t, int32_t) override { return false; }
    int32_t GetFragmentCount(int32_t, int32_t) override { return 0; }
    bool ApplyFragment(int32_t, int32_t, int32_t) override { return false; }

private:
    VideoDevice& device_;
    WString name_;
};

// Fills in the functions a device must provide with empty bodies and leaves CreateShader and the
// shader list to the base class, which are what the test exercises.
class NullDevice : public VideoDevice {
public:
    bool Reset(WindowBase*, int32_t, int32_t, int32_t, std::vector<Texture*>*) override { return true; }
    void SetGamma(float, float) override {}
    void Clear(int32_t, const ColorF&, float, int32_t) override {}
    bool CaptureScreen(std::vector<uint32_t>&, int32_t*, int32_t*) override { return false; }
    void DumpStats() override {}
};

TEST(VideoShaderParamsTest, CreateShaderListsOnlyShadersThatFoundTheirDefinition) {
    NullDevice device;
    // The factory hands back a shader in both cases and signals a missing definition by an empty
    // name, which is what keeps CreateShader from listing it.
    SetShaderObjectFactory([](VideoDevice& d, WStringView file) -> Shader* {
        return new StubShader(d, file == u"Missing.ZRS" ? WString() : WString(u"Shaders\\") + WString(file));
    });
    // The caller owns the shaders. The device is declared before these pointers, so it is
    // destroyed after them and their destructors can still reach it.
    std::unique_ptr<Shader> found(device.CreateShader(u"zrLine.ZRS"));
    std::unique_ptr<Shader> missing(device.CreateShader(u"Missing.ZRS"));
    ASSERT_NE(found, nullptr);
    ASSERT_NE(missing, nullptr) << "a shader comes back either way";
    EXPECT_EQ(device.GetShaders(), (std::vector<Shader*>{found.get()}));
    EXPECT_TRUE(found->GetPassMasks().empty());
    found.reset();
    EXPECT_TRUE(device.GetShaders().empty());
    // The factory is process-wide and would otherwise stay installed for later tests.
    SetShaderObjectFactory(nullptr);
}

}  // namespace
}  // namespace zr::test
