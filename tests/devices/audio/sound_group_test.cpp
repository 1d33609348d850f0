/*
 * Checks how volumes multiply down a tree of sound groups and how members join and leave it. A
 * probe member stands at the end of a chain and records the product it computes whenever its
 * volume is set, so a change higher up shows only if the groups pass it down. The last test does
 * the same on the game's shared groups, which must be set up first.
 */
#include "devices/audio/sound_group.h"

#include <gtest/gtest.h>

#include "devices/audio/game_sound_groups.h"

namespace zr {
namespace {

// A member that records the effective volume it computed.
class Probe : public SoundGroupMember {
public:
    void SetVolume(float v) override {
        ownVolume_ = v;
        // A group's GetVolume() already includes its parents: 0.8 under a master of 0.5 gives 0.4,
        // and 0.5 x 0.4 = 0.2.
        effective = parent_ ? v * parent_->GetVolume() : v;
    }
    float GetVolume() const override { return ownVolume_; }
    float effective = -1.0f;
};

TEST(SoundGroupTest, EffectiveVolumeFollowsTheChain) {
    SoundGroup master, effects;
    master.SetVolume(0.5f);
    master.AddMember(&effects);
    effects.SetVolume(0.8f);
    Probe sound;
    sound.SetVolume(0.5f);
    effects.AddMember(&sound);
    EXPECT_FLOAT_EQ(sound.effective, 0.2f);
    master.SetVolume(1.0f);
    EXPECT_FLOAT_EQ(sound.effective, 0.4f);  // at once, through the middle group
    EXPECT_FLOAT_EQ(effects.GetVolume(), 0.8f);
    effects.RemoveMember(&sound);
    EXPECT_FLOAT_EQ(sound.effective, 0.5f);  // out of the group, its own volume alone
    EXPECT_EQ(sound.GetParent(), nullptr);
}

TEST(SoundGroupTest, MembersLeaveWhenDestroyedAndCyclesAreRefused) {
    SoundGroup a, b;
    {
        Probe p;
        a.AddMember(&p);
        EXPECT_EQ(a.Members().size(), 1u);
    }
    EXPECT_TRUE(a.Members().empty());
    a.AddMember(&b);
    b.AddMember(&a);  // would loop
    EXPECT_EQ(a.GetParent(), nullptr);
    a.AddMember(&a);
    // The one member is b; adding a to itself was refused.
    EXPECT_EQ(a.Members().size(), 1u);
}

TEST(SoundGroupTest, GameGroupsStartSilent) {
    SetUpGameSoundGroups();
    EXPECT_FLOAT_EQ(GameMasterSoundGroup().GetVolume(), 0.0f);
    EXPECT_EQ(GameEffectsSoundGroup().GetParent(), &GameMasterSoundGroup());
    EXPECT_EQ(GameSecondSoundGroup().GetParent(), &GameMasterSoundGroup());
    // With the master at 0 the effects group would read 0 whatever its own volume.
    GameMasterSoundGroup().SetVolume(1.0f);
    GameEffectsSoundGroup().SetVolume(0.5f);
    EXPECT_FLOAT_EQ(GameEffectsSoundGroup().GetVolume(), 0.5f);
}

}  // namespace
}  // namespace zr
