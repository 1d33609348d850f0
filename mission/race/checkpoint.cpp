/*
 * Keeps the list of vehicles that must drive through a sphere, detects their passes and shows the
 * checkpoint to the player. Trigger messages are turned into add messages that arm vehicles; the
 * update looks for armed vehicles inside the sphere and answers each pass with a delete message,
 * then fires the targets. Both messages go through the node's own handlers and are mirrored to
 * clients, so the same handlers keep the armed list on either side. Pre-cache has to run before
 * the model, the pictures and the road links are available, and the armed list then decides
 * whether anything is drawn.
 */
#include "mission/race/checkpoint.h"

#include <algorithm>

#include "actors/roads/car_net.h"
#include "core/base/language.h"
#include "core/base/log.h"
#include "core/base/stream.h"
#include "core/engine/process/engine_access.h"
#include "core/math/orientation.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "mission/nodes/mission_services.h"
#include "mission/race/finish.h"
#include "mission/race/race_nodes.h"
#include "vehicles/car/car.h"
#include "world/road_network.h"
#include "world/world_object.h"

namespace zr {

zrCheckpoint::zrCheckpoint() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerPreCache, OnTriggerPreCache);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
    ZR_HANDLE_MESSAGE(msg::zrTriggerOrientation, OnTriggerOrientation);
    ZR_HANDLE_MESSAGE(msg::zrTriggerAddCheckpoint, OnTriggerAddCheckpoint);
    ZR_HANDLE_MESSAGE(msg::zrTriggerDelCheckpoint, OnTriggerDelCheckpoint);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrTriggerAlternateMessage, OnTriggerAlternateMessage);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrVisTest, OnVisTest);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrTriggerRender, OnTriggerRender);
}

// Defined here because the header only forward declares MeshInstance and Texture, and destroying
// the resources needs the complete types.
zrCheckpoint::~zrCheckpoint() = default;

// Without a model the box is reported as absent and its extents as zero, so the result may change
// once the model is loaded. Only the horizontal half extents are passed on; the height plays no
// part.
float zrCheckpoint::Radius() const {
    const BoundingBox* box = model_ ? &model_->GetBounds() : nullptr;
    return CheckpointPasses::Radius(sizeSetting, box != nullptr, box ? box->halfExtents.x : 0.0f,
                                    box ? box->halfExtents.z : 0.0f);
}

// Each resource is loaded only if it is not held yet and has a name, so a repeated pre-cache does
// not load it again.
void zrCheckpoint::LoadPresentation() {
    GameMLP* game = GetGame();
    VideoDevice* device = game ? game->GetVideoDevice() : nullptr;
    if (!device) return;
    if (!model_ && !mesh.empty()) {
        model_ = std::make_unique<MeshInstance>(mesh, WStringView());
        if (ShaderParams* params = game->GetWorldShaderParams()) model_->SetOwner(params);
    }
    if (!hudTexture_ && !hud.empty()) hudTexture_.reset(device->LoadResource(hud));
    if (!visualTexture_ && !visual.empty()) visualTexture_.reset(device->LoadResource(visual));
}

void zrCheckpoint::OnTriggerPreCache(void*, int32_t) {
    // Without a video device there is no model, marker or picture to load: only the road links.
    LoadPresentation();
    // Linking comes after loading because LinkRoadNodes uses Radius, which reads the model's
    // bounds. Without a race network the call still clears the old links.
    GameMLP* game = GetGame();
    RoadNetworks* nets = game ? game->GetRoadNetworks() : nullptr;
    LinkRoadNodes(nets ? dynamic_cast<const zrCarNet*>(nets->race) : nullptr);
}

// An empty armed list hides the checkpoint even when it is always visible. A local car id of 0
// means there is no local car and never counts as armed.
bool zrCheckpoint::IsShown() const {
    if (passes_.Armed().empty()) return false;
    if (alwaysVisible) return true;
    zrGameContext* context = ContextOf(GetGame());
    const int32_t local = context ? context->localPlayerCarId : 0;
    return local != 0 && passes_.IsArmed(local);
}

Matrix4 zrCheckpoint::ModelMatrix() const {
    Matrix4 place;
    place.SetRotation(rotation);
    place.SetTranslation(position);
    // The spin is applied about the model's own origin before it is placed. In the other order the
    // model would circle the world's vertical axis instead of turning on the spot.
    return Matrix4::AxisRotation(Vector3::UnitY, spinTime) * place;
}

void zrCheckpoint::OnVisTest(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(VisibilityQuery))) return;
    // The model is tested against each view as it is drawn; the marker shows whatever is in view.
    if (!model_ || !IsShown()) return;
    auto* q = static_cast<VisibilityQuery*>(payload);
    q->visible = 1;
    q->KeepInMainViewUnlessLit(model_.get());
}

void zrCheckpoint::OnRender(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(zrRender)) || !IsShown()) return;
    const auto* p = static_cast<const zrRender*>(payload);
    // The marker pass is handled before any model test, so the marker is drawn even when no model
    // was loaded.
    if (p->pass == kCheckpointMarkerPass) {
        DrawMiniMapIcon(GetGame(), hudTexture_.get(), position, ColorF{1.0f, 1.0f, 1.0f, 1.0f});
        return;
    }
    // The selected technique yields a bit mask of passes; no bit in common with the current mask
    // means that the model has nothing to draw now.
    if (!model_ || (static_cast<uint32_t>(model_->SelectTechnique(p->technique)) & p->passMask) == 0) return;
    const Matrix4 world = ModelMatrix();
    if (p->camera && !p->camera->GetFrustum().IntersectsBox(TransformBoundingBox(model_->GetBounds(), world)))
        return;
    model_->RenderPass(world, p->pass, p->technique);
}

// Does not ask whether the checkpoint is armed or shown. The model is drawn by its file name, so
// the loaded instance is not needed for it.
void zrCheckpoint::OnTriggerRender(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerRender))) return;
    const auto* r = static_cast<const TriggerRender*>(payload);
    // Each layer draws the parts of the model and of the sphere that belong to it.
    if (!r->drawing) return;
    Matrix4 place;
    place.SetRotation(rotation);
    place.SetTranslation(position);
    if (!mesh.empty()) r->drawing->DrawModel(mesh, place, r->layerBit);
    const float radius = Radius();
    Matrix4 sphere = Matrix4::Scaling(Vector3(radius, radius, radius));
    sphere.SetTranslation(position);
    // See-through, as a volume's: the road and the cars in it stay in sight.
    r->drawing->DrawSeeThrough(kCheckpointSphereModel, sphere, r->layerBit);
}

// Stores pointers to the network's own nodes, so the links must be made again if those nodes are
// replaced.
void zrCheckpoint::LinkRoadNodes(const zrCarNet* net) {
    nearNodes.clear();
    closestNode = nullptr;
    if (!net) return;
    const float r = Radius();
    float best = 1.0e12f;
    for (const RoadNode& node : net->GetNodes()) {
        const Vector3 d = node.position - position;
        const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
        // Squared distances avoid a root, and the surface itself is outside: with a radius of 10,
        // an offset of (6, 0, 8) gives 100 and is skipped, while (6, 0, 7) gives 85 and is kept.
        if (d2 >= r * r) continue;
        nearNodes.push_back(&node);
        if (d2 < best) {
            best = d2;
            closestNode = &node;
        }
    }
    // Only closestNode gets a substitute from the whole network; nearNodes stays empty, so
    // GetGoalNodes returns an empty list.
    if (nearNodes.empty()) {
        LogMessage("Checkpoint has no closest node! AI will fail here");
        closestNode = net->GetNode(net->FindNearestNode(position, false));
    }
}

// A larger payload is accepted, and only the position and rotation in it are written.
void zrCheckpoint::OnOrientation(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(Vector3) + sizeof(Quaternion))) return;
    auto* o = static_cast<zrOrientation*>(payload);
    o->position = position;
    o->rotation = rotation;
}

void zrCheckpoint::OnTriggerOrientation(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(TriggerOrientation))) return;
    auto* o = static_cast<TriggerOrientation*>(payload);
    o->position = position;
    o->rotation = rotation;
}

// The local handler works on a copy, so nothing it does to its payload can change the id that is
// mirrored afterwards.
void zrCheckpoint::SendAndMirror(const TypeId& message, int32_t vehicleId) {
    int32_t id = vehicleId;
    HandleMessage(message.Hash(), &id, sizeof(id), 0);
    MirrorToClients(GetGame(), GetId(), message.Hash(), &vehicleId, sizeof(vehicleId));
}

void zrCheckpoint::OnTriggerAddCheckpoint(void* payload, int32_t size) {
    if (!payload || size < 4) return;
    const int32_t vehicle = *static_cast<const int32_t*>(payload);
    // Armed first, so the entry exists even when no entity is registered under the id; only the
    // notice to the car is then left out.
    passes_.Arm(vehicle);
    EntityRegistry* registry = GetOwner();
    if (Entity* car = registry && vehicle ? registry->FindById(static_cast<uint32_t>(vehicle)) : nullptr) {
        int32_t self = GetId();
        car->HandleMessage(msg::zrAddCheckpoint.Hash(), &self, sizeof(self), 0);
    }
}

// Also runs on a client when the server mirrors a pass, which is how a remote player gets the
// message and sound for their own car.
void zrCheckpoint::OnTriggerDelCheckpoint(void* payload, int32_t size) {
    if (!payload || size < 4) return;
    const int32_t vehicle = *static_cast<const int32_t*>(payload);
    passes_.Disarm(vehicle);
    EntityRegistry* registry = GetOwner();
    if (Entity* car = registry && vehicle ? registry->FindById(static_cast<uint32_t>(vehicle)) : nullptr) {
        int32_t self = GetId();
        car->HandleMessage(msg::zrDelCheckpoint.Hash(), &self, sizeof(self), 0);
    }
    // The big message and the sound follow only the local player's own passes.
    GameMLP* game = GetGame();
    zrGameContext* context = ContextOf(game);
    if (!context || vehicle == 0 || vehicle != context->localPlayerCarId) return;
    EngineAccess* engine = EngineOf(game);
    const WString text = engine ? engine->GetLanguage().GetText(kCheckpointMessageText) : WString();
    // The message is displayed by the finish nodes, so without one only the sound is played. The
    // picture may be null when no Visual was loaded.
    for (zrFinish* finish : FinishNodesOf(game)) finish->ShowMessage(text, visualTexture_.get());
    if (AudioDevice* audio = MissionAudioDevice(game)) audio->PlaySound(sound, GameEffectsSoundGroup().GetVolume());
}

void zrCheckpoint::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    const int32_t sender = SenderOf(payload, size);
    EntityRegistry* registry = GetOwner();
    if (!registry || sender == 0) return;
    // A sender that handles zrOrientation is taken to be the vehicle itself, as when another
    // checkpoint fires its targets as the vehicle that passed. Any other sender is asked for its
    // list: an answer of {12, 15} arms both.
    if (registry->HandlesMessage(sender, msg::zrOrientation.Hash())) {
        SendAndMirror(msg::zrTriggerAddCheckpoint, sender);
        return;
    }
    for (int32_t vehicle : AskNode(registry, sender))
        SendAndMirror(msg::zrTriggerAddCheckpoint, vehicle);
}

// Withdraws the checkpoint without counting a pass: the car is told to drop it and one entry is
// disarmed, but no message or sound is given and no targets fire.
void zrCheckpoint::OnTriggerAlternateMessage(void* payload, int32_t size) {
    if (!enabled) return;
    EntityRegistry* registry = GetOwner();
    if (!registry) return;
    for (int32_t vehicle : AskNode(registry, SenderOf(payload, size))) {
        if (Entity* car = vehicle ? registry->FindById(static_cast<uint32_t>(vehicle)) : nullptr) {
            int32_t self = GetId();
            car->HandleMessage(msg::zrDelCheckpoint.Hash(), &self, sizeof(self), 0);
        }
        passes_.Disarm(vehicle);
    }
}

// With nothing armed the step ends here, so the spin stands still as well. A pure network client
// skips the pass test and only advances the spin.
void zrCheckpoint::OnUpdate(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(float))) return;
    if (passes_.Armed().empty()) return;
    const float dt = *static_cast<const float*>(payload);
    GameMLP* game = GetGame();
    EntityRegistry* registry = GetOwner();
    if (!IsPureNetworkClient(game) && registry) {
        // The passes are collected before any is acted on, because handling one changes the armed
        // list. A vehicle that does not answer zrOrientation has no position and cannot pass in
        // this step.
        const std::vector<int32_t> passed =
            passes_.FindPasses(position, Radius(), [registry](int32_t id, Vector3* at) {
                zrOrientation o;
                if (registry->SendById(static_cast<uint32_t>(id), msg::zrOrientation.Hash(), &o, sizeof(o), 0) == 0)
                    return false;
                *at = o.position;
                return true;
            });
        // If passed is {7, 7, 9}, vehicles 7 and 9 are each handled once, and the second entry of
        // 7 stays armed.
        std::vector<int32_t> done;
        for (int32_t vehicle : passed) {
            // A vehicle armed twice passes once a step: each arming wants its own drive through.
            if (std::find(done.begin(), done.end(), vehicle) != done.end()) continue;
            done.push_back(vehicle);
            // Disarming comes before firing. A target may arm this checkpoint again for the same
            // vehicle, and the car would otherwise be told to add it and then at once to drop it.
            SendAndMirror(msg::zrTriggerDelCheckpoint, vehicle);
            FireAlternateList(alternateTargets);
            FireAs(vehicle);
        }
    }
    spinTime += dt;
}

// Writes the newest layout without conditions, so the order must match the path SerializeLoad
// takes for the newest version. Armed vehicles and the spin are not saved.
void zrCheckpoint::SerializeSave(DumpWriter& w) {
    w.WriteFloat(position.x);
    w.WriteFloat(position.y);
    w.WriteFloat(position.z);
    w.WriteFloat(rotation.x);
    w.WriteFloat(rotation.y);
    w.WriteFloat(rotation.z);
    w.WriteFloat(rotation.w);
    w.WriteFloat(sizeSetting);
    w.WriteString(mesh);
    w.WriteString(sound);
    w.WriteString(hud);
    w.WriteString(visual);
    w.WriteByte(alwaysVisible);
    WriteReferenceList(w, alternateTargets);
    zrTrigger::SerializeSave(w);
}

// Loads only the settings; the model, pictures and road links are made at pre-cache.
void zrCheckpoint::SerializeLoad(DumpReader& r) {
    SetGame(static_cast<GameMLP*>(r.GetContext()));
    Stream* s = r.GetStream();
    if (!s) return;
    const int32_t version = r.GetVersion();
    position.x = s->ReadFloat();
    position.y = s->ReadFloat();
    position.z = s->ReadFloat();
    rotation.x = s->ReadFloat();
    rotation.y = s->ReadFloat();
    rotation.z = s->ReadFloat();
    rotation.w = s->ReadFloat();
    // Older records have no size, so the field keeps the value it had, which is the automatic size
    // on a new node.
    if (version >= kCheckpointSizeVersion) sizeSetting = s->ReadFloat();
    r.ReadString(mesh);
    r.ReadString(sound);
    r.ReadString(hud);
    if (version >= kCheckpointVisualVersion) r.ReadString(visual);
    alwaysVisible = s->ReadByte();
    // These records carry six more bytes here, which are read and dropped so that the reference
    // list starts at the right place. A version 41 record has them but no size or visual; version
    // 44 has the size but neither the extra bytes nor the visual.
    if (version <= 41) {
        s->ReadByte();
        s->ReadByte();
        s->ReadInt();
    }
    ReadReferenceList(r, alternateTargets);
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
