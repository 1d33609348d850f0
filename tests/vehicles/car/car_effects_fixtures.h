// The car effects as the tests see them: a sink that records what cars hand it, a camera of the
// main view, a description with light and trail points, and an engine with a mixing audio device
// without output for the car's sounds.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "core/base/resource_factory.h"
#include "core/base/threads.h"
#include "core/engine/engine.h"
#include "core/math/camera/camera.h"
#include "devices/audio/audio_decoders.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/audio/mixer_audio_device.h"
#include "devices/frame/frame_devices.h"
#include "tests/devices/audio/noting_audio.h"
#include "tests/vehicles/car/car_fixtures.h"
#include "world/car_effects_sink.h"
#include "world/world_object.h"

namespace zr::test {

class RecordingTrail : public CarSpeedTrail {
public:
    struct Point {
        Vector3 position, direction;
        float width, strength;
    };
    void AddPoint(const Vector3& p, const Vector3& d, float w, float s) override {
        points.push_back({p, d, w, s});
    }
    void End() override { ended = true; }
    std::vector<Point> points;
    bool ended = false;
};

class RecordingSkidStrip : public CarSkidStrip {
public:
    void AddPoint(const Vector3& p, const Vector3&, const Vector3&, float intensity) override {
        points.push_back(p);
        intensities.push_back(intensity);
    }
    void Break() override { ++breaks; }
    std::vector<Vector3> points;
    std::vector<float> intensities;
    int32_t breaks = 0;
};

class RecordingEffects : public CarEffectsSink {
public:
    void UpdateCarShadow(const CarShadowInfo& s) override { shadows.push_back(s); }
    CarHaloSprite* AcquireHalo(CarHaloKind kind) override {
        halos.push_back(std::make_unique<CarHaloSprite>());
        ++acquired[static_cast<int>(kind)];
        return halos.back().get();
    }
    void ReleaseHalo(CarHaloSprite*) override { ++released; }
    void EmitTyreSmoke(const CarParticle& p) override { smoke.push_back(p); }
    void EmitSpark(const CarParticle& p) override { sparks.push_back(p); }
    void FlushSparks() override { ++flushes; }
    void EmitFlame(const CarParticle& p) override { flames.push_back(p); }
    CarSkidStrip* NewSkidStrip() override {
        strips.push_back(std::make_unique<RecordingSkidStrip>());
        return strips.back().get();
    }
    void ReleaseSkidStrip(CarSkidStrip*) override { ++releasedStrips; }
    CarSpeedTrail* NewSpeedTrail() override {
        trails.push_back(std::make_unique<RecordingTrail>());
        return trails.back().get();
    }
    void ReleaseSpeedTrail(CarSpeedTrail*) override { ++releasedTrails; }
    Random15Generator* GetRandom() override { return &random; }

    std::vector<CarShadowInfo> shadows;
    std::vector<std::unique_ptr<CarHaloSprite>> halos;
    int32_t acquired[5] = {0, 0, 0, 0, 0};  // by CarHaloKind
    int32_t released = 0;
    std::vector<CarParticle> smoke, sparks, flames;
    int32_t flushes = 0;
    std::vector<std::unique_ptr<RecordingSkidStrip>> strips;
    int32_t releasedStrips = 0;
    std::vector<std::unique_ptr<RecordingTrail>> trails;
    int32_t releasedTrails = 0;
    // The effects' own generator (the cars' smoke and sparks draw from it).
    Random15Generator random{1};
};

// A car of the demo Swift's figures with two head, two brake and two rear lights and two trail
// points; the test's game has the recording effects and a main camera.
class CarEffectsFixture : public CarFixture {
protected:
    CarEffectsFixture() {
        if (const CarDescription* swift = DemoCar(u"Swift")) description = *swift;
        description.headLights = {{Vector3(-6.0f, 3.0f, -20.6f)}, {Vector3(6.0f, 3.0f, -20.6f)}};
        description.brakeLights = {{Vector3(-6.0f, 3.5f, 20.6f)}, {Vector3(6.0f, 3.5f, 20.6f)}};
        description.rearLights = {{Vector3(-4.0f, 3.0f, 20.6f)}, {Vector3(4.0f, 3.0f, 20.6f)}};
        description.trailPoints = {Vector3(-8.5f, 5.0f, 20.0f), Vector3(8.5f, 5.0f, 20.0f)};
        game.session.effects = &effects;
        game.mainCamera = &camera;
        camera.SetViewport(IntRect{0, 0, 800, 600});
    }
    // The cars go while their description and the effects are there.
    ~CarEffectsFixture() override { DestroyEntities(); }

    void DestroyEntities() {
        std::vector<uint32_t> ids;
        for (const auto& entry : game.registry.Entities())
            ids.push_back(entry.first);
        for (uint32_t id : ids)
            game.registry.DestroyById(id);
        game.registry.FlushDeletions();
    }

    zrCar* MakeEffectsCar(const CarDescription* d = nullptr) {
        auto* car = new zrCar(&game, d ? d : &description, 0);
        zrCar::Spawn(car, Vector3(), Quaternion::Identity, Vector3(), 0);
        return car;
    }

    // The camera at a place, looking along a direction (level).
    void PlaceCamera(const Vector3& at, float yaw) {
        camera.SetPosition(at);
        camera.SetRotation(Quaternion::FromAxisAngle(Vector3::UnitY, yaw));
        camera.UpdateMatrices();
    }

    // The main camera's visibility question to the car; answers the visible byte.
    uint8_t AskVisible(zrCar* car, zrCamera* asking = nullptr) {
        VisibilityQuery q;
        q.camera = asking ? asking : &camera;
        car->HandleMessage(msg::zrVisTest.Hash(), &q, sizeof(q), 0);
        return q.visible;
    }

    CarDescription description;
    RecordingEffects effects;
    zrCamera camera;
};

// An engine whose audio device mixes without output (threads off) and notes its one-shots; the
// effects volume is full.
class CarAudioFixture : public CarEffectsFixture {
protected:
    CarAudioFixture() : engine(clock) {
        RegisterAudioDecoders();
        // Sounds named without a folder ("Boost.WAV") are found in Audio, as the engine's start-up
        // sets it.
        if (SoundFactory().GetFolders().empty()) SoundFactory().AddFolder(u"Audio");
        SetCurrentEngine(&engine);
        AttachDevices(engine, nullptr, &audio, nullptr);
        SetUpGameSoundGroups();
        GameMasterSoundGroup().SetVolume(1.0f);
        GameEffectsSoundGroup().SetVolume(1.0f);
    }
    ~CarAudioFixture() override {
        // The cars give their sounds back while the device is there.
        DestroyEntities();
        AttachDevices(engine, nullptr, nullptr, nullptr);
        SetCurrentEngine(nullptr);
    }

    static MixerVoice* Voice(zrCar* car, int32_t slot) {
        return dynamic_cast<MixerVoice*>(car->GetSound(slot));
    }

    ManualClock clock;
    zrEngine engine;
    NotingAudio audio;
};

}  // namespace zr::test
