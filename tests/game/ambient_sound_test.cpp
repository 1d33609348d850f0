// The world's ambient sound sources: one file loops, several play one at a time when the camera
// comes near, and a set with no file stays silent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/base/file_system.h"
#include "core/base/resource_factory.h"
#include "core/engine/engine.h"
#include "core/math/camera/camera.h"
#include "core/objects/step_messages.h"
#include "devices/audio/audio_decoders.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/audio/mixer_audio_device.h"
#include "devices/frame/frame_devices.h"
#include "game/ambient_sound.h"
#include "tests/devices/audio/noting_audio.h"
#include "tests/support/test_support.h"
#include "tests/world/world_fixtures.h"

namespace zr::test {
namespace {


// Drives an ambient sound source frame by frame with a hand-stepped clock and a real mixer, and
// checks which sounds start. The fixture builds a folder of sound files, sets the global file
// system, sound factory, engine and effects volume, and puts the camera far from the source. A
// test makes a source with Source, moves the camera and calls Step; one-shots that start show up
// in audio.files, while a looping sound does not.
class AmbientSoundTest : public ::testing::Test {
protected:
    AmbientSoundTest() : engine(clock), game(nullptr) {
        const char* data = std::getenv("ZR_TEST_DATA");
        EXPECT_NE(data, nullptr) << "ZR_TEST_DATA is not set";
        namespace fs = std::filesystem;
        // A failed EXPECT does not stop the constructor, so a missing variable must still give a
        // valid path here.
        const fs::path beep = fs::path(data ? data : "") / "Audio" / "Beep.WAV";
        EXPECT_TRUE(fs::exists(beep)) << beep;
        fs::create_directories(fs::path(dir.Path()) / "Audio" / "Ambient");
        std::error_code error;
        // One recording under three names: Birds1 and Birds2 make a set of two, Wind a set of one.
        for (const char* name : {"Birds1.WAV", "Birds2.WAV", "Wind.WAV"})
            fs::copy_file(beep, fs::path(dir.Path()) / "Audio" / "Ambient" / name, error);
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
        SoundFactory().ClearFolders();
        SoundFactory().AddFolder(u"Audio");
        RegisterAudioDecoders();
        SetCurrentEngine(&engine);
        AttachDevices(engine, nullptr, &audio, nullptr);
        GameEffectsSoundGroup().SetVolume(0.5f);
        // 1000 units from a source at the origin with radius 20, so nothing is in range until a
        // test moves the camera.
        camera.SetPosition(Vector3(1000.0f, 0.0f, 0.0f));
        game.camera = &camera;
    }
    ~AmbientSoundTest() override {
        // The body runs before the members are destroyed, so the global pointers to the engine and
        // audio are dropped while both still exist.
        AttachDevices(engine, nullptr, nullptr, nullptr);
        SetCurrentEngine(nullptr);
        Files().UnmountAll();
    }
    std::unique_ptr<zrAmbientSound> Source(const char16_t* name) {
        auto s = std::make_unique<zrAmbientSound>(&game);
        s->position = Vector3(0.0f, 0.0f, 0.0f);
        s->nearDistance = 10.0f;
        s->radius = 20.0f;
        // Loading comes last, because a set of one file is already playing its loop when this
        // returns.
        s->LoadSounds(name);
        return s;
    }
    // One frame: the source, the loads, the mixer pulled for the frame's time, the device.
    void Step(zrAmbientSound& s, float dt) {
        s.HandleMessage(msg::zrUpdate, &dt, sizeof dt, 0);
        audio.PumpLoaders();
        // Pulling as many output frames as dt lasts lets a sound end after its length in stepped
        // time, not real time. Each frame holds two samples, left and right.
        const int32_t frames = static_cast<int32_t>(dt * Mixer::kOutputRate);
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        audio.GetMixer().Mix(out.data(), frames);
        audio.Update(dt);
    }

    TempDir dir;
    // Declared before the engine, which is constructed with it.
    ManualClock clock;
    zrEngine engine;
    NotingAudio audio;
    TestGame game;
    zrCamera camera;
};

TEST_F(AmbientSoundTest, OneFileLoopsAndNeverPlaysOneShots) {
    auto wind = Source(u"Wind");
    ASSERT_EQ(wind->GetFiles().size(), 1u);
    ASSERT_NE(wind->GetLoopSound(), nullptr);
    EXPECT_TRUE(wind->GetLoopSound()->IsPlaying());
    camera.SetPosition(Vector3(1.0f, 0.0f, 0.0f));
    Step(*wind, 0.1f);
    EXPECT_TRUE(audio.files.empty());
}

TEST_F(AmbientSoundTest, SeveralFilesPlayOneAtATimeWhenTheCameraComesNear) {
    auto birds = Source(u"Birds");
    ASSERT_EQ(birds->GetFiles().size(), 2u);
    EXPECT_EQ(birds->GetLoopSound(), nullptr);
    // Far away: nothing.
    Step(*birds, 0.1f);
    EXPECT_TRUE(audio.files.empty());
    // Within the radius: one of the set, then a wait while it plays.
    camera.SetPosition(Vector3(15.0f, 0.0f, 0.0f));
    Step(*birds, 0.1f);
    ASSERT_EQ(audio.files.size(), 1u);
    EXPECT_NE(audio.files[0].find(u"Birds"), WString::npos);
    // While a one-shot plays, the timer is held at a large value so that it cannot run out and
    // start another.
    EXPECT_GT(birds->GetTimer(), 1000.0f);
    // 40 steps make 4 seconds, long enough for the beep to end and the quiet to begin.
    for (int i = 0; i < 40; ++i) Step(*birds, 0.1f);
    EXPECT_EQ(audio.files.size(), 1u) << "a second one-shot while the first one plays";
    // The beep has ended: five to ten seconds of quiet, then the next.
    EXPECT_GE(birds->GetTimer(), 4.0f);
    EXPECT_LE(birds->GetTimer(), 10.0f);
    // 110 steps make 11 seconds, more than the longest quiet of 10.
    for (int i = 0; i < 110 && audio.files.size() < 2; ++i) Step(*birds, 0.1f);
    EXPECT_EQ(audio.files.size(), 2u);
}

TEST_F(AmbientSoundTest, ASetWithNoFileOrABadNameStaysSilent) {
    camera.SetPosition(Vector3(1.0f, 0.0f, 0.0f));
    // Rain matches no file; the other two put a folder part before the name of a set that exists.
    for (const char16_t* name : {u"Rain", u"..\\Birds", u"X\\Birds"}) {
        auto none = Source(name);
        EXPECT_TRUE(none->GetFiles().empty()) << ToUtf8(name);
        Step(*none, 0.1f);
    }
    EXPECT_TRUE(audio.files.empty());
}

TEST_F(AmbientSoundTest, ASilentGroupDoesNotLeaveTheSourceWaitingForEver) {
    // Muted before the first step, so the one-shot due there does not start.
    GameEffectsSoundGroup().SetVolume(0.0f);
    auto birds = Source(u"Birds");
    camera.SetPosition(Vector3(1.0f, 0.0f, 0.0f));
    Step(*birds, 0.1f);
    EXPECT_TRUE(audio.files.empty());
    // With nothing playing, the timer must hold an ordinary wait and not the large value used
    // during a one-shot, or the source would stay silent after the volume returns.
    EXPECT_LE(birds->GetTimer(), 10.0f);
    GameEffectsSoundGroup().SetVolume(0.5f);
    for (int i = 0; i < 110 && audio.files.empty(); ++i) Step(*birds, 0.1f);
    EXPECT_EQ(audio.files.size(), 1u);
}

}  // namespace
}  // namespace zr::test
