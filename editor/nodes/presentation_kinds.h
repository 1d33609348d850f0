// The editor traits of the sound, text, HUD, screen, model, music and time-scale kinds (the pages
// in node_kinds.cpp).
#pragma once

#include "editor/nodes/kind_traits.h"
#include "mission/nodes/music.h"
#include "mission/nodes/presentation_nodes.h"
#include "mission/nodes/sound_nodes.h"
#include "mission/nodes/time_scale_node.h"

namespace zr {

// The sound follows its subject (one, while none is set); a placement moves it (position only).
struct zrEditCreateSoundTraits : KindTraits<zrCreateSound, zrEditCreateSoundTraits> {
    // Spells the same name as the alias over EditNode at the end of the header; rename both
    // together.
    static constexpr const char* kTypeName = "zrEditCreateSound";
    static constexpr const char* kTitle = "Create Sound";
    static constexpr int32_t kLines = 3;
    static constexpr bool kHasPage = true;
    // Two links leave a sound node: the normal one fills the list of targets, the subject link the
    // single attachNode.
    static void Bind(LinkBinder<zrCreateSound>& links) {
        links.List(&zrCreateSound::targets, kNormalLink);
        // The binding applies only while attachNode is empty, so a second subject does not
        // displace the first; that one has to be unlinked before another can take its place.
        links.Single(&zrCreateSound::attachNode, kSubjectLink, SingleLink::kOnlyWhileEmpty);
    }
    // Writes the position into the node's offset and drops the placement's rotation, unlike the
    // model kind below, which takes both.
    static void Place(zrCreateSound& node, const TriggerPlacement& placement) { node.offset = placement.position; }
    template <class Node>
    static void RegisterMessages(MessageMap& map) {
        // Node is a template parameter because the editor class is itself built from these traits
        // and is not yet known here. Place goes in as a template argument, so its signature must
        // stay as RegisterPlacement expects it.
        RegisterPlacement<Node, &Place>(map);
    }
    // Takes the node as const: describing it on the box must not alter it. Page gets it writable,
    // since its rows write into the node.
    static void Lines(TriggerEditorNode& box, const zrCreateSound& node);
    static bool Page(TriggerEditorNode& box, zrCreateSound& node, QWidget* parent);
};

// Has lines and a page but no Bind and no placement handler of its own, so its links are whatever
// KindTraits supplies.
struct zrEditScreenImageTraits : KindTraits<zrScreenImage, zrEditScreenImageTraits> {
    static constexpr const char* kTypeName = "zrEditScreenImage";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 2;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrScreenImage& node);
    static bool Page(TriggerEditorNode& box, zrScreenImage& node, QWidget* parent);
};

// Sets kIgnoreTargetConsent, as the cut-scene bars and the model kind do; the other kinds in this
// header leave it to their base.
struct zrEditTimeScalarTraits : KindTraits<zrTimeScalar, zrEditTimeScalarTraits> {
    static constexpr const char* kTypeName = "zrEditTimeScalar";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 2;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrTimeScalar& node);
    static bool Page(TriggerEditorNode& box, zrTimeScalar& node, QWidget* parent);
};

// Three lines on the box, as for the sound and the HUD link; kLines has to be kept in step with
// what Lines writes.
struct zrEditCreateTextMessageTraits : KindTraits<zrCreateTextMessage, zrEditCreateTextMessageTraits> {
    static constexpr const char* kTypeName = "zrEditCreateTextMessage";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 3;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrCreateTextMessage& node);
    static bool Page(TriggerEditorNode& box, zrCreateTextMessage& node, QWidget* parent);
};

// Has neither Lines nor a page: the node offers nothing to set here, and the traits consist of
// constants alone.
struct zrEditCutSceneBarsTraits : KindTraits<zrCutSceneBars, zrEditCutSceneBarsTraits> {
    static constexpr const char* kTypeName = "zrEditCutSceneBars";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
};

// Differs from the cut-scene bars only in its names and in leaving kIgnoreTargetConsent to the
// base.
struct zrEditDestroySoundTraits : KindTraits<zrDestroySound, zrEditDestroySoundTraits> {
    static constexpr const char* kTypeName = "zrEditDestroySound";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
};

// A page does not imply a taller box: this kind has settings and its own Lines, yet stays at one
// line.
struct zrEditPlayMusicTraits : KindTraits<zrPlayMusic, zrEditPlayMusicTraits> {
    static constexpr const char* kTypeName = "zrEditPlayMusic";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrPlayMusic& node);
    static bool Page(TriggerEditorNode& box, zrPlayMusic& node, QWidget* parent);
};

// The only kind here that stores a full placement, position and rotation, and one of two whose
// subject link fills a list.
struct zrEditShowModelTraits : KindTraits<zrShowModel, zrEditShowModelTraits> {
    static constexpr const char* kTypeName = "zrEditShowModel";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 2;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    // Both links are lists, so several subjects can be linked at once, where the sound node takes
    // one. Swapping the two link constants would send subjects into targets.
    static void Bind(LinkBinder<zrShowModel>& links) {
        links.List(&zrShowModel::targets, kNormalLink);
        links.List(&zrShowModel::listedNodes, kSubjectLink);
    }
    // Both parts are overwritten together, so a new placement leaves nothing of the earlier
    // position or rotation.
    static void Place(zrShowModel& node, const TriggerPlacement& placement) {
        node.position = placement.position;
        node.rotation = placement.rotation;
    }
    template <class Node>
    static void RegisterMessages(MessageMap& map) {
        // Registers this struct's own Place; without this call the function above would have no
        // user in the traits.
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
    // The same pair of lists as the model kind, with linkedNodes in the part of listedNodes.
    static void Bind(LinkBinder<zrHUDLink>& links) {
        links.List(&zrHUDLink::targets, kNormalLink);
        links.List(&zrHUDLink::linkedNodes, kSubjectLink);
    }
    template <class Node>
    static void RegisterMessages(MessageMap& map) {
        // Uses the shared IgnorePlacement, instantiated for this node class, instead of a Place of
        // its own. The registration stays although nothing is stored, so that the message still
        // finds a handler.
        RegisterPlacement<Node, &IgnorePlacement<zrHUDLink>>(map);
    }
    static void Lines(TriggerEditorNode& box, const zrHUDLink& node);
    static bool Page(TriggerEditorNode& box, zrHUDLink& node, QWidget* parent);
};

// Rests on LogicKindTraits, where the other kinds of this header rest on KindTraits; its base
// behaviour may therefore differ from theirs, and a change to one base does not reach both.
struct zrEditTextNoteTraits : LogicKindTraits<zrTextNote, zrEditTextNoteTraits> {
    static constexpr const char* kTypeName = "zrEditTextNote";
    static constexpr const char* kTitle = "";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrTextNote& node);
    static bool Page(TriggerEditorNode& box, zrTextNote& node, QWidget* parent);
};

using zrEditCreateSound = EditNode<zrCreateSound, zrEditCreateSoundTraits>;
using zrEditScreenImage = EditNode<zrScreenImage, zrEditScreenImageTraits>;
using zrEditTimeScalar = EditNode<zrTimeScalar, zrEditTimeScalarTraits>;
using zrEditCreateTextMessage = EditNode<zrCreateTextMessage, zrEditCreateTextMessageTraits>;
using zrEditCutSceneBars = EditNode<zrCutSceneBars, zrEditCutSceneBarsTraits>;
using zrEditDestroySound = EditNode<zrDestroySound, zrEditDestroySoundTraits>;
using zrEditPlayMusic = EditNode<zrPlayMusic, zrEditPlayMusicTraits>;
using zrEditShowModel = EditNode<zrShowModel, zrEditShowModelTraits>;
using zrEditHUDLink = EditNode<zrHUDLink, zrEditHUDLinkTraits>;
using zrEditTextNote = EditNode<zrTextNote, zrEditTextNoteTraits>;

}  // namespace zr
