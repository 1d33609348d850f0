// The demo data's sounds, written by zrdata at build time, play as generated.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/base/resource_factory.h"
#include "devices/audio/audio_decoders.h"
#include "devices/audio/mixer_audio_device.h"
#include "tests/devices/audio/audio_fixtures.h"

namespace zr {
namespace {

// Plays each generated sound once through a mixer the test pulls by hand, then measures length,
// pitch and peak in the samples that come out. The file system and sound folders are shared by the
// whole process, so both are reset before the data directory is mounted.
TEST(DemoSoundsTest, TheGeneratedSoundsPlayAsWritten) {
    const char* root = std::getenv("ZR_TEST_DATA");
    // Checked before any mount changes, so a failure here leaves the shared state untouched.
    ASSERT_NE(root, nullptr) << "ZR_TEST_DATA is not set: run the tests with CTest";
    Files().UnmountAll();
    Files().Mount(new DirectoryFileSystem(root));
    SoundFactory().ClearFolders();
    SoundFactory().AddFolder(u"Audio");
    RegisterAudioDecoders();
    struct Case {
        const char16_t* name;
        float seconds;
        double frequency;
        double peak;  // of full scale
        double tolerance;
    } cases[] = {
        {u"Beep.WAV", 0.2f, 880.0, 0.5, 0.01},
        {u"Click.WAV", 0.04f, 1760.0, 0.4, 0.01},
        {u"Engine.OGG", 2.0f, 55.0, 0.6, 0.15},  // the saw's edges overshoot once compressed
    };
    {
        MixerAudioDevice device(nullptr, MixerAudioDevice::Options{false});
        for (const Case& c : cases) {
            SCOPED_TRACE(ToUtf8(c.name));
            Sound* s = device.CreateSound(c.name, false, false);
            EXPECT_NEAR(s->GetLength(), c.seconds, 0.001f);
            s->Play(false);
            auto frames = static_cast<int>(c.seconds * 44100);
            // Ten frames beyond the nominal length, 8830 for the 0.2 s beep, carry the sound past
            // its end so that it has stopped by the last check.
            std::vector<int16_t> out = test::Pull(device.GetMixer(), frames + 10);
            std::vector<int16_t> left = test::ChannelOf(out, 0);
            // Equal channels let the left one stand for both below.
            EXPECT_EQ(left, test::ChannelOf(out, 1));
            EXPECT_NEAR(test::ZeroCrossingFrequency(left, 44100, 0, static_cast<size_t>(frames)), c.frequency,
                        c.frequency * 0.05);
            // For the beep, 0.5 within 0.01 allows peaks from about 16056 to 16711.
            EXPECT_NEAR(test::PeakOf(left) / 32767.0, c.peak, c.tolerance);
            EXPECT_FALSE(s->IsPlaying());
            device.DestroySound(s);
        }
    }
    // The inner scope has already destroyed the device, so nothing of it outlives the mount.
    Files().UnmountAll();
}

}  // namespace
}  // namespace zr
