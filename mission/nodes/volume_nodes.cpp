/*
 * Turns a trigger message into entity detectors and passes their reports on to other nodes. A
 * trigger first collects the ids to watch, then makes one detector per answering carrier node, or
 * a single fixed one. Each detector is given this node's id to notify, and the enter and leave
 * messages that arrive here are relayed unchanged to the target lists. An event node that receives
 * such a message notes an entity from it and fires. Handlers that cast their payload compare its
 * size with the expected struct first and ignore a mismatch.
 */
#include "mission/nodes/volume_nodes.h"

#include "core/base/stream.h"
#include "core/math/matrix.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "game/game_mlp.h"
#include "mission/nodes/mission_services.h"

namespace zr {

namespace {

constexpr const char16_t* kSphereModel = u"UnitSphere.ZRM";

// Id 0 means no entity, and a null registry counts as not registered, so callers can pass either.
bool Registered(EntityRegistry* registry, int32_t id) {
    return registry && id != 0 && registry->FindById(static_cast<uint32_t>(id)) != nullptr;
}

Matrix4 SphereMatrix(const Vector3& at, float radius) {
    Matrix4 m = Matrix4::Scaling(Vector3(radius, radius, radius));
    m.SetTranslation(at);
    return m;
}

}  // namespace

// ---- zrVolumeTrigger ---------------------------------------------------------------------------------

zrVolumeTrigger::zrVolumeTrigger() {
    RegisterTriggerMessages();
    msg::zrVolumeEnter.Hash();
    msg::zrVolumeLeave.Hash();
    ZR_HANDLE_MESSAGE(msg::zrTriggerDestroy, RemoveObjectFromOwner);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrTriggerOrientation, OnTriggerOrientation);
    ZR_HANDLE_MESSAGE(msg::zrTriggerRender, OnTriggerRender);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrVolumeEnter, OnVolumeEnter);
    ZR_HANDLE_MESSAGE(msg::zrVolumeLeave, OnVolumeLeave);
    ZR_HANDLE_MESSAGE(msg::zrSerializeLoad, OnSerializeLoad);
    ZR_HANDLE_MESSAGE(msg::zrSerializeSave, OnSerializeSave);
}

// Every trigger adds detectors to those already made; none are replaced. The enabled flag is
// tested only here, so a node disabled later still relays the reports of its existing detectors.
void zrVolumeTrigger::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    EntityRegistry* registry = GetOwner();
    if (!registry) return;
    RegistryHold hold(registry);
    TriggerTargets watched;
    // The sender is asked only when the list of watched nodes is empty. If nodes are listed but
    // none is registered, the detectors are created with nothing to watch. Answers are joined as
    // they come, so an id given by two nodes appears twice.
    if (watchedNodes.empty()) {
        QueryTriggerTargets(registry, SenderOf(payload, size), &watched, 0);
    } else {
        for (size_t i = 0; i < watchedNodes.size(); ++i) {
            if (!Registered(registry, watchedNodes[i])) continue;
            TriggerTargets answer;
            QueryTriggerTargets(registry, watchedNodes[i], &answer, 0);
            watched.insert(watched.end(), answer.begin(), answer.end());
        }
    }
    if (carrierNodes.empty()) {
        CreateDetector(0, watched);
        return;
    }
    // Only the last id of a carrier node's answer is used: {5, 9} gives one detector carried by 9.
    // Nodes that are unregistered or answer with nothing add no detector, and there is no fallback
    // to a fixed sphere.
    for (size_t i = 0; i < carrierNodes.size(); ++i) {
        if (!Registered(registry, carrierNodes[i])) continue;
        TriggerTargets answer;
        QueryTriggerTargets(registry, carrierNodes[i], &answer, 0);
        if (!answer.empty()) CreateDetector(answer.back(), watched);
    }
}

void zrVolumeTrigger::CreateDetector(int32_t carrier, const std::vector<int32_t>& watched) {
    EntityRegistry* registry = GetOwner();
    auto* detector = new zrEntityDetector(game_, carrier, position, radius, autoDestroy != 0, watched);
    detector->notify = GetId();
    // When the registry refuses the detector it is still owned here and has to be deleted. Its id
    // is recorded only after a successful add.
    if (!registry->AddToSceneNewId(detector)) {
        delete detector;
        return;
    }
    detectors_.push_back(detector->GetId());
}

// Detectors can leave the registry on their own, so stale ids are dropped before answering. The
// answer replaces whatever the caller's list held.
void zrVolumeTrigger::OnGetTriggerTarget(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerTargets))) return;
    EntityRegistry* registry = GetOwner();
    std::vector<int32_t> alive;
    for (int32_t id : detectors_)
        if (Registered(registry, id)) alive.push_back(id);
    detectors_ = alive;
    *static_cast<TriggerTargets*>(payload) = detectors_;
}

// Only the position is filled in; the caller's rotation keeps its value.
void zrVolumeTrigger::OnTriggerOrientation(void* payload, int32_t size) {
    if (payload && size == static_cast<int32_t>(sizeof(TriggerOrientation)))
        static_cast<TriggerOrientation*>(payload)->position = position;
}

void zrVolumeTrigger::OnTriggerRender(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerRender))) return;
    const auto* render = static_cast<const TriggerRender*>(payload);
    if (!render->drawing) return;
    if (carrierNodes.empty()) {
        render->drawing->DrawSeeThrough(kSphereModel, SphereMatrix(position, radius), render->layerBit);
        return;
    }
    // With carriers, position is an offset in the carrier's own frame: (0, 0, 5) on an unrotated
    // carrier at (100, 0, 0) draws the sphere at (100, 0, 5). A carrier that gives no orientation
    // is skipped.
    EntityRegistry* registry = GetOwner();
    for (int32_t id : carrierNodes) {
        TriggerOrientation carrier;
        if (!QueryTriggerOrientation(registry, id, &carrier, 0)) continue;
        Matrix4 m;
        m.SetRotation(carrier.rotation);
        m.SetTranslation(carrier.position);
        render->drawing->DrawSeeThrough(
            kSphereModel, SphereMatrix(Vector3::TransformPoint(position, m), radius), render->layerBit);
    }
}

// Nothing is sent when the chain step is not entered. Ids that are 0 or no longer registered are
// skipped, and the rest get the same payload in list order.
void zrVolumeTrigger::Relay(const std::vector<int32_t>& list, const TypeId& message, void* payload,
                            int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(VolumeMessage))) return;
    EntityRegistry* registry = GetOwner();
    if (!registry) return;
    TriggerChainStep step(this);
    if (!step.Entered()) return;
    RegistryHold hold(registry);
    for (size_t i = 0; i < list.size(); ++i)
        if (Entity* target = list[i] ? registry->FindById(static_cast<uint32_t>(list[i])) : nullptr)
            target->HandleMessage(message.Hash(), payload, size, 0);
}

void zrVolumeTrigger::OnVolumeEnter(void* payload, int32_t size) {
    Relay(enterTargets, msg::zrVolumeEnter, payload, size);
}

void zrVolumeTrigger::OnVolumeLeave(void* payload, int32_t size) {
    Relay(leaveTargets, msg::zrVolumeLeave, payload, size);
}

// The record has no version or field tags, so the order here must match OnSerializeLoad exactly.
// The enabled flag and the detector ids are not part of it.
void zrVolumeTrigger::OnSerializeSave(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(DumpWriter))) return;
    DumpWriter& w = *static_cast<DumpWriter*>(payload);
    w.WriteInt(reserved);
    w.WriteFloat(position.x);
    w.WriteFloat(position.y);
    w.WriteFloat(position.z);
    w.WriteFloat(radius);
    w.WriteByte(autoDestroy);
    // Written as one raw block but read back as four ints in the order left, top, right, bottom,
    // so the layout of the struct is part of the format.
    w.WriteBytes(&editorBox, sizeof(editorBox));
    zrTrigger::WriteReferenceList(w, enterTargets);
    zrTrigger::WriteReferenceList(w, leaveTargets);
    zrTrigger::WriteReferenceList(w, watchedNodes);
    zrTrigger::WriteReferenceList(w, carrierNodes);
}

void zrVolumeTrigger::OnSerializeLoad(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(DumpReader))) return;
    DumpReader& r = *static_cast<DumpReader*>(payload);
    // Set before the stream check, so the node gets its game even when there is no stream to read.
    game_ = static_cast<GameMLP*>(r.GetContext());
    Stream* s = r.GetStream();
    if (!s) return;
    reserved = s->ReadInt();
    position.x = s->ReadFloat();
    position.y = s->ReadFloat();
    position.z = s->ReadFloat();
    radius = s->ReadFloat();
    autoDestroy = s->ReadByte();
    editorBox.left = s->ReadInt();
    editorBox.top = s->ReadInt();
    editorBox.right = s->ReadInt();
    editorBox.bottom = s->ReadInt();
    zrTrigger::ReadReferenceList(r, enterTargets);
    zrTrigger::ReadReferenceList(r, leaveTargets);
    zrTrigger::ReadReferenceList(r, watchedNodes);
    zrTrigger::ReadReferenceList(r, carrierNodes);
}

// ---- volume event nodes ------------------------------------------------------------------------------

zrVolumeEventNode::zrVolumeEventNode() {
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
}

// The subject is set before Fire, so a target that asks this node for its targets while being
// fired gets the new entity. A mode outside the two known values keeps the old subject and still
// fires.
void zrVolumeEventNode::OnVolumeEvent(void* payload, int32_t size) {
    if (!enabled || !payload || size != static_cast<int32_t>(sizeof(VolumeMessage))) return;
    const auto* event = static_cast<const VolumeMessage*>(payload);
    if (mode == kReferToEntity)
        subject = event->entity;
    else if (mode == kReferToCarrier)
        subject = event->followed;
    Fire();
}

// Appends to the caller's list rather than replacing it, and adds nothing before the first report.
void zrVolumeEventNode::OnGetTriggerTarget(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerTargets))) return;
    if (subject != 0) static_cast<TriggerTargets*>(payload)->push_back(subject);
}

// The mode comes before the base record, and SerializeLoad reads in the same order.
void zrVolumeEventNode::SerializeSave(DumpWriter& w) {
    w.WriteInt(mode);
    zrTrigger::SerializeSave(w);
}

void zrVolumeEventNode::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) mode = s->ReadInt();
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
