// The sun's lens flare: five sprites on the line from the sun's point on the screen through the
// screen's centre, faded in and out by an occlusion query that asks whether anything stands
// between the camera and the sun (a unit box drawn at the sun with "SpotLight_OcclusionTest").
// The sun's direction and the sky's rotation come from the current sky; the sprites are drawn in
// pass 28 in a virtual screen of 200 x 150.
#pragma once

#include <cstdint>
#include <memory>

#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "devices/video/video_device.h"
#include "world/effects/effects_member.h"

namespace zr {

class Texture;
class WorldGame;
struct zrRender;

class zrLensFlare : public Entity, public OcclusionQuery, public EffectsMember {
    ZR_ENTITY_ROOT_CLASS(zrLensFlare)
public:
    static constexpr int32_t kSprites = 5;

    explicit zrLensFlare(WorldGame* game);
    ~zrLensFlare() override;

    // The query's answer: the next query waits for ten device polls.
    void OnVisibility(bool hidden) override;

    void Update(float step);
    void Render(const zrRender& payload);

    // The sun's point for a camera at a position (sky direction x 10000 turned by the sky's
    // rotation); false without a current sky.
    static bool SunPoint(const Vector3& cameraPosition, Vector3* point);
    // The virtual-screen scale of a back-buffer size (at least 1).
    static int32_t VirtualScale(int32_t pixels, int32_t virtualPixels);

    float intensity = 0.0f;
    uint8_t inView = 0;
    uint8_t occluded = 1;
    // Sprites drawn by the last render.
    int32_t lastSprites = 0;

private:
    void RemoveFromOwner();
    void OnUpdateMessage(void* payload, int32_t size);
    void OnRenderMessage(void* payload);

    WorldGame* game_;
    VideoDevice* device_ = nullptr;
    std::unique_ptr<Texture> textures_[kSprites];
    int32_t testTechnique_ = 0;
};

}  // namespace zr
