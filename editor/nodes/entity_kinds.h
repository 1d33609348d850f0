// The editor traits of the entity, event and outcome kinds: the pedestrian and character
// modifiers, items, the entity cache, removal and hurt, the killed event, the compare node, the end
// of the game and the player-car trigger (the pages in node_kinds.cpp).
#pragma once

#include "editor/nodes/kind_traits.h"
#include "mission/nodes/entities/entity_nodes.h"
#include "mission/nodes/event_nodes.h"

namespace zr {

// The pedestrian modifier: its target is one node, a new target link replaces it.
struct zrEditModifyPedTraits : KindTraits<zrModifyPed, zrEditModifyPedTraits> {
    // Must be spelled exactly as the editorClass text in the class's palette row; Build logs a
    // disagreement otherwise. The factory also returns it as EditorClassName.
    static constexpr const char* kTypeName = "zrEditModifyPed";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
    // Goes with the Page declared below; the kinds in this header that set it each declare a Page
    // of their own.
    static constexpr bool kHasPage = true;
    // Ties each link kind to the field of the game node that stores such links. Alternate links
    // have no field here. With a target already set to A, linking B leaves targetNode at B, since
    // the field holds one node.
    static void Bind(LinkBinder<zrModifyPed>& links) {
        links.List(&zrModifyPed::targets, kNormalLink);
        links.List(&zrModifyPed::subjectNodes, kSubjectLink);
        links.Single(&zrModifyPed::targetNode, kTargetLink, SingleLink::kReplace);
    }
    // Gets the node as const, so the box's text can be made from its fields but cannot change
    // them; Page gets it writable for the designer's edits.
    static void Lines(TriggerEditorNode& box, const zrModifyPed& node);
    static bool Page(TriggerEditorNode& box, zrModifyPed& node, QWidget* parent);
};

// The control item: subjects without limit, one target node (while none is set).
struct zrEditControlItemTraits : KindTraits<zrControlItem, zrEditControlItemTraits> {
    static constexpr const char* kTypeName = "zrEditControlItem";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 2;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    // Unlike the pedestrian modifier's, the single target here is not replaced: with
    // driverTargetNode at A, a link to B is not taken until A is removed.
    static void Bind(LinkBinder<zrControlItem>& links) {
        links.List(&zrControlItem::targets, kNormalLink);
        links.List(&zrControlItem::subjectNodes, kSubjectLink);
        links.Single(&zrControlItem::driverTargetNode, kTargetLink, SingleLink::kOnlyWhileEmpty);
    }
    static void Lines(TriggerEditorNode& box, const zrControlItem& node);
    static bool Page(TriggerEditorNode& box, zrControlItem& node, QWidget* parent);
};

// Links go to two lists, normal to targets and subject to subjectNodes. Target and alternate links
// are bound to no field.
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

// Declares no Bind, so its links are those that KindTraits provides; only its text lines and its
// page are its own.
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
    // The one kind in this header that binds all four link kinds, each to a list. Subject must
    // stay with firstNodes and target with secondNodes: exchanging them would swap the two sides
    // of the comparison for links drawn in the editor.
    static void Bind(LinkBinder<zrCompareTrigger>& links) {
        links.List(&zrCompareTrigger::targets, kNormalLink);
        links.List(&zrCompareTrigger::firstNodes, kSubjectLink);
        links.List(&zrCompareTrigger::secondNodes, kTargetLink);
        links.List(&zrCompareTrigger::elseTargets, kAlternateLink);
    }
    static void Lines(TriggerEditorNode& box, const zrCompareTrigger& node);
    static bool Page(TriggerEditorNode& box, zrCompareTrigger& node, QWidget* parent);
};

// Declares neither Lines nor Page, although kLines is 2; both are left to ConfirmOnlyTraits.
struct zrEditEntityCacheTraits : ConfirmOnlyTraits<zrEntityCache, zrEditEntityCacheTraits> {
    static constexpr const char* kTypeName = "zrEditEntityCache";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 2;
};

struct zrEditModCharacterTraits : ConfirmOnlyTraits<zrModifyCharacter, zrEditModCharacterTraits> {
    // Shorter than the game class's name, zrModifyCharacter. The palette row uses the same short
    // form, and the two are compared letter by letter.
    static constexpr const char* kTypeName = "zrEditModCharacter";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
};

// Sets constants only: links, text and dialog behaviour come from KindTraits, and there is no page
// of its own to edit.
struct zrEditDestroyEntityTraits : KindTraits<zrDestroyEntity, zrEditDestroyEntityTraits> {
    static constexpr const char* kTypeName = "zrEditDestroyEntity";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
};

// Hurt entity: the subject (the damage's source) is one node, replaced by a new link; targets
// without limit.
struct zrEditHurtEntityTraits : KindTraits<zrHurtEntity, zrEditHurtEntityTraits> {
    static constexpr const char* kTypeName = "zrEditHurtEntity";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    // The field names and link kinds cross here: target links fill subjectNodes, the entities to
    // hurt, while subject links set sourceNode. In the control and give item kinds subjectNodes
    // takes subject links, so a Bind copied from there would mix up source and victims.
    static void Bind(LinkBinder<zrHurtEntity>& links) {
        links.List(&zrHurtEntity::targets, kNormalLink);
        // One source at a time: after links from A and then B, sourceNode is B.
        links.Single(&zrHurtEntity::sourceNode, kSubjectLink, SingleLink::kReplace);
        links.List(&zrHurtEntity::subjectNodes, kTargetLink);
    }
    static void Lines(TriggerEditorNode& box, const zrHurtEntity& node);
    static bool Page(TriggerEditorNode& box, zrHurtEntity& node, QWidget* parent);
};

// Has its own Lines and Page but no Bind, so its links follow KindTraits.
struct zrEditEndGameTraits : KindTraits<zrEndGame, zrEditEndGameTraits> {
    static constexpr const char* kTypeName = "zrEditEndGame";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 2;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrEndGame& node);
    static bool Page(TriggerEditorNode& box, zrEndGame& node, QWidget* parent);
};

// The player-car trigger's line stays empty; its page sets the speed threshold.
struct zrEditPlayerCarTriggerTraits : KindTraits<zrPlayerCarTrigger, zrEditPlayerCarTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditPlayerCarTrigger";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    // The only function this kind adds. With no Lines declared beside it, a threshold set on the
    // page does not show in the box.
    static bool Page(TriggerEditorNode& box, zrPlayerCarTrigger& node, QWidget* parent);
};

using zrEditModifyPed = EditNode<zrModifyPed, zrEditModifyPedTraits>;
using zrEditControlItem = EditNode<zrControlItem, zrEditControlItemTraits>;
using zrEditGiveItem = EditNode<zrGiveItem, zrEditGiveItemTraits>;
using zrEditEntityKilledEvent = EditNode<zrEntityKilledEvent, zrEditEntityKilledEventTraits>;
using zrEditCompareTrigger = EditNode<zrCompareTrigger, zrEditCompareTriggerTraits>;
using zrEditEntityCache = EditNode<zrEntityCache, zrEditEntityCacheTraits>;
using zrEditModCharacter = EditNode<zrModifyCharacter, zrEditModCharacterTraits>;
using zrEditDestroyEntity = EditNode<zrDestroyEntity, zrEditDestroyEntityTraits>;
using zrEditHurtEntity = EditNode<zrHurtEntity, zrEditHurtEntityTraits>;
using zrEditEndGame = EditNode<zrEndGame, zrEditEndGameTraits>;
using zrEditPlayerCarTrigger = EditNode<zrPlayerCarTrigger, zrEditPlayerCarTriggerTraits>;

}  // namespace zr
