// The demo car heard through the system's sound output (SDL's disk driver, which writes what it
// plays to a file at the pace of a sound card): the engine tone rises with the engine speed as the
// pitch rule gives.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/base/threads.h"
#include "core/engine/engine.h"
#include "devices/audio/audio_decoders.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/audio/mixer_audio_device.h"
#include "devices/frame/frame_devices.h"
#include "tests/support/tone_estimate.h"
#include "tests/vehicles/car/car_fixtures.h"

namespace zr::test {
namespace {

TEST_F(CarFixture, TheEngineToneOfTheSoundOutputRisesWithTheEngineSpeed) {
    const CarDescription* swift = DemoCar(u"Swift");
    ASSERT_NE(swift, nullptr);
    TempDir tmp;
    const std::string file = tmp.Path() + "/output.raw";
    ScopedEnvironment env;
    env.Set("SDL_AUDIODRIVER", "disk");
    env.Set("SDL_DISKAUDIOFILE", file);
    RegisterAudioDecoders();
    std::unique_ptr<AudioDevice> device(CreateAudioDevice());
    ASSERT_NE(device, nullptr) << "no sound output on SDL's disk driver";
    ASSERT_TRUE(device->Init(0, nullptr));
    auto* mixing = dynamic_cast<MixerAudioDevice*>(device.get());
    ASSERT_NE(mixing, nullptr);
    ManualClock clock;
    zrEngine engine(clock);
    SetCurrentEngine(&engine);
    AttachDevices(engine, nullptr, device.get(), nullptr);
    SetUpGameSoundGroups();
    GameMasterSoundGroup().SetVolume(1.0f);
    GameEffectsSoundGroup().SetVolume(1.0f);

    auto* car = new zrCar(&game, swift, 0);
    zrCar::Spawn(car, Vector3(), Quaternion::Identity, Vector3(), 0);
    ASSERT_NE(car->GetSound(zrCar::kEngine1Sound), nullptr);
    // A second of silence marks the time the output plays each engine speed.
    Sound* marker = device->CreateSound(u"Silence.WAV", false, false);
    ASSERT_NE(marker, nullptr);
    // The engine revs freely in neutral: idle with the throttle closed, the top of its range open.
    auto hold = [&](float throttle) {
        car->gear = 0;
        car->throttle = throttle;
        const float dt = 1.0f / 75.0f;
        for (int i = 0; i < 300; ++i) {
            game.Step(dt);
            mixing->SetPosition(car->GetPosition());
            device->Update(dt);
        }
        const float rpm = car->engineRpm;
        marker->Rewind();
        marker->Play(false);
        EXPECT_TRUE(mixing->WaitUntilStopped(marker, kEventTimeout));
        return rpm;
    };
    const float idle = hold(0.0f);
    const float revving = hold(1.0f);
    ASSERT_GT(revving, idle * 2.0f);
    car->RemoveFromScene();
    delete car;
    device->DestroySound(marker);
    AttachDevices(engine, nullptr, nullptr, nullptr);
    SetCurrentEngine(nullptr);
    device.reset();  // the last blocks reach the file

    const std::vector<float> left = LeftChannel(file);
    size_t first = 0, last = left.size();
    while (first < left.size() && left[first] == 0.0f)
        ++first;
    while (last > first && left[last - 1] == 0.0f)
        --last;
    const size_t window = 16384;
    ASSERT_GT(last - first, 2 * (window + 8820)) << "the output holds too little sound";
    // The tone of the files, raised by engine speed / pitch figure + 1.
    const double base = 120.0;
    const double low = base * (idle / swift->accel1PitchRpm + 1.0);
    const double high = base * (revving / swift->accel1PitchRpm + 1.0);
    const double heardLow = StrongestNear(left, first + 4410, window, low);
    const double heardHigh = StrongestNear(left, last - 4410 - window, window, high);
    EXPECT_NEAR(heardLow / low, 1.0, 0.05) << heardLow << " Hz at " << idle << " rpm";
    EXPECT_NEAR(heardHigh / high, 1.0, 0.05) << heardHigh << " Hz at " << revving << " rpm";
    EXPECT_GT(heardHigh, heardLow * 1.3);
}

}  // namespace
}  // namespace zr::test
