// The car's add-ons: the special worked with one key (a horn that sounds while the key is held,
// police lights with a siren that switch with each press) and the boost, which spends a boost
// amount to add drive force. Switching a special on or off always goes through zrSpecialMessage.
// Without an audio device the add-ons have no sounds and work all the same.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/vector.h"
#include "core/objects/entity.h"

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
        float brightness = 0.0f;
        bool shown = false;
        float length = 0.0f;
        int32_t colour = 0;  // 0 red, 1 blue
        // The light's halo in the world's red or blue halo group (null without effects).
        CarHaloSprite* halo = nullptr;
    };

    explicit zrCarCop(WStringView soundFile);
    ~zrCarCop() override;
    void AttachToCar(zrCar* c, bool sameType = false) override;
    void Use(bool pressed) override;
    void TurnOn() override;
    void TurnOff() override;
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnRender() {}

    WString soundFile;
    float intensity = 0.0f;
    std::vector<Light> lights;

private:
    // The halos go back to the effects they came from (when those are still the game's).
    void ReleaseHalos();

    WorldGame* game_ = nullptr;
    CarEffectsSink* sink_ = nullptr;
};

class zrCarHorn : public zrCarSpecialImpl {
    ZR_ENTITY_CLASS(zrCarHorn, zrCarSpecialImpl)
public:
    explicit zrCarHorn(WStringView soundFile);
    ~zrCarHorn() override;
    void AttachToCar(zrCar* c, bool sameType = false) override;
    void Use(bool pressed) override;
    void TurnOn() override;
    void TurnOff() override;
    virtual void OnUpdate(void* payload, int32_t size);

    WString soundFile;
};

// The boost of one car.
class CarBoost {
public:
    explicit CarBoost(WorldGame* game);
    // Stores the car, hides the boost parts of its body models, strength 3, amount 1, inactive.
    void SetUp(zrCar* car);
    // Adds to the amount, never above the car's boost capacity.
    void AddBoost(float x);
    void SetActive(bool pressed);
    void Update(float dt);
    bool IsActive() const { return active; }

    zrCar* car = nullptr;
    WorldGame* game = nullptr;
    std::vector<MeshInstanceEntry*> parts;
    float amount = 0.0f;
    float strength = 0.0f;
    bool active = false;
};

}  // namespace zr
