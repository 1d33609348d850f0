// Shader definition files (".ZRS"): everything the engine needs to draw with one shader.
//
// A definition has named styles (the variants a renderer asks for, such as a normal and a shadow
// style); a style has alternative techniques for different detail levels; a technique has numbered
// passes; a pass has fragments, each a complete block of render states naming a vertex and a pixel
// shader with the defines they are compiled with. The definition chooses per style the technique
// that suits the device and the detail level, checks it with the device, and applies one fragment
// before a draw. One definition is shared by every shader object made from the same file
// (material_shader.h).
//
// The file is XML; only start tags matter, and each element acts on the most recent item created
// before it in document order (element and attribute names in any case):
//
//   <Load Name="Common.ZRS"/>          parse another file into this definition here (a missing
//                                      file adds a style "Missing" without passes)
//   <Style Name="Default">             a new style
//   <Technique DetailID="2">           a new technique of the last style (its defines start as a
//                                      copy of the process-wide shader defines)
//   <Define NAME="value"/>             defines of the last technique
//   <Pass Index="0">                   a new pass of the last technique
//   <Fragment VShader="a.vsh" PShader="a.psh" AlphaBlend="1" .../>
//                                      a new fragment of the last pass, then its attributes in
//                                      document order (below)
//
// Fragment attributes (numbers as decimal integers, booleans true when not 0):
//   VShader, PShader        shader files (HLSL, or "ZRLS" fixed-function files); compiled with the
//                           technique's defines and the fragment's Defines written before them
//   Define                  a name (empty value) for the fragment's shaders named after it
//   ZWrite, ZTest           depth writes (bool) and test (a compare name)
//   AlphaTest, RefAlpha     alpha test (a compare name; "Always" is off) and reference (low 8 bits)
//   AlphaBlend, SrcBlend, DestBlend, SeperateAlphaBlend (spelt so), SrcBlendAlpha, DestBlendAlpha
//   StencilEnable, StencilFail, StencilZFail, StencilPass, StencilTest, and the same with a
//   trailing 2 for back faces; RefStencil, StencilMask, StencilWriteMask (low 8 bits)
//   Culling                 "CCW", "CW" or "None"
//   ZBias, ZSlopeBias       depth bias and slope-scaled depth bias (floats)
//   TSSProject0..3          the projected bit of a texture stage's transform flags
//   TSSTransform0..3        a coordinate count ORed into a texture stage's transform flags
//   ClipPlane               a parameter holding a plane (four floats) for the next user clip plane
// Compare names: Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always. Blend
// names: Zero, One, SrcColor, InvSrcColor, SrcAlpha, InvSrcAlpha, DestAlpha, InvDestAlpha,
// DestColor, InvDestColor, SrcAlphaSat, BothSrcAlpha, BothInvSrcAlpha, BlendFactor, InvBlendFactor.
// Stencil operations: Keep, Zero, Set, IncrSat, DecrSat, Invert, Incr, Decr. A name outside its
// list is logged and kept as 0x7FFFFFFF, which the device refuses.
//
// An element whose parent item does not exist (a Technique before any Style, a Fragment before any
// Pass) is logged and ignored.
//
// Choosing a technique: at detail level L the last technique whose DetailID is L is taken, else
// the one for L - 1, and so on down to 1; with none (or at level 0) the first technique. A pass
// that the device refuses moves the style on to the next technique; when the last one fails too
// the style's technique index becomes -1 and it draws nothing until the validation is reset (a
// detail-level change).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/base/include_budget.h"
#include "core/base/strings.h"
#include "devices/materials/shader_objects.h"
#include "devices/materials/xml_start_tags.h"
#include "devices/video/shader_params.h"

namespace zr {

class VideoDevice;

struct ShaderFragment {
    ShaderDefineList defines;
    VertexShader* vertexShader = nullptr;  // shared through the shader factory
    PixelShader* pixelShader = nullptr;
    uint32_t cullMode = kCullCCW;
    float depthBias = 0.0f;
    float slopeScaleDepthBias = 0.0f;
    uint32_t colorWriteMask = 15;
    bool zWrite = true;
    uint32_t zTest = kCmpLessEqual;
    uint32_t alphaTest = kCmpAlways;
    uint8_t alphaRef = 255;
    bool stencilEnable = false;
    uint32_t stencilFail = kStencilKeep;
    uint32_t stencilZFail = kStencilKeep;
    uint32_t stencilPass = kStencilKeep;
    uint32_t stencilTest = kCmpAlways;
    bool twoSidedStencil = false;
    uint32_t ccwStencilFail = kStencilKeep;
    uint32_t ccwStencilZFail = kStencilKeep;
    uint32_t ccwStencilPass = kStencilKeep;
    uint32_t ccwStencilTest = kCmpAlways;
    uint8_t stencilRef = 255;
    uint8_t stencilMask = 255;
    uint8_t stencilWriteMask = 255;
    bool alphaBlend = false;
    uint32_t srcBlend = kBlendSrcAlpha;
    uint32_t destBlend = kBlendInvSrcAlpha;
    bool separateAlphaBlend = false;
    uint32_t srcBlendAlpha = kBlendOne;
    uint32_t destBlendAlpha = kBlendZero;
    uint32_t blendOp = kBlendOpAdd;
    uint32_t textureTransformFlags[4] = {0, 0, 0, 0};
    std::vector<int32_t> clipPlanes;  // parameter ids of user clip planes 0, 1, ...
    // Opaque="1": the pixel stage drops no pixel, so the fragment writes every pixel it draws.
    bool coversEveryPixel = false;
};

struct ShaderPass {
    int32_t index = 0;
    bool validated = false;
    std::vector<ShaderFragment> fragments;
};

struct ShaderTechnique {
    int32_t detailId = -1;
    bool validated = false;
    ShaderDefineList defines;
    std::vector<ShaderPass> passes;

    // The pass with that Index, or null.
    ShaderPass* FindPass(int32_t index);
    const ShaderPass* FindPass(int32_t index) const;
    // The same, falling back on the first pass; null without passes.
    ShaderPass* FindPassOrFirst(int32_t index);
    const ShaderPass* FindPassOrFirst(int32_t index) const;
};

struct ShaderStyle {
    WString name;
    int32_t hash = 0;  // HashWideString of the name; 0 for the empty name
    std::vector<ShaderTechnique> techniques;
    int32_t techniqueIndex = 0;  // the current technique; -1 after a failed validation
};

// The value of a name from the tables of the format; 0x7FFFFFFF for a name not in the table.
uint32_t ParseCompareName(WStringView name);
uint32_t ParseBlendName(WStringView name);
uint32_t ParseStencilOpName(WStringView name);

class ShaderDefinition {
public:
    // Parses the file (a path the shader factory resolved).
    ShaderDefinition(VideoDevice& device, WStringView path);
    // Gives back the shader objects of every fragment.
    ~ShaderDefinition();
    ShaderDefinition(const ShaderDefinition&) = delete;
    ShaderDefinition& operator=(const ShaderDefinition&) = delete;

    // Parses one file into this definition (the constructor's file, and the ones Load names).
    // Load elements are bounded for the whole definition (IncludeBudget): a file that loads one
    // still being parsed, chains deeper than IncludeBudget::kMaxDepth, and loads past the
    // definition's count or bytes are skipped with a log line.
    bool Load(WStringView path);

    // Makes sure the style's technique can draw the pass on this device, moving on to another
    // technique when needed. `technique` is the style's technique index, updated in place.
    bool ValidatePass(int32_t style, int32_t& technique, int32_t passIndex, ShaderParams* params);
    // Applies fragment `fragment` of the pass with that Index (the first pass when none has it):
    // its shaders with their constants, then its render states. False when the fragment cannot be
    // applied (it lacks a shader, or does not exist).
    bool ApplyFragment(int32_t style, int32_t technique, int32_t passIndex, int32_t fragment,
                       ShaderParams* params, BindingCache& vertexCache, BindingCache& pixelCache);
    // Bit (Index & 31) for every pass of the technique.
    int32_t GetPassMask(int32_t style, int32_t technique) const;
    int32_t GetFragmentCount(int32_t style, int32_t technique, int32_t passIndex) const;
    // The pass with that Index (no fall-back on the first pass) as its first fragment draws it.
    bool DescribePass(int32_t style, int32_t technique, int32_t passIndex, PassDescription* out) const;
    // Forgets every validation and the two maps below.
    void ResetValidation();

    const WString& GetPath() const { return path_; }
    VideoDevice& GetDevice() const { return device_; }
    std::vector<ShaderStyle>& Styles() { return styles_; }
    const std::vector<ShaderStyle>& Styles() const { return styles_; }
    // The index of the first style with that hash, or -1.
    int32_t StyleIndexOf(int32_t hash) const;
    int32_t GetDetailLevel() const { return detailLevel_; }
    void SetDetailLevel(int32_t level) { detailLevel_ = level; }
    // Style hash to technique index, filled by the shader objects; style hash to the pass mask of
    // its validated technique, filled by ValidatePass.
    std::map<int32_t, int32_t>& TechniqueChoices() { return techniqueChoices_; }
    std::map<int32_t, int32_t>& PassMasks() { return passMasks_; }
    // The shader objects sharing the definition.
    int32_t refCount = 0;

private:
    void OnStartTag(const char* element, const XmlAttributes& attributes);
    void AddStyle(WStringView name, bool named);
    ShaderTechnique* LastTechnique(const char* element);
    ShaderPass* LastPass(const char* element);
    void ParseFragment(ShaderFragment& f, const ShaderTechnique& technique, const XmlAttributes& attributes);
    const ShaderTechnique* Technique(int32_t style, int32_t technique) const;
    ShaderTechnique* Technique(int32_t style, int32_t technique) {
        return const_cast<ShaderTechnique*>(
            static_cast<const ShaderDefinition*>(this)->Technique(style, technique));
    }

    VideoDevice& device_;
    WString path_;
    std::vector<ShaderStyle> styles_;
    int32_t detailLevel_ = 0;
    std::map<int32_t, int32_t> techniqueChoices_;
    std::map<int32_t, int32_t> passMasks_;
    std::map<int32_t, int32_t> styleIndex_;
    // The files being parsed and the bounds of the definition's Load elements.
    IncludeBudget loads_;
};

}  // namespace zr
