// The editor traits of the flow kinds: the timer, counter, random, key, dummy and delay triggers,
// the reset, enable and disable nodes, the script clean-up and the trigger target (the pages in
// node_kinds.cpp).
#pragma once

#include "editor/nodes/kind_traits.h"
#include "mission/nodes/flow_nodes.h"
#include "mission/nodes/reset_trigger.h"
#include "mission/nodes/target_point.h"

namespace zr {

// KindTraits reaches Lines and Page through Self, so the versions declared here hide the empty
// ones in the base without being virtual. The names and signatures must match what Describe and
// Settings call, each passing the same node once as the box and once as the game object.
struct zrEditTimeTriggerTraits : LogicKindTraits<zrTimeTrigger, zrEditTimeTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditTimeTrigger";
    static constexpr const char* kTitle = "Time Trigger";
    static constexpr int32_t kLines = 1;
    // Settings tests this flag at compile time. While it is false the call goes to
    // EditorNode::Settings, and a Page declared here would not be reached.
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrTimeTrigger& node);
    static bool Page(TriggerEditorNode& box, zrTimeTrigger& node, QWidget* parent);
};

struct zrEditCountTriggerTraits : LogicKindTraits<zrCountTrigger, zrEditCountTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditCountTrigger";
    static constexpr const char* kTitle = "Count Trigger";
    // Lines fills this box's description, so the line count and the indices used there have to be
    // kept in step.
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

// With neither Lines nor Page declared, Describe runs the empty base version and the line stays
// blank, while Settings falls through to EditorNode::Settings.
struct zrEditDummyTriggerTraits : LogicKindTraits<zrDummyTrigger, zrEditDummyTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditDummyTrigger";
    static constexpr const char* kTitle = "Dummy Trigger";
    static constexpr int32_t kLines = 1;
};

// Works like the dummy trigger: logic colours, a blank description line and no page, all taken
// from the base traits.
struct zrEditDelayTriggerTraits : LogicKindTraits<zrDelayTrigger, zrEditDelayTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditDelayTrigger";
    static constexpr const char* kTitle = "Delay Trigger";
    static constexpr int32_t kLines = 1;
};

// Reset, enable and disable: one empty line, links without the target's consent, no page.
template <class Game, class Self>
struct NodeActionTraits : KindTraits<Game, Self> {
    static constexpr int32_t kLines = 1;
    // Declared once here for the three kinds below, which add only their names. They derive from
    // KindTraits rather than LogicKindTraits and so do not take the logic colour pair.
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

// Skips the consent of a link's target as the node actions do, but derives from KindTraits
// directly because it also brings its own text line and page.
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
    // Only the two kinds bound here can be linked from this node. Normal links collect in a list
    // of ids, while the subject link writes one id field.
    static void Bind(LinkBinder<zrTriggerTarget>& links) {
        links.List(&zrTriggerTarget::targets, kNormalLink);
        // kOnlyWhileEmpty withholds the subject link while an entity is attached, so a second one
        // cannot silently replace the first. The attached entity has to be unlinked before another
        // can be chosen.
        links.Single(&zrTriggerTarget::attachedEntity, kSubjectLink, SingleLink::kOnlyWhileEmpty);
    }
    // The rotation is stored just as the placement gives it. The light nodes in light_pages.cpp
    // store the conjugate instead, so the two conventions must not be mixed when code is shared.
    static void Place(zrTriggerTarget& node, const TriggerPlacement& placement) {
        node.position = placement.position;
        node.rotation = placement.rotation;
    }
    // A template because the finished EditNode type is known only after these traits are complete.
    template <class Node>
    static void RegisterMessages(MessageMap& map) {
        // Place is a template argument, so its first parameter must be exactly Node::GameClass&. A
        // payload too short for a position and a rotation never reaches it.
        RegisterPlacement<Node, &Place>(map);
    }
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

}  // namespace zr
