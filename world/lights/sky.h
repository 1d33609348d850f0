// The sky: the model "Models\Sky.ZRM" drawn around the camera, and the world's fog and water
// constants, published to the shared shader parameters each frame from the sky folder's settings
// files (sky_files.h). The mission's sky-loading node makes it; there is at most one current sky,
// which the lens flare and the game's lighting commands read and change.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/strings.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "core/objects/step_messages.h"
#include "devices/video/video_device.h"
#include "world/lights/sky_files.h"

namespace zr {

class MeshInstance;
struct MeshData;
class Texture;
class WorldGame;

// The far distance at which the sky model is drawn at 0.8 of its size.
constexpr float kSkyModelReach = 25406.859375f;

class zrSky : public Entity, public DeviceListener {
    ZR_ENTITY_ROOT_CLASS(zrSky)
public:
    // rotation: radians about the y axis; folder: "Skies\<name>". The previous current sky loses its
    // model at once; this one becomes current.
    zrSky(WorldGame* game, float rotation, WStringView folder);
    ~zrSky() override;

    // The newest sky alive, or null.
    static zrSky* Current();

    // zrGameReset: the sky leaves the world.
    void OnGameReset(void* payload);
    // zrRender: publishes the constants in pass 0 and draws the model around the camera.
    void OnRender(void* payload);

    void OnDeviceLost(VideoDevice& device) override {}
    void OnDeviceReset(VideoDevice& device) override {}

    // The model's scale for a camera's far distance.
    static float ModelScale(float farDistance) { return farDistance / kSkyModelReach * 0.8f; }
    // The world matrix of the model for a camera.
    Matrix4 ModelMatrix(const Vector3& cameraPosition, float farDistance) const;
    // How near to the camera the drawn model comes at the least (the nearest of its faces' planes,
    // at the scale of the far distance); 0 when the model or its file says nothing of it. The
    // model is drawn as the frame's backdrop (see DeviceState::SetBackdrop).
    float NearestReach(float farDistance) const { return innerReach_ * ModelScale(farDistance); }

    // Writes the settings files into the sky's folder on disk ("Lighting.QNS" version 6 and
    // "Flare.QNS"); false (logged) when a file could not be written.
    bool SaveLighting() const;
    bool SaveFlare() const;

    // Drops the model (a newer sky took over).
    void ReleaseModel();

    MeshInstance* GetModel() const { return model_.get(); }
    WorldGame* GetGame() const { return game_; }

    float rotation = 0.0f;
    WString folder;
    uint8_t hasFlare = 0;
    uint8_t visible = 1;
    Vector3 flareDirection{0.0f, 0.0f, -1.0f};
    SkyLighting lighting;
    uint8_t carLights = 0;
    Matrix4 invSkyRotation;

private:
    WorldGame* game_;
    std::unique_ptr<MeshInstance> model_;
    std::unique_ptr<Texture> shininess_;
    std::unique_ptr<Texture> reflection_;
    // FogNear, InvFogRange, WaterStart, WaterAlpha, FogColor, WaterColor, InvSkyRotMatrix.
    int32_t handles_[7] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t skySizeHandle_ = -1;
    // The nearest plane of the model's faces from its origin, unscaled.
    float innerReach_ = 0.0f;
};

// The distance from the origin of the plane nearest to it among the triangles of a mesh (every
// draw item placed by its nodes); 0 when the mesh has no triangle or no positions.
float NearestTrianglePlane(const MeshData& mesh);

}  // namespace zr
