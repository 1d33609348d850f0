// The game's shared volume groups: a master group with the effects group and a second group below
// it. The options menus set their volumes; until then they are silent.
#pragma once

#include "devices/audio/sound_group.h"

namespace zr {

SoundGroup& GameMasterSoundGroup();
SoundGroup& GameEffectsSoundGroup();
SoundGroup& GameSecondSoundGroup();

// Joins the two groups to the master and sets all three to volume 0.
void SetUpGameSoundGroups();

}  // namespace zr
