/*
 * Packs vehicle controls and car state into small fixed-size records, turns those records into
 * little-endian bytes and back, and checks the in-process aircraft and ship records for non-finite
 * numbers. On the sending side a car's state goes through PackCarData and then EncodeCarData; the
 * receiver runs DecodeCarData and then UnpackCarData, with its own maximum hit points. Packing
 * replaces bad numbers with usable ones, while decoding and unpacking reject the whole record.
 * Fractions are truncated, so a value that makes the round trip may come back slightly changed.
 */
#include "vehicles/vehicle_messages.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace zr {

namespace {

// A finite value clamped to lo..hi; anything else gives 0 (clamped).
float Sane(float value, float lo, float hi) {
    // NaN fails both comparisons below and would pass through unclamped, and converting it to an
    // integer is undefined. The 0 is still clamped, so with a lower limit of 1 a NaN gives 1.
    if (!std::isfinite(value)) value = 0.0f;
    if (value < lo) return lo;
    if (value > hi) return hi;
    return value;
}

void PutU16(uint8_t* out, uint16_t v) {
    out[0] = static_cast<uint8_t>(v & 0xFF);
    out[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* out, uint32_t v) {
    // Shifting instead of copying memory gives the same byte order on any host: 0x01020304 is
    // written as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

void PutFloat(uint8_t* out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutU32(out, bits);
}

uint16_t GetU16(const uint8_t* in) {
    return static_cast<uint16_t>(in[0] | (in[1] << 8));
}

uint32_t GetU32(const uint8_t* in) {
    // Each byte is widened to unsigned before its shift; a high byte shifted by 24 as a plain int
    // would run into the sign bit.
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

float GetFloat(const uint8_t* in) {
    const uint32_t bits = GetU32(in);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

int8_t ToSignedByte(float unit) {
    // Truncates towards zero, so 0.5 gives 63 and -0.5 gives -63. The result stays within
    // -127..127; -128 is never produced.
    return static_cast<int8_t>(static_cast<int32_t>(Sane(unit, -1.0f, 1.0f) * 127.0f));
}

// A direction's bytes and the vector's length; zero (or non-finite) vectors give zero bytes.
float PackDirection(const Vector3& v, int8_t* out) {
    // Cleared first so that each early return leaves a valid zero direction.
    out[0] = out[1] = out[2] = 0;
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return 0.0f;
    const float length = v.Length();
    // Finite components can still overflow when squared, so the length is tested too. For (3, 0,
    // 4) the length is 5 and the bytes are 76, 0 and 101.
    if (!(length > 0.0f) || !std::isfinite(length)) return 0.0f;
    out[0] = ToSignedByte(v.x / length);
    out[1] = ToSignedByte(v.y / length);
    out[2] = ToSignedByte(v.z / length);
    return length;
}

Vector3 UnpackDirection(const int8_t* in, float length) {
    Vector3 d(in[0] / 127.0f, in[1] / 127.0f, in[2] / 127.0f);
    // Truncated bytes are a little short of unit length: 76, 0, 101 measures about 0.995. Dividing
    // by it gives back the full speed of 5 instead of about 4.98.
    const float l = d.Length();
    if (l == 0.0f) return Vector3();
    // Normalised first: a huge speed over a short direction must not overflow.
    return (d * (1.0f / l)) * length;
}

}  // namespace

// ---- zrCarInput ------------------------------------------------------------------------------

void zrCarInput::SetBit(int byte, int bit, bool on) {
    if (on)
        bytes[byte] = static_cast<uint8_t>(bytes[byte] | (1u << bit));
    else
        bytes[byte] = static_cast<uint8_t>(bytes[byte] & ~(1u << bit));
}

void zrCarInput::SetThrottle(float value) {
    // The top value 4.0 gives 60, which fits the six bits. 0.5 gives 7 and reads back as 7/15,
    // about 0.47. The mask below keeps the lights and horn bits.
    const uint32_t bits = static_cast<uint32_t>(Sane(value, 0.0f, 4.0f) * 15.0f) & 0x3F;
    bytes[0] = static_cast<uint8_t>((bytes[0] & 0xC0) | bits);
}

void zrCarInput::SetBrake(float value) {
    const uint32_t bits = static_cast<uint32_t>(Sane(value, 0.0f, 1.0f) * 15.0f) & 0x0F;
    bytes[1] = static_cast<uint8_t>((bytes[1] & 0xF0) | bits);
}

void zrCarInput::SetHandbrake(float value) {
    // 0.5 gives 3, stored as 0x30. Mask 0x8F keeps the brake below and the boost bit above.
    const uint32_t bits = static_cast<uint32_t>(Sane(value, 0.0f, 1.0f) * 7.0f) & 0x07;
    bytes[1] = static_cast<uint8_t>((bytes[1] & 0x8F) | (bits << 4));
}

void zrCarInput::SetSteering(float value) {
    bytes[2] = static_cast<uint8_t>(ToSignedByte(value));
}

void zrCarInput::SetGear(int32_t gear) {
    if (gear < -8) gear = -8;
    if (gear > 7) gear = 7;
    // Keeps the low four bits of the two's complement value, so gear -1 is stored as 15. The clamp
    // above stops a larger gear from wrapping into another one.
    bytes[3] = static_cast<uint8_t>((bytes[3] & 0xF0) | (static_cast<uint32_t>(gear) & 0x0F));
}

void zrCarInput::SetInputType(int32_t type) {
    if (type < 0) type = 0;
    if (type > 3) type = 3;
    bytes[3] = static_cast<uint8_t>((bytes[3] & 0xCF) | (static_cast<uint32_t>(type) << 4));
}

int32_t zrCarInput::GetGear() const {
    const int32_t nibble = bytes[3] & 0x0F;
    // Restores the sign: 15 becomes -1, 8 becomes -8, and 7 stays 7.
    return nibble >= 8 ? nibble - 16 : nibble;
}

int32_t zrCarInput::AsInt() const {
    return static_cast<int32_t>(GetU32(bytes));
}

void zrCarInput::SetFromInt(int32_t value) {
    PutU32(bytes, static_cast<uint32_t>(value));
}

bool zrCarInput::operator==(const zrCarInput& o) const {
    // Comparing raw memory is enough because the record is four plain bytes without padding or
    // floats.
    return std::memcmp(bytes, o.bytes, sizeof(bytes)) == 0;
}

// ---- encoders and decoders -------------------------------------------------------------------

void EncodeCarInput(const zrCarInput& record, uint8_t* out) {
    std::memcpy(out, record.bytes, kCarInputWireSize);
}

bool DecodeCarInput(const uint8_t* bytes, size_t size, zrCarInput* out) {
    // The size is the only check: the record holds bit fields and no floats that could be
    // non-finite.
    if (!bytes || size != kCarInputWireSize) return false;
    std::memcpy(out->bytes, bytes, kCarInputWireSize);
    return true;
}

void EncodeServerCarInput(const zrServerCarInput& record, uint8_t* out) {
    EncodeCarInput(record.input, out);
    PutU32(out + 4, static_cast<uint32_t>(record.timeStamp));
}

bool DecodeServerCarInput(const uint8_t* bytes, size_t size, zrServerCarInput* out) {
    if (!bytes || size != kServerCarInputWireSize) return false;
    std::memcpy(out->input.bytes, bytes, kCarInputWireSize);
    out->timeStamp = static_cast<int32_t>(GetU32(bytes + 4));
    return true;
}

void EncodeCarData(const zrCarData& r, uint8_t* out) {
    // Clears the unused bytes 19 and 27, so equal records encode to equal bytes.
    std::memset(out, 0, kCarDataWireSize);
    for (int i = 0; i < 3; ++i)
        PutFloat(out + 4 * i, r.position[i]);
    for (int i = 0; i < 4; ++i)
        out[12 + i] = static_cast<uint8_t>(r.rotation[i]);
    for (int i = 0; i < 3; ++i)
        out[16 + i] = static_cast<uint8_t>(r.velocityDirection[i]);
    PutFloat(out + 20, r.speed);
    for (int i = 0; i < 3; ++i)
        out[24 + i] = static_cast<uint8_t>(r.angularDirection[i]);
    PutFloat(out + 28, r.angularSpeed);
    PutU16(out + 32, r.wheelRpm);
    out[34] = r.hitPoints;
    out[35] = r.boost;
}

bool DecodeCarData(const uint8_t* bytes, size_t size, zrCarData* out) {
    if (!bytes || size != kCarDataWireSize) return false;
    // Filled locally and copied out only after the checks, so a rejected record leaves the
    // caller's data as it was.
    zrCarData r;
    for (int i = 0; i < 3; ++i)
        r.position[i] = GetFloat(bytes + 4 * i);
    for (int i = 0; i < 4; ++i)
        r.rotation[i] = static_cast<int8_t>(bytes[12 + i]);
    for (int i = 0; i < 3; ++i)
        r.velocityDirection[i] = static_cast<int8_t>(bytes[16 + i]);
    r.speed = GetFloat(bytes + 20);
    for (int i = 0; i < 3; ++i)
        r.angularDirection[i] = static_cast<int8_t>(bytes[24 + i]);
    r.angularSpeed = GetFloat(bytes + 28);
    r.wheelRpm = GetU16(bytes + 32);
    r.hitPoints = bytes[34];
    r.boost = bytes[35];
    // Only the floats need a check; the direction and rotation bytes are normalised when unpacked.
    if (!std::isfinite(r.position[0]) || !std::isfinite(r.position[1]) || !std::isfinite(r.position[2]) ||
        !std::isfinite(r.speed) || !std::isfinite(r.angularSpeed))
        return false;
    *out = r;
    return true;
}

// ---- car state ---------------------------------------------------------------------------------

zrCarData PackCarData(const CarNetState& s, float maxHitPoints) {
    zrCarData r;
    const float p[3] = {s.position.x, s.position.y, s.position.z};
    for (int i = 0; i < 3; ++i)
        r.position[i] = std::isfinite(p[i]) ? p[i] : 0.0f;

    Quaternion q = s.rotation;
    const float ql = q.Length();
    // Written as a negated comparison so that a NaN length also falls back to identity.
    if (!(ql > 0.0f) || !std::isfinite(ql)) {
        q = Quaternion();
    } else {
        // Needed before the bytes are made, as those clamp to -1..1: components 1 and 3 would both
        // become 1 and turn the rotation into a different one.
        q = q.Scale(1.0f / ql);
    }
    r.rotation[0] = ToSignedByte(q.x);
    r.rotation[1] = ToSignedByte(q.y);
    r.rotation[2] = ToSignedByte(q.z);
    r.rotation[3] = ToSignedByte(q.w);

    r.speed = PackDirection(s.linearVelocity, r.velocityDirection);
    r.angularSpeed = PackDirection(s.angularVelocity, r.angularDirection);
    r.wheelRpm = static_cast<uint16_t>(Sane(s.wheelRpm, 0.0f, 65535.0f));

    const float hp = std::isfinite(s.hitPoints) ? s.hitPoints : 0.0f;
    if (hp <= 0.0f) {
        r.hitPoints = 0;
    } else if (!(maxHitPoints > 0.0f) || !std::isfinite(maxHitPoints)) {
        // Without a usable maximum no fraction can be formed, so a car that still has hit points
        // counts as full.
        r.hitPoints = 255;
    } else {
        // The added 1 keeps 0 for wrecked cars alone: a sliver of health gives 1, 50 of 100 gives
        // 128, and full health gives 255.
        const float v = Sane(hp / maxHitPoints * 254.0f + 1.0f, 1.0f, 255.0f);
        r.hitPoints = static_cast<uint8_t>(static_cast<int32_t>(v));
    }
    r.boost = static_cast<uint8_t>(static_cast<int32_t>(Sane(s.boostAmount, 0.0f, 1.0f) * 255.0f));
    return r;
}

bool UnpackCarData(const zrCarData& r, float maxHitPoints, CarNetState* out) {
    // Repeats the decoder's test because a record can also reach this point without having been
    // decoded from bytes.
    if (!std::isfinite(r.position[0]) || !std::isfinite(r.position[1]) || !std::isfinite(r.position[2]) ||
        !std::isfinite(r.speed) || !std::isfinite(r.angularSpeed))
        return false;
    CarNetState s;
    s.position = Vector3(r.position[0], r.position[1], r.position[2]);
    Quaternion q(r.rotation[0] / 127.0f, r.rotation[1] / 127.0f, r.rotation[2] / 127.0f, r.rotation[3] / 127.0f);
    const float ql = q.Length();
    // Brings the truncated components back to unit length.
    s.rotation = ql > 0.0f ? q.Scale(1.0f / ql) : Quaternion();
    s.linearVelocity = UnpackDirection(r.velocityDirection, r.speed);
    s.angularVelocity = UnpackDirection(r.angularDirection, r.angularSpeed);
    s.wheelRpm = static_cast<float>(r.wheelRpm);
    const float maxHp = std::isfinite(maxHitPoints) ? maxHitPoints : 0.0f;
    // Divides by 255 without undoing the added 1, so 50 of 100, sent as 128, comes back as about
    // 50.2. Full health returns exactly the maximum, and 0 stays 0.
    s.hitPoints = static_cast<float>(r.hitPoints) / 255.0f * maxHp;
    s.boostAmount = static_cast<float>(r.boost) / 255.0f;
    *out = s;
    return true;
}

// ---- helicopters, airplanes, ships and the boss helicopter ---------------------------------------

namespace {

// Callers list the fields by hand, so a float added to a record must be added to its list as well.
bool AllFinite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

bool VectorFinite(const Vector3& v) {
    return AllFinite({v.x, v.y, v.z});
}

}  // namespace

bool zrChopperInput::operator==(const zrChopperInput& o) const {
    // Compares field by field with float rules: 0 and -0 are equal, and a record holding a NaN
    // differs even from itself.
    return mouseTurn == o.mouseTurn && mousePitch == o.mousePitch && forward == o.forward && reverse == o.reverse &&
           left == o.left && right == o.right && up == o.up && down == o.down && buttons == o.buttons;
}

bool RecordIsFinite(const zrChopperInput& r) {
    return AllFinite({r.mouseTurn, r.mousePitch, r.forward, r.reverse, r.left, r.right, r.up, r.down});
}

bool RecordIsFinite(const zrAirplaneInput& r) {
    // The autopilot, fire and rocket fields are integers and cannot be non-finite.
    return AllFinite({r.throttle, r.pitch, r.roll, r.yaw});
}

bool RecordIsFinite(const zrShipInput& r) {
    return AllFinite({r.throttle, r.steer});
}

bool RecordIsFinite(const zrChopperData& r) {
    // Tests only that the numbers are finite; a zero or unnormalised rotation passes.
    return VectorFinite(r.position) && AllFinite({r.rotation.x, r.rotation.y, r.rotation.z, r.rotation.w});
}

bool RecordIsFinite(const zrChopperRocket& r) {
    return VectorFinite(r.position);
}

}  // namespace zr
