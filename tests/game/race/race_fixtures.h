// Plain vehicles for the race tests: progress, gear, health and pacing set by the test.
#pragma once

#include <map>

#include "game/race/race_standings.h"

namespace zr::test {

// Stands in for the game's cars: a test writes progress, gear or health into the map,
// RaceStandings reads them through the RaceVehicles interface, and writes standing factors and
// pacing back for the test to check.
struct PlainVehicle {
    int32_t progress = 0;
    float distance = kNoCheckpointDistance;
    int32_t gear = 0;
    float health = 1.0f;
    float standingFactor = -1.0f;
    bool raceDriver = true;
    RaceDriverPacing pacing;
    int32_t measured = 0;
};

class PlainVehicles : public RaceVehicles {
public:
    bool Exists(int32_t id) const override { return cars.count(id) != 0; }
    void MeasureProgress(int32_t id, int32_t* progress, float* distance) override {
        PlainVehicle& v = cars.at(id);
        ++v.measured;
        *progress = v.progress;
        *distance = v.distance;
    }
    int32_t Gear(int32_t id) const override { return cars.at(id).gear; }
    float Health(int32_t id) const override { return cars.at(id).health; }
    void SetStandingFactor(int32_t id, float f) override { cars.at(id).standingFactor = f; }
    RaceDriverPacing* Pacing(int32_t id) override {
        PlainVehicle& v = cars.at(id);
        return v.raceDriver ? &v.pacing : nullptr;
    }
    int32_t LocalVehicle() const override { return local; }

    // std::map keeps its elements in place, so references held by tests and the pointers from
    // Pacing stay valid while other cars are added.
    std::map<int32_t, PlainVehicle> cars;
    int32_t local = 0;
};

}  // namespace zr::test
