/*
 * Gives a material its drawable shader by sharing parsed definitions between materials and keeping
 * per-material state beside them. A process-wide map holds one reference-counted definition per
 * device and path; the last MaterialShader to let go removes and deletes it. The style list, and
 * with it the selected technique of a style, lives in the shared definition, while the current
 * style and the binding caches belong to the object. Drawing calls turn a style hash or index into
 * a style, take its technique index and forward to the definition, with the object's own caches
 * when a fragment is applied. A shader whose file did not resolve has no definition, and its calls
 * then return failure values or do nothing.
 */
#include "devices/materials/material_shader.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/base/log.h"
#include "core/base/resource_factory.h"
#include "devices/video/video_device.h"

namespace zr {

namespace {

// One definition per file and device for the whole process.
using DefinitionKey = std::pair<const VideoDevice*, WString>;
// Orders by device first, then by path without regard to case, so two spellings of a path that
// differ only in case reach the same definition.
struct KeyLess {
    bool operator()(const DefinitionKey& a, const DefinitionKey& b) const {
        if (a.first != b.first) return a.first < b.first;
        return WideLessNoCase(a.second, b.second);
    }
};

// The static sits inside the function so that it is constructed on first use, whatever order the
// program's other statics are initialised in.
std::map<DefinitionKey, ShaderDefinition*, KeyLess>& Definitions() {
    static std::map<DefinitionKey, ShaderDefinition*, KeyLess> map;
    return map;
}

void ReleaseDefinition(ShaderDefinition* d) {
    if (!d || --d->refCount > 0) return;
    // The key is rebuilt from the definition itself, so the entry has to go before the delete.
    // Erasing also keeps a later lookup from finding a dangling pointer.
    Definitions().erase(DefinitionKey(&d->GetDevice(), d->GetPath()));
    delete d;
}

}  // namespace

size_t LoadedShaderDefinitionCount() {
    return Definitions().size();
}

// Takes no reference: the result stays valid only while some MaterialShader holds the definition.
// The path is compared as given, so it must be in the resolved form that the constructor uses as
// key.
ShaderDefinition* FindShaderDefinition(const VideoDevice& device, WStringView path) {
    auto it = Definitions().find(DefinitionKey(&device, WString(path)));
    return it == Definitions().end() ? nullptr : it->second;
}

// Reaches the definitions of every device, since the map is shared by the whole process.
void ApplyShaderDetailLevel(int32_t level) {
    for (auto& entry : Definitions()) {
        entry.second->ResetValidation();
        entry.second->SetDetailLevel(level);
    }
}

// ---- construction --------------------------------------------------------------------------------

MaterialShader::MaterialShader(VideoDevice& device, WStringView fileName) : device_(device) {
    const WString path = ShaderFactory().Resolve(fileName, true);
    if (path.empty()) return;
    // A reference into the map: a missing key inserts a null slot, which the assignment below
    // fills, so one lookup serves both the find and the insert.
    ShaderDefinition*& d = Definitions()[DefinitionKey(&device, path)];
    if (!d) {
        d = new ShaderDefinition(device, path);
        d->SetDetailLevel(GetShaderDetailLevel());
    }
    Attach(d);
}

MaterialShader::MaterialShader(VideoDevice& device, ShaderDefinition* definition) : device_(device) {
    if (definition) Attach(definition);
}

// Takes a reference and shapes bindings_ like the definition: style, technique, pass, fragment.
// Runs once per object, from a constructor, and the destructor gives the reference back.
void MaterialShader::Attach(ShaderDefinition* definition) {
    definition_ = definition;
    ++definition_->refCount;
    const std::vector<ShaderStyle>& styles = definition_->Styles();
    bindings_.resize(styles.size());
    for (size_t s = 0; s < styles.size(); ++s) {
        bindings_[s].resize(styles[s].techniques.size());
        for (size_t t = 0; t < styles[s].techniques.size(); ++t) {
            const std::vector<ShaderPass>& passes = styles[s].techniques[t].passes;
            TechniqueBindings& tb = bindings_[s][t];
            tb.resize(passes.size());
            for (size_t p = 0; p < passes.size(); ++p) {
                // The pass's own index is copied because ApplyFragment and FindBindingCache search
                // by it, not by position in the vector.
                tb[p].index = passes[p].index;
                tb[p].fragments.resize(passes[p].fragments.size());
            }
        }
    }
    styleIndex_ = 0;
    styleHash_ = styles.empty() ? 0 : styles[0].hash;
    // These point into the definition and stay usable only as long as this object holds its
    // reference.
    passMasks_ = &definition_->PassMasks();
    techniqueChoices_ = &definition_->TechniqueChoices();
    // -3 marks that no render style has been followed yet, which makes the first FollowRenderStyle
    // try the global style whatever the current one is.
    followedRenderStyle_ = -3;
}

MaterialShader::~MaterialShader() {
    if (definition_) {
        device_.UnlistShader(this);
        ReleaseDefinition(definition_);
        definition_ = nullptr;
    }
}

// The copy shares the definition but starts afresh at style 0 with its own caches; the style
// selected here is not carried over.
Shader* MaterialShader::Clone() {
    return new MaterialShader(device_, definition_);
}

void MaterialShader::SetParent(ShaderParams* parent) {
    // Cached entries were resolved under the old parent, so they are dropped when it changes. The
    // comparison comes before the base call, while GetParent still gives the old one.
    if (parent != GetParent()) ClearBindings();
    Shader::SetParent(parent);
}

void MaterialShader::ClearBindings() {
    for (StyleBindings& s : bindings_)
        for (TechniqueBindings& t : s)
            for (PassBindings& p : t)
                for (FragmentCaches& f : p.fragments) {
                    // Entries are nulled in place, so the caches keep their size.
                    std::fill(f.vertex.begin(), f.vertex.end(), nullptr);
                    std::fill(f.pixel.begin(), f.pixel.end(), nullptr);
                }
}

WString MaterialShader::GetName() {
    return definition_ ? definition_->GetPath() : WString();
}

// ---- styles --------------------------------------------------------------------------------------

ShaderStyle* MaterialShader::Style(int32_t index) const {
    if (!definition_ || index < 0 || index >= static_cast<int32_t>(definition_->Styles().size()))
        return nullptr;
    return &definition_->Styles()[static_cast<size_t>(index)];
}

// Hash 0 stands for the current style. Otherwise the first style with the hash wins, and -1 means
// there is none.
int32_t MaterialShader::FindStyle(int32_t hash) const {
    if (!definition_) return -1;
    if (hash == 0) return Style(styleIndex_) ? styleIndex_ : -1;
    const std::vector<ShaderStyle>& styles = definition_->Styles();
    for (size_t i = 0; i < styles.size(); ++i)
        if (styles[i].hash == hash) return static_cast<int32_t>(i);
    return -1;
}

void MaterialShader::SetStyleHash(int32_t hash, int32_t styleIndex) {
    // Written to the shared definition, so other shaders on the same file and device see the new
    // hash too.
    if (ShaderStyle* s = Style(styleIndex)) s->hash = hash;
}

// Records the technique index that the style with this hash has now, or -1 if no style has it.
// True means a usable technique was recorded. Hash 0 gets no special meaning here, unlike in
// FindStyle.
bool MaterialShader::RecordTechniqueChoice(int32_t hash) {
    if (!definition_) return false;
    const std::vector<ShaderStyle>& styles = definition_->Styles();
    for (const ShaderStyle& s : styles) {
        if (s.hash != hash) continue;
        definition_->TechniqueChoices().emplace(hash, s.techniqueIndex);
        return s.techniqueIndex != -1;
    }
    definition_->TechniqueChoices().emplace(hash, -1);
    return false;
}

bool MaterialShader::SelectStyleByName(WStringView name) {
    if (!definition_) return false;
    const std::vector<ShaderStyle>& styles = definition_->Styles();
    for (size_t i = 0; i < styles.size(); ++i) {
        if (WideEqualsNoCase(styles[i].name, name)) {
            styleIndex_ = static_cast<int32_t>(i);
            styleHash_ = styles[i].hash;
            return true;
        }
    }
    return false;
}

bool MaterialShader::SelectStyle(int32_t index) {
    ShaderStyle* s = Style(index);
    if (!s) return false;
    styleIndex_ = index;
    styleHash_ = s->hash;
    return true;
}

bool MaterialShader::SelectStyleByHash(int32_t hash) {
    if (!definition_) return false;
    const std::vector<ShaderStyle>& styles = definition_->Styles();
    for (size_t i = 0; i < styles.size(); ++i) {
        if (styles[i].hash == hash) {
            styleIndex_ = static_cast<int32_t>(i);
            styleHash_ = hash;
            return true;
        }
    }
    return false;
}

int32_t MaterialShader::StyleIndexOf(int32_t hash) {
    return definition_ ? definition_->StyleIndexOf(hash) : -1;
}

// Picks the first technique, in stored order, whose detailId is at least the level, or the last
// one if none is. With detailIds 1, 2, 4, level 3 gives index 2 and level 9 also gives index 2.
// The choice is stored in the shared style, so it changes for other users of the definition as
// well.
void MaterialShader::SelectTechniqueByLevel(int32_t level) {
    ShaderStyle* s = Style(styleIndex_);
    if (!s) return;
    if (s->techniques.empty()) {
        s->techniqueIndex = -1;
        return;
    }
    s->techniqueIndex = static_cast<int32_t>(s->techniques.size()) - 1;
    for (size_t i = 0; i < s->techniques.size(); ++i) {
        if (s->techniques[i].detailId >= level) {
            s->techniqueIndex = static_cast<int32_t>(i);
            break;
        }
    }
}

// Gives -1 without a style or selected technique, 1 if any technique of the style is validated,
// even one not selected, and 0 otherwise.
int32_t MaterialShader::HasValidatedTechnique(int32_t hash) {
    ShaderStyle* s = Style(FindStyle(hash));
    if (!s || s->techniqueIndex == -1) return -1;
    for (const ShaderTechnique& t : s->techniques)
        if (t.validated) return 1;
    return 0;
}

bool MaterialShader::IsTechniqueValidated(int32_t hash) {
    int32_t index;
    // With no hash to search for, the current index is used directly; otherwise hash 0 is replaced
    // by the current style's hash.
    if (hash == 0 && styleHash_ == 0)
        index = Style(styleIndex_) ? styleIndex_ : -1;
    else
        index = FindStyle(hash == 0 ? styleHash_ : hash);
    ShaderStyle* s = Style(index);
    if (!s || s->techniqueIndex < 0 || s->techniqueIndex >= static_cast<int32_t>(s->techniques.size()))
        return false;
    return s->techniques[static_cast<size_t>(s->techniqueIndex)].validated;
}

void MaterialShader::FollowRenderStyle() {
    const int32_t global = GetRenderStyle();
    if (followedRenderStyle_ == global) return;
    // Only a shader still on the style it last followed moves along. With 5 followed and the
    // global now 7, a shader on 5 goes to 7, while one put on 9 by hand stays there. If no style
    // has the new hash, the selection is left as it was.
    if (styleHash_ == followedRenderStyle_ || followedRenderStyle_ == -3) SelectStyleByHash(global);
    followedRenderStyle_ = global;
}

int32_t MaterialShader::GetPassMask(int32_t hash) {
    // Must come before the lookup, because hash 0 resolves to the current style, which this call
    // may change.
    FollowRenderStyle();
    const int32_t index = FindStyle(hash);
    ShaderStyle* s = Style(index);
    if (!s || s->techniqueIndex == -1) return 0;
    return definition_->GetPassMask(index, s->techniqueIndex);
}

int32_t MaterialShader::ValidateCurrentStyle() {
    ShaderStyle* s = Style(styleIndex_);
    if (!s || s->techniqueIndex == -1) return -1;
    // The outcome of the validation is not passed on: the caller gets the technique index either
    // way, and -1 only when there is nothing to validate.
    definition_->ValidatePass(styleIndex_, s->techniqueIndex, 0, this);
    return s->techniqueIndex;
}

// ---- drawing -------------------------------------------------------------------------------------

bool MaterialShader::ValidatePass(int32_t passIndex, int32_t styleIndex) {
    ShaderStyle* s = Style(styleIndex);
    if (!s || s->techniqueIndex == -1) return false;
    return definition_->ValidatePass(styleIndex, s->techniqueIndex, passIndex, this);
}

bool MaterialShader::DescribePass(int32_t styleHash, int32_t passIndex, PassDescription* out) {
    FollowRenderStyle();
    const int32_t index = FindStyle(styleHash);
    ShaderStyle* s = Style(index);
    if (!s || s->techniqueIndex < 0) return false;
    return definition_->DescribePass(index, s->techniqueIndex, passIndex, out);
}

int32_t MaterialShader::GetFragmentCount(int32_t passIndex, int32_t styleIndex) {
    ShaderStyle* s = Style(styleIndex);
    if (!s || s->techniqueIndex == -1) return 0;
    return definition_->GetFragmentCount(styleIndex, s->techniqueIndex, passIndex);
}

bool MaterialShader::ApplyFragment(int32_t passIndex, int32_t fragment, int32_t styleIndex) {
    ShaderStyle* s = Style(styleIndex);
    if (!s || s->techniqueIndex < 0) return false;
    const size_t si = static_cast<size_t>(styleIndex);
    const size_t ti = static_cast<size_t>(s->techniqueIndex);
    // bindings_ got its shape in Attach, so indices are checked against it as well as against the
    // style.
    if (si >= bindings_.size() || ti >= bindings_[si].size()) return false;
    TechniqueBindings& passes = bindings_[si][ti];
    if (passes.empty()) return false;
    // The first pass's caches serve when no pass carries the requested index; the definition still
    // receives passIndex unchanged.
    PassBindings* pass = &passes.front();
    for (PassBindings& p : passes)
        if (p.index == passIndex) {
            pass = &p;
            break;
        }
    if (fragment < 0 || fragment >= static_cast<int32_t>(pass->fragments.size())) return false;
    FragmentCaches& caches = pass->fragments[static_cast<size_t>(fragment)];
    return definition_->ApplyFragment(styleIndex, s->techniqueIndex, passIndex, fragment, this, caches.vertex,
                                      caches.pixel);
}

// Applies the current style as it stands, without following the global render style first. A
// fragment that fails does not stop the ones after it.
void MaterialShader::ApplyAll() {
    ShaderStyle* s = Style(styleIndex_);
    if (!s || s->techniqueIndex < 0 || s->techniqueIndex >= static_cast<int32_t>(s->techniques.size()))
        return;
    const int32_t passes =
        static_cast<int32_t>(s->techniques[static_cast<size_t>(s->techniqueIndex)].passes.size());
    for (int32_t p = 0; p < passes; ++p) {
        const int32_t fragments = definition_->GetFragmentCount(styleIndex_, s->techniqueIndex, p);
        for (int32_t i = 0; i < fragments; ++i)
            ApplyFragment(p, i, styleIndex_);
    }
}

// Read-only view of the caches that ApplyFragment fills in. Unlike there, an unknown pass index
// gives null instead of falling back to the first pass.
const BindingCache* MaterialShader::FindBindingCache(int32_t style, int32_t technique, int32_t passIndex,
                                                     int32_t fragment, bool pixel) const {
    if (style < 0 || style >= static_cast<int32_t>(bindings_.size())) return nullptr;
    const StyleBindings& sb = bindings_[static_cast<size_t>(style)];
    if (technique < 0 || technique >= static_cast<int32_t>(sb.size())) return nullptr;
    for (const PassBindings& p : sb[static_cast<size_t>(technique)]) {
        if (p.index != passIndex) continue;
        if (fragment < 0 || fragment >= static_cast<int32_t>(p.fragments.size())) return nullptr;
        const FragmentCaches& f = p.fragments[static_cast<size_t>(fragment)];
        return pixel ? &f.pixel : &f.vertex;
    }
    return nullptr;
}

}  // namespace zr
