/*
 * Lets a mission switch the world's global lighting on and off through messages, and stores its
 * settings in the dump. Handlers that load, activate or render reach the lighting through one
 * accessor, which refreshes its game first; resetting, removing, saving and frustum drawing use
 * the member directly. Saving and loading walk the same fields in the same order and finish with
 * the base class's part, so a change to one needs the matching change in the other.
 */
#include "mission/nodes/global_lighting_node.h"

#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/step_messages.h"
#include "game/game_mlp.h"
#include "mission/nodes/light_nodes.h"
#include "mission/nodes/mission_services.h"
#include "world/lights/spot_light.h"

namespace zr {

zrGlobalLighting::zrGlobalLighting() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerPreCache, OnTriggerPreCache);
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrTriggerRender, OnTriggerRender);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrSetOrientation, OnSetOrientation);
}

zrGlobalLighting::zrGlobalLighting(const zrGlobalLighting& o) : zrTrigger(o) {
    lighting.CopySettingsFrom(o.lighting);
}

// The game is handed over on every call, not once in the constructor, so a game the node receives
// later still reaches the lighting before it is used.
GlobalLighting& zrGlobalLighting::Lighting() {
    lighting.SetGame(GetGame());
    return lighting;
}

// The lighting is a member and ends with the node, so it is detached before the base class takes
// the node out.
void zrGlobalLighting::RemoveObjectFromOwner() {
    lighting.Detach();
    zrTrigger::RemoveObjectFromOwner();
}

void zrGlobalLighting::OnTriggerPreCache(void*, int32_t) { Lighting().PreCache(); }

void zrGlobalLighting::OnTriggerReset(void*, int32_t) { lighting.Detach(); }

void zrGlobalLighting::OnTriggerMessage(void* payload, int32_t size) {
    GlobalLighting& l = Lighting();
    // Attached once however often it is triggered; the targets fire before it takes over.
    Fire();
    ReplicateTrigger(GetId(), SenderOf(payload, size));
    l.Activate();
}

// A payload larger than zrRender is accepted here, while OnTriggerRender insists on the exact size
// of its own.
void zrGlobalLighting::OnRender(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrRender))) return;
    Lighting().Render(*static_cast<zrRender*>(payload));
}

void zrGlobalLighting::OnTriggerRender(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerRender))) return;
    const auto* r = static_cast<const TriggerRender*>(payload);
    if (!r->drawing || r->layer != kLightFrustumPass || !lighting.showFrusta) return;
    MissionDebugDrawing& drawing = *r->drawing;
    // Field of view, aspect and distances are shared by the lights; only position, rotation and
    // colour differ from one frustum to the next.
    for (const DirectionalLight& l : lighting.lights)
        ForEachLightFrustumLine(l.position, l.rotation, lighting.fov, lighting.aspect, lighting.nearDistance,
                                lighting.farDistance, l.colour,
                                [&drawing](const Vector3& a, const Vector3& b, const ColorF& colour) {
                                    drawing.DrawLine(a, b, colour);
                                });
}

namespace {

void WriteFloats(DumpWriter& w, const float* f, int n) {
    for (int i = 0; i < n; ++i)
        w.WriteFloat(f[i]);
}
void ReadFloats(Stream& s, float* f, int n) {
    for (int i = 0; i < n; ++i)
        f[i] = s.ReadFloat();
}

}  // namespace

void zrGlobalLighting::SerializeSave(DumpWriter& w) {
    GlobalLighting& l = lighting;
    WriteFloats(w, l.ambient, 4);
    for (const DirectionalLight& d : l.lights) {
        // Fourteen floats per light: position at 0 to 2, rotation at 3 to 6, colour at 7 to 10,
        // direction at 11 to 13. SerializeLoad picks them out by these indices.
        const float v[14] = {d.position.x,  d.position.y,  d.position.z,  d.rotation.x,  d.rotation.y,
                             d.rotation.z,  d.rotation.w,  d.colour[0],   d.colour[1],   d.colour[2],
                             d.colour[3],   d.direction.x, d.direction.y, d.direction.z};
        WriteFloats(w, v, 14);
    }
    w.WriteInt(l.shadowSetting);
    w.WriteInt(l.shadowWidth);
    w.WriteInt(l.shadowHeight);
    const float camera[6] = {l.fov, l.aspect, l.nearDistance, l.farDistance, l.depthScale, l.depthBias};
    WriteFloats(w, camera, 6);
    zrTrigger::SerializeSave(w);
}

void zrGlobalLighting::SerializeLoad(DumpReader& r) {
    GlobalLighting& l = lighting;
    // Without a stream the settings keep their current values and only the base class's part is
    // loaded.
    if (Stream* s = r.GetStream()) {
        ReadFloats(*s, l.ambient, 4);
        for (DirectionalLight& d : l.lights) {
            float v[14];
            ReadFloats(*s, v, 14);
            d.position = Vector3(v[0], v[1], v[2]);
            d.rotation = Quaternion(v[3], v[4], v[5], v[6]);
            for (int i = 0; i < 4; ++i)
                d.colour[i] = v[7 + i];
            d.direction = Vector3(v[11], v[12], v[13]);
        }
        l.shadowSetting = s->ReadInt();
        l.shadowWidth = s->ReadInt();
        l.shadowHeight = s->ReadInt();
        float camera[4];
        ReadFloats(*s, camera, 4);
        l.fov = camera[0];
        l.aspect = camera[1];
        l.nearDistance = camera[2];
        l.farDistance = camera[3];
        // SerializeSave writes six camera floats in one run, but the last two exist only from
        // kDepthVersion on. A version 37 dump therefore ends this part after the far distance, and
        // depth scale and bias stay as they were; reading them anyway would eat into the base
        // class's data.
        if (r.GetVersion() >= kDepthVersion) {
            l.depthScale = s->ReadFloat();
            l.depthBias = s->ReadFloat();
        }
    }
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
