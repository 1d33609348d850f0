// The nodes that act on what other nodes stand for. Each asks nodes zrGetTriggerTarget (AskNode)
// and acts on the entity ids of the answer; ids that are no longer registered, absent nodes and
// empty answers are passed over. A disabled node does nothing when triggered.
//
//   zrEntityCache      remembers the entities of the nodes that trigger it (each id once, the
//                      newest last) and answers them while they exist; zrTriggerReset empties it.
//   zrDestroyEntity    replicates its trigger to the network clients and destroys the entities of
//                      its targets (which are never fired).
//   zrHurtEntity       sends zrDamageMessage (forced, the kind as written: each receiver scales it)
//                      to the entities of its subject nodes, the attacker being the source node's
//                      last entity.
//   zrGiveItem         item 0 or 1 takes a car's special add-on, item 3 fills its boost; it answers
//                      what its subject nodes answer.
//   zrControlItem      switches a car's boost (control 0) or horn (control 3) and points the car's
//                      driver at the driver-target node's last entity.
//   zrModifyPed        changes scripted pedestrians (vehicles/scripted_pedestrian.h): animation,
//                      priority, then zrPedScript; it answers the pedestrians it changed.
//   zrModifyCharacter  does nothing; only the mission editor makes it.
//
// Subjects: a node's subject list, or, when it is empty, the node that sent the trigger. Give,
// control and modify-ped act only on entities of their kind (cars; scripted pedestrians).
//
// Dump records (own fields, then the node base block):
//   zrEntityCache, zrDestroyEntity, zrModifyCharacter: the base block only.
//   zrHurtEntity: subject nodes (reference list), source node (reference), damage type (int32),
//     damage (float32).
//   zrGiveItem: subject nodes, item (int32), from version 17 last entity only (byte).
//   zrControlItem: subject nodes, control (int32), state (int32), driver target node (reference),
//     from version 17 last entity only (byte).
//   zrModifyPed: set mode (byte), mode (int32), set animation (byte), animation name (string), set
//     HP (byte), HP (float32), set max HP (byte), max HP (float32), target node (reference),
//     subject nodes (reference list), from version 12 set priority (byte) and priority (float32).
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "mission/nodes/trigger.h"

namespace zr {

class Animation;
class ScriptedPedestrian;

// The first dump versions with the give and control nodes' last-entity flag and the modify-ped
// node's priority.
constexpr int32_t kLastEntityOnlyVersion = 17;
constexpr int32_t kPedPriorityVersion = 12;

// Damage types as the mission editor names them.
enum HurtDamageType : int32_t { kHurtFire = 0, kHurtExplosion = 1, kHurtBullet = 2, kHurtHit = 3 };
// Items of the give node as the editor lists them (0 "Nothing" to 10 "Rocket").
enum GiveItemKind : int32_t { kItemNothing = 0, kItemNoSpecial = 1, kItemNoWeapon = 2, kItemBoost = 3, kItemLast = 10 };
// Controls of the control node as the editor lists them.
enum ControlItemKind : int32_t { kControlBoost = 0, kControlSpecial = 1, kControlWeapon = 2, kControlHorn = 3 };

class zrEntityCache : public zrTrigger {
    ZR_ENTITY_CLASS(zrEntityCache, zrTrigger)
public:
    zrEntityCache();
    // zrGetTriggerTarget: the cached entities that are still registered, oldest first.
    void OnGetTriggerTarget(void* payload, int32_t size);
    // zrTriggerReset: forgets every entity.
    void OnTriggerReset();
    // zrTriggerMessage: caches the sender's entities (one already cached moves to the end) and fires.
    void OnTriggerMessage(void* payload, int32_t size);

    // Drops the ids that are no longer registered.
    void DropGone();

    std::vector<int32_t> cachedIds;
};

class zrDestroyEntity : public zrTrigger {
    ZR_ENTITY_CLASS(zrDestroyEntity, zrTrigger)
public:
    zrDestroyEntity();
    void OnTriggerMessage(void* payload, int32_t size);
};

class zrHurtEntity : public zrTrigger {
    ZR_ENTITY_CLASS(zrHurtEntity, zrTrigger)
public:
    zrHurtEntity();
    void OnTriggerMessage(void* payload, int32_t size);
    void SerializeSave(DumpWriter& writer) override;
    // A damage that is not a finite number reads as 0 (logged with the node's id).
    void SerializeLoad(DumpReader& reader) override;

    std::vector<int32_t> subjectNodes;
    int32_t sourceNode = 0;
    int32_t damageType = kHurtExplosion;
    float damage = 0.0f;
};

class zrGiveItem : public zrTrigger {
    ZR_ENTITY_CLASS(zrGiveItem, zrTrigger)
public:
    zrGiveItem();
    // Fires its targets on behalf of the triggering node when that node was the subject.
    void OnTriggerMessage(void* payload, int32_t size);
    // zrGetTriggerTarget: the same query passed on to each subject node in order.
    void OnGetTriggerTarget(void* payload, int32_t size);
    // Writes the item as it is; the node stays as it was.
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    std::vector<int32_t> subjectNodes;
    int32_t item = kItemNothing;
    uint8_t lastEntityOnly = 0;
};

class zrControlItem : public zrTrigger {
    ZR_ENTITY_CLASS(zrControlItem, zrTrigger)
public:
    zrControlItem();
    // Fires its targets on behalf of the node that triggered it.
    void OnTriggerMessage(void* payload, int32_t size);
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    std::vector<int32_t> subjectNodes;
    int32_t control = kControlWeapon;
    int32_t state = 1;  // 0 "Stop", 1 "Start"
    int32_t driverTargetNode = 0;
    uint8_t lastEntityOnly = 0;
};

class zrModifyPed : public zrTrigger {
    ZR_ENTITY_CLASS(zrModifyPed, zrTrigger)
public:
    zrModifyPed();
    void OnTriggerMessage(void* payload, int32_t size);
    // zrGetTriggerTarget: the modified pedestrians that are still registered, oldest first.
    void OnGetTriggerTarget(void* payload, int32_t size);
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // Drops the ids that are no longer registered.
    void DropGone();

    std::vector<int32_t> modifiedPeds;
    // Loaded at the first firing that finds it, kept by the game (GameMLP::KeepAnimation) until the
    // game ends: the pedestrians' skeletons hold it after the node has gone.
    const Animation* loadedAnimation = nullptr;
    int32_t targetNode = 0;
    std::vector<int32_t> subjectNodes;
    uint8_t setMode = 0;
    int32_t mode = 0;
    uint8_t setAnimation = 0;
    WString animationName;
    uint8_t setHp = 0;
    float hp = 25.0f;
    uint8_t setMaxHp = 0;
    float maxHp = 25.0f;
    uint8_t setPriority = 0;
    float pedPriority = 0.35f;

private:
    // The animation for a pedestrian of the folder: the kept one, else loaded now (null when the
    // names are refused or nothing loads).
    const Animation* AnimationFor(const ScriptedPedestrian& pedestrian);

    bool refusedReported_ = false;
};

// Made only by the mission editor: fired, it does nothing and fires nothing.
class zrModifyCharacter : public zrTrigger {
    ZR_ENTITY_CLASS(zrModifyCharacter, zrTrigger)
public:
    zrModifyCharacter();
    void OnTriggerMessage() {}
};

// Gives the node class registry the factories of the entity nodes the loader makes (once;
// ProvideEntityNodes calls it).
void ProvideEntityActionNodes();

}  // namespace zr
