// The car's effects: light halos from behind and ahead, speed trails, light fades, sparks, tyre
// smoke, the shadow, and the engine, burnout and skid sounds (pitch, volumes, wrecks, figures of 0).
#include <cmath>

#include "devices/frame/frame_devices.h"
#include "tests/vehicles/car/car_effects_fixtures.h"
#include "world/world_loader.h"
#include "vehicles/weapons/projectiles.h"
#include "vehicles/weapons/turret.h"

namespace zr::test {
namespace {

// Fixed step in seconds of most loops here, so step counts are times: 10 steps are 0.1 s and 300
// steps are 3 s. Changing it moves the timings that the fade tests check.
constexpr float kDt = 0.01f;

// Returns the car's own copy of the halo's values, not the sprite in the sink. The index is not
// checked, and RemoveFromScene empties the head list, so use it only while the car is in the
// scene.
const CarHaloSprite& Halo(zrCar* car, CarHaloKind kind, size_t i) {
    return car->GetHalos(kind)[i].value;
}

// The size a halo gets at a distance with a facing value f.
float HaloSize(float distance2, float f, float halfWidth) {
    // At 300 units the squared distance gives 90000 x 0.00001 = 0.9, which is raised to 1.5. With
    // f = 0.67 and a half width of 10 the result is 1.5 x 0.8185 x 20, about 24.6. The tests
    // expect ten times this value as the sprite's size.
    return std::min(std::max(distance2 * 0.00001f, 1.5f), 6.0f) * std::sqrt(f) * 2.0f * halfWidth;
}

TEST_F(CarEffectsFixture, EveryLightPointGetsAHaloSpriteWhileTheCarIsInTheScene) {
    zrCar* car = MakeEffectsCar();
    ASSERT_NE(car, nullptr);
    // Two sprites for each of the three kinds make the six that must come back when the car leaves
    // the scene.
    EXPECT_EQ(effects.acquired[0], 2);
    EXPECT_EQ(effects.acquired[1], 2);
    EXPECT_EQ(effects.acquired[2], 2);
    car->RemoveFromScene();
    EXPECT_EQ(effects.released, 6);
    EXPECT_TRUE(car->GetHalos(CarHaloKind::kHead).empty());
    // The car has left the scene by now, so the test deletes it itself.
    delete car;
}

TEST_F(CarEffectsFixture, SeenFromBehindOnlyTheBrakeAndRearHalosShow) {
    zrCar* car = MakeEffectsCar();
    car->gear = -1;  // the rear lights are on in reverse
    // 0.2 s is twice the 0.1 s that the lights need to fade in, so they are at full level before
    // the halos are measured.
    for (int i = 0; i < 20; ++i)
        car->EffectsPhase(kDt);
    // Behind the car (+z), looking along its forward axis (-z): c = 1.
    PlaceCamera(Vector3(0.0f, 5.0f, 300.0f), 0.0f);
    // The visibility question is what works out the halos for the camera, so the camera has to be
    // placed first and the values read afterwards.
    ASSERT_EQ(AskVisible(car), 1);
    EXPECT_EQ(car->visibleToMainCamera, 1);
    const float hx = description.boundsHalfExtents.x;
    for (size_t i = 0; i < 2; ++i) {
        const CarHaloSprite& head = Halo(car, CarHaloKind::kHead, i);
        EXPECT_FALSE(head.visible);
        // A hidden halo must also have its size cleared, not just its visible flag.
        EXPECT_FLOAT_EQ(head.size[2], 0.0f);
        const CarHaloSprite& brake = Halo(car, CarHaloKind::kBrake, i);
        ASSERT_TRUE(brake.visible);
        const float d2 = (brake.position - camera.GetPosition()).LengthSquared();
        // Seen from straight behind the facing value is 1 - 0.33 = 0.67. The brake halo is also
        // scaled by the brake light level, while the rear halo below is not.
        EXPECT_NEAR(brake.size[2], 10.0f * HaloSize(d2, 0.67f, hx) * car->brakeLightLevel, 1e-3f);
        // The first size value is minus half the third: a size of 30 goes with -15.
        EXPECT_FLOAT_EQ(brake.size[0], -brake.size[2] / 2.0f);
        EXPECT_FLOAT_EQ(brake.alpha, 1.0f);
        const CarHaloSprite& rear = Halo(car, CarHaloKind::kRear, i);
        ASSERT_TRUE(rear.visible);
        EXPECT_NEAR(rear.size[3],
                    10.0f * HaloSize((rear.position - camera.GetPosition()).LengthSquared(), 0.67f, hx),
                    1e-3f);
    }
    // Each halo sits on its light point, carried by the body.
    EXPECT_NEAR(Halo(car, CarHaloKind::kBrake, 1).position.x, 6.0f, 1e-3f);
    // The light point lies behind the car's centre, on the +z side, so the car's own z is added to
    // its offset.
    EXPECT_NEAR(Halo(car, CarHaloKind::kBrake, 1).position.z, 20.6f + car->GetPosition().z, 0.5f);
    // The sink's sprites hold the car's values.
    EXPECT_EQ(car->GetHalos(CarHaloKind::kBrake)[0].sprite->size[2],
              Halo(car, CarHaloKind::kBrake, 0).size[2]);
}

// From the chase camera's distance to far away: a halo keeps its smallest size while the camera is
// nearer than about 387 units, grows with the squared distance beyond, and keeps its largest size
// from about 775 units on.
TEST_F(CarEffectsFixture, AHalosSizeFollowsTheCamerasDistanceFromCloseBehindToFarAway) {
    zrCar* car = MakeEffectsCar();
    car->gear = -1;
    for (int i = 0; i < 20; ++i)
        car->EffectsPhase(kDt);
    const float hx = description.boundsHalfExtents.x;
    // A factor of 0 is not an expected size. It marks the distances between the two limits, where
    // the test works out the factor from the measured distance.
    struct Case {
        float behind;  // the camera's distance behind the car's centre
        float factor;  // the distance's factor the halo should get
    };
    // By rough figures 300 units give 0.9 and are held at 1.5, 500 give 2.5, 700 give 4.9, and
    // 1000 give 10 and are held at 6. The real distance runs from the halo to the camera, not from
    // the car's centre, so the middle cases differ a little from this.
    for (const Case& c : {Case{60.0f, 1.5f}, Case{300.0f, 1.5f}, Case{500.0f, 0.0f}, Case{700.0f, 0.0f},
                          Case{1000.0f, 6.0f}, Case{5000.0f, 6.0f}}) {
        SCOPED_TRACE(c.behind);
        // The camera is placed relative to the car's z, so the case's distance holds wherever the
        // car stands.
        PlaceCamera(Vector3(0.0f, 5.0f, car->GetPosition().z + c.behind), 0.0f);
        ASSERT_EQ(AskVisible(car), 1);
        const CarHaloSprite& rear = Halo(car, CarHaloKind::kRear, 0);
        ASSERT_TRUE(rear.visible);
        const float d2 = (rear.position - camera.GetPosition()).LengthSquared();
        // Between the two ends the factor is the squared distance x 0.00001.
        const float factor = c.factor > 0.0f ? c.factor : d2 * 0.00001f;
        if (c.factor == 0.0f) {
            // Makes sure the case really falls between the limits. Otherwise the plain product
            // would be compared with a size that had been clamped.
            EXPECT_GT(factor, 1.5f);
            EXPECT_LT(factor, 6.0f);
        }
        // Seen from straight behind: f = 1 - 0.33.
        const float s = factor * std::sqrt(0.67f) * 2.0f * hx;
        // The tolerance grows with the size, because the largest halos are four times the smallest
        // and a fixed one would be stricter for them. It is one part in ten thousand of the
        // expected value.
        EXPECT_NEAR(rear.size[2], 10.0f * s, 1e-3f * s);
        EXPECT_NEAR(rear.size[0], -5.0f * s, 1e-3f * s);
        // The sink's sprite gets the same size in the same frame.
        EXPECT_EQ(car->GetHalos(CarHaloKind::kRear)[0].sprite->size[2], rear.size[2]);
    }
}

TEST_F(CarEffectsFixture, SeenFromAheadOnlyTheHeadHalosShow) {
    zrCar* car = MakeEffectsCar();
    car->gear = -1;
    // The head halos' alpha is the light level, so the lights get 0.2 s to come up first.
    for (int i = 0; i < 20; ++i)
        car->EffectsPhase(kDt);
    // Ahead of the car (-z), turned round to look along +z: c = -1.
    PlaceCamera(Vector3(0.0f, 5.0f, -300.0f), 3.14159265f);
    ASSERT_EQ(AskVisible(car), 1);
    for (size_t i = 0; i < 2; ++i) {
        const CarHaloSprite& head = Halo(car, CarHaloKind::kHead, i);
        ASSERT_TRUE(head.visible);
        // The head halos carry the light level in their alpha. Their size below has no level in
        // it, unlike that of the brake halos.
        EXPECT_FLOAT_EQ(head.alpha, car->lightLevel);
        const float d2 = (head.position - camera.GetPosition()).LengthSquared();
        EXPECT_NEAR(head.size[2], 10.0f * HaloSize(d2, 0.67f, description.boundsHalfExtents.x), 1e-3f);
        EXPECT_FALSE(Halo(car, CarHaloKind::kBrake, i).visible);
        EXPECT_FALSE(Halo(car, CarHaloKind::kRear, i).visible);
    }
}

TEST_F(CarEffectsFixture, TheShadowIsHandedOverOncePerFrame) {
    zrCar* car = MakeEffectsCar();
    PlaceCamera(Vector3(0.0f, 5.0f, 300.0f), 0.0f);
    // The frame number is what tells a repeated question from a new one: two questions in frame 7
    // give one shadow, and frame 8 gives the second.
    game.frame = 7;
    AskVisible(car);
    AskVisible(car);
    ASSERT_EQ(effects.shadows.size(), 1u);
    EXPECT_EQ(effects.shadows[0].carId, static_cast<int32_t>(car->GetId()));
    // The shadow takes full lengths, so the half extents of the bounds are doubled.
    EXPECT_FLOAT_EQ(effects.shadows[0].width, 2.0f * description.boundsHalfExtents.x);
    EXPECT_FLOAT_EQ(effects.shadows[0].length, 2.0f * description.boundsHalfExtents.z);
    game.frame = 8;
    AskVisible(car);
    EXPECT_EQ(effects.shadows.size(), 2u);
    // A car out of view casts no shadow and is not visible to the main camera.
    PlaceCamera(Vector3(0.0f, 5.0f, 300.0f), 3.14159265f);
    game.frame = 9;
    // Frame 9 is new, so the frame check alone would allow a third shadow. The count stays at 2
    // because the camera has turned away.
    EXPECT_EQ(AskVisible(car), 0);
    EXPECT_EQ(car->visibleToMainCamera, 0);
    EXPECT_EQ(effects.shadows.size(), 2u);
}

TEST_F(CarEffectsFixture, SpeedTrailsStartAbove144KmhAndAreCappedAtHalfStrength) {
    zrCar* car = MakeEffectsCar();
    PlaceCamera(Vector3(0.0f, 5.0f, 300.0f), 0.0f);
    // One positive answer is enough for the whole test: the car stays marked as seen through the
    // effects phases that follow.
    ASSERT_EQ(AskVisible(car), 1);
    struct Case {
        float speed;  // units per second, forward
        bool trails;
        float strength;
    };
    // A speed in units per second x 0.36 is in km/h, so 400 is exactly 144 km/h and must not start
    // a trail. The strength of 0.4 at 440 fits (440 - 400) / 100. By that rule 500 would give 1,
    // so its 0.5 shows the cap.
    const Case cases[] = {
        {400.0f, false, 0.0f}, {440.0f, true, 0.4f}, {500.0f, true, 0.5f}, {600.0f, true, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        // The recorder keeps finished trails, so they are cleared to let each case count only its
        // own two.
        effects.trails.clear();
        // Forward is -z, so a positive speed becomes a negative z velocity.
        car->GetBody().SetLinearVelocity(Vector3(0.0f, 0.0f, -c.speed));
        car->EffectsPhase(kDt);
        if (!c.trails) {
            EXPECT_TRUE(effects.trails.empty());
            continue;
        }
        ASSERT_EQ(effects.trails.size(), 2u);
        for (const auto& t : effects.trails) {
            // One effects phase adds one point to each trail.
            ASSERT_EQ(t->points.size(), 1u);
            EXPECT_NEAR(t->points[0].strength, c.strength, 1e-4f);
            EXPECT_FLOAT_EQ(t->points[0].width, 2.0f);
            // Along the body's third row.
            EXPECT_NEAR(t->points[0].direction.z, 1.0f, 1e-5f);
        }
        // Slowing down ends and releases them.
        const int32_t released = effects.releasedTrails;
        // 100 units per second is 36 km/h, well under the start speed.
        car->GetBody().SetLinearVelocity(Vector3(0.0f, 0.0f, -100.0f));
        car->EffectsPhase(kDt);
        // The recorder still holds the trail after the car has released it, so its ended flag can
        // be read here.
        EXPECT_TRUE(effects.trails[0]->ended);
        // The release count runs on over all cases, so it is compared with its value from before
        // the slowdown.
        EXPECT_EQ(effects.releasedTrails, released + 2);
    }
}

TEST_F(CarEffectsFixture, CarsTheMainCameraDoesNotSeeLeaveNoTrails) {
    zrCar* car = MakeEffectsCar();
    // 500 units per second would give trails at the cap if the car were seen. The visibility
    // question is left out on purpose in this test, so the car does not count as seen.
    car->GetBody().SetLinearVelocity(Vector3(0.0f, 0.0f, -500.0f));
    car->EffectsPhase(kDt);
    EXPECT_TRUE(effects.trails.empty());
}

TEST_F(CarEffectsFixture, LightsFadeOutIn0Point2AndInIn0Point1Seconds) {
    zrCar* car = MakeEffectsCar();
    // Ten steps are the whole 0.1 s of the fade in, and the level must stop at exactly 1.
    for (int i = 0; i < 10; ++i)
        car->EffectsPhase(kDt);
    EXPECT_FLOAT_EQ(car->lightLevel, 1.0f);
    car->lightsOn = 0;
    // 0.1 s is half of the 0.2 s fade out, which leaves 0.5.
    for (int i = 0; i < 10; ++i)
        car->EffectsPhase(kDt);
    EXPECT_NEAR(car->lightLevel, 0.5f, 1e-4f);
    // After 19 steps in all the level should be about 0.05, so a fade that ends too early is
    // caught here.
    for (int i = 0; i < 9; ++i)
        car->EffectsPhase(kDt);
    EXPECT_GT(car->lightLevel, 0.0f);
    // The 20th step should reach 0. One more step absorbs the rounding of the sums, so that the
    // exact comparison below can hold.
    car->EffectsPhase(kDt);
    car->EffectsPhase(kDt);
    EXPECT_FLOAT_EQ(car->lightLevel, 0.0f);
    car->lightsOn = 1;
    for (int i = 0; i < 5; ++i)
        car->EffectsPhase(kDt);
    EXPECT_NEAR(car->lightLevel, 0.5f, 1e-4f);
    // Five steps would complete the fade in. The sixth is there for rounding, as above.
    for (int i = 0; i < 6; ++i)
        car->EffectsPhase(kDt);
    EXPECT_FLOAT_EQ(car->lightLevel, 1.0f);
}

TEST_F(CarEffectsFixture, BrakeLightsFollowTheBrakeBetweenThreeQuartersAndFull) {
    zrCar* car = MakeEffectsCar();
    // With the lights off the brake alone decides whether the brake halos show, which the two
    // alpha checks rely on.
    car->lightsOn = 0;
    car->brake = 1.0f;
    // The level approaches its target over time, so it gets 3 s and is compared with a tolerance.
    for (int i = 0; i < 300; ++i)
        car->EffectsPhase(kDt);
    EXPECT_NEAR(car->brakeLightLevel, 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(Halo(car, CarHaloKind::kBrake, 0).alpha, 1.0f);
    car->brake = 0.0f;
    for (int i = 0; i < 300; ++i)
        car->EffectsPhase(kDt);
    // The level rests at 0.75, not 0. It is the alpha that hides the halo when the brake is
    // released and the lights are off.
    EXPECT_NEAR(car->brakeLightLevel, 0.75f, 1e-3f);
    EXPECT_FLOAT_EQ(Halo(car, CarHaloKind::kBrake, 0).alpha, 0.0f);
}

TEST_F(CarEffectsFixture, ScrapingThrows128SparksFromTheBoxOfTheStepOnce) {
    zrCar* car = MakeEffectsCar();
    PlaceCamera(Vector3(0.0f, 5.0f, 300.0f), 0.0f);
    ASSERT_EQ(AskVisible(car), 1);
    const Vector3 at = car->GetPosition();
    // The two contacts span one box between them: x from -5 to 5, y from 0 to 2 and z from -12 to
    // -10, relative to the car.
    car->AddSparkContact(at + Vector3(-5.0f, 0.0f, -10.0f), Vector3(0.0f, 1.0f, 0.0f));
    car->AddSparkContact(at + Vector3(5.0f, 2.0f, -12.0f), Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(car->GetSparkBox().counter, 2);
    car->EffectsPhase(kDt);
    // The number of sparks does not depend on the number of contacts: two give 128 here, and a
    // single one gives 128 in the generator test below.
    ASSERT_EQ(effects.sparks.size(), 128u);
    EXPECT_EQ(effects.flushes, 1);
    for (const CarParticle& p : effects.sparks) {
        // Started inside the box and moved on by at most a tenth of a second of its velocity.
        const Vector3 start = p.position - at;
        // A spark may already have moved when it is recorded, so the box is widened by a tenth of
        // a second of that spark's own speed.
        const float slack = p.velocity.Length() * 0.1f + 1e-3f;
        EXPECT_GE(start.x, -5.0f - slack);
        EXPECT_LE(start.x, 5.0f + slack);
        // The shortest life is 0.01 x 0.25 = 0.0025 s and the longest is 0.25 x 0.25 = 0.0625 s,
        // each with a small margin for rounding.
        EXPECT_GE(p.life, 0.01f * 0.25f - 1e-6f);
        EXPECT_LE(p.life, 0.25f * 0.25f + 1e-6f);
    }
    // Throwing the sparks empties the box, so the next phase adds nothing and the total stays at
    // 128.
    EXPECT_EQ(car->GetSparkBox().counter, 0);
    car->EffectsPhase(kDt);
    EXPECT_EQ(effects.sparks.size(), 128u);
}

TEST_F(CarEffectsFixture, UnseenScrapingThrowsNoSparksAndStartsANewBox) {
    zrCar* car = MakeEffectsCar();
    // The visibility question is not asked here, so the car counts as unseen.
    car->AddSparkContact(car->GetPosition(), Vector3(0.0f, 1.0f, 0.0f));
    car->EffectsPhase(kDt);
    EXPECT_TRUE(effects.sparks.empty());
    // The contacts are dropped, not saved up, so old scrapes cannot burst into sparks when the car
    // comes into view.
    EXPECT_EQ(car->GetSparkBox().counter, 0);
}

TEST_F(CarEffectsFixture, SkiddingWheelsOnTheGroundSmokeUnlessTheCarIsTraffic) {
    zrCar* car = MakeEffectsCar();
    PlaceCamera(Vector3(0.0f, 5.0f, 300.0f), 0.0f);
    ASSERT_EQ(AskVisible(car), 1);
    // The gap between wheel speed and engine speed is what makes the wheels count as skidding.
    car->wheelRpm = car->engineRpm + 2000.0f;  // wheelspin
    car->EffectsPhase(1.0f / 75.0f);
    EXPECT_EQ(effects.smoke.size(), 4u);
    for (const CarParticle& p : effects.smoke) {
        EXPECT_FLOAT_EQ(p.size[0], 7.0f);
        EXPECT_GE(p.life, 0.75f);
        EXPECT_LE(p.life, 1.5f);
    }
    // A timer below 0 shows that smoke was just given off. For a traffic car the phase sets it
    // back to exactly 0, as checked at the end.
    EXPECT_LT(car->smokeTimer, 0.0f);
    car->trafficCar = 1;
    car->EffectsPhase(1.0f / 75.0f);
    // The list is not cleared in between, so a total that is still four means the traffic car
    // added nothing.
    EXPECT_EQ(effects.smoke.size(), 4u);
    EXPECT_EQ(car->smokeTimer, 0.0f);
}

TEST_F(CarEffectsFixture, SmokeAndSparksDrawFromTheEffectsGeneratorNotTheGames) {
    zrCar* car = MakeEffectsCar();
    PlaceCamera(Vector3(0.0f, 5.0f, 300.0f), 0.0f);
    ASSERT_EQ(AskVisible(car), 1);
    // The game's generator and a separate twin start from the same seed. If the effects took even
    // one number from the game's, its next number would no longer be the twin's first.
    SeedRandom15(1234);
    Random15Generator untouched(1234);
    const Random15Generator before = effects.random;
    car->wheelRpm = car->engineRpm + 2000.0f;
    car->AddSparkContact(car->GetPosition(), Vector3(0.0f, 1.0f, 0.0f));
    car->EffectsPhase(1.0f / 75.0f);
    // Smoke and sparks must really have been made, or the comparison of the generators would prove
    // nothing.
    ASSERT_EQ(effects.smoke.size(), 4u);
    ASSERT_EQ(effects.sparks.size(), 128u);
    EXPECT_EQ(Random15(), untouched.Next()) << "the game's numbers are the same with and without effects";
    // Drawing a number changes a generator, and the saved one is const, so a copy is drawn from.
    Random15Generator copy = before;
    EXPECT_NE(effects.random.Next(), copy.Next()) << "the effects' generator moved on";
    // Without a generator of the effects the car draws nothing.
    struct NoGenerator : RecordingEffects {
        Random15Generator* GetRandom() override { return nullptr; }
    } silent;
    game.session.effects = &silent;
    car->AddSparkContact(car->GetPosition(), Vector3(0.0f, 1.0f, 0.0f));
    car->EffectsPhase(1.0f / 75.0f);
    EXPECT_TRUE(silent.smoke.empty());
    EXPECT_TRUE(silent.sparks.empty());
    // The silent sink is a local of this test, so the session must get the fixture's sink back
    // before the local goes out of scope.
    game.session.effects = &effects;
}

TEST_F(CarEffectsFixture, AWreckBurnsForAWhileAfterItsKillAndAWholeCarDoesNot) {
    zrCar* car = MakeEffectsCar();
    PlaceCamera(Vector3(0.0f, 5.0f, 300.0f), 0.0f);
    ASSERT_EQ(AskVisible(car), 1);
    constexpr float kStep = 1.0f / 75.0f;
    // Runs the effects for the given time and returns how many flames were added. The list only
    // grows during the test, so the count is a difference.
    auto run = [&](float seconds) {
        const size_t before = effects.flames.size();
        for (float t = 0.0f; t < seconds; t += kStep)
            car->EffectsPhase(kStep);
        return effects.flames.size() - before;
    };
    EXPECT_EQ(run(1.0f), 0u) << "a whole car";
    // Killed: its hit points down to the floor by a forced explosion, as a mission's hurt node deals
    // it (the world's damage table scales it).
    FillDamageScaleTable();
    car->maxHitPoints = 1000.0f;
    car->SetHitPoints(1000.0f);
    zrDamageMessage d;
    // Far more than the 1000 hit points set above, so the car is killed even if the damage table
    // scales the amount down.
    d.amount = 1e6f;
    d.kind = kDamageExplosion;
    d.forced = 1;
    car->HandleMessage(msg::zrDamageMessage.Hash(), &d, static_cast<int32_t>(sizeof d), 0);
    // The burning that follows depends on the kill having been registered, so the test stops here
    // if it was not.
    ASSERT_TRUE(car->killTold);
    const size_t first = run(1.0f);
    EXPECT_GE(first, 10u) << "flames rise from the wreck";
    for (const CarParticle& f : effects.flames) {
        EXPECT_LT((f.position - car->GetPosition()).Length(), 40.0f) << "on the wreck";
        EXPECT_GT(f.velocity.y, 0.0f) << "rising";
    }
    // The average number of flames per second over the next nine seconds, rounded down, to compare
    // with the first second.
    const size_t later = run(9.0f) / 9;
    EXPECT_LT(later, first) << "the fire dies down";
    // Together with the 1 s and 9 s before, this makes 12.5 s since the kill, just past the 12 s
    // of burning.
    run(2.5f);
    EXPECT_EQ(run(1.0f), 0u) << "and out, 12 s after the kill";
    // A car set whole again burns no more.
    car->SetHitPoints(car->maxHitPoints);
    // Restoring the hit points is not enough for the check below: the effects phase is what then
    // clears the burn time.
    car->EffectsPhase(kStep);
    EXPECT_EQ(car->wreckBurnTime, 0.0f);
    EXPECT_EQ(run(1.0f), 0u);
}

// ---- sounds -----------------------------------------------------------------------------------------

TEST_F(CarAudioFixture, WeaponAndProjectileSoundsAreHeardAtTheGamesDistanceScale) {
    // The game's scale is 5.75: a chain gun is heard from 100 to 1000 times it, a bomb and a
    // rocket from 50 to 250 times it.
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    std::vector<MeshInstanceEntry> model = ModelParts({{u"Gun", u"ENTITY zrTurret\rWEAPON zrChainGun\r"},
                                                       {u"Rack", u"ENTITY zrTurret\rWEAPON zrRocketLauncher\r"}});
    // The turrets are expected in the order of the parts: the first carries the chain gun and the
    // second the rocket launcher.
    const std::vector<zrTurret*> turrets = Mount(car, model);
    ASSERT_EQ(turrets.size(), 2u);
    // A turret holds its weapon by id, so the gun is looked up in the registry and cast to its
    // type.
    auto* gun = dynamic_cast<zrChainGun*>(game.registry.FindById(static_cast<uint32_t>(turrets[0]->weaponId)));
    ASSERT_NE(gun, nullptr);
    ASSERT_FALSE(gun->sounds.empty()) << "the demo's chain gun sound";
    zrBomb* bomb = CreateBomb(&game, Vector3(0.0f, 50.0f, 0.0f), Quaternion::Identity, Vector3(), car->GetId(), 5.0f);
    game.registry.AddToSceneNewId(bomb);
    zrNewRocket* rocket = CreateRocket(&game, Vector3(0.0f, 50.0f, 0.0f), Quaternion::Identity, 0.0f,
                                       Vector3(0, 0, -1), 0, car->GetId(), 5.0f, turrets[1]->weaponId);
    ASSERT_NE(rocket, nullptr);
    game.registry.AddToSceneNewId(rocket);
    // The launches are recorded in the order they happen, so entry 0 belongs to the bomb and entry
    // 1 to the rocket. Swapping the two launches above would swap them.
    ASSERT_EQ(audio.distances.size(), 2u) << "the bomb's and the rocket's launch";
    struct Heard {
        const char* what;
        std::pair<float, float> distances;
        std::pair<float, float> expected;
    };
    // A sound that is missing gives 0 and 0, which matches none of the expected pairs, so it fails
    // the check instead of being read through null.
    auto distancesOf = [](const VehicleSound& sound) {
        std::pair<float, float> d{0.0f, 0.0f};
        if (sound.Get()) sound->GetDistances(&d.first, &d.second);
        return d;
    };
    // The expected pairs are the base distances x 5.75: 100 and 1000 give 575 and 5750, and 50 and
    // 250 give 287.5 and 1437.5.
    const Heard heard[] = {
        {"a chain gun's shot", distancesOf(*gun->sounds[0]), {575.0f, 5750.0f}},
        {"a bomb's launch", audio.distances[0], {287.5f, 1437.5f}},
        {"a rocket's launch", audio.distances[1], {287.5f, 1437.5f}},
        {"a rocket's flight", distancesOf(rocket->flightSound), {287.5f, 1437.5f}},
    };
    for (const Heard& h : heard) {
        SCOPED_TRACE(h.what);
        EXPECT_FLOAT_EQ(h.distances.first, h.expected.first);
        EXPECT_FLOAT_EQ(h.distances.second, h.expected.second);
    }
}

TEST_F(CarAudioFixture, TheFiveSoundsAreMadeAndTheLoopsStartSilent) {
    zrCar* car = MakeEffectsCar();
    for (int32_t slot = 0; slot < zrCar::kSoundCount; ++slot) {
        SCOPED_TRACE(slot);
        ASSERT_NE(Voice(car, slot), nullptr);
        EXPECT_TRUE(Voice(car, slot)->Is3D());
        EXPECT_EQ(Voice(car, slot)->GetParent(), &GameEffectsSoundGroup());
    }
    // These four run from the start at volume 0, and later phases only have to change their volume
    // and pitch. The gear sound is not a loop and must not be playing yet.
    for (int32_t slot :
         {zrCar::kEngine1Sound, zrCar::kEngine2Sound, zrCar::kBurnoutSound, zrCar::kSkidSound}) {
        EXPECT_TRUE(Voice(car, slot)->IsPlaying());
        EXPECT_EQ(Voice(car, slot)->GetVolume(), 0.0f);
    }
    EXPECT_FALSE(Voice(car, zrCar::kGearSound)->IsPlaying());
    float lo = 0.0f, hi = 0.0f;
    Voice(car, zrCar::kSkidSound)->GetDistances(&lo, &hi);
    EXPECT_EQ(lo, 100.0f);
    EXPECT_EQ(hi, 500.0f);
    // Leaving the scene only stops the sounds, so they can still be asked. Deleting the car is
    // what releases them, down to a count of 0.
    car->RemoveFromScene();
    EXPECT_FALSE(Voice(car, zrCar::kEngine1Sound)->IsPlaying());
    delete car;
    EXPECT_EQ(audio.CreatedSoundCount(), 0u);
}

TEST_F(CarAudioFixture, EnginePitchFollowsTheEngineSpeed) {
    zrCar* car = MakeEffectsCar();
    const float rpms[] = {1000.0f, 3000.0f, 6000.0f};
    for (float rpm : rpms) {
        // Wheel and engine speed are set to the same value, so no wheelspin comes into the test.
        car->engineRpm = car->wheelRpm = rpm;
        car->EffectsPhase(kDt);
        // The pitch is 1 at standstill and rises in proportion: with a pitch figure of 6000, for
        // example, 3000 rpm would give 1.5.
        EXPECT_NEAR(Voice(car, zrCar::kEngine1Sound)->OwnPitch(), rpm / description.accel1PitchRpm + 1.0f,
                    1e-5f);
        EXPECT_NEAR(Voice(car, zrCar::kEngine2Sound)->OwnPitch(), rpm / description.accel2PitchRpm + 1.0f,
                    1e-5f);
    }
}

TEST_F(CarAudioFixture, EngineLayersAndBurnoutShareTheVolumeBySpeed) {
    zrCar* car = MakeEffectsCar();
    // 150 km/h: halfway between the burnout speeds of 100 and 200 km/h.
    car->GetBody().SetLinearVelocity(Vector3(0.0f, 0.0f, -150.0f / 0.36f));
    car->engineRpm = car->wheelRpm = 4500.0f;  // halfway between 3000 and 6000
    car->EffectsPhase(kDt);
    // (150 - 100) / (200 - 100) = 0.5. It is the burnout's volume and also the blend between the
    // two burnout volumes that scale the engines.
    const float r = 0.5f;
    const float g =
        description.burnoutVolume1 + (description.burnoutVolume2 - description.burnoutVolume1) * r;
    // The second engine layer's share, halfway between its lowest and highest volume because 4500
    // rpm lies halfway between 3000 and 6000.
    const float e =
        description.accel2MinVolume + (description.accel2MaxVolume - description.accel2MinVolume) * 0.5f;
    EXPECT_NEAR(Voice(car, zrCar::kBurnoutSound)->GetVolume(), r, 1e-4f);
    // The two engine layers split g between them, so their volumes add up to g whatever the share
    // is: with e = 0.25 and g = 0.8 they get 0.6 and 0.2.
    EXPECT_NEAR(Voice(car, zrCar::kEngine1Sound)->GetVolume(), (1.0f - e) * g, 1e-4f);
    EXPECT_NEAR(Voice(car, zrCar::kEngine2Sound)->GetVolume(), e * g, 1e-4f);
}

TEST_F(CarAudioFixture, AWreckKeepsItsBurnoutButItsEnginesAndSkidAreSilent) {
    zrCar* car = MakeEffectsCar();
    // On its wheels.
    for (int i = 0; i < 40; ++i)
        game.Step();
    ASSERT_TRUE(car->IsOnGround());
    car->GetBody().SetLinearVelocity(Vector3(0.0f, 0.0f, -150.0f / 0.36f));
    car->engineRpm = 4000.0f;
    car->wheelRpm = 6000.0f;  // the skid jumps to full
    car->EffectsPhase(kDt);
    // The sounds must be audible first, or their silence as a wreck would show nothing.
    ASSERT_GT(Voice(car, zrCar::kEngine1Sound)->GetVolume(), 0.0f);
    ASSERT_EQ(Voice(car, zrCar::kSkidSound)->GetVolume(), 1.0f);
    const float burnout = Voice(car, zrCar::kBurnoutSound)->GetVolume();
    ASSERT_GT(burnout, 0.0f);
    car->hitPoints = 0.0f;
    // At standstill a whole car's burnout would fall to 0. That it keeps its old volume below
    // shows that a wreck's burnout is left as it was.
    car->GetBody().SetLinearVelocity(Vector3());
    car->EffectsPhase(kDt);
    EXPECT_EQ(Voice(car, zrCar::kEngine1Sound)->GetVolume(), 0.0f);
    EXPECT_EQ(Voice(car, zrCar::kEngine2Sound)->GetVolume(), 0.0f);
    EXPECT_EQ(Voice(car, zrCar::kSkidSound)->GetVolume(), 0.0f);
    EXPECT_EQ(Voice(car, zrCar::kBurnoutSound)->GetVolume(), burnout);
}

TEST_F(CarAudioFixture, FiguresOfZeroGiveTheLowerEndAndNoNaN) {
    // A changed copy, so the fixture's own description keeps its figures.
    CarDescription d = description;
    // Each of these would put a 0 under a division: a pitch figure of 0, and ranges whose two ends
    // are equal.
    d.accel1PitchRpm = d.accel2PitchRpm = 0.0f;
    d.accel2MinRpm = d.accel2MaxRpm = 3000.0f;
    d.burnoutSpeed1 = d.burnoutSpeed2 = 100.0f;
    zrCar* car = MakeEffectsCar(&d);
    // The speeds are 0, 144 km/h for the last, and exactly 100 km/h between them, so the empty
    // burnout range is met from below, above and right on it. The engine speeds do the same around
    // 3000.
    for (float speed : {0.0f, 100.0f / 0.36f, 400.0f}) {
        for (float rpm : {0.0f, 3000.0f, 7000.0f}) {
            car->GetBody().SetLinearVelocity(Vector3(0.0f, 0.0f, -speed));
            car->engineRpm = car->wheelRpm = rpm;
            car->EffectsPhase(kDt);
            for (int32_t slot = 0; slot < zrCar::kSoundCount; ++slot) {
                EXPECT_TRUE(std::isfinite(Voice(car, slot)->OwnPitch()));
                EXPECT_TRUE(std::isfinite(Voice(car, slot)->GetVolume()));
            }
            // With a pitch figure of 0 the engine speed adds nothing, so the pitch stays at 1 even
            // at 7000 rpm.
            EXPECT_EQ(Voice(car, zrCar::kEngine1Sound)->OwnPitch(), 1.0f);
            // r = 0 and m = 0: the burnout is silent, engine 1 carries the first burnout volume.
            EXPECT_EQ(Voice(car, zrCar::kBurnoutSound)->GetVolume(), 0.0f);
            EXPECT_NEAR(Voice(car, zrCar::kEngine1Sound)->GetVolume(),
                        (1.0f - d.accel2MinVolume) * d.burnoutVolume1, 1e-5f);
        }
    }
}

TEST_F(CarAudioFixture, EngineDistancesMoveWithTheThrottle) {
    zrCar* car = MakeEffectsCar();
    car->throttle = 1.0f;
    // The distances move towards their target over time, so they get 5 s and are checked to within
    // half a unit.
    for (int i = 0; i < 500; ++i)
        car->EffectsPhase(kDt);
    float lo = 0.0f, hi = 0.0f;
    Voice(car, zrCar::kEngine1Sound)->GetDistances(&lo, &hi);
    EXPECT_NEAR(lo, 250.0f, 0.5f);
    EXPECT_NEAR(hi, 1500.0f, 0.5f);
    float lo2 = 0.0f, hi2 = 0.0f;
    Voice(car, zrCar::kEngine2Sound)->GetDistances(&lo2, &hi2);
    // Both engine layers must get exactly the same distances, or the balance between them would
    // change with the listener's distance.
    EXPECT_EQ(lo2, lo);
    EXPECT_EQ(hi2, hi);
}

TEST_F(CarAudioFixture, WithoutAnAudioDeviceTheCarHasNoSounds) {
    // The devices are taken away before the car is made, because the car creates its sounds while
    // it is being set up.
    AttachDevices(engine, nullptr, nullptr, nullptr);
    zrCar* car = MakeEffectsCar();
    for (int32_t slot = 0; slot < zrCar::kSoundCount; ++slot)
        EXPECT_EQ(car->GetSound(slot), nullptr);
    // Nothing is checked after this call. The phase only has to run through with no sounds to
    // update.
    car->EffectsPhase(kDt);
}

}  // namespace
}  // namespace zr::test
