// Rain and the sun's flare without a GL device: settings that make no rain, drops spawned, wrapped
// round the camera, landed and drawn up to their limits, splashes; the flare's fading and screen
// scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/world/effects/effects_fixtures.h"
#include "world/effects/lens_flare.h"
#include "world/effects/rain.h"

namespace zr::test {
namespace {

// Builds rain through the fixture's effects object, steps it by hand and reads the drop records
// back from its ring. Some tests let Update spawn the drops, others take slots with AddDrop and
// fill them in to set up one exact case. The rain is a member of this class, so it goes before the
// effects object held by the base. The flare tests need no fixture: they write the flare's public
// fields and call Update with chosen times.
class RainTest : public EffectsFixture {
protected:
    // Rain falling straight down.
    zrWeather* StillRain() {
        MakeEffects();
        RainSettings s;
        s.windSpeed = 0.0f;
        rain.reset(effects->CreateRain(s));
        return rain.get();
    }
    std::unique_ptr<zrWeather> rain;
};

TEST_F(RainTest, SettingsThatCannotRainMakeNoRainWithOneLine) {
    MakeEffects();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Fall and wind count together: a fall speed of 0 still rains with a wind of 500, but not with
    // a wind of 0. A rate of 1e9 is accepted, because the spawn limit works per step.
    const struct {
        float spawnRate, fallSpeed, windSpeed, width;
        bool rains;
    } cases[] = {
        {15000, 1000, 500, 1, true}, {1e9f, 1000, 500, 1, true}, {0, 1000, 500, 1, false},
        {-1, 1000, 500, 1, false},   {nan, 1000, 500, 1, false}, {15000, 0, 0, 1, false},
        {15000, 0, 500, 1, true},    {15000, 1000, 500, nan, false},
        {15000, std::numeric_limits<float>::infinity(), 0, 1, false},
    };
    for (const auto& c : cases) {
        RainSettings s;
        s.spawnRate = c.spawnRate;
        s.fallSpeed = c.fallSpeed;
        s.windSpeed = c.windSpeed;
        s.width = c.width;
        // Without this the "no rain" line of one case would still be found in the next.
        log.Clear();
        std::unique_ptr<zrWeather> made(effects->CreateRain(s));
        EXPECT_EQ(made != nullptr, c.rains) << c.spawnRate << " " << c.fallSpeed << " " << c.windSpeed;
        EXPECT_EQ(log.Contains("no rain"), !c.rains);
    }
}

TEST_F(RainTest, OneStepSpawnsAtMostItsLimitAtAnyRate) {
    MakeEffects();
    RainSettings s;
    // At 75 steps a second this asks for about 13 million drops in one step.
    s.spawnRate = 1e9f;
    rain.reset(effects->CreateRain(s));
    ASSERT_NE(rain, nullptr);
    rain->Update(1.0f / 75.0f);
    EXPECT_EQ(rain->DropCount(), zrWeather::kMaxSpawnsPerStep);
    rain->Update(1.0f / 75.0f);
    // Head equal to tail means an empty ring, so one slot stays free and a full ring holds one
    // drop less than its size.
    EXPECT_EQ(rain->DropCount(), zrWeather::kRingSize - 1) << "the ring keeps its newest drops";
}

TEST_F(RainTest, DropsSpawnAroundTheCameraFromHalfASecondAbove) {
    zrWeather* r = StillRain();
    camera.SetPosition(Vector3(100, 50, 200));
    r->Update(0.001f);
    ASSERT_GT(r->DropCount(), 0);
    // The index wraps with the ring, since the tail can lie below the head.
    for (int32_t i = r->DropHead(); i != r->DropTail(); i = (i + 1) % zrWeather::kRingSize) {
        const RainDrop& d = r->Drop(i);
        EXPECT_NEAR(d.position.y, 50.0f + 500.0f, 1e-3f);
        EXPECT_LE(std::fabs(d.position.x - 100.0f), 1500.0f);
        EXPECT_LE(std::fabs(d.position.z - 200.0f), 1500.0f);
        EXPECT_EQ(d.falling, 1);
        EXPECT_EQ(d.hitTime, 20.0f);
    }
}

TEST_F(RainTest, DropsFallingBehindAreMovedToTheOtherSide) {
    zrWeather* r = StillRain();
    // Each axis wraps by itself: beyond 750 from the camera a drop moves 1500 back. So 760 becomes
    // -740 and -751 becomes 749, while exactly 750 stays.
    const struct {
        float x, z, wrappedX, wrappedZ;
    } cases[] = {{760, 0, -740, 0}, {750, 0, 750, 0}, {-751, 900, 749, -600}, {0, -760, 0, 740}};
    for (const auto& c : cases) {
        RainDrop& d = r->AddDrop();
        d = RainDrop();
        d.position = Vector3(c.x, 0, c.z);
        d.falling = 1;
    }
    RainDrop& tested = r->AddDrop();
    tested = RainDrop();
    tested.position = Vector3(900, 0, 0);
    tested.falling = 1;
    // The landing point belongs to the drop's present path, so moving the drop would part the two.
    // Untested, 900 would have become -600.
    tested.tested = 1;
    r->WrapAround(Vector3());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r->Drop(i).position.x, cases[i].wrappedX) << i;
        EXPECT_EQ(r->Drop(i).position.z, cases[i].wrappedZ) << i;
    }
    EXPECT_EQ(r->Drop(4).position.x, 900.0f) << "a drop whose landing is known stays";
}

TEST_F(RainTest, ADropSplashesOnlyOnASurfaceFacingTheFall) {
    zrWeather* r = StillRain();
    r->spawnRate = 1e-6f;  // nothing new in these steps
    r->Update(0.0f);
    const Vector3 fall = r->FallDirection();
    ASSERT_NEAR(fall.y, -1.0f, 1e-6f);
    for (const Vector3& normal : {fall, fall.Negate()}) {
        RainDrop& d = r->AddDrop();
        d = RainDrop();
        d.falling = 1;
        d.tested = 1;
        // Shorter than the step of 0.02 below, so both drops land in that one step.
        d.hitTime = 0.01f;
        d.hitPoint = Vector3(0, 0, 0);
        d.hitNormal = normal;
    }
    r->Update(0.02f);
    EXPECT_EQ(r->SplashCount(), 1) << "the surface whose normal goes along the fall gets none";
    EXPECT_EQ(r->Drop(r->DropTail() - 1).falling, 0);
    EXPECT_EQ(r->Drop(r->DropTail() - 2).falling, 0) << "both have landed";
    r->Update(0.25f);
    EXPECT_EQ(r->SplashCount(), 0) << "a splash lasts a quarter of a second";
}

TEST_F(RainTest, ADropThatMeetsNothingFallsTwentySecondsAndNeverSplashes) {
    zrWeather* r = StillRain();
    r->spawnRate = 1e-6f;
    r->Update(0.0f);
    RainDrop& d = r->AddDrop();
    d = RainDrop();
    d.falling = 1;
    d.tested = 1;
    // 199 steps of 0.1 make 19.9 seconds, just short of the limit; the 0.2 after them passes it.
    for (int i = 0; i < 199; ++i)
        r->Update(0.1f);
    EXPECT_EQ(r->Drop(r->DropHead()).falling, 1);
    r->Update(0.2f);
    EXPECT_EQ(r->DropCount(), 0);
    EXPECT_EQ(r->SplashCount(), 0);
}

TEST_F(RainTest, AtMostSixteenThousandThreeHundredSixtyFourDropsAreDrawnTheFirstFromTheHead) {
    zrWeather* r = StillRain();
    for (int i = 0; i < 17000; ++i) {
        RainDrop& d = r->AddDrop();
        d = RainDrop();
        d.position = Vector3(0, 0, static_cast<float>(i % 100));
        d.falling = 1;
        d.tested = 1;
    }
    RainDrop& untested = r->AddDrop();
    untested = RainDrop();
    untested.position = Vector3(0, 0, -500);  // near enough to the camera not to be wrapped
    untested.falling = 1;
    r->Render(Pass(1));
    EXPECT_EQ(r->DropsDrawn(), zrWeather::kMaxDrawnDrops);
    EXPECT_EQ(r->Drop(0).visible, 1);
    // Drops are taken from the head, so indices 0 to 16363 fill the limit and this is the first
    // one left out.
    EXPECT_EQ(r->Drop(16364).visible, 0);
    EXPECT_EQ(untested.tested, 1) << "a drop coming into view gets its ground test";
    EXPECT_EQ(untested.visible, 0) << "and is not drawn in that frame";
    EXPECT_EQ(r->DropCorners().size(), 4u * zrWeather::kMaxDrawnDrops);

    zrRender later = Pass(1);
    later.technique = 77;
    for (int i = 0; i < 100; ++i)
        r->Drop(i).falling = 0;
    r->Render(later);
    EXPECT_EQ(r->DropsDrawn(), zrWeather::kMaxDrawnDrops) << "another technique draws but does not rebuild";
}

TEST_F(RainTest, ADropIsAStreakAlongTheFallFacingTheCamera) {
    zrWeather* r = StillRain();
    r->Update(0.0f);
    RainDrop& d = r->AddDrop();
    d = RainDrop();
    d.falling = 1;
    d.tested = 1;
    r->Render(Pass(1));
    ASSERT_GE(r->DropCorners().size(), 4u);
    const std::vector<Vector3>& c = r->DropCorners();
    // The new drop is the ring's last, so its corners are the last four. The fall is vertical, so
    // the y difference alone gives the streak's length.
    const Vector3 ds = c.back() - c[c.size() - 4];
    EXPECT_NEAR(std::fabs(ds.y), 40.0f, 1e-3f) << "the streak's length along the fall";
    EXPECT_NEAR((c[c.size() - 3] - c[c.size() - 4]).Length(), 1.0f, 1e-4f) << "the drop's width";
}

// ---- the flare -----------------------------------------------------------------------------------------

TEST(LensFlareTest, TheVirtualScreenScaleIsAtLeastOne) {
    EXPECT_EQ(zrLensFlare::VirtualScale(100, 200), 1);
    EXPECT_EQ(zrLensFlare::VirtualScale(0, 150), 1);
    // 640 / 200 is 3.2, cut to 3; the 0.5 of the first case would be cut to 0 and is raised to 1.
    EXPECT_EQ(zrLensFlare::VirtualScale(640, 200), 3);
    EXPECT_EQ(zrLensFlare::VirtualScale(480, 150), 3);
}

TEST(LensFlareTest, TheFlareFadesInOnceSeenAndOutWhenHiddenOrOutOfView) {
    zrLensFlare flare(nullptr);
    EXPECT_EQ(flare.occluded, 1) << "before the first answer the sun counts as hidden";
    flare.inView = 1;
    flare.Update(0.5f);
    EXPECT_EQ(flare.intensity, 0.0f);
    // The argument says whether the sun is hidden, so false means it was seen.
    flare.OnVisibility(false);
    EXPECT_EQ(flare.countdown, 10);
    flare.Update(0.05f);
    // Fading in runs at 10 a second, so full strength takes a tenth of a second. Fading out,
    // below, runs at half that rate.
    EXPECT_FLOAT_EQ(flare.intensity, 0.5f);
    flare.Update(0.05f);
    EXPECT_FLOAT_EQ(flare.intensity, 1.0f);
    flare.inView = 0;
    flare.Update(0.1f);
    EXPECT_FLOAT_EQ(flare.intensity, 0.5f) << "out of view it fades though the last answer said seen";
    flare.Update(1.0f);
    EXPECT_EQ(flare.intensity, 0.0f);
}

TEST(LensFlareTest, WithoutASkyNothingIsDrawnOrAsked) {
    zrLensFlare flare(nullptr);
    Vector3 point;
    EXPECT_FALSE(zrLensFlare::SunPoint(Vector3(), &point));
    zrCamera camera;
    LookAtOrigin(&camera);
    // Set to full, so that a faded flare cannot be the reason why nothing is drawn.
    flare.intensity = 1.0f;
    flare.Render(zrRender(&camera, 28));
    EXPECT_EQ(flare.lastSprites, 0);
    EXPECT_FALSE(flare.IsPending());
}

}  // namespace
}  // namespace zr::test
