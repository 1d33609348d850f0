// Keyed bone animations (".ZRA") and the tracks that play them on a skeleton (skeleton.h).
//
// An animation is a list of bone names and a sequence of keys; each key holds how long it lasts
// (seconds to the next key) and one pose (position and rotation) per bone. A pose is the bone's
// transform relative to its parent's, applied to bind-space points: the identity leaves the bone
// where the bind pose has it.
//
// The file comes in two layouts, told apart by the first int32 after "ZR2":
//
//   current: "ZR2", int32 0x100000, int32 bone count, a string per bone name, int32 key count,
//            per key: float32 duration, then per bone a 64-byte matrix (16 float32, row-major,
//            translation in the last row)
//   older:   "ZR2", int32 (any other value), int32 0x100000, int32, float32 length, float32,
//            int32 bone count, per bone a string and 28 bytes, int32 key count, per key: float32
//            duration, then per bone 3 float32 position and 4 float32 rotation (x, y, z, w)
//
// The length is the sum of all durations (the older layout stores its own); the loop length, what
// one pass of a looping animation takes, is the sum of all durations but the last key's, since the
// last key's pose closes the loop.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/stream.h"
#include "core/base/strings.h"
#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"

namespace zr {

constexpr int32_t kAnimationFileVersion = 0x100000;

struct KeyPose {
    Vector3 position;
    Quaternion rotation;
};

struct AnimationKey {
    float duration = 0.0f;
    std::vector<KeyPose> poses;  // one per bone, in bone order
};

class Animation {
public:
    // An empty animation (no bones, no keys).
    Animation() = default;
    // Loads "<name without its last four characters>.ZRA". A file no file system has gives an empty
    // animation silently; a short one logs "Failed loading animation %s" when report is set; a
    // foreign one "%s is NOT a ZRA File"; a damaged one "%s is damaged: <reason>".
    Animation(WStringView name, bool report);
    // An animation made in memory (tests, tools). Every key must have one pose per bone.
    Animation(std::vector<WString> boneNames, std::vector<AnimationKey> keys);

    // The loop length when looping, else the length.
    float GetDuration(bool looping) const { return looping ? loopLength_ : length_; }
    float GetLength() const { return length_; }
    float GetLoopLength() const { return loopLength_; }
    // The pose of bone b at time t into key k, interpolated towards the next key (key k + 1, or
    // key 0 after the last when looping; the last key holds when not). Out-of-range bones and keys
    // give the identity pose.
    KeyPose SamplePose(int32_t bone, int32_t key, float timeInKey, bool looping) const;
    // The bone's position at the first and at the last key.
    void GetFirstLastPosition(int32_t bone, Vector3* first, Vector3* last) const;
    // The first bone of that name (ignoring case), or -1.
    int32_t FindBone(WStringView name) const;

    const std::vector<WString>& GetBoneNames() const { return boneNames_; }
    const std::vector<AnimationKey>& GetKeys() const { return keys_; }
    int32_t KeyCount() const { return static_cast<int32_t>(keys_.size()); }
    bool IsEmpty() const { return keys_.empty(); }

private:
    bool Read(Stream& s, WStringView name, WString* reason);
    void ComputeLengths();

    std::vector<WString> boneNames_;
    float length_ = 0.0f;
    float loopLength_ = 0.0f;
    std::vector<AnimationKey> keys_;
};

// The file of an animation in the current layout.
std::vector<uint8_t> EncodeAnimation(const std::vector<WString>& boneNames,
                                     const std::vector<AnimationKey>& keys);
// The same in the older layout, with the length it stores.
std::vector<uint8_t> EncodeAnimationOlderLayout(const std::vector<WString>& boneNames,
                                                const std::vector<AnimationKey>& keys, float length);

}  // namespace zr
