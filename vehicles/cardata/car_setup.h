// A player's setup of a car: skin, upgrade levels with their factors, tuning, condition, nitro and
// gearbox. The record crosses the network inside the session messages and is stored in replays,
// ghost files and profiles, so it has a fixed 116-byte little-endian form (Encode and Decode):
//
//   0   int32      skin index
//   4   int32      engine level (index into engineTorque)
//   8   10 floats  engine torque factor of each engine level
//   48  int32      transmission level (index into transmissionEfficiency)
//   52  10 floats  transmission factor of each transmission level
//   92  float      gear tuning
//   96  float      suspension (drag) tuning
//   100 float      condition, 1.0 undamaged
//   104 float      nitro amount
//   108 float      nitro capacity (the most boost a car can hold)
//   112 uint8      manual gearbox
//   113 3 bytes    zero
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/strings.h"

namespace zr {

struct CarSetup {
    static constexpr int32_t kWireSize = 116;
    static constexpr int32_t kLevels = 10;

    int32_t skin = 0;
    int32_t engineLevel = 0;
    float engineTorque[kLevels] = {};  // entry 0 the stock engine, i + 1 engine level i
    int32_t transmissionLevel = 0;
    float transmissionEfficiency[kLevels] = {};
    float gearTuning = 0.0f;
    float suspensionTuning = 0.0f;
    float condition = 0.0f;  // 1 = undamaged
    float nitroAmount = 0.0f;
    float nitroCapacity = 0.0f;
    uint8_t manualGears = 0;
    uint8_t padding[3] = {};

    // All zero: the block of a new participant record, which launchers fill with a default setup.
    CarSetup() = default;
    // The default setup: factors, condition and nitro 1.0, levels and tuning 0.
    explicit CarSetup(bool manual);

    // True when every number is finite.
    bool IsFinite() const;
    void Encode(uint8_t* out) const;
    // Reads 116 bytes. A setup with a number that is not finite becomes the default (with its
    // manual-gear flag), logged with the source; the result is then false.
    static bool Decode(const uint8_t* bytes, CarSetup* out, WStringView source = u"network");
    bool operator==(const CarSetup& o) const;
    bool operator!=(const CarSetup& o) const { return !(*this == o); }

    // Factors the drive model and the performance figures take from the setup.
    // RatioFactor = 1 - 0.5 x gear tuning: scales the gearing.
    float RatioFactor() const { return 1.0f - 0.5f * gearTuning; }
    // SteerFactor = 1 - 0.25 x suspension tuning: scales the turning rate.
    float SteerFactor() const { return 1.0f - 0.25f * suspensionTuning; }
    // ExtraDrag = (1 - suspension tuning) x 0.04 + 0.05: air resistance added to the car's own.
    float ExtraDrag() const { return (1.0f - suspensionTuning) * 0.04f + 0.05f; }
    // PowerFactor(v) = transmission factor x engine factor x (0.5 + 0.5 x clamp(v, 0, 1)), v being
    // the car's condition (hit points over their maximum). Levels outside 0..9 count as the
    // nearest level.
    float PowerFactor(float value) const;
};
static_assert(sizeof(CarSetup) == CarSetup::kWireSize);

}  // namespace zr
