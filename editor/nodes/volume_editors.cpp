/*
 * Edits a volume node and supplies the page and text line shared by its event nodes. Pages are
 * tables of rows laid over the node's own fields, and RunNodePage runs them. Links are sorted by
 * link kind and by the linked node's type: ListFor picks one of the volume's id lists, and AddLink
 * and RemoveLink both go through it, so they work on the same list. Both constructors register the
 * handler that lets a placement message move the volume.
 */
#include "editor/nodes/volume_editors.h"

#include <algorithm>

#include "core/base/format.h"
#include "game/mission_editor_link.h"

namespace zr {

namespace {

// A box without an entity gives type 0 instead of dereferencing null.
int32_t TypeIdOf(const EditorNode& node) {
    const Entity* entity = node.GetEntity();
    return entity ? entity->GetTypeId() : 0;
}

}  // namespace

// ---- the enter and leave event page --------------------------------------------------------------

std::vector<PageRow> EventPageRows(int32_t& mode) {
    return {{1101, "Refer to Target", PageControl::kCheck, FieldOf(mode)}};
}

bool RunEventPage(TriggerEditorNode& node, QWidget* parent, int32_t& mode) {
    return RunNodePage(node, parent, u"Enter/Leave Event", EventPageRows(mode));
}

WString EventLine(int32_t mode) {
    return FormatString("Refer target = %s", mode != 0 ? u"True" : u"False");
}

// ---- the volume --------------------------------------------------------------------------------

void zrEditVolumeTriggerTraits::Describe(TriggerEditorNode& box, const zrVolumeTrigger& volume) {
    // The line numbers 0 and 1 match the traits' kLines of 2. A radius of 12.5 shows as "Radius:
    // 12.50".
    box.Description().SetLine(FormatString("Radius: %.2f", static_cast<double>(volume.radius)), 0);
    box.Description().SetLine(FormatString("Auto destroy : %s", BoolText(volume.autoDestroy)), 1);
}

bool zrEditVolumeTriggerTraits::Settings(TriggerEditorNode& box, zrVolumeTrigger& volume, QWidget* parent) {
    return RunNodePage(box, parent, u"Volume Trigger",
                       {
                           {1104, "Position X:", PageControl::kFloat, FieldOf(volume.position.x)},
                           {1105, "Position Y:", PageControl::kFloat, FieldOf(volume.position.y)},
                           {1106, "Position Z:", PageControl::kFloat, FieldOf(volume.position.z)},
                           {1107, "Radius:", PageControl::kFloat, FieldOf(volume.radius)},
                           {1033, "Auto Destroy", PageControl::kCheck, FieldOf(volume.autoDestroy)},
                       });
}

bool zrEditVolumeTriggerTraits::AcceptsLinkTo(const EditorNode& target, int32_t kind) {
    // Subject and target links pass whatever the target is. The two types tested for normal links
    // must stay the same as in ListFor, or a link could be accepted that no list records.
    if (kind != kNormalLink) return true;
    const int32_t type = TypeIdOf(target);
    return type == zrEnterEvent::ClassTypeId().Hash() || type == zrLeaveEvent::ClassTypeId().Hash();
}

zrEditVolumeTrigger::zrEditVolumeTrigger() {
    RegisterOwnMessages();
}

zrEditVolumeTrigger::zrEditVolumeTrigger(const zrEditVolumeTrigger& other) : EditNode(other) {
    // Copying does not run the default constructor, so the registration is repeated here.
    RegisterOwnMessages();
}

void zrEditVolumeTrigger::RegisterOwnMessages() {
    static RegistrationFlags flags;
    ClassMessageMap().Register(flags, msg::zrTriggerSendOrientation, [](Entity* object, void* payload, int32_t size,
                                                                        int32_t) {
        // The handler receives a plain Entity, so it casts down in two steps, first to the
        // EditNode base and then to this class.
        static_cast<zrEditVolumeTrigger*>(static_cast<EditNode*>(object))->SetPosition(payload, size);
    });
}

// Null means that the link has no list, and both callers then do nothing. A normal link to a leave
// event node yields leaveTargets.
std::vector<int32_t>* zrEditVolumeTrigger::ListFor(const EditorNode& node, int32_t kind) {
    switch (kind) {
        case kNormalLink: {
            const int32_t type = TypeIdOf(node);
            if (type == zrEnterEvent::ClassTypeId().Hash()) return &enterTargets;
            if (type == zrLeaveEvent::ClassTypeId().Hash()) return &leaveTargets;
            return nullptr;
        }
        case kSubjectLink: return &carrierNodes;
        case kTargetLink: return &watchedNodes;
        default: return nullptr;
    }
}

void zrEditVolumeTrigger::AddLink(EditorNode& node, int32_t kind) {
    std::vector<int32_t>* list = ListFor(node, kind);
    // Duplicates are not tested: linking a node twice stores its id twice, and one RemoveLink
    // takes away one of them.
    if (list && node.GetEntity()) list->push_back(node.EntityId());
}

void zrEditVolumeTrigger::RemoveLink(EditorNode& node, int32_t kind) {
    std::vector<int32_t>* list = ListFor(node, kind);
    if (!list) return;
    auto found = std::find(list->begin(), list->end(), node.EntityId());
    if (found != list->end()) list->erase(found);
}

void zrEditVolumeTrigger::SetPosition(const void* payload, int32_t size) {
    // The payload arrives untyped, so its exact size is the only check that it holds a
    // TriggerPlacement; anything else leaves the position as it was.
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerPlacement))) return;
    position = static_cast<const TriggerPlacement*>(payload)->position;
}

}  // namespace zr
