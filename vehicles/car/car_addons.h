// The car's add-ons: the special worked with one key (a horn that sounds while the key is held,
// police lights with a siren and red and blue halos that switch with each press) and the boost,
// which spends a boost amount to add drive force, shows the model's boost flames, plays
// "Boost.WAV" and drives the motion blur of the viewed car. Switching a special on or off always
// goes through zrSpecialMessage. Without an audio device the add-ons have no sounds, and without
// the session's car effects no halos; they work all the same.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "vehicles/vehicle_sound.h"
#include "world/car_effects_sink.h"

namespace zr {

class CarEffectsSink;
class WorldGame;
class zrCar;
struct CarHaloSprite;
struct MeshInstanceEntry;

class zrCarSpecial : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrCarSpecial)
public:
    // Stores the car (null detaches); sameType tells whether the previous special had this type.
    virtual void AttachToCar(zrCar* car, bool sameType = false) {}
    // Switches through the special's own zrSpecialMessage handler.
    void Activate();
    void Deactivate();
};

class zrCarSpecialImpl : public zrCarSpecial {
    ZR_ENTITY_CLASS(zrCarSpecialImpl, zrCarSpecial)
public:
    zrCarSpecialImpl();
    // Tells the car it belongs to that it goes.
    ~zrCarSpecialImpl() override;
    void AttachToCar(zrCar* c, bool sameType = false) override { car = c; }
    // The special key's state at an input step.
    virtual void Use(bool pressed) {}
    virtual void TurnOn() {}
    virtual void TurnOff() {}
    virtual void OnSpecial(void* payload, int32_t size);

    zrCar* car = nullptr;
    uint8_t on = 0;
};

class zrCarCop : public zrCarSpecialImpl {
    ZR_ENTITY_CLASS(zrCarCop, zrCarSpecialImpl)
public:
    struct Light {
        float phase = 0.0f;
        Vector3 position;  // car space
        int32_t colour = 0;  // 0 red, 1 blue
        float length = 0.0f;
        float brightness = 0.0f;
        bool shown = false;
        // The light's halo in the world's red or blue halo group (null without effects), written
        // every update.
        CarHaloSprite* halo = nullptr;
    };

    // The siren: a 3D sound of the file, heard from 1000 to 2500.
    explicit zrCarCop(WStringView soundFile);
    ~zrCarCop() override;
    // Null switches the siren off and keeps the lights; a car gives the lights of its description,
    // each with a halo from the car's effects.
    void AttachToCar(zrCar* c, bool sameType = false) override;
    void Use(bool pressed) override;
    void TurnOn() override;
    void TurnOff() override;
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnRender() {}
    Sound* GetSiren() const { return siren_.Get(); }

    WString soundFile;
    float intensity = 0.0f;
    std::vector<Light> lights;

private:
    // The halos go back to the effects they came from (when those are still the game's).
    void ReleaseHalos();

    VehicleSound siren_;
    WorldGame* game_ = nullptr;
    CarEffectsSink* sink_ = nullptr;
};

class zrCarHorn : public zrCarSpecialImpl {
    ZR_ENTITY_CLASS(zrCarHorn, zrCarSpecialImpl)
public:
    // The horn: a 3D sound of the file, heard from 500 to 1000.
    explicit zrCarHorn(WStringView soundFile);
    ~zrCarHorn() override;
    void AttachToCar(zrCar* c, bool sameType = false) override;
    void Use(bool pressed) override;
    void TurnOn() override;
    void TurnOff() override;
    // Follows the car; holds the horn while the car's honk time runs (a computer car honking at a
    // car speeding past) and lets go when it has run out.
    virtual void OnUpdate(void* payload, int32_t size);
    Sound* GetSound() const { return horn_.Get(); }

    WString soundFile;

private:
    VehicleSound horn_;
    bool keyHeld_ = false;
    bool honking_ = false;
};

// The boost of one car.
class CarBoost {
public:
    // The boost sound "Boost.WAV", heard from 500 to 1000.
    explicit CarBoost(WorldGame* game);
    // Stores the car, collects the "BOOST" parts of its body models and hides them, strength 3,
    // amount 1, inactive.
    void SetUp(zrCar* car);
    // Adds to the amount, never above the car's boost capacity.
    void AddBoost(float x);
    // Starts the boost (its sound once) or stops it; nothing below an amount of 0.01.
    void SetActive(bool pressed);
    // The flames, the motion blur of the viewed car, the spending of the amount and the sound.
    void Update(float dt);
    bool IsActive() const { return active; }
    Sound* GetSound() const { return sound_.Get(); }

    zrCar* car = nullptr;
    WorldGame* game = nullptr;
    std::vector<MeshInstanceEntry*> parts;
    float amount = 0.0f;
    float strength = 0.0f;
    bool active = false;

private:
    VehicleSound sound_;
};

}  // namespace zr
