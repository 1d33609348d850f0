// zrEditMission: the editor of the mission's start node (zrStartTrigger), the root of every
// document. Its box is 120 by 60 whatever its font, red with a white title, without description
// lines; its role is the root's (4), so it cannot be deleted. Its only link is the normal link to
// the nodes that fire when the mission starts (the start node's targets), and it makes normal links
// only to ordinary nodes (role 0: never to another root, though to a copy of one).
//
// Its page (289 "Mission") edits the start node's settings: the world and loading picture, the
// texts, the Rush counters, the four forced cars (colours shown from 1), the AI mode and the four
// team blocks, each a check box, a name number and the team's cars chosen among the car files
// ("Vehicles\*.ZRC"; a team car without a file stays listed, marked, while it is selected). The
// names and paths are stored as 8-bit text: a character above U+00FF is refused. Teams are written
// back only when a team block changed: then one record per ticked block, red, blue, green, gold.
#pragma once

#include "editor/nodes/edit_node.h"
#include "mission/nodes/start_trigger.h"

namespace zr {

// Page 289 over the start node; true on OK.
bool EditMissionSettings(TriggerEditorNode& box, zrStartTrigger& start, QWidget* parent);
// The names of the car files ("Vehicles\*.ZRC") without their extension, sorted.
std::vector<WString> CarFileNames();

struct zrEditMissionTraits : NodeTraits<zrStartTrigger> {
    static constexpr const char* kTypeName = "zrEditMission";
    static constexpr const char* kTitle = "Mission";
    static constexpr Rgb kSelectedColour{255, 0, 0};
    static constexpr Rgb kColour{128, 0, 0};
    static constexpr Rgb kTextColour{255, 255, 255};
    static constexpr int32_t kRole = kRootRole;
    static constexpr GraphSize kFixedSize{120, 60};

    template <class Node>
    static bool Settings(Node& node, QWidget* parent) {
        return EditMissionSettings(node, node, parent);
    }
    template <class Node>
    static bool AcceptsLinkTo(const Node&, const EditorNode& target, int32_t kind) {
        return kind == kNormalLink && target.Role() == 0;
    }
};
using zrEditMission = EditNode<zrStartTrigger, zrEditMissionTraits>;

}  // namespace zr
