// The editor classes of the logic, actor, presentation, multiplayer and Rush node kinds: one traits
// struct per kind, each a row of what the kind settles for itself over EditNode (edit_node.h):
//
//   title          kTitle: the box's own title ("" where only the palette's factory gives one)
//   lines          kLines and Lines(box, node): the description lines, formatted from the fields
//   colours        kSelectedColour, kColour: the action pair unless the kind is logic
//   links          Bind: kind -> an id list, or one id field (replaced by a new link, or the kind
//                  available only while it is 0); kinds left unbound are not available
//   consent        kIgnoreTargetConsent: links from the node skip the target's consent
//   placement      RegisterMessages: what a placement from the game's view does (nothing handled,
//                  received and ignored, the position, or position and rotation)
//   page           kHasPage and Page(box, node, parent): the property page, a caption and rows
//                  {control number, label, control kind, field, options} (node_kinds.cpp)
//
// A kind without a page answers its settings command with "No settings available for this
// object.". Pages write back only the controls the author changed (property_page.h).
#pragma once

#include <cstring>

#include "actors/pedestrians/pedestrian_type.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/meshes/skeleton.h"
#include "editor/nodes/edit_node.h"
#include "editor/nodes/property_page.h"
#include "game/mission_editor_link.h"
#include "mission/nodes/actors/pedestrian_nodes.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/drivers/mp_nodes.h"
#include "mission/nodes/drivers/spawn_traffic.h"
#include "mission/nodes/entities/entity_nodes.h"
#include "mission/nodes/event_nodes.h"
#include "mission/nodes/flow_nodes.h"
#include "mission/nodes/music.h"
#include "mission/nodes/presentation_nodes.h"
#include "mission/nodes/reset_trigger.h"
#include "mission/nodes/sound_nodes.h"
#include "mission/nodes/spawn/spawn_nodes.h"
#include "mission/nodes/target_point.h"
#include "mission/nodes/time_scale_node.h"
#include "mission/race/rush_nodes.h"

namespace zr {

// The common part of the kinds' traits: Self names the kind's Lines and Page.
template <class Game, class Self>
struct KindTraits : NodeTraits<Game> {
    static constexpr bool kHasPage = false;
    static void Lines(TriggerEditorNode&, const Game&) {}
    static bool Page(TriggerEditorNode&, Game&, QWidget*) { return false; }

    template <class Node>
    static void Describe(Node& node) {
        Self::Lines(node, node);
    }
    template <class Node>
    static bool Settings(Node& node, QWidget* parent) {
        if constexpr (Self::kHasPage)
            return Self::Page(node, node, parent);
        else
            return node.EditorNode::Settings(parent);
    }
};

// A placement from the game's view (zrTriggerSendOrientation) handed to Place; a payload too short
// for a position and a rotation is ignored.
template <class Node, void (*Place)(typename Node::GameClass&, const TriggerPlacement&)>
void RegisterPlacement(MessageMap& map) {
    static RegistrationFlags flags;
    map.Register(flags, msg::zrTriggerSendOrientation, [](Entity* object, void* payload, int32_t size, int32_t) {
        constexpr int32_t kPoseBytes = static_cast<int32_t>(sizeof(Vector3) + sizeof(Quaternion));
        if (!payload || size < kPoseBytes) return;
        TriggerPlacement placement;
        std::memcpy(&placement, payload, std::min<size_t>(static_cast<size_t>(size), sizeof placement));
        Place(*static_cast<Node*>(object), placement);
    });
}
// The placement received and ignored.
template <class Game>
void IgnorePlacement(Game&, const TriggerPlacement&) {}

// The logic colour pair.
template <class Game, class Self>
struct LogicKindTraits : KindTraits<Game, Self> {
    static constexpr Rgb kSelectedColour = kLogicSelectedColour;
    static constexpr Rgb kColour = kLogicColour;
};

// ---- timer, counter and relays -------------------------------------------------------------------

struct zrEditTimeTriggerTraits : LogicKindTraits<zrTimeTrigger, zrEditTimeTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditTimeTrigger";
    static constexpr const char* kTitle = "Time Trigger";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrTimeTrigger& node);
    static bool Page(TriggerEditorNode& box, zrTimeTrigger& node, QWidget* parent);
};

struct zrEditCountTriggerTraits : LogicKindTraits<zrCountTrigger, zrEditCountTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditCountTrigger";
    static constexpr const char* kTitle = "Count Trigger";
    static constexpr int32_t kLines = 3;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrCountTrigger& node);
    static bool Page(TriggerEditorNode& box, zrCountTrigger& node, QWidget* parent);
};

struct zrEditRandomTriggerTraits : LogicKindTraits<zrRandomTrigger, zrEditRandomTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditRandomTrigger";
    static constexpr const char* kTitle = "Random Trigger";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrRandomTrigger& node);
    static bool Page(TriggerEditorNode& box, zrRandomTrigger& node, QWidget* parent);
};

// The key trigger's page edits nothing: OK and Cancel only.
struct zrEditKeyTriggerTraits : LogicKindTraits<zrKeyTrigger, zrEditKeyTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditKeyTrigger";
    static constexpr const char* kTitle = "Key Trigger";
    static constexpr int32_t kLines = 2;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrKeyTrigger& node);
    static bool Page(TriggerEditorNode& box, zrKeyTrigger& node, QWidget* parent);
};

struct zrEditDummyTriggerTraits : LogicKindTraits<zrDummyTrigger, zrEditDummyTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditDummyTrigger";
    static constexpr const char* kTitle = "Dummy Trigger";
    static constexpr int32_t kLines = 1;
};

struct zrEditDelayTriggerTraits : LogicKindTraits<zrDelayTrigger, zrEditDelayTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditDelayTrigger";
    static constexpr const char* kTitle = "Delay Trigger";
    static constexpr int32_t kLines = 1;
};

// ---- nodes that act on nodes ---------------------------------------------------------------------

// Reset, enable and disable: one empty line, links without the target's consent, no page.
template <class Game, class Self>
struct NodeActionTraits : KindTraits<Game, Self> {
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
};
struct zrEditResetTriggerTraits : NodeActionTraits<zrResetTrigger, zrEditResetTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditResetTrigger";
    static constexpr const char* kTitle = "Reset Trigger";
};
struct zrEditEnableTriggerTraits : NodeActionTraits<zrEnableTrigger, zrEditEnableTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditEnableTrigger";
    static constexpr const char* kTitle = "Enable Trigger";
};
struct zrEditDisableTriggerTraits : NodeActionTraits<zrDisableTrigger, zrEditDisableTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditDisableTrigger";
    static constexpr const char* kTitle = "Disable Trigger";
};

struct zrEditScriptCleanTraits : KindTraits<zrScriptClean, zrEditScriptCleanTraits> {
    static constexpr const char* kTypeName = "zrEditScriptClean";
    static constexpr const char* kTitle = "Script Clean";
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrScriptClean& node);
    static bool Page(TriggerEditorNode& box, zrScriptClean& node, QWidget* parent);
};

// The trigger target: the subject link is the attached entity (one, while none is attached); a
// placement sets its position and rotation.
struct zrEditTriggerTargetTraits : KindTraits<zrTriggerTarget, zrEditTriggerTargetTraits> {
    static constexpr const char* kTypeName = "zrEditTriggerTarget";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static void Bind(LinkBinder<zrTriggerTarget>& links) {
        links.List(&zrTriggerTarget::targets, kNormalLink);
        links.Single(&zrTriggerTarget::attachedEntity, kSubjectLink, SingleLink::kOnlyWhileEmpty);
    }
    static void Place(zrTriggerTarget& node, const TriggerPlacement& placement) {
        node.position = placement.position;
        node.rotation = placement.rotation;
    }
    template <class Node>
    static void RegisterMessages(MessageMap& map) {
        RegisterPlacement<Node, &Place>(map);
    }
};

// ---- drivers and pedestrians ---------------------------------------------------------------------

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

// The pedestrian modifier: its target is one node, a new target link replaces it.
struct zrEditModifyPedTraits : KindTraits<zrModifyPed, zrEditModifyPedTraits> {
    static constexpr const char* kTypeName = "zrEditModifyPed";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrModifyPed>& links) {
        links.List(&zrModifyPed::targets, kNormalLink);
        links.List(&zrModifyPed::subjectNodes, kSubjectLink);
        links.Single(&zrModifyPed::targetNode, kTargetLink, SingleLink::kReplace);
    }
    static void Lines(TriggerEditorNode& box, const zrModifyPed& node);
    static bool Page(TriggerEditorNode& box, zrModifyPed& node, QWidget* parent);
};

// ---- sound and screen image ----------------------------------------------------------------------

// The sound follows its subject (one, while none is set); a placement moves it (position only).
struct zrEditCreateSoundTraits : KindTraits<zrCreateSound, zrEditCreateSoundTraits> {
    static constexpr const char* kTypeName = "zrEditCreateSound";
    static constexpr const char* kTitle = "Create Sound";
    static constexpr int32_t kLines = 3;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrCreateSound>& links) {
        links.List(&zrCreateSound::targets, kNormalLink);
        links.Single(&zrCreateSound::attachNode, kSubjectLink, SingleLink::kOnlyWhileEmpty);
    }
    static void Place(zrCreateSound& node, const TriggerPlacement& placement) { node.offset = placement.position; }
    template <class Node>
    static void RegisterMessages(MessageMap& map) {
        RegisterPlacement<Node, &Place>(map);
    }
    static void Lines(TriggerEditorNode& box, const zrCreateSound& node);
    static bool Page(TriggerEditorNode& box, zrCreateSound& node, QWidget* parent);
};

struct zrEditScreenImageTraits : KindTraits<zrScreenImage, zrEditScreenImageTraits> {
    static constexpr const char* kTypeName = "zrEditScreenImage";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 2;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrScreenImage& node);
    static bool Page(TriggerEditorNode& box, zrScreenImage& node, QWidget* parent);
};

// ---- items, time and messages --------------------------------------------------------------------

struct zrEditTimeScalarTraits : KindTraits<zrTimeScalar, zrEditTimeScalarTraits> {
    static constexpr const char* kTypeName = "zrEditTimeScalar";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 2;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrTimeScalar& node);
    static bool Page(TriggerEditorNode& box, zrTimeScalar& node, QWidget* parent);
};

// The control item: subjects without limit, one target node (while none is set).
struct zrEditControlItemTraits : KindTraits<zrControlItem, zrEditControlItemTraits> {
    static constexpr const char* kTypeName = "zrEditControlItem";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 2;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrControlItem>& links) {
        links.List(&zrControlItem::targets, kNormalLink);
        links.List(&zrControlItem::subjectNodes, kSubjectLink);
        links.Single(&zrControlItem::driverTargetNode, kTargetLink, SingleLink::kOnlyWhileEmpty);
    }
    static void Lines(TriggerEditorNode& box, const zrControlItem& node);
    static bool Page(TriggerEditorNode& box, zrControlItem& node, QWidget* parent);
};

struct zrEditGiveItemTraits : KindTraits<zrGiveItem, zrEditGiveItemTraits> {
    static constexpr const char* kTypeName = "zrEditGiveItem";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrGiveItem>& links) {
        links.List(&zrGiveItem::targets, kNormalLink);
        links.List(&zrGiveItem::subjectNodes, kSubjectLink);
    }
    static void Lines(TriggerEditorNode& box, const zrGiveItem& node);
    static bool Page(TriggerEditorNode& box, zrGiveItem& node, QWidget* parent);
};

struct zrEditCreateTextMessageTraits : KindTraits<zrCreateTextMessage, zrEditCreateTextMessageTraits> {
    static constexpr const char* kTypeName = "zrEditCreateTextMessage";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 3;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrCreateTextMessage& node);
    static bool Page(TriggerEditorNode& box, zrCreateTextMessage& node, QWidget* parent);
};

struct zrEditCutSceneBarsTraits : KindTraits<zrCutSceneBars, zrEditCutSceneBarsTraits> {
    static constexpr const char* kTypeName = "zrEditCutSceneBars";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
};

// ---- entities, comparison and removal ------------------------------------------------------------

struct zrEditEntityKilledEventTraits : KindTraits<zrEntityKilledEvent, zrEditEntityKilledEventTraits> {
    static constexpr const char* kTypeName = "zrEditEntityKilledEvent";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrEntityKilledEvent& node);
    static bool Page(TriggerEditorNode& box, zrEntityKilledEvent& node, QWidget* parent);
};

// The compare node: subject the first set, target the second, alternate the nodes fired when the
// comparison fails.
struct zrEditCompareTriggerTraits : LogicKindTraits<zrCompareTrigger, zrEditCompareTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditCompareTrigger";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrCompareTrigger>& links) {
        links.List(&zrCompareTrigger::targets, kNormalLink);
        links.List(&zrCompareTrigger::firstNodes, kSubjectLink);
        links.List(&zrCompareTrigger::secondNodes, kTargetLink);
        links.List(&zrCompareTrigger::elseTargets, kAlternateLink);
    }
    static void Lines(TriggerEditorNode& box, const zrCompareTrigger& node);
    static bool Page(TriggerEditorNode& box, zrCompareTrigger& node, QWidget* parent);
};

// Nodes whose page has OK and Cancel only (they edit nothing).
template <class Game, class Self>
struct ConfirmOnlyTraits : KindTraits<Game, Self> {
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static bool Page(TriggerEditorNode& box, Game&, QWidget* parent) { return RunNodePage(box, parent, u"Dialog", {}); }
};

struct zrEditEntityCacheTraits : ConfirmOnlyTraits<zrEntityCache, zrEditEntityCacheTraits> {
    static constexpr const char* kTypeName = "zrEditEntityCache";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 2;
};

struct zrEditCreateCharacterAITraits : ConfirmOnlyTraits<zrCreateCharacterAI, zrEditCreateCharacterAITraits> {
    static constexpr const char* kTypeName = "zrEditCreateCharacterAI";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
};

struct zrEditModCharacterTraits : ConfirmOnlyTraits<zrModifyCharacter, zrEditModCharacterTraits> {
    static constexpr const char* kTypeName = "zrEditModCharacter";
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

struct zrEditDestroyEntityTraits : KindTraits<zrDestroyEntity, zrEditDestroyEntityTraits> {
    static constexpr const char* kTypeName = "zrEditDestroyEntity";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
};

// ---- actions and events --------------------------------------------------------------------------

// Hurt entity: the subject (the damage's source) is one node, replaced by a new link; targets
// without limit.
struct zrEditHurtEntityTraits : KindTraits<zrHurtEntity, zrEditHurtEntityTraits> {
    static constexpr const char* kTypeName = "zrEditHurtEntity";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrHurtEntity>& links) {
        links.List(&zrHurtEntity::targets, kNormalLink);
        links.Single(&zrHurtEntity::sourceNode, kSubjectLink, SingleLink::kReplace);
        links.List(&zrHurtEntity::subjectNodes, kTargetLink);
    }
    static void Lines(TriggerEditorNode& box, const zrHurtEntity& node);
    static bool Page(TriggerEditorNode& box, zrHurtEntity& node, QWidget* parent);
};

struct zrEditEndGameTraits : KindTraits<zrEndGame, zrEditEndGameTraits> {
    static constexpr const char* kTypeName = "zrEditEndGame";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 2;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrEndGame& node);
    static bool Page(TriggerEditorNode& box, zrEndGame& node, QWidget* parent);
};

struct zrEditDestroySoundTraits : KindTraits<zrDestroySound, zrEditDestroySoundTraits> {
    static constexpr const char* kTypeName = "zrEditDestroySound";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
};

// The player-car trigger's line stays empty; its page sets the speed threshold.
struct zrEditPlayerCarTriggerTraits : KindTraits<zrPlayerCarTrigger, zrEditPlayerCarTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditPlayerCarTrigger";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static bool Page(TriggerEditorNode& box, zrPlayerCarTrigger& node, QWidget* parent);
};

// ---- spawners ------------------------------------------------------------------------------------

struct zrEditSpawnTrafficTraits : KindTraits<zrSpawnTraffic, zrEditSpawnTrafficTraits> {
    static constexpr const char* kTypeName = "zrEditSpawnTraffic";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrSpawnTraffic& node);
    static bool Page(TriggerEditorNode& box, zrSpawnTraffic& node, QWidget* parent);
};

// ---- music, model, HUD and note ------------------------------------------------------------------

struct zrEditPlayMusicTraits : KindTraits<zrPlayMusic, zrEditPlayMusicTraits> {
    static constexpr const char* kTypeName = "zrEditPlayMusic";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrPlayMusic& node);
    static bool Page(TriggerEditorNode& box, zrPlayMusic& node, QWidget* parent);
};

struct zrEditShowModelTraits : KindTraits<zrShowModel, zrEditShowModelTraits> {
    static constexpr const char* kTypeName = "zrEditShowModel";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 2;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrShowModel>& links) {
        links.List(&zrShowModel::targets, kNormalLink);
        links.List(&zrShowModel::listedNodes, kSubjectLink);
    }
    static void Place(zrShowModel& node, const TriggerPlacement& placement) {
        node.position = placement.position;
        node.rotation = placement.rotation;
    }
    template <class Node>
    static void RegisterMessages(MessageMap& map) {
        RegisterPlacement<Node, &Place>(map);
    }
    static void Lines(TriggerEditorNode& box, const zrShowModel& node);
    static bool Page(TriggerEditorNode& box, zrShowModel& node, QWidget* parent);
};

// The HUD link takes a placement and ignores it.
struct zrEditHUDLinkTraits : KindTraits<zrHUDLink, zrEditHUDLinkTraits> {
    static constexpr const char* kTypeName = "zrEditHUDLink";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 3;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrHUDLink>& links) {
        links.List(&zrHUDLink::targets, kNormalLink);
        links.List(&zrHUDLink::linkedNodes, kSubjectLink);
    }
    template <class Node>
    static void RegisterMessages(MessageMap& map) {
        RegisterPlacement<Node, &IgnorePlacement<zrHUDLink>>(map);
    }
    static void Lines(TriggerEditorNode& box, const zrHUDLink& node);
    static bool Page(TriggerEditorNode& box, zrHUDLink& node, QWidget* parent);
};

struct zrEditTextNoteTraits : LogicKindTraits<zrTextNote, zrEditTextNoteTraits> {
    static constexpr const char* kTypeName = "zrEditTextNote";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrTextNote& node);
    static bool Page(TriggerEditorNode& box, zrTextNote& node, QWidget* parent);
};

// ---- Rush mode: boxes with empty lines ------------------------------------------------------------

struct zrEditRushCreatePlayerTraits : KindTraits<zrRushCreatePlayer, zrEditRushCreatePlayerTraits> {
    static constexpr const char* kTypeName = "zrEditRushCreatePlayer";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 2;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static bool Page(TriggerEditorNode& box, zrRushCreatePlayer& node, QWidget* parent);
};

// The end game's car boxes hold the whole lists, one name a line.
struct zrEditRushEndGameTraits : KindTraits<zrRushEndGame, zrEditRushEndGameTraits> {
    static constexpr const char* kTypeName = "zrEditRushEndGame";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 2;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static bool Page(TriggerEditorNode& box, zrRushEndGame& node, QWidget* parent);
};

// Rush start: the target links are its players' sources; its settings command does nothing.
struct zrEditRushStartTraits : KindTraits<zrRushStart, zrEditRushStartTraits> {
    static constexpr const char* kTypeName = "zrEditRushStart";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 3;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrRushStart>& links) {
        links.List(&zrRushStart::targets, kNormalLink);
        links.List(&zrRushStart::playerSources, kTargetLink);
    }
    static bool Page(TriggerEditorNode&, zrRushStart&, QWidget*) { return false; }
};

using zrEditTimeTrigger = EditNode<zrTimeTrigger, zrEditTimeTriggerTraits>;
using zrEditCountTrigger = EditNode<zrCountTrigger, zrEditCountTriggerTraits>;
using zrEditRandomTrigger = EditNode<zrRandomTrigger, zrEditRandomTriggerTraits>;
using zrEditKeyTrigger = EditNode<zrKeyTrigger, zrEditKeyTriggerTraits>;
using zrEditDummyTrigger = EditNode<zrDummyTrigger, zrEditDummyTriggerTraits>;
using zrEditDelayTrigger = EditNode<zrDelayTrigger, zrEditDelayTriggerTraits>;
using zrEditResetTrigger = EditNode<zrResetTrigger, zrEditResetTriggerTraits>;
using zrEditEnableTrigger = EditNode<zrEnableTrigger, zrEditEnableTriggerTraits>;
using zrEditDisableTrigger = EditNode<zrDisableTrigger, zrEditDisableTriggerTraits>;
using zrEditScriptClean = EditNode<zrScriptClean, zrEditScriptCleanTraits>;
using zrEditTriggerTarget = EditNode<zrTriggerTarget, zrEditTriggerTargetTraits>;
using zrEditCreateAIDriverTrigger = EditNode<zrCreateAIDriver, zrEditCreateAIDriverTriggerTraits>;
using zrEditCreateDriverTrigger = EditNode<zrCreateHumanDriver, zrEditCreateDriverTriggerTraits>;
using zrEditModifyPed = EditNode<zrModifyPed, zrEditModifyPedTraits>;
using zrEditCreateSound = EditNode<zrCreateSound, zrEditCreateSoundTraits>;
using zrEditScreenImage = EditNode<zrScreenImage, zrEditScreenImageTraits>;
using zrEditTimeScalar = EditNode<zrTimeScalar, zrEditTimeScalarTraits>;
using zrEditControlItem = EditNode<zrControlItem, zrEditControlItemTraits>;
using zrEditGiveItem = EditNode<zrGiveItem, zrEditGiveItemTraits>;
using zrEditCreateTextMessage = EditNode<zrCreateTextMessage, zrEditCreateTextMessageTraits>;
using zrEditCutSceneBars = EditNode<zrCutSceneBars, zrEditCutSceneBarsTraits>;
using zrEditEntityKilledEvent = EditNode<zrEntityKilledEvent, zrEditEntityKilledEventTraits>;
using zrEditCompareTrigger = EditNode<zrCompareTrigger, zrEditCompareTriggerTraits>;
using zrEditEntityCache = EditNode<zrEntityCache, zrEditEntityCacheTraits>;
using zrEditCreateCharacterAI = EditNode<zrCreateCharacterAI, zrEditCreateCharacterAITraits>;
using zrEditModCharacter = EditNode<zrModifyCharacter, zrEditModCharacterTraits>;
using zrEditDestroyAIDriver = EditNode<zrDestroyAIDriver, zrEditDestroyAIDriverTraits>;
using zrEditDestroyEntity = EditNode<zrDestroyEntity, zrEditDestroyEntityTraits>;
using zrEditHurtEntity = EditNode<zrHurtEntity, zrEditHurtEntityTraits>;
using zrEditEndGame = EditNode<zrEndGame, zrEditEndGameTraits>;
using zrEditDestroySound = EditNode<zrDestroySound, zrEditDestroySoundTraits>;
using zrEditPlayerCarTrigger = EditNode<zrPlayerCarTrigger, zrEditPlayerCarTriggerTraits>;
using zrEditSpawnTraffic = EditNode<zrSpawnTraffic, zrEditSpawnTrafficTraits>;
using zrEditPlayMusic = EditNode<zrPlayMusic, zrEditPlayMusicTraits>;
using zrEditShowModel = EditNode<zrShowModel, zrEditShowModelTraits>;
using zrEditHUDLink = EditNode<zrHUDLink, zrEditHUDLinkTraits>;
using zrEditTextNote = EditNode<zrTextNote, zrEditTextNoteTraits>;
using zrEditRushCreatePlayer = EditNode<zrRushCreatePlayer, zrEditRushCreatePlayerTraits>;
using zrEditRushEndGame = EditNode<zrRushEndGame, zrEditRushEndGameTraits>;
using zrEditRushStart = EditNode<zrRushStart, zrEditRushStartTraits>;

// ---- pedestrians, spawners, boss, script parameter and multiplayer ----------------------------------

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

// The multiplayer car creation: the subject links are its spawn points.
struct zrEditMPCreateCarTraits : KindTraits<zrMPCreateCar, zrEditMPCreateCarTraits> {
    static constexpr const char* kTypeName = "zrEditMPCreateCar";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrMPCreateCar>& links) {
        links.List(&zrMPCreateCar::targets, kNormalLink);
        links.List(&zrMPCreateCar::spawnNodes, kSubjectLink);
    }
    static void Lines(TriggerEditorNode& box, const zrMPCreateCar& node);
    static bool Page(TriggerEditorNode& box, zrMPCreateCar& node, QWidget* parent);
};

// The score action: subject links the receivers, the target link the credited node (one, while none
// is linked).
struct zrEditMPActionTraits : KindTraits<zrMPAction, zrEditMPActionTraits> {
    static constexpr const char* kTypeName = "zrEditMPAction";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrMPAction>& links) {
        links.List(&zrMPAction::targets, kNormalLink);
        links.List(&zrMPAction::receivers, kSubjectLink);
        links.Single(&zrMPAction::subjectNode, kTargetLink, SingleLink::kOnlyWhileEmpty);
    }
    static void Lines(TriggerEditorNode& box, const zrMPAction& node);
    static bool Page(TriggerEditorNode& box, zrMPAction& node, QWidget* parent);
};

// The score menu: the subject links are the car creations whose players it lists; no settings.
struct zrEditMPScoreMenuTraits : KindTraits<zrMPScoreMenu, zrEditMPScoreMenuTraits> {
    static constexpr const char* kTypeName = "zrEditMPScoreMenu";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static void Bind(LinkBinder<zrMPScoreMenu>& links) {
        links.List(&zrMPScoreMenu::targets, kNormalLink);
        links.List(&zrMPScoreMenu::scoreNodes, kSubjectLink);
    }
};

using zrEditSpawnPedestrians = EditNode<zrSpawnPedestrians, zrEditSpawnPedestriansTraits>;
using zrEditSpawnBoss = EditNode<zrSpawnBoss, zrEditSpawnBossTraits>;
using zrEditScriptParameter = EditNode<zrScriptParameter, zrEditScriptParameterTraits>;
using zrEditMPCreateCar = EditNode<zrMPCreateCar, zrEditMPCreateCarTraits>;
using zrEditMPAction = EditNode<zrMPAction, zrEditMPActionTraits>;
using zrEditMPScoreMenu = EditNode<zrMPScoreMenu, zrEditMPScoreMenuTraits>;

}  // namespace zr
