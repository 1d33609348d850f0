// An engine with a mixing audio device without output (threads off) over a folder with the demo
// data's sounds, for the sound and music nodes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/base/file_system.h"
#include "core/base/resource_factory.h"
#include "core/engine/engine.h"
#include "devices/audio/audio_decoders.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/audio/mixer_audio_device.h"
#include "devices/frame/frame_devices.h"
#include "mission/nodes/music.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {

// Records the one-shots it is asked to play.
class RecordingAudio : public MixerAudioDevice {
public:
    struct Play {
        WString file;
        bool is3D;
        Vector3 position;
        float minDistance, maxDistance, volume;
    };

    RecordingAudio() : MixerAudioDevice(nullptr, Options{false}) {}
    using AudioDevice::CreateSound;
    using AudioDevice::PlaySound;
    using AudioDevice::PlaySound3D;

    void PlaySound3D(SoundRequest& request, const Vector3& position, float minDistance, float maxDistance,
                     float volume, SoundHandle* handle) override {
        plays.push_back({request.fileName, true, position, minDistance, maxDistance, volume});
        MixerAudioDevice::PlaySound3D(request, position, minDistance, maxDistance, volume, handle);
    }
    void PlaySound(SoundRequest& request, float volume, SoundHandle* handle) override {
        plays.push_back({request.fileName, false, Vector3(), 0.0f, 0.0f, volume});
        MixerAudioDevice::PlaySound(request, volume, handle);
    }

    std::vector<Play> plays;
};

class AudioNodeFixture : public NodeFixture {
protected:
    AudioNodeFixture() : engine(clock) {
        const char* data = std::getenv("ZR_TEST_DATA");
        EXPECT_NE(data, nullptr) << "ZR_TEST_DATA is not set";
        const std::filesystem::path root = data ? data : "";
        namespace fs = std::filesystem;
        fs::create_directories(fs::path(dir.Path()) / "Audio");
        fs::create_directories(fs::path(dir.Path()) / "Music" / "Demo" / "More");
        fs::create_directories(fs::path(dir.Path()) / "Music" / "Empty");
        const fs::path beep = root / "Audio" / "Beep.WAV";
        const fs::path hum = root / "Audio" / "Engine.OGG";
        EXPECT_TRUE(fs::exists(beep) && fs::exists(hum)) << "the demo sounds are missing from " << root;
        std::error_code error;
        for (const char* name : {"Beep.WAV", "Bell.WAV", "Horn.WAV"})
            fs::copy_file(beep, fs::path(dir.Path()) / "Audio" / name, error);
        for (const char* name : {"Demo/A.OGG", "Demo/B.OGG", "Demo/More/C.OGG"})
            fs::copy_file(hum, fs::path(dir.Path()) / "Music" / name, error);
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
        SoundFactory().ClearFolders();
        SoundFactory().AddFolder(u"Audio");
        RegisterAudioDecoders();
        SetCurrentEngine(&engine);
        AttachDevices(engine, nullptr, &audio, nullptr);
        // The groups are the process's: a program run earlier in it (which joins them under a
        // silent master until its options are read) leaves them as it set them.
        GameMasterSoundGroup().SetVolume(1.0f);
        GameEffectsSoundGroup().SetVolume(0.25f);
        GameSecondSoundGroup().SetVolume(0.5f);
    }
    ~AudioNodeFixture() override {
        // The nodes and the music go while the device is there.
        std::vector<uint32_t> ids;
        for (const auto& entry : registry.Entities())
            ids.push_back(entry.first);
        for (uint32_t id : ids)
            registry.DestroyById(id);
        MusicPlayer::Instance().Shutdown();
        AttachDevices(engine, nullptr, nullptr, nullptr);
        SetCurrentEngine(nullptr);
        Files().UnmountAll();
    }
    void WithoutAudio() { AttachDevices(engine, nullptr, nullptr, nullptr); }

    TempDir dir;
    ManualClock clock;
    zrEngine engine;
    RecordingAudio audio;
};

}  // namespace zr::test
