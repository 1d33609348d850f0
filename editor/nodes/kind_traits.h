// What every node kind's editor traits share (node_kinds.h lists the kind headers): one traits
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

#include <algorithm>
#include <cstring>

#include "editor/nodes/edit_node.h"
#include "editor/nodes/property_page.h"
#include "game/mission_editor_link.h"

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

// Nodes whose page has OK and Cancel only (they edit nothing).
template <class Game, class Self>
struct ConfirmOnlyTraits : KindTraits<Game, Self> {
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static bool Page(TriggerEditorNode& box, Game&, QWidget* parent) { return RunNodePage(box, parent, u"Dialog", {}); }
};

}  // namespace zr
