/*
 * Runs the mission nodes that act on entities named by other nodes. A trigger message reaches a
 * node's OnTriggerMessage, which asks its subject nodes, or the sender, for entity ids, looks them
 * up in the owning registry and acts on what it finds. Where entities are hurt or changed, this
 * happens under a RegistryHold in a block of its own, and the node's targets are fired after that
 * block. The cache and the pedestrian node also keep the ids they handled, so later nodes can ask
 * for them. Saving and loading put a node's own fields before the base block, in the same order.
 */
#include "mission/nodes/entities/entity_nodes.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/base/file_paths.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "core/objects/target_messages.h"
#include "game/game_mlp.h"
#include "mission/nodes/node_registry.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/driver.h"
#include "vehicles/scripted_pedestrian.h"
#include "vehicles/vehicle_messages.h"

namespace zr {

namespace {

// Id 0 stands for no entity, and a missing registry finds nothing, so callers may pass either and
// get null. The node lists hold signed ids while the registry takes unsigned ones, hence the cast.
Entity* FindRegistered(EntityRegistry* registry, int32_t id) {
    return registry && id != 0 ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
}

// The last id of the node's answer, or 0.
int32_t LastEntityOf(EntityRegistry* registry, int32_t node) {
    // An answer can hold several ids. A cache lists its newest entity last, so an answer of {4, 9,
    // 12} gives 12.
    const TriggerTargets answer = AskNode(registry, node);
    return answer.empty() ? 0 : answer.back();
}

// Drops from the list every id that is no longer registered (the order stays).
void DropUnregistered(EntityRegistry* registry, std::vector<int32_t>& ids) {
    // Without a registry no id can be found, so the whole list is emptied.
    ids.erase(std::remove_if(ids.begin(), ids.end(), [&](int32_t id) { return !FindRegistered(registry, id); }),
              ids.end());
}

// Appends the id, or moves it to the end when it is listed already: each id once, the newest last.
void AppendOnce(std::vector<int32_t>& ids, int32_t id) {
    // Listing 5 again in {3, 5, 7} first gives {3, 7}, then {3, 7, 5}. The old entry has to go
    // first, or the id would stand in the list twice.
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    ids.push_back(id);
}

// Replaces the caller's answer with the ids. The size is the one hint of what the untyped payload
// holds, so a payload of another size is left untouched instead of being written as a target list.
void AnswerWith(const std::vector<int32_t>& ids, void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerTargets))) return;
    *static_cast<TriggerTargets*>(payload) = ids;
}

// The cars the subject nodes stand for, in order: the subject list, or the sender when the list is
// empty; with lastOnly only the last entity of each answer. Entities that are not cars are passed
// over.
std::vector<zrCar*> SubjectCars(EntityRegistry* registry, const std::vector<int32_t>& subjectNodes, int32_t sender,
                                bool lastOnly) {
    std::vector<zrCar*> cars;
    // An empty subject list becomes a list with just the sender, so one loop serves both cases.
    const std::vector<int32_t> subjects = subjectNodes.empty() ? std::vector<int32_t>{sender} : subjectNodes;
    const int32_t carType = zrCar::ClassTypeId().Hash();
    for (int32_t node : subjects) {
        TriggerTargets answer;
        if (!QueryTriggerTargets(registry, node, &answer, 0) || answer.empty()) continue;
        // Keeps the last id: {4, 9, 12} becomes {12}. The end() - 1 needs a non-empty answer,
        // which the line above ensures. The cut comes before the car check, so a node whose last
        // entity is not a car gives no car, even when an earlier one is.
        if (lastOnly) answer.erase(answer.begin(), answer.end() - 1);
        for (int32_t id : answer) {
            // A car that two subjects answer is listed twice. The result holds plain pointers, so
            // the callers take a RegistryHold before this call and keep it while they use the
            // cars.
            Entity* e = FindRegistered(registry, id);
            if (e && e->IsA(carType))
                if (auto* car = dynamic_cast<zrCar*>(e)) cars.push_back(car);
        }
    }
    return cars;
}

// The node's list field read as a reference list.
void ReadList(DumpReader& r, std::vector<int32_t>& list) {
    zrTrigger::ReadReferenceList(r, list);
}

}  // namespace

// ---- zrEntityCache ----------------------------------------------------------------------------------

zrEntityCache::zrEntityCache() {
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

void zrEntityCache::DropGone() {
    DropUnregistered(GetOwner(), cachedIds);
}

void zrEntityCache::OnGetTriggerTarget(void* payload, int32_t size) {
    // Entities can go between two triggers, so the list is pruned at the moment of the question
    // and an id that has left the registry is not handed out. A disabled cache still answers.
    DropGone();
    AnswerWith(cachedIds, payload, size);
}

void zrEntityCache::OnTriggerReset() {
    // Neither looks at enabled nor fires: a reset just empties the memory.
    cachedIds.clear();
}

void zrEntityCache::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    EntityRegistry* registry = GetOwner();
    // What gets cached is the sender's answer, not the sender's own node id. With {8, 3} cached
    // and an answer of {7, 8}, the list becomes {8, 3, 7} and then {3, 7, 8}.
    for (int32_t id : AskNode(registry, SenderOf(payload, size)))
        if (id != 0) AppendOnce(cachedIds, id);
    // Pruned before firing, so a target that asks this cache while it is being fired gets the new
    // list.
    DropGone();
    Fire();
}

// ---- zrDestroyEntity --------------------------------------------------------------------------------

zrDestroyEntity::zrDestroyEntity() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

void zrDestroyEntity::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    // Sent before anything is destroyed, and also when the node has no registry to act on.
    ReplicateTrigger(GetId(), SenderOf(payload, size));
    EntityRegistry* registry = GetOwner();
    if (!registry) return;
    // The node and its list outlive what it destroys (itself included).
    RegistryHold hold(registry);
    // A copy, so that changes to targets while entities are being destroyed cannot disturb the
    // loop.
    const std::vector<int32_t> nodes = targets;
    for (int32_t node : nodes) {
        TriggerTargets answer;
        // A node is asked when its turn comes, after the entities of the earlier nodes were
        // destroyed. One that gives no answer is skipped and the rest go on.
        if (!QueryTriggerTargets(registry, node, &answer, 0)) continue;
        // The lookup just before the call passes over an id that has left the registry since the
        // answer was made, for example along with an earlier entity.
        for (int32_t id : answer)
            if (FindRegistered(registry, id)) registry->DestroyById(static_cast<uint32_t>(id));
    }
    // Its targets are what it destroys: they are never fired.
}

// ---- zrHurtEntity -----------------------------------------------------------------------------------

zrHurtEntity::zrHurtEntity() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

void zrHurtEntity::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    EntityRegistry* registry = GetOwner();
    {
        // Ends with this block, so the hold is released before Fire runs the targets.
        RegistryHold hold(registry);
        zrDamageMessage damageMessage;
        // Resolved once, before anyone is hurt, so the receivers all see the same attacker; it is
        // 0 when the source node answers nothing.
        damageMessage.source = LastEntityOf(registry, sourceNode);
        damageMessage.geometry = nullptr;
        damageMessage.amount = damage;
        damageMessage.kind = damageType;
        damageMessage.forced = 1;
        damageMessage.destroyed = 0;
        const std::vector<int32_t> subjects =
            subjectNodes.empty() ? std::vector<int32_t>{SenderOf(payload, size)} : subjectNodes;
        for (int32_t node : subjects) {
            TriggerTargets answer;
            if (!QueryTriggerTargets(registry, node, &answer, 0)) continue;
            for (int32_t id : answer) {
                // Hurting one entity may remove another of the same answer, so the id is checked
                // right before its message.
                if (!FindRegistered(registry, id)) continue;
                // Each receiver gets the message as built (its result byte is its own).
                zrDamageMessage copy = damageMessage;
                SendDamageMessage(registry, static_cast<uint32_t>(id), &copy, 0);
            }
        }
    }
    Fire();
}

// SerializeLoad tells the fields apart by their position alone, so both methods have to change
// together.
void zrHurtEntity::SerializeSave(DumpWriter& w) {
    WriteReferenceList(w, subjectNodes);
    w.WriteReference(sourceNode);
    w.WriteInt(damageType);
    w.WriteFloat(damage);
    zrTrigger::SerializeSave(w);
}

void zrHurtEntity::SerializeLoad(DumpReader& r) {
    ReadList(r, subjectNodes);
    r.ReadReference(&sourceNode);
    if (Stream* s = r.GetStream()) {
        damageType = s->ReadInt();
        damage = s->ReadFloat();
    }
    // NaN and both infinities become 0 here and so do not reach the receivers in a damage message.
    // Negative values pass unchanged.
    if (!std::isfinite(damage)) {
        LogMessage("zrHurtEntity %d: ^1the damage is not a number^7; 0 is used", GetId());
        damage = 0.0f;
    }
    zrTrigger::SerializeLoad(r);
}

// ---- zrGiveItem -------------------------------------------------------------------------------------

zrGiveItem::zrGiveItem() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
}

void zrGiveItem::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    // Needed twice: as the subject when the subject list is empty, and then again as the node to
    // fire as.
    const int32_t sender = SenderOf(payload, size);
    EntityRegistry* registry = GetOwner();
    {
        RegistryHold hold(registry);
        for (zrCar* car : SubjectCars(registry, subjectNodes, sender, lastEntityOnly != 0)) {
            // Items outside 0 to 10, and those the car has no use for here, change nothing.
            if (item == kItemNothing || item == kItemNoSpecial) {
                car->SetSpecial(nullptr);
            } else if (item == kItemBoost) {
                // Sets the amount instead of adding to it: a boost at 0.4 ends at 1.0, and so does
                // one at 0.9. A car without a boost is left alone.
                if (CarBoost* boost = car->GetBoost()) boost->amount = 1.0f;
            }
        }
    }
    // The targets can resolve the same subject: the triggering node when it was the subject.
    FireAs(subjectNodes.empty() ? sender : GetId());
}

void zrGiveItem::OnGetTriggerTarget(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerTargets))) return;
    auto* answer = static_cast<TriggerTargets*>(payload);
    // The same payload goes to the subject nodes one after another, and what it holds after the
    // last is the answer. Without subjects it stays as it came.
    const std::vector<int32_t> nodes = subjectNodes;
    for (int32_t node : nodes)
        QueryTriggerTargets(GetOwner(), node, answer, 0);
}

void zrGiveItem::SerializeSave(DumpWriter& w) {
    WriteReferenceList(w, subjectNodes);
    w.WriteInt(item);
    w.WriteByte(lastEntityOnly);
    zrTrigger::SerializeSave(w);
}

void zrGiveItem::SerializeLoad(DumpReader& r) {
    ReadList(r, subjectNodes);
    if (Stream* s = r.GetStream()) {
        item = s->ReadInt();
        // A record before version 17 has no such byte. Reading one anyway would take the first
        // byte of the base block and shift all that follows, so the flag keeps its value, 0 in a
        // new node.
        if (r.GetVersion() >= kLastEntityOnlyVersion) lastEntityOnly = s->ReadByte();
    }
    zrTrigger::SerializeLoad(r);
}

// ---- zrControlItem ----------------------------------------------------------------------------------

zrControlItem::zrControlItem() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

void zrControlItem::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    const int32_t sender = SenderOf(payload, size);
    EntityRegistry* registry = GetOwner();
    {
        RegistryHold hold(registry);
        for (zrCar* car : SubjectCars(registry, subjectNodes, sender, lastEntityOnly != 0)) {
            if (zrDriver* driver = car->GetDriver()) {
                // Asked again for each car that has a driver. An empty answer leaves the driver's
                // present target alone; otherwise both fields get the same id, so no earlier
                // target stays behind in lastTargetId.
                const TriggerTargets answer = AskNode(registry, driverTargetNode);
                if (!answer.empty()) driver->targetId = driver->lastTargetId = answer.back();
            }
            // Any state but 0 counts as Start: a record holding 2 works like one holding 1.
            const bool start = state != 0;
            if (control == kControlBoost) {
                if (CarBoost* boost = car->GetBoost()) boost->SetActive(start);
            } else if (control == kControlHorn) {
                // A horn sounds on Start and stops on Stop; police lights switch over on each Start.
                if (zrCarSpecialImpl* horn = car->GetHornAddOn()) horn->Use(start);
            }
            // "Special" and "Weapon" change nothing on the car.
        }
    }
    // Fires as the sender even when the node has subjects of its own, whereas zrGiveItem then
    // fires as itself.
    FireAs(sender);
}

void zrControlItem::SerializeSave(DumpWriter& w) {
    WriteReferenceList(w, subjectNodes);
    w.WriteInt(control);
    w.WriteInt(state);
    w.WriteReference(driverTargetNode);
    // Written without a version check, so the record has the layout of version 17 and later. The
    // flag comes after the reference, where the loader looks for it.
    w.WriteByte(lastEntityOnly);
    zrTrigger::SerializeSave(w);
}

void zrControlItem::SerializeLoad(DumpReader& r) {
    ReadList(r, subjectNodes);
    if (Stream* s = r.GetStream()) {
        control = s->ReadInt();
        state = s->ReadInt();
    }
    r.ReadReference(&driverTargetNode);
    // The flag lies behind the reference, so it cannot be read together with control and state
    // above.
    if (r.GetVersion() >= kLastEntityOnlyVersion)
        if (Stream* s = r.GetStream()) lastEntityOnly = s->ReadByte();
    zrTrigger::SerializeLoad(r);
}

// ---- zrModifyPed ------------------------------------------------------------------------------------

zrModifyPed::zrModifyPed() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
}

void zrModifyPed::DropGone() {
    DropUnregistered(GetOwner(), modifiedPeds);
}

void zrModifyPed::OnGetTriggerTarget(void* payload, int32_t size) {
    DropGone();
    AnswerWith(modifiedPeds, payload, size);
}

const Animation* zrModifyPed::AnimationFor(const ScriptedPedestrian& pedestrian) {
    // The first animation that loads serves the later pedestrians too, whatever their folder. A
    // failed load leaves the pointer null, so the next pedestrian tries again with its own folder.
    // An empty name means no animation.
    if (loadedAnimation || animationName.empty()) return loadedAnimation;
    const WString folder = pedestrian.GetTypeFolderName();
    // Both names come from data files: they must stay below the pedestrian's folder.
    if (!IsSafeRelativePath(animationName) || !IsSafeFileName(folder)) {
        if (!refusedReported_)
            LogMessage("zrModifyPed %d: ^1the animation %s of the pedestrian folder %s is refused^7 (a name "
                       "below the folder is needed); no animation",
                       GetId(), animationName, folder);
        // Set once per node, so repeated firings and further pedestrians do not log the refusal
        // again.
        refusedReported_ = true;
        return nullptr;
    }
    // The game keeps it: the skeletons it is attached to outlive the node.
    if (GameMLP* game = GetGame())
        loadedAnimation = game->KeepAnimation(FormatString("Pedestrians\\%s\\%s", folder, animationName));
    return loadedAnimation;
}

void zrModifyPed::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    EntityRegistry* registry = GetOwner();
    {
        RegistryHold hold(registry);
        // Keeps the list from growing with pedestrians that went since the last firing.
        DropGone();
        // The pedestrians of the subject nodes; when they have none, the sender's.
        std::vector<int32_t> found;
        // Collects ids instead of pointers because the loop below looks each one up again. The
        // dynamic_cast gives null both for a missing entity and for one of another kind, so one
        // test covers both.
        auto collect = [&](int32_t node) {
            for (int32_t id : AskNode(registry, node))
                if (dynamic_cast<ScriptedPedestrian*>(FindRegistered(registry, id))) found.push_back(id);
        };
        for (int32_t node : std::vector<int32_t>(subjectNodes))
            collect(node);
        // The sender steps in whenever the subjects yield no pedestrian, not just when the list is
        // empty: subjects that answer nothing but cars lead here too.
        if (found.empty()) collect(SenderOf(payload, size));
        for (int32_t id : found) {
            // Each pedestrian is looked up again: an earlier one's script may have removed it.
            auto* pedestrian = dynamic_cast<ScriptedPedestrian*>(FindRegistered(registry, id));
            // A pedestrian with zero hit points is left as it is and does not enter modifiedPeds.
            if (!pedestrian || pedestrian->GetHitPoints() == 0.0f) continue;
            const Animation* animation = AnimationFor(*pedestrian);
            if (animation) pedestrian->AttachAnimation(animation);
            pedestrian->SetPriority(pedPriority);
            // The message is a local variable passed by address, so a receiver can use it during
            // the send but must not keep the pointer.
            zrPedScript script;
            script.setMode = setMode;
            script.mode = mode;
            script.setAnimation = setAnimation;
            script.animation = animation;
            script.setHealth = 1;
            script.health = hp;
            script.setMaxHealth = 1;
            script.maxHealth = maxHp;
            script.target = LastEntityOf(registry, targetNode);
            registry->SendById(static_cast<uint32_t>(id), msg::zrPedScript.Hash(), &script,
                               static_cast<int32_t>(sizeof(script)), 0);
            // A pedestrian found through two subjects gets the script twice but is listed once. If
            // its script removed it, DropGone takes the id out before the list is answered.
            AppendOnce(modifiedPeds, id);
        }
    }
    Fire();
}

void zrModifyPed::SerializeSave(DumpWriter& w) {
    // The loader takes the values in just this order, with the string, the reference and the
    // subject list between the plain ones. A field added here needs a version test there, as the
    // priority has.
    w.WriteByte(setMode);
    w.WriteInt(mode);
    w.WriteByte(setAnimation);
    w.WriteString(animationName);
    w.WriteByte(setHp);
    w.WriteFloat(hp);
    w.WriteByte(setMaxHp);
    w.WriteFloat(maxHp);
    w.WriteReference(targetNode);
    WriteReferenceList(w, subjectNodes);
    w.WriteByte(setPriority);
    w.WriteFloat(pedPriority);
    zrTrigger::SerializeSave(w);
}

void zrModifyPed::SerializeLoad(DumpReader& r) {
    Stream* s = r.GetStream();
    if (s) {
        setMode = s->ReadByte();
        mode = s->ReadInt();
        setAnimation = s->ReadByte();
    }
    r.ReadString(animationName);
    if (s) {
        setHp = s->ReadByte();
        hp = s->ReadFloat();
        setMaxHp = s->ReadByte();
        maxHp = s->ReadFloat();
    }
    r.ReadReference(&targetNode);
    ReadList(r, subjectNodes);
    // The own fields of a version 11 record end before this point. Reading on would take five
    // bytes of the base block, one for the flag and four for the float; instead both members keep
    // their values, 0 and 0.35 in a new node.
    if (s && r.GetVersion() >= kPedPriorityVersion) {
        setPriority = s->ReadByte();
        pedPriority = s->ReadFloat();
    }
    zrTrigger::SerializeLoad(r);
}

// ---- zrModifyCharacter ------------------------------------------------------------------------------

zrModifyCharacter::zrModifyCharacter() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

// ---- the registry -----------------------------------------------------------------------------------

void ProvideEntityActionNodes() {
    // Later calls return without registering again, and a call from another thread during the
    // first one waits until that is done.
    static std::once_flag once;
    std::call_once(once, [] {
        NodeClassRegistry::ProvideClass<zrEntityCache>("zrEntityCache");
        NodeClassRegistry::ProvideClass<zrDestroyEntity>("zrDestroyEntity");
        NodeClassRegistry::ProvideClass<zrHurtEntity>("zrHurtEntity");
        NodeClassRegistry::ProvideClass<zrGiveItem>("zrGiveItem");
        NodeClassRegistry::ProvideClass<zrControlItem>("zrControlItem");
        NodeClassRegistry::ProvideClass<zrModifyPed>("zrModifyPed");
        NodeClassRegistry::ProvideClass<zrModifyCharacter>("zrModifyCharacter");
    });
}

}  // namespace zr
