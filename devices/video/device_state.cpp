/*
 * Holds the parts of the video state layer that need no device: the lookup between render-state
 * names and numbers, the shader stage objects and the registered fixed-function provider. A stage
 * takes over its compiled shader, receives a process-wide number and derives a default constant
 * table from the reflection, which a caller may later replace. Each replacement raises a version
 * number, and destroying a stage notifies its owner if one was set. The stage counter and the
 * provider pointer are the shared state, and both are atomic.
 */
#include "devices/video/device_state.h"

#include <atomic>

#include "core/base/log.h"

namespace zr {

namespace {

// Starts at 1, so no stage gets the number 0. Numbers are not reused after a stage is destroyed,
// so a new stage at the same address can still be told from the old one.
std::atomic<uint64_t> g_nextStageId{1};
// Null until a provider is registered, so readers must be ready for that.
std::atomic<FixedFunctionProvider*> g_provider{nullptr};

// One row of the table that both lookups scan. Numbered families such as WRAP0 to WRAP7 have a row
// for each member, as only their first number has an enumerator.
struct StateName {
    int32_t state;
    const char* name;
};

// The render states by the names data files use.
constexpr StateName kRenderStateNames[] = {
    {kRsZEnable, "ZENABLE"},
    {kRsFillMode, "FILLMODE"},
    {kRsShadeMode, "SHADEMODE"},
    {kRsZWriteEnable, "ZWRITEENABLE"},
    {kRsAlphaTestEnable, "ALPHATESTENABLE"},
    {kRsLastPixel, "LASTPIXEL"},
    {kRsSrcBlend, "SRCBLEND"},
    {kRsDestBlend, "DESTBLEND"},
    {kRsCullMode, "CULLMODE"},
    {kRsZFunc, "ZFUNC"},
    {kRsAlphaRef, "ALPHAREF"},
    {kRsAlphaFunc, "ALPHAFUNC"},
    {kRsDitherEnable, "DITHERENABLE"},
    {kRsAlphaBlendEnable, "ALPHABLENDENABLE"},
    {kRsFogEnable, "FOGENABLE"},
    {kRsSpecularEnable, "SPECULARENABLE"},
    {kRsFogColor, "FOGCOLOR"},
    {kRsFogTableMode, "FOGTABLEMODE"},
    {kRsFogStart, "FOGSTART"},
    {kRsFogEnd, "FOGEND"},
    {kRsFogDensity, "FOGDENSITY"},
    {kRsRangeFogEnable, "RANGEFOGENABLE"},
    {kRsStencilEnable, "STENCILENABLE"},
    {kRsStencilFail, "STENCILFAIL"},
    {kRsStencilZFail, "STENCILZFAIL"},
    {kRsStencilPass, "STENCILPASS"},
    {kRsStencilFunc, "STENCILFUNC"},
    {kRsStencilRef, "STENCILREF"},
    {kRsStencilMask, "STENCILMASK"},
    {kRsStencilWriteMask, "STENCILWRITEMASK"},
    {kRsTextureFactor, "TEXTUREFACTOR"},
    {kRsWrap0, "WRAP0"},
    {kRsWrap0 + 1, "WRAP1"},
    {kRsWrap0 + 2, "WRAP2"},
    {kRsWrap0 + 3, "WRAP3"},
    {kRsWrap0 + 4, "WRAP4"},
    {kRsWrap0 + 5, "WRAP5"},
    {kRsWrap0 + 6, "WRAP6"},
    {kRsWrap0 + 7, "WRAP7"},
    {kRsClipping, "CLIPPING"},
    {kRsLighting, "LIGHTING"},
    {kRsAmbient, "AMBIENT"},
    {kRsFogVertexMode, "FOGVERTEXMODE"},
    {kRsColorVertex, "COLORVERTEX"},
    {kRsLocalViewer, "LOCALVIEWER"},
    {kRsNormalizeNormals, "NORMALIZENORMALS"},
    {kRsDiffuseMaterialSource, "DIFFUSEMATERIALSOURCE"},
    {kRsSpecularMaterialSource, "SPECULARMATERIALSOURCE"},
    {kRsAmbientMaterialSource, "AMBIENTMATERIALSOURCE"},
    {kRsEmissiveMaterialSource, "EMISSIVEMATERIALSOURCE"},
    {kRsVertexBlend, "VERTEXBLEND"},
    {kRsClipPlaneEnable, "CLIPPLANEENABLE"},
    {kRsPointSize, "POINTSIZE"},
    {kRsPointSizeMin, "POINTSIZE_MIN"},
    {kRsPointSpriteEnable, "POINTSPRITEENABLE"},
    {kRsPointScaleEnable, "POINTSCALEENABLE"},
    {kRsPointScaleA, "POINTSCALE_A"},
    {kRsPointScaleB, "POINTSCALE_B"},
    {kRsPointScaleC, "POINTSCALE_C"},
    {kRsMultisampleAntialias, "MULTISAMPLEANTIALIAS"},
    {kRsMultisampleMask, "MULTISAMPLEMASK"},
    {kRsPatchEdgeStyle, "PATCHEDGESTYLE"},
    {kRsDebugMonitorToken, "DEBUGMONITORTOKEN"},
    {kRsPointSizeMax, "POINTSIZE_MAX"},
    {kRsIndexedVertexBlendEnable, "INDEXEDVERTEXBLENDENABLE"},
    {kRsColorWriteEnable, "COLORWRITEENABLE"},
    {kRsTweenFactor, "TWEENFACTOR"},
    {kRsBlendOp, "BLENDOP"},
    {kRsPositionDegree, "POSITIONDEGREE"},
    {kRsNormalDegree, "NORMALDEGREE"},
    {kRsScissorTestEnable, "SCISSORTESTENABLE"},
    {kRsSlopeScaleDepthBias, "SLOPESCALEDEPTHBIAS"},
    {kRsAntialiasedLineEnable, "ANTIALIASEDLINEENABLE"},
    {kRsMinTessellationLevel, "MINTESSELLATIONLEVEL"},
    {kRsMaxTessellationLevel, "MAXTESSELLATIONLEVEL"},
    {kRsAdaptiveTessX, "ADAPTIVETESS_X"},
    {kRsAdaptiveTessY, "ADAPTIVETESS_Y"},
    {kRsAdaptiveTessZ, "ADAPTIVETESS_Z"},
    {kRsAdaptiveTessW, "ADAPTIVETESS_W"},
    {kRsEnableAdaptiveTessellation, "ENABLEADAPTIVETESSELLATION"},
    {kRsTwoSidedStencilMode, "TWOSIDEDSTENCILMODE"},
    {kRsCcwStencilFail, "CCW_STENCILFAIL"},
    {kRsCcwStencilZFail, "CCW_STENCILZFAIL"},
    {kRsCcwStencilPass, "CCW_STENCILPASS"},
    {kRsCcwStencilFunc, "CCW_STENCILFUNC"},
    {kRsColorWriteEnable1, "COLORWRITEENABLE1"},
    {kRsColorWriteEnable2, "COLORWRITEENABLE2"},
    {kRsColorWriteEnable3, "COLORWRITEENABLE3"},
    {kRsBlendFactor, "BLENDFACTOR"},
    {kRsSrgbWriteEnable, "SRGBWRITEENABLE"},
    {kRsDepthBias, "DEPTHBIAS"},
    {kRsWrap8, "WRAP8"},
    {kRsWrap8 + 1, "WRAP9"},
    {kRsWrap8 + 2, "WRAP10"},
    {kRsWrap8 + 3, "WRAP11"},
    {kRsWrap8 + 4, "WRAP12"},
    {kRsWrap8 + 5, "WRAP13"},
    {kRsWrap8 + 6, "WRAP14"},
    {kRsWrap8 + 7, "WRAP15"},
    {kRsSeparateAlphaBlendEnable, "SEPARATEALPHABLENDENABLE"},
    {kRsSrcBlendAlpha, "SRCBLENDALPHA"},
    {kRsDestBlendAlpha, "DESTBLENDALPHA"},
    {kRsBlendOpAlpha, "BLENDOPALPHA"},
};

}  // namespace

// A plain scan over the whole table, better suited to loading data than to every draw. The name
// must match in full apart from case: "cullmode" gives 22, while "CULL" gives -1.
int32_t FindRenderStateByName(WStringView name) {
    for (const StateName& s : kRenderStateNames)
        if (StringEqualsNoCase(name, s.name)) return s.state;
    return -1;
}

// Returns static text that the caller must not free, and never null. State 130 gives "WRAP2"; 138,
// a gap in the numbering, gives the empty string.
const char* RenderStateName(int32_t state) {
    for (const StateName& s : kRenderStateNames)
        if (s.state == state) return s.name;
    return "";
}

// ---- stages --------------------------------------------------------------------------------------

GpuShaderStage::GpuShaderStage(platform::CompiledShader compiled)
    : compiled_(std::move(compiled)), id_(g_nextStageId.fetch_add(1)) {
    // Reads the reflection from the member, because the parameter has already been moved from.
    table_ = DefaultConstantTable(compiled_.reflection);
}

// A stage without an owner goes quietly. One with an owner calls into it, so that device must
// still exist at this point or have cleared itself with SetOwner(nullptr).
GpuShaderStage::~GpuShaderStage() {
    if (owner_) owner_->ForgetShaderStage(this);
}

// Constants that take 4, 1 and 2 registers get first registers 0, 4 and 5. Constants and samplers
// are numbered apart, so register 0 and sampler 0 can both appear in one table.
std::vector<ConstantRegisterRange> GpuShaderStage::DefaultConstantTable(const platform::ShaderReflection& r) {
    std::vector<ConstantRegisterRange> table;
    int32_t next = 0;
    for (const platform::ShaderConstant& c : r.constants) {
        ConstantRegisterRange e;
        e.name = c.name;
        e.registerIndex = next;
        e.registerCount = c.RegisterCount();
        next += e.registerCount;
        table.push_back(std::move(e));
    }
    // Samplers keep the number the shader gave them and do not advance the running register.
    for (const platform::ShaderSampler& s : r.samplers) {
        ConstantRegisterRange e;
        e.name = s.name;
        e.registerIndex = s.registerIndex;
        e.registerCount = 1;
        e.sampler = true;
        e.samplerType = s.type;
        table.push_back(std::move(e));
    }
    return table;
}

// The new table replaces the old one as a whole and is not merged with it: naming a single
// constant leaves all the others without registers. Rejected entries are dropped one by one and
// the rest still take effect.
void GpuShaderStage::SetConstantTable(std::vector<ConstantRegisterRange> table) {
    std::vector<ConstantRegisterRange> kept;
    for (ConstantRegisterRange& e : table) {
        // The entry's own sampler flag decides which list is searched, so a sampler's name entered
        // as a value constant is not found and the entry is dropped.
        const bool known = e.sampler ? compiled_.reflection.FindSampler(e.name) != nullptr
                                     : compiled_.reflection.FindConstant(e.name) != nullptr;
        // A count of zero passes this check and the entry is kept; only negative numbers are
        // refused.
        if (!known || e.registerIndex < 0 || e.registerCount < 0) {
            LogDetail("D3D9Video: constant %s is not a constant of this shader", WidenString(e.name));
            continue;
        }
        kept.push_back(std::move(e));
    }
    table_ = std::move(kept);
    // Raised even when the new table equals the old one or entries were dropped, so whoever
    // compares versions sees every call as a change.
    ++tableVersion_;
}

// ---- fixed-function provider ---------------------------------------------------------------------

void SetFixedFunctionProvider(FixedFunctionProvider* provider) {
    // The last registration wins. The previous provider is neither deleted nor told, so its
    // lifetime stays with whoever registered it.
    g_provider.store(provider);
}

FixedFunctionProvider* GetFixedFunctionProvider() {
    return g_provider.load();
}

}  // namespace zr
