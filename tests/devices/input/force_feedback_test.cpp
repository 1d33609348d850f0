/*
 * Checks force feedback on its way from effect text to the structure handed to SDL, without real
 * motors. Text is parsed into EffectParams, first from strings and then from files found through
 * the mounted file layer. HapticEffect then plays such parameters on FakeMotors, whose recorded
 * calls show what was uploaded, changed, run, stopped and released, and in which order.
 * MakeSdlHapticEffect is checked by itself, by comparing the fields it fills in. The file test
 * works on the shared Files() mounts and clears them before and after.
 */
#include "devices/input/force_feedback.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/base/file_system.h"
#include "devices/input/sdl_haptic.h"
#include "tests/devices/input/fake_motors.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

using test::FakeMotors;

TEST(EffectFileTest, KeysDefaultsAndPerEffectOverrides) {
    test::LogCapture log;
    // Only the kind is given, so the rest shows the defaults; without a Duration the effect plays
    // until stopped. The line ends in CR LF, which must not become part of the value.
    auto one = ParseEffectText(u"Kind Constant\r\n", u"one");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].kind, EffectKind::kConstant);
    EXPECT_FLOAT_EQ(one[0].magnitude, 1.0f);
    EXPECT_FLOAT_EQ(one[0].direction, 90.0f);
    EXPECT_TRUE(one[0].PlaysUntilStopped());
    EXPECT_EQ(one[0].repeat, 1);

    // Keys and values are matched whatever their case, and a line starting with a semicolon is
    // skipped.
    auto shake = ParseEffectText(
        u"; a shake\nkind periodic\nWAVEFORM sawtoothdown\nMagnitude -0.5\nOffset 0.1\nPeriod 0.02\n"
        u"Phase 90\nDirection 180\nDuration 1.5\nDelay 0.25\nRepeat 3\nGain 0.5\n"
        u"AttackTime 0.1\nAttackLevel 0.2\nFadeTime 0.3\nFadeLevel 0.4\n",
        u"shake");
    ASSERT_EQ(shake.size(), 1u);
    const EffectParams& s = shake[0];
    EXPECT_EQ(s.kind, EffectKind::kPeriodic);
    EXPECT_EQ(s.waveform, EffectWaveform::kSawtoothDown);
    EXPECT_FLOAT_EQ(s.magnitude, -0.5f);
    EXPECT_FLOAT_EQ(s.offset, 0.1f);
    EXPECT_FLOAT_EQ(s.period, 0.02f);
    EXPECT_FLOAT_EQ(s.phase, 90.0f);
    EXPECT_FLOAT_EQ(s.direction, 180.0f);
    EXPECT_FLOAT_EQ(s.duration, 1.5f);
    EXPECT_FALSE(s.PlaysUntilStopped());
    EXPECT_FLOAT_EQ(s.delay, 0.25f);
    EXPECT_EQ(s.repeat, 3);
    EXPECT_FLOAT_EQ(s.gain, 0.5f);
    EXPECT_FLOAT_EQ(s.attackTime, 0.1f);
    EXPECT_FLOAT_EQ(s.attackLevel, 0.2f);
    EXPECT_FLOAT_EQ(s.fadeTime, 0.3f);
    EXPECT_FLOAT_EQ(s.fadeLevel, 0.4f);

    // Plain keys hold for every effect; "n." keys for effect n alone.
    auto two = ParseEffectText(
        u"Effects 3\nKind Spring\nMagnitude 0.5\nDeadBand 0.1\nSaturation 0.8\nCenter -0.2\n"
        u"2.Kind Ramp\n2.Start 0.25\n2.End -1\n3.Magnitude -0.75\n",
        u"two");
    // Effects are numbered from 1 in the text, so "2." is two[1]. The second takes the kind Ramp
    // but keeps the common magnitude 0.5; the third stays a spring and changes only its magnitude
    // to -0.75.
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[0].kind, EffectKind::kSpring);
    EXPECT_FLOAT_EQ(two[0].deadBand, 0.1f);
    EXPECT_FLOAT_EQ(two[0].saturation, 0.8f);
    EXPECT_FLOAT_EQ(two[0].center, -0.2f);
    EXPECT_EQ(two[1].kind, EffectKind::kRamp);
    EXPECT_FLOAT_EQ(two[1].magnitude, 0.5f);
    EXPECT_FLOAT_EQ(two[1].rampStart, 0.25f);
    EXPECT_FLOAT_EQ(two[1].rampEnd, -1.0f);
    EXPECT_EQ(two[2].kind, EffectKind::kSpring);
    EXPECT_FLOAT_EQ(two[2].magnitude, -0.75f);
    // The capture has been open since the start of the test, so none of the three texts may have
    // caused a complaint.
    EXPECT_FALSE(log.Contains("Force feedback"));
}

TEST(EffectFileTest, BadValuesAreLoggedAndKeepSafeValues) {
    struct Case {
        const char16_t* text;
        size_t effects;
        const char* logged;
    };
    // A missing or unknown Kind drops the effect, since nothing could be played. Another bad value
    // keeps the effect and replaces just that value. A number outside its range goes to the
    // nearest bound, so 20 effects become 8.
    const Case cases[] = {
        {u"Magnitude 1", 0, "Kind is missing"},
        {u"Kind Wobble", 0, "\"Wobble\" is not known"},
        {u"Kind Periodic\nWaveform Square", 1, "\"Square\" is not known"},
        {u"Kind Constant\nMagnitude 3", 1, "Magnitude 3 lies outside -1 .. 1; 1 is used"},
        {u"Kind Periodic\nPeriod fast", 1, "Period \"fast\" is not a number"},
        {u"Kind Constant\nRepeat 0", 1, "Repeat 0 lies outside 1 .. 1000"},
        {u"Effects 20\nKind Damper", 8, "Effects 20 lies outside 1 .. 8"},
        {u"Effects 2\nKind Damper\n2.Kind Nope", 1, "effect 2 left out"},
    };
    for (const Case& c : cases) {
        // A capture for each case, so that a message from an earlier one can't satisfy this check.
        test::LogCapture log;
        auto effects = ParseEffectText(c.text, u"bad.ffe");
        EXPECT_EQ(effects.size(), c.effects) << ToUtf8(c.text);
        EXPECT_TRUE(log.Contains(c.logged)) << ToUtf8(c.text);
        EXPECT_TRUE(log.Contains("bad.ffe")) << ToUtf8(c.text);
    }
    test::LogCapture log;
    auto clamped = ParseEffectText(u"Kind Constant\nMagnitude -7\nPeriod fast", u"x");
    ASSERT_EQ(clamped.size(), 1u);
    // -7 lies below the range and becomes its lower bound -1, while the unreadable period leaves
    // the default of 0.1.
    EXPECT_FLOAT_EQ(clamped[0].magnitude, -1.0f);
    EXPECT_FLOAT_EQ(clamped[0].period, 0.1f);
}

TEST(EffectFileTest, ReadThroughTheFileLayer) {
    test::TempDir dir;
    dir.Write("ForceFeedback/Bump.ffe", "Kind Periodic\r\nPeriod 0.04\r\n");
    // ReadEffectFile looks through the same global mounts, so whatever was mounted before is
    // dropped first.
    Files().UnmountAll();
    Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
    // The file was written as ForceFeedback/Bump.ffe: the file layer has to match it despite the
    // other case and the backslash.
    auto effects = ReadEffectFile(u"forcefeedback\\BUMP.FFE");
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_FLOAT_EQ(effects[0].period, 0.04f);

    test::LogCapture log;
    EXPECT_TRUE(ReadEffectFile(u"ForceFeedback\\Missing.ffe").empty());
    EXPECT_TRUE(log.Contains("effect file ^1ForceFeedback\\Missing.ffe^7 not found"));
    // Written after the directory was mounted and still has to be found. It holds only a comment,
    // which is reported differently from a missing file.
    dir.Write("ForceFeedback/Empty.ffe", "; nothing\n");
    EXPECT_TRUE(ReadEffectFile(u"ForceFeedback\\Empty.ffe").empty());
    EXPECT_TRUE(log.Contains("holds no effect"));
    // Done while the directory still exists, and leaves nothing mounted for the next test.
    Files().UnmountAll();
}

EffectParams Constant(float magnitude, float gain = 1.0f) {
    EffectParams p;
    p.kind = EffectKind::kConstant;
    p.magnitude = magnitude;
    p.gain = gain;
    return p;
}

TEST(HapticEffectTest, UploadsStartsChangesAndReleases) {
    auto motors = std::make_shared<FakeMotors>();
    EffectParams spring;
    spring.kind = EffectKind::kSpring;
    spring.magnitude = 0.5f;
    spring.saturation = 0.8f;
    spring.gain = 0.5f;
    spring.repeat = 2;
    {
        // The effect lives in a scope of its own so that the calls of its destructor can be
        // checked after it. The uploads are made by the constructor, before any Start.
        HapticEffect effect(motors, {Constant(0.8f, 0.5f), spring});
        ASSERT_EQ(effect.EffectCount(), 2);
        // The gain is in what the motors get.
        ASSERT_EQ(motors->calls.size(), 2u);
        // 0.8 * 0.5 = 0.4. For the spring both magnitude and saturation are scaled, 0.5 * 0.5 =
        // 0.25 and 0.8 * 0.5 = 0.4, and the gain is passed on as 1 so that it isn't applied twice.
        EXPECT_FLOAT_EQ(motors->calls[0].params.magnitude, 0.4f);
        EXPECT_FLOAT_EQ(motors->calls[1].params.magnitude, 0.25f);
        EXPECT_FLOAT_EQ(motors->calls[1].params.saturation, 0.4f);
        EXPECT_FLOAT_EQ(motors->calls[1].params.gain, 1.0f);
        motors->calls.clear();

        effect.Start();
        EXPECT_TRUE(effect.IsPlaying());
        EXPECT_EQ(motors->Journal(), (std::vector<std::string>{"run 0", "run 1"}));
        // The iterations come from the effect's repeat count.
        EXPECT_EQ(motors->calls[1].iterations, 2);
        motors->calls.clear();

        // Without apply the change waits for the next start.
        effect.SetMagnitude(-0.6f, false);
        EXPECT_TRUE(motors->calls.empty());
        effect.Start();
        // The waiting change is sent to all effects before any of them runs, so none starts with
        // the old strength.
        EXPECT_EQ(motors->Journal(), (std::vector<std::string>{"modify 0", "modify 1", "run 0", "run 1"}));
        // The new magnitude replaces 0.8 and the gain still applies: -0.6 * 0.5 = -0.3.
        EXPECT_FLOAT_EQ(motors->calls[0].params.magnitude, -0.3f);
        motors->calls.clear();

        effect.SetGain(0.25f, true);
        ASSERT_EQ(motors->Journal(), (std::vector<std::string>{"modify 0", "modify 1"}));
        // The new gain replaces the old one instead of multiplying with it: -0.6 * 0.25 = -0.15.
        EXPECT_FLOAT_EQ(motors->calls[0].params.magnitude, -0.15f);
        motors->calls.clear();
        effect.SetMagnitude(5.0f, true);  // clamped
        // 5 is cut to 1 before the gain is applied, which gives 1 * 0.25.
        EXPECT_FLOAT_EQ(motors->calls[0].params.magnitude, 0.25f);
        motors->calls.clear();
        effect.Start();  // nothing waits: no modify
        EXPECT_EQ(motors->Journal(), (std::vector<std::string>{"run 0", "run 1"}));
        motors->calls.clear();

        effect.Stop();
        EXPECT_FALSE(effect.IsPlaying());
        EXPECT_EQ(motors->Journal(), (std::vector<std::string>{"stop 0", "stop 1"}));
        motors->calls.clear();
    }
    EXPECT_EQ(motors->Journal(), (std::vector<std::string>{"release 0", "release 1"}));
}

TEST(HapticEffectTest, EffectsTheMotorsRefuseAreLeftOut) {
    auto motors = std::make_shared<FakeMotors>();
    motors->refuseConditions = true;
    EffectParams friction;
    friction.kind = EffectKind::kFriction;
    // The friction is refused and dropped, so the constant effect behind it gets handle 0 and is
    // the one that Start runs.
    HapticEffect effect(motors, {friction, Constant(1.0f)});
    EXPECT_EQ(effect.EffectCount(), 1);
    motors->calls.clear();
    effect.Start();
    EXPECT_EQ(motors->Journal(), (std::vector<std::string>{"run 0"}));
}

TEST(HapticEffectTest, AnEffectWithoutMotorsDoesNothing) {
    // An empty weak pointer stands for a joystick without motors: nothing is uploaded, and Start
    // doesn't make the effect count as playing.
    HapticEffect none(std::weak_ptr<HapticDevice>(), {Constant(1.0f)});
    EXPECT_EQ(none.EffectCount(), 0);
    none.Start();
    none.SetMagnitude(0.5f, true);
    none.SetGain(0.5f, true);
    EXPECT_FALSE(none.IsPlaying());

    // Motors that go away (the joystick was unplugged) leave the effect idle.
    auto motors = std::make_shared<FakeMotors>();
    auto effect = std::make_unique<HapticEffect>(motors, std::vector<EffectParams>{Constant(1.0f)});
    EXPECT_EQ(effect->EffectCount(), 1);
    // The effect takes a weak pointer, so this drops the last owner; the calls below, and the
    // destructor, must notice that the motors are gone.
    motors.reset();
    effect->Start();
    effect->SetMagnitude(0.2f, true);
    effect->Stop();
    effect.reset();
}

TEST(SdlHapticEffectTest, UnitsAndDirections) {
    EffectParams c = Constant(0.5f);
    SDL_HapticEffect e = MakeSdlHapticEffect(c);
    EXPECT_EQ(e.type, SDL_HAPTIC_CONSTANT);
    // 0.5 * 32767 = 16383.5 is rounded, not cut off.
    EXPECT_EQ(e.constant.level, 16384);
    EXPECT_EQ(e.constant.length, SDL_HAPTIC_INFINITY);
    EXPECT_EQ(e.constant.direction.type, SDL_HAPTIC_POLAR);
    // Pushing to the right means coming from the left (west) in SDL's terms.
    EXPECT_EQ(e.constant.direction.dir[0], 27000);

    struct DirectionCase {
        float pushTo;
        Sint32 comesFrom;
    };
    // The direction is turned by half a circle, kept below 360 and given in hundredths of a
    // degree: 270 + 180 = 450, less 360 is 90, so 9000.
    for (DirectionCase d : {DirectionCase{0, 18000}, DirectionCase{180, 0}, DirectionCase{270, 9000},
                            DirectionCase{360, 18000}}) {
        c.direction = d.pushTo;
        EXPECT_EQ(MakeSdlHapticEffect(c).constant.direction.dir[0], d.comesFrom) << d.pushTo;
    }

    EffectParams p;
    p.kind = EffectKind::kPeriodic;
    p.waveform = EffectWaveform::kTriangle;
    p.magnitude = -1.0f;
    p.offset = 0.25f;
    p.period = 0.05f;
    p.phase = 90.0f;
    p.duration = 1.5f;
    p.delay = 0.25f;
    p.attackTime = 0.1f;
    p.attackLevel = 1.0f;
    // Seconds become milliseconds, so 0.05 gives 50, and the phase is in hundredths of a degree.
    // The offset is 0.25 * 32767 = 8191.75, rounded to 8192.
    e = MakeSdlHapticEffect(p);
    EXPECT_EQ(e.type, SDL_HAPTIC_TRIANGLE);
    EXPECT_EQ(e.periodic.magnitude, -32767);
    EXPECT_EQ(e.periodic.offset, 8192);
    EXPECT_EQ(e.periodic.period, 50);
    EXPECT_EQ(e.periodic.phase, 9000);
    EXPECT_EQ(e.periodic.length, 1500u);
    EXPECT_EQ(e.periodic.delay, 250);
    EXPECT_EQ(e.periodic.attack_length, 100);
    EXPECT_EQ(e.periodic.attack_level, 32767);

    EffectParams r;
    r.kind = EffectKind::kRamp;
    r.magnitude = 0.5f;
    r.rampStart = 1.0f;
    r.rampEnd = -1.0f;
    e = MakeSdlHapticEffect(r);
    EXPECT_EQ(e.type, SDL_HAPTIC_RAMP);
    // Both ends are scaled by the magnitude: 1 * 0.5 * 32767 rounds to 16384, and the other end to
    // its negative.
    EXPECT_EQ(e.ramp.start, 16384);
    EXPECT_EQ(e.ramp.end, -16384);

    EffectParams s;
    s.kind = EffectKind::kSpring;
    s.magnitude = -0.5f;
    s.saturation = 1.0f;
    s.deadBand = 0.5f;
    s.center = 0.25f;
    e = MakeSdlHapticEffect(s);
    EXPECT_EQ(e.type, SDL_HAPTIC_SPRING);
    // All three axes are filled alike. Coefficients and center use the signed range up to 32767,
    // saturation and dead band the unsigned one up to 65535: a dead band of 0.5 is 32767.5,
    // rounded to 32768.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(e.condition.left_coeff[axis], -16384);
        EXPECT_EQ(e.condition.right_coeff[axis], -16384);
        EXPECT_EQ(e.condition.right_sat[axis], 65535);
        EXPECT_EQ(e.condition.deadband[axis], 32768);
        EXPECT_EQ(e.condition.center[axis], 8192);
    }
    for (EffectKind k : {EffectKind::kDamper, EffectKind::kInertia, EffectKind::kFriction}) {
        s.kind = k;
        EXPECT_NE(MakeSdlHapticEffect(s).type, SDL_HAPTIC_SPRING);
    }
}

}  // namespace
}  // namespace zr
