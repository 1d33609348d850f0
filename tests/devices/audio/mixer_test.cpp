// The software mixer, pulled block by block: gains, timing, rates, looping, limits and clipping.
#include "devices/audio/mixer.h"

#include <gtest/gtest.h>

#include "tests/devices/audio/audio_fixtures.h"

namespace zr {
namespace {

using test::Constant;
using test::MakeData;
using test::Pull;

// A channel over data, started with a loop count.
struct Playing {
    // The mixer keeps the address of the channel inside this object, so a Playing must stay in
    // place once built, and its data has to outlive it. A loop count of n plays n times, -1
    // without end.
    Playing(Mixer& mixer, SoundData* data, int32_t loopCount = 1) {
        channel.Attach(data);
        channel.SetLoopCount(loopCount);
        mixer.Add(&channel);
    }
    MixChannel channel;
};

// Each sample equals its own frame index, so an output value tells which source frame was read.
// The index must fit an int16_t.
std::vector<int16_t> Ramp(int frames) {
    std::vector<int16_t> r(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        r[static_cast<size_t>(i)] = static_cast<int16_t>(i);
    return r;
}

TEST(MixerTest, GainsFollowVolumeAndPan) {
    // A constant 20000 mixed at (volume, pan): sample x trunc(gain x 65535) / 65535, truncated.
    struct Case {
        // Pan takes gain from the opposite side only: at volume 0.25 and pan -0.5 the left gain is
        // 0.25, the right 0.125. For the right, trunc(0.125 x 65535) = 8191, and 20000 x 8191 /
        // 65535 = 2499.7 is cut to 2499. Volumes beyond 0 to 1 act as the nearest bound.
        float volume, pan;
        int16_t left, right;
    } cases[] = {
        {1.0f, 0.0f, 20000, 20000}, {0.5f, 0.0f, 9999, 9999}, {1.0f, 0.5f, 9999, 20000},
        {1.0f, -1.0f, 20000, 0},    {0.8f, 1.0f, 0, 16000},   {0.25f, -0.5f, 4999, 2499},
        {1.5f, 0.0f, 20000, 20000}, {0.0f, 0.0f, 0, 0},       {-1.0f, 0.3f, 0, 0},
    };
    auto data = MakeData(Constant(20000, 1000, 1), 1, 44100);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan);
        Mixer mixer;
        Playing p(mixer, data.get());
        p.channel.SetVolumePan(c.volume, c.pan);
        std::vector<int16_t> out = Pull(mixer, 4);
        EXPECT_EQ(out,
                  (std::vector<int16_t>{c.left, c.right, c.left, c.right, c.left, c.right, c.left, c.right}));
        EXPECT_EQ(p.channel.Position(), 4);  // silent or not, time goes on
    }
}

TEST(MixerTest, StereoDataKeepsItsSidesAndMonoFeedsBoth) {
    Mixer mixer;
    auto stereo = MakeData({100, -200, 300, -400}, 2, 44100);
    auto mono = MakeData({1000, 2000}, 1, 44100);
    Playing a(mixer, stereo.get()), b(mixer, mono.get());
    // Output is interleaved left, right: frame 0 is 100 + 1000 and -200 + 1000. Both sounds have
    // two frames, so the third is silent.
    EXPECT_EQ(Pull(mixer, 3), (std::vector<int16_t>{1100, 800, 2300, 1600, 0, 0}));
}

TEST(MixerTest, AOneShotEndsOnTimeAndLeavesTheMixer) {
    Mixer mixer;
    auto data = MakeData(Constant(1000, 1000, 1), 1, 44100);
    Playing p(mixer, data.get());
    // The first pull takes 882 of the 1000 frames; the other 118 become frames 0 to 117 of the
    // second. The channel must still be in the mixer between the two, and be gone and rewound to 0
    // after them.
    std::vector<int16_t> first = Pull(mixer, 882);
    EXPECT_EQ(test::PeakOf(first), 1000);
    EXPECT_TRUE(p.channel.InMixer());
    std::vector<int16_t> second = Pull(mixer, 882);
    EXPECT_EQ(second[2 * 117], 1000);  // frame 999 of the data
    EXPECT_EQ(test::PeakOf(second, 2 * 118), 0);
    EXPECT_FALSE(p.channel.InMixer());
    EXPECT_EQ(p.channel.Position(), 0);
    EXPECT_TRUE(mixer.Channels().empty());
}

TEST(MixerTest, LoopsWrapAcrossBlocksAndCountedLoopsEnd) {
    auto data = MakeData(Ramp(5), 1, 44100);
    {
        Mixer mixer;
        Playing p(mixer, data.get(), -1);
        std::vector<int16_t> l = test::ChannelOf(Pull(mixer, 12), 0);
        EXPECT_EQ(l, (std::vector<int16_t>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1}));
        EXPECT_TRUE(p.channel.InMixer());
        EXPECT_EQ(p.channel.LoopCount(), -1);
    }
    {
        Mixer mixer;
        Playing p(mixer, data.get(), 2);  // twice
        std::vector<int16_t> l = test::ChannelOf(Pull(mixer, 12), 0);
        // Two passes of 5 frames fill 10 of the 12 output frames; a third pass would end in 0, 1
        // instead of 0, 0.
        EXPECT_EQ(l, (std::vector<int16_t>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 0}));
        EXPECT_FALSE(p.channel.InMixer());
    }
}

TEST(MixerTest, OtherRatesTakeTheSampleAtOrBeforeThePosition) {
    // 22050 Hz: each sample twice, 0.5 frames per output frame; a looping sound goes on from the
    // wrapped place without a jump.
    auto data = MakeData(Ramp(10), 1, 22050);
    Mixer mixer;
    Playing p(mixer, data.get(), -1);
    std::vector<int16_t> l = test::ChannelOf(Pull(mixer, 24), 0);
    EXPECT_EQ(l,
              (std::vector<int16_t>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 0, 0, 1, 1}));
    EXPECT_EQ(p.channel.Position(), 2);

    // One and a half frames per output frame, wrapping past the end: the step stays even.
    auto fast = MakeData(Ramp(10), 1, 66150);
    Mixer mixer2;
    Playing q(mixer2, fast.get(), -1);
    // The positions run 2, 3.5, 5, 6.5, 8, 9.5 and then 11, which wraps to 1. Restarting at 0 on
    // the wrap would shift all samples after it.
    q.channel.SetPosition(2);
    EXPECT_EQ(test::ChannelOf(Pull(mixer2, 16), 0),
              (std::vector<int16_t>{2, 3, 5, 6, 8, 9, 1, 2, 4, 5, 7, 8, 0, 1, 3, 4}));
}

TEST(MixerTest, PitchAndTimeScaleChangeTheRate) {
    auto data = MakeData(Constant(100, 100000, 1), 1, 22050);
    struct Case {
        float pitch, timeScale;
        bool ignore;
        // The rate is 22050 / 44100 = 0.5, times pitch, times scale unless it is ignored. The
        // product is cut to whole frames: 0.5 x 0.5 x 882 = 220.5 gives 220.
        int32_t advance;  // source frames per 882 output frames
    } cases[] = {
        {1.0f, 1.0f, false, 441}, {1.0f, 0.5f, false, 220}, {1.0f, 0.5f, true, 441},
        {2.0f, 1.0f, false, 882}, {0.1f, 1.0f, false, 44},  {1.0f, 2.0f, false, 882},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " scale " << c.timeScale);
        Mixer mixer;
        mixer.SetRateFactor(c.timeScale);
        Playing p(mixer, data.get());
        p.channel.SetPitch(c.pitch);
        p.channel.SetIgnoreTimeScale(c.ignore);
        Pull(mixer, 882);
        EXPECT_EQ(p.channel.Position(), c.advance);
        // The same advance when the channel is silent.
        p.channel.SetVolumePan(0.0f, 0.0f);
        Pull(mixer, 882);
        // At scale 0.5 this expects 440, not 441: the half frames of the two pulls do not add up
        // to a whole one.
        EXPECT_EQ(p.channel.Position(), 2 * c.advance);
    }
}

TEST(MixerTest, PitchRaisesTheHeardFrequency) {
    auto data = MakeData(test::Tone(441.0, 44100, 44100, 1, 0.5), 1, 44100);
    Mixer mixer;
    Playing p(mixer, data.get());
    // Half a second of output at this pitch reads 33075 of the 44100 source frames, so the tone
    // does not end inside the measured stretch.
    p.channel.SetPitch(1.5f);
    std::vector<int16_t> l = test::ChannelOf(Pull(mixer, 22050), 0);
    EXPECT_NEAR(test::ZeroCrossingFrequency(l, 44100), 661.5, 3.0);
}

TEST(MixerTest, LoudSumsAreLimitedNeitherClippedNorWrapped) {
    // Two sounds at 30000 sum to 60000: the limiter brings them under full scale at once, and the
    // gain comes back to full within a second once the sum is quiet again.
    auto high = MakeData(Constant(30000, 100, 1), 1, 44100);
    auto low = MakeData(Constant(-30000, 100, 1), 1, 44100);
    auto quiet = MakeData(Constant(10000, 60000, 1), 1, 44100);
    Mixer mixer;
    Playing a(mixer, high.get()), b(mixer, high.get()), q(mixer, quiet.get());
    // The loud pair has 100 frames and ends with this pull, while the quiet sound, started
    // alongside, still has enough frames for the whole recovery.
    std::vector<int16_t> loud = Pull(mixer, 100);
    for (int16_t v : loud) {
        EXPECT_GT(v, 28000);
        EXPECT_LE(v, 30000);
    }
    std::vector<int16_t> after = Pull(mixer, 44100);
    EXPECT_LT(after.front(), 10000);  // still recovering
    EXPECT_EQ(after.back(), 10000);   // back to full gain
    // A new mixer carries over no gain from the first. A sum of -60000 would wrap to 5536 or clip
    // to -32768, and both fall outside the bounds below.
    Mixer mixer2;
    Playing c(mixer2, low.get()), d(mixer2, low.get());
    for (int16_t v : Pull(mixer2, 10)) {
        EXPECT_LT(v, -28000);
        EXPECT_GE(v, -30000);
    }
}

TEST(MixerTest, SoundsWithoutFramesEndAtOnce) {
    // Wrapping a sound of no frames uses up no time, so an endless loop must neither keep it in
    // the mixer nor keep the mixer busy. The cases cover channels that are heard, silent, over the
    // limit and resampled.
    SoundData empty;
    struct Case {
        const char* what;
        float volume;
        int32_t limit;
        float rate;
    } cases[] = {
        {"heard", 1.0f, 64, 1.0f},
        {"silent", 0.0f, 64, 1.0f},
        {"beyond the audible limit", 1.0f, 0, 1.0f},
        {"at another rate", 1.0f, 64, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mixer mixer;
        mixer.SetAudibleLimit(c.limit);
        mixer.SetRateFactor(c.rate);
        Playing p(mixer, &empty, -1);  // even looping
        p.channel.SetVolumePan(c.volume, 0.0f);
        EXPECT_EQ(test::PeakOf(Pull(mixer, 64)), 0);
        EXPECT_FALSE(p.channel.InMixer());
    }
    MixChannel none;  // no data at all
    Mixer mixer;
    none.SetLoopCount(-1);
    mixer.Add(&none);
    Pull(mixer, 8);
    EXPECT_FALSE(none.InMixer());
}

TEST(MixerTest, OnlyTheMostImportantChannelsAreHeard) {
    // Limit 2: priorities 0, 5, 5 at volumes 1, 0.2, 0.9. The two of priority 5 are heard, the
    // louder first; the other advances silently and ends on time.
    auto a = MakeData(Constant(1000, 1000, 1), 1, 44100);
    auto b = MakeData(Constant(2000, 100000, 1), 1, 44100);
    auto c = MakeData(Constant(4000, 100000, 1), 1, 44100);
    Mixer mixer;
    mixer.SetAudibleLimit(2);
    Playing pa(mixer, a.get()), pb(mixer, b.get()), pc(mixer, c.get());
    pb.channel.SetPriority(5.0f);
    pb.channel.SetVolumePan(0.2f, 0.0f);
    pc.channel.SetPriority(5.0f);
    pc.channel.SetVolumePan(0.9f, 0.0f);
    std::vector<int16_t> out = Pull(mixer, 882);
    // Each channel is cut to a whole number before the sum: trunc(0.9 x 65535) = 58981, and 4000 x
    // 58981 / 65535 = 3599.97 gives 3599.
    EXPECT_EQ(out[0], 400 + 3599);  // 2000 x 0.2 + 4000 x 0.9, without the 1000
    // After the pull the list is ordered by priority, then by volume, no longer by the order of
    // adding.
    EXPECT_EQ(mixer.Channels(), (std::vector<MixChannel*>{&pc.channel, &pb.channel, &pa.channel}));
    EXPECT_EQ(pa.channel.Position(), 882);
    Pull(mixer, 882);
    EXPECT_FALSE(pa.channel.InMixer());
    // Below the limit again, every channel is heard.
    pb.channel.SetPriority(0.0f);
    EXPECT_EQ(Pull(mixer, 1)[0], 400 + 3599);
}

TEST(MixerTest, MutingSilencesButKeepsTime) {
    auto data = MakeData(Constant(1000, 1500, 1), 1, 44100);
    Mixer mixer;
    mixer.SetMuted(true);
    Playing p(mixer, data.get());
    EXPECT_EQ(test::PeakOf(Pull(mixer, 882)), 0);
    EXPECT_EQ(p.channel.Position(), 882);
    Pull(mixer, 882);
    EXPECT_FALSE(p.channel.InMixer());  // ended on time though nothing was heard
    mixer.SetMuted(false);
    Playing q(mixer, data.get());
    EXPECT_EQ(test::PeakOf(Pull(mixer, 10)), 1000);
}

TEST(MixerTest, SilentChannelsCountEveryPassOverTheEnd) {
    auto data = MakeData(Constant(5, 3, 1), 1, 44100);
    struct Case {
        // The data has 3 frames, so 10 frames are three passes and one frame of the fourth.
        // Reaching the end on the last pass already ends the sound: one loop over 3 frames leaves
        // the mixer at position 0, while 2 frames leave it playing at 2.
        int32_t loops;
        int32_t frames;
        bool playing;
        int32_t position;
    } cases[] = {
        {-1, 882, true, 0},                    // 294 passes, endless
        {-1, 10, true, 1},  {5, 12, true, 0},  // four passes used of five
        {5, 15, false, 0},  {1, 2, true, 2},  {1, 3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loops << " loops over " << c.frames << " frames");
        Mixer mixer;
        Playing p(mixer, data.get(), c.loops);
        p.channel.SetVolumePan(0.0f, 0.0f);
        Pull(mixer, c.frames);
        EXPECT_EQ(p.channel.InMixer(), c.playing);
        EXPECT_EQ(p.channel.Position(), c.position);
    }
}

TEST(MixerTest, ChangesTakeEffectAtTheNextBlock) {
    auto data = MakeData(Constant(10000, 100000, 1), 1, 44100);
    Mixer mixer;
    Playing p(mixer, data.get(), -1);
    EXPECT_EQ(Pull(mixer, 2), (std::vector<int16_t>{10000, 10000, 10000, 10000}));
    p.channel.SetVolumePan(1.0f, 1.0f);
    EXPECT_EQ(Pull(mixer, 1), (std::vector<int16_t>{0, 10000}));
    // Three frames have been played by now, 2 + 1; the pull after the removal must not move the
    // position.
    mixer.Remove(&p.channel);
    EXPECT_FALSE(p.channel.InMixer());
    EXPECT_EQ(Pull(mixer, 1), (std::vector<int16_t>{0, 0}));
    EXPECT_EQ(p.channel.Position(), 3);  // a stopped channel keeps its place
}

TEST(MixerTest, DataUseIsCounted) {
    auto data = MakeData(Constant(1, 10, 1), 1, 44100);
    {
        // Attaching counts a use on the data, and attaching null gives it back. Channel a still
        // holds its data when the scope closes, so the final 0 depends on its destructor.
        MixChannel a, b;
        a.Attach(data.get());
        b.Attach(data.get());
        EXPECT_EQ(data->useCount.load(), 2);
        b.Attach(nullptr);
        EXPECT_EQ(data->useCount.load(), 1);
    }
    EXPECT_EQ(data->useCount.load(), 0);
}

}  // namespace
}  // namespace zr
