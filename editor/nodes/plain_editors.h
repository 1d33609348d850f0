// The plain editors: one editor class for every mission node class the game has that has no
// editor of its own yet. A plain editor shows its palette title in the action colours, binds the
// normal link to the node's targets and has no settings ("No settings available for this object.").
// The kinds' own editors (descriptions, dialogs, more link kinds) replace these one by one: a kind
// that gets its editor drops its line here and names its traits in its own header.
#pragma once

#include "actors/ai/ai_nodes.h"
#include "actors/pedestrians/pedestrian_nodes.h"
#include "editor/nodes/edit_node.h"
#include "editor/nodes/node_kinds.h"
#include "editor/nodes/light_pages.h"
#include "editor/nodes/scene_kinds.h"
#include "mission/nodes/building_trigger.h"
#include "mission/nodes/camera_node.h"
#include "mission/nodes/drivers/create_car.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/drivers/mp_nodes.h"
#include "mission/nodes/drivers/spawn_traffic.h"
#include "mission/nodes/entities/entity_nodes.h"
#include "mission/nodes/entities/entity_spawners.h"
#include "mission/nodes/event_nodes.h"
#include "mission/nodes/flow_nodes.h"
#include "mission/nodes/global_lighting_node.h"
#include "mission/nodes/light_nodes.h"
#include "mission/nodes/music.h"
#include "mission/nodes/post_effect_node.h"
#include "mission/nodes/presentation_nodes.h"
#include "mission/nodes/reset_trigger.h"
#include "mission/nodes/script_link.h"
#include "mission/nodes/sky_node.h"
#include "mission/nodes/sound_nodes.h"
#include "mission/nodes/spawn/spawn_nodes.h"
#include "mission/nodes/target_point.h"
#include "mission/nodes/time_scale_node.h"
#include "mission/race/checkpoint.h"
#include "mission/race/finish.h"
#include "mission/race/rush_nodes.h"

// The traits of a plain editor and its class: EditClass over GameClass with the title.
#define ZR_PLAIN_EDITOR(EditClass, GameClass, Title)              \
    struct EditClass##Traits : ::zr::NodeTraits<GameClass> {      \
        static constexpr const char* kTypeName = #EditClass;      \
        static constexpr const char* kTitle = Title;              \
    };                                                            \
    using EditClass = ::zr::EditNode<GameClass, EditClass##Traits>

namespace zr {

ZR_PLAIN_EDITOR(zrEditBuildingTrigger, zrBuildingTrigger, "Building Trigger");

}  // namespace zr
