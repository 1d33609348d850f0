// Animation files, sampling, and the tracks that play them on a skeleton: advancing, blending,
// dropping older tracks and root motion.
#include <gtest/gtest.h>

#include <chrono>

#include "core/base/log.h"
#include "core/math/scalar.h"
#include "devices/meshes/animation.h"
#include "devices/meshes/skeleton.h"
#include "tests/devices/meshes/meshes_fixture.h"

namespace zr::test {
namespace {

KeyPose At(const Vector3& p, const Quaternion& q = Quaternion::Identity) {
    return KeyPose{p, q};
}

// Keys of `count` poses of one bone each, positions (0, 0, i / 10), lasting `duration` each.
std::vector<AnimationKey> StepKeys(int count, float duration) {
    std::vector<AnimationKey> keys;
    for (int i = 0; i < count; ++i)
        keys.push_back(AnimationKey{duration, {At({0, 0, 0.1f * static_cast<float>(i)})}});
    return keys;
}

using AnimationFileTest = MeshDataFixture;

TEST_F(AnimationFileTest, BothLayoutsReadBack) {
    const Quaternion turn = Quaternion::FromAxisAngle(Vector3::UnitX, 0.6f);
    std::vector<AnimationKey> keys = {{0.5f, {At({1, 2, 3}), At({0, 0, 0}, turn)}},
                                      {0.25f, {At({4, 5, 6}, turn), At({0, 1, 0})}},
                                      {0.75f, {At({7, 8, 9}), At({0, 0, 1}, turn)}}};
    WriteBytes("Walk.ZRA", EncodeAnimation({u"Hips", u"Leg"}, keys));
    WriteBytes("Old.ZRA", EncodeAnimationOlderLayout({u"Hips", u"Leg"}, keys, 3.5f));
    // The name's extension, whatever it is, becomes ".ZRA".
    const Animation current(u"Walk.ANM", true);
    const Animation older(u"Old.xyz", true);
    for (const Animation* a : {&current, &older}) {
        ASSERT_EQ(a->KeyCount(), 3);
        EXPECT_EQ(a->GetBoneNames(), (std::vector<WString>{u"Hips", u"Leg"}));
        EXPECT_EQ(a->FindBone(u"LEG"), 1);
        EXPECT_EQ(a->FindBone(u"Arm"), -1);
        EXPECT_FLOAT_EQ(a->GetLoopLength(), 0.75f);
        EXPECT_EQ(a->GetKeys()[1].poses[0].position, Vector3(4, 5, 6));
        EXPECT_TRUE(Near(a->GetKeys()[2].poses[1].position, Vector3(0, 0, 1)));
        const Quaternion q = a->GetKeys()[1].poses[0].rotation;
        EXPECT_NEAR(std::fabs(Quaternion::Dot(q, turn)), 1.0f, 1e-5f);
    }
    // The current layout sums the durations; the older one keeps its stored length.
    EXPECT_FLOAT_EQ(current.GetLength(), 1.5f);
    EXPECT_FLOAT_EQ(current.GetDuration(true), 0.75f);
    EXPECT_FLOAT_EQ(older.GetLength(), 3.5f);
}

TEST_F(AnimationFileTest, BadFilesLeaveAnEmptyAnimation) {
    std::vector<uint8_t> cut = EncodeAnimation({u"Hips"}, StepKeys(3, 0.5f));
    cut.resize(cut.size() - 10);
    std::vector<uint8_t> version = EncodeAnimationOlderLayout({u"Hips"}, StepKeys(3, 0.5f), 1.0f);
    version[7] = 1;
    std::vector<uint8_t> negative = EncodeAnimation({u"Hips"}, StepKeys(3, -0.5f));
    std::vector<uint8_t> hugeKeys = EncodeAnimation({u"Hips"}, StepKeys(1, 0.5f));
    // The key count follows the magic, version, bone count and the name "Hips".
    hugeKeys[19] = hugeKeys[20] = 0xFF;
    hugeKeys[21] = 0x0F;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool report;
        const char* line;  // null: nothing is said
    };
    const Case cases[] = {
        {"short, asked to report", {'Z', 'R', '2', 0, 0}, true, "Failed loading animation Bad.anm"},
        {"short, not asked", {'Z', 'R', '2', 0, 0}, false, nullptr},
        {"foreign", {'Z', 'R', '3', 0, 0, 0x10, 0, 0, 0, 0, 0, 0}, true, "Bad.anm is NOT a ZRA File"},
        {"older layout of another version", version, true, "Bad.anm is NOT a ZRA File"},
        {"cut short", cut, true, "Bad.anm is damaged"},
        {"more keys than bytes", hugeKeys, true, "Bad.anm is damaged"},
        {"a negative duration", negative, true, "Bad.anm is damaged: key 0 lasts -0.5 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes("Bad.ZRA", c.bytes);
        LogCapture log;
        const Animation a(u"Bad.anm", c.report);
        EXPECT_TRUE(a.IsEmpty());
        EXPECT_TRUE(a.GetBoneNames().empty());
        EXPECT_EQ(a.GetLength(), 0.0f);
        if (c.line)
            EXPECT_TRUE(log.Contains(c.line));
        else
            EXPECT_TRUE(log.Lines().empty());
    }
    LogCapture log;
    EXPECT_TRUE(Animation(u"Missing.ANM", true).IsEmpty());
    EXPECT_TRUE(log.Lines().empty());
}

TEST(AnimationSampleTest, KeysInterpolateAndTheLastOneLoopsOrHolds) {
    const Animation a({u"Bone"}, StepKeys(4, 0.5f));
    EXPECT_FLOAT_EQ(a.GetLength(), 2.0f);
    EXPECT_FLOAT_EQ(a.GetLoopLength(), 1.5f);
    EXPECT_TRUE(Near(a.SamplePose(0, 1, 0.25f, false).position, Vector3(0, 0, 0.15f)));
    // Past the key's end the factor stops at the next key.
    EXPECT_TRUE(Near(a.SamplePose(0, 1, 2.0f, false).position, Vector3(0, 0, 0.2f)));
    EXPECT_TRUE(Near(a.SamplePose(0, 3, 0.25f, false).position, Vector3(0, 0, 0.3f)));
    EXPECT_TRUE(Near(a.SamplePose(0, 3, 0.25f, true).position, Vector3(0, 0, 0.15f)));
    // A key that lasts no time shows its own pose.
    const Animation still({u"Bone"}, StepKeys(2, 0.0f));
    EXPECT_EQ(still.SamplePose(0, 0, 0.0f, true).position, Vector3());
    // Out of range: the rest pose.
    EXPECT_EQ(a.SamplePose(1, 0, 0, false).position, Vector3());
    EXPECT_EQ(a.SamplePose(0, 4, 0, false).rotation, Quaternion::Identity);
}

// ---- tracks --------------------------------------------------------------------------------------

// Root (2) carries Hips (0), the root-motion bone, which carries Leg (1).
class TrackTest : public ::testing::Test {
protected:
    TrackTest() {
        SkeletonBone root = Bone(u"Root", 2, {0, 0, 0}, {0, 0.1f, 0});
        SkeletonBone hips = Bone(u"Hips", 0, {0, 1, 0}, {0, 2, 0});
        hips.children.push_back(Bone(u"Leg", 1, {0, 1, 0}, {0, 0, 0}));
        root.children.push_back(hips);
        skeleton = std::make_unique<Skeleton>(std::vector<SkeletonBone>{root}, nullptr);
    }

    // The leg's foot (its bind tail) as the skeleton places it now.
    Vector3 Foot() const {
        Vector3 p(0, 0, 0);
        skeleton->TransformByBone(skeleton->FindBone(u"Leg"), &p, nullptr);
        return p;
    }

    // The foot of a leg blended half way between rest and a quarter turn about +X: the middle of
    // the leg moves along the straight line between the two poses' middles, the leg turns 45
    // degrees, and the foot lies half a leg from the middle.
    static Vector3 HalfwayFoot() {
        const float s = std::sqrt(0.5f);
        return Vector3(0, 0.75f - 0.5f * s, -0.25f - 0.5f * s);
    }

    // An animation of the leg turned by angle (radians) about X at the hip, over `keys` keys of
    // `duration` seconds, with the hips travelling `step` along +Z per key.
    static Animation Swing(float angle, int keys = 2, float duration = 0.5f, float step = 0.0f) {
        std::vector<AnimationKey> k;
        for (int i = 0; i < keys; ++i) {
            AnimationKey key;
            key.duration = duration;
            key.poses = {At({0, 0, step * static_cast<float>(i)}),
                         TurnAbout({0, 1, 0}, Vector3::UnitX, angle)};
            k.push_back(key);
        }
        return Animation({u"hips", u"LEG"}, k);
    }

    std::unique_ptr<Skeleton> skeleton;
};

TEST_F(TrackTest, APoseTurnsTheBoneAboutItsParentsFrame) {
    const Animation swing = Swing(kPi / 2.0f);
    skeleton->AttachAnimation(&swing);
    ASSERT_NE(skeleton->PlayAnimation(&swing, 0, -1, 0, 1), nullptr);
    skeleton->Update(0.1f);
    // A quarter turn about +X takes the foot (0, -1, 0) below the hip to (0, 0, -1) from it.
    EXPECT_TRUE(Near(Foot(), Vector3(0, 1, -1)));
    EXPECT_EQ(skeleton->GetTopAnimation(), &swing);
    EXPECT_FLOAT_EQ(skeleton->GetTopTrackTime(), 0.1f);
}

TEST_F(TrackTest, PlaysCountLoopsAndTheLastPlayHoldsTheLastKey) {
    const Animation walk({u"Hips"}, StepKeys(4, 0.5f));  // a loop lasts 1.5 seconds
    skeleton->AttachAnimation(&walk);
    AnimationTrack* once = skeleton->PlayAnimation(&walk, 0, 1, 0, 1);
    ASSERT_NE(once, nullptr);
    for (int i = 0; i < 30; ++i)
        skeleton->Update(0.1f);
    EXPECT_EQ(once->key, 3);
    EXPECT_EQ(once->plays, 0);
    EXPECT_EQ(once->completedLoops, 0.0f);
    // Holding: the root sits on the last key's position and stays there.
    EXPECT_TRUE(Near(once->currentRoot, Vector3(0, 0, 0.3f)));
    skeleton->Update(5.0f);
    EXPECT_EQ(once->key, 3);
    EXPECT_TRUE(Near(once->currentRoot, Vector3(0, 0, 0.3f)));

    AnimationTrack* endless = skeleton->PlayAnimation(&walk, 0, -1, 0, 1);
    for (int i = 0; i < 47; ++i)
        skeleton->Update(0.1f);
    // 4.7 seconds, of which an update moves the keys on by what came before it (4.6): three loops
    // of 1.5 seconds.
    EXPECT_EQ(endless->completedLoops, 3.0f);
    EXPECT_EQ(endless->key, 0);
    EXPECT_EQ(endless->plays, -1);
}

TEST_F(TrackTest, NoFrameTimeAndNoAnimationCanStallTheUpdate) {
    const Animation still({u"Hips"}, StepKeys(3, 0.0f));
    const Animation walk({u"Hips"}, StepKeys(3, 0.5f));
    skeleton->AttachAnimation(&still);
    skeleton->AttachAnimation(&walk);
    AnimationTrack* stuck = skeleton->PlayAnimation(&still, 0, -1, 0, 1);
    const auto start = std::chrono::steady_clock::now();
    skeleton->Update(1.0f);
    EXPECT_EQ(stuck->key, 0);
    // A frame of a million seconds skips whole loops at once.
    AnimationTrack* fast = skeleton->PlayAnimation(&walk, 0, -1, 0, 1);
    fast->exclusive = false;
    skeleton->Update(0.0f);
    skeleton->Update(1.0e6f);
    skeleton->Update(0.0f);
    EXPECT_NEAR(fast->completedLoops, 1.0e6f, 2.0f);
    AnimationTrack* counted = skeleton->PlayAnimation(&walk, 0, 5, 0, 1);
    counted->exclusive = false;
    skeleton->Update(0.0f);
    skeleton->Update(1.0e6f);
    skeleton->Update(0.0f);
    EXPECT_EQ(counted->plays, 0);
    EXPECT_EQ(counted->completedLoops, 4.0f);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(TrackTest, BlendingInTakesTheBlendTimeWhateverTheSpeed) {
    const Animation rest = Swing(0.0f), swing = Swing(kPi / 2.0f);
    skeleton->AttachAnimation(&rest);
    skeleton->AttachAnimation(&swing);
    skeleton->PlayAnimation(&rest, 0, -1, 0, 1);
    AnimationTrack* in = skeleton->PlayAnimation(&swing, 0, -1, 0.25f, 3.0f);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->blendWeight, 0.0f);
    skeleton->Update(0.125f);
    EXPECT_FLOAT_EQ(in->effectiveWeight, 0.5f);
    ASSERT_EQ(skeleton->GetTracks().size(), 2u);
    // Half way: the leg has turned 45 degrees, and its middle lies half way between the two
    // poses' middles (0, 0.5, 0) and (0, 1, -0.5).
    EXPECT_TRUE(Near(Foot(), HalfwayFoot()));
    skeleton->Update(0.125f);
    // At full weight the exclusive newcomer drops the older track.
    EXPECT_EQ(in->blendWeight, 1.0f);
    ASSERT_EQ(skeleton->GetTracks().size(), 1u);
    EXPECT_EQ(skeleton->GetTracks()[0], in);
    EXPECT_TRUE(Near(Foot(), Vector3(0, 1, -1)));
}

TEST_F(TrackTest, AdvancingWithoutPosingLeavesTheBonesUntilThePoseCatchesUp) {
    const Animation rest = Swing(0.0f), swing = Swing(kPi / 2.0f);
    skeleton->AttachAnimation(&rest);
    skeleton->AttachAnimation(&swing);
    skeleton->PlayAnimation(&rest, 0, -1, 0, 1);
    skeleton->Update(0.1f);
    const Vector3 before = Foot();
    AnimationTrack* in = skeleton->PlayAnimation(&swing, 0, -1, 0.25f, 3.0f);
    ASSERT_NE(in, nullptr);
    // Two advances: the tracks move on (the blend is half way), the bones stay.
    skeleton->Advance(0.0625f);
    skeleton->Advance(0.0625f);
    EXPECT_FLOAT_EQ(in->effectiveWeight, 0.5f);
    EXPECT_TRUE(Near(Foot(), before));
    // One pose: where two updates would have put the foot.
    skeleton->Pose();
    EXPECT_TRUE(Near(Foot(), HalfwayFoot()));
}

TEST_F(TrackTest, CallersTracksBlendByTheirOwnWeights) {
    const Animation rest = Swing(0.0f), swing = Swing(kPi / 2.0f), other = Swing(kPi);
    std::vector<AnimationTrack> records(3);
    records[0].animation = &rest;
    records[1].animation = &swing;
    records[1].baseWeight = 0.5f;
    records[1].exclusive = false;
    records[2].animation = &other;  // never attached: skipped
    skeleton->AttachAnimations({records[0], records[1]});
    skeleton->PlayTracks(records);
    ASSERT_EQ(skeleton->GetTracks().size(), 2u);
    EXPECT_EQ(skeleton->GetTracks()[1], &records[1]);
    EXPECT_FALSE(records[1].owned);
    skeleton->Update(0.1f);
    EXPECT_TRUE(Near(Foot(), HalfwayFoot()));
    // An animation that was never attached starts nothing.
    EXPECT_EQ(skeleton->PlayAnimation(&other, 0, -1, 0, 1), nullptr);
    // A full-weight track that is not exclusive keeps the older ones.
    records[1].baseWeight = 1.0f;
    skeleton->Update(0.1f);
    EXPECT_EQ(skeleton->GetTracks().size(), 2u);
    EXPECT_TRUE(Near(Foot(), Vector3(0, 1, -1)));
}

TEST_F(TrackTest, TheRootMotionBoneTravelsAsRootMotionNotInThePose) {
    // Five keys of half a second, the hips 0.1 further along +Z each: 0.4 per two-second loop.
    const Animation walk = Swing(0.0f, 5, 0.5f, 0.1f);
    skeleton->AttachAnimation(&walk);
    AnimationTrack* t = skeleton->PlayAnimation(&walk, 0, -1, 0, 1);
    EXPECT_TRUE(Near(t->loopDisplacement, Vector3(0, 0, 0.4f)));
    skeleton->Update(0.25f);
    EXPECT_TRUE(Near(skeleton->GetRootDisplacement(), Vector3(0, 0, 0.05f)));
    // Taking it twice in one frame gives the same motion.
    EXPECT_TRUE(Near(skeleton->TakeRootMotion(), Vector3(0, 0, 0.05f)));
    EXPECT_TRUE(Near(skeleton->TakeRootMotion(), Vector3(0, 0, 0.05f)));
    // The hips stay where the bind pose has them.
    Vector3 hip(0, 1, 0);
    skeleton->TransformByBone(skeleton->FindBone(u"Hips"), &hip, nullptr);
    EXPECT_TRUE(Near(hip, Vector3(0, 1, 0)));
    // Across two loop ends: 4.15 seconds in all are two loops (0.8) and 0.15 seconds into the
    // first key (0.03).
    Vector3 travelled = Vector3(0, 0, 0.05f);
    for (int i = 0; i < 39; ++i) {
        skeleton->Update(0.1f);
        travelled += skeleton->TakeRootMotion();
    }
    EXPECT_EQ(t->completedLoops, 2.0f);
    EXPECT_TRUE(Near(travelled, Vector3(0, 0, 0.83f), 1e-4f));
}

TEST_F(TrackTest, WithoutTracksTheBonesKeepTheirLastPose) {
    const Animation swing = Swing(kPi / 2.0f);
    skeleton->AttachAnimation(&swing);
    skeleton->Update(0.1f);
    EXPECT_TRUE(Near(Foot(), Vector3(0, 0, 0)));
    skeleton->PlayAnimation(&swing, 0, -1, 0, 1);
    skeleton->Update(0.1f);
    EXPECT_TRUE(Near(Foot(), Vector3(0, 1, -1)));
    // An animation of no keys poses every bone at rest.
    const Animation empty;
    skeleton->AttachAnimation(&empty);
    skeleton->PlayAnimation(&empty, 0, -1, 0, 1);
    skeleton->Update(0.1f);
    EXPECT_TRUE(Near(Foot(), Vector3(0, 0, 0)));
    EXPECT_EQ(skeleton->GetTracks().size(), 1u);
}

}  // namespace
}  // namespace zr::test
