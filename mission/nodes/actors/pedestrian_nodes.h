// The mission nodes of pedestrians.
//
// zrCreatePed creates one scripted pedestrian of a named type each time it fires, at its place,
// facing its way, scripted with its mode, animation and health, and watching the last entity its
// target node answers. It answers the pedestrians it made that are still alive and destroys them
// when it is destroyed. On a server each creation also goes to the clients (zrCreatePedMessage,
// carrying the id the pedestrian takes). Without any pedestrian type it creates nothing (logged
// once by the node). The animation it loads is kept by the game until the game ends.
//
// zrScriptParameter carries a text. Fired while enabled, it only replicates the firing to clients.
//
// Dump records, before the node base block:
//   zrCreatePed        type (string), position (3 floats), rotation (4 floats), mode (int32),
//                      animation (string), health, maximum health (floats), target node
//                      (reference), priority (float; from dump version 12, else 0.35)
//   zrScriptParameter  text (string)
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "mission/nodes/trigger.h"
#include "net/allow_list.h"

namespace zr {

class Animation;

namespace msg {
inline TypeId zrCreatePedMessage{"zrCreatePedMessage"};
}

struct zrCreatePedMessage {
    int32_t trigger = 0;  // the trigger payload's value
    int32_t id = 0;       // the id the pedestrian takes
};
static_assert(sizeof(zrCreatePedMessage) == 8 && std::is_trivially_copyable_v<zrCreatePedMessage>);

// The first dump version whose create-pedestrian node holds its priority.
constexpr int32_t kCreatePedPriorityVersion = 12;

class zrCreatePed : public zrTrigger {
    ZR_ENTITY_CLASS(zrCreatePed, zrTrigger)
public:
    zrCreatePed();
    // zrTriggerDestroy: destroys the pedestrians it made, then itself.
    void RemoveObjectFromOwner() override;
    virtual void OnTriggerPreCache();
    virtual void OnCreatePed(void* payload, int32_t size);
    virtual void OnTriggerMessage(void* payload, int32_t size);
    virtual void OnGetTriggerTarget(void* payload, int32_t size);
    virtual void OnTriggerOrientation(void* payload, int32_t size);
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // Creates one pedestrian under the id (0 or taken: a new one); answers its id, 0 for none.
    int32_t CreatePedestrian(int32_t id);

    std::vector<int32_t> created;
    const Animation* extraAnimation = nullptr;
    WString typeName;
    Vector3 position;
    Quaternion rotation;
    int32_t targetNode = 0;
    int32_t mode = 0;
    WString animationName;
    float health = 25.0f;
    float maxHealth = 25.0f;
    float priority = 0.35f;

private:
    bool reported_ = false;
    bool refusedReported_ = false;
};

class zrScriptParameter : public zrTrigger {
    ZR_ENTITY_CLASS(zrScriptParameter, zrTrigger)
public:
    zrScriptParameter();
    virtual void OnTriggerMessage(void* payload, int32_t size);
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    WString text;
};

// The row of zrCreatePedMessage: server to client, 8 bytes, to a zrCreatePed.
NetMessageRows PedestrianNetMessages();
// Gives zrCreatePed and zrScriptParameter their factories (once).
void ProvidePedestrianNodes();

}  // namespace zr
