// What a car's add-ons and hits sound like and show: the horn held by its key or by its honk time,
// police lights with their siren and red and blue halos, the boost's sound and the motion blur of
// the viewed car, the crash sound of a hit's size, the gear sound on a shift, the bonus sounds of
// the local player's jump and ram, and the sounds of the weapons and their projectiles.
#include <cmath>

#include "devices/frame/frame_devices.h"
#include "devices/meshes/mesh_instance.h"
#include "tests/vehicles/car/car_effects_fixtures.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/weapons/projectiles.h"
#include "vehicles/weapons/turret.h"
#include "vehicles/weapons/weapon_mount.h"

namespace zr::test {
namespace {

bool Playing(Sound* sound) { return sound && sound->IsPlaying(); }

class CarAddOnSoundsTest : public CarAudioFixture {
protected:
    // A car of the player's: with a driver and the test's keys.
    zrCar* PlayersCar(const CarDescription* d = nullptr) {
        SetControlBindings(&keys);
        zrCar* car = MakeEffectsCar(d);
        AttachDriver(car);
        car->npcCar = 0;
        game.session.localCar = car->GetId();
        return car;
    }
};

TEST_F(CarAddOnSoundsTest, TheHornSoundsWhileItsKeyIsHeldOrItsHonkTimeRuns) {
    zrCar* car = PlayersCar();
    auto* horn = dynamic_cast<zrCarHorn*>(car->GetHornAddOn());
    ASSERT_NE(horn, nullptr);
    ASSERT_NE(horn->GetSound(), nullptr) << "Vehicles\\Swift\\Horn.wav";
    EXPECT_FALSE(Playing(horn->GetSound()));
    keys.values[u"HornKey"] = 1.0f;
    HumanInput(car);
    EXPECT_TRUE(Playing(horn->GetSound()));
    keys.values[u"HornKey"] = 0.0f;
    HumanInput(car);
    EXPECT_FALSE(Playing(horn->GetSound())) << "released in the same step";
    // A computer car honking at a car speeding past: the horn holds while the honk time runs and
    // lets go when it has run out, without any input record.
    car->honkTime = 0.5f;
    game.Step();
    EXPECT_TRUE(horn->on);
    EXPECT_TRUE(Playing(horn->GetSound()));
    for (int i = 0; i < 40; ++i)
        game.Step();
    EXPECT_FALSE(horn->on);
    EXPECT_FALSE(Playing(horn->GetSound()));
    // A mission's "Turn on horn" stays on through the steps.
    car->SwitchHornAddOn(true);
    for (int i = 0; i < 5; ++i)
        game.Step();
    EXPECT_TRUE(Playing(horn->GetSound()));
}

TEST_F(CarAddOnSoundsTest, SoundsOfAReplacedAudioDeviceAreLeftAlone) {
    // The engine's audio device is replaced while a car plays (the old one took its sounds with it
    // when it went): the horn and the boost hold no sound, keys and steps reach none of the old
    // device's, and the car goes without giving any back to the new device.
    zrCar* car = PlayersCar();
    auto* horn = dynamic_cast<zrCarHorn*>(car->GetHornAddOn());
    ASSERT_NE(horn, nullptr);
    Sound* oldHorn = horn->GetSound();
    ASSERT_NE(oldHorn, nullptr);
    ASSERT_NE(car->GetBoost(), nullptr);
    ASSERT_NE(car->GetBoost()->GetSound(), nullptr);
    NotingAudio replacement;
    AttachDevices(engine, nullptr, &replacement, nullptr);
    EXPECT_EQ(horn->GetSound(), nullptr);
    EXPECT_EQ(car->GetBoost()->GetSound(), nullptr);
    keys.values[u"HornKey"] = 1.0f;
    HumanInput(car);
    game.Step();
    EXPECT_TRUE(horn->on);
    EXPECT_FALSE(Playing(oldHorn)) << "the old device's horn is not touched";
    const size_t created = replacement.CreatedSoundCount();
    car->DestroyEntity();
    game.Step();
    EXPECT_EQ(replacement.CreatedSoundCount(), created);
    AttachDevices(engine, nullptr, &audio, nullptr);
}

TEST_F(CarAddOnSoundsTest, PoliceLightsSoundTheSirenAndFlashTheirHalosWhereTheCarIs) {
    CarDescription police = description;
    police.copLights = {{Vector3(-3.0f, 8.0f, 0.0f), 2.0f, 0}, {Vector3(3.0f, 8.0f, 0.0f), 2.0f, 1}};
    zrCar* car = PlayersCar(&police);
    auto* cop = dynamic_cast<zrCarCop*>(car->GetHornAddOn());
    ASSERT_NE(cop, nullptr);
    ASSERT_NE(cop->GetSiren(), nullptr);
    EXPECT_EQ(effects.acquired[static_cast<int>(CarHaloKind::kCopRed)], 1);
    EXPECT_EQ(effects.acquired[static_cast<int>(CarHaloKind::kCopBlue)], 1);
    ASSERT_EQ(cop->lights.size(), 2u);
    ASSERT_NE(cop->lights[0].halo, nullptr);
    // A press switches them on, the next press off.
    keys.values[u"HornKey"] = 1.0f;
    HumanInput(car);
    keys.values[u"HornKey"] = 0.0f;
    HumanInput(car);
    EXPECT_TRUE(cop->on);
    EXPECT_TRUE(Playing(cop->GetSiren()));
    // Seen by the main camera, the halos flash where the lights sit on the car.
    car->PlaceAt(Vector3(100.0f, 0.0f, 50.0f), Quaternion::Identity);
    bool flashed = false;
    for (int i = 0; i < 40; ++i) {
        car->visibleToMainCamera = 1;
        game.Step();
        for (const zrCarCop::Light& l : cop->lights) {
            if (!l.halo->visible) continue;
            flashed = true;
            EXPECT_GT(l.halo->alpha, 0.0f);
            // Written at the car's update, before the step's physics moved the settling car on.
            const Vector3 expected = car->GetPosition() + car->GetRotation().Rotate(l.position);
            EXPECT_LT((l.halo->position - expected).Length(), 0.5f);
        }
    }
    EXPECT_TRUE(flashed);
    keys.values[u"HornKey"] = 1.0f;
    HumanInput(car);
    EXPECT_FALSE(cop->on);
    EXPECT_FALSE(Playing(cop->GetSiren()));
    for (int i = 0; i < 40; ++i) {
        car->visibleToMainCamera = 1;
        game.Step();
    }
    for (const zrCarCop::Light& l : cop->lights)
        EXPECT_FALSE(l.halo->visible) << "dark once switched off";
    // A driver that gives the car its input every step, as the computer's drivers do: its honk time
    // holds the key down step after step, one press, so the lights stay on through it and after it.
    keys.values[u"HornKey"] = 0.0f;
    HumanInput(car);
    car->honkTime = 0.5f;
    for (int i = 0; i < 40; ++i) {
        zrCarInput everyStep;
        car->HandleMessage(msg::zrCarInput.Hash(), &everyStep, sizeof(everyStep), 0);
        game.Step();
        ASSERT_TRUE(cop->on) << "step " << i;
        EXPECT_TRUE(Playing(cop->GetSiren())) << "step " << i;
    }
    // The halos go back to their groups with the add-on.
    const int32_t released = effects.released;
    car->RemoveFromScene();
    EXPECT_GE(effects.released, released + 2);
    delete car;  // out of the registry, the car is the test's
}

TEST_F(CarAddOnSoundsTest, TheBoostSoundsOnceAndBlursTheViewOfTheCarFollowed) {
    description.blurSpeed1 = 50.0f;
    description.blurSpeed2 = 150.0f;
    description.blurAmount1 = 0.0f;
    description.blurAmount2 = 0.5f;
    description.boostBlurScale = 2.0f;
    description.boostBlurAdd = 0.25f;
    zrCar* car = PlayersCar();
    CarBoost* boost = car->GetBoost();
    ASSERT_NE(boost, nullptr);
    ASSERT_NE(boost->GetSound(), nullptr) << "Boost.WAV";
    keys.values[u"BoostKey"] = 1.0f;
    HumanInput(car);
    EXPECT_TRUE(boost->IsActive());
    EXPECT_TRUE(Playing(boost->GetSound()));
    keys.values[u"BoostKey"] = 0.0f;
    HumanInput(car);
    EXPECT_FALSE(boost->IsActive());
    EXPECT_FALSE(Playing(boost->GetSound()));
    // Not the car the view follows: the blur stays.
    car->GetBody().SetLinearVelocity(Vector3(0.0f, 0.0f, -150.0f));
    game.Step();
    EXPECT_EQ(game.session.blur, 0.0f);
    // The viewed car at full blur speed, boosting: the blur moves towards 0.5 x 2 + 0.25, clamped
    // to 1.
    game.session.viewed = car->GetId();
    keys.values[u"BoostKey"] = 1.0f;
    HumanInput(car);
    for (int i = 0; i < 150; ++i) {
        car->GetBody().SetLinearVelocity(Vector3(0.0f, 0.0f, -150.0f));
        game.Step();
    }
    EXPECT_GT(game.session.blur, 0.9f);
    EXPECT_LE(game.session.blur, 1.0f);
}

TEST_F(CarAddOnSoundsTest, AHitPlaysACrashSoundOfItsSizeAndAShiftTheGearSound) {
    zrCar* car = PlayersCar();
    for (int group = 0; group < zrCar::kCrashGroups; ++group)
        EXPECT_FALSE(car->GetCrashSounds(group).empty()) << "Audio\\Crash" << group << ".WAV";
    float shake = 0.0f;
    struct Case {
        float amount;
        int32_t group;
        float shake;
    };
    const Case cases[] = {{5.0f, -1, 0.0f}, {7.0f, 0, 0.0f},    {11.0f, 1, 0.25f}, {30.0f, 2, 0.5f},
                          {60.0f, 3, 1.0f}, {80.0f, 4, 2.0f}, {101.0f, 5, 4.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(zrCar::CrashGroup(c.amount, &shake), c.group) << c.amount;
        EXPECT_EQ(shake, c.shake) << c.amount;
    }
    zrDamageMessage hit;
    hit.amount = 30.0f;
    hit.kind = kDamageBullet;
    car->HandleMessage(msg::zrDamageMessage.Hash(), &hit, sizeof(hit), 0);
    bool group2 = false;
    for (const auto& sound : car->GetCrashSounds(2))
        group2 = group2 || Playing(sound->Get());
    EXPECT_TRUE(group2) << "a hit of 30 plays a sound of group 2";
    for (int group : {0, 1, 3, 4, 5})
        for (const auto& sound : car->GetCrashSounds(group))
            EXPECT_FALSE(Playing(sound->Get())) << group;
    // A shift by the player's record plays the gear sound.
    Sound* gear = car->GetSound(zrCar::kGearSound);
    ASSERT_NE(gear, nullptr);
    EXPECT_FALSE(Playing(gear));
    zrCarInput in;
    in.SetGear(2);
    car->HandleMessage(msg::zrCarInput.Hash(), &in, sizeof(in), 0);
    EXPECT_EQ(car->gear, 2);
    EXPECT_TRUE(Playing(gear));
}

TEST_F(CarAddOnSoundsTest, TheLocalPlayersJumpAndRamPlayTheirBonusSounds) {
    zrCar* car = PlayersCar();
    zrCar* other = MakeEffectsCar();
    other->PlaceAt(Vector3(0.0f, 0.0f, -100.0f), Quaternion::Identity);
    // A landing after a second in the air.
    car->airTime = 1.0f;
    ContactPayload land;
    land.self = car->GetWheelGeometry(0);
    land.other = &plane;
    land.normal = Vector3(0.0f, 1.0f, 0.0f);
    car->HandleMessage(msg::zrContact.Hash(), &land, sizeof(land), 0);
    EXPECT_EQ(car->jumpCount, 1);
    EXPECT_TRUE(audio.Played(u"Bonus0.WAV"));
    // Ramming a slower car at more than 500 units a second.
    car->GetBody().SetLinearVelocity(Vector3(0.0f, 0.0f, -600.0f));
    ContactPayload ram;
    ram.self = &car->GetChassisBox();
    ram.other = &other->GetChassisBox();
    ram.otherBody = &other->GetBody();
    ram.otherSurface = other;
    ram.normal = Vector3(0.0f, 0.0f, 1.0f);
    car->HandleMessage(msg::zrContact.Hash(), &ram, sizeof(ram), 0);
    EXPECT_EQ(car->indicators[2], 5.0f);
    EXPECT_TRUE(audio.Played(u"Bonus2.WAV"));
    // Another player's car jumps in silence.
    audio.files.clear();
    game.session.localCar = other->GetId();
    car->airTime = 1.0f;
    car->HandleMessage(msg::zrContact.Hash(), &land, sizeof(land), 0);
    EXPECT_EQ(car->jumpCount, 2);
    EXPECT_FALSE(audio.Played(u"Bonus0.WAV"));
}

TEST_F(CarAddOnSoundsTest, WeaponsAndTheirProjectilesAreHeard) {
    zrCar* car = PlayersCar();
    std::vector<MeshInstanceEntry> model = ModelParts({
        {u"Gun", u"ENTITY zrTurret\rWEAPON zrChaingun\rWEAPONID 1\r"},
        {u"Cannon", u"ENTITY zrTurret\rWEAPON zrTankCannon\rWEAPONID 2\r"},
        {u"Rack", u"ENTITY zrTurret\rWEAPON zrRocketLauncher\rWEAPONID 4\r"},
        {u"Bay", u"ENTITY zrTurret\rWEAPON zrBombLauncher\rWEAPONID 8\r"},
    });
    // The mounts stand high above the car (and the ground), so that nothing is hit at once.
    for (MeshInstanceEntry& part : model)
        part.position = Vector3(0.0f, 100.0f, 0.0f);
    const std::vector<zrTurret*> turrets = Mount(car, model);
    ASSERT_EQ(turrets.size(), 4u);
    auto* gun = dynamic_cast<zrChainGun*>(game.registry.FindById(static_cast<uint32_t>(turrets[0]->weaponId)));
    ASSERT_NE(gun, nullptr);
    ASSERT_EQ(gun->sounds.size(), 1u) << "Audio\\Chaingun_Fire.WAV";
    auto fire = [&](int32_t mask) {
        zrTurretFire order;
        order.mask = mask;
        car->HandleMessage(msg::zrTurretFire.Hash(), &order, sizeof(order), 0);
        game.Step();
    };
    // The chain gun: a fire sound at each shot.
    fire(1);
    EXPECT_GT(gun->bulletsFired, 0);
    EXPECT_TRUE(Playing(gun->sounds[0]->Get()));
    // The tank cannon's shot, the rocket's launch and flight, the bomb's release.
    fire(2);
    EXPECT_TRUE(audio.Played(u"Cannon.WAV"));
    fire(4);
    EXPECT_TRUE(audio.Played(u"Rocket_Fire.WAV"));
    zrNewRocket* rocket = nullptr;
    for (const auto& kv : game.registry.Entities())
        if (auto* r = dynamic_cast<zrNewRocket*>(kv.second)) rocket = r;
    ASSERT_NE(rocket, nullptr);
    ASSERT_TRUE(rocket->inScene);
    EXPECT_TRUE(Playing(rocket->flightSound.Get())) << "Rocket_Loop.WAV";
    game.Step();
    if (rocket->inScene) {
        EXPECT_GT(rocket->flightSound->GetVolume(), 0.0f) << "it grows while the rocket flies";
    }
    fire(8);
    EXPECT_TRUE(audio.Played(u"Bomb_Fire.WAV"));
}

}  // namespace
}  // namespace zr::test
