// The vehicle messages: the packed input record, the car state snapshot with its wire form, and
// the payload defaults senders rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "vehicles/vehicle_messages.h"

namespace zr {
namespace {

// Pins the bit and byte layouts of the vehicle records, so that a change to an encoder or decoder
// that would break the wire form fails here. Input records are set through their setters, compared
// as raw bytes and read back through the getters. Car states go through PackCarData and
// EncodeCarData, then back through DecodeCarData and UnpackCarData, with the rounding of each step
// worked into the expected values. The remaining tests cover payload defaults, weapon masks and
// the refusal of numbers that are not finite.
TEST(CarInputTest, AFreshRecordIsNeutralWithInputTypeOne) {
    zrCarInput r;
    EXPECT_EQ(r.AsInt(), 16 << 24);
    EXPECT_EQ(r.GetGear(), 0);
    EXPECT_EQ(r.GetInputType(), 1);
    EXPECT_EQ(r.GetThrottle(), 0.0f);
    EXPECT_EQ(r.GetSteering(), 0.0f);
}

// Throttle has 15 steps per 1.0 in six bits, so its limit of 4 is stored as 60. Brake has 15 steps
// in four bits, handbrake 7 in three bits, and steering is a signed byte of 127 steps each way.
// NaN is stored as 0.
TEST(CarInputTest, FieldsEncodeAndDecode) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        void (zrCarInput::*set)(float);
        float (zrCarInput::*get)() const;
        float value;
        int byte;
        // The mask cuts the field out of a byte it may share with others; bits is the expected
        // value still in its place, so a full handbrake is 7 << 4 and not 7.
        uint8_t mask;
        uint8_t bits;
        float decoded;
    };
    const Case cases[] = {
        {"throttle 1", &zrCarInput::SetThrottle, &zrCarInput::GetThrottle, 1.0f, 0, 0x3F, 15, 1.0f},
        {"throttle 5 (a driver's overdrive, up to 4)", &zrCarInput::SetThrottle, &zrCarInput::GetThrottle, 5.0f, 0,
         0x3F, 60, 4.0f},
        {"negative throttle", &zrCarInput::SetThrottle, &zrCarInput::GetThrottle, -0.3f, 0, 0x3F, 0, 0.0f},
        {"NaN throttle", &zrCarInput::SetThrottle, &zrCarInput::GetThrottle, nan, 0, 0x3F, 0, 0.0f},
        {"brake 1", &zrCarInput::SetBrake, &zrCarInput::GetBrake, 1.0f, 1, 0x0F, 15, 1.0f},
        // Above 1 the bits would wrap (2 x 15 = 30 keeps 14); the record clamps instead.
        {"brake 2 is clamped", &zrCarInput::SetBrake, &zrCarInput::GetBrake, 2.0f, 1, 0x0F, 15, 1.0f},
        {"negative brake", &zrCarInput::SetBrake, &zrCarInput::GetBrake, -1.0f, 1, 0x0F, 0, 0.0f},
        {"handbrake 1", &zrCarInput::SetHandbrake, &zrCarInput::GetHandbrake, 1.0f, 1, 0x70, 7 << 4, 1.0f},
        {"handbrake 3 is clamped", &zrCarInput::SetHandbrake, &zrCarInput::GetHandbrake, 3.0f, 1, 0x70, 7 << 4,
         1.0f},
        {"steering -1", &zrCarInput::SetSteering, &zrCarInput::GetSteering, -1.0f, 2, 0xFF, 0x81, -1.0f},
        {"steering 0.5", &zrCarInput::SetSteering, &zrCarInput::GetSteering, 0.5f, 2, 0xFF, 63, 63.0f / 127.0f},
        // 2 x 127 would wrap to a left turn; the record clamps to full right.
        {"steering 2 is clamped", &zrCarInput::SetSteering, &zrCarInput::GetSteering, 2.0f, 2, 0xFF, 127, 1.0f},
        {"steering -3 is clamped", &zrCarInput::SetSteering, &zrCarInput::GetSteering, -3.0f, 2, 0xFF, 0x81, -1.0f},
    };
    for (const Case& c : cases) {
        zrCarInput r;
        (r.*c.set)(c.value);
        EXPECT_EQ(r.bytes[c.byte] & c.mask, c.bits) << c.what;
        EXPECT_NEAR((r.*c.get)(), c.decoded, 1e-6f) << c.what;
    }
    zrCarInput r;
    r.SetSteering(0.5f);
    // 0.5 x 127 = 63.5 is truncated to 63, and 63 / 127 = 0.49606. The tolerance is tight enough
    // to refuse both 0.5 and the rounded-up 64 / 127 = 0.504.
    EXPECT_NEAR(r.GetSteering(), 0.496f, 0.0005f);
}

// Four bits in two's complement hold -8..7, so gears outside that are clamped. Plain masking would
// turn 8 into -8 and -9 into 7.
TEST(CarInputTest, GearIsASignedNibbleAndOtherFieldsStay) {
    const struct {
        int32_t gear;
        uint8_t nibble;
        int32_t decoded;
    } cases[] = {{-1, 0xF, -1}, {0, 0, 0}, {3, 3, 3}, {7, 7, 7}, {8, 7, 7}, {-9, 8, -8}};
    for (const auto& c : cases) {
        zrCarInput r;
        // Set before the gear, so that a SetGear which overwrote other bits would show in the
        // checks below.
        r.SetThrottle(1.0f);
        r.SetHorn(true);
        r.SetGear(c.gear);
        EXPECT_EQ(r.bytes[3] & 0x0F, c.nibble) << c.gear;
        EXPECT_EQ(r.GetGear(), c.decoded) << c.gear;
        EXPECT_EQ(r.GetInputType(), 1) << c.gear;
        EXPECT_EQ(r.GetThrottle(), 1.0f);
        EXPECT_TRUE(r.GetHorn());
    }
}

// The numeric fields are filled to their limits first, so a switch that shared a bit with one of
// them would change the expected bytes, either when set or when cleared.
TEST(CarInputTest, SwitchesHaveTheirOwnBits) {
    zrCarInput r;
    r.SetThrottle(4.0f);
    r.SetBrake(1.0f);
    r.SetHandbrake(1.0f);
    r.SetSteering(-1.0f);
    r.SetGear(-1);
    r.SetInputType(0);
    r.SetLightsToggle(true);
    r.SetHorn(true);
    r.SetBoost(true);
    r.SetRespawn(true);
    // The throttle of 4 takes 60 (0x3C), which leaves the top two bits of the byte to two
    // switches.
    EXPECT_EQ(r.bytes[0], 0x40 | 0x80 | 60);
    EXPECT_EQ(r.bytes[1], 0x80 | 0x70 | 0x0F);
    EXPECT_EQ(r.bytes[2], 0x81);
    // The input type is 0 here, so what remains is one switch bit and gear -1 as 0xF.
    EXPECT_EQ(r.bytes[3], 0x40 | 0x0F);
    EXPECT_TRUE(r.GetLightsToggle() && r.GetHorn() && r.GetBoost() && r.GetRespawn());
    r.SetLightsToggle(false);
    r.SetHorn(false);
    r.SetBoost(false);
    r.SetRespawn(false);
    EXPECT_EQ(r.bytes[0], 60);
    // Clearing the switch in the top bit leaves the full handbrake (0x70) and brake (0x0F) as they
    // were.
    EXPECT_EQ(r.bytes[1], 0x7F);
    EXPECT_EQ(r.bytes[3], 0x0F);
    r.SetInputType(9);
    // 9 is clamped to 3; masking to two bits would have given 1.
    EXPECT_EQ(r.GetInputType(), 3);

    zrCarInput copy;
    // The 32-bit integer carries the whole record, switches included, so the copy compares equal.
    copy.SetFromInt(r.AsInt());
    EXPECT_EQ(copy, r);
    copy.SetHorn(true);
    EXPECT_NE(copy, r);
}

TEST(CarInputTest, WireFormsHaveTheirExactSizes) {
    zrServerCarInput s;
    s.input.SetThrottle(1.0f);
    s.input.SetGear(2);
    s.timeStamp = 0x01020304;
    uint8_t bytes[kServerCarInputWireSize];
    EncodeServerCarInput(s, bytes);
    // Throttle 15, then two empty bytes, then 0x12: input type 1 in the high nibble and gear 2 in
    // the low one. The time stamp follows with its lowest byte first.
    const uint8_t expected[] = {15, 0, 0, 0x12, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof(expected)), 0);

    zrServerCarInput back;
    ASSERT_TRUE(DecodeServerCarInput(bytes, sizeof(bytes), &back));
    EXPECT_EQ(back.input, s.input);
    EXPECT_EQ(back.timeStamp, 0x01020304);
    // The size must match exactly: a record that is too long is refused just like one cut short.
    EXPECT_FALSE(DecodeServerCarInput(bytes, 7, &back));
    EXPECT_FALSE(DecodeServerCarInput(bytes, 12, &back));

    zrCarInput input;
    // The first four bytes of the server form are the plain input record, so the same buffer
    // serves for both.
    EXPECT_TRUE(DecodeCarInput(bytes, 4, &input));
    EXPECT_EQ(input, s.input);
    EXPECT_FALSE(DecodeCarInput(bytes, 3, &input));
    EXPECT_FALSE(DecodeCarInput(nullptr, 4, &input));
}

// Both velocities lie along an axis, so their packed directions are exactly 127 or -127 and the
// round trip can be checked closely. The turn of 0.5 about y gives quaternion parts sin(0.25) and
// cos(0.25).
CarNetState SampleState() {
    CarNetState s;
    s.position = Vector3(100.5f, -2.0f, 3000.25f);
    s.rotation = Quaternion::FromAxisAngle(Vector3(0, 1, 0), 0.5f);
    s.linearVelocity = Vector3(0.0f, 0.0f, -250.0f);
    s.angularVelocity = Vector3(0.0f, 2.0f, 0.0f);
    s.wheelRpm = 4321.0f;
    s.hitPoints = 250.0f;
    s.boostAmount = 0.5f;
    return s;
}

// The offsets: position at 0, rotation as four signed bytes at 12, velocity direction at 16, speed
// at 20, angular direction at 24, angular speed at 28, wheel rpm at 32, hit points at 34 and boost
// at 35.
TEST(CarDataTest, TheSnapshotHasItsWireLayout) {
    const zrCarData r = PackCarData(SampleState(), 500.0f);
    uint8_t bytes[kCarDataWireSize];
    EncodeCarData(r, bytes);
    float f;
    std::memcpy(&f, bytes + 0, 4);
    EXPECT_EQ(f, 100.5f);
    std::memcpy(&f, bytes + 8, 4);
    EXPECT_EQ(f, 3000.25f);
    // sin(0.25) x 127 = 31.4 and cos(0.25) x 127 = 123.05, truncated.
    EXPECT_EQ(bytes[12], 0);
    EXPECT_EQ(bytes[13], 31);
    EXPECT_EQ(bytes[15], 123);
    // The cast is needed because the raw byte would read as 129.
    EXPECT_EQ(static_cast<int8_t>(bytes[18]), -127);  // velocity direction z
    std::memcpy(&f, bytes + 20, 4);
    EXPECT_EQ(f, 250.0f);
    EXPECT_EQ(bytes[25], 127);  // angular direction y
    std::memcpy(&f, bytes + 28, 4);
    EXPECT_EQ(f, 2.0f);
    EXPECT_EQ(bytes[32] | (bytes[33] << 8), 4321);
    // Hit points are stored as a share of the maximum: 250 / 500 = 0.5.
    EXPECT_EQ(bytes[34], 128);  // 0.5 x 254 + 1
    // 127.5 is truncated to 127.
    EXPECT_EQ(bytes[35], 127);  // 0.5 x 255
    // Bytes 19 and 27 fill the gap between a three-byte direction and the float after it, and are
    // written as 0.
    EXPECT_EQ(bytes[19], 0);
    EXPECT_EQ(bytes[27], 0);

    zrCarData back;
    ASSERT_TRUE(DecodeCarData(bytes, sizeof(bytes), &back));
    CarNetState s;
    // The maximum is not part of the record, so it must be passed in again; another value here
    // than at packing would scale the hit points differently.
    ASSERT_TRUE(UnpackCarData(back, 500.0f, &s));
    const CarNetState in = SampleState();
    EXPECT_EQ(s.position, in.position);
    // One step of a packed component is 1 / 127, about 0.008, so the tolerance allows little more
    // than one step.
    EXPECT_NEAR(s.rotation.y, in.rotation.y, 0.01f);
    EXPECT_NEAR(s.rotation.w, in.rotation.w, 0.01f);
    // The bytes 31 and 123 alone give a length of about 0.9988, so unpacking has to normalise the
    // rotation again.
    EXPECT_NEAR(s.rotation.Length(), 1.0f, 1e-5f);
    // The speed travels as a full float beside the direction, so a velocity along an axis loses
    // almost nothing.
    EXPECT_NEAR(s.linearVelocity.z, -250.0f, 1e-3f);
    EXPECT_NEAR(s.angularVelocity.y, 2.0f, 1e-5f);
    EXPECT_EQ(s.wheelRpm, 4321.0f);
    // The byte 128 comes back as about 250.98 instead of 250, an error within one step of the
    // scale (500 / 255, about 1.96).
    EXPECT_NEAR(s.hitPoints, 128.0f / 255.0f * 500.0f, 1e-3f);
    EXPECT_NEAR(s.boostAmount, 127.0f / 255.0f, 1e-6f);
}

// Byte 0 is kept for a wreck and a living car takes 1..255: 0.01 of 500 gives 0.01 / 500 x 254 + 1
// = 1.005, stored as 1. The wheel rpm stops at 65535, since 70000 cut to 16 bits would read as
// 4464.
TEST(CarDataTest, HitPointsBoostAndEngineSpeedStayInTheirBytes) {
    const struct {
        float hitPoints, maxHitPoints, wheelRpm, boost;
        uint8_t hpByte;
        uint16_t rpm;
        uint8_t boostByte;
    } cases[] = {
        {500, 500, 1000, 1, 255, 1000, 255},     // full
        {0, 500, 0, 0, 0, 0, 0},                 // wrecked
        {0.01f, 500, -50, -1, 1, 0, 0},          // a little left is not wrecked; negatives clamp
        {900, 500, 70000, 3, 255, 65535, 255},   // above the maximum
        {10, 0, 100, 0.5f, 255, 100, 127},       // no maximum known: alive
    };
    for (const auto& c : cases) {
        CarNetState s;
        s.hitPoints = c.hitPoints;
        s.wheelRpm = c.wheelRpm;
        s.boostAmount = c.boost;
        const zrCarData r = PackCarData(s, c.maxHitPoints);
        EXPECT_EQ(r.hitPoints, c.hpByte) << c.hitPoints;
        EXPECT_EQ(r.wheelRpm, c.rpm) << c.wheelRpm;
        EXPECT_EQ(r.boost, c.boostByte) << c.boost;
    }
    zrCarData full;
    full.hitPoints = 255;
    CarNetState s;
    // The ends of the scale come back exactly: 255 gives the full maximum and 0 gives 0, with no
    // rounding that could revive a wreck.
    ASSERT_TRUE(UnpackCarData(full, 500.0f, &s));
    EXPECT_EQ(s.hitPoints, 500.0f);
    zrCarData wrecked;
    ASSERT_TRUE(UnpackCarData(wrecked, 500.0f, &s));
    EXPECT_EQ(s.hitPoints, 0.0f);
}

// Normalising a zero vector or quaternion would divide 0 by 0. Packing and unpacking both have to
// catch this, because a record may arrive with zeros that the packer would not have written.
TEST(CarDataTest, ZeroRotationsAndDirectionsNeverBecomeNaN) {
    CarNetState still;
    still.rotation = Quaternion(0, 0, 0, 0);
    const zrCarData r = PackCarData(still, 100.0f);
    EXPECT_EQ(r.rotation[3], 127);  // identity
    EXPECT_EQ(r.speed, 0.0f);
    EXPECT_EQ(r.velocityDirection[0] | r.velocityDirection[1] | r.velocityDirection[2], 0);

    zrCarData zero;  // all bytes zero: no rotation, no direction, yet a speed
    zero.speed = 40.0f;
    zero.angularSpeed = 3.0f;
    CarNetState s;
    ASSERT_TRUE(UnpackCarData(zero, 100.0f, &s));
    EXPECT_EQ(s.rotation, Quaternion());
    // With no direction to apply it to, the speed of 40 is dropped and the car stands still.
    EXPECT_EQ(s.linearVelocity, Vector3());
    EXPECT_EQ(s.angularVelocity, Vector3());

    CarNetState bad;
    // Packing replaces bad numbers instead of refusing the state: the infinite coordinate becomes
    // 0, one NaN component brings the whole speed to 0, and the rotation becomes the identity.
    bad.position = Vector3(std::numeric_limits<float>::infinity(), 0, 0);
    bad.linearVelocity = Vector3(std::nanf(""), 1, 0);
    bad.rotation = Quaternion(std::nanf(""), 0, 0, 1);
    const zrCarData packed = PackCarData(bad, 100.0f);
    EXPECT_EQ(packed.position[0], 0.0f);
    EXPECT_EQ(packed.speed, 0.0f);
    EXPECT_EQ(packed.rotation[3], 127);
}

TEST(CarDataTest, RecordsWithNonFiniteNumbersOrAWrongSizeAreDropped) {
    uint8_t good[kCarDataWireSize];
    EncodeCarData(PackCarData(SampleState(), 500.0f), good);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        size_t offset;
        // These are the offsets of the five floats in the record. The other fields are integers,
        // which cannot hold NaN or infinity.
        float value;
    } cases[] = {{0, nan}, {4, inf}, {8, -inf}, {20, nan}, {28, inf}};
    for (const auto& c : cases) {
        uint8_t bytes[kCarDataWireSize];
        std::memcpy(bytes, good, sizeof(bytes));
        std::memcpy(bytes + c.offset, &c.value, 4);
        zrCarData out;
        // A marker value that shows whether a failed decode wrote to the output.
        out.hitPoints = 77;
        EXPECT_FALSE(DecodeCarData(bytes, sizeof(bytes), &out)) << c.offset;
        EXPECT_EQ(out.hitPoints, 77) << "a dropped record leaves the output alone";
    }
    zrCarData out;
    EXPECT_FALSE(DecodeCarData(good, kCarDataWireSize - 1, &out));
    EXPECT_FALSE(DecodeCarData(good, kCarDataWireSize + 4, &out));
    EXPECT_TRUE(DecodeCarData(good, kCarDataWireSize, &out));

    zrCarData r;
    r.speed = nan;
    CarNetState s;
    s.wheelRpm = 5.0f;
    // Unpacking makes its own check, since a record filled in by hand has not passed through
    // DecodeCarData; on failure the state keeps its old values.
    EXPECT_FALSE(UnpackCarData(r, 100.0f, &s));
    EXPECT_EQ(s.wheelRpm, 5.0f);
}

TEST(VehicleMessagesTest, PayloadsStartAsSendersExpect) {
    const zrTurretFire fire;
    EXPECT_EQ(fire.mask, 0);
    EXPECT_EQ(fire.rotation, Quaternion());
    EXPECT_EQ(fire.position, Vector3());
    EXPECT_EQ(fire.aim, Vector3());
    const zrRespawnMessage respawn;
    EXPECT_EQ(respawn.rotation, Quaternion());
    EXPECT_EQ(respawn.velocity, Vector3());
    const zrExtDamageMessage ext;
    EXPECT_EQ(ext.damage.source, 0);
    EXPECT_EQ(ext.damage.geometry, nullptr);
    EXPECT_EQ(ext.damage.forced, 0);
    EXPECT_EQ(ext.damage.destroyed, 0);
    EXPECT_EQ(ext.contactPosition, Vector3());
    EXPECT_EQ(ext.contactNormal, Vector3());
    const zrTurretFind find;
    EXPECT_EQ(find.turret, 0);
    // This default is not zero, so a payload that was merely cleared to zeros would differ from a
    // constructed one.
    EXPECT_EQ(find.idleTime, -1.0f);
    const zrTurretOrientation orientation;
    EXPECT_EQ(orientation.orientation.rotation, Quaternion());
    const zrPedScript ped;
    // The OR is 0 only if each of the four is 0.
    EXPECT_EQ(ped.setMode | ped.setAnimation | ped.setHealth | ped.setMaxHealth, 0);
    EXPECT_EQ(ped.animation, nullptr);
    // Building a payload registers its message identifier.
    WString name;
    // The lookup depends on the zrTurretFire payload built at the top of this test.
    EXPECT_TRUE(GlobalIdentifiers().Find(msg::zrTurretFire.Hash(), &name));
    EXPECT_EQ(name, u"zrTurretFire");
}

// Mask 0 addresses every weapon, even one with no bits; otherwise one shared bit is enough. 6 & 2
// = 2 matches, while 4 & (1 | 2) = 0 does not.
TEST(VehicleMessagesTest, WeaponMasks) {
    const struct {
        int32_t mask, bits;
        bool addressed;
    } cases[] = {{0, 4, true}, {0, 0, true}, {4, 4, true}, {4, 1 | 2, false}, {6, 2, true}, {16, 1 | 2 | 4 | 8, false}};
    for (const auto& c : cases)
        EXPECT_EQ(WeaponMaskMatches(c.mask, c.bits), c.addressed) << c.mask << " " << c.bits;
}

TEST(VehicleMessagesTest, AircraftRecordsAreFiniteOrRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    zrChopperInput chopper;
    EXPECT_TRUE(RecordIsFinite(chopper));
    // Each field is spoiled alone in a fresh record, so a field that the check forgot would be
    // found by its own pass.
    for (float zrChopperInput::*field : {&zrChopperInput::mouseTurn, &zrChopperInput::mousePitch,
                                         &zrChopperInput::forward, &zrChopperInput::down}) {
        zrChopperInput r;
        r.*field = nan;
        EXPECT_FALSE(RecordIsFinite(r));
        EXPECT_NE(r, chopper);
    }
    zrAirplaneInput plane;
    EXPECT_TRUE(RecordIsFinite(plane));
    plane.yaw = inf;
    EXPECT_FALSE(RecordIsFinite(plane));
    zrShipInput ship;
    ship.steer = -inf;
    EXPECT_FALSE(RecordIsFinite(ship));
    zrChopperData data;
    EXPECT_EQ(data.rotation, Quaternion());
    EXPECT_TRUE(RecordIsFinite(data));
    // The check has to reach into nested members as well, here the last component of the rotation
    // and below one coordinate of the rocket's position.
    data.rotation.w = nan;
    EXPECT_FALSE(RecordIsFinite(data));
    zrChopperRocket rocket;
    rocket.position.y = nan;
    EXPECT_FALSE(RecordIsFinite(rocket));
    // The button bits of a helicopter record.
    EXPECT_EQ(zrChopperInput::kFireHeld | zrChopperInput::kSecondary | zrChopperInput::kTertiary, 7);
}

}  // namespace
}  // namespace zr
