/*
 * Maps action-key names to their values, reads a move's lengths off its first tracks and fills in
 * the track records that CharacterData::LoadCombo stores.
 */
#include "actors/characters/character_combo.h"

namespace zr {

int32_t ActionKeyFromName(WStringView name) {
    static const struct {
        const char16_t* name;
        int32_t value;
    } keys[] = {{u"AK_HIPUNCH", AK_HIPUNCH}, {u"AK_LOPUNCH", AK_LOPUNCH}, {u"AK_HIKICK", AK_HIKICK},
                {u"AK_LOKICK", AK_LOKICK},   {u"AK_WALK", AK_WALK},       {u"AK_RUN", AK_RUN},
                {u"AK_JUMP", AK_JUMP}};
    for (const auto& k : keys)
        if (WideEqualsNoCase(name, k.name)) return k.value;
    // Read as a KeyModifier, 0 adds no bit to the condition; read as a Key, it equals none of the
    // action keys.
    return 0;
}

float CharacterCombo::BeginLength() const {
    return !beginTracks.empty() && beginTracks[0].animation ? beginTracks[0].animation->GetDuration(false) : 0.0f;
}

float CharacterCombo::EndLength() const {
    return !endTracks.empty() && endTracks[0].animation ? endTracks[0].animation->GetDuration(false) : 0.0f;
}

AnimationTrack MakeGroupTrack(const Animation* animation, bool replace) {
    AnimationTrack t;
    t.animation = animation;
    t.baseWeight = 1.0f;
    t.exclusive = replace;
    return t;
}

}  // namespace zr
