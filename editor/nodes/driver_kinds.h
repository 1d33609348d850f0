// The editor traits of the driver creation kinds and the spawners: the AI and human drivers, the
// character AI, the traffic, pedestrian and boss spawners, the pedestrian creator (with its
// preview in the game's view) and the script parameter (the pages in node_kinds.cpp).
#pragma once

#include <memory>
#include <vector>

#include "actors/pedestrians/pedestrian_type.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/meshes/skeleton.h"
#include "editor/nodes/kind_traits.h"
#include "mission/nodes/actors/pedestrian_nodes.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/drivers/spawn_traffic.h"
#include "mission/nodes/spawn/spawn_nodes.h"

namespace zr {

struct zrEditCreateAIDriverTriggerTraits : KindTraits<zrCreateAIDriver, zrEditCreateAIDriverTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditCreateAIDriverTrigger";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 3;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrCreateAIDriver>& links) {
        links.List(&zrCreateAIDriver::targets, kNormalLink);
        links.List(&zrCreateAIDriver::carNodes, kSubjectLink);
        links.List(&zrCreateAIDriver::targetNodes, kTargetLink);
    }
    static void Lines(TriggerEditorNode& box, const zrCreateAIDriver& node);
    static bool Page(TriggerEditorNode& box, zrCreateAIDriver& node, QWidget* parent);
};

struct zrEditCreateDriverTriggerTraits : KindTraits<zrCreateHumanDriver, zrEditCreateDriverTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditCreateDriverTrigger";
    static constexpr const char* kTitle = "Create Driver Trigger";
    static constexpr int32_t kLines = 1;
    static void Bind(LinkBinder<zrCreateHumanDriver>& links) {
        links.List(&zrCreateHumanDriver::targets, kNormalLink);
        links.List(&zrCreateHumanDriver::carNodes, kSubjectLink);
    }
};

struct zrEditCreateCharacterAITraits : ConfirmOnlyTraits<zrCreateCharacterAI, zrEditCreateCharacterAITraits> {
    static constexpr const char* kTypeName = "zrEditCreateCharacterAI";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
};

struct zrEditDestroyAIDriverTraits : KindTraits<zrDestroyAIDriver, zrEditDestroyAIDriverTraits> {
    static constexpr const char* kTypeName = "zrEditDestroyAIDriver";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrDestroyAIDriver& node);
    static bool Page(TriggerEditorNode& box, zrDestroyAIDriver& node, QWidget* parent);
};

struct zrEditSpawnTrafficTraits : KindTraits<zrSpawnTraffic, zrEditSpawnTrafficTraits> {
    static constexpr const char* kTypeName = "zrEditSpawnTraffic";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrSpawnTraffic& node);
    static bool Page(TriggerEditorNode& box, zrSpawnTraffic& node, QWidget* parent);
};

// The pedestrian creator: its target is one node (a second target link waits until the first is
// removed); a placement gives its position and, turned half a turn about the vertical axis, its
// rotation (the pedestrian faces the camera that placed it).
struct zrEditCreatePedTraits : KindTraits<zrCreatePed, zrEditCreatePedTraits> {
    static constexpr const char* kTypeName = "zrEditCreatePed";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 2;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrCreatePed>& links) {
        links.List(&zrCreatePed::targets, kNormalLink);
        links.Single(&zrCreatePed::targetNode, kTargetLink, SingleLink::kOnlyWhileEmpty);
    }
    static void Place(zrCreatePed& node, const TriggerPlacement& placement);
    template <class Node>
    static void RegisterMessages(MessageMap& map);
    static void Lines(TriggerEditorNode& box, const zrCreatePed& node);
    static bool Page(TriggerEditorNode& box, zrCreatePed& node, QWidget* parent);
};

// The pedestrian creator draws its pedestrian in the game's view (zrTriggerRender): the body of the
// type its name picks (the first type that starts with it, else the first type), standing as a live
// pedestrian placed there stands. The node keeps one body per type it has drawn (made on the first
// draw of that type), so a frame after the first allocates nothing. No type, or no drawing, draws
// nothing.
class zrEditCreatePed : public EditNode<zrCreatePed, zrEditCreatePedTraits> {
public:
    struct Preview {
        const PedestrianType* type = nullptr;
        std::unique_ptr<MeshInstance> body;
        std::unique_ptr<Skeleton> skeleton;
    };

    zrEditCreatePed();
    // A copy starts with an empty cache.
    zrEditCreatePed(const zrEditCreatePed& other);
    ~zrEditCreatePed() override;

    void RenderPreview(const TriggerRender& render);
    const std::vector<Preview>& PreviewCache() const { return previews_; }

private:
    std::vector<Preview> previews_;
    WString resolvedName_;
    const PedestrianType* resolved_ = nullptr;
    bool resolvedOnce_ = false;
};

template <class Node>
void zrEditCreatePedTraits::RegisterMessages(MessageMap& map) {
    RegisterPlacement<Node, &Place>(map);
    static RegistrationFlags render;
    map.Register(render, msg::zrTriggerRender, [](Entity* object, void* payload, int32_t size, int32_t) {
        if (!payload || size != static_cast<int32_t>(sizeof(TriggerRender))) return;
        static_cast<zrEditCreatePed*>(static_cast<Node*>(object))->RenderPreview(*static_cast<const TriggerRender*>(payload));
    });
}

// The pedestrian spawner shares the traffic spawner's page ("Spawn Traffic") over its own fields.
struct zrEditSpawnPedestriansTraits : KindTraits<zrSpawnPedestrians, zrEditSpawnPedestriansTraits> {
    static constexpr const char* kTypeName = "zrEditSpawnPedestrians";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrSpawnPedestrians& node);
    static bool Page(TriggerEditorNode& box, zrSpawnPedestrians& node, QWidget* parent);
};

// The boss spawn: the subject link is its reference node (a new one replaces it), the target links
// the nodes handed to the boss; a placement sets its position and rotation as they come.
struct zrEditSpawnBossTraits : KindTraits<zrSpawnBoss, zrEditSpawnBossTraits> {
    static constexpr const char* kTypeName = "zrEditSpawnBoss";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrSpawnBoss>& links) {
        links.List(&zrSpawnBoss::targets, kNormalLink);
        links.Single(&zrSpawnBoss::linkedObject, kSubjectLink, SingleLink::kReplace);
        links.List(&zrSpawnBoss::bossTargets, kTargetLink);
    }
    static void Place(zrSpawnBoss& node, const TriggerPlacement& placement) {
        node.position = placement.position;
        node.rotation = placement.rotation;
    }
    template <class Node>
    static void RegisterMessages(MessageMap& map) {
        RegisterPlacement<Node, &Place>(map);
    }
    static void Lines(TriggerEditorNode& box, const zrSpawnBoss& node);
    static bool Page(TriggerEditorNode& box, zrSpawnBoss& node, QWidget* parent);
};

struct zrEditScriptParameterTraits : KindTraits<zrScriptParameter, zrEditScriptParameterTraits> {
    static constexpr const char* kTypeName = "zrEditScriptParameter";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrScriptParameter& node);
    static bool Page(TriggerEditorNode& box, zrScriptParameter& node, QWidget* parent);
};

using zrEditCreateAIDriverTrigger = EditNode<zrCreateAIDriver, zrEditCreateAIDriverTriggerTraits>;
using zrEditCreateDriverTrigger = EditNode<zrCreateHumanDriver, zrEditCreateDriverTriggerTraits>;
using zrEditCreateCharacterAI = EditNode<zrCreateCharacterAI, zrEditCreateCharacterAITraits>;
using zrEditDestroyAIDriver = EditNode<zrDestroyAIDriver, zrEditDestroyAIDriverTraits>;
using zrEditSpawnTraffic = EditNode<zrSpawnTraffic, zrEditSpawnTrafficTraits>;
using zrEditSpawnPedestrians = EditNode<zrSpawnPedestrians, zrEditSpawnPedestriansTraits>;
using zrEditSpawnBoss = EditNode<zrSpawnBoss, zrEditSpawnBossTraits>;
using zrEditScriptParameter = EditNode<zrScriptParameter, zrEditScriptParameterTraits>;

}  // namespace zr
