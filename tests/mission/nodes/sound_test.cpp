// The sound, text, cut-scene and HUD nodes.
#include <gtest/gtest.h>

#include <set>

#include "mission/nodes/flow_nodes.h"
#include "mission/nodes/sound_nodes.h"
#include "tests/mission/nodes/audio_fixtures.h"

namespace zr::test {
namespace {

class SoundTest : public AudioNodeFixture {
protected:
    // Each call adds another recorder under the same name "out". With several nodes in one test
    // the journal therefore tells how often and with which sender they fired, but not which node
    // did.
    zrCreateSound* SoundNode(const char16_t* name) {
        auto* node = Add(new zrCreateSound);
        node->soundName = name;
        Recorder* out = AddRecorder("out");
        node->targets = {out->GetId()};
        return node;
    }
    // The cast is unchecked, so pass only a sound known to come from the mixer, and check it for
    // null before using the result.
    MixerVoice* Voice(Sound* s) { return static_cast<MixerVoice*>(s); }
};

TEST_F(SoundTest, OneShotsPlayOnceAtTheEffectsVolumeOrFullVolume) {
    zrCreateSound* node = SoundNode(u"Beep.WAV");
    Trigger(node, 8);
    // The same node is changed between triggers, so its settings must be read anew at each firing:
    // play 0 has the effects volume 0.25, play 1 the full 1.0 and play 2 is placed in space.
    node->fullVolume = 1;
    Trigger(node, 8);
    node->spatial = 1;
    node->offset = Vector3(10, 20, 30);
    node->minDistance = 5.0f;
    node->maxDistance = 50.0f;
    Trigger(node, 8);
    ASSERT_EQ(audio.plays.size(), 3u);
    EXPECT_EQ(audio.plays[0].file, u"Audio\\Beep.WAV");
    EXPECT_FALSE(audio.plays[0].is3D);
    EXPECT_FLOAT_EQ(audio.plays[0].volume, 0.25f);
    EXPECT_FLOAT_EQ(audio.plays[1].volume, 1.0f);
    EXPECT_TRUE(audio.plays[2].is3D);
    EXPECT_EQ(audio.plays[2].position, Vector3(10, 20, 30));
    EXPECT_EQ(audio.plays[2].minDistance, 5.0f);
    EXPECT_EQ(audio.plays[2].maxDistance, 50.0f);
    // The sender id 8 is handed on unchanged; the node does not put its own id in its place.
    EXPECT_EQ(journal, (Journal{"out trigger 8", "out trigger 8", "out trigger 8"}));
    // A one-shot leaves no created sound behind, so in the tests below this counter stands for
    // loops alone.
    EXPECT_EQ(audio.CreatedSoundCount(), 0u);
}

TEST_F(SoundTest, AWildcardPicksOneMatchingFileEachTime) {
    zrCreateSound* node = SoundNode(u"Be*.WAV");
    std::set<WString> picked;
    // If the pick is even, 40 firings miss one of the two files with a chance of 2 * 0.5^40, about
    // 2 in a million million. The set drops repeats, so the number of plays is checked separately.
    for (int i = 0; i < 40; ++i)
        Trigger(node);
    for (const RecordingAudio::Play& p : audio.plays)
        picked.insert(p.file);
    EXPECT_EQ(picked, (std::set<WString>{u"Audio\\Beep.WAV", u"Audio\\Bell.WAV"}));
    EXPECT_EQ(audio.plays.size(), 40u);
}

TEST_F(SoundTest, MissingOrOutsideSoundsPlayNothingAndStillFire) {
    // The list includes a pattern without a match, a path that climbs out with ".." and one that
    // starts with a backslash. The journal is cleared each time, so every name must produce
    // exactly one firing of its own.
    for (const char16_t* name : {u"Nothing*.WAV", u"", u"..\\..\\etc\\passwd", u"\\Beep.WAV"}) {
        zrCreateSound* node = SoundNode(name);
        journal.clear();
        Trigger(node, 3);
        EXPECT_EQ(journal, Journal{"out trigger 3"}) << ToUtf8(name);
    }
    // The plays are never cleared in the loop, so this one check covers all the names.
    EXPECT_TRUE(audio.plays.empty());
    EXPECT_TRUE(log.Contains("is not a file inside the game's folder"));
    // Disabled: nothing at all.
    zrCreateSound* node = SoundNode(u"Beep.WAV");
    // Disabling goes further than a missing file: the targets are not fired either.
    SendByte(node, msg::zrTriggerDisable);
    journal.clear();
    Trigger(node, 3);
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(audio.plays.empty());
}

TEST_F(SoundTest, ALoopFollowsItsEntityAndASecondFiringReplacesIt) {
    zrCreateSound* node = SoundNode(u"Horn.WAV");
    node->looped = 1;
    node->spatial = 1;
    node->offset = Vector3(0, 0, 5);
    auto* car = Add(new TestThing(Vector3(100, 0, 0)));
    // A quarter turn about Y carries the local offset (0, 0, 5) onto the world's +x axis, so the
    // sound belongs at 100 + 5 = 105. Without the rotation x would stay at 100.
    car->rotation = Quaternion::FromAxisAngle(Vector3(0, 1, 0), 1.5707964f);
    Recorder* carNode = AddRecorder("car node");
    carNode->entities = {car->GetId()};
    // The attachment goes through a node: attachNode holds the id of the recorder, and the
    // recorder's entity list holds the car.
    node->attachNode = carNode->GetId();

    Trigger(node);
    Sound* first = node->GetLoopSound();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(audio.CreatedSoundCount(), 1u);
    EXPECT_TRUE(Voice(first)->Is3D());
    EXPECT_EQ(Voice(first)->Channel().LoopCount(), -1);
    EXPECT_EQ(first->GetParent(), &GameEffectsSoundGroup());
    EXPECT_NEAR(Voice(first)->State3D()->position.x, 105.0f, 1e-3f);

    car->MoveTo(Vector3(200, 0, 0));
    // The car has moved but kept its rotation, so the update must bring the voice to 200 + 5 =
    // 205.
    Update(node, 0.01f);
    EXPECT_NEAR(Voice(first)->State3D()->position.x, 205.0f, 1e-3f);

    // The earlier loop is released, not leaked.
    Trigger(node);
    // From here on the pointer "first" must not be used, because the second firing released that
    // sound. A count of 1 with a loop present shows that the old one was replaced.
    EXPECT_NE(node->GetLoopSound(), nullptr);
    EXPECT_EQ(audio.CreatedSoundCount(), 1u);

    // Destroying the node releases its loop.
    uint8_t unused = 0;
    // The message may delete the node, so only the audio count is looked at afterwards.
    node->HandleMessage(msg::zrTriggerDestroy.Hash(), &unused, 1, 0);
    EXPECT_EQ(audio.CreatedSoundCount(), 0u);
}

TEST_F(SoundTest, DestroySoundTakesTheLoopsOfItsTargetsAndFiresNothing) {
    zrCreateSound* looping = SoundNode(u"Horn.WAV");
    looping->looped = 1;
    zrCreateSound* once = SoundNode(u"Beep.WAV");
    auto* destroy = Add(new zrDestroySound);
    Recorder* other = AddRecorder("other");
    // Only the looping node has anything to stop. The one-shot node, the recorder and the id 0
    // must be passed over without ending the walk through the list.
    destroy->targets = {once->GetId(), looping->GetId(), other->GetId(), 0};

    journal.clear();
    Trigger(destroy);  // nothing to stop yet
    EXPECT_TRUE(journal.empty());
    Trigger(looping);
    ASSERT_EQ(audio.CreatedSoundCount(), 1u);
    // Starting the loop fired that node's own target. Without this clear the last check would find
    // that entry and fail.
    journal.clear();
    Trigger(destroy);
    EXPECT_EQ(audio.CreatedSoundCount(), 0u);
    // The node must forget the released sound as well, or its pointer would dangle.
    EXPECT_EQ(looping->GetLoopSound(), nullptr);
    EXPECT_TRUE(journal.empty());
}

TEST_F(SoundTest, WithoutAnAudioDeviceSoundNodesStillFire) {
    WithoutAudio();
    zrCreateSound* node = SoundNode(u"Horn.WAV");
    node->looped = 1;
    Trigger(node, 2);
    node->looped = 0;
    Trigger(node, 2);
    // One firing comes from the looped path and one from the one-shot path.
    EXPECT_EQ(journal.size(), 2u);
    EXPECT_EQ(node->GetLoopSound(), nullptr);
    EXPECT_TRUE(audio.plays.empty());
}

// ---- text, cut-scene bars and HUD links ------------------------------------------------------

class HudNodeTest : public NodeFixture {
protected:
    HudNodeTest() { SetMissionServices(&services); }
    void Render(Entity* node, int32_t pass) {
        // The pass number is what decides whether a node draws: the bars answer to 30 and the HUD
        // links to 31.
        zrRender r(nullptr, pass);
        node->HandleMessage(msg::zrRender.Hash(), &r, sizeof(r), 0);
    }
    TestServices services;
};

TEST_F(HudNodeTest, TextMessagesShowTheirTextAndPassOn) {
    auto* text = Add(new zrCreateTextMessage);
    text->textKey = 1234;
    Recorder* out = AddRecorder("out");
    text->targets = {out->GetId()};
    Trigger(text, 6);
    ASSERT_EQ(services.shown.size(), 1u);
    EXPECT_EQ(services.shown[0], (std::pair<int32_t, int32_t>{1234, 0}));
    // Without a game object the text is not shown but the trigger still goes on, hence the journal
    // entry for 7. The disabled node does neither, so 8 leaves no trace.
    services.withGameObject = false;
    Trigger(text, 7);
    SendByte(text, msg::zrTriggerDisable);
    Trigger(text, 8);
    EXPECT_EQ(journal, (Journal{"out trigger 6", "out trigger 7"}));
    EXPECT_EQ(services.shown.size(), 1u);
}

TEST_F(HudNodeTest, SubtitlesBreakIntoWholeWords) {
    // Each character is 10 wide wherever it stands, so the width of 770 used below holds exactly
    // 77 characters.
    const auto measure = [](int32_t, int32_t count) { return 10.0f * static_cast<float>(count); };
    struct Case {
        const char* what;
        std::u16string text;
        std::vector<std::u16string> lines;
    };
    const std::u16string word70(70, u'a');
    const std::u16string word100(100, u'b');
    // In the wrapped case 70 + 3 characters are 730 wide and fit, while the next word would make
    // 1440, so the line ends after "cd" and the blank is dropped. 100 characters are 1000 wide
    // with no earlier blank to break at, so the rest stays with them. 77 characters are exactly
    // 770 and still fit, so the limit is inclusive.
    const Case cases[] = {
        {"nothing", u"", {}},
        {"short", u"Hello there", {u"Hello there"}},
        {"no blank at all", word100, {word100}},
        {"wrapped at the last fitting blank", word70 + u" cd " + word70, {word70 + u" cd", word70}},
        {"a first word too wide takes the rest", word100 + u" x y", {word100 + u" x y"}},
        {"exactly the width", std::u16string(77, u'c') + u" d", {std::u16string(77, u'c'), u"d"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zrCutSceneBars::BreakLines(c.text, 770.0f, measure), c.lines) << c.what;
}

TEST_F(HudNodeTest, CutSceneBarsDrawTheBarsAndTheNewestMessage) {
    auto* bars = Add(new zrCutSceneBars);
    Recorder* out = AddRecorder("out");
    bars->targets = {out->GetId()};
    Render(bars, 30);
    EXPECT_TRUE(services.calls.empty());  // not shown yet
    Trigger(bars);
    EXPECT_EQ(journal.size(), 1u);
    // The bars are showing now, so an empty list here is due to the pass alone.
    Render(bars, 31);
    EXPECT_TRUE(services.calls.empty());
    Render(bars, 30);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"virtual 800x600", "fill 0,0,800,100,0,0,0,1",
                                                        "fill 0,500,800,600,0,0,0,1", "reset"}));
    services.calls.clear();
    services.messages = {std::u16string(70, u'a') + u" bb " + std::u16string(10, u'c'), u"older"};
    Render(bars, 30);
    // The six calls are the virtual size, two bars, two text lines and the reset, which leaves no
    // room for "older": only the front message is drawn.
    ASSERT_EQ(services.calls.size(), 6u);
    EXPECT_EQ(services.calls[3], "text " + std::string(70, 'a') + " bb CutsceneTextFontHUD 9 15,533.333 9");
    EXPECT_EQ(services.calls[4], "text cccccccccc CutsceneTextFontHUD 9 15,565.333 9");
    services.calls.clear();
    // After a reset even the virtual size and reset calls are gone.
    SendByte(bars, msg::zrTriggerReset);
    Render(bars, 30);
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(HudNodeTest, HudLinksShowCountersAtTheRightEdge) {
    auto* count = Add(new zrCountTrigger);
    count->targetValue = 10;
    // Two triggers bring the counter to 2 of 10, the "2/10" expected below.
    Trigger(count);
    Trigger(count);
    auto* link = Add(new zrHUDLink);
    link->hudKind = zrHUDLink::kSpace2;
    link->counterMode = 2;
    Recorder* plain = AddRecorder("plain");  // has no text
    link->linkedNodes = {count->GetId(), plain->GetId()};
    // The shown list is filled by hand before any trigger, so the empty render that follows proves
    // that a filled list is not enough to make the link draw.
    link->shownNodes = link->linkedNodes;
    Render(link, 31);
    EXPECT_TRUE(services.calls.empty());
    Trigger(link, 4);
    Render(link, 30);
    EXPECT_TRUE(services.calls.empty());
    Render(link, 31);
    // "2/10" is 40 pixels wide: it ends 10 pixels from the right edge.
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"virtual 800x600", "text 2/10 BigFontHUD 9 -50,60 33", "reset"}));
    EXPECT_EQ(link->shownNodes.size(), 2u);  // linked nodes: the sender is not added
    SendByte(link, msg::zrTriggerReset);
    services.calls.clear();
    Render(link, 31);
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(HudNodeTest, MapLinksMarkLivingEntities) {
    auto* link = Add(new zrHUDLink);
    link->imageName = u"Menu\\Marker.ZRT";
    // Only the first component changes; the others keep their default of 1, hence 0.5,1,1,1 in the
    // image call.
    link->colour[0] = 0.5f;
    auto* alive = Add(new TestThing(Vector3(100, 0, 200)));
    auto* wreck = Add(new TestThing(Vector3(300, 0, 0)));
    wreck->health = 0.0f;
    Recorder* group = AddRecorder("group");
    // One marker is expected from four ids: the wreck has no health left, the group is no living
    // thing and 4444 is not in the registry. The living one at x 100, z 200 lands at 10,20 on the
    // map, a tenth of its world place.
    group->entities = {alive->GetId(), wreck->GetId(), group->GetId(), 4444};
    Trigger(link, group->GetId());  // no linked nodes: the sender is shown
    EXPECT_EQ(link->shownNodes, std::vector<int32_t>{group->GetId()});
    ASSERT_NE(link->GetImage(), nullptr);
    EXPECT_EQ(services.texturesLoaded, std::vector<WString>{u"Menu\\Marker.ZRT"});
    Render(link, 31);
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"virtual 800x600", "image 18 10,20 9 0.5,1,1,1", "reset"}));

    // Without an image (or without a mini-map) no marker is drawn.
    services.calls.clear();
    link->imageName.clear();
    // Each trigger looks at the image name again, so the image loaded earlier is dropped.
    Trigger(link, group->GetId());
    EXPECT_EQ(link->GetImage(), nullptr);
    Render(link, 31);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"virtual 800x600", "reset"}));
    // An image outside the data is refused.
    link->imageName = u"..\\Marker.ZRT";
    Trigger(link, group->GetId());
    EXPECT_EQ(link->GetImage(), nullptr);
    EXPECT_TRUE(log.Contains("is not a file inside the game's folder"));
}

TEST_F(HudNodeTest, HudLinkDumpsKeepKindAndModeInRange) {
    struct Case {
        int32_t kind, mode, loadedKind, loadedMode;
    };
    // The results match a C++ remainder, by 5 for the kind and by 3 for the mode, and not a clamp:
    // 7 gives 2, 5 gives 2 and 3 gives 0. The remainder keeps the sign, so -6 gives -1 and a mode
    // of -1 stays.
    for (const Case c : {Case{7, -1, 2, -1}, Case{4, 5, 4, 2}, Case{-6, 3, -1, 0}}) {
        const std::vector<uint8_t> bytes = RawDump("zrHUDLink", 50, [&](DumpWriter& w) {
            w.WriteString(u"Menu\\Dot.ZRT");
            for (float f : {0.1f, 0.2f, 0.3f, 0.4f})
                w.WriteFloat(f);
            w.WriteInt(c.kind);
            w.WriteInt(c.mode);
            w.WriteInt(0);
            // These five zeros are the base block: four sides of the editor box and an empty
            // target list.
            for (int i = 0; i < 5; ++i)
                w.WriteInt(0);
        });
        CountingEntityRegistry r;
        auto* link = ReadOne<zrHUDLink>(r, bytes);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->hudKind, c.loadedKind) << c.kind;
        EXPECT_EQ(link->counterMode, c.loadedMode) << c.mode;
        EXPECT_EQ(link->colour[3], 0.4f);
        EXPECT_EQ(link->imageName, u"Menu\\Dot.ZRT");
    }
}

}  // namespace
}  // namespace zr::test
