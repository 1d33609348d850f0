/*
 * Converts a car setup to and from a 116-byte record and derives the engine's power multiplier
 * from it. Encode and Decode use the same fixed offsets, so a field moved in one has to move in
 * the other. Decode repairs levels that are out of range but replaces the whole setup when a
 * number is not finite. Equality is defined on the encoded bytes.
 */
#include "vehicles/cardata/car_setup.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/base/byte_order.h"
#include "core/base/log.h"

namespace zr {

namespace {

// PowerFactor indexes through this clamp too, so a setup that never went through Decode cannot
// read outside the tables.
int32_t Level(int32_t level) {
    if (level < 0) return 0;
    if (level >= CarSetup::kLevels) return CarSetup::kLevels - 1;
    return level;
}

}  // namespace

CarSetup::CarSetup(bool manual) {
    for (int32_t i = 0; i < kLevels; ++i) {
        engineTorque[i] = 1.0f;
        transmissionEfficiency[i] = 1.0f;
    }
    condition = 1.0f;
    nitroAmount = 1.0f;
    nitroCapacity = 1.0f;
    manualGears = manual ? 1 : 0;
}

// A value of 0 still leaves half the power. With table factors 1.2 and 1.1 and value 0.5, the
// result is 1.2 x 1.1 x 0.75 = 0.99.
float CarSetup::PowerFactor(float value) const {
    float v = value;
    if (!(v > 0.0f)) v = 0.0f;  // also a NaN
    if (v > 1.0f) v = 1.0f;
    return transmissionEfficiency[Level(transmissionLevel)] * engineTorque[Level(engineLevel)] * (0.5f + 0.5f * v);
}

bool CarSetup::IsFinite() const {
    // Tests whole tables, not just the selected entries, so changing a level later cannot bring in
    // a NaN.
    for (int32_t i = 0; i < kLevels; ++i)
        if (!std::isfinite(engineTorque[i]) || !std::isfinite(transmissionEfficiency[i])) return false;
    return std::isfinite(gearTuning) && std::isfinite(suspensionTuning) && std::isfinite(condition) &&
           std::isfinite(nitroAmount) && std::isfinite(nitroCapacity);
}

// The offsets leave 40 bytes, ten floats, for each table; more levels would overwrite the field
// that follows.
void CarSetup::Encode(uint8_t* out) const {
    PutI32(out, skin);
    PutI32(out + 4, engineLevel);
    for (int32_t i = 0; i < kLevels; ++i)
        PutF32(out + 8 + 4 * i, engineTorque[i]);
    PutI32(out + 48, transmissionLevel);
    for (int32_t i = 0; i < kLevels; ++i)
        PutF32(out + 52 + 4 * i, transmissionEfficiency[i]);
    PutF32(out + 92, gearTuning);
    PutF32(out + 96, suspensionTuning);
    PutF32(out + 100, condition);
    PutF32(out + 104, nitroAmount);
    PutF32(out + 108, nitroCapacity);
    out[112] = manualGears;
    // The padding has to be written because operator== compares whole records held in
    // uninitialised buffers.
    out[113] = out[114] = out[115] = 0;
}

bool CarSetup::Decode(const uint8_t* b, CarSetup* out, WStringView source) {
    CarSetup s;
    s.skin = GetI32(b);
    s.engineLevel = GetI32(b + 4);
    for (int32_t i = 0; i < kLevels; ++i)
        s.engineTorque[i] = GetF32(b + 8 + 4 * i);
    s.transmissionLevel = GetI32(b + 48);
    for (int32_t i = 0; i < kLevels; ++i)
        s.transmissionEfficiency[i] = GetF32(b + 52 + 4 * i);
    s.gearTuning = GetF32(b + 92);
    s.suspensionTuning = GetF32(b + 96);
    s.condition = GetF32(b + 100);
    s.nitroAmount = GetF32(b + 104);
    s.nitroCapacity = GetF32(b + 108);
    s.manualGears = b[112];
    // The levels index the factor tables: one from outside them (a damaged profile, replay or
    // peer) is taken as the nearest end.
    for (auto [level, what] : {std::pair<int32_t*, const char*>{&s.engineLevel, "engine"},
                               std::pair<int32_t*, const char*>{&s.transmissionLevel, "transmission"}}) {
        // A repaired level does not make Decode fail: -3 becomes 0, and the rest of the setup is
        // kept.
        if (*level >= 0 && *level < kLevels) continue;
        LogWarning("CarSetup: the %s level %d in a car setup from ^1%s^7 is outside 0..%d; %d is used", what, *level,
                   source, kLevels - 1, Level(*level));
        *level = Level(*level);
    }
    // On false, *out is still usable, but the skin and levels read are lost and only the manual
    // gearbox choice survives.
    if (!s.IsFinite()) {
        LogWarning(
            "CarSetup: a car setup from ^1%s^7 holds numbers that are not finite; the default setup is used",
            source);
        *out = CarSetup(s.manualGears != 0);
        return false;
    }
    *out = s;
    return true;
}

// Being bytewise, this tells 0.0 from -0.0.
bool CarSetup::operator==(const CarSetup& o) const {
    uint8_t a[kWireSize], b[kWireSize];
    Encode(a);
    o.Encode(b);
    return std::memcmp(a, b, kWireSize) == 0;
}

}  // namespace zr
