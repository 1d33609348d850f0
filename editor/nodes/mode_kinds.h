// The editor traits of the multiplayer and Rush kinds: the multiplayer car creation, score action
// and score menu, and Rush's player creation, end of the game and start (the pages in
// node_kinds.cpp).
#pragma once

#include "editor/nodes/kind_traits.h"
#include "mission/nodes/drivers/mp_nodes.h"
#include "mission/race/rush_nodes.h"

namespace zr {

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

using zrEditRushCreatePlayer = EditNode<zrRushCreatePlayer, zrEditRushCreatePlayerTraits>;
using zrEditRushEndGame = EditNode<zrRushEndGame, zrEditRushEndGameTraits>;
using zrEditRushStart = EditNode<zrRushStart, zrEditRushStartTraits>;
using zrEditMPCreateCar = EditNode<zrMPCreateCar, zrEditMPCreateCarTraits>;
using zrEditMPAction = EditNode<zrMPAction, zrEditMPActionTraits>;
using zrEditMPScoreMenu = EditNode<zrMPScoreMenu, zrEditMPScoreMenuTraits>;

}  // namespace zr
