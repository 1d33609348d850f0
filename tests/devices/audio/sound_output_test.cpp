// The device over the system's sound output: SDL's file-writing driver records what the mixer
// thread plays; without a driver that works there is no device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/base/threads.h"
#include "devices/audio/audio_decoders.h"
#include "devices/audio/audio_device.h"
#include "tests/devices/audio/audio_fixtures.h"

namespace zr {
namespace {

// Sets environment variables for the life of a test.
class ScopedEnvironment {
public:
    void Set(const char* name, const std::string& value) {
        names_.push_back(name);
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        for (const char* n : names_)
            unsetenv(n);
    }

private:
    std::vector<const char*> names_;
};

std::vector<int16_t> ReadRecording(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return test::BytesToSamples(bytes.data(), bytes.size());
}

TEST(SoundOutputTest, TheDiskDriverRecordsAPlayedTone) {
    test::TempDir tmp;
    ScopedEnvironment env;
    env.Set("SDL_AUDIODRIVER", "disk");
    env.Set("SDL_DISKAUDIOFILE", tmp.File("output.raw"));
    env.Set("SDL_DISKAUDIODELAY", "0");
    test::MountedAudioFolder folder;
    folder.Write("Audio/Tone.WAV", test::MakeWav(test::Tone(441.0, 44100, 22050, 1, 0.5), 1, 44100));

    std::unique_ptr<AudioDevice> device(CreateAudioDevice());
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Init(0, nullptr));
    Sound* tone = device->CreateSound(u"Tone.WAV", false, false);
    tone->SetPan(1.0f);  // right only
    tone->Play(false);
    // The mixer thread plays in real time: half a second of tone.
    Clock& clock = SystemClock();
    const double end = clock.Seconds() + 10.0;
    while (tone->IsPlaying() && clock.Seconds() < end)
        clock.SleepMilliseconds(10);
    EXPECT_FALSE(tone->IsPlaying());
    clock.SleepMilliseconds(200);  // the last blocks leave the output's queue
    device->DestroySound(tone);
    device.reset();  // joins the mixer thread and closes the output

    std::vector<int16_t> recorded = ReadRecording(tmp.File("output.raw"));
    std::vector<int16_t> left = test::ChannelOf(recorded, 0), right = test::ChannelOf(recorded, 1);
    EXPECT_EQ(test::PeakOf(left), 0);
    // At full volume on the right the file holds the tone's samples exactly, in order; the output
    // may have put silence between the mixer's blocks, so zeros are left out of the comparison.
    auto nonZero = [](const std::vector<int16_t>& v) {
        std::vector<int16_t> out;
        std::copy_if(v.begin(), v.end(), std::back_inserter(out), [](int16_t x) { return x != 0; });
        return out;
    };
    std::vector<int16_t> heard = nonZero(right);
    std::vector<int16_t> expected = nonZero(test::Tone(441.0, 44100, 22050, 1, 0.5));
    ASSERT_EQ(heard.size(), expected.size());
    EXPECT_TRUE(heard == expected);
    EXPECT_NEAR(test::ZeroCrossingFrequency(heard, 44100), 441.0 * 100 / 98, 2.0);
}

TEST(SoundOutputTest, WithoutAWorkingDriverThereIsNoDevice) {
    ScopedEnvironment env;
    env.Set("SDL_AUDIODRIVER", "zr-no-such-driver");
    test::LogCapture log;
    std::unique_ptr<AudioDevice> device(CreateAudioDevice());
    EXPECT_EQ(device, nullptr);
    EXPECT_TRUE(log.Contains("DS8Audio: Failed initing the sound output"));
}

}  // namespace
}  // namespace zr
