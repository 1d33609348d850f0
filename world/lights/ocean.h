// Water: the ocean world object that stands for a water surface, and the planar reflection of one
// water plane.
//
// zrOcean is placed from a property set whose ENTITY is "zrOcean". It chooses its technique
// ("WaterFull" or "WaterSimple") by the "ReflectionQuality" option whenever the video settings
// changed, lets cars fall through its surface with a splash and a respawn, and on entering the
// world joins the water effect of its plane. zrWaterEffect renders, once per frame in which one of
// its oceans was visible, the world mirrored in the plane into a 512 x 512 texture
// ("WaterEffectTex") that the water shaders sample, and gives the visibility compiler the camera
// and the occlusion passes of its plane.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/camera/camera.h"
#include "core/objects/entity.h"
#include "core/objects/step_messages.h"
#include "devices/video/video_settings.h"
#include "world/world_object.h"
#include "world/world_view.h"

namespace zr {

class Texture;
class WorldGame;
class zrWaterEffect;

// The oceans watch the video-settings generation (devices/video/video_settings.h).

// The oceans' kind of the world-object factory ("zrOcean").
void RegisterWaterKinds();

class zrOcean : public zrWorldObject {
    ZR_ENTITY_CLASS(zrOcean, zrWorldObject)
public:
    explicit zrOcean(WorldGame* game);

    // The world object's test; then the stamp flag is cleared (spot lights never take the water)
    // and a visible ocean tells its effect.
    void VisTest(void* payload) override;
    // zrSceneAdd: with a video device, joins the effect of its plane (height of its box's centre).
    void OnSceneAdd(void* payload);
    void OnSceneDel(void* payload) {}
    // zrUpdate: chooses the technique again after a change of the video settings.
    void OnUpdate(void* payload);
    // zrTriangleContact: cars (not traffic) splash and respawn; nothing collides with the surface.
    void OnTriangleContact(void* payload);

    zrWaterEffect* GetWaterEffect() const { return effect_; }
    int32_t GetAppliedGeneration() const { return generation_; }

private:
    WorldGame* game_;
    int32_t generation_ = 0;
    zrWaterEffect* effect_ = nullptr;
};

class zrWaterEffect : public Entity, public ReflectionView {
    ZR_ENTITY_ROOT_CLASS(zrWaterEffect)
public:
    // plane: a, b, c, d of a·x + b·y + c·z + d = 0.
    zrWaterEffect(WorldGame* game, const float plane[4]);
    ~zrWaterEffect() override;

    // zrRender: the reflection (pass 0, technique 0, in a frame in which an ocean was seen).
    void OnRender(void* payload);
    // An ocean of this plane passed its visibility test in this frame.
    void MarkVisible();

    // ---- ReflectionView ---------------------------------------------------------------------
    // Mirrors the camera's view in the plane and sets "WaterPlanePP" (the plane raised by 5,
    // in the camera's clip space) and "WaterEffectTex".
    void ReflectCamera(zrCamera& camera) override;
    bool GetOcclusionTechnique(int32_t* kind) override;
    void RenderOcclusion(zrCamera& camera, int32_t mode, VisibleSet& view) override;

    const float* GetPlane() const { return plane_; }
    const float* GetClipPlane() const { return clipPlane_; }
    std::vector<int32_t>& WaterObjects() { return waterObjects_; }
    int32_t GetLastSeen() const { return lastSeen_; }
    Texture* GetReflectionTexture() const { return reflection_.get(); }
    VisibleSet& GetReflectedView() { return reflected_; }
    // How often the reflection was drawn (diagnostics and tests).
    int32_t reflectionsDrawn = 0;

private:
    WorldGame* game_;
    float plane_[4];
    int32_t reflectionTechnique_ = 0;
    int32_t textureHandle_ = -1;
    std::unique_ptr<Texture> reflection_;
    std::unique_ptr<Texture> depth_;
    int32_t planeHandle_ = -1;
    float clipPlane_[4] = {0, 0, 0, 0};
    VisibleSet reflected_;
    int32_t lastSeen_ = -1;
    // "Occlusion_StencilSet", "Occlusion_DepthFill", "Occlusion_ReflectedDepthFill",
    // "Occlusion_ReflectedTest".
    int32_t occlusionTechniques_[4] = {0, 0, 0, 0};
    std::vector<int32_t> waterObjects_;
};

// The water of a world as what floats on it meets it: each water object (zrOcean) is a level
// surface at the height of its box's centre (the plane its reflection takes), as far as its box
// reaches seen from above. Water objects keep their load-time placement, so the surfaces are read
// once, when the world's objects are all in the registry.
class WaterSurfaces {
public:
    // The surfaces of every water object of the registry (none without one).
    explicit WaterSurfaces(const EntityRegistry* registry);
    // The height of the water under (x, z): the highest surface that covers the point; false over
    // dry land.
    bool HeightAt(float x, float z, float* height) const;

private:
    struct Surface {
        float minX, maxX, minZ, maxZ, height;
    };
    std::vector<Surface> surfaces_;
};

// Every water effect alive, one per plane, oldest first.
std::vector<zrWaterEffect*>& WaterEffects();
// The effect of the plane (a, b and c within 0.0001, d within 1), made and added to the world when
// there is none; the id joins its water objects.
zrWaterEffect* GetWaterEffect(WorldGame* game, int32_t id, const float plane[4]);

// The mirror matrix of a plane (row vectors): points are reflected through it.
Matrix4 ReflectionMatrix(const float plane[4]);
// A plane (a, b, c, d) through the points transformed by m.
void TransformPlaneBy(const float plane[4], const Matrix4& m, float out[4]);

}  // namespace zr
