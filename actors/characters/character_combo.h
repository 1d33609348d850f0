// Melee combos: short animated moves (a punch, a kick) that an action key starts, optionally only
// in a movement state, and that chain into follow-up moves when the next key comes in time.
//
// Each combo is an XML file. Element names carry no meaning: the attributes of every start tag are
// applied to the combo in document order (names compared without regard to case, others ignored):
//
//   Key="AK_HIPUNCH"            the action key that starts the move (ActionKeyFromName)
//   KeyModifier="AK_RUN"        movement-state bits that must all hold (or-ed in; a key value here
//                               can never be met)
//   Begin="file.ZRA"            an animation of the move (the first one sets its length)
//   End="file.ZRA"              an animation played when the chain ends after this move (the first
//                               one sets the recovery time)
//   Combo="file.xml"            a follow-up move (loaded once per description: combos may name
//                               each other or themselves)
//   Damage, Force, RagdollTime  what each hit carries (decimal numbers; one that is not finite
//                               reads as 0)
//   BeginSound, HitSound, EndSound   sound files (may be empty)
//   DamageBone="RightHand"      a bone whose box strikes while the move plays
//
// File names from the data must be plain relative paths (no root, no ".."): others are left out
// with a log line. Nested combo loads stop at kMaxComboDepth.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "devices/meshes/animation.h"
#include "devices/meshes/skeleton.h"

namespace zr {

// Action keys and movement-state bits.
constexpr int32_t AK_HIPUNCH = 1;
constexpr int32_t AK_LOPUNCH = 2;
constexpr int32_t AK_HIKICK = 3;
constexpr int32_t AK_LOKICK = 4;
constexpr int32_t AK_WALK = 32;
constexpr int32_t AK_RUN = 64;
constexpr int32_t AK_JUMP = 128;

// The value of an action-key name (compared without regard to case); 0 for any other text.
int32_t ActionKeyFromName(WStringView name);

constexpr int32_t kMaxComboDepth = 16;

struct CharacterCombo {
    WString file;  // the name it was loaded under
    int32_t key = 0;
    int32_t modifier = 0;
    std::vector<AnimationTrack> beginTracks;
    std::vector<AnimationTrack> endTracks;
    std::vector<CharacterCombo*> followUps;
    float damage = 0.0f;
    float force = 0.0f;
    float ragdollTime = 0.0f;
    WString beginSound;
    WString hitSound;
    WString endSound;
    std::vector<int32_t> damageBones;  // indices into the description's bone names
    // The animations of the tracks (the combo owns them).
    std::vector<std::unique_ptr<Animation>> animations;

    // A move needs a Begin animation to start.
    bool CanStart() const { return !beginTracks.empty(); }
    // The length of the first Begin (End) animation; 0 without one.
    float BeginLength() const;
    float EndLength() const;
    // The key matches and every modifier bit is in the state.
    bool Matches(int32_t pressedKey, int32_t movementState) const {
        return key == pressedKey && (modifier & movementState) == modifier;
    }
};

// A track record as the combos and the character's animation groups make them: weight 1, replace
// flag set, the rest as PlayTrackGroup sets it.
AnimationTrack MakeGroupTrack(const Animation* animation, bool replace = true);

}  // namespace zr
