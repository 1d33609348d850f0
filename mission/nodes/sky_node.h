// The sky-loading node: names a sky folder under "Skies" and rain settings. On precache, with a
// video device, it makes the sky (world/lights/sky.h), the sun's lens flare and, when its weather
// byte asks for it, the rain, which enters the world at once (world/effects). When triggered it puts
// the sky and, when the sky has a flare, the flare into the world and fires its targets. A game
// without video, or rain settings that make no rain, draw the ids these would take, so that the ids
// of a game are the same on every machine.
#pragma once

#include <cstdint>

#include "core/base/strings.h"
#include "mission/nodes/trigger.h"

namespace zr {

class zrLensFlare;
class zrSky;
class zrWeather;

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
    // The flare made by precache (the node's until it enters the world) and the rain made by it.
    zrLensFlare* GetFlare() const { return flare_; }
    bool FlareInWorld() const { return flareInWorld_; }
    zrWeather* GetRain() const { return rain_; }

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
    zrLensFlare* flare_ = nullptr;
    bool flareInWorld_ = false;
    zrWeather* rain_ = nullptr;
    // The sky's and the flare's ids were taken since the last precache.
    bool placed_ = false;
};

}  // namespace zr
