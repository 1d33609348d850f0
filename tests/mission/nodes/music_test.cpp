// The music node and the shared player: playlists from the preference, the player's thread opening
// streamed looping tracks in the music group, the track keys, reset, hold, and no audio device.
#include <gtest/gtest.h>

#include "core/base/file_paths.h"
#include "core/base/text_tree.h"
#include "mission/nodes/music.h"
#include "tests/mission/nodes/audio_fixtures.h"
#include "vehicles/control_bindings.h"

namespace zr::test {
namespace {

// Bindings whose presses the test sets for one input update.
class TestBindings : public ControlBindings {
public:
    float GetValue(WStringView) const override { return 0.0f; }
    bool IsActive(WStringView) const override { return false; }
    // Exactly one control can read as pressed at a time, the one whose name equals pressed. With
    // pressed left empty no named key matches, so updates outside PressKey step nothing.
    bool WasPressed(WStringView control) const override { return control == pressed; }
    int32_t GetInputType() const override { return 0; }
    WString pressed;
};

class MusicTest : public AudioNodeFixture {
protected:
    // The player is one shared instance that outlives each test, so a track, a playlist or a hold
    // left by the test before has to go before the first node is made. The bindings are a member
    // and already built when this body runs, so their address can be handed out here.
    MusicTest() {
        MusicPlayer::Instance().Shutdown();
        MusicPlayer::Instance().ClearPlaylist();
        MusicPlayer::Instance().SetHold(false);
        ConfigStore().Set(u"MusicPreference", u"Music\\Demo");
        SetControlBindings(&bindings);
    }
    ~MusicTest() override {
        // This body runs before the members are destroyed, so the shared pointer is dropped while
        // bindings still exists. Left set, it would point to a dead object once the test ends.
        SetControlBindings(nullptr);
        ConfigStore().Remove(u"MusicPreference");
    }
    zrPlayMusic* MusicNode() {
        auto* node = Add(new zrPlayMusic);
        Recorder* out = AddRecorder("out");
        node->targets = {out->GetId()};
        return node;
    }
    // The track once the player's thread has opened it.
    MixerVoice* Track() {
        // Tracks are opened on the player's own thread, so reading the current track straight
        // after a firing would race with it. Waiting for idle first makes the answer final; a null
        // track passes through the cast as null, which callers assert on.
        EXPECT_TRUE(player.WaitUntilIdle(10.0));
        return static_cast<MixerVoice*>(player.GetCurrentTrack());
    }
    WString TrackName() {
        const std::vector<WString> list = player.GetPlaylist();
        const int32_t index = player.GetTrackIndex();
        // The index is checked for both ends before use, so an empty list or a negative index
        // gives "?" instead of reading outside the list.
        return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)]
                                                                      : u"?";
    }
    void PressKey(zrPlayMusic* node, const char16_t* control) {
        bindings.pressed = control;
        float dt = 0.01f;
        node->HandleMessage(msg::zrUserInput.Hash(), &dt, sizeof(dt), 0);
        // The press lasts for a single input message. If the name stayed set, every later input
        // update would step the playlist again.
        bindings.pressed.clear();
    }

    MusicPlayer& player = MusicPlayer::Instance();
    TestBindings bindings;
};

TEST_F(MusicTest, TheFoldersMusicIsCollectedInOrder) {
    // Files of the folder itself come before those of its subfolder, and each path keeps the
    // folder prefix it was asked with. An empty folder, a path that climbs with ".." and an empty
    // name all give an empty list.
    EXPECT_EQ(
        MusicPlayer::CollectMusicFiles(u"Music\\Demo"),
        (std::vector<WString>{u"Music\\Demo\\A.OGG", u"Music\\Demo\\B.OGG", u"Music\\Demo\\More\\C.OGG"}));
    EXPECT_TRUE(MusicPlayer::CollectMusicFiles(u"Music\\Empty").empty());
    EXPECT_TRUE(MusicPlayer::CollectMusicFiles(u"..\\Music").empty());
    EXPECT_TRUE(MusicPlayer::CollectMusicFiles(u"").empty());
}

TEST_F(MusicTest, FiringPlaysAStreamedLoopingTrackInTheMusicGroup) {
    zrPlayMusic* node = MusicNode();
    node->volume = 0.75f;
    EXPECT_TRUE(player.ThreadRunning());  // the first node started it
    Trigger(node, 3);
    // The relayed trigger carries the node's own id as sender; the 3 that fired the node is only
    // remembered in lastSender.
    EXPECT_EQ(journal, Journal{"out trigger " + std::to_string(node->GetId())});
    EXPECT_EQ(player.GetPlaylist().size(), 3u);
    MixerVoice* track = Track();
    ASSERT_NE(track, nullptr);
    EXPECT_TRUE(track->IsStreamed());
    EXPECT_FALSE(track->Is3D());
    EXPECT_TRUE(track->IsPlaying());
    EXPECT_EQ(track->Channel().LoopCount(), -1);
    EXPECT_EQ(track->GetParent(), &GameSecondSoundGroup());
    EXPECT_EQ(node->musicStarted, 1);
    EXPECT_EQ(node->lastSender, 3);

    // Each update gives the track the node's volume.
    Update(node, 0.01f);
    EXPECT_FLOAT_EQ(track->GetVolume(), 0.75f);
    // The effective volume is half of what the node set, 0.75 * 0.5 = 0.375, so a factor from
    // outside the node also applies. The node's own value must therefore be read with GetVolume.
    EXPECT_FLOAT_EQ(track->EffectiveVolume(), 0.375f);

    // Firing again does not start it again.
    Trigger(node, 3);
    // The same pointer and a sound count of 1 together show that the second firing neither
    // reopened the track nor opened another beside it.
    EXPECT_EQ(Track(), track);
    EXPECT_EQ(audio.CreatedSoundCount(), 1u);
}

TEST_F(MusicTest, TrackKeysStepThroughThePlaylist) {
    zrPlayMusic* node = MusicNode();
    Trigger(node);
    ASSERT_NE(Track(), nullptr);
    const int32_t first = player.GetTrackIndex();
    PressKey(node, u"NextTrackKey");
    MixerVoice* next = Track();
    ASSERT_NE(next, nullptr);
    // The starting entry is not assumed to be the first, so the expected index is worked out from
    // it and wraps in the list of three: 2 gives (2 + 1) % 3 = 0.
    EXPECT_EQ(player.GetTrackIndex(), (first + 1) % 3);
    EXPECT_EQ(audio.CreatedSoundCount(), 1u);  // the earlier track was released
    PressKey(node, u"PrevTrackKey");
    ASSERT_NE(Track(), nullptr);
    EXPECT_EQ(player.GetTrackIndex(), first);
    // From the first entry, back goes to the last.
    for (int i = 0; i < 3 && player.GetTrackIndex() != 0; ++i)
        PressKey(node, u"NextTrackKey");
    // The loop above reads the index right after each key without waiting for the thread: the
    // index moves within the message, and only the opening of the track comes later. From 1 it
    // takes two steps, 1 to 2 to 0.
    ASSERT_EQ(player.GetTrackIndex(), 0);
    PressKey(node, u"PrevTrackKey");
    EXPECT_EQ(player.GetTrackIndex(), 2);
    EXPECT_EQ(TrackName(), u"Music\\Demo\\More\\C.OGG");
    ASSERT_NE(Track(), nullptr);
    EXPECT_EQ(audio.CreatedSoundCount(), 1u);
}

TEST_F(MusicTest, ResetStopsTheMusicAndTheNextFiringPlaysTheFollowingTrack) {
    zrPlayMusic* node = MusicNode();
    Trigger(node);
    ASSERT_NE(Track(), nullptr);
    const int32_t first = player.GetTrackIndex();
    SendByte(node, msg::zrTriggerReset);
    EXPECT_EQ(player.GetCurrentTrack(), nullptr);
    // No wait is needed here, as the reset releases the sound before the message returns.
    EXPECT_EQ(audio.CreatedSoundCount(), 0u);
    EXPECT_EQ(node->musicStarted, 0);
    // The step to the next track happens at the reset, not at the next firing. With first = 2 the
    // index is already 0 here, and the firing below plays entry 0 without moving it again.
    EXPECT_EQ(player.GetTrackIndex(), (first + 1) % 3);
    Trigger(node);
    ASSERT_NE(Track(), nullptr);
    EXPECT_EQ(player.GetTrackIndex(), (first + 1) % 3);

    // While held (a replay restarting the mission) the music plays on.
    player.SetHold(true);
    SendByte(node, msg::zrTriggerReset);
    EXPECT_NE(player.GetCurrentTrack(), nullptr);
    player.SetHold(false);
    uint8_t unused = 0;
    node->HandleMessage(msg::zrTriggerDestroy.Hash(), &unused, 1, 0);
    EXPECT_EQ(player.GetCurrentTrack(), nullptr);
}

TEST_F(MusicTest, DeletingANodeThatNeverPlayedLeavesTheMusicAlone) {
    zrPlayMusic* node = MusicNode();
    Trigger(node);
    ASSERT_NE(Track(), nullptr);
    // A node of the same kind that never fired (a box of the mission editor, a copy) goes away.
    delete new zrPlayMusic;
    auto* copy = new zrPlayMusic;
    // Only the file name is copied, not musicStarted, so the copy never counts as the node that
    // started the music and its deletion must not stop the track.
    copy->musicFile = node->musicFile;
    delete copy;
    EXPECT_NE(player.GetCurrentTrack(), nullptr);
    // The node that started the music stops it when it goes.
    EXPECT_EQ(node->musicStarted, 1);
    uint8_t unused = 0;
    node->HandleMessage(msg::zrTriggerDestroy.Hash(), &unused, 1, 0);
    EXPECT_EQ(player.GetCurrentTrack(), nullptr);
}

TEST_F(MusicTest, AMusicFilePlaysAloneAndNextRestartsIt) {
    zrPlayMusic* node = MusicNode();
    node->musicFile = u"Music\\Demo\\B.OGG";
    Trigger(node);
    ASSERT_NE(Track(), nullptr);
    // A musicFile on the node replaces the folder from the preference with a list of one. Next
    // then goes from 0 to (0 + 1) % 1 = 0, which reopens the same file, and the sound count stays
    // at 1 because the old track is released.
    EXPECT_EQ(player.GetPlaylist(), std::vector<WString>{u"Music\\Demo\\B.OGG"});
    PressKey(node, u"NextTrackKey");
    ASSERT_NE(Track(), nullptr);
    EXPECT_EQ(player.GetTrackIndex(), 0);
    EXPECT_EQ(audio.CreatedSoundCount(), 1u);
}

TEST_F(MusicTest, APreferenceWithoutMusicPlaysNothing) {
    for (const char16_t* preference : {u"Random", u"Music\\Empty", u"..\\Music\\Demo"}) {
        SCOPED_TRACE(ToUtf8(preference));
        player.ClearPlaylist();
        ConfigStore().Set(u"MusicPreference", preference);
        // "Random" picks a folder that holds music; take that folder away.
        std::filesystem::rename(std::filesystem::path(dir.Path()) / "Music" / "Demo",
                                std::filesystem::path(dir.Path()) / "Elsewhere");
        // The listings have to be dropped after each rename, or the search for music could still
        // answer with the folder as it was before the move.
        ClearFolderListings();
        zrPlayMusic* node = MusicNode();
        Trigger(node);
        EXPECT_TRUE(player.WaitUntilIdle(10.0));
        // A preference that yields no music leaves one empty entry in the playlist, not an empty
        // list, so a playlist size above zero does not mean that there is something to play.
        EXPECT_EQ(player.GetPlaylist(), std::vector<WString>{WString()});
        EXPECT_EQ(player.GetCurrentTrack(), nullptr);
        SendByte(node, msg::zrTriggerReset);
        std::filesystem::rename(std::filesystem::path(dir.Path()) / "Elsewhere",
                                std::filesystem::path(dir.Path()) / "Music" / "Demo");
        ClearFolderListings();
    }
    // With the folder back, "Random" finds it.
    player.ClearPlaylist();
    ConfigStore().Set(u"MusicPreference", u"Random");
    zrPlayMusic* node = MusicNode();
    Trigger(node);
    ASSERT_NE(Track(), nullptr);
    EXPECT_EQ(player.GetPlaylist().size(), 3u);
}

TEST_F(MusicTest, RestartAllRebuildsThePlaylistOfTheLiveNodes) {
    zrPlayMusic* node = MusicNode();
    // The node exists but has not fired yet, so it does not count as live and nothing may start.
    player.RestartAll();  // no live node: nothing
    EXPECT_EQ(player.GetCurrentTrack(), nullptr);
    Trigger(node);
    ASSERT_NE(Track(), nullptr);
    ConfigStore().Set(u"MusicPreference", u"Music\\Demo\\More");
    player.RestartAll();
    ASSERT_NE(Track(), nullptr);
    // The preference is read again on restart: the three entries of the demo folder shrink to the
    // one below More, with no reset or new firing of the node.
    EXPECT_EQ(player.GetPlaylist(), std::vector<WString>{u"Music\\Demo\\More\\C.OGG"});
}

TEST_F(MusicTest, WithoutAnAudioDeviceFiringStillFiresAndNothingPlays) {
    WithoutAudio();
    zrPlayMusic* node = MusicNode();
    Trigger(node, 2);
    // Relaying to the targets does not depend on the sound: the journal gets its entry although
    // musicStarted stays 0, so a mission's flow continues on a machine without a device.
    EXPECT_EQ(journal.size(), 1u);
    EXPECT_EQ(node->musicStarted, 0);
    // The track keys wake the thread, which has no device to open anything with.
    PressKey(node, u"NextTrackKey");
    EXPECT_TRUE(player.WaitUntilIdle(10.0));
    EXPECT_EQ(player.GetCurrentTrack(), nullptr);
    Update(node, 0.01f);
    SendByte(node, msg::zrTriggerReset);
    EXPECT_EQ(audio.CreatedSoundCount(), 0u);
}

TEST_F(MusicTest, TheMusicNodeDump) {
    zrPlayMusic* node = MusicNode();
    // The recorder is a test-only target, so it is taken out and the dump holds the music node
    // alone.
    node->targets.clear();
    node->musicFile = u"Music\\Demo\\A.OGG";
    node->volume = 0.3f;
    const std::vector<uint8_t> bytes = DumpOf(registry, {node->GetId()});
    ExpectSameAfterReadAndSave(bytes);
    CountingEntityRegistry r;
    auto* read = ReadOne<zrPlayMusic>(r, bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->musicFile, u"Music\\Demo\\A.OGG");
    EXPECT_EQ(read->volume, 0.3f);
    EXPECT_EQ(read->musicStarted, 0);
}

}  // namespace
}  // namespace zr::test
