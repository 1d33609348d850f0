// The world renderer: the drawable data of the loaded world (render meshes, materials, models and
// the world objects in file order, all filled by the rendering loader) and the drawing of a view's
// draw buckets, material by material. It also sets the per-frame constants every world material
// reads. One per world with rendering; an entity of the scene.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/fixed_array.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "core/objects/step_messages.h"
#include "devices/video/shader_params.h"
#include "world/world_object.h"
#include "world/world_view.h"

namespace zr {

class IndexBuffer;
class Texture;
class VertexBuffer;
class VertexFormat;
class WorldGame;
class zrCamera;

// One render mesh of the world file.
struct WorldMesh {
    std::unique_ptr<VertexFormat> format;
    std::vector<std::unique_ptr<VertexBuffer>> buffers;
    std::unique_ptr<IndexBuffer> indices;
    // False for a mesh the file described wrongly: nothing draws it.
    bool usable = false;
    int32_t vertexCount = 0;
};

// A named constant of a material.
struct ShaderConstant {
    WString name;
    int32_t kind = 0;
    std::vector<uint8_t> data;
};

// One material of the world file.
struct WorldMaterial {
    WString name;
    std::vector<ShaderConstant> constants;
    std::vector<WString> textureNames;
    std::vector<Texture*> textures;
    std::unique_ptr<Shader> shader;
};

// The keyboard keys that change the fade distance in a debugging run: minus shortens it, equals
// lengthens it.
constexpr int32_t kKeyFadeShorter = 12;
constexpr int32_t kKeyFadeLonger = 13;

// The names FINDTEXTURE collected: in pass 3 the world renderer reports and outlines what uses
// textures whose names begin with one of them.
std::vector<WString>& TextureFilters();
// Adds a name unless the list has it already (any case).
void AddTextureFilter(WStringView name);
// Removes the name when the list has it (any case), else appends it; true when it is now listed.
bool ToggleTextureFilter(WStringView name);

class zrWorldRender : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrWorldRender)
public:
    static constexpr float kDefaultFade = 100000.0f;
    // Whether one material's parts are drawn nearest first (on; the benchmarks compare both ways).
    static bool& NearestFirst();

    explicit zrWorldRender(WorldGame* game);
    ~zrWorldRender() override;

    // zrUserInput (frame time): in a debugging run, keys 12 and 13 change the fade distance of
    // every object without a VIS setting of its own.
    void OnUserInput(void* payload);
    // zrUpdate (step length): the world's clock.
    void OnUpdate(void* payload);

    // Once per frame before the main view is drawn.
    void SetFrameConstants(const zrCamera& camera);
    // Empties every bucket of the current draw-bucket array.
    void ClearBuckets();
    // Makes the current draw-bucket array when it is empty.
    void PrepareBuckets();
    // Draws the view's buckets (the current array) for the pass.
    void DrawBuckets(zrRender& payload, VisibleSet& view);
    // While set, a pass-0 draw of the buckets with draw->technique writes only the depth of each
    // bucket whose material allows it (CoveredLater), with draw->fill. Null: every bucket as asked.
    void SetCoveredDraw(const CoveredDraw* draw) { coveredDraw_ = draw; }
    // Whether the material's pass 0 of `technique` can write depth only, with `fill`, because its
    // pass 0 of `cover`, drawn later at the same depth, writes every pixel it draws: both write
    // the same depth (one fragment, the same vertex code, culling and bias, no alpha test, stencil
    // or clip planes), the fill leaves the colour alone, and the cover neither blends nor drops a
    // pixel (the material says Opaque) and passes its depth test at equal depth.
    static bool CoveredLater(Shader& shader, const CoveredDraw& draw);
    // Whether every bucket of the view that the first draw draws is covered that way.
    static bool CoveredWholly(VisibleSet& view, const CoveredDraw& draw);
    // Draws part i of an object.
    void DrawPart(int32_t part, zrWorldObject* object, zrRender& payload);

    std::vector<WorldMesh>& Meshes() { return meshes_; }
    std::vector<WorldMaterial>& Materials() { return materials_; }
    FixedArray<WorldModel>& Models() { return models_; }
    std::vector<zrWorldObject*>& Objects() { return objects_; }
    WorldGame* GetGame() const { return game_; }

    float GetAlphaNear() const { return alphaNear_; }
    float GetAlphaRange() const { return alphaRange_; }
    float GetTimer() const { return timer_; }
    const float* GetHalf() const { return half_; }
    const Vector3& GetCamPos() const { return camPos_; }
    const Vector3& GetCamDir() const { return camDir_; }
    const Matrix4& GetInvViewRotation() const { return invViewRotation_; }

private:
    // Pass 3 with filters: logs and outlines the objects whose materials use filtered textures.
    void DrawTextureFilters();
    // Orders one material's parts by the distance of their objects from the eye, nearest first
    // (unless one of them fades).
    static void SortNearestFirst(std::vector<DrawEntry>& entries, const Vector3& eye);

    WorldGame* game_;
    std::vector<WorldMesh> meshes_;
    std::vector<WorldMaterial> materials_;
    FixedArray<WorldModel> models_;
    std::vector<zrWorldObject*> objects_;
    float half_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float timer_ = 0.0f;
    Vector3 camPos_;
    Vector3 camDir_;
    // "AlphaNear", "InvAlphaRange", "InvViewRotation", "CamPos", "CamDir", "Timer", "Half".
    int32_t handles_[7] = {-1, -1, -1, -1, -1, -1, -1};
    float alphaNear_ = kDefaultFade;
    float alphaRange_ = kDefaultFade;
    Matrix4 invViewRotation_;
    int32_t worldHandle_ = -1;
    const CoveredDraw* coveredDraw_ = nullptr;
};

}  // namespace zr
