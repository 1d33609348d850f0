// The sky-loading node: names a sky folder under "Skies" (and, for later, rain settings). On
// precache, with a video device, it makes the sky (world/lights/sky.h); when triggered it puts the
// sky into the world and fires its targets. The rain entity and the lens flare come with the
// effects; until then the node draws their ids as a game without them does.
#pragma once

#include <cstdint>

#include "core/base/strings.h"
#include "mission/nodes/trigger.h"

namespace zr {

class zrSky;

class zrLoadSky : public zrTrigger {
    ZR_ENTITY_CLASS(zrLoadSky, zrTrigger)
public:
    // The first dump version with the rotation, and the first with the rain settings.
    static constexpr int32_t kRotationVersion = 41;
    static constexpr int32_t kWeatherVersion = 47;

    zrLoadSky();
    // The mission editor's copy: the settings, not the sky.
    zrLoadSky(const zrLoadSky& other);
    // A sky made by precache that never entered the world goes with the node.
    ~zrLoadSky() override;

    void OnTriggerPreCache(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // The sky made by precache (null without a video device or before precache); it belongs to
    // the node until the node puts it into the world.
    zrSky* GetSky() const { return sky_; }
    bool SkyInWorld() const { return skyInWorld_; }

    WString skyName;
    float rotation = 0.0f;
    uint8_t weather = 0;
    WString rainTexture = u"Rain";
    WString rainShader = u"zrRain.ZRS";
    float spawnRate = 15000.0f;
    float fallSpeed = 1000.0f;
    float windSpeed = 500.0f;
    float width = 1.0f;
    float streakLength = 40.0f;

private:
    zrSky* sky_ = nullptr;
    bool skyInWorld_ = false;
};

}  // namespace zr
