/*
 * Turns triggers into lights in the world, and draws light frusta for the editor. One node is
 * itself a spot light that registers and unregisters; the two creating nodes hold settings or a
 * template, and each trigger makes new light entities from them, adds them to the node's registry
 * and then fires the targets. The small helpers at the top check payloads and share the frustum
 * drawing and float runs. Each creating node's save and load must keep the same field order, since
 * the dump carries no field names here.
 */
#include "mission/nodes/light_nodes.h"

#include <vector>

#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "game/game_mlp.h"
#include "mission/nodes/mission_services.h"
#include "world/lights/light_manager.h"

namespace zr {

namespace {

// Gives null unless the payload has exactly the size of zrOrientation, so callers need only test
// the result.
const zrOrientation* OrientationOf(const void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(zrOrientation))) return nullptr;
    return static_cast<const zrOrientation*>(payload);
}

// The editor's drawing of a zrTriggerRender payload in the frustum layer, or null.
MissionDebugDrawing* FrustumDrawing(const void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerRender))) return nullptr;
    const auto* render = static_cast<const TriggerRender*>(payload);
    return render->layer == kLightFrustumPass ? render->drawing : nullptr;
}

// White is used for nodes that are not lit lights themselves; the global-lighting node passes each
// light's own colour instead.
void DrawFrustumWith(MissionDebugDrawing& drawing, const Vector3& position, const Quaternion& rotation, float fov,
                     float aspect, float nearDistance, float farDistance) {
    static const float kWhite[4] = {1, 1, 1, 1};
    ForEachLightFrustumLine(position, rotation, fov, aspect, nearDistance, farDistance, kWhite,
                            [&drawing](const Vector3& a, const Vector3& b, const ColorF& colour) {
                                drawing.DrawLine(a, b, colour);
                            });
}

void WriteFloats(DumpWriter& w, const float* f, int n) {
    for (int i = 0; i < n; ++i)
        w.WriteFloat(f[i]);
}

void ReadFloats(Stream& s, float* f, int n) {
    for (int i = 0; i < n; ++i)
        f[i] = s.ReadFloat();
}

}  // namespace

// ---- zrSpotLight -------------------------------------------------------------------------------

zrSpotLight::zrSpotLight(GameMLP* game) : SpotLight(game) {
    // The SpotLight base gets the game through its constructor; this call hands it over
    // separately, and OnRender later reads it back from the zrTrigger side.
    SetGame(game);
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrSetOrientation, OnSetOrientation);
    ZR_HANDLE_MESSAGE(msg::zrTriggerRender, OnTriggerRender);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
}

// The enabled flag is not tested, so a light disabled after its trigger still unregisters on a
// reset.
void zrSpotLight::OnTriggerReset(void*, int32_t) { Unregister(); }

void zrSpotLight::OnTriggerMessage(void*, int32_t) {
    // A disabled light neither registers nor passes the trigger on.
    if (!enabled) return;
    Register();
    Fire();
    SetupShadowCamera();
}

void zrSpotLight::OnSetOrientation(void* payload, int32_t size) {
    if (const zrOrientation* o = OrientationOf(payload, size)) SetOrientation(*o);
}

void zrSpotLight::OnRender(void* payload, int32_t size) {
    // Cheap tests come first, because this handler sees the zrRender messages of other passes too
    // and draws in just one of them.
    if (!showFrustum || !payload || size != static_cast<int32_t>(sizeof(zrRender))) return;
    if (static_cast<const zrRender*>(payload)->pass != kLightFrustumPass) return;
    GameMLP* game = zrTrigger::GetGame();
    if (VideoDevice* device = game ? game->GetVideoDevice() : nullptr) DrawFrustum(*device);
}

// ---- zrCreateSpotLight -------------------------------------------------------------------------

zrCreateSpotLight::zrCreateSpotLight() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerPreCache, OnTriggerPreCache);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrSetOrientation, OnSetOrientation);
    ZR_HANDLE_MESSAGE(msg::zrTriggerRender, OnTriggerRender);
}

zrCreateSpotLight::zrCreateSpotLight(const zrCreateSpotLight& o)
    : zrTrigger(o),
      lightName(o.lightName),
      position(o.position),
      rotation(o.rotation),
      settings(o.settings),
      showFrustum(o.showFrustum) {}

// Defined here, where texture.h is included: the header only forward-declares Texture, and
// unique_ptr needs the complete type to delete it.
zrCreateSpotLight::~zrCreateSpotLight() {
    zTexture.reset();
    xyTexture.reset();
}

void zrCreateSpotLight::OnTriggerPreCache(void*, int32_t) {
    GameMLP* game = GetGame();
    VideoDevice* device = game ? game->GetVideoDevice() : nullptr;
    // Without a device the textures already held stay in place.
    if (!device) return;
    // An empty name clears the texture. On a repeated precache the new texture is loaded before
    // reset releases the old one.
    xyTexture.reset(settings.xyFalloff.empty() ? nullptr : device->LoadResource(settings.xyFalloff));
    zTexture.reset(settings.zFalloff.empty() ? nullptr : device->LoadResource(settings.zFalloff));
}

void zrCreateSpotLight::OnTriggerMessage(void*, int32_t) {
    if (!enabled) return;
    CreateLights();
}

void zrCreateSpotLight::CreateLights() {
    zrLightManager* manager = zrLightManager::Current();
    // Returning here also skips Fire, so the targets stay untriggered when there is no current
    // manager.
    if (!manager) return;
    std::vector<LightPlacement> places;
    manager->FindPlacementsByName(lightName, &places);
    // The node's own place is only a fallback. With three placements of the light's name three
    // lights are made and the node's position is ignored; with none, exactly one light is made at
    // the node's position.
    if (places.empty()) places.push_back(LightPlacement{lightName, position, rotation});
    EntityRegistry* registry = GetOwner();
    for (const LightPlacement& place : places) {
        auto* light = new zrSpotLight(GetGame());
        // A light the registry did not take is still owned here and must be deleted; the loop then
        // goes on with the next placement.
        if (!registry || !registry->AddToSceneNewId(light)) {
            delete light;
            continue;
        }
        light->name = place.name;
        light->position = place.position;
        light->rotation = place.rotation;
        // The settings hold the texture names, so they must be copied before LoadTextures, and the
        // light is registered only once it is placed and loaded.
        CopySettingsTo(*light);
        light->LoadTextures();
        light->Register();
    }
    // Fires once per trigger, not once per light, and also when no light could be added.
    Fire();
}

void zrCreateSpotLight::CopySettingsTo(SpotLight& light) const { light.settings = settings; }

void zrCreateSpotLight::OnSetOrientation(void* payload, int32_t size) {
    const zrOrientation* o = OrientationOf(payload, size);
    if (!o) return;
    position = o->position;
    rotation = o->rotation;
    // The field of view travels with the orientation, so moving the node in the editor overwrites
    // it as well. Lights already created keep theirs, since each has its own copy of the settings.
    settings.fov = o->extra.x;
}

void zrCreateSpotLight::OnTriggerRender(void* payload, int32_t size) {
    if (!showFrustum) return;
    if (MissionDebugDrawing* drawing = FrustumDrawing(payload, size))
        DrawFrustumWith(*drawing, position, rotation, settings.fov, settings.aspect, settings.nearDistance,
                        settings.farDistance);
}

// The order of these writes is the dump format. The two flags after the shadow size are written
// unconditionally, while the reader expects them only from kFlagsVersion on.
void zrCreateSpotLight::SerializeSave(DumpWriter& w) {
    const LightSettings& l = settings;
    w.WriteString(lightName);
    WritePlacement(w, position, rotation);
    WriteFloats(w, l.ambient, 4);
    WriteFloats(w, l.diffuse, 4);
    WriteFloats(w, l.specular, 4);
    w.WriteInt(l.dynamicShadows);
    w.WriteInt(l.shadowWidth);
    w.WriteInt(l.shadowHeight);
    w.WriteInt(l.dynamic);
    w.WriteInt(l.ambientInShadow);
    w.WriteFloat(l.fov);
    w.WriteFloat(l.aspect);
    w.WriteString(l.xyFalloff);
    w.WriteFloat(l.nearDistance);
    w.WriteFloat(l.farDistance);
    w.WriteString(l.zFalloff);
    w.WriteString(l.flare);
    zrTrigger::SerializeSave(w);
}

void zrCreateSpotLight::SerializeLoad(DumpReader& r) {
    LightSettings& l = settings;
    // The name is read through the reader, ahead of the stream test that guards the other fields.
    r.ReadString(lightName);
    if (Stream* s = r.GetStream()) {
        ReadPlacement(*s, position, rotation);
        ReadFloats(*s, l.ambient, 4);
        ReadFloats(*s, l.diffuse, 4);
        ReadFloats(*s, l.specular, 4);
        l.dynamicShadows = s->ReadInt();
        l.shadowWidth = s->ReadInt();
        l.shadowHeight = s->ReadInt();
        // In a version 36 dump the field of view follows directly after the shadow height, so the
        // flags must be skipped, not read as zero; they keep the values they had.
        if (r.GetVersion() >= kFlagsVersion) {
            l.dynamic = s->ReadInt();
            l.ambientInShadow = s->ReadInt();
        }
        l.fov = s->ReadFloat();
        l.aspect = s->ReadFloat();
        r.ReadString(l.xyFalloff);
        l.nearDistance = s->ReadFloat();
        l.farDistance = s->ReadFloat();
        r.ReadString(l.zFalloff);
        r.ReadString(l.flare);
    }
    zrTrigger::SerializeLoad(r);
}

// ---- zrCreateFastLight -------------------------------------------------------------------------

zrCreateFastLight::zrCreateFastLight() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerPreCache, OnTriggerPreCache);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrSetOrientation, OnSetOrientation);
    ZR_HANDLE_MESSAGE(msg::zrTriggerRender, OnTriggerRender);
}

zrCreateFastLight::zrCreateFastLight(const zrCreateFastLight& o) : zrTrigger(o) {
    light.CopySettingsFrom(o.light);
}

// Each trigger adds another light, so two triggers leave two copies. Unlike CreateLights, this
// asks for no current light manager.
void zrCreateFastLight::OnTriggerMessage(void*, int32_t) {
    if (!enabled) return;
    GameMLP* game = GetGame();
    auto* copy = new zrFastLight(light);
    // The copy loads its own resources at trigger time, as this node's precache handler does
    // nothing. It is loaded before it enters the registry and activated only after it was
    // accepted.
    copy->LoadResources(game ? game->GetVideoDevice() : nullptr);
    EntityRegistry* registry = GetOwner();
    if (!registry || !registry->AddToSceneNewId(copy)) {
        delete copy;
    } else {
        copy->Activate();
    }
    // The targets fire even if the copy was rejected and deleted.
    Fire();
}

// Changes the template only: later copies start from the new place and field of view, while those
// already in the world stay where they are.
void zrCreateFastLight::OnSetOrientation(void* payload, int32_t size) {
    const zrOrientation* o = OrientationOf(payload, size);
    if (!o) return;
    light.position = o->position;
    light.rotation = o->rotation;
    light.fov = o->extra.x;
}

// There is no show-frustum flag to test here, so the template's frustum is drawn whenever the
// frustum layer is.
void zrCreateFastLight::OnTriggerRender(void* payload, int32_t size) {
    if (MissionDebugDrawing* drawing = FrustumDrawing(payload, size))
        DrawFrustumWith(*drawing, light.position, light.rotation, light.fov, light.aspect, light.nearDistance,
                        light.farDistance);
}

void zrCreateFastLight::SerializeSave(DumpWriter& w) {
    const zrFastLight& l = light;
    w.WriteInt(l.kind);
    WritePlacement(w, l.position, l.rotation);
    WriteFloats(w, l.diffuse, 4);
    WriteFloats(w, l.specular, 4);
    w.WriteInt(l.shadows);
    w.WriteInt(l.shadowWidth);
    w.WriteInt(l.shadowHeight);
    w.WriteInt(l.dynamicShadows);
    w.WriteInt(l.positional);
    w.WriteFloat(l.fov);
    w.WriteFloat(l.aspect);
    w.WriteString(l.xyFalloffName);
    w.WriteFloat(l.nearDistance);
    w.WriteFloat(l.farDistance);
    w.WriteString(l.zFalloffName);
    w.WriteInt(l.userValue);
    w.WriteString(l.shaderName);
    zrTrigger::SerializeSave(w);
}

// No field depends on the dump version. Strings go through the reader and numbers through its
// stream, interleaved as in SerializeSave, so a field added or moved on one side alone would shift
// everything after it, including the base class's part.
void zrCreateFastLight::SerializeLoad(DumpReader& r) {
    zrFastLight& l = light;
    if (Stream* s = r.GetStream()) {
        l.kind = s->ReadInt();
        ReadPlacement(*s, l.position, l.rotation);
        ReadFloats(*s, l.diffuse, 4);
        ReadFloats(*s, l.specular, 4);
        l.shadows = s->ReadInt();
        l.shadowWidth = s->ReadInt();
        l.shadowHeight = s->ReadInt();
        l.dynamicShadows = s->ReadInt();
        l.positional = s->ReadInt();
        l.fov = s->ReadFloat();
        l.aspect = s->ReadFloat();
        r.ReadString(l.xyFalloffName);
        l.nearDistance = s->ReadFloat();
        l.farDistance = s->ReadFloat();
        r.ReadString(l.zFalloffName);
        l.userValue = s->ReadInt();
        r.ReadString(l.shaderName);
    }
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
