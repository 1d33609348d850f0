#include "mission/nodes/sky_node.h"

#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/video/video_device.h"
#include "game/game_mlp.h"
#include "world/effects/lens_flare.h"
#include "world/effects/rain.h"
#include "world/effects/world_effects.h"
#include "world/lights/sky.h"

namespace zr {

zrLoadSky::zrLoadSky() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerPreCache, OnTriggerPreCache);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

zrLoadSky::zrLoadSky(const zrLoadSky& o)
    : zrTrigger(o),
      skyName(o.skyName),
      rotation(o.rotation),
      weather(o.weather),
      rainTexture(o.rainTexture),
      rainShader(o.rainShader),
      spawnRate(o.spawnRate),
      fallSpeed(o.fallSpeed),
      windSpeed(o.windSpeed),
      width(o.width),
      streakLength(o.streakLength) {}

zrLoadSky::~zrLoadSky() {
    if (!skyInWorld_) delete sky_;
    if (!flareInWorld_) delete flare_;
}

void zrLoadSky::OnTriggerPreCache(void*, int32_t) {
    GameMLP* game = GetGame();
    EntityRegistry* registry = GetOwner();
    placed_ = false;
    VideoDevice* device = game ? game->GetVideoDevice() : nullptr;
    if (!device) {
        // The rain's id, as a game that draws would take it.
        if (weather && registry) registry->NewId();
        return;
    }
    // A second precache replaces a sky and a flare that have not entered the world yet.
    if (!skyInWorld_) delete sky_;
    sky_ = new zrSky(game, rotation, u"Skies\\" + skyName);
    skyInWorld_ = false;
    WorldEffects* effects = FindWorldEffects(game);
    if (!flareInWorld_) delete flare_;
    flare_ = effects ? effects->CreateLensFlare() : nullptr;
    flareInWorld_ = false;
    rain_ = nullptr;
    if (!weather) return;
    // Rain needs pixel shaders of level 2.0; without them (or with settings that make no rain) its
    // id is drawn all the same.
    if (effects && device->GetPixelShaderLevel() >= 20) {
        RainSettings settings;
        settings.texture = rainTexture;
        settings.shader = rainShader;
        settings.spawnRate = spawnRate;
        settings.fallSpeed = fallSpeed;
        settings.windSpeed = windSpeed;
        settings.width = width;
        settings.streakLength = streakLength;
        rain_ = effects->CreateRain(settings);
    }
    if (!registry) {
        delete rain_;
        rain_ = nullptr;
    } else if (rain_) {
        if (!registry->AddToSceneNewId(rain_)) {
            delete rain_;
            rain_ = nullptr;
        }
    } else {
        registry->NewId();
    }
}

void zrLoadSky::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    ReplicateTrigger(GetId(), SenderOf(payload, size));
    GameMLP* game = GetGame();
    EntityRegistry* registry = GetOwner();
    const bool video = game && game->GetVideoDevice();
    if (registry && video && sky_ && !skyInWorld_) {
        if (registry->AddToSceneNewId(sky_)) skyInWorld_ = true;
        // The flare's id is taken whether or not the sky has a flare: a game without video takes
        // it too.
        if (sky_->hasFlare && flare_ && !flareInWorld_ && registry->AddToSceneNewId(flare_))
            flareInWorld_ = true;
        else
            registry->NewId();
    } else if (registry && !video && !placed_) {
        // The sky's and the flare's ids, as a game that draws would take them.
        registry->NewId();
        registry->NewId();
    }
    placed_ = true;
    Fire();
}

void zrLoadSky::SerializeSave(DumpWriter& w) {
    w.WriteString(skyName);
    w.WriteFloat(rotation);
    w.WriteByte(weather);
    w.WriteString(rainTexture);
    w.WriteString(rainShader);
    w.WriteFloat(spawnRate);
    w.WriteFloat(fallSpeed);
    w.WriteFloat(windSpeed);
    w.WriteFloat(width);
    w.WriteFloat(streakLength);
    zrTrigger::SerializeSave(w);
}

void zrLoadSky::SerializeLoad(DumpReader& r) {
    r.ReadString(skyName);
    Stream* s = r.GetStream();
    const int32_t version = r.GetVersion();
    if (s && version >= kRotationVersion) rotation = s->ReadFloat();
    if (s && version >= kWeatherVersion) {
        weather = s->ReadByte();
        r.ReadString(rainTexture);
        r.ReadString(rainShader);
        spawnRate = s->ReadFloat();
        fallSpeed = s->ReadFloat();
        windSpeed = s->ReadFloat();
        width = s->ReadFloat();
        streakLength = s->ReadFloat();
    }
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
