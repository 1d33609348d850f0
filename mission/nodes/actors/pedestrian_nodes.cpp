/*
 * Creates scripted pedestrians for mission nodes and keeps the clients' copies in step with the
 * server's. A firing draws an id, creates the pedestrian under it and sends that id out; a client
 * receiving the message goes through the same CreatePedestrian. The ids made are kept in one list,
 * which serves target queries and the clean-up when the node is removed. The second node class
 * here holds a text and passes its firings on to clients.
 */
#include "mission/nodes/actors/pedestrian_nodes.h"

#include <algorithm>
#include <mutex>

#include "actors/pedestrians/pedestrian.h"
#include "core/base/file_paths.h"
#include "core/base/log.h"
#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "mission/nodes/mission_services.h"
#include "mission/nodes/node_registry.h"
#include "net/allow_list.h"
#include "vehicles/vehicle_messages.h"

namespace zr {

// ---- zrCreatePed -------------------------------------------------------------------------------------

zrCreatePed::zrCreatePed() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerPreCache, OnTriggerPreCache);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrTriggerOrientation, OnTriggerOrientation);
    ZR_HANDLE_MESSAGE(msg::zrCreatePedMessage, OnCreatePed);
}

// Runs before the base removal, while the node still has the owner through which the pedestrians
// are destroyed. Ids whose pedestrian is already gone may still be in the list, as it is pruned
// only on a target query.
void zrCreatePed::RemoveObjectFromOwner() {
    if (EntityRegistry* registry = GetOwner())
        for (int32_t id : created)
            registry->DestroyById(static_cast<uint32_t>(id));
    created.clear();
    zrTrigger::RemoveObjectFromOwner();
}

void zrCreatePed::OnTriggerPreCache() {
    PedestrianTypeList::Load();
}

void zrCreatePed::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    EntityRegistry* registry = GetOwner();
    if (!registry) return;
    zrCreatePedMessage m;
    // A missing payload or one shorter than an int32 counts as trigger 0.
    m.trigger = payload && size >= 4 ? *static_cast<const int32_t*>(payload) : 0;
    // Drawn before the creation so that the pedestrian and the message to the clients carry the
    // same id.
    m.id = static_cast<int32_t>(registry->NewId());
    GameMLP* game = GetGame();
    zrGameContext* context = ContextOf(game);
    const int32_t made = CreatePedestrian(m.id);
    // Clients are told only of a pedestrian that was really made, and not while a replay is being
    // played.
    if (made != 0 && context && context->HasServerEndpoint() && !context->HasReplayPlayer())
        if (MissionServices* services = ServicesOf(game))
            services->SendToClients(game, GetId(), msg::zrCreatePedMessage.Hash(), &m, sizeof m);
    // Reached even when no pedestrian was made, so a missing type does not stop the mission's
    // chain of triggers.
    Fire();
}

// The client's side of a creation. It neither tests enabled nor fires the targets; it only makes
// the pedestrian, under the server's id if that is free here.
void zrCreatePed::OnCreatePed(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(zrCreatePedMessage))) return;
    CreatePedestrian(static_cast<const zrCreatePedMessage*>(payload)->id);
}

int32_t zrCreatePed::CreatePedestrian(int32_t id) {
    EntityRegistry* registry = GetOwner();
    GameMLP* game = GetGame();
    if (!registry) return 0;
    const PedestrianType* type = PedestrianTypeList::Find(typeName);
    if (!type) {
        if (!reported_)
            LogMessage("zrCreatePed %d: ^1there is no pedestrian type^7 (no folder under Pedestrians); "
                       "no pedestrian is made",
                       GetId());
        reported_ = true;
        return 0;
    }
    // 2. The node's own animation, kept by the game until it ends.
    if (!extraAnimation && !animationName.empty()) {
        // The name becomes part of a path below, so one that fails this check is not loaded. The
        // pedestrian is still made, without the animation.
        if (!IsSafeFileName(animationName)) {
            if (!refusedReported_)
                LogMessage("zrCreatePed %d: ^1the animation %s is refused^7 (a file name in the type's folder is "
                           "needed); none is played",
                           GetId(), animationName);
            refusedReported_ = true;
        } else if (game) {
            // Kept in the node, so later firings use the same animation without loading it again.
            // For a type "Guard" and a name "wave" the path is Pedestrians\Guard\wave. If the
            // result is null, the next firing tries again.
            extraAnimation = game->KeepAnimation(FormatString("Pedestrians\\%s\\%s", type->name, animationName));
        }
    }
    // 3. The pedestrian.
    auto* ped = new zrScriptPed(PedestrianGameOf(game), type);
    if (extraAnimation) ped->AttachAnimation(extraAnimation);
    // 4. Its target: the last entity the target node stands for.
    int32_t targetId = 0;
    if (targetNode != 0) {
        // Asked anew at each firing, so every pedestrian watches what the target node stands for
        // at that moment. With no answer the target stays 0.
        const TriggerTargets answer = AskNode(registry, targetNode);
        if (!answer.empty()) targetId = answer.back();
    }
    // 5. Placed and registered.
    ped->SetPlacement(position, rotation);
    ped->priority = priority;
    // An id of 0 or one already in use is not free, and the pedestrian then gets a new id instead
    // of failing.
    const bool free = id != 0 && !registry->FindById(static_cast<uint32_t>(id));
    if (!(free ? registry->AddToScene(ped, static_cast<uint32_t>(id)) : registry->AddToSceneNewId(ped))) {
        // A pedestrian the registry did not accept still belongs to this method and must be
        // deleted here.
        delete ped;
        return 0;
    }
    const int32_t pedId = ped->GetId();
    // 6. and 7. Scripted.
    zrPedScript script;
    script.setMode = 1;
    script.mode = mode;
    script.setAnimation = 1;
    script.animation = extraAnimation;
    script.setHealth = 1;
    script.health = health;
    script.setMaxHealth = 1;
    script.maxHealth = maxHealth;
    script.target = targetId;
    // Sent only after the registration, because the registry finds the receiver by its id.
    registry->SendById(static_cast<uint32_t>(pedId), msg::zrPedScript.Hash(), &script,
                       static_cast<int32_t>(sizeof script), 0);
    created.push_back(pedId);
    return pedId;
}

void zrCreatePed::OnGetTriggerTarget(void* payload, int32_t size) {
    if (!payload) return;
    EntityRegistry* registry = GetOwner();
    // Drops pedestrians that no longer exist before answering: with 12, 15 and 18 made and 15
    // gone, both the answer and the node's list become 12, 18. Without a registry the list is
    // emptied.
    created.erase(std::remove_if(created.begin(), created.end(),
                                 [&](int32_t id) { return !registry || !registry->FindById(static_cast<uint32_t>(id)); }),
                  created.end());
    *static_cast<TriggerTargets*>(payload) = created;
}

void zrCreatePed::OnTriggerOrientation(void* payload, int32_t size) {
    // A larger payload is accepted; only the fields of TriggerOrientation are written.
    if (!payload || size < static_cast<int32_t>(sizeof(TriggerOrientation))) return;
    auto* o = static_cast<TriggerOrientation*>(payload);
    o->position = position;
    o->rotation = rotation;
}

// The order of the fields is the dump format, so a change here needs the same change in
// SerializeLoad.
void zrCreatePed::SerializeSave(DumpWriter& w) {
    w.WriteString(typeName);
    WritePlacement(w, position, rotation);
    w.WriteInt(mode);
    w.WriteString(animationName);
    w.WriteFloat(health);
    w.WriteFloat(maxHealth);
    w.WriteReference(targetNode);
    if (w.GetVersion() >= kCreatePedPriorityVersion) w.WriteFloat(priority);
    zrTrigger::SerializeSave(w);
}

void zrCreatePed::SerializeLoad(DumpReader& r) {
    // Without a stream nothing is read, not even the base block, and the fields keep their values.
    Stream* s = r.GetStream();
    if (!s) return;
    r.ReadString(typeName);
    ReadPlacement(*s, position, rotation);
    mode = s->ReadInt();
    r.ReadString(animationName);
    health = s->ReadFloat();
    maxHealth = s->ReadFloat();
    r.ReadReference(&targetNode);
    // The default is set explicitly, so that an older dump does not leave an earlier priority in
    // the node.
    priority = r.GetVersion() >= kCreatePedPriorityVersion ? s->ReadFloat() : 0.35f;
    zrTrigger::SerializeLoad(r);
}

// ---- zrScriptParameter ----------------------------------------------------------------------------

zrScriptParameter::zrScriptParameter() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

void zrScriptParameter::OnTriggerMessage(void* payload, int32_t size) {
    // A disabled node ignores the firing altogether.
    if (!enabled) return;
    ReplicateTrigger(GetId(), SenderOf(payload, size));
}

void zrScriptParameter::SerializeSave(DumpWriter& w) {
    w.WriteString(text);
    zrTrigger::SerializeSave(w);
}

void zrScriptParameter::SerializeLoad(DumpReader& r) {
    r.ReadString(text);
    zrTrigger::SerializeLoad(r);
}

// ---- registry ----------------------------------------------------------------------------------------

namespace {

// The size comes from the same struct that OnCreatePed checks against, so a change to the struct
// changes both together.
constexpr NetMessageRow kPedestrianRows[] = {
    {&msg::zrCreatePedMessage, NetDirection::kToClient, NetSizes(static_cast<int32_t>(sizeof(zrCreatePedMessage))),
     NetTarget::kEntity, &zrCreatePed::ClassTypeId},
};

}  // namespace

NetMessageRows PedestrianNetMessages() {
    return kPedestrianRows;
}

void ProvidePedestrianNodes() {
    static std::once_flag once;
    std::call_once(once, [] {
        NodeClassRegistry::ProvideClass<zrCreatePed>("zrCreatePed");
        NodeClassRegistry::ProvideClass<zrScriptParameter>("zrScriptParameter");
    });
}

}  // namespace zr
