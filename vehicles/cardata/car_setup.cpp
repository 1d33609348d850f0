#include "vehicles/cardata/car_setup.h"

#include <cmath>
#include <cstring>

namespace zr {

namespace {

int32_t Level(int32_t level) {
    if (level < 0) return 0;
    if (level >= kCarSetupLevels) return kCarSetupLevels - 1;
    return level;
}

void PutU32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

void PutFloat(uint8_t* out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutU32(out, bits);
}

uint32_t GetU32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

float GetFloat(const uint8_t* in) {
    const uint32_t bits = GetU32(in);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

float CarSetup::PowerFactor(float value) const {
    float v = value;
    if (!(v > 0.0f)) v = 0.0f;  // also a NaN
    if (v > 1.0f) v = 1.0f;
    return transmissionFactors[Level(transmissionLevel)] * engineFactors[Level(engineLevel)] * (0.5f + 0.5f * v);
}

void EncodeCarSetup(const CarSetup& s, uint8_t* out) {
    std::memset(out, 0, kCarSetupWireSize);
    PutU32(out + 0, static_cast<uint32_t>(s.skin));
    PutU32(out + 4, static_cast<uint32_t>(s.engineLevel));
    for (int i = 0; i < kCarSetupLevels; ++i)
        PutFloat(out + 8 + 4 * i, s.engineFactors[i]);
    PutU32(out + 48, static_cast<uint32_t>(s.transmissionLevel));
    for (int i = 0; i < kCarSetupLevels; ++i)
        PutFloat(out + 52 + 4 * i, s.transmissionFactors[i]);
    PutFloat(out + 92, s.gearTuning);
    PutFloat(out + 96, s.dragTuning);
    PutFloat(out + 100, s.condition);
    PutFloat(out + 104, s.nitroAmount);
    PutFloat(out + 108, s.nitroCapacity);
    out[112] = s.manualGearbox;
}

bool DecodeCarSetup(const uint8_t* bytes, size_t size, CarSetup* out) {
    if (!bytes || size != kCarSetupWireSize) return false;
    CarSetup s;
    s.skin = static_cast<int32_t>(GetU32(bytes + 0));
    s.engineLevel = static_cast<int32_t>(GetU32(bytes + 4));
    for (int i = 0; i < kCarSetupLevels; ++i)
        s.engineFactors[i] = GetFloat(bytes + 8 + 4 * i);
    s.transmissionLevel = static_cast<int32_t>(GetU32(bytes + 48));
    for (int i = 0; i < kCarSetupLevels; ++i)
        s.transmissionFactors[i] = GetFloat(bytes + 52 + 4 * i);
    s.gearTuning = GetFloat(bytes + 92);
    s.dragTuning = GetFloat(bytes + 96);
    s.condition = GetFloat(bytes + 100);
    s.nitroAmount = GetFloat(bytes + 104);
    s.nitroCapacity = GetFloat(bytes + 108);
    s.manualGearbox = bytes[112];
    for (int i = 0; i < kCarSetupLevels; ++i)
        if (!std::isfinite(s.engineFactors[i]) || !std::isfinite(s.transmissionFactors[i])) return false;
    if (!std::isfinite(s.gearTuning) || !std::isfinite(s.dragTuning) || !std::isfinite(s.condition) ||
        !std::isfinite(s.nitroAmount) || !std::isfinite(s.nitroCapacity))
        return false;
    *out = s;
    return true;
}

}  // namespace zr
