// The process-wide lists of names that node pages offer in their combo boxes and that node boxes
// show for a stored index. Each is made once, on first use (thread-safe), and never changes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"

namespace zr {

// Pedestrian modes, 0 "Idle" to 10 "AI Terrorist 1".
const std::vector<WString>& PedestrianModeNames();
// What a control-item node switches: "Boost", "Special", "Weapon", "Horn".
const std::vector<WString>& ControlItemNames();
// "Stop", "Start".
const std::vector<WString>& ControlActionNames();
// What a give-item node hands out: "Nothing" to "Rocket" (eleven).
const std::vector<WString>& GiveItemNames();
// A HUD link's kinds: "Space 1", "Space 2", "Map", "Weapon", "Arrow".
const std::vector<WString>& HudKindNames();
// A HUD link's counter modes: "Increment", "Decrement", "Inc/Max".
const std::vector<WString>& CounterModeNames();
// A hurt-entity node's damage types: "Fire", "Explosion", "Bullet", "Hit".
const std::vector<WString>& DamageTypeNames();
// What an MP action does: "Add score", "Del score", "Add death", "Del death", "Add kill", "Del kill",
// "End game" (the action numbers 0 to 6).
const std::vector<WString>& ScoreOperationNames();

// The pedestrian types the data offers (the folders under "Pedestrians"), sorted without case:
// collected when the editor starts (on the editor's thread), empty before.
void CollectEditorPedestrianNames();
const std::vector<WString>& EditorPedestrianNames();

// The entry at the index; the index as a number when the list has no such entry (a value a file
// written elsewhere gave).
WString OptionName(const std::vector<WString>& list, int32_t index);

}  // namespace zr
