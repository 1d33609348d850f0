// The world of a game with a video device. On top of the base world it sets up what drawing needs
// (the visibility scene, the world renderer, the light manager, the lookup textures, the shared
// shader parameters "World", "View", "Proj", "ViewProj" and "Tex1"), reads the render-only sections
// of the world file in its loading stages (render meshes, materials, models, objects with their
// fade settings, markers with sounds, trams and light placements, and the vis file beside the
// world), and implements the view operations: gathering a camera's visible set into a view and
// drawing a view pass by pass.
//
// Ids: Init gives the scene's entities 1000 to 1017 in a fixed order (script manager, racing scene,
// world renderer, fire maker, fast particle renderer, explosion maker, particle renderer, five
// halo groups, render utilities, alpha blend, post effects, light manager, fast sparks, HUD); the
// effects among them belong to the world's WorldEffects. A system this program cannot make (no
// sprite renderer for the post effects, no HUD) only draws its id, so that the world's objects
// keep their ids.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devices/video/shader_params.h"
#include "world/render/render_sections.h"
#include "world/world_loader.h"
#include "world/world_object_factory.h"

namespace zr {

class ConnectionNet;
class WorldEffects;
class zrLightManager;
class zrRacingScene;
class zrWorldRender;

// Objects per call of the batched stages.
constexpr int32_t kMaterialBatch = 10;
constexpr int32_t kModelBatch = 1000;
constexpr int32_t kObjectBatch = 1000;

class RenderWorldLoader : public WorldFileLoader {
public:
    // The base world, then the shared parameters with "Tex1" bound to "Shiny.ZRT"; the game's
    // render parameters become this world's.
    explicit RenderWorldLoader(WorldGame* game);
    ~RenderWorldLoader() override;

    void Init() override;

    // ---- views ----------------------------------------------------------------------------------------
    void CollectView(zrCamera* camera, PassRange passes, VisibleSet& view, const std::vector<Entity*>& candidates,
                     bool collect) override;
    void CollectMainView(zrCamera* camera, PassRange passes, int32_t refId, VisibleSet& view) override;
    void CollectViewEx(zrCamera* camera, PassRange passes, VisibleSet& view, const std::vector<Entity*>& candidates,
                       std::vector<int32_t>& stamps, int32_t stamp, int32_t flagValue, bool stamping,
                       bool collect) override;
    void RenderFrame(zrCamera* camera, PassRange passes, VisibleSet& view) override;
    void PrepareFrame() override;
    void Render(zrCamera* camera, PassRange passes, VisibleSet& view) override;
    void FinishFrame() override {}
    void CreateDrawBuckets(DrawBucketArray& buckets) override;
    void KeepView(VisibleSet& view) override;
    void RenderFromCamera(zrRender& payload, VisibleSet& view) override;
    void SetCoveredDraw(const CoveredDraw* draw) override;
    bool CoveredWholly(VisibleSet& view, const CoveredDraw& draw) override;
    void DrawObjectParts(zrWorldObject* object, zrRender& payload) override;

    // ---- effects ------------------------------------------------------------------------------------
    WorldEffects* GetEffects() override { return effects_.get(); }
    CarEffectsSink* GetCarEffects() override;
    ExplosionEffects* GetExplosionEffects() override;
    void PlaceCarShadow() override;

    // ---- loading ------------------------------------------------------------------------------------
    float LoadNetworks(int32_t* counter) override;
    float LoadRenderMeshes(int32_t* counter) override;
    float LoadMaterials(int32_t* counter) override;
    float LoadModels(int32_t* counter) override;
    float LoadObjects(int32_t* counter) override;
    float LoadMarkers(int32_t* counter) override;
    // The train of trams with their models (MakeTramTrain of world/render/tram.h).
    void MakeTramTrain(TramSegment& first) override;

    // ---- state --------------------------------------------------------------------------------------
    ShaderParams& GetWorldParams() { return worldParams_; }
    zrRacingScene* GetScene() const { return scene_; }
    zrWorldRender* GetWorldRender() const { return worldRender_; }
    zrLightManager* GetLightManager() const { return lightManager_; }
    ConnectionNet* GetDecoNet() const { return decoNet_; }
    // The vis file looked for after loading.
    const WString& GetVisFile() const { return visFile_; }

private:
    // Gathers with the view's buckets current; the query runs in between.
    template <class Query>
    void Gather(VisibleSet& view, Query&& query);
    void LoadDecoRoutes();
    // Makes the world renderer's mesh from its record (false: the mesh is left unusable).
    void UploadMesh(int32_t index, const RenderMeshRecord& record);

    ShaderParams worldParams_;
    int32_t viewHandle_ = -1;
    int32_t projHandle_ = -1;
    int32_t viewProjHandle_ = -1;
    zrWorldRender* worldRender_ = nullptr;
    zrRacingScene* scene_ = nullptr;
    zrLightManager* lightManager_ = nullptr;
    ConnectionNet* decoNet_ = nullptr;
    std::unique_ptr<WorldEffects> effects_;
    // Counts of the sections being read.
    int32_t meshCount_ = 0;
    int32_t materialCount_ = 0;
    int32_t modelCount_ = 0;
    int32_t objectCount_ = 0;
    // What the model stage checks parts against; let go after it.
    std::vector<RenderMeshLimits> meshLimits_;
    std::vector<std::vector<uint32_t>> meshIndices_;
    bool firstObjectPlaced_ = false;
    KindReport kindsReported_;
    WString visFile_;
};

}  // namespace zr
