// The kinds' editor headers in one include, and the plain editor: an editor class for a mission
// node class that has no editor of its own. A plain editor shows its palette title in the action
// colours, binds the normal link to the node's targets and has no settings ("No settings available
// for this object."). Every kind of the palette has its own editor now (node_kinds.h,
// scene_kinds.h, light_pages.h, volume_editors.h); a new node class may start with a plain one.
#pragma once

#include "editor/nodes/edit_node.h"
#include "editor/nodes/node_kinds.h"
#include "editor/nodes/light_pages.h"
#include "editor/nodes/scene_kinds.h"
#include "mission/nodes/actors/ai_nodes.h"
#include "mission/nodes/actors/pedestrian_nodes.h"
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
