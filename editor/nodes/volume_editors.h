// The editors of the volume node and of the event nodes it reports to.
//
// zrEditVolumeTrigger (over zrVolumeTrigger, which is not a zrTrigger: it keeps its own box and has
// no targets): the normal link goes to the enter list or the leave list by the kind of the node it
// links to, and may link only to enter and leave event nodes; the subject link edits the carriers,
// the target link the watched nodes; there is no alternate link. Its box shows "Radius: %.2f" and
// "Auto destroy : True/False" in the logic colours; its page (305 "Volume Trigger") edits the
// position, the radius and the auto-destroy flag (the volume is always a sphere). A placement from
// the game's view (zrTriggerSendOrientation) moves it: the record's position only.
//
// The enter, leave and near event editors are one template (VolumeEventEditorTraits): one line
// "Refer target = True/False" in the action colours, a normal link in only from a volume node
// (unless the source ignores the target's consent), and the page 218 "Enter/Leave Event" whose one
// check box "Refer to Target" sets the mode. Their titles come from the palette.
#pragma once

#include "editor/nodes/edit_node.h"
#include "editor/nodes/property_page.h"
#include "mission/nodes/volume_nodes.h"

namespace zr {

// ---- the enter and leave event page --------------------------------------------------------------

// The rows of page 218: the check box 1101 "Refer to Target" over the mode.
std::vector<PageRow> EventPageRows(int32_t& mode);
// Page 218 over the node's mode; on OK the mode is 1 or 0 and the node's lines are rewritten.
bool RunEventPage(TriggerEditorNode& node, QWidget* parent, int32_t& mode);
// Line 0 of an event node: "Refer target = True" when the mode is not 0, else "False".
WString EventLine(int32_t mode);

// ---- the volume --------------------------------------------------------------------------------

struct zrEditVolumeTriggerTraits : NodeTraits<zrVolumeTrigger> {
    static constexpr const char* kTypeName = "zrEditVolumeTrigger";
    static constexpr const char* kTitle = "Volume Trigger";
    static constexpr int32_t kLines = 2;
    static constexpr Rgb kSelectedColour = kLogicSelectedColour;
    static constexpr Rgb kColour = kLogicColour;

    // Normal: the enter list, then the leave list; subject: the carriers; target: the watched nodes.
    static void Bind(LinkBinder<zrVolumeTrigger>& links) {
        links.List(&zrVolumeTrigger::enterTargets, kNormalLink);
        links.List(&zrVolumeTrigger::leaveTargets, kNormalLink);
        links.List(&zrVolumeTrigger::carrierNodes, kSubjectLink);
        links.List(&zrVolumeTrigger::watchedNodes, kTargetLink);
    }
    static void Describe(TriggerEditorNode& box, const zrVolumeTrigger& volume);
    template <class Node>
    static void Describe(Node& node) {
        Describe(node, node);
    }
    static bool Settings(TriggerEditorNode& box, zrVolumeTrigger& volume, QWidget* parent);
    template <class Node>
    static bool Settings(Node& node, QWidget* parent) {
        return Settings(node, node, parent);
    }
    // Normal links only to enter and leave event nodes.
    static bool AcceptsLinkTo(const EditorNode& target, int32_t kind);
    template <class Node>
    static bool AcceptsLinkTo(const Node&, const EditorNode& target, int32_t kind) {
        return AcceptsLinkTo(target, kind);
    }
};

class zrEditVolumeTrigger : public EditNode<zrVolumeTrigger, zrEditVolumeTriggerTraits> {
public:
    zrEditVolumeTrigger();
    zrEditVolumeTrigger(const zrEditVolumeTrigger& other);

    // Kind 0: the enter or the leave list by the linked node's kind (nothing for any other node);
    // kind 1: the carriers; kind 2: the watched nodes; no other kind.
    void AddLink(EditorNode& node, int32_t kind) override;
    // The first occurrence of the node's id leaves the list AddLink chooses.
    void RemoveLink(EditorNode& node, int32_t kind) override;

    // zrTriggerSendOrientation: the placement record's position becomes the volume's.
    void SetPosition(const void* payload, int32_t size);

private:
    std::vector<int32_t>* ListFor(const EditorNode& node, int32_t kind);
    void RegisterOwnMessages();
};

// ---- the event nodes ---------------------------------------------------------------------------

template <class Game>
struct VolumeEventEditorTraits : NodeTraits<Game> {
    // No title of its own: the palette's name comes through the factory.
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;

    template <class Node>
    static void Describe(Node& node) {
        node.Description().SetLine(EventLine(node.mode), 0);
    }
    template <class Node>
    static bool Settings(Node& node, QWidget* parent) {
        return RunEventPage(node, parent, node.mode);
    }
    // A normal link only from a volume node.
    template <class Node>
    static bool AcceptsLinkFrom(const Node&, const EditorNode& source, int32_t kind) {
        return kind != kNormalLink || IsVolumeEditor(source);
    }
    static bool IsVolumeEditor(const EditorNode& node) {
        const Entity* entity = node.GetEntity();
        return entity && entity->GetTypeId() == zrVolumeTrigger::ClassTypeId().Hash();
    }
};

struct zrEditEnterEventTraits : VolumeEventEditorTraits<zrEnterEvent> {
    static constexpr const char* kTypeName = "zrEditEnterEvent";
};
struct zrEditLeaveEventTraits : VolumeEventEditorTraits<zrLeaveEvent> {
    static constexpr const char* kTypeName = "zrEditLeaveEvent";
};
struct zrEditNearEventTraits : VolumeEventEditorTraits<zrNearEvent> {
    static constexpr const char* kTypeName = "zrEditNearEvent";
};
using zrEditEnterEvent = EditNode<zrEnterEvent, zrEditEnterEventTraits>;
using zrEditLeaveEvent = EditNode<zrLeaveEvent, zrEditLeaveEventTraits>;
using zrEditNearEvent = EditNode<zrNearEvent, zrEditNearEventTraits>;

}  // namespace zr
