#include "devices/materials/legacy_shaders.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "core/base/log.h"
#include "core/math/matrix.h"
#include "core/objects/identifiers.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"

namespace zr {

namespace {

// ---- what the vertex objects last sent to a device -----------------------------------------------

enum LightInput {
    kInputAmbient,
    kInputDiffuse,
    kInputSpecular,
    kInputDirection,
    kInputPosition,
    kInputCount
};

struct Sent {
    const ShaderParam* param = nullptr;
    uint32_t hash = 0xFFFFFFFFu;
};

struct FixedFunctionState {
    DeviceLight lights[kMaxDeviceLights];
    Sent inputs[kMaxDeviceLights][kInputCount];
    bool enabled[kMaxDeviceLights] = {};
    Sent world, view, proj;
    Sent texture[kTextureStageCount];
    bool sendMaterial = true;

    void Reset() {
        for (int32_t i = 0; i < kMaxDeviceLights; ++i) {
            lights[i] = DeviceLight();
            lights[i].type = 0;
            lights[i].range = std::sqrt(FLT_MAX);
            lights[i].attenuation0 = 1.0f;
            for (Sent& s : inputs[i])
                s = Sent{nullptr, 0};
            enabled[i] = false;
        }
        world = view = proj = Sent{};
        for (Sent& s : texture)
            s = Sent{};
        sendMaterial = true;
    }
};

// One device's state; it forgets everything when the device is about to be reset.
class FixedFunctionTracker : public DeviceListener {
public:
    FixedFunctionTracker() { state.Reset(); }
    void OnDeviceLost(VideoDevice&) override { state.Reset(); }
    void OnDeviceReset(VideoDevice&) override {}

    FixedFunctionState state;
};

std::map<const VideoDevice*, std::unique_ptr<FixedFunctionTracker>>& Trackers() {
    static std::map<const VideoDevice*, std::unique_ptr<FixedFunctionTracker>> trackers;
    return trackers;
}

FixedFunctionState& StateOf(VideoDevice& device) {
    std::unique_ptr<FixedFunctionTracker>& t = Trackers()[&device];
    if (!t) t = std::make_unique<FixedFunctionTracker>();
    // A tracker that lost its device (destroyed, and a new one made at the same address) starts over.
    if (t->GetDevice() != &device) {
        t->state.Reset();
        device.AddListener(t.get());
    }
    return t->state;
}

struct CommonIds {
    int32_t world, view, proj;
    uint32_t identityHash;
};

const CommonIds& Ids() {
    static const CommonIds ids = [] {
        CommonIds c;
        c.world = InternParamName(u"World");
        c.view = InternParamName(u"View");
        c.proj = InternParamName(u"Proj");
        const Matrix4 identity;
        c.identityHash = HashBuffer(0, &identity.m[0][0], sizeof identity.m);
        return c;
    }();
    return ids;
}

// A slot resolved silently: the parameter, or null (remembered as missing).
ShaderParam* ResolveQuietly(ShaderParams* params, BindingCache& cache, size_t slot, int32_t id) {
    ShaderParam*& s = cache[slot];
    if (s == MissingParamMarker()) return nullptr;
    if (!s) {
        ShaderParam* p = params && id >= 0 ? params->FindParam(id) : nullptr;
        s = p ? p : MissingParamMarker();
    }
    if (s == MissingParamMarker()) return nullptr;
    return s->active && s->HasValue() ? s : nullptr;
}

// The floats of a parameter (at most n; the rest keep their values).
void CopyFloats(const ShaderParam* p, float* out, size_t n) {
    const void* bytes = p->ValueBytes();
    if (!bytes || p->size <= 0) return;
    const size_t count = std::min(n * sizeof(float), static_cast<size_t>(p->size));
    std::memcpy(out, bytes, count);
}

// A matrix parameter holds the engine matrix transposed.
Matrix4 MatrixOf(const ShaderParam* p) {
    float f[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CopyFloats(p, f, 16);
    Matrix4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = f[c * 4 + r];
    return m;
}

void SendTransform(DeviceState& state, Sent& sent, const ShaderParam* p, int32_t transform,
                   bool identityWhenNone) {
    const CommonIds& ids = Ids();
    if (p) {
        ShaderParam* mutableParam = const_cast<ShaderParam*>(p);
        const uint32_t hash = mutableParam->UpdateHash();
        if (p != sent.param || hash != sent.hash) {
            sent.param = p;
            sent.hash = hash;
            state.SetTransform(transform, MatrixOf(p));
        }
    } else if (identityWhenNone && sent.hash != ids.identityHash) {
        sent.param = nullptr;
        sent.hash = ids.identityHash;
        state.SetTransform(transform, Matrix4());
    }
}

int32_t ParamId(const char* value) {
    return InternParamName(XmlValue(value));
}

}  // namespace

void ResetFixedFunctionState(VideoDevice& device) {
    StateOf(device).Reset();
}

// ---- vertex files --------------------------------------------------------------------------------

uint32_t LegacyVertexShader::ParseTexCoordSource(WStringView value) {
    uint32_t source = static_cast<uint32_t>(ParseIntAt(value));
    const int len = static_cast<int>(value.size());
    if (WideFindNoCase(value, u".CamSpaceNormal") < len)
        source |= kTciCameraSpaceNormal;
    else if (WideFindNoCase(value, u".CamSpacePosition") < len)
        source |= kTciCameraSpacePosition;
    else if (WideFindNoCase(value, u".CamSpaceReflection") < len)
        source |= kTciCameraSpaceReflection;
    else if (WideFindNoCase(value, u".SphereMap") < len)
        source |= kTciSphereMap;
    return source;
}

namespace {

// Reads a fixed-function file and hands every start tag to the shader; damage is logged.
template <class Handler>
void ReadLegacyFile(WStringView path, const WString& name, Handler onStartTag) {
    std::string text;
    ReadWholeFile(path, &text);
    std::string error;
    if (!ParseXmlStartTags(text, onStartTag, &error)) LogWarning("%s contains errors (%s)", name, error);
}

}  // namespace

LegacyVertexShader::LegacyVertexShader(VideoDevice& device, WStringView path)
    : VertexShader(path, {}), device_(device) {
    ReadLegacyFile(path, name_, [this](const char* e, const XmlAttributes& a) { OnStartTag(e, a); });
}

void LegacyVertexShader::OnStartTag(const char* element, const XmlAttributes& attributes) {
    if (XmlNameIs(element, "Root")) {
        if (const char* v = attributes.Find("Lighting")) lighting_ = ParseIntAt(XmlValue(v)) != 0;
    } else if (XmlNameIs(element, "Stage")) {
        if (static_cast<int32_t>(stages_.size()) >= kLegacyMaxStages) {
            LogWarning("%s: more than %d Stage elements, the rest are ignored", name_, kLegacyMaxStages);
            return;
        }
        Stage s;
        s.texCoordSource = static_cast<uint32_t>(stages_.size());
        for (const char** a = attributes.Raw(); a && a[0] && a[1]; a += 2) {
            if (XmlNameIs(a[0], "TexCoordSource"))
                s.texCoordSource = ParseTexCoordSource(XmlValue(a[1]));
            else if (XmlNameIs(a[0], "TexTransform"))
                s.texTransform = ParamId(a[1]);
        }
        stages_.push_back(s);
    } else if (XmlNameIs(element, "ClipPlane")) {
        if (static_cast<int32_t>(clipPlanes_.size()) >= kLegacyMaxClipPlanes) {
            LogWarning("%s: more than %d ClipPlane elements, the rest are ignored", name_,
                       kLegacyMaxClipPlanes);
            return;
        }
        int32_t id = 0;
        if (const char* v = attributes.Find("Data")) id = ParamId(v);
        clipPlanes_.push_back(id);
    } else if (XmlNameIs(element, "Fogging")) {
        fogging_ = true;
    } else if (XmlNameIs(element, "Specular")) {
        specular_ = true;
    } else if (XmlNameIs(element, "Light")) {
        if (static_cast<int32_t>(lights_.size()) >= kLegacyMaxLights) {
            LogWarning("%s: more than %d Light elements, the rest are ignored", name_, kLegacyMaxLights);
            return;
        }
        Light l;
        for (const char** a = attributes.Raw(); a && a[0] && a[1]; a += 2) {
            const WString value = XmlValue(a[1]);
            if (XmlNameIs(a[0], "Type")) {
                if (WideEqualsNoCase(value, u"Positional"))
                    l.type = kLightPoint;
                else if (WideEqualsNoCase(value, u"Spot"))
                    l.type = kLightSpot;
                else if (WideEqualsNoCase(value, u"Directional"))
                    l.type = kLightDirectional;
                else
                    l.type = static_cast<int32_t>(kLegacyInvalid);
            } else if (XmlNameIs(a[0], "Ambient")) {
                l.ambient = InternParamName(value);
            } else if (XmlNameIs(a[0], "Diffuse")) {
                l.diffuse = InternParamName(value);
            } else if (XmlNameIs(a[0], "Specular")) {
                l.specular = InternParamName(value);
            } else if (XmlNameIs(a[0], "Dir")) {
                l.direction = InternParamName(value);
            } else if (XmlNameIs(a[0], "Position")) {
                l.position = InternParamName(value);
            }
        }
        lights_.push_back(l);
    }
}

void LegacyVertexShader::Apply(ShaderParams* params, BindingCache& cache) {
    DeviceState* statePtr = device_.GetState();
    if (!statePtr) return;
    DeviceState& state = *statePtr;
    if (state.GetVertexStage()) state.SetVertexStage(nullptr);
    const bool hardware = state.GetCaps().hardwareVertexProcessing;
    state.SetSoftwareVertexProcessing(!hardware);
    if (!hardware) state.ConvertBoundBuffersToSoftware();

    FixedFunctionState& ff = StateOf(device_);
    const CommonIds& ids = Ids();
    const size_t stageCount = stages_.size();
    const size_t lightBase = 12 + stageCount + clipPlanes_.size();
    GrowBindingCache(cache, lightBase + 5 * lights_.size());

    SendTransform(state, ff.world, ResolveQuietly(params, cache, 0, ids.world), kTransformWorld, true);
    SendTransform(state, ff.view, ResolveQuietly(params, cache, 1, ids.view), kTransformView, true);
    SendTransform(state, ff.proj, ResolveQuietly(params, cache, 2, ids.proj), kTransformProjection, true);

    for (size_t i = 0; i < stageCount; ++i) {
        const Stage& s = stages_[i];
        if (s.texTransform != -1) {
            if (const ShaderParam* p = ResolveQuietly(params, cache, 3 + i, s.texTransform))
                SendTransform(state, ff.texture[i], p, kTransformTexture0 + static_cast<int32_t>(i), false);
        }
        state.SetTextureStageStateCached(static_cast<int32_t>(i), kTssTexCoordIndex, s.texCoordSource);
    }

    if (ff.sendMaterial) {
        DeviceMaterial m;
        m.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        m.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
        m.specular = {0.5f, 0.5f, 0.5f, 0.5f};
        m.emissive = {0.0f, 0.0f, 0.0f, 0.0f};
        m.power = 16.0f;
        state.SetMaterial(m);
        ff.sendMaterial = false;
    }

    if (!lighting_) {
        state.SetRenderStateCached(kRsLighting, 0);
        return;
    }
    state.SetRenderStateCached(kRsLighting, 1);
    state.SetRenderStateCached(kRsSpecularEnable, specular_ ? 1 : 0);
    for (size_t i = 0; i < lights_.size(); ++i) {
        const Light& l = lights_[i];
        DeviceLight& record = ff.lights[i];
        record.type = l.type;
        const int32_t inputIds[kInputCount] = {l.ambient, l.diffuse, l.specular, l.direction, l.position};
        bool changed = false;
        for (int k = 0; k < kInputCount; ++k) {
            const ShaderParam* p =
                ResolveQuietly(params, cache, lightBase + 5 * i + static_cast<size_t>(k), inputIds[k]);
            Sent& last = ff.inputs[i][k];
            const uint32_t hash = p ? const_cast<ShaderParam*>(p)->UpdateHash() : last.hash;
            if (p == last.param && hash == last.hash) continue;
            last.param = p;
            if (p) last.hash = hash;
            changed = true;
            switch (k) {
                case kInputAmbient:
                case kInputDiffuse:
                case kInputSpecular: {
                    ColorValue& c = k == kInputAmbient   ? record.ambient
                                    : k == kInputDiffuse ? record.diffuse
                                                         : record.specular;
                    float f[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                    if (p) CopyFloats(p, f, 4);
                    c = {f[0], f[1], f[2], f[3]};
                    break;
                }
                case kInputDirection: {
                    float f[3] = {0.0f, 0.0f, 0.0f};
                    if (p) CopyFloats(p, f, 3);
                    // The parameter points towards the light; the record says where it shines.
                    record.direction = Vector3(-f[0], -f[1], -f[2]);
                    break;
                }
                case kInputPosition: {
                    float f[3] = {0.0f, 0.0f, 0.0f};
                    if (p) CopyFloats(p, f, 3);
                    record.position = Vector3(f[0], f[1], f[2]);
                    break;
                }
                default:
                    break;
            }
        }
        if (changed) state.SetLight(static_cast<int32_t>(i), record);
        if (!ff.enabled[i]) {
            state.LightEnable(static_cast<int32_t>(i), true);
            ff.enabled[i] = true;
        }
    }
    for (size_t i = lights_.size(); i < kMaxDeviceLights; ++i) {
        if (ff.enabled[i]) {
            state.LightEnable(static_cast<int32_t>(i), false);
            ff.enabled[i] = false;
        }
    }
}

// ---- texture stage files -------------------------------------------------------------------------

namespace {

struct NamedValue {
    const char16_t* name;
    uint32_t value;
};

constexpr NamedValue kOperations[] = {
    {u"Disable", kTopDisable},
    {u"SelectArg1", kTopSelectArg1},
    {u"SelectArg2", kTopSelectArg2},
    {u"Modulate", kTopModulate},
    {u"Modulate2x", kTopModulate2x},
    {u"Modulate4x", kTopModulate4x},
    {u"Add", kTopAdd},
    {u"AddSigned", kTopAddSigned},
    {u"AddSigned2x", kTopAddSigned2x},
    {u"Subtract", kTopSubtract},
    {u"AddSmooth", kTopAddSmooth},
    {u"BumpEnvMap", kTopBumpEnvMap},
    {u"BumpEnvMapLuminance", kTopBumpEnvMapLuminance},
    {u"DotProduct3", kTopDotProduct3},
    {u"Mad", kTopMultiplyAdd},
    {u"Lerp", kTopLerp},
};

// Searched in this order: the first word the value contains decides.
constexpr NamedValue kArgumentWords[] = {
    {u"Current", kTaCurrent},   {u"Diffuse", kTaDiffuse}, {u"Texture", kTaTexture},
    {u"Specular", kTaSpecular}, {u"TFactor", kTaTFactor}, {u"Temp", kTaTemp},
};

bool Contains(WStringView text, WStringView word) {
    return WideFindNoCase(text, word) < static_cast<int>(text.size());
}

}  // namespace

uint32_t LegacyPixelShader::ParseOperation(WStringView value) {
    for (const NamedValue& op : kOperations)
        if (WideEqualsNoCase(value, op.name)) return op.value;
    LogMessage("BlendOp %s is invalid", value);
    return kLegacyInvalid;
}

uint32_t LegacyPixelShader::ParseArgument(WStringView value) {
    for (const NamedValue& w : kArgumentWords) {
        if (!Contains(value, w.name)) continue;
        uint32_t arg = w.value;
        if (Contains(value, u".Alpha")) arg += kTaAlphaReplicate;
        if (Contains(value, u".Complement")) arg += kTaComplement;
        return arg;
    }
    LogMessage("BlendArg %s is invalid", value);
    return kLegacyInvalid;
}

LegacyPixelShader::LegacyPixelShader(VideoDevice& device, WStringView path)
    : PixelShader(path, {}), device_(device) {
    ReadLegacyFile(path, name_, [this](const char* e, const XmlAttributes& a) { OnStartTag(e, a); });
}

void LegacyPixelShader::OnStartTag(const char* element, const XmlAttributes& attributes) {
    if (!XmlNameIs(element, "Stage")) return;
    if (static_cast<int32_t>(stages_.size()) >= kLegacyMaxStages) {
        LogWarning("%s: more than %d Stage elements, the rest are ignored", name_, kLegacyMaxStages);
        return;
    }
    Stage s;
    for (const char** a = attributes.Raw(); a && a[0] && a[1]; a += 2) {
        const WString value = XmlValue(a[1]);
        const char* n = a[0];
        if (XmlNameIs(n, "Texture"))
            s.texture = InternParamName(value);
        else if (XmlNameIs(n, "ColorOp"))
            s.colorOp = ParseOperation(value);
        else if (XmlNameIs(n, "AlphaOp"))
            s.alphaOp = ParseOperation(value);
        else if (XmlNameIs(n, "ResultArg"))
            s.resultArg = ParseArgument(value);
        else if (XmlNameIs(n, "ColorArg0"))
            s.colorArg0 = ParseArgument(value);
        else if (XmlNameIs(n, "ColorArg1"))
            s.colorArg1 = ParseArgument(value);
        else if (XmlNameIs(n, "ColorArg2"))
            s.colorArg2 = ParseArgument(value);
        else if (XmlNameIs(n, "AlphaArg0"))
            s.alphaArg0 = ParseArgument(value);
        else if (XmlNameIs(n, "AlphaArg1"))
            s.alphaArg1 = ParseArgument(value);
        else if (XmlNameIs(n, "AlphaArg2"))
            s.alphaArg2 = ParseArgument(value);
    }
    stages_.push_back(s);
}

bool LegacyPixelShader::IsValid() const {
    const DeviceState* state = device_.GetState();
    if (!state) return false;
    const DeviceCaps& caps = state->GetCaps();
    if (static_cast<int32_t>(stages_.size()) >= caps.maxTextureBlendStages) return false;
    int32_t lastTextured = -1;
    for (size_t i = 0; i < stages_.size(); ++i)
        if (stages_[i].texture != -1) lastTextured = static_cast<int32_t>(i);
    return lastTextured < caps.maxSimultaneousTextures;
}

ShaderParam* LegacyPixelShader::Resolve(ShaderParams* params, BindingCache& cache, size_t stage) {
    ShaderParam*& slot = cache[stage];
    if (slot == MissingParamMarker()) return nullptr;
    if (!slot) {
        const int32_t id = stages_[stage].texture;
        ShaderParam* p = params ? params->FindParam(id) : nullptr;
        if (!p) {
            // Not remembered: reported at every Apply and Preload.
            LogDetail("PixelShader Constant %s not found", GetParamName(id));
            return nullptr;
        }
        slot = p;
    }
    return slot;
}

void LegacyPixelShader::Apply(ShaderParams* params, BindingCache& cache) {
    DeviceState* statePtr = device_.GetState();
    if (!statePtr) return;
    DeviceState& state = *statePtr;
    if (state.GetPixelStage()) state.SetPixelStage(nullptr);
    state.SetRenderStateCached(kRsTextureFactor, 0x80808080u);
    GrowBindingCache(cache, stages_.size());
    for (size_t i = 0; i < stages_.size(); ++i) {
        const Stage& s = stages_[i];
        const int32_t n = static_cast<int32_t>(i);
        state.SetTextureStageStateCached(n, kTssColorOp, s.colorOp);
        state.SetTextureStageStateCached(n, kTssColorArg0, s.colorArg0);
        state.SetTextureStageStateCached(n, kTssColorArg1, s.colorArg1);
        state.SetTextureStageStateCached(n, kTssColorArg2, s.colorArg2);
        state.SetTextureStageStateCached(n, kTssAlphaOp, s.alphaOp);
        state.SetTextureStageStateCached(n, kTssAlphaArg0, s.alphaArg0);
        state.SetTextureStageStateCached(n, kTssAlphaArg1, s.alphaArg1);
        state.SetTextureStageStateCached(n, kTssAlphaArg2, s.alphaArg2);
        state.SetTextureStageStateCached(n, kTssResultArg, s.resultArg);
        if (s.texture == -1) {
            state.SetTexture(n, nullptr);
            continue;
        }
        ShaderParam* p = Resolve(params, cache, i);
        // A parameter without a value leaves the stage's texture as it is.
        if (p && p->active && p->HasValue())
            state.SetTexture(n, p->kind == kParamObject ? p->GetTexture() : nullptr);
    }
    for (int32_t k = static_cast<int32_t>(stages_.size()); k < kTextureStageCount; ++k) {
        state.SetTextureStageStateCached(k, kTssColorOp, kTopDisable);
        state.SetTextureStageStateCached(k, kTssAlphaOp, kTopDisable);
        state.SetTexture(k, nullptr);
    }
}

void LegacyPixelShader::Preload(ShaderParams* params, BindingCache& cache) {
    GrowBindingCache(cache, stages_.size());
    for (size_t i = 0; i < stages_.size(); ++i) {
        if (stages_[i].texture == -1) continue;
        ShaderParam* p = Resolve(params, cache, i);
        if (p && p->HasValue() && p->kind == kParamObject)
            if (Texture* t = p->GetTexture()) t->PreLoad();
    }
}

}  // namespace zr
