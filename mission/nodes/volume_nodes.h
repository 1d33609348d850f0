// The volume node and the event nodes it reports to.
//
// zrVolumeTrigger watches spheres in the world: when triggered it asks its watched nodes (or its
// sender) which entities to watch and creates one entity detector per sphere, fixed at its position
// or carried by the entity of each carrier node. The detectors report to the node, which relays
// each zrVolumeEnter to its enter targets and each zrVolumeLeave to its leave targets. It is not a
// zrTrigger: it has its own dump record and answers no enable, disable or reset.
//
// zrEnterEvent, zrLeaveEvent (and zrNearEvent, on zrVolumeNear, which nothing sends) fire their
// targets at each report and stand for the entity the last report named.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/vector.h"
#include "mission/nodes/trigger.h"
#include "world/objects/entity_detector.h"

namespace zr {

namespace msg {
inline TypeId zrVolumeNear{"zrVolumeNear"};
}  // namespace msg

class zrVolumeTrigger : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrVolumeTrigger)
public:
    zrVolumeTrigger();
    zrVolumeTrigger(const zrVolumeTrigger& other) = default;
    zrVolumeTrigger& operator=(const zrVolumeTrigger&) = delete;

    void RemoveObjectFromOwner() { DestroyEntity(); }
    void OnTriggerMessage(void* payload, int32_t size);
    void OnGetTriggerTarget(void* payload, int32_t size);
    void OnTriggerOrientation(void* payload, int32_t size);
    void OnTriggerRender(void* payload, int32_t size);
    void OnVolumeEnter(void* payload, int32_t size);
    void OnVolumeLeave(void* payload, int32_t size);
    void OnSerializeSave(void* payload, int32_t size);
    void OnSerializeLoad(void* payload, int32_t size);

    GameMLP* GetGame() const { return game_; }
    // The game the node belongs to (loading takes it from the reader; the mission editor sets it).
    void SetGame(GameMLP* game) { game_ = game; }
    const std::vector<int32_t>& GetDetectors() const { return detectors_; }

    EditorBox editorBox;
    uint8_t enabled = 1;
    int32_t reserved = 0;
    Vector3 position;
    float radius = 10.0f;
    uint8_t autoDestroy = 1;
    std::vector<int32_t> carrierNodes;
    std::vector<int32_t> watchedNodes;
    std::vector<int32_t> enterTargets;
    std::vector<int32_t> leaveTargets;

private:
    void CreateDetector(int32_t carrier, const std::vector<int32_t>& watched);
    void Relay(const std::vector<int32_t>& list, const TypeId& message, void* payload, int32_t size);

    GameMLP* game_ = nullptr;
    std::vector<int32_t> detectors_;
};

// The shared shape of the three volume event nodes.
class zrVolumeEventNode : public zrTrigger {
    ZR_ENTITY_CLASS(zrVolumeEventNode, zrTrigger)
public:
    enum Mode : int32_t { kReferToEntity = 0, kReferToCarrier = 1 };

    zrVolumeEventNode();
    void OnVolumeEvent(void* payload, int32_t size);
    void OnGetTriggerTarget(void* payload, int32_t size);
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    int32_t subject = 0;
    int32_t mode = kReferToEntity;
};

class zrEnterEvent : public zrVolumeEventNode {
    ZR_ENTITY_CLASS(zrEnterEvent, zrVolumeEventNode)
public:
    zrEnterEvent() { ZR_HANDLE_MESSAGE(msg::zrVolumeEnter, OnVolumeEvent); }
};

class zrLeaveEvent : public zrVolumeEventNode {
    ZR_ENTITY_CLASS(zrLeaveEvent, zrVolumeEventNode)
public:
    zrLeaveEvent() { ZR_HANDLE_MESSAGE(msg::zrVolumeLeave, OnVolumeEvent); }
};

// Made only by the mission editor: the node class registry has no factory for it.
class zrNearEvent : public zrVolumeEventNode {
    ZR_ENTITY_CLASS(zrNearEvent, zrVolumeEventNode)
public:
    zrNearEvent() { ZR_HANDLE_MESSAGE(msg::zrVolumeNear, OnVolumeEvent); }
};

}  // namespace zr
