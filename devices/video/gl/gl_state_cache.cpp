// The state cache of the GL video device (GLVideo::StateCache; what it holds and its contract are
// in gl_state_cache.h): the render states and their groups, samplers and textures, fixed-function
// values, constants.
#include "devices/video/gl/gl_state_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/log.h"
#include "devices/video/gl/gl_draw_submission.h"
#include "devices/video/gl/gl_presentation.h"
#include "platform/gl/gl_check.h"
#include "platform/shader/shader_cache.h"

namespace zr::gl {

namespace {

// Records the state that callers set on the video device and turns it into GL calls. Render states
// land in applied_ and mark a group dirty, and ApplyStateGroups later sends the dirty groups;
// sampler states and textures go to GL at once when the device exists; transforms, lights, clip
// planes and texture stage states are just stored. Shader constants gather in a shadow copy until
// FlushShaderConstants moves the dirty range into current. ApplyStateGroups and the flush must
// therefore run before a draw that depends on newly set values. Requested values start as kUnset,
// so the first real value passes the repeat checks.
constexpr uint32_t kUnset = 0xFDFDFDFDu;
constexpr int32_t kSamplerUnits = kPixelSamplerCount + kVertexSamplerCount;

// Works by offset because GL numbers its comparisons consecutively: never, less, equal, less or
// equal, greater, not equal, greater or equal, always. The engine's codes must keep that same
// order, and the value must already have passed IsValidStateValue.
GLenum CompareToGl(uint32_t f) {
    return static_cast<GLenum>(GL_NEVER + (f - kCmpNever));
}

// The "both" factors have no case here and would fall to GL_ONE, so blend states go through
// BlendPair, which splits them first. The two blend factor cases read the colour that
// ApplyStateGroups sets with glBlendColor.
GLenum BlendToGl(uint32_t b) {
    switch (b) {
        case kBlendZero:
            return GL_ZERO;
        case kBlendOne:
            return GL_ONE;
        case kBlendSrcColor:
            return GL_SRC_COLOR;
        case kBlendInvSrcColor:
            return GL_ONE_MINUS_SRC_COLOR;
        case kBlendSrcAlpha:
            return GL_SRC_ALPHA;
        case kBlendInvSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case kBlendDestAlpha:
            return GL_DST_ALPHA;
        case kBlendInvDestAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case kBlendDestColor:
            return GL_DST_COLOR;
        case kBlendInvDestColor:
            return GL_ONE_MINUS_DST_COLOR;
        case kBlendSrcAlphaSat:
            return GL_SRC_ALPHA_SATURATE;
        case kBlendBlendFactor:
            return GL_CONSTANT_COLOR;
        case kBlendInvBlendFactor:
            return GL_ONE_MINUS_CONSTANT_COLOR;
        default:
            return GL_ONE;
    }
}

// The source and destination factors of a pair; the "both" factors set the destination too.
void BlendPair(uint32_t src, uint32_t dst, GLenum* s, GLenum* d) {
    // For a "both" factor the caller's dst is ignored: kBlendBothSrcAlpha with a destination of
    // kBlendOne still gives GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA.
    if (src == kBlendBothSrcAlpha) {
        *s = GL_SRC_ALPHA;
        *d = GL_ONE_MINUS_SRC_ALPHA;
    } else if (src == kBlendBothInvSrcAlpha) {
        *s = GL_ONE_MINUS_SRC_ALPHA;
        *d = GL_SRC_ALPHA;
    } else {
        *s = BlendToGl(src);
        *d = BlendToGl(dst);
    }
}

GLenum BlendOpToGl(uint32_t op) {
    switch (op) {
        case kBlendOpSubtract:
            return GL_FUNC_SUBTRACT;
        case kBlendOpRevSubtract:
            return GL_FUNC_REVERSE_SUBTRACT;
        case kBlendOpMin:
            return GL_MIN;
        case kBlendOpMax:
            return GL_MAX;
        default:
            return GL_FUNC_ADD;
    }
}

// GL_INCR and GL_DECR stop at the ends of the range, while the _WRAP forms run over: in an 8-bit
// stencil, 255 incremented stays 255 with the first and becomes 0 with the second.
GLenum StencilOpToGl(uint32_t op) {
    switch (op) {
        case kStencilZero:
            return GL_ZERO;
        case kStencilReplace:
            return GL_REPLACE;
        case kStencilIncrSat:
            return GL_INCR;
        case kStencilDecrSat:
            return GL_DECR;
        case kStencilInvert:
            return GL_INVERT;
        case kStencilIncr:
            return GL_INCR_WRAP;
        case kStencilDecr:
            return GL_DECR_WRAP;
        default:
            return GL_KEEP;
    }
}

// Border addressing shows the colour that ApplySampler sends for kSampBorderColor. Mirror-once is
// treated as clamping to the edge, and an unlisted code repeats.
GLenum AddressToGl(uint32_t a) {
    switch (a) {
        case kAddressMirror:
            return GL_MIRRORED_REPEAT;
        case kAddressClamp:
        case kAddressMirrorOnce:
            return GL_CLAMP_TO_EDGE;
        case kAddressBorder:
            return GL_CLAMP_TO_BORDER;
        default:
            return GL_REPEAT;
    }
}

bool InRange(uint32_t v, uint32_t lo, uint32_t hi) {
    return v >= lo && v <= hi;
}

// The unit of a sampler number, or -1.
int32_t SamplerUnit(int32_t sampler) {
    // Slots are dense: pixel samplers come first and vertex samplers follow directly, so the first
    // vertex sampler gets slot kPixelSamplerCount. The slot indexes samplers_ and the sampler
    // state tables; GlUnit turns it into a texture unit.
    if (sampler >= 0 && sampler < kPixelSamplerCount) return sampler;
    if (sampler >= kVertexSampler0 && sampler < kVertexSampler0 + kVertexSamplerCount)
        return kPixelSamplerCount + (sampler - kVertexSampler0);
    // Callers test for a negative result before they index with it, so a sampler number outside
    // both ranges is dropped.
    return -1;
}

// The GL texture unit of a sampler slot (vertex samplers live from unit 16 on).
GLuint GlUnit(int32_t slot) {
    return static_cast<GLuint>(slot < kPixelSamplerCount ? slot : 16 + (slot - kPixelSamplerCount));
}

}  // namespace

// ---- register files ------------------------------------------------------------------------------

void GLVideo::StateCache::RegisterFile::Resize(int32_t n) {
    // Each register is four floats, so register r starts at float r * 4 and a file of 256
    // registers holds 1024 floats. Resizing also discards the stored values and the ownership
    // records.
    count = n;
    shadow.assign(static_cast<size_t>(n) * 4, 0.0f);
    current.assign(static_cast<size_t>(n) * 4, 0.0f);
    owner.assign(static_cast<size_t>(n), nullptr);
    hash.assign(static_cast<size_t>(n), 0xFFFFFFFFu);
    generation.assign(static_cast<size_t>(n), 0);
}

// The register values stay; only the memory of which parameter wrote them goes. With the owners
// null, the next CopyParameter call cannot match and copies its value even if the hash is
// unchanged.
void GLVideo::StateCache::RegisterFile::ResetRecords() {
    std::fill(owner.begin(), owner.end(), nullptr);
    std::fill(hash.begin(), hash.end(), 0xFFFFFFFFu);
}

// ---- caches --------------------------------------------------------------------------------------

void GLVideo::StateCache::ResetStateCaches() {
    // Two tables are kept per render state: renderStates_ holds what was last asked for and
    // applied_ what GL should hold. Filling the first with kUnset lets the first request through
    // even when it equals the default.
    renderStates_.assign(kRenderStateCount, kUnset);
    // What GL holds when nothing was set: the engine's defaults.
    applied_.assign(kRenderStateCount, 0);
    // Writes applied_ alone, so these defaults do not show up in GetRenderState, which still
    // returns kUnset until the state is set.
    auto def = [this](int32_t s, uint32_t v) { applied_[static_cast<size_t>(s)] = v; };
    def(kRsZEnable, kZBufferTrue);
    def(kRsFillMode, kFillSolid);
    def(kRsShadeMode, 2);
    def(kRsZWriteEnable, 1);
    def(kRsSrcBlend, kBlendOne);
    def(kRsDestBlend, kBlendZero);
    def(kRsCullMode, kCullCCW);
    def(kRsZFunc, kCmpLessEqual);
    def(kRsAlphaFunc, kCmpAlways);
    def(kRsStencilFail, kStencilKeep);
    def(kRsStencilZFail, kStencilKeep);
    def(kRsStencilPass, kStencilKeep);
    def(kRsStencilFunc, kCmpAlways);
    def(kRsStencilMask, 0xFFFFFFFFu);
    def(kRsStencilWriteMask, 0xFFFFFFFFu);
    def(kRsTextureFactor, 0xFFFFFFFFu);
    def(kRsLighting, 1);
    def(kRsColorVertex, 1);
    def(kRsLocalViewer, 1);
    def(kRsDiffuseMaterialSource, kMcsColor1);
    def(kRsSpecularMaterialSource, kMcsColor2);
    def(kRsPointSize, FloatBits(1.0f));
    def(kRsPointSizeMax, FloatBits(64.0f));
    def(kRsMultisampleAntialias, 1);
    def(kRsMultisampleMask, 0xFFFFFFFFu);
    def(kRsColorWriteEnable, 15);
    def(kRsColorWriteEnable1, 15);
    def(kRsColorWriteEnable2, 15);
    def(kRsColorWriteEnable3, 15);
    def(kRsBlendOp, kBlendOpAdd);
    def(kRsCcwStencilFail, kStencilKeep);
    def(kRsCcwStencilZFail, kStencilKeep);
    def(kRsCcwStencilPass, kStencilKeep);
    def(kRsCcwStencilFunc, kCmpAlways);
    def(kRsBlendFactor, 0xFFFFFFFFu);
    def(kRsSrcBlendAlpha, kBlendOne);
    def(kRsDestBlendAlpha, kBlendZero);
    def(kRsBlendOpAlpha, kBlendOpAdd);
    // With every group dirty, the next ApplyStateGroups sends all the defaults, whatever GL held
    // before.
    dirtyGroups_ = kGroupAll;

    // The sampler tables follow the same split between requested and applied values. The zero fill
    // is already a valid default for the states not listed in the loop, such as the LOD bias,
    // whose bits read as 0.0.
    samplerStates_.assign(static_cast<size_t>(kSamplerUnits) * kSamplerStateCount, kUnset);
    samplerApplied_.assign(static_cast<size_t>(kSamplerUnits) * kSamplerStateCount, 0);
    for (int32_t u = 0; u < kSamplerUnits; ++u) {
        uint32_t* s = &samplerApplied_[static_cast<size_t>(u) * kSamplerStateCount];
        s[kSampAddressU] = s[kSampAddressV] = s[kSampAddressW] = kAddressWrap;
        s[kSampMagFilter] = s[kSampMinFilter] = kFilterPoint;
        s[kSampMipFilter] = kFilterNone;
        s[kSampMaxAnisotropy] = 1;
        // Samplers have no dirty groups to send them later, so the GL sampler objects are brought
        // in line with samplerApplied_ right here. The check lets the tables be reset while there
        // is no device or sampler object to talk to.
        if (device_.created_ && samplers_[static_cast<size_t>(u)]) {
            const GLuint sampler = samplers_[static_cast<size_t>(u)];
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_REPEAT);
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, 0.0f);
            // This is GL's own default and sets no lower limit on the level of detail.
            // kSampMaxMipLevel replaces it once that state is set.
            glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, -1000.0f);
            const float border[4] = {0, 0, 0, 0};
            glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
            if (device_.glCaps_.anisotropicFiltering)
                glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
        }
    }

    stageStates_.assign(static_cast<size_t>(kTextureStageCount) * kTextureStageStateCount, kUnset);
    // Clearing the pointers makes the next SetTexture with a texture bind it again instead of
    // taking it for already bound. No GL call is made here.
    for (Texture*& t : stageTextures_)
        t = nullptr;
    for (Texture*& t : vertexTextures_)
        t = nullptr;
    softwareVertexProcessing_ = false;
    vertexFile_.ResetRecords();
    pixelFile_.ResetRecords();
    lightEnabled_.fill(false);
    for (DeviceLight& l : lights_) {
        l = DeviceLight{};
        // The number is the largest float, so the range is about 1.84e19, a value whose square
        // still fits in a float.
        l.range = std::sqrt(3.402823466e38f);
        l.attenuation0 = 1.0f;
    }
    // The framebuffer and viewport are tracked by the presentation part, so they are marked there
    // to be set up again along with the rest of the state.
    device_.presentation_->fboDirty_ = true;
    device_.presentation_->viewportDirty_ = true;
}

// Decides whether a value may enter applied_. ApplyStateGroups converts without checking again, so
// a state that is mapped to a GL enum needs its range listed here. States in the default case
// accept any value.
bool GLVideo::StateCache::IsValidStateValue(int32_t state, uint32_t v) const {
    switch (state) {
        case kRsZEnable:
            return v <= kZBufferW;
        case kRsFillMode:
        case kRsShadeMode:
        case kRsCullMode:
            return InRange(v, 1, 3);
        case kRsZFunc:
        case kRsAlphaFunc:
        case kRsStencilFunc:
        case kRsCcwStencilFunc:
            return InRange(v, kCmpNever, kCmpAlways);
        case kRsSrcBlend:
        case kRsDestBlend:
        case kRsSrcBlendAlpha:
        case kRsDestBlendAlpha:
            return InRange(v, kBlendZero, kBlendInvBlendFactor);
        case kRsBlendOp:
        case kRsBlendOpAlpha:
            return InRange(v, kBlendOpAdd, kBlendOpMax);
        case kRsStencilFail:
        case kRsStencilZFail:
        case kRsStencilPass:
        case kRsCcwStencilFail:
        case kRsCcwStencilZFail:
        case kRsCcwStencilPass:
            return InRange(v, kStencilKeep, kStencilDecr);
        case kRsDiffuseMaterialSource:
        case kRsSpecularMaterialSource:
        case kRsAmbientMaterialSource:
        case kRsEmissiveMaterialSource:
            return v <= kMcsColor2;
        // These arrive as the raw bits of a float. Infinities and NaN are turned away so that they
        // do not end up in glPolygonOffset or glPointSize.
        case kRsDepthBias:
        case kRsSlopeScaleDepthBias:
        case kRsPointSize:
            return std::isfinite(BitsToFloat(v));
        default:
            return true;
    }
}

// Links a state to the block of ApplyStateGroups that reads it. A state used by a block but
// missing here would be stored in applied_ without reaching GL until something else marked that
// group.
uint32_t GLVideo::StateCache::GroupOf(int32_t state) const {
    switch (state) {
        case kRsZEnable:
        case kRsZWriteEnable:
        case kRsZFunc:
            return kGroupDepth;
        case kRsAlphaBlendEnable:
        case kRsSrcBlend:
        case kRsDestBlend:
        case kRsBlendOp:
        case kRsSeparateAlphaBlendEnable:
        case kRsSrcBlendAlpha:
        case kRsDestBlendAlpha:
        case kRsBlendOpAlpha:
        case kRsBlendFactor:
            return kGroupBlend;
        case kRsStencilEnable:
        case kRsStencilFail:
        case kRsStencilZFail:
        case kRsStencilPass:
        case kRsStencilFunc:
        case kRsStencilRef:
        case kRsStencilMask:
        case kRsStencilWriteMask:
        case kRsTwoSidedStencilMode:
        case kRsCcwStencilFail:
        case kRsCcwStencilZFail:
        case kRsCcwStencilPass:
        case kRsCcwStencilFunc:
            return kGroupStencil;
        case kRsCullMode:
            return kGroupCull;
        case kRsFillMode:
            return kGroupFill;
        case kRsColorWriteEnable:
        case kRsColorWriteEnable1:
        case kRsColorWriteEnable2:
        case kRsColorWriteEnable3:
            return kGroupColorMask;
        case kRsDepthBias:
        case kRsSlopeScaleDepthBias:
            return kGroupDepthBias;
        case kRsScissorTestEnable:
            return kGroupScissor;
        case kRsPointSize:
            return kGroupPoint;
        default:
            return 0;  // read by the draws (alpha test, clip planes, fixed-function keys) or not used
    }
}

// Filters in three steps: unknown states are refused, repeats are dropped, and bad values are
// refused. What remains is written to applied_ and its group marked; no GL call happens until
// ApplyStateGroups.
void GLVideo::StateCache::SetRenderStateCached(int32_t state, uint32_t value) {
    // A state the device does not know, or one past the cache, never reaches GL.
    if (state < 0 || state >= kRenderStateCount || RenderStateName(state)[0] == 0) {
        ++device_.stats_.renderStatesRefused;
        const std::string key = "state " + std::to_string(state);
        // Each refusal is counted, but a given key is logged once, so a caller that repeats the
        // mistake on each draw does not flood the log.
        if (std::find(device_.refusedLog_.begin(), device_.refusedLog_.end(), key) ==
            device_.refusedLog_.end()) {
            device_.refusedLog_.push_back(key);
            LogWarning("D3D9Video: render state %d is not known", state);
        }
        return;
    }
    uint32_t& cached = renderStates_[static_cast<size_t>(state)];
    if (cached == value) return;
    // The request is stored before it is checked, so GetRenderState returns even a refused value
    // while applied_ keeps the last accepted one. With kRsCullMode set to 1, then 9, then 1, the 9
    // is refused, applied_ stays 1, and the last call passes the repeat check and marks the group
    // again.
    cached = value;
    if (!IsValidStateValue(state, value)) {
        ++device_.stats_.renderStatesRefused;
        const std::string key = std::string(RenderStateName(state)) + "=" + std::to_string(value);
        if (std::find(device_.refusedLog_.begin(), device_.refusedLog_.end(), key) ==
            device_.refusedLog_.end()) {
            device_.refusedLog_.push_back(key);
            LogWarning("D3D9Video: %s cannot be %d", WidenString(RenderStateName(state)),
                       static_cast<int32_t>(value));
        }
        return;
    }
    ++device_.stats_.renderStatesSent;
    applied_[static_cast<size_t>(state)] = value;
    // GroupOf returns 0 for states that have no GL group, so those are stored in applied_ without
    // causing any work in ApplyStateGroups.
    dirtyGroups_ |= GroupOf(state);
}

// Returns the value last requested, not the one GL holds, and kUnset for a number out of range, a
// state not yet set, or a cache that has not been filled.
uint32_t GLVideo::StateCache::GetRenderState(int32_t state) const {
    if (state < 0 || state >= kRenderStateCount || renderStates_.empty()) return kUnset;
    return renderStates_[static_cast<size_t>(state)];
}

// Sends each dirty group as a whole from applied_, so several changes to one group cost a single
// set of GL calls. The flags are taken and cleared first, and a second call with no change in
// between does nothing.
void GLVideo::StateCache::ApplyStateGroups() {
    const uint32_t dirty = dirtyGroups_;
    dirtyGroups_ = 0;
    if (dirty & kGroupDepth) {
        if (Applied(kRsZEnable) != kZBufferFalse)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        // The depth mask also governs glClear: while it is off, a depth clear leaves the buffer as
        // it was. GL writes no depth either while the depth test is disabled, whatever this mask
        // says.
        glDepthMask(Applied(kRsZWriteEnable) ? GL_TRUE : GL_FALSE);
        glDepthFunc(CompareToGl(Applied(kRsZFunc)));
    }
    if (dirty & kGroupBlend) {
        if (Applied(kRsAlphaBlendEnable))
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        GLenum s, d, sa, da;
        BlendPair(Applied(kRsSrcBlend), Applied(kRsDestBlend), &s, &d);
        GLenum op = BlendOpToGl(Applied(kRsBlendOp)), opAlpha = op;
        // Without separate alpha blending, the alpha channel takes the colour factors and
        // operation, and the stored alpha states are ignored. They take effect when the switch is
        // turned on, because it belongs to the same group.
        if (Applied(kRsSeparateAlphaBlendEnable)) {
            BlendPair(Applied(kRsSrcBlendAlpha), Applied(kRsDestBlendAlpha), &sa, &da);
            opAlpha = BlendOpToGl(Applied(kRsBlendOpAlpha));
        } else {
            sa = s;
            da = d;
        }
        glBlendFuncSeparate(s, d, sa, da);
        glBlendEquationSeparate(op, opAlpha);
        const ColorF f = UnpackColor(Applied(kRsBlendFactor));
        glBlendColor(f.r, f.g, f.b, f.a);
    }
    if (dirty & kGroupStencil) {
        if (Applied(kRsStencilEnable))
            glEnable(GL_STENCIL_TEST);
        else
            glDisable(GL_STENCIL_TEST);
        // The reference is cut to 8 bits, so 0x1FF is used as 0xFF. Reference and read mask are
        // shared by both faces, even in two-sided mode.
        const GLint ref = static_cast<GLint>(Applied(kRsStencilRef) & 0xFF);
        const GLuint mask = Applied(kRsStencilMask);
        // The faces the engine calls clockwise are GL's front faces (see the cull mode).
        glStencilFuncSeparate(GL_FRONT, CompareToGl(Applied(kRsStencilFunc)), ref, mask);
        glStencilOpSeparate(GL_FRONT, StencilOpToGl(Applied(kRsStencilFail)),
                            StencilOpToGl(Applied(kRsStencilZFail)), StencilOpToGl(Applied(kRsStencilPass)));
        // GL keeps separate front and back settings, so the back face has to be written in
        // one-sided mode too. It then gets the same function and operations as the front;
        // otherwise an earlier two-sided setup would linger there.
        const bool twoSided = Applied(kRsTwoSidedStencilMode) != 0;
        const int32_t f = twoSided ? kRsCcwStencilFunc : kRsStencilFunc;
        glStencilFuncSeparate(GL_BACK, CompareToGl(Applied(f)), ref, mask);
        glStencilOpSeparate(GL_BACK, StencilOpToGl(Applied(twoSided ? kRsCcwStencilFail : kRsStencilFail)),
                            StencilOpToGl(Applied(twoSided ? kRsCcwStencilZFail : kRsStencilZFail)),
                            StencilOpToGl(Applied(twoSided ? kRsCcwStencilPass : kRsStencilPass)));
        // Sets the write mask for both faces. Like the depth mask it also limits glClear, so
        // stencil bits that are masked off survive a clear.
        glStencilMask(Applied(kRsStencilWriteMask));
    }
    if (dirty & kGroupCull) {
        // Targets are drawn with their top row in GL's row 0, so GL's window rows run the way the
        // engine's screen rows do and the engine's clockwise faces come out as GL's
        // counter-clockwise ones. The window is drawn unflipped: its faces keep their winding.
        glFrontFace(device_.presentation_->drawingToWindow_ ? GL_CW : GL_CCW);
        // glFrontFace has already absorbed the difference between a target and the window, so
        // clockwise always means GL's front here. The group depends on drawingToWindow_ as well as
        // on the cull mode, so it has to be marked dirty again when that flag changes.
        switch (Applied(kRsCullMode)) {
            case kCullCW:
                glEnable(GL_CULL_FACE);
                glCullFace(GL_FRONT);
                break;
            case kCullCCW:
                glEnable(GL_CULL_FACE);
                glCullFace(GL_BACK);
                break;
            default:
                glDisable(GL_CULL_FACE);
                break;
        }
    }
    if (dirty & kGroupFill) {
        const uint32_t fill = Applied(kRsFillMode);
        glPolygonMode(GL_FRONT_AND_BACK, fill == kFillPoint       ? GL_POINT
                                         : fill == kFillWireframe ? GL_LINE
                                                                  : GL_FILL);
    }
    if (dirty & kGroupColorMask) {
        const int32_t states[4] = {kRsColorWriteEnable, kRsColorWriteEnable1, kRsColorWriteEnable2,
                                   kRsColorWriteEnable3};
        // The mask is set per draw buffer, with one engine state for each of the four; plain
        // glColorMask would overwrite all of them at once.
        for (GLuint i = 0; i < 4; ++i) {
            const uint32_t m = Applied(states[i]);
            glColorMaski(i, (m & kWriteRed) != 0, (m & kWriteGreen) != 0, (m & kWriteBlue) != 0,
                         (m & kWriteAlpha) != 0);
        }
    }
    if (dirty & kGroupDepthBias) {
        const float bias = BitsToFloat(Applied(kRsDepthBias));
        const float slope = BitsToFloat(Applied(kRsSlopeScaleDepthBias));
        // The slope goes in as it is and the constant part is scaled by 2 to the power 24: a bias
        // of 0.0001 becomes about 1678 units. The offset is enabled for lines as well because the
        // fill mode may turn polygons into wireframe.
        if (bias != 0.0f || slope != 0.0f) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glEnable(GL_POLYGON_OFFSET_LINE);
            // The bias is in depth units (0..1); GL counts steps of the 24-bit depth buffer.
            glPolygonOffset(slope, bias * 16777216.0f);
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDisable(GL_POLYGON_OFFSET_LINE);
        }
    }
    if (dirty & kGroupScissor) {
        if (Applied(kRsScissorTestEnable)) {
            glEnable(GL_SCISSOR_TEST);
            // scissor_ holds edges, while glScissor wants a size and raises an error for a
            // negative one. A rectangle with top 50 and bottom 40 becomes height 0 and clips
            // everything. The height is also needed by GlRow to find the GL row where the
            // rectangle starts.
            const int height = std::max(0, scissor_[3] - scissor_[1]);
            glScissor(
                scissor_[0],
                device_.presentation_->GlRow(static_cast<float>(scissor_[1]), static_cast<float>(height)),
                std::max(0, scissor_[2] - scissor_[0]), height);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
    }
    // Sizes below one pixel are raised to 1, which also keeps zero and negative values from
    // glPointSize, where they are an error.
    if (dirty & kGroupPoint) glPointSize(std::max(1.0f, BitsToFloat(Applied(kRsPointSize))));
}

// Stores the rectangle unchecked, since ApplyStateGroups clamps inverted edges. It may be set
// while the scissor test is off: turning the test on marks the same group, and the stored
// rectangle is used then.
void GLVideo::StateCache::SetScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    scissor_[0] = left;
    scissor_[1] = top;
    scissor_[2] = right;
    scissor_[3] = bottom;
    dirtyGroups_ |= kGroupScissor;
}

// ---- samplers and textures -----------------------------------------------------------------------

void GLVideo::StateCache::SetSamplerStateCached(int32_t sampler, int32_t type, uint32_t value) {
    const int32_t unit = SamplerUnit(sampler);
    // State types start at 1, so entry 0 of each sampler's row is not used for a state.
    if (unit < 0 || type <= 0 || type >= kSamplerStateCount) {
        ++device_.stats_.renderStatesRefused;
        return;
    }
    const size_t i = static_cast<size_t>(unit) * kSamplerStateCount + static_cast<size_t>(type);
    // The pixel samplers go through the cache; the vertex samplers are sent every time.
    if (sampler < kPixelSamplerCount) {
        if (samplerStates_[i] == value) return;
        // As with render states, the request is recorded before the check. A refused value is
        // therefore read back by GetSamplerState and not counted again when repeated, while
        // samplerApplied_ and GL keep the last accepted value.
        samplerStates_[i] = value;
    }
    bool valid = true;
    switch (type) {
        case kSampAddressU:
        case kSampAddressV:
        case kSampAddressW:
            valid = InRange(value, kAddressWrap, kAddressMirrorOnce);
            break;
        case kSampMagFilter:
        case kSampMinFilter:
            valid = value <= kFilterAnisotropic;
            break;
        case kSampMipFilter:
            valid = value <= kFilterLinear;
            break;
        case kSampMipMapLodBias:
            valid = std::isfinite(BitsToFloat(value));
            break;
        case kSampMaxMipLevel:
            valid = value < 16;
            break;
        case kSampMaxAnisotropy:
            valid = InRange(value, 1, 16);
            break;
        default:
            break;
    }
    if (!valid) {
        ++device_.stats_.renderStatesRefused;
        return;
    }
    ++device_.stats_.samplerStatesSent;
    // samplerApplied_ must be updated before the call, because ApplySampler reads the value from
    // there. Unlike render states, the change reaches GL immediately.
    samplerApplied_[i] = value;
    ApplySampler(unit, type);
}

// Sends one changed state from samplerApplied_ to the sampler object of the unit. While the device
// is not created nothing is sent, but the table has already been updated.
void GLVideo::StateCache::ApplySampler(int32_t unit, int32_t type) {
    if (!device_.created_) return;
    const GLuint sampler = samplers_[static_cast<size_t>(unit)];
    const uint32_t* s = &samplerApplied_[static_cast<size_t>(unit) * kSamplerStateCount];
    switch (type) {
        case kSampAddressU:
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressToGl(s[type])));
            break;
        case kSampAddressV:
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressToGl(s[type])));
            break;
        case kSampAddressW:
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressToGl(s[type])));
            break;
        case kSampBorderColor: {
            const ColorF c = UnpackColor(s[type]);
            const float border[4] = {c.r, c.g, c.b, c.a};
            glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
            break;
        }
        case kSampMagFilter:
        case kSampMinFilter:
        case kSampMipFilter:
        case kSampMaxAnisotropy: {
            // These four states are handled together because GL folds the min and mip filters into
            // one value, so a change to either needs both. Linear min with point mip gives
            // GL_LINEAR_MIPMAP_NEAREST, and no mip filter gives GL_LINEAR, which reads the base
            // level alone. Anisotropic counts as linear here.
            const bool minLinear = s[kSampMinFilter] >= kFilterLinear;
            const bool magLinear = s[kSampMagFilter] >= kFilterLinear;
            GLenum minFilter;
            switch (s[kSampMipFilter]) {
                case kFilterPoint:
                    minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
                    break;
                case kFilterLinear:
                    minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
                    break;
                default:
                    minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
                    break;
            }
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
            if (device_.glCaps_.anisotropicFiltering) {
                const bool aniso =
                    s[kSampMinFilter] == kFilterAnisotropic || s[kSampMagFilter] == kFilterAnisotropic;
                // The amount counts only if the min or mag filter is anisotropic, and is capped by
                // the hardware limit: a setting of 16 where the limit is 8 gives 8. Otherwise 1 is
                // sent, which turns off what an earlier filter left in the sampler object.
                const float amount = aniso ? std::min(static_cast<float>(std::max(1u, s[kSampMaxAnisotropy])),
                                                      device_.glCaps_.maxAnisotropy)
                                           : 1.0f;
                glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, amount);
            }
            break;
        }
        case kSampMipMapLodBias:
            glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, BitsToFloat(s[type]));
            break;
        case kSampMaxMipLevel:
            // The engine's "max mip level" names the most detailed level allowed, which is a lower
            // bound on GL's level of detail: a value of 2 keeps levels 0 and 1 from being sampled.
            glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(s[type]));
            break;
        default:
            break;  // sRGB reads, element index and displacement maps: nothing to send
    }
}

uint32_t GLVideo::StateCache::GetSamplerState(int32_t sampler, int32_t type) const {
    // Vertex samplers are not recorded in samplerStates_, so for them this returns kUnset.
    const int32_t unit = SamplerUnit(sampler);
    if (unit < 0 || type <= 0 || type >= kSamplerStateCount || samplerStates_.empty()) return kUnset;
    return samplerStates_[static_cast<size_t>(unit) * kSamplerStateCount + static_cast<size_t>(type)];
}

// Stage states have no GL counterpart here, so they are stored without a range check on the value
// and no GL call follows.
void GLVideo::StateCache::SetTextureStageStateCached(int32_t stage, int32_t type, uint32_t value) {
    if (stage < 0 || stage >= kTextureStageCount || type <= 0 || type >= kTextureStageStateCount) {
        ++device_.stats_.renderStatesRefused;
        return;
    }
    uint32_t& cached =
        stageStates_[static_cast<size_t>(stage) * kTextureStageStateCount + static_cast<size_t>(type)];
    if (cached == value) return;
    cached = value;
    ++device_.stats_.textureStageStatesSent;
}

uint32_t GLVideo::StateCache::GetTextureStageState(int32_t stage, int32_t type) const {
    if (stage < 0 || stage >= kTextureStageCount || type <= 0 || type >= kTextureStageStateCount ||
        stageStates_.empty())
        return kUnset;
    return stageStates_[static_cast<size_t>(stage) * kTextureStageStateCount + static_cast<size_t>(type)];
}

// Binds the texture to the unit of the slot, or unbinds the unit if it is null. It leaves that
// unit as GL's active one, so code that binds a texture afterwards must select its own unit.
void GLVideo::StateCache::BindTextureUnit(int32_t slot, Texture* texture) {
    const GLuint unit = GlUnit(slot);
    const DeviceTextureRef ref = texture ? texture->GetDeviceTexture() : DeviceTextureRef{};
    glActiveTexture(GL_TEXTURE0 + unit);
    // A GL unit keeps a separate binding for each target. When a 2D texture gives way to a cube
    // map, for example, the 2D one would stay bound beside it, so the old target is cleared first.
    // With a null texture the target is 0, and this line does the whole unbinding.
    if (unitTargets_[unit] && unitTargets_[unit] != ref.target) glBindTexture(unitTargets_[unit], 0);
    if (ref.target) glBindTexture(ref.target, ref.name);
    unitBindings_[unit] = ref.name;
    unitTargets_[unit] = ref.target;
    ++device_.stats_.textureBinds;
}

void GLVideo::StateCache::SetTexture(int32_t stage, Texture* texture) {
    // This stands before the early returns so that the video source is noted even if the texture
    // is already bound. The search keeps each source in the list once.
    if (texture && texture->GetVideoSource() &&
        std::find(device_.draws_->drawSources_.begin(), device_.draws_->drawSources_.end(),
                  texture->GetVideoSource()) == device_.draws_->drawSources_.end())
        device_.draws_->drawSources_.push_back(texture->GetVideoSource());
    // Both kinds of sampler end up in BindTextureUnit, but the repeat check below covers the pixel
    // samplers alone; a vertex texture is bound on each call.
    const int32_t slot = SamplerUnit(stage);
    if (slot < 0) return;
    const bool cached = stage < kPixelSamplerCount;
    // The cache holds what GetCurrent gave, so an animated texture is bound again every time.
    if (cached && stageTextures_[static_cast<size_t>(stage)] == texture) return;
    device_.counters_[kTextureSwitches]++;
    if (!texture) {
        if (cached)
            stageTextures_[static_cast<size_t>(stage)] = nullptr;
        else
            vertexTextures_[static_cast<size_t>(stage - kVertexSampler0)] = nullptr;
        if (device_.created_) BindTextureUnit(slot, nullptr);
        return;
    }
    // For an animated texture this is the frame to show now, which is what gets stored, bound and
    // asked for sampler settings.
    Texture* bind = texture->GetCurrent();
    if (cached)
        stageTextures_[static_cast<size_t>(stage)] = bind;
    else
        vertexTextures_[static_cast<size_t>(stage - kVertexSampler0)] = bind;
    if (device_.created_) BindTextureUnit(slot, bind);
    // The texture's own settings overwrite the sampler states of this stage, and for pixel
    // samplers those that match are dropped by the cache. It happens only when the texture is
    // bound: a repeated SetTexture returns earlier and leaves states changed in the meantime
    // alone.
    if (const SamplerSettings* s = bind->GetSamplerSettings()) {
        SetSamplerStateCached(stage, kSampAddressU, static_cast<uint32_t>(s->addressU));
        SetSamplerStateCached(stage, kSampAddressV, static_cast<uint32_t>(s->addressV));
        SetSamplerStateCached(stage, kSampAddressW, static_cast<uint32_t>(s->addressW));
        SetSamplerStateCached(stage, kSampMinFilter, static_cast<uint32_t>(s->minFilter));
        SetSamplerStateCached(stage, kSampMagFilter, static_cast<uint32_t>(s->magFilter));
        SetSamplerStateCached(stage, kSampMipFilter, static_cast<uint32_t>(s->mipFilter));
        SetSamplerStateCached(stage, kSampMipMapLodBias, FloatBits(s->lodBias));
        SetSamplerStateCached(stage, kSampMaxAnisotropy, static_cast<uint32_t>(s->maxAnisotropy));
    }
}

// For an animated texture this returns the frame that was bound, not the object passed to
// SetTexture.
Texture* GLVideo::StateCache::GetTexture(int32_t stage) const {
    if (stage >= 0 && stage < kPixelSamplerCount) return stageTextures_[static_cast<size_t>(stage)];
    if (stage >= kVertexSampler0 && stage < kVertexSampler0 + kVertexSamplerCount)
        return vertexTextures_[static_cast<size_t>(stage - kVertexSampler0)];
    return nullptr;
}

// ---- fixed-function values -----------------------------------------------------------------------

void GLVideo::StateCache::SetTransform(int32_t transform, const Matrix4& matrix) {
    transforms_[transform] = matrix;
}

// A transform that was not set reads as the identity. The result refers to the stored matrix, so a
// caller that needs the old value across a SetTransform must copy it.
const Matrix4& GLVideo::StateCache::GetTransform(int32_t transform) const {
    auto it = transforms_.find(transform);
    return it == transforms_.end() ? Matrix4::Identity : it->second;
}

void GLVideo::StateCache::SetLight(int32_t index, const DeviceLight& light) {
    if (index < 0 || index >= kMaxDeviceLights) return;
    lights_[static_cast<size_t>(index)] = light;
}

void GLVideo::StateCache::LightEnable(int32_t index, bool enable) {
    if (index < 0 || index >= kMaxDeviceLights) return;
    lightEnabled_[static_cast<size_t>(index)] = enable;
}

bool GLVideo::StateCache::IsLightEnabled(int32_t index) const {
    return index >= 0 && index < kMaxDeviceLights && lightEnabled_[static_cast<size_t>(index)];
}

void GLVideo::StateCache::SetClipPlane(int32_t index, const float plane[4]) {
    if (index < 0 || index >= kMaxClipPlanes || !plane) return;
    for (size_t i = 0; i < 4; ++i)
        clipPlanes_[static_cast<size_t>(index)][i] = plane[i];
}

// ---- constants -----------------------------------------------------------------------------------

void GLVideo::StateCache::CopyParameter(RegisterFile& f, int32_t first, int32_t count, ShaderParam* param) {
    // A range that runs past the end of the file is shortened instead of refused: 10 registers
    // from 250 in a file of 256 become 6. A null parameter or a start outside the file does
    // nothing.
    if (!param || count <= 0 || first < 0 || first >= f.count) return;
    count = std::min(count, f.count - first);
    const size_t a = static_cast<size_t>(first), z = static_cast<size_t>(first + count - 1);
    // The parameter is recorded as owner at the first and last register of its range, and the hash
    // at the first alone. Both ends must match before the hash is trusted to tell whether the
    // value changed.
    if (f.owner[a] == param && f.owner[z] == param) {
        const uint32_t h = param->UpdateHash();
        if (h == f.hash[a]) {
            ++device_.counters_[kShaderConstantsSkipped];
            return;
        }
        f.hash[a] = h;
    } else {
        f.owner[a] = param;
        f.owner[z] = param;
        f.hash[a] = param->UpdateHash();
        // Inner registers are cleared so that an earlier parameter that began or ended there no
        // longer matches. If P held register 5 and Q now takes 4 to 7, P finds no owner at 5 and
        // is copied again next time.
        for (size_t i = a + 1; i < z; ++i)
            f.owner[i] = nullptr;
    }
    if (!param->HasValue() || param->kind == kParamObject) {
        ++device_.counters_[kShaderConstantsSkipped2];
        return;
    }
    // Copies no more than the registers can hold or the parameter contains. Four registers with a
    // 48-byte parameter receive 48 bytes, and the fourth keeps its old contents. A scalar fills
    // just the first component of its register.
    const size_t bytes =
        std::min(static_cast<size_t>(count) * 16,
                 param->kind == kParamScalar ? sizeof(uint32_t) : static_cast<size_t>(param->size));
    std::memcpy(&f.shadow[a * 4], param->ValueBytes(), bytes);
    // The dirty range is half open and a single span: writing register 2 and then register 10
    // gives 2 to 11, so the registers between them are flushed too.
    f.dirtyLow = std::min(f.dirtyLow, first);
    f.dirtyHigh = std::max(f.dirtyHigh, first + count);
    ++device_.counters_[kShaderConstantsSet];
}

void GLVideo::StateCache::SetVertexShaderConstants(int32_t first, int32_t count, ShaderParam* param) {
    CopyParameter(vertexFile_, first, count, param);
}

void GLVideo::StateCache::SetPixelShaderConstants(int32_t first, int32_t count, ShaderParam* param) {
    CopyParameter(pixelFile_, first, count, param);
}

namespace {

void WriteRegisters(std::vector<float>& shadow, std::vector<ShaderParam*>& owner, int32_t fileCount,
                    int32_t first, const float* data, int32_t count, int32_t* low, int32_t* high) {
    // The range is clipped as in CopyParameter, and data must hold four floats for each register
    // that remains. There is no hash to compare, so the registers count as dirty even if the same
    // numbers are written again.
    if (!data || count <= 0 || first < 0 || first >= fileCount) return;
    count = std::min(count, fileCount - first);
    std::memcpy(&shadow[static_cast<size_t>(first) * 4], data, static_cast<size_t>(count) * 16);
    // Raw values replace whatever a parameter had put here. Without clearing the owner,
    // CopyParameter could find its parameter and hash unchanged and skip the copy, leaving the raw
    // values in place.
    for (int32_t i = first; i < first + count; ++i)
        owner[static_cast<size_t>(i)] = nullptr;
    *low = std::min(*low, first);
    *high = std::max(*high, first + count);
}

}  // namespace

void GLVideo::StateCache::SetVertexShaderConstantF(int32_t first, const float* data, int32_t count) {
    WriteRegisters(vertexFile_.shadow, vertexFile_.owner, vertexFile_.count, first, data, count,
                   &vertexFile_.dirtyLow, &vertexFile_.dirtyHigh);
}

void GLVideo::StateCache::SetPixelShaderConstantF(int32_t first, const float* data, int32_t count) {
    WriteRegisters(pixelFile_.shadow, pixelFile_.owner, pixelFile_.count, first, data, count,
                   &pixelFile_.dirtyLow, &pixelFile_.dirtyHigh);
}

// Publishes the shadow registers to current and stamps them with a new generation, so a register
// flushed later carries a higher number than one flushed before. A file with nothing dirty is
// skipped and uses up no generation, and the vertex and pixel files get different numbers.
void GLVideo::StateCache::FlushShaderConstants() {
    for (RegisterFile* f : {&vertexFile_, &pixelFile_}) {
        if (f->dirtyLow >= f->dirtyHigh) continue;
        ++flushGeneration_;
        const size_t a = static_cast<size_t>(f->dirtyLow), z = static_cast<size_t>(f->dirtyHigh);
        std::copy(f->shadow.begin() + static_cast<std::ptrdiff_t>(a * 4),
                  f->shadow.begin() + static_cast<std::ptrdiff_t>(z * 4),
                  f->current.begin() + static_cast<std::ptrdiff_t>(a * 4));
        for (size_t i = a; i < z; ++i)
            f->generation[i] = flushGeneration_;
        // An empty range is one whose low end lies above any register and whose high end lies
        // below, so the next write's min and max take over both ends exactly.
        f->dirtyLow = 10000000;
        f->dirtyHigh = -10000000;
    }
}

// ---- forgetting -----------------------------------------------------------------------------------

void GLVideo::StateCache::ForgetGlTexture(GLuint name) {
    for (size_t u = 0; u < unitBindings_.size(); ++u)
        if (unitBindings_[u] == name) unitBindings_[u] = 0;
}

// Must run before a texture object goes away. SetTexture compares addresses, and a new texture
// placed at the same address would otherwise look already bound and be skipped. No GL binding is
// changed here.
void GLVideo::StateCache::ForgetTexture(const Texture* texture) {
    for (Texture*& t : stageTextures_)
        if (t == texture) t = nullptr;
    for (Texture*& t : vertexTextures_)
        if (t == texture) t = nullptr;
}

}  // namespace zr::gl
