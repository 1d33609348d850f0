// Skeletons (".ZRSK"): the bone hierarchy of an animated model, its playing animation tracks, the
// per-frame pose update and the skinned draw.
//
// A skeleton feeds a drawable holder, a MeshInstance whose shaders skin the vertices, or a
// SoftMeshInstance (soft_mesh.h) that skins on the processor. Each frame the owner calls Update,
// which advances and blends the tracks into one skinning matrix per bone, and Render, which hands
// the matrices to the holder before it draws: as the 100 matrix parameters "WorldArray[0]" ..
// "WorldArray[99]" (transposed for a plain instance) and, when the device can make one, as the
// texture parameter "BoneMatrices": 4 x 100 texels of four floats, texel (j, i) being row j of
// bone i's matrix times the world matrix. Vertex shaders read whichever suits the device: the 100
// matrices do not fit in the constant registers of a vertex stage, the texture always does.
//
// File layout (little-endian, strings an int32 count and 8-bit characters):
//
//   "ZR2", int32 (ignored), int32 kind (4), int32 version, [version 2+] int32 (ignored),
//   int32 top-level bone count, then each top-level bone record, depth first:
//       string name; [version 2+] 3 float32 head, 3 float32 tail, [version 3+] 3 float32 vector,
//       int32 index, [version 4+] 6 float32 box (centre, half-extents); int32 child count and each
//       child's record
//
// Before version 2 bones are numbered in reading order. A skeleton holds at most 100 bones, and
// their indices must be below the bone count and all different; other files are refused.
//
// Bone frames. A bone's frame is the rotation whose forward row is the direction from its head to
// its tail (world up (0, 1, 0)); its body centre is its box centre rotated by that frame when the
// box has any extent, else the midpoint of head and tail. Tracks blend bodies (position and
// rotation of each bone's frame); the skinning matrix of a bone takes the bind-space body to the
// blended one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/math/matrix.h"
#include "devices/meshes/animation.h"

namespace zr {

class MeshInstance;
class Texture;

constexpr int32_t kSkeletonFileKind = 4;
constexpr int32_t kSkeletonFileVersion = 4;
constexpr int32_t kMaxBones = 100;

struct SkeletonBone {
    WString name;
    int32_t index = 0;
    Vector3 head;
    Vector3 tail;
    Vector3 third;   // carried, not used by the skeleton
    Vector3 offset;  // head - parent's tail
    std::vector<SkeletonBone> children;
    Vector3 boxCentre;
    Vector3 boxHalfExtents;  // all zero: no box
    // BoneFrame, its rotation and BoneBodyCentre, worked out once when the skeleton is finished
    // (frameKnown); a bone made by hand works them out at each call.
    RotationRows frame;
    Quaternion frameRotation;
    Vector3 bodyCentre;
    bool frameKnown = false;
};

// An animation attached to a skeleton: for each animation bone the skeleton bone of the same name
// (or null), and for each skeleton bone index the animation bone that drives it (or -1).
struct AttachedAnimation {
    const Animation* animation = nullptr;
    std::vector<const SkeletonBone*> boneMap;
    std::vector<int32_t> channelOfBone;
};

struct BonePose {
    Vector3 position;
    Quaternion rotation;
    Matrix4 world;
};

// One playing animation.
struct AnimationTrack {
    const Animation* animation = nullptr;
    float baseWeight = 1.0f;
    float startTime = 0.0f;
    int32_t plays = -1;  // -1: for ever; n: n more times; 0: holds where it is
    float blendTime = 0.0f;
    float speed = 1.0f;
    bool exclusive = true;  // at full weight it drops every older track
    const AttachedAnimation* attached = nullptr;
    int32_t key = 0;
    float elapsed = 0.0f;
    float timeInKey = 0.0f;
    float completedLoops = 0.0f;
    Vector3 loopDisplacement;
    Vector3 currentRoot;
    Vector3 previousRoot;
    std::vector<BonePose> poses;  // by bone index
    float blendWeight = 1.0f;
    float blendRate = 0.0f;
    float effectiveWeight = 1.0f;
    bool owned = false;
};

// The rotation of a bone's frame, and its bind-space body centre.
RotationRows BoneFrame(const SkeletonBone& bone);
Vector3 BoneBodyCentre(const SkeletonBone& bone);
// The bone's body under a world matrix: its centre and the rotation of its frame.
void BoneBodyFrame(const SkeletonBone& bone, const Matrix4& world, Vector3* position, Quaternion* rotation);
// The skinning matrix that takes the bind-space body to the body at (position, rotation).
Matrix4 BoneSkinMatrix(const SkeletonBone& bone, const Vector3& position, const Quaternion& rotation);

class Skeleton {
public:
    // Loads the file; a missing, short or foreign file logs "%s is not a valid skeleton", another
    // kind "%s is not a skeleton", a damaged one "%s is damaged: <reason>", and leaves it empty.
    // With a holder the 100 bone parameters are registered in it.
    Skeleton(WStringView fileName, MeshInstance* holder);
    // A skeleton of bones made in memory (tests, tools), checked as a file is.
    Skeleton(std::vector<SkeletonBone> topLevel, MeshInstance* holder);
    ~Skeleton();
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    // Attaches an animation (the caller keeps it alive while the skeleton uses it). Attaching the
    // same animation again appends a second entry; playback uses the first.
    const AttachedAnimation* AttachAnimation(const Animation* animation);
    // Attaches the animation of every record.
    void AttachAnimations(const std::vector<AnimationTrack>& records);
    // Starts an owned track of an attached animation (null when it is not attached).
    AnimationTrack* PlayAnimation(const Animation* animation, float startTime, int32_t plays, float blendTime,
                                  float speed);
    // Starts the caller's records whose animation is attached; they must live while they play.
    void PlayTracks(std::vector<AnimationTrack>& records);

    // Advances and blends the tracks (seconds) and recomputes the bone matrices and root motion.
    void Update(float dt);
    // The two halves of Update: advancing and blending the tracks, and posing the bones (bone
    // matrices and root motion) from the tracks as they stand. A user that needs the pose only to
    // draw poses once before drawing.
    void Advance(float dt);
    void Pose();
    // Hands the bone matrices (times world) to the holder and draws it for the pass.
    void Render(const Matrix4& world, int32_t pass, int32_t technique);
    // The root motion of the last update in the horizontal plane; every track's root position
    // counts as taken from now on.
    Vector3 TakeRootMotion();
    // Transforms a point and a direction by the bone's current matrix (nothing for a null bone).
    void TransformByBone(const SkeletonBone* bone, Vector3* point, Vector3* direction) const;
    // Depth first from the root-motion bone, parents before children, ignoring case.
    const SkeletonBone* FindBone(WStringView name) const;
    // The animation and elapsed time of the newest track (null and 0 without tracks).
    const Animation* GetTopAnimation() const;
    float GetTopTrackTime() const;

    static int32_t CountBones(const SkeletonBone& bone);
    // Puts the bone and its descendants into the attached animation's maps by name.
    static void BindBonesByName(const SkeletonBone& bone, AttachedAnimation* attached);

    bool IsLoaded() const { return loaded_; }
    int32_t GetBoneCount() const { return static_cast<int32_t>(boneMatrices_.size()); }
    const std::vector<SkeletonBone>& GetTopLevelBones() const { return topLevel_; }
    const SkeletonBone* GetRootMotionBone() const { return rootMotionBone_; }
    const std::vector<Matrix4>& GetBoneMatrices() const { return boneMatrices_; }
    // Overwrites one bone's matrix until the next Update recomputes it (a ragdoll poses the bones
    // from its bodies); an index outside the bones is ignored.
    void SetBoneMatrix(int32_t index, const Matrix4& m) {
        if (index >= 0 && index < static_cast<int32_t>(boneMatrices_.size())) boneMatrices_[static_cast<size_t>(index)] = m;
    }
    const std::vector<AnimationTrack*>& GetTracks() const { return tracks_; }
    const Vector3& GetRootDisplacement() const { return rootDisplacement_; }
    MeshInstance* GetHolder() const { return holder_; }
    // The bone of an index (null outside).
    const SkeletonBone* BoneByIndex(int32_t index) const;

private:
    void RegisterParameters();
    bool Load(WStringView fileName);
    // Checks the tree, then sizes the matrices and indexes the bones. False with a reason.
    bool Finish(WString* reason);
    void PrepareTrack(AnimationTrack* track, const AttachedAnimation* attached);
    void PoseTrack(AnimationTrack& track, const SkeletonBone& bone, const Matrix4& parent);
    void DropTrack(AnimationTrack* track);
    void UpdateBoneTexture(const Matrix4* rows, int32_t count);

    MeshInstance* holder_ = nullptr;
    const SkeletonBone* rootMotionBone_ = nullptr;
    std::vector<SkeletonBone> topLevel_;
    std::array<int32_t, kMaxBones> params_{};
    int32_t textureParam_ = -1;
    std::vector<Matrix4> boneMatrices_;
    std::vector<const SkeletonBone*> bones_;  // by index
    std::vector<std::unique_ptr<AttachedAnimation>> attached_;
    std::vector<AnimationTrack*> tracks_;
    std::vector<std::unique_ptr<AnimationTrack>> ownedTracks_;
    Vector3 rootDisplacement_;
    bool loaded_ = false;
    std::unique_ptr<Texture> boneTexture_;
    bool boneTextureFailed_ = false;
};

// The skeleton file of a bone tree in the layout of version (1 to 4).
std::vector<uint8_t> EncodeSkeleton(const std::vector<SkeletonBone>& topLevel, int32_t version);

}  // namespace zr
