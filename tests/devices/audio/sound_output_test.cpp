// The device over the system's sound output: SDL's file-writing driver records what the mixer
// thread plays; without a driver that works there is no device.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/base/threads.h"
#include "devices/audio/audio_decoders.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/mixer_audio_device.h"
#include "tests/devices/audio/audio_fixtures.h"
#include "tests/support/tone_estimate.h"

namespace zr {
namespace {

using test::ScopedEnvironment;

std::vector<int16_t> ReadRecording(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return test::BytesToSamples(bytes.data(), bytes.size());
}

std::vector<int16_t> NonZero(const std::vector<int16_t>& v) {
    std::vector<int16_t> out;
    std::copy_if(v.begin(), v.end(), std::back_inserter(out), [](int16_t x) { return x != 0; });
    return out;
}

// The non-zero samples of the right channel of a recording that is still being written, read as it
// grows (the file-writing driver writes silence without end, so the file is never read twice).
class GrowingRecording {
public:
    explicit GrowingRecording(const std::string& path) : file_(path, std::ios::binary) {}
    const std::vector<int16_t>& RightNonZero() {
        char buf[1 << 16];
        for (;;) {
            file_.clear();
            file_.read(buf, sizeof buf);
            const std::streamsize n = file_.gcount();
            if (n <= 0) break;
            pending_.insert(pending_.end(), buf, buf + n);
            size_t i = 0;
            for (; i + 4 <= pending_.size(); i += 4) {
                const auto right = static_cast<int16_t>(static_cast<uint8_t>(pending_[i + 2]) |
                                                        static_cast<uint8_t>(pending_[i + 3]) << 8);
                if (right != 0) right_.push_back(right);
            }
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return right_;
    }

private:
    std::ifstream file_;
    std::vector<char> pending_;
    std::vector<int16_t> right_;
};

// Waits until the predicate holds: checked again whenever the file is written to (inotify), so
// nothing sleeps. False when the time ran out first.
bool WaitForFile(const std::string& path, const std::function<bool()>& done, double seconds) {
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return false;
    const bool watching = inotify_add_watch(fd, path.c_str(), IN_MODIFY | IN_CLOSE_WRITE) >= 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool ok = false;
    while (watching) {
        if (done()) {
            ok = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) > 0) {
            char events[4096];
            while (read(fd, events, sizeof events) > 0) {
            }
        }
    }
    close(fd);
    return ok;
}

TEST(SoundOutputTest, TheDiskDriverRecordsAPlayedTone) {
    test::TempDir tmp;
    ScopedEnvironment env;
    env.Set("SDL_AUDIODRIVER", "disk");
    env.Set("SDL_DISKAUDIOFILE", tmp.File("output.raw"));
    // The driver writes at the pace of a sound card (its own delay): written as fast as it can, the
    // silence after the tone would fill the disk of a busy machine.
    test::MountedAudioFolder folder;
    folder.Write("Audio/Tone.WAV", test::MakeWav(test::Tone(441.0, 44100, 22050, 1, 0.5), 1, 44100));

    std::unique_ptr<AudioDevice> device(CreateAudioDevice());
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Init(0, nullptr));
    Sound* tone = device->CreateSound(u"Tone.WAV", false, false);
    tone->SetPan(1.0f);  // right only
    tone->Play(false);
    // The mixer thread plays in real time: half a second of tone, then the sound ends by itself.
    auto* mixing = dynamic_cast<MixerAudioDevice*>(device.get());
    ASSERT_NE(mixing, nullptr);
    ASSERT_TRUE(mixing->WaitUntilStopped(tone, test::kEventTimeout));
    EXPECT_FALSE(tone->IsPlaying());
    // The last blocks leave the output's queue for the file.
    const std::vector<int16_t> expected = NonZero(test::Tone(441.0, 44100, 22050, 1, 0.5));
    const std::string file = tmp.File("output.raw");
    GrowingRecording recording(file);
    EXPECT_TRUE(WaitForFile(file, [&] { return recording.RightNonZero().size() >= expected.size(); }, test::kEventTimeout));
    device->DestroySound(tone);
    device.reset();  // joins the mixer thread and closes the output

    std::vector<int16_t> recorded = ReadRecording(file);
    std::vector<int16_t> left = test::ChannelOf(recorded, 0), right = test::ChannelOf(recorded, 1);
    EXPECT_EQ(test::PeakOf(left), 0);
    // At full volume on the right the file holds the tone's samples exactly, in order; the output
    // may have put silence between the mixer's blocks, so zeros are left out of the comparison.
    std::vector<int16_t> heard = NonZero(right);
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
