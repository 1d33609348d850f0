/*
 * Holds the three volume groups as function statics, each built on its first use, so they do not
 * depend on the order of static initialisation; setup then links and silences them.
 */
#include "devices/audio/game_sound_groups.h"

namespace zr {

SoundGroup& GameMasterSoundGroup() {
    static SoundGroup group;
    return group;
}

SoundGroup& GameEffectsSoundGroup() {
    static SoundGroup group;
    return group;
}

SoundGroup& GameSecondSoundGroup() {
    static SoundGroup group;
    return group;
}

void SetUpGameSoundGroups() {
    GameMasterSoundGroup().AddMember(&GameEffectsSoundGroup());
    GameMasterSoundGroup().AddMember(&GameSecondSoundGroup());
    GameEffectsSoundGroup().SetVolume(0.0f);
    GameSecondSoundGroup().SetVolume(0.0f);
    GameMasterSoundGroup().SetVolume(0.0f);
}

}  // namespace zr
