// The game's shared volume groups: a master group with the effects group and a second group below
// it. The options menus set their volumes; until then they are silent.
#pragma once

#include "devices/audio/sound_group.h"

namespace zr {

// The game's distance scale: weapon, projectile and explosion sounds are heard from distances that
// are multiples of it (a chain gun's from 100 to 1000 times it), and explosions are drawn at sizes
// scaled by it.
constexpr float kSoundDistanceScale = 5.75f;

SoundGroup& GameMasterSoundGroup();
SoundGroup& GameEffectsSoundGroup();
SoundGroup& GameSecondSoundGroup();

// Joins the two groups to the master and sets all three to volume 0.
void SetUpGameSoundGroups();

}  // namespace zr
