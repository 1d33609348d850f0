/*
 * Blends the game's camera from a start pose to an end pose over time, then fires its targets. A
 * trigger claims the cut-scene camera id and hands the world a visibility record; each update then
 * advances the clock through Apply, which writes the evaluated pose to the entity camera. The node
 * runs only while the game still names it as the cut-scene camera, so a newer claim stops it.
 * GiveUpCamera undoes the claim at the end, on reset and on destruction. Saving and loading also
 * keep the raw bytes of the visibility record, so that an unchanged record can be written back
 * exactly.
 */
#include "mission/nodes/camera_node.h"

#include <cmath>

#include "core/base/stream.h"
#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "game/camera/entity_camera.h"
#include "game/game_mlp.h"
#include "mission/nodes/mission_services.h"
#include "world/road_network.h"
#include "world/visibility/racing_scene.h"
#include "world/world_loader.h"

namespace zr {

namespace {

// The fraction of a blend at a time; a blend that cannot be divided by is complete.
float BlendFraction(float seconds, float blendTime) {
    // The negated comparison also catches NaN. Zero, negative, NaN and infinite times all count as
    // finished, so the pose jumps to its end.
    if (!(blendTime > 0.0f) || !std::isfinite(blendTime)) return 1.0f;
    return seconds / blendTime;
}

zrRacingScene* RacingSceneOf(GameMLP* game) {
    WorldFileLoader* world = game ? game->GetWorld() : nullptr;
    return world ? dynamic_cast<zrRacingScene*>(world->GetRacingScene()) : nullptr;
}

}  // namespace

zrCreateCamera::zrCreateCamera() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrTriggerOrientation, OnTriggerOrientation);
    ZR_HANDLE_MESSAGE(msg::zrTriggerRender, OnTriggerRender);
}

zrCreateCamera::~zrCreateCamera() {
    // The world may hold a pointer to this node's visibility record, so it must be withdrawn
    // before the record is destroyed.
    GiveUpCamera();
}

zrEntityCamera* zrCreateCamera::Camera() const {
    GameMLP* game = GetGame();
    return game ? game->GetEntityCamera() : nullptr;
}

void zrCreateCamera::GiveUpCamera() {
    GameMLP* game = GetGame();
    if (!game) return;
    // Both claims are withdrawn only if they are still this node's own, so a camera that has taken
    // over keeps its id and its record.
    if (GetId() != 0 && game->GetCutSceneCameraId() == GetId()) game->SetCutSceneCameraId(0);
    if (WorldFileLoader* world = game->GetWorld())
        if (world->GetCameraVisNode() == &visibility) world->SetCameraVisNode(nullptr);
}

// Eases a fraction along a cosine curve. With only one end smooth, the weight t moves the result
// from one curve to the other: at t = 0.25 the cosine curve gives about 0.146, so both ends smooth
// give 0.146, a smooth start alone about 0.172 and a smooth end alone about 0.224.
float zrCreateCamera::Ease(float t, bool smoothStart, bool smoothEnd) {
    // Past 1 the curve would turn back (0.5 at t = 1.5). The exact 1 is also what Evaluate tests
    // to see that a blend is complete.
    if (t >= 1.0f) return 1.0f;
    const float c = (std::sin(kPi * t + 1.5f * kPi) + 1.0f) * 0.5f;
    const float a = smoothStart ? c : t;
    const float b = smoothEnd ? c : t;
    return a + (b - a) * ClampFloat(t, 0.0f, 1.0f);
}

// Position, rotation and field of view, in that order, each run on their own blend time. With
// times of 2, 4 and 1 seconds, at 2 seconds the position and field of view are at their ends while
// the rotation is half-way through its time; the motion is complete at 4.
zrCreateCamera::Motion zrCreateCamera::Evaluate(float seconds) const {
    float f[3];
    for (int i = 0; i < 3; ++i)
        f[i] = Ease(BlendFraction(seconds, blendTime[i]), smoothStart[i] != 0, smoothEnd[i] != 0);
    Motion m;
    m.complete = f[0] >= 1.0f && f[1] >= 1.0f && f[2] >= 1.0f;
    m.position = LerpVector3(startPosition, endPosition, f[0]);
    m.rotation = QuaternionSlerpNormalized(startRotation, endRotation, f[1]);
    m.fov = startFov + (endFov - startFov) * ClampFloat(f[2], 0.0f, 1.0f);
    return m;
}

void zrCreateCamera::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    const int32_t sender = SenderOf(payload, size);
    ReplicateTrigger(GetId(), sender);
    // Triggering a camera that is already running starts its motion again from the beginning.
    elapsed = 0.0f;
    GameMLP* game = GetGame();
    zrEntityCamera* camera = Camera();
    // The look-at entity: the last the target node stands for, else the last the sender stands for.
    EntityRegistry* registry = GetOwner();
    TriggerTargets look;
    // The sender is asked only if this query fails. A query that succeeds with an empty list
    // leaves the camera's target at 0.
    if (!QueryTriggerTargets(registry, targetNode, &look, 0)) {
        look.clear();
        QueryTriggerTargets(registry, sender, &look, 0);
    }
    if (camera) {
        camera->target = look.empty() ? 0 : look.back();
        // A camera in free mode stays in it; the node still runs its clock and fires at the end.
        if (camera->mode != kCamModeFree) camera->mode = cameraMode;
    }
    if (game) {
        // Must come before Apply, which stops the node at once if the game names another camera.
        // An empty record is passed to the world as null, which also removes the record of an
        // earlier camera.
        game->SetCutSceneCameraId(GetId());
        if (WorldFileLoader* world = game->GetWorld())
            world->SetCameraVisNode(visibility.entries.empty() ? nullptr : &visibility);
    }
    running = 1;
    Apply(0.0f);
    if (camera && camera->mode != kCamModeScripted) {
        // The camera places itself once at once (a step of 0), then the start pose again.
        float zero = 0.0f;
        // The step of 0 does not advance the blend. If the first Apply already completed the
        // motion, running is 0 by now and the second one does nothing.
        camera->OnFinalUpdate(&zero, sizeof zero);
        Apply(0.0f);
    }
}

void zrCreateCamera::OnUpdate(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(float))) return;
    Apply(*static_cast<const float*>(payload));
}

void zrCreateCamera::Apply(float dt) {
    if (!running) return;
    GameMLP* game = GetGame();
    // Being replaced ends the motion without firing the targets.
    if (!game || game->GetCutSceneCameraId() != GetId()) {
        // Another cut-scene camera took over.
        running = 0;
        return;
    }
    elapsed += dt;
    const Motion m = Evaluate(elapsed);
    if (zrEntityCamera* camera = Camera()) {
        // The test is on the target node, not on whether it yielded an entity. Look-at mode takes
        // only the position from the blend and leaves the rotation to the camera; in the remaining
        // cases only the field of view is blended.
        if ((camera->mode == kCamModeScripted && targetNode == 0) || camera->mode == kCamModeLookAtTarget) {
            camera->SetPosition(m.position);
            if (camera->mode != kCamModeLookAtTarget) camera->SetRotation(m.rotation);
            game->SetEntityCameraScripted();
        }
        camera->SetFov(m.fov);
    }
    game->SetMotionBlur(0.0f);
    if (!m.complete) return;
    // The final pose has been written by now. The claim is given up and running cleared before
    // firing, because a target may be another camera node that claims the camera at once, or may
    // lead back to this node and start it again; clearing afterwards would undo that.
    GiveUpCamera();
    running = 0;
    Fire();
}

void zrCreateCamera::OnTriggerReset(void*, int32_t) {
    GiveUpCamera();
    // A reset stops the motion where it is, without firing the targets.
    running = 0;
}

void zrCreateCamera::OnTriggerOrientation(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerOrientation))) return;
    auto* o = static_cast<TriggerOrientation*>(payload);
    o->position = startPosition;
    o->rotation = startRotation;
}

void zrCreateCamera::OnTriggerRender(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerRender))) return;
    MissionDebugDrawing* drawing = static_cast<const TriggerRender*>(payload)->drawing;
    if (!drawing) return;
    const ColorF red{1.0f, 0.0f, 0.0f, 1.0f}, green{0.0f, 1.0f, 0.0f, 1.0f}, blue{0.0f, 0.0f, 1.0f, 1.0f};
    // Both poses are drawn the same way: three axes 10 units long from each position, then a white
    // line joining the two.
    for (const auto& [position, rotation] : {std::make_pair(startPosition, startRotation),
                                             std::make_pair(endPosition, endRotation)}) {
        const Matrix4 axes = Matrix4::Rotation(rotation);
        drawing->DrawLine(position, position + axes.Row(2) * 10.0f, red);
        drawing->DrawLine(position, position + axes.Row(1) * 10.0f, green);
        drawing->DrawLine(position, position + axes.Row(0) * 10.0f, blue);
    }
    drawing->DrawLine(startPosition, endPosition, ColorF{1.0f, 1.0f, 1.0f, 1.0f});
}

void zrCreateCamera::SerializeSave(DumpWriter& w) {
    w.WriteReference(targetNode);
    w.WriteInt(cameraMode);
    WritePlacement(w, startPosition, startRotation);
    w.WriteFloat(startFov);
    WritePlacement(w, endPosition, endRotation);
    w.WriteFloat(endFov);
    for (float t : blendTime)
        w.WriteFloat(t);
    for (int32_t f : smoothStart)
        w.WriteInt(f);
    for (int32_t f : smoothEnd)
        w.WriteInt(f);
    // Count and bytes belong together. The count in memory was moved on loading to fit this world,
    // while the kept bytes still hold the file's ids, so they go out with the count that was read.
    if (recordAsRead) {
        w.WriteInt(visibilityCountRead);
        w.WriteBytes(visibilityBytes.data(), visibilityBytes.size());
    } else {
        w.WriteInt(visibilityCount);
        VisWriter record;
        visibility.Write(record);
        w.WriteBytes(record.bytes.data(), record.bytes.size());
    }
    zrTrigger::SerializeSave(w);
}

void zrCreateCamera::SetVisibility(const VisNode& record, int32_t count) {
    visibility = record;
    visibilityCount = count;
    // Drops the bytes kept from the file; otherwise the next save would write the old record
    // instead of this one.
    recordAsRead = false;
    visibilityBytes.clear();
}

void zrCreateCamera::SerializeLoad(DumpReader& r) {
    Stream* s = r.GetStream();
    if (!s) return;
    GameMLP* game = static_cast<GameMLP*>(r.GetContext());
    r.ReadReference(&targetNode);
    cameraMode = s->ReadInt();
    ReadPlacement(*s, startPosition, startRotation);
    startFov = s->ReadFloat();
    ReadPlacement(*s, endPosition, endRotation);
    endFov = s->ReadFloat();
    for (float& t : blendTime)
        t = s->ReadFloat();
    for (int32_t& f : smoothStart)
        f = s->ReadInt();
    const int32_t version = r.GetVersion();
    // Older dumps have a single set of smoothing flags, which then serves both ends.
    for (int i = 0; i < 3; ++i)
        smoothEnd[i] = version >= kSmoothEndVersion ? s->ReadInt() : smoothStart[i];
    // A dump without a count leaves it at 0, and the offset below is then the scene's whole base
    // id.
    visibilityCount = version >= kVisCountVersion ? s->ReadInt() : 0;
    visibilityCountRead = visibilityCount;
    recordAsRead = false;
    visibilityBytes.clear();
    if (version >= kVisRecordVersion) {
        const int32_t recordStart = s->Tell();
        // The ids of the record move with the world's visibility count since it was computed.
        zrRacingScene* scene = RacingSceneOf(game);
        // With a record computed at a count of 100 and a scene whose base id is now 120, the ids
        // move up by 20 and the count becomes 120. Without a game, a video device or a racing
        // scene they stay as stored.
        const int32_t offset = game && game->GetVideoDevice() && scene ? scene->GetBaseId() - visibilityCount : 0;
        VisReadContext context;
        context.registry = r.GetRegistry();
        context.nodes = scene ? &scene->Nodes().nodes : nullptr;
        RoadNetworks* networks = game ? game->GetRoadNetworks() : nullptr;
        context.traffic = networks ? networks->traffic : nullptr;
        const bool read = version >= kVisCurrentReadVersion ? visibility.Read(context, *s, offset)
                                                            : visibility.ReadSimple(context, *s, offset);
        // A failed read may leave part of a record behind. With the entries cleared, a trigger
        // gives the world no record at all.
        if (!read) {
            visibility.entries.clear();
            visibility.trafficNodes.clear();
            visibility.nearestNodes.clear();
        }
        visibilityCount += offset;
        // A record of the layout written today is kept as the file holds it, whatever of it this
        // world resolves (ids the document's registry or this world lacks are not lost).
        const int32_t recordEnd = s->Tell();
        // Older layouts are not kept as bytes, because saving writes the record in the current
        // layout.
        if (version >= kVisCurrentReadVersion && !s->Failed() && recordEnd >= recordStart) {
            // The length is what the read above consumed: from 300 to 340 gives 40 bytes. Reading
            // them again brings the stream back to the end of the record, where the base block
            // starts.
            visibilityBytes.resize(static_cast<size_t>(recordEnd - recordStart));
            s->Seek(recordStart, Stream::kFromStart);
            if (!visibilityBytes.empty()) s->Read(visibilityBytes.data(), static_cast<int32_t>(visibilityBytes.size()));
            // If the second read falls short, the bytes are dropped and a later save writes the
            // record from the visibility in memory.
            recordAsRead = !s->Failed() && s->Tell() == recordEnd;
            if (!recordAsRead) visibilityBytes.clear();
        }
    }
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
