// A player's setup of a car: skin, upgrade levels with their factors, tuning, condition, nitro and
// gearbox. The record crosses the network inside the session messages and is stored in replays,
// ghost files and profiles, so it has a fixed 116-byte little-endian form (EncodeCarSetup and
// DecodeCarSetup).
//
//   0   int32      skin index
//   4   int32      engine level (index into engineFactors)
//   8   10 floats  engine torque factor of each engine level
//   48  int32      transmission level (index into transmissionFactors)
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

namespace zr {

constexpr size_t kCarSetupWireSize = 116;
constexpr int32_t kCarSetupLevels = 10;

struct CarSetup {
    int32_t skin = 0;
    int32_t engineLevel = 0;
    float engineFactors[kCarSetupLevels] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    int32_t transmissionLevel = 0;
    float transmissionFactors[kCarSetupLevels] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    float gearTuning = 0.0f;
    float dragTuning = 0.0f;
    float condition = 1.0f;
    float nitroAmount = 1.0f;
    float nitroCapacity = 1.0f;
    uint8_t manualGearbox = 0;

    CarSetup() = default;
    explicit CarSetup(bool manualGears) : manualGearbox(manualGears ? 1 : 0) {}

    // Factors the drive model and the performance figures take from the setup.
    // RatioFactor = 1 - 0.5 x gear tuning: scales the gearing.
    float RatioFactor() const { return 1.0f - 0.5f * gearTuning; }
    // SteerFactor = 1 - 0.25 x drag tuning: scales the turning rate.
    float SteerFactor() const { return 1.0f - 0.25f * dragTuning; }
    // ExtraDrag = (1 - drag tuning) x 0.04 + 0.05: air resistance added to the car's own.
    float ExtraDrag() const { return (1.0f - dragTuning) * 0.04f + 0.05f; }
    // PowerFactor(v) = transmission factor x engine factor x (0.5 + 0.5 x clamp(v, 0, 1)), v being
    // the car's condition (hit points over their maximum). Levels outside 0..9 count as the
    // nearest level.
    float PowerFactor(float value) const;
};

// Writes the 116-byte form.
void EncodeCarSetup(const CarSetup& setup, uint8_t* out);
// Reads the 116-byte form; false (and *out untouched) for another size or a non-finite float.
bool DecodeCarSetup(const uint8_t* bytes, size_t size, CarSetup* out);

}  // namespace zr
