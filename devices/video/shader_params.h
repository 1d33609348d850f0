// Shader parameters: named values that shaders read their constants and textures from.
//
// A `ShaderParams` holder (a mesh instance, a skeleton, a sprite batch, a post effect, a global
// holder of per-frame values) owns named parameters and may have a parent, where lookups continue.
// Names are interned once into small integer ids; shaders and holders work with ids.
//
// This header also holds three process-wide settings the shaders read (the shader defines, the
// render style and the shader detail level) and the abstract `Shader` that the materials library
// implements.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/strings.h"

namespace zr {

class Texture;
class VideoDevice;
struct Matrix4;
class ShaderParams;

// ---- parameter names -----------------------------------------------------------------------------

// The id of a name: -1 for an empty name; a name ending in "[0]" loses those three characters (an
// array's first element names the array); names compare without regard to case; a new name gets
// the next id (from 0). Any thread may call it.
int32_t InternParamName(WStringView name);
// The name of an id, or an empty string.
WString GetParamName(int32_t id);
// How many times AddParam asked for the name (0 for an unknown id).
int32_t GetParamNameUseCount(int32_t id);

// ---- parameters ----------------------------------------------------------------------------------

enum ShaderParamKind : int32_t {
    kParamScalar = 0,  // a 32-bit value held in the parameter itself
    kParamVector = 1,
    kParamVector2 = 2,
    kParamMatrix = 3,
    kParamObject = 4,  // a Texture (samplers)
    kParamData = 5,    // a block of bytes
};

struct ShaderParam {
    int32_t id = -1;
    int32_t kind = kParamScalar;
    uint32_t scalar = 0;         // kind 0: the value
    const void* data = nullptr;  // other kinds: the value (owned buffer or the caller's memory)
    int32_t size = 0;            // bytes of the value
    ShaderParams* owner = nullptr;
    uint32_t valueHash = 0;
    bool changed = false;  // set by the setters; the hash is stale while set
    bool local = false;    // a child holder does not write through to it
    bool active = true;
    // Kinds other than 4: the data is an owned copy. Kind 4: the object is only referenced (else
    // the holder deletes it with the parameter).
    bool copy = false;
    WString name;
    std::vector<uint8_t> buffer;  // the owned copy

    // The bytes of the value (kind 0: the scalar itself; kind 4: the object's address).
    const void* ValueBytes() const;
    // Whether a value was set.
    bool HasValue() const { return kind == kParamScalar ? size != 0 : data != nullptr; }
    // The texture of a kind 4 parameter, else null.
    Texture* GetTexture() const;
    // Recomputes the hash when the value changed (HashBuffer, seed 0, over the value's bytes).
    uint32_t UpdateHash();
};

// A constant of a mesh material: a texture file name (type 1, the 8-bit name as bytes) or raw data.
struct MaterialConstant {
    WString name;
    int32_t type = 0;
    std::vector<uint8_t> data;
};
constexpr int32_t kMaterialConstantTexture = 1;

class ShaderParams {
public:
    ShaderParams() = default;
    // Removes every parameter in id order.
    virtual ~ShaderParams();
    ShaderParams(const ShaderParams&) = delete;
    ShaderParams& operator=(const ShaderParams&) = delete;

    virtual void SetParent(ShaderParams* parent) { parent_ = parent; }
    ShaderParams* GetParent() const { return parent_; }

    // Interns the name, counts one more use of it, and adds a parameter unless the holder has one of
    // that id already. Returns the id.
    int32_t AddParam(WStringView name, int32_t kind, bool local = false, bool copy = false);
    // This holder's parameter, else its parent's, and so on; null for -1 or when none has it.
    ShaderParam* FindParam(int32_t id) const;
    bool FindParam(int32_t id, ShaderParam** out) const {
        ShaderParam* p = FindParam(id);
        if (out) *out = p;
        return p != nullptr;
    }
    // This holder's own parameter, or null.
    ShaderParam* FindOwnParam(int32_t id) const;
    void RemoveParam(int32_t id);
    const std::map<int32_t, std::unique_ptr<ShaderParam>>& GetParams() const { return params_; }

    // The setters write the parameter found for writing: this holder's own, else the nearest
    // parent's that is not local. Nothing happens when there is none.
    void SetScalar(int32_t id, uint32_t value);
    void SetFloat(int32_t id, float value);
    void SetVector(int32_t id, const float* fourFloats);
    void SetMatrix(int32_t id, const Matrix4* matrix);
    // The caller gives the hash and knows whether the matrix changed: the changed flag is cleared.
    void SetMatrixKeyed(int32_t id, const Matrix4* matrix, uint32_t hash);
    void SetData(int32_t id, const void* data, int32_t length);
    // Kind 4: the texture (size 16, changed).
    void SetTexture(int32_t id, Texture* texture);

    // Turns a mesh material's constants into parameters: a texture constant loads its file through
    // the device's texture cache into a kind 4 parameter (and a companion "<name>_S.ZRT", when it
    // exists, into "Tex1"); any other constant becomes a kind 5 parameter with its bytes.
    void BindMaterialConstants(VideoDevice& device, const std::vector<MaterialConstant>& constants);

protected:
    // The parameter a setter writes (see above).
    ShaderParam* FindForWriting(int32_t id);

    ShaderParams* parent_ = nullptr;
    std::map<int32_t, std::unique_ptr<ShaderParam>> params_;
};

// ---- process-wide settings -----------------------------------------------------------------------

// The shader defines: an ordered list of (name, value). Setting a name again (any case) removes
// its old entry and appends the new pair.
void SetShaderDefine(WStringView name, WStringView value);
std::vector<std::pair<WString, WString>> GetShaderDefines();
void ClearShaderDefines();

// The render style: the hash (HashWideString) of the current style's name; "Default" at start.
// Setting it sets the shader detail level again, so that every definition chooses its technique
// for the new style.
void SetRenderStyle(WStringView name);
int32_t GetRenderStyle();

// The shader detail level that shader definitions take. Setting it stores the level and calls the
// hook the materials library registered (which resets the validation of every definition).
void SetShaderDetailLevel(int32_t level);
int32_t GetShaderDetailLevel();
void SetShaderDetailLevelHook(std::function<void(int32_t level)> hook);

// ---- the shader interface ------------------------------------------------------------------------

// What one pass of a style's current technique does to the target, for callers that leave out a
// draw whose pixels a later pass covers. Meaningful only when DescribePass returns true.
struct PassDescription {
    int32_t fragments = 0;
    // The vertex stage of the first fragment, and its compiled code where it has one: two passes
    // with the same stage, or with the same code, put their pixels at the same depth.
    const void* vertexStage = nullptr;
    const std::string* vertexCode = nullptr;
    uint32_t cullMode = 0;
    float depthBias = 0.0f;
    float slopeScaleDepthBias = 0.0f;
    bool zWrite = false;
    uint32_t zTest = 0;
    bool alphaTest = false;
    bool alphaBlend = false;
    uint32_t srcBlend = 0;
    uint32_t destBlend = 0;
    uint32_t colourWriteMask = 0;
    bool stencil = false;
    bool clipPlanes = false;
    // The material says its pixel stage writes every pixel it is run for (no pixel is dropped).
    bool coversEveryPixel = false;
};

// A user's handle of a shader definition file, chosen by style. The materials library implements
// it; the video device's CreateShader makes one through the registered ShaderObjectFactory and draws
// with ValidatePass, GetFragmentCount and ApplyFragment.
//
// Styles are identified by the hash of their name (HashWideString); 0 stands for the current style.
class Shader : public ShaderParams {
public:
    Shader();
    ~Shader() override;

    // Implementations drop their cached parameter bindings when the parent changes.
    void SetParent(ShaderParams* parent) override { ShaderParams::SetParent(parent); }

    virtual void ClearBindings() = 0;
    virtual Shader* Clone() = 0;
    virtual bool IsAvailable() = 0;
    // The definition's path; empty when the file was not found.
    virtual WString GetName() = 0;
    virtual void SetStyleHash(int32_t hash, int32_t styleIndex) = 0;
    virtual bool RecordTechniqueChoice(int32_t hash) = 0;
    virtual bool SelectStyleByName(WStringView name) = 0;
    virtual bool SelectStyle(int32_t index) = 0;
    virtual bool SelectStyleByHash(int32_t hash) = 0;
    virtual int32_t GetStyleIndex() = 0;
    virtual int32_t GetStyleHash() = 0;
    virtual void SelectTechniqueByLevel(int32_t level) = 0;
    virtual int32_t HasValidatedTechnique(int32_t hash) = 0;
    virtual void ApplyAll() = 0;
    virtual int32_t GetPassMask(int32_t hash) = 0;
    virtual int32_t ValidateCurrentStyle() = 0;
    virtual bool IsTechniqueValidated(int32_t hash) = 0;

    // ---- what the device's drawing calls ----
    // The style index of a hash, -1 when there is none.
    virtual int32_t StyleIndexOf(int32_t hash) = 0;
    virtual bool ValidatePass(int32_t passIndex, int32_t styleIndex) = 0;
    virtual int32_t GetFragmentCount(int32_t passIndex, int32_t styleIndex) = 0;
    // Applies one fragment: its stages, their constants and its render states.
    virtual bool ApplyFragment(int32_t passIndex, int32_t fragment, int32_t styleIndex) = 0;
    // The pass with that Index of the style's current technique, as its first fragment draws it;
    // false when the style, its technique or the pass is missing (no fall-back on another pass).
    virtual bool DescribePass(int32_t styleHash, int32_t passIndex, PassDescription* out) { return false; }
    // The name of the style with that index; empty when there is none.
    virtual WString GetStyleName(int32_t styleIndex) { return WString(); }

    // Style hash to pass mask, and style hash to technique index, of the shared definition (empty
    // maps until the implementation points them at its own).
    const std::map<int32_t, int32_t>& GetPassMasks() const { return *passMasks_; }
    const std::map<int32_t, int32_t>& GetTechniqueChoices() const { return *techniqueChoices_; }

protected:
    const std::map<int32_t, int32_t>* passMasks_;
    const std::map<int32_t, int32_t>* techniqueChoices_;
};

}  // namespace zr
