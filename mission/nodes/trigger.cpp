/*
 * Implements the base of the mission nodes: how they fire, how they are stored and how they are
 * asked. The firing methods all end in FireWith and differ only in sender, list, message and the
 * node named to the chain guard. FireWith turns ids into entities through the registry at the
 * moment of sending, so links to removed nodes are simply skipped. Load and save messages arrive
 * at handlers here that call the virtual serializers, which end with the base block.
 */
#include "mission/nodes/trigger.h"

#include <cstring>

#include "core/base/log.h"
#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "game/game_context.h"
#include "game/mission_editor_link.h"
#include "mission/nodes/mission_services.h"

namespace zr {

namespace {

// An id of 0 stands for no node. A missing registry and an unknown id give null too, so callers
// have one test to make.
Entity* FindNode(EntityRegistry* registry, int32_t id) {
    return registry && id != 0 ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
}

void FireWith(GameMLP* game, EntityRegistry* registry, int32_t sender, const std::vector<int32_t>& list,
              bool force, const TypeId& message, const Entity* firing) {
    if (!registry) return;
    if (!force && IsPureNetworkClient(game)) return;
    // Lives until both passes are over, so whatever the targets fire in turn counts as deeper in
    // the same chain.
    TriggerChainStep step(firing);
    if (!step.Entered()) return;
    // The list is usually a member of the firing node, and a target may destroy that node; the
    // hold keeps the list valid until the loops are done.
    RegistryHold hold(registry);
    uint8_t forceByte = force ? 1 : 0;
    const int32_t messageId = message.Hash();
    const int32_t delayId = msg::zrTriggerDelay.Hash();
    // Pass 1: every target without a delay handler, in order.
    for (size_t i = 0; i < list.size(); ++i) {
        // The id is copied and the loop goes by index, reading the size anew each time, so a
        // handler that changes the list does not leave a dangling iterator.
        const int32_t id = list[i];
        Entity* target = FindNode(registry, id);
        if (!target) continue;
        // The probe is a real message whose non-zero result marks a delay node. With targets 5, 7
        // and 9, where 7 is a delay node, the trigger reaches 5, then 9, then 7.
        if (target->HandleMessage(delayId, &forceByte, 1, 0) != 0) continue;
        // Looked up again because the probe ran a handler, which may have taken the entity out of
        // the registry.
        if (Entity* again = FindNode(registry, id)) {
            // A fresh copy for each target: handlers get a writable pointer, and a change made by
            // one must not reach the next.
            int32_t payload = sender;
            again->HandleMessage(messageId, &payload, sizeof(payload), 0);
        }
    }
    // Pass 2: the delay nodes, after everything the others set off.
    for (size_t i = 0; i < list.size(); ++i) {
        const int32_t id = list[i];
        Entity* target = FindNode(registry, id);
        if (!target) continue;
        // The answers of the first pass are not kept, so a target that stays registered is probed
        // twice per firing, and a delay handler has to bear that.
        if (target->HandleMessage(delayId, &forceByte, 1, 0) == 0) continue;
        if (Entity* again = FindNode(registry, id)) {
            int32_t payload = sender;
            again->HandleMessage(messageId, &payload, sizeof(payload), 0);
        }
    }
}

}  // namespace

void RegisterTriggerMessages() {
    RegisterStepMessages();
    // Asking for the hash is what registers an identifier. The list runs on every node
    // construction, so it has to be harmless to repeat.
    for (const TypeId* id : {&msg::zrTriggerAlternateMessage, &msg::zrTriggerDelay, &msg::zrTriggerEnable,
                             &msg::zrTriggerDisable, &msg::zrTriggerEnabled, &msg::zrTriggerReset,
                             &msg::zrTriggerText, &msg::zrTriggerRender, &msg::zrTriggerOrientation,
                             &msg::zrGetTriggerTarget, &msg::zrTriggerSendOrientation})
        id->Hash();
}

int32_t SenderOf(const void* payload, int32_t size) {
    // A longer payload is accepted and only its first four bytes count. The fallback of 0 is the
    // id that stands for no node.
    if (!payload || size < static_cast<int32_t>(sizeof(int32_t))) return 0;
    int32_t sender = 0;
    // Copied bytewise, so the payload need not be aligned for an integer.
    std::memcpy(&sender, payload, sizeof(sender));
    return sender;
}

void ReadPlacement(Stream& s, Vector3& position, Quaternion& rotation) {
    // Separate statements fix the order of the reads; as arguments of one constructor call they
    // could run in any order.
    position.x = s.ReadFloat();
    position.y = s.ReadFloat();
    position.z = s.ReadFloat();
    rotation.x = s.ReadFloat();
    rotation.y = s.ReadFloat();
    rotation.z = s.ReadFloat();
    rotation.w = s.ReadFloat();
}

void WritePlacement(DumpWriter& w, const Vector3& position, const Quaternion& rotation) {
    for (float f : {position.x, position.y, position.z, rotation.x, rotation.y, rotation.z, rotation.w})
        w.WriteFloat(f);
}

RegistryHold::RegistryHold(EntityRegistry* registry) : registry_(registry) {
    // Each begin needs its end, which the destructor supplies on every way out of a scope. A null
    // registry makes the hold do nothing.
    if (registry_) registry_->BeginWalk();
}

RegistryHold::~RegistryHold() {
    if (registry_) registry_->EndWalk();
}

// ---- zrTrigger -----------------------------------------------------------------------------------

zrTrigger::zrTrigger() {
    RegisterTriggerMessages();
    ZR_HANDLE_MESSAGE(msg::zrTriggerDestroy, RemoveObjectFromOwner);
    ZR_HANDLE_MESSAGE(msg::zrTriggerEnable, OnTriggerEnable);
    ZR_HANDLE_MESSAGE(msg::zrTriggerDisable, OnTriggerDisable);
    ZR_HANDLE_MESSAGE(msg::zrTriggerEnabled, OnTriggerEnabled);
    ZR_HANDLE_MESSAGE(msg::zrSerializeLoad, OnSerializeLoad);
    ZR_HANDLE_MESSAGE(msg::zrSerializeSave, OnSerializeSave);
}

// The members are listed by hand: a field added to the class must be added here too, or clones
// start with its default.
zrTrigger::zrTrigger(const zrTrigger& other)
    : Entity(other),
      editorBox(other.editorBox),
      enabled(other.enabled),
      targets(other.targets),
      game_(other.game_) {}

zrTrigger::~zrTrigger() = default;

void zrTrigger::RemoveObjectFromOwner() {
    DestroyEntity();
}

void zrTrigger::OnTriggerEnabled(void* payload, int32_t size) {
    if (payload && size >= 1) *static_cast<uint8_t*>(payload) = enabled;
}

void zrTrigger::OnSerializeSave(void* payload, int32_t size) {
    if (payload && size == static_cast<int32_t>(sizeof(DumpWriter)))
        SerializeSave(*static_cast<DumpWriter*>(payload));
}

void zrTrigger::OnSerializeLoad(void* payload, int32_t size) {
    if (payload && size == static_cast<int32_t>(sizeof(DumpReader)))
        SerializeLoad(*static_cast<DumpReader*>(payload));
}

void zrTrigger::SerializeSave(DumpWriter& writer) {
    // Written as raw bytes but read back as four integers, so the members of EditorBox must keep
    // their order: left, top, right, bottom.
    writer.WriteBytes(&editorBox, sizeof(editorBox));
    WriteReferenceList(writer, targets);
}

void zrTrigger::SerializeLoad(DumpReader& reader) {
    // Taken before the stream test, so the node knows its game even when there is nothing to read.
    game_ = static_cast<GameMLP*>(reader.GetContext());
    Stream* s = reader.GetStream();
    if (!s) return;
    editorBox.left = s->ReadInt();
    editorBox.top = s->ReadInt();
    editorBox.right = s->ReadInt();
    editorBox.bottom = s->ReadInt();
    ReadReferenceList(reader, targets);
}

void zrTrigger::ReadReferenceList(DumpReader& reader, std::vector<int32_t>& list) {
    Stream* s = reader.GetStream();
    // Cleared before the stream test, so a reader without a stream leaves an empty list, not the
    // old one.
    list.clear();
    if (!s) return;
    // Every reference takes at least its index.
    const int32_t count = s->ReadCount(4);
    // Sized once before the loop, so the element addresses given to ReadReference do not move
    // while it runs.
    list.assign(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i)
        reader.ReadReference(&list[static_cast<size_t>(i)]);
}

void zrTrigger::WriteReferenceList(DumpWriter& writer, const std::vector<int32_t>& list) {
    writer.WriteInt(static_cast<int32_t>(list.size()));
    for (int32_t id : list)
        writer.WriteReference(id);
}

void zrTrigger::Fire(bool force) {
    FireWith(game_, GetOwner(), GetId(), targets, force, msg::zrTriggerMessage, this);
}

void zrTrigger::FireAs(int32_t sender, bool force) {
    // The targets see the given sender, but the chain guard still gets this node, as it is the one
    // firing.
    FireWith(game_, GetOwner(), sender, targets, force, msg::zrTriggerMessage, this);
}

void zrTrigger::FireList(const std::vector<int32_t>& list, bool force) {
    FireWith(game_, GetOwner(), GetId(), list, force, msg::zrTriggerMessage, this);
}

void zrTrigger::FireListAs(int32_t sender, const std::vector<int32_t>& list, bool force) {
    FireWith(game_, GetOwner(), sender, list, force, msg::zrTriggerMessage, this);
}

void zrTrigger::FireAlternateList(const std::vector<int32_t>& list, bool force) {
    FireWith(game_, GetOwner(), GetId(), list, force, msg::zrTriggerAlternateMessage, this);
}

void zrTrigger::FireTargets(GameMLP* game, EntityRegistry* registry, int32_t sender,
                            const std::vector<int32_t>& list, bool force) {
    // A static call has no firing node, so the chain step gets null.
    FireWith(game, registry, sender, list, force, msg::zrTriggerMessage, nullptr);
}

void zrTrigger::FireAlternateTargets(GameMLP* game, EntityRegistry* registry, int32_t sender,
                                     const std::vector<int32_t>& list, bool force) {
    FireWith(game, registry, sender, list, force, msg::zrTriggerAlternateMessage, nullptr);
}

void zrTrigger::ReplicateTrigger(int32_t nodeId, int32_t senderId) {
    zrGameContext* context = ContextOf(game_);
    if (!context || !context->HasServerEndpoint() || context->HasReplayPlayer()) return;
    // The client's node receives the same message as in a local firing and runs its own handler;
    // an unforced firing from there stops at the pure-client test in FireWith.
    if (MissionServices* services = ServicesOf(game_))
        services->SendToClients(game_, nodeId, msg::zrTriggerMessage.Hash(), &senderId, sizeof(senderId));
}

void zrTrigger::SendToList(const std::vector<int32_t>& list, const TypeId& message, void* payload,
                           int32_t size) {
    EntityRegistry* registry = GetOwner();
    if (!registry) return;
    TriggerChainStep step(this);
    if (!step.Entered()) return;
    RegistryHold hold(registry);
    const int32_t id = message.Hash();
    // Unlike FireWith, this makes one pass without the delay probe or the client test, and every
    // target gets the same payload pointer, so what one writes the next can read.
    for (size_t i = 0; i < list.size(); ++i)
        if (Entity* target = FindNode(registry, list[i])) target->HandleMessage(id, payload, size, 0);
}

// ---- queries -------------------------------------------------------------------------------------

int32_t SendTriggerToId(EntityRegistry* registry, int32_t id, int32_t* payload, int32_t flag) {
    // Sends directly, without the client test, chain step or registry hold of a firing. The
    // payload must point to an int32, since its size is given as four bytes.
    Entity* target = FindNode(registry, id);
    if (!target) return 0;
    return target->HandleMessage(msg::zrTriggerMessage.Hash(), payload, sizeof(int32_t), flag);
}

int32_t QueryTriggerOrientation(EntityRegistry* registry, int32_t id, TriggerOrientation* payload,
                                int32_t flag) {
    // When no entity is found, the payload stays as the caller set it, so the result must be
    // checked before the pose is used.
    Entity* target = FindNode(registry, id);
    if (!target) return 0;
    return target->HandleMessage(msg::zrTriggerOrientation.Hash(), payload, sizeof(TriggerOrientation), flag);
}

}  // namespace zr
