/*
 * Turns a bone tree, read from a file or made in memory, into one skinning matrix per bone for
 * each frame. Both constructors pass the tree through Finish, which caches each bone's frame and
 * builds bones_, the index table that the later steps rely on. An animation must be attached
 * before it can be played, because a track finds its channels through the attached record. Advance
 * moves the tracks on and drops covered ones, Pose blends them into boneMatrices_, and Render
 * sends those matrices to the holder. Much here is linked by raw pointers into topLevel_, so the
 * tree must not change shape once it is finished.
 */
#include "devices/meshes/skeleton.h"

#include <algorithm>
#include <cmath>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "devices/meshes/byte_writer.h"
#include "devices/meshes/mesh.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"

namespace zr {

namespace {

// One texel for each matrix row: four texels of four floats hold the 16 floats of a bone.
constexpr int32_t kBoneTextureWidth = 4;

// The shared upload array of every skeleton's draw.
Matrix4* Scratch() {
    // One array for the whole process: its contents last only until the next Render of any
    // skeleton.
    static std::array<Matrix4, kMaxBones> scratch;
    return scratch.data();
}

Vector3 ReadVector(Stream& s) {
    Vector3 v;
    v.x = s.ReadFloat();
    v.y = s.ReadFloat();
    v.z = s.ReadFloat();
    return v;
}

// Reads bone records depth first. One reader serves all the top-level bones of a file, so the bone
// limit and the version 1 numbering run on from one top-level bone to the next.
struct BoneReader {
    Stream& s;
    int32_t version;
    int32_t counter = 0;  // bones read so far (the index of version 1 bones)
    bool tooMany = false;

    // Reads one record and its children; false when the file is damaged or holds too many bones.
    bool Read(SkeletonBone* bone, const SkeletonBone* parent) {
        // Checked before anything of the record is read, so the 101st bone is refused. It also
        // bounds the recursion, since each level uses up one bone.
        if (counter >= kMaxBones) {
            tooMany = true;
            return false;
        }
        bone->name = s.ReadString();
        if (version >= 2) {
            bone->head = ReadVector(s);
            bone->tail = ReadVector(s);
            if (version >= 3)
                bone->third = ReadVector(s);
            else
                LogMessage("Update your AM exporter");
            bone->index = s.ReadInt();
            if (version >= 4) {
                bone->boxCentre = ReadVector(s);
                bone->boxHalfExtents = ReadVector(s);
            } else {
                LogMessage("Update your AM exporter");
            }
        } else {
            // A root with children A and B, where A has a child C, gets root 0, A 1, C 2, B 3.
            bone->index = counter;
            LogMessage("Update your AM exporter");
        }
        // Must come before the children are read, or the first child would take its parent's
        // number.
        ++counter;
        // Needs the parent's tail, which has been read by now because parents come before
        // children.
        if (parent) bone->offset = bone->head - parent->tail;
        const int32_t children = s.ReadCount(8);
        // Tested before the resize, so a count from a failed read never sizes the vector.
        if (s.Failed()) return false;
        bone->children.resize(static_cast<size_t>(children));
        for (SkeletonBone& child : bone->children)
            if (!Read(&child, bone)) return false;
        return true;
    }
};

// Mirrors BoneReader::Read field by field, so the two must change together. The offset is not
// written because reading works it out again; version 1 drops the index too, so its bones come
// back numbered in reading order.
void WriteBone(ByteWriter& w, const SkeletonBone& b, int32_t version) {
    w.String(b.name);
    if (version >= 2) {
        w.Vector(b.head);
        w.Vector(b.tail);
        if (version >= 3) w.Vector(b.third);
        w.Int(b.index);
        if (version >= 4) {
            w.Vector(b.boxCentre);
            w.Vector(b.boxHalfExtents);
        }
    }
    w.Int(static_cast<int32_t>(b.children.size()));
    for (const SkeletonBone& c : b.children)
        WriteBone(w, c, version);
}

// Lists the tree parents first. The pointers hold only while no children vector is resized.
void CollectBones(const SkeletonBone& b, std::vector<const SkeletonBone*>* out) {
    out->push_back(&b);
    for (const SkeletonBone& c : b.children)
        CollectBones(c, out);
}

// When names repeat, the first match in depth-first order wins.
const SkeletonBone* FindBoneIn(const SkeletonBone& b, WStringView name) {
    if (WideEqualsNoCase(b.name, name)) return &b;
    for (const SkeletonBone& c : b.children)
        if (const SkeletonBone* found = FindBoneIn(c, name)) return found;
    return nullptr;
}

}  // namespace

// ---- bone frames ---------------------------------------------------------------------------------

RotationRows BoneFrame(const SkeletonBone& bone) {
    if (bone.frameKnown) return bone.frame;
    RotationRows frame;
    MakeOrientationFromDirection((bone.tail - bone.head).Normalized(), &frame);
    return frame;
}

// The box centre is only rotated; the head is not added to it. Without a box, head (0, 0, 0) and
// tail (0, 0, 2) give (0, 0, 1).
Vector3 BoneBodyCentre(const SkeletonBone& bone) {
    if (bone.frameKnown) return bone.bodyCentre;
    const Vector3& h = bone.boxHalfExtents;
    if (h.x != 0.0f || h.y != 0.0f || h.z != 0.0f)
        return Vector3::TransformNormal(bone.boxCentre, BoneFrame(bone));
    return (bone.head + bone.tail) * 0.5f;
}

void BoneBodyFrame(const SkeletonBone& bone, const Matrix4& world, Vector3* position, Quaternion* rotation) {
    *position = Vector3::TransformPoint(BoneBodyCentre(bone), world);
    *rotation = Quaternion::FromMatrix(Matrix4::MultiplyRotation(BoneFrame(bone), world));
}

// Undoes the bind frame, then applies the blended rotation, and picks the translation that carries
// the bind body centre onto position. In the bind pose the rotation equals the frame and position
// equals the centre, so the result is the identity. With the rotation unchanged, a centre of (0,
// 0, 1) and a position of (5, 0, 1) give a translation of (5, 0, 0).
Matrix4 BoneSkinMatrix(const SkeletonBone& bone, const Vector3& position, const Quaternion& rotation) {
    const Quaternion frame = bone.frameKnown ? bone.frameRotation : Quaternion::FromMatrix(BoneFrame(bone));
    Quaternion relative = frame.Conjugate() * rotation;
    // Keeps rounding in the blended rotation from putting scale into the matrix.
    relative.Normalize();
    Matrix4 m = Matrix4::Rotation(relative);
    m.SetTranslation(position - Vector3::TransformNormal(BoneBodyCentre(bone), m));
    return m;
}

// ---- loading -------------------------------------------------------------------------------------

Skeleton::Skeleton(WStringView fileName, MeshInstance* holder) : holder_(holder) {
    RegisterParameters();
    // Load can fail with part of the tree read. The root-motion pointer leads into topLevel_, so
    // it has to go along with the bones.
    if (!Load(fileName)) {
        topLevel_.clear();
        bones_.clear();
        boneMatrices_.clear();
        rootMotionBone_ = nullptr;
    }
}

Skeleton::Skeleton(std::vector<SkeletonBone> topLevel, MeshInstance* holder)
    : holder_(holder), topLevel_(std::move(topLevel)) {
    RegisterParameters();
    // The same choice as in Load: the first child of the last top-level bone, or none when that
    // bone has no children. It is taken after the move, so it points into this object's own tree.
    if (!topLevel_.empty() && !topLevel_.back().children.empty())
        rootMotionBone_ = &topLevel_.back().children[0];
    WString reason;
    if (!Finish(&reason)) {
        LogMessage("Skeleton: %s", reason);
        topLevel_.clear();
        rootMotionBone_ = nullptr;
    }
}

// Defined here because the header only declares Texture, and destroying boneTexture_ needs the
// full type.
Skeleton::~Skeleton() = default;

void Skeleton::RegisterParameters() {
    // -1 marks a parameter that is not registered; without a holder they all stay so.
    params_.fill(-1);
    if (!holder_) return;
    // All 100 are registered whatever the skeleton's size, since this runs before the bones are
    // loaded or checked.
    for (int32_t i = 0; i < kMaxBones; ++i)
        params_[static_cast<size_t>(i)] = holder_->AddParam(FormatString("WorldArray[%d]", i), kParamMatrix);
    // The texture is the skeleton's: the holder only refers to it.
    textureParam_ = holder_->AddParam(u"BoneMatrices", kParamObject, false, true);
}

bool Skeleton::Load(WStringView fileName) {
    std::unique_ptr<Stream> s = Files().OpenUnique(fileName);
    if (s->GetSize() < 10 || !s->ReadZr2Magic()) {
        LogWarning("%s is not a valid skeleton", fileName);
        return false;
    }
    s->ReadInt();
    const int32_t kind = s->ReadInt();
    const int32_t version = s->ReadInt();
    if (kind != kSkeletonFileKind) {
        LogWarning("%s is not a skeleton", fileName);
        return false;
    }
    if (version >= 2) s->ReadInt();
    BoneReader reader{*s, version};
    const int32_t count = s->ReadCount(8);
    // Sized once before any bone is read, so the pointer kept in rootMotionBone_ stays valid.
    topLevel_.resize(static_cast<size_t>(count));
    for (SkeletonBone& bone : topLevel_) {
        if (!reader.Read(&bone, nullptr)) {
            LogWarning("%s is damaged: %s", fileName,
                       reader.tooMany ? FormatString("more than %d bones", kMaxBones)
                                      : WString(u"it ends too early"));
            return false;
        }
        // Set anew for each top-level bone, so the last one decides.
        rootMotionBone_ = bone.children.empty() ? nullptr : &bone.children[0];
    }
    // With a count of zero the loop reads nothing, and a failure in the header would otherwise
    // pass unnoticed.
    if (s->Failed()) {
        LogWarning("%s is damaged: it ends too early", fileName);
        return false;
    }
    WString reason;
    if (!Finish(&reason)) {
        LogWarning("%s is damaged: %s", fileName, reason);
        return false;
    }
    return true;
}

namespace {

// Works out each bone's frame and body centre once (they depend on the bind pose only).
void KeepBoneFrames(SkeletonBone& b) {
    // Cleared first because a bone handed in may carry values cached for another shape, which
    // BoneFrame would return as they are. The flag goes up again only when all three values are
    // stored.
    b.frameKnown = false;
    b.frame = BoneFrame(b);
    b.frameRotation = Quaternion::FromMatrix(b.frame);
    b.bodyCentre = BoneBodyCentre(b);
    b.frameKnown = true;
    for (SkeletonBone& c : b.children)
        KeepBoneFrames(c);
}

}  // namespace

// A bone count of n, indices within 0 to n - 1 and no index used twice together mean that every
// slot of bones_ is filled, so Pose can follow each entry without a null test. Of three bones,
// indices 0, 1, 3 fail the range test and 0, 2, 2 fail as shared.
bool Skeleton::Finish(WString* reason) {
    for (SkeletonBone& b : topLevel_)
        KeepBoneFrames(b);
    std::vector<const SkeletonBone*> all;
    for (const SkeletonBone& b : topLevel_)
        CollectBones(b, &all);
    // The file reader has its own limit; this one also covers trees made in memory.
    if (all.size() > static_cast<size_t>(kMaxBones)) {
        *reason = FormatString("%d bones, more than %d", static_cast<int32_t>(all.size()), kMaxBones);
        return false;
    }
    bones_.assign(all.size(), nullptr);
    for (const SkeletonBone* b : all) {
        if (b->index < 0 || b->index >= static_cast<int32_t>(all.size())) {
            *reason = FormatString("bone %s has index %d of %d", b->name, b->index,
                                   static_cast<int32_t>(all.size()));
            // The table is only partly filled here, and the caller is about to clear the tree it
            // points into.
            bones_.clear();
            return false;
        }
        if (bones_[static_cast<size_t>(b->index)]) {
            *reason = FormatString("bones %s and %s share index %d",
                                   bones_[static_cast<size_t>(b->index)]->name, b->name, b->index);
            bones_.clear();
            return false;
        }
        bones_[static_cast<size_t>(b->index)] = b;
    }
    // Identity leaves the mesh in its bind pose until the first Pose with a track.
    boneMatrices_.assign(all.size(), Matrix4::Identity);
    loaded_ = true;
    return true;
}

const SkeletonBone* Skeleton::BoneByIndex(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(bones_.size()) ? bones_[static_cast<size_t>(index)]
                                                                     : nullptr;
}

int32_t Skeleton::CountBones(const SkeletonBone& bone) {
    int32_t n = 1;
    for (const SkeletonBone& c : bone.children)
        n += CountBones(c);
    return n;
}

// ---- animations and tracks -----------------------------------------------------------------------

void Skeleton::BindBonesByName(const SkeletonBone& bone, AttachedAnimation* attached) {
    // If two bones share a name, both are driven by the channel, while boneMap keeps the one
    // visited last.
    const int32_t channel = attached->animation ? attached->animation->FindBone(bone.name) : -1;
    if (channel >= 0) {
        attached->boneMap[static_cast<size_t>(channel)] = &bone;
        if (bone.index >= 0 && bone.index < static_cast<int32_t>(attached->channelOfBone.size()))
            attached->channelOfBone[static_cast<size_t>(bone.index)] = channel;
    }
    for (const SkeletonBone& c : bone.children)
        BindBonesByName(c, attached);
}

const AttachedAnimation* Skeleton::AttachAnimation(const Animation* animation) {
    if (!animation) return nullptr;
    auto a = std::make_unique<AttachedAnimation>();
    a->animation = animation;
    a->boneMap.assign(animation->GetBoneNames().size(), nullptr);
    a->channelOfBone.assign(bones_.size(), -1);
    for (const SkeletonBone& b : topLevel_)
        BindBonesByName(b, a.get());
    // Held by pointer so that the record's address, which the tracks keep, survives growth of the
    // vector.
    attached_.push_back(std::move(a));
    return attached_.back().get();
}

void Skeleton::AttachAnimations(const std::vector<AnimationTrack>& records) {
    for (const AnimationTrack& r : records)
        AttachAnimation(r.animation);
}

void Skeleton::PrepareTrack(AnimationTrack* t, const AttachedAnimation* attached) {
    t->attached = attached;
    t->animation = attached->animation;
    // A zero blend time would divide by zero, so the track starts at full weight. A blend time of
    // 0.5 gives a rate of 2 per second.
    if (t->blendTime == 0.0f) {
        t->blendWeight = 1.0f;
        t->blendRate = 0.0f;
    } else {
        t->blendWeight = 0.0f;
        t->blendRate = 1.0f / t->blendTime;
    }
    t->effectiveWeight = t->baseWeight * t->blendWeight;
    t->key = 0;
    // The start time may exceed the first key's duration: the next AdvanceKeys walks it through
    // the keys.
    t->elapsed = t->timeInKey = t->startTime;
    t->completedLoops = 0.0f;
    t->poses.assign(bones_.size(), BonePose());
    t->loopDisplacement = t->currentRoot = t->previousRoot = Vector3();
    if (rootMotionBone_) {
        const int32_t j = attached->channelOfBone[static_cast<size_t>(rootMotionBone_->index)];
        if (j >= 0) {
            Vector3 first, last;
            t->animation->GetFirstLastPosition(j, &first, &last);
            // The distance one pass travels; PoseTrack adds it for each completed loop.
            t->loopDisplacement = last - first;
            t->previousRoot = t->animation->SamplePose(j, 0, 0.0f, false).position;
            t->currentRoot = t->previousRoot;
        }
    }
    // Tracks stay in starting order, newest last. Blending, dropping and the GetTop methods depend
    // on it.
    tracks_.push_back(t);
}

AnimationTrack* Skeleton::PlayAnimation(const Animation* animation, float startTime, int32_t plays,
                                        float blendTime, float speed) {
    for (const auto& a : attached_) {
        if (a->animation != animation) continue;
        auto track = std::make_unique<AnimationTrack>();
        track->baseWeight = 1.0f;
        track->exclusive = true;
        track->startTime = startTime;
        track->plays = plays;
        track->blendTime = blendTime;
        track->speed = speed;
        track->owned = true;
        AnimationTrack* t = track.get();
        // The skeleton owns the track, so the pointer returned to the caller ends when DropTrack
        // releases it.
        ownedTracks_.push_back(std::move(track));
        PrepareTrack(t, a.get());
        return t;
    }
    return nullptr;
}

void Skeleton::PlayTracks(std::vector<AnimationTrack>& records) {
    for (AnimationTrack& r : records)
        for (const auto& a : attached_)
            if (a->animation == r.animation) {
                // tracks_ will hold the address of the caller's own element, so the vector must
                // not reallocate while it plays, and DropTrack must not try to free it.
                r.owned = false;
                PrepareTrack(&r, a.get());
                break;
            }
}

void Skeleton::DropTrack(AnimationTrack* track) {
    EraseFirstPointer(tracks_, track);
    // An owned track is freed only when no other entry of tracks_ still refers to it.
    if (!track->owned || std::find(tracks_.begin(), tracks_.end(), track) != tracks_.end()) return;
    for (auto it = ownedTracks_.begin(); it != ownedTracks_.end(); ++it)
        if (it->get() == track) {
            ownedTracks_.erase(it);
            return;
        }
}

// ---- the update ----------------------------------------------------------------------------------

namespace {

// Moves a track on by its time in key: through the keys, one pass ending at the last key. A
// cycle that takes no time cannot be looped through, and whole cycles are skipped at once, so
// the work stays bounded whatever the frame time.
void AdvanceKeys(AnimationTrack& t) {
    const Animation* a = t.animation;
    const int32_t n = a ? a->KeyCount() : 0;
    if (n < 2 || t.plays == 0) return;
    const float cycle = a->GetLoopLength();
    // Written as a negated test so that a NaN length is refused as well.
    if (!(cycle > 0.0f)) return;
    // A track that held its last key and is given plays again starts over from the first key.
    if (t.key < 0 || t.key >= n - 1) t.key = 0;
    while (t.timeInKey >= a->GetKeys()[static_cast<size_t>(t.key)].duration) {
        t.timeInKey -= a->GetKeys()[static_cast<size_t>(t.key)].duration;
        ++t.key;
        // Arriving at the last key ends the pass, so that key's own duration is never waited for.
        if (t.key != n - 1) continue;
        if (t.plays != -1 && --t.plays == 0) return;  // holds the last key
        t.key = 0;
        t.elapsed = 0.0f;
        t.completedLoops += 1.0f;
        // Skips whole cycles at once but leaves one play to be walked, so that the track still
        // ends on its last key. With a cycle of 2, a time of 7 and 3 plays left, 3 whole cycles
        // fit but only 2 are skipped: the time becomes 3 and one play remains.
        if (t.timeInKey >= cycle) {
            float whole = std::floor(t.timeInKey / cycle);
            if (t.plays != -1) whole = std::min(whole, static_cast<float>(t.plays - 1));
            if (whole > 0.0f) {
                t.timeInKey -= whole * cycle;
                t.completedLoops += whole;
                if (t.plays != -1) t.plays -= static_cast<int32_t>(whole);
            }
        }
    }
}

}  // namespace

void Skeleton::PoseTrack(AnimationTrack& track, const SkeletonBone& bone, const Matrix4& parent) {
    const bool isRoot = &bone == rootMotionBone_;
    const int32_t channel =
        track.attached ? track.attached->channelOfBone[static_cast<size_t>(bone.index)] : -1;
    KeyPose local;
    if (channel >= 0) {
        local = track.animation->SamplePose(channel, track.key, track.timeInKey, !isRoot && track.plays != 0);
        // The root-motion bone's movement is taken out of the pose and kept in the track, so the
        // model stays in place and its owner can move it instead.
        if (isRoot) {
            track.currentRoot = local.position;
            local.position = Vector3();
        }
    } else if (isRoot) {
        track.currentRoot = Vector3();
    }
    BonePose& pose = track.poses[static_cast<size_t>(bone.index)];
    Matrix4 m = Matrix4::Rotation(local.rotation);
    m.SetTranslation(local.position);
    pose.world = m * parent;
    // The body's position and rotation are what Pose blends; the world matrix serves the children.
    BoneBodyFrame(bone, pose.world, &pose.position, &pose.rotation);
    // Keeps the root moving on across loops instead of jumping back. At 2 units a loop, position
    // 0.5 after two completed loops counts as 4.5.
    if (isRoot) track.currentRoot += track.loopDisplacement * track.completedLoops;
    for (const SkeletonBone& c : bone.children)
        PoseTrack(track, c, pose.world);
}

void Skeleton::Update(float dt) {
    Advance(dt);
    Pose();
}

void Skeleton::Advance(float dt) {
    for (AnimationTrack* t : tracks_) {
        // Steps through the keys for the time gathered so far; this call's time is added
        // afterwards, so PoseTrack may sample with a timeInKey beyond the key's duration.
        AdvanceKeys(*t);
        const float scaled = dt * t->speed;
        t->elapsed += scaled;
        t->timeInKey += scaled;
        // Blending uses unscaled time, so speed does not shorten a fade. The clamp lands on
        // exactly 1, which the equality test below needs.
        if (t->blendWeight != 1.0f) t->blendWeight = std::min(1.0f, t->blendWeight + dt * t->blendRate);
        t->effectiveWeight = t->baseWeight * t->blendWeight;
    }

    // Looks from the newest track down to the second; the first has nothing older to drop. At
    // weight 1 a track fully replaces the blend beneath it, so the older ones no longer show in
    // the pose.
    for (size_t i = tracks_.size(); i-- > 1;) {
        if (tracks_[i]->exclusive && tracks_[i]->effectiveWeight == 1.0f) {
            // A copy, because DropTrack erases from tracks_ during the loop.
            std::vector<AnimationTrack*> older(tracks_.begin(),
                                               tracks_.begin() + static_cast<std::ptrdiff_t>(i));
            for (AnimationTrack* t : older)
                DropTrack(t);
            break;
        }
    }
}

void Skeleton::Pose() {
    // Without tracks the matrices stay as they are, including those put in by SetBoneMatrix.
    if (tracks_.empty() || bones_.empty()) return;

    for (AnimationTrack* t : tracks_) {
        if (t->poses.size() != bones_.size()) t->poses.assign(bones_.size(), BonePose());
        for (const SkeletonBone& b : topLevel_)
            PoseTrack(*t, b, Matrix4::Identity);
    }

    // Measured from each track's previousRoot, so the motion builds up over several updates until
    // TakeRootMotion is called. The weighted parts are summed, not interpolated as the poses are.
    rootDisplacement_ = Vector3();
    for (const AnimationTrack* t : tracks_)
        rootDisplacement_ += (t->currentRoot - t->previousRoot) * t->effectiveWeight;

    // The first track counts in full whatever its weight, and each later one is blended over the
    // result so far. Values 0, 4 at weight 0.5 and 10 at weight 0.25 give 0, then 2, then 4.
    for (size_t k = 0; k < bones_.size(); ++k) {
        Vector3 position = tracks_[0]->poses[k].position;
        Quaternion rotation = tracks_[0]->poses[k].rotation;
        for (size_t i = 1; i < tracks_.size(); ++i) {
            const BonePose& p = tracks_[i]->poses[k];
            position = LerpVector3(position, p.position, tracks_[i]->effectiveWeight);
            rotation = QuaternionSlerpNormalized(rotation, p.rotation, tracks_[i]->effectiveWeight);
        }
        boneMatrices_[k] = BoneSkinMatrix(*bones_[k], position, rotation);
    }
}

// rootDisplacement_ itself stays until the next Pose, so a second call before then returns the
// same motion again.
Vector3 Skeleton::TakeRootMotion() {
    for (AnimationTrack* t : tracks_)
        t->previousRoot = t->currentRoot;
    return Vector3(rootDisplacement_.x, 0.0f, rootDisplacement_.z);
}

void Skeleton::TransformByBone(const SkeletonBone* bone, Vector3* point, Vector3* direction) const {
    if (!bone || bone->index < 0 || bone->index >= static_cast<int32_t>(boneMatrices_.size())) return;
    const Matrix4& m = boneMatrices_[static_cast<size_t>(bone->index)];
    if (point) *point = Vector3::TransformPoint(*point, m);
    // A direction is not moved by the translation.
    if (direction) *direction = Vector3::TransformNormal(*direction, m);
}

const SkeletonBone* Skeleton::FindBone(WStringView name) const {
    // The top-level bones lie above the root-motion bone, so they are not found here.
    return rootMotionBone_ ? FindBoneIn(*rootMotionBone_, name) : nullptr;
}

const Animation* Skeleton::GetTopAnimation() const {
    return tracks_.empty() ? nullptr : tracks_.back()->animation;
}

float Skeleton::GetTopTrackTime() const {
    return tracks_.empty() ? 0.0f : tracks_.back()->elapsed;
}

// ---- drawing -------------------------------------------------------------------------------------

void Skeleton::UpdateBoneTexture(const Matrix4* rows, int32_t count) {
    if (!holder_ || textureParam_ < 0 || boneTextureFailed_) return;
    VideoDevice* device = holder_->GetMesh() ? holder_->GetMesh()->GetDevice() : nullptr;
    if (!device) return;
    if (!boneTexture_) {
        TextureDesc desc;
        desc.format = kFormatA32B32G32R32F;
        desc.imageWidth = desc.allocWidth = kBoneTextureWidth;
        desc.imageHeight = desc.allocHeight = kMaxBones;
        desc.levels = 1;
        boneTexture_.reset(device->CreateTexture(desc));
        if (!boneTexture_) {
            // Remembered so that a device that cannot make the texture is not asked again at every
            // draw.
            boneTextureFailed_ = true;
            return;
        }
        // Neighbouring texels are separate matrix rows, so filtering would mix unrelated values.
        boneTexture_->SetFilter(false);
        boneTexture_->SetMipFilter(false);
        boneTexture_->SetAddressU(kAddressClamp);
        boneTexture_->SetAddressV(kAddressClamp);
    }
    static std::array<float, kBoneTextureWidth * 4 * kMaxBones> texels;
    // Clears the rows beyond count, which the shared array may still hold from a larger skeleton.
    texels.fill(0.0f);
    // Bone 2, row 1, column 3 goes to float (2 * 4 + 1) * 4 + 3 = 39.
    for (int32_t i = 0; i < count; ++i)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                texels[static_cast<size_t>((i * kBoneTextureWidth + r) * 4 + c)] = rows[i].m[r][c];
    // The row pitch is 64 bytes: four texels of 16 bytes.
    boneTexture_->LoadFromMemory(TextureRect{0, 0, kBoneTextureWidth, kMaxBones}, 0,
                                 LockedBits{texels.data(), kBoneTextureWidth * 16}, kFormatA32B32G32R32F);
    holder_->SetTexture(textureParam_, boneTexture_.get());
}

void Skeleton::Render(const Matrix4& world, int32_t pass, int32_t technique) {
    // The pass becomes a bit position in a 32-bit mask, so it must lie within 0 to 31.
    if (!holder_ || pass < 0 || pass > 31) return;
    // A mask of 5 lets passes 0 and 2 draw; pass 1 returns here.
    if (!(holder_->SelectTechnique(technique) & static_cast<int32_t>(1u << pass))) return;
    const int32_t count = std::min(static_cast<int32_t>(boneMatrices_.size()), kMaxBones);
    static std::array<Matrix4, kMaxBones> rows;
    Matrix4* scratch = Scratch();
    const bool untransposed = holder_->BoneMatricesUntransposed();
    for (int32_t i = 0; i < count; ++i) {
        // Skinning comes first, then the world matrix. The untransposed product is kept apart
        // because the texture needs it in that form even when the parameters are transposed.
        rows[static_cast<size_t>(i)] = boneMatrices_[static_cast<size_t>(i)] * world;
        scratch[i] = untransposed ? rows[static_cast<size_t>(i)] : rows[static_cast<size_t>(i)].Transposed();
        holder_->SetMatrix(params_[static_cast<size_t>(i)], &scratch[i]);
    }
    if (!untransposed) UpdateBoneTexture(rows.data(), count);
    holder_->RenderSkinned(scratch, count, world, pass, technique);
    // The holder refers to the texture only while it draws, so it never outlives the skeleton's.
    if (textureParam_ >= 0) holder_->SetTexture(textureParam_, nullptr);
}

// ---- writing -------------------------------------------------------------------------------------

std::vector<uint8_t> EncodeSkeleton(const std::vector<SkeletonBone>& topLevel, int32_t version) {
    // The tree is not checked: one with too many bones or clashing indices is written, but Load
    // refuses it.
    ByteWriter w;
    w.Magic();
    w.Int(0);
    w.Int(kSkeletonFileKind);
    w.Int(version);
    // The same version test as in Load; the two must agree or every later field shifts.
    if (version >= 2) w.Int(0);
    w.Int(static_cast<int32_t>(topLevel.size()));
    for (const SkeletonBone& b : topLevel)
        WriteBone(w, b, version);
    return w.Take();
}

}  // namespace zr
