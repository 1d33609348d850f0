/*
 * Loads, checks, samples and writes keyed bone poses. Read accepts both file layouts and turns
 * either into the same position and rotation per bone, and the two encoders write what its two
 * branches expect. The loading and in-memory constructors keep keys only if KeysFit accepts them,
 * else the animation ends up empty. SamplePose relies on that when it indexes a key's poses after
 * checking the bone against the name list alone.
 */
#include "devices/meshes/animation.h"

#include <cmath>
#include <memory>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "devices/meshes/byte_writer.h"

namespace zr {

namespace {

// Every key's pose list covers every bone; durations are finite and not negative.
bool KeysFit(const std::vector<WString>& bones, const std::vector<AnimationKey>& keys, WString* reason) {
    for (size_t k = 0; k < keys.size(); ++k) {
        if (keys[k].poses.size() != bones.size()) {
            *reason =
                FormatString("key %d has %d poses for %d bones", static_cast<int32_t>(k),
                             static_cast<int32_t>(keys[k].poses.size()), static_cast<int32_t>(bones.size()));
            return false;
        }
        // NaN compares false with everything, so the sign test alone would let it through into the
        // length sums.
        if (!std::isfinite(keys[k].duration) || keys[k].duration < 0.0f) {
            *reason = FormatString("key %d lasts %g seconds", static_cast<int32_t>(k), keys[k].duration);
            return false;
        }
    }
    return true;
}

}  // namespace

Animation::Animation(std::vector<WString> boneNames, std::vector<AnimationKey> keys)
    : boneNames_(std::move(boneNames)), keys_(std::move(keys)) {
    WString reason;
    if (!KeysFit(boneNames_, keys_, &reason)) {
        // A mismatch drops bones and keys together, so the lengths computed below come out as 0.
        LogMessage("Animation: %s", reason);
        boneNames_.clear();
        keys_.clear();
    }
    ComputeLengths();
}

Animation::Animation(WStringView name, bool report) {
    // The last four characters are cut whatever they are: "Walk.ZRM" gives "Walk.ZRA", and a name
    // of four characters or fewer gives just ".ZRA".
    const WString file = WString(name.size() > 4 ? name.substr(0, name.size() - 4) : WStringView()) + u".ZRA";
    if (!Files().Exists(file)) return;
    std::unique_ptr<Stream> s = Files().OpenUnique(file);
    if (s->GetSize() < 10) {
        if (report) LogMessage("Failed loading animation %s", name);
        return;
    }
    WString reason;
    if (!Read(*s, name, &reason)) {
        // Read fills the members as it goes, so a failure can leave half an animation behind,
        // which is dropped here. The reason stays empty when Read has already logged that the file
        // is foreign, so that is not reported twice.
        boneNames_.clear();
        keys_.clear();
        length_ = loopLength_ = 0.0f;
        if (!reason.empty()) LogMessage("%s is damaged: %s", name, reason);
    }
}

bool Animation::Read(Stream& s, WStringView name, WString* reason) {
    if (!s.ReadZr2Magic()) {
        LogMessage("%s is NOT a ZRA File", name);
        return false;
    }
    const bool current = s.ReadInt() == kAnimationFileVersion;
    float storedLength = 0.0f;
    if (!current) {
        // In the older layout the version is the second int32. The int32 after it and the float
        // after the length are read only to move the stream on to the bone count.
        const int32_t version = s.ReadInt();
        s.ReadInt();
        if (version != kAnimationFileVersion) {
            LogMessage("%s is NOT a ZRA File", name);
            return false;
        }
        storedLength = s.ReadFloat();
        s.ReadFloat();
    }
    const int32_t boneCount = s.ReadCount(4);
    boneNames_.resize(static_cast<size_t>(boneCount));
    for (WString& bone : boneNames_) {
        bone = s.ReadString();
        if (!current) s.Skip(28);
        if (s.Failed()) break;
    }
    // Each key holds its duration and one pose per bone.
    const int64_t keyBytes = 4 + static_cast<int64_t>(boneCount) * (current ? 64 : 28);
    const int32_t keyCount = s.Failed() ? 0 : s.ReadInt();
    // The counts are checked before the keys are allocated, so a damaged count cannot ask for huge
    // memory. Dividing avoids overflow in the product, and the keyCount > 0 test guards the
    // division. With 2 bones in the current layout a key takes 4 + 2 * 64 = 132 bytes; if 1000
    // remain, 7 keys pass (1000 / 7 = 142) and 8 are refused (1000 / 8 = 125).
    if (s.Failed() || keyCount < 0 || (keyCount > 0 && keyBytes > s.Remaining() / keyCount)) {
        *reason = u"its counts do not fit the file";
        return false;
    }
    keys_.resize(static_cast<size_t>(keyCount));
    for (AnimationKey& key : keys_) {
        key.duration = s.ReadFloat();
        key.poses.resize(static_cast<size_t>(boneCount));
        for (KeyPose& pose : key.poses) {
            if (current) {
                Matrix4 m;
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        m.m[r][c] = s.ReadFloat();
                // Just translation and rotation are kept from the matrix, so both layouts end in
                // the same KeyPose.
                pose.position = m.GetTranslation();
                pose.rotation = Quaternion::FromMatrix(m);
            } else {
                pose.position.x = s.ReadFloat();
                pose.position.y = s.ReadFloat();
                pose.position.z = s.ReadFloat();
                pose.rotation.x = s.ReadFloat();
                pose.rotation.y = s.ReadFloat();
                pose.rotation.z = s.ReadFloat();
                pose.rotation.w = s.ReadFloat();
            }
        }
    }
    if (s.Failed()) {
        *reason = u"it ends too early";
        return false;
    }
    if (!KeysFit(boneNames_, keys_, reason)) return false;
    ComputeLengths();
    // This must follow ComputeLengths, which would overwrite the stored value. The loop length is
    // still the one summed from the keys.
    if (!current) length_ = storedLength;
    return true;
}

// Durations of 0.5, 0.25 and 0.25 give a length of 1.0 and a loop length of 0.75; a single key
// gives a loop length of 0.
void Animation::ComputeLengths() {
    length_ = loopLength_ = 0.0f;
    for (size_t k = 0; k < keys_.size(); ++k) {
        length_ += keys_[k].duration;
        if (k + 1 < keys_.size()) loopLength_ += keys_[k].duration;
    }
}

// The blend factor is the time divided by the key's duration, so 0.1 into a key of 0.4 seconds
// gives 0.25. It is not clamped: the caller picks the key and passes a time within its duration.
KeyPose Animation::SamplePose(int32_t bone, int32_t key, float timeInKey, bool looping) const {
    const int32_t n = KeyCount();
    if (bone < 0 || bone >= static_cast<int32_t>(boneNames_.size()) || key < 0 || key >= n) return KeyPose();
    const AnimationKey& k = keys_[static_cast<size_t>(key)];
    // Starting from the key itself makes the last key hold when not looping, since both ends of
    // the blend are then the same pose. When looping over 3 keys, key 2 leads to (2 + 1) % 3 = 0.
    int32_t next = key;
    if (looping)
        next = (key + 1) % n;
    else if (key + 1 < n)
        next = key + 1;
    const KeyPose& a = k.poses[static_cast<size_t>(bone)];
    const KeyPose& b = keys_[static_cast<size_t>(next)].poses[static_cast<size_t>(bone)];
    // A key that lasts no time shows its own pose.
    const float f = k.duration > 0.0f ? timeInKey / k.duration : 0.0f;
    KeyPose out;
    out.position = LerpVector3(a.position, b.position, f);
    out.rotation = QuaternionSlerpNormalized(a.rotation, b.rotation, f);
    return out;
}

void Animation::GetFirstLastPosition(int32_t bone, Vector3* first, Vector3* last) const {
    *first = *last = Vector3();
    if (bone < 0 || bone >= static_cast<int32_t>(boneNames_.size()) || keys_.empty()) return;
    *first = keys_.front().poses[static_cast<size_t>(bone)].position;
    *last = keys_.back().poses[static_cast<size_t>(bone)].position;
}

int32_t Animation::FindBone(WStringView name) const {
    for (size_t i = 0; i < boneNames_.size(); ++i)
        if (WideEqualsNoCase(boneNames_[i], name)) return static_cast<int32_t>(i);
    return -1;
}

std::vector<uint8_t> EncodeAnimation(const std::vector<WString>& boneNames,
                                     const std::vector<AnimationKey>& keys) {
    ByteWriter w;
    w.Magic();
    w.Int(kAnimationFileVersion);
    w.Int(static_cast<int32_t>(boneNames.size()));
    for (const WString& b : boneNames)
        w.String(b);
    w.Int(static_cast<int32_t>(keys.size()));
    for (const AnimationKey& k : keys) {
        w.Float(k.duration);
        for (size_t b = 0; b < boneNames.size(); ++b) {
            // Read expects exactly one pose per bone in each key, so a missing pose is written as
            // a default one and surplus poses are left out.
            const KeyPose pose = b < k.poses.size() ? k.poses[b] : KeyPose();
            Matrix4 m = Matrix4::Rotation(pose.rotation);
            m.SetTranslation(pose.position);
            w.Matrix(m);
        }
    }
    return w.Take();
}

std::vector<uint8_t> EncodeAnimationOlderLayout(const std::vector<WString>& boneNames,
                                                const std::vector<AnimationKey>& keys, float length) {
    ByteWriter w;
    w.Magic();
    // Read takes a first int32 other than kAnimationFileVersion as the sign of the older layout,
    // so this value must differ from it.
    w.Int(0);
    w.Int(kAnimationFileVersion);
    w.Int(0);
    w.Float(length);
    w.Float(0.0f);
    w.Int(static_cast<int32_t>(boneNames.size()));
    for (const WString& b : boneNames) {
        w.String(b);
        // Seven int32 make up the 28 bytes that Read skips after each bone name.
        for (int i = 0; i < 7; ++i)
            w.Int(0);
    }
    w.Int(static_cast<int32_t>(keys.size()));
    for (const AnimationKey& k : keys) {
        w.Float(k.duration);
        for (size_t b = 0; b < boneNames.size(); ++b) {
            const KeyPose pose = b < k.poses.size() ? k.poses[b] : KeyPose();
            w.Vector(pose.position);
            w.Rotation(pose.rotation);
        }
    }
    return w.Take();
}

}  // namespace zr
