// The shader object that the video device's CreateShader returns for a shader definition file: the
// handle through which meshes, sprites and effects draw with a ".ZRS" shader.
//
// Every MaterialShader made from the same file (on the same device) shares one parsed
// ShaderDefinition; each keeps its own current style and its own binding caches (one vertex and one
// pixel cache per fragment of every pass of every technique of every style), which the fragments
// fill when they bind their constants to the shader's parameters. The shader is itself the
// parameter holder its fragments read: parameters set on it, or on its parent (SetParent), reach
// the constants.
//
// Styles are identified by the hash of their name (HashWideString); a hash of 0 means the current
// style. A shader follows the process-wide render style (SetRenderStyle) as long as its current
// style is the one it followed last: GetPassMask switches it to the style of the new render style
// when it has one. A style chosen by hand is kept.
#pragma once

#include <cstdint>
#include <vector>

#include "devices/materials/shader_definition.h"
#include "devices/video/shader_params.h"

namespace zr {

class VideoDevice;

class MaterialShader : public Shader {
public:
    // Resolves the file through the shader resource factory (a missing file is logged there) and
    // shares or loads its definition. Without a definition the shader draws nothing.
    MaterialShader(VideoDevice& device, WStringView fileName);
    // Unlists itself from the device and gives its definition back (the last user deletes it).
    ~MaterialShader() override;

    // A new owner invalidates the cached bindings first.
    void SetParent(ShaderParams* parent) override;

    void ClearBindings() override;
    Shader* Clone() override;
    bool IsAvailable() override { return true; }
    WString GetName() override;
    void SetStyleHash(int32_t hash, int32_t styleIndex) override;
    bool RecordTechniqueChoice(int32_t hash) override;
    bool SelectStyleByName(WStringView name) override;
    bool SelectStyle(int32_t index) override;
    bool SelectStyleByHash(int32_t hash) override;
    int32_t GetStyleIndex() override { return styleIndex_; }
    int32_t GetStyleHash() override { return styleHash_; }
    void SelectTechniqueByLevel(int32_t level) override;
    int32_t HasValidatedTechnique(int32_t hash) override;
    void ApplyAll() override;
    int32_t GetPassMask(int32_t hash) override;
    int32_t ValidateCurrentStyle() override;
    bool IsTechniqueValidated(int32_t hash) override;

    int32_t StyleIndexOf(int32_t hash) override;
    bool ValidatePass(int32_t passIndex, int32_t styleIndex) override;
    int32_t GetFragmentCount(int32_t passIndex, int32_t styleIndex) override;
    bool ApplyFragment(int32_t passIndex, int32_t fragment, int32_t styleIndex) override;
    bool DescribePass(int32_t styleHash, int32_t passIndex, PassDescription* out) override;
    WString GetStyleName(int32_t styleIndex) override {
        const ShaderStyle* s = Style(styleIndex);
        return s ? s->name : WString();
    }

    ShaderDefinition* GetDefinition() const { return definition_; }
    // The render style this shader followed last (-3: none yet).
    int32_t GetFollowedRenderStyle() const { return followedRenderStyle_; }

    // The binding cache of one fragment of the pass with that Index (pixel or vertex), or null when
    // there is no such fragment. For tests and diagnostics.
    const BindingCache* FindBindingCache(int32_t style, int32_t technique, int32_t passIndex,
                                         int32_t fragment, bool pixel) const;

private:
    struct FragmentCaches {
        BindingCache vertex;
        BindingCache pixel;
    };
    struct PassBindings {
        int32_t index = 0;
        std::vector<FragmentCaches> fragments;
    };
    using TechniqueBindings = std::vector<PassBindings>;
    using StyleBindings = std::vector<TechniqueBindings>;

    MaterialShader(VideoDevice& device, ShaderDefinition* definition);
    void Attach(ShaderDefinition* definition);
    // The first style with that hash; 0 stands for the current style. -1 when there is none.
    int32_t FindStyle(int32_t hash) const;
    ShaderStyle* Style(int32_t index) const;
    void FollowRenderStyle();

    VideoDevice& device_;
    ShaderDefinition* definition_ = nullptr;
    int32_t styleHash_ = 0;
    int32_t styleIndex_ = -1;
    std::vector<StyleBindings> bindings_;
    int32_t followedRenderStyle_ = -3;
};

// The definitions loaded now (tests and statistics).
size_t LoadedShaderDefinitionCount();
// The definition of a resolved path on a device, or null.
ShaderDefinition* FindShaderDefinition(const VideoDevice& device, WStringView path);
// Resets the validation of every loaded definition and gives them the level (the shader detail
// level hook, see RegisterMaterials).
void ApplyShaderDetailLevel(int32_t level);

}  // namespace zr
