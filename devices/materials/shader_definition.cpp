/*
 * Turns an XML shader file into a tree of styles, techniques, passes and fragments, then picks
 * techniques the device accepts and sets up its fragments for drawing. Load passes start tags to
 * OnStartTag, which appends at the end of the tree, while ParseFragment creates the shaders and
 * records the render states. ValidatePass runs ApplyFragment on a candidate technique, moves on to
 * later ones when it fails, and marks in the tree what passed. Callers bring their own technique
 * number and binding caches, so one tree can serve several shaders.
 */
#include "devices/materials/shader_definition.h"

#include <algorithm>
#include <cstring>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/resource_factory.h"
#include "core/objects/identifiers.h"
#include "devices/materials/shader_factory.h"
#include "devices/video/video_device.h"

namespace zr {

namespace {

// No table entry may use this value, because ParseFragment recognises an unknown name by comparing
// the result with it.
constexpr uint32_t kUnknownName = 0x7FFFFFFF;

struct NamedValue {
    const char16_t* name;
    uint32_t value;
};

constexpr NamedValue kCompareNames[] = {
    {u"Never", kCmpNever},
    {u"Less", kCmpLess},
    {u"Equal", kCmpEqual},
    {u"LessEqual", kCmpLessEqual},
    {u"Greater", kCmpGreater},
    {u"NotEqual", kCmpNotEqual},
    {u"GreaterEqual", kCmpGreaterEqual},
    {u"Always", kCmpAlways},
};

constexpr NamedValue kBlendNames[] = {
    {u"Zero", kBlendZero},
    {u"One", kBlendOne},
    {u"SrcColor", kBlendSrcColor},
    {u"InvSrcColor", kBlendInvSrcColor},
    {u"SrcAlpha", kBlendSrcAlpha},
    {u"InvSrcAlpha", kBlendInvSrcAlpha},
    {u"DestAlpha", kBlendDestAlpha},
    {u"InvDestAlpha", kBlendInvDestAlpha},
    {u"DestColor", kBlendDestColor},
    {u"InvDestColor", kBlendInvDestColor},
    {u"SrcAlphaSat", kBlendSrcAlphaSat},
    {u"BothSrcAlpha", kBlendBothSrcAlpha},
    {u"BothInvSrcAlpha", kBlendBothInvSrcAlpha},
    {u"BlendFactor", kBlendBlendFactor},
    {u"InvBlendFactor", kBlendInvBlendFactor},
};

// The file's word for replacing the stencil value with the reference is "Set", not "Replace".
constexpr NamedValue kStencilOpNames[] = {
    {u"Keep", kStencilKeep},       {u"Zero", kStencilZero},       {u"Set", kStencilReplace},
    {u"IncrSat", kStencilIncrSat}, {u"DecrSat", kStencilDecrSat}, {u"Invert", kStencilInvert},
    {u"Incr", kStencilIncr},       {u"Decr", kStencilDecr},
};

// A linear search that ignores case, so "srcalpha" finds SrcAlpha. The array size is deduced from
// the table, so a new row needs no count to be updated.
template <size_t N>
uint32_t Lookup(const NamedValue (&table)[N], WStringView name) {
    for (const NamedValue& e : table)
        if (WideEqualsNoCase(name, e.name)) return e.value;
    return kUnknownName;
}

bool IsTrue(const WString& value) {
    return ParseIntAt(value) != 0;
}

}  // namespace

uint32_t ParseCompareName(WStringView name) {
    return Lookup(kCompareNames, name);
}
uint32_t ParseBlendName(WStringView name) {
    return Lookup(kBlendNames, name);
}
uint32_t ParseStencilOpName(WStringView name) {
    return Lookup(kStencilOpNames, name);
}

// ---- techniques ----------------------------------------------------------------------------------

ShaderPass* ShaderTechnique::FindPass(int32_t index) {
    // The index is compared with the pass's Index attribute, not its position: with a single pass
    // of Index 3, asking for 0 gives null. When two passes share an Index, the first one wins.
    for (ShaderPass& p : passes)
        if (p.index == index) return &p;
    return nullptr;
}

const ShaderPass* ShaderTechnique::FindPass(int32_t index) const {
    return const_cast<ShaderTechnique*>(this)->FindPass(index);
}

ShaderPass* ShaderTechnique::FindPassOrFirst(int32_t index) {
    // With passes of Index 0 and 2, asking for 5 yields pass 0. Null comes back only when the
    // technique has no passes.
    if (ShaderPass* p = FindPass(index)) return p;
    return passes.empty() ? nullptr : &passes.front();
}

const ShaderPass* ShaderTechnique::FindPassOrFirst(int32_t index) const {
    return const_cast<ShaderTechnique*>(this)->FindPassOrFirst(index);
}

// ---- loading -------------------------------------------------------------------------------------

ShaderDefinition::ShaderDefinition(VideoDevice& device, WStringView path)
    : device_(device), path_(path), loads_(WStringView()) {
    // The result is not looked at: a file that fails to parse still leaves a definition, holding
    // whatever styles were added.
    Load(path);
    // Construction counts as no user; the count rises only when someone takes the definition.
    refCount = 0;
    LogDebug("D3D9Video: %s created", path_);
}

ShaderDefinition::~ShaderDefinition() {
    // The counterpart of the Create calls in ParseFragment: shaders still held by fragments are
    // given back here. One replaced by a later attribute was given back at that point.
    for (ShaderStyle& s : styles_)
        for (ShaderTechnique& t : s.techniques)
            for (ShaderPass& p : t.passes)
                for (ShaderFragment& f : p.fragments) {
                    ReleasePixelShader(f.pixelShader);
                    ReleaseVertexShader(f.vertexShader);
                    f.pixelShader = nullptr;
                    f.vertexShader = nullptr;
                }
}

bool ShaderDefinition::Load(WStringView path) {
    // Asked before the file is opened, so a file that loads itself is turned down without being
    // read again.
    IncludeBudget::Verdict verdict = loads_.Check(path, false);
    std::unique_ptr<Stream> stream;
    if (verdict == IncludeBudget::kAllowed) {
        stream = Files().OpenUnique(path);
        // The definition's own file does not count against the bounds of its Load elements.
        if (loads_.Depth() > 0) verdict = loads_.Take(stream->GetSize());
    }
    // The verdict may come from Check, before opening, or from Take, once the size is known, so
    // both are reported here. A refused stream closes itself on return.
    switch (verdict) {
        case IncludeBudget::kAllowed:
            break;
        case IncludeBudget::kOpenAlready:
            LogWarning("D3D9Video: %s loads itself (through %s); the Load is ignored", path, path_);
            return false;
        case IncludeBudget::kTooDeep:
            LogWarning("D3D9Video: Load elements nest too deep at %s in %s", path, path_);
            return false;
        default:
            LogWarning("D3D9Video: the Load of %s in %s %s; it is ignored", path, path_,
                       IncludeBudget::Reason(verdict));
            return false;
    }
    LogDebug("D3D9Video: Loading %s", path);
    std::string text;
    ReadWholeStream(*stream, &text);
    // Closed before parsing, since a Load element met during the parse opens another file from
    // inside this call; a chain of Loads thus holds no outer files open.
    stream.reset();
    // Enter and Leave must enclose the parse, because nested Loads run inside it. If a file loads
    // a second one that loads the first again, Check finds the first still entered and the
    // recursion ends there.
    loads_.Enter(path);
    std::string error;
    const bool ok = ParseXmlStartTags(
        text, [this](const char* e, const XmlAttributes& a) { OnStartTag(e, a); }, &error);
    loads_.Leave();
    // Nothing is undone on an error: styles and techniques added before it stay in the tree.
    if (!ok) LogWarning("D3D9Video: %s contains errors (%s)", path, error);
    return ok;
}

void ShaderDefinition::AddStyle(WStringView name, bool named) {
    ShaderStyle s;
    // The style is added before it is named, so the reference below points at the stored element.
    // It holds only until the next style is added, as the vector may then move.
    styles_.push_back(s);
    if (!named) return;
    ShaderStyle& style = styles_.back();
    style.name = WString(name);
    style.hash = name.empty() ? 0 : static_cast<int32_t>(HashWideString(name));
    // emplace leaves an existing entry alone. If styles 0 and 3 share a name, the hash keeps
    // leading to 0, and 3 can be reached only by its index.
    styleIndex_.emplace(style.hash, static_cast<int32_t>(styles_.size() - 1));
}

// The element name serves only the warning. The returned pointer lasts until another style or
// technique is added, so callers use it at once and do not keep it.
ShaderTechnique* ShaderDefinition::LastTechnique(const char* element) {
    if (styles_.empty() || styles_.back().techniques.empty()) {
        LogWarning("D3D9Video: %s: a %s element before any Technique is ignored", path_, element);
        return nullptr;
    }
    return &styles_.back().techniques.back();
}

ShaderPass* ShaderDefinition::LastPass(const char* element) {
    ShaderTechnique* t = LastTechnique(element);
    // LastTechnique has already logged the reason, so a misplaced element is reported once.
    if (!t) return nullptr;
    if (t->passes.empty()) {
        LogWarning("D3D9Video: %s: a %s element before any Pass is ignored", path_, element);
        return nullptr;
    }
    return &t->passes.back();
}

// Only start tags arrive, so nesting is judged by order: an element belongs to the last one added
// of its parent kind. After a new Style, a Pass is ignored until a Technique follows, even if the
// previous style had one.
void ShaderDefinition::OnStartTag(const char* element, const XmlAttributes& attributes) {
    if (XmlNameIs(element, "Load")) {
        // The raw attributes are a flat list of name, value, name, value, hence the step of two.
        // The loop also copes with a null list.
        for (const char** a = attributes.Raw(); a && a[0] && a[1]; a += 2) {
            if (!XmlNameIs(a[0], "Name")) continue;
            const WString name = XmlValue(a[1]);
            // Definitions come with mods: a Load stays inside the data folders.
            if (!IsSafeRelativePath(NormalizeFileName(name))) {
                LogWarning("D3D9Video: %s: Load of %s, which is not a plain relative name, is ignored", path_,
                           name);
                continue;
            }
            const WString resolved = ShaderFactory().Resolve(name, true);
            if (!resolved.empty()) {
                // The loaded file appends to the same tree, so its styles take their place in
                // document order. A Technique that follows the Load in this file joins the last
                // style present by then, which may be one from the loaded file.
                Load(resolved);
                continue;
            }
            // An unresolved Load still leaves a style with one technique but no passes. Its pass
            // mask and fragment counts are 0, so it draws nothing, yet ValidatePass finds a
            // technique in it and does not report a failure.
            AddStyle(u"Missing", true);
            ShaderTechnique t;
            t.detailId = 0;
            t.defines = GetShaderDefines();
            styles_.back().techniques.push_back(std::move(t));
        }
    } else if (XmlNameIs(element, "Style")) {
        // Added before the attributes are read, so a Style without a Name also starts a new style
        // and its techniques do not fall to the previous one. Such a style gets no entry in
        // styleIndex_.
        AddStyle(u"", false);
        for (const char** a = attributes.Raw(); a && a[0] && a[1]; a += 2) {
            if (!XmlNameIs(a[0], "Name")) continue;
            ShaderStyle& s = styles_.back();
            s.name = XmlValue(a[1]);
            s.hash = s.name.empty() ? 0 : static_cast<int32_t>(HashWideString(s.name));
            styleIndex_.emplace(s.hash, static_cast<int32_t>(styles_.size() - 1));
        }
    } else if (XmlNameIs(element, "Technique")) {
        if (styles_.empty()) {
            LogWarning("D3D9Video: %s: a Technique element before any Style is ignored", path_);
            return;
        }
        ShaderTechnique t;
        // The global defines are copied at parse time and Define elements append to them. Changing
        // the global list later does not alter a technique already parsed.
        t.defines = GetShaderDefines();
        // Compared with the detail level in ValidatePass, which counts down to 1. A technique with
        // DetailID 0 therefore never matches a level and is reached only as the first technique or
        // as a fallback.
        if (const char* v = attributes.Find("DetailID")) t.detailId = ParseIntAt(XmlValue(v));
        styles_.back().techniques.push_back(std::move(t));
    } else if (XmlNameIs(element, "Pass")) {
        ShaderTechnique* t = LastTechnique("Pass");
        if (!t) return;
        ShaderPass p;
        if (const char* v = attributes.Find("Index")) p.index = ParseIntAt(XmlValue(v));
        t->passes.push_back(std::move(p));
    } else if (XmlNameIs(element, "Define")) {
        ShaderTechnique* t = LastTechnique("Define");
        if (!t) return;
        // Here each attribute is a define of its own: FOG="1" SHADOW="2" adds two. Fragments
        // parsed earlier are unaffected, because their shaders were created with the list as it
        // stood then.
        for (const char** a = attributes.Raw(); a && a[0] && a[1]; a += 2)
            t->defines.emplace_back(XmlValue(a[0]), XmlValue(a[1]));
    } else if (XmlNameIs(element, "Fragment")) {
        ShaderPass* p = LastPass("Fragment");
        if (!p) return;
        // The fragment joins the tree before it is parsed, so the destructor can find every shader
        // it is given.
        p->fragments.emplace_back();
        ParseFragment(p->fragments.back(), styles_.back().techniques.back(), attributes);
    }
}

void ShaderDefinition::ParseFragment(ShaderFragment& f, const ShaderTechnique& technique,
                                     const XmlAttributes& attributes) {
    // Attributes take effect in the order given, which matters for the shaders: with VShader, then
    // Define="FOG", then PShader, only the pixel shader is created with FOG.
    for (const char** a = attributes.Raw(); a && a[0] && a[1]; a += 2) {
        const char* n = a[0];
        const WString value = XmlValue(a[1]);
        // A name outside its table is kept as the unknown value (which the device refuses), and said.
        auto named = [&](uint32_t (*parse)(WStringView)) {
            const uint32_t v = parse(value);
            if (v == kUnknownName)
                LogWarning("D3D9Video: %s: %s=\"%s\" is not a value the format knows", path_, n, value);
            return v;
        };
        const bool vertex = XmlNameIs(n, "VShader");
        if (vertex || XmlNameIs(n, "PShader")) {
            const WString resolved = value.empty() ? WString() : ShaderFactory().Resolve(value, false);
            if (resolved.empty()) {
                LogMessage("%s: %s ^1%s^7 not found while compiling %s!", ShaderFactory().GetName(),
                           ShaderFactory().GetLabel(), value, path_);
                // The shader pointer keeps its earlier value. If that is null, ApplyFragment
                // refuses the fragment, and ValidatePass turns to the next technique.
                continue;
            }
            // The technique's defines, then the fragment's as they are at this attribute.
            ShaderDefineList defines = technique.defines;
            defines.insert(defines.end(), f.defines.begin(), f.defines.end());
            if (vertex) {
                // Given back before the pointer is overwritten; otherwise the earlier shader would
                // never be released.
                ReleaseVertexShader(f.vertexShader);
                f.vertexShader = CreateVertexShader(device_, resolved, defines);
            } else {
                ReleasePixelShader(f.pixelShader);
                f.pixelShader = CreatePixelShader(device_, resolved, defines);
            }
        } else if (XmlNameIs(n, "Define")) {
            // Unlike the Define element, the attribute's value is the name of the define, which
            // gets an empty value.
            f.defines.emplace_back(value, WString());
        } else if (XmlNameIs(n, "Opaque")) {
            // Sets no render state; DescribePass passes it on to whoever asks about the pass.
            f.coversEveryPixel = IsTrue(value);
        } else if (XmlNameIs(n, "ZWrite")) {
            f.zWrite = IsTrue(value);
        } else if (XmlNameIs(n, "AlphaBlend")) {
            f.alphaBlend = IsTrue(value);
        } else if (XmlNameIs(n, "SrcBlend")) {
            f.srcBlend = named(ParseBlendName);
        } else if (XmlNameIs(n, "DestBlend")) {
            f.destBlend = named(ParseBlendName);
        } else if (XmlNameIs(n, "SeperateAlphaBlend")) {  // the format spells it this way
            f.separateAlphaBlend = IsTrue(value);
        } else if (XmlNameIs(n, "SrcBlendAlpha")) {
            f.srcBlendAlpha = named(ParseBlendName);
        } else if (XmlNameIs(n, "DestBlendAlpha")) {
            f.destBlendAlpha = named(ParseBlendName);
        } else if (XmlNameIs(n, "ZTest")) {
            f.zTest = named(ParseCompareName);
        } else if (XmlNameIs(n, "AlphaTest")) {
            // "Always" amounts to no alpha test: ApplyFragment enables the test for every other
            // function.
            f.alphaTest = named(ParseCompareName);
        } else if (XmlNameIs(n, "RefAlpha")) {
            // Only the low byte is kept, so 300 becomes 44 and -1 becomes 255. The stencil
            // reference and masks below are cut the same way.
            f.alphaRef = static_cast<uint8_t>(ParseIntAt(value) & 0xFF);
        } else if (XmlNameIs(n, "StencilEnable")) {
            f.stencilEnable = IsTrue(value);
        } else if (XmlNameIs(n, "StencilFail")) {
            f.stencilFail = named(ParseStencilOpName);
        } else if (XmlNameIs(n, "StencilZFail")) {
            f.stencilZFail = named(ParseStencilOpName);
        } else if (XmlNameIs(n, "StencilPass")) {
            f.stencilPass = named(ParseStencilOpName);
        } else if (XmlNameIs(n, "StencilTest")) {
            f.stencilTest = named(ParseCompareName);
        } else if (XmlNameIs(n, "StencilEnable2")) {
            // Turns on the values with the suffix 2, which apply to counterclockwise faces.
            // Without it they are parsed but not sent to the device.
            f.twoSidedStencil = IsTrue(value);
        } else if (XmlNameIs(n, "StencilFail2")) {
            f.ccwStencilFail = named(ParseStencilOpName);
        } else if (XmlNameIs(n, "StencilZFail2")) {
            f.ccwStencilZFail = named(ParseStencilOpName);
        } else if (XmlNameIs(n, "StencilPass2")) {
            f.ccwStencilPass = named(ParseStencilOpName);
        } else if (XmlNameIs(n, "StencilTest2")) {
            f.ccwStencilTest = named(ParseCompareName);
        } else if (XmlNameIs(n, "RefStencil")) {
            f.stencilRef = static_cast<uint8_t>(ParseIntAt(value) & 0xFF);
        } else if (XmlNameIs(n, "StencilMask")) {
            f.stencilMask = static_cast<uint8_t>(ParseIntAt(value) & 0xFF);
        } else if (XmlNameIs(n, "StencilWriteMask")) {
            f.stencilWriteMask = static_cast<uint8_t>(ParseIntAt(value) & 0xFF);
        } else if (XmlNameIs(n, "Culling")) {
            if (WideEqualsNoCase(value, u"CCW"))
                f.cullMode = kCullCCW;
            else if (WideEqualsNoCase(value, u"CW"))
                f.cullMode = kCullCW;
            else if (WideEqualsNoCase(value, u"None"))
                f.cullMode = kCullNone;
            else
                LogWarning("D3D9Video: %s: Culling=\"%s\" is not CCW, CW or None; the cull mode is kept",
                           path_, value);
        } else if (XmlNameIs(n, "ZBias")) {
            f.depthBias = ParseFloatAt(value);
        } else if (XmlNameIs(n, "ZSlopeBias")) {
            f.slopeScaleDepthBias = ParseFloatAt(value);
        } else if (XmlNameIs(n, "ClipPlane")) {
            if (static_cast<int32_t>(f.clipPlanes.size()) >= kMaxClipPlanes) {
                LogWarning("D3D9Video: %s: a fragment names more than %d clip planes; %s is ignored", path_,
                           kMaxClipPlanes, value);
                continue;
            }
            // Only the parameter's name is stored. ApplyFragment looks up the plane at each call,
            // so it can change between draws.
            f.clipPlanes.push_back(InternParamName(value));
        } else {
            // Both attributes are merged with OR, so the projection flag and the transform value
            // of one stage can come in either order.
            for (int stage = 0; stage < 4; ++stage) {
                const std::string project = "TSSProject" + std::to_string(stage);
                const std::string transform = "TSSTransform" + std::to_string(stage);
                if (XmlNameIs(n, project.c_str()))
                    f.textureTransformFlags[stage] |= kTtffProjected;
                else if (XmlNameIs(n, transform.c_str()))
                    f.textureTransformFlags[stage] |= static_cast<uint32_t>(ParseIntAt(value));
            }
        }
    }
    // Blending that adds nothing is cheaper as no colour writes at all, where the device can do that.
    const DeviceState* state = device_.GetState();
    // With source factor zero and destination factor one, the colour result is source * 0 + target
    // * 1, the target unchanged. Depth and stencil writes are unaffected by the colour mask. The
    // check must wait until after the loop, as the factors may come in any order.
    if (f.alphaBlend && f.srcBlend == kBlendZero && f.destBlend == kBlendOne && state &&
        state->GetCaps().colorWriteEnable) {
        f.colorWriteMask = 0;
        f.alphaBlend = false;
    }
}

// ---- queries -------------------------------------------------------------------------------------

const ShaderTechnique* ShaderDefinition::Technique(int32_t style, int32_t technique) const {
    // Indices out of range give null instead of an error, because -1 is the usual value for no
    // style or no technique and callers pass it straight in.
    if (style < 0 || style >= static_cast<int32_t>(styles_.size())) return nullptr;
    const ShaderStyle& s = styles_[static_cast<size_t>(style)];
    if (technique < 0 || technique >= static_cast<int32_t>(s.techniques.size())) return nullptr;
    return &s.techniques[static_cast<size_t>(technique)];
}

int32_t ShaderDefinition::StyleIndexOf(int32_t hash) const {
    auto it = styleIndex_.find(hash);
    return it == styleIndex_.end() ? -1 : it->second;
}

int32_t ShaderDefinition::GetPassMask(int32_t style, int32_t technique) const {
    const ShaderTechnique* t = Technique(style, technique);
    if (!t) return 0;
    // One bit per Index: passes 0 and 2 give 1 | 4 = 5. The index is taken modulo 32 to keep the
    // shift defined, so pass 33 shares a bit with pass 1.
    int32_t mask = 0;
    for (const ShaderPass& p : t->passes)
        mask |= static_cast<int32_t>(1u << (p.index & 31));
    return mask;
}

int32_t ShaderDefinition::GetFragmentCount(int32_t style, int32_t technique, int32_t passIndex) const {
    const ShaderTechnique* t = Technique(style, technique);
    if (!t) return 0;
    // Must use the same lookup as ApplyFragment, fallback included; otherwise a caller looping
    // over this count would run past or stop short of the fragments of the pass that is applied.
    const ShaderPass* p = t->FindPassOrFirst(passIndex);
    return p ? static_cast<int32_t>(p->fragments.size()) : 0;
}

bool ShaderDefinition::DescribePass(int32_t style, int32_t technique, int32_t passIndex,
                                    PassDescription* out) const {
    const ShaderTechnique* t = Technique(style, technique);
    // An exact lookup, with no fallback to the first pass: a pass that is absent is reported as
    // absent.
    const ShaderPass* p = t ? t->FindPass(passIndex) : nullptr;
    if (!p || p->fragments.empty() || !out) return false;
    // Only the first fragment is described, although the count covers all of them.
    const ShaderFragment& f = p->fragments.front();
    out->fragments = static_cast<int32_t>(p->fragments.size());
    out->vertexStage = f.vertexShader;
    // The cast gives null for a null shader or one of another kind, and the code pointer is then
    // null too. Otherwise it points into the shader's own stage, not at a copy, so it must not
    // outlive that stage.
    const auto* compiled = dynamic_cast<const CompiledVertexShader*>(f.vertexShader);
    out->vertexCode = compiled && compiled->GetStage() ? &compiled->GetStage()->GetCompiled().glsl : nullptr;
    out->cullMode = f.cullMode;
    out->depthBias = f.depthBias;
    out->slopeScaleDepthBias = f.slopeScaleDepthBias;
    out->zWrite = f.zWrite;
    out->zTest = f.zTest;
    out->alphaTest = f.alphaTest != kCmpAlways;
    out->alphaBlend = f.alphaBlend;
    out->srcBlend = f.srcBlend;
    out->destBlend = f.destBlend;
    out->colourWriteMask = f.colorWriteMask;
    out->stencil = f.stencilEnable;
    out->clipPlanes = !f.clipPlanes.empty();
    out->coversEveryPixel = f.coversEveryPixel;
    return true;
}

void ShaderDefinition::ResetValidation() {
    for (ShaderStyle& s : styles_)
        for (ShaderTechnique& t : s.techniques) {
            t.validated = false;
            for (ShaderPass& p : t.passes)
                p.validated = false;
        }
    // The choices and masks rest on the flags cleared above and must go with them. A mask left
    // behind would also block its successor, since ValidatePass stores masks with emplace, which
    // keeps an existing entry.
    techniqueChoices_.clear();
    passMasks_.clear();
}

// ---- validation ----------------------------------------------------------------------------------

bool ShaderDefinition::ValidatePass(int32_t style, int32_t& technique, int32_t passIndex,
                                    ShaderParams* params) {
    // The technique parameter works both ways: the caller's current choice comes in and the one
    // settled on goes out, or -1 when none passed.
    if (style < 0 || style >= static_cast<int32_t>(styles_.size())) return false;
    ShaderStyle& s = styles_[static_cast<size_t>(style)];
    const int32_t count = static_cast<int32_t>(s.techniques.size());
    if (count == 0) {
        LogWarning("Shader '%s', style '%s' failed to validate", path_, s.name);
        technique = -1;
        return false;
    }
    // A technique or pass that already passed is accepted as it is, without touching the device,
    // and the caller keeps its choice.
    if (const ShaderTechnique* t = Technique(style, technique)) {
        if (t->validated) return true;
        if (const ShaderPass* p = t->FindPass(passIndex); p && p->validated) return true;
    }
    DeviceState* state = device_.GetState();
    // A device that cannot work now says nothing about the shader, so no warning is logged, no
    // technique is ruled out, and a later call can try again.
    if (!state || !state->IsOperational()) return false;

    // The most detailed technique the detail level allows; the first one when none fits.
    technique = -1;
    // The inner loop does not stop at a match, so the last technique of a level wins. With
    // DetailIDs 1, 2, 2 and level 3, nothing matches 3, then level 2 picks technique 1 and after
    // it 2.
    for (int32_t level = detailLevel_; level >= 1 && technique == -1; --level)
        for (int32_t i = 0; i < count; ++i)
            if (s.techniques[static_cast<size_t>(i)].detailId == level) technique = i;
    if (technique == -1) technique = 0;

    // Goes forward through the techniques in file order until one passes. Starting from 1 of
    // three, a failure leads to 2 and never back to 0.
    for (;;) {
        ShaderTechnique& t = s.techniques[static_cast<size_t>(technique)];
        ShaderPass* pass = t.FindPass(passIndex);
        // A technique without this pass is accepted with nothing to test; ApplyFragment would then
        // use its first pass.
        if (!pass || pass->validated) break;
        const int32_t fragments = GetFragmentCount(style, technique, passIndex);
        // Set before the loop, so a pass without fragments counts as validated.
        pass->validated = true;
        for (int32_t i = 0; i < fragments; ++i) {
            // Throwaway caches: the trial may concern a technique that is then rejected, and its
            // bindings must not end up in the caches of the shader that asked.
            BindingCache vertexCache, pixelCache;
            // ValidateDevice judges the state currently set, so the fragment has to be applied
            // first. The trial's states stay on the device afterwards.
            if (!ApplyFragment(style, technique, passIndex, i, params, vertexCache, pixelCache) ||
                !state->ValidateDevice()) {
                pass->validated = false;
                break;
            }
        }
        if (pass->validated) break;
        if (technique == count - 1) {
            LogWarning("Shader '%s', style '%s' failed to validate", path_, s.name);
            technique = -1;
            return false;
        }
        ++technique;
    }

    // The technique is validated unless one of its passes with fragments is not.
    ShaderTechnique& t = s.techniques[static_cast<size_t>(technique)];
    bool all = true;
    for (ShaderPass& p : t.passes) {
        if (p.validated) continue;
        if (p.fragments.empty())
            p.validated = true;
        else
            all = false;
    }
    t.validated = all;
    // The mask is stored only for a complete technique. With passes 0 and 1, validating pass 0
    // stores nothing; validating pass 1 as well completes the technique and stores 1 | 2 = 3.
    if (t.validated) passMasks_.emplace(s.hash, GetPassMask(style, technique));
    return true;
}

// ---- applying ------------------------------------------------------------------------------------

bool ShaderDefinition::ApplyFragment(int32_t style, int32_t technique, int32_t passIndex, int32_t fragment,
                                     ShaderParams* params, BindingCache& vertexCache,
                                     BindingCache& pixelCache) {
    // Every check that can fail comes before the first change to the device, so a false result
    // leaves its state as it was.
    ShaderTechnique* t = Technique(style, technique);
    if (!t) return false;
    ShaderPass* pass = t->FindPassOrFirst(passIndex);
    if (!pass || fragment < 0 || fragment >= static_cast<int32_t>(pass->fragments.size())) return false;
    const ShaderFragment& f = pass->fragments[static_cast<size_t>(fragment)];
    if (!f.vertexShader || !f.pixelShader) return false;
    DeviceState* statePtr = device_.GetState();
    if (!statePtr) return false;
    DeviceState& state = *statePtr;

    f.vertexShader->Apply(params, vertexCache);
    f.pixelShader->Apply(params, pixelCache);
    // Follows both Apply calls, so that the constants of the vertex and the pixel shader are
    // covered by one flush.
    state.FlushShaderConstants();

    // The device keeps its states between draws, so each group below also writes its off value.
    // Without that, a fragment with no blending would inherit it from the one drawn before. The
    // details of a disabled group are left alone, as they have no effect.
    state.SetRenderStateCached(kRsCullMode, f.cullMode);
    // Render states are 32-bit integers, so a float travels as its bit pattern: 1.0 is sent as
    // 0x3F800000, not as 1.
    state.SetRenderStateCached(kRsDepthBias, FloatBits(f.depthBias));
    state.SetRenderStateCached(kRsSlopeScaleDepthBias, FloatBits(f.slopeScaleDepthBias));
    state.SetRenderStateCached(kRsZWriteEnable, f.zWrite ? 1 : 0);
    state.SetRenderStateCached(kRsZFunc, f.zTest);
    state.SetRenderStateCached(kRsColorWriteEnable, f.colorWriteMask);

    if (f.alphaTest != kCmpAlways) {
        state.SetRenderStateCached(kRsAlphaTestEnable, 1);
        state.SetRenderStateCached(kRsAlphaFunc, f.alphaTest);
        state.SetRenderStateCached(kRsAlphaRef, f.alphaRef);
    } else {
        state.SetRenderStateCached(kRsAlphaTestEnable, 0);
    }

    if (f.stencilEnable) {
        state.SetRenderStateCached(kRsStencilEnable, 1);
        state.SetRenderStateCached(kRsStencilFail, f.stencilFail);
        state.SetRenderStateCached(kRsStencilZFail, f.stencilZFail);
        state.SetRenderStateCached(kRsStencilPass, f.stencilPass);
        state.SetRenderStateCached(kRsStencilFunc, f.stencilTest);
        if (f.twoSidedStencil) {
            state.SetRenderStateCached(kRsTwoSidedStencilMode, 1);
            state.SetRenderStateCached(kRsCcwStencilFail, f.ccwStencilFail);
            state.SetRenderStateCached(kRsCcwStencilZFail, f.ccwStencilZFail);
            state.SetRenderStateCached(kRsCcwStencilPass, f.ccwStencilPass);
            state.SetRenderStateCached(kRsCcwStencilFunc, f.ccwStencilTest);
        } else {
            state.SetRenderStateCached(kRsTwoSidedStencilMode, 0);
        }
        // The reference and both masks are shared by the two face directions; there is no second
        // set for counterclockwise faces.
        state.SetRenderStateCached(kRsStencilRef, f.stencilRef);
        state.SetRenderStateCached(kRsStencilMask, f.stencilMask);
        state.SetRenderStateCached(kRsStencilWriteMask, f.stencilWriteMask);
    } else {
        state.SetRenderStateCached(kRsStencilEnable, 0);
    }

    if (f.alphaBlend) {
        state.SetRenderStateCached(kRsAlphaBlendEnable, 1);
        state.SetRenderStateCached(kRsSrcBlend, f.srcBlend);
        state.SetRenderStateCached(kRsDestBlend, f.destBlend);
    } else {
        state.SetRenderStateCached(kRsAlphaBlendEnable, 0);
    }
    if (f.separateAlphaBlend) {
        state.SetRenderStateCached(kRsSeparateAlphaBlendEnable, 1);
        state.SetRenderStateCached(kRsSrcBlendAlpha, f.srcBlendAlpha);
        state.SetRenderStateCached(kRsDestBlendAlpha, f.destBlendAlpha);
    } else {
        state.SetRenderStateCached(kRsSeparateAlphaBlendEnable, 0);
    }
    // ParseFragment has no attribute for this, so it sends the field's initial value and undoes
    // any other operation set earlier.
    state.SetRenderStateCached(kRsBlendOp, f.blendOp);

    for (int32_t stage = 0; stage < 4; ++stage)
        state.SetTextureStageStateCached(stage, kTssTextureTransformFlags, f.textureTransformFlags[stage]);

    uint32_t mask = 0;
    for (size_t j = 0; j < f.clipPlanes.size() && j < static_cast<size_t>(kMaxClipPlanes); ++j) {
        const ShaderParam* p = params ? params->FindParam(f.clipPlanes[j]) : nullptr;
        // A plane whose parameter is absent or has no value is skipped with its bit left clear. Of
        // three planes with the middle one missing, the mask becomes 1 | 4 = 5; the others keep
        // their slots.
        if (!p || !p->HasValue()) continue;
        float plane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // Copies at most 16 bytes. A 12-byte value fills three components and leaves the last at
        // 0. A negative size is raised to 0 before the cast, which would otherwise turn it into a
        // huge count.
        if (const void* bytes = p->ValueBytes())
            std::memcpy(plane, bytes, std::min(sizeof plane, static_cast<size_t>(p->size > 0 ? p->size : 0)));
        state.SetClipPlane(static_cast<int32_t>(j), plane);
        mask |= 1u << j;
    }
    // Written even when the mask is 0, which switches off planes left on by an earlier fragment.
    state.SetRenderStateCached(kRsClipPlaneEnable, mask);
    return true;
}

}  // namespace zr
