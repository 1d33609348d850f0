// Pedestrian types: one per folder under "Pedestrians", loaded once per process (under the list's
// lock) and shared read-only by every pedestrian of the type for the life of the process.
//
// A folder holds the skeleton "Body.ZRSK", the skinned body "Body.ZRM", the animations (Walk, Run,
// Jump, Hit, die_front and die_back are reported when missing; Wave, Launch, Show1, Show2, Idle,
// Pray, StandShoot, WalkFShoot, RunFShoot, WalkLShoot and WalkRShoot are optional), attack
// animations "AttackH*.ZRA" and "AttackL*.ZRA" with their ".WAV" sounds, and the sound files
// "Hit*", "Die*", "Scream*", "Shout*", "gun_fire*" and "Pray*" (".WAV").
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/math/vector.h"

namespace zr {

class Animation;

enum PedestrianAnimation : int32_t {
    kPedAnimWalk = 0,
    kPedAnimRun,
    kPedAnimJump,
    kPedAnimHit,
    kPedAnimDieFront,
    kPedAnimDieBack,
    kPedAnimWave,
    kPedAnimLaunch,
    kPedAnimShow1,
    kPedAnimShow2,
    kPedAnimIdle,
    kPedAnimPray,
    kPedAnimStandShoot,
    kPedAnimWalkForwardShoot,
    kPedAnimRunForwardShoot,
    kPedAnimWalkLeftShoot,
    kPedAnimWalkRightShoot,
    kPedAnimationCount,
};
// The animations' files, in the order above; the first six are reported when missing.
extern const char16_t* const kPedestrianAnimationFiles[kPedAnimationCount];
constexpr int32_t kPedReportedAnimations = 6;

enum PedestrianSoundKind : int32_t {
    kPedSoundHit = 0,
    kPedSoundDie,
    kPedSoundScream,
    kPedSoundShout,
    kPedSoundGunFire,
    kPedSoundPray,
    kPedSoundKindCount,
};

// The uniform scale of a pedestrian's body and box.
constexpr float kPedestrianScale = 1.61f;

struct PedestrianType {
    WString name;  // the folder name
    WString skeletonFile;
    WString meshFile;
    std::array<std::unique_ptr<Animation>, kPedAnimationCount> animations;
    std::vector<std::unique_ptr<Animation>> highAttacks;
    std::vector<std::unique_ptr<Animation>> lowAttacks;
    std::vector<const Animation*> attacks;  // high then low
    std::vector<WString> attackSounds;      // parallel to attacks
    std::array<std::vector<WString>, kPedSoundKindCount> sounds;
    // The body's bounds turned half round about the vertical: centre and full size.
    Vector3 boundsCentre;
    Vector3 size{1.0f, 1.0f, 1.0f};
    float walkSpeed = 20.0f;
    float runSpeed = 60.0f;
    float sideSpeed = 20.0f;

    const Animation* Get(PedestrianAnimation a) const { return animations[static_cast<size_t>(a)].get(); }
    ~PedestrianType();
};

// Loads the type of the folder "Pedestrians\<name>".
std::unique_ptr<PedestrianType> LoadPedestrianType(WStringView name);

class PedestrianTypeList {
public:
    // Loads every folder's type once per process; an empty search is repeated at the next call.
    static void Load();
    // The first type whose name begins with the name (any case; an empty name: the first type).
    // None matching: "Unable to find Ped: %s" and the first type. Null when there are no types.
    static const PedestrianType* Find(WStringView name);
    static int32_t Count();
    static const PedestrianType* Get(int32_t index);
    // The names of the type folders the mounted data holds, in the file systems' order (nothing is
    // loaded).
    static std::vector<WString> FolderNames();
};

}  // namespace zr
