// The mixing audio device without threads: sounds from files, groups, 3D roll-off and Doppler,
// one-shots and their handles, streaming, and the fallbacks for missing and damaged files.
#include "devices/audio/mixer_audio_device.h"

#include <gtest/gtest.h>

#include <cmath>

#include "devices/audio/game_sound_groups.h"
#include "tests/devices/audio/audio_fixtures.h"

namespace zr {
namespace {

using test::Constant;

class CountingHandle : public SoundHandle {
public:
    void OnSoundFinished() override {
        ++finished;
        soundWhenTold = sound;
    }
    int finished = 0;
    Sound* soundWhenTold = reinterpret_cast<Sound*>(1);
};

class AudioDeviceTest : public testing::Test {
protected:
    AudioDeviceTest() : device_(nullptr, MixerAudioDevice::Options{false}) {
        // A constant 10000 for a second (exact levels), a tone and an Ogg tone.
        folder_.Write("Audio/Dc.WAV", test::MakeWav(Constant(10000, 44100, 1), 1, 44100));
        folder_.Write("Audio/Tone.WAV", test::MakeWav(test::Tone(441.0, 44100, 44100, 1, 0.5), 1, 44100));
        folder_.Write("Audio/Short.WAV", test::MakeWav(Constant(8000, 1000, 1), 1, 44100));
        folder_.Write("Audio/Engine.OGG", test::EncodeOgg(test::Tone(882.0, 44100, 22050, 1, 0.5), 1, 44100));
    }

    std::vector<int16_t> Pull(int frames) { return test::Pull(device_.GetMixer(), frames); }
    // Pulls in blocks of 20 ms, refilling the streams before each as their thread would.
    std::vector<int16_t> PullStreaming(int blocks) {
        std::vector<int16_t> out;
        for (int i = 0; i < blocks; ++i) {
            device_.PumpStreams();
            std::vector<int16_t> b = Pull(MixerAudioDevice::kBlockFrames);
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    }
    MixerVoice* Voice(Sound* s) { return dynamic_cast<MixerVoice*>(s); }

    test::MountedAudioFolder folder_;
    MixerAudioDevice device_;
};

TEST_F(AudioDeviceTest, PlaysAWavToneAtItsVolumeAndPanForItsLength) {
    Sound* s = device_.CreateSound(u"Tone.WAV", false, false);  // found in the Audio folder
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->GetLength(), 1.0f);
    s->SetVolume(0.5f);
    s->SetPan(0.5f);
    s->Play(false);
    std::vector<int16_t> out = Pull(44100 - 10);
    std::vector<int16_t> left = test::ChannelOf(out, 0), right = test::ChannelOf(out, 1);
    EXPECT_NEAR(test::PeakOf(right), 0.5 * 0.5 * 32767, 40);  // volume 0.5 of a tone at half scale
    EXPECT_NEAR(test::PeakOf(left), 0.25 * 0.5 * 32767, 40);  // pan 0.5 halves the left side
    EXPECT_NEAR(test::ZeroCrossingFrequency(left, 44100), 441.0, 1.0);
    EXPECT_NEAR(s->GetTime(), (44100 - 10) / 44100.0f, 1e-4);
    EXPECT_TRUE(s->IsPlaying());
    std::vector<int16_t> end = Pull(100);
    EXPECT_NE(end[2 * 9 + 1], 0);  // the last frames of the second
    EXPECT_EQ(test::PeakOf(end, 2 * 10), 0);
    EXPECT_FALSE(s->IsPlaying());
    device_.DestroySound(s);
    EXPECT_EQ(device_.CachedDataCount(), 0u);
}

TEST_F(AudioDeviceTest, MixesTwoSoundsUnderTheirGroupVolumes) {
    SoundGroup master, effects;
    master.AddMember(&effects);
    master.SetVolume(0.5f);
    effects.SetVolume(0.8f);
    Sound* dc = device_.CreateSound(u"Audio\\Dc.WAV", false, false);
    Sound* ogg = device_.CreateSound(u"Audio\\Engine.OGG", false, false);
    dc->SetVolume(0.5f);
    effects.AddMember(dc);
    EXPECT_FLOAT_EQ(Voice(dc)->EffectiveVolume(), 0.2f);
    dc->Play(true);
    ogg->Play(true);
    std::vector<int16_t> out = Pull(8820);
    // 10000 x 0.2 plus the tone around it.
    std::vector<int16_t> left = test::ChannelOf(out, 0);
    double sum = 0.0;
    for (int16_t v : left)
        sum += v;
    EXPECT_NEAR(sum / left.size(), 2000.0, 30.0);
    std::vector<int16_t> tone(left.size());
    for (size_t i = 0; i < left.size(); ++i)
        tone[i] = static_cast<int16_t>(left[i] - 2000);
    EXPECT_NEAR(test::ZeroCrossingFrequency(tone, 44100), 882.0, 3.0);
    EXPECT_NEAR(test::RmsOf(tone), 0.5 * 32767 / std::sqrt(2.0), 600.0);

    // Raising the master reaches the sound at once; without the tone the level is exact.
    ogg->Stop();
    master.SetVolume(1.0f);
    EXPECT_EQ(Pull(1)[0], 4000);
    effects.RemoveMember(dc);
    EXPECT_EQ(Pull(1)[0], 4999);
    device_.DestroySound(dc);
    device_.DestroySound(ogg);
}

TEST_F(AudioDeviceTest, DistanceRollsTheVolumeOffBetweenTheDistances) {
    Sound* s = device_.CreateSound(u"Dc.WAV", true, false);
    s->SetDistances(10.0f, 110.0f);
    s->SetDoppler(false);
    struct Case {
        Vector3 position;
        int16_t left, right;
    } cases[] = {
        {{0, 0, 5}, 10000, 10000},                     // inside the minimum distance: full
        {{0, 0, 10}, 10000, 10000},                    // at it: full
        {{0, 0, 60}, 4999, 4999},                      // halfway: half
        {{0, 0, 110}, 0, 0},                           // at the maximum: nothing
        {{0, 0, 200}, 0, 0},                           // beyond it: silent
        {{60, 0, 0}, 0, 4999},                         // to the right: pan +1
        {{0, -60, 0}, 4999, 4999},                     // straight below: centred
        {{-30, 0, 30 * std::sqrt(3.0f)}, 4999, 2499},  // 30 degrees left: pan -0.5
    };
    s->Play(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.x << " " << c.position.y << " " << c.position.z);
        s->SetPosition3D(c.position);
        device_.Update(0.02f);
        std::vector<int16_t> out = Pull(1);
        EXPECT_NEAR(out[0], c.left, 2);
        EXPECT_NEAR(out[1], c.right, 2);
    }
    // Beyond the maximum it keeps its place in time.
    s->SetPosition3D({0, 0, 500});
    device_.Update(0.02f);
    float before = s->GetTime();
    Pull(4410);
    EXPECT_NEAR(s->GetTime() - before, 0.1f, 1e-4);

    // A listener turned around hears the right-hand sound on the left.
    Quaternion turned = Quaternion::FromAxisAngle({0, 1, 0}, kPi);
    device_.GetListener()->SetOrientation(turned);
    s->SetPosition3D({60, 0, 0});
    device_.Update(0.02f);
    std::vector<int16_t> out = Pull(1);
    EXPECT_NEAR(out[0], 4999, 2);
    EXPECT_NEAR(out[1], 0, 2);
    // The listener's own position counts.
    device_.GetListener()->SetPosition({60, 0, 0});
    device_.Update(0.02f);
    out = Pull(1);
    EXPECT_EQ(out[0], 10000);
    EXPECT_EQ(out[1], 10000);  // at the listener: full and centred
    device_.DestroySound(s);
}

TEST_F(AudioDeviceTest, DopplerFollowsTheChangeOfWarpedDistance) {
    // The Doppler model, step by step: warped distance dist^1.35, approach speed,
    // 33000 / (33000 - approach) - 1 scaled, clamped and smoothed over 1/5 second.
    auto expected = [](float previousWarped, float previousShift, float dist, float dt, float* warped) {
        *warped = std::pow(dist, 1.35f);
        float approach = (*warped - previousWarped) * (-1.0f / dt);
        float s = 33000.0f / (33000.0f - approach) - 1.0f;
        s *= s > 0.0f ? 0.25f : 0.5f;
        s = std::min(std::max(s, -0.2f), 0.25f);
        return previousShift + (s - previousShift) * std::min(std::max(5.0f * dt, 0.0f), 1.0f);
    };
    Sound* s = device_.CreateSound(u"Tone.WAV", true, false);
    s->SetDistances(1.0f, 100000.0f);
    s->SetPosition3D({0, 0, 4000});
    s->Play(true);
    const float dt = 0.05f;
    float warped = std::pow(4000.0f, 1.35f), shift = 0.0f;
    float z = 4000.0f;
    for (int step = 0; step < 8; ++step) {  // approaching at 1000 units a second
        z -= 1000.0f * dt;
        s->SetPosition3D({0, 0, z});
        device_.Update(dt);
        float w = 0.0f;
        shift = expected(warped, shift, z, dt, &w);
        warped = w;
        EXPECT_NEAR(Voice(s)->Channel().Pitch(), 1.0f + shift, 1e-4) << "step " << step;
    }
    EXPECT_GT(shift, 0.2f);
    EXPECT_LE(shift, 0.25f);
    // Heard: the tone comes out higher by the shift.
    std::vector<int16_t> out = test::ChannelOf(Pull(22050), 0);
    EXPECT_NEAR(test::ZeroCrossingFrequency(out, 44100), 441.0 * (1.0 + shift), 4.0);

    // Receding fast: lowered by at most 0.2.
    for (int step = 0; step < 30; ++step) {
        z += 1000.0f * dt;
        s->SetPosition3D({0, 0, z});
        device_.Update(dt);
    }
    EXPECT_NEAR(Voice(s)->Channel().Pitch(), 0.8f, 1e-3);
    // A frame of 1/5 second or more reaches the target at once.
    z -= 1000.0f * 0.2f;
    s->SetPosition3D({0, 0, z});
    device_.Update(0.2f);
    EXPECT_FLOAT_EQ(Voice(s)->Channel().Pitch(), 1.25f);
    // Switched off, the pitch is the sound's own again.
    s->SetDoppler(false);
    s->SetPitch(1.5f);
    device_.Update(dt);
    EXPECT_FLOAT_EQ(Voice(s)->Channel().Pitch(), 1.5f);
    // Another sound can take over the history.
    Sound* other = device_.CreateSound(u"Tone.WAV", true, false);
    s->SetDoppler(true);
    device_.Update(dt);
    other->CopyDopplerState(s);
    EXPECT_FLOAT_EQ(Voice(other)->State3D()->previousWarpedDistance,
                    Voice(s)->State3D()->previousWarpedDistance);
    device_.DestroySound(other);
    device_.DestroySound(s);
}

TEST_F(AudioDeviceTest, LoopingSoundsPlayOnUntilStopped) {
    Sound* s = device_.CreateSound(u"Short.WAV", false, false);  // 1000 frames
    s->Play(true);
    std::vector<int16_t> out = Pull(2500);
    EXPECT_EQ(test::ChannelOf(out, 0), Constant(8000, 2500, 1));
    EXPECT_TRUE(s->IsPlaying());
    EXPECT_NEAR(s->GetTime(), 500 / 44100.0f, 1e-6);
    s->StopAndRewind();
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(s->GetTime(), 0.0f);
    EXPECT_EQ(test::PeakOf(Pull(10)), 0);
    s->SetTime(1.0f / 64.0f);  // frame 689
    s->Play(false);
    Pull(310);
    EXPECT_TRUE(s->IsPlaying());
    Pull(2);
    EXPECT_FALSE(s->IsPlaying());
    device_.DestroySound(s);
}

TEST_F(AudioDeviceTest, StreamedOggPlaysThroughItsRing) {
    // 0.5 s of 882 Hz, looping: starts after a quarter second of silence, then the tone on and
    // on across the ring's end (1 s) and the file's end.
    Sound* music = device_.CreateSound(u"Engine.OGG", false, true);
    EXPECT_EQ(device_.CreatedSoundCount(), 1u);
    music->Play(true);
    std::vector<int16_t> out = test::ChannelOf(PullStreaming(150), 0);  // 3 s
    EXPECT_EQ(test::PeakOf(out, 0, 11025), 0);
    for (size_t from = 11025 + 441; from + 4410 < out.size(); from += 4410) {
        SCOPED_TRACE(from);
        EXPECT_NEAR(test::ZeroCrossingFrequency(out, 44100, from, 4410), 882.0, 25.0);
        EXPECT_NEAR(test::RmsOf(out, from, 4410), 0.5 * 32767 / std::sqrt(2.0), 1000.0);
    }
    EXPECT_NEAR(music->GetLength(), 0.5f, 0.01f);
    device_.DestroySound(music);
    EXPECT_EQ(device_.CachedDataCount(), 0u);
}

TEST_F(AudioDeviceTest, AStreamThatDoesNotLoopFallsSilentAfterItsEnd) {
    Sound* music = device_.CreateSound(u"Engine.OGG", false, true);
    music->SetVolume(0.5f);
    music->Play(false);
    std::vector<int16_t> out = test::ChannelOf(PullStreaming(100), 0);  // 2 s
    EXPECT_NEAR(test::RmsOf(out, 11025 + 441, 11025), 0.25 * 32767 / std::sqrt(2.0), 600.0);
    EXPECT_EQ(test::PeakOf(out, 11025 + 22050 + 441), 0);
    // Set back to the start while stopped: the quiet quarter, then the file again.
    music->Stop();
    music->SetTime(0.0f);
    music->Play(false);
    out = test::ChannelOf(PullStreaming(30), 0);
    EXPECT_EQ(test::PeakOf(out, 0, 11025), 0);
    EXPECT_GT(test::PeakOf(out, 11025 + 441), 6000);
    device_.DestroySound(music);
}

// A rising ramp of 2.5 s at each rate, streamed in the device's 20 ms blocks: every source frame
// comes out in order, none twice and none skipped beyond what the rate conversion drops, from the
// end of the quiet quarter to the end of the file. (With a ring of exactly 50 blocks, the play
// position rests on the ring's length between two blocks; the ring must not take that for an empty
// ring and overwrite the part still to be played.)
TEST_F(AudioDeviceTest, StreamsPlayEveryFrameInOrderAtEveryRate) {
    for (int rate : {11025, 22050, 32000, 44100, 48000}) {
        SCOPED_TRACE(rate);
        const int frames = rate * 5 / 2;
        std::vector<int16_t> ramp(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i)
            ramp[static_cast<size_t>(i)] = static_cast<int16_t>(1 + static_cast<int64_t>(i) * 30000 / frames);
        const std::string name = "Ramp" + std::to_string(rate) + ".WAV";
        folder_.Write("Audio/" + name, test::MakeWav(ramp, 1, rate));
        Sound* music = device_.CreateSound(WidenString(name), false, true);
        music->Play(false);
        const std::vector<int16_t> out = test::ChannelOf(PullStreaming(200), 0);  // 4 s
        device_.DestroySound(music);

        EXPECT_EQ(test::PeakOf(out, 0, 11025 - 441), 0) << "the quiet quarter";
        // From the first sound to the last: the ramp, rising by at most what one output frame
        // moves on in the source (the rate conversion takes the nearest earlier frame).
        size_t first = 0;
        while (first < out.size() && out[first] == 0)
            ++first;
        size_t last = out.size();
        while (last > first && out[last - 1] == 0)
            --last;
        ASSERT_LT(first, last);
        EXPECT_LE(out[first], 2);
        EXPECT_GE(out[last - 1], 30000 - 30000 * rate / 44100 / frames - 2);
        const int maxStep = 1 + static_cast<int>(30000.0 * (rate / 44100.0 + 1.0) / frames);
        int jumps = 0;
        for (size_t i = first + 1; i < last; ++i) {
            const int step = out[i] - out[i - 1];
            if (step < 0 || step > maxStep) ++jumps;
        }
        EXPECT_EQ(jumps, 0);
        EXPECT_NEAR(static_cast<double>(last - first) / 44100.0, 2.5, 0.03) << "heard for the file's length";
    }
}

TEST_F(AudioDeviceTest, AStreamsRingIsNeverTakenForTheFilesData) {
    folder_.Write("Audio/Long.WAV", test::MakeWav(Constant(6000, 88200, 1), 1, 44100));
    Sound* music = device_.CreateSound(u"Long.WAV", false, true);
    music->Play(true);
    PullStreaming(10);
    // The same file, not streamed, while the stream plays: the whole file, not the one-second ring.
    Sound* whole = device_.CreateSound(u"long.wav", false, false);
    EXPECT_NEAR(whole->GetLength(), 2.0f, 1e-6f);
    EXPECT_EQ(Voice(whole)->Channel().Data()->frameCount, 88200);
    EXPECT_NE(Voice(whole)->Channel().Data(), Voice(music)->Channel().Data());
    EXPECT_EQ(device_.CachedDataCount(), 2u);
    // And a second stream of it gets a ring of its own.
    Sound* again = device_.CreateSound(u"Long.WAV", false, true);
    EXPECT_NE(Voice(again)->Channel().Data(), Voice(music)->Channel().Data());
    EXPECT_EQ(device_.CachedDataCount(), 3u);
    device_.DestroySound(again);
    device_.DestroySound(whole);
    device_.DestroySound(music);
    EXPECT_EQ(device_.CachedDataCount(), 0u);
}

// Where each sound began in the mixer's output, for finding it in a recording: a made sound when
// played (not again while it plays), a one-shot once loaded; the frame is where the next block
// begins.
TEST_F(AudioDeviceTest, NotesWhereEachSoundBeganInTheMix) {
    Sound* tone = device_.CreateSound(u"Tone.WAV", false, false);
    ASSERT_NE(tone, nullptr);
    Pull(1000);
    EXPECT_EQ(device_.GetMixer().MixedFrames(), 1000);
    tone->Play(false);
    Pull(500);
    tone->Play(false);  // already playing: no new start
    device_.PlaySound(u"Short.WAV", 0.5f, nullptr);
    Pull(250);
    EXPECT_EQ(device_.PumpLoaders(), 1);
    const std::vector<MixerAudioDevice::SoundStart> starts = device_.RecentStarts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_TRUE(WideEndsWithNoCase(starts[0].name, u"Tone.WAV")) << ToUtf8(starts[0].name);
    EXPECT_EQ(starts[0].frame, 1000);
    EXPECT_EQ(Voice(tone)->Channel().StartFrame(), 1000);
    EXPECT_TRUE(WideEndsWithNoCase(starts[1].name, u"Short.WAV")) << ToUtf8(starts[1].name);
    EXPECT_EQ(starts[1].frame, 1750);
    EXPECT_EQ(device_.OutputTakenFrames(), 0);  // no output
    device_.DestroySound(tone);
}

TEST_F(AudioDeviceTest, OneShotsAreRetiredAndTheirHandleTold) {
    CountingHandle handle;
    device_.PlaySound(u"Short.WAV", 0.5f, &handle);
    ASSERT_NE(handle.sound, nullptr);
    EXPECT_FALSE(handle.sound->IsPlaying());  // still loading
    EXPECT_EQ(device_.PumpLoaders(), 1);
    EXPECT_TRUE(handle.sound->IsPlaying());
    EXPECT_EQ(device_.OneShotCount(), 1u);
    EXPECT_EQ(Pull(1)[0], 3999);  // the final volume, not scaled by any group
    device_.Update(0.02f);
    EXPECT_EQ(handle.finished, 0);
    Pull(1000);
    device_.Update(0.02f);
    EXPECT_EQ(handle.finished, 1);
    EXPECT_EQ(handle.sound, nullptr);
    EXPECT_EQ(handle.soundWhenTold, nullptr);
    EXPECT_EQ(device_.OneShotCount(), 0u);
    EXPECT_EQ(device_.CachedDataCount(), 0u);
}

TEST_F(AudioDeviceTest, ThreeDOneShotsTakeTheirDistanceAtTheStart) {
    device_.PlaySound3D(u"Dc.WAV", {0, 0, 60}, 10.0f, 110.0f, 0.5f, nullptr);
    device_.PlaySound3D(u"Dc.WAV", {0, 0, 500}, 10.0f, 110.0f, 1.0f, nullptr);  // out of hearing
    device_.PumpLoaders();
    EXPECT_EQ(Pull(1)[0], 2499);  // half the distance of half the volume
    EXPECT_EQ(device_.OneShotCount(), 2u);
    EXPECT_EQ(device_.CachedDataCount(), 1u);
}

TEST_F(AudioDeviceTest, OneShotsOfOneFileShareTheirDataUntilBothAreRetired) {
    device_.PlaySound(u"Short.WAV", 1.0f);
    device_.PlaySound(u"short.wav", 1.0f);
    device_.PumpLoaders();
    EXPECT_EQ(device_.CachedDataCount(), 1u);
    EXPECT_EQ(Pull(1)[0], 16000);
    Pull(1000);
    device_.Update(0.02f);  // one per update
    EXPECT_EQ(device_.OneShotCount(), 1u);
    EXPECT_EQ(device_.CachedDataCount(), 1u);
    device_.Update(0.02f);
    EXPECT_EQ(device_.OneShotCount(), 0u);
    EXPECT_EQ(device_.CachedDataCount(), 0u);
}

TEST_F(AudioDeviceTest, AFifthOneShotIsDroppedWhileFourLoadersAreBusy) {
    for (int i = 0; i < 4; ++i)
        device_.PlaySound(u"Short.WAV", 1.0f);
    EXPECT_EQ(device_.BusyLoaderCount(), 4);
    CountingHandle handle;
    device_.PlaySound(u"Short.WAV", 1.0f, &handle);
    EXPECT_EQ(handle.sound, nullptr);
    EXPECT_EQ(device_.PumpLoaders(), 4);
    EXPECT_EQ(device_.OneShotCount(), 4u);
    EXPECT_EQ(device_.BusyLoaderCount(), 0);
}

TEST_F(AudioDeviceTest, NothingPlaysForAVolumeOfZeroOrAMissingFile) {
    CountingHandle handle;
    Sound* marker = reinterpret_cast<Sound*>(8);
    handle.sound = marker;
    device_.PlaySound(u"Short.WAV", 0.0f, &handle);
    device_.PlaySound3D(u"Short.WAV", {0, 0, 0}, 1.0f, 2.0f, -1.0f, &handle);
    EXPECT_EQ(handle.sound, marker);
    test::LogCapture log;
    device_.PlaySound(u"Missing.WAV", 1.0f, &handle);
    EXPECT_EQ(handle.sound, marker);
    EXPECT_EQ(device_.BusyLoaderCount(), 0);
    EXPECT_TRUE(log.Contains("SoundFactory: Sound ^1Missing.WAV^7 not found!"));
}

TEST_F(AudioDeviceTest, MissingOrUndecodableFilesGiveTheSilentDefaultSound) {
    folder_.Write("Audio/Notes.TXT", "not a sound");
    struct Case {
        const char16_t* name;
        const char* message;
    } cases[] = {
        {u"Missing.WAV", "SoundFactory: Sound ^1Missing.WAV^7 not found!"},
        {u"Notes.TXT", "SoundFactory: Sound Notes.TXT cannot be decoded!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        test::LogCapture log;
        Sound* s = device_.CreateSound(c.name, false, false);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(log.Contains(c.message));
        EXPECT_FLOAT_EQ(s->GetLength(), 1.0f);
        s->Play(false);
        EXPECT_EQ(test::PeakOf(Pull(44099)), 0);
        EXPECT_TRUE(s->IsPlaying());
        Pull(4);
        EXPECT_FALSE(s->IsPlaying());  // one second, as a 22050 Hz sound
        s->Play(true);
        Pull(100000);
        EXPECT_TRUE(s->IsPlaying());  // looped: endless
        device_.DestroySound(s);
    }
}

TEST_F(AudioDeviceTest, DamagedFilesPlayNothingAndEndAtOnce) {
    folder_.Write("Audio/Broken.WAV", test::Riff(test::Chunk("fmt ", test::FormatPayload(3, 8000, 16))));
    folder_.Write("Audio/Broken.OGG", std::string(3000, 'x'));
    folder_.Write("Audio/Broken.MP3", std::string(3000, 'x'));
    for (const char16_t* name : {u"Broken.WAV", u"Broken.OGG", u"Broken.MP3"}) {
        SCOPED_TRACE(ToUtf8(name));
        test::LogCapture log;
        Sound* s = device_.CreateSound(name, false, false);
        EXPECT_FALSE(log.Lines().empty());
        EXPECT_EQ(s->GetLength(), 0.0f);
        s->Play(true);
        EXPECT_EQ(test::PeakOf(Pull(100)), 0);
        EXPECT_FALSE(s->IsPlaying());
        device_.DestroySound(s);

        Sound* streamed = device_.CreateSound(name, false, true);
        streamed->Play(true);
        EXPECT_EQ(test::PeakOf(test::ChannelOf(PullStreaming(5), 0)), 0);
        device_.DestroySound(streamed);

        CountingHandle handle;
        device_.PlaySound(name, 1.0f, &handle);
        device_.PumpLoaders();
        Pull(10);
        device_.Update(0.02f);
        EXPECT_EQ(handle.finished, 1);
    }
    EXPECT_EQ(device_.CachedDataCount(), 0u);
}

TEST_F(AudioDeviceTest, DestroyingAOneShotForgetsItAndItsHandle) {
    CountingHandle loading, playing;
    device_.PlaySound(u"Short.WAV", 1.0f, &loading);
    Sound* pending = loading.sound;
    device_.DestroySound(pending);  // before its loader ran
    EXPECT_EQ(loading.sound, nullptr);
    device_.PlaySound(u"Short.WAV", 1.0f, &playing);
    device_.PumpLoaders();
    EXPECT_EQ(device_.OneShotCount(), 1u);
    device_.DestroySound(playing.sound);
    EXPECT_EQ(playing.sound, nullptr);
    EXPECT_EQ(device_.OneShotCount(), 0u);
    Pull(2000);
    device_.Update(0.02f);
    device_.Update(0.02f);
    EXPECT_EQ(loading.finished + playing.finished, 0);
    EXPECT_EQ(device_.CachedDataCount(), 0u);
    // A sound the device never made is refused, not deleted.
    test::LogCapture log;
    std::unique_ptr<Sound> clone;
    {
        Sound* s = device_.CreateSound(u"Short.WAV", false, false);
        clone = s->Clone();
        device_.DestroySound(clone.get());
        device_.DestroySound(s);
    }
    EXPECT_TRUE(log.Contains("DS8Audio: a sound this device did not make cannot be destroyed"));
}

TEST_F(AudioDeviceTest, AForgottenHandleIsNotTold) {
    CountingHandle handle;
    device_.PlaySound(u"Short.WAV", 1.0f, &handle);
    device_.ForgetHandle(&handle);  // while loading
    device_.PumpLoaders();
    CountingHandle second;
    device_.PlaySound(u"Short.WAV", 1.0f, &second);
    device_.PumpLoaders();
    device_.ForgetHandle(&second);  // while playing
    Pull(2000);
    device_.Update(0.02f);
    device_.Update(0.02f);
    EXPECT_EQ(handle.finished + second.finished, 0);
    EXPECT_EQ(device_.OneShotCount(), 0u);
}

TEST_F(AudioDeviceTest, MutingKeepsEverySoundsTiming) {
    CountingHandle handle;
    device_.SetEnabled(0.0f);
    device_.PlaySound(u"Short.WAV", 1.0f, &handle);
    device_.PumpLoaders();
    EXPECT_EQ(test::PeakOf(Pull(1001)), 0);
    device_.Update(0.02f);
    EXPECT_EQ(handle.finished, 1);  // muted for its whole length, still ended and retired
    device_.SetEnabled(0.5f);
    device_.PlaySound(u"Short.WAV", 1.0f);
    device_.PumpLoaders();
    EXPECT_EQ(Pull(1)[0], 8000);
}

TEST_F(AudioDeviceTest, TimeScaleSlowsSoundsThatDoNotIgnoreIt) {
    Sound* slow = device_.CreateSound(u"Dc.WAV", false, false);
    Sound* steady = device_.CreateSound(u"Dc.WAV", false, false);
    steady->SetIgnoreTimeScale(true);
    device_.SetTimeScale(0.5f);
    slow->Play(false);
    steady->Play(false);
    Pull(4410);
    EXPECT_NEAR(slow->GetTime(), 0.05f, 1e-4);
    EXPECT_NEAR(steady->GetTime(), 0.1f, 1e-4);
    EXPECT_EQ(device_.CachedDataCount(), 1u);
    device_.DestroySound(slow);
    EXPECT_EQ(device_.CachedDataCount(), 1u);
    device_.DestroySound(steady);
    EXPECT_EQ(device_.CachedDataCount(), 0u);
}

TEST_F(AudioDeviceTest, SettersClampAndThreeDOperationsIgnoreTwoDSounds) {
    Sound* s = device_.CreateSound(u"Dc.WAV", false, false);
    s->SetVolume(1.5f);
    EXPECT_EQ(s->GetVolume(), 1.0f);
    s->SetVolume(-2.0f);
    EXPECT_EQ(s->GetVolume(), 0.0f);
    s->SetPitch(20.0f);
    EXPECT_EQ(Voice(s)->OwnPitch(), 10.0f);
    s->SetPitch(0.0f);
    EXPECT_FLOAT_EQ(Voice(s)->OwnPitch(), 0.1f);
    s->SetPan(-3.0f);
    EXPECT_EQ(Voice(s)->Channel().Pan(), -1.0f);
    float lo = -5.0f, hi = -6.0f;
    s->SetDistances(1.0f, 2.0f);
    s->GetDistances(&lo, &hi);
    EXPECT_EQ(lo, -5.0f);
    EXPECT_EQ(hi, -6.0f);
    s->Make3D();
    s->SetDistances(1.0f, 2.0f);
    s->GetDistances(&lo, &hi);
    EXPECT_EQ(lo, 1.0f);
    EXPECT_EQ(hi, 2.0f);
    s->Make2D();
    EXPECT_FALSE(Voice(s)->Is3D());
    // A clone shares the data and is 3D when its source is.
    s->Make3D();
    std::unique_ptr<Sound> copy = s->Clone();
    EXPECT_TRUE(Voice(copy.get())->Is3D());
    EXPECT_EQ(Voice(copy.get())->Channel().Data(), Voice(s)->Channel().Data());
    EXPECT_EQ(device_.CreatedSoundCount(), 1u);
    copy.reset();
    device_.DestroySound(s);
}

TEST_F(AudioDeviceTest, TheAudibleLimitIsTheDevicesSetting) {
    Sound* a = device_.CreateSound(u"Dc.WAV", false, false);
    Sound* b = device_.CreateSound(u"Short.WAV", false, false);
    device_.SetMaxMixedSounds(1);
    a->SetPriority(1.0f);
    a->Play(true);
    b->Play(true);
    EXPECT_EQ(Pull(1)[0], 10000);
    b->SetPriority(2.0f);
    EXPECT_EQ(Pull(1)[0], 8000);
    device_.DestroySound(a);
    device_.DestroySound(b);
}

TEST(AudioDeviceThreadsTest, LoadersAndStreamsRunOnTheirOwnThreads) {
    test::MountedAudioFolder folder;
    folder.Write("Audio/Beep.WAV", test::MakeWav(Constant(7000, 2000, 1), 1, 44100));
    folder.Write("Audio/Music.OGG", test::EncodeOgg(test::Tone(441.0, 44100, 44100, 2, 0.5), 2, 44100));
    CountingHandle handle;
    {
        MixerAudioDevice device;  // threads, no output: the test pulls the mixer
        EXPECT_FALSE(device.Init(0, nullptr));
        for (int i = 0; i < 3; ++i)
            device.PlaySound(u"Beep.WAV", 1.0f, i == 0 ? &handle : nullptr);
        ASSERT_TRUE(device.WaitForLoaders(test::kEventTimeout));
        EXPECT_EQ(device.OneShotCount(), 3u);
        EXPECT_EQ(device.CachedDataCount(), 1u);
        EXPECT_EQ(test::Pull(device.GetMixer(), 1)[0], 21000);
        test::Pull(device.GetMixer(), 2000);
        for (int i = 0; i < 3; ++i)
            device.Update(0.02f);
        EXPECT_EQ(handle.finished, 1);

        // The stream thread fills the ring behind the quiet quarter: once it has, the tone follows
        // the quarter at once.
        Sound* music = device.CreateSound(u"Music.OGG", false, true);
        music->Play(true);
        ASSERT_TRUE(device.WaitForStream(music, 44100 - 11025, test::kEventTimeout));
        const std::vector<int16_t> out = test::ChannelOf(test::Pull(device.GetMixer(), 11025 + 4410), 0);
        EXPECT_EQ(test::PeakOf(out, 0, 11025), 0);
        EXPECT_GT(test::PeakOf(out, 11025), 10000);
        EXPECT_NEAR(test::ZeroCrossingFrequency(out, 44100, 11025, 4410), 441.0, 15.0);
        // Left playing with a one-shot still loading: the device joins every thread as it goes.
        device.PlaySound(u"Beep.WAV", 1.0f, nullptr);
    }
}

}  // namespace
}  // namespace zr
