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
#include "tests/vehicles/car/car_fixtures.h"

namespace zr::test {
namespace {

constexpr int kRate = 44100;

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

// The left channel of a 16-bit stereo recording.
std::vector<float> LeftChannel(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> out;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        const auto lo = static_cast<uint8_t>(bytes[i]);
        const auto hi = static_cast<uint8_t>(bytes[i + 1]);
        out.push_back(static_cast<float>(static_cast<int16_t>(lo | (hi << 8))));
    }
    return out;
}

// The power of one frequency in a stretch of samples (Goertzel).
double PowerAt(const std::vector<float>& s, size_t from, size_t count, double frequency) {
    const double w = 2.0 * M_PI * frequency / kRate;
    const double k = 2.0 * std::cos(w);
    double a = 0.0, b = 0.0;
    for (size_t i = from; i < from + count; ++i) {
        const double c = s[i] + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}

// The strongest frequency within 30% of the expected one.
double StrongestNear(const std::vector<float>& s, size_t from, size_t count, double expected) {
    double best = 0.0, bestPower = -1.0;
    for (double f = expected * 0.7; f <= expected * 1.3; f += 0.25) {
        const double p = PowerAt(s, from, count, f);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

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
    engine.SetDevices(nullptr, device.get(), nullptr);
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
    engine.SetDevices(nullptr, nullptr, nullptr);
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
