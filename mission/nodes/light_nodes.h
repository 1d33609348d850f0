// The light nodes of a mission and the spot-light entity they make.
//
// zrCreateSpotLight: when triggered, creates one spot light (zrSpotLight) per light placement of
// the world file that bears the node's light name (the node's own position and rotation when none
// does), gives each the node's settings, registers it with the current light manager and fires the
// targets. Without a current light manager (no rendering world) it does nothing at all.
//
// zrSpotLight: a spot light (world/lights/spot_light.h) living in the world's registry as a node:
// a trigger registers it (then fires its targets and refreshes its matrices), a reset unregisters
// it.
//
// zrCreateFastLight: keeps a fast light (world/lights/fast_light.h) as a template and puts a copy
// of it into the world each time it is triggered.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/strings.h"
#include "core/math/orientation.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "mission/nodes/trigger.h"
#include "world/lights/fast_light.h"
#include "world/lights/spot_light.h"

namespace zr {

class Texture;

namespace msg {
// The editor moves a placed node or light. Payload: zrOrientation (the field of view in the first
// float of extra).
inline TypeId zrSetOrientation{"zrSetOrientation"};
}  // namespace msg

// The pass in which lights and light nodes draw their frustums for the editor.
constexpr int32_t kLightFrustumPass = 25;

class zrSpotLight : public zrTrigger, public SpotLight {
    ZR_ENTITY_CLASS(zrSpotLight, zrTrigger)
public:
    explicit zrSpotLight(GameMLP* game);

    void OnTriggerReset(void* payload, int32_t size);
    // Register, fire the targets, then the shadow camera.
    void OnTriggerMessage(void* payload, int32_t size);
    void OnGetTriggerTarget(void* payload, int32_t size) {}
    void OnSetOrientation(void* payload, int32_t size);
    void OnTriggerRender(void* payload, int32_t size) {}
    // With the show-frustum byte set, draws the frustum in pass 25.
    void OnRender(void* payload, int32_t size);
};

class zrCreateSpotLight : public zrTrigger {
    ZR_ENTITY_CLASS(zrCreateSpotLight, zrTrigger)
public:
    // The first dump version with the dynamic and ambient-in-shadow flags.
    static constexpr int32_t kFlagsVersion = 37;

    zrCreateSpotLight();
    // The mission editor's copy: the settings, not the loaded textures.
    zrCreateSpotLight(const zrCreateSpotLight& other);
    ~zrCreateSpotLight() override;

    // With a video device, loads the two falloff textures of the settings and keeps them.
    void OnTriggerPreCache(void* payload, int32_t size);
    // CreateLights.
    void OnTriggerMessage(void* payload, int32_t size);
    void OnGetTriggerTarget(void* payload, int32_t size) {}
    void OnSetOrientation(void* payload, int32_t size);
    // With the show-frustum byte set, draws the frustum of its own place and settings in layer 25.
    void OnTriggerRender(void* payload, int32_t size);

    // Creates the lights (see above); nothing without a current light manager.
    void CreateLights();
    // The whole settings (texture names, not textures) into the light.
    void CopySettingsTo(SpotLight& light) const;

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    std::unique_ptr<Texture> xyTexture;
    std::unique_ptr<Texture> zTexture;
    // A new node's name is its own: the lights it makes are not taken for the cars' head lights
    // (kHeadLightName), nor theirs for its own. A name read from a mission stays as it was.
    WString lightName = u"SpotLight";
    Vector3 position;
    Quaternion rotation;
    LightSettings settings;
    uint8_t showFrustum = 0;
};

class zrCreateFastLight : public zrTrigger {
    ZR_ENTITY_CLASS(zrCreateFastLight, zrTrigger)
public:
    zrCreateFastLight();
    // The mission editor's copy: the template's settings, not its textures and shader.
    zrCreateFastLight(const zrCreateFastLight& other);

    void OnTriggerPreCache(void* payload, int32_t size) {}
    // A copy of the template into the world (loaded and active), then the targets.
    void OnTriggerMessage(void* payload, int32_t size);
    void OnGetTriggerTarget(void* payload, int32_t size) {}
    void OnSetOrientation(void* payload, int32_t size);
    // The template's frustum in layer 25.
    void OnTriggerRender(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    zrFastLight light;
};

}  // namespace zr
