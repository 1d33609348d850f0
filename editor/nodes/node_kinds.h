// The editor classes of the logic, actor, presentation, multiplayer and Rush node kinds, one
// header per group of kinds (what a traits struct settles: kind_traits.h):
//   flow_kinds.h          timer, counter, random, key, dummy, delay, reset, enable, disable,
//                         script clean-up, trigger target
//   entity_kinds.h        entity modifiers, items, cache, removal, hurt, events, compare, end game,
//                         player-car trigger
//   presentation_kinds.h  sound, text, HUD, screen image, model, music, time scale, text note
//   driver_kinds.h        drivers, character AI, spawners, pedestrian creator, script parameter
//   mode_kinds.h          multiplayer and Rush
// The scene, light and volume kinds have theirs (scene_kinds.h, light_pages.h, volume_editors.h);
// the palette (editor_palette.cpp) names every kind's class, and its start-up check ties the two.
#pragma once

#include "editor/nodes/driver_kinds.h"
#include "editor/nodes/entity_kinds.h"
#include "editor/nodes/flow_kinds.h"
#include "editor/nodes/kind_traits.h"
#include "editor/nodes/mode_kinds.h"
#include "editor/nodes/presentation_kinds.h"
