#include "mission/nodes/sky_node.h"

#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/video/video_device.h"
#include "game/game_mlp.h"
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
}

void zrLoadSky::OnTriggerPreCache(void*, int32_t) {
    GameMLP* game = GetGame();
    if (!game || !game->GetVideoDevice()) return;
    // A second precache replaces a sky that has not entered the world yet.
    if (!skyInWorld_) delete sky_;
    sky_ = new zrSky(game, rotation, u"Skies\\" + skyName);
    skyInWorld_ = false;
    // Rain needs the effects; a device that could draw it takes its id, as the game without it
    // does.
    if (weather) {
        if (EntityRegistry* registry = GetOwner()) registry->NewId();
    }
}

void zrLoadSky::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    ReplicateTrigger(GetId(), SenderOf(payload, size));
    GameMLP* game = GetGame();
    EntityRegistry* registry = GetOwner();
    if (registry) {
        if (game && game->GetVideoDevice() && sky_ && !skyInWorld_) {
            if (registry->AddToSceneNewId(sky_)) skyInWorld_ = true;
            // The lens flare's id (the flare comes with the effects).
            if (sky_->hasFlare) registry->NewId();
        } else if (!game || !game->GetVideoDevice()) {
            // The sky's and the flare's ids, as a game that draws would take them.
            registry->NewId();
            registry->NewId();
        }
    }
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
